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

char realm[MAX_USUARIOS + 1][128];
char nonce[MAX_USUARIOS + 1][128];
char cnonce[MAX_USUARIOS + 1][32];
int nc[MAX_USUARIOS + 1];
bool reto_contestado[MAX_USUARIOS + 1];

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
    reto_contestado[n] = false;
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

void fs_procesa_401()
{
    if (parseando.metodo != EVENTO_RESPUESTA || !strstr(parseando.cseq, "REGISTER") || parseando.codigo != 401) {
        escribe_log_ultimo("ERROR: Ndppa-pr (%d)", __LINE__);
        return;
    }
    const char* linea = parseando.www_authenticate;
    if (strncmp(linea, "WWW-Authenticate: Digest", 24) != 0 && strncmp(linea, "WWW-Authenticate: DIGEST", 24) != 0) {
        escribe_log_ultimo("! WWW-Authenticate (%d)", __LINE__);
        return;
    }

    char usuario[64] = "", host[64];
    int puerto, esquema;
    int n = 0;
    if (fs_parsea_uri(1, parseando.to, usuario, host, &puerto, &esquema) > 0)
        n = fs_busca_usuario(usuario);

    if (!lee_valor(linea, "realm=", realm[n], sizeof realm[n])) {
        escribe_log_ultimo("!realm (%d)", __LINE__);
        return;
    }
    if (!lee_valor(linea, "nonce=", nonce[n], sizeof nonce[n])) {
        escribe_log_ultimo("!nonce (%d)", __LINE__);
        return;
    }
    if (!parametro_legible(linea, "qop=", false)) {
        escribe_log_ultimo("!qop (%d)", __LINE__);
        return;
    }
    if (!parametro_legible(linea, "algorithm=", true)) {
        escribe_log_ultimo("!algorith (%d)", __LINE__);
        return;
    }
    fs_dame_cnonce(n);
    const int expires = expiry_pedido();
    if (n == 0) {
        escribe_log("no se encontro usuario=%s (%d)", usuario, __LINE__);
        return;
    }
    if (reto_contestado[n]) {
        // Two challenges in a row: the password is wrong. The schedule's next
        // REGISTER tries again with the values just kept.
        escribe_log_ultimo("! REGISTER: 401 a la respuesta del reto, clave incorrecta (nuser=%d) (%d)", n, __LINE__);
        return;
    }

    char token[TAM_TEXTO_SIP];
    int nomolestar = 0;
    const bool con_token = lee_token(token, sizeof token, &nomolestar);
    const int r = fs_manda_register(n, expires, con_token ? token : nullptr, con_token ? nomolestar : 0);
    if (r == 0)
        reto_contestado[n] = true;
}
