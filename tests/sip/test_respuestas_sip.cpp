/*
 * Checks the text of the SIP responses the phone sends, and of the ACK and PRACK requests that
 * leave through the same builder. A typical test loads the parsed record with Parsea, a call slot
 * with LlenaRio, or both, then calls a sending function and compares what was collected in
 * enviados. fs_manda_respuesta copies its headers from the message parsed last, so Parsea has to
 * run first, while fs_manda_respuesta_invite takes the dialog from the slot. The slot also keeps
 * the tag, the RSeq and the last message for later calls.
 */
#include "sip/respuestas_sip.h"

#include "sip/peticiones_sip.h"
#include "sip/rio.h"
#include "tests/sip/prueba_sip.h"

#include <string>
#include <vector>

namespace {

// Offers one received call in two forms, as the message just parsed and as the slot that remembers
// it, with equal headers, so a test can use either source.
class Respuestas : public TPruebaSip {
protected:
    const std::string via1 = "Via: SIP/2.0/TCP 10.0.0.9:26080;branch=z9hG4bKservidor";
    const std::string via2 = "Via: SIP/2.0/TLS 10.0.0.8:5061;branch=z9hG4bK74bf9";

    // An INVITE received from the server.
    void ParseaInvite()
    {
        ASSERT_EQ(Parsea(mensaje_sip({"INVITE sips:600111111@pralix.example SIP/2.0", "Call-ID: 88@10.0.0.9",
                                      "CSeq: 101 INVITE", "From: \"Ana\" <sip:911222333@pralix.example>;tag=f1",
                                      "To: <sip:600111111@pralix.example>", via1, via2,
                                      "User-to-User: ref:5777", "User-to-User: dnis:912345678",
                                      "User-to-User: ext:207"})),
                  2);
    }

    // Slot 4 holding the dialog of a received call.
    void LlenaRio()
    {
        rio& s = rios[4];
        s.abierto = 2;
        s.pos = POS_ENTRANTE;
        snprintf(s.callid, sizeof s.callid, "88@10.0.0.9");
        snprintf(s.from, sizeof s.from, "\"Ana\" <sip:911222333@pralix.example>;tag=f1");
        snprintf(s.to, sizeof s.to, "<sip:600111111@pralix.example>");
        snprintf(s.contacto, sizeof s.contacto, "<sip:600111111@pralix.example>");
        s.n_via = 2;
        // Skips the five characters of "Via: ", as the slot stores only the header's value.
        snprintf(s.via[0], sizeof s.via[0], "%s", via1.c_str() + 5);
        snprintf(s.via[1], sizeof s.via[1], "%s", via2.c_str() + 5);
        // Two different numbers show which one a response takes: an answer to the INVITE carries
        // 101, an answer to the BYE carries 7.
        s.cseq = 7;
        s.cseq_invite = 101;
    }
};

TEST_F(Respuestas, LineasDeEstado)
{
    // The sign of the code is dropped, so -486 gives the 486 line. The flag selects between two
    // phrases for 202, and 599, which has no phrase, still ends in the blank after the number. The
    // last row is the lowest int: its magnitude, 2147483648, does not fit in an int, so the
    // function has to hold it in a wider or unsigned type.
    const struct {
        int codigo;
        bool invite;
        const char* linea;
    } casos[] = {
        {100, false, "SIP/2.0 100 Trying"},
        {-486, false, "SIP/2.0 486 Busy Here"},
        {481, false, "SIP/2.0 481 Call/Transaction Does Not Exist"},
        {202, false, "SIP/2.0 202 Acepted"},
        {202, true, "SIP/2.0 202 Accepted"},
        {483, true, "SIP/2.0 483 Too May Loops"},
        {485, false, "SIP/2.0 485 Ambiguos"},
        {488, true, "SIP/2.0 488 Not Accepted Here"},
        {599, false, "SIP/2.0 599 "},
        {-2147483647 - 1, false, "SIP/2.0 2147483648 "},
    };
    for (const auto& c : casos) {
        char linea[64];
        fs_linea_estado(linea, sizeof linea, c.codigo, c.invite);
        EXPECT_STREQ(linea, c.linea) << c.codigo;
    }
}

TEST_F(Respuestas, Cuatrocientos_SinRioConTagNuevo)
{
    ASSERT_EQ(Parsea(mensaje_sip({"OPTIONS sips:x@otro.example SIP/2.0", "Call-ID: op@10.0.0.9", "CSeq: 5 OPTIONS",
                                  "From: <sip:srv@otro.example>;tag=s", "To: <sip:x@otro.example>", via1, via2})),
              7);
    // Slot 0 stands for no call slot. The last argument replaces the standard phrase of the code,
    // and -400 must give the same status line as 400.
    EXPECT_EQ(fs_manda_respuesta(0, -400, nullptr, "Invalid Request-Uri"), 0);
    EXPECT_EQ(fs_manda_respuesta(0, 400, nullptr, "Invalid Request-Uri"), 0);
    ASSERT_EQ(enviados.size(), 2u);
    compara_lineas(enviados[0], {"SIP/2.0 400 Invalid Request-Uri", "Call-ID: op@10.0.0.9", "CSeq: 5 OPTIONS",
                                 "From: <sip:srv@otro.example>;tag=s", "To: <sip:x@otro.example>;tag={TAG}", via1, via2,
                                 "Max-Forwards: 70", "Content-Length: 0", ""});
    // Without a slot every response has a tag of its own.
    EXPECT_NE(lineas_de(enviados[0])[4], lineas_de(enviados[1])[4]);
    EXPECT_STREQ(rios[0].tag, "");
}

TEST_F(Respuestas, CienSinTagYQuinientosNoventaYNueveSinFrase)
{
    ParseaInvite();
    // A 100 goes out without a To tag, while the 599, a final response, must have one.
    fs_manda_respuesta(0, 100, nullptr, nullptr);
    fs_manda_respuesta(0, 599, nullptr, nullptr);
    ASSERT_EQ(enviados.size(), 2u);
    compara_lineas(enviados[0], {"SIP/2.0 100 Trying", "Call-ID: 88@10.0.0.9", "CSeq: 101 INVITE",
                                 "From: \"Ana\" <sip:911222333@pralix.example>;tag=f1",
                                 "To: <sip:600111111@pralix.example>", via1, via2, "Max-Forwards: 70",
                                 "Content-Length: 0", ""});
    EXPECT_EQ(PrimeraEnviada(1), "SIP/2.0 599 ");
    EXPECT_TRUE(linea_coincide(lineas_de(enviados[1])[4], "To: <sip:600111111@pralix.example>;tag={TAG}"));
}

TEST_F(Respuestas, CientoOchentaYCientoOchentaYTresFiables)
{
    ParseaInvite();
    LlenaRio();
    fs_manda_respuesta(4, 180, "<sip:600111111@pralix.example>", nullptr);
    fs_manda_respuesta(4, 183, "<sip:600111111@pralix.example>", nullptr);
    ASSERT_EQ(enviados.size(), 2u);
    // After two sends the slot holds the number of the second. If it holds 501, the 180 carried
    // 500 and the 183 carried 501; the first number must lie between 1 and 1000.
    const int rseq = rios[4].rseq - 1;
    ASSERT_GE(rseq, 1);
    ASSERT_LE(rseq, 1000);
    const std::string tag = rios[4].tag;
    ASSERT_EQ(tag.size(), 8u);
    const std::vector<std::string> comunes = {"Call-ID: 88@10.0.0.9", "CSeq: 101 INVITE",
                                              "From: \"Ana\" <sip:911222333@pralix.example>;tag=f1",
                                              "To: <sip:600111111@pralix.example>;tag=" + tag, via1, via2,
                                              "Contact: <sip:600111111@pralix.example>", "Max-Forwards: 70"};
    for (int i = 0; i < 2; i++) {
        std::vector<std::string> esperadas = {i == 0 ? "SIP/2.0 180 Ringing" : "SIP/2.0 183 Session Progress"};
        esperadas.insert(esperadas.end(), comunes.begin(), comunes.end());
        esperadas.insert(esperadas.end(),
                         {"RSeq: " + std::to_string(rseq + i), "Require: 100rel", "Content-Length: 0", ""});
        SCOPED_TRACE(i);
        compara_lineas(enviados[i], esperadas);
    }
    // The slot took the INVITE's User-to-User values.
    EXPECT_STREQ(rios[4].ref, "5777");
    EXPECT_STREQ(rios[4].dnis, "912345678");
    EXPECT_STREQ(rios[4].ext, "207");
    // The slot's To is left alone by this builder.
    EXPECT_STREQ(rios[4].to, "<sip:600111111@pralix.example>");
}

TEST_F(Respuestas, AckDeUnFallo)
{
    LlenaRio();
    snprintf(rios[4].peticion, sizeof rios[4].peticion, "INVITE sips:911222333@pralix.example SIP/2.0");
    ASSERT_EQ(Parsea(mensaje_sip({"SIP/2.0 486 Busy Here", "Call-ID: 88@10.0.0.9", "CSeq: 101 INVITE",
                                  "From: <sip:600111111@pralix.example>;tag=m1",
                                  "To: <sips:911222333@pralix.example>;tag=otro", via1})),
              14);
    // An ACK for a failure belongs to the INVITE's own transaction, so the Via and its branch are
    // repeated unchanged. From and To come from the response, with the far end's tag, and the CSeq
    // keeps 101 but changes its method to ACK.
    fs_manda_respuesta(4, RESPUESTA_ACK, rios[4].contacto, rios[4].peticion);
    ASSERT_EQ(enviados.size(), 1u);
    compara_lineas(enviados[0], {"ACK sips:911222333@pralix.example SIP/2.0", "Call-ID: 88@10.0.0.9",
                                 "CSeq: 101 ACK", "From: <sip:600111111@pralix.example>;tag=m1",
                                 "To: <sips:911222333@pralix.example>;tag=otro", via1,
                                 "Contact: <sip:600111111@pralix.example>", "Max-Forwards: 70", "Content-Length: 0",
                                 ""});
}

TEST_F(Respuestas, AckSinUriYPrack)
{
    ASSERT_EQ(Parsea(mensaje_sip({"SIP/2.0 180 Ringing", "Call-ID: p@h", "CSeq: 102 PRACK", "From: <sip:a@h>;tag=1",
                                  "To: <sip:b@h>;tag=2", "RSeq: 1"})),
              14);
    // As the PRACK builder leaves the record: the RAck where the RSeq was.
    snprintf(parseando.rseq, sizeof parseando.rseq, "RAck: 1 101 INVITE");
    fs_manda_respuesta(0, RESPUESTA_PRACK, nullptr, "INVITE sips:b@h SIP/2.0");
    // Without a request line, or with one that has no blank before a URI, the method is followed
    // directly by the version.
    fs_manda_respuesta(0, RESPUESTA_ACK, nullptr, nullptr);
    fs_manda_respuesta(0, RESPUESTA_ACK, nullptr, "sinblanco");
    ASSERT_EQ(enviados.size(), 3u);
    compara_lineas(enviados[0], {"PRACK sips:b@h SIP/2.0", "Call-ID: p@h", "CSeq: 102 PRACK", "From: <sip:a@h>;tag=1",
                                 "To: <sip:b@h>;tag=2", "Max-Forwards: 70", "RAck: 1 101 INVITE", "Content-Length: 0",
                                 ""});
    EXPECT_EQ(PrimeraEnviada(1), "ACK SIP/2.0");
    EXPECT_EQ(PrimeraEnviada(2), "ACK SIP/2.0");
}

TEST_F(Respuestas, AckDeUnDoscientosRenuevaLaBranchSoloViaServidorPorDefecto)
{
    const std::string propia = "Via: SIP/2.0/TCP 127.0.0.1:26080;branch=z9hG4bKPROPIA01;received=10.0.0.1";
    const std::string ajena = "Via: SIP/2.0/TCP 10.0.0.9:26080;branch=z9hG4bKajena";
    // An ACK for a 2xx is a transaction of its own, which calls for a fresh branch. The test
    // expects one only with the loopback server: there the first Via is rewritten, without its
    // received parameter, and with the other server it is repeated as it came. The second Via
    // stays the same in both rounds.
    for (const char* servidor : {"127.0.0.1", "sip.pralix.example"}) {
        SCOPED_TRACE(servidor);
        PonServidor(servidor);
        enviados.clear();
        ASSERT_EQ(Parsea(mensaje_sip({"SIP/2.0 200 OK", "Call-ID: c@h", "CSeq: 44 INVITE", "From: <sip:a@h>;tag=1",
                                      "To: <sip:b@h>;tag=2", propia, ajena})),
                  14);
        fs_manda_respuesta(0, RESPUESTA_ACK_200, nullptr, "INVITE sips:b@pralix.example SIP/2.0");
        ASSERT_EQ(enviados.size(), 1u);
        const std::string via = std::string(servidor) == "127.0.0.1"
                                    ? "Via: SIP/2.0/TCP 127.0.0.1:26080;branch=z9hG4bK{TAG}"
                                    : propia;
        compara_lineas(enviados[0], {"ACK sips:b@pralix.example SIP/2.0", "Call-ID: c@h", "CSeq: 44 ACK",
                                     "From: <sip:a@h>;tag=1", "To: <sip:b@h>;tag=2", via, ajena, "Max-Forwards: 70",
                                     "Content-Length: 0", ""});
        if (std::string(servidor) == "127.0.0.1") {
            EXPECT_NE(lineas_de(enviados[0])[5], "Via: SIP/2.0/TCP 127.0.0.1:26080;branch=z9hG4bKPROPIA01");
        }
    }
}

TEST_F(Respuestas, CuatrocientosOchentaYSeisDeLaInviteGuardaElTag)
{
    ParseaInvite();
    LlenaRio();
    // The first response creates the tag and writes it into the slot's To, and the second reuses
    // it. After fs_manda_respuesta, in contrast, the slot's To still has no tag.
    EXPECT_EQ(fs_manda_respuesta_invite(4, 486, EVENTO_INVITE), 0);
    EXPECT_EQ(fs_manda_respuesta_invite(4, 487, EVENTO_INVITE), 0);
    ASSERT_EQ(enviados.size(), 2u);
    const std::string tag = rios[4].tag;
    ASSERT_EQ(tag.size(), 8u);
    EXPECT_EQ(std::string(rios[4].to), "<sip:600111111@pralix.example>;tag=" + tag);
    const std::vector<std::string> resto = {"Call-ID: 88@10.0.0.9", "CSeq: 101 INVITE",
                                            "From: \"Ana\" <sip:911222333@pralix.example>;tag=f1",
                                            "To: <sip:600111111@pralix.example>;tag=" + tag, via1, via2,
                                            "Contact: <sip:600111111@pralix.example>", "Max-Forwards: 70",
                                            "Content-Length: 0", ""};
    std::vector<std::string> e486 = {"SIP/2.0 486 Busy Here"}, e487 = {"SIP/2.0 487 Request Terminated"};
    e486.insert(e486.end(), resto.begin(), resto.end());
    e487.insert(e487.end(), resto.begin(), resto.end());
    compara_lineas(enviados[0], e486);
    compara_lineas(enviados[1], e487);
    // The slot keeps the text of the last message sent, here the 487 in place of the 486.
    EXPECT_EQ(enviados[1], rios[4].ultima_peticion);
    EXPECT_STREQ(rios[4].ref, "5777");
}

TEST_F(Respuestas, RespuestaDeLaInviteAOtroMetodoY202)
{
    LlenaRio();
    // Nothing has been parsed yet in this test, so the dialog comes from the slot; the event
    // supplies the method in the CSeq.
    fs_manda_respuesta_invite(4, 202, EVENTO_BYE);
    fs_manda_respuesta_invite(4, 100, EVENTO_BYE);
    ASSERT_EQ(enviados.size(), 2u);
    EXPECT_EQ(PrimeraEnviada(0), "SIP/2.0 202 Accepted");
    EXPECT_EQ(lineas_de(enviados[0])[2], "CSeq: 7 BYE");
    // Slot 0 is refused here, although fs_manda_respuesta accepts it, because this function has to
    // read a dialog. Slot 11 lies past the last one and -1 before the first; the count stays at 2,
    // so nothing was sent.
    EXPECT_EQ(fs_manda_respuesta_invite(0, 486, EVENTO_INVITE), -1);
    EXPECT_EQ(fs_manda_respuesta_invite(11, 486, EVENTO_INVITE), -1);
    EXPECT_EQ(fs_manda_respuesta(11, 200, nullptr, nullptr), -1);
    EXPECT_EQ(fs_manda_respuesta(-1, 200, nullptr, nullptr), -1);
    EXPECT_EQ(enviados.size(), 2u);

    ParseaInvite();
    fs_manda_respuesta(0, 202, nullptr, nullptr);
    EXPECT_EQ(PrimeraEnviada(2), "SIP/2.0 202 Acepted");
}

TEST_F(Respuestas, ReenvioDeTresKilobytesIdentico)
{
    LlenaRio();
    rio& s = rios[4];
    s.n_via = 10;
    for (int i = 0; i < 10; i++)
        snprintf(s.via[i], sizeof s.via[i], "SIP/2.0/TCP 10.0.0.%d:26080;branch=z9hG4bK%0200d", i, i);
    snprintf(s.from, sizeof s.from, "\"%0200d\" <sip:911222333@pralix.example>;tag=f1", 0);
    snprintf(s.to, sizeof s.to, "\"%0200d\" <sip:600111111@pralix.example>", 1);
    fs_manda_respuesta_invite(4, 480, EVENTO_INVITE);
    ASSERT_EQ(enviados.size(), 1u);
    ASSERT_GT(enviados[0].size(), 3000u);
    // The repeat comes from the copy in the slot, so a store too short for the whole message would
    // show as a difference.
    EXPECT_EQ(fs_reenvia(4), 0);
    ASSERT_EQ(enviados.size(), 2u);
    EXPECT_EQ(enviados[1], enviados[0]);
}

TEST_F(Respuestas, ReenvioSinMensajeGuardadoNoMandaNada)
{
    // A slot in range with no stored message is no error: the result is 0 and nothing is sent.
    // Slots 0 and 11 give -1.
    EXPECT_EQ(fs_reenvia(3), 0);
    EXPECT_EQ(fs_reenvia(0), -1);
    EXPECT_EQ(fs_reenvia(11), -1);
    EXPECT_TRUE(enviados.empty());
    fs_guarda_peticion(11);  // out of range: ignored
}

TEST_F(Respuestas, MensajeQueNoCabeNoSeManda)
{
    ParseaInvite();
    LlenaRio();
    const std::string contacto(4000, 'c');
    // A Contact of 4,000 characters overflows the send buffer. The message is given up whole: the
    // caller gets -1 and envio is left empty, so no cut message remains in it.
    EXPECT_EQ(fs_manda_respuesta(0, 200, contacto.c_str(), nullptr), -1);
    EXPECT_TRUE(enviados.empty());
    EXPECT_STREQ(envio, "");
}

} // namespace
