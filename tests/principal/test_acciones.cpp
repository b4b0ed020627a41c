// The call button: answering the ringing active line, dialling the typed
// number, the marker files read at each press, the caller's name and the
// audio failure boxes.
#include "tests/principal/control_prueba.h"

#include "principal/reglas.h"

#include <filesystem>

namespace {

using Acciones = TPruebaAcciones;

TEST_F(Acciones, BotonDeLlamarMarca)
{
    const int D = TEL_DISPONIBLE, S = TEL_SELECCIONADA, E = TEL_ESTABLECIDA_SALIENTE, R = TEL_ESTABLECIDA_ENTRANTE;
    const char* const sin_lineas = kTextoSinLineas;
    const struct {
        const char* caso;
        int e1, e2, e3, activa;
        const char* tecleado;
        bool privado;
        int r_llama;
        int linea;               // where the call goes; 0 none
        const char* llamada;     // the engine call, "" none
        int estado;              // the line's state afterwards
        const char* estado_texto; // the last status text, "" none
        const char* mensaje;     // the box's text, "" none
    } casos[] = {
        {"libre", D, D, D, 0, "600 11-22-33", false, 3, 1, "llama(1,600112233,0,128)", TEL_LLAMANDO,
         "Llamando al 600112233", ""},
        {"privado", D, D, D, 0, "+34600112233", true, 3, 1, "llama(1,0034600112233,1,128)", TEL_LLAMANDO,
         "Llamando al 0034600112233", ""},
        {"linea seleccionada", D, S, D, 2, "600112233", false, 4, 2, "llama(2,600112233,0,128)", TEL_LLAMANDO,
         "Llamando al 600112233", ""},
        {"en llamada", E, D, D, 1, "900900900", false, 4, 2, "llama(2,900900900,0,128)", TEL_LLAMANDO,
         "Llamando al 900900900", ""},
        {"numero invalido", D, D, D, 0, "1234", false, 3, 0, "", 0, "", "El número que ha marcado es incorrecto"},
        {"sin linea libre", E, R, E, 1, "600112233", false, 3, 0, "", 0, sin_lineas, ""},
        // The refused call is no call being placed: the bar says the registration.
        {"no registrado", D, D, D, 0, "600112233", false, -12, 1, "llama(1,600112233,0,128)", TEL_DISPONIBLE,
         "Registrado con éxito", "ERROR (llama): -12\n"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        // The fixture is set up again for each row, because a placed call leaves its line taken
        // and would change the line the next row gets.
        SetUp();
        motor = TMotorPrueba();
        vista.mensajes.clear();
        vista.estados.clear();
        Estados(c.e1, c.e2, c.e3);
        linea_activa = c.activa;
        vista.numero = wxString::FromUTF8(c.tecleado);
        vista.privado = c.privado;
        // Set only after motor has been replaced by a new TMotorPrueba, which would overwrite it.
        motor.r_llama = c.r_llama;

        control.OnLlamarClick();

        // The whole list is compared, so a second llama fails the row as much as a missing one. An
        // empty string in the table means that no call is expected.
        EXPECT_EQ(motor.De({"llama"}), *c.llamada ? std::vector<std::string>{c.llamada} : std::vector<std::string>{});
        EXPECT_EQ(vista.estados.empty() ? "" : vista.estados.back(), c.estado_texto);
        // An ASSERT, because the lines below index mensajes[0].
        ASSERT_EQ(vista.mensajes.size(), *c.mensaje ? 1u : 0u);
        if (*c.mensaje) {
            EXPECT_EQ(vista.mensajes[0].titulo, "ERROR");
            EXPECT_EQ(vista.mensajes[0].texto, c.mensaje);
            EXPECT_EQ(vista.mensajes[0].botones, TBotonesMensaje::ok);
        }
        // Dialling holds no other line.
        EXPECT_EQ(motor.Cuenta("pon_hold"), 0);
        // Two separate engine calls: poner_hold takes the line number, while pon_hold takes the
        // rio and callid of the call, as the list in ContestaLaLineaActivaQueSuena shows.
        EXPECT_EQ(motor.Cuenta("poner_hold"), 0);
        if (c.e1 == E) {
            EXPECT_EQ(lineas[1].estado, E);
        }
        // Nothing was dialled in these rows, so there is no line to look at and their estado
        // column is not used.
        if (!c.linea)
            continue;
        const TLinea& l = lineas[c.linea];
        EXPECT_EQ(l.estado, c.estado);
        if (c.r_llama > 0) {
            // The dialled line becomes the active one and takes the engine's positive result as
            // its rio. The callid is kept in two places, the line and its datos, and both must
            // agree.
            EXPECT_EQ(linea_activa, c.linea);
            EXPECT_EQ(l.rio, c.r_llama);
            EXPECT_STREQ(l.callid, "saliente@pralix");
            EXPECT_STREQ(l.datos.callid, "saliente@pralix");
            // The expected number comes from ArreglarTelefono, so this checks that the line keeps
            // the normalised form; the literal digits are pinned by the llamada column above.
            EXPECT_STREQ(l.numero, ArreglarTelefono(wxString::FromUTF8(c.tecleado)).utf8_string().c_str());
        } else {
            // After a refusal such as -12 nothing of the attempt may remain: no active line, no
            // rio and no number.
            EXPECT_EQ(linea_activa, 0);
            EXPECT_EQ(l.rio, 0);
            EXPECT_STREQ(l.numero, "");
        }
    }
}

// A local program's request that cannot be dialled shows in the status bar:
// a box per request would let any program stack windows.
TEST_F(Acciones, UnaPeticionLocalRechazadaVaALaBarraSinCaja)
{
    // In the first two rows the engine would accept the call (3), so the refusal comes from the
    // check of the number. The third shows that a trailing newline does not spoil a valid number:
    // 600112233 gets as far as the engine, whose -12 is what the bar shows.
    const struct {
        const char* numero;
        int r_llama;
        const char* estado;
    } casos[] = {
        {"1234", 3, "El número que ha marcado es incorrecto"},
        {"junk\n", 3, "El número que ha marcado es incorrecto"},
        {"600112233\n", -12, "ERROR (llama): -12\n"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.numero);
        vista.mensajes.clear();
        motor.r_llama = c.r_llama;
        control.LlamarPorPeticion(c.numero);
        EXPECT_TRUE(vista.mensajes.empty());
        EXPECT_EQ(vista.estado, c.estado);
        EXPECT_NE(lee_logs_diarios(home.Home()).find("Peticion de llamada rechazada"), std::string::npos);
    }
    // A press of the button still asks with a box.
    control.Llamar("1234");
    EXPECT_EQ(vista.mensajes.size(), 1u);
}

// Selecting a line starts the tone. When the engine refuses the call the line goes back to free,
// not to selected, so the tone has to stop with it.
TEST_F(Acciones, LaLlamadaFallidaDeUnaLineaSeleccionadaCallaElTono)
{
    control.ActivarLinea(1);
    ASSERT_TRUE(control.sonido_tono.sonando);
    vista.numero = "600112233";
    motor.r_llama = -12;
    control.OnLlamarClick();
    EXPECT_EQ(lineas[1].estado, TEL_DISPONIBLE);
    EXPECT_FALSE(control.sonido_tono.sonando);
}

TEST_F(Acciones, ContestaLaLineaActivaQueSuena)
{
    Sonando(1, "600999888", 7, "entrante@x");
    EnLlamada(2, TEL_ESTABLECIDA_SALIENTE, "900900900", 5, "saliente@x", 2);
    lineas[3].estado = TEL_SELECCIONADA;
    control.sonido_ring.sonando = true;
    linea_activa = 1;
    // Moves the clock on after the line began to ring, so that inicio can be seen to be the moment
    // of the answer.
    reloj.PonSegundos(kAhora + 5);
    vista.numero = "123"; // the typed number plays no part

    control.OnLlamarClick();

    // The order matters here: the audio starts first, then the answer goes out, and only after it
    // is the other call put on hold.
    EXPECT_EQ(motor.De({"llama", "audio_comienza", "contesta", "poner_hold", "pon_hold"}),
              (std::vector<std::string>{"audio_comienza(16777343,40000,10000,8,1)", "contesta(7,entrante@x)",
                                        "poner_hold(2)", "pon_hold(5,saliente@x)"}));
    EXPECT_EQ(lineas[1].estado, TEL_ESTABLECIDA_ENTRANTE);
    EXPECT_EQ(lineas[1].audio, 1);
    EXPECT_EQ(lineas[1].inicio, kAhora + 5);
    // The held state keeps the direction of the call: an outgoing one becomes TEL_HOLD_SALIENTE.
    EXPECT_EQ(lineas[2].estado, TEL_HOLD_SALIENTE);
    EXPECT_EQ(lineas[3].estado, TEL_DISPONIBLE);
    EXPECT_FALSE(control.sonido_ring.sonando);
    EXPECT_EQ(linea_activa, 1);
    EXPECT_EQ(vista.estados.back(), "Llamada entrante de 600999888 contestada");
    ASSERT_TRUE(Registrado("Pasamos la linea 2 a HOLD_SALIENTE"));
}

// Llamar with a number behaves like the button: while the active line rings the press answers it,
// and the number given is shown but not dialled.
TEST_F(Acciones, LlamarConUnaLlamadaQueSuenaLaContesta)
{
    Sonando(2, "600999888", 7, "entrante@x");
    linea_activa = 2;
    control.Llamar("600555444");
    EXPECT_EQ(motor.Cuenta("llama("), 0);
    EXPECT_TRUE(motor.Hizo("contesta(7,entrante@x)"));
    EXPECT_EQ(lineas[2].estado, TEL_ESTABLECIDA_ENTRANTE);
    // The number was put in the display; the repaint of the answered call
    // then shows the caller's.
    ASSERT_FALSE(vista.numeros.empty());
    EXPECT_EQ(vista.numeros.front(), "600555444");
    ASSERT_TRUE(Registrado("Llamar: 600555444"));
}

// The line passes to the established state even though contesta returned -21; the result goes to
// the log and no box is shown.
TEST_F(Acciones, UnaRespuestaRechazadaSoloSeRegistra)
{
    Sonando(1, "600999888", 7, "entrante@x");
    linea_activa = 1;
    motor.r_contesta = -21;
    control.OnLlamarClick();
    EXPECT_EQ(lineas[1].estado, TEL_ESTABLECIDA_ENTRANTE);
    EXPECT_TRUE(vista.mensajes.empty());
    ASSERT_TRUE(Registrado("contesta Rio = 7, callid = 'entrante@x' = -21"));
}

TEST_F(Acciones, UnAudioQueNoArrancaNoImpideContestar)
{
    Sonando(1, "600999888", 7, "entrante@x");
    linea_activa = 1;
    motor.r_audio_comienza = -7;
    control.OnLlamarClick();
    EXPECT_EQ(lineas[1].estado, TEL_ESTABLECIDA_ENTRANTE);
    // The line keeps the result of audio_comienza even when it is an error, where an answer with
    // working sound leaves 1.
    EXPECT_EQ(lineas[1].audio, -7);
    EXPECT_TRUE(motor.Hizo("contesta(7,entrante@x)"));
    EXPECT_TRUE(vista.mensajes.empty()) << "the box comes after the answer";
    // The box is queued by the handler and appears only when the pending work is run, which is why
    // the list was still empty just above.
    vista.EjecutarPendientes();
    ASSERT_EQ(vista.mensajes.size(), 1u);
    EXPECT_EQ(vista.mensajes[0].titulo, "Error");
    EXPECT_EQ(vista.mensajes[0].texto, "No se pudo iniciar el dispositivo de entrada de audio (micrófono)");
}

// The caller gives up while the audio box is open: the tick that frees the
// line runs inside the box's loop, and nothing answers a call that is gone.
TEST_F(Acciones, ErrorDeAudioAlContestarYElLlamanteSeVa)
{
    // The two errors give different boxes: -6 asks a yes or no question and -8 has only an OK
    // button, as CajasDeErrorDeAudio checks.
    for (int err : {-6, -8}) {
        SCOPED_TRACE(err);
        Sonando(1, "600999888", 7, "entrante@x");
        EnLlamada(2, TEL_ESTABLECIDA_SALIENTE, "900900900", 5, "saliente@x", 2);
        linea_activa = 1;
        motor.r_audio_comienza = err;
        motor.llamadas.clear();
        vista.mensajes.clear();
        vista.estados.clear();
        vista.al_mostrar = [this] {
            motor.Encola(TickRecibido(), {{RES_PROGRAMA_LLAMADA_CORTADA, 7, Lla(7), 1}});
            control.Tick();
        };

        control.OnLlamarClick();
        vista.EjecutarPendientes();

        EXPECT_EQ(vista.mensajes.size(), 1u);
        EXPECT_EQ(lineas[1].estado, TEL_DISPONIBLE);
        EXPECT_EQ(lineas[1].rio, 0);
        EXPECT_EQ(motor.De({"contesta"}), std::vector<std::string>{"contesta(7,entrante@x)"});
        // Held once, by the answer that went out; the call itself goes on.
        EXPECT_EQ(motor.Cuenta("pon_hold("), 1);
        EXPECT_EQ(lineas[2].estado, TEL_HOLD_SALIENTE);
        EXPECT_EQ(lineas[2].rio, 5);
        // The double space is where the caller's number would be. This text would appear if the
        // status were written after the tick had emptied the line.
        for (const std::string& e : vista.estados)
            EXPECT_NE(e, "Llamada entrante de  contestada");
        vista.al_mostrar = nullptr;
        for (int n = 1; n <= 3; n++)
            LimpiarLinea(n);
        motor.audio[2] = TMotorPrueba::libre;
    }
}

// A missing or empty file leaves the engine untold. Otherwise the value is brought into the range
// 1 to 2: 3 gives 2, while 0, -5 and the unreadable "x" give 1.
TEST_F(Acciones, CanalesDeCapturaEnCadaPulsacion)
{
    const struct {
        const char* contenido; // null: no file
        int canales;           // 0: the engine is not told
    } casos[] = {{nullptr, 0}, {"", 0}, {"3\n", 2}, {"2", 2}, {"1\n", 1}, {"0\n", 1}, {"x\n", 1}, {"-5", 1}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.contenido ? c.contenido : "(none)");
        motor.llamadas.clear();
        // Removes the file of the row before; writing a new one between presses shows that it is
        // read at each press and not just once.
        std::filesystem::remove(home.Preferencias() + kFicheroCanalesIn);
        if (c.contenido)
            Marca(kFicheroCanalesIn, c.contenido);
        control.OnLlamarClick();
        EXPECT_EQ(motor.De({"establecer_canales_in"}),
                  c.canales ? std::vector<std::string>{"establecer_canales_in(" + std::to_string(c.canales) + ")"}
                            : std::vector<std::string>{});
    }
}

// Three presses: without the marker file nothing is recorded, with it both paths are given to the
// engine, and once it is deleted the engine is not told again and keeps the paths it had.
TEST_F(Acciones, LaGrabacionSigueTrasBorrarLaMarca)
{
    vista.numero = "600112233";
    control.OnLlamarClick();
    EXPECT_EQ(motor.Cuenta("grabar_en_fichero"), 0);

    const std::string marca = Marca("grabar.dat");
    control.OnColgarClick();
    vista.numero = "600112233";
    control.OnLlamarClick();
    EXPECT_EQ(motor.grabacion_in, home.Preferencias() + "in.dat");
    EXPECT_EQ(motor.grabacion_out, home.Preferencias() + "out.dat");

    std::filesystem::remove(marca);
    control.OnColgarClick();
    // Empties the list of calls so that the counts below cover the third press alone; grabacion_in
    // is a separate field and survives this.
    motor.llamadas.clear();
    vista.numero = "600112233";
    control.OnLlamarClick();
    EXPECT_EQ(motor.Cuenta("grabar_en_fichero"), 0); // nothing switches it off
    EXPECT_EQ(motor.grabacion_in, home.Preferencias() + "in.dat");
    EXPECT_EQ(motor.Cuenta("llama("), 1);
}

// With Outlook preferred the order is cuenta, outlook, panel; otherwise it is panel, cuenta,
// outlook. The search ends at the first name found, so "cuenta primero" asks the panel only.
// Without the panel nothing is asked, and without configuracion Outlook is left out. A card opens
// only when the name came from Outlook and abrir is set: "preferido sin nombre" falls back to Ana
// and opens none.
TEST_F(Acciones, NombreDelLlamante)
{
    const struct {
        const char* caso;
        bool panel, configuracion, preferido, abrir;
        const char* en_panel;   // "" none
        const char* en_outlook; // "" none
        const char* nombre;
        std::vector<std::string> consultas;
        bool abre;
    } casos[] = {
        {"sin panel", false, true, true, true, "Ana", "Luis", "", {}, false},
        {"outlook preferido", true, true, true, true, "Ana", "Luis", "Luis",
         {"cuenta:600112233", "outlook:600112233"}, true},
        {"preferido sin abrir", true, true, true, false, "Ana", "Luis", "Luis",
         {"cuenta:600112233", "outlook:600112233"}, false},
        {"preferido sin nombre", true, true, true, true, "Ana", "", "Ana",
         {"cuenta:600112233", "outlook:600112233", "panel:600112233"}, false},
        {"cuenta primero", true, true, false, true, "Ana", "Luis", "Ana", {"panel:600112233"}, false},
        {"outlook despues", true, true, false, true, "", "Luis", "Luis",
         {"panel:600112233", "cuenta:600112233", "outlook:600112233"}, true},
        {"sin configuracion", true, false, true, true, "", "Luis", "", {"panel:600112233"}, false},
        {"preferido y nadie", true, true, true, true, "", "", "",
         {"cuenta:600112233", "outlook:600112233", "panel:600112233"}, false},
        {"nadie", true, true, false, true, "", "", "",
         {"panel:600112233", "cuenta:600112233", "outlook:600112233"}, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        vista.consultas.clear();
        vista.abiertos.clear();
        vista.pendientes.clear();
        vista.panel_contactos = c.panel;
        vista.configuracion = c.configuracion;
        vista.outlook_preferido = c.preferido;
        vista.abrir_outlook = c.abrir;
        vista.nombres_panel.clear();
        vista.nombres_outlook.clear();
        if (*c.en_panel)
            vista.nombres_panel["600112233"] = c.en_panel;
        if (*c.en_outlook)
            vista.nombres_outlook["600112233"] = c.en_outlook;

        EXPECT_EQ(control.BuscarNombreLlamante("600112233", 2).utf8_string(), c.nombre);
        EXPECT_EQ(vista.consultas, c.consultas);
        // The card opens only after the handler (the tick) has returned.
        EXPECT_TRUE(vista.abiertos.empty());
        vista.Pendientes();
        // The entry begins with the line number passed to BuscarNombreLlamante, here 2, followed
        // by the caller's number.
        EXPECT_EQ(vista.abiertos, c.abre ? std::vector<std::string>{"2:600112233:0"} : std::vector<std::string>{});
    }
}

TEST_F(Acciones, ElNombreDelContactoQuedaEnLaLlamadaMarcada)
{
    vista.nombres_panel["600112233"] = "Ana María";
    vista.numero = "600 112 233";
    control.OnLlamarClick();
    // The contact is found under 600112233 although the number was typed with spaces, so the
    // lookup uses the normalised number.
    EXPECT_STREQ(lineas[1].quien, "Ana María");

    vista.nombres_panel["600445566"] = std::string(128, 'x'); // does not fit the line
    vista.numero = "600445566";
    control.OnLlamarClick();
    EXPECT_STREQ(lineas[2].quien, "");
}

// Zero and positive results are no error and show nothing, and -9 gets the general text. Only -6
// asks a question, with "no" as the default button, and only the answer "si" opens the browser.
TEST_F(Acciones, CajasDeErrorDeAudio)
{
    const struct {
        int err;
        TRespuestaMensaje respuesta;
        const char* texto; // "" no box
        bool si_no, abre;
    } casos[] = {
        {0, TRespuestaMensaje::ok, "", false, false},
        {1, TRespuestaMensaje::ok, "", false, false},
        {-1, TRespuestaMensaje::ok, "No hay recursos disponibles para el audio", false, false},
        {-8, TRespuestaMensaje::ok, "No se pudo iniciar el dispositivo de salida de audio", false, false},
        {-9, TRespuestaMensaje::ok, "Error desconocido en el audio", false, false},
        {-6, TRespuestaMensaje::no, "El hardware de sonido", true, false},
        {-6, TRespuestaMensaje::si, "El hardware de sonido", true, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.err);
        vista.mensajes.clear();
        navegador.abiertas.clear();
        vista.respuesta = c.respuesta;
        control.DarErrorAudio(c.err);
        EXPECT_TRUE(vista.mensajes.empty()) << "shown after the handler";
        vista.EjecutarPendientes();
        ASSERT_EQ(vista.mensajes.size(), *c.texto ? 1u : 0u);
        if (*c.texto) {
            EXPECT_EQ(vista.mensajes[0].titulo, "Error");
            // rfind with position 0 tests for a prefix, so the table needs just the beginning of a
            // long text.
            EXPECT_EQ(vista.mensajes[0].texto.rfind(c.texto, 0), 0u) << vista.mensajes[0].texto;
            EXPECT_EQ(vista.mensajes[0].botones, c.si_no ? TBotonesMensaje::si_no : TBotonesMensaje::ok);
            EXPECT_EQ(vista.mensajes[0].defecto, c.si_no ? TRespuestaMensaje::no : TRespuestaMensaje::ok);
        }
        ASSERT_EQ(navegador.abiertas.size(), c.abre ? 1u : 0u);
        if (c.abre) {
            // The ampersands on both sides make the match cover the whole value of the parameter,
            // not just its first digits.
            EXPECT_NE(navegador.abiertas[0].find("&usuario=600111111&"), std::string::npos) << navegador.abiertas[0];
            ASSERT_TRUE(Registrado("url = " + navegador.abiertas[0]));
        }
    }
}

} // namespace
