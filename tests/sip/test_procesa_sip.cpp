/*
 * Feeds whole SIP messages as text to Procesa and checks three things: the code it returns, the
 * slot number it writes through its pointer, and the messages the phone sends back, which the
 * fixture collects in enviados. The slot table, the Call-ID map and the per-user registration rows
 * are globals, so a test first puts them in the state it needs and a loop over cases has to put
 * them back by hand. Later tests run REGISTER answers over prefilled rows, and the last ones call
 * fs_procesa_invite directly on a message that has just been parsed.
 */
#include "sip/procesa_sip.h"

#include "base/log.h"
#include "sip/digest_sip.h"
#include "sip/registro_sip.h"
#include "sip/respuestas_sip.h"
#include "sip/rio.h"
#include "tests/sip/log_prueba.h"
#include "tests/sip/prueba_sip.h"

#include <string>
#include <vector>

namespace {

// Builds the messages and slots for the dispatch tests. AbreRio fills the slot and the map
// together, because a slot is used only when the Call-ID it holds agrees with the map entry that
// led to it.
class Despachador : public TPruebaSip {
protected:
    // Slot r in position pos with Call-ID callid, mapped.
    static void AbreRio(int r, int pos, const char* callid)
    {
        // The open state follows from the position: 2 below 100 and 1 from 100 up, so a test
        // chooses only the position.
        rios[r].abierto = pos < 100 ? 2 : 1;
        rios[r].pos = pos;
        snprintf(rios[r].callid, sizeof rios[r].callid, "%s", callid);
        // A failed ASSERT here leaves only this helper, not the test that called it, so the test
        // goes on with an unmapped slot and fails again further down.
        ASSERT_EQ(fs_mapea_callid(callid, r), 1);
    }

    // Builds a request whose CSeq method is the first word of primera, so "BYE sips:x@h SIP/2.0"
    // gives "CSeq: 3 BYE". tag_to is glued to the To address and must bring its own semicolon, as
    // in ";tag=t".
    static std::string Peticion(const std::string& primera, const std::string& callid,
                                std::initializer_list<std::string> mas = {}, const std::string& tag_to = "")
    {
        std::string m = primera + "\r\nCall-ID: " + callid + "\r\nCSeq: 3 " + primera.substr(0, primera.find(' ')) +
                        "\r\nFrom: <sip:911222333@pralix.example>;tag=f\r\nTo: <sip:600111111@pralix.example>" +
                        tag_to + "\r\nVia: SIP/2.0/TCP 10.0.0.9:26080;branch=z9hG4bKv\r\n";
        // Extra headers go in without a line end. An empty string here would add a bare line end
        // and so close the headers early.
        for (const auto& l : mas)
            m += l + "\r\n";
        return m + "\r\n";
    }

    // Builds a response to something the phone sent, so From is the phone's own user. Here cseq
    // carries number and method, as in "9 INVITE", and to is the whole header line with its name,
    // which lets a case pass an unreadable one.
    static std::string Respuesta(const std::string& estado, const std::string& callid, const std::string& cseq,
                                 const std::string& to = "To: <sip:600111111@pralix.example>;tag=t",
                                 std::initializer_list<std::string> mas = {})
    {
        std::string m = estado + "\r\nCall-ID: " + callid + "\r\nCSeq: " + cseq +
                        "\r\nFrom: <sip:600111111@pralix.example>;tag=f\r\n" + to +
                        "\r\nVia: SIP/2.0/TLS 127.0.0.1:26080;branch=z9hG4bKr\r\n";
        for (const auto& l : mas)
            m += l + "\r\n";
        return m + "\r\n";
    }
};

TEST_F(Despachador, InviteNuevoDaDosConRioCero)
{
    // No slot has the number -7, so reading 0 afterwards proves that Procesa wrote it.
    int r = -7;
    EXPECT_EQ(Procesa(Peticion("INVITE sips:600111111@pralix.example SIP/2.0", "nuevo@10.0.0.9"), &r), EVENTO_INVITE);
    EXPECT_EQ(r, 0);
    EXPECT_TRUE(enviados.empty());
}

// The longest message taken is 4095 characters. One more is dropped without an answer, and only
// the log tells of it.
TEST_F(Despachador, TamanoLimite)
{
    const std::string cabeza = Peticion("OPTIONS sips:600111111@pralix.example SIP/2.0", "t@h");
    std::string relleno;
    // A padding line is 11 + 87 + 2 = 100 characters. The loop stops with 151 to 250 still to
    // fill, enough for one last line. The sizes are unsigned, so the head must stay shorter than
    // 4095 or the subtraction wraps round.
    while (4095 - cabeza.size() - relleno.size() > 250)
        relleno += "X-Relleno: " + std::string(87, 'r') + "\r\n";
    // The 2 is the line end of the last padding line. With 200 characters left, falta is 198, the
    // filler is 187, and 11 + 187 + 2 gives back the 200.
    const size_t falta = 4095 - cabeza.size() - relleno.size() - 2;
    relleno += "X-Relleno: " + std::string(falta - 11, 'r') + "\r\n";
    // The padding goes before the empty line.
    const std::string m4095 = cabeza.substr(0, cabeza.size() - 2) + relleno + "\r\n";
    ASSERT_EQ(m4095.size(), 4095u);
    int r;
    EXPECT_EQ(Procesa(m4095, &r), 0);
    ASSERT_EQ(enviados.size(), 1u);
    EXPECT_EQ(PrimeraEnviada(), "SIP/2.0 200 OK");

    enviados.clear();
    // The extra character comes after the empty line, so the headers are the same as before and
    // only the size of 4096 can cause the refusal.
    EXPECT_EQ(Procesa(m4095 + "x", &r), -1);
    EXPECT_TRUE(enviados.empty());
    char ultimo[256];
    copia_ultimo_mensaje_log(ultimo, sizeof ultimo);
    EXPECT_NE(std::string(ultimo).find("ATENCION: Mensaje demasiado grande: 4096"), std::string::npos) << ultimo;
}

// An INVITE for a Call-ID already mapped is judged by the position of its slot. Before the call is
// answered it gets another 100 and goes no further; once answered it is handed on as an event with
// its slot; while the call is closing it gets 481.
TEST_F(Despachador, ReInviteSegunPosicion)
{
    const struct {
        int pos;
        int resultado;
        bool con_rio;
        const char* respuesta;
    } casos[] = {
        {POS_ENTRANTE, 0, false, "SIP/2.0 100 Trying"},
        {POS_SALIENTE, 0, false, "SIP/2.0 100 Trying"},
        {POS_ENTRANTE_CONTESTADA, EVENTO_INVITE, true, ""},
        {POS_SALIENTE_CONTESTADA, EVENTO_INVITE, true, ""},
        // The call is ending: its dialog is over.
        {POS_CERRANDO, 0, false, "SIP/2.0 481 Call/Transaction Does Not Exist"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.pos);
        fs_limpia_mapa_callid();
        enviados.clear();
        AbreRio(5, c.pos, "re@10.0.0.9");
        int r = -7;
        EXPECT_EQ(Procesa(Peticion("INVITE sips:600111111@pralix.example SIP/2.0", "re@10.0.0.9"), &r), c.resultado);
        // The slot number is given out only along with an event. When Procesa has answered by
        // itself the caller gets 0, even though slot 5 exists.
        EXPECT_EQ(r, c.con_rio ? 5 : 0);
        if (*c.respuesta) {
            ASSERT_EQ(enviados.size(), 1u);
            EXPECT_EQ(PrimeraEnviada(), c.respuesta);
            // A direct answer builds on the message, not on the slot.
            EXPECT_STREQ(rios[5].tag, "");
        } else {
            EXPECT_TRUE(enviados.empty());
        }
    }
}

// Runs the same kinds of request with and without a slot for their Call-ID. Without one, methods
// of a call get 481 and the others 405, except ACK, which SIP never answers. With one, the methods
// of a call become events and the dispatcher sends nothing itself.
TEST_F(Despachador, PeticionesDeDialogo)
{
    // mapeado says whether slot 6 is opened under "d@h" before the message comes in, and rio is
    // the slot number expected back. REFER with a slot is the odd row: it returns -1 but still
    // reports slot 6. REGISTER gives 0 and a 405 although its Call-ID is mapped.
    const struct {
        const char* caso;
        std::string mensaje;
        bool mapeado;
        int resultado;
        int rio;
        const char* respuesta;
    } casos[] = {
        {"BYE sin rio", Peticion("BYE sips:x@h SIP/2.0", "d@h"), false, 0, 0, "SIP/2.0 481 Call/Transaction Does Not Exist"},
        {"CANCEL sin rio", Peticion("CANCEL sips:x@h SIP/2.0", "d@h"), false, 0, 0,
         "SIP/2.0 481 Call/Transaction Does Not Exist"},
        {"ACK sin rio", Peticion("ACK sips:x@h SIP/2.0", "d@h"), false, 0, 0, ""},
        {"REFER sin rio", Peticion("REFER sips:x@h SIP/2.0", "d@h"), false, 0, 0, "SIP/2.0 405 Method Not Allowed"},
        {"BYE con rio", Peticion("BYE sips:x@h SIP/2.0", "d@h"), true, EVENTO_BYE, 6, ""},
        {"ACK con rio", Peticion("ACK sips:x@h SIP/2.0", "d@h"), true, EVENTO_ACK, 6, ""},
        {"PRACK con rio", Peticion("PRACK sips:x@h SIP/2.0", "d@h"), true, EVENTO_PRACK, 6, ""},
        {"CANCEL con rio", Peticion("CANCEL sips:x@h SIP/2.0", "d@h"), true, EVENTO_CANCEL, 6, ""},
        {"REFER con rio", Peticion("REFER sips:x@h SIP/2.0", "d@h"), true, -1, 6,
         "SIP/2.0 481 Call/Transaction Does Not Exist"},
        {"REGISTER recibido", Peticion("REGISTER sips:x@h SIP/2.0", "d@h"), true, 0, 0,
         "SIP/2.0 405 Method Not Allowed"},
        {"UPDATE con rio", Peticion("UPDATE sips:x@h SIP/2.0", "d@h"), true, EVENTO_UPDATE, 6, ""},
        {"MESSAGE con rio", Peticion("MESSAGE sips:x@h SIP/2.0", "d@h"), true, EVENTO_MESSAGE, 6, ""},
        {"INFO con rio", Peticion("INFO sips:x@h SIP/2.0", "d@h"), true, EVENTO_INFO, 6, ""},
        // Methods of a call, which the phone takes: no 405 for them.
        {"UPDATE sin rio", Peticion("UPDATE sips:x@h SIP/2.0", "d@h"), false, 0, 0,
         "SIP/2.0 481 Call/Transaction Does Not Exist"},
        {"MESSAGE sin rio", Peticion("MESSAGE sips:x@h SIP/2.0", "d@h"), false, 0, 0,
         "SIP/2.0 481 Call/Transaction Does Not Exist"},
        {"INFO sin rio", Peticion("INFO sips:x@h SIP/2.0", "d@h"), false, 0, 0,
         "SIP/2.0 481 Call/Transaction Does Not Exist"},
        // A To tag names a dialog, and none has that Call-ID.
        {"INFO de un dialogo que no hay", Peticion("INFO sips:x@h SIP/2.0", "d@h", {}, ";tag=t"), false, 0, 0,
         "SIP/2.0 481 Call/Transaction Does Not Exist"},
        {"INVITE de un dialogo que no hay", Peticion("INVITE sips:600111111@pralix.example SIP/2.0", "d@h", {}, ";tag=t"),
         false, 0, 0, "SIP/2.0 481 Call/Transaction Does Not Exist"},
        {"primera linea desconocida", Peticion("HOLA sips:x@h SIP/2.0", "d@h"), true, 0, 0, ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        // The cases share one Call-ID, so an entry left by a mapped case would give a slot to a
        // later case that must have none.
        fs_limpia_mapa_callid();
        enviados.clear();
        if (c.mapeado) {
            AbreRio(6, POS_ENTRANTE_CONTESTADA, "d@h");
            rios[6].cseq_invite = 3;  // the call's INVITE, which the CANCEL names
        }
        int r = -7;
        EXPECT_EQ(Procesa(c.mensaje, &r), c.resultado);
        EXPECT_EQ(r, c.rio);
        if (*c.respuesta) {
            ASSERT_EQ(enviados.size(), 1u);
            EXPECT_EQ(PrimeraEnviada(), c.respuesta);
            // A 405 says what the phone takes.
            const bool es_405 = std::string(c.respuesta).find(" 405 ") != std::string::npos;
            // Compared with es_405 in both directions: the list must be there in a 405 and absent
            // from the other answers. The line ends around the text make it match one whole header
            // and not part of a longer one.
            EXPECT_EQ(enviados[0].find("\r\nAllow: INVITE, ACK, BYE, CANCEL, PRACK, NOTIFY, OPTIONS, UPDATE, INFO, "
                                       "MESSAGE\r\n") != std::string::npos,
                      es_405)
                << enviados[0];
        } else {
            EXPECT_TRUE(enviados.empty());
        }
    }
}

// A map entry whose slot holds another Call-ID is stale. Procesa returns -1, removes that entry
// and leaves the slot's rightful entry alone. A request also gets 481, while a response gets
// nothing.
TEST_F(Despachador, CallIdQueNoEncajaConSuRio)
{
    // The map points at slot 6, whose own Call-ID is another one.
    AbreRio(6, POS_ENTRANTE_CONTESTADA, "viejo@h");
    // Slot 6 now has two entries, since mapping a second Call-ID does not remove the first.
    ASSERT_EQ(fs_mapea_callid("d@h", 6), 1);
    int r;
    EXPECT_EQ(Procesa(Peticion("BYE sips:x@h SIP/2.0", "d@h"), &r), -1);
    ASSERT_EQ(enviados.size(), 1u);
    EXPECT_EQ(PrimeraEnviada(), "SIP/2.0 481 Call/Transaction Does Not Exist");
    EXPECT_EQ(fs_ver_rios("d@h", &r), 0);
    EXPECT_EQ(fs_ver_rios("viejo@h", &r), 1);

    // A response is not answered.
    enviados.clear();
    // The BYE above took the stale entry away, so it is put back for the response.
    ASSERT_EQ(fs_mapea_callid("d@h", 6), 1);
    EXPECT_EQ(Procesa(Respuesta("SIP/2.0 180 Ringing", "d@h", "1 INVITE"), &r), -1);
    EXPECT_TRUE(enviados.empty());
    EXPECT_EQ(fs_ver_rios("d@h", &r), 0);
}

TEST_F(Despachador, CallIdPrefijoDeUnaLlamadaViva)
{
    AbreRio(2, POS_ENTRANTE_CONTESTADA, "abc123@10.0.0.9");
    int r;
    // A short prefix, the full Call-ID with one character more, and the Call-ID cut inside its
    // address: these cover a comparison limited by either of the two lengths.
    for (const char* callid : {"abc", "abc123@10.0.0.9x", "abc123@10.0.0"}) {
        SCOPED_TRACE(callid);
        enviados.clear();
        EXPECT_EQ(Procesa(Peticion("BYE sips:x@h SIP/2.0", callid), &r), 0);
        ASSERT_EQ(enviados.size(), 1u);
        EXPECT_EQ(PrimeraEnviada(), "SIP/2.0 481 Call/Transaction Does Not Exist");
        // A response under the same foreign Call-ID is checked too, because it must not reach slot
        // 2 either.
        EXPECT_EQ(Procesa(Respuesta("SIP/2.0 200 OK", callid, "4 INVITE"), &r), 0);
    }
    EXPECT_EQ(fs_ver_rios("abc123@10.0.0.9", &r), 1);
    EXPECT_EQ(r, 2);
    // The exact Call-ID still reaches slot 2, which shows that the refusals above did not close or
    // unmap the call.
    EXPECT_EQ(Procesa(Peticion("BYE sips:x@h SIP/2.0", "abc123@10.0.0.9"), &r), EVENTO_BYE);
    EXPECT_EQ(r, 2);
}

// Takes the map through its limits: slots 1 to 10 only, no empty Call-ID, long ones cut, a fixed
// number of entries, and emptied at start. Mapping returns 1 when done, -1 for a bad argument and
// -2 when there is no room.
TEST_F(Despachador, MapaDeCallId)
{
    const std::string largo(200, 'L');
    int r;
    EXPECT_EQ(fs_mapea_callid("x@h", 0), -1);
    EXPECT_EQ(fs_mapea_callid("x@h", 11), -1);
    EXPECT_EQ(fs_mapea_callid("", 3), -1);
    EXPECT_EQ(fs_ver_rios("", &r), 0);
    // A lookup that finds nothing still writes 0, so the caller never reads a number left from an
    // earlier lookup.
    EXPECT_EQ(r, 0);
    // A Call-ID longer than an entry is known by its first 127 characters.
    EXPECT_EQ(fs_mapea_callid(largo.c_str(), 3), 1);
    EXPECT_EQ(fs_ver_rios(largo.substr(0, 127).c_str(), &r), 1);
    // Both sides are cut to 127 characters, so two long Call-IDs that differ only after that point
    // count as the same one. With 126 characters the lookup fails, as the entry is longer.
    EXPECT_EQ(fs_ver_rios((largo.substr(0, 127) + "otra cola").c_str(), &r), 1);
    EXPECT_EQ(fs_ver_rios(largo.substr(0, 126).c_str(), &r), 0);
    // Mapping again moves the entry.
    EXPECT_EQ(fs_mapea_callid(largo.c_str(), 4), 1);
    EXPECT_EQ(fs_ver_rios(largo.c_str(), &r), 1);
    EXPECT_EQ(r, 4);
    EXPECT_EQ(fs_desmapea_callid(largo.c_str()), 1);
    // Removing what is no longer there gives -1. The entry must be gone at this point in any case,
    // or the filling loop below would run out of room one short of MAX_MAPA_CALLID.
    EXPECT_EQ(fs_desmapea_callid(largo.c_str()), -1);

    // The slot runs from 1 to 10 and starts again: entry 9 goes to slot 10 and entry 10 to slot 1.
    // The limit is on entries, not on slots, so many Call-IDs may share one.
    for (int i = 0; i < MAX_MAPA_CALLID; i++)
        EXPECT_EQ(fs_mapea_callid(("c" + std::to_string(i)).c_str(), 1 + i % 10), 1);
    EXPECT_EQ(fs_mapea_callid("uno mas", 1), -2);
    // Freeing one entry in the middle is enough for the Call-ID refused above to fit.
    EXPECT_EQ(fs_desmapea_callid("c7"), 1);
    EXPECT_EQ(fs_mapea_callid("uno mas", 1), 1);

    // Every start of the stack empties the map.
    ASSERT_EQ(fs_inicializa("127.0.0.1", "", USUARIO_1, "clave1", "", "", "", "", 40000, 40009, "eth", "Linux"), 1);
    EXPECT_EQ(fs_ver_rios("uno mas", &r), 0);
}

// Responses whose Call-ID has no slot return 0 and are dropped, except a 487 to an INVITE. That
// one still needs its ACK, or the other side would go on repeating it, so the ACK is built from
// the response alone.
TEST_F(Despachador, RespuestasSinRio)
{
    // The address of the ACK comes from To: scheme and port are kept, and parameters such as
    // transport=tcp are left out. When To holds no readable address, as in "To: nadie", nothing is
    // sent.
    const struct {
        const char* caso;
        std::string mensaje;
        const char* respuesta;
    } casos[] = {
        {"487 con To sip: ACK", Respuesta("SIP/2.0 487 Request Terminated", "ido@h", "9 INVITE",
                                          "To: <sip:911222333@pralix.example>;tag=t"),
         "ACK sip:911222333@pralix.example SIP/2.0"},
        // The answer to our CANCEL has freed the slot before the 487 came.
        {"487 con To sips: ACK", Respuesta("SIP/2.0 487 Request Terminated", "ido@h", "9 INVITE",
                                           "To: <sips:911222333@pralix.example>;tag=t"),
         "ACK sips:911222333@pralix.example SIP/2.0"},
        {"487 con puerto: ACK", Respuesta("SIP/2.0 487 Request Terminated", "ido@h", "9 INVITE",
                                          "To: <sip:911222333@pralix.example:5060;transport=tcp>;tag=t"),
         "ACK sip:911222333@pralix.example:5060 SIP/2.0"},
        {"487 con To ilegible: nada", Respuesta("SIP/2.0 487 Request Terminated", "ido@h", "9 INVITE", "To: nadie"),
         ""},
        {"respuesta a una orden", Respuesta("SIP/2.0 200 OK", "orden@h", "5 NOTIFY"), ""},
        {"otra respuesta suelta", Respuesta("SIP/2.0 180 Ringing", "ido@h", "9 INVITE"), ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        enviados.clear();
        int r = -7;
        EXPECT_EQ(Procesa(c.mensaje, &r), 0);
        EXPECT_EQ(r, 0);
        if (*c.respuesta) {
            ASSERT_EQ(enviados.size(), 1u);
            EXPECT_EQ(PrimeraEnviada(), c.respuesta);
            // The ACK repeats the number of the INVITE with its own method, so "9 INVITE" becomes
            // "9 ACK". The index 2 also fixes CSeq as the third line of the message.
            EXPECT_EQ(lineas_de(enviados[0])[2], "CSeq: 9 ACK");
        } else {
            EXPECT_TRUE(enviados.empty());
        }
    }
}

// Shows which User-to-User values of a response reach the slot. A refused value leaves the old one
// in place, and a field the response does not name is left as it was.
TEST_F(Despachador, RespuestaConRioCopiaUserToUser)
{
    AbreRio(7, POS_SALIENTE, "sal@127.0.0.1");
    // The slot starts with known values so that a refused copy can be told from one that was made.
    snprintf(rios[7].ref, sizeof rios[7].ref, "5000");
    snprintf(rios[7].dnis, sizeof rios[7].dnis, "900000000");
    int r;
    EXPECT_EQ(Procesa(Respuesta("SIP/2.0 180 Ringing", "sal@127.0.0.1", "10 INVITE",
                                "To: <sips:911222333@pralix.example>;tag=t",
                                {"User-to-User: ref:4321", "User-to-User: dnis:91234567", "User-to-User: ext:12"}),
                      &r),
              EVENTO_RESPUESTA);
    EXPECT_EQ(r, 7);
    // The 180 brings ref 4321 and a dnis of eight digits, and neither replaces what the slot has.
    // Its ext is copied. The 200 further down brings ref 5999 and a dnis of nine digits, and both
    // are taken.
    EXPECT_STREQ(rios[7].ref, "5000");
    EXPECT_STREQ(rios[7].dnis, "900000000");
    EXPECT_STREQ(rios[7].ext, "12");
    EXPECT_EQ(Procesa(Respuesta("SIP/2.0 200 OK", "sal@127.0.0.1", "10 INVITE",
                                "To: <sips:911222333@pralix.example>;tag=t",
                                {"User-to-User: ref:5999", "User-to-User: dnis:912345678"}),
                      &r),
              EVENTO_RESPUESTA);
    EXPECT_STREQ(rios[7].ref, "5999");
    EXPECT_STREQ(rios[7].dnis, "912345678");
    // The 200 has no ext, so the 12 from the 180 stays.
    EXPECT_STREQ(rios[7].ext, "12");
    EXPECT_TRUE(enviados.empty());
}

// Compact header forms are not read: such a request gets no answer, only a
// log line, whatever it is; a status outside 100 to 699 is unreadable.
TEST_F(Despachador, SinCabecerasLegiblesNoHayRespuesta)
{
    TLogPrueba log;
    // The text stops after "CSeq: 3 " so that a case can add its own method. CSeq has no compact
    // form and is therefore written in full.
    const std::string compactas = "v: SIP/2.0/TCP 10.0.0.9:26080;branch=z9hG4bKv\r\nf: <sip:911222333@pralix.example>;tag=f\r\n"
                                  "t: <sip:600111111@pralix.example>\r\ni: compacta@h\r\nCSeq: 3 ";
    // The NOTIFY case spoils only Via and keeps the other headers in full, which shows that one
    // unreadable header is enough to stop the answer. Unreadable requests return 0 and unreadable
    // status lines -1.
    const struct {
        const char* caso;
        std::string texto;
        int resultado;
    } casos[] = {
        {"OPTIONS", "OPTIONS sips:600111111@pralix.example SIP/2.0\r\n" + compactas + "OPTIONS\r\n\r\n", 0},
        {"BYE", "BYE sips:600111111@pralix.example SIP/2.0\r\n" + compactas + "BYE\r\n\r\n", 0},
        {"NOTIFY without Via", Peticion("NOTIFY sips:x@pralix.example SIP/2.0", "o@h").replace(
                                   Peticion("NOTIFY sips:x@pralix.example SIP/2.0", "o@h").find("Via:"), 4, "v:"),
         0},
        {"status 099", Respuesta("SIP/2.0 099 X", "r@h", "1 INVITE"), -1},
        {"status 700", Respuesta("SIP/2.0 700 X", "r@h", "1 INVITE"), -1},
        {"no status", Respuesta("SIP/2.0 X", "r@h", "1 INVITE"), -1},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        int r = -7;
        EXPECT_EQ(Procesa(c.texto, &r), c.resultado);
        EXPECT_EQ(r, 0);
    }
    EXPECT_TRUE(enviados.empty());
    // The log is counted over the whole table: three requests and three status lines. A new case
    // has to raise the matching number.
    EXPECT_EQ(log.Cuenta("ERROR: sin Via, From, To, Call-ID o CSeq legibles, no respondemos"), 3u);
    EXPECT_EQ(log.Cuenta("ATENCION: linea de estado ilegible"), 3u);
}

// Requests without a slot that do not belong to a call. OPTIONS is answered according to the
// domain in its address, methods the phone does not take get 405, and a NOTIFY becomes an event
// when its Event header carries an order.
TEST_F(Despachador, PeticionesFueraDeDialogo)
{
    const struct {
        const char* caso;
        std::string primera;
        std::string event;
        int resultado;
        const char* respuesta;
    } casos[] = {
        {"OPTIONS con dominio", "OPTIONS sips:600111111@pralix.example SIP/2.0", "", 0, "SIP/2.0 200 OK"},
        {"OPTIONS sin dominio", "OPTIONS sips:600111111@otro.example SIP/2.0", "", 0,
         "SIP/2.0 400 Invalid Request-Uri"},
        // Methods the phone does not take, whatever the domain.
        {"SUBSCRIBE con dominio", "SUBSCRIBE sips:x@brisanter.example SIP/2.0", "", 0, "SIP/2.0 405 Method Not Allowed"},
        {"PUBLISH sin dominio", "PUBLISH sips:x@otro.example SIP/2.0", "", 0, "SIP/2.0 405 Method Not Allowed"},
        {"NOTIFY sin orden", "NOTIFY sips:x@pralix.example SIP/2.0", "Event: presence", 0, "SIP/2.0 200 OK"},
        {"NOTIFY Corta con dominio", "NOTIFY sips:x@pralix.example SIP/2.0", "Event: Corta ref=5123 user=600111111",
         EVENTO_CORTA, "SIP/2.0 200 OK"},
        {"NOTIFY Corta sin dominio", "NOTIFY sips:x@otro.example SIP/2.0", "Event: Corta ref=5123 user=600111111",
         EVENTO_CORTA, "SIP/2.0 400 Invalid Request-Uri"},
        {"NOTIFY Llamada", "NOTIFY sips:x@pralix.example SIP/2.0", "Event: Llamada tel=600999888 user=600111111 ",
         EVENTO_LLAMADA, "SIP/2.0 200 OK"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        enviados.clear();
        int r = -7;
        // The case without an Event header is built without extra lines, since passing an empty
        // one would put a blank line among the headers.
        EXPECT_EQ(Procesa(c.event.empty() ? Peticion(c.primera, "o@h") : Peticion(c.primera, "o@h", {c.event}), &r),
                  c.resultado);
        EXPECT_EQ(r, 0);
        ASSERT_EQ(enviados.size(), 1u);
        EXPECT_EQ(PrimeraEnviada(), c.respuesta);
    }
    // What the orders brought stays readable after the loop. The number comes from the Llamada row
    // and ref from the Corta rows, so ref has outlived a later NOTIFY that had none. The spaces
    // after the values in the Llamada row are not part of them.
    EXPECT_STREQ(fs_dame_tel_notify(), "600999888");
    EXPECT_STREQ(fs_dame_ref_notify(), "5123");
    EXPECT_STREQ(fs_dame_user_notify(), "600111111");
}

// Fills registration rows 0 to 2 with values that are not empty, so that a test can see which row
// an answer changed and which it left alone. Row 0 stands for a user that is not configured.
class Registro : public Despachador {
protected:
    void SetUp() override
    {
        Despachador::SetUp();
        for (int n = 0; n <= 2; n++) {
            snprintf(realm[n], sizeof realm[n], "pralix");
            snprintf(nonce[n], sizeof nonce[n], "n%d", n);
            snprintf(cnonce[n], sizeof cnonce[n], "0a4f113b");
            nc[n] = 3;
            snprintf(callid_registro[n], sizeof callid_registro[n], "reg%d@127.0.0.1", n);
            snprintf(to_registro[n], sizeof to_registro[n], "<sip:x@h>");
            snprintf(from_registro[n], sizeof from_registro[n], "<sip:x@h>;tag=1");
            cseq_registro[n] = 20005;
            proximo_registro[n] = AHORA_PRUEBA + 10;
        }
    }
    // True when the dialog and digest state of row n is gone. proximo_registro is left out on
    // purpose: a refusal clears the rest but keeps the next attempt.
    static bool Limpio(int n)
    {
        return !realm[n][0] && !nonce[n][0] && !cnonce[n][0] && nc[n] == 0 && !callid_registro[n][0] &&
               !to_registro[n][0] && !from_registro[n][0] && cseq_registro[n] == 0;
    }
    int Responde(const std::string& estado, const std::string& usuario, std::initializer_list<std::string> mas = {})
    {
        int r = -7;
        const int res = Procesa(Respuesta(estado, "reg@127.0.0.1", "20005 REGISTER",
                                          "To: <sip:" + usuario + "@127.0.0.1>;tag=s", mas),
                                &r);
        EXPECT_EQ(r, 0);
        return res;
    }
};

// A 200 without a granted time counts as 3600 s, with the renewal at 3000 s. Only the row of the
// user in To is dated, and its dialog state stays because the renewal goes on from it.
TEST_F(Registro, DoscientosProgramaElSiguiente)
{
    EXPECT_EQ(Responde("SIP/2.0 200 OK", USUARIO_2, {"Allow: INVITE, ACK, BYE"}), SIP_REGISTRADO_BIEN);
    EXPECT_EQ(rios[0].nuser, 2);
    EXPECT_EQ(registro_hasta[2], AHORA_PRUEBA + 3600);
    EXPECT_EQ(proximo_registro[2], AHORA_PRUEBA + 3000);
    EXPECT_EQ(registro_hasta[1], 0);
    EXPECT_FALSE(Limpio(2));
    EXPECT_TRUE(enviados.empty());
}

// A 200 that grants less than an hour is renewed before it runs out; an
// hour or more, 0, or no grant keeps the hour and the renewal at 3,000 s.
TEST_F(Registro, ElTiempoQueConcedeElServidor)
{
    const std::string propio = "Contact: <sips:" + std::string(USUARIO_1) + "@127.0.0.1:26080;transport=tls>";
    // hasta and proximo are seconds from AHORA_PRUEBA. Under an hour, the renewal is at nine
    // tenths rounded down: 3599 * 9 / 10 gives 3239. A grant of 5 s would give 4, which is raised
    // to the minimum of 10.
    const struct {
        const char* caso;
        std::vector<std::string> cabeceras;
        int hasta, proximo;
    } casos[] = {
        {"Expires: 30", {"Expires: 30"}, 30, 27},
        {"expires= of our Contact wins", {propio + ";expires=120", "Expires: 3600"}, 120, 108},
        {"our Contact among others",
         {"Contact: <sips:600111111@10.9.9.9:5061>;expires=50", propio + ";expires=200", "Expires: 600"}, 200, 180},
        {"the only Contact that has expires=", {"Contact: <sip:600111111@192.0.2.1:5060>;expires=90"}, 90, 81},
        {"a short grant: at least 10 s", {"Expires: 5"}, 5, 10},
        {"3599", {"Expires: 3599"}, 3599, 3239},
        {"an hour", {propio + ";expires=3600", "Expires: 3600"}, 3600, 3000},
        {"more", {"Expires: 7200"}, 3600, 3000},
        {"0", {"Expires: 0"}, 3600, 3000},
        {"none", {}, 3600, 3000},
        {"unreadable", {"Expires: pronto"}, 3600, 3000},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        // The framework runs SetUp once for the test, so it is called again here to give every
        // case freshly filled rows.
        SetUp();
        std::string m = Respuesta("SIP/2.0 200 OK", "reg@127.0.0.1", "20005 REGISTER",
                                  "To: <sip:" + std::string(USUARIO_1) + "@127.0.0.1>;tag=s");
        std::string extra;
        for (const auto& l : c.cabeceras)
            extra += l + "\r\n";
        // The message ends with its empty line, which is the last two characters. Inserting just
        // before them keeps the new lines among the headers. Responde cannot be used here, as it
        // takes an initializer list and the table holds vectors.
        m.insert(m.size() - 2, extra);
        int r = -7;
        EXPECT_EQ(Procesa(m, &r), SIP_REGISTRADO_BIEN);
        EXPECT_EQ(registro_hasta[1], AHORA_PRUEBA + c.hasta);
        EXPECT_EQ(proximo_registro[1], AHORA_PRUEBA + c.proximo);
    }
}

// The word MANDA_PRINTF in Allow changes only the code returned; the user is found in the same
// way.
TEST_F(Registro, DoscientosConMandaPrintf)
{
    EXPECT_EQ(Responde("SIP/2.0 200 OK", USUARIO_1, {"Allow: INVITE, ACK, MANDA_PRINTF"}),
              SIP_REGISTRADO_BIEN_MANDA_PRINTF);
    EXPECT_EQ(rios[0].nuser, 1);
}

// A 200 for a number in no row still returns its code according to Allow, but it reports user 0
// and dates nothing, not even row 0.
TEST_F(Registro, DoscientosDeUnUsuarioSinConfigurar)
{
    EXPECT_EQ(Responde("SIP/2.0 200 OK", "699999999", {"Allow: MANDA_PRINTF"}), SIP_REGISTRADO_BIEN_MANDA_PRINTF);
    EXPECT_EQ(rios[0].nuser, 0);
    for (int n = 0; n <= MAX_USUARIOS; n++) {
        EXPECT_EQ(registro_hasta[n], 0) << n;
        EXPECT_EQ(proximo_registro[n], n <= 2 ? AHORA_PRUEBA + 10 : 0) << n;
    }
}

// Any status other than 200 and 401 in this table comes back negated, 100 and 202 included, and
// clears the state of its user. For an unknown user the row cleared is row 0.
TEST_F(Registro, RechazoLimpiaElEstadoDelUsuario)
{
    const struct {
        const char* estado;
        const char* usuario;
        int resultado, nuser;
    } casos[] = {
        {"SIP/2.0 403 Forbidden", USUARIO_1, -403, 1},
        {"SIP/2.0 100 Trying", USUARIO_2, -100, 2},
        {"SIP/2.0 202 Acepted", USUARIO_2, -202, 2},
        {"SIP/2.0 302 Moved Temporarily", "699999999", -302, 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.estado);
        SetUp();
        EXPECT_EQ(Responde(c.estado, c.usuario), c.resultado);
        EXPECT_EQ(rios[0].nuser, c.nuser);
        // Exactly one row may be cleared, so the other two are checked as well.
        for (int n = 0; n <= 2; n++)
            EXPECT_EQ(Limpio(n), n == c.nuser) << n;
        EXPECT_EQ(proximo_registro[c.nuser], AHORA_PRUEBA + 10);
        char ultimo[256];
        copia_ultimo_mensaje_log(ultimo, sizeof ultimo);
        // The log line holds the number and then the whole status line: "! REGISTER: 403 SIP/2.0
        // 403 Forbidden".
        EXPECT_EQ(std::string(ultimo), std::string("! REGISTER: ") + std::to_string(-c.resultado) + " " + c.estado);
    }
    EXPECT_TRUE(enviados.empty());
}

// A 401 is a challenge and not a refusal: it gives 0 instead of -401, and the row keeps its state.
TEST_F(Registro, CuatrocientosUnoVaAlReto)
{
    EXPECT_EQ(Responde("SIP/2.0 401 Unauthorized", USUARIO_1, {"WWW-Authenticate: Digest realm=\"r\""}), 0);
    EXPECT_EQ(rios[0].nuser, 1);
    EXPECT_FALSE(Limpio(1));
}

// fs_procesa_invite works on the message parsed last, so these tests call Parsea first and then
// name the slot to fill.
class InviteRecibido : public Despachador {};

TEST_F(InviteRecibido, CopiaLlamanteYDialogo)
{
    ASSERT_EQ(Parsea(mensaje_sip(
                  {"INVITE sips:600222222@pralix.example SIP/2.0", "Call-ID: in@10.0.0.9", "CSeq: 314 INVITE",
                   "From: \"Ana Lopez\" <sip:911222333@pralix.example>;tag=f9", "To: <sip:600222222@pralix.example>",
                   "Via: SIP/2.0/TCP 10.0.0.9:26080;branch=z9hG4bKa", "Via: SIP/2.0/TCP 10.0.0.8:26080;branch=z9hG4bKb",
                   "Privacy: id"})),
              EVENTO_INVITE);
    // Kept before the call because an accepted INVITE moves the port counter on by one, while a
    // refused one must leave it where it was.
    const uint16_t puerto = puerto_rtp_actual;
    EXPECT_EQ(fs_procesa_invite(3), 1);
    const rio& s = rios[3];
    EXPECT_STREQ(s.ani, "911222333");
    EXPECT_STREQ(s.user, USUARIO_2);
    EXPECT_EQ(s.nuser, 2);
    EXPECT_STREQ(s.peticion, "INVITE sips:600222222@pralix.example SIP/2.0");
    EXPECT_STREQ(s.callid, "in@10.0.0.9");
    EXPECT_STREQ(s.from, "\"Ana Lopez\" <sip:911222333@pralix.example>;tag=f9");
    EXPECT_STREQ(s.to, "<sip:600222222@pralix.example>");
    // Equal to To, with its sip scheme, and not to the sips address of the request line.
    EXPECT_STREQ(s.contacto, "<sip:600222222@pralix.example>");
    // Both Via lines are kept in the order they came, which a SIP response has to repeat to find
    // its way back.
    EXPECT_EQ(s.n_via, 2);
    EXPECT_STREQ(s.via[0], "SIP/2.0/TCP 10.0.0.9:26080;branch=z9hG4bKa");
    EXPECT_STREQ(s.via[1], "SIP/2.0/TCP 10.0.0.8:26080;branch=z9hG4bKb");
    EXPECT_EQ(s.cseq, 314);
    EXPECT_EQ(s.cseq_invite, 314);
    EXPECT_STREQ(s.quien, "Ana Lopez");
    EXPECT_EQ(s.privado, 1);
    EXPECT_EQ(puerto_rtp_actual, puerto + 1);
    int r;
    // The call itself has mapped the Call-ID, so later requests of this dialog will find slot 3.
    EXPECT_EQ(fs_ver_rios("in@10.0.0.9", &r), 1);
    EXPECT_EQ(r, 3);
    EXPECT_TRUE(enviados.empty());
}

// A quoted name is cut to 127 characters, and one without a closing quote counts as no name.
// Privacy set to user marks the call as private; none, or no such header, does not.
TEST_F(InviteRecibido, NombreLargoYPrivacidad)
{
    const struct {
        std::string from, privacy;
        std::string quien;
        int privado;
    } casos[] = {
        {"From: \"" + std::string(150, 'q') + "\" <sip:911@h>;tag=1", "Privacy: user", std::string(127, 'q'), 1},
        {"From: \"sin cierre <sip:911@h>;tag=1", "Privacy: none", "", 0},
        {"From: <sip:911@h>;tag=1", "Subject: nada", "", 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.from);
        // Slot 1 serves every case, so it is emptied first and what is read afterwards comes from
        // the case's own message.
        fs_limpia_rios();
        Parsea(mensaje_sip({"INVITE sips:600111111@pralix.example SIP/2.0", "Call-ID: q@h", c.from,
                            "To: <sip:600111111@h>", c.privacy}));
        EXPECT_EQ(fs_procesa_invite(1), 1);
        EXPECT_EQ(rios[1].quien, c.quien);
        EXPECT_EQ(rios[1].privado, c.privado);
    }
}

// A From with a tel address cannot be used: the INVITE is refused with -1 and one single 400, and
// no port is spent.
TEST_F(InviteRecibido, FromIlegibleUnSoloCuatrocientos)
{
    ASSERT_EQ(Parsea(mensaje_sip({"INVITE sips:600111111@pralix.example SIP/2.0", "Call-ID: malo@h", "CSeq: 1 INVITE",
                                  "Via: SIP/2.0/TLS 10.0.0.9:5061;branch=z9hG4bKm", "From: <tel:911222333>;tag=f",
                                  "To: sip:600111111"})),
              EVENTO_INVITE);
    const uint16_t puerto = puerto_rtp_actual;
    EXPECT_EQ(fs_procesa_invite(2), -1);
    ASSERT_EQ(enviados.size(), 1u);
    EXPECT_EQ(PrimeraEnviada(), "SIP/2.0 400 Bad Request");
    EXPECT_EQ(puerto_rtp_actual, puerto);
    // Still mapped, so that the caller's ACK finds the slot.
    int r;
    EXPECT_EQ(fs_ver_rios("malo@h", &r), 1);
    // Slot numbers have the same range as in the map, 1 to 10, so 0 and 11 are refused.
    EXPECT_EQ(fs_procesa_invite(0), -1);
    EXPECT_EQ(fs_procesa_invite(11), -1);
}

} // namespace
