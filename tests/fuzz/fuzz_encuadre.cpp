// The input is cut into reads: two bytes give the length of the next one (0
// is a call with nothing new). After every call the framing must have
// delivered a prefix of the waiting bytes and the new ones, kept the rest,
// and stayed under its ceiling.
#include "sip/encuadre.h"
#include "sip/transporte_tls.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

void exige(bool condicion)
{
    if (!condicion)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n)
{
    std::string espera;
    std::vector<char> buffer(TAM_MENSAJE_SIP);
    size_t i = 0;
    while (i + 2 <= n) {
        size_t largo = ((static_cast<size_t>(datos[i]) << 8) | datos[i + 1]) % (TAM_MENSAJE_SIP + 1);
        i += 2;
        if (largo > n - i)
            largo = n - i;
        const char* leidos = reinterpret_cast<const char*>(datos + i);
        i += largo;

        const std::string antes = espera;
        const std::string todo = antes + std::string(leidos, largo);
        TEncuadre r = zEncuadrar(espera, leidos, largo, buffer.data(), buffer.size());

        exige(espera.size() <= MAX_ESPERA_SIP);
        if (r.vivo) {
            exige(r.resultado == 0 && largo == 8 && espera == antes);
        } else if (r.resultado == ERROR_Z_DESCONEXION) {
            exige(espera.empty());
        } else if (r.resultado == 0) {
            exige(espera == todo && buffer[0] == '\0');
        } else {
            const size_t m = static_cast<size_t>(r.resultado);
            exige(r.resultado > 0 && m <= todo.size());
            exige(espera == todo.substr(m));
            exige(todo.substr(0, m).find("\r\n\r\n") != std::string::npos);
            if (m < buffer.size())
                exige(buffer[m] == '\0' && memcmp(buffer.data(), todo.data(), m) == 0);
            else
                exige(buffer[0] == '\0');
        }
    }
    return 0;
}
