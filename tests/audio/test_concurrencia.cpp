/*
 * Stresses the engine's locking by starting and closing calls on one thread while a second one
 * keeps changing digits, holds and settings. The devices are real ALSA "null" ones behind a spy
 * factory, whose counters show afterwards whether buffers flowed, came late or leaked.
 */
#include "tests/audio/motor_prueba.h"

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>

namespace {

// Runs during static initialisation, so the test ALSA configuration is in place before any test
// lists devices.
[[maybe_unused]] const bool alsa = alsa_prueba_instala();

class Concurrencia : public TPruebaMotor {};

// Gives the index that the device selectors expect, or -1 when the list has no "null".
int posicion_null(bool entrada)
{
    const auto lista = ola_lista_dispositivos(entrada);
    auto it = std::find_if(lista.begin(), lista.end(), [](const auto& d) { return d.nombre_alsa == "null"; });
    return it == lista.end() ? -1 : static_cast<int>(it - lista.begin());
}

// Starts and closes against the paced "null" device while its cycles run and
// another thread works the other interface functions: no deadlock, no buffer
// after a reset, nothing left open.
TEST_F(Concurrencia, ComienzosYCierresConCiclosEnMarcha)
{
    TFabricaOlasEspia espia;
    ola_pon_fabrica(&espia);
    const int in = posicion_null(true), out = posicion_null(false);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    seleccionar_audio_dev_in(in);
    seleccionar_audio_dev_out(out);
    establecer_canales_in(1);
    grabar_en_fichero_in((carpeta + "/in.dat").c_str());
    grabar_en_fichero_out((carpeta + "/out.dat").c_str());

    // The baseline is taken before the first start, so a descriptor leaked in any round shows at
    // the end.
    const int fds = descriptores();
    std::atomic<bool> fin{false};
    std::thread otro([&] {
        const char digitos[] = "0123456789*#";
        for (int i = 0; !fin; i++) {
            // Results are ignored because a line may be free or working at any moment; the offsets
            // keep the three line calls on different lines.
            mandar_dtmf(digitos[i % 12]);
            poner_hold(1 + i % 3);
            quitar_mute(1 + (i + 1) % 3);
            audio_selecciona(1 + (i + 2) % 3);
            subir_volumen(10 + i % 20);
            usar_jitter(i % 2 ? 480 : 960);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::mt19937 azar(12345);
    for (int vuelta = 0; vuelta < 16; vuelta++) {
        const int lineas = 1 + vuelta % 3;
        for (int l = 1; l <= lineas; l++)
            ASSERT_EQ(audio_comienza(ip_local(), 4000, 0, vuelta % 2 ? 9 : 0, 0), l) << vuelta;
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + azar() % 50));
        // Close in an order that changes, the devices with the last.
        for (int k = 0; k < lineas; k++) {
            // Round 1 has two lines and closes 2, then 1; round 2 has three and closes 1, 2, 3.
            const int l = vuelta % 2 ? lineas - k : k + 1;
            ASSERT_EQ(audio_cierra(l), 0) << vuelta;
        }
        ASSERT_EQ(espia.abiertos.load(), 0) << vuelta;
    }
    // Must come before join, or the other thread would never end.
    fin = true;
    otro.join();
    EXPECT_GT(espia.buffers_llenos.load(), 5);
    EXPECT_EQ(espia.tras_parar.load(), 0);
    EXPECT_EQ(trabajando, 0);
    EXPECT_EQ(descriptores(), fds);
}

} // namespace
