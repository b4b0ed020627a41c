// The tick's dispatch over a scripted engine: connection faults, refused and
// accepted registrations, server orders, expired slots and the tick's own
// guards (incoming calls and call results in test_despacho_llamadas.cpp).
#include "base/log.h"
#include "base/servicio.h"
#include "base/soporte.h"
#include "tests/principal/despacho_prueba.h"
#include "tests/support/servicio_prueba.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>

namespace {

// ------------------------------------------------------- connection faults

TEST_F(Despacho, FallosDeConexionNotificanUnaVezCadaTreintaSegundos)
{
    PonLinea(2, TEL_ESTABLECIDA_ENTRANTE, 4, "cid-4", "600555555", 1);
    // The faults fall at 0, 5, 10, 15 and 20 s, inside one thirty-second window, and the last
    // advance leaves the clock at 25 s. One notice is expected but five status texts: only the
    // notice is held back, and the bar is written at each fault.
    for (int i = 0; i < 5; i++) {
        Tick(TickConexion(-14));
        reloj.Avanza(5000);
    }
    EXPECT_EQ(notificador.avisos.size(), 1u);
    EXPECT_EQ(U(notificador.avisos[0].titulo), "Error en Voip Pralix");
    EXPECT_EQ(notificador.avisos[0].segundos, 5);
    EXPECT_EQ(vista.estados.size(), 5u);
    EXPECT_NE(U(vista.estado).find("No se pudo abrir una conexión de red para el SIP"), std::string::npos);
    // A connection fault is not tied to one account, so the three registered marks drop together,
    // and the three lines are drawn as unregistered.
    for (int u = 1; u <= 3; u++)
        EXPECT_EQ(registrado_ok[u], 0) << u;
    EXPECT_FALSE(vista.paginas_habilitadas);
    EXPECT_EQ(U(vista.info_estado), "Registrándose...");
    // The tick's redraw does not paint them back as free.
    for (int n = 1; n <= 3; n++)
        EXPECT_EQ(vista.botones[n].imagen, TImagenLinea::no_registrado) << n;
    // The call keeps its line and slot.
    EXPECT_EQ(lineas[2].estado, TEL_ESTABLECIDA_ENTRANTE);
    // Cuenta is given the beginning of a recorded call, name and open parenthesis, so it counts
    // whatever the arguments are. Zero here means the fault neither hung up the call nor closed
    // its audio.
    EXPECT_EQ(motor.Cuenta("corta("), 0);
    EXPECT_EQ(motor.Cuenta("audio_cierra("), 0);

    // Past 30 s the next fault is notified again.
    reloj.Avanza(10000);
    // The clock now stands 35 s after the first notice (25 s from the loop plus 10 s). The code
    // also differs, -18 against -14, so the status text changes along with the second notice.
    Tick(TickConexion(-18));
    EXPECT_EQ(notificador.avisos.size(), 2u);
    EXPECT_EQ(U(vista.estado), "No se pudo conectar al servidor de SIP");
}

// A fatal fault is handled in two stages. The tick stops the main timer and the accounts' timers
// and queues the rest; the message box and the exit come when the view runs its pending work. A
// box shown inside the tick would run a modal loop with the tick still on the stack.
TEST_F(Despacho, FalloFatalMuestraLaCajaTrasElTickYLuegoSale)
{
    Tick(TickConexion(-20));
    EXPECT_EQ(vista.temporizador_principal_parado, 1);
    for (int u = 1; u <= 3; u++)
        EXPECT_FALSE(vista.temporizadores_usuario[u]) << u;
    EXPECT_TRUE(vista.mensajes.empty()) << "no box inside the tick";
    EXPECT_EQ(vista.salir, 0);

    // Stands in for the event loop getting control back after the tick. The box must already have
    // been shown outside the tick when the exit is asked for, and the exit is asked for once.
    vista.EjecutarPendientes();
    ASSERT_EQ(vista.mensajes.size(), 1u);
    EXPECT_FALSE(vista.mensajes[0].en_tick);
    EXPECT_EQ(U(vista.mensajes[0].titulo), "ERROR");
    EXPECT_EQ(U(vista.mensajes[0].texto),
              "Error de inicialización del SSL (no se pudo verificar el certificado del cliente)");
    EXPECT_EQ(vista.salir, 1);
}

// Code -19 signs in again from inside the tick. That sign-in has to be the tick's last act, since
// a redraw or a blink step after it would paint over the state the sign-in left.
TEST_F(Despacho, ConexionPerdidaVuelveARegistrarSinRepintarDespues)
{
    PonLinea(1, TEL_LLAMADA_ENTRANTE, 2, "cid-2", "600555555");
    Tick(TickConexion(-19));
    EXPECT_EQ(vista.registrar, 1);
    // The view notes its redraw count at the moment Registrar is called; equality with the final
    // count proves that no redraw came later.
    EXPECT_EQ(vista.pantallas, vista.pantallas_al_registrar) << "the tick ends at the sign-in";
    EXPECT_EQ(U(vista.estado), "Se ha perdido la conexión SSL (disconnect)");
    EXPECT_EQ(vista.temporizador_principal_parado, 1);
    // No blink step after it either: the last drawing of line 1 is the unregistered one.
    EXPECT_EQ(vista.botones[1].imagen, TImagenLinea::en_llamada) << "the redraw before Registrar";
    EXPECT_EQ(vista.botones_puestos.size(), 3u);
    EXPECT_EQ(lineas[1].estado, TEL_LLAMADA_ENTRANTE);
}

// --------------------------------------------------------- registrations

TEST_F(Despacho, RegistroRechazadoDeLaCuentaDos)
{
    Registradas({kUno, kDos});
    const int pantallas = vista.pantallas;
    Tick(TickRechazado(2, -403, "! REGISTER: 403 Forbidden"));
    EXPECT_EQ(U(vista.estado), "! REGISTER: 403 Forbidden");
    EXPECT_EQ(registrado_ok[1], 1);
    EXPECT_EQ(registrado_ok[2], 0);
    EXPECT_FALSE(vista.temporizadores_usuario[2]);
    EXPECT_TRUE(vista.temporizadores_usuario[1]);
    ASSERT_EQ(notificador.avisos.size(), 1u);
    EXPECT_EQ(U(notificador.avisos[0].texto), "! REGISTER: 403 Forbidden");
    EXPECT_EQ(notificador.avisos[0].segundos, 10);
    // A refusal stamps the time of the last notice as well. The test does not move the clock, so
    // the stamp must equal the starting time.
    EXPECT_EQ(control.ultima_notificacion, kAhora);
    // Only line 2 (account 2's) is drawn unregistered, and nothing else follows.
    ASSERT_EQ(vista.botones_puestos, std::vector<int>{2});
    EXPECT_EQ(vista.botones[2].imagen, TImagenLinea::no_registrado);
    EXPECT_EQ(vista.botones[2].etiqueta, "L2: 600222222 NO");
    EXPECT_EQ(vista.pantallas, pantallas);
}

// The notice and the status bar may differ. The bar shows the server's text as it came, while a
// -400 notice is reworded to help the user and a -404 notice repeats the server's text. The
// wording is checked against the first row's user and password, which each case sets.
TEST_F(Despacho, TextoDelRechazoSegunLaPrimeraFila)
{
    const struct {
        int evento;
        const char* usuario;
        const char* password;
        const char* texto;
        const char* aviso;
    } casos[] = {
        {-400, "600111222", "1234", "! REGISTER: 400 Bad Request",
         "Error de autenticación. Por favor, recuerde que debe registrarse con su número virtual o su extensión y su "
         "contraseña VoIP, no con su usuario y PIN de la cuenta."},
        {-400, "600111222", "12a4", "! REGISTER: 400 Wrong User/Passwd", "Usuario y/o contraseña incorrectos"},
        {-404, "600111222", "1234", "! REGISTER: 404 Not Found", "! REGISTER: 404 Not Found"},
    };
    for (const auto& c : casos) {
        // Emptied in each round so that the size check counts this refusal alone. The test does
        // not advance the clock between rounds and still expects a notice each time, so refusals
        // do not wait out the thirty seconds that separate the notices of connection faults.
        notificador.avisos.clear();
        vista.filas_usuario[1] = c.usuario;
        vista.filas_password[1] = c.password;
        Tick(TickRechazado(1, c.evento, c.texto));
        ASSERT_EQ(notificador.avisos.size(), 1u) << c.texto;
        EXPECT_EQ(U(notificador.avisos[0].texto), c.aviso) << c.texto;
        EXPECT_EQ(U(vista.estado), c.texto);
    }
}

// The first acceptance after a sign-in does all its work in one tick: it frees the lines, stops
// the dial tone, enables the pages, moves to the keypad, stores the accounts, asks for the web
// data and builds the two links.
TEST_F(Despacho, RegistroAceptadoLimpiaLasLineasLibresYGuardaLasCuentas)
{
    Registradas({kUno});
    // Registradas leaves the account marked as registered, and an acceptance on top of that mark
    // is a mere renewal. Clearing the marks makes the next one count as the first.
    for (int u = 1; u <= 3; u++)
        registrado_ok[u] = 0;
    lineas[1].estado = TEL_NO_REGISTRADO;
    lineas[2].estado = TEL_SELECCIONADA;
    control.sonido_tono.sonando = true;
    // The value the engine holds for the account decides which service the links are built for.
    // With 1 the sign-up link has no q parameter; RegistroConUnaLlamadaEnCursoNoLaToca uses 2 and
    // gets another host and q=1700.
    motor.cual[1] = 1;
    Tick(TickRegistrado(1));

    EXPECT_EQ(registrado_ok[1], 1);
    // This counter follows acceptances and not accounts: in UnaRenovacionNoEsUnaNuevaEntrada two
    // renewals of the same account raise it by two.
    EXPECT_EQ(control.usuarios_registrados, 1);
    for (int n = 1; n <= 3; n++) {
        EXPECT_EQ(lineas[n].estado, TEL_DISPONIBLE) << n;
        EXPECT_TRUE(vista.linea_habilitada[n]) << n;
        EXPECT_EQ(U(vista.nombre_linea[n]), kUno) << n;
    }
    EXPECT_FALSE(control.sonido_tono.sonando) << "the selected line's dial tone";
    EXPECT_EQ(sonidos.Con("tono.DetenerTodos").size(), 1u);
    EXPECT_EQ(U(vista.estado), "Registrado con éxito");
    EXPECT_EQ(U(vista.info_estado), "Registrado con éxito");
    EXPECT_TRUE(vista.paginas_habilitadas);
    EXPECT_EQ(vista.teclado, 1);
    EXPECT_FALSE(vista.capturar);
    EXPECT_EQ(vista.foco, 1);
    EXPECT_EQ(vista.logins_guardados, 1);
    EXPECT_EQ(U(vista.guardados_usuario[1]), kUno);
    EXPECT_EQ(U(vista.guardados_password[1]), "clave1");
    EXPECT_TRUE(vista.guardados_usuario[2].empty());
    // The order is part of the check, because the vectors are compared whole: the readings are
    // reset after the contacts are asked for and before voicemail, history and extensions. A read
    // added or moved in the code has to be added or moved here.
    const std::vector<std::string> lecturas = {"LeerNombreVoip(1)", "LeerContactos(1,600111111,clave1)",
                                               "ReiniciarLecturas(1)", "LeerBuzones(1,600111111,clave1)",
                                               "LeerHistorial(1,600111111,clave1)",
                                               "LeerExtensiones(1,600111111,clave1)"};
    EXPECT_EQ(vista.lecturas, lecturas);
    EXPECT_EQ(U(vista.alta), "https://" + servicio().web_brisanter + "/alta.php?from=app&app=voip_pralix&source=desktop");
    EXPECT_EQ(U(vista.olvido),
              "https://" + servicio().web_brisanter + "/login.php?olvido=1&from=app&app=voip_pralix&source=desktop");
}

// Every renewal of a registration is accepted as the first one was: only
// the first after a sign-in or a fault changes what the user sees or stores,
// and it stores the accounts signed in, not a row typed meanwhile.
TEST_F(Despacho, UnaRenovacionNoEsUnaNuevaEntrada)
{
    const struct {
        const char* nombre;
        std::function<void()> falla; // between two acceptances; empty: none
        bool entrada;                               // the next acceptance runs every step
    } casos[] = {
        {"renovacion", {}, false},
        {"conexion perdida", [this] { Tick(TickConexion(-19)); }, true},
        {"conexion que se reintenta", [this] { Tick(TickConexion(-16)); }, true},
        {"registro rechazado", [this] { Tick(TickRechazado(1, -403, "! REGISTER: 403 Forbidden")); }, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Registradas({kUno});
        // Each round begins with a true first acceptance, so the case is measured against an
        // account that has already gone through all the steps once.
        registrado_ok[1] = 0;
        Tick(TickRegistrado(1));
        // The renewal row leaves the function empty, and calling an empty std::function throws
        // std::bad_function_call, hence the test before the call.
        if (c.falla)
            c.falla();

        // The user picks line 2 and types half a number; the rows change.
        lineas[2].estado = TEL_SELECCIONADA;
        linea_activa = 2;
        control.sonido_tono.sonando = true;
        vista.numero = "60011";
        // The row no longer holds the account that signed in. If the acceptance stored what the
        // row says, "tecleando" would turn up among the saved accounts.
        vista.filas_usuario[1] = "tecleando";
        // The counters are read after the fault and after the user's actions, so the differences
        // below belong to the two acceptances alone.
        const int teclado = vista.teclado, foco = vista.foco, guardados = vista.logins_guardados,
                  paginas = vista.paginas;
        const size_t lecturas = vista.lecturas.size(), estados = vista.estados.size();
        const int registrados = control.usuarios_registrados;

        // Two acceptances in a row. After a fault the first runs every step and the second is
        // already a renewal, so the keypad, the focus and the saved accounts grow by one, although
        // the count of acceptances grows by two.
        Tick(TickRegistrado(1));
        Tick(TickRegistrado(1));

        EXPECT_EQ(registrado_ok[1], 1);
        EXPECT_EQ(control.usuarios_registrados, registrados + 2);
        if (!c.entrada) {
            EXPECT_EQ(vista.teclado, teclado) << "no jump to the keypad";
            EXPECT_EQ(vista.foco, foco) << "no focus grab";
            EXPECT_EQ(vista.paginas, paginas);
            EXPECT_EQ(vista.logins_guardados, guardados) << "login.dat rewritten";
            EXPECT_EQ(vista.lecturas.size(), lecturas) << "web data fetched again";
            EXPECT_EQ(vista.estados.size(), estados) << U(vista.estado);
            EXPECT_EQ(lineas[2].estado, TEL_SELECCIONADA);
            EXPECT_EQ(linea_activa, 2);
            EXPECT_TRUE(control.sonido_tono.sonando) << "the dial tone goes on";
            EXPECT_EQ(U(vista.numero), "60011");
        } else {
            EXPECT_EQ(vista.teclado, teclado + 1);
            EXPECT_EQ(vista.foco, foco + 1);
            EXPECT_EQ(vista.logins_guardados, guardados + 1);
            EXPECT_EQ(U(vista.guardados_usuario[1]), kUno) << "the account signed in, not the row being typed";
            EXPECT_EQ(U(vista.guardados_password[1]), "clave1");
            // Six reads are one full set, as listed in
            // RegistroAceptadoLimpiaLasLineasLibresYGuardaLasCuentas; twelve would mean that the
            // second acceptance had fetched it all again. The assertion also protects the index
            // below, where offset 1 is the contacts read that follows the name read.
            ASSERT_EQ(vista.lecturas.size(), lecturas + 6);
            EXPECT_EQ(vista.lecturas[lecturas + 1], "LeerContactos(1,600111111,clave1)");
            EXPECT_EQ(lineas[2].estado, TEL_DISPONIBLE);
            EXPECT_EQ(U(vista.estado), "Registrado con éxito");
        }
        control.PararRings();
        linea_activa = 0;
    }
}

// A first acceptance normally writes "Registrado con éxito" and frees the lines. With a call in
// progress it must leave that line's state and slot alone and write nothing over the status text,
// while still building the links.
TEST_F(Despacho, RegistroConUnaLlamadaEnCursoNoLaToca)
{
    PonLinea(3, TEL_ESTABLECIDA_SALIENTE, 5, "cid-5", "900900900", 1);
    vista.estados.clear();
    motor.cual[1] = 2;
    registrado_ok[1] = 0; // signed in again, its first acceptance
    Tick(TickRegistrado(1));
    EXPECT_EQ(lineas[3].estado, TEL_ESTABLECIDA_SALIENTE);
    EXPECT_EQ(lineas[3].rio, 5);
    EXPECT_TRUE(vista.estados.empty()) << U(vista.estado);
    EXPECT_EQ(U(vista.alta),
              "https://" + servicio().web_tarvolintesk + "/alta.php?q=1700&from=app&app=voip_pralix&source=desktop");
}

// Rows 1 and 3 carry the same account. The saved list keeps the first of them and leaves place 3
// empty, so a repeated name is stored once and the extension keeps its own place and password.
TEST_F(Despacho, CapturarYCuentasGuardadasConTresFilas)
{
    Registradas({kUno, "centralita.201", kUno});
    // Three rows: lines in account order, a repeated name once.
    linea_a_usuario[1] = 1, linea_a_usuario[2] = 2, linea_a_usuario[3] = 3;
    registrado_ok[1] = 0; // signed in, its first acceptance
    Tick(TickRegistrado(1));
    EXPECT_TRUE(vista.capturar) << "account 2 is an extension";
    EXPECT_EQ(U(vista.guardados_usuario[1]), kUno);
    EXPECT_EQ(U(vista.guardados_usuario[2]), "centralita.201");
    EXPECT_EQ(U(vista.guardados_password[2]), "clave2");
    EXPECT_TRUE(vista.guardados_usuario[3].empty());
}

TEST_F(Despacho, RegistroQuePideElRegistroRemoto)
{
    // The support state and the log's MAC are reached through free functions and are not members
    // of the fixture, so the test clears them before it starts and again at the end, to keep them
    // from the tests that follow.
    soporte_olvida();
    pon_mac_log("");
    Tick(TickRegistrado(1, true));
    {
        // The end time of the remote log is read under the log's own mutex. The inner block
        // releases it before dame_fecha_log is called, since a std::mutex must not be locked twice
        // by one thread.
        std::lock_guard<std::mutex> g(log_cerrojo());
        EXPECT_GT(fin_log_remoto, kAhora) << "switched on with the configured pair";
    }
    EXPECT_NE(std::string(dame_fecha_log()).find("[MAC="), std::string::npos);
    soporte_olvida();
    pon_mac_log("");
}
// ------------------------------------------------------------ server orders

TEST_F(Despacho, OrdenesEligenLaLineaExacta)
{
    const struct {
        int res;
        const char* ref;
        const char* user;
        const char* refs[4];
        int linea; // 0: none
        const char* llamada; // the engine call its handler makes on the line
    } casos[] = {
        {RES_PROGRAMA_VIENE_CORTA_EN_NOTIFY, "51234", kUno, {"", "50000", "51234", ""}, 2, "corta(2,cid-2)"},
        {RES_PROGRAMA_VIENE_CORTA_EN_NOTIFY, "5123", kUno, {"", "50000", "51234", ""}, 0, nullptr},
        {RES_PROGRAMA_VIENE_CORTA_EN_NOTIFY, "51234", kDos, {"", "50000", "51234", ""}, 0, nullptr},
        {RES_PROGRAMA_VIENE_CORTA_EN_NOTIFY, "", kUno, {"", "50000", "", ""}, 2, "corta(2,cid-2)"},
        {RES_PROGRAMA_VIENE_CONTESTA_EN_NOTIFY, "51234", kUno, {"", "51234", "", ""}, 1, "contesta(1,cid-1)"},
        {RES_PROGRAMA_VIENE_HOLD_EN_NOTIFY, "51234", kUno, {"", "", "", "51234"}, 3, "pon_hold(3,cid-3)"},
        {RES_PROGRAMA_VIENE_MUTE_EN_NOTIFY, "51234", kUno, {"", "", "51234", ""}, 2, "poner_mute(2)"},
    };
    for (const auto& c : casos) {
        Registradas({kUno});
        motor.llamadas.clear();
        // Line, slot and Call-ID carry the same digit, so the text of the recorded engine call
        // shows which line was chosen. The states differ because answering needs a ringing line,
        // while hold and mute are tried on answered ones.
        PonLinea(1, TEL_LLAMADA_ENTRANTE, 1, "cid-1", "600000001");
        PonLinea(2, TEL_ESTABLECIDA_ENTRANTE, 2, "cid-2", "600000002", 2);
        PonLinea(3, TEL_ESTABLECIDA_SALIENTE, 3, "cid-3", "600000003", 3);
        for (int n = 1; n <= 3; n++)
            snprintf(lineas[n].ref, sizeof lineas[n].ref, "%s", c.refs[n]);
        // No line is active at the start, so finding the ordered line active afterwards can only
        // come from the order itself.
        linea_activa = 0;
        motor.ref_notify = c.ref;
        motor.user_notify = c.user;
        Resultado(c.res, 0);
        const std::string caso = std::to_string(c.res) + " '" + c.ref + "' " + c.user;
        if (!c.linea) {
            EXPECT_TRUE(motor.llamadas.empty()) << caso;
            continue;
        }
        EXPECT_TRUE(motor.Hubo(c.llamada)) << caso;
        // A hang-up order ends with the line free. The other orders work on a call that goes on,
        // and they make its line the active one.
        if (c.res == RES_PROGRAMA_VIENE_CORTA_EN_NOTIFY)
            EXPECT_EQ(lineas[c.linea].estado, TEL_DISPONIBLE) << caso;
        else
            EXPECT_EQ(linea_activa, c.linea) << caso;
    }
}

TEST_F(Despacho, OrdenDeLlamarUsaLaPrimeraLineaLibreDelUsuario)
{
    Registradas({kUno, kDos});
    lineas[2].estado = TEL_ESTABLECIDA_ENTRANTE;
    motor.user_notify = kDos;
    motor.tel_notify = "900900900";
    Resultado(RES_PROGRAMA_VIENE_LLAMADA_EN_NOTIFY, 0);
    EXPECT_EQ(linea_activa, 0) << "line 2, account 2's only line, is in a call";
    EXPECT_EQ(motor.Cuenta("llama("), 0);
    lineas[2].estado = TEL_SELECCIONADA;
    Resultado(RES_PROGRAMA_VIENE_LLAMADA_EN_NOTIFY, 0);
    // The text is left open after the number because the recorded call has more arguments. A count
    // of exactly one also confirms that the earlier order, refused for want of a line, was not
    // kept and dialled later.
    EXPECT_EQ(motor.Cuenta("llama(2,900900900"), 1);
}

// ------------------------------------------------- expired slots and redraw

TEST_F(Despacho, TresRiosVencidosEnUnTick)
{
    PonLinea(1, TEL_LLAMANDO, 1, "a", "900000001");
    PonLinea(2, TEL_ESTABLECIDA_SALIENTE, 2, "b", "900000002", 1);
    PonLinea(3, TEL_ESTABLECIDA_ENTRANTE, 3, "c", "600000003", 2);
    // The second argument of Tick lists the results of expired slots as code, slot and record. All
    // three must be handled in this one tick, in list order: status 0 belongs to slot 1 and status
    // 2 to slot 3.
    Tick(TickVacio(), {{RES_PROGRAMA_NO_CONTESTA, 1, {}},
                       {RES_PROGRAMA_LLAMADA_CORTADA_MAXTIME, 2, {}},
                       {RES_PROGRAMA_LLAMADA_CORTADA_NO_ACK, 3, {}}});
    for (int n = 1; n <= 3; n++)
        EXPECT_EQ(lineas[n].estado, TEL_DISPONIBLE) << n;
    ASSERT_GE(vista.estados.size(), 3u);
    EXPECT_EQ(U(vista.estados[0]), "900000001 no contesta");
    EXPECT_EQ(U(vista.estados[2]), "600000003 cuelga por no ACK");
}

// On a tick with nothing received, two separate things may be drawn. Answered and held calls
// repaint the screen for their timers; ringing and held lines redraw their button to blink. A held
// line therefore does both, and a line that is dialling or selected does neither.
TEST_F(Despacho, TickVacioRepintaLlamadasYParpadea)
{
    const int estados[] = {TEL_LLAMADA_ENTRANTE, TEL_ESTABLECIDA_ENTRANTE, TEL_LLAMANDO, TEL_ESTABLECIDA_SALIENTE,
                           TEL_HOLD_ENTRANTE, TEL_HOLD_SALIENTE, TEL_SELECCIONADA};
    for (int e : estados) {
        Registradas({kUno});
        lineas[2].estado = e;
        vista.botones_puestos.clear();
        const int antes = vista.pantallas;
        Tick(TickVacio());
        const bool repinta = e == TEL_ESTABLECIDA_ENTRANTE || e == TEL_ESTABLECIDA_SALIENTE ||
                             e == TEL_HOLD_ENTRANTE || e == TEL_HOLD_SALIENTE;
        const bool parpadea = e == TEL_LLAMADA_ENTRANTE || e == TEL_HOLD_ENTRANTE || e == TEL_HOLD_SALIENTE;
        EXPECT_EQ(vista.pantallas - antes, repinta ? 1 : 0) << e;
        EXPECT_EQ(vista.botones_puestos, parpadea ? std::vector<int>{2} : std::vector<int>{}) << e;
    }
    // A tick that received a message does not repaint for the timers.
    lineas[2].estado = TEL_ESTABLECIDA_ENTRANTE;
    const int antes = vista.pantallas;
    Tick(TickRecibido(0));
    EXPECT_EQ(vista.pantallas - antes, 1) << "only the redraw of a result that is not an event";
}

// "Registrándose..." tells of a sign-in or of one after a fault; a renewal's
// REGISTER and its acceptance leave the bar as it was.
TEST_F(Despacho, SoloUnaEntradaDiceRegistrandose)
{
    const struct {
        const char* nombre;
        std::function<void()> antes; // after the first acceptance; empty: nothing
        bool registrandose;
    } casos[] = {
        {"entrada", [] { registrado_ok[1] = 0; }, true},
        {"renovacion", {}, false},
        {"tras un fallo de conexion", [this] { Tick(TickConexion(-16)); }, true},
        {"tras un rechazo", [this] { Tick(TickRechazado(1, -403, "! REGISTER: 403 Forbidden")); }, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Registradas({kUno});
        registrado_ok[1] = 0;
        Tick(TickRegistrado(1));
        // Checks the starting point: without this text in the bar, the renewal case could pass
        // while comparing against something else.
        ASSERT_EQ(U(vista.estado), "Registrado con éxito");
        if (c.antes)
            c.antes();
        const std::string antes = U(vista.estado);
        const size_t estados = vista.estados.size();

        // Describes a tick in which the engine sent one REGISTER, for account 1, with no answer
        // yet. The answer comes in the next tick.
        TTickSip pedido;
        pedido.pedidos = 1;
        pedido.pedido[1] = true;
        Tick(pedido);
        Tick(TickRegistrado(1));
        if (c.registrandose) {
            // Exactly two texts, one for the request and one for the acceptance. Asserting the
            // size first keeps the two indexed reads inside the vector.
            ASSERT_EQ(vista.estados.size(), estados + 2);
            EXPECT_EQ(vista.estados[estados], "Registrándose...");
            EXPECT_EQ(vista.estados[estados + 1], "Registrado con éxito");
        } else {
            EXPECT_EQ(vista.estados.size(), estados) << U(vista.estado);
            EXPECT_EQ(U(vista.estado), antes);
        }
    }

    // Account 2 signs in while account 1 renews: the sign-in is told.
    Registradas({kUno, kDos});
    // Only account 2 loses its mark, so the same tick carries a renewal and a sign-in. One account
    // still waiting to sign in is enough for the text to be shown.
    registrado_ok[2] = 0;
    TTickSip ambos;
    ambos.pedidos = 2;
    ambos.pedido[1] = ambos.pedido[2] = true;
    Tick(ambos);
    EXPECT_EQ(U(vista.estado), "Registrándose...");
}

// A refused version asks for the exit and does not cut the tick short. The engine's turn still
// runs, so code after the version check must be able to work with the exit already requested.
TEST_F(Despacho, VersionRechazadaSale)
{
    control.versiones_ok = false;
    Tick(TickVacio());
    EXPECT_EQ(vista.salir, 1);
    EXPECT_EQ(motor.ticks, 1) << "the rest of the tick still runs";
}

// ---------------------------------------------------------- lost devices

TEST_F(Despacho, DispositivoPerdidoSeAvisaUnaVezPorPerdida)
{
    const std::string entrada = "Error de audio: se ha perdido el dispositivo de entrada \"hw:1,0\" (No such device)";
    const std::string salida =
        "Error de audio: se ha perdido el dispositivo de salida \"default\" (Input/output error)";
    // Keeps just the audio errors from the status history, since other texts may be written there
    // too. rfind with position 0 can match only at the start of the string, so it works as a
    // prefix test.
    auto avisos = [this] {
        std::vector<std::string> r;
        for (const auto& e : vista.estados)
            if (U(e).rfind("Error de audio", 0) == 0)
                r.push_back(U(e));
        return r;
    };
    Tick(TickVacio());
    EXPECT_TRUE(avisos().empty()) << "devices working";

    // Capture lost: once, however many ticks the report stays.
    motor.PierdeDispositivo(true, "hw:1,0", "No such device");
    for (int i = 0; i < 5; i++)
        Tick(TickVacio());
    EXPECT_EQ(avisos(), std::vector<std::string>{entrada});
    EXPECT_EQ(U(vista.estado), entrada);

    // Playback lost as well: its own text, once; capture not again.
    motor.PierdeDispositivo(false, "default", "Input/output error");
    // The tick that first sees the playback loss is one that received a message, so the notice
    // does not depend on the tick being idle. The empty tick after it must not repeat the text.
    Tick(TickRecibido(0));
    Tick(TickVacio());
    EXPECT_EQ(avisos(), (std::vector<std::string>{entrada, salida}));

    // Opened anew, then capture lost again: shown again.
    motor.RecuperaDispositivos();
    // This tick lets the control see the devices working again before the next loss. Recovery
    // itself shows nothing, so the count stays at two.
    Tick(TickVacio());
    EXPECT_EQ(avisos().size(), 2u);
    motor.PierdeDispositivo(true, "hw:1,0", "No such device");
    Tick(TickVacio());
    Tick(TickVacio());
    EXPECT_EQ(avisos(), (std::vector<std::string>{entrada, salida, entrada}));

    // Both lost in one tick: one text naming both.
    motor.RecuperaDispositivos();
    Tick(TickVacio());
    motor.PierdeDispositivo(true, "hw:1,0", "No such device");
    motor.PierdeDispositivo(false, "default", "Input/output error");
    Tick(TickVacio());
    Tick(TickVacio());
    // The earlier three plus one: two devices lost together make a single joined text, capture
    // first, and the second tick adds no other. The assertion comes before back(), which needs a
    // vector that is not empty.
    ASSERT_EQ(avisos().size(), 4u);
    EXPECT_EQ(avisos().back(), entrada + " - " + salida);
}

// --------------------------------------------------------------- re-entry

TEST_F(Despacho, UnTickDentroDeOtroNoHaceNada)
{
    // The function queued with the tick runs while the engine is inside it, so this calls the
    // control's tick from within itself. The engine's count staying at 1 shows that the inner call
    // returned before reaching the engine.
    motor.Encola(TickVacio(), {}, [this] { control.Tick(); });
    control.Tick();
    EXPECT_EQ(motor.ticks, 1);
    // A box asked for outside a tick shows at once.
    control.Avisar("ERROR", "fuera");
    ASSERT_EQ(vista.mensajes.size(), 1u);
    EXPECT_FALSE(vista.mensajes[0].en_tick);
}

// Boxes asked for during a tick are queued and shown afterwards in the order they were asked for.
// By then the tick's guard must be released, because each box's modal loop lets the timer fire
// again.
TEST_F(Despacho, LasCajasEsperanAlFinDelTickEnOrden)
{
    // A box whose modal loop runs the timer again: the tick runs then, not nested.
    vista.al_mostrar = [this] { control.Tick(); };
    motor.Encola(TickVacio(), {}, [this] {
        control.Avisar("ERROR", "uno");
        control.Avisar("ERROR", "dos");
    });
    control.Tick();
    // The tick has returned and still nothing is on screen: the boxes wait for the view's pending
    // work, not just for the last step of the tick.
    EXPECT_TRUE(vista.mensajes.empty());
    vista.EjecutarPendientes();
    ASSERT_EQ(vista.mensajes.size(), 2u);
    EXPECT_EQ(U(vista.mensajes[0].texto), "uno");
    EXPECT_EQ(U(vista.mensajes[1].texto), "dos");
    EXPECT_FALSE(vista.mensajes[0].en_tick);
    EXPECT_FALSE(vista.mensajes[1].en_tick);
    EXPECT_EQ(motor.ticks, 3) << "each box's loop ticked once, after the first tick";
}

} // namespace
