// Every masks reply the web API could send, through the reader: whatever
// comes in, a well-formed reply gives texts that are whole UTF-8 (the
// choices show them through a UTF-8 decoder), and a mask's entry text starts
// with its number.
#include "settings/mascaras.h"

#include <cstdint>
#include <cstring>

namespace {

void exige(bool condicion)
{
    if (!condicion)
        __builtin_trap();
}

bool utf8_valido(const std::string& s)
{
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size())
            return false;
        for (size_t k = 1; k < n; k++)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2)
                return false;
        i += n;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n)
{
    std::vector<TElementoMascaras> elementos;
    if (!mascaras_lee_memoria(reinterpret_cast<const char*>(datos), n, elementos)) {
        exige(elementos.empty());
        return 0;
    }
    for (const TElementoMascaras& e : elementos) {
        exige(utf8_valido(e.telefono) && utf8_valido(e.etiqueta));
        if (e.actual)
            exige(e.etiqueta.empty());
        const std::string entrada = mascaras_entrada(e.telefono, e.etiqueta);
        exige(entrada.compare(0, e.telefono.size(), e.telefono) == 0);
    }
    return 0;
}
