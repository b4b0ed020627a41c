// Soft keys 1 to 4, pick-up, the keypad, the window's keys, paste and the
// delete link.
#include "tests/principal/control_prueba.h"

#include "layouts/vprincipal.h"

#include <wx/defs.h>

namespace {

using Teclado = TPruebaAcciones;

// Presses the phone's keys against an engine and a view that record what reaches them, and checks
// what each press sends, shows and leaves in the lines. A typical test puts a line in a state with
// Sonando or EnLlamada, makes it the active one and calls RefrescarInterfaz, because the soft keys
// choose their action by the label painted in vista.etiquetas_sk. It then calls the control's
// handler and compares motor.llamadas, the display and the global lineas. These outlive a single
// key press, so loops over cases that change them rebuild the fixture or clear them by hand.
TEST_F(Teclado, TeclasDeUnaLlamadaQueSuena)
{
    const struct {
        int tecla;
        const char* etiqueta;
        const char* orden;
    } casos[] = {
        {1, "Buzón", "orden_albuzon(2)"},
        {2, "Desviar", "orden_desviar(2,101)"},
        {3, "Dejar sonando", "orden_nocontestar(2)"},
        {4, "Dar comunicando", "orden_comunicar(2)"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.etiqueta);
        // SetUp runs again by hand for every case, and the engine and the chooser's requests are
        // emptied too: the order left by key 1 would break the exact comparison made for key 2.
        SetUp();
        motor = TMotorPrueba();
        vista.extensiones_pedidas.clear();
        Sonando(2, "600999888", 7, "r@x");
        linea_activa = 2;
        control.RefrescarInterfaz(); // the painter sets the labels the keys act by
        ASSERT_EQ(vista.etiquetas_sk[c.tecla].utf8_string(), c.etiqueta);
        // Slot 0 is a null filler so that the key number indexes its handler directly, as
        // teclas[3] is OnSK3. A case with key 0 would call through a null pointer.
        void (TControlLlamadas::*teclas[])() = {nullptr, &TControlLlamadas::OnSK1, &TControlLlamadas::OnSK2,
                                                &TControlLlamadas::OnSK3, &TControlLlamadas::OnSK4};

        (control.*teclas[c.tecla])();

        EXPECT_EQ(motor.llamadas, std::vector<std::string>{c.orden});
        // Only the divert needs a destination, so key 2 opens the chooser exactly once and the
        // other keys leave the list empty.
        EXPECT_EQ(vista.extensiones_pedidas, c.tecla == 2 ? std::vector<int>{2} : std::vector<int>{});
        EXPECT_EQ(lineas[2].estado, TEL_LLAMADA_ENTRANTE); // the service acts on the order
    }
}

// Covers the ways a soft key ends without an order: the chooser is cancelled, the call ends under
// it, there is no active line, or the label is not one the key knows.
TEST_F(Teclado, DesviarCanceladoOSinLlamada)
{
    Sonando(1, "600999888", 7, "r@x");
    linea_activa = 1;
    control.RefrescarInterfaz();
    // An extension of -1 is the chooser's answer when it is cancelled. The request is still
    // recorded, which shows that the key got as far as asking.
    vista.extension = -1;
    control.OnSK2();
    EXPECT_EQ(vista.extensiones_pedidas, std::vector<int>{1});
    EXPECT_TRUE(motor.llamadas.empty());

    // The call ends while the chooser is open: no order at all.
    vista.extension = 101;
    // The hook runs while OnSK2 waits for the chooser, so the line is free by the time 101 comes
    // back. The handler has to look at the line again after the chooser closes instead of relying
    // on what it saw before.
    vista.durante_extension = [] {
        LimpiarLinea(1);
        linea_activa = 0;
    };
    control.OnSK2();
    EXPECT_TRUE(motor.llamadas.empty());

    // No active line, or another label: nothing.
    motor.llamadas.clear();
    vista.durante_extension = nullptr;
    linea_activa = 0;
    // The label is written by hand so that key 1 has a valid action, leaving the missing active
    // line as the reason why nothing is ordered.
    vista.etiquetas_sk[1] = wxString::FromUTF8("Buzón");
    control.OnSK1();
    control.OnSK2();
    Sonando(1, "600999888", 7, "r@x");
    linea_activa = 1;
    // Now the reverse: a call rings on the active line, but the label matches no action of the
    // key.
    vista.etiquetas_sk[1] = "Otra";
    control.OnSK1();
    EXPECT_TRUE(motor.llamadas.empty());
}

// The caller gives up while the chooser is open, its end freeing the line in
// the chooser's loop, and another call of the account may ring on that line
// at once: the divert was chosen for the call that is gone, and the
// account's order would divert the new one.
TEST_F(Teclado, DesviarYElLlamanteSeVaMientrasSeElige)
{
    for (bool otra : {false, true}) {
        SCOPED_TRACE(otra);
        Sonando(1, "600999888", 7, "r@x");
        linea_activa = 1;
        control.RefrescarInterfaz();
        ASSERT_EQ(vista.etiquetas_sk[2], "Desviar");
        motor.llamadas.clear();
        // Rio 8 is given the same account and call id as the incoming result queued below, so the
        // second call is consistent when Tick handles it.
        motor.rios_prueba[8].nuser = 1;
        motor.rios_prueba[8].callid = "otra@x";
        vista.durante_extension = [&] {
            std::vector<TResultadoGuion> r = {{RES_PROGRAMA_LLAMADA_CORTADA, 7, Lla(7), 1}};
            if (otra)
                r.push_back({RES_PROGRAMA_VIENE_LLAMADA, 8, Lla(8, "otra@x", "600444555"), 1});
            motor.Encola(TickRecibido(), r);
            control.Tick();
        };

        control.OnSK2();

        EXPECT_EQ(motor.Cuenta("orden_desviar"), 0);
        if (otra) {
            ASSERT_EQ(linea_activa, 1);
            EXPECT_EQ(lineas[1].estado, TEL_LLAMADA_ENTRANTE) << "the new call rings on";
            EXPECT_EQ(lineas[1].rio, 8);
        } else {
            EXPECT_EQ(lineas[1].estado, TEL_DISPONIBLE);
        }
        // This loop does not run SetUp again, so the hook, the line and the active line are reset
        // here. Otherwise the second pass would start with leftovers of the first.
        vista.durante_extension = nullptr;
        LimpiarLinea(1);
        linea_activa = 0;
    }
}

// The hold key is a toggle whose label names the next action: "Espera" holds and "-Espera"
// releases. The direction of the call, entrante here, has to survive both changes of state.
TEST_F(Teclado, EsperaAlterna)
{
    EnLlamada(1, TEL_ESTABLECIDA_ENTRANTE, "600999888", 4, "a@x", 1);
    linea_activa = 1;
    control.RefrescarInterfaz();
    ASSERT_EQ(vista.etiquetas_sk[3], "Espera");

    control.OnSK3();
    EXPECT_EQ(lineas[1].estado, TEL_HOLD_ENTRANTE);
    EXPECT_EQ(vista.etiquetas_sk[3], "-Espera");
    ASSERT_TRUE(Registrado("Pongo la linea activa 1 a TEL_HOLD_ENTRANTE"));

    // Mute is set while the call is held, to show that releasing the hold also clears it and the
    // call comes back with its sound on.
    lineas[1].mudo = 1;
    control.OnSK3();
    EXPECT_EQ(lineas[1].estado, TEL_ESTABLECIDA_ENTRANTE);
    EXPECT_EQ(lineas[1].mudo, 0);
    EXPECT_EQ(vista.etiquetas_sk[3], "Espera");
    EXPECT_EQ(motor.llamadas, (std::vector<std::string>{"poner_hold(1)", "pon_hold(4,a@x)", "quita_hold(4,a@x)",
                                                         "quitar_hold(1)"}));

    // A refused half leaves the line and the label as they were.
    motor.r_pon_hold = -1;
    control.OnSK3();
    EXPECT_EQ(lineas[1].estado, TEL_ESTABLECIDA_ENTRANTE);
    EXPECT_EQ(vista.etiquetas_sk[3], "Espera");
}

// Muting a held call takes it off hold. The outgoing direction is kept, so TEL_HOLD_SALIENTE
// becomes TEL_ESTABLECIDA_SALIENTE, and both labels change with a single press.
TEST_F(Teclado, MudoDeUnaLlamadaRetenida)
{
    EnLlamada(1, TEL_HOLD_SALIENTE, "900900900", 4, "h@x", 1);
    linea_activa = 1;
    control.RefrescarInterfaz();
    ASSERT_EQ(vista.etiquetas_sk[3], "-Espera");
    ASSERT_EQ(vista.etiquetas_sk[4], "Mudo");

    control.OnSK4();
    // No quitar_hold(1) is expected: poner_mute(1) already replaces the held state of the line's
    // audio, and a release after it would undo the mute.
    EXPECT_EQ(motor.llamadas, (std::vector<std::string>{"poner_mute(1)", "quita_hold(4,h@x)"}));
    EXPECT_EQ(lineas[1].estado, TEL_ESTABLECIDA_SALIENTE);
    EXPECT_EQ(lineas[1].mudo, 1);
    EXPECT_EQ(vista.etiquetas_sk[3], "Espera");
    EXPECT_EQ(vista.etiquetas_sk[4], "-Mudo");
    // The engine's one state per line: muted (silence sent), no longer held.
    EXPECT_EQ(motor.audio[1], TMotorPrueba::muda);

    motor.llamadas.clear();
    control.OnSK4();
    EXPECT_EQ(motor.llamadas, std::vector<std::string>{"quitar_mute(1)"});
    EXPECT_EQ(lineas[1].estado, TEL_ESTABLECIDA_SALIENTE); // still off hold
    EXPECT_EQ(lineas[1].mudo, 0);
    EXPECT_EQ(vista.etiquetas_sk[4], "Mudo");
    EXPECT_EQ(motor.audio[1], TMotorPrueba::activa);
}

// The mute is asked for before the hold is released, so a refusal stops the key after its first
// call. Were quita_hold sent anyway, the far end would be off hold while the line still says
// TEL_HOLD_ENTRANTE.
TEST_F(Teclado, MudoRechazadoNoCambiaNada)
{
    EnLlamada(1, TEL_HOLD_ENTRANTE, "900900900", 4, "h@x", 1);
    linea_activa = 1;
    control.RefrescarInterfaz();
    motor.r_poner_mute = -1;
    control.OnSK4();
    EXPECT_EQ(motor.llamadas, std::vector<std::string>{"poner_mute(1)"});
    EXPECT_EQ(lineas[1].estado, TEL_HOLD_ENTRANTE);
    EXPECT_EQ(lineas[1].mudo, 0);
    EXPECT_EQ(vista.etiquetas_sk[4], "Mudo");
}

// A pick-up needs an account that is an extension, such as pbxdos.202; a plain number such as
// 600111111 does not count. With none nothing happens, with one it is used without asking, and
// with two the user picks. The extension chosen next, 101, is dialled as **101.
TEST_F(Teclado, Captura)
{
    const struct {
        const char* caso;
        const char* u1;
        const char* u2;
        int elegido, extension;
        std::vector<std::string> lista; // the one-choice dialog's entries; empty: not shown
        std::vector<int> selector;      // accounts the chooser was shown for
        const char* llamada;            // "" none
        int linea;
    } casos[] = {
        {"ninguna extension", "600111111", "600222222", 0, 101, {}, {}, "", 0},
        {"una", "600111111", "pbxdos.202", 0, 101, {}, {2}, "llama(2,**101,0,128)", 2},
        {"dos", "pbxuno.201", "pbxdos.202", 1, 101, {"pbxuno.201", "pbxdos.202 - Recepción"}, {2},
         "llama(2,**101,0,128)", 2},
        {"dos cancelada", "pbxuno.201", "pbxdos.202", -1, 101, {"pbxuno.201", "pbxdos.202 - Recepción"}, {}, "", 0},
        {"selector cancelado", "pbxuno.201", "600222222", 0, -1, {}, {1}, "", 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        SetUp();
        motor = TMotorPrueba();
        vista.listas.clear();
        vista.extensiones_pedidas.clear();
        snprintf(usuario_voip[1], sizeof usuario_voip[1], "%s", c.u1);
        snprintf(usuario_voip[2], sizeof usuario_voip[2], "%s", c.u2);
        // Only account 2 has a name of its own, so its entry reads "pbxdos.202 - Recepción" while
        // account 1 is listed by its user name alone.
        nombre_definido[2] = wxString::FromUTF8("Recepción");
        // The choice is an index into the entries shown, counted from 0: 1 picks pbxdos.202, which
        // is account 2. A -1 cancels, and then the extension chooser is not opened.
        vista.elegido = c.elegido;
        vista.extension = c.extension;

        control.OnCapturarClick();

        if (c.lista.empty()) {
            EXPECT_TRUE(vista.listas.empty());
        } else {
            ASSERT_EQ(vista.listas.size(), 1u);
            EXPECT_EQ(vista.listas[0], c.lista);
            EXPECT_EQ(vista.mensaje_lista, "Seleccione el usuario VoIP que capturará la llamada");
            EXPECT_EQ(vista.titulo_lista, "Atención");
        }
        EXPECT_EQ(vista.extensiones_pedidas, c.selector);
        EXPECT_EQ(motor.De({"llama"}), *c.llamada ? std::vector<std::string>{c.llamada} : std::vector<std::string>{});
        if (c.linea) {
            EXPECT_EQ(linea_activa, c.linea);
            EXPECT_EQ(lineas[c.linea].estado, TEL_LLAMANDO);
            EXPECT_STREQ(lineas[c.linea].numero, "**101");
        }
    }
}

// Keys 0 to 9 are the digits, 10 is "*" and 11 is "#". In an established call the key goes out as
// DTMF and the display stays empty; with no call, while dialling or on hold it is added to the
// display and no tone is sent.
TEST_F(Teclado, TeclasDelTecladoNumerico)
{
    const struct {
        const char* caso;
        int estado; // of the active line 1; 0: no active line
        int tecla;
        const char* pantalla; // the display afterwards
        const char* dtmf;     // "" none
    } casos[] = {
        {"libre", 0, 7, "7", ""},
        {"asterisco", 0, 10, "*", ""},
        {"almohadilla", 0, 11, "#", ""},
        {"llamando", TEL_LLAMANDO, 3, "3", ""},
        {"entrante", TEL_ESTABLECIDA_ENTRANTE, 5, "", "mandar_dtmf(5)"},
        {"saliente", TEL_ESTABLECIDA_SALIENTE, 11, "", "mandar_dtmf(#)"},
        {"retenida", TEL_HOLD_SALIENTE, 0, "0", ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        SetUp();
        motor = TMotorPrueba();
        vista.numero.clear();
        if (c.estado) {
            EnLlamada(1, c.estado, "", 4, "a@x", 1);
            linea_activa = 1;
        }
        control.OnTeclaClick(c.tecla);
        EXPECT_EQ(vista.numero.utf8_string(), c.pantalla);
        EXPECT_EQ(motor.De({"mandar_dtmf"}), *c.dtmf ? std::vector<std::string>{c.dtmf} : std::vector<std::string>{});
    }
}

TEST_F(Teclado, SonidoDeLasTeclas)
{
    // The flag is set directly, without starting a ring, so the stop counted below can only come
    // from the key press.
    control.sonido_ring.sonando = true; // a call rings
    control.OnTeclaClick(5);
    EXPECT_FALSE(control.sonido_ring.sonando);
    EXPECT_GE(sonidos.ring.detenciones, 1);
    EXPECT_EQ(teclas_8k[5].reproducido, 1);
    EXPECT_EQ(teclas_8k[5].bucles, 0);
    EXPECT_EQ(teclas_16k[5].reproducido, 0);

    // The engine's current rate selects the set of samples: 8k before this line and 16k after it.
    // Each check also looks at the other set, which must stay silent.
    motor.frecuencia = 16000;
    control.OnTeclaClick(10);
    EXPECT_EQ(teclas_16k[10].reproducido, 1);
    EXPECT_EQ(teclas_8k[10].reproducido, 0);
    ASSERT_TRUE(Registrado("sonidos_dtmf_16k[10]->Play()"));

    // With the keypad sound off, a key neither plays nor silences the ring, but it still types:
    // one 5 and two presses of "*" give "5**".
    control.sonido_teclado = false;
    control.sonido_ring.sonando = true;
    control.OnTeclaClick(10);
    EXPECT_EQ(teclas_16k[10].reproducido, 1);
    EXPECT_TRUE(control.sonido_ring.sonando);
    EXPECT_EQ(vista.numero, "5**");

    control.OnTeclaClick(12); // no such key
    control.OnTeclaClick(-1);
    EXPECT_EQ(vista.numero, "5**");
}

// The return value, sigue, is false for Enter and for the characters that dial, and true for
// Escape, the erasing keys and letters. Enter returns false even when there is no number to call.
TEST_F(Teclado, TeclasDeLaVentana)
{
    // The character outranks the key code: code '3' with character '#' types "#", not "3". When
    // the character is WXK_NONE the code decides, which is how the numeric keypad's keys are read.
    // Escape hangs up and empties the display during a call, but without one it erases a single
    // digit, 600 to 60.
    const struct {
        const char* caso;
        int codigo, unicode;
        bool en_llamada; // line 1 in a call and active
        const char* antes;
        const char* despues;
        bool sigue;
        const char* llamada; // "" none
    } casos[] = {
        {"intro", WXK_RETURN, WXK_NONE, false, "600112233", "600112233", false, "llama(1,600112233,0,128)"},
        {"intro del teclado", WXK_NUMPAD_ENTER, WXK_NONE, false, "600112233", "600112233", false,
         "llama(1,600112233,0,128)"},
        {"intro sin numero", WXK_RETURN, WXK_NONE, false, "", "", false, ""},
        {"escape cuelga", WXK_ESCAPE, WXK_NONE, true, "600", "", true, "corta(4,a@x)"},
        {"escape borra", WXK_ESCAPE, WXK_NONE, false, "600", "60", true, ""},
        {"retroceso", WXK_BACK, WXK_NONE, false, "600", "60", true, ""},
        {"suprimir", WXK_DELETE, WXK_NONE, false, "6", "", true, ""},
        {"retroceso vacio", WXK_BACK, WXK_NONE, false, "", "", true, ""},
        {"almohadilla por caracter", '3', '#', false, "6", "6#", false, ""},
        {"asterisco por caracter", '8', '*', false, "6", "6*", false, ""},
        {"asterisco por codigo", '*', WXK_NONE, false, "", "*", false, ""},
        {"multiplicar", WXK_NUMPAD_MULTIPLY, WXK_NONE, false, "", "*", false, ""},
        {"cero", '0', '0', false, "1", "10", false, ""},
        {"cero del teclado", WXK_NUMPAD0, WXK_NONE, false, "", "0", false, ""},
        {"nueve del teclado", WXK_NUMPAD9, WXK_NONE, false, "", "9", false, ""},
        {"uno", '1', '1', false, "", "1", false, ""},
        {"letra", 'A', 'a', false, "6", "6", true, ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        SetUp();
        motor = TMotorPrueba();
        control.sonido_teclado = false;
        if (c.en_llamada) {
            EnLlamada(1, TEL_ESTABLECIDA_SALIENTE, "", 4, "a@x", 1);
            linea_activa = 1;
        }
        vista.numero = wxString::FromUTF8(c.antes);
        control.RefrescarInterfaz(); // the call and hang-up buttons follow
        // The number is set before the refresh because the buttons depend on it, and again
        // afterwards so that the key acts on exactly this text whatever the refresh did to the
        // display.
        vista.numero = wxString::FromUTF8(c.antes);

        EXPECT_EQ(control.OnTeclaPulsada(c.codigo, c.unicode), c.sigue);

        EXPECT_EQ(vista.numero.utf8_string(), c.despues);
        EXPECT_EQ(motor.De({"llama", "corta"}),
                  *c.llamada ? std::vector<std::string>{c.llamada} : std::vector<std::string>{});
    }
}

// The ids of keys 1 to 9 are consecutive, so ID_TECLA1 + 8 is key 9. The ids just outside the
// keypad's range must give -1, the value OnTeclaClick ignores.
TEST_F(Teclado, BotonesDelTecladoDeImagen)
{
    const struct {
        int id, tecla;
    } casos[] = {{ID_TECLA1, 1},           {ID_TECLA1 + 8, 9},        {ID_TECLA_ASTERISCO, 10},
                 {ID_TECLA0, 0},           {ID_TECLA_ALMOHADILLA, 11}, {ID_TECLA1 - 1, -1},
                 {ID_TECLA_ALMOHADILLA + 1, -1}};
    for (const auto& c : casos)
        EXPECT_EQ(TeclaDeBoton(c.id), c.tecla) << c.id;
}

// Pasted text is added after what is already typed, keeping digits and a leading "*" and dropping
// spaces, letters, "+", "-" and "#". It is cut to 4095 characters first: 4094 letters followed by
// "12" lose the 2 in the cut and the letters in the filter, which leaves "1".
TEST_F(Teclado, Pegar)
{
    const struct {
        const char* antes;
        std::string pegado;
        std::string despues;
    } casos[] = {
        {"", "+34 600 11 22 33", "34600112233"},
        {"", "*21#", "*21"},
        {"9", "*21", "9*21"}, // a "*" first in the pasted text
        {"", "tel: 600-112-233\n", "600112233"},
        {"", std::string(5000, '7'), std::string(4095, '7')},
        {"", std::string(4094, 'x') + "12", "1"}, // bounded before filtering
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.pegado.substr(0, 20));
        vista.numero = c.antes;
        control.OnPegar(wxString::FromUTF8(c.pegado));
        EXPECT_EQ(vista.numero.utf8_string(), c.despues);
    }
}

// Only the link "borrar" clears the number, and it puts the panel back to "Disponible" with no
// further text.
TEST_F(Teclado, EnlaceBorrar)
{
    vista.numero = "600112233";
    control.OnInfoLinkClick("borrar");
    EXPECT_EQ(vista.numero, "");
    ASSERT_FALSE(vista.info_llamada.empty());
    EXPECT_EQ(vista.info_llamada.back(), (std::pair<std::string, std::string>{"Disponible", ""}));
    EXPECT_EQ(vista.info_adicional.back(), (std::pair<std::string, std::string>{"", ""}));

    vista.numero = "600112233";
    // The counts are taken just before the unknown link is clicked, so even a repaint with the
    // same number would be noticed.
    const size_t numeros = vista.numeros.size();
    const int repintados = vista.pantallas;
    control.OnInfoLinkClick("http://otro");
    EXPECT_EQ(vista.numero, "600112233");
    EXPECT_EQ(vista.numeros.size(), numeros);
    EXPECT_EQ(vista.pantallas, repintados);
}

} // namespace
