// The engine over ALSA with a playback device that never comes back from a
// write (a sound server's plugin stuck on its lock) or whose writes fail
// with -EIO: the hang-up and the next call return within a bound, and the
// next call carries speech.
#include "tests/audio/motor_prueba.h"
#include "tests/support/par_rtp.h"
#include "tests/support/proceso.h"
#include "tests/support/tubo_colgado.h"

#include <chrono>
#include <future>

namespace {

// What a hang-up or a start may take at most on a loaded machine; a device
// waited for without a bound would hold it for good.
constexpr auto kCota = std::chrono::seconds(5);

class DispositivoColgado : public TPruebaMotor {
protected:
    void SetUp() override
    {
        TPruebaMotor::SetUp();
        ola_pon_fabrica(&espia);
        establecer_canales_in(1);
        cancelar_eco(0);
        reducir_ruido(0);
    }
    // Runs an engine call on a thread of its own: false when it did not
    // return within the bound (the test then lets the device go).
    template <typename F>
    bool a_tiempo(F f, int& r)
    {
        auto fut = std::async(std::launch::async, f);
        const bool listo = fut.wait_for(kCota) == std::future_status::ready;
        if (!listo)
            tubo.suelta(10000);
        r = fut.get();
        return listo;
    }
    TFabricaOlasEspia espia;
    TTuboColgado tubo;
};

TEST_F(DispositivoColgado, ColgarYLaSiguienteLlamadaNoEsperanAUnaSalidaColgadaOQueFalla)
{
    const struct {
        const char* nombre;
        bool colgado; // else its writes fail with -EIO
    } casos[] = {{"una escritura que no vuelve", true}, {"sus escrituras dan -EIO", false}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        espia.dispositivos_salida = {{"Salida mala", c.colgado ? tubo.dispositivo() : "file:'/dev/full',raw"}};
        seleccionar_audio_dev_out(0);
        if (c.colgado) {
            ASSERT_TRUE(tubo.lleno());
        }
        TParRtp par;
        int l = audio_comienza(ip_local(), par.puerto(), 0, 8, 0);
        ASSERT_EQ(l, 1);
        if (c.colgado) {
            ASSERT_TRUE(tubo.escritor_bloqueado(10000));
        } else {
            const std::string fallo = "ALSA reproduccion: Input/output error (-5)";
            ASSERT_TRUE(espera_que([&] { return log().find(fallo) != std::string::npos; }, 10000));
        }
        int r = 0;
        EXPECT_TRUE(a_tiempo([] { return audio_revisa_dispositivos(); }, r));
        EXPECT_TRUE(a_tiempo([l] { return audio_cierra(l); }, r)) << "the hang-up waited for the device";
        EXPECT_EQ(r, 0);

        // The next call, on a working device, carries speech.
        espia.dispositivos_salida = {{"Salida buena", "null"}};
        const int llenos = espia.buffers_llenos;
        EXPECT_TRUE(a_tiempo([&] { return audio_comienza(ip_local(), par.puerto(), 0, 8, 0); }, l));
        ASSERT_EQ(l, 1);
        EXPECT_TRUE(espera_que([&] { return espia.buffers_llenos > llenos + 3; }, 10000));
        EXPECT_TRUE(par.espera(3, 10000));
        EXPECT_TRUE(a_tiempo([l] { return audio_cierra(l); }, r));
        EXPECT_EQ(r, 0);
        EXPECT_EQ(espia.tras_parar, 0);
    }
    EXPECT_TRUE(tubo.suelta(10000)) << "the stuck thread closes its device once it is let go";
}

} // namespace
