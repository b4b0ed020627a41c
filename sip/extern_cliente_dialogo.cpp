// Call control, the far end's requests and answers inside an answered call:
// its re-INVITE and UPDATE offers, crossing offers and the 491 retry, INFO
// and MESSAGE, the 2xx sent again until its ACK, and this phone's own
// re-INVITE, which waits for that ACK and for the answer to the one before,
// and times out without any answer.
#include "sip/extern_cliente_interno.h"

#include "base/aleatorio.h"
#include "base/log.h"
#include "base/reloj.h"
#include "sip/extern_cliente_sip.h"
#include "sip/parser_sip.h"
#include "sip/peticiones_sip.h"
#include "sip/respuestas_sip.h"
#include "sip/sdp_sip.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace control_rio {
namespace {

// RFC 3261's T1 and T2, in milliseconds: a 2xx is sent again at T1,
// doubling up to T2, until its ACK; without one after 64 T1 the call ends.
constexpr int kT1 = 500;
constexpr int kT2 = 4000;
constexpr int kSinAck = 64 * kT1;
// An INVITE without any answer after 64 T1 has timed out: a 408 (RFC 3261
// 8.1.3.1), which for a re-INVITE ends the dialog.
constexpr int kSinRespuesta = 64 * kT1;

constexpr int kReenviosContestada = 5;   // an unacknowledged 200 is resent six times

// No re-INVITE leaves while the dialog's 2xx awaits its ACK (the far end
// would take it for a glare and the 2xx would stop being sent again), nor
// while this phone's own offer awaits its answer or its retry after a 491.
bool via_libre(const rio& s)
{
    return s.t_2xx_ms == 0 && !s.reoferta && s.t_reintento_ms == 0;
}

// The hold or resume asked for meanwhile, once the way is clear.
void sigue_pendiente(int r)
{
    rio& s = rios[r];
    if (!s.flags_pendiente || !via_libre(s))
        return;
    const int flags = s.flags_pendiente;
    s.flags_pendiente = 0;
    manda_reinvite(r, flags);
}

// The ACK of the 2xx being sent again stops it.
void ack_recibido(int r)
{
    rio& s = rios[r];
    if (s.t_2xx_ms > 0 && numero_cseq() == s.cseq_2xx) {
        s.t_2xx_ms = 0;
        sigue_pendiente(r);
    }
}

// The far end's new offer while this phone's own is outstanding: 491, and
// each side tries again later.
bool cruza_oferta(int r)
{
    if (!rios[r].reoferta)
        return false;
    escribe_log("\nR:%d oferta del otro lado con la nuestra pendiente --> 491", r);
    responde(r, 491);
    return true;
}

// The far end's new offer in an answered call (its re-INVITE or UPDATE):
// answered with this phone's SDP on the same port and codec, and the call
// stays where it is. The answer's direction answers the offer's
// ("a=recvonly" to a hold by "a=sendonly" or by the address 0.0.0.0) and
// keeps this phone's own hold. RES_PROGRAMA_REINVITE for an offer taken; 0
// for a request without a body, left unanswered here; -1 for a body it
// cannot use, answered 488, the call changed in nothing.
int toma_oferta(int r, datos_llamada& lla, const char* metodo)
{
    rio& s = rios[r];
    const int oferta = procesa_sdp_reoferta(r);
    if (oferta == 0)
        return 0;
    if (oferta < 0) {
        escribe_log("\nR:%d !procesa_sdp del %s --> 488, la llamada sigue como estaba", r, metodo);
        responde(r, 488);
        return -1;
    }
    const bool en_espera = s.modo == 2 || s.modo == 4;
    escribe_log("\nR:%d %s del otro lado: modo %d%s", r, metodo, s.modo, en_espera ? " (nos retiene)" : "");
    fs_manda_respuesta_reinvite(r);
    llena_medios(s, lla);
    return RES_PROGRAMA_REINVITE;
}

} // namespace

// This phone's re-INVITE with these fs_manda_invite flags, or kept for later
// when the way is not clear (the last one asked for wins).
void manda_reinvite(int r, int flags)
{
    rio& s = rios[r];
    if (!via_libre(s)) {
        escribe_log("\nR:%d re-INVITE en espera del ACK o de la respuesta al anterior", r);
        s.flags_pendiente = flags;
        return;
    }
    if (fs_manda_invite(r, s.nuser, flags) > 0) {
        // Outstanding until its final answer: a crossing re-INVITE gets 491,
        // and a 491 to this one has it sent again.
        s.reoferta = 1;
        s.flags_reoferta = flags;
        s.t_reinvite_ms = reloj_ms() + kSinRespuesta;
    }
}

// The fine timers stop: the call is answered by its ACK, or ending; a
// re-INVITE still waiting goes with them.
void para_finos(rio& s)
{
    s.t_2xx_ms = s.t_reintento_ms = s.t_reinvite_ms = 0;
    s.reoferta = 0;
    s.flags_pendiente = 0;
}

// The 2xx just sent and stored, to the INVITE numbered cseq, goes again
// until its ACK comes.
void espera_ack(rio& s, int cseq)
{
    const int64_t ahora = reloj_ms();
    s.cseq_2xx = cseq;
    s.intervalo_2xx_ms = kT1;
    s.t_2xx_ms = ahora + kT1;
    s.fin_2xx_ms = ahora + kSinAck;
}

bool fino_vencido(const rio& s, int64_t ahora_ms)
{
    for (const int64_t t : {s.t_2xx_ms, s.t_reintento_ms, s.t_reinvite_ms})
        if (t > 0 && t <= ahora_ms)
            return true;
    return false;
}

// Position 60, an incoming call answered.
int contestada_ack(int r, datos_llamada&)
{
    rios[r].t_aviso = rios[r].t_max;
    ack_recibido(r);
    return 0;
}

int saliente_contestada_ack(int r, datos_llamada&)
{
    ack_recibido(r);
    return 0;
}

// The fine timers of an answered call: the 2xx sent again, doubling its
// wait up to T2, and the call hung up 64 T1 after it was first sent; the
// re-INVITE refused with 491 sent again; the re-INVITE without any answer
// ended as a 408 ends it.
int tiempo_fino(int r, datos_llamada&)
{
    rio& s = rios[r];
    const int64_t ahora = reloj_ms();
    if (s.t_reinvite_ms > 0 && s.t_reinvite_ms <= ahora) {
        escribe_log("\nR:%d re-INVITE sin respuesta en %d ms: colgamos", r, kSinRespuesta);
        return cuelga(r, s.abierto == 1 ? 11 : 12, RES_PROGRAMA_LLAMADA_CORTADA_REINVITE);
    }
    if (s.t_2xx_ms > 0 && s.t_2xx_ms <= ahora) {
        if (ahora >= s.fin_2xx_ms) {
            escribe_log("\nR:%d sin ACK del 200 en %d ms: colgamos", r, kSinAck);
            return cuelga(r, s.abierto == 1 ? 11 : 12, RES_PROGRAMA_LLAMADA_CORTADA_NO_ACK);
        }
        fs_reenvia(r);
        s.intervalo_2xx_ms = std::min(2 * s.intervalo_2xx_ms, kT2);
        int64_t siguiente = s.t_2xx_ms + s.intervalo_2xx_ms;
        if (siguiente <= ahora)
            siguiente = ahora + s.intervalo_2xx_ms;
        s.t_2xx_ms = std::min(siguiente, s.fin_2xx_ms);
    }
    if (s.t_reintento_ms > 0 && s.t_reintento_ms <= ahora) {
        // The retry carries what was asked for last.
        s.t_reintento_ms = 0;
        const int flags = s.flags_pendiente ? s.flags_pendiente : s.flags_reoferta;
        s.flags_pendiente = 0;
        escribe_log("\nR:%d reintentamos el re-INVITE tras el 491", r);
        manda_reinvite(r, flags);
    }
    return 0;
}

// The timer of an answered call runs at its longest time; in the very
// second of t_max the 200 is resent, and the seventh run gives up.
int contestada_tiempo(int r, datos_llamada&)
{
    rio& s = rios[r];
    if (s.reintentos++ > kReenviosContestada) {
        close_rio(r);
        return RES_PROGRAMA_LLAMADA_CORTADA_NO_ACK;
    }
    fs_reenvia(r);
    s.t_aviso = reloj_ahora() + kEsperaRespuesta;
    return 0;
}

// An answer in an answered call: to this phone's re-INVITE, whose final
// answers are acknowledged (a provisional one takes no ACK). A 2xx makes its
// hold or resume the session's; a 491 has it sent again after RFC 3261's
// random wait, longer for the Call-ID's owner; 408 and 481 say the far end
// has lost the dialog, which ends with BYE; any other failure leaves the
// session as it was, and the window is told the hold as it stands. A final
// answer to another INVITE (a 2xx sent again) is acknowledged only.
int respuesta_en_dialogo(int r, datos_llamada&)
{
    rio& s = rios[r];
    const int codigo = parseando.codigo;
    if (!cseq_de_invite())
        return 0;
    const bool nuestra = s.reoferta && numero_cseq() == s.cseq_reinvite;
    // Any answer to it, a provisional one too, stops its time-out.
    if (nuestra)
        s.t_reinvite_ms = 0;
    if (codigo < 200)
        return 0;
    ack_de(r, codigo);
    if (!nuestra)
        return 0;
    s.reoferta = 0;
    if (codigo >= 200 && codigo < 300) {
        s.en_espera = (s.flags_reoferta & INVITE_HOLD) ? 1 : 0;
    } else if (codigo == 491 && s.flags_reoferta) {
        const int espera = s.abierto == 1 ? 2100 + 10 * fs_aleatorio(191) : 10 * fs_aleatorio(201);
        s.t_reintento_ms = reloj_ms() + espera;
        escribe_log("\nR:%d 491 al re-INVITE: lo reintentamos en %d ms", r, espera);
        return 0;
    } else if (codigo == 408 || codigo == 481) {
        escribe_log("\nR:%d %d al re-INVITE: el otro lado ya no tiene el dialogo, colgamos", r, codigo);
        return cuelga(r, s.abierto == 1 ? 11 : 12, RES_PROGRAMA_LLAMADA_CORTADA_REINVITE);
    } else if (!s.flags_pendiente) {
        escribe_log("\nR:%d %d al re-INVITE: la sesion sigue como estaba (espera %d)", r, codigo, s.en_espera);
        return s.en_espera ? RES_PROGRAMA_UNHOLD_RECHAZADO : RES_PROGRAMA_HOLD_RECHAZADO;
    }
    sigue_pendiente(r);
    return 0;
}

// The peer's re-INVITE in an answered call, placed or received (its hold,
// its resume, a new address); its 200 is sent again until its ACK comes.
int reinvite_del_otro(int r, datos_llamada& lla)
{
    rio& s = rios[r];
    if (cruza_oferta(r))
        return 0;
    const int resultado = toma_oferta(r, lla, "re-INVITE");
    if (resultado < 0)
        return 0;
    if (resultado == 0) {
        // No offer: ours is the call's media as they are, and nothing changes.
        escribe_log("\nR:%d re-INVITE sin sdp: ofrecemos el que hay", r);
        if (fs_manda_respuesta_reinvite(r) < 0)
            return 0;
    }
    espera_ack(s, numero_cseq());
    return resultado;
}

// The far end's UPDATE in an answered call: a session refresh without a body
// gets 200, even while this phone's own offer is out; an offer is taken as a
// re-INVITE's is, with no ACK to wait for.
int update_del_otro(int r, datos_llamada& lla)
{
    // A refresh carries no SDP lines (a proxy may still give it an empty
    // body or a Content-Type of its own): 200, even while our offer is out.
    if (parseando.n_sdp <= 0) {
        responde(r, 200);
        return 0;
    }
    if (cruza_oferta(r))
        return 0;
    const int resultado = toma_oferta(r, lla, "UPDATE");
    return resultado < 0 ? 0 : resultado;
}

// Before the answer an offer-answer exchange is still open: the INVITE's
// offer not yet answered here (500, try later), or ours not yet answered (491).
int update_temprano(int r, datos_llamada&)
{
    if (parseando.n_sdp <= 0)
        responde(r, 200);
    else if (rios[r].pos == POS_ENTRANTE)
        fs_manda_respuesta(r, 500, rios[r].contacto, nullptr, "Retry-After: 1");
    else
        responde(r, 491);
    return 0;
}

// INFO and MESSAGE of a call: taken without a body or with plain text (the
// text only logged); a body of any other kind gets 415.
int info_o_mensaje(int r, datos_llamada&)
{
    const bool cuerpo = fs_lee_numero(fs_valor_cabecera(parseando.content_length, 15)) > 0;
    const char* tipo = fs_valor_cabecera(parseando.content_type, 13);
    tipo += strspn(tipo, " \t");
    if (cuerpo && strncasecmp(tipo, "text/plain", 10) != 0) {
        escribe_log("\nR:%d cuerpo %s que no usamos --> 415", r, tipo);
        fs_manda_respuesta(r, 415, rios[r].contacto, nullptr, "Accept: text/plain");
        return 0;
    }
    responde(r, 200);
    return 0;
}

// Position 160, a placed call answered.
int saliente_contestada_respuesta(int r, datos_llamada& lla)
{
    return fs_es_prack() ? 0 : respuesta_en_dialogo(r, lla);
}

} // namespace control_rio
