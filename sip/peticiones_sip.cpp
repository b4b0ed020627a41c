#include "sip/peticiones_sip.h"

#include "base/aleatorio.h"
#include "base/log.h"
#include "base/servicio.h"
#include "sip/escritor_sip.h"
#include "sip/extern_cliente_sip.h"
#include "sip/funciones_sip.h"
#include "sip/parser_sip.h"
#include "sip/procesa_sip.h"
#include "sip/respuestas_sip.h"
#include "sip/rio.h"
#include "sip/sdp_sip.h"
#include "sip/transporte_tls.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

static_assert(sizeof(rio::ultima_peticion) == TAM_ENVIO, "a stored message is never cut");

namespace {

// Longest values kept in the slot's text fields.
constexpr int kLargoCorto = 255;

bool rio_en_rango(int r, bool error = true)
{
    if (r >= 1 && r <= MAX_RIOS)
        return true;
    escribe_log("%sriver out of bounds (%d)", error ? "ERROR: " : "", __LINE__);
    return false;
}

bool usuario_en_rango(int n)
{
    if (n >= 1 && n <= MAX_USUARIOS)
        return true;
    escribe_log("ERROR: usuario %d out of bounds (%d)", n, __LINE__);
    return false;
}

// The call's direction, also while it is ending.
bool es_recibida(const rio& s)
{
    return s.abierto == 2 || s.abierto == 12;
}

bool es_saliente(const rio& s)
{
    return s.abierto == 1 || s.abierto == 11;
}

// The last CSeq number this phone sent in the slot's dialog, 0 while none:
// a placed call counts from its INVITE in cseq (its PRACKs move it too); in
// a received call cseq is the caller's, and ours start with the first
// re-INVITE or BYE. A peer refuses a request numbered below the last one.
int& ultimo_cseq_propio(rio& s)
{
    return es_recibida(s) ? s.cseq_reinvite : s.cseq;
}

// The request line of CANCEL and BYE: the method, then the INVITE's request
// URI and " SIP/2.0".
void linea_de_peticion(TEscritorSip& m, const char* metodo, const rio& s)
{
    m.Linea("%s%s", metodo, fs_valor_cabecera(s.peticion, 6));
}

// Writes a formatted text into a field of a slot whose other fields are
// among the arguments: the text is made apart first, so that no argument is
// read while the field is being written.
PRALIX_PRINTF(3, 4) void pon_campo(char* campo, size_t tam, const char* formato, ...)
{
    char texto[512];
    va_list args;
    va_start(args, formato);
    vsnprintf(texto, sizeof texto, formato, args);
    va_end(args);
    if (tam == 0)
        return;
    const size_t n = strnlen(texto, tam - 1);
    memcpy(campo, texto, n);
    campo[n] = '\0';
}

// The To of a placed call's INVITE: the peer's tag, learnt later in the
// slot's to, is not part of it.
void to_de_invite(const rio& s, char* to, size_t tam)
{
    pon_campo(to, tam, "<sips:%s@%s>", s.user, s.uri_host);
}

// The slot's dialog of a new call: request URI, Call-ID (mapped), From with
// this phone's tag, To without tag, CSeq, Via and Contact. false with
// nothing changed in the map when the Call-ID cannot be mapped.
bool abre_dialogo(int r, int n)
{
    rio& s = rios[r];
    const char* ip = fs_dame_mi_ip();
    pon_campo(s.user, sizeof s.user, "%s", s.telefono);
    snprintf(s.uri_host, sizeof s.uri_host, "%s", servicio().dominio_sip.c_str());
    snprintf(s.callid, sizeof s.callid, "%s_%d@%s", dame_fecha_hora(), 1 + fs_aleatorio(100000), ip);
    if (fs_mapea_callid(s.callid, r) < 0)
        return false;
    pon_campo(s.from, sizeof s.from, "<sips:%s@%s>;tag=%s", usuarios[n], s.uri_host, fs_genera_tag());
    to_de_invite(s, s.to, kLargoCorto + 1);
    s.cseq = s.cseq_invite = 1 + fs_aleatorio(1000);
    memset(s.via, 0, sizeof s.via);
    snprintf(s.via[0], sizeof s.via[0], "SIP/2.0/TCP %s:%d;branch=z9hG4bK%s", ip, PUERTO_SIP, fs_genera_tag());
    s.n_via = 1;
    snprintf(s.contacto, sizeof s.contacto, "<sips:%s@%s>", usuarios[n], ip);
    return true;
}

} // namespace

void fs_lineas_via(TEscritorSip& m, const rio& s)
{
    for (const auto& via : s.via)
        if (via[0])
            m.Linea("Via: %s", via);
}

int fs_manda_invite(int r, int n, int flags)
{
    if (!rio_en_rango(r))
        return -1;
    rio& s = rios[r];
    const bool nueva = !(flags & INVITE_REINVITE);
    if (nueva && !usuario_en_rango(n))
        return -1;
    // A received call's request line is the one it came with; one of ours
    // would have no host.
    const bool recibida = !nueva && es_recibida(s);

    char cuerpo[TAM_SDP];
    const int largo = fs_escribe_oferta_sdp(r, (flags & INVITE_HOLD) != 0, cuerpo, sizeof cuerpo);
    if (largo < 0)
        return -1;
    if (nueva && !abre_dialogo(r, n))
        return -3;
    if (!recibida)
        pon_campo(s.peticion, sizeof s.peticion, "INVITE sips:%s@%s SIP/2.0", s.user, s.uri_host);
    int cseq = s.cseq_invite;
    if (!nueva) {
        // The first re-INVITE jumps to 1,000 or more, as the service knows it,
        // unless the dialog is already past it.
        int& ultimo = ultimo_cseq_propio(s);
        cseq = ultimo + 1;
        if (s.cseq_reinvite == 0)
            cseq = std::max(cseq, 1000 + fs_aleatorio(1000));
        ultimo = s.cseq_reinvite = cseq;
    }

    TEscritorSip m;
    m.Linea("%s", s.peticion);
    m.Linea("Call-ID: %s", s.callid);
    m.Linea("From: %s", recibida ? s.to : s.from);
    m.Linea("To: %s", recibida ? s.from : s.to);
    if (s.privado)
        m.Linea("Privacy: id");
    m.Linea("CSeq: %d INVITE", cseq);
    m.Linea("%s", fs_dame_user_agent());
    if (recibida) {
        // The stored Vias are the server's, of the received INVITE.
        m.Linea("Via: SIP/2.0/TCP %s:%d;branch=z9hG4bK%s", fs_dame_mi_ip(), PUERTO_SIP, fs_genera_tag());
    } else {
        // A re-INVITE of a placed call repeats the INVITE's branch.
        m.Linea("Via: %s", s.via[0]);
        s.n_via = 1;
    }
    m.Linea("Max-Forwards: 70");
    m.Linea("Contact: %s", s.contacto);
    m.Linea("%s", LINEA_ALLOW);
    m.Linea("%s", LINEA_SUPPORTED);
    m.Linea("Content-Type: application/sdp");
    m.Linea("Content-Length: %d", largo);
    m.Linea("%s", "");
    m.Texto(cuerpo);
    if (!m.Cabe())
        return m.Envia("INVITE"); // logs why nothing goes out
    fs_guarda_peticion(r);
    escribe_log("\n--> INVITE");
    m.Envia("INVITE");
    return 1;
}

int fs_manda_cancel(int r)
{
    if (!rio_en_rango(r, false))
        return -1;
    const rio& s = rios[r];
    escribe_log(" --> CANCEL");
    TEscritorSip m;
    linea_de_peticion(m, "CANCEL", s);
    m.Linea("Call-ID: %s", s.callid);
    m.Linea("From: %s", s.from);
    // A CANCEL is the INVITE's own request (RFC 3261 9.1): its To carries no
    // tag, even after an answer gave one; a proxy matches it to nothing else.
    char to[sizeof s.to];
    to_de_invite(s, to, kLargoCorto + 1);
    m.Linea("To: %s", to);
    m.Linea("CSeq: %d CANCEL", s.cseq_invite ? s.cseq_invite : 1 + fs_aleatorio(1000));
    fs_lineas_via(m, s);
    if (s.contacto[0])
        m.Linea("Contact: %s", s.contacto);
    m.Linea("Max-Forwards: 70");
    m.Linea("Subject: Hangup");
    m.Linea("Content-Length: 0");
    m.Linea("%s", "");
    fs_guarda_peticion(r);
    return m.Envia("CANCEL");
}

int fs_manda_bye(int r)
{
    if (!rio_en_rango(r))
        return -1;
    rio& s = rios[r];
    // Without its direction a BYE would lack From, To, CSeq and Via.
    if (!es_recibida(s) && !es_saliente(s)) {
        escribe_log("ERROR: Rio: %d sin llamada (abierto %d), no se manda BYE (%d)", r, s.abierto, __LINE__);
        return -1;
    }
    escribe_log(" --> BYE");
    TEscritorSip m;
    linea_de_peticion(m, "BYE", s);
    m.Linea("Call-ID: %s", s.callid);
    int& ultimo = ultimo_cseq_propio(s);
    ultimo = ultimo ? ultimo + 1 : 1 + fs_aleatorio(1000);
    if (es_recibida(s)) {
        m.Linea("From: %s", s.to);
        m.Linea("To: %s", s.from);
        m.Linea("CSeq: %d BYE", ultimo);
        m.Linea("Via: SIP/2.0/UDP %s;branch=z9hG4bK%s", fs_dame_mi_ip(), fs_genera_tag());
    } else {
        m.Linea("From: %s", s.from);
        m.Linea("To: %s", s.to);
        m.Linea("CSeq: %d BYE", ultimo);
        fs_lineas_via(m, s);
        if (s.contacto[0])
            m.Linea("Contact: %s", s.contacto);
    }
    m.Linea("Max-Forwards: 70");
    m.Linea("Subject: Hangup");
    m.Linea("Content-Length: 0");
    m.Linea("%s", "");
    fs_guarda_peticion(r);
    return m.Envia("BYE");
}

int fs_manda_prack(int r)
{
    if (!rio_en_rango(r))
        return -1;
    if (!parseando.rseq[0])
        return 0;
    rio& s = rios[r];
    // RAck names the INVITE's CSeq: the slot's cseq moves with every PRACK.
    const int rseq = fs_lee_numero(fs_valor_cabecera(parseando.rseq, 5));
    snprintf(parseando.rseq, sizeof parseando.rseq, "RAck: %d %d INVITE", rseq, s.cseq_invite);
    snprintf(parseando.cseq, sizeof parseando.cseq, "CSeq: %d PRACK", ++s.cseq);
    return fs_manda_respuesta(r, RESPUESTA_PRACK, s.contacto, s.peticion);
}

int fs_manda_orden(int n, const char* orden)
{
    if (!usuario_en_rango(n))
        return -1;
    const char* ip = fs_dame_mi_ip();
    TEscritorSip m;
    m.Linea("NOTIFY sips:%s SIP/2.0", servidor);
    m.Linea("Call-ID: %s_%d@%s", dame_fecha_hora(), 1 + fs_aleatorio(100000), ip);
    m.Linea("From: <sips:%s@%s>;tag=%s", usuarios[n], servidor, fs_genera_tag());
    m.Linea("To: <sips:%s>", servidor);
    m.Linea("CSeq: %d NOTIFY", 1 + fs_aleatorio(1000));
    m.Linea("Event: Orden= %s mac=%s", orden ? orden : "", mi_mac);
    m.Linea("%s", fs_dame_user_agent());
    m.Linea("Via: SIP/2.0/TCP %s:%d;branch=z9hG4bK%s", ip, PUERTO_SIP, fs_genera_tag());
    m.Linea("Max-Forwards: 70");
    m.Linea("Contact: <sips:%s@%s>", usuarios[n], ip);
    m.Linea("Content-Type: application/sdp");
    m.Linea("Content-Length: 0");
    m.Linea("%s", "");
    if (!m.Cabe())
        return m.Envia("NOTIFY");
    escribe_log("\n--> NOTIFY");
    m.Envia("NOTIFY");
    return 1;
}

void fs_guarda_peticion(int r)
{
    if (r < 1 || r > MAX_RIOS) {
        escribe_log("Rios %d out of bounds (%d)", r, __LINE__);
        return;
    }
    snprintf(rios[r].ultima_peticion, sizeof rios[r].ultima_peticion, "%s", envio);
}

int fs_reenvia(int r)
{
    if (r < 1 || r > MAX_RIOS) {
        escribe_log("ERROR: Rios %d out of bounds (%d)", r, __LINE__);
        return -1;
    }
    const char* texto = rios[r].ultima_peticion;
    // A slot refused before any answer has nothing stored; an empty write
    // would count as a lost connection.
    if (!texto[0])
        return 0;
    const size_t primera = strcspn(texto, "\r\n");
    if (primera < 130 && strlen(texto) > 10)
        escribe_log(" RENVIO --> %.*s", static_cast<int>(primera), texto);
    return zEnviar(texto);
}
