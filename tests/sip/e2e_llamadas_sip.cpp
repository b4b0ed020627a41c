// Calls end to end: the stack, driven by its tick, the call-control
// functions and the clock, against the local service's SIP server over TLS,
// which plays the far end and the service's server step by step.
#include "base/reloj.h"
#include "base/reserva_rtp.h"
#include "sip/extern_cliente_sip.h"
#include "sip/parser_sip.h"
#include "tests/sip/e2e_sip_prueba.h"
#include "tests/support/par_rtp.h"
#include "tests/support/tarjeta_prueba.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using json = nlohmann::json;

// The account that SetUp signs in and the number the phone dials. Both also stand written out in
// the expected request lines, as in sips:600111111@ and sips:600999888@, so a change here needs
// the same change there.
constexpr char kUsuario[] = "600111111";
constexpr char kNumero[] = "600999888";

// Each test starts signed in and registered. The helpers consume what they find, both the queued
// results and the messages read from the service, so a test must ask for them in the order in
// which they happen. Waits for messages are bound to a Call-ID wherever more than one call could
// answer.
class LlamadasE2E : public TPruebaSipE2E {
protected:
    // The phone's orders carry the MAC address.
    TTarjetaPrueba tarjeta;

    void SetUp() override
    {
        // An ASSERT that fails inside the base SetUp leaves only that function, so the failure has
        // to be looked for here before going on to sign in.
        TPruebaSipE2E::SetUp();
        if (HasFatalFailure())
            return;
        // Signing in comes before registering, and both are fatal, because no test below means
        // anything on a phone that is not registered.
        ASSERT_EQ(Entra({kUsuario}), 1);
        ASSERT_EQ(Registra(1).registrado, 1) << servicio.Salida();
    }

    // Nothing like patron comes from the phone within ms of ticks.
    bool NadaDelTelefono(const std::string& patron, const std::string& callid, int ms = 300)
    {
        // The ticks come first, to give an unwanted message time to go out; the service is then
        // asked once, with no waiting of its own. The search starts at cursor, so a matching
        // message sent earlier and not yet read also makes this false. An answer without "ok"
        // counts as nothing found.
        Ticks(ms);
        return !servicio.Orden("sip.espera", {{"patron", patron}, {"desde", cursor}, {"callid", callid}, {"plazo_ms", 0}})
                    .value("ok", false);
    }

    // Ticks until the machine gives resultado; its report, or a failure.
    TResultadoE2E Resultado(int resultado, int ms = 5000)
    {
        // Index of the first report not yet looked at. It is kept between ticks, so reports of
        // other kinds are passed over once and not compared again.
        size_t visto = 0;
        // The deadline runs on real time, not on the clock the tests move with reloj.Avanza, so
        // jumping an hour ahead does not use up the wait.
        const auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // The queue is searched before the first tick, so a report left there by an earlier helper
        // is found at once.
        do {
            for (; visto < eventos.resultados.size(); visto++)
                if (eventos.resultados[visto].resultado == resultado) {
                    // Copied before the erase, which would leave a reference to it dangling.
                    TResultadoE2E r = eventos.resultados[visto];
                    // Drops the match and everything before it, and keeps what came later. With
                    // TRYING, LLAMANDO and CONTESTADO queued, asking for LLAMANDO leaves just
                    // CONTESTADO, and TRYING can no longer be asked for.
                    eventos.resultados.erase(eventos.resultados.begin(), eventos.resultados.begin() + visto + 1);
                    return r;
                }
            Tick();
        } while (std::chrono::steady_clock::now() < fin);
        // The failure is not fatal: the test goes on with a report whose slot is 0, so a test that
        // uses the slot as an index should check it first where that matters.
        ADD_FAILURE() << "no result " << resultado << "\n" << servicio.Salida();
        return {0, 0, {}};
    }

    // No result but 0 comes within ms of ticks.
    void SinResultado(int ms = 300)
    {
        // Earlier reports are thrown away unread, so a test takes the results it cares about
        // before calling this. Reports of 0 are tolerated, as they announce nothing.
        eventos.resultados.clear();
        Ticks(ms);
        for (const auto& r : eventos.resultados)
            EXPECT_EQ(r.resultado, 0) << "slot " << r.rio;
    }

    // An incoming call ringing at the phone: its slot, the record in r.
    int Suena(const std::string& callid, TResultadoE2E* r = nullptr)
    {
        // The report is awaited first because its ticks are what make the phone read the INVITE
        // and answer it. Taking the 180 here leaves the caller to wait just for what follows the
        // ringing.
        const TResultadoE2E v = Resultado(RES_PROGRAMA_VIENE_LLAMADA);
        EXPECT_EQ(std::string(v.lla.callid), callid);
        DelTelefono("^SIP/2.0 180 ", callid);
        if (r)
            *r = v;
        return v.rio;
    }

    // The phone places a call; its Call-ID, the service's view of the INVITE in invite.
    std::string LlamaElTelefono(int* rio, json* invite = nullptr)
    {
        // llama writes the Call-ID of the new call here; it is the key by which the service finds
        // the dialog and by which corta, pon_hold and quita_hold are later called.
        char callid[128] = "";
        *rio = llama(1, kNumero, 0, callid, sizeof callid);
        EXPECT_GT(*rio, 0);
        const json m = DelTelefono("^INVITE ", callid);
        if (invite)
            *invite = m;
        return callid;
    }

    // A placed call answered after a reliable 183 with SDP.
    std::string SalienteContestada(int* rio)
    {
        // At each step the service answers, the machine's report is taken and then the phone's
        // request is read. Keeping that order leaves no PRACK or ACK unread, so the caller's next
        // wait cannot match a message from the setup.
        const std::string callid = LlamaElTelefono(rio);
        Responde(callid, 183, {{"fiable", true}, {"cuerpo", "sdp"}});
        Resultado(RES_PROGRAMA_LLAMANDO_CON_SONIDO);
        DelTelefono("^PRACK ", callid);
        Responde(callid, 200, {{"cuerpo", "sdp"}});
        Resultado(RES_PROGRAMA_CONTESTADO);
        DelTelefono("^ACK ", callid);
        return callid;
    }

    // A message without a body gives an empty text, which makes PuertoSdp return -1 instead of
    // failing on a missing key.
    static std::string Sdp(const json& m) { return m.value("cuerpo", ""); }
    // The port of the SDP's media line; -1 when there is none.
    static int PuertoSdp(const json& m)
    {
        std::smatch g;
        // The text needs a name of its own: the match holds iterators into it, so it must live
        // until the port has been read. From "m=audio 31000 RTP/AVP 8" the group is "31000" and
        // the result 31000.
        const std::string sdp = Sdp(m);
        return std::regex_search(sdp, g, std::regex("m=audio ([0-9]+) ")) ? atoi(g[1].str().c_str()) : -1;
    }
    // atoi stops at the first character that is not a digit, which picks the leading number of a
    // header: "12 INVITE" gives 12 and a RAck of "7 12 INVITE" gives 7. Empty text gives 0.
    static int Numero(const std::string& texto) { return atoi(texto.c_str()); }
};

// Follows an incoming call through its whole life. The values put into the INVITE must come out in
// the record handed to the program, and each of the phone's answers is checked for the headers
// that tie it to the same dialog.
TEST_F(LlamadasE2E, EntranteContestadaYColgadaPorElServicio)
{
    const std::string callid = LlamaAlTelefono({{"nombre", "Ana Ruiz"}, {"ref", "51234"}, {"dnis", "911222333"},
                                                {"ext", "201"}, {"privacidad", true}, {"cuerpo", "sdp_interno"}});
    const TResultadoE2E v = Resultado(RES_PROGRAMA_VIENE_LLAMADA);
    ASSERT_GT(v.rio, 0);
    EXPECT_STREQ(v.lla.datos.quien, "Ana Ruiz");
    EXPECT_STREQ(v.lla.datos.ani, "600111222");
    EXPECT_STREQ(v.lla.datos.usuario, kUsuario);
    EXPECT_EQ(v.lla.datos.cpr, 1);
    EXPECT_STREQ(v.lla.ref, "51234");
    EXPECT_STREQ(v.lla.dnis, "911222333");
    EXPECT_STREQ(v.lla.ext, "201");
    EXPECT_EQ(v.lla.rtp.otro_rtp_puerto, 30000);
    EXPECT_EQ(v.lla.interno, 5);
    // The same reference must also be reachable by slot alone, without the record of the report.
    EXPECT_STREQ(dame_ref_rio(v.rio), "51234");

    // The 100 goes out before the phone has taken up a dialog, so its To has no tag. The 180 adds
    // the tag and is sent reliably, with an RSeq and Require: 100rel, which is why the service
    // owes it a PRACK.
    const json cien = DelTelefono("^SIP/2.0 100 Trying$", callid);
    EXPECT_EQ(Cabecera(cien, "To").find("tag="), std::string::npos);
    const json ring = DelTelefono("^SIP/2.0 180 Ringing$", callid);
    EXPECT_NE(Cabecera(ring, "To").find(";tag="), std::string::npos);
    EXPECT_TRUE(std::regex_match(Cabecera(ring, "RSeq"), std::regex("[0-9]+")));
    EXPECT_EQ(Cabecera(ring, "Require"), "100rel");

    Manda(callid, "prack");
    const json prack = DelTelefono("^SIP/2.0 200 OK$", callid);
    // Two 200 OK follow each other on this Call-ID and their first lines are equal; the CSeq tells
    // the answer to the PRACK from the answer to the INVITE.
    EXPECT_NE(Cabecera(prack, "CSeq").find("PRACK"), std::string::npos);

    ASSERT_EQ(contesta(v.rio, v.lla.callid), 1);
    const json ok = DelTelefono("^SIP/2.0 200 OK$", callid);
    // The final answer repeats the INVITE's CSeq, already seen in the 100, and the To of the 180.
    // Another tag here would put the answered call in a different dialog from the one that rang.
    EXPECT_EQ(Cabecera(ok, "CSeq"), Cabecera(cien, "CSeq"));
    EXPECT_EQ(Cabecera(ok, "To"), Cabecera(ring, "To"));
    EXPECT_EQ(Cabecera(ok, "Content-Type"), "application/sdp");
    // The port offered to the caller must be the one in the record, since that is where the
    // program will listen. Payload type 8 is PCMA.
    EXPECT_NE(Sdp(ok).find("m=audio " + std::to_string(v.lla.rtp.nuestro_rtp_puerto) + " RTP/AVP 8 101"),
              std::string::npos)
        << Sdp(ok);
    Manda(callid, "ack");
    // The ACK completes the call without a report of its own; the program learnt of the answer by
    // calling contesta.
    SinResultado();

    Manda(callid, "bye");
    EXPECT_EQ(Resultado(RES_PROGRAMA_LLAMADA_CORTADA).rio, v.rio);
    DelTelefono("^SIP/2.0 200 OK$", callid);
    EXPECT_EQ(rios[v.rio].abierto, 0);
}

// The opposite ending to the test before: the phone sends the BYE, so the slot has to outlive
// corta until the service answers.
TEST_F(LlamadasE2E, EntranteColgadaPorElTelefono)
{
    const std::string callid = LlamaAlTelefono();
    TResultadoE2E v;
    const int r = Suena(callid, &v);
    ASSERT_EQ(contesta(r, v.lla.callid), 1);
    DelTelefono("^SIP/2.0 200 OK$", callid);
    Manda(callid, "ack");
    SinResultado();

    ASSERT_EQ(corta(r, v.lla.callid), 1);
    const json bye = DelTelefono("^BYE sips:600111111@pralix.example SIP/2.0$", callid);
    EXPECT_TRUE(std::regex_match(Cabecera(bye, "Via"), std::regex("SIP/2.0/UDP 127\\.0\\.0\\.1;branch=z9hG4bK\\w{8}")))
        << Cabecera(bye, "Via");
    // From and To of the received INVITE, swapped, with both tags.
    const json dialogo = Orden("sip.dialogos")["dialogos"][0];
    EXPECT_EQ(Cabecera(bye, "To"), "\"Servicio\" <sips:600111222@pralix.example>;tag=" + dialogo["tag"].get<std::string>());
    EXPECT_EQ(Cabecera(bye, "From"),
              "<sips:600111111@pralix.example>;tag=" + dialogo["tag_telefono"].get<std::string>());
    // The service's 200 frees the slot.
    TickHasta([&](const TTickSip&) { return rios[r].abierto == 0; });
    EXPECT_EQ(rios[r].abierto, 0);
}

// A CANCEL draws two answers from the phone, a 200 for the CANCEL itself and a 487 that closes the
// INVITE. The CSeq method shows which is which.
TEST_F(LlamadasE2E, EntranteCanceladaMientrasSuena)
{
    const std::string callid = LlamaAlTelefono();
    const int r = Suena(callid);
    Manda(callid, "cancel");
    EXPECT_EQ(Resultado(RES_PROGRAMA_LLAMADA_CORTADA).rio, r);
    const json ok = DelTelefono("^SIP/2.0 200 OK$", callid);
    EXPECT_NE(Cabecera(ok, "CSeq").find("CANCEL"), std::string::npos);
    const json terminada = DelTelefono("^SIP/2.0 487 Request Terminated$", callid);
    EXPECT_NE(Cabecera(terminada, "CSeq").find("INVITE"), std::string::npos);
    // The service's ACK of the 487 frees the slot.
    TickHasta([&](const TTickSip&) { return rios[r].abierto == 0; });
    EXPECT_EQ(rios[r].abierto, 0);
}

// With no body in the INVITE there is no offer to answer. The report carries slot 0, so the slot
// that waits for the ACK of the 488 is looked up directly as number 1, the first one.
TEST_F(LlamadasE2E, EntranteSinSdpEsRechazada)
{
    const std::string callid = LlamaAlTelefono({{"cuerpo", nullptr}});
    const TResultadoE2E v = Resultado(RES_PROGRAMA_SDP_MALO);
    DelTelefono("^SIP/2.0 488 Not Accepted Here$", callid);
    TickHasta([&](const TTickSip&) { return rios[1].abierto == 0; });
    EXPECT_EQ(rios[1].abierto, 0) << "the service's ACK frees the slot";
    EXPECT_EQ(v.rio, 0);
}

TEST_F(LlamadasE2E, UnaCuartaLlamadaComunica)
{
    // Three ringing calls take every slot. None is answered or ended, so the fourth finds no room
    // and gets the 486.
    for (int i = 0; i < 3; i++)
        Suena(LlamaAlTelefono());
    const std::string cuarta = LlamaAlTelefono({{"nombre", "Ana Ruiz"}, {"dnis", "911222333"}, {"ext", "201"}});
    const TResultadoE2E v = Resultado(RES_PROGRAMA_SIN_RIO);
    DelTelefono("^SIP/2.0 486 Busy Here$", cuarta);
    // No slot, but the caller for the window's notice.
    EXPECT_EQ(v.rio, 0);
    EXPECT_EQ(v.lla.rio, 0);
    EXPECT_EQ(v.lla.callid, cuarta);
    EXPECT_STREQ(v.lla.datos.ani, "600111222");
    EXPECT_STREQ(v.lla.datos.quien, "Ana Ruiz");
    EXPECT_STREQ(v.lla.dnis, "911222333");
    EXPECT_STREQ(v.lla.ext, "201");
}

// Two calls ring side by side and differ only in the PRACK, so whatever happens to one and not to
// the other comes from it.
TEST_F(LlamadasE2E, TiempoDeTimbreSinPrackYNingunoTrasUnPrack)
{
    const std::string sin_prack = LlamaAlTelefono();
    const int r1 = Suena(sin_prack);
    const std::string con_prack = LlamaAlTelefono();
    const int r2 = Suena(con_prack);
    Manda(con_prack, "prack");
    DelTelefono("^SIP/2.0 200 OK$", con_prack);

    // The ringing limit lies between the two jumps: at 59 seconds both calls still ring, and at 61
    // the one without PRACK has been given up.
    reloj.Avanza(59000);
    SinResultado();
    reloj.Avanza(2000);
    EXPECT_EQ(Resultado(RES_PROGRAMA_SIN_CONTESTAR).rio, r1);
    DelTelefono("^SIP/2.0 480 Temporarily Unavailable$", sin_prack);
    // The extra ticks give a late 480 for the second call its chance to show up before its
    // position is checked.
    EXPECT_TRUE(NadaDelTelefono("^SIP/2.0 480", con_prack));
    EXPECT_EQ(rios[r2].pos, POS_ENTRANTE);
}

// Early media over two reliable provisional answers, then a 200. The checks follow the sequence
// numbers from the INVITE through the PRACKs to the ACK.
TEST_F(LlamadasE2E, SalienteConMediosTempranos)
{
    int r;
    json invite;
    const std::string callid = LlamaElTelefono(&r, &invite);
    EXPECT_EQ(invite["primera_linea"], "INVITE sips:600999888@pralix.example SIP/2.0");
    EXPECT_TRUE(std::regex_match(Cabecera(invite, "Via"),
                                 std::regex("SIP/2.0/TCP 127\\.0\\.0\\.1:26080;branch=z9hG4bK\\w{8}")));
    const std::string cseq = Cabecera(invite, "CSeq");
    EXPECT_TRUE(std::regex_match(cseq, std::regex("[0-9]+ INVITE")));
    // The number of the first INVITE has to fall between 1 and 1000; the hold test expects its
    // re-INVITE to be numbered 1000 or above.
    EXPECT_GE(Numero(cseq), 1);
    EXPECT_LE(Numero(cseq), 1000);
    EXPECT_EQ(Cabecera(invite, "Supported"), "100rel");
    EXPECT_NE(Sdp(invite).find("m=audio "), std::string::npos);

    Responde(callid, 100);
    Resultado(RES_PROGRAMA_TRYING);
    Responde(callid, 183, {{"fiable", true}, {"cuerpo", "sdp"}, {"puerto_rtp", 31000}});
    EXPECT_EQ(Resultado(RES_PROGRAMA_LLAMANDO_CON_SONIDO).lla.rtp.otro_rtp_puerto, 31000);
    json prack = DelTelefono("^PRACK sips:600999888@pralix.example SIP/2.0$", callid);
    const std::string rack1 = Cabecera(prack, "RAck");
    // RAck is made of the RSeq being acknowledged followed by the number and method of the INVITE.
    // For RSeq 7 and an INVITE numbered 12 it reads "7 12 INVITE".
    EXPECT_TRUE(std::regex_match(rack1, std::regex("[0-9]+ " + std::to_string(Numero(cseq)) + " INVITE"))) << rack1;
    // A second reliable answer: its RSeq, the same INVITE.
    Responde(callid, 183, {{"fiable", true}, {"cuerpo", "sdp"}, {"puerto_rtp", 31000}});
    Resultado(RES_PROGRAMA_LLAMANDO_CON_SONIDO);
    prack = DelTelefono("^PRACK ", callid);
    // The service raises its RSeq by one for each reliable answer, so only the first figure moves:
    // "7 12 INVITE" becomes "8 12 INVITE".
    EXPECT_EQ(Cabecera(prack, "RAck"), std::to_string(Numero(rack1) + 1) + " " + std::to_string(Numero(cseq)) + " INVITE");

    // This 200 is ordered without a body, so the port 31000 expected below can only have been kept
    // from the SDP of the 183.
    Responde(callid, 200);
    const TResultadoE2E ok = Resultado(RES_PROGRAMA_CONTESTADO);
    EXPECT_EQ(ok.rio, r);
    EXPECT_EQ(ok.lla.rtp.otro_rtp_puerto, 31000) << "the media of the 183";
    const json ack = DelTelefono("^ACK sips:600999888@pralix.example SIP/2.0$", callid);
    ASSERT_FALSE(ack.is_null());
    // The ACK takes the INVITE's number, not that of the PRACKs sent in between.
    EXPECT_EQ(Cabecera(ack, "CSeq"), std::to_string(Numero(cseq)) + " ACK");
    EXPECT_EQ(rios[r].pos, POS_SALIENTE_CONTESTADA);
}

TEST_F(LlamadasE2E, SalienteOcupada)
{
    int r;
    const std::string callid = LlamaElTelefono(&r);
    Responde(callid, 486);
    // A final refusal is reported as its status code with the sign changed, so 486 arrives as
    // -486. The slot is free once the ACK is out, with no further answer to wait for.
    EXPECT_EQ(Resultado(-486).rio, r);
    DelTelefono("^ACK ", callid);
    EXPECT_EQ(rios[r].abierto, 0);
}

TEST_F(LlamadasE2E, SalienteSinRespuestaSeCancelaALosCincoSegundos)
{
    int r;
    const std::string callid = LlamaElTelefono(&r);
    // The far end says nothing at all, not even 100. Nothing is reported at 4 seconds, and at 4 +
    // 1 = 5 the phone gives up and cancels.
    reloj.Avanza(4000);
    SinResultado();
    reloj.Avanza(1000);
    EXPECT_EQ(Resultado(RES_PROGRAMA_NO_CONTESTA).rio, r);
    DelTelefono("^CANCEL sips:600999888@pralix.example SIP/2.0$", callid);
    // The service's 200 to the CANCEL ends the slot.
    TickHasta([&](const TTickSip&) { return rios[r].abierto == 0; });
    EXPECT_EQ(rios[r].abierto, 0);
}

TEST_F(LlamadasE2E, SalienteQueSuenaSeCancelaSesentaSegundosTrasElInvite)
{
    int r;
    const std::string callid = LlamaElTelefono(&r);
    // The 180 has to come before the five seconds allowed to a silent far end. From there 3 + 56 =
    // 59 seconds pass without a report and one more reaches 60, counted from the INVITE; counted
    // from the 180, the limit would not come until 63.
    reloj.Avanza(3000);
    Responde(callid, 180, {{"fiable", true}});
    Resultado(RES_PROGRAMA_LLAMANDO);
    DelTelefono("^PRACK ", callid);
    reloj.Avanza(56000);
    SinResultado();
    reloj.Avanza(1000);
    Resultado(RES_PROGRAMA_NO_CONTESTA);
    DelTelefono("^CANCEL ", callid);
}

// The phone's CANCEL after a 180 that gave the far end's tag is the
// INVITE's own, untagged To; the 487 that follows the answer to the CANCEL
// is acknowledged, and the far end sends it once.
TEST_F(LlamadasE2E, ElCancelTrasUn180LlevaElToDelInviteYSu487SeReconoce)
{
    int r;
    json invite;
    const std::string callid = LlamaElTelefono(&r, &invite);
    Responde(callid, 180, {{"fiable", true}});
    Resultado(RES_PROGRAMA_LLAMANDO);
    const json prack = DelTelefono("^PRACK ", callid);
    ASSERT_NE(Cabecera(prack, "To").find(";tag="), std::string::npos) << "the 180 gave a tag";
    EXPECT_EQ(corta(r, callid.c_str()), 1);
    const json cancel = DelTelefono("^CANCEL ", callid);
    // The far end finds the INVITE to cancel by matching these headers, so To, Via and the CSeq
    // number must be repeated as they were first sent, even though the phone already knows the
    // peer's tag.
    EXPECT_EQ(Cabecera(cancel, "To"), Cabecera(invite, "To"));
    EXPECT_EQ(Cabecera(cancel, "Via"), Cabecera(invite, "Via"));
    EXPECT_EQ(Numero(Cabecera(cancel, "CSeq")), Numero(Cabecera(invite, "CSeq")));
    const json ack = DelTelefono("^ACK sips:600999888@pralix.example SIP/2.0$", callid);
    // The ACK of a refusal belongs to the INVITE's transaction, hence the same number and Via, but
    // its To is that of the answer, tag included.
    EXPECT_EQ(Cabecera(ack, "CSeq"), std::to_string(Numero(Cabecera(invite, "CSeq"))) + " ACK");
    EXPECT_EQ(Cabecera(ack, "To"), Cabecera(prack, "To")) << "the To the 487 carried";
    EXPECT_EQ(Cabecera(ack, "Via"), Cabecera(invite, "Via")) << "the INVITE's transaction";
    EXPECT_EQ(rios[r].abierto, 0);
}

// A 200 has already set the call up on the far side, so an unusable SDP cannot simply be refused:
// the phone must acknowledge the answer and then hang up with a BYE inside the dialog.
TEST_F(LlamadasE2E, SalienteConSdpInservibleSeCuelga)
{
    int r;
    const std::string callid = LlamaElTelefono(&r);
    Responde(callid, 180);
    Resultado(RES_PROGRAMA_LLAMANDO);
    Responde(callid, 200, {{"cuerpo", "sdp_malo"}});
    EXPECT_EQ(Resultado(RES_PROGRAMA_SDP_INSERVIBLE).rio, r);
    DelTelefono("^ACK ", callid);
    const json bye = DelTelefono("^BYE sips:600999888@pralix.example SIP/2.0$", callid);
    EXPECT_NE(Cabecera(bye, "To").find(";tag="), std::string::npos);
    TickHasta([&](const TTickSip&) { return rios[r].abierto == 0; });
    EXPECT_EQ(rios[r].abierto, 0) << "the 200 to the BYE frees the slot";
}

TEST_F(LlamadasE2E, UnDosCientosQueCruzaElCancelSeCuelga)
{
    int r;
    const std::string callid = LlamaElTelefono(&r);
    Responde(callid, 180, {{"fiable", true}});
    Resultado(RES_PROGRAMA_LLAMANDO);
    DelTelefono("^PRACK ", callid);
    // Tells the service how to treat the coming CANCEL, so it has to be set before corta sends it.
    // The INVITE is then answered with a 200 in spite of the CANCEL, and the phone has to send ACK
    // and BYE to leave the call.
    Orden("sip.ajusta", {{"callid", callid}, {"al_cancel", "cruce"}});
    ASSERT_EQ(corta(r, callid.c_str()), 1);
    DelTelefono("^CANCEL ", callid);
    DelTelefono("^ACK ", callid);
    DelTelefono("^BYE ", callid);
    TickHasta([&](const TTickSip&) { return rios[r].abierto == 0; });
    EXPECT_EQ(rios[r].abierto, 0);
}

TEST_F(LlamadasE2E, EsperaYVueltaDeUnaLlamadaHecha)
{
    int r;
    json invite;
    const std::string callid = LlamaElTelefono(&r, &invite);
    Responde(callid, 183, {{"fiable", true}, {"cuerpo", "sdp"}});
    Resultado(RES_PROGRAMA_LLAMANDO_CON_SONIDO);
    DelTelefono("^PRACK ", callid);
    Responde(callid, 200, {{"cuerpo", "sdp"}});
    Resultado(RES_PROGRAMA_CONTESTADO);
    DelTelefono("^ACK ", callid);

    ASSERT_EQ(pon_hold(r, callid.c_str()), 1);
    const json hold = DelTelefono("^INVITE ", callid);
    // A re-INVITE goes to the same address as the first INVITE and repeats its From and Via; what
    // changes is the To, the CSeq and the SDP.
    EXPECT_EQ(hold["primera_linea"], invite["primera_linea"]);
    for (const char* c : {"From", "Via"})
        EXPECT_EQ(Cabecera(hold, c), Cabecera(invite, c)) << c;
    // The dialog's To: the peer's tag learnt from its answers.
    EXPECT_EQ(Cabecera(hold, "To"), Cabecera(invite, "To") + ";tag=" +
                                        Orden("sip.dialogos")["dialogos"][0]["tag"].get<std::string>());
    const int cseq = Numero(Cabecera(hold, "CSeq"));
    EXPECT_GE(cseq, 1000);
    // On hold the phone offers to send only; the resume below offers both directions again.
    EXPECT_NE(Sdp(hold).find("a=sendonly"), std::string::npos);
    const json ack1 = DelTelefono("^ACK ", callid);
    EXPECT_EQ(Cabecera(ack1, "CSeq"), std::to_string(cseq) + " ACK");

    ASSERT_EQ(quita_hold(r, callid.c_str()), 1);
    const json vuelta = DelTelefono("^INVITE ", callid);
    // Each re-INVITE takes the next number and its ACK reuses it: if the hold is 1000, its ACK is
    // 1000, and the resume and its ACK are 1001.
    EXPECT_EQ(Cabecera(vuelta, "CSeq"), std::to_string(cseq + 1) + " INVITE");
    EXPECT_NE(Sdp(vuelta).find("a=sendrecv"), std::string::npos);
    const json ack2 = DelTelefono("^ACK ", callid);
    EXPECT_EQ(Cabecera(ack2, "CSeq"), std::to_string(cseq + 1) + " ACK");
    EXPECT_EQ(rios[r].pos, POS_SALIENTE_CONTESTADA);
}

// A call held and resumed, then hung up from the phone: the BYE is numbered
// above the re-INVITEs, so the far end, which refuses a lower number with
// 500 and stays in the call, takes it and ends the call.
TEST_F(LlamadasE2E, UnaLlamadaRetenidaSeCuelgaDesdeElTelefono)
{
    // Both directions are tried because the phone starts its own numbering differently: in a
    // placed call it has already sent an INVITE, in a received one the hold is its first.
    for (const bool recibida : {false, true}) {
        SCOPED_TRACE(recibida ? "received" : "placed");
        int r = 0;
        std::string callid;
        if (recibida) {
            callid = LlamaAlTelefono();
            TResultadoE2E v;
            r = Suena(callid, &v);
            ASSERT_EQ(contesta(r, v.lla.callid), 1);
            DelTelefono("^SIP/2.0 200 OK$", callid);
            Manda(callid, "ack");
        } else {
            callid = SalienteContestada(&r);
        }
        ASSERT_GT(r, 0);
        int cseq = 0;
        for (const bool hold : {true, false}) {
            ASSERT_EQ(hold ? pon_hold(r, callid.c_str()) : quita_hold(r, callid.c_str()), 1);
            const json reinvite = DelTelefono("^INVITE ", callid);
            DelTelefono("^ACK ", callid);
            // With cseq starting at 0, the first pass asks for a positive number and the second
            // for one above the hold's.
            EXPECT_GT(Numero(Cabecera(reinvite, "CSeq")), cseq) << Cabecera(reinvite, "CSeq");
            cseq = Numero(Cabecera(reinvite, "CSeq"));
        }
        ASSERT_EQ(corta(r, callid.c_str()), 1);
        const json bye = DelTelefono("^BYE ", callid);
        // If hold and resume were 1000 and 1001, the BYE has to be 1002.
        EXPECT_EQ(Cabecera(bye, "CSeq"), std::to_string(cseq + 1) + " BYE");
        // This looks at what the service sent, not the phone, to see how the BYE was received. The
        // CSeq filter leaves out the service's answers to the re-INVITEs on the same Call-ID.
        const json ok = Orden("sip.espera", {{"patron", "^SIP/2.0 "}, {"sentido", "enviado"}, {"desde", cursor},
                                             {"callid", callid}, {"cabecera", {"CSeq", " BYE$"}}});
        EXPECT_EQ(ok["mensaje"]["primera_linea"], "SIP/2.0 200 OK") << servicio.Salida();
        TickHasta([&](const TTickSip&) { return rios[r].abierto == 0; });
        EXPECT_EQ(rios[r].abierto, 0);
        const json dialogos = Orden("sip.dialogos")["dialogos"];
        // The list may still hold the call of the first pass, so the state is checked only for
        // this Call-ID.
        for (const auto& d : dialogos) {
            if (d["callid"] == callid) {
                EXPECT_EQ(d["estado"], "terminada");
            }
        }
    }
}

// The audio line stays bound to the port of the call's first offer: hold and
// resume offer that port again, and RTP sent where the last re-INVITE's SDP
// says arrives there.
TEST_F(LlamadasE2E, EsperaYVueltaConservanElPuertoRtp)
{
    int r;
    json invite;
    const std::string callid = LlamaElTelefono(&r, &invite);
    Responde(callid, 200, {{"cuerpo", "sdp"}});
    Resultado(RES_PROGRAMA_CONTESTADO);
    DelTelefono("^ACK ", callid);
    const int puerto = rios[r].nuestro_rtp_puerto;
    // The port in the slot and the one offered in the INVITE must agree before the later offers
    // are compared with it.
    ASSERT_EQ(PuertoSdp(invite), puerto);
    // The peer stands in for the call's audio line, which takes the port the
    // offer held.
    const int reservado = toma_reserva_rtp(static_cast<uint16_t>(puerto));
    ASSERT_GE(reservado, 0);
    // The reservation is a socket bound to the port; it has to be closed before linea can bind the
    // same one.
    close(reservado);
    TParRtp linea(static_cast<uint16_t>(puerto));
    ASSERT_EQ(linea.puerto(), puerto);

    ASSERT_EQ(pon_hold(r, callid.c_str()), 1);
    const json hold = DelTelefono("^INVITE ", callid);
    DelTelefono("^ACK ", callid);
    ASSERT_EQ(quita_hold(r, callid.c_str()), 1);
    const json vuelta = DelTelefono("^INVITE ", callid);
    DelTelefono("^ACK ", callid);
    EXPECT_EQ(PuertoSdp(hold), puerto);
    EXPECT_EQ(PuertoSdp(vuelta), puerto);
    printf("RTP ports: INVITE %d, hold %d, resume %d\n", PuertoSdp(invite), PuertoSdp(hold), PuertoSdp(vuelta));

    TParRtp otro;
    // The destination is read from the last re-INVITE rather than from puerto, so the packets
    // prove that the offered port is the one where the line listens.
    otro.pon_destino(static_cast<uint16_t>(PuertoSdp(vuelta)));
    // Five consecutive packets of payload type 8. Each carries 240 bytes, one per sample, so the
    // timestamps go 0, 240, 480, 720, 960.
    for (uint16_t i = 0; i < 5; i++)
        ASSERT_TRUE(otro.manda(rtp_paquete(8, i, 240u * i, 0x5eed, TDatos(240, 0xd5))));
    ASSERT_TRUE(linea.espera(5, 3000));
}

// A long call holds its port while six short ones come and go: two ports per
// incoming call wrap the ten of the range, and the long call's is skipped.
TEST_F(LlamadasE2E, UnaLlamadaLargaYSeisCortasNuncaCompartenPuerto)
{
    const std::string larga = LlamaAlTelefono();
    TResultadoE2E v;
    const int rl = Suena(larga, &v);
    ASSERT_EQ(contesta(rl, v.lla.callid), 1);
    DelTelefono("^SIP/2.0 200 OK$", larga);
    Manda(larga, "ack");
    const int p_larga = v.lla.rtp.nuestro_rtp_puerto;
    std::vector<int> secuencia{p_larga};
    std::string texto = std::to_string(p_larga);
    // Ten ports make five pairs. If the long call holds the first, four short calls use up the
    // others and the fifth comes round to the long call's pair, which must be passed over; six
    // short calls therefore go beyond the wrap.
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        const std::string corta_id = LlamaAlTelefono();
        TResultadoE2E c;
        const int rc = Suena(corta_id, &c);
        const int p = c.lla.rtp.nuestro_rtp_puerto;
        EXPECT_NE(p, p_larga);
        EXPECT_GE(p, primer_puerto_rtp);
        EXPECT_LE(p, ultimo_puerto_rtp);
        secuencia.push_back(p);
        texto += " " + std::to_string(p);
        ASSERT_EQ(contesta(rc, c.lla.callid), 1);
        const json ok = DelTelefono("^SIP/2.0 200 OK$", corta_id);
        // The SDP sent to the caller must name the port of the record, or the audio would go to
        // another call's port or to none.
        EXPECT_EQ(PuertoSdp(ok), p);
        Manda(corta_id, "ack");
        Manda(corta_id, "bye");
        // Waiting for the end of each short call before the next keeps no more than two slots in
        // use, so the loop never runs into the busy answer.
        EXPECT_EQ(Resultado(RES_PROGRAMA_LLAMADA_CORTADA).rio, rc);
    }
    printf("RTP ports, long call first: %s\n", texto.c_str());
    // Leaves the sequence of ports in the test's report as well as in the output.
    RecordProperty("puertos", texto);
    EXPECT_EQ(rios[rl].pos, POS_ENTRANTE_CONTESTADA);
}

// The connection is lost in the middle of two calls: after the new sign-in
// the service's BYE ends one and the phone's own hang-up reaches the other.
TEST_F(LlamadasE2E, LasLlamadasSobrevivenALaConexionPerdida)
{
    int r;
    const std::string saliente = SalienteContestada(&r);
    const std::string entrante = LlamaAlTelefono();
    TResultadoE2E v;
    const int r2 = Suena(entrante, &v);
    ASSERT_EQ(contesta(r2, v.lla.callid), 1);
    DelTelefono("^SIP/2.0 200 OK$", entrante);
    Manda(entrante, "ack");

    CierraConexion(kUsuario);
    // The loss shows up as a negative recibido in some later tick, whose accion asks for a new
    // sign-in; the test then does that itself.
    const TTickSip t = TickHasta([](const TTickSip& x) { return x.recibido < 0; });
    ASSERT_EQ(t.recibido, ERROR_Z_DESCONEXION);
    ASSERT_EQ(t.accion, TAccionSip::reentra);
    // What the main window does on -19.
    ASSERT_EQ(Entra({kUsuario}), 1);
    ASSERT_EQ(Registra(1).registrado, 1) << servicio.Salida();
    // Signing in again must leave both slots as they were, or the requests that follow would find
    // no call to end.
    EXPECT_EQ(rios[r].pos, POS_SALIENTE_CONTESTADA);
    EXPECT_EQ(rios[r2].pos, POS_ENTRANTE_CONTESTADA);

    Manda(saliente, "bye");
    EXPECT_EQ(Resultado(RES_PROGRAMA_LLAMADA_CORTADA).rio, r);
    DelTelefono("^SIP/2.0 200 OK$", saliente);
    EXPECT_EQ(rios[r].abierto, 0);

    ASSERT_EQ(corta(r2, v.lla.callid), 1);
    DelTelefono("^BYE ", entrante);
    TickHasta([&](const TTickSip&) { return rios[r2].abierto == 0; });
    EXPECT_EQ(rios[r2].abierto, 0) << "the service's 200 to the BYE frees the slot";
}

TEST_F(LlamadasE2E, TiempoMaximoDeLlamada)
{
    // An answered incoming call.
    const std::string entrante = LlamaAlTelefono();
    TResultadoE2E v;
    const int r1 = Suena(entrante, &v);
    ASSERT_EQ(contesta(r1, v.lla.callid), 1);
    DelTelefono("^SIP/2.0 200 OK$", entrante);
    Manda(entrante, "ack");
    // An answered placed call.
    int r2;
    const std::string saliente = SalienteContestada(&r2);

    // The limit, two hours or 7200 seconds, lies between the jumps: nothing is reported at 7190,
    // and 7190 + 11 = 7201 is past it for both calls.
    reloj.Avanza(7190 * 1000);
    SinResultado();
    reloj.Avanza(11 * 1000);
    const TResultadoE2E a = Resultado(RES_PROGRAMA_LLAMADA_CORTADA_MAXTIME);
    const TResultadoE2E b = Resultado(RES_PROGRAMA_LLAMADA_CORTADA_MAXTIME);
    // The two reports may come in either order, so the slots are compared by their sum.
    EXPECT_EQ(a.rio + b.rio, r1 + r2);
    // The BYEs may also go out in either order. Putting cursor back makes the second search start
    // where the first did, so a BYE sent earlier than the other is still found.
    const int c = cursor;
    DelTelefono("^BYE sips:600111111@pralix.example ", entrante);
    cursor = c;
    DelTelefono("^BYE sips:600999888@pralix.example ", saliente);
}

TEST_F(LlamadasE2E, OrdenesDelServidor)
{
    // One row for each order the server can send in a NOTIFY: its text, the number reported to the
    // program, and the function that then returns its argument. The lambdas capture nothing, so
    // they convert to plain function pointers.
    const struct {
        const char* evento;
        int resultado;
        std::string (*valor)();
        const char* esperado;
    } casos[] = {
        {"Llamada tel=600111222", 16, [] { return std::string(fs_dame_tel_notify()); }, "600111222"},
        {"Contesta ref=51234", 17, [] { return std::string(fs_dame_ref_notify()); }, "51234"},
        {"Corta ref=51235", 18, [] { return std::string(fs_dame_ref_notify()); }, "51235"},
        {"Hold ref=51236", 23, [] { return std::string(fs_dame_ref_notify()); }, "51236"},
        {"Unhold ref=51237", 24, [] { return std::string(fs_dame_ref_notify()); }, "51237"},
        {"Mute ref=51238", 25, [] { return std::string(fs_dame_ref_notify()); }, "51238"},
        {"Unmute ref=51239", 26, [] { return std::string(fs_dame_ref_notify()); }, "51239"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.evento);
        const json r = Orden("sip.manda", {{"usuario", kUsuario},
                                           {"plantilla", "notify"},
                                           {"valores", {{"evento", std::string(c.evento) + " user=" + kUsuario + " "}}}});
        // The orders are not tied to a slot, so the report gives 0. The getters take no argument,
        // so their values are read before the next NOTIFY is sent.
        EXPECT_EQ(Resultado(c.resultado).rio, 0);
        EXPECT_EQ(c.valor(), c.esperado);
        EXPECT_STREQ(fs_dame_user_notify(), kUsuario);
        DelTelefono("^SIP/2.0 200 OK$", r.value("callid", ""));
    }
    // Outside every service domain: refused, still passed on.
    const json r = Orden("sip.manda", {{"usuario", kUsuario},
                                       {"dominio", "otro.invalid"},
                                       {"plantilla", "notify"},
                                       {"valores", {{"evento", std::string("Corta ref=51240 user=") + kUsuario + " "}}}});
    Resultado(RES_PROGRAMA_VIENE_CORTA_EN_NOTIFY);
    EXPECT_STREQ(fs_dame_ref_notify(), "51240");
    DelTelefono("^SIP/2.0 400 Invalid Request-Uri$", r.value("callid", ""));
}

TEST_F(LlamadasE2E, OrdenesDelTelefono)
{
    // Each row pairs an order function with the words it must put in the Event header, to which
    // the phone adds its MAC as twelve hexadecimal digits.
    const struct {
        int (*manda)();
        const char* orden;
    } casos[] = {
        {[] { return orden_nocontestar(1); }, "nocontestar"},
        {[] { return orden_comunicar(1); }, "comunicar"},
        {[] { return orden_desviar(1, 205); }, "desviar extension=205"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.orden);
        ASSERT_EQ(c.manda(), 1);
        const json n = DelTelefono("^NOTIFY sips:127.0.0.1 SIP/2.0$");
        EXPECT_TRUE(std::regex_match(Cabecera(n, "Event"), std::regex(std::string("Orden= ") + c.orden +
                                                                      " mac=[0-9a-f]{12}")))
            << Cabecera(n, "Event");
        SinResultado(100);
    }
    // Counted before the voicemail order below, which would add a fourth.
    EXPECT_EQ(Orden("sip.ordenes_telefono")["ordenes"].size(), 3u);

    // To voicemail: the service ends the ringing call.
    const std::string callid = LlamaAlTelefono();
    const int r = Suena(callid);
    ASSERT_EQ(orden_albuzon(1), 1);
    DelTelefono("^NOTIFY ");
    // The phone sees the transfer to voicemail as a ringing call ended by the service, so it
    // reports it as cut and closes the INVITE with a 487.
    EXPECT_EQ(Resultado(RES_PROGRAMA_LLAMADA_CORTADA).rio, r);
    DelTelefono("^SIP/2.0 487 ", callid);
}

// Requests that fit no normal step of a call. Each must get its own answer and leave the ringing
// call untouched.
TEST_F(LlamadasE2E, PeticionesRaras)
{
    json r = Orden("sip.manda", {{"usuario", kUsuario}, {"plantilla", "options"}});
    DelTelefono("^SIP/2.0 200 OK$", r.value("callid", ""));
    r = Orden("sip.manda", {{"usuario", kUsuario}, {"plantilla", "bye"}});
    DelTelefono("^SIP/2.0 481 ", r.value("callid", ""));
    const std::string callid = LlamaAlTelefono();
    const int rio = Suena(callid);
    // The answer to a REFER depends on its Call-ID: inside this ringing call it is 481, while the
    // one sent further down, outside any call, gets 405.
    Manda(callid, "refer");
    DelTelefono("^SIP/2.0 481 ", callid);
    // A refresh of the ringing call is answered and the call rings on; a
    // REFER outside any call is a method the phone does not take.
    Manda(callid, "update");
    DelTelefono("^SIP/2.0 200 ", callid);
    r = Orden("sip.manda", {{"usuario", kUsuario}, {"plantilla", "refer"}});
    DelTelefono("^SIP/2.0 405 ", r.value("callid", ""));
    // After the answers already read, the phone has nothing more to say in this call, and the slot
    // still shows it ringing.
    EXPECT_TRUE(NadaDelTelefono("^SIP/2.0", callid));
    EXPECT_EQ(rios[rio].pos, POS_ENTRANTE);
}

} // namespace
