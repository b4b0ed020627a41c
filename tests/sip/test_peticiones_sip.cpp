/*
 * Drives the functions that build outgoing SIP messages (INVITE, CANCEL, BYE, PRACK, NOTIFY and
 * answers with SDP) and checks the exact text that leaves. A test prepares a slot of the global
 * rios, calls a sender, then reads the captured message in enviados and what the sender wrote back
 * into the slot. Later requests build on those fields, so the order of sends within a test
 * matters: a CANCEL, BYE or PRACK for a placed call needs the INVITE sent first. Refused sends
 * must return a negative code and leave enviados untouched.
 */
#include "sip/peticiones_sip.h"

#include "sip/extern_cliente_sip.h"
#include "sip/procesa_sip.h"
#include "sip/respuestas_sip.h"
#include "sip/rio.h"
#include "sip/sdp_sip.h"
#include "tests/sip/prueba_sip.h"

#include <string>
#include <vector>

namespace {

// Compared literally in new INVITEs and in re-INVITEs, so a change to the methods the sender
// announces must be made here too.
constexpr char kAllow[] = "Allow: INVITE, ACK, BYE, CANCEL, PRACK, NOTIFY, OPTIONS, UPDATE, INFO, MESSAGE";
// Top Via of the received call. Our answers must echo it first, while our own re-INVITE must
// neither send it nor overwrite it in the slot.
constexpr char kViaServidor[] = "SIP/2.0/TCP 10.0.0.9:26080;branch=z9hG4bKservidor";

// Fixture that supplies prepared slots for both call directions and small readers that take a sent
// message apart.
class Peticiones : public TPruebaSip {
protected:
    void SetUp() override
    {
        TPruebaSip::SetUp();
        // INVITEs are expected to carry the domain without its first label (pralix.example),
        // whereas NOTIFY orders keep the full sip.pralix.example.
        zPonerServidor("sip.pralix.example");
    }

    // A fresh slot holding a number to dial for user 1.
    static int RioSaliente(const char* telefono = "912345678")
    {
        // The counter outlives a single test, so slots rotate 1, 2, 3, 1 and so on, and the number
        // obtained depends on which tests ran before. Tests must use the returned slot and not
        // assume one. A fourth call reuses the first slot.
        static int siguiente = 0;
        const int r = 1 + siguiente++ % 3;
        rios[r] = rio{};
        // The value of abierto gives the call's direction to fs_manda_bye: 1 and 11 are calls we
        // placed, 2 and 12 calls we received.
        rios[r].abierto = 1;
        snprintf(rios[r].telefono, sizeof rios[r].telefono, "%s", telefono);
        rios[r].nuser = 1;
        return r;
    }

    // Slot 4 holding an answered call received from the server.
    static void RioEntrante()
    {
        rio& s = rios[4];
        s.abierto = 2;
        s.pos = POS_ENTRANTE_CONTESTADA;
        s.nuser = 1;
        // The request URI uses sips while From, To and Contact use sip, so a test can tell which
        // field a later BYE took its target from.
        snprintf(s.peticion, sizeof s.peticion, "INVITE sips:600111111@pralix.example SIP/2.0");
        snprintf(s.callid, sizeof s.callid, "88@10.0.0.9");
        snprintf(s.from, sizeof s.from, "\"Ana\" <sip:911222333@pralix.example>;tag=f1");
        // We are the called side here, so our tag sits in To. Requests we send in this dialog must
        // swap the two: this value becomes From and the caller's becomes To.
        snprintf(s.to, sizeof s.to, "<sip:600111111@pralix.example>;tag=NUESTRO1");
        snprintf(s.contacto, sizeof s.contacto, "<sip:600111111@pralix.example>");
        s.n_via = 2;
        snprintf(s.via[0], sizeof s.via[0], "%s", kViaServidor);
        snprintf(s.via[1], sizeof s.via[1], "SIP/2.0/TLS 10.0.0.8:5061;branch=z9hG4bK74bf9");
        // 101 is the caller's number. Answers repeat it, but our own requests in this dialog are
        // numbered from a separate count.
        s.cseq = s.cseq_invite = 101;
        s.codec = 1;
        s.nuestro_rtp_puerto = 40005;
    }

    // Returns what follows the first empty line, skipping the four characters of the separator, or
    // an empty string when there is no separator.
    static std::string Cuerpo(const std::string& m)
    {
        const size_t i = m.find("\r\n\r\n");
        return i == std::string::npos ? std::string() : m.substr(i + 4);
    }

    // The header lines of m, up to the empty line.
    static std::vector<std::string> Cabeceras(const std::string& m)
    {
        // Adding 2 keeps the line break that ends the last header and drops the one that forms the
        // empty line. The message must contain an empty line.
        return lineas_de(m.substr(0, m.find("\r\n\r\n") + 2));
    }

    // Returns the first whole line that begins with nombre, name included, or an empty string if
    // none does. Callers pass the colon and space too, and with several Via lines they get the top
    // one.
    static std::string Cabecera(const std::string& m, const std::string& nombre)
    {
        for (const auto& l : Cabeceras(m))
            if (l.compare(0, nombre.size(), nombre) == 0)
                return l;
        return "";
    }

    // Reads the number at %d in formato. The initial -1 remains when the text before %d does not
    // match, which then fails the callers' range checks.
    static int Numero(const std::string& linea, const char* formato)
    {
        int n = -1;
        sscanf(linea.c_str(), formato, &n);
        return n;
    }

    // The SDP of m, read as the peer would.
    int LeeSdp(const std::string& m, int r)
    {
        // Parsing must come first: procesa_sdp receives just the slot number and works on the
        // message that Parsea left behind.
        EXPECT_GT(Parsea(m), 0);
        return procesa_sdp(r);
    }
};

// Follows a placed call from its first INVITE to the CANCEL, which must repeat the identifying
// headers of that INVITE.
TEST_F(Peticiones, InviteNuevoYSuCancel)
{
    const int r = RioSaliente();
    ASSERT_EQ(fs_manda_invite(r, 1, 0), 1);
    ASSERT_EQ(enviados.size(), 1u);
    // Copied, since the CANCEL sent later adds to enviados and this text is still needed to
    // compare with it.
    const std::string invite = enviados[0];
    const std::string fecha = dame_fecha_hora();
    const rio& s = rios[r];
    ASSERT_GE(s.cseq_invite, 1);
    ASSERT_LE(s.cseq_invite, 1000);
    EXPECT_EQ(s.cseq, s.cseq_invite);
    const std::string cseq = std::to_string(s.cseq_invite);
    const std::string cuerpo = Cuerpo(invite);
    // Cutting off the body leaves the headers and their empty line, which is the final "" in the
    // list. {N} and {TAG} mark the parts that differ from run to run. The body is measured
    // separately so that Content-Length is checked against its real size.
    compara_lineas(invite.substr(0, invite.size() - cuerpo.size()),
                   {"INVITE sips:912345678@pralix.example SIP/2.0", "Call-ID: " + fecha + "_{N}@127.0.0.1",
                    "From: <sips:600111111@pralix.example>;tag={TAG}", "To: <sips:912345678@pralix.example>",
                    "CSeq: " + cseq + " INVITE", fs_dame_user_agent(),
                    "Via: SIP/2.0/TCP 127.0.0.1:26080;branch=z9hG4bK{TAG}", "Max-Forwards: 70",
                    "Contact: <sips:600111111@127.0.0.1>", kAllow, "Supported: 100rel",
                    "Content-Type: application/sdp", "Content-Length: " + std::to_string(cuerpo.size()), ""});
    EXPECT_EQ(lineas_de(cuerpo).back(), "a=sendrecv");
    // The slot keeps the dialog, its Call-ID is mapped and the message stored.
    EXPECT_STREQ(s.peticion, "INVITE sips:912345678@pralix.example SIP/2.0");
    EXPECT_STREQ(s.user, "912345678");
    EXPECT_STREQ(s.uri_host, "pralix.example");
    EXPECT_EQ(s.n_via, 1);
    EXPECT_EQ(s.nuestro_rtp_puerto, 40001);
    EXPECT_EQ(invite, s.ultima_peticion);
    // Starts at 0, a slot that RioSaliente does not give, so the comparison below passes only if
    // the lookup really wrote the slot number.
    int mapeado = 0;
    EXPECT_EQ(fs_ver_rios(s.callid, &mapeado), 1);
    EXPECT_EQ(mapeado, r);
    EXPECT_EQ("Call-ID: " + std::string(s.callid), Cabecera(invite, "Call-ID: "));

    ASSERT_GE(fs_manda_cancel(r), 0);
    ASSERT_EQ(enviados.size(), 2u);
    // A CANCEL is matched to its INVITE by the Via branch and the CSeq number, so both must be
    // identical and only the method word changes. With the INVITE at 350, this line reads "CSeq:
    // 350 CANCEL".
    compara_lineas(enviados[1], {"CANCEL sips:912345678@pralix.example SIP/2.0", Cabecera(invite, "Call-ID: "),
                                 Cabecera(invite, "From: "), Cabecera(invite, "To: "), "CSeq: " + cseq + " CANCEL",
                                 Cabecera(invite, "Via: "), "Contact: <sips:600111111@127.0.0.1>",
                                 "Max-Forwards: 70", "Subject: Hangup", "Content-Length: 0", ""});
    EXPECT_EQ(enviados[1], s.ultima_peticion);
}

// Covers the extra header of a private call, then a new call when no Call-ID can be mapped any
// more.
TEST_F(Peticiones, InvitePrivadoYMapaLleno)
{
    int r = RioSaliente();
    rios[r].privado = 1;
    ASSERT_EQ(fs_manda_invite(r, 1, 0), 1);
    const auto cabeceras = Cabeceras(enviados.at(0));
    ASSERT_GE(cabeceras.size(), 5u);
    // Index 4 follows the request line, Call-ID, From and To, so Privacy must come directly before
    // CSeq.
    EXPECT_EQ(cabeceras[4], "Privacy: id");

    enviados.clear();
    // The first INVITE already holds an entry, so this many further Call-IDs leave no room for the
    // next call. An INVITE whose Call-ID cannot be mapped must return -3 and not go out.
    for (int i = 0; i < MAX_MAPA_CALLID; i++)
        fs_mapea_callid(("lleno" + std::to_string(i)).c_str(), 9);
    r = RioSaliente();
    EXPECT_EQ(fs_manda_invite(r, 1, 0), -3);
    EXPECT_TRUE(enviados.empty());
}

// Checks the values just outside both ranges. Slot 10 is accepted elsewhere in these tests, so 11
// is the first one too high. The user check uses a good slot so that the user alone causes the
// refusal.
TEST_F(Peticiones, InviteConRioOUsuarioFuera)
{
    const int r = RioSaliente();
    for (int malo : {0, 11, -1})
        EXPECT_EQ(fs_manda_invite(malo, 1, 0), -1) << malo;
    for (int malo : {0, 4})
        EXPECT_EQ(fs_manda_invite(r, malo, 0), -1) << malo;
    EXPECT_TRUE(enviados.empty());
}

// Puts a placed call on hold and resumes it, checking that both re-INVITEs stay in the original
// dialog.
TEST_F(Peticiones, HoldYVueltaDeUnaLlamadaHecha)
{
    const int r = RioSaliente();
    ASSERT_EQ(fs_manda_invite(r, 1, 0), 1);
    // No peer answers in this test, so the answered state is set by hand before the re-INVITEs.
    rios[r].pos = POS_SALIENTE_CONTESTADA;
    ASSERT_EQ(fs_manda_invite(r, 1, INVITE_REINVITE | INVITE_HOLD), 1);
    ASSERT_EQ(fs_manda_invite(r, 1, INVITE_REINVITE), 1);
    ASSERT_EQ(enviados.size(), 3u);
    // A reference is enough here because nothing more is sent after this point.
    const std::string& invite = enviados[0];
    // The first re-INVITE jumps to 1000 or more, clear of the 1 to 1000 used by a new INVITE, and
    // the resume takes the next number. A hold at 1400 gives a resume at 1401.
    const int hold = Numero(Cabecera(enviados[1], "CSeq: "), "CSeq: %d INVITE");
    EXPECT_GE(hold, 1000);
    EXPECT_LE(hold, 1999);
    EXPECT_EQ(Numero(Cabecera(enviados[2], "CSeq: "), "CSeq: %d INVITE"), hold + 1);
    EXPECT_EQ(rios[r].cseq, hold + 1) << "the dialog's one counter";
    const char* direcciones[] = {"a=sendonly", "a=sendrecv"};
    // Starts at 1 to skip the original INVITE, which is the reference for both comparisons.
    // Message 1 is the hold and message 2 the resume, hence direcciones[i - 1].
    for (int i = 1; i <= 2; i++) {
        SCOPED_TRACE(i);
        const std::string& m = enviados[i];
        // Same dialog and branch; only CSeq and the body change.
        auto a = Cabeceras(invite), b = Cabeceras(m);
        ASSERT_EQ(a.size(), b.size());
        for (size_t j = 0; j < a.size(); j++) {
            // 6 and 16 are the lengths of the two prefixes. These lines may differ between the
            // messages, and their values are checked on their own outside this loop.
            if (a[j].compare(0, 6, "CSeq: ") != 0 && a[j].compare(0, 16, "Content-Length: ") != 0) {
                EXPECT_EQ(a[j], b[j]);
            }
        }
        EXPECT_EQ(Numero(Cabecera(m, "Content-Length: "), "Content-Length: %d"),
                  static_cast<int>(Cuerpo(m).size()));
        EXPECT_EQ(lineas_de(Cuerpo(m)).back(), direcciones[i - 1]);
        // The answered call keeps the port its audio is bound to.
        EXPECT_NE(Cuerpo(m).find("m=audio 40001 RTP/AVP"), std::string::npos) << Cuerpo(m);
    }
    EXPECT_EQ(rios[r].nuestro_rtp_puerto, 40001);
    EXPECT_EQ(puerto_rtp_actual, 40001) << "no port taken by the re-INVITEs";
}

// Holds a call that the other side started, where the dialog fields have to be used from the
// called side.
TEST_F(Peticiones, ReinviteDeUnaLlamadaRecibida)
{
    RioEntrante();
    // User 0 is refused for a new INVITE but must be accepted here, with the identity coming from
    // the slot's own To and Contact.
    ASSERT_EQ(fs_manda_invite(4, 0, INVITE_REINVITE | INVITE_HOLD), 1);
    ASSERT_EQ(enviados.size(), 1u);
    const std::string cuerpo = Cuerpo(enviados[0]);
    const int cseq = Numero(Cabecera(enviados[0], "CSeq: "), "CSeq: %d INVITE");
    EXPECT_GE(cseq, 1000);
    // From and To are the slot's values exchanged, each with its tag. One new Via of ours replaces
    // the two received ones, and Contact is the slot's contacto, not an address built from the
    // local IP.
    compara_lineas(enviados[0].substr(0, enviados[0].size() - cuerpo.size()),
                   {"INVITE sips:600111111@pralix.example SIP/2.0", "Call-ID: 88@10.0.0.9",
                    "From: <sip:600111111@pralix.example>;tag=NUESTRO1",
                    "To: \"Ana\" <sip:911222333@pralix.example>;tag=f1", "CSeq: " + std::to_string(cseq) + " INVITE",
                    fs_dame_user_agent(), "Via: SIP/2.0/TCP 127.0.0.1:26080;branch=z9hG4bK{TAG}",
                    "Max-Forwards: 70", "Contact: <sip:600111111@pralix.example>", kAllow, "Supported: 100rel",
                    "Content-Type: application/sdp", "Content-Length: " + std::to_string(cuerpo.size()), ""});
    EXPECT_EQ(lineas_de(cuerpo).back(), "a=sendonly");
    // The received dialog is kept as it came: its BYE still goes to the
    // received request URI.
    EXPECT_STREQ(rios[4].peticion, "INVITE sips:600111111@pralix.example SIP/2.0");
    // The re-INVITE needs a Via of its own, yet writing it into the slot would destroy the route
    // that answers to the caller must repeat.
    EXPECT_STREQ(rios[4].via[0], kViaServidor);
    EXPECT_EQ(rios[4].n_via, 2);
    EXPECT_STREQ(rios[4].uri_host, "");
    ASSERT_GE(fs_manda_bye(4), 0);
    EXPECT_EQ(PrimeraEnviada(1), "BYE sips:600111111@pralix.example SIP/2.0");
}

// Runs for both values of abierto that mean a placed call, with a new slot for each pass.
TEST_F(Peticiones, ByeDeUnaLlamadaHecha)
{
    for (int abierto : {1, 11}) {
        SCOPED_TRACE(abierto);
        enviados.clear();
        const int r = RioSaliente();
        ASSERT_EQ(fs_manda_invite(r, 1, 0), 1);
        rios[r].abierto = abierto;
        const std::string invite = enviados[0];
        // Saved before the BYE, because sending it advances the slot's counter by one.
        const int cseq = rios[r].cseq;
        ASSERT_GE(fs_manda_bye(r), 0);
        ASSERT_EQ(enviados.size(), 2u);
        compara_lineas(enviados[1], {"BYE sips:912345678@pralix.example SIP/2.0", Cabecera(invite, "Call-ID: "),
                                     Cabecera(invite, "From: "), Cabecera(invite, "To: "),
                                     "CSeq: " + std::to_string(cseq + 1) + " BYE", Cabecera(invite, "Via: "),
                                     "Contact: <sips:600111111@127.0.0.1>", "Max-Forwards: 70", "Subject: Hangup",
                                     "Content-Length: 0", ""});
        EXPECT_EQ(rios[r].cseq, cseq + 1);
        EXPECT_EQ(enviados[1], rios[r].ultima_peticion);
    }
}

// Runs for both values of abierto that mean a received call. Here From and To are exchanged, and
// no Contact line is expected.
TEST_F(Peticiones, ByeDeUnaLlamadaRecibida)
{
    for (int abierto : {2, 12}) {
        SCOPED_TRACE(abierto);
        enviados.clear();
        RioEntrante();
        rios[4].abierto = abierto;
        mi_ip[0] = '\0';
        ASSERT_GE(fs_manda_bye(4), 0);
        ASSERT_EQ(enviados.size(), 1u);
        compara_lineas(enviados[0], {"BYE sips:600111111@pralix.example SIP/2.0", "Call-ID: 88@10.0.0.9",
                                     "From: <sip:600111111@pralix.example>;tag=NUESTRO1",
                                     "To: \"Ana\" <sip:911222333@pralix.example>;tag=f1", "CSeq: {N} BYE",
                                     "Via: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bK{TAG}", "Max-Forwards: 70",
                                     "Subject: Hangup", "Content-Length: 0", ""});
        // Index 4 is the CSeq line. The list above accepts any number there, so its range is
        // checked here.
        const int cseq = Numero(lineas_de(enviados[0])[4], "CSeq: %d BYE");
        EXPECT_GE(cseq, 1);
        EXPECT_LE(cseq, 1000);
        EXPECT_EQ(enviados[0], rios[4].ultima_peticion);
    }
}

// A peer refuses a request numbered below the last one it got in the dialog
// (500): hold, resume and BYE each take the next number, in both directions,
// also when the dialog is already past the re-INVITEs' usual 1,000 to 1,999.
TEST_F(Peticiones, CadaPeticionDelDialogoLlevaUnCSeqMayor)
{
    // One row per starting point. The 1999 row places the counter at the top of the usual range,
    // so hold, resume and BYE must be 2000, 2001 and 2002 rather than falling back to 1000.
    const struct {
        const char* caso;
        bool recibida;
        int cseq_previo; // the placed call's counter after its PRACKs; 0: as the INVITE left it
    } casos[] = {{"placed", false, 0}, {"placed, past 1,999 after its PRACKs", false, 1999}, {"received", true, 0}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        enviados.clear();
        int r = 4;
        if (c.recibida) {
            RioEntrante();
        } else {
            r = RioSaliente();
            ASSERT_EQ(fs_manda_invite(r, 1, 0), 1);
            if (c.cseq_previo)
                rios[r].cseq = c.cseq_previo;
        }
        rios[r].pos = c.recibida ? POS_ENTRANTE_CONTESTADA : POS_SALIENTE_CONTESTADA;
        // Index of the hold in enviados: 1 for a placed call, whose INVITE was already captured,
        // and 0 for a received one.
        const size_t primero = enviados.size();
        ASSERT_EQ(fs_manda_invite(r, 1, INVITE_REINVITE | INVITE_HOLD), 1);
        ASSERT_EQ(fs_manda_invite(r, 1, INVITE_REINVITE), 1);
        ASSERT_GE(fs_manda_bye(r), 0);
        ASSERT_EQ(enviados.size(), primero + 3);
        const int hold = Numero(Cabecera(enviados[primero], "CSeq: "), "CSeq: %d INVITE");
        if (c.cseq_previo) {
            EXPECT_EQ(hold, c.cseq_previo + 1);
        } else {
            EXPECT_GE(hold, 1000);
            EXPECT_LE(hold, 1999);
        }
        EXPECT_EQ(Numero(Cabecera(enviados[primero + 1], "CSeq: "), "CSeq: %d INVITE"), hold + 1);
        EXPECT_EQ(Numero(Cabecera(enviados[primero + 2], "CSeq: "), "CSeq: %d BYE"), hold + 2);
        // The INVITE's own number stays for its CANCEL and the PRACKs' RAck;
        // a received call keeps the caller's for our answers to its requests.
        EXPECT_LT(rios[r].cseq_invite, hold);
        // Our three requests must not touch the caller's number, which is still 101 as RioEntrante
        // left it.
        if (c.recibida) {
            EXPECT_EQ(rios[r].cseq, 101);
        }
    }
}

// Without the call's direction a BYE would lack From, To, CSeq and Via.
TEST_F(Peticiones, ByeSinDireccionOFueraNoSale)
{
    RioEntrante();
    // A marker to prove that a refused request leaves the stored message alone, since fs_reenvia
    // would otherwise have something else to repeat.
    strcpy(rios[4].ultima_peticion, "guardado");
    for (int abierto : {0, 3, 13}) {
        rios[4].abierto = abierto;
        EXPECT_EQ(fs_manda_bye(4), -1) << abierto;
    }
    EXPECT_EQ(fs_manda_bye(0), -1);
    EXPECT_EQ(fs_manda_bye(11), -1);
    EXPECT_EQ(fs_manda_cancel(0), -1);
    EXPECT_EQ(fs_manda_cancel(11), -1);
    EXPECT_TRUE(enviados.empty());
    EXPECT_STREQ(rios[4].ultima_peticion, "guardado");
}

// Provisional responses are acknowledged with a PRACK only when they carry RSeq, and each PRACK
// uses up a number of the dialog.
TEST_F(Peticiones, PrackSoloConRSeqYConElCSeqDelInvite)
{
    const int r = RioSaliente();
    ASSERT_EQ(fs_manda_invite(r, 1, 0), 1);
    const rio& s = rios[r];
    const int cseq = s.cseq_invite;
    const std::string callid = std::string("Call-ID: ") + s.callid;
    const std::string from = std::string("From: ") + s.from;
    const std::string via = std::string("Via: ") + s.via[0];
    // This tag is absent from the slot's own To, so finding it in the PRACK shows that To came
    // from the response just parsed.
    const std::string to = "To: <sips:912345678@pralix.example>;tag=otro9";
    // Builds a response to the INVITE sent above. A null rseq leaves the RSeq header out.
    auto respuesta = [&](const char* estado, const char* rseq) {
        std::vector<std::string> l = {estado, callid, "CSeq: " + std::to_string(cseq) + " INVITE", from, to, via};
        std::string m;
        for (const auto& x : l)
            m += x + "\r\n";
        if (rseq)
            m += std::string("RSeq: ") + rseq + "\r\n";
        return m + "\r\n";
    };
    enviados.clear();

    ASSERT_EQ(Parsea(respuesta("SIP/2.0 180 Ringing", nullptr)), EVENTO_RESPUESTA);
    // 0 means there was nothing to acknowledge, as opposed to an error. It must not consume a CSeq
    // either, because the first real PRACK below is expected at cseq + 1.
    EXPECT_EQ(fs_manda_prack(r), 0);
    EXPECT_TRUE(enviados.empty());

    const char* estados[] = {"SIP/2.0 180 Ringing", "SIP/2.0 183 Session Progress"};
    const char* rseqs[] = {"77", "78"};
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        // The response has to be parsed right before the PRACK, which takes RSeq and To from it.
        ASSERT_EQ(Parsea(respuesta(estados[i], rseqs[i])), EVENTO_RESPUESTA);
        ASSERT_GE(fs_manda_prack(r), 0);
        ASSERT_EQ(enviados.size(), static_cast<size_t>(i + 1));
        // CSeq advances with each PRACK while RAck keeps naming the INVITE. For an INVITE at 500,
        // the first has CSeq 501 and "RAck: 77 500 INVITE", the second CSeq 502 and "RAck: 78 500
        // INVITE".
        compara_lineas(enviados[i], {"PRACK sips:912345678@pralix.example SIP/2.0", callid,
                                     "CSeq: " + std::to_string(cseq + 1 + i) + " PRACK", from, to, via,
                                     "Contact: <sips:600111111@127.0.0.1>", "Max-Forwards: 70",
                                     "RAck: " + std::string(rseqs[i]) + " " + std::to_string(cseq) + " INVITE",
                                     "Content-Length: 0", ""});
    }
    EXPECT_EQ(s.cseq, cseq + 2);
    EXPECT_EQ(s.cseq_invite, cseq);
}

// An order travels as a NOTIFY without a body: its text goes into the Event header, followed by
// the mac value.
TEST_F(Peticiones, OrdenDesviar)
{
    ASSERT_EQ(fs_manda_orden(1, "desviar extension=207"), 1);
    ASSERT_EQ(enviados.size(), 1u);
    compara_lineas(enviados[0],
                   {"NOTIFY sips:sip.pralix.example SIP/2.0", "Call-ID: " + std::string(dame_fecha_hora()) + "_{N}@127.0.0.1",
                    "From: <sips:600111111@sip.pralix.example>;tag={TAG}", "To: <sips:sip.pralix.example>",
                    "CSeq: {N} NOTIFY", "Event: Orden= desviar extension=207 mac=aabbccddeeff", fs_dame_user_agent(),
                    "Via: SIP/2.0/TCP 127.0.0.1:26080;branch=z9hG4bK{TAG}", "Max-Forwards: 70",
                    "Contact: <sips:600111111@127.0.0.1>", "Content-Type: application/sdp", "Content-Length: 0", ""});
    const int cseq = Numero(lineas_de(enviados[0])[4], "CSeq: %d NOTIFY");
    EXPECT_GE(cseq, 1);
    EXPECT_LE(cseq, 1000);
}

// Two identical orders must differ in Call-ID and From tag, so that the second is not taken as
// part of the first one's dialog. Users outside the range send nothing.
TEST_F(Peticiones, OrdenesSonDialogosNuevos)
{
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(fs_manda_orden(2, "albuzon"), 1);
        EXPECT_EQ(Cabecera(enviados.back(), "From: ").find("From: <sips:600222222@sip.pralix.example>;tag="), 0u);
    }
    ASSERT_EQ(enviados.size(), 2u);
    EXPECT_NE(Cabecera(enviados[0], "Call-ID: "), Cabecera(enviados[1], "Call-ID: "));
    EXPECT_NE(Cabecera(enviados[0], "From: "), Cabecera(enviados[1], "From: "));
    for (int malo : {0, 4, -1})
        EXPECT_EQ(fs_manda_orden(malo, "albuzon"), -1);
    EXPECT_EQ(enviados.size(), 2u);
}

TEST_F(Peticiones, RespuestaConSdp)
{
    RioEntrante();
    rios[4].pos = POS_ENTRANTE;
    // Replaces the fixture's To with one that has no tag, so the first answer has to create it and
    // the second has to reuse it.
    snprintf(rios[4].to, sizeof rios[4].to, "<sip:600111111@pralix.example>");
    // A 183 answering an offer on hold, then a 200 answering one that speaks.
    rios[4].modo = 2;
    // modo selects the direction in our SDP: 2 gives recvonly, the reply to a peer that only
    // sends, and 3 gives sendrecv.
    ASSERT_GE(fs_manda_respuesta_sdp(4, 183), 0);
    rios[4].modo = 3;
    ASSERT_GE(fs_manda_respuesta_sdp(4, 200), 0);
    ASSERT_EQ(enviados.size(), 2u);
    const std::string tag = rios[4].tag;
    ASSERT_EQ(tag.size(), 8u);
    // The tag went into the slot's To once.
    EXPECT_EQ(std::string(rios[4].to), "<sip:600111111@pralix.example>;tag=" + tag);
    // Read after both answers, yet it must equal the number inside the 183, so the 200 may not
    // change it.
    const int rseq = rios[4].rseq;
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        const std::string cuerpo = Cuerpo(enviados[i]);
        // An answer repeats the request's Call-ID, CSeq, From and both Vias in the order received,
        // which is how it finds its way back. From and To are not exchanged here, unlike in our
        // own requests.
        std::vector<std::string> esperadas = {i == 0 ? "SIP/2.0 183 Session Progress" : "SIP/2.0 200 OK",
                                              "Call-ID: 88@10.0.0.9",
                                              "CSeq: 101 INVITE",
                                              "From: \"Ana\" <sip:911222333@pralix.example>;tag=f1",
                                              "To: <sip:600111111@pralix.example>;tag=" + tag,
                                              std::string("Via: ") + kViaServidor,
                                              "Via: SIP/2.0/TLS 10.0.0.8:5061;branch=z9hG4bK74bf9",
                                              "Contact: <sip:600111111@pralix.example>",
                                              "Max-Forwards: 70"};
        // Only the 183 is provisional and asks to be acknowledged with a PRACK, so the 200 must
        // lack these two headers.
        if (i == 0)
            esperadas.insert(esperadas.end(), {"RSeq: " + std::to_string(rseq), "Require: 100rel"});
        esperadas.insert(esperadas.end(), {"Content-Type: application/sdp",
                                           "Content-Length: " + std::to_string(cuerpo.size()), ""});
        compara_lineas(enviados[i].substr(0, enviados[i].size() - cuerpo.size()), esperadas);
        EXPECT_NE(cuerpo.find("m=audio 40005 RTP/AVP 0 101\r\n"), std::string::npos);
        EXPECT_EQ(lineas_de(cuerpo).back(), i == 0 ? "a=recvonly" : "a=sendrecv");
    }
    EXPECT_EQ(enviados[1], rios[4].ultima_peticion);
    // The peer reads the answer: PCMU to this phone's port.
    rios[5] = rio{};
    // Slot 5 plays the peer: reading our answer into it must yield the codec and port that slot 4
    // offered.
    EXPECT_EQ(LeeSdp(enviados[1], 5), 1);
    EXPECT_EQ(rios[5].codec, 1);
    EXPECT_EQ(rios[5].otro_rtp_puerto, 40005);
}

// Codes other than 183 and 200 are refused here, even valid SIP ones such as 486, as are slots
// outside 1 to 10.
TEST_F(Peticiones, RespuestaConSdpRechazada)
{
    RioEntrante();
    for (int codigo : {486, 100, 181, 0})
        EXPECT_EQ(fs_manda_respuesta_sdp(4, codigo), -1) << codigo;
    EXPECT_EQ(fs_manda_respuesta_sdp(0, 200), -1);
    EXPECT_EQ(fs_manda_respuesta_sdp(11, 200), -1);
    EXPECT_TRUE(enviados.empty());
}

// A dialog with ten long Vias and long From, To, Contact, Call-ID and local
// address values does not fit in the send buffer with the answer: nothing goes out cut.
TEST_F(Peticiones, MensajeQueNoCabeNoSale)
{
    RioEntrante();
    rio& s = rios[4];
    for (auto& via : s.via) {
        // memset writes no terminator, so each value filled this way is ended by hand at the
        // chosen length.
        memset(via, 'v', 250);
        via[250] = '\0';
    }
    memset(s.from, 'f', 280);
    s.from[280] = '\0';
    memset(s.to, 't', 200);
    s.to[200] = '\0';
    memset(s.contacto, 'c', 250);
    s.contacto[250] = '\0';
    memset(s.callid, 'i', 250);
    s.callid[250] = '\0';
    memset(mi_ip, '1', 150);
    mi_ip[150] = '\0';
    EXPECT_EQ(fs_manda_respuesta_sdp(4, 200), -1);
    EXPECT_TRUE(enviados.empty());
}

// Uses the highest valid slot to catch a bound that is one too low in the INVITE, CANCEL or resend
// path.
TEST_F(Peticiones, ReenviaElUltimoDelRioDiez)
{
    rios[10].abierto = 1;
    snprintf(rios[10].telefono, sizeof rios[10].telefono, "612345678");
    ASSERT_EQ(fs_manda_invite(10, 2, 0), 1);
    ASSERT_GE(fs_manda_cancel(10), 0);
    ASSERT_GE(fs_reenvia(10), 0);
    ASSERT_EQ(enviados.size(), 3u);
    // The resend repeats the last stored message, which is the CANCEL and no longer the INVITE,
    // byte for byte.
    EXPECT_EQ(enviados[2], enviados[1]);
}

} // namespace
