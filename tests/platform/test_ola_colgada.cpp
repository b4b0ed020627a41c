// A device whose thread never comes back from ALSA (a sound server's plugin
// stuck on its own lock): no call of the layer waits for it beyond its bound,
// the device calls nothing back any more, and its thread closes it and ends
// once ALSA lets it go.
#include "platform/ola.h"
#include "tests/support/tubo_colgado.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <vector>

namespace {

using reloj = std::chrono::steady_clock;
constexpr int kHz = 16000;
constexpr size_t kPeriodo = 960;
// What a caller may wait at most, with room for a loaded machine; the device
// itself never answers.
constexpr auto kCota = std::chrono::seconds(3);

// Runs f on a thread of its own: a call that never returns fails the test
// rather than holding it, and returns once the test lets the device go.
template <typename F>
std::future<int> en_hilo(F f)
{
    return std::async(std::launch::async, f);
}

TEST(OlaColgada, UnaAperturaQueNoVuelveSeDejaASuHiloYElObjetoSigueSirviendo)
{
    TTuboColgado tubo;
    std::atomic<int> avisos{0};
    TOlaSalidaAlsa salida;
    auto abre = en_hilo([&] {
        return salida.abre(tubo.dispositivo(), kHz, 1, kPeriodo, [&](MensajeOla, TBufferOla*) { avisos++; });
    });
    const bool a_tiempo = abre.wait_for(kCota) == std::future_status::ready;
    EXPECT_TRUE(a_tiempo) << "the open waited for a device that does not answer";
    if (!a_tiempo)
        tubo.suelta(10000);
    EXPECT_EQ(abre.get(), -ETIMEDOUT);
    EXPECT_EQ(avisos, 0);

    // The same object opens a working device at once.
    std::atomic<int> abiertos{0};
    ASSERT_EQ(salida.abre("null", kHz, 1, kPeriodo,
                          [&](MensajeOla m, TBufferOla*) { abiertos += m == MensajeOla::Abierto; }),
              0);
    EXPECT_EQ(abiertos, 1);
    EXPECT_EQ(salida.cierra(), 0);

    EXPECT_TRUE(tubo.suelta(10000)) << "the thread left to itself closes the file once it is let go";
    EXPECT_EQ(avisos, 0);
}

TEST(OlaColgada, UnaSalidaQueNoVuelveDeAlsaNoRetieneNiElReinicioNiElCierre)
{
    TTuboColgado tubo;
    ASSERT_TRUE(tubo.lleno());
    // The buffers outlive the device's thread: a stuck one must not touch them anyway.
    std::vector<std::vector<uint8_t>> datos(4, std::vector<uint8_t>(kPeriodo, 1));
    std::vector<TBufferOla> buffers;
    for (int i = 0; i < 4; i++)
        buffers.push_back(TBufferOla{datos[i].data(), kPeriodo, 0, i});
    std::atomic<int> avisos{0};
    std::atomic<bool> en_marcha{true};
    auto salida = std::make_unique<TOlaSalidaAlsa>();
    TOlaSalidaAlsa* s = salida.get();
    ASSERT_EQ(s->abre(tubo.dispositivo(), kHz, 1, kPeriodo,
                      [&, s](MensajeOla m, TBufferOla* b) {
                          avisos++;
                          if (m == MensajeOla::Hecho && en_marcha)
                              s->escribe(b); // played buffers go back, as the engine's do
                      }),
              0);
    for (auto& b : buffers)
        ASSERT_EQ(s->escribe(&b), 0);
    ASSERT_TRUE(tubo.escritor_bloqueado(10000));

    const auto inicio = reloj::now();
    auto reinicio = en_hilo([s] { return s->reinicia(); });
    const bool a_tiempo = reinicio.wait_for(kCota) == std::future_status::ready;
    EXPECT_TRUE(a_tiempo) << "the reset waited for a device that does not answer";
    if (!a_tiempo)
        tubo.suelta(10000);
    EXPECT_EQ(reinicio.get(), a_tiempo ? -ETIMEDOUT : 0);
    en_marcha = false;
    const int vistos = avisos;
    EXPECT_EQ(s->escribe(&buffers[0]), -ENODEV);
    EXPECT_EQ(s->reinicia(), -ETIMEDOUT);
    EXPECT_EQ(s->cierra(), 0);
    salida.reset();
    EXPECT_LT(reloj::now() - inicio, kCota);

    // Let go, the thread closes the file and ends with no callback.
    EXPECT_TRUE(tubo.suelta(10000));
    EXPECT_EQ(avisos, vistos);
    for (const auto& d : datos)
        EXPECT_EQ(std::vector<uint8_t>(kPeriodo, 1), d);
}

} // namespace
