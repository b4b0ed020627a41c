// A sound device lost during a call: its recovery keeps failing, the engine
// gives it up after 2 s of the program's clock, logs it once and reports it;
// the next call opens the devices again.
#include "tests/audio/ciclo_prueba.h"
#include "tests/support/proceso.h"
#include "tests/support/reloj_prueba.h"

#include <cerrno>

namespace {

class DispositivoPerdido : public TPruebaCiclo {
protected:
    bool falla(bool entrada, int err)
    {
        if (entrada)
            return falsa.entrada() && falsa.entrada()->falla(err);
        return falsa.salida() && falsa.salida()->falla(err);
    }
    static TEstadoDispositivo estado(bool entrada)
    {
        const TEstadoDispositivos e = audio_estado_dispositivos();
        return entrada ? e.captura : e.reproduccion;
    }
};

TEST_F(DispositivoPerdido, TrasDosSegundosDeFallosSeCierraSeDiceYLaSiguienteLlamadaLoReabre)
{
    const struct {
        const char* nombre;
        bool entrada;
    } casos[] = {{"captura", true}, {"reproduccion", false}};
    // Listed devices, so that the report names them as the lists show them.
    falsa.dispositivos_entrada = {{"Micro del casco", "casco_in"}};
    falsa.dispositivos_salida = {{"Auriculares del casco", "casco_out"}};
    seleccionar_audio_dev_in(0);
    seleccionar_audio_dev_out(0);
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        TRelojPrueba reloj(1700000000000);
        TParRtp par;
        int l = abre(par, 8);
        ASSERT_EQ(l, 1);
        ASSERT_TRUE(ciclo());
        const size_t lineas = cuenta_apariciones(log(), " perdido (");

        // Failures for 1.9 s, then a buffer that goes through: the device
        // works again and the count starts anew.
        ASSERT_TRUE(falla(c.entrada, -EIO));
        reloj.Avanza(1900);
        ASSERT_TRUE(falla(c.entrada, -EIO));
        ASSERT_TRUE(ciclo());
        reloj.Avanza(1900);
        ASSERT_TRUE(falla(c.entrada, -ENODEV));
        reloj.Avanza(1999);
        ASSERT_TRUE(falla(c.entrada, -ENODEV));
        EXPECT_FALSE(estado(c.entrada).perdido);
        EXPECT_FALSE(falsa.entrada()->perdida() || falsa.salida()->perdida());

        reloj.Avanza(1);
        ASSERT_TRUE(falla(c.entrada, -ENODEV));
        const TEstadoDispositivo e = estado(c.entrada);
        EXPECT_TRUE(e.perdido);
        EXPECT_STREQ(e.nombre, c.entrada ? "Micro del casco" : "Auriculares del casco");
        EXPECT_STREQ(e.error, "No such device");
        EXPECT_FALSE(estado(!c.entrada).perdido);
        // Given up: it tries no more and takes no buffers.
        EXPECT_TRUE(c.entrada ? falsa.entrada()->perdida() : falsa.salida()->perdida());
        EXPECT_FALSE(falla(c.entrada, -ENODEV));
        const std::string texto = log();
        EXPECT_EQ(cuenta_apariciones(texto, " perdido ("), lineas + 1) << texto;
        EXPECT_NE(texto.find(std::string("perdido (") + e.nombre + "): No such device"), std::string::npos) << texto;
        if (c.entrada) {
            // Without capture the cycle has stopped.
            EXPECT_EQ(falsa.entrada()->en_cola(), 0u);
            EXPECT_FALSE(ciclo());
        } else {
            // Without playback the call still sends.
            const size_t enviados = par.recibidos().size();
            ASSERT_TRUE(ciclo());
            EXPECT_TRUE(espera_que([&] { return par.recibidos().size() > enviados; }, 5000));
        }

        // The report stays after the call, and while the device is still gone.
        EXPECT_EQ(audio_cierra(l), 0);
        EXPECT_FALSE(falsa.entrada() || falsa.salida());
        EXPECT_TRUE(estado(c.entrada).perdido);
        (c.entrada ? falsa.falla_entrada : falsa.falla_salida) = true;
        EXPECT_EQ(abre(par, 8), c.entrada ? ERROR_AUDIO_ENTRADA : ERROR_AUDIO_SALIDA);
        EXPECT_TRUE(estado(c.entrada).perdido);

        // The device is back: the next call opens both and works.
        (c.entrada ? falsa.falla_entrada : falsa.falla_salida) = false;
        l = abre(par, 8);
        ASSERT_EQ(l, 1);
        EXPECT_FALSE(estado(c.entrada).perdido);
        EXPECT_STREQ(estado(c.entrada).error, "");
        const size_t enviados = par.recibidos().size();
        ASSERT_TRUE(ciclo());
        EXPECT_TRUE(espera_que([&] { return par.recibidos().size() > enviados; }, 5000));
        ASSERT_TRUE(falla(c.entrada, -ENODEV));
        EXPECT_FALSE(estado(c.entrada).perdido) << "a new device starts a new count";
        EXPECT_EQ(audio_cierra(l), 0);
    }
}

} // namespace
