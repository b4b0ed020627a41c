// The wave layer over a PulseAudio server the test starts itself: the
// devices by the server's names, the lists by description, a call's
// buffering, and no call that waits on a server that stops, dies or hangs.
#include "platform/ola.h"
#include "platform/ola_pulso.h"
#include "tests/support/alsa_prueba.h"
#include "tests/support/pulso_prueba.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

namespace {

[[maybe_unused]] const bool alsa = alsa_prueba_instala();

using reloj = std::chrono::steady_clock;

constexpr int kHz = 16000;
constexpr size_t kPeriodo = 960; // 30 ms of mono
constexpr int kBuffers = 10;     // as the engine queues them

const char kAuriculares[] = "Auriculares USB Estéreo analógico";
const char kAltavoces[] = "Altavoces internos";

std::string guion_de_dos()
{
    return pulso_sumidero("auriculares", kAuriculares) + pulso_sumidero("altavoces", kAltavoces) +
           pulso_fuente("micro_usb", "Micrófono USB") + pulso_fuente("micro_interno", "Micrófono interno");
}

int64_t ms_desde(reloj::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(reloj::now() - t).count();
}

// Ten buffers of one device, queued again as they come back (as the engine
// does), and what came.
class TDispositivoPrueba {
public:
    explicit TDispositivoPrueba(bool entrada) : captura(entrada), datos(kBuffers, std::vector<uint8_t>(kPeriodo))
    {
        for (int k = 0; k < kBuffers; k++)
            buffers.push_back(TBufferOla{datos[k].data(), kPeriodo, 0, k});
        if (captura)
            entrada_ = std::make_unique<TOlaEntradaPulso>();
        else
            salida_ = std::make_unique<TOlaSalidaPulso>();
    }
    // Closed before the members its callbacks use go.
    ~TDispositivoPrueba() { cierra(); }

    int abre(const std::string& nombre)
    {
        auto cb = [this](MensajeOla m, TBufferOla* b) { llega(m, b); };
        return captura ? entrada_->abre(nombre, kHz, 1, kPeriodo, cb) : salida_->abre(nombre, kHz, 1, kPeriodo, cb);
    }

    // Capture: queues the ten and starts. Playback: writes the ten, buffer k
    // holding the value of frame k (siguiente counts them), and each again
    // with the next value as it comes back.
    void arranca()
    {
        for (auto& b : buffers) {
            if (captura)
                entrada_->anade_buffer(&b);
            else
                escribe_siguiente(b);
        }
        if (captura)
            entrada_->empieza();
    }

    // Waits at most ms for cond, looked at (unlocked) whenever a callback came.
    bool espera(const std::function<bool()>& cond, int ms)
    {
        const auto fin = reloj::now() + std::chrono::milliseconds(ms);
        std::unique_lock<std::mutex> lk(m);
        for (;;) {
            lk.unlock();
            const bool ok = cond();
            lk.lock();
            if (ok)
                return true;
            if (cv.wait_until(lk, fin) == std::cv_status::timeout) {
                lk.unlock();
                return cond();
            }
        }
    }

    int datos_llenos()
    {
        std::lock_guard<std::mutex> lk(m);
        return llenos;
    }
    int fallos()
    {
        std::lock_guard<std::mutex> lk(m);
        return n_fallos;
    }
    // Failures other than a server slow to answer.
    int perdidas()
    {
        std::lock_guard<std::mutex> lk(m);
        return n_perdidas;
    }
    // Failures that said they cannot mend.
    int sin_remedio()
    {
        std::lock_guard<std::mutex> lk(m);
        return n_sin_remedio;
    }
    std::vector<int16_t> grabado()
    {
        std::lock_guard<std::mutex> lk(m);
        return muestras;
    }

    IOlaEntrada* entrada() { return entrada_.get(); }
    IOlaSalida* salida() { return salida_.get(); }
    int error() { return captura ? entrada_->error() : salida_->error(); }
    int retardo() { return captura ? entrada_->retardo_ms() : salida_->retardo_ms(); }
    int reinicia() { return captura ? entrada_->reinicia() : salida_->reinicia(); }
    int cierra() { return captura ? entrada_->cierra() : salida_->cierra(); }

    std::atomic<bool> abandonar{false};
    std::atomic<bool> volver_a_poner{true};
    // The next callback with a buffer runs retencion before it returns, as a
    // thread a loaded machine holds back.
    std::atomic<bool> retenida{false}, en_retencion{false};
    std::function<void()> retencion;

private:
    // A frame's value and its place in the queue taken together: the first
    // ten are written while the first of them already come back.
    void escribe_siguiente(TBufferOla& b)
    {
        std::lock_guard<std::mutex> lk(escritura);
        const int16_t v = static_cast<int16_t>(100 * (++siguiente % 300));
        auto* s = reinterpret_cast<int16_t*>(b.datos);
        std::fill(s, s + b.longitud / 2, v);
        salida_->escribe(&b);
    }

    void llega(MensajeOla msg, TBufferOla* b)
    {
        {
            std::lock_guard<std::mutex> lk(m);
            if (msg == MensajeOla::Fallo) {
                n_fallos++;
                if (captura ? entrada_->sin_remedio() : salida_->sin_remedio())
                    n_sin_remedio++;
                if (!captura && salida_->error() != -ETIMEDOUT)
                    n_perdidas++;
                if (captura && entrada_->error() != -ETIMEDOUT)
                    n_perdidas++;
            }
            if (msg == MensajeOla::Datos && b->bytes_grabados > 0) {
                llenos++;
                const auto* s = reinterpret_cast<const int16_t*>(b->datos);
                muestras.insert(muestras.end(), s, s + b->bytes_grabados / 2);
            }
            if (b)
                devueltos++;
        }
        cv.notify_all();
        if (msg == MensajeOla::Fallo && abandonar) {
            captura ? entrada_->abandona() : salida_->abandona();
            return;
        }
        if (b && retenida) {
            retenida = false;
            en_retencion = true;
            cv.notify_all();
            retencion();
        }
        if (!b || !volver_a_poner || (msg == MensajeOla::Datos && b->bytes_grabados == 0))
            return;
        if (captura)
            entrada_->anade_buffer(b);
        else
            escribe_siguiente(*b);
    }

    const bool captura;
    std::vector<std::vector<uint8_t>> datos;
    std::vector<TBufferOla> buffers;
    std::unique_ptr<IOlaEntrada> entrada_;
    std::unique_ptr<IOlaSalida> salida_;
    std::mutex escritura;
    int siguiente = 0; // under escritura

    std::mutex m;
    std::condition_variable cv;
    int llenos = 0, n_fallos = 0, n_perdidas = 0, n_sin_remedio = 0, devueltos = 0;
    std::vector<int16_t> muestras;
};

// The values of the runs of equal samples, silence left out.
std::vector<int> tramos(const std::vector<int16_t>& s)
{
    std::vector<int> r;
    for (int16_t v : s)
        if (v != 0 && (r.empty() || r.back() != v))
            r.push_back(v);
    return r;
}

class OlaPulso : public ::testing::Test {
protected:
    void SetUp() override
    {
        PULSO_PRUEBA_O_SALTA();
        servidor = std::make_unique<TServidorPulso>(guion_de_dos());
        ASSERT_TRUE(servidor->Arranca()) << servidor->Registro();
    }
    std::unique_ptr<TServidorPulso> servidor;
};

TEST_F(OlaPulso, ListasPorDescripcionSinMonitoresNiAlsa)
{
    for (bool entrada : {true, false}) {
        SCOPED_TRACE(entrada ? "sources" : "sinks");
        const auto lista = TFabricaOlasSistema().lista_dispositivos(entrada);
        std::vector<std::pair<std::string, std::string>> vistos;
        for (const auto& d : lista)
            vistos.emplace_back(d.nombre, d.nombre_alsa);
        const std::vector<std::pair<std::string, std::string>> esperados =
            entrada ? std::vector<std::pair<std::string, std::string>>{{"Micrófono USB", "micro_usb"},
                                                                     {"Micrófono interno", "micro_interno"}}
                    : std::vector<std::pair<std::string, std::string>>{{kAuriculares, "auriculares"},
                                                                     {kAltavoces, "altavoces"}};
        EXPECT_EQ(vistos, esperados);
    }
    // Where no server answers, the lists are ALSA's again.
    servidor->Para();
    const auto alsa = TFabricaOlasSistema().lista_dispositivos(false);
    EXPECT_TRUE(std::any_of(alsa.begin(), alsa.end(), [](const auto& d) { return d.nombre_alsa == "phone_test"; }));
}

TEST_F(OlaPulso, ElElegidoSuenaConSusTramasEnOrdenYElRetardoDeUnaLlamada)
{
    TDispositivoPrueba escucha_auriculares(true), escucha_altavoces(true), salida(false);
    ASSERT_EQ(escucha_auriculares.abre("auriculares.monitor"), 0);
    ASSERT_EQ(escucha_altavoces.abre("altavoces.monitor"), 0);
    escucha_auriculares.arranca();
    escucha_altavoces.arranca();
    ASSERT_EQ(salida.abre("auriculares"), 0);
    salida.arranca();
    // 3 s of sound, the capture's delay read all along.
    const auto inicio = reloj::now();
    std::vector<int> retardos;
    while (escucha_auriculares.datos_llenos() < 100 && ms_desde(inicio) < 20000) {
        escucha_auriculares.espera([] { return false; }, 30);
        retardos.push_back(escucha_auriculares.retardo());
    }
    const int retardo_salida = salida.retardo();
    salida.volver_a_poner = false;
    // A reset while the playback's callback is held: what it drops is not
    // heard after it, nor dropped before the device takes the order.
    salida.retencion = [&] {
        const int llenos = escucha_auriculares.datos_llenos();
        escucha_auriculares.espera([&] { return escucha_auriculares.datos_llenos() >= llenos + 10; }, 5000);
    };
    salida.retenida = true;
    ASSERT_TRUE(salida.espera([&] { return salida.en_retencion.load(); }, 5000));
    EXPECT_EQ(salida.reinicia(), 0);
    const int llenos = escucha_auriculares.datos_llenos();
    EXPECT_TRUE(escucha_auriculares.espera([&] { return escucha_auriculares.datos_llenos() >= llenos + 10; }, 10000));
    escucha_auriculares.cierra();
    escucha_altavoces.cierra();
    salida.cierra();

    // Every frame written, in order, none lost or repeated, on the headset,
    // and none after a gap once the reset has dropped the rest.
    const auto t = tramos(escucha_auriculares.grabado());
    ASSERT_GT(t.size(), 50u);
    for (size_t k = 1; k < t.size(); k++)
        ASSERT_EQ(t[k], t[k - 1] + 100) << "frame " << k;
    EXPECT_TRUE(tramos(escucha_altavoces.grabado()).empty());
    // A frame or two of buffering, not the server's default of seconds (the
    // server's reading on capture; its middle, as a loaded machine holds the
    // server back now and then).
    std::sort(retardos.begin(), retardos.end());
    ASSERT_FALSE(retardos.empty());
    EXPECT_GE(retardos.front(), -1);
    EXPECT_LE(retardos[retardos.size() / 2], 100);
    // Playback: the ten buffers queued on this side, and the server's few.
    EXPECT_GT(retardo_salida, 0);
}

// A call's playback leaves the sink a latency of its own, half a period:
// with none the server runs the sink at its least (half a millisecond), its
// thread waking thousands of times a second for one call. Not more than a
// period either: it adds to what the call is heard behind.
TEST_F(OlaPulso, LaReproduccionDejaAlSumideroMedioPeriodo)
{
    TDispositivoPrueba salida(false);
    ASSERT_EQ(salida.abre("auriculares"), 0);
    salida.arranca();
    const double ms = servidor->LatenciaSumidero("auriculares");
    EXPECT_GE(ms, 10);
    EXPECT_LE(ms, 30);
}

// A capture of two channels is recorded from the server as its left channel
// alone, the one the engine takes, given on both sides of each frame; one of
// one channel is the source's mix. From a sink's monitor while a stereo
// stream of left 3000 and right 1000 plays into it.
TEST_F(OlaPulso, LaCapturaEstereoTraeSoloElIzquierdo)
{
    constexpr size_t kTramas = 480;
    std::vector<int16_t> estereo(2 * kTramas);
    for (size_t k = 0; k < kTramas; k++) {
        estereo[2 * k] = 3000;
        estereo[2 * k + 1] = 1000;
    }
    std::vector<TBufferOla> tonos(4);
    TOlaSalidaPulso salida;
    ASSERT_EQ(salida.abre("auriculares", kHz, 2, 4 * kTramas,
                          [&](MensajeOla m, TBufferOla* b) {
                              if (m == MensajeOla::Hecho && b->longitud)
                                  salida.escribe(b);
                          }),
              0);
    for (auto& b : tonos) {
        b = TBufferOla{reinterpret_cast<uint8_t*>(estereo.data()), 4 * kTramas, 0, 0};
        salida.escribe(&b);
    }
    const struct {
        int canales;
        std::vector<int16_t> trama; // what a frame of the buffers holds
    } casos[] = {{1, {2000}}, {2, {3000, 3000}}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.canales);
        const size_t bytes = 2 * c.trama.size() * kTramas;
        std::vector<std::vector<uint8_t>> datos(kBuffers, std::vector<uint8_t>(bytes));
        std::vector<TBufferOla> buffers;
        for (int k = 0; k < kBuffers; k++)
            buffers.push_back(TBufferOla{datos[k].data(), bytes, 0, k});
        std::mutex m;
        std::vector<int16_t> grabado;
        TOlaEntradaPulso entrada;
        ASSERT_EQ(entrada.abre("auriculares.monitor", kHz, c.canales, bytes,
                               [&](MensajeOla msg, TBufferOla* b) {
                                   if (msg != MensajeOla::Datos || b->bytes_grabados == 0)
                                       return;
                                   {
                                       std::lock_guard<std::mutex> lk(m);
                                       const auto* s = reinterpret_cast<const int16_t*>(b->datos);
                                       grabado.insert(grabado.end(), s, s + b->bytes_grabados / 2);
                                   }
                                   entrada.anade_buffer(b);
                               }),
                  0);
        for (auto& b : buffers)
            entrada.anade_buffer(&b);
        ASSERT_EQ(entrada.empieza(), 0);
        std::string flujos;
        ASSERT_TRUE(servidor->Pactl({"list", "source-outputs"}, &flujos));
        EXPECT_NE(flujos.find("Sample Specification: s16le 1ch 16000Hz"), std::string::npos) << flujos;
        // A second of sound after the silence before the tone came.
        const size_t bastan = c.trama.size() * kHz;
        ASSERT_TRUE(espera_que(
            [&] {
                std::lock_guard<std::mutex> lk(m);
                const auto sonido = std::find_if(grabado.begin(), grabado.end(), [](int16_t v) { return v != 0; });
                return static_cast<size_t>(grabado.end() - sonido) >= bastan;
            },
            10000));
        EXPECT_EQ(entrada.cierra(), 0);
        auto sonido = std::find_if(grabado.begin(), grabado.end(), [](int16_t v) { return v != 0; });
        sonido -= (sonido - grabado.begin()) % static_cast<long>(c.trama.size());
        // Silence left out: a loaded machine lets the playback run dry.
        const long n = static_cast<long>(c.trama.size());
        size_t distintas = 0;
        for (auto t = sonido; t + n <= grabado.end(); t += n)
            if (std::any_of(t, t + n, [](int16_t v) { return v != 0; }) &&
                !std::equal(c.trama.begin(), c.trama.end(), t))
                distintas++;
        EXPECT_EQ(distintas, 0u) << "of " << (grabado.end() - sonido) / n << " frames";
    }
    salida.reinicia();
    EXPECT_EQ(salida.cierra(), 0);
}

// A headset pulled out: the server takes the stream to the default sink,
// which goes on playing it, in order, with no failure.
TEST_F(OlaPulso, SinElElegidoSigueEnElDeFalta)
{
    ASSERT_TRUE(servidor->Pactl({"set-default-sink", "altavoces"}));
    const int modulo = servidor->Modulo("sink_name=auriculares");
    ASSERT_GE(modulo, 0);
    TDispositivoPrueba escucha_altavoces(true), salida(false);
    ASSERT_EQ(escucha_altavoces.abre("altavoces.monitor"), 0);
    escucha_altavoces.arranca();
    ASSERT_EQ(salida.abre("auriculares"), 0);
    salida.arranca();
    ASSERT_TRUE(escucha_altavoces.espera([&] { return escucha_altavoces.datos_llenos() >= 10; }, 10000));
    EXPECT_TRUE(tramos(escucha_altavoces.grabado()).empty());
    ASSERT_TRUE(servidor->Pactl({"unload-module", std::to_string(modulo)}));
    const int llenos = escucha_altavoces.datos_llenos();
    ASSERT_TRUE(escucha_altavoces.espera([&] { return escucha_altavoces.datos_llenos() >= llenos + 30; }, 10000));
    salida.volver_a_poner = false;
    salida.reinicia();
    const auto t = tramos(escucha_altavoces.grabado());
    ASSERT_GT(t.size(), 5u);
    for (size_t k = 1; k < t.size(); k++)
        EXPECT_EQ(t[k], t[k - 1] + 100) << "frame " << k;
    // Never lost: at most slow while the server moved it, on a loaded machine.
    EXPECT_EQ(salida.perdidas(), 0);
}

TEST_F(OlaPulso, NombreQueNoEstaFallaEnSeguida)
{
    for (bool entrada : {true, false}) {
        TDispositivoPrueba d(entrada);
        const auto t = reloj::now();
        EXPECT_EQ(d.abre("no_esta"), -ENOENT);
        EXPECT_LT(ms_desde(t), 500);
        // The server's default opens.
        EXPECT_EQ(d.abre("default"), 0);
        EXPECT_EQ(d.cierra(), 0);
    }
}

// The server ends or dies while both devices run: both say Fallo with a code
// soon and again while it lasts, each time that it cannot mend; given up,
// what they held comes back, and reset and close return at once.
TEST_F(OlaPulso, ServidorQueSeVaDaFalloYNoRetiene)
{
    for (const auto& c : kFinesServidor) {
        SCOPED_TRACE(c.caso);
        if (!servidor->Vivo()) {
            ASSERT_TRUE(servidor->Arranca());
        }
        TDispositivoPrueba entrada(true), salida(false);
        ASSERT_EQ(entrada.abre("micro_usb"), 0);
        ASSERT_EQ(salida.abre("auriculares"), 0);
        entrada.arranca();
        salida.arranca();
        ASSERT_TRUE(entrada.espera([&] { return entrada.datos_llenos() >= 5; }, 10000));
        const auto t = reloj::now();
        (servidor.get()->*c.fin)();
        ASSERT_TRUE(entrada.espera([&] { return entrada.fallos() >= 3; }, 3000));
        ASSERT_TRUE(salida.espera([&] { return salida.fallos() >= 3; }, 3000));
        EXPECT_LT(ms_desde(t), 3000);
        EXPECT_LT(entrada.error(), 0);
        EXPECT_LT(salida.error(), 0);
        EXPECT_EQ(entrada.sin_remedio(), entrada.fallos());
        EXPECT_EQ(salida.sin_remedio(), salida.fallos());
        entrada.abandonar = true;
        std::vector<uint8_t> d(kPeriodo);
        TBufferOla extra{d.data(), kPeriodo, 0, 99};
        // Given up once its Fallo has returned: new buffers are refused.
        EXPECT_TRUE(espera_que([&] { return entrada.entrada()->anade_buffer(&extra) == -ENODEV; }, 2000));
        for (auto* dev : {&entrada, &salida}) {
            const auto t2 = reloj::now();
            EXPECT_EQ(dev->reinicia(), 0);
            EXPECT_EQ(dev->cierra(), 0);
            EXPECT_LT(ms_desde(t2), 1000);
        }
    }
}

// A server that hangs: nothing comes, the devices say so once two seconds
// have gone by, and neither an open, a list, a reset nor a close waits on it.
TEST_F(OlaPulso, ServidorColgadoNoRetieneNingunaLlamada)
{
    TDispositivoPrueba entrada(true), salida(false);
    ASSERT_EQ(entrada.abre("micro_usb"), 0);
    ASSERT_EQ(salida.abre("auriculares"), 0);
    entrada.arranca();
    salida.arranca();
    ASSERT_TRUE(entrada.espera([&] { return entrada.datos_llenos() >= 5; }, 10000));
    servidor->Detiene();
    EXPECT_TRUE(entrada.espera([&] { return entrada.fallos() >= 1; }, 5000));
    EXPECT_EQ(entrada.error(), -ETIMEDOUT);
    EXPECT_EQ(entrada.sin_remedio(), 0) << "a server that hangs may go on";

    TDispositivoPrueba otra(false);
    auto t = reloj::now();
    EXPECT_EQ(otra.abre("auriculares"), -ETIMEDOUT);
    std::vector<TDispositivoOla> lista;
    EXPECT_EQ(ola_pulso_lista(false, lista), -ETIMEDOUT);
    EXPECT_LT(ms_desde(t), 2000);
    for (auto* dev : {&entrada, &salida}) {
        t = reloj::now();
        EXPECT_EQ(dev->reinicia(), 0);
        EXPECT_EQ(dev->cierra(), 0);
        EXPECT_LT(ms_desde(t), 1000);
    }
    servidor->Continua();
}

// The layer's clock, set by the test.
std::atomic<int64_t> ahora_prueba_ns{0};
const TRelojOla reloj_prueba{[] { return ahora_prueba_ns.load(); }, [](int64_t) {}};

// A server that was there and answers no more, by the layer's clock: for
// 10 s it is restarting and the desktop's devices wait for it (the open is
// refused, for the owner to try again) rather than take ALSA's; after that
// ALSA's open, as where there never was one. Whether it was last seen by a
// connection made or by one lost.
TEST_F(OlaPulso, ServidorQueSeReiniciaNoDejaPasoAAlsa)
{
    ahora_prueba_ns = 1'000'000'000'000;
    ola_pon_reloj(&reloj_prueba);
    const struct {
        const char* nombre;
        bool abierto; // a device stays open on it, for a minute, until it goes
    } casos[] = {{"seen when connected", false}, {"seen when lost", true}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        if (!servidor->Vivo()) {
            ASSERT_TRUE(servidor->Arranca()) << servidor->Registro();
        }
        TFabricaOlasSistema fabrica;
        TDispositivoPrueba abierto(false);
        if (c.abierto) {
            ASSERT_EQ(abierto.abre("auriculares"), 0);
            abierto.arranca();
        } else {
            auto d = fabrica.crea_salida();
            ASSERT_EQ(d->abre("auriculares", kHz, 1, kPeriodo, [](MensajeOla, TBufferOla*) {}), 0);
            EXPECT_EQ(d->cierra(), 0);
        }
        // A call's device goes long after it connected.
        if (c.abierto)
            ahora_prueba_ns += 60'000'000'000;
        servidor->Para();
        if (c.abierto) {
            ASSERT_TRUE(abierto.espera([&] { return abierto.sin_remedio() > 0; }, 10000));
        }
        for (int64_t ms : {0, 9'999}) {
            SCOPED_TRACE(ms);
            const int64_t ns = ahora_prueba_ns;
            ahora_prueba_ns = ns + ms * 1'000'000;
            auto d = fabrica.crea_salida();
            EXPECT_EQ(d->abre("default", kHz, 1, kPeriodo, [](MensajeOla, TBufferOla*) {}), -ECONNREFUSED);
            ahora_prueba_ns = ns;
        }
        ahora_prueba_ns += 10'000'000'000;
        auto d = fabrica.crea_salida();
        EXPECT_EQ(d->abre("default", kHz, 1, kPeriodo, [](MensajeOla, TBufferOla*) {}), 0) << "ALSA's";
        EXPECT_EQ(d->cierra(), 0);
        abierto.cierra();
    }
    ola_pon_reloj(nullptr);
}

} // namespace
