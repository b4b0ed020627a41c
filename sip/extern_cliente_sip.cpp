#include "sip/extern_cliente_sip.h"

#include "base/log.h"
#include "base/reloj.h"
#include "sip/extern_cliente_interno.h"
#include "sip/parser_sip.h"
#include "sip/peticiones_sip.h"
#include "sip/procesa_sip.h"
#include "sip/registro_sip.h"
#include "sip/respuestas_sip.h"
#include "sip/rio.h"
#include "sip/sdp_sip.h"

#include <cstdio>
#include <cstring>
#include <ctime>

using namespace control_rio;

namespace {

constexpr int kMaxLlamadas = 3;
constexpr int64_t kVidaMaxima = 21600;   // a call never ended is freed after this
constexpr int64_t kDescanso = 60;        // a freed slot is not reused before
constexpr int64_t kDuracionMaxima = 7200;
constexpr size_t kLargoCallid = 127;

// The dialling forms of the service, tried in order: numbers of minimo to
// maximo characters beginning with prefijo lose quita characters and gain
// antepone.
struct TForma {
    const char* prefijo;
    size_t minimo;
    size_t maximo;
    size_t quita;
    const char* antepone;
};
const TForma kFormas[] = {
    {"112", 3, 3, 0, ""},
    {"*", 1, 14, 0, ""},
    {"6", 9, 9, 0, ""},
    {"7", 9, 9, 0, ""},
    {"8", 9, 9, 0, ""},
    {"9", 9, 9, 0, ""},
    {"34", 11, 11, 2, ""},
    {"+34", 12, 12, 3, ""},
    {"0034", 13, 13, 4, ""},
    {"00", 10, 16, 0, ""},
    {"+", 10, 15, 1, "00"},
    {"", 12, 14, 0, "00"},
};

bool en_curso(const rio& s)
{
    return s.abierto == 1 || s.abierto == 2;
}

int llamadas_en_curso()
{
    int n = 0;
    for (int r = 1; r <= MAX_RIOS; r++)
        n += en_curso(rios[r]);
    return n;
}

void log_rio(int r, int64_t ahora)
{
    const rio& s = rios[r];
    escribe_log(" R:%d pos:%d abierto:%d user:%s ani:%s telefono:%s hace:%lld s", r, s.pos, s.abierto, s.user, s.ani,
                s.telefono, static_cast<long long>(ahora - s.t_abierto));
}

// The number goes into the request URI, From and To: only digits, "*", "#"
// and "+" may reach them.
bool caracteres_validos(const char* numero)
{
    return strspn(numero, "0123456789*#+") == strlen(numero);
}

// The service's dialling form of numero into telefono; false when no form applies.
bool forma_de_marcar(const char* numero, char* telefono, size_t tam)
{
    const size_t n = strlen(numero);
    for (const auto& f : kFormas) {
        if (n < f.minimo || n > f.maximo || strncmp(numero, f.prefijo, strlen(f.prefijo)) != 0)
            continue;
        snprintf(telefono, tam, "%s%s", f.antepone, numero + f.quita);
        return true;
    }
    return false;
}

// The checks every operation on a call the main window names shares: the
// slot's range and its Call-ID. An empty Call-ID names no call.
int comprueba(int r, const char* callid, int fuera, int no_coincide)
{
    if (r < 1 || r > MAX_RIOS) {
        escribe_log("ERROR: Rio: %d out of bounds (%d)", r, __LINE__);
        return fuera;
    }
    const size_t n = callid ? strnlen(callid, kLargoCallid) : 0;
    if (n == 0 || strncmp(rios[r].callid, callid, n) != 0) {
        escribe_log("ERROR: El Rio: %d y el callid no coinciden (%d)", r, __LINE__);
        return no_coincide;
    }
    return 0;
}

void mala_pos(int r)
{
    escribe_log("ERROR: Rio: %d mala pos: %d (%d)", r, rios[r].pos, __LINE__);
}

int cambia_hold(int r, const char* callid, int flags)
{
    if (int e = comprueba(r, callid, -42, -43))
        return e;
    const int pos = rios[r].pos;
    if (pos == POS_CERRANDO)
        return -44;
    if (pos != POS_ENTRANTE_CONTESTADA && pos != POS_SALIENTE_CONTESTADA) {
        mala_pos(r);
        return -41;
    }
    manda_reinvite(r, flags);
    return 1;
}

const char* nombre_fichero()
{
    const char* barra = strrchr(__FILE__, '/');
    return barra ? barra + 1 : __FILE__;
}

bool rio_o_cero(int r)
{
    return r >= 0 && r <= MAX_RIOS;
}

bool rio_valido(int r)
{
    return r >= 1 && r <= MAX_RIOS;
}

} // namespace

char* dame_fecha_hora()
{
    static char fecha[64];
    time_t ahora = reloj_ahora();
    struct tm t;
    localtime_r(&ahora, &t);
    snprintf(fecha, sizeof fecha, "%04d-%02d-%02d_%02d-%02d-%02d_%s", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
             t.tm_hour, t.tm_min, t.tm_sec, log_dia_semana(t.tm_wday));
    return fecha;
}

int open_rio()
{
    const int64_t ahora = reloj_ahora();
    int en_marcha = 0;
    for (int r = 1; r <= MAX_RIOS; r++) {
        if (!en_curso(rios[r]))
            continue;
        if (ahora - rios[r].t_abierto > kVidaMaxima)
            close_rio(r);
        else
            en_marcha++;
    }
    if (en_marcha >= kMaxLlamadas) {
        for (int r = 1; r <= MAX_RIOS; r++)
            if (en_curso(rios[r]))
                log_rio(r, ahora);
        escribe_log("\nERROR: Ya hay 3 llamadas simultaneas (%d)", __LINE__);
        return -2;
    }
    // Every local RTP port held by a call: refused as a fourth call is.
    if (!fs_hay_puerto_libre()) {
        escribe_log("\nERROR: No hay puerto RTP libre para otra llamada (%d)", __LINE__);
        return -2;
    }
    for (int r = 1; r <= MAX_RIOS; r++) {
        rio& s = rios[r];
        if (s.abierto != 0 || ahora - s.t_cerrado <= kDescanso)
            continue;
        memset(&s, 0, sizeof s);
        s.abierto = 1;
        s.t_abierto = ahora;
        escribe_log(" Open Rio R:%d", r);
        return r;
    }
    for (int r = 1; r <= MAX_RIOS; r++)
        log_rio(r, ahora);
    escribe_log("\nERROR: No hay rios disponibles (%d)", __LINE__);
    return -1;
}

void close_rio(int r)
{
    if (r < 1 || r > MAX_RIOS) {
        escribe_log("ERROR: river:%d fuera de rango en linea %d de %s", r, __LINE__, nombre_fichero());
        return;
    }
    escribe_log(" CERRAMOS RIO R:%d", r);
    rio& s = rios[r];
    fs_desmapea_callid(s.callid);
    s.t_aviso = 0;
    para_finos(s);
    s.abierto = 0;
    s.pos = 0;
    s.t_cerrado = reloj_ahora();
}

int llama(int nuser, const char* numero, int privado, char* callid, size_t tam)
{
    if (nuser < 1 || nuser > MAX_USUARIOS || registro_hasta[nuser] < reloj_ahora()) {
        escribe_log("ERROR: !registrado() (%d)", __LINE__);
        return -12;
    }
    if (llamadas_en_curso() >= kMaxLlamadas) {
        escribe_log("ERROR: Ya hay %d llamadas simultaneas (%d)", kMaxLlamadas, __LINE__);
        return -15;
    }
    const int r = open_rio();
    if (r < 0) {
        escribe_log("ERROR: !open_rio() (%d)", __LINE__);
        // -2 here: no local RTP port left, refused like a fourth call.
        return r == -2 ? -15 : -11;
    }
    rio& s = rios[r];
    if (!numero)
        numero = "";
    if (!caracteres_validos(numero) || !forma_de_marcar(numero, s.telefono, sizeof s.telefono)) {
        escribe_log("Telefono mal: %s (%d)", numero, __LINE__);
        close_rio(r);
        return -13;
    }
    if (privado)
        s.privado = 1;
    s.nuser = nuser;
    if (fs_manda_invite(r, nuser, 0) < 0) {
        escribe_log(" ATENCION: !fs_manda_invite (%d)", __LINE__);
        close_rio(r);
        return -14;
    }
    const int64_t ahora = reloj_ahora();
    escribe_log("\nllama, tiempo_avisar time:%lld", static_cast<long long>(ahora));
    s.t_aviso = ahora + kEsperaRespuesta;
    s.pos = POS_SALIENTE;
    if (callid && tam > 0)
        snprintf(callid, tam, "%s", s.callid);
    return r;
}

int contesta(int r, const char* callid)
{
    if (int e = comprueba(r, callid, -22, -23))
        return e;
    rio& s = rios[r];
    if (s.pos == POS_CERRANDO)
        return -24;
    if (s.pos != POS_ENTRANTE) {
        mala_pos(r);
        return -21;
    }
    fs_manda_respuesta_sdp(r, 200);
    s.pos = POS_ENTRANTE_CONTESTADA;
    s.t_max = s.t_aviso = reloj_ahora() + kDuracionMaxima;
    espera_ack(s, s.cseq_invite);
    return 1;
}

int corta(int r, const char* callid)
{
    if (int e = comprueba(r, callid, -32, -33))
        return e;
    rio& s = rios[r];
    int resultado = 1;
    switch (s.pos) {
    case POS_ENTRANTE:
        fs_manda_respuesta_invite(r, 486, EVENTO_INVITE);
        s.abierto = 12;
        resultado = 0;
        break;
    case POS_ENTRANTE_CONTESTADA:
        fs_manda_bye(r);
        s.abierto = 12;
        break;
    case POS_SALIENTE:
        escribe_log("\nMandamos CANCEL por corta (%d)", __LINE__);
        fs_manda_cancel(r);
        s.abierto = 11;
        break;
    case POS_SALIENTE_CONTESTADA:
        fs_manda_bye(r);
        s.abierto = 11;
        break;
    case POS_CERRANDO:
        return 2;
    default:
        mala_pos(r);
        return -31;
    }
    s.pos = POS_CERRANDO;
    s.t_aviso = reloj_ahora() + kEsperaRespuesta;
    s.reintentos = 0;
    return resultado;
}

int pon_hold(int r, const char* callid)
{
    return cambia_hold(r, callid, INVITE_REINVITE | INVITE_HOLD);
}

int quita_hold(int r, const char* callid)
{
    return cambia_hold(r, callid, INVITE_REINVITE);
}

int dame_rio_vencido()
{
    const int64_t ahora_ms = reloj_ms();
    const int64_t ahora = ahora_ms / 1000;
    for (int r = 1; r <= MAX_RIOS; r++) {
        rio& s = rios[r];
        if (s.abierto == 0)
            continue;
        // The machine moves a fine timer on itself; the slot timer waits.
        if (fino_vencido(s, ahora_ms))
            return r;
        if (s.t_aviso > 0 && s.t_aviso <= ahora) {
            s.t_aviso = 0;
            return r;
        }
    }
    return 0;
}

int orden_albuzon(int n)
{
    return fs_manda_orden(n, "albuzon");
}

int orden_nocontestar(int n)
{
    return fs_manda_orden(n, "nocontestar");
}

int orden_comunicar(int n)
{
    return fs_manda_orden(n, "comunicar");
}

int orden_desviar(int n, int extension)
{
    char orden[48];
    snprintf(orden, sizeof orden, "desviar extension=%d", extension);
    return fs_manda_orden(n, orden);
}

const char* dame_ref_rio(int r)
{
    return rio_o_cero(r) ? rios[r].ref : "";
}

const char* dame_dnis_rio(int r)
{
    return rio_o_cero(r) ? rios[r].dnis : "";
}

const char* dame_ext_rio(int r)
{
    return rio_o_cero(r) ? rios[r].ext : "";
}

int dame_nuser_rio(int r)
{
    return rio_valido(r) ? rios[r].nuser : 0;
}

const char* dame_callid_rio(int r)
{
    return rio_valido(r) ? rios[r].callid : "";
}

// The call-slot machine.
namespace control_rio {
namespace {

constexpr int64_t kEsperaRing = 60;      // an unanswered call rings this long
constexpr int kReenviosCerrando = 4;     // an ending call's request is resent four times
constexpr int kCualquiera = -1;          // a transition for every other event
constexpr int kLargoTo = 255;

// Cut to the buffer, as a "%s" into it would cut (the optimiser warns of
// that cut at every inlined call, so the copy is spelled out).
void copia(char* destino, size_t tam, const char* origen)
{
    if (tam == 0)
        return;
    const char* o = origen ? origen : "";
    const size_t n = strnlen(o, tam - 1);
    memcpy(destino, o, n);
    destino[n] = '\0';
}

// The slot waits for the last answer of its call, or for its timer.
void a_cerrando(rio& s)
{
    para_finos(s);
    s.pos = POS_CERRANDO;
    s.t_aviso = reloj_ahora() + kEsperaRespuesta;
    s.reintentos = 0;
}

void llena_servicio(const rio& s, datos_llamada& lla)
{
    copia(lla.ref, sizeof lla.ref, s.ref);
    copia(lla.dnis, sizeof lla.dnis, s.dnis);
    copia(lla.ext, sizeof lla.ext, s.ext);
}

} // namespace

void llena_medios(const rio& s, datos_llamada& lla)
{
    lla.rtp.codec = s.codec;
    lla.rtp.ptime = s.ptime;
    lla.rtp.modo = s.modo;
    lla.rtp.otro_rtp_ip = s.otro_rtp_ip;
    lla.rtp.otro_rtp_puerto = s.otro_rtp_puerto;
    lla.rtp.nuestro_rtp_puerto = s.nuestro_rtp_puerto;
    lla.interno = s.interno;
}

void responde(int r, int codigo)
{
    fs_manda_respuesta(r, codigo, rios[r].contacto, nullptr);
}

// The ACK of the final response just parsed: of a 2xx, or of a failure.
void ack_de(int r, int codigo)
{
    fs_manda_respuesta(r, codigo == 200 ? RESPUESTA_ACK_200 : RESPUESTA_ACK, nullptr, rios[r].peticion);
}

bool cseq_de_invite()
{
    return strstr(fs_valor_cabecera(parseando.cseq, 5), "INVITE") != nullptr;
}

int numero_cseq()
{
    return fs_lee_numero(fs_valor_cabecera(parseando.cseq, 5));
}

// An answered call this phone hangs up itself: BYE, then the slot waits.
int cuelga(int r, int abierto, int resultado)
{
    rio& s = rios[r];
    fs_manda_bye(r);
    s.abierto = abierto;
    a_cerrando(s);
    return resultado;
}

namespace {

void llena_todo(int r, const rio& s, datos_llamada& lla)
{
    memset(&lla, 0, sizeof lla);
    lla.rio = r;
    copia(lla.callid, sizeof lla.callid, s.callid);
    copia(lla.datos.usuario, sizeof lla.datos.usuario, s.user);
    if (s.quien[0])
        copia(lla.datos.quien, sizeof lla.datos.quien, s.quien);
    copia(lla.datos.ani, sizeof lla.datos.ani, s.ani);
    lla.datos.cpr = s.privado;
    llena_medios(s, lla);
    llena_servicio(s, lla);
}

// The To of the response just parsed, with the peer's tag.
void toma_to(rio& s)
{
    snprintf(s.to, sizeof s.to, "%.*s", kLargoTo, fs_valor_cabecera(parseando.to, 4));
}

int nunca(int r, datos_llamada&)
{
    escribe_log("ERROR: Nunca debio aparecer por aqui. rio:%d pos: %d (%d)", r, rios[r].pos, __LINE__);
    return 0;
}

int nada(int, datos_llamada&)
{
    return 0;
}

int responde_200(int r, datos_llamada&)
{
    responde(r, 200);
    return 0;
}

// A CANCEL of an INVITE already answered (RFC 3261 9.2): 200, and the
// call goes on.
int cancel_tardio(int r, datos_llamada&)
{
    escribe_log("\nR:%d CANCEL de un INVITE ya contestado: la llamada sigue", r);
    responde(r, 200);
    return 0;
}

int cortada(int r, datos_llamada&)
{
    responde(r, 200);
    close_rio(r);
    return RES_PROGRAMA_LLAMADA_CORTADA;
}

// Slot 0: a new incoming INVITE.
int nueva_llamada(datos_llamada& lla)
{
    const int r = open_rio();
    if (r < 0) {
        escribe_log("ERROR: !open_rio() (%d)", __LINE__);
        // The caller, with no slot, so that the window can say whose call it
        // could not take. An unreadable From or To has been answered 400.
        rio llamante{};
        if (fs_lee_llamante(llamante) < 0)
            return RES_PROGRAMA_LLAMANTE_MALO;
        snprintf(llamante.callid, sizeof llamante.callid, "%s", fs_valor_cabecera(parseando.callid, 9));
        fs_copia_user_to_user(llamante);
        llena_todo(0, llamante, lla);
        // The phone's own answer when it has no line for a call.
        fs_manda_respuesta(0, 486, nullptr, nullptr);
        return RES_PROGRAMA_SIN_RIO;
    }
    rio& s = rios[r];
    s.abierto = 2;
    if (const int e = fs_procesa_invite(r); e < 0) {
        // The URI reader has already refused the INVITE with 400.
        escribe_log("!fs_procesa_invite (%d) --> 400 ya mandado", e);
        s.abierto = 12;
        a_cerrando(s);
        return RES_PROGRAMA_LLAMANTE_MALO;
    }
    if (const int e = procesa_sdp(r); e < 0) {
        escribe_log("!procesa_sdp (%d) --> 488", e);
        fs_manda_respuesta(r, 488, nullptr, nullptr);
        s.abierto = 12;
        a_cerrando(s);
        return RES_PROGRAMA_SDP_MALO;
    }
    responde(r, 100);
    s.nuestro_rtp_puerto = fs_siguiente_puerto();
    responde(r, 180);
    llena_todo(r, rios[r], lla);
    s.pos = POS_ENTRANTE;
    s.t_aviso = reloj_ahora() + kEsperaRing;
    return RES_PROGRAMA_VIENE_LLAMADA;
}

// Position 50, an incoming call ringing.
int entrante_sin_contestar(int r, datos_llamada&)
{
    rio& s = rios[r];
    fs_manda_respuesta_invite(r, 480, EVENTO_INVITE);
    s.abierto = 12;
    a_cerrando(s);
    return RES_PROGRAMA_SIN_CONTESTAR;
}

// The PRACK of the reliable 180: the ring time-out takes t_max, 0 before
// an answer, so it stops.
int entrante_prack(int r, datos_llamada&)
{
    responde(r, 200);
    rios[r].t_aviso = rios[r].t_max;
    return 0;
}

int entrante_cancelada(int r, datos_llamada&)
{
    responde(r, 200);
    fs_manda_respuesta_invite(r, 487, EVENTO_INVITE);
    a_cerrando(rios[r]);
    return RES_PROGRAMA_LLAMADA_CORTADA;
}

// Position 150, a placed call not yet answered.
int saliente_respuesta(int r, datos_llamada& lla)
{
    rio& s = rios[r];
    const int codigo = parseando.codigo;
    if (codigo == 100) {
        toma_to(s);
        s.t_aviso = s.t_abierto + kEsperaRing;
        s.reintentos = 0;
        llena_servicio(s, lla);
        return RES_PROGRAMA_TRYING;
    }
    if (codigo == 180 || codigo == 183) {
        toma_to(s);
        s.reintentos = 0;
        s.t_aviso = s.t_abierto + kEsperaRing;
        fs_manda_prack(r);
        // The SDP decides, not the status.
        if (procesa_sdp(r) > 0) {
            llena_medios(s, lla);
            return RES_PROGRAMA_LLAMANDO_CON_SONIDO;
        }
        return RES_PROGRAMA_LLAMANDO;
    }
    if (codigo == 200) {
        if (fs_es_prack()) {
            escribe_log(" PRACK");
            return 0;
        }
        ack_de(r, 200);
        // The 2xx makes the dialog: its tag is the peer's, whichever leg
        // of a forked call rang last.
        toma_to(s);
        if (procesa_sdp(r) < 0 && (s.otro_rtp_ip == 0 || s.otro_rtp_puerto == 0)) {
            // Answered, but without media: a CANCEL would not end an
            // answered call.
            return cuelga(r, 11, RES_PROGRAMA_SDP_INSERVIBLE);
        }
        llena_medios(s, lla);
        llena_servicio(s, lla);
        s.t_max = reloj_ahora() + kDuracionMaxima;
        s.t_aviso = s.t_max;
        s.pos = POS_SALIENTE_CONTESTADA;
        return RES_PROGRAMA_CONTESTADO;
    }
    if (codigo > 100 && codigo < 200) {
        // 181, 182...: no ACK for a provisional answer, only its PRACK.
        fs_manda_prack(r);
        return 0;
    }
    ack_de(r, codigo);
    close_rio(r);
    return -codigo;
}

int saliente_sin_respuesta(int r, datos_llamada&)
{
    rio& s = rios[r];
    escribe_log("\nMandamos CANCEL porque evento == EVENTO_TIEMPO pos: 150 time:%lld (%d)",
                static_cast<long long>(reloj_ahora()), __LINE__);
    fs_manda_cancel(r);
    s.abierto = 11;
    a_cerrando(s);
    return RES_PROGRAMA_NO_CONTESTA;
}

// Position 160, a placed call answered.
int saliente_maximo(int r, datos_llamada&)
{
    return cuelga(r, 11, RES_PROGRAMA_LLAMADA_CORTADA_MAXTIME);
}

int saliente_contestada_otro(int, datos_llamada&)
{
    escribe_log("ATENCION: No deberia haber pasado por aqui");
    return 0;
}

// Position 999, a call ending.
// The ACK of the INVITE's final answer; the far end's ACK of a 481 to its
// re-INVITE is not the one the slot waits for.
int cerrando_ack(int r, datos_llamada&)
{
    if (numero_cseq() == rios[r].cseq_invite)
        close_rio(r);
    return 0;
}

int cerrando_respuesta(int r, datos_llamada&)
{
    rio& s = rios[r];
    const int codigo = parseando.codigo;
    // A PRACK's answer that arrives after our CANCEL or BYE is not the
    // answer the slot waits for.
    if (fs_es_prack())
        return 0;
    if (codigo == 200 && cseq_de_invite() && s.abierto == 11) {
        // The peer answered as our CANCEL crossed it: its leg is up until
        // ACKed and hung up; the answer to the BYE or the CANCEL closes.
        ack_de(r, 200);
        toma_to(s);
        fs_manda_bye(r);
        a_cerrando(s);
        return 0;
    }
    // Every failure of the INVITE (487 to the CANCEL, 408...) takes its ACK.
    if (codigo >= 300 && cseq_de_invite())
        ack_de(r, codigo);
    close_rio(r);
    return 0;
}

// The far end's BYE or CANCEL crossing this phone's end of the call. A
// received call's INVITE has had its final answer (200, 480, 486...): the
// slot waits on for the ACK or the answer to the BYE it waits for.
int cerrando_peticion(int r, datos_llamada&)
{
    responde(r, 200);
    if (rios[r].abierto != 12)
        close_rio(r);
    return 0;
}

int cerrando_tiempo(int r, datos_llamada&)
{
    rio& s = rios[r];
    if (++s.reintentos > kReenviosCerrando) {
        close_rio(r);
        return 0;
    }
    s.t_aviso = reloj_ahora() + kEsperaRespuesta;
    fs_reenvia(r);
    return 0;
}

using TAccion = int (*)(int r, datos_llamada& lla);
struct TTransicion {
    int pos;
    int evento;  // kCualquiera: every event without a row of its own
    TAccion accion;
};

// What each event does to a slot in each position; the first row that fits.
const TTransicion kTransiciones[] = {
    {POS_ENTRANTE, EVENTO_TIEMPO, entrante_sin_contestar},
    {POS_ENTRANTE, EVENTO_PRACK, entrante_prack},
    {POS_ENTRANTE, EVENTO_ACK, nada},
    {POS_ENTRANTE, EVENTO_UPDATE, update_temprano},
    {POS_ENTRANTE, EVENTO_INFO, info_o_mensaje},
    {POS_ENTRANTE, EVENTO_MESSAGE, info_o_mensaje},
    {POS_ENTRANTE, kCualquiera, entrante_cancelada},

    {POS_ENTRANTE_CONTESTADA, EVENTO_ACK, contestada_ack},
    {POS_ENTRANTE_CONTESTADA, EVENTO_PRACK, responde_200},
    {POS_ENTRANTE_CONTESTADA, EVENTO_TIEMPO, contestada_tiempo},
    {POS_ENTRANTE_CONTESTADA, EVENTO_RESPUESTA, respuesta_en_dialogo},
    {POS_ENTRANTE_CONTESTADA, EVENTO_INVITE, reinvite_del_otro},
    {POS_ENTRANTE_CONTESTADA, EVENTO_UPDATE, update_del_otro},
    {POS_ENTRANTE_CONTESTADA, EVENTO_INFO, info_o_mensaje},
    {POS_ENTRANTE_CONTESTADA, EVENTO_MESSAGE, info_o_mensaje},
    {POS_ENTRANTE_CONTESTADA, EVENTO_CANCEL, cancel_tardio},
    // The peer's BYE.
    {POS_ENTRANTE_CONTESTADA, kCualquiera, cortada},

    {POS_SALIENTE, EVENTO_RESPUESTA, saliente_respuesta},
    {POS_SALIENTE, EVENTO_TIEMPO, saliente_sin_respuesta},
    {POS_SALIENTE, EVENTO_UPDATE, update_temprano},
    {POS_SALIENTE, EVENTO_INFO, info_o_mensaje},
    {POS_SALIENTE, EVENTO_MESSAGE, info_o_mensaje},
    // The peer's requests before an answer are neither answered nor acted on.
    {POS_SALIENTE, kCualquiera, nada},

    {POS_SALIENTE_CONTESTADA, EVENTO_BYE, cortada},
    {POS_SALIENTE_CONTESTADA, EVENTO_CANCEL, cancel_tardio},
    {POS_SALIENTE_CONTESTADA, EVENTO_ACK, saliente_contestada_ack},
    {POS_SALIENTE_CONTESTADA, EVENTO_PRACK, responde_200},
    {POS_SALIENTE_CONTESTADA, EVENTO_RESPUESTA, saliente_contestada_respuesta},
    {POS_SALIENTE_CONTESTADA, EVENTO_TIEMPO, saliente_maximo},
    {POS_SALIENTE_CONTESTADA, EVENTO_INVITE, reinvite_del_otro},
    {POS_SALIENTE_CONTESTADA, EVENTO_UPDATE, update_del_otro},
    {POS_SALIENTE_CONTESTADA, EVENTO_INFO, info_o_mensaje},
    {POS_SALIENTE_CONTESTADA, EVENTO_MESSAGE, info_o_mensaje},
    {POS_SALIENTE_CONTESTADA, kCualquiera, saliente_contestada_otro},

    {POS_CERRANDO, EVENTO_ACK, cerrando_ack},
    {POS_CERRANDO, EVENTO_RESPUESTA, cerrando_respuesta},
    {POS_CERRANDO, EVENTO_BYE, cerrando_peticion},
    {POS_CERRANDO, EVENTO_CANCEL, cerrando_peticion},
    {POS_CERRANDO, EVENTO_TIEMPO, cerrando_tiempo},
    {POS_CERRANDO, kCualquiera, nada},
};

TAccion accion_de(int pos, int evento)
{
    for (const auto& t : kTransiciones)
        if (t.pos == pos && (t.evento == evento || t.evento == kCualquiera))
            return t.accion;
    return nunca;
}

// Slot 0: server orders pass through (hold to unmute renumbered), a new
// INVITE opens a slot.
int sin_rio(int evento, datos_llamada& lla)
{
    switch (evento) {
    case EVENTO_LLAMADA:
    case EVENTO_CONTESTA:
    case EVENTO_CORTA:
        return evento;
    case EVENTO_HOLD:
    case EVENTO_UNHOLD:
    case EVENTO_MUTE:
    case EVENTO_UNMUTE:
        return evento - EVENTO_HOLD + RES_PROGRAMA_VIENE_HOLD_EN_NOTIFY;
    case EVENTO_INVITE:
        return nueva_llamada(lla);
    default:
        return nunca(0, lla);
    }
}

} // namespace
} // namespace control_rio

int procesa_evento_rio(int evento, int r, datos_llamada& lla)
{
    if (r < 0 || r > MAX_RIOS) {
        escribe_log("ERROR: Rio: %d out of bounds (%d)", r, __LINE__);
        return RES_PROGRAMA_RIO_MALO;
    }
    if (r == 0)
        return sin_rio(evento, lla);
    const rio& s = rios[r];
    // An answered incoming call past its longest time ends whatever the event.
    if (s.pos == POS_ENTRANTE_CONTESTADA && s.t_max > 0 && reloj_ahora() > s.t_max)
        return cuelga(r, 12, RES_PROGRAMA_LLAMADA_CORTADA_MAXTIME);
    if (evento == EVENTO_TIEMPO && fino_vencido(s, reloj_ms()))
        return tiempo_fino(r, lla);
    return accion_de(s.pos, evento)(r, lla);
}
