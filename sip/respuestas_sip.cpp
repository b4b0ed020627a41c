/*
 * Builds SIP responses, and the ACK and PRACK requests, line by line in a TEscritorSip and sends
 * them. There are two sources for the dialog headers: fs_manda_respuesta and
 * fs_manda_respuesta_reinvite copy the lines of the message just parsed (parseando), so they must
 * run before another message is parsed, while fs_manda_respuesta_invite and fs_manda_respuesta_sdp
 * take them from the slot and can answer later. Both ways draw this phone's tag and RSeq from the
 * slot, which keeps them consistent across the dialog. Builders that store a message for
 * retransmission do so after its last line and before sending it.
 */
#include "sip/respuestas_sip.h"

#include "base/aleatorio.h"
#include "base/log.h"
#include "base/servicio.h"
#include "sip/escritor_sip.h"
#include "sip/funciones_sip.h"
#include "sip/parser_sip.h"
#include "sip/peticiones_sip.h"
#include "sip/rio.h"
#include "sip/sdp_sip.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Reason phrases as the service has always received them, misspellings included.
struct TFrase {
    int codigo;
    const char* frase;
};
const TFrase kFrases[] = {
    {100, "Trying"},
    {180, "Ringing"},
    {181, "Call Is Being Forwarded"},
    {182, "Queued"},
    {183, "Session Progress"},
    {200, "OK"},
    {202, "Acepted"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Moved Temporarily"},
    {305, "Use Proxy"},
    {380, "Alternative Service"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {410, "Gone"},
    {413, "Request Entity Too Large"},
    {414, "Request-URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Unsupported URI Scheme"},
    {420, "Bad Extension"},
    {421, "Extension Required"},
    {423, "Interval Too Brief"},
    {480, "Temporarily Unavailable"},
    {481, "Call/Transaction Does Not Exist"},
    {482, "Loop Detected"},
    {483, "Too May Loops"},
    {484, "Address Incomplete"},
    {485, "Ambiguos"},
    {486, "Busy Here"},
    {487, "Request Terminated"},
    {488, "Not Accepted Here"},
    {491, "Request Pending"},
    {493, "Undecipherable"},
    {500, "Server Internal Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Server Time-out"},
    {505, "Version Not Supported"},
    {513, "Message Too Large"},
    {600, "Busy Everywhere"},
    {603, "Decline"},
    {604, "Does Not Exist Anywhere"},
    {606, "Not Acceptable"},
};
// Adding or removing a phrase means changing this count as well.
static_assert(sizeof kFrases / sizeof kFrases[0] == 51, "51 status phrases");

// The prefix that RFC 3261 requires at the start of a branch; via_del_ack cuts just after it.
constexpr char kBranch[] = "branch=z9hG4bK";
// Extra room in the Via buffer of lineas_recibidas for the branch value put in by via_del_ack.
constexpr size_t kLargoTag = 8;

// Widened before the sign changes, because the lowest int has no positive counterpart in int:
// -2147483648 gives 2147483648.
long long valor_absoluto(int codigo)
{
    return codigo < 0 ? -static_cast<long long>(codigo) : codigo;
}

// The provisional responses sent with RSeq and "Require: 100rel", which ask the peer to confirm
// them with a PRACK.
bool es_fiable(long long codigo)
{
    return codigo == 180 || codigo == 183;
}

// The RSeq of a reliable provisional response: the slot's counter, drawn at
// the first one. Without a slot every response draws its own.
int siguiente_rseq(int r)
{
    if (r == 0)
        return 1 + fs_aleatorio(1000);
    // 0 in the slot means not yet drawn. If the first response draws 412, the next reliable one in
    // the slot carries 413.
    rios[r].rseq = rios[r].rseq ? rios[r].rseq + 1 : 1 + fs_aleatorio(1000);
    return rios[r].rseq;
}

// This phone's tag in the dialog: the slot's, made once; a new one without a slot.
const char* tag_de(int r, char* tag_suelto, size_t tam)
{
    // The result points either into tag_suelto or into the slot, so the caller's buffer must live
    // as long as the tag is used.
    if (r == 0) {
        snprintf(tag_suelto, tam, "%s", fs_genera_tag());
        return tag_suelto;
    }
    if (!rios[r].tag[0])
        snprintf(rios[r].tag, sizeof rios[r].tag, "%s", fs_genera_tag());
    return rios[r].tag;
}

// The tag goes into the slot's To itself, once, so that every later message
// of the dialog carries it.
void pon_tag_en_to(int r)
{
    rio& s = rios[r];
    // A To that already has a tag is left alone, so repeated calls do not add a second one.
    // Callers have checked that r is a real slot.
    if (strstr(s.to, "tag="))
        return;
    char tag[TAM_TAG];
    const size_t n = strlen(s.to);
    // Writes only into what is left of s.to after its present text. The tag is the slot's own, the
    // one lineas_recibidas also uses for this slot.
    snprintf(s.to + n, sizeof s.to - n, ";tag=%s", tag_de(r, tag, sizeof tag));
}

// The ACK of a 2xx opens a new transaction towards the server: a Via of ours
// through the default SIP server takes a new branch.
void via_del_ack(const char* via, char* linea, size_t tam)
{
    const std::string& servidor_defecto = servicio().servidor_sip;
    const char* b = strstr(via, kBranch);
    // Without a recognisable branch, without a default server, or for a Via that does not name
    // that server, the line is copied unchanged.
    if (!b || servidor_defecto.empty() || !strstr(via, servidor_defecto.c_str())) {
        snprintf(linea, tam, "%s", via);
        return;
    }
    // Keeps the text up to and including the prefix and puts a new value after it:
    // ";branch=z9hG4bKabc" becomes ";branch=z9hG4bK" plus a fresh tag. What followed the prefix in
    // the received line is not carried over.
    snprintf(linea, tam, "%.*s%s", static_cast<int>(b - via + strlen(kBranch)), via, fs_genera_tag());
}

// The Call-ID, CSeq, From, To and Via lines of the message just parsed, for
// an answer to it (or its ACK) of code c. A received line that is missing is
// left out: an empty line here would end the headers early.
void lineas_recibidas(TEscritorSip& m, int r, long long c)
{
    const bool es_ack = c == RESPUESTA_ACK || c == RESPUESTA_ACK_200;
    if (parseando.callid[0])
        m.Linea("%s", parseando.callid);
    // An ACK repeats the number of the request it belongs to but names its own method: "CSeq: 20
    // INVITE" is answered with "CSeq: 20 ACK".
    if (es_ack)
        m.Linea("CSeq: %d ACK", fs_lee_numero(fs_valor_cabecera(parseando.cseq, 5)));
    else if (parseando.cseq[0])
        m.Linea("%s", parseando.cseq);
    if (parseando.from[0])
        m.Linea("%s", parseando.from);
    if (parseando.to[0]) {
        char tag[TAM_TAG];
        // A 100 goes out without a tag of ours; other codes add one when the To has none. With r 0
        // the tag is new in each answer.
        if (!strstr(parseando.to, "tag=") && c != 100)
            m.Linea("%s;tag=%s", parseando.to, tag_de(r, tag, sizeof tag));
        else
            m.Linea("%s", parseando.to);
    }
    // Via lines keep their received order, since a response finds its way back through them.
    for (int i = 0; i < parseando.n_via && i < MAX_VIA; i++) {
        if (!parseando.via[i][0])
            continue;
        if (c == RESPUESTA_ACK_200) {
            char via[TAM_LINEA + kLargoTag];
            via_del_ack(parseando.via[i], via, sizeof via);
            m.Linea("%s", via);
        } else {
            m.Linea("%s", parseando.via[i]);
        }
    }
}

} // namespace

void fs_linea_estado(char* linea, int tam, int codigo, bool para_invite)
{
    const long long c = valor_absoluto(codigo);
    // Must be tested before the table, whose own entry for 202 is spelled differently.
    if (para_invite && c == 202) {
        snprintf(linea, static_cast<size_t>(tam), "SIP/2.0 202 Accepted");
        return;
    }
    for (const auto& f : kFrases) {
        if (f.codigo == c) {
            snprintf(linea, static_cast<size_t>(tam), "SIP/2.0 %lld %s", c, f.frase);
            return;
        }
    }
    // The blank at the end stays although no phrase follows: 499 gives "SIP/2.0 499 ", as a status
    // line needs it before an empty reason.
    snprintf(linea, static_cast<size_t>(tam), "SIP/2.0 %lld ", c);
}

void fs_copia_user_to_user(rio& s)
{
    // A value that does not qualify leaves what the record already holds, so a later message
    // without these values does not erase them.
    if (parseando.ref[0] == '5')
        snprintf(s.ref, sizeof s.ref, "%s", parseando.ref);
    if (strlen(parseando.dnis) >= 9)
        snprintf(s.dnis, sizeof s.dnis, "%s", parseando.dnis);
    if (parseando.ext[0])
        snprintf(s.ext, sizeof s.ext, "%s", parseando.ext);
}

void fs_copia_user_to_user(int r)
{
    // Slot 0 and numbers out of range are ignored silently.
    if (r < 1 || r > MAX_RIOS)
        return;
    fs_copia_user_to_user(rios[r]);
}

int fs_manda_respuesta(int r, int codigo, const char* contacto, const char* texto, const char* extra)
{
    if (r < 0 || r > MAX_RIOS) {
        escribe_log("river out of bounds (%d)", __LINE__);
        return -1;
    }
    // Without the request's own Via, From, To, Call-ID and CSeq (compact
    // forms, say) an answer would reach no transaction: none goes out.
    if (parseando.metodo != EVENTO_RESPUESTA && (parseando.n_via == 0 || !parseando.from[0] || !parseando.to[0] ||
        !parseando.callid[0] || !parseando.cseq[0])) {
        escribe_log("ERROR: sin Via, From, To, Call-ID o CSeq legibles, no respondemos %d a: %s (%d)", codigo,
                    parseando.primera_linea, __LINE__);
        return -1;
    }
    const long long c = valor_absoluto(codigo);
    // Codes 1 to 3 are not statuses but choose a request line, so the sign is removed first and
    // the range tested before any status text is made.
    const bool es_peticion = c >= RESPUESTA_ACK && c <= RESPUESTA_ACK_200;

    char primera[TAM_LINEA + 16];
    if (es_peticion) {
        // The blank itself is kept, so it separates method and URI: "INVITE sips:x SIP/2.0" in
        // texto gives "ACK sips:x SIP/2.0".
        const char* uri = texto ? strchr(texto, ' ') : nullptr;
        snprintf(primera, sizeof primera, "%s%s", c == RESPUESTA_PRACK ? "PRACK" : "ACK", uri ? uri : " SIP/2.0");
    } else if (texto) {
        snprintf(primera, sizeof primera, "SIP/2.0 %lld %s", c, texto);
    } else {
        fs_linea_estado(primera, sizeof primera, codigo, false);
    }
    escribe_log(" --> %s", primera);
    // Slot 0 has no record to receive the User-to-User values.
    if (r > 0)
        fs_copia_user_to_user(r);

    TEscritorSip m;
    m.Linea("%s", primera);
    lineas_recibidas(m, r, c);
    if (contacto && contacto[0])
        m.Linea("Contact: %s", contacto);
    m.Linea("Max-Forwards: 70");
    if (c == RESPUESTA_PRACK && parseando.rseq[0])
        m.Linea("%s", parseando.rseq);
    // siguiente_rseq advances the slot's counter, so it is called once for each reliable response
    // built.
    if (!es_peticion && es_fiable(c)) {
        m.Linea("RSeq: %d", siguiente_rseq(r));
        m.Linea("Require: 100rel");
    }
    if (extra && extra[0])
        m.Linea("%s", extra);
    m.Linea("Content-Length: 0");
    m.Linea("%s", "");
    // Nothing is stored with fs_guarda_peticion here, unlike in the builders that answer from the
    // slot.
    return m.Envia(primera);
}

int fs_manda_respuesta_invite(int r, int codigo, int metodo)
{
    if (r < 1 || r > MAX_RIOS) {
        escribe_log("river out of bounds (%d)", __LINE__);
        return -1;
    }
    rio& s = rios[r];
    const long long c = valor_absoluto(codigo);
    char primera[64];
    fs_linea_estado(primera, sizeof primera, codigo, true);
    escribe_log(" --> %s", primera);

    TEscritorSip m;
    m.Linea("%s", primera);
    m.Linea("Call-ID: %s", s.callid);
    // The INVITE's number is kept apart from that of other requests in the dialog, so an INVITE
    // can still be answered correctly after another request has changed s.cseq. A method out of
    // range gives an empty name instead of a read outside the table.
    if (metodo == EVENTO_INVITE)
        m.Linea("CSeq: %d INVITE", s.cseq_invite);
    else
        m.Linea("CSeq: %d %s", s.cseq, metodo >= 0 && metodo < NUM_METODOS ? nombres_metodos[metodo] : "");
    m.Linea("From: %s", s.from);
    // Has to run before the To line is written, because it changes s.to itself. A 100 leaves the
    // slot's To without the tag.
    if (c != 100)
        pon_tag_en_to(r);
    m.Linea("To: %s", s.to);
    fs_copia_user_to_user(r);
    fs_lineas_via(m, s);
    if (s.contacto[0])
        m.Linea("Contact: %s", s.contacto);
    m.Linea("Max-Forwards: 70");
    if (es_fiable(c)) {
        m.Linea("RSeq: %d", siguiente_rseq(r));
        m.Linea("Require: 100rel");
    }
    m.Linea("Content-Length: 0");
    m.Linea("%s", "");
    // Comes after the blank line, when the message is complete, and before sending, so a copy is
    // already there when the peer reacts.
    fs_guarda_peticion(r);
    return m.Envia(primera);
}

int fs_manda_respuesta_sdp(int r, int codigo)
{
    if (r < 1 || r > MAX_RIOS) {
        escribe_log("river out of bounds (%d)", __LINE__);
        return -1;
    }
    // The sign is not removed here: -200 is refused, while fs_manda_respuesta_invite would take it
    // as 200.
    if (codigo != 180 && codigo != 183 && codigo != 200) {
        escribe_log("ERROR %d es no respuesta con sdp", codigo);
        return -1;
    }
    rio& s = rios[r];
    char cuerpo[TAM_SDP];
    // The body is written first because Content-Length precedes it and needs its size; on failure
    // nothing has been built or stored yet.
    const int largo = fs_escribe_respuesta_sdp(r, cuerpo, sizeof cuerpo);
    if (largo < 0)
        return -1;
    char primera[64];
    fs_linea_estado(primera, sizeof primera, codigo, true);
    escribe_log(" --> %s con sdp", primera);

    TEscritorSip m;
    m.Linea("%s", primera);
    m.Linea("Call-ID: %s", s.callid);
    m.Linea("CSeq: %d INVITE", s.cseq_invite);
    m.Linea("From: %s", s.from);
    // No test for 100 is needed, as only 180, 183 and 200 get this far.
    pon_tag_en_to(r);
    m.Linea("To: %s", s.to);
    fs_lineas_via(m, s);
    if (s.contacto[0])
        m.Linea("Contact: %s", s.contacto);
    m.Linea("Max-Forwards: 70");
    // 180 and 183 carry an RSeq from the slot's counter; the 200 does not, as the ACK confirms it.
    if (es_fiable(codigo)) {
        m.Linea("RSeq: %d", siguiente_rseq(r));
        m.Linea("Require: 100rel");
    }
    m.Linea("Content-Type: application/sdp");
    m.Linea("Content-Length: %d", largo);
    m.Linea("%s", "");
    m.Texto(cuerpo);
    fs_guarda_peticion(r);
    return m.Envia(primera);
}

int fs_manda_respuesta_reinvite(int r)
{
    if (r < 1 || r > MAX_RIOS) {
        escribe_log("river out of bounds (%d)", __LINE__);
        return -1;
    }
    // Decides two things: which requests may be answered, and whether the 200 is stored. An UPDATE
    // gets no ACK that would end the repeats, so its answer is sent once.
    const bool invite = parseando.metodo == EVENTO_INVITE;
    if ((!invite && parseando.metodo != EVENTO_UPDATE) || parseando.n_via == 0 || !parseando.from[0] ||
        !parseando.to[0] || !parseando.callid[0] || !parseando.cseq[0]) {
        escribe_log("ERROR: sin Via, From, To, Call-ID o CSeq legibles, no respondemos al re-INVITE: %s (%d)",
                    parseando.primera_linea, __LINE__);
        return -1;
    }
    char cuerpo[TAM_SDP];
    const int largo = fs_escribe_respuesta_sdp(r, cuerpo, sizeof cuerpo);
    if (largo < 0)
        return -1;
    char primera[64];
    fs_linea_estado(primera, sizeof primera, 200, false);
    escribe_log(" --> %s con sdp (%s)", primera, invite ? "re-INVITE" : "UPDATE");

    TEscritorSip m;
    m.Linea("%s", primera);
    // The headers come from the request just parsed, whose CSeq and Via belong to the new
    // transaction; the slot's saved ones may be those of the first INVITE.
    lineas_recibidas(m, r, 200);
    if (rios[r].contacto[0])
        m.Linea("Contact: %s", rios[r].contacto);
    m.Linea("Max-Forwards: 70");
    m.Linea("Content-Type: application/sdp");
    m.Linea("Content-Length: %d", largo);
    m.Linea("%s", "");
    m.Texto(cuerpo);
    // A re-INVITE's 200 is sent again until its ACK comes.
    if (invite && m.Cabe())
        fs_guarda_peticion(r);
    // A message that does not fit has not been stored above, so the slot keeps whatever it had
    // stored before.
    return m.Envia(primera);
}
