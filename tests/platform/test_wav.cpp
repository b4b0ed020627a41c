/*
 * Builds WAV files in memory, byte by byte, and checks which ones wav_lee accepts and why it
 * refuses the others. Small helpers append little-endian fields and chunks to a vector; riff wraps
 * the chunks and wav makes a plain PCM file from them. The test gathers files in a table, some
 * spoiled by a false size, a cut or a changed byte, and one loop then reads them all. An accepted
 * file must yield its rate and exact sample bytes, a refused one a cleared result and the expected
 * words in the error.
 */
#include "platform/wav.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Overwrites four bytes that must already exist, lowest byte first on any host: 640 (0x280)
// becomes 80 02 00 00.
void pon32(std::vector<uint8_t>& v, size_t pos, uint32_t x)
{
    for (int i = 0; i < 4; i++)
        v[pos + i] = static_cast<uint8_t>(x >> (8 * i));
}

// Copies exactly four bytes without a terminator, so a shorter name must carry its spaces, as "fmt
// " does.
void anade(std::vector<uint8_t>& v, const char* texto) { v.insert(v.end(), texto, texto + 4); }

void anade16(std::vector<uint8_t>& v, uint16_t x)
{
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}

void anade32(std::vector<uint8_t>& v, uint32_t x)
{
    v.resize(v.size() + 4);
    pon32(v, v.size() - 4, x);
}

// A chunk: its name, its size (as told, unless given) and its body, padded.
void bloque(std::vector<uint8_t>& v, const char* nombre, const std::vector<uint8_t>& cuerpo, int64_t tam = -1)
{
    anade(v, nombre);
    // tam is 64 bits wide so that a declared size of 0xFFFFFFFF stays distinct from -1, which asks
    // for the real size.
    anade32(v, tam < 0 ? static_cast<uint32_t>(cuerpo.size()) : static_cast<uint32_t>(tam));
    v.insert(v.end(), cuerpo.begin(), cuerpo.end());
    // The pad byte is not part of the declared size: a body of 7 bytes says 7 and takes 8.
    if (cuerpo.size() & 1)
        v.push_back(0);
}

std::vector<uint8_t> fmt(uint16_t formato, uint16_t canales, uint32_t hz, uint16_t bits, size_t tam = 16)
{
    std::vector<uint8_t> f;
    anade16(f, formato);
    anade16(f, canales);
    anade32(f, hz);
    anade32(f, hz * canales * bits / 8);
    anade16(f, static_cast<uint16_t>(canales * bits / 8));
    anade16(f, bits);
    // The fields above fill 16 bytes. A larger tam adds zeros, and 14 cuts off the bits field.
    f.resize(tam, 0);
    return f;
}

std::vector<uint8_t> muestras(size_t bytes)
{
    std::vector<uint8_t> m(bytes);
    // The multiplier is odd, so 256 consecutive bytes all differ (11, 48, 85...) and a shifted or
    // missing stretch shows up in the comparison.
    for (size_t i = 0; i < bytes; i++)
        m[i] = static_cast<uint8_t>(i * 37 + 11);
    return m;
}

// RIFF/WAVE around the chunks, with the RIFF length of what follows it.
std::vector<uint8_t> riff(const std::vector<uint8_t>& bloques)
{
    std::vector<uint8_t> v;
    anade(v, "RIFF");
    // The 4 is for the "WAVE" tag. With 640 sample bytes the chunks take 24 + 648 = 672, so the
    // length is 676 in a file of 684 bytes.
    anade32(v, static_cast<uint32_t>(bloques.size() + 4));
    anade(v, "WAVE");
    v.insert(v.end(), bloques.begin(), bloques.end());
    return v;
}

std::vector<uint8_t> wav(uint32_t hz, uint16_t canales, uint16_t bits, const std::vector<uint8_t>& datos)
{
    std::vector<uint8_t> b;
    bloque(b, "fmt ", fmt(1, canales, hz, bits));
    bloque(b, "data", datos);
    return riff(b);
}

TEST(Wav, LosQueSeTocanYLosQueNo)
{
    const std::vector<uint8_t> pcm = muestras(640);
    struct TCaso {
        const char* nombre;
        std::vector<uint8_t> fichero;
        int hz;             // 0: refused
        const char* motivo; // part of the reason
    };
    std::vector<TCaso> casos;
    casos.push_back({"8 kHz mono", wav(8000, 1, 16, pcm), 8000, ""});
    casos.push_back({"16 kHz mono", wav(16000, 1, 16, pcm), 16000, ""});
    {
        // Other chunks are skipped, an odd one with its pad byte; bytes past
        // the RIFF length are not the sound's.
        std::vector<uint8_t> b;
        bloque(b, "LIST", muestras(7));
        bloque(b, "fmt ", fmt(1, 1, 8000, 16, 18));
        bloque(b, "fact", muestras(4));
        bloque(b, "data", pcm);
        std::vector<uint8_t> f = riff(b);
        f.insert(f.end(), {'b', 'a', 's', 'u', 'r', 'a'});
        casos.push_back({"otros bloques y cola", f, 8000, ""});
    }
    {
        // WAVE_FORMAT_EXTENSIBLE naming PCM.
        std::vector<uint8_t> e = fmt(0xFFFE, 1, 16000, 16, 40);
        // In the extensible layout the subformat identifier starts at byte 24, and its first two
        // bytes hold the format code; 1 is PCM.
        e[24] = 1;
        std::vector<uint8_t> b;
        bloque(b, "fmt ", e);
        bloque(b, "data", pcm);
        casos.push_back({"extensible PCM", riff(b), 16000, ""});
    }
    casos.push_back({"estereo", wav(8000, 2, 16, pcm), 0, "2 canales"});
    casos.push_back({"8 bits", wav(8000, 1, 8, pcm), 0, "8 bits"});
    casos.push_back({"44,1 kHz", wav(44100, 1, 16, pcm), 0, "44100 Hz"});
    {
        std::vector<uint8_t> b;
        bloque(b, "fmt ", fmt(3, 1, 8000, 16));
        bloque(b, "data", pcm);
        casos.push_back({"coma flotante", riff(b), 0, "formato 3"});
    }
    {
        std::vector<uint8_t> f = wav(8000, 1, 16, pcm);
        // Leaves 539 of the 640 bytes that the data chunk still declares.
        f.resize(f.size() - 101);
        casos.push_back({"cortado en los datos", f, 0, "pasa del final"});
    }
    {
        std::vector<uint8_t> f = wav(16000, 1, 16, pcm);
        // The RIFF header, the chunk header and only 10 of the 16 fmt bytes.
        f.resize(12 + 8 + 10);
        casos.push_back({"cortado en el fmt", f, 0, "'fmt '"});
    }
    {
        std::vector<uint8_t> b;
        bloque(b, "fmt ", fmt(1, 1, 8000, 16));
        bloque(b, "data", pcm, 0xFFFFFFF0u);
        casos.push_back({"tamano de bloque enorme", riff(b), 0, "pasa del final"});
    }
    {
        std::vector<uint8_t> b;
        // Adding even the pad byte to this size in 32 bits would wrap it to 0, which must not pass
        // for a chunk that fits.
        bloque(b, "fmt ", fmt(1, 1, 8000, 16), 0xFFFFFFFFu);
        bloque(b, "data", pcm);
        casos.push_back({"fmt enorme", riff(b), 0, "pasa del final"});
    }
    casos.push_back({"datos vacios", wav(8000, 1, 16, {}), 0, "sin muestras"});
    // 641 bytes are 320 samples and a stray byte; the padding does not hide it, as the declared
    // size stays odd.
    casos.push_back({"media muestra", wav(8000, 1, 16, muestras(641)), 0, "numero entero"});
    {
        std::vector<uint8_t> b;
        bloque(b, "data", pcm);
        bloque(b, "fmt ", fmt(1, 1, 8000, 16));
        casos.push_back({"datos antes del fmt", riff(b), 0, "antes"});
    }
    {
        std::vector<uint8_t> b;
        bloque(b, "fmt ", fmt(1, 1, 8000, 16));
        casos.push_back({"sin datos", riff(b), 0, "sin bloque 'data'"});
    }
    {
        std::vector<uint8_t> b;
        bloque(b, "fmt ", fmt(1, 1, 8000, 16, 14));
        bloque(b, "data", pcm);
        casos.push_back({"fmt corto", riff(b), 0, "minimo 16"});
    }
    {
        std::vector<uint8_t> b;
        bloque(b, "fmt ", fmt(1, 1, 8000, 16));
        bloque(b, "fmt ", fmt(1, 1, 16000, 16));
        bloque(b, "data", pcm);
        casos.push_back({"dos fmt", riff(b), 0, "dos bloques"});
    }
    {
        std::vector<uint8_t> f = wav(8000, 1, 16, pcm);
        memcpy(f.data() + 8, "AVI ", 4);
        casos.push_back({"no es WAVE", f, 0, "RIFF/WAVE"});
    }
    {
        std::vector<uint8_t> b;
        // The false size makes the reader complain about this chunk, so its name, with a control
        // byte, a high byte and a quote, has to appear escaped in the error.
        bloque(b, "\x01\xff'x", muestras(2), 1000);
        casos.push_back({"nombre raro", riff(b), 0, "\\x01\\xff\\x27x"});
    }
    {
        std::vector<uint8_t> f = wav(8000, 1, 16, pcm);
        // Bytes 4 to 7 hold the RIFF length; 1 cannot even cover the "WAVE" tag.
        pon32(f, 4, 1);
        casos.push_back({"longitud RIFF menor que su cabecera", f, 0, "imposible"});
    }
    {
        std::vector<uint8_t> f = wav(8000, 1, 16, pcm);
        f.resize(11);
        casos.push_back({"11 bytes", f, 0, "demasiado corto"});
    }

    for (const TCaso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // A heap copy of exactly the file's size: a read past it is caught.
        std::vector<uint8_t> justo(c.fichero);
        justo.shrink_to_fit();
        TWav w;
        // A value that is neither 0 nor a tested rate, so a refusal that leaves w untouched fails
        // the check for 0 below.
        w.hz = 1;
        std::string error;
        const bool ok = wav_lee(justo.data(), justo.size(), w, error);
        if (c.hz) {
            ASSERT_TRUE(ok) << error;
            EXPECT_EQ(w.hz, c.hz);
            EXPECT_EQ(w.pcm, pcm);
            EXPECT_EQ(error, "");
        } else {
            EXPECT_FALSE(ok);
            EXPECT_NE(error.find(c.motivo), std::string::npos) << error;
            EXPECT_EQ(w.hz, 0);
            EXPECT_TRUE(w.pcm.empty());
        }
    }
}

} // namespace
