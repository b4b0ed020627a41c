#include "sip/encuadre.h"

#include "sip/transporte_tls.h"

#include <cstring>

namespace {

const char* const kVivos[] = {"ESTAVIVO", "VIVOSIGO"};
constexpr size_t kLongitudVivo = 8;

const char kContentLength[] = "Content-Length: ";
constexpr size_t kLongitudContentLength = sizeof kContentLength - 1;

const char* token_vivo(const char* leidos, size_t n)
{
    if (n != kLongitudVivo)
        return nullptr;
    for (const char* v : kVivos)
        if (memcmp(leidos, v, kLongitudVivo) == 0)
            return v;
    return nullptr;
}

// The body length a header line "Content-Length: " gives inside the header
// block [0, fin); 0 when absent or without digits. A value past the ceiling
// is cut to just above it: such a message can never be framed.
size_t content_length(const std::string& t, size_t fin)
{
    size_t pos = 0;
    while (pos < fin) {
        if (fin - pos >= kLongitudContentLength && t.compare(pos, kLongitudContentLength, kContentLength) == 0) {
            size_t i = pos + kLongitudContentLength;
            while (i < fin && (t[i] == ' ' || t[i] == '\t'))
                i++;
            size_t v = 0;
            for (; i < fin && t[i] >= '0' && t[i] <= '9'; i++)
                if ((v = v * 10 + static_cast<size_t>(t[i] - '0')) > MAX_ESPERA_SIP)
                    return MAX_ESPERA_SIP + 1;
            return v;
        }
        size_t salto = t.find('\n', pos);
        if (salto == std::string::npos)
            break;
        pos = salto + 1;
    }
    return 0;
}

} // namespace

TEncuadre zEncuadrar(std::string& espera, const char* leidos, size_t n, char* buffer, size_t tam)
{
    TEncuadre r;
    if (tam > 0)
        buffer[0] = '\0';
    if ((r.vivo = token_vivo(leidos, n)))
        return r;

    if (n > 0)
        espera.append(leidos, n);
    if (espera.size() > MAX_ESPERA_SIP) {
        espera.clear();
        r.resultado = ERROR_Z_DESCONEXION;
        return r;
    }
    const size_t largo = espera.size();
    const size_t blanco = espera.find("\r\n\r\n");
    if (blanco == std::string::npos)
        return r;

    // The header block ends with the line end of its last header.
    const size_t cuerpo = content_length(espera, blanco + 2);
    const size_t mensaje = blanco + 4 + cuerpo;
    if (mensaje > MAX_ESPERA_SIP) {
        espera.clear();
        r.resultado = ERROR_Z_DESCONEXION;
        return r;
    }
    // Bytes follow the first message, or it is complete and longer than the minimum.
    const bool entregar = largo > mensaje || (largo == mensaje && largo > MINIMO_MENSAJE_SIP);
    if (!entregar)
        return r;
    if (mensaje < tam) {
        memcpy(buffer, espera.data(), mensaje);
        buffer[mensaje] = '\0';
    }
    espera.erase(0, mensaje);
    r.resultado = static_cast<int>(mensaje);
    return r;
}
