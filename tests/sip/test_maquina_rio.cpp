// The call-slot machine, one transition at a time: every position's
// events from a table of cases, and slot 0's new INVITEs and server orders.
#include "sip/extern_cliente_sip.h"

#include "sip/parser_sip.h"
#include "sip/procesa_sip.h"
#include "sip/registro_sip.h"
#include "sip/rio.h"
#include "tests/sip/log_prueba.h"
#include "tests/sip/maquina_rio_prueba.h"
#include "tests/sip/prueba_sip.h"
#include "tests/sip/registro_prueba.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace maquina_prueba;

// Each row gives the starting pos, abierto, earlier state and resend count, then the event with
// its SDP and reliable flags, then what must come out: first lines sent, final pos and abierto,
// result and next timer. abierto is 1 for a placed call and 2 for an incoming one, gains 10 while
// the call ends (11, 12) and is 0 for a free slot. kAvisoPrevio in the last column means the event
// must leave the running timer alone, T + 5 that it is set again, 0 that the slot is freed.
const TCaso kCasos[] = {
    // Ringing incoming call.
    {"ring time-out", POS_ENTRANTE, 2, "tiempo", false, false, 0, 0,
     {"SIP/2.0 480 Temporarily Unavailable"}, POS_CERRANDO, 12, -12, T + 5},
    {"PRACK stops the ring time-out", POS_ENTRANTE, 2, "PRACK", false, false, 0, 0, {"SIP/2.0 200 OK"}, POS_ENTRANTE, 2,
     0, 0},
    {"ACK while ringing", POS_ENTRANTE, 2, "ACK", false, false, 0, 0, {}, POS_ENTRANTE, 2, 0, kAvisoPrevio},
    {"caller cancels", POS_ENTRANTE, 2, "CANCEL", false, false, 0, 0,
     {"SIP/2.0 200 OK", "SIP/2.0 487 Request Terminated"}, POS_CERRANDO, 2, 20, T + 5},
    {"caller hangs up while ringing", POS_ENTRANTE, 2, "BYE", false, false, 0, 0,
     {"SIP/2.0 200 OK", "SIP/2.0 487 Request Terminated"}, POS_CERRANDO, 2, 20, T + 5},
    {"INFO while ringing keeps the call", POS_ENTRANTE, 2, "INFO", false, false, 0, 0, {"SIP/2.0 200 OK"},
     POS_ENTRANTE, 2, 0, kAvisoPrevio},
    {"UPDATE refresh while ringing", POS_ENTRANTE, 2, "UPDATE", false, false, 0, 0, {"SIP/2.0 200 OK"}, POS_ENTRANTE,
     2, 0, kAvisoPrevio},
    {"UPDATE offer before this phone answered the INVITE's", POS_ENTRANTE, 2, "UPDATE", true, false, 0, 0,
     {"SIP/2.0 500 Server Internal Error"}, POS_ENTRANTE, 2, 0, kAvisoPrevio},

    // Answered incoming call.
    {"ACK of our 200", POS_ENTRANTE_CONTESTADA, 2, "ACK", false, false, 0, 0, {}, POS_ENTRANTE_CONTESTADA, 2, 0,
     kMaximo},
    {"PRACK after the answer", POS_ENTRANTE_CONTESTADA, 2, "PRACK", false, false, 0, 0, {"SIP/2.0 200 OK"},
     POS_ENTRANTE_CONTESTADA, 2, 0, kAvisoPrevio},
    {"first resend of the unacknowledged 200", POS_ENTRANTE_CONTESTADA, 2, "tiempo", false, false, 0, 0, {kGuardado},
     POS_ENTRANTE_CONTESTADA, 2, 0, T + 5},
    {"sixth resend", POS_ENTRANTE_CONTESTADA, 2, "tiempo", false, false, 0, 5, {kGuardado}, POS_ENTRANTE_CONTESTADA, 2,
     0, T + 5},
    {"seventh run gives up", POS_ENTRANTE_CONTESTADA, 2, "tiempo", false, false, 0, 6, {}, 0, 0, 22, 0},
    {"200 to our re-INVITE", POS_ENTRANTE_CONTESTADA, 2, "200 INVITE", false, false, 0, 0,
     {"ACK sips:600111111@pralix.example SIP/2.0"}, POS_ENTRANTE_CONTESTADA, 2, 0, kAvisoPrevio},
    {"failure to our re-INVITE", POS_ENTRANTE_CONTESTADA, 2, "491 INVITE", false, false, 0, 0,
     {"ACK sips:600111111@pralix.example SIP/2.0"}, POS_ENTRANTE_CONTESTADA, 2, 0, kAvisoPrevio},
    {"peer hangs up", POS_ENTRANTE_CONTESTADA, 2, "BYE", false, false, 0, 0, {"SIP/2.0 200 OK"}, 0, 0, 20, 0},
    {"a late CANCEL of the answered INVITE changes nothing", POS_ENTRANTE_CONTESTADA, 2, "CANCEL", false, false, 0, 0,
     {"SIP/2.0 200 OK"}, POS_ENTRANTE_CONTESTADA, 2, 0, kAvisoPrevio},
    {"peer re-INVITE keeps the call", POS_ENTRANTE_CONTESTADA, 2, "INVITE", true, false, 0, 0, {"SIP/2.0 200 OK"},
     POS_ENTRANTE_CONTESTADA, 2, RES_PROGRAMA_REINVITE, kAvisoPrevio},
    {"peer re-INVITE without an offer", POS_ENTRANTE_CONTESTADA, 2, "INVITE", false, false, 0, 0, {"SIP/2.0 200 OK"},
     POS_ENTRANTE_CONTESTADA, 2, 0, kAvisoPrevio},
    {"100 to our re-INVITE takes no ACK", POS_ENTRANTE_CONTESTADA, 2, "100 INVITE", false, false, 0, 0, {},
     POS_ENTRANTE_CONTESTADA, 2, 0, kAvisoPrevio},
    {"UPDATE session refresh", POS_ENTRANTE_CONTESTADA, 2, "UPDATE", false, false, 0, 0, {"SIP/2.0 200 OK"},
     POS_ENTRANTE_CONTESTADA, 2, 0, kAvisoPrevio},
    {"UPDATE with an offer", POS_ENTRANTE_CONTESTADA, 2, "UPDATE", true, false, 0, 0, {"SIP/2.0 200 OK"},
     POS_ENTRANTE_CONTESTADA, 2, RES_PROGRAMA_REINVITE, kAvisoPrevio},
    {"INFO in a call", POS_ENTRANTE_CONTESTADA, 2, "INFO", false, false, 0, 0, {"SIP/2.0 200 OK"},
     POS_ENTRANTE_CONTESTADA, 2, 0, kAvisoPrevio},
    {"INFO with a body the phone cannot use", POS_ENTRANTE_CONTESTADA, 2, "INFO", true, false, 0, 0,
     {"SIP/2.0 415 Unsupported Media Type"}, POS_ENTRANTE_CONTESTADA, 2, 0, kAvisoPrevio},
    {"MESSAGE in a call", POS_ENTRANTE_CONTESTADA, 2, "MESSAGE", false, false, 0, 0, {"SIP/2.0 200 OK"},
     POS_ENTRANTE_CONTESTADA, 2, 0, kAvisoPrevio},
    {"longest time past, any event", POS_ENTRANTE_CONTESTADA, 2, "ACK", false, false, maximo_vencido, 0,
     {"BYE sips:600111111@pralix.example SIP/2.0"}, POS_CERRANDO, 12, 21, T + 5},
    {"longest time past, its timer", POS_ENTRANTE_CONTESTADA, 2, "tiempo", false, false, maximo_vencido, 3,
     {"BYE sips:600111111@pralix.example SIP/2.0"}, POS_CERRANDO, 12, 21, T + 5},

    // Placed call, not answered.
    {"100 Trying", POS_SALIENTE, 1, "100 INVITE", false, false, 0, 3, {}, POS_SALIENTE, 1, 100, kAbierto + 60},
    {"180 reliable", POS_SALIENTE, 1, "180 INVITE", false, true, 0, 0, {"PRACK sips:600999888@pralix.example SIP/2.0"},
     POS_SALIENTE, 1, 180, kAbierto + 60},
    {"180 with SDP is early media", POS_SALIENTE, 1, "180 INVITE", true, true, 0, 0,
     {"PRACK sips:600999888@pralix.example SIP/2.0"}, POS_SALIENTE, 1, 183, kAbierto + 60},
    {"183 without SDP rings only, unreliable", POS_SALIENTE, 1, "183 INVITE", false, false, 0, 0, {}, POS_SALIENTE, 1,
     180, kAbierto + 60},
    {"183 with SDP", POS_SALIENTE, 1, "183 INVITE", true, true, 0, 0, {"PRACK sips:600999888@pralix.example SIP/2.0"},
     POS_SALIENTE, 1, 183, kAbierto + 60},
    {"181 reliable: its PRACK, no ACK", POS_SALIENTE, 1, "181 INVITE", false, true, 0, 0,
     {"PRACK sips:600999888@pralix.example SIP/2.0"}, POS_SALIENTE, 1, 0, kAvisoPrevio},
    {"182 unreliable: nothing", POS_SALIENTE, 1, "182 INVITE", false, false, 0, 0, {}, POS_SALIENTE, 1, 0,
     kAvisoPrevio},
    {"200 to our PRACK", POS_SALIENTE, 1, "200 PRACK", false, false, 0, 0, {}, POS_SALIENTE, 1, 0, kAvisoPrevio},
    {"200 with SDP", POS_SALIENTE, 1, "200 INVITE", true, false, 0, 0, {"ACK sips:600999888@pralix.example SIP/2.0"},
     POS_SALIENTE_CONTESTADA, 1, 200, T + 7200},
    {"200 without SDP keeps the early media", POS_SALIENTE, 1, "200 INVITE", false, false, medios_previos, 0,
     {"ACK sips:600999888@pralix.example SIP/2.0"}, POS_SALIENTE_CONTESTADA, 1, 200, T + 7200},
    {"200 without any media is hung up", POS_SALIENTE, 1, "200 INVITE", false, false, 0, 0,
     {"ACK sips:600999888@pralix.example SIP/2.0", "BYE sips:600999888@pralix.example SIP/2.0"}, POS_CERRANDO, 11,
     -200, T + 5},
    {"busy", POS_SALIENTE, 1, "486 INVITE", false, false, 0, 0, {"ACK sips:600999888@pralix.example SIP/2.0"}, 0, 0,
     -486, 0},
    {"not found", POS_SALIENTE, 1, "404 INVITE", false, false, 0, 0, {"ACK sips:600999888@pralix.example SIP/2.0"}, 0,
     0, -404, 0},
    {"no answer in time", POS_SALIENTE, 1, "tiempo", false, false, 0, 0,
     {"CANCEL sips:600999888@pralix.example SIP/2.0"}, POS_CERRANDO, 11, 30, T + 5},
    {"peer BYE before an answer", POS_SALIENTE, 1, "BYE", false, false, 0, 0, {}, POS_SALIENTE, 1, 0, kAvisoPrevio},
    {"MESSAGE before an answer", POS_SALIENTE, 1, "MESSAGE", false, false, 0, 0, {"SIP/2.0 200 OK"}, POS_SALIENTE, 1,
     0, kAvisoPrevio},
    {"UPDATE offer while ours is unanswered", POS_SALIENTE, 1, "UPDATE", true, false, 0, 0,
     {"SIP/2.0 491 Request Pending"}, POS_SALIENTE, 1, 0, kAvisoPrevio},

    // Placed call, answered.
    {"peer hangs up a placed call", POS_SALIENTE_CONTESTADA, 1, "BYE", false, false, 0, 0, {"SIP/2.0 200 OK"}, 0, 0,
     20, 0},
    {"ACK in a placed call", POS_SALIENTE_CONTESTADA, 1, "ACK", false, false, 0, 0, {}, POS_SALIENTE_CONTESTADA, 1, 0,
     kAvisoPrevio},
    {"PRACK in a placed call", POS_SALIENTE_CONTESTADA, 1, "PRACK", false, false, 0, 0, {"SIP/2.0 200 OK"},
     POS_SALIENTE_CONTESTADA, 1, 0, kAvisoPrevio},
    {"200 again, or to our hold", POS_SALIENTE_CONTESTADA, 1, "200 INVITE", true, false, 0, 0,
     {"ACK sips:600999888@pralix.example SIP/2.0"}, POS_SALIENTE_CONTESTADA, 1, 0, kAvisoPrevio},
    {"late 200 to a PRACK", POS_SALIENTE_CONTESTADA, 1, "200 PRACK", false, false, 0, 0, {}, POS_SALIENTE_CONTESTADA,
     1, 0, kAvisoPrevio},
    {"hold refused", POS_SALIENTE_CONTESTADA, 1, "491 INVITE", false, false, 0, 0,
     {"ACK sips:600999888@pralix.example SIP/2.0"}, POS_SALIENTE_CONTESTADA, 1, 0, kAvisoPrevio},
    {"longest time of a placed call", POS_SALIENTE_CONTESTADA, 1, "tiempo", false, false, 0, 0,
     {"BYE sips:600999888@pralix.example SIP/2.0"}, POS_CERRANDO, 11, 21, T + 5},
    {"peer re-INVITE in a placed call is answered", POS_SALIENTE_CONTESTADA, 1, "INVITE", true, false, 0, 0,
     {"SIP/2.0 200 OK"}, POS_SALIENTE_CONTESTADA, 1, RES_PROGRAMA_REINVITE, kAvisoPrevio},
    {"peer re-INVITE in a placed call without an offer", POS_SALIENTE_CONTESTADA, 1, "INVITE", false, false, 0, 0,
     {"SIP/2.0 200 OK"}, POS_SALIENTE_CONTESTADA, 1, 0, kAvisoPrevio},
    {"100 to our re-INVITE of a placed call", POS_SALIENTE_CONTESTADA, 1, "100 INVITE", false, false, 0, 0, {},
     POS_SALIENTE_CONTESTADA, 1, 0, kAvisoPrevio},
    {"UPDATE refresh of a placed call", POS_SALIENTE_CONTESTADA, 1, "UPDATE", false, false, 0, 0, {"SIP/2.0 200 OK"},
     POS_SALIENTE_CONTESTADA, 1, 0, kAvisoPrevio},
    {"UPDATE offer in a placed call", POS_SALIENTE_CONTESTADA, 1, "UPDATE", true, false, 0, 0, {"SIP/2.0 200 OK"},
     POS_SALIENTE_CONTESTADA, 1, RES_PROGRAMA_REINVITE, kAvisoPrevio},
    {"INFO in a placed call", POS_SALIENTE_CONTESTADA, 1, "INFO", false, false, 0, 0, {"SIP/2.0 200 OK"},
     POS_SALIENTE_CONTESTADA, 1, 0, kAvisoPrevio},

    // Ending.
    {"ACK closes", POS_CERRANDO, 12, "ACK", false, false, 0, 0, {}, 0, 0, 0, 0},
    {"an ACK of another INVITE leaves the ending call", POS_CERRANDO, 11, "ACK", false, false, 0, 0, {}, POS_CERRANDO,
     11, 0, kAvisoPrevio},
    {"487 to our CANCEL", POS_CERRANDO, 11, "487 INVITE", false, false, 0, 0,
     {"ACK sips:600999888@pralix.example SIP/2.0"}, 0, 0, 0, 0},
    {"200 to our CANCEL", POS_CERRANDO, 11, "200 CANCEL", false, false, 0, 0, {}, 0, 0, 0, 0},
    {"200 to our BYE", POS_CERRANDO, 11, "200 BYE", false, false, 0, 0, {}, 0, 0, 0, 0},
    {"a 200 crossing our CANCEL is hung up", POS_CERRANDO, 11, "200 INVITE", true, false, 0, 3,
     {"ACK sips:600999888@pralix.example SIP/2.0", "BYE sips:600999888@pralix.example SIP/2.0"}, POS_CERRANDO, 11, 0,
     T + 5},
    {"late 200 to our PRACK waits on", POS_CERRANDO, 11, "200 PRACK", false, false, 0, 0, {}, POS_CERRANDO, 11, 0,
     kAvisoPrevio},
    {"a failure of the INVITE is acknowledged and closes", POS_CERRANDO, 11, "480 INVITE", false, false, 0, 0,
     {"ACK sips:600999888@pralix.example SIP/2.0"}, 0, 0, 0, 0},
    // Its INVITE has had its final answer: no second one, and the slot waits on.
    {"BYE while a refused call ends", POS_CERRANDO, 12, "BYE", false, false, 0, 2, {"SIP/2.0 200 OK"}, POS_CERRANDO,
     12, 0, kAvisoPrevio},
    {"CANCEL while a refused call ends", POS_CERRANDO, 12, "CANCEL", false, false, 0, 0, {"SIP/2.0 200 OK"},
     POS_CERRANDO, 12, 0, kAvisoPrevio},
    {"BYE while a placed call ends", POS_CERRANDO, 11, "BYE", false, false, 0, 0, {"SIP/2.0 200 OK"}, 0, 0, 0, 0},
    {"first resend while ending", POS_CERRANDO, 11, "tiempo", false, false, 0, 0, {kGuardado}, POS_CERRANDO, 11, 0,
     T + 5},
    {"fourth resend", POS_CERRANDO, 11, "tiempo", false, false, 0, 3, {kGuardado}, POS_CERRANDO, 11, 0, T + 5},
    {"fifth run frees", POS_CERRANDO, 11, "tiempo", false, false, 0, 4, {}, 0, 0, 0, 0},
    {"a slot refused with 488 resends nothing", POS_CERRANDO, 12, "tiempo", false, false, sin_guardado, 0, {},
     POS_CERRANDO, 12, 0, T + 5},
    {"PRACK while ending", POS_CERRANDO, 12, "PRACK", false, false, 0, 0, {}, POS_CERRANDO, 12, 0, kAvisoPrevio},
};

// The resend rows come in pairs around each limit. An answered call whose 200 gets no ACK resends
// with a count of 5 and sets T + 5 again, but with a count of 6 it sends nothing, frees the slot
// and returns 22. An ending slot resends with a count of 3 and is freed with a count of 4. Whoever
// changes a limit must move both rows of its pair.
TEST_F(MaquinaRio, Transiciones)
{
    // Rows are independent: each builds its own slot, so they can be added, removed or reordered
    // freely.
    for (const auto& c : kCasos) {
        // All rows share one test body, so the trace is what puts the row's name in a failure
        // message.
        SCOPED_TRACE(c.que);
        // The slots and the Call-ID map are global and the fixture is set up once for the whole
        // loop. Without both resets, a slot or map entry left by one row would be found by the
        // next.
        fs_limpia_rios();
        fs_limpia_mapa_callid();
        // The state is written straight into the slot instead of being reached through earlier
        // messages, so a row tests one transition alone and does not depend on the others being
        // right.
        PonRio(c.pos, c.abierto, c.previo, c.reintentos);
        // Cleared after the slot is set up and before the event, so that just the messages caused
        // by this event are compared.
        enviados.clear();
        // The event has to run before the checks below, which read the messages and the slot it
        // leaves behind.
        EXPECT_EQ(Aplica(c), c.resultado);
        // The whole list is compared, so an extra message, a missing one or a wrong order fails.
        // For a call cancelled while ringing, the 200 to the CANCEL must come before the 487 to
        // the INVITE.
        EXPECT_EQ(PrimerasLineas(), c.enviados);
        // Rows are always played in slot 1, so the final state is read there whatever the event
        // returned.
        const rio& s = rios[1];
        EXPECT_EQ(s.pos, c.pos_final);
        EXPECT_EQ(s.abierto, c.abierto_final);
        // The timer is checked even where nothing else changes: a deadline pushed back by an INFO
        // or a PRACK would let a call outlive its limit.
        EXPECT_EQ(s.t_aviso, c.aviso);
        // pos_final is 0 just in rows that free the slot. The Call-ID must then be unknown to the
        // map as well, or a later message of the dead call would be led to a slot that may hold
        // another one.
        if (c.pos_final == 0) {
            int r;
            EXPECT_EQ(fs_ver_rios(kCallid, &r), 0) << "a freed slot keeps no map entry";
        }
    }
}

// Slot 0: a new incoming INVITE, and the server's orders.
class MaquinaSinRio : public MaquinaRio {
protected:
    // The from text goes in as it stands, so callers supply the display name, URI and tag
    // themselves. That lets a test pass a tel: URI to get an unreadable caller. The sdp flag
    // decides whether there is an offer, and extra holds whole header lines.
    static std::string Invite(const std::string& from, bool sdp, const std::string& callid = "nueva@10.0.0.9",
                              std::vector<std::string> extra = {})
    {
        // The To has no tag, as in a request that opens a dialog. The branch and the CSeq number
        // 101 are used again by the ACK in Rechazos, because the ACK of a refusal belongs to the
        // INVITE's own transaction.
        std::vector<std::string> lineas = {"INVITE sips:600111111@pralix.example SIP/2.0",
                                           "Via: SIP/2.0/TLS 10.0.0.9:5061;branch=z9hG4bKsrv1",
                                           "From: " + from,
                                           "To: <sips:600111111@pralix.example>",
                                           "Call-ID: " + callid,
                                           "CSeq: 101 INVITE",
                                           "Contact: <sips:servicio@10.0.0.9:5061>"};
        // Extra headers keep the order given and may repeat a name, as the three User-to-User
        // lines of NuevaLlamada do.
        lineas.insert(lineas.end(), extra.begin(), extra.end());
        return Mensaje(lineas, sdp);
    }

    // Takes a message through both stages, reading and then the machine, and returns the machine's
    // result. The new slot is handed back through rio_nuevo because the reader itself reports slot
    // 0 for a call it does not know yet.
    int Entra(const std::string& m, int* rio_nuevo = nullptr)
    {
        // Starts at -1 so that a reader which never sets the slot fails the check for 0 below.
        int r = -1;
        const int evento = Procesa(m, &r);
        // These are EXPECT and not ASSERT because the fatal kind cannot be used in a function that
        // returns a value. After a failure here the machine still runs, so later failures may be
        // mere consequences.
        EXPECT_EQ(evento, EVENTO_INVITE);
        EXPECT_EQ(r, 0);
        const int res = procesa_evento_rio(evento, r, lla);
        // The chosen slot is taken from the record and not from r, so a refused call reads as
        // whatever the machine left in lla.rio.
        if (rio_nuevo)
            *rio_nuevo = lla.rio;
        return res;
    }
};

// Follows an accepted call through its three results: the answers sent, the slot's state and the
// record handed to the program. Values held in two places, such as the local RTP port, are checked
// in both.
TEST_F(MaquinaSinRio, NuevaLlamada)
{
    int r = 0;
    EXPECT_EQ(Entra(Invite("\"Ana Ruiz\" <sips:600111222@pralix.example>;tag=f1", true, "nueva@10.0.0.9",
                           {"User-to-User: ref:51234", "User-to-User: dnis:911222333", "User-to-User: ext:201"}),
                    &r),
              RES_PROGRAMA_VIENE_LLAMADA);
    // Fatal, since the checks that follow read slot 1 and would describe the wrong slot if another
    // had been chosen.
    ASSERT_EQ(r, 1);
    EXPECT_EQ(PrimerasLineas(), (std::vector<std::string>{"SIP/2.0 100 Trying", "SIP/2.0 180 Ringing"}));
    // The 100 carries no To tag; the reliable 180 carries the slot's.
    EXPECT_EQ(cabecera(enviados[0], "To"), "<sips:600111111@pralix.example>");
    // The tag is compared with the slot's own copy because the phone makes it up for each call;
    // later requests of the dialog have to carry the same one.
    EXPECT_EQ(cabecera(enviados[1], "To"), "<sips:600111111@pralix.example>;tag=" + std::string(rios[1].tag));
    // RSeq and Require: 100rel go together: they make the 180 reliable, so the caller has to
    // confirm it with a PRACK. The RSeq number may start anywhere, so the test asks just that
    // there is one.
    EXPECT_NE(cabecera(enviados[1], "RSeq"), "");
    EXPECT_EQ(cabecera(enviados[1], "Require"), "100rel");
    const rio& s = rios[1];
    EXPECT_EQ(s.pos, POS_ENTRANTE);
    EXPECT_EQ(s.abierto, 2);
    // The call may ring for 60 seconds. When this deadline passes, the "ring time-out" row of the
    // table applies: a 480 and the move to POS_CERRANDO.
    EXPECT_EQ(s.t_aviso, T + 60);
    // The second port advance of an incoming call.
    EXPECT_EQ(s.nuestro_rtp_puerto, 40002);

    // From here on the record is checked, which is what the program gets to see of the call.
    EXPECT_EQ(lla.rio, 1);
    EXPECT_STREQ(lla.callid, "nueva@10.0.0.9");
    EXPECT_STREQ(lla.datos.usuario, "600111111");
    // The display name arrives without its quotes, and ani is the user part of the From URI
    // without scheme or domain.
    EXPECT_STREQ(lla.datos.quien, "Ana Ruiz");
    EXPECT_STREQ(lla.datos.ani, "600111222");
    // No Privacy header was sent, so the number is not marked as withheld; the next test has the
    // opposite case.
    EXPECT_EQ(lla.datos.cpr, 0);
    EXPECT_EQ(lla.rtp.codec, 8);
    EXPECT_EQ(lla.rtp.modo, 3);
    // The peer's address is kept in network byte order, the form inet_addr returns, so it must not
    // be converted again before use in a socket address.
    EXPECT_EQ(lla.rtp.otro_rtp_ip, inet_addr("10.0.0.7"));
    EXPECT_EQ(lla.rtp.otro_rtp_puerto, 30000);
    EXPECT_EQ(lla.rtp.nuestro_rtp_puerto, 40002);
    EXPECT_EQ(lla.interno, 5);
    // All three values come in headers of the same name and are told apart by the prefix before
    // the colon, which is cut off: "ref:51234" gives "51234".
    EXPECT_STREQ(lla.ref, "51234");
    EXPECT_STREQ(lla.dnis, "911222333");
    EXPECT_STREQ(lla.ext, "201");
}

TEST_F(MaquinaSinRio, ElRegistroSeLimpiaYSeAcota)
{
    // Fills the record with non-zero bytes that hold no terminator, so a field the machine forgets
    // to clear shows up as a run of x instead of passing for empty.
    memset(&lla, 'x', sizeof lla);
    // Longer than the record's callid field, to force the cut.
    const std::string largo(200, 'k');
    int r = 0;
    EXPECT_EQ(Entra(Invite("<sips:600111222@pralix.example>;tag=f1", true, largo, {"Privacy: id"}), &r), 10);
    // 200 characters are cut to 127, which leaves room for the terminator. Building a std::string
    // from the field also shows that the terminator was written, since the x bytes had removed the
    // old one.
    EXPECT_EQ(std::string(lla.callid), largo.substr(0, 127));
    EXPECT_STREQ(lla.datos.quien, "") << "no display name: the cleared record";
    // Privacy: id marks the number as withheld.
    EXPECT_EQ(lla.datos.cpr, 1);
    EXPECT_STREQ(lla.ref, "");
}

// A refused INVITE still takes a slot, in which the phone waits for the caller's ACK. Each case
// goes from the refusal through one timer run to that ACK.
TEST_F(MaquinaSinRio, Rechazos)
{
    // enviados lists everything sent, so these rows also state that neither a 100 nor a 180 goes
    // out before the refusal.
    const struct {
        const char* que;
        std::string invite;
        std::vector<std::string> enviados;
        int resultado;
    } casos[] = {
        {"no SDP", Invite("<sips:600111222@pralix.example>;tag=f1", false), {"SIP/2.0 488 Not Accepted Here"}, -14},
        // The URI reader's 400 is the only final answer.
        {"caller unreadable", Invite("<tel:600111222>;tag=f1", true), {"SIP/2.0 400 Bad Request"}, -15},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.que);
        // The first case ends with its slot freed, but both INVITEs use the same Call-ID and
        // expect slot 1, so each starts from empty tables.
        fs_limpia_rios();
        fs_limpia_mapa_callid();
        enviados.clear();
        EXPECT_EQ(Entra(c.invite), c.resultado);
        EXPECT_EQ(PrimerasLineas(), c.enviados);
        // A refusal sets up no dialog, so it offers no Contact for later requests.
        EXPECT_EQ(cabecera(enviados[0], "Contact"), "");
        const rio& s = rios[1];
        EXPECT_EQ(s.pos, POS_CERRANDO);
        // 12 is an incoming call that is ending: 2 plus 10.
        EXPECT_EQ(s.abierto, 12);
        EXPECT_EQ(s.t_aviso, T + 5);
        // No request is stored, which is why the timer run below has nothing to repeat.
        EXPECT_STREQ(s.ultima_peticion, "");

        // Nothing to resend; the caller's ACK frees the slot.
        reloj.PonSegundos(T + 5);
        // A separate record takes the later events, so that they cannot alter the one filled by
        // the INVITE.
        datos_llamada otro{};
        EXPECT_EQ(procesa_evento_rio(EVENTO_TIEMPO, dame_rio_vencido(), otro), 0);
        // The refusal sent at the start is still the only message.
        EXPECT_EQ(enviados.size(), 1u);
        int r = 0;
        // Its To is the refusal's, with the tag the phone gave it.
        const std::string ack = mensaje_sip({"ACK sips:600111111@pralix.example SIP/2.0",
                                             "Via: SIP/2.0/TLS 10.0.0.9:5061;branch=z9hG4bKsrv1",
                                             "From: <sips:600111222@pralix.example>;tag=f1",
                                             "To: " + cabecera(enviados[0], "To"), "Call-ID: nueva@10.0.0.9",
                                             "CSeq: 101 ACK", "Content-Length: 0"});
        // The ACK has to be read first, because that is what finds its slot. It is fatal because a
        // wrong event would make the next step meaningless.
        ASSERT_EQ(Procesa(ack, &r), EVENTO_ACK);
        EXPECT_EQ(procesa_evento_rio(EVENTO_ACK, r, otro), 0);
        EXPECT_EQ(rios[1].abierto, 0);
        // The next case expects its timer at T + 5 again, counted from T, so the clock must go
        // back.
        reloj.PonSegundos(T);
    }
}

// Three calls under way are the limit, placed and received counted together. Slot 4 is free, so
// the refusal comes from the limit and not from a lack of slots. Unlike the refusals above, this
// one takes no slot, yet it must still fill the record with the caller's data.
TEST_F(MaquinaSinRio, UnaCuartaLlamadaComunica)
{
    // Slots 1 and 3 are placed calls not yet answered and slot 2 is an answered incoming one, so
    // the count has to cover both directions and both stages.
    for (int r = 1; r <= 3; r++) {
        rios[r].abierto = r == 2 ? 2 : 1;
        rios[r].pos = r == 2 ? POS_ENTRANTE_CONTESTADA : POS_SALIENTE;
        rios[r].t_abierto = T;
    }
    // The record still holds the last call's slot: the refused call must not
    // seem to have one.
    lla.rio = 2;
    // A name from an earlier call, which the refused caller's name must replace.
    snprintf(lla.datos.quien, sizeof lla.datos.quien, "Antiguo");
    EXPECT_EQ(Entra(Invite("\"Ana Ruiz\" <sips:600111222@pralix.example>;tag=f1", true, "nueva@10.0.0.9",
                           {"User-to-User: dnis:911222333", "User-to-User: ext:201"})),
              RES_PROGRAMA_SIN_RIO);
    // The 486 goes out alone, with no 100 before it.
    EXPECT_EQ(PrimerasLineas(), std::vector<std::string>{"SIP/2.0 486 Busy Here"});
    EXPECT_EQ(rios[4].abierto, 0);
    int r;
    // No map entry either, or later messages with this Call-ID would be matched to a slot the call
    // never had.
    EXPECT_EQ(fs_ver_rios("nueva@10.0.0.9", &r), 0);
    // Whose call it was, for the window's notice.
    EXPECT_EQ(lla.rio, 0);
    EXPECT_STREQ(lla.callid, "nueva@10.0.0.9");
    EXPECT_STREQ(lla.datos.usuario, "600111111");
    EXPECT_STREQ(lla.datos.ani, "600111222");
    EXPECT_STREQ(lla.datos.quien, "Ana Ruiz");
    EXPECT_EQ(lla.datos.cpr, 0);
    EXPECT_STREQ(lla.dnis, "911222333");
    EXPECT_STREQ(lla.ext, "201");
    // The INVITE did carry an offer, but a refused call gets no media, so the peer's port stays 0.
    EXPECT_EQ(lla.rtp.otro_rtp_puerto, 0);

    // A withheld number says so.
    enviados.clear();
    // Comes without a display name or User-to-User headers, so the empty quien and dnis below show
    // that the data of the previous refusal were cleared. Its own Call-ID makes it a new call.
    EXPECT_EQ(Entra(Invite("<sips:600111333@pralix.example>;tag=f2", true, "otra@10.0.0.9", {"Privacy: id"})),
              RES_PROGRAMA_SIN_RIO);
    // The number is recorded even when withheld; cpr is what tells the window not to treat it as
    // an ordinary one.
    EXPECT_STREQ(lla.datos.ani, "600111333");
    EXPECT_STREQ(lla.datos.quien, "");
    EXPECT_EQ(lla.datos.cpr, 1);
    EXPECT_STREQ(lla.dnis, "");

    // A caller that cannot be read gets the reader's 400 alone, never a 486 as well.
    enviados.clear();
    // Reading the caller comes before the busy answer. With the order reversed, one INVITE would
    // get two final answers.
    EXPECT_EQ(Entra(Invite("<tel:600111444>;tag=f3", true, "mala@10.0.0.9")), RES_PROGRAMA_LLAMANTE_MALO);
    EXPECT_EQ(PrimerasLineas(), std::vector<std::string>{"SIP/2.0 400 Bad Request"});
}

// Two calls under way and eight ending: every local RTP port is held, so a
// new call is refused as a fourth one, placed or received.
TEST_F(MaquinaSinRio, SinPuertoRtpLibreComoUnaCuartaLlamada)
{
    // Must exist before the calls below, since it counts the log lines they write.
    TLogPrueba log;
    // Each slot holds its own port: slot 1 the first, slot 5 the first plus 4, and so on to
    // MAX_RIOS. Just two calls are under way, below the limit of three, so the ports are what
    // refuses the third. Ending slots keep theirs.
    for (int r = 1; r <= MAX_RIOS; r++) {
        rios[r].abierto = r <= 2 ? 2 : 12;
        rios[r].pos = r <= 2 ? POS_ENTRANTE_CONTESTADA : POS_CERRANDO;
        rios[r].t_abierto = T;
        rios[r].nuestro_rtp_puerto = static_cast<uint16_t>(primer_puerto_rtp + r - 1);
    }
    EXPECT_EQ(Entra(Invite("<sips:600111222@pralix.example>;tag=f1", true)), RES_PROGRAMA_SIN_RIO);
    EXPECT_EQ(PrimerasLineas(), std::vector<std::string>{"SIP/2.0 486 Busy Here"});
    registro_hasta[1] = T + 3600;
    char callid[128];
    EXPECT_EQ(llama(1, "612345678", 0, callid, sizeof callid), -15);
    // One line for the call received and one for the call placed.
    EXPECT_EQ(log.Cuenta("No hay puerto RTP libre para otra llamada"), 2u);

    // One of them ends: its port is free again, and the call gets it.
    close_rio(5);
    // The closing time is moved back 61 seconds, so that the slot does not count as just closed
    // when llama looks for one.
    rios[5].t_cerrado = T - 61;
    EXPECT_EQ(llama(1, "612345678", 0, callid, sizeof callid), 5);
    // Slot 5 held the first port plus 4, and the other slots still hold theirs, so that is the one
    // port left to give.
    EXPECT_EQ(rios[5].nuestro_rtp_puerto, primer_puerto_rtp + 4);
}

// Orders arrive as NOTIFY requests, and the first word of the Event header picks the result. The
// machine just passes the order on to the program.
TEST_F(MaquinaSinRio, OrdenesDelServidor)
{
    const struct {
        const char* evento;
        int resultado;
    } casos[] = {
        {"Llamada tel=600111222", RES_PROGRAMA_VIENE_LLAMADA_EN_NOTIFY},
        {"Contesta ref=51234", RES_PROGRAMA_VIENE_CONTESTA_EN_NOTIFY},
        {"Corta ref=51234", RES_PROGRAMA_VIENE_CORTA_EN_NOTIFY},
        {"Hold ref=51234", RES_PROGRAMA_VIENE_HOLD_EN_NOTIFY},
        {"Unhold ref=51234", RES_PROGRAMA_VIENE_UNHOLD_EN_NOTIFY},
        {"Mute ref=51234", RES_PROGRAMA_VIENE_MUTE_EN_NOTIFY},
        {"Unmute ref=51234", RES_PROGRAMA_VIENE_UNMUTE_EN_NOTIFY},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.evento);
        // A known pattern in the record makes a write to any field visible, even one that stores
        // zero.
        memset(&lla, 'x', sizeof lla);
        // Taken before the order is processed, to compare byte by byte afterwards.
        const datos_llamada antes = lla;
        int r = -1;
        const int evento = Procesa(mensaje_sip({"NOTIFY sips:600111111@pralix.example SIP/2.0",
                                                "Via: SIP/2.0/TLS 10.0.0.9:5061;branch=z9hG4bKn",
                                                "From: <sips:servidor@pralix.example>;tag=a",
                                                "To: <sips:600111111@pralix.example>", "Call-ID: orden@10.0.0.9",
                                                "CSeq: 5 NOTIFY",
                                                "Event: " + std::string(c.evento) + " user=600111111 ",
                                                "Content-Length: 0"}),
                                   &r);
        EXPECT_EQ(procesa_evento_rio(evento, r, lla), c.resultado);
        EXPECT_EQ(memcmp(&antes, &lla, sizeof lla), 0) << "an order leaves the record alone";
    }
}

// Events that have no call to act on must do no harm: a slot number out of range gets an error of
// its own, while a free slot or an unknown position gives 0.
TEST_F(MaquinaSinRio, RioFueraDeRangoYRioLibre)
{
    // One below the range, one above the last slot, and one far beyond, where indexing the table
    // would read foreign memory.
    for (int r : {-1, 11, 1000})
        EXPECT_EQ(procesa_evento_rio(EVENTO_BYE, r, lla), RES_PROGRAMA_RIO_MALO);
    EXPECT_EQ(procesa_evento_rio(EVENTO_TIEMPO, 0, lla), 0);
    EXPECT_EQ(procesa_evento_rio(EVENTO_BYE, 4, lla), 0);
    // A slot in use whose pos matches no position of the machine: the event must fall through
    // without a transition.
    rios[4].abierto = 1;
    rios[4].pos = 77;
    EXPECT_EQ(procesa_evento_rio(EVENTO_BYE, 4, lla), 0);
    // Checked once at the end, so it covers all the events above: none of them may send an answer.
    EXPECT_TRUE(enviados.empty());
}

} // namespace
