/*
 * Keeps one REGISTER dialog and timetable per user in parallel arrays indexed by user number, and
 * builds the REGISTER text from them. fs_registra and fs_desregistra both go through
 * fs_manda_register, which fills in missing dialog fields, moves the due time and adds digest
 * credentials when a nonce is held. fs_registro_rechazado and fs_reinicia_registro only change the
 * timetable and the stored state; they send nothing. A time of 0 means not scheduled or not
 * registered, so code here tests for it before moving a due time.
 */
#include "sip/registro_sip.h"

#include "base/aleatorio.h"
#include "base/log.h"
#include "base/reloj.h"
#include "sip/digest_sip.h"
#include "sip/escritor_sip.h"
#include "sip/extern_cliente_sip.h"
#include "sip/funciones_sip.h"
#include "sip/transporte_tls.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

int64_t proximo_registro[MAX_USUARIOS + 1];
int64_t registro_hasta[MAX_USUARIOS + 1];
char callid_registro[MAX_USUARIOS + 1][256];
char to_registro[MAX_USUARIOS + 1][256];
char from_registro[MAX_USUARIOS + 1][256];
int cseq_registro[MAX_USUARIOS + 1];
int espera_reintento[MAX_USUARIOS + 1];

namespace {

constexpr int kRepeticion = 10;  // seconds until an unanswered REGISTER is repeated
constexpr int kTrasReinicio = 5; // seconds from a reset to the next REGISTER
// The last number that is still incremented: 39999 is followed by 40000, and the REGISTER after
// that draws a new number from kCSeqBase.
constexpr int kCSeqMaximo = 39999;
constexpr int kCSeqBase = 20000;
constexpr int kCSeqRango = 999;
constexpr int kRangoCallid = 100000;
constexpr size_t kTokenMinimo = 64;
constexpr size_t kTokenMaximo = 200;
// Longer than any address text (an IPv6 one has at most 45 characters).
constexpr int kLargoDireccion = 64;

bool usuario_valido(int n)
{
    return n >= 1 && n <= MAX_USUARIOS;
}

// A token the "Event:" line may carry: 64 to 200 characters, the first plain ASCII.
bool token_valido(const char* token)
{
    if (!token)
        return false;
    // The count stops at 201, enough to tell that a text is too long without reading all of it.
    const size_t largo = strnlen(token, kTokenMaximo + 1);
    return largo >= kTokenMinimo && largo <= kTokenMaximo && static_cast<unsigned char>(token[0]) < 0x80;
}

} // namespace

// Unlike fs_reinicia_registro this also drops the schedule and the back-off, so no user is due
// afterwards. The digest state is not touched.
void fs_limpia_estado_registro()
{
    memset(proximo_registro, 0, sizeof proximo_registro);
    memset(registro_hasta, 0, sizeof registro_hasta);
    memset(callid_registro, 0, sizeof callid_registro);
    memset(to_registro, 0, sizeof to_registro);
    memset(from_registro, 0, sizeof from_registro);
    memset(cseq_registro, 0, sizeof cseq_registro);
    memset(espera_reintento, 0, sizeof espera_reintento);
}

void fs_limpia_registro_usuario(int n)
{
    // Row 0 is accepted here, though usuario_valido refuses it for sending.
    if (n < 0 || n > MAX_USUARIOS)
        return;
    memset(callid_registro[n], 0, sizeof callid_registro[n]);
    memset(to_registro[n], 0, sizeof to_registro[n]);
    memset(from_registro[n], 0, sizeof from_registro[n]);
    cseq_registro[n] = 0;
    fs_limpia_digest_usuario(n);
}

int fs_manda_register(int n, int expires, const char* token, int nomolestar)
{
    if (!usuario_valido(n) || !usuarios[n][0]) {
        escribe_log("ERROR: fs_manda_register sin usuario %d (%d)", n, __LINE__);
        return -1;
    }
    // Repeated from the schedule while no answer changes this.
    proximo_registro[n] = reloj_ahora() + kRepeticion;
    // Each REGISTER the schedule sends may be answered with a new challenge;
    // the answer to one counts itself (fs_procesa_401).
    retos_contestados[n] = 0;

    TEscritorSip m;
    m.Linea("REGISTER sips:%s:%d SIP/2.0", servidor, PUERTO_SIP);
    // Has to come before the Call-ID and the Via, which both print mi_ip. The fallback stays in
    // mi_ip after this call.
    if (!mi_ip[0])
        snprintf(mi_ip, sizeof mi_ip, "127.0.0.1");
    if (!callid_registro[n][0])
        snprintf(callid_registro[n], sizeof callid_registro[n], "%s_%d_%d@%.*s", dame_fecha_hora(), n,
                 1 + fs_aleatorio(kRangoCallid), kLargoDireccion, mi_ip);
    m.Linea("Call-ID: %s", callid_registro[n]);
    // To and From are made once and kept, so the From tag stays the same from one REGISTER to the
    // next until fs_limpia_registro_usuario empties the row.
    if (!to_registro[n][0])
        snprintf(to_registro[n], sizeof to_registro[n], "<sip:%s@%s>", usuarios[n], servidor);
    if (!from_registro[n][0])
        snprintf(from_registro[n], sizeof from_registro[n], "<sip:%s@%s>;tag=%s", usuarios[n], servidor,
                 fs_genera_tag());
    m.Linea("From: %s", from_registro[n]);
    m.Linea("To: %s", to_registro[n]);
    // 0 means not yet drawn. A row at 20500 sends 20501; a row at 0 or above kCSeqMaximo draws
    // afresh.
    if (cseq_registro[n] != 0 && cseq_registro[n] <= kCSeqMaximo)
        cseq_registro[n]++;
    else
        cseq_registro[n] = kCSeqBase + fs_aleatorio(kCSeqRango);
    m.Linea("CSeq: %d REGISTER", cseq_registro[n]);
    m.Linea("%s", fs_dame_user_agent());
    // A new branch each time makes every REGISTER, repeats included, a transaction of its own.
    m.Linea("Via: SIP/2.0/TLS %s:%d;branch=z9hG4bK%s", mi_ip, PUERTO_SIP, fs_genera_tag());
    m.Linea("Contact: <sips:%s@%s:%d;transport=tls>", usuarios[n], mi_ip, PUERTO_SIP);
    if (nonce[n][0]) {
        // Counted before the digest is made, because the same text of the count goes into the hash
        // and into nc=. The first use of a nonce whose count is 0 sends 00000001.
        nc[n]++;
        char cuenta[16], uri[96];
        snprintf(cuenta, sizeof cuenta, "%08d", nc[n]);
        // The same URI as in the request line; the hash and the uri= field must both carry it.
        snprintf(uri, sizeof uri, "sips:%s:%d", servidor, PUERTO_SIP);
        const char* respuesta = fs_calcula_digest("MD5", usuarios[n], realm[n], passwords[n], nonce[n], cuenta,
                                                  fs_dame_cnonce(n), "auth", "REGISTER", uri, "");
        // A digest that cannot be made (no realm kept) would only be refused.
        if (respuesta[0])
            m.Linea("Authorization: Digest username=\"%s\", realm=\"%s\", nonce=\"%s\", uri=\"%s\", algorithm=MD5, "
                    "response=\"%s\", qop=auth, nc=%s, cnonce=\"%s\"",
                    usuarios[n], realm[n], nonce[n], uri, respuesta, cuenta, cnonce[n]);
        else
            escribe_log("ERROR: sin digest para nuser=%d, REGISTER sin Authorization (%d)", n, __LINE__);
    }
    m.Linea("Max-Forwards: 70");
    // With a usable token the expires argument is ignored; a null, short or long token falls back
    // to a plain REGISTER.
    if (token_valido(token)) {
        m.Linea("Expires: 0");
        m.Linea("Event: deviceTokenHex=%s, nomolestar=%d", token, nomolestar);
        escribe_log("\ncadena = deviceTokenHex=%s, nomolestar=%d", token, nomolestar);
    } else {
        m.Linea("Expires: %d", expires);
    }
    m.Linea("%s", LINEA_ALLOW);
    m.Linea("%s", LINEA_SUPPORTED);
    m.Linea("Content-Length: 0");
    m.Linea("%s", "");
    escribe_log("\n--> Pedir Registro (nuser=%d)", n);
    return m.Envia("REGISTER");
}

int fs_registra(int n)
{
    if (n < 0 || n > MAX_USUARIOS) {
        escribe_log("ERROR: fs_registra usuario fuera de rango %d (%d)", n, __LINE__);
        return -1;
    }
    if (n > 0)
        return usuarios[n][0] ? fs_manda_register(n, 3600, nullptr, 0) : 1;
    int r = 1;
    // A failure for one user does not stop the others. A send result of 0 leaves r at 1.
    for (int u = 1; u <= MAX_USUARIOS; u++) {
        if (!usuarios[u][0])
            continue;
        const int e = fs_manda_register(u, 3600, nullptr, 0);
        if (e < 0)
            r = e;
    }
    return r;
}

int fs_desregistra()
{
    int r = 1;
    for (int u = 1; u <= MAX_USUARIOS; u++) {
        if (!usuarios[u][0])
            continue;
        // fs_manda_register sets the due time 10 s ahead here too, even though the expiry asked
        // for is 0.
        const int e = fs_manda_register(u, 0, nullptr, 0);
        if (e < 0)
            r = e;
    }
    return r;
}

void fs_reinicia_registro()
{
    const int64_t ahora = reloj_ahora();
    for (int n = 1; n <= MAX_USUARIOS; n++) {
        fs_limpia_registro_usuario(n);
        // Only users already scheduled are moved; without the test, a user whose schedule had
        // ended would become due again. espera_reintento is kept.
        if (proximo_registro[n] > 0)
            proximo_registro[n] = ahora + kTrasReinicio;
        registro_hasta[n] = 0;
    }
}

int fs_registro_rechazado(int n, int evento)
{
    if (!usuario_valido(n))
        return 0;
    registro_hasta[n] = 0;
    // A refused password gives no wait, whatever the back-off holds, since repeating the same
    // password would be refused again.
    const int espera = evento == -401 ? 0 : espera_reintento[n];
    if (espera <= 0) {
        proximo_registro[n] = 0;
        return 0;
    }
    // A registrar that refuses a refresh for a while must not lose the
    // account for good, nor get a REGISTER every 10 s.
    proximo_registro[n] = reloj_ahora() + espera;
    // The wait returned is the one before doubling: refusals in a row from 10 give 10, 20, 40, 80,
    // 160, then 300, as 320 is capped.
    espera_reintento[n] = std::min(2 * espera, REINTENTO_REGISTRO_MAXIMO);
    return espera;
}

int64_t fs_dame_proximo_registro(int n)
{
    return usuario_valido(n) ? proximo_registro[n] : 0;
}

int64_t fs_dame_registro_hasta(int n)
{
    return usuario_valido(n) ? registro_hasta[n] : 0;
}
