// Any exported address book through the vCard back end and the external
// contacts reader: the reading ends, every text is whole UTF-8 within its
// field without control characters, every key is digits, and every entry the
// reader stored finds its card again to be shown.
#include "platform/lector_outlook.h"
#include "platform/libreta_vcard.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

void exige(bool condicion)
{
    if (!condicion)
        __builtin_trap();
}

bool texto_limpio(const std::string& t, size_t max)
{
    if (t.size() > max || libreta_texto_utf8(t) != t)
        return false;
    for (unsigned char c : t)
        if (c < 0x20 || c == 0x7F)
            return false;
    return true;
}

void callado(const char*) {}

// The input as a regular file: a memory file reached through its descriptor's path.
std::string fichero(const uint8_t* datos, size_t n)
{
    static const int fd = memfd_create("fuzz_vcard", MFD_CLOEXEC);
    exige(fd >= 0);
    exige(ftruncate(fd, 0) == 0);
    exige(pwrite(fd, datos, n, 0) == static_cast<ssize_t>(n));
    return "/proc/self/fd/" + std::to_string(fd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n)
{
    libreta_pon_registro(callado);
    const std::string_view texto(reinterpret_cast<const char*>(datos), n);
    TAnalizadorVcard a(texto);
    ContactoExterno c;
    size_t tarjetas = 0;
    while (a.siguiente(c)) {
        exige(++tarjetas <= n);
        exige(texto_limpio(c.nombre, kMaxNombreExterno));
        exige(c.telefonos[0].empty());
        for (int i = 1; i <= kPropiedadesExternas; i++)
            exige(texto_limpio(c.telefonos[i], kMaxTelefonoExterno));
    }
    exige(!a.siguiente(c));

    telefonos_outlook.clear();
    {
        LectorOutlook lector(true, libreta_vcard(fichero(datos, n)));
        exige(lector.activo);
        bool mostrada = false;
        lector.PonerMostrarTarjeta([&](const ContactoExterno&) { mostrada = true; });
        for (auto i = telefonos_outlook.begin(); i != telefonos_outlook.end();) {
            const std::string clave = i->first;
            exige(clave.size() <= 511 && clave.find_first_not_of("0123456789") == std::string::npos);
            int k = 0;
            for (; i != telefonos_outlook.end() && i->first == clave; ++i, ++k) {
                const ContactoOutlook& e = i->second;
                exige(e.tipo >= 1 && e.tipo <= kPropiedadesExternas);
                exige(texto_limpio(e.nombre, kMaxNombreExterno));
                exige(texto_limpio(e.telefono, kMaxTelefonoExterno));
                exige(digitosTelefono(e.telefono) == clave);
                exige(lector.DameNombreContactoOutlook(clave, k) == e.nombre);
                mostrada = false;
                lector.AbrirContactoOutlook(clave, k);
                exige(mostrada);
            }
            exige(lector.ContarContactosOutlook(clave) == k);
        }
    }
    telefonos_outlook.clear();
    return 0;
}
