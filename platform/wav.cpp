/*
 * Checks a WAV image held in memory and copies out its rate and samples, accepting only mono
 * 16-bit PCM at 8000 or 16000 Hz. One pass walks the chunks, testing each size against the end of
 * the data before the body is read. The 'fmt ' chunk must come before 'data', which is checked
 * against it and ends the pass; other chunks are skipped. A failure leaves its reason in the error
 * text and returns false.
 */
#include "platform/wav.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint16_t kFormatoPcm = 1;
constexpr uint16_t kFormatoExtensible = 0xFFFE;

// Built byte by byte, so it works at any alignment and on any host byte order; widening first
// keeps the top byte's shift out of signed int.
uint32_t le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// A chunk name for a log line: outside bytes, so anything unprintable is shown in hex.
std::string nombre_bloque(const uint8_t* p)
{
    std::string r;
    for (int i = 0; i < 4; i++) {
        if (p[i] >= 0x20 && p[i] < 0x7F && p[i] != '\'') {
            r += static_cast<char>(p[i]);
        } else {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02x", p[i]);
            r += hex;
        }
    }
    return r;
}

bool falla(std::string& error, const char* formato, ...) __attribute__((format(printf, 2, 3)));

bool falla(std::string& error, const char* formato, ...)
{
    char texto[256];
    va_list a;
    va_start(a, formato);
    vsnprintf(texto, sizeof texto, formato, a);
    va_end(a);
    error = texto;
    return false;
}

struct TFormato {
    bool visto = false;
    uint16_t canales = 0, bits = 0, alineacion = 0;
    uint32_t hz = 0;
};

bool lee_formato(const uint8_t* p, uint32_t tam, TFormato& f, std::string& error)
{
    if (f.visto)
        return falla(error, "dos bloques 'fmt '");
    if (tam < 16)
        return falla(error, "bloque 'fmt ' de %u bytes (minimo 16)", tam);
    uint16_t formato = le16(p);
    // WAVE_FORMAT_EXTENSIBLE names its real format in the first two bytes of
    // the sub-format GUID.
    if (formato == kFormatoExtensible && tam >= 40)
        formato = le16(p + 24);
    // An extensible block under 40 bytes keeps 0xFFFE and is refused here.
    if (formato != kFormatoPcm)
        return falla(error, "formato %u (solo PCM)", formato);
    f.visto = true;
    f.canales = le16(p + 2);
    f.hz = le32(p + 4);
    f.alineacion = le16(p + 12);
    f.bits = le16(p + 14);
    if (f.canales != 1)
        return falla(error, "%u canales (solo mono)", f.canales);
    if (f.bits != 16)
        return falla(error, "%u bits por muestra (solo 16)", f.bits);
    if (f.hz != 8000 && f.hz != 16000)
        return falla(error, "%u Hz (solo 8000 o 16000)", f.hz);
    // One channel of 16 bits. Past this check the divisor in wav_lee's whole-sample test is 2,
    // never zero.
    if (f.alineacion != 2)
        return falla(error, "%u bytes por muestra (deben ser 2)", f.alineacion);
    return true;
}

} // namespace

bool wav_lee(const uint8_t* datos, size_t n, TWav& wav, std::string& error)
{
    // Reset first, so a failure does not leave an earlier sound in the result.
    wav = TWav{};
    error.clear();
    if (!datos || n < 12)
        return falla(error, "fichero de %zu bytes, demasiado corto", datos ? n : 0);
    if (memcmp(datos, "RIFF", 4) != 0 || memcmp(datos + 8, "WAVE", 4) != 0)
        return falla(error, "no es un fichero RIFF/WAVE");
    // Bytes past the RIFF length are not the file's; a file cut short ends
    // where it ends, and its chunks are checked against that.
    const uint64_t riff = static_cast<uint64_t>(le32(datos + 4)) + 8;
    // Below 12, fin would fall before pos and fin - pos would wrap to a huge size; a stored length
    // of 3 gives 11.
    if (riff < 12)
        return falla(error, "longitud RIFF de %u bytes, imposible", le32(datos + 4));
    const size_t fin = riff < n ? static_cast<size_t>(riff) : n;

    TFormato f;
    size_t pos = 12;
    while (fin - pos >= 8) {
        const uint8_t* cabecera = datos + pos;
        const uint32_t tam = le32(cabecera + 4);
        const size_t cuerpo = pos + 8;
        // Compared with the room left rather than as cuerpo + tam, which could overflow where
        // size_t has 32 bits.
        if (tam > fin - cuerpo)
            return falla(error, "el bloque '%s' de %u bytes pasa del final del fichero (%zu bytes)",
                         nombre_bloque(cabecera).c_str(), tam, n);
        if (memcmp(cabecera, "fmt ", 4) == 0) {
            if (!lee_formato(datos + cuerpo, tam, f, error))
                return false;
        } else if (memcmp(cabecera, "data", 4) == 0) {
            if (!f.visto)
                return falla(error, "bloque 'data' antes del 'fmt '");
            if (tam == 0)
                return falla(error, "bloque 'data' sin muestras");
            if (tam % f.alineacion != 0)
                return falla(error, "bloque 'data' de %u bytes, no un numero entero de muestras", tam);
            wav.hz = static_cast<int>(f.hz);
            // The copy lets the caller free datos; chunks after this one are not read.
            wav.pcm.assign(datos + cuerpo, datos + cuerpo + tam);
            return true;
        }
        // Chunks are padded to an even length; a missing pad byte at the very
        // end ends the loop.
        pos = cuerpo + tam;
        // A 5-byte chunk with its body at 20 ends at 25, so the next header is read at 26.
        if ((tam & 1) && pos < fin)
            pos++;
    }
    return falla(error, f.visto ? "sin bloque 'data'" : "sin bloque 'fmt '");
}
