#include "platform/ola.h"
#include "platform/ola_pulso.h"
#include "tests/support/alsa_prueba.h"
#include "tests/support/home_temporal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>

namespace {

[[maybe_unused]] const bool alsa = alsa_prueba_instala();

using reloj = std::chrono::steady_clock;

// 30 ms of 16 kHz mono, as the engine opens its devices.
constexpr int kHz = 16000;
constexpr size_t kPeriodo = 960;

// The buffers of a test and what the device did with them.
class TBancoBuffers {
public:
    explicit TBancoBuffers(int n, size_t longitud = kPeriodo) : datos(n, std::vector<uint8_t>(longitud))
    {
        for (int i = 0; i < n; i++)
            buffers.push_back(TBufferOla{datos[i].data(), longitud, 0, i});
    }

    struct TSuceso {
        MensajeOla mensaje;
        int indice;
        size_t bytes;
        reloj::time_point cuando;
        std::vector<uint8_t> contenido;
    };

    // What the device calls; reaccion runs inside the callback, unlocked.
    TLlamadaOla llamada(std::function<void(MensajeOla, TBufferOla*)> reaccion = nullptr)
    {
        return [this, reaccion](MensajeOla m, TBufferOla* b) {
            {
                std::lock_guard<std::mutex> lk(mutex);
                TSuceso s{m, b ? b->indice : -1, b ? b->bytes_grabados : 0, reloj::now(), {}};
                if (b && m == MensajeOla::Datos)
                    s.contenido.assign(b->datos, b->datos + b->bytes_grabados);
                sucesos.push_back(std::move(s));
            }
            cv.notify_all();
            if (reaccion)
                reaccion(m, b);
        };
    }

    bool espera(const std::function<bool(const std::vector<TSuceso>&)>& cond, int ms = 5000)
    {
        std::unique_lock<std::mutex> lk(mutex);
        return cv.wait_for(lk, std::chrono::milliseconds(ms), [&] { return cond(sucesos); });
    }

    std::vector<TSuceso> copia()
    {
        std::lock_guard<std::mutex> lk(mutex);
        return sucesos;
    }

    static int cuenta(const std::vector<TSuceso>& s, MensajeOla m, bool con_datos)
    {
        return static_cast<int>(std::count_if(s.begin(), s.end(), [&](const TSuceso& x) {
            return x.mensaje == m && (m != MensajeOla::Datos || (x.bytes > 0) == con_datos);
        }));
    }

    std::vector<std::vector<uint8_t>> datos;
    std::vector<TBufferOla> buffers;
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<TSuceso> sucesos;
};

std::vector<int16_t> rampa(size_t n, int paso = 7)
{
    std::vector<int16_t> r(n);
    for (size_t i = 0; i < n; i++)
        r[i] = static_cast<int16_t>((static_cast<int>(i) * paso) % 30011 - 15000);
    return r;
}

TEST(OlaEntrada, DiezBuffersLlenosCadaTreintaMsDesdeNull)
{
    TOlaEntradaAlsa entrada;
    TBancoBuffers banco(3);
    std::atomic<int> llenos{0};
    ASSERT_EQ(entrada.abre("null", kHz, 1, kPeriodo, banco.llamada([&](MensajeOla m, TBufferOla* b) {
        if (m == MensajeOla::Datos && b->bytes_grabados > 0 && ++llenos <= 7) {
            EXPECT_EQ(entrada.anade_buffer(b), 0); // queued again from inside the callback
        }
    })),
              0);
    for (auto& b : banco.buffers)
        ASSERT_EQ(entrada.anade_buffer(&b), 0);
    const auto inicio = reloj::now();
    ASSERT_EQ(entrada.empieza(), 0);
    ASSERT_TRUE(banco.espera([](auto& s) { return TBancoBuffers::cuenta(s, MensajeOla::Datos, true) == 10; }));
    EXPECT_EQ(entrada.reinicia(), 0);
    EXPECT_EQ(entrada.cierra(), 0);

    auto s = banco.copia();
    ASSERT_EQ(s.front().mensaje, MensajeOla::Abierto);
    EXPECT_EQ(s.back().mensaje, MensajeOla::Cerrado);
    std::vector<reloj::time_point> llegadas;
    for (const auto& x : s)
        if (x.mensaje == MensajeOla::Datos) {
            EXPECT_EQ(x.bytes, kPeriodo);
            llegadas.push_back(x.cuando);
        }
    ASSERT_EQ(llegadas.size(), 10u);
    using ms = std::chrono::milliseconds;
    // Paced: no buffer comes before its 30 ms of audio exist (a late one may
    // be followed closely by the next, so only the lower bound holds).
    for (size_t i = 0; i < llegadas.size(); i++)
        EXPECT_GE(std::chrono::duration_cast<ms>(llegadas[i] - inicio).count(), static_cast<long>(30 * (i + 1) - 5))
            << i;
    EXPECT_LT(std::chrono::duration_cast<ms>(llegadas.back() - inicio).count(), 3000);
}

TEST(OlaEntrada, ReiniciaDesdeOtroHiloDevuelveTodoSinBytes)
{
    TOlaEntradaAlsa entrada;
    TBancoBuffers banco(4);
    std::mutex m;
    std::set<int> en_cola;
    std::atomic<bool> tras_reinicio{false};
    std::atomic<int> despues{0};
    ASSERT_EQ(entrada.abre("null", kHz, 1, kPeriodo, banco.llamada([&](MensajeOla msg, TBufferOla* b) {
        if (tras_reinicio)
            despues++;
        if (msg != MensajeOla::Datos)
            return;
        std::lock_guard<std::mutex> lk(m);
        en_cola.erase(b->indice);
        if (b->bytes_grabados > 0) {
            en_cola.insert(b->indice);
            entrada.anade_buffer(b);
        }
    })),
              0);
    {
        std::lock_guard<std::mutex> lk(m);
        for (auto& b : banco.buffers) {
            en_cola.insert(b.indice);
            ASSERT_EQ(entrada.anade_buffer(&b), 0);
        }
    }
    ASSERT_EQ(entrada.empieza(), 0);
    ASSERT_TRUE(banco.espera([](auto& s) { return TBancoBuffers::cuenta(s, MensajeOla::Datos, true) >= 3; }));
    std::thread([&] {
        EXPECT_EQ(entrada.reinicia(), 0);
        tras_reinicio = true;
    }).join();
    {
        std::lock_guard<std::mutex> lk(m);
        EXPECT_TRUE(en_cola.empty()) << en_cola.size() << " buffers not given back";
    }
    EXPECT_EQ(TBancoBuffers::cuenta(banco.copia(), MensajeOla::Datos, false), 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(despues.load(), 0);

    // The device starts again after a reset.
    tras_reinicio = false;
    ASSERT_EQ(entrada.anade_buffer(&banco.buffers[0]), 0);
    ASSERT_EQ(entrada.empieza(), 0);
    const int antes = TBancoBuffers::cuenta(banco.copia(), MensajeOla::Datos, true);
    EXPECT_TRUE(banco.espera([&](auto& s) { return TBancoBuffers::cuenta(s, MensajeOla::Datos, true) > antes; }));
    EXPECT_EQ(entrada.cierra(), 0);
}

TEST(OlaSalida, LoReproducidoEsLaConcatenacionDeLosBuffers)
{
    std::filesystem::remove(alsa_prueba_reproducido());
    constexpr int kN = 8;
    TOlaSalidaAlsa salida;
    TBancoBuffers banco(kN);
    std::vector<uint8_t> esperado;
    const auto muestras = rampa(kN * kPeriodo / 2, 13);
    for (int i = 0; i < kN; i++) {
        memcpy(banco.datos[i].data(), reinterpret_cast<const uint8_t*>(muestras.data()) + i * kPeriodo, kPeriodo);
        esperado.insert(esperado.end(), banco.datos[i].begin(), banco.datos[i].end());
    }
    ASSERT_EQ(salida.abre("phone_test", kHz, 1, kPeriodo, banco.llamada()), 0);
    for (auto& b : banco.buffers)
        ASSERT_EQ(salida.escribe(&b), 0); // returns at once
    ASSERT_TRUE(banco.espera([](auto& s) { return TBancoBuffers::cuenta(s, MensajeOla::Hecho, false) == kN; }));
    EXPECT_EQ(salida.cierra(), 0);

    auto s = banco.copia();
    std::vector<int> hechos;
    for (const auto& x : s)
        if (x.mensaje == MensajeOla::Hecho)
            hechos.push_back(x.indice);
    EXPECT_EQ(hechos, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    std::string reproducido = lee_fichero(alsa_prueba_reproducido());
    EXPECT_TRUE(reproducido == std::string(esperado.begin(), esperado.end()))
        << reproducido.size() << " bytes played of " << esperado.size();
}

TEST(OlaSalida, ReiniciaDevuelveLoPendienteComoHecho)
{
    TOlaSalidaAlsa salida;
    TBancoBuffers banco(10);
    ASSERT_EQ(salida.abre("null", kHz, 1, kPeriodo, banco.llamada()), 0);
    for (auto& b : banco.buffers)
        ASSERT_EQ(salida.escribe(&b), 0);
    EXPECT_EQ(salida.reinicia(), 0);
    const auto tras = banco.copia();
    EXPECT_EQ(TBancoBuffers::cuenta(tras, MensajeOla::Hecho, false), 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(banco.copia().size(), tras.size());
    EXPECT_EQ(salida.cierra(), 0);
}

TEST(OlaEntrada, CapturaIgualAlFicheroMonoYEstereo)
{
    for (int canales : {1, 2}) {
        SCOPED_TRACE(canales);
        const auto mic = rampa(16000, canales == 1 ? 11 : 29);
        alsa_prueba_pon_microfono(mic);
        constexpr int kN = 6;
        TOlaEntradaAlsa entrada;
        TBancoBuffers banco(kN);
        ASSERT_EQ(entrada.abre("phone_test", kHz, canales, kPeriodo, banco.llamada()), 0);
        for (auto& b : banco.buffers)
            ASSERT_EQ(entrada.anade_buffer(&b), 0);
        ASSERT_EQ(entrada.empieza(), 0);
        ASSERT_TRUE(banco.espera([](auto& s) { return TBancoBuffers::cuenta(s, MensajeOla::Datos, true) == kN; }));
        EXPECT_EQ(entrada.reinicia(), 0);
        EXPECT_EQ(entrada.cierra(), 0);
        std::vector<uint8_t> capturado;
        for (const auto& x : banco.copia())
            if (x.mensaje == MensajeOla::Datos)
                capturado.insert(capturado.end(), x.contenido.begin(), x.contenido.end());
        const auto* bytes = reinterpret_cast<const uint8_t*>(mic.data());
        ASSERT_EQ(capturado.size(), kN * kPeriodo);
        EXPECT_TRUE(std::equal(capturado.begin(), capturado.end(), bytes));
    }
}

TEST(Ola, AbrirSinTarjetaFallaYSeRegistra)
{
    static std::vector<std::string> lineas;
    static std::mutex m;
    lineas.clear();
    ola_pon_registro([](const char* l) {
        std::lock_guard<std::mutex> lk(m);
        lineas.push_back(l);
    });
    TBancoBuffers banco(1);
    TOlaEntradaAlsa entrada;
    TOlaSalidaAlsa salida;
    EXPECT_LT(entrada.abre("no_card", kHz, 1, kPeriodo, banco.llamada()), 0);
    EXPECT_LT(salida.abre("no_card", kHz, 1, kPeriodo, banco.llamada()), 0);
    EXPECT_LT(entrada.abre("no_existe", kHz, 1, kPeriodo, banco.llamada()), 0);
    EXPECT_TRUE(banco.copia().empty()); // no Abierto for a failed open
    EXPECT_EQ(entrada.anade_buffer(&banco.buffers[0]), -EBADFD);
    EXPECT_EQ(entrada.empieza(), -EBADFD);
    // The same object opens a working device afterwards.
    EXPECT_EQ(entrada.abre("null", kHz, 1, kPeriodo, banco.llamada()), 0);
    EXPECT_EQ(entrada.abre("null", kHz, 1, kPeriodo, banco.llamada()), -EBUSY);
    EXPECT_EQ(entrada.cierra(), 0);
    ola_pon_registro(nullptr);
    std::lock_guard<std::mutex> lk(m);
    ASSERT_FALSE(lineas.empty());
    EXPECT_EQ(lineas[0].rfind("\n[AUDIO] ALSA ", 0), 0u) << lineas[0];
}

// A device whose writes fail and cannot be recovered (ALSA's file plugin
// writing to /dev/full fails a write whenever it flushes): Fallo after every
// failed attempt, and once the owner gives it up from that callback, what
// was queued comes back, nothing more is taken and it closes as any other.
TEST(OlaSalida, UnDispositivoQueNoSeRecuperaDiceFalloHastaQueSeAbandona)
{
    static std::vector<std::string> lineas;
    static std::mutex m;
    lineas.clear();
    ola_pon_registro([](const char* l) {
        std::lock_guard<std::mutex> lk(m);
        lineas.push_back(l);
    });
    TOlaSalidaAlsa salida;
    TBancoBuffers banco(10);
    int fallos = 0;
    std::atomic<int> rechazos{0};
    // Played buffers go back to the device, as the engine's playback does.
    ASSERT_EQ(salida.abre("file:'/dev/full',raw", kHz, 1, kPeriodo, banco.llamada([&](MensajeOla msj, TBufferOla* b) {
        if (msj == MensajeOla::Fallo && ++fallos == 3)
            salida.abandona();
        if (msj == MensajeOla::Hecho && salida.escribe(b) == -ENODEV)
            rechazos++;
    })),
              0);
    for (auto& b : banco.buffers)
        ASSERT_EQ(salida.escribe(&b), 0);
    const auto limite = reloj::now() + std::chrono::seconds(10);
    while (rechazos < 10 && reloj::now() < limite)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(rechazos, 10) << "every buffer comes back once, and is refused";
    EXPECT_EQ(TBancoBuffers::cuenta(banco.copia(), MensajeOla::Fallo, false), 3);
    EXPECT_EQ(salida.error(), -EIO);
    EXPECT_EQ(salida.escribe(&banco.buffers[0]), -ENODEV);
    EXPECT_EQ(salida.reinicia(), 0);
    EXPECT_EQ(salida.cierra(), 0);
    EXPECT_EQ(banco.copia().back().mensaje, MensajeOla::Cerrado);
    ola_pon_registro(nullptr);
    std::lock_guard<std::mutex> lk(m);
    EXPECT_NE(std::find(lineas.begin(), lineas.end(), std::string("\n[AUDIO] ALSA reproduccion: Input/output error (-5)")),
              lineas.end());
}

TEST(Ola, ListaDeDispositivos)
{
    struct TCaso {
        bool entrada;
    } casos[] = {{true}, {false}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.entrada ? "entrada" : "salida");
        const auto lista = ola_lista_dispositivos(c.entrada);
        std::set<std::string> nombres;
        for (const auto& d : lista) {
            EXPECT_FALSE(d.nombre.empty()) << d.nombre_alsa;
            EXPECT_LE(d.nombre.size(), 1023u);
            nombres.insert(d.nombre_alsa);
        }
        for (const char* n : {"null", "tap_in", "tap_out", "phone_test", "mic_missing"})
            EXPECT_TRUE(nombres.count(n)) << n;
        auto busca = [&](const char* n) {
            auto it = std::find_if(lista.begin(), lista.end(), [&](const auto& d) { return d.nombre_alsa == n; });
            return it == lista.end() ? std::string("(falta)") : it->nombre;
        };
        EXPECT_EQ(busca("tres_lineas"), "Uno, Dos, Tres");
        EXPECT_EQ(busca("phone_test"), "phone_test"); // no description: the name
        // Cut to whole characters: 511 two-byte characters of the 600.
        const std::string largo = busca("largo");
        EXPECT_EQ(largo.size(), 1022u);
        EXPECT_EQ(largo.substr(1020), "\xC3\xB1");
    }
}

TEST(OlaSalida, NullReproduceATiempoYEscribeNoEspera)
{
    TOlaSalidaAlsa salida;
    TBancoBuffers banco(5);
    // The first buffer's notice is held on the device's thread until the five
    // writes have returned: a write that waited for the device to get on
    // would wait behind it, and the notice would go only at its bound.
    std::promise<void> escritas;
    const std::shared_future<void> hechas = escritas.get_future().share();
    std::atomic<bool> por_plazo{false};
    ASSERT_EQ(salida.abre("null", kHz, 1, kPeriodo, banco.llamada([&](MensajeOla m, TBufferOla* b) {
        if (m == MensajeOla::Hecho && b && b->indice == 0 &&
            hechas.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
            por_plazo = true;
    })),
              0);
    const auto inicio = reloj::now();
    for (auto& b : banco.buffers)
        ASSERT_EQ(salida.escribe(&b), 0);
    escritas.set_value();
    ASSERT_TRUE(banco.espera([](auto& s) { return TBancoBuffers::cuenta(s, MensajeOla::Hecho, false) == 5; },
                             60000));
    EXPECT_FALSE(por_plazo) << "a write waited for the device";
    EXPECT_GE(reloj::now() - inicio, std::chrono::milliseconds(145));
    EXPECT_EQ(salida.cierra(), 0);
}

// What the write notice has been told, for the test below.
std::mutex avisos_mutex;
std::vector<int> avisados;
void anota_aviso(const TBufferOla* b)
{
    std::lock_guard<std::mutex> lk(avisos_mutex);
    avisados.push_back(b->indice);
}

TEST(OlaSalida, AvisaDeCadaBufferEscritoAntesDeSuHecho)
{
    ola_pon_aviso_escrito(anota_aviso);
    TOlaEntradaAlsa entrada;
    TBancoBuffers captura(2);
    ASSERT_EQ(entrada.abre("null", kHz, 1, kPeriodo, captura.llamada()), 0);
    for (auto& b : captura.buffers)
        ASSERT_EQ(entrada.anade_buffer(&b), 0);
    ASSERT_EQ(entrada.empieza(), 0);

    TOlaSalidaAlsa salida;
    TBancoBuffers banco(4);
    // How many buffers had been told of at each Hecho: the device's one
    // thread tells of a buffer, then paces it, then gives it back.
    std::vector<size_t> avisados_en_hecho;
    ASSERT_EQ(salida.abre("null", kHz, 1, kPeriodo, banco.llamada([&](MensajeOla m, TBufferOla* b) {
        if (m != MensajeOla::Hecho || !b)
            return;
        std::lock_guard<std::mutex> lk(avisos_mutex);
        avisados_en_hecho.push_back(avisados.size());
    })),
              0);
    for (auto& b : banco.buffers)
        ASSERT_EQ(salida.escribe(&b), 0);
    ASSERT_TRUE(banco.espera([](auto& s) { return TBancoBuffers::cuenta(s, MensajeOla::Hecho, false) == 4; }));
    // Capture is never told, only playback.
    ASSERT_TRUE(captura.espera([](auto& s) { return TBancoBuffers::cuenta(s, MensajeOla::Datos, true) == 2; }));
    ola_pon_aviso_escrito(nullptr);
    ASSERT_EQ(salida.escribe(&banco.buffers[0]), 0);
    ASSERT_TRUE(banco.espera([](auto& s) { return TBancoBuffers::cuenta(s, MensajeOla::Hecho, false) == 5; }));
    EXPECT_EQ(salida.cierra(), 0);
    EXPECT_EQ(entrada.cierra(), 0);

    std::lock_guard<std::mutex> lk(avisos_mutex);
    EXPECT_EQ(avisados, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(avisados_en_hecho, (std::vector<size_t>{1, 2, 3, 4, 4}));
}

// The layer's clock, set by the test: the device threads' pacing sleeps until
// the test moves the time past its deadline, or lets them all go (to stop a
// device). Bounded: a thread left asleep by a failed test wakes after ten
// seconds.
struct TRelojGuion {
    std::mutex m;
    std::condition_variable cv;
    int64_t ahora = 1'000'000'000;
    std::multiset<int64_t> dormidos; // deadlines being slept to
    bool libre = false;              // no sleep waits

    void suelta()
    {
        {
            std::lock_guard<std::mutex> lk(m);
            libre = true;
        }
        cv.notify_all();
    }
    void pon_ms(int64_t ms)
    {
        {
            std::lock_guard<std::mutex> lk(m);
            ahora = 1'000'000'000 + ms * 1'000'000;
        }
        cv.notify_all();
    }
    // Waits until a thread sleeps to the deadline `ms` (the pacing has
    // reached it), or until the bound.
    bool dormido_hasta_ms(int64_t ms)
    {
        std::unique_lock<std::mutex> lk(m);
        return cv.wait_for(lk, std::chrono::seconds(10),
                           [&] { return dormidos.count(1'000'000'000 + ms * 1'000'000) > 0; });
    }
};
TRelojGuion* reloj_guion = nullptr;
const TRelojOla reloj_ola{[] {
                              std::lock_guard<std::mutex> lk(reloj_guion->m);
                              return reloj_guion->ahora;
                          },
                          [](int64_t ns) {
                              std::unique_lock<std::mutex> lk(reloj_guion->m);
                              auto p = reloj_guion->dormidos.insert(ns);
                              reloj_guion->cv.notify_all();
                              reloj_guion->cv.wait_for(lk, std::chrono::seconds(10),
                                                       [&] { return reloj_guion->libre || reloj_guion->ahora >= ns; });
                              reloj_guion->dormidos.erase(p);
                          }};

// Holds the playback device's thread once ALSA has taken the next buffer, as
// it is still being moved, until released.
struct TRetenido {
    std::mutex m;
    std::condition_variable cv;
    bool dentro = false, soltar = false;
    void suelta()
    {
        {
            std::lock_guard<std::mutex> lk(m);
            soltar = true;
        }
        cv.notify_all();
    }
};
std::atomic<TRetenido*> retenido{nullptr};

void retiene(const TBufferOla*)
{
    TRetenido* t = retenido.exchange(nullptr);
    if (!t)
        return;
    std::unique_lock<std::mutex> lk(t->m);
    t->dentro = true;
    t->cv.notify_all();
    t->cv.wait_for(lk, std::chrono::seconds(10), [t] { return t->soltar; });
}

class RitmoOlaGuion : public ::testing::Test {
protected:
    void SetUp() override
    {
        reloj_guion = &r;
        ola_pon_reloj(&reloj_ola);
    }
    void TearDown() override
    {
        r.suelta(); // nothing stays asleep
        ola_pon_reloj(nullptr);
    }
    TRelojGuion r;
};

// What the playback device says it holds for a buffer written now, read at
// chosen instants of its clock: the buffers queued before it, and the rest of
// the period the pacing holds the one moved last for. "null" keeps no time,
// so the layer paces it and ALSA holds nothing; one still being moved into
// ALSA counts whole. A buffer written after the device gave the last one back
// is moved at once and held a period from then.
TEST_F(RitmoOlaGuion, ElRetardoDeLaSalidaEnCadaInstante)
{
    TBancoBuffers banco(3);
    TOlaSalidaAlsa salida;
    ASSERT_EQ(salida.abre("null", kHz, 1, kPeriodo, banco.llamada()), 0);
    EXPECT_EQ(salida.retardo_ms(), 0);
    auto hechos = [&](int n) {
        return banco.espera([n](auto& s) { return TBancoBuffers::cuenta(s, MensajeOla::Hecho, false) == n; });
    };
    TRetenido t;
    retenido = &t;
    ola_pon_aviso_escrito(retiene);
    ASSERT_EQ(salida.escribe(&banco.buffers[0]), 0);
    {
        std::unique_lock<std::mutex> lk(t.m);
        ASSERT_TRUE(t.cv.wait_for(lk, std::chrono::seconds(10), [&] { return t.dentro; }));
    }
    ASSERT_EQ(salida.escribe(&banco.buffers[1]), 0);
    ASSERT_EQ(salida.escribe(&banco.buffers[2]), 0);
    EXPECT_EQ(salida.retardo_ms(), 90);
    t.suelta();
    ola_pon_aviso_escrito(nullptr);
    ASSERT_TRUE(r.dormido_hasta_ms(30));
    const struct {
        int64_t ms;           // the clock
        int64_t dormido;      // the deadline the pacing has reached by then (-1: none, it waits for buffers)
        int hechos;           // buffers given back by then
        int retardo;          // what the device says
    } pasos[] = {
        {0, 30, 0, 90},   // 0 held till 30, 1 and 2 behind it
        {10, 30, 0, 80},
        {29, 30, 0, 61},
        {30, 60, 1, 60},  // 1 moved and held till 60, 2 behind it
        {45, 60, 1, 45},
        {60, 90, 2, 30},  // 2 held till 90, nothing behind
        {89, 90, 2, 1},
        {90, -1, 3, 0},   // all played
        {200, -1, 3, 0},
    };
    for (const auto& p : pasos) {
        SCOPED_TRACE(p.ms);
        r.pon_ms(p.ms);
        if (p.dormido >= 0) {
            ASSERT_TRUE(r.dormido_hasta_ms(p.dormido));
        }
        ASSERT_TRUE(hechos(p.hechos));
        EXPECT_EQ(salida.retardo_ms(), p.retardo);
    }
    // Written at 200 to a device with nothing in hand: held till 230.
    ASSERT_EQ(salida.escribe(&banco.buffers[0]), 0);
    ASSERT_TRUE(r.dormido_hasta_ms(230));
    EXPECT_EQ(salida.retardo_ms(), 30);
    r.pon_ms(212);
    EXPECT_EQ(salida.retardo_ms(), 18);
    ASSERT_EQ(salida.escribe(&banco.buffers[1]), 0);
    EXPECT_EQ(salida.retardo_ms(), 48);
    r.pon_ms(230);
    ASSERT_TRUE(r.dormido_hasta_ms(260));
    EXPECT_EQ(salida.retardo_ms(), 30);
    r.pon_ms(260);
    ASSERT_TRUE(hechos(5));
    EXPECT_EQ(salida.cierra(), 0);
}

// A capture callback held up (the engine stalled) for a chosen time: the
// periods the device then owes come at once, as long as it is no more than
// four periods behind; beyond that it starts counting again from the end of
// the stall, and no period comes early.
TEST_F(RitmoOlaGuion, LosPeriodosQueDebeLaCapturaTrasUnParon)
{
    const struct {
        int paron_ms;
        int de_golpe;      // buffers given as the stall ends
        int64_t siguiente; // the deadline after them
    } casos[] = {{30, 1, 120}, {60, 2, 150}, {120, 4, 210}, {150, 5, 240}, {180, 1, 270}, {500, 1, 590}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.paron_ms);
        r.pon_ms(0);
        {
            std::lock_guard<std::mutex> lk(r.m);
            r.libre = false;
        }
        std::mutex m;
        std::condition_variable cv;
        bool parado = false, soltar = false;
        int entregas = 0;
        TBancoBuffers banco(8);
        TOlaEntradaAlsa entrada;
        auto llamada = banco.llamada([&](MensajeOla msg, TBufferOla* b) {
            if (msg != MensajeOla::Datos || b->bytes_grabados == 0)
                return;
            std::unique_lock<std::mutex> lk(m);
            // The callback of the buffer given at 60 holds the device up.
            if (++entregas == 2) {
                parado = true;
                cv.notify_all();
                cv.wait_for(lk, std::chrono::seconds(10), [&] { return soltar; });
            }
            lk.unlock();
            entrada.anade_buffer(b);
        });
        ASSERT_EQ(entrada.abre("null", kHz, 1, kPeriodo, llamada), 0);
        for (auto& b : banco.buffers)
            ASSERT_EQ(entrada.anade_buffer(&b), 0);
        ASSERT_EQ(entrada.empieza(), 0);
        // Read at 0, given at 30; read at 30, given at 60, where it stalls.
        ASSERT_TRUE(r.dormido_hasta_ms(30));
        r.pon_ms(30);
        ASSERT_TRUE(r.dormido_hasta_ms(60));
        r.pon_ms(60);
        {
            std::unique_lock<std::mutex> lk(m);
            ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(10), [&] { return parado; }));
        }
        r.pon_ms(60 + c.paron_ms);
        {
            std::lock_guard<std::mutex> lk(m);
            soltar = true;
        }
        cv.notify_all();
        ASSERT_TRUE(r.dormido_hasta_ms(c.siguiente));
        {
            std::lock_guard<std::mutex> lk(m);
            EXPECT_EQ(entregas - 2, c.de_golpe);
        }
        r.pon_ms(c.siguiente);
        ASSERT_TRUE(banco.espera(
            [&](auto& s) { return TBancoBuffers::cuenta(s, MensajeOla::Datos, true) == c.de_golpe + 3; }));
        r.suelta();
        EXPECT_EQ(entrada.reinicia(), 0);
        EXPECT_EQ(entrada.cierra(), 0);
    }
}

TEST(Ola, FabricaPorDefectoYSustituta)
{
    struct TFabricaVacia : IFabricaOlas {
        std::unique_ptr<IOlaEntrada> crea_entrada() override { return nullptr; }
        std::unique_ptr<IOlaSalida> crea_salida() override { return nullptr; }
        std::vector<TDispositivoOla> lista_dispositivos(bool) override { return {{"x", "y"}}; }
    } vacia;
    EXPECT_NE(dynamic_cast<TFabricaOlasSistema*>(&ola_fabrica()), nullptr);
    ola_pon_fabrica(&vacia);
    EXPECT_EQ(&ola_fabrica(), &vacia);
    EXPECT_EQ(ola_fabrica().lista_dispositivos(true).size(), 1u);
    ola_pon_fabrica(nullptr);
    EXPECT_NE(dynamic_cast<TFabricaOlasSistema*>(&ola_fabrica()), nullptr);
}

} // namespace
