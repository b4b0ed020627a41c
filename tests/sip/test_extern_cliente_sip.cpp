/*
 * Drives the client's call functions (dialling, answering, hanging up, hold, orders and the
 * getters of slot data) with a test clock and a list of the messages sent. They share the global
 * table rios, the map from Call-ID to slot and registro_hasta. A dial takes a slot, maps its
 * Call-ID and sends an INVITE; hanging up marks the slot as ending, and close_rio frees it, after
 * which it rests before it can be taken again. Many tests plant a slot in a given position and
 * then check the result code, the fields and the message.
 */
#include "sip/extern_cliente_sip.h"

#include "sip/parser_sip.h"
#include "sip/peticiones_sip.h"
#include "sip/procesa_sip.h"
#include "sip/registro_sip.h"
#include "sip/rio.h"
#include "sip/sdp_sip.h"
#include "tests/sip/prueba_sip.h"
#include "tests/support/reloj_prueba.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Sets TZ for the life of the object, so local time is known.
class TZonaPrueba {
public:
    explicit TZonaPrueba(const char* zona)
    {
        // The old value is copied before setenv runs, since that may invalidate the pointer getenv
        // gave.
        const char* antes = getenv("TZ");
        habia_ = antes != nullptr;
        if (habia_)
            antes_ = antes;
        setenv("TZ", zona, 1);
        tzset();
    }
    ~TZonaPrueba()
    {
        // TZ unset and TZ empty are different settings, so whether it existed is kept apart from
        // its text.
        if (habia_)
            setenv("TZ", antes_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool habia_ = false;
    std::string antes_;
};

TEST(FechaHora, LocalTimeWithSpanishWeekday)
{
    TZonaPrueba zona("UTC");
    // The seven times cover the seven weekdays. 1800000000 is 20,833 days and 28,800 seconds after
    // the epoch: 08:00, and 20,833 leaves 1 when divided by 7, so one weekday on from Thursday.
    struct Caso {
        int64_t segundos;
        const char* esperado;
    } casos[] = {
        {0, "1970-01-01_00-00-00_Jueves"},
        {1800000000, "2027-01-15_08-00-00_Viernes"},
        {1799884799, "2027-01-13_23-59-59_Miercoles"},
        {1800076029, "2027-01-16_05-07-09_Sabado"},
        {1800144000, "2027-01-17_00-00-00_Domingo"},
        {1800273600, "2027-01-18_12-00-00_Lunes"},
        {1800316800, "2027-01-19_00-00-00_Martes"},
    };
    for (const auto& c : casos) {
        TRelojPrueba reloj(c.segundos * 1000);
        EXPECT_STREQ(dame_fecha_hora(), c.esperado) << c.segundos;
    }
}

TEST(FechaHora, FollowsTheLocalZone)
{
    // POSIX writes the offset with the sign turned round: CET-1 is one hour ahead of UTC, so 08:00
    // becomes 09:00.
    TZonaPrueba zona("CET-1");
    TRelojPrueba reloj(int64_t{1800000000} * 1000);
    EXPECT_STREQ(dame_fecha_hora(), "2027-01-15_09-00-00_Viernes");
}

class Llamadas : public TPruebaSip {
protected:
    void SetUp() override
    {
        TPruebaSip::SetUp();
        zPonerServidor("sip.pralix.example");
        registro_hasta[1] = AHORA_PRUEBA + 3600;
    }

    // Slot r holding a call in position pos with Call-ID callid, mapped.
    static void PonRio(int r, int pos, const char* callid = "c1@10.0.0.9")
    {
        rio& s = rios[r];
        s = rio{};
        // abierto is 2 for a received call and 1 for the rest; corta turns these into 12 and 11,
        // so the direction is still known while the call ends.
        s.abierto = pos == POS_ENTRANTE || pos == POS_ENTRANTE_CONTESTADA ? 2 : 1;
        s.pos = pos;
        s.nuser = 1;
        s.t_abierto = AHORA_PRUEBA;
        snprintf(s.callid, sizeof s.callid, "%s", callid);
        snprintf(s.peticion, sizeof s.peticion, "INVITE sips:600111111@pralix.example SIP/2.0");
        snprintf(s.from, sizeof s.from, "<sip:911222333@pralix.example>;tag=f1");
        snprintf(s.to, sizeof s.to, "<sip:600111111@pralix.example>");
        snprintf(s.contacto, sizeof s.contacto, "<sip:600111111@pralix.example>");
        snprintf(s.via[0], sizeof s.via[0], "SIP/2.0/TCP 10.0.0.9:26080;branch=z9hG4bKservidor");
        s.n_via = 1;
        s.cseq = s.cseq_invite = 101;
        s.codec = 8;
        s.nuestro_rtp_puerto = 40007;
        fs_mapea_callid(callid, r);
    }

    // Lets one test run several cases from an empty table. Otherwise calls left by earlier cases
    // would count towards the limit of three, and slots freed by refused dials would still be
    // resting, so llama would not return slot 1.
    void Olvida()
    {
        fs_limpia_rios();
        fs_limpia_mapa_callid();
        enviados.clear();
    }
};

TEST_F(Llamadas, FormasDeMarcar)
{
    // A leading + becomes 00, and 0034 or a bare 34 before a nine-digit number is dropped:
    // +34612345678 goes out as 612345678. Twelve to fourteen digits without a prefix get 00 in
    // front. The longest forms accepted have 16 characters with 00 and 14 with *; +123456789012345
    // would come to 17 and is refused. Numbers of nine pass when they begin with 6, 7, 8 or 9, so
    // 512345678 does not.
    const struct {
        const char* numero;
        const char* telefono;  // nullptr: refused
    } casos[] = {
        {"112", "112"},
        {"*21", "*21"},
        {"*1234567890123", "*1234567890123"},
        {"612345678", "612345678"},
        {"712345678", "712345678"},
        {"812345678", "812345678"},
        {"912345678", "912345678"},
        {"6123456#8", "6123456#8"},
        {"34612345678", "612345678"},
        {"+34612345678", "612345678"},
        {"0034612345678", "612345678"},
        {"0012345678", "0012345678"},
        {"0044123456789", "0044123456789"},
        {"0012345678901234", "0012345678901234"},
        {"+441234567", "00441234567"},
        {"+4412345678901", "004412345678901"},
        {"+1234567890123", "001234567890123"},
        {"123456789012", "00123456789012"},
        {"346123456789", "00346123456789"},
        {"12345678901234", "0012345678901234"},
        {"*12345678901234", nullptr},
        {"512345678", nullptr},
        {"12345678901", nullptr},
        {"00123456789012345", nullptr},
        {"+123456789012345", nullptr},
        {"123456789012345", nullptr},
        {"11", nullptr},
        {"", nullptr},
        // Only digits, "*", "#" and "+" reach the request URI, From and To.
        {"61234 678", nullptr},
        {"612@45678", nullptr},
        {"61234567;", nullptr},
        {"6123\r\n678", nullptr},
        {"<12345678", nullptr},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.numero);
        Olvida();
        char callid[128] = "";
        const int r = llama(1, c.numero, 0, callid, sizeof callid);
        if (!c.telefono) {
            // The slot is taken before the number is refused, so a bad dial also costs one.
            EXPECT_EQ(r, -13);
            EXPECT_TRUE(enviados.empty());
            // The slot was freed and rests.
            EXPECT_EQ(rios[1].abierto, 0);
            EXPECT_EQ(rios[1].t_cerrado, AHORA_PRUEBA);
            continue;
        }
        ASSERT_EQ(r, 1);
        EXPECT_STREQ(rios[r].telefono, c.telefono);
        ASSERT_EQ(enviados.size(), 1u);
        EXPECT_EQ(PrimeraEnviada(), "INVITE sips:" + std::string(c.telefono) + "@pralix.example SIP/2.0");
    }
}

TEST_F(Llamadas, LlamaYCorta)
{
    char callid[128] = "";
    const int r = llama(1, "+34612345678", 1, callid, sizeof callid);
    ASSERT_EQ(r, 1);
    const rio& s = rios[r];
    EXPECT_EQ(s.pos, POS_SALIENTE);
    EXPECT_EQ(s.abierto, 1);
    EXPECT_EQ(s.t_aviso, AHORA_PRUEBA + 5);
    EXPECT_EQ(s.privado, 1);
    EXPECT_EQ(s.nuser, 1);
    EXPECT_STREQ(callid, s.callid);
    ASSERT_EQ(enviados.size(), 1u);
    const std::string invite = enviados[0];

    // The peer accepts the offer.
    ASSERT_EQ(Parsea(invite), EVENTO_INVITE);
    // Slot 5 plays the called side: our own INVITE is parsed and its SDP stored there, so the
    // address and port it holds must be the ones slot r offered.
    EXPECT_EQ(procesa_sdp(5), 1);
    EXPECT_EQ(rios[5].codec, 9);
    EXPECT_EQ(rios[5].modo, 3);
    EXPECT_EQ(rios[5].otro_rtp_ip, inet_addr("127.0.0.1"));
    EXPECT_EQ(rios[5].otro_rtp_puerto, s.nuestro_rtp_puerto);

    EXPECT_EQ(corta(r, callid), 1);
    ASSERT_EQ(enviados.size(), 2u);
    // A CANCEL has to repeat the CSeq number of the INVITE it ends, or the peer cannot match the
    // two.
    const auto l = lineas_de(enviados[1]);
    EXPECT_EQ(l[0], "CANCEL sips:612345678@pralix.example SIP/2.0");
    EXPECT_EQ(l[1], "Call-ID: " + std::string(callid));
    EXPECT_EQ(l[4], "CSeq: " + std::to_string(s.cseq_invite) + " CANCEL");
    EXPECT_EQ(s.abierto, 11);
    EXPECT_EQ(s.pos, POS_CERRANDO);
    EXPECT_EQ(s.t_aviso, AHORA_PRUEBA + 5);
    EXPECT_EQ(corta(r, callid), 2);
    EXPECT_EQ(enviados.size(), 2u);
}

TEST_F(Llamadas, LlamaCopiaElCallidAcotado)
{
    // Ten bytes hold nine characters of the Call-ID and the closing null. The buffer starts full
    // of 'x', so a copy that left the null out would show.
    char callid[10];
    memset(callid, 'x', sizeof callid);
    const int r = llama(1, "612345678", 0, callid, sizeof callid);
    ASSERT_EQ(r, 1);
    EXPECT_EQ(std::string(callid), std::string(rios[r].callid, 9));
}

TEST_F(Llamadas, LlamaSinRegistroOConTresLlamadas)
{
    char callid[128];
    registro_hasta[1] = AHORA_PRUEBA - 1;
    EXPECT_EQ(llama(1, "612345678", 0, callid, sizeof callid), -12);
    EXPECT_EQ(llama(2, "612345678", 0, callid, sizeof callid), -12);
    for (int malo : {0, 4, -1})
        EXPECT_EQ(llama(malo, "612345678", 0, callid, sizeof callid), -12);
    // Valid up to and including its last second.
    registro_hasta[1] = AHORA_PRUEBA;
    EXPECT_EQ(llama(1, "612345678", 0, callid, sizeof callid), 1);

    // With the call just placed in slot 1 these make three under way, the most allowed. open_rio
    // reports that as -2 and llama as -15.
    PonRio(2, POS_ENTRANTE, "c2");
    PonRio(3, POS_SALIENTE_CONTESTADA, "c3");
    enviados.clear();
    EXPECT_EQ(llama(1, "612345678", 0, callid, sizeof callid), -15);
    EXPECT_EQ(open_rio(), -2);
    EXPECT_TRUE(enviados.empty());
    // A call being ended does not count.
    rios[3].abierto = 11;
    // Only two calls count now, but the record of slot 3 is still taken, so the new call gets slot
    // 4.
    EXPECT_EQ(llama(1, "612345678", 0, callid, sizeof callid), 4);
}

TEST_F(Llamadas, LlamaSinMapaNoMandaInvite)
{
    // Fills the Call-ID map, so the new call cannot get an entry. llama must then give up before
    // the INVITE leaves and free the slot it had taken.
    for (int i = 0; i < MAX_MAPA_CALLID; i++)
        fs_mapea_callid(("lleno" + std::to_string(i)).c_str(), 9);
    char callid[128];
    EXPECT_EQ(llama(1, "612345678", 0, callid, sizeof callid), -14);
    EXPECT_TRUE(enviados.empty());
    EXPECT_EQ(rios[1].abierto, 0);
}

// Each failed dial rests its slot 60 s: ten in a minute block dialling.
TEST_F(Llamadas, DiezMarcadosMalosBloqueanUnMinuto)
{
    char callid[128];
    // Each refusal uses up another slot. With all of them resting, a valid number gets -11, which
    // is not the -15 of too many calls.
    for (int i = 0; i < MAX_RIOS; i++)
        EXPECT_EQ(llama(1, "5", 0, callid, sizeof callid), -13);
    EXPECT_EQ(llama(1, "612345678", 0, callid, sizeof callid), -11);
    reloj.PonSegundos(AHORA_PRUEBA + 61);
    registro_hasta[1] = AHORA_PRUEBA + 3600;
    EXPECT_EQ(llama(1, "612345678", 0, callid, sizeof callid), 1);
}

TEST_F(Llamadas, OpenRioDescansoYLlamadasViejas)
{
    // Freed 59 s ago: not taken; all others are ending.
    for (int r = 1; r <= MAX_RIOS; r++)
        rios[r].abierto = 11;
    // Slot 7 is the only one that is not ending. After 59 s of rest it is refused; after 61 s it
    // is given out again, with the 33 left in pos cleared.
    rios[7].abierto = 0;
    rios[7].t_cerrado = AHORA_PRUEBA - 59;
    rios[7].pos = 33;
    EXPECT_EQ(open_rio(), -1);
    reloj.PonSegundos(AHORA_PRUEBA + 2);
    EXPECT_EQ(open_rio(), 7);
    EXPECT_EQ(rios[7].abierto, 1);
    EXPECT_EQ(rios[7].pos, 0);
    EXPECT_EQ(rios[7].t_abierto, AHORA_PRUEBA + 2);

    Olvida();
    reloj.PonSegundos(AHORA_PRUEBA);
    PonRio(1, POS_ENTRANTE_CONTESTADA, "a");
    PonRio(2, POS_SALIENTE_CONTESTADA, "b");
    PonRio(3, POS_SALIENTE, "c");
    // Exactly six hours still counts as a call under way, so the limit of three holds; one second
    // more frees it. The new call then gets slot 4, because slot 2 has only begun to rest.
    rios[2].t_abierto = AHORA_PRUEBA - 21600;
    EXPECT_EQ(open_rio(), -2);
    // Opened 21,601 s ago and never ended: freed, and it rests.
    rios[2].t_abierto = AHORA_PRUEBA - 21601;
    EXPECT_EQ(open_rio(), 4);
    EXPECT_EQ(rios[2].abierto, 0);
    EXPECT_EQ(rios[2].t_cerrado, AHORA_PRUEBA);
    EXPECT_EQ(fs_ver_rios("b", nullptr), 0);
}

TEST_F(Llamadas, CloseRioGuardaLosDatos)
{
    PonRio(5, POS_SALIENTE_CONTESTADA);
    rios[5].t_aviso = AHORA_PRUEBA + 9;
    // Closing clears the position and the timer and takes the Call-ID out of the map, but leaves
    // it in the record, where it can still be read.
    close_rio(5);
    EXPECT_EQ(rios[5].abierto, 0);
    EXPECT_EQ(rios[5].pos, 0);
    EXPECT_EQ(rios[5].t_aviso, 0);
    EXPECT_EQ(rios[5].t_cerrado, AHORA_PRUEBA);
    EXPECT_STREQ(rios[5].callid, "c1@10.0.0.9");
    EXPECT_EQ(fs_ver_rios("c1@10.0.0.9", nullptr), 0);
    close_rio(0);
    close_rio(11);
}

TEST_F(Llamadas, CortaPorPosicion)
{
    // The position decides how a call ends: an unanswered received one is refused with 486, an
    // unanswered placed one is cancelled, and an answered one gets a BYE. The result is 0 for the
    // refusal and 1 for the others, and abierto goes up by ten.
    const struct {
        int pos;
        int resultado;
        int abierto;
        const char* primera;
    } casos[] = {
        {POS_ENTRANTE, 0, 12, "SIP/2.0 486 Busy Here"},
        {POS_ENTRANTE_CONTESTADA, 1, 12, "BYE sips:600111111@pralix.example SIP/2.0"},
        {POS_SALIENTE, 1, 11, "CANCEL sips:600111111@pralix.example SIP/2.0"},
        {POS_SALIENTE_CONTESTADA, 1, 11, "BYE sips:600111111@pralix.example SIP/2.0"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.pos);
        Olvida();
        PonRio(3, c.pos);
        // Stands for the count of an earlier request. corta must start again from 0 for the
        // message it sends, which it keeps in ultima_peticion.
        rios[3].reintentos = 4;
        EXPECT_EQ(corta(3, "c1@10.0.0.9"), c.resultado);
        ASSERT_EQ(enviados.size(), 1u);
        EXPECT_EQ(PrimeraEnviada(), c.primera);
        EXPECT_EQ(rios[3].abierto, c.abierto);
        EXPECT_EQ(rios[3].pos, POS_CERRANDO);
        EXPECT_EQ(rios[3].t_aviso, AHORA_PRUEBA + 5);
        EXPECT_EQ(rios[3].reintentos, 0);
        EXPECT_EQ(enviados[0], rios[3].ultima_peticion);
    }
    Olvida();
    PonRio(3, 0);
    EXPECT_EQ(corta(3, "c1@10.0.0.9"), -31);
    EXPECT_TRUE(enviados.empty());
}

// The BYE of an answered received call carries the whole dialog though the
// slot is marked as ending before it is sent again.
TEST_F(Llamadas, ByeDeCortaConDialogo)
{
    PonRio(3, POS_ENTRANTE_CONTESTADA);
    // In a received call we are the To side, so the BYE turns the headers round: our To, with tag
    // T1, becomes its From.
    snprintf(rios[3].to, sizeof rios[3].to, "<sip:600111111@pralix.example>;tag=T1");
    ASSERT_EQ(corta(3, "c1@10.0.0.9"), 1);
    ASSERT_GE(fs_reenvia(3), 0);
    ASSERT_EQ(enviados.size(), 2u);
    for (const auto& m : enviados)
        compara_lineas(m, {"BYE sips:600111111@pralix.example SIP/2.0", "Call-ID: c1@10.0.0.9",
                           "From: <sip:600111111@pralix.example>;tag=T1", "To: <sip:911222333@pralix.example>;tag=f1",
                           "CSeq: {N} BYE", "Via: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bK{TAG}", "Max-Forwards: 70",
                           "Subject: Hangup", "Content-Length: 0", ""});
}

TEST_F(Llamadas, Contesta)
{
    PonRio(2, POS_ENTRANTE);
    // The 200 carries the port and codec stored in the slot, 40007 and 8, and both timers are set
    // two hours ahead.
    EXPECT_EQ(contesta(2, "c1@10.0.0.9"), 1);
    EXPECT_EQ(rios[2].pos, POS_ENTRANTE_CONTESTADA);
    EXPECT_EQ(rios[2].t_max, AHORA_PRUEBA + 7200);
    EXPECT_EQ(rios[2].t_aviso, AHORA_PRUEBA + 7200);
    ASSERT_EQ(enviados.size(), 1u);
    EXPECT_EQ(PrimeraEnviada(), "SIP/2.0 200 OK");
    EXPECT_NE(enviados[0].find("m=audio 40007 RTP/AVP 8 101\r\n"), std::string::npos);
    EXPECT_EQ(enviados[0], rios[2].ultima_peticion);

    enviados.clear();
    PonRio(3, POS_SALIENTE);
    EXPECT_EQ(contesta(3, "c1@10.0.0.9"), -21);
    PonRio(3, POS_CERRANDO);
    EXPECT_EQ(contesta(3, "c1@10.0.0.9"), -24);
    EXPECT_EQ(contesta(2, "c1@10.0.0.9"), -21);
    EXPECT_TRUE(enviados.empty());
}

TEST_F(Llamadas, HoldSoloEnLlamadaEstablecida)
{
    for (int pos : {POS_ENTRANTE_CONTESTADA, POS_SALIENTE_CONTESTADA}) {
        SCOPED_TRACE(pos);
        Olvida();
        PonRio(6, pos);
        EXPECT_EQ(pon_hold(6, "c1@10.0.0.9"), 1);
        // On a call of its own: on the same one the resume would wait for
        // the hold's answer.
        PonRio(7, pos, "c7@10.0.0.9");
        EXPECT_EQ(quita_hold(7, "c7@10.0.0.9"), 1);
        ASSERT_EQ(enviados.size(), 2u);
        // The direction attribute is the last line of the SDP: sendonly puts the peer on hold and
        // sendrecv restores both ways. The position stays as it was, since the call remains
        // answered.
        EXPECT_EQ(lineas_de(enviados[0]).back(), "a=sendonly");
        EXPECT_EQ(lineas_de(enviados[1]).back(), "a=sendrecv");
        EXPECT_EQ(rios[6].pos, pos);
    }
    enviados.clear();
    for (int pos : {POS_ENTRANTE, POS_SALIENTE, 0}) {
        PonRio(6, pos);
        EXPECT_EQ(pon_hold(6, "c1@10.0.0.9"), -41) << pos;
        EXPECT_EQ(quita_hold(6, "c1@10.0.0.9"), -41) << pos;
    }
    PonRio(6, POS_CERRANDO);
    EXPECT_EQ(pon_hold(6, "c1@10.0.0.9"), -44);
    EXPECT_EQ(quita_hold(6, "c1@10.0.0.9"), -44);
    EXPECT_TRUE(enviados.empty());
}

// The main window hangs up lines without a call: an empty Call-ID names none.
TEST_F(Llamadas, CallidQueNoCoincide)
{
    PonRio(4, POS_ENTRANTE_CONTESTADA, "abcdef@10.0.0.9");
    // Codes ending in 2 mean a slot outside 1 to 10, and those ending in 3 a Call-ID that is not
    // the slot's.
    const struct {
        int (*funcion)(int, const char*);
        int fuera, no_coincide;
    } casos[] = {
        {contesta, -22, -23},
        {corta, -32, -33},
        {pon_hold, -42, -43},
        {quita_hold, -42, -43},
    };
    for (const auto& c : casos) {
        // A leading part of the stored Call-ID is accepted, and an empty string is a leading part
        // of any text, so it needs a refusal of its own. One longer than the stored Call-ID does
        // not match either.
        EXPECT_EQ(c.funcion(4, ""), c.no_coincide);
        EXPECT_EQ(c.funcion(4, nullptr), c.no_coincide);
        EXPECT_EQ(c.funcion(4, "abcdeg"), c.no_coincide);
        EXPECT_EQ(c.funcion(4, "abcdef@10.0.0.9x"), c.no_coincide);
        EXPECT_EQ(c.funcion(0, "abcdef@10.0.0.9"), c.fuera);
        EXPECT_EQ(c.funcion(11, "abcdef@10.0.0.9"), c.fuera);
    }
    EXPECT_TRUE(enviados.empty());
    EXPECT_EQ(rios[4].pos, POS_ENTRANTE_CONTESTADA);
    // The main window's Call-ID may be a leading part of the slot's.
    EXPECT_EQ(pon_hold(4, "abcdef"), 1);
}

TEST_F(Llamadas, RiosVencidosUnaVez)
{
    PonRio(2, POS_SALIENTE, "a");
    PonRio(5, POS_CERRANDO, "b");
    PonRio(7, POS_ENTRANTE, "c");
    // A timer is due as soon as its second is reached: slot 5 is due now and slot 7 one second
    // later. Reporting a slot sets its t_aviso to 0, so it is not given twice.
    rios[2].t_aviso = AHORA_PRUEBA - 3;
    rios[5].t_aviso = AHORA_PRUEBA;
    rios[7].t_aviso = AHORA_PRUEBA + 1;
    rios[9].t_aviso = AHORA_PRUEBA - 1;  // a free slot has no timer
    EXPECT_EQ(dame_rio_vencido(), 2);
    EXPECT_EQ(dame_rio_vencido(), 5);
    EXPECT_EQ(dame_rio_vencido(), 0);
    EXPECT_EQ(rios[2].t_aviso, 0);
    reloj.PonSegundos(AHORA_PRUEBA + 1);
    EXPECT_EQ(dame_rio_vencido(), 7);
    EXPECT_EQ(dame_rio_vencido(), 0);
}

TEST_F(Llamadas, Ordenes)
{
    // The orders are sent while this table is being built. Braced initialisers run from left to
    // right, so enviados has them in the same order as the rows.
    const struct {
        int resultado;
        const char* evento;
    } casos[] = {
        {orden_albuzon(1), "Event: Orden= albuzon mac=aabbccddeeff"},
        {orden_nocontestar(2), "Event: Orden= nocontestar mac=aabbccddeeff"},
        {orden_comunicar(1), "Event: Orden= comunicar mac=aabbccddeeff"},
        {orden_desviar(1, 207), "Event: Orden= desviar extension=207 mac=aabbccddeeff"},
    };
    ASSERT_EQ(enviados.size(), 4u);
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(casos[i].resultado, 1);
        EXPECT_EQ(lineas_de(enviados[i])[5], casos[i].evento);
    }
    EXPECT_EQ(orden_desviar(0, 207), -1);
    EXPECT_EQ(enviados.size(), 4u);
}

TEST_F(Llamadas, DatosDeServicio)
{
    // dame_ref_rio reads record 0 as well as the call slots. For -1 and 11 the three getters give
    // an empty string, not a null pointer.
    snprintf(rios[0].ref, sizeof rios[0].ref, "50");
    snprintf(rios[10].ref, sizeof rios[10].ref, "5123");
    snprintf(rios[10].dnis, sizeof rios[10].dnis, "912345678");
    snprintf(rios[10].ext, sizeof rios[10].ext, "207");
    EXPECT_STREQ(dame_ref_rio(0), "50");
    EXPECT_STREQ(dame_ref_rio(10), "5123");
    EXPECT_STREQ(dame_dnis_rio(10), "912345678");
    EXPECT_STREQ(dame_ext_rio(10), "207");
    for (int malo : {-1, 11}) {
        EXPECT_STREQ(dame_ref_rio(malo), "");
        EXPECT_STREQ(dame_dnis_rio(malo), "");
        EXPECT_STREQ(dame_ext_rio(malo), "");
    }
}

TEST_F(Llamadas, UsuarioYCallidDelRio)
{
    PonRio(7, POS_SALIENTE, "c7@10.0.0.9");
    rios[7].nuser = 2;
    // Record 0 holds no call, whatever is left in it.
    rios[0].nuser = 3;
    snprintf(rios[0].callid, sizeof rios[0].callid, "resto");
    EXPECT_EQ(dame_nuser_rio(7), 2);
    EXPECT_STREQ(dame_callid_rio(7), "c7@10.0.0.9");
    // Unlike dame_ref_rio, these two treat 0 as out of range, even with a user and a Call-ID
    // written there.
    for (int malo : {-1, 0, 11}) {
        EXPECT_EQ(dame_nuser_rio(malo), 0);
        EXPECT_STREQ(dame_callid_rio(malo), "");
    }
}

} // namespace
