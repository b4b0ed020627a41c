#include "sip/procesa_sip.h"

#include "base/log.h"
#include "base/reloj.h"
#include "base/servicio.h"
#include "sip/dialogo_sip.h"
#include "sip/digest_sip.h"
#include "sip/funciones_sip.h"
#include "sip/parser_sip.h"
#include "sip/registro_sip.h"
#include "sip/respuestas_sip.h"
#include "sip/rio.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kLargoMapa = 127;

struct TEntradaMapa {
    int16_t rio;  // 0: free
    char callid[kLargoMapa + 1];
};
TEntradaMapa mapa[MAX_MAPA_CALLID];

// The last refused order's status and reason, until the tick takes it.
char orden_rechazada[128];

bool coincide(const char* entrada, const char* callid)
{
    return callid[0] && strncmp(entrada, callid, kLargoMapa) == 0;
}

TEntradaMapa* busca(const char* callid)
{
    if (!callid)
        return nullptr;
    for (auto& e : mapa)
        if (e.rio != 0 && coincide(e.callid, callid))
            return &e;
    return nullptr;
}

const char* callid_recibido()
{
    return fs_valor_cabecera(parseando.callid, 9);
}

const char* nombre_metodo(int evento)
{
    return evento >= 0 && evento < NUM_METODOS ? nombres_metodos[evento] : "";
}

// The slot a message was mapped to must be a real slot holding exactly that
// Call-ID; a stray message loses its map entry (and is answered 481 when asked).
bool rio_valido(int r, bool responde)
{
    if (r < 1 || r > MAX_RIOS) {
        escribe_log("river out of bounds (%d)", __LINE__);
        return false;
    }
    const char* callid = callid_recibido();
    if (!callid[0] || strcmp(rios[r].callid, callid) != 0) {
        fs_desmapea_callid(callid);
        escribe_log("no coincide con el callid del rio (%d)", __LINE__);
        if (responde)
            fs_manda_respuesta(0, 481, nullptr, nullptr);
        return false;
    }
    return true;
}

// A request whose To carries a tag belongs to a dialog (RFC 3261 12.2.2).
bool to_con_tag()
{
    return strstr(parseando.to, "tag=") != nullptr;
}

void no_hay_dialogo(const char* metodo)
{
    escribe_log("\nR:0 P:0 %s  sin dialogo --> 481", metodo);
    fs_manda_respuesta(0, 481, nullptr, nullptr);
}

// A request with the Call-ID of slot r and the tags of another dialog (a
// forked leg, a stale peer) is answered 481, an ACK dropped, and the call
// stays as it was.
bool de_otro_dialogo(int r, int evento)
{
    if (fs_es_del_dialogo(r))
        return false;
    escribe_log("\nR:%d P:%d %s  de otro dialogo%s", r, rios[r].pos, nombre_metodo(evento),
                evento == EVENTO_ACK ? "" : " --> 481");
    if (evento != EVENTO_ACK)
        fs_manda_respuesta(0, 481, nullptr, nullptr);
    return true;
}

int procesa_invite_recibido(int* rio)
{
    int r;
    if (!fs_ver_rios(callid_recibido(), &r)) {
        // A re-INVITE of a dialog already over rings as no new call.
        if (to_con_tag()) {
            no_hay_dialogo("INVITE");
            return 0;
        }
        escribe_log("\nR:0 P:0 INVITE  ");
        *rio = 0;
        return EVENTO_INVITE;
    }
    const int pos = rios[r].pos;
    if (pos == POS_ENTRANTE_CONTESTADA || pos == POS_SALIENTE_CONTESTADA) {
        if (de_otro_dialogo(r, EVENTO_INVITE))
            return 0;
        escribe_log("\nR:%d P:%d Re-INVITE ", r, pos);
        fs_guarda_reinvite_recibido(r);
        *rio = r;
        return EVENTO_INVITE;
    }
    if (pos == POS_ENTRANTE || pos == POS_SALIENTE) {
        escribe_log("\nR:%d P:%d INVITE  ATENCION: re-invite, pasamos --> 100 Trying", r, pos);
        fs_manda_respuesta(0, 100, nullptr, nullptr);
        return 0;
    }
    // The call is ending, its BYE sent or answered: the dialog is over.
    escribe_log("\nR:%d P:%d INVITE  ATENCION: re-invite de una llamada que termina --> 481", r, pos);
    fs_manda_respuesta(0, 481, nullptr, nullptr);
    return 0;
}

// UPDATE, INFO and MESSAGE belong to a call: outside one they are refused
// with 481 (they are methods the phone answers, which a 405 would deny). A
// REFER outside a call, a method it does not take, gets 405 and what it takes.
int procesa_peticion_de_llamada(int evento, int* rio)
{
    int r;
    if (fs_ver_rios(callid_recibido(), &r) && r >= 1 && r <= MAX_RIOS && rios[r].pos != POS_CERRANDO) {
        if (!rio_valido(r, true))
            return -1;
        if (de_otro_dialogo(r, evento))
            return 0;
        escribe_log("\nR:%d P:%d %s  ", r, rios[r].pos, nombre_metodo(evento));
        *rio = r;
        return evento;
    }
    if (evento != EVENTO_REFER || to_con_tag()) {
        no_hay_dialogo(nombre_metodo(evento));
        return 0;
    }
    escribe_log("\nR:0 P:0 %s  fuera de dialogo --> 405", nombre_metodo(evento));
    fs_manda_respuesta(0, 405, nullptr, nullptr, LINEA_ALLOW);
    return 0;
}

int procesa_dialogo(int evento, int* rio)
{
    int r;
    if (!fs_ver_rios(callid_recibido(), &r)) {
        escribe_log("\n fs_ver_rios no es > 0 parseando.callid %s", parseando.callid);
        escribe_log("\nR:0 P:0 %s  ", nombre_metodo(evento));
        if (evento != EVENTO_ACK) {
            escribe_log("\n devuelve 481 por sip_method_ack");
            fs_manda_respuesta(0, 481, nullptr, nullptr);
        }
        return 0;
    }
    if (!rio_valido(r, true))
        return -1;
    if (de_otro_dialogo(r, evento))
        return 0;
    // A CANCEL acts on an INVITE of the far end's the phone knows; of any
    // other transaction it is refused and changes nothing.
    if (evento == EVENTO_CANCEL && !fs_cancel_de_un_invite(r)) {
        escribe_log("\nR:%d P:%d CANCEL  sin transaccion --> 481", r, rios[r].pos);
        fs_manda_respuesta(0, 481, nullptr, nullptr);
        return 0;
    }
    escribe_log("\nR:%d P:%d %s  ", r, rios[r].pos, nombre_metodo(evento));
    *rio = r;
    return evento;
}

constexpr int kValidezRegistro = 3600;
constexpr int kRenovacionRegistro = 3000;
constexpr int kMinimoRenovacion = 10;

// The seconds the 200 to user n's REGISTER grants: the "expires=" of the
// Contact naming this phone (or of the only Contact that has one), else the
// "Expires:" header; 0 when it grants none.
int tiempo_concedido(int n)
{
    char propio[TAM_USUARIO + TAM_TEXTO_SIP + 8];
    snprintf(propio, sizeof propio, "sips:%s@%s", usuarios[n], fs_dame_mi_ip());
    const char* unico = nullptr;
    int con_expires = 0;
    for (int i = 0; i < parseando.n_contact && i < MAX_CONTACT; i++) {
        const char* e = strstr(parseando.contact[i], "expires=");
        if (!e)
            continue;
        if (strstr(parseando.contact[i], propio))
            return fs_lee_numero(e + 8);
        unico = e;
        con_expires++;
    }
    if (con_expires == 1)
        return fs_lee_numero(unico + 8);
    return fs_lee_numero(fs_valor_cabecera(parseando.expires, 8));
}

int procesa_registro()
{
    char usuario[64], host[64];
    int puerto, esquema;
    int n = 0;
    if (fs_parsea_uri(1, parseando.to, usuario, host, &puerto, &esquema) > 0)
        n = fs_busca_usuario(usuario);
    escribe_log("\nR:0 P:0 RES.REGISTER %d  %s", parseando.codigo, parseando.primera_linea);
    rios[0].nuser = n;

    if (parseando.codigo == 200) {
        if (n >= 1) {
            espera_reintento[n] = REINTENTO_REGISTRO_INICIAL;
            const int64_t ahora = reloj_ahora();
            // A server that grants less than an hour is asked again before
            // the binding runs out.
            const int concedido = tiempo_concedido(n);
            if (concedido > 0 && concedido < kValidezRegistro) {
                const int renovacion = concedido * 9 / 10;
                registro_hasta[n] = ahora + concedido;
                proximo_registro[n] = ahora + (renovacion < kMinimoRenovacion ? kMinimoRenovacion : renovacion);
                escribe_log("\nREGISTER concedido por %d s (nuser=%d): renovamos en %lld s", concedido, n,
                            static_cast<long long>(proximo_registro[n] - ahora));
            } else {
                registro_hasta[n] = ahora + kValidezRegistro;
                proximo_registro[n] = ahora + kRenovacionRegistro;
            }
        }
        return strstr(parseando.allow, "MANDA_PRINTF") ? SIP_REGISTRADO_BIEN_MANDA_PRINTF : SIP_REGISTRADO_BIEN;
    }
    if (parseando.codigo == 401) {
        // A challenge is answered here; only a refused password gets further.
        if (fs_procesa_401() == 0)
            return 0;
    } else {
        escribe_log_ultimo("! REGISTER: %d %s", parseando.codigo, parseando.primera_linea);
    }
    fs_limpia_registro_usuario(n);
    return -parseando.codigo;
}

int procesa_respuesta(int* rio)
{
    int r;
    if (fs_ver_rios(callid_recibido(), &r)) {
        if (r < 1 || r > MAX_RIOS) {
            escribe_log("river out of bounds (%d)", __LINE__);
            return -1;
        }
        escribe_log("\nR:%d P:%d %s %d  %s", r, rios[r].pos, nombre_metodo(EVENTO_RESPUESTA), parseando.codigo,
                    parseando.primera_linea);
        if (!rio_valido(r, false))
            return -1;
        fs_copia_user_to_user(r);
        *rio = r;
        return EVENTO_RESPUESTA;
    }
    if (strstr(parseando.cseq, "REGISTER"))
        return procesa_registro();
    if (strstr(parseando.cseq, "NOTIFY")) {
        // The phone's only NOTIFY out of a dialog is an order to the service.
        escribe_log("\nR:0 P:0 RES.NOTIFY %d  %s", parseando.codigo, parseando.primera_linea);
        if (parseando.codigo >= 300) {
            // The status line is "SIP/2.0 <status> <reason>".
            const char* razon = strchr(parseando.primera_linea, ' ');
            razon = razon ? strchr(razon + 1, ' ') : nullptr;
            snprintf(orden_rechazada, sizeof orden_rechazada, "%d %.100s", parseando.codigo, razon ? razon + 1 : "");
        }
        return 0;
    }
    escribe_log("\nR:0 P:0 %s  %s", nombre_metodo(EVENTO_RESPUESTA), parseando.primera_linea);
    if (parseando.codigo >= 300 && strstr(parseando.cseq, " INVITE")) {
        // A failure (487, 408...) whose call is already gone (the answer to
        // our CANCEL closed it) still needs its ACK, whatever the scheme, or
        // the far end resends it; the ACK carries the To it came with.
        char usuario[64], host[64];
        int puerto, esquema;
        if (fs_parsea_uri(1, parseando.to, usuario, host, &puerto, &esquema) > 0) {
            char uri[176];
            char con_puerto[16] = "";
            if (puerto > 0)
                snprintf(con_puerto, sizeof con_puerto, ":%d", puerto);
            snprintf(uri, sizeof uri, " %s:%s@%s%s SIP/2.0", esquema == 3 ? "sips" : "sip", usuario, host,
                     con_puerto);
            fs_manda_respuesta(0, RESPUESTA_ACK, nullptr, uri);
        }
    }
    return 0;
}

int procesa_refer(int* rio)
{
    int r;
    if (!fs_ver_rios(callid_recibido(), &r))
        return procesa_peticion_de_llamada(EVENTO_REFER, rio);
    if (!rio_valido(r, true))
        return -1;
    *rio = r;
    escribe_log("\n devuelve 481 aqui %d", __LINE__);
    fs_manda_respuesta(0, 481, nullptr, nullptr);
    return -1;
}

bool nombra_dominio(const char* linea)
{
    for (const auto& d : servicio().dominios_sip)
        if (!d.empty() && strstr(linea, d.c_str()))
            return true;
    return false;
}

// An OPTIONS of a call's dialog is sent to this phone's Contact, which
// names no service domain.
bool options_de_llamada()
{
    int r;
    return to_con_tag() && fs_ver_rios(callid_recibido(), &r) && r >= 1 && r <= MAX_RIOS &&
           rios[r].pos != POS_CERRANDO && strcmp(rios[r].callid, callid_recibido()) == 0 && fs_es_del_dialogo(r);
}

// Server orders are passed on whatever the domain test says: the peer is the
// server the TLS connection verified.
int procesa_fuera_de_dialogo(int evento, int* rio)
{
    escribe_log("\nR:0 P:0 %s  ", nombre_metodo(evento));
    if (evento == EVENTO_OPTIONS && (options_de_llamada() || nombra_dominio(parseando.primera_linea))) {
        // What the phone takes, told with its 200 (RFC 3261 11.2).
        char capacidades[256];
        snprintf(capacidades, sizeof capacidades, "%s\r\nAccept: application/sdp\r\n%s", LINEA_ALLOW, LINEA_SUPPORTED);
        fs_manda_respuesta(0, 200, nullptr, nullptr, capacidades);
    } else if (nombra_dominio(parseando.primera_linea)) {
        fs_manda_respuesta(0, 200, nullptr, nullptr);
    } else {
        escribe_log_ultimo("ERROR: No incluye nuestro dominio en method (%d)", __LINE__);
        fs_manda_respuesta(0, 400, nullptr, "Invalid Request-Uri");
    }
    if (evento >= EVENTO_LLAMADA && evento <= EVENTO_UNMUTE) {
        *rio = 0;
        return evento;
    }
    return 0;
}

} // namespace

int fs_procesa_mensaje(int* rio, const char* texto, int longitud)
{
    int rio_local;
    if (!rio)
        rio = &rio_local;
    *rio = 0;
    memset(mensaje, 0, sizeof mensaje);
    if (longitud >= TAM_MENSAJE_SIP) {
        escribe_log_ultimo("ATENCION: Mensaje demasiado grande: %d (%d)", longitud, __LINE__);
        return -1;
    }
    if (texto && longitud > 0)
        memcpy(mensaje, texto, strnlen(texto, static_cast<size_t>(longitud)));

    const int evento = fs_parsea_mensaje();
    if (evento <= 0)
        return evento;
    if (evento == EVENTO_REGISTER || evento == EVENTO_SUBSCRIBE || evento == EVENTO_PUBLISH) {
        escribe_log("\nR:0 P:0 %s  --> 405", nombre_metodo(evento));
        fs_manda_respuesta(0, 405, nullptr, nullptr, LINEA_ALLOW);
        return 0;
    }
    // The extensions a request requires are checked before it acts on any
    // call; ACK and CANCEL take no Require, the service's orders keep theirs.
    const bool de_llamada = evento == EVENTO_INVITE || evento == EVENTO_BYE || evento == EVENTO_PRACK ||
                            evento == EVENTO_UPDATE || evento == EVENTO_MESSAGE || evento == EVENTO_INFO ||
                            evento == EVENTO_REFER || evento == EVENTO_OPTIONS;
    if (de_llamada && fs_rechaza_extensiones())
        return 0;
    switch (evento) {
    case EVENTO_INVITE:
        return procesa_invite_recibido(rio);
    case EVENTO_BYE:
    case EVENTO_ACK:
    case EVENTO_PRACK:
    case EVENTO_CANCEL:
        return procesa_dialogo(evento, rio);
    case EVENTO_RESPUESTA:
        return procesa_respuesta(rio);
    case EVENTO_REFER:
        return procesa_refer(rio);
    case EVENTO_UPDATE:
    case EVENTO_MESSAGE:
    case EVENTO_INFO:
        return procesa_peticion_de_llamada(evento, rio);
    default:
        return procesa_fuera_de_dialogo(evento, rio);
    }
}

int fs_ver_rios(const char* callid, int* rio)
{
    int rio_local;
    if (!rio)
        rio = &rio_local;
    const TEntradaMapa* e = busca(callid);
    *rio = e ? e->rio : 0;
    return e ? 1 : 0;
}

int fs_mapea_callid(const char* callid, int r)
{
    if (r < 1 || r > MAX_RIOS) {
        escribe_log("river out of bounds (%d)", __LINE__);
        return -1;
    }
    // An empty Call-ID would hold an entry that nothing can match or free.
    if (!callid || !callid[0]) {
        escribe_log("ERROR: callid vacio, no se mapea (%d)", __LINE__);
        return -1;
    }
    if (TEntradaMapa* e = busca(callid)) {
        e->rio = static_cast<int16_t>(r);
        return 1;
    }
    for (auto& e : mapa) {
        if (e.rio == 0) {
            memset(&e, 0, sizeof e);
            snprintf(e.callid, sizeof e.callid, "%s", callid);
            e.rio = static_cast<int16_t>(r);
            return 1;
        }
    }
    escribe_log("ERROR: No hay espacio mapeo callid <--> rio (%d)", __LINE__);
    return -2;
}

int fs_desmapea_callid(const char* callid)
{
    TEntradaMapa* e = busca(callid);
    if (!e)
        return -1;
    memset(e, 0, sizeof *e);
    return 1;
}

void fs_toma_orden_rechazada(char* texto, size_t tam)
{
    if (!texto || tam == 0)
        return;
    snprintf(texto, tam, "%s", orden_rechazada);
    orden_rechazada[0] = '\0';
}

void fs_limpia_mapa_callid()
{
    memset(mapa, 0, sizeof mapa);
}

void fs_limpia_mapa_callid_libres()
{
    for (auto& e : mapa) {
        if (e.rio == 0)
            continue;
        const bool vivo = e.rio >= 1 && e.rio <= MAX_RIOS && rios[e.rio].abierto != 0 &&
                          strncmp(rios[e.rio].callid, e.callid, kLargoMapa) == 0;
        if (vivo)
            escribe_log("\nR:%d sigue tras la nueva entrada: %s", e.rio, e.callid);
        else
            memset(&e, 0, sizeof e);
    }
}

int fs_lee_llamante(rio& s)
{
    char usuario[64], host[64];
    int puerto, esquema;
    // After a header that cannot be read (already answered 400) the other is
    // not read: a second 400 would answer the same INVITE twice.
    bool leido = fs_parsea_uri(2, parseando.from, usuario, host, &puerto, &esquema) > 0;
    if (leido) {
        snprintf(s.ani, sizeof s.ani, "%.*s", static_cast<int>(sizeof s.ani - 1), usuario);
        leido = fs_parsea_uri(1, parseando.to, usuario, host, &puerto, &esquema) > 0;
        if (leido)
            snprintf(s.user, sizeof s.user, "%s", usuario);
    }
    if (s.nuser == 0)
        s.nuser = fs_busca_usuario(s.user);
    if (const char* q1 = strchr(parseando.from, '"')) {
        if (const char* q2 = strchr(q1 + 1, '"')) {
            const long largo = q2 - q1 - 1;
            snprintf(s.quien, sizeof s.quien, "%.*s", static_cast<int>(largo > 127 ? 127 : largo), q1 + 1);
        }
    }
    s.privado = strncmp(parseando.privacy, "Privacy: id", 11) == 0 || strncmp(parseando.privacy, "Privacy: user", 13) == 0;
    return leido ? 1 : -1;
}

int fs_procesa_invite(int r)
{
    if (r < 1 || r > MAX_RIOS) {
        escribe_log("ERROR: river out of bounds (%d)", __LINE__);
        return -1;
    }
    rio& s = rios[r];
    const bool leido = fs_lee_llamante(s) > 0;

    snprintf(s.peticion, sizeof s.peticion, "%s", parseando.primera_linea);
    snprintf(s.callid, sizeof s.callid, "%s", callid_recibido());
    snprintf(s.from, sizeof s.from, "%s", fs_valor_cabecera(parseando.from, 6));
    snprintf(s.to, sizeof s.to, "%s", fs_valor_cabecera(parseando.to, 4));
    snprintf(s.contacto, sizeof s.contacto, "%s", fs_valor_cabecera(parseando.to, 4));
    s.n_via = parseando.n_via;
    for (int i = 0; i < MAX_VIA; i++)
        snprintf(s.via[i], sizeof s.via[i], "%s", i < parseando.n_via ? fs_valor_cabecera(parseando.via[i], 5) : "");
    s.cseq = s.cseq_invite = fs_lee_numero(fs_valor_cabecera(parseando.cseq, 5));
    escribe_log("\nPASA FROM: %s\nTo: %s\nANI:%s\nuser:%s\nquien:%s\n", s.from, s.to, s.ani, s.user, s.quien);

    // Mapped even when refused, so that the caller's ACK finds the slot.
    fs_mapea_callid(s.callid, r);
    if (!leido)
        return -1;
    fs_siguiente_puerto();
    return 1;
}
