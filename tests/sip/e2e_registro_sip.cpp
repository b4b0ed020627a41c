// Registration end to end: the stack, driven by its tick, against the local
// service's SIP server over TLS on loopback.
#include "base/log.h"
#include "base/reloj.h"
#include "sip/parser_sip.h"
#include "sip/procesa_sip.h"
#include "sip/registro_sip.h"
#include "tests/sip/e2e_sip_prueba.h"
#include "tests/sip/log_prueba.h"

#include <string>
#include <vector>

namespace {

// These tests run the phone's SIP stack against a service in a child process and check each step
// from both ends: what the ticks and the account state report, and what the service logged as
// received. Each test signs in with Entra and then ticks, because the stack sends and reads inside
// the tick. Two clocks are in play: the program clock moves only when a test moves it, so schedule
// times can be compared exactly, while waits on the network run in real time.
class RegistroE2E : public TPruebaSipE2E {
protected:
    static std::string UltimoLog()
    {
        char u[256];
        copia_ultimo_mensaje_log(u, sizeof u);
        return u;
    }

    // What n ticks sent, as they tell it: counts that do not hang on how
    // quickly the service reads. The program clock stands still meanwhile.
    TTickSip Suma(int n)
    {
        // Only pedidos and vivos are added up; the other fields of the result say nothing about
        // the ticks. There is no pause between ticks, unlike in TickHasta.
        TTickSip suma;
        for (int i = 0; i < n; i++) {
            const TTickSip t = Tick();
            suma.pedidos += t.pedidos;
            suma.vivos += t.vivos;
        }
        return suma;
    }

    // Ticks until the service has logged n messages of that kind (the
    // answers they need come back through the ticks).
    bool TickHastaRecibidos(size_t n, const std::string& metodo, int ms = 30000)
    {
        TickHasta([&](const TTickSip&) { return Recibidos(metodo).size() >= n; }, ms);
        return Recibidos(metodo).size() >= n;
    }
};

TEST_F(RegistroE2E, DigestAceptadoYValoresDeLaCuenta)
{
    ASSERT_EQ(Entra({"600111111"}), 1);
    const TTickSip t = Registra(1);
    ASSERT_EQ(t.registrado, 1) << servicio.Salida();
    EXPECT_EQ(t.evento, SIP_REGISTRADO_BIEN);
    EXPECT_FALSE(t.manda_printf);
    EXPECT_EQ(fs_dame_bd(1), 7);
    EXPECT_EQ(fs_dame_cuenta(1), 1234);
    EXPECT_EQ(fs_dame_cual(1), 1);
    // Exact equality holds because the program clock has not moved since the tick that registered
    // the account.
    EXPECT_EQ(fs_dame_registro_hasta(1), reloj_ahora() + 3600);
    EXPECT_EQ(fs_dame_proximo_registro(1), reloj_ahora() + 3000);

    const auto r = Recibidos("REGISTER");
    // The first REGISTER goes out without credentials and is challenged; the second answers with
    // the digest, under the same Call-ID.
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(Cabecera(r[0], "Authorization"), "");
    // A reverse search that starts at position 0 can match only there, so this is a test for a
    // prefix.
    EXPECT_EQ(Cabecera(r[1], "Authorization").rfind("Digest username=\"600111111\"", 0), 0u);
    EXPECT_EQ(Cabecera(r[0], "Call-ID"), Cabecera(r[1], "Call-ID"));
    EXPECT_EQ(servicio.Orden("sip.desviaciones")["desviaciones"], nlohmann::json::array());
    EXPECT_TRUE(servicio.Orden("sip.registrados")["registrados"].contains("600111111"));
}

TEST_F(RegistroE2E, DosCuentasUnaPideElLogDeSoporte)
{
    ASSERT_EQ(Entra({"600111111", "600222222"}), 1);
    // The two accounts may register in either order and a tick names one user, so each flag keeps
    // what an earlier tick said.
    bool uno = false, dos = false;
    TickHasta([&](const TTickSip& t) {
        uno = uno || t.registrado == 1;
        if (t.registrado == 2) {
            dos = true;
            // Checked inside the wait because only this tick carries user 2's event; TickHasta
            // returns just the last tick, which may be user 1's.
            EXPECT_EQ(t.evento, SIP_REGISTRADO_BIEN_MANDA_PRINTF);
            EXPECT_TRUE(t.manda_printf);
        }
        return uno && dos;
    });
    ASSERT_TRUE(uno && dos) << servicio.Salida();
    EXPECT_EQ(fs_dame_bd(2), 10);
    EXPECT_EQ(fs_dame_cuenta(2), 5678);
    EXPECT_EQ(fs_dame_cual(2), 2);
    EXPECT_EQ(fs_dame_bd(1), 7);
}

// The registrar challenges the digest of a wrong password again: refused
// once, as a 403 is, and no REGISTER until the next sign-in.
TEST_F(RegistroE2E, UnaClaveMalaSeRechazaUnaVez)
{
    // The account exists with another password; giving one here keeps Entra from filling in the
    // right one.
    ASSERT_EQ(Entra({"600333333"}, {"mala"}), 1);
    const TTickSip t = TickHasta([](const TTickSip& x) { return x.rechazado != 0; }, 30000);
    EXPECT_EQ(t.evento, -401);
    EXPECT_EQ(t.rechazado, 1);
    EXPECT_EQ(t.reintento, 0);
    EXPECT_STREQ(t.texto_rechazo, "! REGISTER: 401 SIP/2.0 401 Unauthorized, clave incorrecta (nuser=1)");
    EXPECT_EQ(Recibidos("REGISTER").size(), 2u);
    EXPECT_EQ(fs_dame_proximo_registro(1), 0);
    // An hour goes past both the 3,000 s refresh and the 3,600 s expiry, so a schedule left
    // standing would show up as a request in the ticks below.
    reloj.Avanza(3600 * 1000);
    EXPECT_EQ(Suma(50).pedidos, 0);
    EXPECT_EQ(Recibidos("REGISTER").size(), 2u);
    EXPECT_EQ(fs_dame_registro_hasta(1), 0);
}

// The second refresh refused with 400: the account is unregistered, and
// registered again by the REGISTER 10 s later, not before.
TEST_F(RegistroE2E, UnaRenovacionRechazadaVuelveALosDiezSegundos)
{
    ASSERT_EQ(Entra({"600111111"}), 1);
    ASSERT_EQ(Registra(1).registrado, 1);
    reloj.Avanza(3000 * 1000);
    ASSERT_EQ(Registra(1).registrado, 1) << "the first refresh";
    // Set only after the first refresh has succeeded, and for one REGISTER, so that the retry 10 s
    // later meets a normal answer.
    Variante("600111111", "rechazo", {{"estado", 400}, {"razon", "Bad Request"}, {"veces", 1}});
    reloj.Avanza(3000 * 1000);
    const TTickSip t = TickHasta([](const TTickSip& x) { return x.rechazado != 0; }, 30000);
    EXPECT_EQ(t.evento, -400);
    EXPECT_EQ(t.reintento, 10);
    EXPECT_EQ(fs_dame_registro_hasta(1), 0);
    // The clock stood still while the ticks ran, so this is the very second of the refusal. From
    // it, second 9 must send nothing and second 10 must register, which makes the new expiry
    // rechazo + 3610.
    const int64_t rechazo = reloj_ahora();
    const size_t n = Recibidos("REGISTER").size();
    reloj.PonSegundos(rechazo + 9);
    EXPECT_EQ(Suma(50).pedidos, 0);
    EXPECT_EQ(Recibidos("REGISTER").size(), n);
    reloj.PonSegundos(rechazo + 10);
    ASSERT_EQ(Registra(1).registrado, 1) << servicio.Salida();
    EXPECT_EQ(fs_dame_registro_hasta(1), rechazo + 10 + 3600);
    EXPECT_TRUE(servicio.Orden("sip.registrados")["registrados"].contains("600111111"));
}

// When the service closes the connection the account stops being registered and the tick asks for
// a new sign-in, which starts afresh: a new Call-ID and a first REGISTER without credentials.
TEST_F(RegistroE2E, ElCierreDelServicioDaMenosDiecinueveYSeEntraDeNuevo)
{
    ASSERT_EQ(Entra({"600111111"}), 1);
    ASSERT_EQ(Registra(1).registrado, 1);
    const std::string callid = Cabecera(Recibidos("REGISTER").back(), "Call-ID");

    CierraConexion("600111111");
    const TTickSip t = TickHasta([](const TTickSip& x) { return x.recibido < 0; });
    EXPECT_EQ(t.recibido, ERROR_Z_DESCONEXION);
    EXPECT_EQ(t.accion, TAccionSip::reentra);
    EXPECT_EQ(fs_dame_registro_hasta(1), 0);

    // What the main window does on -19.
    reloj.Avanza(1000);
    ASSERT_EQ(Entra({"600111111"}), 1);
    ASSERT_EQ(Registra(1).registrado, 1);
    const auto r = Recibidos("REGISTER");
    ASSERT_GE(r.size(), 4u);
    EXPECT_NE(Cabecera(r.back(), "Call-ID"), callid);
    // Each sign-in takes two REGISTERs, so the last but one is the first of the new sign-in. The
    // size check above must come first, or this index could wrap.
    EXPECT_EQ(Cabecera(r[r.size() - 2], "Authorization"), "");
}

TEST_F(RegistroE2E, LasSenalesDeVidaDelServicioNoEstorbanAlMensajeSiguiente)
{
    ASSERT_EQ(Entra({"600111111"}), 1);
    ASSERT_EQ(Registra(1).registrado, 1);
    const std::string orden =
        "NOTIFY sip:600111111@pralix.example SIP/2.0\r\nVia: SIP/2.0/TCP 127.0.0.1:26080;branch=z9hG4bKorden1\r\n"
        "From: <sip:servidor@pralix.example>;tag=s1\r\nTo: <sip:600111111@pralix.example>\r\n"
        "Call-ID: orden1@127.0.0.1\r\nCSeq: 7 NOTIFY\r\nEvent: Corta ref=5123 user=600111111\r\n"
        "Content-Length: 0\r\n\r\n";
    EnviaAlTelefono("600111111", {"ESTAVIVO", "VIVOSIGO", orden});
    // The two life signs raise no event, so the first nonzero one has to come from the NOTIFY
    // behind them.
    const TTickSip t = TickHasta([](const TTickSip& x) { return x.evento != 0; });
    EXPECT_EQ(t.evento, EVENTO_CORTA);
    EXPECT_STREQ(fs_dame_ref_notify(), "5123");
    // EsperaRecibidos does not tick: the 200 must already have been sent by the ticks above, and
    // only the service's reading of it is awaited.
    ASSERT_TRUE(EsperaRecibidos(1, "SIP/2.0 200"));
    EXPECT_EQ(Cabecera(Recibidos("SIP/2.0 200")[0], "Call-ID"), "orden1@127.0.0.1");
}

TEST_F(RegistroE2E, TreintaYUnSegundosDeSilencioDanUnSigoVivo)
{
    ASSERT_EQ(Entra({"600111111"}), 1);
    ASSERT_EQ(Registra(1).registrado, 1);
    reloj.Avanza(30000);
    EXPECT_EQ(Suma(50).vivos, 0);
    reloj.Avanza(1000);
    // Fifty ticks at the same second give one life sign, not fifty: sending it restarts the count
    // of silence.
    EXPECT_EQ(Suma(50).vivos, 1);
    ASSERT_TRUE(EsperaRecibidos(1, "SIGOVIVO", "", 30000));
    EXPECT_EQ(Recibidos("SIGOVIVO").size(), 1u);
}

// A registrar that grants 30 s gets the next REGISTER at 27 s; one that
// grants the hour, none before the 3,000 s of the usual schedule.
TEST_F(RegistroE2E, UnRegistroDuraLoQueConcedeElServidor)
{
    const struct {
        const char* caso;
        int segundos;
        int64_t antes, cuando;
    } casos[] = {{"30 s", 30, 26, 27}, {"an hour", 3600, 2999, 3000}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        // SetUp runs once for both cases, so each repeats its reset and sets the port afterwards,
        // in the same order. The service's list is emptied too, so that the counts start from
        // zero.
        fs_reinicia_estado();
        servicio.Orden("sip.borra_mensajes");
        zPonerPuertoConexion(servicio.Puerto("sip"));
        Variante("600111111", "concede", {{"segundos", c.segundos}});
        ASSERT_EQ(Entra({"600111111"}), 1);
        ASSERT_EQ(Registra(1).registrado, 1) << servicio.Salida();
        const int64_t aceptado = reloj_ahora();
        EXPECT_EQ(fs_dame_registro_hasta(1), aceptado + (c.segundos < 3600 ? c.segundos : 3600));
        const size_t n = Recibidos("REGISTER").size();
        reloj.PonSegundos(aceptado + c.antes);
        // Real time, not program time: a REGISTER sent too early gets 200 ms to reach the service
        // before it is counted.
        Ticks(200);
        EXPECT_EQ(Recibidos("REGISTER").size(), n);
        reloj.PonSegundos(aceptado + c.cuando);
        ASSERT_EQ(TickHasta([](const TTickSip& x) { return x.pedidos > 0; }).pedidos, 1);
        ASSERT_TRUE(EsperaRecibidos(n + 1, "REGISTER")) << servicio.Salida();
        ASSERT_EQ(Registra(1).registrado, 1);
        Variante("600111111", "normal");
    }
}

// A 200-byte message sent as one-byte TLS records is dispatched by the first
// tick after its last byte: the reads go on while records are ready.
TEST_F(RegistroE2E, UnMensajeEnRegistrosDeUnByteSeLeeEnUnTick)
{
    ASSERT_EQ(Entra({"600111111"}), 1);
    ASSERT_EQ(Registra(1).registrado, 1);
    const std::string options =
        "OPTIONS sip:600111111@pralix.example SIP/2.0\r\nVia: SIP/2.0/TLS 127.0.0.1:26080;branch=z9hG4bKtrozos\r\n"
        "From: <sip:servicio@pralix.example>;tag=t1\r\nTo: <sip:600111111@pralix.example>\r\n"
        "Call-ID: trozos@127.0.0.1\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n";
    std::vector<std::string> trozos;
    for (char ch : options)
        trozos.emplace_back(1, ch);
    // Ordered directly, since EnviaAlTelefono has no way to ask for the pause between pieces.
    const nlohmann::json r =
        servicio.Orden("sip.envia", {{"usuario", "600111111"}, {"trozos", trozos}, {"pausa_ms", 1}});
    ASSERT_TRUE(r.value("ok", false)) << r.dump();
    // Every record has left the service: the next tick has it all.
    const TTickSip t = Tick();
    // One tick reports the sum of all its reads; a tick that stopped after one record would give 1
    // here.
    EXPECT_EQ(t.recibido, static_cast<int>(options.size()));
    ASSERT_TRUE(EsperaRecibidos(1, "SIP/2.0 200"));
    EXPECT_EQ(Cabecera(Recibidos("SIP/2.0 200")[0], "Call-ID"), "trozos@127.0.0.1");
}

// Compact header forms: no answer at all, and a line in the log.
TEST_F(RegistroE2E, UnaPeticionConCabecerasCompactasNoTieneRespuesta)
{
    // Created before the sign-in, so that the log already goes to its private folder when the
    // request arrives.
    TLogPrueba log;
    ASSERT_EQ(Entra({"600111111"}), 1);
    ASSERT_EQ(Registra(1).registrado, 1);
    EnviaAlTelefono("600111111", {"OPTIONS sip:600111111@pralix.example SIP/2.0\r\n"
                                  "v: SIP/2.0/TLS 127.0.0.1:26080;branch=z9hG4bKcompacta\r\n"
                                  "f: <sip:servicio@pralix.example>;tag=t1\r\nt: <sip:600111111@pralix.example>\r\n"
                                  "i: compacta@127.0.0.1\r\nCSeq: 1 OPTIONS\r\nl: 0\r\nContent-Length: 0\r\n\r\n"});
    // The log line shows that the request was read. Without this wait, the check for no answer
    // could pass merely because nothing had been processed yet.
    TickHasta([&](const TTickSip&) { return log.Cuenta("no respondemos") > 0; });
    EXPECT_EQ(log.Cuenta("ERROR: sin Via, From, To, Call-ID o CSeq legibles, no respondemos 200"), 1u);
    Ticks(200);
    EXPECT_EQ(Recibidos("SIP/2.0").size(), 0u);
}

TEST_F(RegistroE2E, LaRenovacionConUnNonceCaducadoSeContestaAlMomento)
{
    ASSERT_EQ(Entra({"600111111"}), 1);
    ASSERT_EQ(Registra(1).registrado, 1);
    Variante("600111111", "nonce_nuevo");
    reloj.Avanza(3000 * 1000);
    ASSERT_EQ(Registra(1).registrado, 1) << servicio.Salida();
    const auto r = Recibidos("REGISTER");
    // Two from the sign-in, then the refresh with the old nonce and its repeat with the new one.
    // The clock does not move between these last two, so the repeat cannot have waited for a
    // scheduled retry.
    ASSERT_EQ(r.size(), 4u);
    for (const auto& m : r)
        EXPECT_EQ(Cabecera(m, "Call-ID"), Cabecera(r[0], "Call-ID"));
    EXPECT_NE(Cabecera(r[3], "Authorization"), Cabecera(r[2], "Authorization"));
}

} // namespace
