// The tick's dispatch over a scripted engine: incoming calls and the
// results of calls.
#include "tests/principal/despacho_prueba.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// --------------------------------------------------------- incoming calls

TEST_F(Despacho, EntranteSuenaYSeNotifica)
{
    // The panel's name for this number and the name that comes with the call, "Servicio", differ
    // on purpose. The line and the texts must show the panel's.
    vista.nombres_panel["600111222"] = "Ana Ruiz";
    motor.rios_prueba[3].dnis = "911222333";
    motor.rios_prueba[3].ext = "201";
    datos_llamada lla = Lla(3, "cid-3", "600111222", "Servicio");
    snprintf(lla.dnis, sizeof lla.dnis, "911222333");
    snprintf(lla.ext, sizeof lla.ext, "201");
    motor.rios_prueba[3].nuser = 1;
    Resultado(RES_PROGRAMA_VIENE_LLAMADA, 3, lla);

    EXPECT_EQ(lineas[1].estado, TEL_LLAMADA_ENTRANTE);
    EXPECT_STREQ(lineas[1].callid, "cid-3");
    EXPECT_EQ(lineas[1].rio, 3);
    EXPECT_STREQ(lineas[1].numero, "600111222");
    EXPECT_STREQ(lineas[1].quien, "Ana Ruiz");
    EXPECT_STREQ(lineas[1].datos.datos.ani, "600111222");
    EXPECT_EQ(linea_activa, 1);
    EXPECT_EQ(U(vista.estado), "Llamada entrante de 600111222 - Ana Ruiz");
    ASSERT_EQ(notificador.avisos.size(), 1u);
    // The notice carries more than the status bar: the number that was dialled and the extension
    // are added after the caller. As the notice was shown, the window is not brought to the front.
    EXPECT_EQ(U(notificador.avisos[0].texto), "Llamada entrante de 600111222 - Ana Ruiz - Vía: 911222333 - Ext: 201");
    EXPECT_EQ(vista.al_frente, 0);
    EXPECT_EQ(sonidos.Reproducidos(), std::vector<std::string>{"ring.Reproducir(bucle)"});
    EXPECT_EQ(motor.Cuenta("corta("), 0);
}

TEST_F(Despacho, EntranteSinNotificacionTraeLaVentana)
{
    const struct {
        // The window comes to the front unless the notice is both enabled and really shown. The
        // first row has notices turned off, the second has them on but the notifier reports that
        // nothing appeared, and only the third leaves the window where it is.
        bool activadas, mostrada;
        int al_frente;
    } casos[] = {{false, true, 1}, {true, false, 1}, {true, true, 0}};
    int rio = 1;
    for (const auto& c : casos) {
        Registradas({kUno});
        vista.al_frente = 0;
        vista.notificaciones = c.activadas;
        notificador.mostrada = c.mostrada;
        // Each round uses a new slot and Call-ID, so the call cannot be taken for the one before.
        // The temporary string behind c_str() lives until this whole statement ends, which is long
        // enough for the call.
        Entrante(rio, ("cid-" + std::to_string(rio)).c_str(), "600111222");
        EXPECT_EQ(vista.al_frente, c.al_frente) << c.activadas << c.mostrada;
        rio++;
    }
}

TEST_F(Despacho, EntranteSinLineaLibreSeCorta)
{
    // The three lines are busy in three different ways, answered, held and dialling, and none of
    // them may be given to the new call.
    PonLinea(1, TEL_ESTABLECIDA_ENTRANTE, 1, "a", "600000001", 1);
    PonLinea(2, TEL_HOLD_SALIENTE, 2, "b", "600000002", 2);
    PonLinea(3, TEL_LLAMANDO, 3, "c", "600000003");
    const int pantallas = vista.pantallas;
    // The slot and the record hold different Call-IDs so that the check can tell them apart. The
    // hang-up has to use the slot's one.
    motor.rios_prueba[4].callid = "cid-slot-4";
    datos_llamada lla = Lla(4, "cid-lla", "600111222");
    snprintf(lla.dnis, sizeof lla.dnis, "911222333");
    motor.rios_prueba[4].nuser = 1;
    Resultado(RES_PROGRAMA_VIENE_LLAMADA, 4, lla);
    EXPECT_TRUE(motor.Hubo("corta(4,cid-slot-4)"));
    EXPECT_EQ(U(vista.estado), "No hay suficientes líneas para establecer la nueva llamada");
    ASSERT_EQ(notificador.avisos.size(), 1u);
    EXPECT_EQ(U(notificador.avisos[0].texto), "Llamada entrante de 600111222 - Vía: 911222333 - No hay suficientes "
                                              "líneas para establecer la nueva llamada");
    // The redraw count does not move: a call refused for lack of a line ends the tick before its
    // usual repaint, and it leaves nothing in the history.
    EXPECT_EQ(vista.pantallas, pantallas) << "the tick ends";
    EXPECT_TRUE(vista.historial.empty());
}

TEST_F(Despacho, SinRioConElLlamanteSeAvisaSinCortar)
{
    for (int n = 1; n <= 3; n++)
        PonLinea(n, TEL_ESTABLECIDA_ENTRANTE, n, "x", "600000000", n);
    // Slot 0 means that the engine had no slot for this call either. There is nothing to hang up,
    // and the record serves only to name the caller in the notice.
    datos_llamada lla = Lla(0, "", "600111222");
    Resultado(RES_PROGRAMA_SIN_RIO, 0, lla);
    EXPECT_EQ(motor.Cuenta("corta("), 0) << "the stack answered 486";
    EXPECT_EQ(U(vista.estado), "No hay suficientes líneas para establecer la nueva llamada");
    ASSERT_EQ(notificador.avisos.size(), 1u);
    EXPECT_EQ(U(notificador.avisos[0].texto),
              "Llamada entrante de 600111222 - No hay suficientes líneas para establecer la nueva llamada");
    // A stale record naming a slot a line holds changes nothing.
    Resultado(RES_PROGRAMA_SIN_RIO, 0, Lla(2, "x", "600111222"));
    EXPECT_EQ(lineas[2].estado, TEL_ESTABLECIDA_ENTRANTE);
}

// Do not disturb hangs up the call without ringing, without a notice and without leaving a line
// taken. The half-typed number must survive, as must anything else the user was doing on a line
// that never showed the call.
TEST_F(Despacho, NoMolestarCuelgaConElCallIdDeLaLlamada)
{
    no_molestar = 1;
    vista.numero = "6001"; // half typed: the refused call was never shown
    Entrante(6, "cid-6", "600111222");
    EXPECT_EQ(U(vista.numero), "6001");
    EXPECT_TRUE(motor.Hubo("corta(6,cid-6)"));
    EXPECT_EQ(lineas[1].estado, TEL_DISPONIBLE);
    EXPECT_TRUE(sonidos.Reproducidos().empty());
    EXPECT_TRUE(notificador.avisos.empty());
    // The history is asked, and gets no number, so it adds nothing.
    ASSERT_EQ(vista.historial.size(), 1u);
    EXPECT_EQ(vista.historial[0].numero, "");
}

// One call ends while another line still rings: that ring goes on.
TEST_F(Despacho, OtraLineaSigueSonandoAlAcabarUnaLlamada)
{
    // The two endings, by the far end and by the user, must leave the same sound behind. The third
    // row is the opposite case, in which no line rings any more and silence is right.
    const struct {
        const char* nombre;
        bool otra_suena;
        std::function<void()> acaba;
    } casos[] = {
        {"el llamante se va", true, [this] { Resultado(RES_PROGRAMA_LLAMADA_CORTADA, 1); }},
        {"el usuario cuelga esa linea", true, [this] { control.ColgarLinea(1); }},
        {"ninguna otra suena", false, [this] { Resultado(RES_PROGRAMA_LLAMADA_CORTADA, 1); }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Registradas({kUno});
        linea_activa = 0;
        Entrante(1, "cid-1", "600111222");
        if (c.otra_suena)
            Entrante(2, "cid-2", "600333444");
        ASSERT_TRUE(control.sonido_ring.sonando);
        sonidos.diario.clear();
        c.acaba();
        EXPECT_EQ(lineas[1].estado, TEL_DISPONIBLE);
        EXPECT_EQ(control.sonido_ring.sonando, c.otra_suena);
        EXPECT_EQ(sonidos.Reproducidos(),
                  c.otra_suena ? std::vector<std::string>{"ring.Reproducir(bucle)"} : std::vector<std::string>{});
        control.PararRings();
    }
}

TEST_F(Despacho, EntranteMientrasSeHablaPitaYNoRetiene)
{
    PonLinea(1, TEL_ESTABLECIDA_SALIENTE, 1, "cid-1", "900900900", 1);
    linea_activa = 1;
    Entrante(2, "cid-2", "600111222");
    EXPECT_EQ(linea_activa, 2);
    EXPECT_EQ(lineas[2].estado, TEL_LLAMADA_ENTRANTE);
    EXPECT_EQ(lineas[1].estado, TEL_ESTABLECIDA_SALIENTE);
    // Two engine calls have hold in their name, and neither may happen: being told of a second
    // call does not put the first on hold.
    EXPECT_EQ(motor.Cuenta("pon_hold("), 0);
    EXPECT_EQ(motor.Cuenta("poner_hold("), 0);
    EXPECT_EQ(sonidos.Reproducidos(), std::vector<std::string>{"beepbeep.Reproducir(una)"});
}

// ------------------------------------------------------------ call results

TEST_F(Despacho, LlamadasFallidas)
{
    // The status text depends on the code, yet the call information reads "Ocupado" in all four
    // cases, even where the status says that nobody answers.
    const struct {
        int res;
        const char* texto;
    } casos[] = {
        {-486, "900900900 Ocupado"},
        {-603, "900900900 no contesta"},
        {RES_PROGRAMA_SDP_INSERVIBLE, "No aceptado aquí"},
        {-404, "No encontrado"},
    };
    for (const auto& c : casos) {
        Registradas({kUno});
        sonidos.diario.clear();
        vista.historial.clear();
        control.PararRings();
        PonLinea(1, TEL_LLAMANDO, 5, "cid-5", "900900900", 2);
        linea_activa = 1;
        // The ring-back is marked as sounding, as it would be while the far end rings, so the
        // failure has something to stop. The diary is cleared again after this because stopping
        // the rings and preparing the line may have written to it.
        control.sonido_180.sonando = true;
        sonidos.diario.clear();
        Resultado(c.res, 5);
        EXPECT_EQ(U(vista.estado), c.texto) << c.res;
        EXPECT_EQ(U(vista.info_estado), "Ocupado") << c.res;
        EXPECT_EQ(lineas[1].estado, TEL_DISPONIBLE) << c.res;
        EXPECT_EQ(linea_activa, 0) << c.res;
        EXPECT_TRUE(vista.numero.empty());
        // Channel 2 is the audio that PonLinea gave the line. A failed call may already have had
        // audio from before the answer, and it has to be closed with the line.
        EXPECT_TRUE(motor.Hubo("audio_cierra(2)")) << c.res;
        ASSERT_EQ(vista.historial.size(), 1u);
        EXPECT_EQ(vista.historial[0].numero, "900900900");
        // The full sequence, in order: the ring-back is stopped, its tone file is loaded and the
        // busy tone plays once. The filter "." fits every entry of the form name.action, so an
        // extra sound would make this fail.
        const std::vector<std::string> esperado = {"180.DetenerTodos", "180.Cargar(tono_8k.wav)",
                                                   "busy.Reproducir(una)"};
        EXPECT_EQ(sonidos.Con("."), esperado) << c.res;
    }
}

// Line 1's call fails, rings or is answered while line 2 rings: line 2's
// ring goes on (the short beep once line 1 is in a call).
TEST_F(Despacho, OtraLineaSigueSonandoTrasUnResultado)
{
    const struct {
        const char* nombre;
        int res;
        const char* suena; // what sounds after
    } casos[] = {
        {"ocupado", -486, "ring"},
        {"no encontrado", -404, "ring"},
        {"no disponible", -503, "ring"},
        {"180 otra vez", RES_PROGRAMA_LLAMANDO, "ring"},
        {"183 con medios", RES_PROGRAMA_LLAMANDO_CON_SONIDO, "ring"},
        {"contestada", RES_PROGRAMA_CONTESTADO, "beepbeep"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Registradas({kUno});
        control.PararRings();
        PonLinea(1, TEL_LLAMANDO, 5, "cid-5", "900900901");
        linea_activa = 1;
        Entrante(2, "cid-2", "600111222");
        ASSERT_TRUE(control.sonido_ring.sonando);
        sonidos.diario.clear();
        // The same media are passed in every case, though they matter only where audio starts:
        // early media and the answer. The engine then returns channel 2.
        datos_llamada medios{};
        medios.rtp.otro_rtp_puerto = 30000;
        motor.r_audio_comienza = 2;
        Resultado(c.res, 5, medios);
        EXPECT_EQ(lineas[2].estado, TEL_LLAMADA_ENTRANTE);
        const bool ring = std::string(c.suena) == "ring";
        EXPECT_EQ(control.sonido_ring.sonando, ring);
        EXPECT_FALSE(control.sonido_busy.sonando) << "the busy tone would cut the ring";
        EXPECT_FALSE(control.sonido_180.sonando);
        if (ring) {
            // This loop does not ask that the ring be started again. It accepts a ring that simply
            // goes on, and demands only that anything played is the looped ring.
            for (const std::string& r : sonidos.Reproducidos())
                EXPECT_EQ(r, "ring.Reproducir(bucle)");
        } else {
            EXPECT_EQ(sonidos.Reproducidos(), std::vector<std::string>{"beepbeep.Reproducir(una)"});
        }
        control.PararRings();
        linea_activa = 0;
    }
}

// This result says the call is still unanswered. The screen is repainted, but an empty diary shows
// that the ring was neither stopped nor restarted, which would be heard as a break in it.
TEST_F(Despacho, SinContestarSigueSonando)
{
    Entrante(3, "cid-3", "600111222");
    const int pantallas = vista.pantallas;
    sonidos.diario.clear();
    Resultado(RES_PROGRAMA_SIN_CONTESTAR, 3);
    EXPECT_EQ(lineas[1].estado, TEL_LLAMADA_ENTRANTE);
    EXPECT_TRUE(control.sonido_ring.sonando);
    EXPECT_TRUE(sonidos.diario.empty());
    EXPECT_GT(vista.pantallas, pantallas);
}

// Five ways for an answered call to end share one outcome, a free line with its audio closed and
// no active line. They differ only in the text shown to the user.
TEST_F(Despacho, LlamadasTerminadas)
{
    const struct {
        int res;
        const char* texto;
    } casos[] = {
        {RES_PROGRAMA_LLAMADA_CORTADA, "900900900 cuelga"},
        {RES_PROGRAMA_LLAMADA_CORTADA_MAXTIME,
         "900900900 cuelga por haber alcanzado el máximo tiempo de conversación"},
        {RES_PROGRAMA_LLAMADA_CORTADA_NO_ACK, "900900900 cuelga por no ACK"},
        {RES_PROGRAMA_LLAMADA_CORTADA_REINVITE, "900900900 cuelga: la llamada ya no existe al otro lado"},
        {RES_PROGRAMA_NO_CONTESTA, "900900900 no contesta"},
    };
    for (const auto& c : casos) {
        Registradas({kUno});
        PonLinea(2, TEL_ESTABLECIDA_SALIENTE, 7, "cid-7", "900900900", 1);
        linea_activa = 2;
        Resultado(c.res, 7);
        EXPECT_EQ(U(vista.estado), c.texto);
        EXPECT_EQ(lineas[2].estado, TEL_DISPONIBLE);
        EXPECT_EQ(linea_activa, 0);
        EXPECT_TRUE(motor.Hubo("audio_cierra(1)"));
        EXPECT_EQ(motor.Cuenta("corta("), 0) << "the machine ended it";
    }
}

// This phone's hold or resume refused by the far end: the line and its audio
// show the hold as the session has it; a line already so is left as it is.
TEST_F(Despacho, EsperaRechazadaDejaLaLineaComoLaSesion)
{
    // By the time a refusal arrives the line already shows what was asked for, so it has to go
    // back. A refused hold takes TEL_HOLD_ENTRANTE to TEL_ESTABLECIDA_ENTRANTE, and a refused
    // resume goes the other way; whether the call was received or placed is kept. The last row is
    // in the right state already and must not flip.
    const struct {
        const char* que;
        int estado, res, final;
        TMotorPrueba::TEstadoAudio audio;
        bool retenida = false; // the far end holds the call
    } casos[] = {
        {"hold of a received call", TEL_HOLD_ENTRANTE, RES_PROGRAMA_HOLD_RECHAZADO, TEL_ESTABLECIDA_ENTRANTE,
         TMotorPrueba::activa},
        {"hold of a placed call", TEL_HOLD_SALIENTE, RES_PROGRAMA_HOLD_RECHAZADO, TEL_ESTABLECIDA_SALIENTE,
         TMotorPrueba::activa},
        // Held by the far end: the line stays silent.
        {"hold, the far end holding", TEL_HOLD_SALIENTE, RES_PROGRAMA_HOLD_RECHAZADO, TEL_ESTABLECIDA_SALIENTE,
         TMotorPrueba::muda, true},
        {"resume of a received call", TEL_ESTABLECIDA_ENTRANTE, RES_PROGRAMA_UNHOLD_RECHAZADO, TEL_HOLD_ENTRANTE,
         TMotorPrueba::en_espera},
        {"resume of a placed call", TEL_ESTABLECIDA_SALIENTE, RES_PROGRAMA_UNHOLD_RECHAZADO, TEL_HOLD_SALIENTE,
         TMotorPrueba::en_espera},
        {"already as the session has it", TEL_ESTABLECIDA_SALIENTE, RES_PROGRAMA_HOLD_RECHAZADO,
         TEL_ESTABLECIDA_SALIENTE, TMotorPrueba::activa},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.que);
        Registradas({kUno});
        PonLinea(2, c.estado, 7, "cid-7", "900900900", 1);
        lineas[2].retenida = c.retenida ? 1 : 0;
        // The audio starts in step with the line's state, so in the rows that change, both have to
        // be moved. With retenida set, the hold is undone but the channel goes to muda, not to
        // activa.
        motor.audio[1] = c.estado == TEL_HOLD_ENTRANTE || c.estado == TEL_HOLD_SALIENTE ? TMotorPrueba::en_espera
                                                                                         : TMotorPrueba::activa;
        const int pantallas = vista.pantallas;
        Resultado(c.res, 7);
        EXPECT_EQ(lineas[2].estado, c.final);
        EXPECT_EQ(motor.audio[1], c.audio);
        EXPECT_EQ(lineas[2].rio, 7) << "the call goes on";
        EXPECT_EQ(motor.Cuenta("corta("), 0);
        // None of these requests may go out: the refusal is settled on this side, by changing the
        // line and its audio, without asking the far end again.
        EXPECT_EQ(motor.Cuenta("pon_hold("), 0);
        EXPECT_EQ(motor.Cuenta("quita_hold("), 0);
        EXPECT_EQ(motor.Cuenta("audio_cierra("), 0);
        EXPECT_GT(vista.pantallas, pantallas);
    }
    // A line no longer in the call, or ringing, is not touched.
    PonLinea(3, TEL_LLAMADA_ENTRANTE, 8, "cid-8", "900900901");
    // Taken literally, a refused resume would put the line on hold. A ringing line has no hold to
    // go back to, so its state must stay.
    Resultado(RES_PROGRAMA_UNHOLD_RECHAZADO, 8);
    EXPECT_EQ(lineas[3].estado, TEL_LLAMADA_ENTRANTE);
}

TEST_F(Despacho, ResultadoDeUnRioSinLineaSoloRepinta)
{
    PonLinea(1, TEL_ESTABLECIDA_ENTRANTE, 2, "cid-2", "600111222", 1);
    vista.estados.clear();
    const int pantallas = vista.pantallas;
    for (int res : {RES_PROGRAMA_LLAMADA_CORTADA, RES_PROGRAMA_CONTESTADO, 0}) {
        Resultado(res, 9);
        EXPECT_EQ(lineas[1].estado, TEL_ESTABLECIDA_ENTRANTE) << res;
    }
    EXPECT_TRUE(vista.estados.empty());
    EXPECT_TRUE(motor.llamadas.empty());
    EXPECT_GT(vista.pantallas, pantallas);
}

TEST_F(Despacho, SonandoYContestada)
{
    PonLinea(1, TEL_LLAMANDO, 5, "cid-5", "900900900");
    linea_activa = 1;
    Resultado(RES_PROGRAMA_LLAMANDO, 5);
    EXPECT_EQ(sonidos.Reproducidos(), std::vector<std::string>{"180.Reproducir(bucle)"});

    datos_llamada medios{};
    // The engine's diary prints this value in decimal: 0x01000000 is 16777216 and 0x7f is 127,
    // which gives the 16777343 expected below.
    medios.rtp.otro_rtp_ip = 0x0100007f;
    medios.rtp.otro_rtp_puerto = 30000;
    medios.rtp.nuestro_rtp_puerto = 40000;
    medios.rtp.codec = 8;
    medios.interno = 1;
    // The value returned by the engine is the channel that the line stores. A line that has one
    // does not start audio again, so the second early-media result and the answer leave the count
    // at 1.
    motor.r_audio_comienza = 2;
    Resultado(RES_PROGRAMA_LLAMANDO_CON_SONIDO, 5, medios);
    Resultado(RES_PROGRAMA_LLAMANDO_CON_SONIDO, 5, medios);
    EXPECT_EQ(motor.Cuenta("audio_comienza("), 1);
    EXPECT_TRUE(motor.Hubo("audio_comienza(16777343,30000,40000,8,1)"));
    EXPECT_EQ(lineas[1].audio, 2);
    EXPECT_FALSE(control.sonido_180.sonando);
    EXPECT_EQ(lineas[1].datos.rtp.otro_rtp_puerto, 30000);

    Resultado(RES_PROGRAMA_CONTESTADO, 5, medios);
    EXPECT_EQ(motor.Cuenta("audio_comienza("), 1) << "early media goes on";
    EXPECT_EQ(lineas[1].estado, TEL_ESTABLECIDA_SALIENTE);
    // The conversation's start is stamped at the answer, with the test clock still at its first
    // value. The audio had begun earlier, with the early media, and does not set this time.
    EXPECT_EQ(lineas[1].inicio, kAhora);
}

TEST_F(Despacho, RingBackSoloEnUnaLineaLlamando)
{
    // A free line taken by the first 180 gets no ring-back; the next one does.
    motor.rios_prueba[5] = {"", "", "", "cid-slot-5", 1};
    Resultado(RES_PROGRAMA_LLAMANDO, 5);
    EXPECT_EQ(lineas[1].estado, TEL_LLAMANDO);
    EXPECT_TRUE(sonidos.Reproducidos().empty());
    Resultado(RES_PROGRAMA_LLAMANDO, 5);
    EXPECT_EQ(sonidos.Reproducidos(), std::vector<std::string>{"180.Reproducir(bucle)"});
}

TEST_F(Despacho, ContestadaSinMediosPreviosArrancaElAudio)
{
    PonLinea(2, TEL_LLAMANDO, 5, "cid-5", "900900900");
    // The record carries a slot, a Call-ID and a caller of some other call, next to media and a
    // reference that belong to this one. The answer must take the second group and leave out the
    // first.
    datos_llamada lla = Lla(9, "otra", "600111222");
    lla.rtp.otro_rtp_puerto = 30002;
    snprintf(lla.ref, sizeof lla.ref, "51234");
    // A failed start is stored as it is, negative value included, and the line still becomes the
    // active one. The failure is told by a box, which is queued until the tick is over.
    motor.r_audio_comienza = -7;
    Resultado(RES_PROGRAMA_CONTESTADO, 5, lla);
    EXPECT_EQ(motor.Cuenta("audio_comienza("), 1);
    EXPECT_EQ(lineas[2].audio, -7);
    EXPECT_EQ(linea_activa, 2);
    EXPECT_EQ(lineas[2].datos.rtp.otro_rtp_puerto, 30002);
    EXPECT_STREQ(lineas[2].datos.ref, "51234");
    EXPECT_STREQ(lineas[2].ref, "51234");
    // The call's own identity stays.
    EXPECT_STREQ(lineas[2].datos.callid, "cid-5");
    EXPECT_STREQ(lineas[2].datos.datos.ani, "");
    EXPECT_EQ(lineas[2].datos.rio, 5);
    // The audio failure's box waits for the tick to end.
    EXPECT_TRUE(vista.mensajes.empty());
    EXPECT_EQ(vista.pendientes.size(), 1u);
}

// The record lives from tick to tick: a placed call must not take the last
// incoming call's caller from it.
TEST_F(Despacho, ElRegistroAnteriorNoSePasaALaLlamadaHecha)
{
    const datos_llamada entrante = Lla(3, "cid-entrante", "600111222", "Ana");
    motor.rios_prueba[3].nuser = 1;
    Resultado(RES_PROGRAMA_VIENE_LLAMADA, 3, entrante);
    lineas[1].estado = TEL_ESTABLECIDA_ENTRANTE;
    Resultado(RES_PROGRAMA_LLAMADA_CORTADA, 3, entrante);
    ASSERT_EQ(lineas[1].estado, TEL_DISPONIBLE);

    // The placed call as dialling leaves it; the machine's record still the old one.
    PonLinea(1, TEL_LLAMANDO, 4, "cid-saliente", "900900900");
    linea_activa = 1;
    // Result and record disagree: the result is for slot 4 and the record still describes slot 3.
    // The line is found by the result's slot, and its own Call-ID, slot and number must not be
    // overwritten by the old caller's.
    Resultado(RES_PROGRAMA_LLAMANDO, 4, entrante);
    EXPECT_STREQ(lineas[1].callid, "cid-saliente");
    EXPECT_STREQ(lineas[1].datos.callid, "cid-saliente");
    EXPECT_EQ(lineas[1].datos.rio, 4);
    Resultado(RES_PROGRAMA_LLAMADA_CORTADA, 4, entrante);
    EXPECT_EQ(U(vista.estado), "900900900 cuelga");
}

TEST_F(Despacho, SonandoSinLineaTomaElCallIdDelRio)
{
    // The slot's values are, in order, the reference, the dialled number, the extension, the
    // Call-ID and the account. The line that is taken gets its Call-ID and user from here, while
    // the record passed below belongs to an old call on slot 2.
    motor.rios_prueba[6] = {"", "", "", "cid-slot-6", 1};
    Resultado(RES_PROGRAMA_LLAMANDO, 6, Lla(2, "viejo", "600111222"));
    EXPECT_STREQ(lineas[1].callid, "cid-slot-6");
    EXPECT_STREQ(lineas[1].datos.callid, "cid-slot-6");
    EXPECT_STREQ(lineas[1].datos.datos.usuario, kUno);
    EXPECT_STREQ(lineas[1].datos.datos.ani, "");
    EXPECT_EQ(lineas[1].rio, 6);

    // With every line taken, the same Call-ID goes to corta.
    PonLinea(2, TEL_ESTABLECIDA_ENTRANTE, 2, "b", "600000002", 1);
    PonLinea(3, TEL_ESTABLECIDA_ENTRANTE, 3, "c", "600000003", 2);
    motor.rios_prueba[7] = {"", "", "", "cid-slot-7", 1};
    Resultado(RES_PROGRAMA_LLAMANDO_CON_SONIDO, 7);
    EXPECT_TRUE(motor.Hubo("corta(7,cid-slot-7)"));
    EXPECT_EQ(U(vista.estado), "No hay suficientes líneas para establecer la nueva llamada");
}

TEST_F(Despacho, DatosDelServicioPasanALaLinea)
{
    PonLinea(1, TEL_LLAMANDO, 5, "cid-5", "900900900");
    // Both sources offer a reference, "51111" in the slot and "52222" in the record, and the
    // slot's wins.
    motor.rios_prueba[5] = {"51111", "911222333", "201", "cid-5", 1};
    datos_llamada lla{};
    snprintf(lla.ref, sizeof lla.ref, "52222");
    Resultado(RES_PROGRAMA_LLAMANDO, 5, lla);
    EXPECT_STREQ(lineas[1].ref, "51111");
    EXPECT_STREQ(lineas[1].dnis, "911222333");
    EXPECT_STREQ(lineas[1].ext, "201");
    // Now the slot's reference does not qualify, so the record's replaces the one on the line. The
    // dialled number is empty this time, and an empty value does not erase what the line already
    // had.
    motor.rios_prueba[5] = {"4999", "", "", "cid-5", 1};
    Resultado(RES_PROGRAMA_LLAMANDO, 5, lla);
    EXPECT_STREQ(lineas[1].ref, "52222") << "the record's when the slot's does not qualify";
    EXPECT_STREQ(lineas[1].dnis, "911222333") << "kept";
}

} // namespace
