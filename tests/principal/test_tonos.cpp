// The call-progress sounds: what is played, stopped and reloaded for a
// sequence of calls to the tone methods.
#include "tests/principal/control_prueba.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks which sounds the control plays, stops and reloads as calls progress. Each sound has a
// sonando flag in the control: starting one that is flagged does nothing, starting a different one
// first stops those flagged, and PararRings stops and reloads only the flagged ones. The recorded
// sounds write these actions to a diary, whose order the tests compare.
class Tonos : public TControlPrueba {
protected:
    void SetUp() override { Registradas({"600111111"}); }
};

TEST_F(Tonos, SecuenciasDeLlamadas)
{
    using Paso = std::function<void(TControlLlamadas&)>;
    const Paso dial = [](TControlLlamadas& c) { c.EmpezarTonosDial(); };
    const Paso ring_back = [](TControlLlamadas& c) { c.EmpezarTonos180(); };
    const Paso busy = [](TControlLlamadas& c) { c.EmpezarTonosBusy(); };
    const Paso ring = [](TControlLlamadas& c) { c.EmpezarRings(2); };
    const Paso parar = [](TControlLlamadas& c) { c.PararRings(); };
    const struct {
        const char* caso;
        std::vector<Paso> pasos;
        std::vector<std::string> diario;
    } casos[] = {
        {"a started tone is not restarted", {dial, dial}, {"tono.Reproducir(bucle)"}},
        {"a new tone stops the one that sounds",
         {dial, ring_back},
         {"tono.Reproducir(bucle)", "tono.DetenerTodos", "tono.Cargar(marcar_8k.wav)", "180.Reproducir(bucle)"}},
        {"a busy tone played once keeps its flag", {busy, busy}, {"busy.Reproducir(una)"}},
        {"a second failure plays the busy tone again after a stop",
         {busy, parar, busy},
         {"busy.Reproducir(una)", "busy.DetenerTodos", "busy.Cargar(ocupado_8k.wav)", "busy.Reproducir(una)"}},
        {"a stop with nothing flagged touches nothing", {parar}, {}},
        {"ringing is looped", {ring, ring}, {"ring.Reproducir(bucle)"}},
    };
    for (const auto& c : casos) {
        // Each case gets its own diary, but the control is the same throughout, so its five flags
        // are cleared as well. A tone still flagged from the previous case would suppress the
        // first play or add a stop.
        TSonidosPrueba s;
        s.Conecta(control);
        control.sonido_180.sonando = control.sonido_busy.sonando = control.sonido_tono.sonando =
            control.sonido_ring.sonando = control.sonido_beepbeep.sonando = false;
        for (const auto& p : c.pasos)
            p(control);
        EXPECT_EQ(s.diario, c.diario) << c.caso;
    }
}

TEST_F(Tonos, LlamadaEnEsperaPitaUnaSolaVez)
{
    PonLinea(1, TEL_ESTABLECIDA_ENTRANTE, 1, "a", "600000001", 1);
    linea_activa = 1;
    control.EmpezarRings(2);
    control.EmpezarRings(3);
    EXPECT_EQ(sonidos.Reproducidos(), std::vector<std::string>{"beepbeep.Reproducir(una)"})
        << "no action stopped the sounds after the first beep";
    // The active line on hold: the ring, not the beep.
    lineas[1].estado = TEL_HOLD_ENTRANTE;
    control.EmpezarRings(3);
    EXPECT_EQ(sonidos.Reproducidos().back(), "ring.Reproducir(bucle)");
}

TEST_F(Tonos, UnaParadaRecargaSoloLosMarcadosALaTasaActual)
{
    motor.frecuencia = 16000;
    control.EmpezarTonos180();
    control.EmpezarRings(2); // stops the 180 first
    motor.frecuencia = 8000;
    sonidos.diario.clear();
    // Busy is flagged by hand, so two sounds are marked at once: this one and the ring. The 180
    // lost its flag when the ring began, so it must not appear in the diary.
    control.sonido_busy.sonando = true;
    control.PararRings();
    const std::vector<std::string> esperado = {"busy.DetenerTodos", "busy.Cargar(ocupado_8k.wav)", "ring.DetenerTodos",
                                               "ring.Cargar(clasico_8k.wav)"};
    EXPECT_EQ(sonidos.diario, esperado);
    // The rate is read at the time of the stop, so the same reload that gave 8k files now picks
    // the 16k one.
    motor.frecuencia = 16000;
    control.EmpezarTonosDial();
    control.PararRings();
    EXPECT_EQ(sonidos.diario.back(), "tono.Cargar(marcar_16k.wav)");
}

} // namespace
