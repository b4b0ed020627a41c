// Hold and unhold, the line buttons, the hang-up button and the conference key.
#include "tests/principal/control_prueba.h"

namespace {

using LineasYEspera = TPruebaAcciones;

TEST_F(LineasYEspera, EsperaSoloConLasDosMitades)
{
    const struct {
        int audio, sip; // poner_hold and pon_hold results
        bool cambia;
    } casos[] = {{1, 1, true}, {-1, 1, false}, {1, -2, false}, {-2, -1, false}, {0, 1, false}};
    for (const auto& c : casos) {
        SCOPED_TRACE(testing::Message() << c.audio << "," << c.sip);
        // The recorded calls outlive a pass of the loop; without this clear the second row would
        // compare four entries with the expected two.
        motor.llamadas.clear();
        // Puts the line back in the established state for each row, because the first row leaves
        // it on hold. The 4 is the slot and the last argument the audio line, as the expected
        // calls below show.
        EnLlamada(1, TEL_ESTABLECIDA_ENTRANTE, "600999888", 4, "a@x", 1);
        motor.r_poner_hold = c.audio;
        motor.r_pon_hold = c.sip;
        EXPECT_EQ(control.PonerEnEspera(1), c.cambia);
        // Both halves are always asked, audio first, and nothing is undone.
        EXPECT_EQ(motor.llamadas, (std::vector<std::string>{"poner_hold(1)", "pon_hold(4,a@x)"}));
        // The held state keeps the direction of the call: an incoming one goes to
        // TEL_HOLD_ENTRANTE, not to the outgoing variant.
        EXPECT_EQ(lineas[1].estado, c.cambia ? TEL_HOLD_ENTRANTE : TEL_ESTABLECIDA_ENTRANTE);
    }
    ASSERT_TRUE(Registrado("pon_hold(rio: 4, callid: a@x, sizeof: 128) = 1"));
}

// Resuming asks in the opposite order to holding: signalling first, then audio. A failed
// signalling half does not skip the audio one, so both calls are expected in every row, and the
// line stays held unless both succeed.
TEST_F(LineasYEspera, QuitarEsperaSoloConLasDosMitades)
{
    const struct {
        int sip, audio; // quita_hold and quitar_hold results
        bool cambia;
    } casos[] = {{1, 1, true}, {-1, 1, false}, {1, -1, false}, {-1, -2, false}};
    for (const auto& c : casos) {
        SCOPED_TRACE(testing::Message() << c.sip << "," << c.audio);
        motor.llamadas.clear();
        EnLlamada(2, TEL_HOLD_SALIENTE, "900900900", 6, "b@x", 2);
        motor.r_quita_hold = c.sip;
        motor.r_quitar_hold = c.audio;
        EXPECT_EQ(control.QuitarDeEspera(2, true), c.cambia);
        EXPECT_EQ(motor.llamadas, (std::vector<std::string>{"quita_hold(6,b@x)", "quitar_hold(2)"}));
        EXPECT_EQ(lineas[2].estado, c.cambia ? TEL_ESTABLECIDA_SALIENTE : TEL_HOLD_SALIENTE);
    }
    ASSERT_TRUE(Registrado("quita_hold(rio: 6, callid: b@x, sizeof: 128) = 1"));
    ASSERT_TRUE(Registrado("quitar_hold(audio: 2) = 1"));
    // Lines without a call to hold or resume are left alone.
    motor.llamadas.clear();
    lineas[3].estado = TEL_LLAMANDO;
    EXPECT_FALSE(control.PonerEnEspera(3));
    EXPECT_FALSE(control.QuitarDeEspera(3, true));
    EXPECT_TRUE(motor.llamadas.empty());
}

// A call answered without a sound device has no audio line: hold and
// resume follow the re-INVITEs alone, so that the second press resumes it.
TEST_F(LineasYEspera, SinLineaDeAudioLaEsperaSigueALaSenal)
{
    EnLlamada(1, TEL_ESTABLECIDA_ENTRANTE, "600000002", 4, "a@x", -7);
    EXPECT_TRUE(control.PonerEnEspera(1));
    EXPECT_EQ(lineas[1].estado, TEL_HOLD_ENTRANTE);
    EXPECT_TRUE(control.QuitarDeEspera(1, true));
    EXPECT_EQ(lineas[1].estado, TEL_ESTABLECIDA_ENTRANTE);
    // De picks out the named calls and keeps their order. The audio functions are not among them,
    // so this check says nothing about whether they were asked too.
    EXPECT_EQ(motor.De({"pon_hold", "quita_hold"}), (std::vector<std::string>{"pon_hold(4,a@x)", "quita_hold(4,a@x)"}));
    // The signalling half still decides.
    motor.r_pon_hold = -1;
    EXPECT_FALSE(control.PonerEnEspera(1));
    EXPECT_EQ(lineas[1].estado, TEL_ESTABLECIDA_ENTRANTE);
}

TEST_F(LineasYEspera, CambiarDeLineaRetieneYRecupera)
{
    EnLlamada(1, TEL_ESTABLECIDA_SALIENTE, "900900900", 4, "a@x", 1);
    linea_activa = 1;

    control.OnLinea(2);
    EXPECT_EQ(lineas[1].estado, TEL_HOLD_SALIENTE);
    EXPECT_EQ(motor.audio[1], TMotorPrueba::en_espera);
    EXPECT_EQ(lineas[2].estado, TEL_SELECCIONADA);
    EXPECT_EQ(linea_activa, 2);
    EXPECT_TRUE(control.sonido_tono.sonando);
    EXPECT_EQ(sonidos.tono.bucles, 1);
    ASSERT_TRUE(Registrado(">> OnLinea2"));

    // Muted by hand while on hold, so that the 0 expected below proves that coming back through
    // the line button clears the mute.
    lineas[1].mudo = 1;
    control.OnLinea(1);
    EXPECT_EQ(lineas[1].estado, TEL_ESTABLECIDA_SALIENTE);
    EXPECT_EQ(lineas[1].mudo, 0);
    EXPECT_EQ(motor.audio[1], TMotorPrueba::activa);
    EXPECT_EQ(lineas[2].estado, TEL_DISPONIBLE);
    EXPECT_FALSE(control.sonido_tono.sonando);
    EXPECT_EQ(linea_activa, 1);
    EXPECT_EQ(vista.numero, "900900900");
    ASSERT_TRUE(Registrado("Pasamos la linea 1 a ESTABLECIDA_SALIENTE"));
}

// One button has a different effect for each state of its line: a ringing call is answered after
// holding the one in progress, a call being dialled or established is hung up, a selected line is
// freed, and an unregistered line ignores the press.
TEST_F(LineasYEspera, BotonDeLinea)
{
    const struct {
        const char* caso;
        int otra;      // state of line 1 (audio 1, slot 4), the call in progress
        int pulsada;   // state of line 2 (slot 7), whose button is pressed
        int activa;
        int estado_otra, estado_pulsada, activa_despues;
        std::vector<std::string> llamadas; // hold, answer and hang-up calls
    } casos[] = {
        {"suena", TEL_ESTABLECIDA_ENTRANTE, TEL_LLAMADA_ENTRANTE, 2, TEL_HOLD_ENTRANTE, TEL_ESTABLECIDA_ENTRANTE, 2,
         {"poner_hold(1)", "pon_hold(4,a@x)", "contesta(7,b@x)"}},
        {"llamando", TEL_DISPONIBLE, TEL_LLAMANDO, 2, TEL_DISPONIBLE, TEL_DISPONIBLE, 0, {"corta(7,b@x)"}},
        {"en llamada", TEL_HOLD_SALIENTE, TEL_ESTABLECIDA_SALIENTE, 2, TEL_HOLD_SALIENTE, TEL_DISPONIBLE, 0,
         {"corta(7,b@x)"}},
        {"seleccionada", TEL_DISPONIBLE, TEL_SELECCIONADA, 2, TEL_DISPONIBLE, TEL_DISPONIBLE, 0, {"corta(0,)"}},
        {"no registrada", TEL_ESTABLECIDA_ENTRANTE, TEL_NO_REGISTRADO, 1, TEL_ESTABLECIDA_ENTRANTE,
         TEL_NO_REGISTRADO, 1, {}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        // Each row starts afresh: the fixture is set up again and a new engine drops the calls
        // recorded by the row before.
        SetUp();
        motor = TMotorPrueba();
        if (c.otra != TEL_DISPONIBLE)
            EnLlamada(1, c.otra, "900900900", 4, "a@x", 1);
        if (c.pulsada == TEL_LLAMADA_ENTRANTE) {
            Sonando(2, "600999888", 7, "b@x");
        } else if (c.pulsada != TEL_SELECCIONADA) {
            EnLlamada(2, c.pulsada, "600999888", 7, "b@x", 0);
        } else {
            // No call is placed on this line, which is why its row expects corta with slot 0.
            lineas[2].estado = TEL_SELECCIONADA;
        }
        linea_activa = c.activa;

        control.OnLinea(2);

        EXPECT_EQ(lineas[1].estado, c.estado_otra);
        EXPECT_EQ(lineas[2].estado, c.estado_pulsada);
        EXPECT_EQ(linea_activa, c.activa_despues);
        EXPECT_EQ(motor.De({"poner_hold", "pon_hold", "contesta", "corta"}), c.llamadas);
    }
}

TEST_F(LineasYEspera, SegundaPulsacionDeseleccionaLaLinea)
{
    control.OnLinea(3);
    EXPECT_EQ(lineas[3].estado, TEL_SELECCIONADA);
    EXPECT_EQ(linea_activa, 3);
    EXPECT_TRUE(control.sonido_tono.sonando);
    control.OnLinea(3);
    EXPECT_EQ(lineas[3].estado, TEL_DISPONIBLE);
    EXPECT_EQ(linea_activa, 0);
    EXPECT_FALSE(control.sonido_tono.sonando);
}

// With linea_activa at 0 the hang-up button goes through the lines in order and ends those ringing
// or dialling, here slot 7 and then slot 5.
TEST_F(LineasYEspera, ColgarSinLineaActivaTerminaLasDemas)
{
    Sonando(1, "600999888", 7, "r@x");
    EnLlamada(2, TEL_HOLD_SALIENTE, "900900900", 4, "h@x", 1);
    EnLlamada(3, TEL_LLAMANDO, "600112233", 5, "c@x", 0);
    linea_activa = 0;

    control.OnColgarClick();

    EXPECT_EQ(motor.De({"corta"}), (std::vector<std::string>{"corta(7,r@x)", "corta(5,c@x)"}));
    EXPECT_EQ(lineas[1].estado, TEL_DISPONIBLE);
    EXPECT_EQ(lineas[2].estado, TEL_HOLD_SALIENTE); // a held call stays held
    EXPECT_EQ(lineas[3].estado, TEL_DISPONIBLE);
}

TEST_F(LineasYEspera, ColgarLaActivaYLasQueEstanEnUso)
{
    EnLlamada(1, TEL_HOLD_ENTRANTE, "900900900", 4, "h@x", 1);
    EnLlamada(2, TEL_ESTABLECIDA_SALIENTE, "600112233", 5, "e@x", 2);
    // Selected without a call: the hang-up button makes no corta for it, whereas pressing the
    // line's own button does.
    lineas[3].estado = TEL_SELECCIONADA;
    linea_activa = 1;

    control.OnColgarClick();

    // The active line whatever its state; then the others in use but held.
    EXPECT_EQ(motor.De({"corta"}), (std::vector<std::string>{"corta(4,h@x)", "corta(5,e@x)"}));
    EXPECT_EQ(lineas[1].estado, TEL_DISPONIBLE);
    EXPECT_EQ(lineas[2].estado, TEL_DISPONIBLE);
    EXPECT_EQ(lineas[3].estado, TEL_SELECCIONADA); // no call on it
    // One history entry for each call ended; the selected line adds none.
    ASSERT_EQ(vista.historial.size(), 2u);
    EXPECT_EQ(vista.historial[0].n, 1);
    EXPECT_EQ(vista.historial[1].n, 2);
}

TEST_F(LineasYEspera, ConferenciaRecuperaLasRetenidas)
{
    EnLlamada(1, TEL_HOLD_SALIENTE, "900900900", 4, "h@x", 1);
    // The wideband codec is what makes the resumed line show the hd image below instead of
    // en_llamada.
    lineas[1].datos.rtp.codec = CODEC_G722;
    lineas[1].mudo = 1;
    Sonando(2, "600999888", 7, "r@x");
    linea_activa = 2;
    control.RefrescarInterfaz();
    ASSERT_EQ(vista.etiquetas_sk[5], "Conferencia");

    control.OnSK5();

    EXPECT_EQ(lineas[1].estado, TEL_ESTABLECIDA_SALIENTE);
    EXPECT_EQ(lineas[1].mudo, 1); // not changed
    EXPECT_EQ(lineas[2].estado, TEL_LLAMADA_ENTRANTE);
    EXPECT_EQ(motor.De({"quita_hold", "quitar_hold", "contesta"}),
              (std::vector<std::string>{"quita_hold(4,h@x)", "quitar_hold(1)"}));
    ASSERT_EQ(vista.botones_linea.size(), 3u);
    EXPECT_EQ(vista.botones_linea[0].second.imagen, TImagenLinea::hd);
    EXPECT_EQ(vista.botones_linea[1].second.imagen, TImagenLinea::en_llamada);
    EXPECT_EQ(vista.botones_linea[2].second.imagen, TImagenLinea::libre);
    ASSERT_TRUE(Registrado("Pongo la linea activa 1 a TEL_ESTABLECIDA_SALIENTE"));
    EXPECT_FALSE(Registrado("quitar_hold(audio:")); // the conference key does not log it
}

TEST_F(LineasYEspera, ConferenciaConUnaSolaLlamadaLaExplica)
{
    EnLlamada(1, TEL_ESTABLECIDA_SALIENTE, "900900900", 4, "e@x", 1);
    linea_activa = 1;
    control.RefrescarInterfaz();
    // Taken after the refresh, so that an equal count later means that the key repainted nothing.
    const int repintados = vista.pantallas;

    control.OnSK5();

    ASSERT_EQ(vista.mensajes.size(), 1u);
    EXPECT_EQ(vista.mensajes[0].titulo, "Atención");
    // A result of 0 from rfind with position 0 means that the text begins with this sentence; the
    // rest of the message is left unchecked.
    EXPECT_EQ(vista.mensajes[0].texto.rfind("Para iniciar una multiconferencia, llame al primer participante", 0), 0u);
    EXPECT_TRUE(vista.botones_linea.empty());
    EXPECT_EQ(vista.pantallas, repintados);
    EXPECT_TRUE(motor.llamadas.empty());
}

} // namespace
