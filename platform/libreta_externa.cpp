// What every back end shares: the choice of back end, the UTF-8 rules and
// the log line sink.
#include "platform/libreta_externa.h"

#include "platform/libreta_vcard.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Atomic, so setting the sink and logging from different threads is not a data race.
std::atomic<TRegistroLibreta> registro_libreta{nullptr};

// Length of the well-formed UTF-8 sequence at p (at most n bytes), 0 if none.
size_t secuencia_utf8(const unsigned char* p, size_t n)
{
    const unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    size_t largo;
    // Range allowed for the second byte only; some lead bytes below narrow it, while later bytes
    // may be anything from 80 to BF.
    unsigned char min2 = 0x80, max2 = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        largo = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        largo = 3;
        if (c == 0xE0)
            min2 = 0xA0; // no overlong forms
        if (c == 0xED)
            max2 = 0x9F; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        largo = 4;
        if (c == 0xF0)
            min2 = 0x90;
        if (c == 0xF4)
            max2 = 0x8F; // nothing above U+10FFFF
    } else
        return 0;
    // The length is tested first, so a sequence cut off at the end of the text is refused without
    // reading past it.
    if (n < largo || p[1] < min2 || p[1] > max2)
        return 0;
    for (size_t i = 2; i < largo; i++)
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    return largo;
}

bool es_utf8(const std::string& t)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(t.data());
    for (size_t i = 0; i < t.size();) {
        const size_t l = secuencia_utf8(p + i, t.size() - i);
        if (l == 0)
            return false;
        i += l;
    }
    return true;
}

} // namespace

const char* const kFicheroContactosExternos = "contactos_externos.vcf";

void libreta_pon_registro(TRegistroLibreta registro) { registro_libreta = registro; }

void libreta_registra(const char* formato, ...)
{
    char linea[1024];
    va_list a;
    va_start(a, formato);
    // A longer line is cut to 1023 bytes and still terminated.
    vsnprintf(linea, sizeof linea, formato, a);
    va_end(a);
    if (TRegistroLibreta r = registro_libreta.load())
        r(linea);
    else
        fprintf(stderr, "%s\n", linea);
}

void libreta_corta_utf8(std::string& texto, size_t max)
{
    if (texto.size() <= max)
        return;
    // texto[n] exists because the size is above max. With max 4 and "añño" (6 bytes), byte 4
    // continues the second ñ, so n drops to 3 and "añ" remains.
    size_t n = max;
    // The byte at n begins the first character left out unless it continues one.
    while (n > 0 && (static_cast<unsigned char>(texto[n]) & 0xC0) == 0x80)
        n--;
    texto.resize(n);
}

std::string libreta_texto_utf8(const std::string& bytes)
{
    // One bad byte sends the whole text through the conversion, its valid sequences included.
    if (es_utf8(bytes))
        return bytes;
    std::string r;
    r.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        if (c < 0x80)
            r += static_cast<char>(c);
        else {
            // Two bytes are enough for any Latin-1 character: 0xF1 (ñ) gives 0xC0 | 0x03 = 0xC3
            // and 0x80 | 0x31 = 0xB1.
            r += static_cast<char>(0xC0 | (c >> 6));
            r += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return r;
}

std::unique_ptr<ILibretaExterna> libreta_externa_elige(bool acceder, const std::string& carpeta_preferencias)
{
    if (!acceder)
        return libreta_ninguna();
    std::string ruta = carpeta_preferencias;
    if (!ruta.empty() && ruta.back() != '/')
        ruta += '/';
    ruta += kFicheroContactosExternos;
    // stat follows symbolic links, so a link to a regular file is accepted. The file can still
    // change before it is opened, which is why the vCard back end checks its type again.
    struct stat st;
    if (stat(ruta.c_str(), &st) != 0) {
        libreta_registra("\n[LIBRETA] sin contactos externos: %s (%s)", ruta.c_str(), strerror(errno));
        return libreta_ninguna();
    }
    if (!S_ISREG(st.st_mode)) {
        libreta_registra("\n[LIBRETA] sin contactos externos: %s no es un fichero normal", ruta.c_str());
        return libreta_ninguna();
    }
    return libreta_vcard(ruta);
}
