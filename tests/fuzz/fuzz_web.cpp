// Every history, voicemail, extensions and display-name reply the web API
// could send, through the readers: every text field they fill is
// zero-terminated inside its buffer and whole UTF-8 (the lists show them
// through a UTF-8 decoder), and the cut fields keep to their widths.
#include "webservices/buzon.h"
#include "webservices/extensiones.h"
#include "webservices/historial.h"

#include <cstdint>
#include <cstring>

namespace {

void exige(bool condicion)
{
    if (!condicion)
        __builtin_trap();
}

bool utf8_valido(const char* s, size_t n)
{
    size_t i = 0;
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t k = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (k == 0 || i + k > n)
            return false;
        for (size_t j = 1; j < k; j++)
            if ((static_cast<unsigned char>(s[i + j]) >> 6) != 2)
                return false;
        i += k;
    }
    return true;
}

template <size_t N> void campo(const char (&c)[N])
{
    const size_t n = strnlen(c, N);
    exige(n < N);
    exige(utf8_valido(c, n));
}

void texto(const std::string& s, size_t max)
{
    exige(s.size() <= max);
    exige(utf8_valido(s.data(), s.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n)
{
    const char* d = reinterpret_cast<const char*>(datos);
    TRespuestaHistorial h;
    if (historial_lee_memoria(d, n, "600111111", 1, h)) {
        for (const TLlamadaHistorial& l : h.llamadas) {
            campo(l.numero);
            campo(l.quien);
            campo(l.ref);
            campo(l.dnis);
            campo(l.ext);
            exige(l.tipo >= 0 && l.tipo <= 2);
            exige(l.nuser == 1);
        }
        exige(h.timestamp >= INT32_MIN && h.timestamp <= INT32_MAX);
    }
    TRespuestaBuzon b;
    if (buzon_lee_memoria(d, n, 2, b)) {
        for (const TEntradaBuzon& e : b.entradas) {
            campo(e.fecha);
            campo(e.hora);
            campo(e.duracion);
            campo(e.llamante);
            campo(e.nombre_llamante);
            campo(e.llamado);
            campo(e.fichero);
            exige(e.nuser == 2);
        }
    }
    std::vector<TExtensionWeb> x;
    if (extensiones_lee_memoria(d, n, x)) {
        for (const TExtensionWeb& e : x) {
            exige(!e.numero.empty());
            texto(e.numero, kExtensionNumeroMaximo);
            texto(e.etiqueta, kExtensionEtiquetaMaxima);
        }
    }
    // The display name is plain text: whatever arrives, it stays within its width.
    const std::string nombre = nombre_voip_de_texto(std::string(d, n));
    exige(nombre.size() <= kNombreVoipMaximo);
    exige(nombre.find('\n') == std::string::npos);
    return 0;
}
