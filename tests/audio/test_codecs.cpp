/*
 * Compares the voice coders with independent implementations. G.711 is checked against spandsp
 * over its whole range, and its decoders against sox as well; G.722 must match ffmpeg byte for
 * byte in both directions. For the outside programs, data goes raw into a temporary folder, the
 * program runs on it, and its output is read back and compared. G.729 has no such reference here,
 * so its test measures how much of a tone's energy survives coding and decoding.
 */
#include "audio/codecs.h"
#include "tests/support/home_temporal.h"

extern "C" {
#include <spandsp.h>
}

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program. The child gets the same environment as the test.
extern char** environ;

namespace {

// Runs a program with its arguments (no shell), quiet; true when it exits 0.
bool ejecuta(const std::vector<std::string>& argv)
{
    // The pointers refer to the strings in argv, which outlive the call, and the list must end in
    // a null pointer. The const_cast is there because posix_spawnp takes char* although it doesn't
    // change the arguments.
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_addopen(&acciones, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&acciones, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    // The program is looked up in PATH. A failure to start comes back as the return value, not
    // through errno, and there is then no child to wait for.
    int r = posix_spawnp(&pid, args[0], &acciones, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&acciones);
    if (r != 0)
        return false;
    int estado = 0;
    waitpid(pid, &estado, 0);
    // A program killed by a signal has no exit code and counts as failed.
    return WIFEXITED(estado) && WEXITSTATUS(estado) == 0;
}

// A folder of its own for the oracles' files.
class TCarpeta {
public:
    TCarpeta()
    {
        // mkdtemp writes the final name over the Xs in place, so it needs a writable buffer, and
        // ruta is set only once the folder exists.
        std::string p = (std::filesystem::temp_directory_path() / "pralix-codecs-XXXXXX").string();
        if (mkdtemp(p.data()))
            ruta = p;
    }
    ~TCarpeta()
    {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(ruta, ec);
    }
    std::string operator/(const char* f) const { return ruta + "/" + f; }
    std::string ruta;
};

// Writes the values as they lie in memory, which fits the little-endian formats asked of sox and
// ffmpeg on a little-endian machine. The stream is a temporary, so the file is flushed and closed
// before the next statement runs a program on it.
template <typename T>
void escribe(const std::string& ruta, const std::vector<T>& v)
{
    std::ofstream(ruta, std::ios::binary).write(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
}

// Bytes at the end that don't fill a whole T are dropped.
template <typename T>
std::vector<T> lee(const std::string& ruta)
{
    std::string s = lee_fichero(ruta);
    std::vector<T> v(s.size() / sizeof(T));
    memcpy(v.data(), s.data(), v.size() * sizeof(T));
    return v;
}

std::vector<int16_t> todas_las_muestras()
{
    std::vector<int16_t> v(65536);
    for (int i = 0; i < 65536; i++)
        v[i] = static_cast<int16_t>(i - 32768);
    return v;
}

TEST(G711, CodificadoresComoLaReferenciaItu)
{
    // Mismatches are counted, not asserted one by one, so a broken coder gives one failure instead
    // of up to 65,536.
    int distintas_ulaw = 0, distintas_alaw = 0;
    for (int16_t s : todas_las_muestras()) {
        distintas_ulaw += lineal_a_ulaw(s) != linear_to_ulaw(s);
        distintas_alaw += lineal_a_alaw(s) != linear_to_alaw(s);
    }
    EXPECT_EQ(distintas_ulaw, 0);
    EXPECT_EQ(distintas_alaw, 0);
    // Fixed values that don't depend on spandsp. Around zero the sign alone changes the top bit: 0
    // gives 0xFF in mu-law and -1 gives 0x7F.
    const struct {
        int16_t s;
        uint8_t alaw, ulaw;
    } bordes[] = {{0, 0xD5, 0xFF}, {-1, 0x55, 0x7F}, {32767, 0xAA, 0x80}, {-32768, 0x2A, 0x00},
                  {-16, 0x55, 0x7D}, {-4096, 0x1A, 0x2F}};
    for (const auto& b : bordes) {
        EXPECT_EQ(lineal_a_alaw(b.s), b.alaw) << b.s;
        EXPECT_EQ(lineal_a_ulaw(b.s), b.ulaw) << b.s;
    }
}

TEST(G711, DecodificadoresComoSpandspYSox)
{
    TCarpeta dir;
    // With each code stored at the position equal to its value, sample c of sox's output is the
    // decoding of code c.
    std::vector<uint8_t> codigos(256);
    for (int i = 0; i < 256; i++)
        codigos[i] = static_cast<uint8_t>(i);
    escribe(dir / "codigos", codigos);
    const struct {
        const char* sox;
        int16_t (*nuestro)(uint8_t);
        int16_t (*spandsp)(uint8_t);
    } leyes[] = {{"a-law", alaw_a_lineal, alaw_to_linear}, {"mu-law", ulaw_a_lineal, ulaw_to_linear}};
    for (const auto& ley : leyes) {
        SCOPED_TRACE(ley.sox);
        const std::string salida = dir / "lineal.raw";
        ASSERT_TRUE(ejecuta({"sox", "-t", "raw", "-e", ley.sox, "-b", "8", "-r", "8000", "-c", "1", dir / "codigos",
                             "-t", "raw", "-e", "signed", "-b", "16", "-L", salida}));
        const auto de_sox = lee<int16_t>(salida);
        ASSERT_EQ(de_sox.size(), 256u);
        for (int c = 0; c < 256; c++) {
            const int16_t v = ley.nuestro(static_cast<uint8_t>(c));
            ASSERT_EQ(v, ley.spandsp(static_cast<uint8_t>(c))) << c;
            ASSERT_EQ(v, de_sox[c]) << c;
        }
    }
}

// Two seconds (67 engine frames) sweeping 50 Hz to 7.5 kHz, at three levels.
std::vector<int16_t> barrido()
{
    const int n = 67 * 480;
    std::vector<int16_t> v(n);
    double fase = 0;
    for (int i = 0; i < n; i++) {
        // The phase is accumulated because the frequency changes at each sample; computing it from
        // i alone would give another sweep. The top, 7.5 kHz, stays under half the sampling rate.
        fase += 2 * M_PI * (50 + 7450.0 * i / n) / 16000;
        const double nivel = i < n / 3 ? 2000 : i < 2 * n / 3 ? 12000 : 28000;
        v[i] = static_cast<int16_t>(nivel * sin(fase));
    }
    return v;
}

TEST(G722, A16KHzIgualQueFfmpeg)
{
    TCarpeta dir;
    const auto pcm = barrido();
    escribe(dir / "barrido.raw", pcm);

    // One object codes all the frames, since the coder's state must run on from frame to frame to
    // match ffmpeg, which codes the sweep as one stream.
    TG722 g722(false);
    ASSERT_TRUE(g722.valido());
    std::vector<uint8_t> codificado;
    for (size_t i = 0; i < pcm.size(); i += 480) { // one 30 ms frame at a time, as the engine codes
        uint8_t bytes[240];
        // Two samples go into each byte, so 480 samples give 240 bytes.
        ASSERT_EQ(g722.codifica(pcm.data() + i, 480, bytes), 240);
        codificado.insert(codificado.end(), bytes, bytes + 240);
    }
    ASSERT_TRUE(ejecuta({"ffmpeg", "-v", "error", "-y", "-f", "s16le", "-ar", "16000", "-ac", "1", "-i",
                         dir / "barrido.raw", "-c:a", "g722", "-f", "g722", dir / "ffmpeg.g722"}))
        << "ffmpeg is needed (scripts/install-deps)";
    // Compared inside EXPECT_TRUE so that a failure doesn't print the vectors.
    EXPECT_TRUE(lee<uint8_t>(dir / "ffmpeg.g722") == codificado);

    escribe(dir / "nuestro.g722", codificado);
    std::vector<int16_t> decodificado;
    for (size_t i = 0; i < codificado.size(); i += 240) {
        int16_t muestras[480];
        // The object that did the coding also decodes, so coding must leave no trace in the
        // decoder's state.
        ASSERT_EQ(g722.decodifica(codificado.data() + i, 240, muestras), 480);
        decodificado.insert(decodificado.end(), muestras, muestras + 480);
    }
    ASSERT_TRUE(ejecuta({"ffmpeg", "-v", "error", "-y", "-f", "g722", "-i", dir / "nuestro.g722", "-f", "s16le",
                         "-ac", "1", dir / "ffmpeg.raw"}));
    EXPECT_TRUE(lee<int16_t>(dir / "ffmpeg.raw") == decodificado);
}

TEST(G722, OpcionDe8KHzUnBytePorMuestra)
{
    // In this mode 240 samples, 30 ms at 8 kHz, take 240 bytes: one for each sample instead of one
    // for two.
    TG722 g722(true);
    ASSERT_TRUE(g722.valido());
    EXPECT_TRUE(g722.a_8khz());
    int16_t pcm[240];
    for (int i = 0; i < 240; i++)
        pcm[i] = static_cast<int16_t>(8000 * sin(2 * M_PI * 440 * i / 8000));
    uint8_t bytes[240];
    EXPECT_EQ(g722.codifica(pcm, 240, bytes), 240);
    EXPECT_EQ(g722.decodifica(bytes, 240, pcm), 240);
}

// Mean square of the samples; n must not be zero.
double energia(const int16_t* v, size_t n)
{
    double e = 0;
    for (size_t i = 0; i < n; i++)
        e += static_cast<double>(v[i]) * v[i];
    return e / static_cast<double>(n);
}

TEST(G729, TreintaBytesPorTramaYLaEnergiaSeConserva)
{
    TG729 g729;
    ASSERT_TRUE(g729.valido());
    const int ciclos = 40; // 1.2 s
    std::vector<int16_t> entrada(ciclos * 240), salida(ciclos * 240);
    for (size_t i = 0; i < entrada.size(); i++)
        entrada[i] = static_cast<int16_t>(6000 * sin(2 * M_PI * 440 * i / 8000) + 3000 * sin(2 * M_PI * 1250 * i / 8000));
    for (int c = 0; c < ciclos; c++) {
        // A 30 ms packet is three coder frames of 80 samples and 10 bytes each, in time order.
        uint8_t paquete[30];
        for (int k = 0; k < 3; k++)
            g729.codifica(&entrada[c * 240 + k * G729_MUESTRAS], paquete + k * G729_BYTES);
        // The flag is true for the very first frame of the stream and false for the other 119.
        for (int k = 0; k < 3; k++)
            g729.decodifica(paquete + k * G729_BYTES, c == 0 && k == 0, &salida[c * 240 + k * G729_MUESTRAS]);
    }
    // Past the coder's start-up, the tone comes back at about its level.
    const size_t desde = 240 * 5;
    // G.729 doesn't keep the waveform, so samples can't be compared; the power ratio may be off by
    // a factor of two either way. The first five cycles, 150 ms, are left out.
    const double razon = energia(&salida[desde], salida.size() - desde) / energia(&entrada[desde], entrada.size() - desde);
    EXPECT_GT(razon, 0.5);
    EXPECT_LT(razon, 2.0);
}

} // namespace
