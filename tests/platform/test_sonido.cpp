/*
 * Tests a WAV sound player against fake output devices, against private ALSA test devices, and
 * with the phone's own sound files. For the fakes, a wrapping factory numbers each output device
 * and keeps a diary of its calls and bytes, which the tests read back and compare with the samples
 * they generated. Playing happens apart from the caller, so tests give an order, poll with a time
 * limit until the result shows, and only then compare. The player, its log hook and the device
 * factory are shared by the whole process, so each fixture installs its hooks first and, at the
 * end, stops the sound and waits for silence before removing them.
 */
#include "platform/sonido.h"
#include "platform/wav.h"
#include "tests/audio/olas_prueba.h"
#include "tests/support/alsa_prueba.h"
#include "tests/support/espera.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs during static initialisation, before main and so before any test body. The variable exists
// only to trigger the call, hence maybe_unused.
[[maybe_unused]] const bool alsa = alsa_prueba_instala();

// What the player logged.
std::mutex m_lineas;
std::vector<std::string> lineas_sonido;

// Installed as the player's log hook. The lock is needed because a line can arrive while the test
// thread is reading or clearing the list; the text is copied, so the pointer need not outlive the
// call.
void anota_linea(const char* l)
{
    std::lock_guard<std::mutex> lk(m_lineas);
    lineas_sonido.push_back(l);
}

void limpia_lineas()
{
    std::lock_guard<std::mutex> lk(m_lineas);
    lineas_sonido.clear();
}

// Returns a copy taken under the lock, so a test can index it while the player may still be
// logging.
std::vector<std::string> lineas()
{
    std::lock_guard<std::mutex> lk(m_lineas);
    return lineas_sonido;
}

// How long a play or a stop may take to show, on a loaded machine.
constexpr int kEsperaMs = 10000;

// ALSA's own complaints (a missing card) are not the player's line.
void calla_ola(const char*) {}

// Makes 16-bit little-endian mono samples as a sawtooth from -15000 to 15010. Different steps give
// different data, so a mix-up between two sounds shows up in a byte comparison. The first sample
// is always -15000, 0xC568, stored as 68 C5.
std::vector<uint8_t> rampa(size_t muestras, int paso)
{
    std::vector<uint8_t> r(2 * muestras);
    for (size_t i = 0; i < muestras; i++) {
        // The sum is done in int and wraps at 30011 before the shift down by 15000, so the value
        // fits in int16_t. With step 7, sample 1 is -14993.
        const auto v = static_cast<uint16_t>(static_cast<int16_t>((static_cast<int>(i) * paso) % 30011 - 15000));
        r[2 * i] = static_cast<uint8_t>(v);
        r[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    return r;
}

// Builds a whole WAV file in memory: a 44-byte header for 16-bit PCM, then the samples as given.
// The rate and channel count are written unchecked, which lets a test make a stereo file that the
// player must refuse.
std::vector<uint8_t> imagen_wav(int hz, int canales, const std::vector<uint8_t>& pcm)
{
    std::vector<uint8_t> v;
    // Copies exactly four characters, so a tag must be four long; "fmt " needs its trailing space.
    auto texto = [&](const char* t) { v.insert(v.end(), t, t + 4); };
    auto n32 = [&](uint32_t x) {
        for (int i = 0; i < 4; i++)
            v.push_back(static_cast<uint8_t>(x >> (8 * i)));
    };
    auto n16 = [&](uint16_t x) {
        v.push_back(static_cast<uint8_t>(x));
        v.push_back(static_cast<uint8_t>(x >> 8));
    };
    texto("RIFF");
    // The RIFF size counts what follows this field: 4 bytes of WAVE, 24 of the fmt chunk, 8 of the
    // data header and then the samples, hence 36 plus the data.
    n32(static_cast<uint32_t>(36 + pcm.size()));
    texto("WAVE");
    texto("fmt ");
    n32(16);
    n16(1);
    n16(static_cast<uint16_t>(canales));
    n32(static_cast<uint32_t>(hz));
    // Bytes per second, then bytes per frame: at 8000 Hz mono these are 16000 and 2.
    n32(static_cast<uint32_t>(hz * 2 * canales));
    n16(static_cast<uint16_t>(2 * canales));
    n16(16);
    texto("data");
    n32(static_cast<uint32_t>(pcm.size()));
    v.insert(v.end(), pcm.begin(), pcm.end());
    return v;
}

// A file that cannot be opened gives an empty vector, not an error, so callers notice it through
// their comparison.
std::vector<uint8_t> lee(const std::string& ruta)
{
    std::ifstream f(ruta, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A folder of WAV files for one test.
class TCarpeta {
public:
    TCarpeta()
    {
        std::string plantilla = (std::filesystem::temp_directory_path() / "pralix-sonido-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so the string holds the real name only after
        // it succeeds; on failure ruta stays empty.
        if (mkdtemp(plantilla.data()))
            ruta = plantilla;
    }
    ~TCarpeta()
    {
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(ruta, ec);
    }
    std::string Escribe(const std::string& nombre, const std::vector<uint8_t>& datos) const
    {
        const std::string r = ruta + "/" + nombre;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is returned to be loaded.
        std::ofstream(r, std::ios::binary).write(reinterpret_cast<const char*>(datos.data()),
                                                 static_cast<std::streamsize>(datos.size()));
        return r;
    }
    std::string ruta;
};

// The engine's fake devices, with a diary that outlives each device: every
// open, close and reset in order, and everything written to each device.
class TFabricaAnotada;

// Wraps one fake output: notes each call in the factory's diary and passes it on. It holds a
// reference to the factory, so the factory must outlive it; the fixture sees to that by waiting
// for silence before it goes.
class TSalidaAnotada final : public IOlaSalida {
public:
    TSalidaAnotada(TFabricaAnotada& f, std::unique_ptr<IOlaSalida> r, int n) : fabrica(f), real(std::move(r)), numero(n)
    {
    }
    int abre(const std::string& nombre, int hz, int canales, size_t bytes, TLlamadaOla cb) override;
    int escribe(TBufferOla* b) override;
    int reinicia() override;
    int cierra() override;

private:
    TFabricaAnotada& fabrica;
    std::unique_ptr<IOlaSalida> real;
    // Position in order of creation, from 0. It indexes the factory's escritos and appears in each
    // diary entry.
    int numero;
};

class TFabricaAnotada final : public IFabricaOlas {
public:
    std::unique_ptr<IOlaEntrada> crea_entrada() override { return falsa.crea_entrada(); }
    std::unique_ptr<IOlaSalida> crea_salida() override
    {
        // Adding the slot and reading its index happen under one lock, so two devices cannot get
        // the same number. Slots are never removed, which keeps a closed device's bytes readable.
        std::lock_guard<std::mutex> lk(m);
        escritos.emplace_back();
        return std::make_unique<TSalidaAnotada>(*this, falsa.crea_salida(), static_cast<int>(escritos.size() - 1));
    }
    std::vector<TDispositivoOla> lista_dispositivos(bool entrada) override { return falsa.lista_dispositivos(entrada); }

    void anota(const std::string& s)
    {
        std::lock_guard<std::mutex> lk(m);
        sucesos_.push_back(s);
    }
    void escrito(int n, const TBufferOla* b)
    {
        std::lock_guard<std::mutex> lk(m);
        // Appends a copy of the bytes, so the diary does not depend on what later becomes of the
        // buffer.
        escritos[n].insert(escritos[n].end(), b->datos, b->datos + b->longitud);
    }
    std::vector<std::string> sucesos()
    {
        std::lock_guard<std::mutex> lk(m);
        return sucesos_;
    }
    std::vector<uint8_t> escrito(int n)
    {
        std::lock_guard<std::mutex> lk(m);
        // A device not created yet reads as empty, which lets tests poll for its data before it
        // exists.
        return n < static_cast<int>(escritos.size()) ? escritos[n] : std::vector<uint8_t>();
    }
    bool hubo(const std::string& s)
    {
        // Goes through sucesos(), which takes the lock itself; holding m here as well would
        // deadlock, as the mutex is not recursive. The match is on the whole entry, not a part.
        const auto v = sucesos();
        return std::find(v.begin(), v.end(), s) != v.end();
    }

    // While closed, every open waits in it.
    void cierra_puerta()
    {
        std::lock_guard<std::mutex> lk(m);
        puerta_abierta = false;
    }
    void abre_puerta()
    {
        {
            std::lock_guard<std::mutex> lk(m);
            puerta_abierta = true;
        }
        cv.notify_all();
    }
    void pasa_puerta()
    {
        std::unique_lock<std::mutex> lk(m);
        // The wait releases m, so the diary can still be read and written while an open is held at
        // the gate.
        cv.wait(lk, [this] { return puerta_abierta; });
    }

    TFabricaOlasFalsa falsa;

private:
    // Guards the gate, the diary and the written bytes alike.
    std::mutex m;
    std::condition_variable cv;
    bool puerta_abierta = true;
    std::vector<std::string> sucesos_;
    std::vector<std::vector<uint8_t>> escritos;
};

int TSalidaAnotada::abre(const std::string& nombre, int hz, int canales, size_t bytes, TLlamadaOla cb)
{
    // Noted before the gate, so a test can see that an open has begun while it is still held
    // there. An entry reads "abre 0 default 8000 1": number, device name, rate, channels.
    fabrica.anota("abre " + std::to_string(numero) + " " + nombre + " " + std::to_string(hz) + " " +
                  std::to_string(canales));
    fabrica.pasa_puerta();
    const int r = real->abre(nombre, hz, canales, bytes, std::move(cb));
    if (r < 0)
        fabrica.anota("falla " + std::to_string(numero));
    return r;
}

int TSalidaAnotada::escribe(TBufferOla* b)
{
    // Recorded before the buffer is passed on, so the bytes are in the diary even if the device
    // finishes with them during the call.
    fabrica.escrito(numero, b);
    return real->escribe(b);
}

int TSalidaAnotada::reinicia()
{
    fabrica.anota("reinicia " + std::to_string(numero));
    return real->reinicia();
}

int TSalidaAnotada::cierra()
{
    fabrica.anota("cierra " + std::to_string(numero));
    return real->cierra();
}

std::vector<uint8_t> repite(const std::vector<uint8_t>& v, int veces)
{
    std::vector<uint8_t> r;
    for (int i = 0; i < veces; i++)
        r.insert(r.end(), v.begin(), v.end());
    return r;
}

// Runs the player on the annotated fakes. Tests that set hecho_inmediato to false play the queued
// buffers by hand through Reproduce(); the others let the sound run to its end unaided.
class SonidoFalso : public ::testing::Test {
protected:
    void SetUp() override
    {
        ola_pon_fabrica(&fabrica);
        sonido_pon_registro(anota_linea);
        limpia_lineas();
    }
    void TearDown() override
    {
        // The gate opens first: a test that stopped early with it closed would leave the player
        // held in an open, and the wait below would run out. Only after silence can the factory be
        // detached, since it is destroyed with the fixture.
        fabrica.abre_puerta();
        TSonido::DetenerTodosLosSonidos();
        EXPECT_TRUE(espera_hasta([] { return !TSonido::Sonando(); }, kEsperaMs));
        ola_pon_fabrica(nullptr);
        sonido_pon_registro(nullptr);
    }

    // A loaded sound of the given samples.
    std::unique_ptr<TSonido> Sonido(const std::string& nombre, int hz, const std::vector<uint8_t>& pcm)
    {
        auto s = std::make_unique<TSonido>();
        EXPECT_TRUE(s->Cargar(carpeta.Escribe(nombre, imagen_wav(hz, 1, pcm))));
        return s;
    }
    // The device being played now, when the test plays it itself.
    void Reproduce()
    {
        TOlaSalidaFalsa* s = fabrica.falsa.salida();
        // A failed ASSERT here returns from this helper only; the calling test goes on, marked as
        // failed.
        ASSERT_NE(s, nullptr);
        s->reproduce();
    }

    TCarpeta carpeta;
    TFabricaAnotada fabrica;
};

TEST_F(SonidoFalso, UnaVezSeEscribeEnteroYElDispositivoSeCierraAlAcabar)
{
    for (int hz : {8000, 16000}) {
        SCOPED_TRACE(hz);
        const int n = hz == 8000 ? 0 : 1;
        // The odd 37 samples leave the last buffer part full: at 8000 Hz, 2037 samples are twelve
        // 20 ms buffers of 160 and one of 117. The step differs per rate so the two sounds cannot
        // be confused.
        const std::vector<uint8_t> pcm = rampa(static_cast<size_t>(hz / 4) + 37, 7 + n);
        auto s = Sonido("uno.wav", hz, pcm);
        EXPECT_EQ(s->Hz(), hz);
        EXPECT_TRUE(s->Reproducir(false));
        ASSERT_TRUE(espera_hasta([] { return !TSonido::Sonando(); }, kEsperaMs));
        EXPECT_EQ(fabrica.escrito(n), pcm);
        const std::string d = std::to_string(n);
        EXPECT_TRUE(fabrica.hubo("abre " + d + " default " + std::to_string(hz) + " 1"));
        EXPECT_TRUE(fabrica.hubo("cierra " + d));
        EXPECT_EQ(fabrica.falsa.salida(), nullptr);
    }
    // One open and one close for each rate, so there was no reset and no failed open.
    EXPECT_EQ(fabrica.sucesos().size(), 4u);
    EXPECT_TRUE(lineas().empty());
}

TEST_F(SonidoFalso, EnBucleCadaBufferVuelveALaColaHastaQueSePara)
{
    fabrica.falsa.hecho_inmediato = false;
    const std::vector<uint8_t> pcm = rampa(1700, 11); // five 20 ms buffers and a short one
    auto s = Sonido("bucle.wav", 16000, pcm);
    ASSERT_TRUE(s->Reproducir(true));
    // Waits until the whole sound, 3400 bytes, has been queued once; nothing has been played yet.
    ASSERT_TRUE(espera_hasta([&] { return fabrica.escrito(0).size() == pcm.size(); }, kEsperaMs));
    for (int vuelta = 2; vuelta <= 3; vuelta++) {
        // Playing what is queued must bring back exactly one more pass, in order. There is no
        // wait, so the refill has to be done by the time reproduce() returns.
        Reproduce();
        EXPECT_EQ(fabrica.escrito(0), repite(pcm, vuelta));
    }
    EXPECT_TRUE(TSonido::Sonando());
    // The object's stop is the process's: it ends the sound of any object.
    TSonido otro;
    static_cast<ISonido&>(otro).DetenerTodos();
    ASSERT_TRUE(espera_hasta([] { return !TSonido::Sonando(); }, kEsperaMs));
    EXPECT_EQ(fabrica.sucesos(), (std::vector<std::string>{"abre 0 default 16000 1", "cierra 0"}));
    // What the stop gave back was not queued again.
    EXPECT_EQ(fabrica.escrito(0), repite(pcm, 3));
}

TEST_F(SonidoFalso, UnoNuevoSustituyeAlQueSuena)
{
    fabrica.falsa.hecho_inmediato = false;
    const std::vector<uint8_t> a = rampa(800, 3), b = rampa(3200, 5);
    auto ring = Sonido("a.wav", 8000, a);
    auto beep = Sonido("b.wav", 16000, b);
    ASSERT_TRUE(ring->Reproducir(true));
    ASSERT_TRUE(espera_hasta([&] { return fabrica.escrito(0).size() == a.size(); }, kEsperaMs));
    ASSERT_TRUE(beep->Reproducir(false));
    ASSERT_TRUE(espera_hasta([&] { return fabrica.escrito(1).size() == b.size(); }, kEsperaMs));
    // The exact order matters: the first device is closed before the second is opened, so the two
    // are never open together.
    EXPECT_EQ(fabrica.sucesos(),
              (std::vector<std::string>{"abre 0 default 8000 1", "cierra 0", "abre 1 default 16000 1"}));
    EXPECT_EQ(fabrica.escrito(0), a);
    EXPECT_EQ(fabrica.escrito(1), b);
    // Once played, the new one closes its device by itself.
    Reproduce();
    ASSERT_TRUE(espera_hasta([] { return !TSonido::Sonando(); }, kEsperaMs));
    EXPECT_EQ(fabrica.sucesos().back(), "cierra 1");
}

TEST_F(SonidoFalso, NadieEsperaAlDispositivo)
{
    fabrica.falsa.hecho_inmediato = false;
    auto ring = Sonido("a.wav", 8000, rampa(800, 3));
    auto beep = Sonido("b.wav", 16000, rampa(800, 5));
    // With the gate closed, the first open blocks. If any of the play or stop calls below waited
    // for the device, the test would never reach the line that opens the gate.
    fabrica.cierra_puerta();
    // The device takes its time to open: the calls return all the same.
    ASSERT_TRUE(ring->Reproducir(true));
    ASSERT_TRUE(espera_hasta([&] { return fabrica.hubo("abre 0 default 8000 1"); }, kEsperaMs));
    // A sound counts as playing from the order on, even while its device is still opening.
    EXPECT_TRUE(TSonido::Sonando());
    ASSERT_TRUE(beep->Reproducir(false));
    TSonido::DetenerTodosLosSonidos();
    ring->DetenerTodos();
    fabrica.abre_puerta();
    ASSERT_TRUE(espera_hasta([] { return !TSonido::Sonando(); }, kEsperaMs));
    // The stop came last: the beep asked for before it never sounded.
    EXPECT_EQ(fabrica.sucesos(), (std::vector<std::string>{"abre 0 default 8000 1", "cierra 0"}));
}

TEST_F(SonidoFalso, SinDispositivoUnaLineaYSilencio)
{
    const std::vector<uint8_t> pcm = rampa(400, 3);
    auto s = Sonido("ring.wav", 8000, pcm);
    fabrica.falsa.falla_salida = true;
    // Reproducir still returns true, because the open fails later, out of the caller's sight; the
    // failure shows only as a logged line.
    EXPECT_TRUE(s->Reproducir(true));
    ASSERT_TRUE(espera_hasta([] { return !TSonido::Sonando(); }, kEsperaMs));
    const auto l = lineas();
    ASSERT_EQ(l.size(), 1u);
    // rfind with position 0 tests for a prefix, so whatever follows the path in the message is
    // left free.
    EXPECT_EQ(l[0].rfind("\n[SONIDO] No se pudo abrir \"default\" a 8000 Hz para " + s->Ruta(), 0), 0u) << l[0];
    EXPECT_TRUE(fabrica.escrito(0).empty());
    // The device back, the next play sounds.
    fabrica.falsa.falla_salida = false;
    EXPECT_TRUE(s->Reproducir(false));
    ASSERT_TRUE(espera_hasta([] { return !TSonido::Sonando(); }, kEsperaMs));
    // The failed attempt used up number 0, so the second play is device 1.
    EXPECT_EQ(fabrica.escrito(1), pcm);
    EXPECT_EQ(lineas().size(), 1u);
}

TEST_F(SonidoFalso, LoQueNoSePuedeCargarNoSuena)
{
    TSonido s;
    EXPECT_FALSE(s.Cargado());
    EXPECT_FALSE(s.Reproducir(false));
    const std::string bueno = carpeta.Escribe("bueno.wav", imagen_wav(8000, 1, rampa(100, 3)));
    // A FIFO with no writer and a link to an endless device must answer at
    // once, and a file past the bound is not read into memory.
    const std::string fifo = carpeta.ruta + "/fifo.wav", cero = carpeta.ruta + "/cero.wav",
                      grande = carpeta.ruta + "/grande.wav";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", cero.c_str()), 0);
    // Stretches a valid WAV to one byte past the limit, so its size is the reason for the refusal
    // and not its header.
    ASSERT_EQ(truncate(carpeta.Escribe("grande.wav", imagen_wav(8000, 1, rampa(100, 3))).c_str(),
                       static_cast<off_t>(kMaxBytesWav) + 1),
              0);
    const struct {
        std::string ruta;
        const char* motivo;
    } casos[] = {
        {carpeta.ruta + "/no_existe.wav", "No such file"},
        {carpeta.ruta, "no es un fichero normal"},
        {fifo, "no es un fichero normal"},
        {cero, "no es un fichero normal"},
        {grande, "mas de "},
        {carpeta.Escribe("estereo.wav", imagen_wav(16000, 2, rampa(100, 3))), "2 canales"},
        {carpeta.Escribe("vacio.wav", {}), "demasiado corto"},
    };
    // Each case starts from a good load, so that there is a sound to forget. The two lines
    // expected are the reason for the failed load, naming the path, and then the refusal to play.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.ruta);
        ASSERT_TRUE(s.Cargar(bueno));
        EXPECT_EQ(s.Hz(), 8000);
        limpia_lineas();
        // A failed load forgets the sound it had.
        EXPECT_FALSE(s.Cargar(c.ruta));
        EXPECT_FALSE(s.Cargado());
        EXPECT_EQ(s.Hz(), 0);
        EXPECT_FALSE(s.Reproducir(true));
        const auto l = lineas();
        ASSERT_EQ(l.size(), 2u);
        EXPECT_NE(l[0].find(c.ruta), std::string::npos) << l[0];
        EXPECT_NE(l[0].find(c.motivo), std::string::npos) << l[0];
        EXPECT_NE(l[1].find("Nada cargado"), std::string::npos) << l[1];
    }
    // None of the refused plays got as far as asking for a device.
    EXPECT_TRUE(fabrica.sucesos().empty());
}

// Fires 150 plays, alternately looped and single, with a stop after every third one. How many
// devices open depends on timing, so the test checks only that opens and closes balance.
TEST_F(SonidoFalso, MuchasOrdenesSeguidasDejanCadaDispositivoCerrado)
{
    fabrica.falsa.hecho_inmediato = false;
    const std::string ruta = carpeta.Escribe("s.wav", imagen_wav(8000, 1, rampa(500, 3)));
    for (int i = 0; i < 150; i++) {
        // The object goes at once; what it plays lives on in the player.
        TSonido s;
        ASSERT_TRUE(s.Cargar(ruta));
        s.Reproducir(i % 2 == 0);
        // The newest order replaces one not yet begun, so a busy machine may
        // open none of the rest: the first one is let open its device.
        if (i == 0) {
            ASSERT_TRUE(espera_hasta([this] { return !fabrica.sucesos().empty(); }, kEsperaMs));
        }
        if (i % 3 == 0)
            TSonido::DetenerTodosLosSonidos();
    }
    TSonido::DetenerTodosLosSonidos();
    ASSERT_TRUE(espera_hasta([] { return !TSonido::Sonando(); }, kEsperaMs));
    int abiertos = 0, cerrados = 0;
    for (const auto& x : fabrica.sucesos()) {
        // Adds 1 for each entry that starts with the word; the trailing space keeps the match to
        // the whole word.
        abiertos += x.rfind("abre ", 0) == 0;
        cerrados += x.rfind("cierra ", 0) == 0;
    }
    EXPECT_GE(abiertos, 1);
    EXPECT_EQ(abiertos, cerrados);
    EXPECT_EQ(fabrica.falsa.salida(), nullptr);
}

// The real wave layer on the private test devices.
class SonidoAlsa : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With no factory set, the wave layer uses its own devices in place of the fakes.
        ola_pon_fabrica(nullptr);
        ola_pon_registro(calla_ola);
        sonido_pon_registro(anota_linea);
        limpia_lineas();
    }
    void TearDown() override
    {
        TSonido::DetenerTodosLosSonidos();
        EXPECT_TRUE(espera_hasta([] { return !TSonido::Sonando(); }, kEsperaMs));
        // The device name is set for the whole process, so a test's choice would otherwise carry
        // over to the next one.
        TSonido::PonDispositivo("");
        sonido_pon_registro(nullptr);
        ola_pon_registro(nullptr);
    }
    TCarpeta carpeta;
};

TEST_F(SonidoAlsa, EnElDispositivoPorDefectoSeOyeElFichero)
{
    for (int hz : {8000, 16000}) {
        SCOPED_TRACE(hz);
        // Drops the recording of an earlier run, which could otherwise be taken for this one.
        std::filesystem::remove(alsa_prueba_reproducido());
        const std::vector<uint8_t> pcm = rampa(static_cast<size_t>(hz) * 3 / 10 + 17, hz / 1000);
        TSonido s;
        ASSERT_TRUE(s.Cargar(carpeta.Escribe("tono.wav", imagen_wav(hz, 1, pcm))));
        ASSERT_TRUE(s.Reproducir(false));
        ASSERT_TRUE(espera_hasta([] { return !TSonido::Sonando(); }, 30000));
        const std::vector<uint8_t> oido = lee(alsa_prueba_reproducido());
        // Compares inside EXPECT_TRUE so that a mismatch prints two sizes instead of thousands of
        // bytes.
        EXPECT_TRUE(oido == pcm) << oido.size() << " bytes played of " << pcm.size();
    }
    EXPECT_TRUE(lineas().empty());
}

TEST_F(SonidoAlsa, EnBucleSeRepiteHastaQueSePara)
{
    std::filesystem::remove(alsa_prueba_reproducido());
    const std::vector<uint8_t> pcm = rampa(1000, 13);
    TSonido s;
    ASSERT_TRUE(s.Cargar(carpeta.Escribe("ring.wav", imagen_wav(16000, 1, pcm))));
    ASSERT_TRUE(s.Reproducir(true));
    // Polls the recording as it grows, until it holds three passes of 2000 bytes. The file may not
    // exist yet, so the size is asked for with an error code instead of an exception.
    ASSERT_TRUE(espera_hasta(
        [&] {
            std::error_code ec;
            const auto n = std::filesystem::file_size(alsa_prueba_reproducido(), ec);
            return !ec && n >= 3 * pcm.size();
        },
        30000));
    s.DetenerTodos();
    ASSERT_TRUE(espera_hasta([] { return !TSonido::Sonando(); }, 30000));
    const std::vector<uint8_t> oido = lee(alsa_prueba_reproducido());
    ASSERT_GE(oido.size(), 3 * pcm.size());
    size_t distintos = 0;
    // The stop may cut a pass anywhere, so each byte is compared with its place in the cycle: byte
    // 4005 must equal pcm[5].
    for (size_t i = 0; i < oido.size(); i++)
        distintos += oido[i] != pcm[i % pcm.size()];
    EXPECT_EQ(distintos, 0u);
}

TEST_F(SonidoAlsa, SinTarjetaUnaLineaPorIntentoYNadaMas)
{
    TSonido::PonDispositivo("no_card");
    TSonido s;
    ASSERT_TRUE(s.Cargar(carpeta.Escribe("ring.wav", imagen_wav(8000, 1, rampa(800, 3)))));
    // The first attempt loops and the second does not. The log is not cleared between them, so the
    // total must equal the attempt number, which shows that a looped sound does not keep retrying
    // a missing card.
    for (int intento = 1; intento <= 2; intento++) {
        EXPECT_TRUE(s.Reproducir(intento == 1));
        ASSERT_TRUE(espera_hasta([] { return !TSonido::Sonando(); }, kEsperaMs));
        const auto l = lineas();
        ASSERT_EQ(l.size(), static_cast<size_t>(intento));
        EXPECT_EQ(l.back().rfind("\n[SONIDO] No se pudo abrir \"no_card\" a 8000 Hz", 0), 0u) << l.back();
    }
}

// The strength of one frequency in the samples (Goertzel).
double potencia(const TWav& w, double f)
{
    // The recurrence is tuned to f by this one factor, for example about 1.89 for 425 Hz at 8000
    // Hz. The result is not scaled by length, so compare values only within the same sound.
    const double k = 2 * std::cos(2 * M_PI * f / w.hz);
    double s1 = 0, s2 = 0;
    // Stopping at i + 1 ignores an odd last byte, and data with no full sample gives 0.
    for (size_t i = 0; i + 1 < w.pcm.size(); i += 2) {
        // Joins low and high byte, then narrows to int16_t to get the sign back.
        const double x = static_cast<int16_t>(w.pcm[i] | w.pcm[i + 1] << 8);
        const double s0 = x + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

// Loads each file through the player for its rate, then parses it again with wav_lee to measure
// its length and find its strongest tones among the candidate frequencies. Nothing is played.
TEST(SonidosDelTelefono, CadaFicheroSeCargaYSuenaLoQueDebe)
{
    const std::vector<double> frecuencias = {350, 425, 440, 480, 620, 697, 770, 852, 941, 1209, 1336, 1477};
    struct TFichero {
        std::string nombre;
        std::vector<double> esperadas; // the strongest of frecuencias, in any order
        double segundos;               // 0: not checked
    };
    // An empty list of tones skips the frequency check, so that file is only loaded, parsed and
    // checked for its rate.
    std::vector<TFichero> ficheros = {{"rings/tono", {425}, 5.0},    {"rings/ocupado", {425}, 0},
                                      {"rings/marcar", {425}, 0},    {"rings/clasico", {}, 0},
                                      {"rings/beepbeep", {425}, 0}};
    // These three arrays run in parallel, one entry per key: "05" is row 770 and column 1336. Each
    // row tone is lower than its column tone, so the expected pair is already in ascending order,
    // as the final comparison needs.
    const char* teclas[] = {"00", "01", "02", "03", "04", "05", "06", "07", "08", "09", "STAR", "POUND"};
    const double filas[] = {941, 697, 697, 697, 770, 770, 770, 852, 852, 852, 941, 941};
    const double columnas[] = {1336, 1209, 1336, 1477, 1209, 1336, 1477, 1209, 1336, 1477, 1209, 1477};
    for (int i = 0; i < 12; i++)
        ficheros.push_back({std::string("sonidos/DTMF_") + teclas[i], {filas[i], columnas[i]}, 0.1});

    for (const auto& f : ficheros) {
        for (int hz : {8000, 16000}) {
            const std::string ruta = std::string(PRALIX_RECURSOS) + f.nombre + "_" + std::to_string(hz / 1000) + "k.wav";
            SCOPED_TRACE(ruta);
            TSonido s;
            ASSERT_TRUE(s.Cargar(ruta));
            EXPECT_EQ(s.Hz(), hz);
            TWav w;
            std::string error;
            const std::vector<uint8_t> datos = lee(ruta);
            ASSERT_TRUE(wav_lee(datos.data(), datos.size(), w, error)) << error;
            if (f.segundos > 0) {
                // Two bytes per sample: 5 seconds at 8000 Hz is 80000 bytes. The tolerance of 2 ms
                // is 16 samples at that rate.
                EXPECT_NEAR(static_cast<double>(w.pcm.size()) / 2 / hz, f.segundos, 0.002);
            }
            if (f.esperadas.empty())
                continue;
            std::vector<std::pair<double, double>> p;
            for (double x : frecuencias)
                p.emplace_back(potencia(w, x), x);
            // Sorting through reverse iterators puts the greatest power first.
            std::sort(p.rbegin(), p.rend());
            std::vector<double> fuertes;
            for (size_t k = 0; k < f.esperadas.size(); k++)
                fuertes.push_back(p[k].second);
            // Back to ascending frequency, so the comparison does not depend on which of the tones
            // is the louder.
            std::sort(fuertes.begin(), fuertes.end());
            EXPECT_EQ(fuertes, f.esperadas);
        }
    }
}

} // namespace
