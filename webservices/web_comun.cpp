/*
 * Builds the common part of the web-API requests and provides the bounded text and number readers
 * around them. The three time limits are process-wide atomics, which web_peticion copies into each
 * request as it is made. The number readers share digitos, which clamps instead of overflowing and
 * differs among them only in range, blanks and whether a missing number is reported.
 */
#include "webservices/web_comun.h"

#include "base/rutas.h"
#include "base/servicio.h"

#include <atomic>
#include <cctype>
#include <climits>

namespace {

std::atomic<long> limite_conexion_s{10};
std::atomic<long> limite_total_s{60};
std::atomic<long> limite_bloqueante_s{30};

// Digits from texto[i] on, saturated at limite (in magnitude).
int64_t digitos(const std::string& texto, size_t i, int64_t limite_pos, int64_t limite_neg, bool* hubo)
{
    // A sign counts only directly before the digits. With no digits the result is 0 and *hubo,
    // when asked for, is false.
    bool negativo = false;
    if (i < texto.size() && (texto[i] == '-' || texto[i] == '+'))
        negativo = texto[i++] == '-';
    int64_t v = 0;
    bool alguno = false;
    for (; i < texto.size() && isdigit(static_cast<unsigned char>(texto[i])); i++) {
        alguno = true;
        // Stops accumulating past 2^40, far beyond the 32-bit limits yet far from overflowing 64
        // bits. Twenty nines stop at 9999999999999 and return INT_MAX; the loop still consumes the
        // remaining digits.
        if (v < INT64_C(1) << 40)
            v = v * 10 + (texto[i] - '0');
    }
    if (hubo)
        *hubo = alguno;
    if (negativo)
        return -v < limite_neg ? limite_neg : -v;
    return v > limite_pos ? limite_pos : v;
}

size_t blancos(const std::string& texto)
{
    size_t i = 0;
    while (i < texto.size() && isspace(static_cast<unsigned char>(texto[i])))
        i++;
    return i;
}

} // namespace

THttpPeticion web_peticion(const char* api, THttpMetodo metodo, bool alternativo, bool bloqueante)
{
    THttpPeticion p;
    p.host = alternativo ? servicio().servidor_web_alternativo : servicio().servidor_web;
    p.ruta = std::string(kRutaApiWeb) + api;
    p.metodo = metodo;
    p.limite_conexion_s = limite_conexion_s;
    p.limite_total_s = bloqueante ? limite_bloqueante_s.load() : limite_total_s.load();
    return p;
}

std::string web_mac()
{
    return web_corta(dame_mac(), kMacWebMaxima);
}

std::string web_motivo_fallo(const THttpResultado& r)
{
    // The curl code comes first, since an HTTP status only means something once the transfer
    // completed. A cancelled transfer falls to the default text, with curl's number 42.
    switch (r.codigo) {
    case CURLE_OK: break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE: return "certificado del servicio no válido";
    case CURLE_OPERATION_TIMEDOUT: return "el servicio no responde";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT: return "no se pudo conectar con el servicio";
    default: return "error de red (" + std::to_string(static_cast<int>(r.codigo)) + ")";
    }
    if (r.estado != 200)
        return "el servicio respondió " + std::to_string(r.estado);
    return std::string();
}

void web_pon_limites(long conexion_s, long total_s, long bloqueante_total_s)
{
    limite_conexion_s = conexion_s;
    limite_total_s = total_s;
    limite_bloqueante_s = bloqueante_total_s;
}

std::string web_corta(const std::string& texto, size_t max)
{
    if (texto.size() <= max)
        return texto;
    // texto[n] is the first byte left out. While it is a continuation byte the cut would split a
    // character, so n steps back: bytes 61 C3 B1 62 with max 2 give n = 1 and keep only "a".
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(texto[n]) & 0xC0) == 0x80)
        n--;
    return texto.substr(0, n);
}

int web_entero(const std::string& texto)
{
    return static_cast<int>(digitos(texto, blancos(texto), INT_MAX, INT_MIN, nullptr));
}

int64_t web_entero32(const std::string& texto)
{
    return digitos(texto, blancos(texto), INT32_MAX, INT32_MIN, nullptr);
}

bool web_decimal_en(const std::string& texto, size_t pos, int& valor)
{
    // Unlike web_entero it skips no blanks, so " 5" read at 0 is false. valor is left untouched on
    // every false.
    if (pos >= texto.size())
        return false;
    bool hubo = false;
    const int64_t v = digitos(texto, pos, INT_MAX, INT_MIN, &hubo);
    if (!hubo)
        return false;
    valor = static_cast<int>(v);
    return true;
}
