/*
 * Checks Digest authentication at two levels: the pure digest calculation against known vectors,
 * and the handling of a 401 challenge to REGISTER by the running stack. The first group calls the
 * calculation directly with no fixture, so it clears the client nonce state itself. The second
 * builds a server reply from a REGISTER, feeds it to the dispatcher, then inspects what reached
 * the send sink, the last log message and the per-user rows (realm, nonce, cnonce,
 * proximo_registro). Those rows are global and outlive a message, so the order of calls matters: a
 * challenge is judged by what was sent and answered before it, and tests with several cases reset
 * between them.
 */
#include "sip/digest_sip.h"

#include "base/log.h"
#include "sip/registro_sip.h"
#include "sip/rio.h"
#include "tests/sip/registro_prueba.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>

namespace {

// RFC 2617 section 3.5; the other expected values were computed with Python's hashlib.
constexpr char kUsuario[] = "Mufasa";
constexpr char kRealm[] = "testrealm@host.com";
constexpr char kPassword[] = "Circle Of Life";
constexpr char kNonce[] = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
constexpr char kNc[] = "00000001";
constexpr char kCnonce[] = "0a4f113b";
constexpr char kUri[] = "/dir/index.html";
// Exactly 32 characters, so the case that appends "ffff" to it can show that the excess is
// ignored.
constexpr char kEntidad[] = "d41d8cd98f00b204e9800998ecf8427e";

// Returns a std::string, so each result is a copy that a later calculation cannot change. The
// method is fixed to GET, as the reference vectors need.
std::string digest(const char* algoritmo, const char* qop, const char* entidad = "")
{
    return fs_calcula_digest(algoritmo, kUsuario, kRealm, kPassword, kNonce, kNc, kCnonce, qop, "GET", kUri, entidad);
}

TEST(Digest, VectoresDeReferencia)
{
    EXPECT_EQ(digest("MD5", "auth"), "6629fae49393a05397450978507c4ef1");
    // With an empty qop the response is MD5(HA1:nonce:HA2): nc, cnonce and qop drop out of the
    // hash although they are still passed here.
    EXPECT_EQ(digest("MD5", ""), "670fd8c2df070c60b045671b8b24ff02");
    // For a session algorithm HA1 is hashed once more with nonce and cnonce, which is why the
    // result differs from the plain one for the same credentials.
    EXPECT_EQ(digest("md5-sess", "auth"), "68c13aa36c0e5ab2e1e1e684dacc873b");
    // The session test is case-sensitive: in capitals HA1 is the plain one.
    EXPECT_EQ(digest("MD5-SESS", "auth"), "6629fae49393a05397450978507c4ef1");
    // With auth-int the entity digest joins method and URI in HA2, so this is the one qop here
    // whose result depends on the last argument.
    EXPECT_EQ(digest("MD5", "auth-int", kEntidad), "5e6610ecf9ba3017a4870ad48e3ad30b");
    // Only 32 characters of the entity digest count.
    EXPECT_EQ(digest("MD5", "auth-int", (std::string(kEntidad) + "ffff").c_str()), "5e6610ecf9ba3017a4870ad48e3ad30b");
}

TEST(Digest, UnDatoNecesarioVacioDaElResultadoVacio)
{
    struct Caso {
        const char* que;
        const char *algoritmo, *usuario, *realm, *password, *nonce, *nc, *cnonce, *qop, *metodo, *uri, *entidad;
    };
    // Each row spoils one input and keeps the others good, so an empty result can have one cause.
    // Password and URI are null instead of empty, which covers both forms of a missing value. The
    // "cnonce de sesion" row has no qop, so there the cnonce is needed for the session HA1 alone;
    // "entidad" fails because auth-int needs what the plain auth rows leave empty.
    const Caso casos[] = {
        {"usuario", "MD5", "", kRealm, kPassword, kNonce, kNc, kCnonce, "auth", "GET", kUri, ""},
        {"realm", "MD5", kUsuario, "", kPassword, kNonce, kNc, kCnonce, "auth", "GET", kUri, ""},
        {"password", "MD5", kUsuario, kRealm, nullptr, kNonce, kNc, kCnonce, "auth", "GET", kUri, ""},
        {"algoritmo", "", kUsuario, kRealm, kPassword, kNonce, kNc, kCnonce, "auth", "GET", kUri, ""},
        {"nonce", "MD5", kUsuario, kRealm, kPassword, "", kNc, kCnonce, "auth", "GET", kUri, ""},
        {"nonce sin qop", "MD5", kUsuario, kRealm, kPassword, "", kNc, kCnonce, "", "GET", kUri, ""},
        {"nc", "MD5", kUsuario, kRealm, kPassword, kNonce, "", kCnonce, "auth", "GET", kUri, ""},
        {"cnonce", "MD5", kUsuario, kRealm, kPassword, kNonce, kNc, "", "auth", "GET", kUri, ""},
        {"cnonce de sesion", "md5-sess", kUsuario, kRealm, kPassword, kNonce, kNc, "", "", "GET", kUri, ""},
        {"metodo", "MD5", kUsuario, kRealm, kPassword, kNonce, kNc, kCnonce, "auth", "", kUri, ""},
        {"uri", "MD5", kUsuario, kRealm, kPassword, kNonce, kNc, kCnonce, "auth", "GET", nullptr, ""},
        {"entidad", "MD5", kUsuario, kRealm, kPassword, kNonce, kNc, kCnonce, "auth-int", "GET", kUri, ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.que);
        // A good result first: the buffer must not keep it.
        ASSERT_EQ(digest("MD5", "auth"), "6629fae49393a05397450978507c4ef1");
        // EXPECT_STREQ tells a null pointer from "", so this also requires that a failed
        // calculation returns a real, empty string.
        EXPECT_STREQ(fs_calcula_digest(c.algoritmo, c.usuario, c.realm, c.password, c.nonce, c.nc, c.cnonce, c.qop,
                                       c.metodo, c.uri, c.entidad),
                     "");
    }
    // Without qop neither nc nor cnonce is needed.
    EXPECT_STREQ(fs_calcula_digest("MD5", kUsuario, kRealm, kPassword, kNonce, "", "", "", "GET", kUri, ""),
                 "670fd8c2df070c60b045671b8b24ff02");
}

TEST(Digest, CnonceDeOchoCifrasHexadecimalesHastaQueSeLimpia)
{
    // No fixture resets the stack for this test, so client nonces left by an earlier one must go
    // first.
    fs_limpia_estado_digest();
    // Held as a copy, because the value is compared again after the user's state has been cleared.
    const std::string a = fs_dame_cnonce(1);
    EXPECT_TRUE(std::regex_match(a, std::regex("[0-9a-f]{8}"))) << a;
    EXPECT_EQ(fs_dame_cnonce(1), a);
    EXPECT_NE(fs_dame_cnonce(2), a); // 1 in 2^32 to fail
    fs_limpia_digest_usuario(1);
    EXPECT_STREQ(cnonce[1], "");
    EXPECT_NE(fs_dame_cnonce(1), a);
    // An index with no user row yields an empty string, not a null pointer.
    EXPECT_STREQ(fs_dame_cnonce(4), "");
    fs_limpia_estado_digest();
}

// The 401 answer, through the dispatcher and the send sink.
class Reto : public TPruebaSip {
protected:
    // The base runs first because it resets and restarts the stack; the server host is then set on
    // the fresh state.
    void SetUp() override
    {
        TPruebaSip::SetUp();
        zPonerServidor("127.0.0.1");
    }
    // Never sent itself: it is the request from which respuesta_a copies Via, From, To, Call-ID
    // and CSeq. The user in From decides which user row the stack takes the challenge for.
    std::string Registro(const std::string& usuario = USUARIO_1)
    {
        return "REGISTER sips:127.0.0.1:26080 SIP/2.0\r\nCall-ID: reg@127.0.0.1\r\nFrom: <sip:" + usuario +
               "@127.0.0.1>;tag=ABCD1234\r\nTo: <sip:" + usuario +
               "@127.0.0.1>\r\nCSeq: 20001 REGISTER\r\nVia: SIP/2.0/TLS 127.0.0.1:26080;branch=z9hG4bKX\r\n\r\n";
    }
    static std::string Ultimo()
    {
        char u[256];
        copia_ultimo_mensaje_log(u, sizeof u);
        return u;
    }
};

TEST_F(Reto, FormasDelReto)
{
    // Lengths on both sides of the limit: a realm or nonce of 127 characters is answered, one of
    // 128 is refused rather than cut short.
    const std::string r127(127, 'r'), r128(128, 'r'), n127(127, 'n'), n128(128, 'n');
    // The same for the device token: 64 characters are taken up and echoed in an Event line with
    // Expires: 0, while 63 are ignored and the REGISTER keeps Expires: 3600.
    const std::string t63(63, 'a'), t64(64, 'b');
    struct Caso {
        const char* que;
        std::vector<std::string> cabeceras;
        bool manda;
        std::string realm, nonce; // sent in the Authorization line; for a refusal, nonce is its log text
        std::vector<std::string> lineas; // lines the REGISTER sent must hold
    };
    const Caso casos[] = {
        {"entre comillas", {reto("pralix.example", "abc123")}, true, "pralix.example", "abc123", {"Expires: 3600"}},
        {"sin comillas",
         {"WWW-Authenticate: Digest realm=pralix.example, nonce=abc123, qop=auth, algorithm=MD5"},
         true, "pralix.example", "abc123", {"Expires: 3600"}},
        {"en mayusculas", {"WWW-Authenticate: DIGEST realm=\"R\", nonce=\"N\""}, true, "R", "N", {}},
        {"cnonce del servidor no es el nonce",
         {"WWW-Authenticate: Digest realm=\"R\", cnonce=\"otro\", nonce=\"N\""}, true, "R", "N", {}},
        {"esquema en minusculas", {"WWW-Authenticate: digest realm=\"R\", nonce=\"N\""}, false, "", "! WWW-Authenticate", {}},
        {"sin reto", {}, false, "", "! WWW-Authenticate", {}},
        {"sin realm", {"WWW-Authenticate: Digest nonce=\"N\", qop=\"auth\""}, false, "", "!realm", {}},
        {"realm sin cerrar", {"WWW-Authenticate: Digest realm=\"R, nonce=N"}, false, "", "!realm", {}},
        {"sin nonce", {"WWW-Authenticate: Digest realm=\"R\", qop=\"auth\""}, false, "", "!nonce", {}},
        {"nonce sin coma final", {"WWW-Authenticate: Digest realm=\"R\", nonce=N"}, false, "", "!nonce", {}},
        {"realm de 127", {reto(r127, "N")}, true, r127, "N", {}},
        {"realm de 128", {reto(r128, "N")}, false, "", "!realm", {}},
        {"nonce de 127 sin comillas", {"WWW-Authenticate: Digest realm=R, nonce=" + n127 + ", qop=auth, algorithm=MD5"}, true, "R", n127, {}},
        {"nonce de 128 sin comillas", {"WWW-Authenticate: Digest realm=R, nonce=" + n128 + ", qop=auth, algorithm=MD5"}, false, "", "!nonce", {}},
        {"qop sin cerrar", {"WWW-Authenticate: Digest realm=\"R\", nonce=\"N\", qop=\"" + std::string(70, 'q')}, false, "", "!qop", {}},
        {"algoritmo final largo", {"WWW-Authenticate: Digest realm=\"R\", nonce=\"N\", algorithm=MD5-sess"}, false, "", "!algorith", {}},
        {"qop final sin coma", {"WWW-Authenticate: Digest realm=\"R\", nonce=\"N\", qop=auth"}, false, "", "!qop", {}},
        {"algoritmo final corto", {"WWW-Authenticate: Digest realm=\"R\", nonce=\"N\", algorithm=MD5"}, true, "R", "N", {}},
        {"expires 600", {reto("R", "N"), "Expires: 600"}, true, "R", "N", {"Expires: 600"}},
        {"token de 63", {reto("R", "N"), "Event: deviceTokenHex=" + t63 + ", nomolestar=1"}, true, "R", "N",
         {"Expires: 3600"}},
        {"token de 64", {reto("R", "N"), "Event: deviceTokenHex=" + t64 + ", nomolestar=1"}, true, "R", "N",
         {"Expires: 0", "Event: deviceTokenHex=" + t64 + ", nomolestar=1"}},
        {"token sin no molestar", {reto("R", "N"), "Event: deviceTokenHex=" + t64 + ","}, true, "R", "N",
         {"Expires: 0", "Event: deviceTokenHex=" + t64 + ", nomolestar=0"}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.que);
        // All the rows share one test, so the fixture is restarted by hand; otherwise a realm,
        // nonce or token from the previous row could make this one pass.
        TearDown();
        SetUp();
        // Neither SetUp nor TearDown empties this list, and the checks below count from zero.
        enviados.clear();
        int r = -7;
        std::string m = respuesta_a(Registro(), "SIP/2.0 401 Unauthorized", {});
        std::string extra;
        for (const auto& l : c.cabeceras)
            extra += l + "\r\n";
        // The challenge must go in before Content-Length, because that line is followed by the
        // empty line that ends the headers. The vector cannot be passed as respuesta_a's
        // initializer_list. With no headers, as in "sin reto", nothing is inserted.
        m.insert(m.find("Content-Length"), extra);
        // The dispatcher returns 0 for refused challenges too, so the sink and the log are what
        // tell the two outcomes apart.
        EXPECT_EQ(Procesa(m, &r), 0);
        if (!c.manda) {
            EXPECT_TRUE(enviados.empty());
            EXPECT_EQ(Ultimo().rfind(c.nonce, 0), 0u) << Ultimo();
            continue;
        }
        ASSERT_EQ(enviados.size(), 1u);
        const std::string& e = enviados[0];
        EXPECT_EQ(PrimeraEnviada(), "REGISTER sips:127.0.0.1:26080 SIP/2.0");
        EXPECT_EQ(parametro_autorizacion(e, "realm"), c.realm);
        EXPECT_EQ(parametro_autorizacion(e, "nonce"), c.nonce);
        // Holds also for the rows whose challenge has no qop at all: the answer still says auth.
        EXPECT_EQ(parametro_autorizacion(e, "qop"), "auth");
        const auto lineas = lineas_de(e);
        for (const auto& l : c.lineas)
            EXPECT_NE(std::find(lineas.begin(), lineas.end(), l), lineas.end()) << l << "\n" << e;
        // Two expected lines mark the rows with a full token; the others, the 63-character one
        // included, must send no Event line.
        if (c.lineas.size() < 2) {
            EXPECT_EQ(cabecera(e, "Event"), "");
        }
        // In seconds, while the test clock runs in milliseconds: the next REGISTER is due at
        // 1800000010.
        EXPECT_EQ(proximo_registro[1], AHORA_PRUEBA + 10);
    }
}

// 699999999 is neither configured user, so the challenge is parsed into row 0, which belongs to no
// account, and user 1's row stays untouched.
TEST_F(Reto, UsuarioSinConfigurarLlenaLaFilaCeroYNoManda)
{
    int r = -7;
    EXPECT_EQ(Procesa(respuesta_a(Registro("699999999"), "SIP/2.0 401 Unauthorized", {reto("R0", "N0")}), &r), 0);
    EXPECT_TRUE(enviados.empty());
    EXPECT_STREQ(realm[0], "R0");
    EXPECT_STREQ(nonce[0], "N0");
    EXPECT_STRNE(cnonce[0], "");
    EXPECT_STREQ(nonce[1], "");
    EXPECT_EQ(rios[0].nuser, 0);
}

// A challenge to the REGISTER that answered one: the registrar's way of
// refusing the password, unless it says only the nonce went stale or asks
// for another realm's credentials; those are answered at once, but not for
// ever.
TEST_F(Reto, UnSegundoRetoRechazaLaClaveSalvoSiCaducoElNonce)
{
    const struct {
        const char* caso;
        std::string segundo; // the challenge to our answer
        bool contesta;
    } casos[] = {
        {"same realm", reto("R", "N2"), false},
        {"same nonce", reto("R", "N1"), false},
        {"stale=false", reto("R", "N2") + ", stale=false", false},
        {"stale=true", reto("R", "N2") + ", stale=true", true},
        {"stale=TRUE quoted, first", "WWW-Authenticate: Digest stale=\"TRUE\", realm=\"R\", nonce=\"N2\"", true},
        {"another realm", reto("OTRO", "N2"), true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        // Drops the previous case's registration, so that the first challenge below is again the
        // first one of a sign-in.
        fs_reinicia_registro();
        enviados.clear();
        ASSERT_EQ(fs_registra(1), 0);
        ASSERT_EQ(enviados.size(), 1u);
        EXPECT_EQ(Procesa(respuesta_a(enviados[0], "SIP/2.0 401 Unauthorized", {reto("R", "N1")}), nullptr), 0);
        ASSERT_EQ(enviados.size(), 2u); // the first challenge is answered at once
        EXPECT_EQ(parametro_autorizacion(enviados[1], "nonce"), "N1");

        // enviados[1] already carries credentials for N1, and that makes this challenge a verdict
        // on them instead of a plain request for them.
        const int r = Procesa(respuesta_a(enviados[1], "SIP/2.0 401 Unauthorized", {c.segundo}), nullptr);
        if (c.contesta) {
            EXPECT_EQ(r, 0);
            ASSERT_EQ(enviados.size(), 3u);
            EXPECT_EQ(parametro_autorizacion(enviados[2], "nonce"), "N2");
            // Compared with the stored row so that one check serves both kinds of case: R after a
            // stale nonce, OTRO after a change of realm.
            EXPECT_EQ(parametro_autorizacion(enviados[2], "realm"), realm[1]);
        } else {
            // The refusal comes back as the negated status code, unlike an answered challenge,
            // which gives 0.
            EXPECT_EQ(r, -401);
            EXPECT_EQ(enviados.size(), 2u);
            EXPECT_EQ(Ultimo(), "! REGISTER: 401 SIP/2.0 401 Unauthorized, clave incorrecta (nuser=1)");
            // Forgotten as after any refusal: the next sign-in starts afresh.
            EXPECT_STREQ(nonce[1], "");
            EXPECT_STREQ(callid_registro[1], "");
        }
    }
}

// A registrar that keeps saying the nonce went stale gets three answers in a
// row; the next challenges wait for the schedule's next REGISTER.
TEST_F(Reto, RetosCaducadosSinFinNoSeContestanSiempre)
{
    ASSERT_EQ(fs_registra(1), 0);
    for (int i = 0; i < 5; i++) {
        const size_t antes = enviados.size();
        // From i = 3 on nothing new is sent, so back() stays the answer with N2 and the last two
        // challenges both reply to that same message.
        EXPECT_EQ(Procesa(respuesta_a(enviados.back(), "SIP/2.0 401 Unauthorized",
                                      {reto("R", "N" + std::to_string(i)) + ", stale=true"}),
                          nullptr),
                  0);
        EXPECT_EQ(enviados.size(), antes + (i < 3 ? 1 : 0)) << i;
    }
    // The first REGISTER plus the answers to N0, N1 and N2.
    EXPECT_EQ(enviados.size(), 4u);
    EXPECT_NE(Ultimo().find("retos seguidos"), std::string::npos) << Ultimo();
    EXPECT_STREQ(nonce[1], "N4"); // kept for the next scheduled REGISTER
    EXPECT_EQ(proximo_registro[1], AHORA_PRUEBA + 10);
    reloj.Avanza(10000);
    ASSERT_EQ(fs_registra(1), 0);
    EXPECT_EQ(parametro_autorizacion(enviados.back(), "nonce"), "N4");
    // This challenge has the same realm and no stale flag, yet it is not taken as a wrong
    // password, although the REGISTER carried credentials: the scheduled REGISTER began a new
    // round. The total is 4 + 1 + 1 = 6.
    EXPECT_EQ(Procesa(respuesta_a(enviados.back(), "SIP/2.0 401 Unauthorized", {reto("R", "N5")}), nullptr), 0);
    EXPECT_EQ(enviados.size(), 6u) << "a new schedule answers its first challenge";
}

// A renewal already carries credentials, so its first challenge could be mistaken for a refused
// password. After a 200 it must be answered instead, even without stale=true.
TEST_F(Reto, ElRetoAUnaRenovacionConAutorizacionSeContestaAlMomento)
{
    ASSERT_EQ(fs_registra(1), 0);
    Procesa(respuesta_a(enviados[0], "SIP/2.0 401 Unauthorized", {reto("R", "N1")}), nullptr);
    ASSERT_EQ(enviados.size(), 2u);
    EXPECT_EQ(Procesa(respuesta_a(enviados[1], "SIP/2.0 200 OK"), nullptr), SIP_REGISTRADO_BIEN);
    // Copied now, to compare with what is sent after the second challenge.
    const std::string cn = cnonce[1];

    // The renewal carries the old nonce; the server has let it expire.
    reloj.Avanza(3000 * 1000);
    ASSERT_EQ(fs_registra(1), 0);
    ASSERT_EQ(enviados.size(), 3u);
    EXPECT_EQ(parametro_autorizacion(enviados[2], "nonce"), "N1");
    Procesa(respuesta_a(enviados[2], "SIP/2.0 401 Unauthorized", {reto("R", "N2")}), nullptr);
    ASSERT_EQ(enviados.size(), 4u);
    EXPECT_EQ(parametro_autorizacion(enviados[3], "nonce"), "N2");
    // The client nonce and the count go on across challenges.
    EXPECT_EQ(parametro_autorizacion(enviados[3], "cnonce"), cn);
    // enviados[1], [2] and [3] each carry an Authorization line, so the count reaches 3; the new
    // nonce N2 does not restart it.
    EXPECT_EQ(parametro_autorizacion(enviados[3], "nc"), "00000003");
}

TEST_F(Reto, RespuestaQueNoEsUn401ARegister)
{
    // Called straight after something that is not a 401 to REGISTER.
    Parsea(respuesta_a(Registro(), "SIP/2.0 407 Proxy Authentication Required", {reto("R", "N")}));
    // Bypasses the dispatcher and works on the message that Parsea left in the global state. The
    // 407 carries a well-formed challenge for user 1, so the empty nonce below shows that the
    // status is checked before anything is stored.
    fs_procesa_401();
    EXPECT_EQ(Ultimo().rfind("ERROR: Ndppa-pr", 0), 0u) << Ultimo();
    EXPECT_TRUE(enviados.empty());
    EXPECT_STREQ(nonce[1], "");
}

} // namespace
