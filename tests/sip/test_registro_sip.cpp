/*
 * Drives the phone's registration with the server from the sending side: a test calls fs_registra
 * or a related function, reads the REGISTER from enviados, and hands a made-up answer back to
 * Procesa. The state that links one REGISTER to the next (Call-ID, tag, CSeq, nonce and its count,
 * dates) lives in global arrays with one row per user, and the tests check when it is carried on
 * and when it starts afresh. Time comes from a test clock, so dates are compared exactly.
 */
#include "sip/registro_sip.h"

#include "sip/digest_sip.h"
#include "sip/extern_cliente_sip.h"
#include "sip/rio.h"
#include "tests/sip/registro_prueba.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

// Compared as a whole line in every REGISTER that ComparaRegistro checks, so a change to the text
// the client sends has to be made here too.
const std::string kUserAgent = "User-Agent: Voip Pralix. Windows32 2.2.0 mac=aabbccddeeff red=eth Linux";

class CicloRegistro : public TPruebaSip {
protected:
    void SetUp() override
    {
        TPruebaSip::SetUp();
        zPonerServidor("127.0.0.1");
    }

    // The REGISTER lines of user 1, with the Call-ID and CSeq checked by
    // pattern and put in the expected lines as sent.
    static void ComparaRegistro(const std::string& e, int n, const std::string& usuario,
                                const std::vector<std::string>& autorizacion, const std::string& expires)
    {
        // Call-ID and CSeq have random parts, so they are checked by pattern and then copied into
        // the expected lines. The date is taken again here and must still be that of the sending,
        // so the clock must not move in between.
        const std::string callid = cabecera(e, "Call-ID");
        const std::string fecha = dame_fecha_hora();
        EXPECT_EQ(callid.rfind(fecha, 0), 0u) << callid;
        EXPECT_TRUE(std::regex_match(callid.substr(fecha.size()),
                                     std::regex("_" + std::to_string(n) + "_[0-9]{1,5}@127\\.0\\.0\\.1")))
            << callid;
        const int cseq = atoi(cabecera(e, "CSeq").c_str());
        EXPECT_TRUE(cseq >= 20000 && cseq <= 40000) << cseq;
        std::vector<std::string> lineas = {
            "REGISTER sips:127.0.0.1:26080 SIP/2.0",
            "Call-ID: " + callid,
            "From: <sip:" + usuario + "@127.0.0.1>;tag={TAG}",
            "To: <sip:" + usuario + "@127.0.0.1>",
            "CSeq: " + std::to_string(cseq) + " REGISTER",
            kUserAgent,
            "Via: SIP/2.0/TLS 127.0.0.1:26080;branch=z9hG4bK{TAG}",
            "Contact: <sips:" + usuario + "@127.0.0.1:26080;transport=tls>",
        };
        // The order of the lines is part of the check: the Authorization line, when there is one,
        // stands between Contact and Max-Forwards.
        lineas.insert(lineas.end(), autorizacion.begin(), autorizacion.end());
        lineas.insert(lineas.end(), {"Max-Forwards: 70", expires,
                                     "Allow: INVITE, ACK, BYE, CANCEL, PRACK, NOTIFY, OPTIONS, UPDATE, INFO, MESSAGE",
                                     "Supported: 100rel", "Content-Length: 0", ""});
        compara_lineas(e, lineas);
    }
};

TEST_F(CicloRegistro, TextoSinYConAutorizacion)
{
    ASSERT_EQ(fs_registra(1), 0);
    ASSERT_EQ(enviados.size(), 1u);
    ComparaRegistro(enviados[0], 1, USUARIO_1, {}, "Expires: 3600");
    // The next attempt is set on sending, before any answer, so a REGISTER that gets none is tried
    // again after 10 s.
    EXPECT_EQ(proximo_registro[1], AHORA_PRUEBA + 10);

    // The answer to the 401 goes out within this call, which is why a second message is there
    // straight afterwards. The slot pointer may be null.
    EXPECT_EQ(Procesa(respuesta_a(enviados[0], "SIP/2.0 401 Unauthorized", {reto("pralix.example", "5f2a9c")}),
                      nullptr),
              0);
    ASSERT_EQ(enviados.size(), 2u);
    const std::string& e = enviados[1];
    const std::string cn = parametro_autorizacion(e, "cnonce");
    EXPECT_TRUE(std::regex_match(cn, std::regex("[0-9a-f]{8}"))) << cn;
    const std::string uri = "sips:127.0.0.1:26080";
    // The cnonce is random, so it is read from the message sent and the digest is worked out again
    // with it.
    const std::string respuesta = digest_registro(USUARIO_1, "clave1", "pralix.example", "5f2a9c", "00000001", cn, uri);
    ComparaRegistro(e, 1, USUARIO_1,
                    {"Authorization: Digest username=\"600111111\", realm=\"pralix.example\", nonce=\"5f2a9c\", "
                     "uri=\"sips:127.0.0.1:26080\", algorithm=MD5, response=\"" +
                     respuesta + "\", qop=auth, nc=00000001, cnonce=\"" + cn + "\""},
                    "Expires: 3600");
    // The same dialog: Call-ID and From tag kept, CSeq one more.
    EXPECT_EQ(cabecera(e, "Call-ID"), cabecera(enviados[0], "Call-ID"));
    EXPECT_EQ(cabecera(e, "From"), cabecera(enviados[0], "From"));
    EXPECT_EQ(atoi(cabecera(e, "CSeq").c_str()), atoi(cabecera(enviados[0], "CSeq").c_str()) + 1);
    // A new request needs a new branch in Via, even within the same dialog.
    EXPECT_NE(cabecera(e, "Via"), cabecera(enviados[0], "Via"));
}

// Follows user 2 through challenge, 200, renewal and unregistering. The renewal carries
// Authorization at once, using the stored nonce with its count raised to 2, so no second 401 is
// needed.
TEST_F(CicloRegistro, TrasUnDoscientosLaRenovacionSigueElDialogo)
{
    ASSERT_EQ(fs_registra(2), 0);
    Procesa(respuesta_a(enviados[0], "SIP/2.0 401 Unauthorized", {reto("R", "N")}), nullptr);
    ASSERT_EQ(enviados.size(), 2u);
    EXPECT_EQ(Procesa(respuesta_a(enviados[1], "SIP/2.0 200 OK", {"Expires: 60"}), nullptr), SIP_REGISTRADO_BIEN);
    // The 60 s granted, renewed at nine tenths of them.
    EXPECT_EQ(fs_dame_registro_hasta(2), AHORA_PRUEBA + 60);
    EXPECT_EQ(fs_dame_proximo_registro(2), AHORA_PRUEBA + 54);

    // The clock takes milliseconds, so this is 3000 s, well past the 60 s granted. The dialog is
    // still carried on.
    reloj.Avanza(3000 * 1000);
    ASSERT_EQ(fs_registra(2), 0);
    ASSERT_EQ(enviados.size(), 3u);
    const std::string& e = enviados[2];
    EXPECT_EQ(cabecera(e, "Call-ID"), cabecera(enviados[1], "Call-ID"));
    EXPECT_EQ(cabecera(e, "From"), cabecera(enviados[1], "From"));
    EXPECT_EQ(atoi(cabecera(e, "CSeq").c_str()), atoi(cabecera(enviados[1], "CSeq").c_str()) + 1);
    EXPECT_EQ(parametro_autorizacion(e, "nc"), "00000002");

    // Unregistering is answered like any 200: another hour.
    ASSERT_EQ(fs_desregistra(), 1);
    // One message for each of the two configured users, on top of the three sent before.
    ASSERT_EQ(enviados.size(), 5u);
    EXPECT_EQ(cabecera(enviados[3], "Expires"), "0");
    EXPECT_EQ(cabecera(enviados[4], "Expires"), "0");
    EXPECT_EQ(cabecera(enviados[4], "To"), "<sip:600222222@127.0.0.1>");
    EXPECT_EQ(Procesa(respuesta_a(enviados[4], "SIP/2.0 200 OK"), nullptr), SIP_REGISTRADO_BIEN);
    // The answer names no time, so a full hour counts from the moved clock: 3000 + 3600.
    EXPECT_EQ(fs_dame_registro_hasta(2), AHORA_PRUEBA + 3000 + 3600);
}

TEST_F(CicloRegistro, ElReinicioEmpiezaUnDialogoNuevo)
{
    ASSERT_EQ(fs_registra(1), 0);
    Procesa(respuesta_a(enviados[0], "SIP/2.0 401 Unauthorized", {reto("R", "N")}), nullptr);
    Procesa(respuesta_a(enviados[1], "SIP/2.0 200 OK"), nullptr);
    // Kept to show further down that the restart leads to a new cnonce.
    const std::string cn = cnonce[1];
    proximo_registro[2] = 0; // refused earlier: stays unscheduled
    registro_hasta[2] = AHORA_PRUEBA + 100;

    reloj.Avanza(7000);
    fs_reinicia_registro();
    // The clock has moved 7 s and a restart plans the next attempt 5 s ahead, so 12 s from the
    // start. A row whose date is 0 keeps it, though its registro_hasta is cleared too.
    EXPECT_EQ(fs_dame_proximo_registro(1), AHORA_PRUEBA + 7 + 5);
    EXPECT_EQ(fs_dame_proximo_registro(2), 0);
    EXPECT_EQ(fs_dame_registro_hasta(1), 0);
    EXPECT_EQ(fs_dame_registro_hasta(2), 0);
    EXPECT_STREQ(nonce[1], "");
    EXPECT_STREQ(realm[1], "");
    EXPECT_EQ(nc[1], 0);

    ASSERT_EQ(fs_registra(1), 0);
    ASSERT_EQ(enviados.size(), 3u);
    const std::string& e = enviados[2];
    EXPECT_NE(cabecera(e, "Call-ID"), cabecera(enviados[1], "Call-ID"));
    EXPECT_NE(cabecera(e, "From"), cabecera(enviados[1], "From"));
    EXPECT_EQ(cabecera(e, "Authorization"), "");
    ComparaRegistro(e, 1, USUARIO_1, {}, "Expires: 3600");
    Procesa(respuesta_a(e, "SIP/2.0 401 Unauthorized", {reto("R", "N")}), nullptr);
    EXPECT_NE(parametro_autorizacion(enviados[3], "cnonce"), cn);
    EXPECT_EQ(parametro_autorizacion(enviados[3], "nc"), "00000001");
}

TEST_F(CicloRegistro, ElNumeroDeCSeq)
{
    // A number of 0 or one that has reached 40000 leads to a fresh random start from 20000 to
    // 20998. Between them it goes up by one, so 39999 still gives 40000.
    const struct {
        int antes;
        int despues_min, despues_max;
    } casos[] = {{0, 20000, 20998}, {20500, 20501, 20501}, {39999, 40000, 40000}, {40000, 20000, 20998}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.antes);
        cseq_registro[1] = c.antes;
        ASSERT_EQ(fs_registra(1), 0);
        EXPECT_GE(cseq_registro[1], c.despues_min);
        EXPECT_LE(cseq_registro[1], c.despues_max);
        EXPECT_EQ(cabecera(enviados.back(), "CSeq"), std::to_string(cseq_registro[1]) + " REGISTER");
    }
}

// Row 0 means every configured user for fs_registra but is refused by fs_manda_register. Row 3 has
// no account: the first returns 1 and sends nothing, the second returns -1. The date getters give
// 0 for rows out of range.
TEST_F(CicloRegistro, UsuariosFueraDeRangoOSinConfigurar)
{
    EXPECT_EQ(fs_registra(-1), -1);
    EXPECT_EQ(fs_registra(4), -1);
    EXPECT_EQ(fs_manda_register(0, 3600, nullptr, 0), -1);
    EXPECT_EQ(fs_manda_register(4, 3600, nullptr, 0), -1);
    EXPECT_EQ(fs_manda_register(3, 3600, nullptr, 0), -1);
    EXPECT_EQ(fs_registra(3), 1); // no account in row 3
    EXPECT_TRUE(enviados.empty());
    EXPECT_EQ(fs_dame_proximo_registro(0), 0);
    EXPECT_EQ(fs_dame_registro_hasta(4), 0);

    EXPECT_EQ(fs_registra(0), 1);
    ASSERT_EQ(enviados.size(), 2u);
    EXPECT_EQ(cabecera(enviados[0], "To"), "<sip:600111111@127.0.0.1>");
    EXPECT_EQ(cabecera(enviados[1], "To"), "<sip:600222222@127.0.0.1>");
}

TEST_F(CicloRegistro, TokensDelEvento)
{
    // A token goes out only with 64 to 200 characters and none like the byte 0xC3. It then travels
    // in Event and turns Expires from 600 into 0; a refused token leaves an ordinary REGISTER.
    const struct {
        std::string token;
        bool con_evento;
    } casos[] = {{std::string(63, 'a'), false},
                 {std::string(64, 'a'), true},
                 {std::string(200, 'c'), true},
                 {std::string(201, 'c'), false},
                 {"\xc3" + std::string(70, 'a'), false}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.token.size());
        ASSERT_EQ(fs_manda_register(1, 600, c.token.c_str(), 1), 0);
        const std::string& e = enviados.back();
        EXPECT_EQ(cabecera(e, "Expires"), c.con_evento ? "0" : "600");
        EXPECT_EQ(cabecera(e, "Event"), c.con_evento ? "deviceTokenHex=" + c.token + ", nomolestar=1" : "");
    }
}

// A failed send returns its own error code and also clears the row as a restart does, with the
// next attempt after 5 s.
TEST_F(CicloRegistro, UnEnvioFallidoReiniciaElRegistro)
{
    registro_hasta[1] = AHORA_PRUEBA + 100;
    zPonerSumideroEnvio([](const char*) { return ERROR_Z_DESCONEXION; });
    EXPECT_EQ(fs_registra(1), ERROR_Z_DESCONEXION);
    EXPECT_EQ(fs_dame_registro_hasta(1), 0);
    EXPECT_EQ(fs_dame_proximo_registro(1), AHORA_PRUEBA + 5);
    EXPECT_STREQ(callid_registro[1], "");
}

TEST(ArranqueRegistro, CadaNombreDeNueveOMasQuedaPendiente)
{
    fs_reinicia_estado();
    // This test has no fixture, so it resets the state and sets the clock itself. The clock must
    // be in place before the start, which writes the current time into the rows.
    TRelojPrueba reloj(AHORA_PRUEBA * 1000);
    // Row 2 has no password; row 3 is too short: only a name of 9 or more counts.
    ASSERT_EQ(fs_inicializa("127.0.0.1", "", USUARIO_1, "c", USUARIO_2, "", "60033333", "c", 40000, 40009, "eth", ""),
              1);
    EXPECT_EQ(proximo_registro[1], AHORA_PRUEBA);
    EXPECT_EQ(proximo_registro[2], AHORA_PRUEBA);
    EXPECT_EQ(proximo_registro[3], 0);
    // A failed start schedules nothing.
    fs_reinicia_estado();
    // The only way this start differs in its ports is the range, 40000 to 40001 instead of 40000
    // to 40009, and it is refused.
    EXPECT_EQ(fs_inicializa("127.0.0.1", "", USUARIO_1, "c", "", "", "", "", 40000, 40001, "eth", ""), -1);
    EXPECT_EQ(proximo_registro[1], 0);
    fs_reinicia_estado();
}

} // namespace
