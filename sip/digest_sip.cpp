#include "sip/digest_sip.h"

#include "base/log.h"
#include "sip/parser_sip.h"
#include "sip/registro_sip.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <strings.h>

char realm[MAX_USUARIOS + 1][128];
char nonce[MAX_USUARIOS + 1][128];
char cnonce[MAX_USUARIOS + 1][32];
int nc[MAX_USUARIOS + 1];
int retos_contestados[MAX_USUARIOS + 1];

namespace {

constexpr int kTamMd5 = 16;
constexpr int kTamHex = 33;
constexpr size_t kLargoEntidad = 32;
// Longest quoted qop or algorithm value, and how far an unquoted one's comma may be.
constexpr size_t kCierreComillas = 64;
constexpr size_t kCierreComa = 65;
constexpr size_t kUltimoAlgoritmo = 6;
constexpr int kExpiresPorDefecto = 3600;
// The token runs from "deviceTokenHex=" to a comma at or after this offset.
constexpr size_t kComaToken = 63;
const char kToken[] = "deviceTokenHex=";
// Challenges in a row answered at once when each says the nonce went stale
// or names another realm; a registrar that never stops would keep us looping.
constexpr int kRetosSeguidos = 3;

char resultado[64];

bool vacio(const char* s)
{
    return !s || !*s;
}

// MD5 of the parts joined by colons.
bool md5_de(std::initializer_list<std::string_view> partes, unsigned char salida[kTamMd5])
{
    const EVP_MD* tipo = md5 ? md5 : EVP_md5();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool bien = ctx && EVP_DigestInit_ex(ctx, tipo, nullptr) == 1;
    bool primera = true;
    for (const auto& p : partes) {
        if (!bien)
            break;
        if (!primera)
            bien = EVP_DigestUpdate(ctx, ":", 1) == 1;
        primera = false;
        bien = bien && EVP_DigestUpdate(ctx, p.data(), p.size()) == 1;
    }
    unsigned int largo = 0;
    bien = bien && EVP_DigestFinal_ex(ctx, salida, &largo) == 1 && largo == kTamMd5;
    EVP_MD_CTX_free(ctx);
    return bien;
}

bool md5_hex(std::initializer_list<std::string_view> partes, char hex[kTamHex])
{
    unsigned char d[kTamMd5];
    if (!md5_de(partes, d))
        return false;
    fs_md5_a_hex(d, hex);
    return true;
}

// Where the value of parameter nombre ("realm=") starts in a challenge
// line: the name must begin a parameter, so that "nonce=" is not found
// inside "cnonce=".
const char* busca_parametro(const char* linea, const char* nombre)
{
    const size_t largo = strlen(nombre);
    for (const char* p = strstr(linea, nombre); p; p = strstr(p + 1, nombre)) {
        const char antes = p == linea ? ' ' : p[-1];
        if (antes == ' ' || antes == ',' || antes == '\t')
            return p + largo;
    }
    return nullptr;
}

// A realm or nonce: quoted up to the next double quote, else up to the next
// comma. A value that does not fit its field is refused: a cut one would
// give a wrong digest.
bool lee_valor(const char* linea, const char* nombre, char* destino, size_t tam)
{
    destino[0] = '\0';
    const char* v = busca_parametro(linea, nombre);
    if (!v)
        return false;
    const char* fin;
    if (*v == '"') {
        v++;
        fin = strchr(v, '"');
    } else {
        fin = strchr(v, ',');
    }
    if (!fin || static_cast<size_t>(fin - v) >= tam)
        return false;
    snprintf(destino, tam, "%.*s", static_cast<int>(fin - v), v);
    return true;
}

bool cierra_en(const char* v, char c, size_t plazo)
{
    return memchr(v, c, strnlen(v, plazo)) != nullptr;
}

// qop and algorithm are only checked for a readable form; an absent one is fine.
bool parametro_legible(const char* linea, const char* nombre, bool puede_ser_ultimo)
{
    const char* v = busca_parametro(linea, nombre);
    if (!v)
        return true;
    if (*v == '"')
        return cierra_en(v + 1, '"', kCierreComillas);
    if (cierra_en(v, ',', kCierreComa))
        return true;
    const size_t resto = strlen(v);
    return puede_ser_ultimo && !strchr(v, ',') && resto >= 1 && resto <= kUltimoAlgoritmo;
}

// The expiry the challenge asks for: its "Expires:" value, else an hour.
int expiry_pedido()
{
    if (!parseando.expires[0])
        return kExpiresPorDefecto;
    const char* v = fs_valor_cabecera(parseando.expires, 8);
    char* fin = nullptr;
    errno = 0;
    const long e = strtol(v, &fin, 10);
    if (fin == v || errno != 0 || e < 0 || e > INT32_MAX) {
        escribe_log("! Expires ilegible en el 401: %s (%d)", parseando.expires, __LINE__);
        return kExpiresPorDefecto;
    }
    return static_cast<int>(e);
}

// The device token of the 401's "Event:" line, and its do-not-disturb value.
bool lee_token(char* token, size_t tam, int* nomolestar)
{
    token[0] = '\0';
    *nomolestar = 0;
    const char* p = strstr(parseando.event, kToken);
    if (!p || strnlen(p, kComaToken + 1) <= kComaToken)
        return false;
    const char* coma = strchr(p + kComaToken, ',');
    if (!coma)
        return false;
    const char* inicio = p + strlen(kToken);
    const size_t largo = static_cast<size_t>(coma - inicio);
    if (largo >= tam)
        return false;
    snprintf(token, tam, "%.*s", static_cast<int>(largo), inicio);
    if (const char* nm = strstr(parseando.event, "nomolestar="))
        *nomolestar = fs_lee_numero(nm + strlen("nomolestar="));
    return true;
}

// The challenge says only the nonce went stale ("stale=true", any case):
// the credentials were good.
bool es_stale(const char* linea)
{
    const char* v = busca_parametro(linea, "stale=");
    if (!v)
        return false;
    if (*v == '"')
        v++;
    return strncasecmp(v, "true", 4) == 0;
}

} // namespace

void fs_limpia_estado_digest()
{
    for (int n = 0; n <= MAX_USUARIOS; n++)
        fs_limpia_digest_usuario(n);
}

void fs_limpia_digest_usuario(int n)
{
    if (n < 0 || n > MAX_USUARIOS)
        return;
    memset(realm[n], 0, sizeof realm[n]);
    memset(nonce[n], 0, sizeof nonce[n]);
    memset(cnonce[n], 0, sizeof cnonce[n]);
    nc[n] = 0;
    retos_contestados[n] = 0;
}

const char* fs_dame_cnonce(int n)
{
    if (n < 0 || n > MAX_USUARIOS)
        return "";
    if (!cnonce[n][0]) {
        unsigned char b[4];
        if (RAND_bytes(b, sizeof b) != 1) {
            escribe_log("ERROR: RAND_bytes, sin cnonce (%d)", __LINE__);
            return "";
        }
        snprintf(cnonce[n], sizeof cnonce[n], "%04x%04x", (b[0] << 8) | b[1], (b[2] << 8) | b[3]);
    }
    return cnonce[n];
}

void fs_md5_a_hex(const unsigned char digest[16], char texto[33])
{
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < kTamMd5; i++) {
        texto[2 * i] = kHex[digest[i] >> 4];
        texto[2 * i + 1] = kHex[digest[i] & 0x0f];
    }
    texto[2 * kTamMd5] = '\0';
}

const char* fs_calcula_digest(const char* algoritmo, const char* usuario, const char* realm_, const char* password,
                              const char* nonce_, const char* nc_, const char* cnonce_, const char* qop,
                              const char* metodo, const char* uri, const char* h_entidad)
{
    memset(resultado, 0, sizeof resultado);
    if (vacio(usuario) || vacio(realm_) || vacio(password) || vacio(algoritmo))
        return resultado;

    unsigned char ha1[kTamMd5];
    if (!md5_de({usuario, realm_, password}, ha1))
        return resultado;
    if (strstr(algoritmo, "md5-sess")) {
        if (vacio(nonce_) || vacio(cnonce_))
            return resultado;
        const std::string_view crudo(reinterpret_cast<const char*>(ha1), kTamMd5);
        if (!md5_de({crudo, nonce_, cnonce_}, ha1))
            return resultado;
    }
    char ha1_hex[kTamHex];
    fs_md5_a_hex(ha1, ha1_hex);

    const bool con_qop = !vacio(qop);
    const bool auth_int = con_qop && strstr(qop, "auth-int");
    if (vacio(metodo) || vacio(uri) || (auth_int && vacio(h_entidad)))
        return resultado;
    char ha2_hex[kTamHex];
    const bool ha2 = auth_int ? md5_hex({metodo, uri, std::string_view(h_entidad, strnlen(h_entidad, kLargoEntidad))},
                                        ha2_hex)
                              : md5_hex({metodo, uri}, ha2_hex);
    if (!ha2 || vacio(nonce_) || (con_qop && (vacio(nc_) || vacio(cnonce_))))
        return resultado;

    char respuesta[kTamHex];
    const bool bien = con_qop ? md5_hex({ha1_hex, nonce_, nc_, cnonce_, qop, ha2_hex}, respuesta)
                              : md5_hex({ha1_hex, nonce_, ha2_hex}, respuesta);
    if (bien)
        snprintf(resultado, sizeof resultado, "%s", respuesta);
    return resultado;
}

int fs_procesa_401()
{
    if (parseando.metodo != EVENTO_RESPUESTA || !strstr(parseando.cseq, "REGISTER") || parseando.codigo != 401) {
        escribe_log_ultimo("ERROR: Ndppa-pr (%d)", __LINE__);
        return 0;
    }
    const char* linea = parseando.www_authenticate;
    if (strncmp(linea, "WWW-Authenticate: Digest", 24) != 0 && strncmp(linea, "WWW-Authenticate: DIGEST", 24) != 0) {
        escribe_log_ultimo("! WWW-Authenticate (%d)", __LINE__);
        return 0;
    }

    char usuario[64] = "", host[64];
    int puerto, esquema;
    int n = 0;
    if (fs_parsea_uri(1, parseando.to, usuario, host, &puerto, &esquema) > 0)
        n = fs_busca_usuario(usuario);

    // The realm our last credentials were made for.
    char realm_previo[sizeof realm[0]];
    memcpy(realm_previo, realm[n], sizeof realm_previo);
    if (!lee_valor(linea, "realm=", realm[n], sizeof realm[n])) {
        escribe_log_ultimo("!realm (%d)", __LINE__);
        return 0;
    }
    if (!lee_valor(linea, "nonce=", nonce[n], sizeof nonce[n])) {
        escribe_log_ultimo("!nonce (%d)", __LINE__);
        return 0;
    }
    if (!parametro_legible(linea, "qop=", false)) {
        escribe_log_ultimo("!qop (%d)", __LINE__);
        return 0;
    }
    if (!parametro_legible(linea, "algorithm=", true)) {
        escribe_log_ultimo("!algorith (%d)", __LINE__);
        return 0;
    }
    fs_dame_cnonce(n);
    const int expires = expiry_pedido();
    if (n == 0) {
        escribe_log("no se encontro usuario=%s (%d)", usuario, __LINE__);
        return 0;
    }
    if (retos_contestados[n] > 0) {
        // The REGISTER challenged carried the digest of the last challenge.
        const bool otra_vez = es_stale(linea) || strcmp(realm_previo, realm[n]) != 0;
        if (!otra_vez) {
            // The registrar's way of refusing the password.
            escribe_log_ultimo("! REGISTER: 401 %s, clave incorrecta (nuser=%d)", parseando.primera_linea, n);
            return -401;
        }
        if (retos_contestados[n] >= kRetosSeguidos) {
            // Left to the schedule's next REGISTER, with the values just kept.
            escribe_log_ultimo("! REGISTER: %d retos seguidos sin aceptar (nuser=%d) (%d)", retos_contestados[n] + 1,
                               n, __LINE__);
            return 0;
        }
    }

    char token[TAM_TEXTO_SIP];
    int nomolestar = 0;
    const bool con_token = lee_token(token, sizeof token, &nomolestar);
    const int seguidos = retos_contestados[n];
    const int r = fs_manda_register(n, expires, con_token ? token : nullptr, con_token ? nomolestar : 0);
    if (r == 0)
        retos_contestados[n] = seguidos + 1;
    return 0;
}
