/*
 * Drives fs_tick, the step that moves the whole SIP client forward, with a clock that the tests
 * set by hand. A tick advances the connection, takes in what the server sent, runs the REGISTER
 * schedule, the keep-alives and the slot timers, and reports the outcome in a TTickSip; call
 * events also go to an ISipEventos. A test usually starts with Arranca or Registra, since nothing
 * is sent before the connection is up. It then answers a captured request with respuesta_a and
 * Entrega, or moves the clock and ticks again.
 */
#include "sip/tick_sip.h"

#include "base/log.h"
#include "base/reloj.h"
#include "sip/extern_cliente_sip.h"
#include "sip/registro_sip.h"
#include "sip/rio.h"
#include "tests/sip/registro_prueba.h"
#include "tests/support/ca_prueba.h"
#include "tests/support/servidor_tls_prueba.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Records the callbacks in order of arrival, as pairs of event and slot or of result and slot. The
// call data is not kept.
class TEventosPrueba : public ISipEventos {
public:
    std::vector<std::pair<int, int>> recibidos;
    std::vector<std::pair<int, int>> resultados;
    void EventoSip(int evento, int rio) override { recibidos.emplace_back(evento, rio); }
    void ResultadoLlamada(int resultado, int rio, const datos_llamada&) override
    {
        resultados.emplace_back(resultado, rio);
    }
};

// The tick against a real TLS server on loopback: replies come from the
// server, what the phone sends goes to the send sink.
class Tick : public TPruebaSip {
protected:
    std::unique_ptr<TServidorTLSPrueba> srv;
    TEventosPrueba eventos;

    void SetUp() override
    {
        // The service data, with the server name and the CA certificate, is in place before
        // zInicial. The port comes last because it is read from the server once that is running.
        TPruebaSip::SetUp();
        TServicio s = servicio_por_defecto();
        s.servidor_sip = "127.0.0.1";
        s.certificado_ca = certificados_prueba().ca.Raiz().certificado;
        servicio_prueba_pon(s);
        TOpcionesServidorTLS o;
        o.certificado = certificados_prueba().servidor;
        srv = std::make_unique<TServidorTLSPrueba>(o);
        ASSERT_EQ(zInicial(nullptr), 1);
        zPonerPuertoConexion(srv->Puerto());
    }
    void TearDown() override
    {
        fs_reinicia_estado();
        srv.reset();
        TPruebaSip::TearDown();
    }

    TTickSip Tick1() { return fs_tick(&eventos); }

    // Sends m from the server and ticks until it is delivered.
    TTickSip Entrega(const std::string& m)
    {
        EXPECT_TRUE(srv->Envia(m));
        const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        TTickSip t;
        // The limit is three seconds of real time, apart from the clock under test. Waiting does
        // not move reloj, so no schedule falls due meanwhile.
        while ((t = Tick1()).recibido == 0 && std::chrono::steady_clock::now() < fin)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_GT(t.recibido, 0);
        return t;
    }

    // Ticks until the connection is up (it takes a few ticks, none of them
    // waiting): the tick that made it, which also runs the schedule.
    TTickSip TickConectado()
    {
        const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        TTickSip t;
        while ((t = Tick1()).recibido == 0 && !zConectado() && std::chrono::steady_clock::now() < fin) {
            EXPECT_EQ(t.pedidos, 0) << "nothing is sent before the connection is up";
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(zConectado());
        return t;
    }

    // Connects and sends the first REGISTER of both users.
    void Arranca()
    {
        // The tick that brings the connection up also sends both requests, user 1's first, so
        // enviados[0] and enviados[1] belong to users 1 and 2.
        const TTickSip t = TickConectado();
        ASSERT_EQ(t.recibido, 0);
        ASSERT_EQ(t.pedidos, 2);
        ASSERT_EQ(enviados.size(), 2u);
    }

    // The last REGISTER sent for user n.
    std::string UltimoDe(int n) const
    {
        // Requests are told apart by their whole To value. The search runs from the newest back
        // and gives an empty string if the user has sent nothing.
        const std::string to = "<sip:" + std::string(n == 1 ? USUARIO_1 : USUARIO_2) + "@127.0.0.1>";
        for (auto i = enviados.rbegin(); i != enviados.rend(); ++i)
            if (cabecera(*i, "To") == to)
                return *i;
        return "";
    }

    size_t Cuenta(const std::string& que) const
    {
        size_t n = 0;
        for (const auto& e : enviados)
            n += e.rfind(que, 0) == 0;
        return n;
    }

    // Both users registered, straight with 200.
    void Registra()
    {
        Arranca();
        const std::string r1 = enviados[0], r2 = enviados[1];
        EXPECT_EQ(Entrega(respuesta_a(r1, "SIP/2.0 200 OK")).registrado, 1);
        EXPECT_EQ(Entrega(respuesta_a(r2, "SIP/2.0 200 OK")).registrado, 2);
    }
};

TEST_F(Tick, RetoAceptacionYValoresDeLaCuenta)
{
    Arranca();
    // The tick answers the challenge by itself: evento stays 0 and a third message leaves with the
    // nonce received. Only the 200 below counts as a registration.
    TTickSip t = Entrega(respuesta_a(enviados[0], "SIP/2.0 401 Unauthorized", {reto("R", "N")}));
    EXPECT_EQ(t.evento, 0);
    ASSERT_EQ(enviados.size(), 3u);
    EXPECT_EQ(parametro_autorizacion(enviados[2], "nonce"), "N");
    EXPECT_FALSE(fs_hubo_registro());

    // The 200 also carries account values: bd=10 and cd=4321 are what fs_dame_bd and
    // fs_dame_cuenta return for user 1. MANDA_PRINTF in Allow selects the other event code and
    // sets manda_printf.
    t = Entrega(respuesta_a(enviados[2], "SIP/2.0 200 OK",
                            {"Authentication-Info: bd=10 cd=4321 tarvolintesk", "Allow: INVITE, ACK, MANDA_PRINTF"}));
    EXPECT_EQ(t.evento, SIP_REGISTRADO_BIEN_MANDA_PRINTF);
    EXPECT_EQ(t.registrado, 1);
    EXPECT_TRUE(t.manda_printf);
    EXPECT_EQ(t.accion, TAccionSip::nada);
    EXPECT_EQ(fs_dame_bd(1), 10);
    EXPECT_EQ(fs_dame_cuenta(1), 4321);
    EXPECT_EQ(fs_dame_cual(1), 2);
    EXPECT_TRUE(fs_hubo_registro());
    EXPECT_TRUE(eventos.recibidos.empty());
}

TEST_F(Tick, RenovacionALosTresMilSegundos)
{
    Registra();
    const std::string r1 = UltimoDe(1);
    enviados.clear();
    reloj.Avanza(2999 * 1000);
    TTickSip t = Tick1();
    EXPECT_EQ(t.pedidos, 0);
    reloj.Avanza(1000);
    t = Tick1();
    EXPECT_EQ(t.pedidos, 2);
    const std::string r = UltimoDe(1);
    // A refresh continues the same registration, so Call-ID and From stay and the CSeq rises by
    // one.
    EXPECT_EQ(cabecera(r, "Call-ID"), cabecera(r1, "Call-ID"));
    EXPECT_EQ(cabecera(r, "From"), cabecera(r1, "From"));
    EXPECT_EQ(atoi(cabecera(r, "CSeq").c_str()), atoi(cabecera(r1, "CSeq").c_str()) + 1);
}

TEST_F(Tick, SinRespuestaSeRepiteCadaDiezSegundos)
{
    Arranca();
    for (int vez = 1; vez <= 3; vez++) {
        SCOPED_TRACE(vez);
        // 9,750 and 250 ms make up the ten seconds. The third tick, at the same instant, must not
        // send again; the total is 2 first requests plus 3 times 2.
        reloj.Avanza(9750);
        EXPECT_EQ(Tick1().pedidos, 0);
        reloj.Avanza(250);
        EXPECT_EQ(Tick1().pedidos, 2);
        EXPECT_EQ(Tick1().pedidos, 0);
    }
    EXPECT_EQ(enviados.size(), 8u);
}

TEST_F(Tick, UnRechazoParaAlUsuarioYOtraRespuestaSoloEspera)
{
    Arranca();
    TTickSip t = Entrega(respuesta_a(enviados[0], "SIP/2.0 403 Forbidden"));
    EXPECT_EQ(t.evento, -403);
    EXPECT_EQ(t.rechazado, 1);
    // The stack's own text, kept although the tick has logged since.
    EXPECT_STREQ(t.texto_rechazo, "! REGISTER: 403 SIP/2.0 403 Forbidden");
    char despues[256];
    copia_ultimo_mensaje_log(despues, sizeof despues);
    EXPECT_STREQ(despues, "");
    // A refusal clears user 1's schedule and Call-ID; 0 means that no REGISTER is planned.
    EXPECT_EQ(fs_dame_proximo_registro(1), 0);
    EXPECT_STREQ(callid_registro[1], "");
    t = Entrega(respuesta_a(enviados[1], "SIP/2.0 302 Moved Temporarily"));
    EXPECT_EQ(t.evento, -302);
    EXPECT_EQ(t.rechazado, 0);
    EXPECT_STREQ(t.texto_rechazo, "");

    enviados.clear();
    // Sixty seconds at one request every ten give six messages, all from user 2, whose 302 was no
    // refusal.
    for (int s = 0; s < 60; s++) {
        reloj.Avanza(1000);
        Tick1();
    }
    EXPECT_EQ(enviados.size(), 6u);
    EXPECT_EQ(UltimoDe(1), "");

    // A lost connection does not schedule the refused user again.
    zPonerSumideroEnvio([](const char*) { return ERROR_Z_DESCONEXION; });
    // The failed send plans user 2 five seconds from now, and now is 60 seconds after the start.
    EXPECT_EQ(fs_registra(2), ERROR_Z_DESCONEXION);
    EXPECT_EQ(fs_dame_proximo_registro(1), 0);
    EXPECT_EQ(fs_dame_proximo_registro(2), AHORA_PRUEBA + 60 + 5);
}

// A registered user's refresh refused: unregistered at once, tried again
// after 10 s, 20, 40 ... at most 300 while the refusals go on; a 200 starts
// the back-off again, and a refused password still ends the schedule.
TEST_F(Tick, UnaRenovacionRechazadaSeReintentaCadaVezMasTarde)
{
    Registra();
    reloj.Avanza(3000 * 1000);
    ASSERT_EQ(Tick1().pedidos, 2);
    EXPECT_EQ(Entrega(respuesta_a(UltimoDe(2), "SIP/2.0 200 OK")).registrado, 2);
    // Counts user 1's requests alone, since user 2 keeps its own schedule while the clock moves.
    auto registers_1 = [this] {
        size_t n = 0;
        for (const auto& e : enviados)
            n += e.rfind("REGISTER ", 0) == 0 && cabecera(e, "To") == "<sip:" + std::string(USUARIO_1) + "@127.0.0.1>";
        return n;
    };
    // Each number is the wait expected after one more refusal: it doubles from 10 to 160, and the
    // next, 320, is cut to 300. The 0 marks a round that is accepted instead; the clock then moves
    // on 3,000 seconds so that a new refresh is there to be refused, and the wait is 10 again.
    for (const int espera : {10, 20, 40, 80, 160, 300, 300, 0, 10}) {
        SCOPED_TRACE(espera);
        if (espera == 0) {
            // The retry accepted: registered again, with the first back-off.
            EXPECT_EQ(Entrega(respuesta_a(UltimoDe(1), "SIP/2.0 200 OK")).registrado, 1);
            reloj.Avanza(3000 * 1000);
            Tick1();
            continue;
        }
        const TTickSip t = Entrega(respuesta_a(UltimoDe(1), "SIP/2.0 400 Bad Request"));
        EXPECT_EQ(t.evento, -400);
        EXPECT_EQ(t.rechazado, 1);
        EXPECT_EQ(t.reintento, espera);
        EXPECT_STREQ(t.texto_rechazo, "! REGISTER: 400 SIP/2.0 400 Bad Request");
        EXPECT_EQ(fs_dame_registro_hasta(1), 0) << "no calls, no keep-alive meanwhile";
        const int64_t rechazo = reloj_ahora();
        EXPECT_EQ(fs_dame_proximo_registro(1), rechazo + espera);
        const size_t antes = registers_1();
        reloj.PonSegundos(rechazo + espera - 1);
        Tick1();
        EXPECT_EQ(registers_1(), antes);
        reloj.PonSegundos(rechazo + espera);
        Tick1();
        EXPECT_EQ(registers_1(), antes + 1);
    }
    // Its password refused on the retry: no REGISTER until the next sign-in.
    Entrega(respuesta_a(UltimoDe(1), "SIP/2.0 401 Unauthorized", {reto("R", "N1")}));
    // The first 401 is a challenge and is answered within the tick. This one replies to a request
    // that already carried credentials, so it counts as a refusal, and reintento is 0 where a 400
    // would have given a wait.
    const TTickSip t = Entrega(respuesta_a(UltimoDe(1), "SIP/2.0 401 Unauthorized", {reto("R", "N2")}));
    EXPECT_EQ(t.evento, -401);
    EXPECT_EQ(t.rechazado, 1);
    EXPECT_EQ(t.reintento, 0);
    EXPECT_EQ(fs_dame_proximo_registro(1), 0);
}

TEST_F(Tick, UnSigoVivoPorCadaTreintaSegundosDeSilencio)
{
    Registra();
    enviados.clear();
    // The silence must be longer than 30 seconds: nothing at base + 30, one message at base + 31.
    // That message restarts the count, so the next is due at base + 62, not at base + 61.
    const int64_t base = ultimo_envio;
    reloj.PonSegundos(base + 30);
    EXPECT_EQ(Tick1().vivos, 0);
    reloj.PonSegundos(base + 31);
    EXPECT_EQ(Tick1().vivos, 1); // one for both users
    EXPECT_EQ(Tick1().vivos, 0);
    reloj.PonSegundos(base + 61);
    EXPECT_EQ(Tick1().vivos, 0);
    reloj.PonSegundos(base + 62);
    EXPECT_EQ(Tick1().vivos, 1);
    EXPECT_EQ(enviados, (std::vector<std::string>{"SIGOVIVO", "SIGOVIVO"}));

    // Not once the registrations have ended.
    registro_hasta[1] = registro_hasta[2] = base + 100;
    reloj.PonSegundos(base + 200);
    EXPECT_EQ(Tick1().vivos, 0);
}

TEST_F(Tick, LosEventosDeLlamadaVanAlInterfaz)
{
    Arranca();
    // The event name comes from the Event header. No slot holds a call, so slot 0 is reported, and
    // the tick sends the 200 itself.
    const TTickSip t = Entrega(mensaje_sip({"NOTIFY sip:600111111@pralix.example SIP/2.0",
                                            "Via: SIP/2.0/TCP 10.0.0.1:26080;branch=z9hG4bKn", "From: <sip:s@pralix.example>;tag=a",
                                            "To: <sip:600111111@pralix.example>", "Call-ID: orden1@10.0.0.1",
                                            "CSeq: 5 NOTIFY", "Event: Corta ref=5123 user=600111111", "Content-Length: 0"}));
    EXPECT_EQ(t.evento, EVENTO_CORTA);
    EXPECT_EQ(eventos.recibidos, (std::vector<std::pair<int, int>>{{EVENTO_CORTA, 0}}));
    EXPECT_EQ(eventos.resultados, (std::vector<std::pair<int, int>>{{RES_PROGRAMA_VIENE_CORTA_EN_NOTIFY, 0}}));
    EXPECT_EQ(enviados.back().rfind("SIP/2.0 200", 0), 0u);
}

// A new INVITE's slot comes from the call record; each expired slot timer
// runs the machine once, in the same tick as the received message.
TEST_F(Tick, LlamadaEntranteYSusTemporizadores)
{
    Arranca();
    const std::string sdp = "v=0\r\nc=IN IP4 10.0.0.1\r\nm=audio 30000 RTP/AVP 8 101\r\n";
    const std::string invite =
        mensaje_sip({"INVITE sips:600111111@pralix.example SIP/2.0", "Via: SIP/2.0/TLS 10.0.0.1:5061;branch=z9hG4bKi",
                     "From: <sips:600111222@pralix.example>;tag=a", "To: <sips:600111111@pralix.example>",
                     "Call-ID: entrante@10.0.0.1", "CSeq: 1 INVITE", "Content-Type: application/sdp",
                     "Content-Length: " + std::to_string(sdp.size())}) +
        sdp;
    TTickSip t = Entrega(invite);
    EXPECT_EQ(t.evento, EVENTO_INVITE);
    EXPECT_EQ(t.resultado, RES_PROGRAMA_VIENE_LLAMADA);
    EXPECT_EQ(t.rio, 1);
    EXPECT_EQ(eventos.resultados, (std::vector<std::pair<int, int>>{{RES_PROGRAMA_VIENE_LLAMADA, 1}}));

    // Another slot ends at the same time: both run in one tick.
    rios[3].abierto = 11;
    rios[3].pos = POS_CERRANDO;
    // With reintentos already at 4, this expiry gives up and closes the slot instead of trying
    // again.
    rios[3].reintentos = 4;
    rios[3].t_aviso = AHORA_PRUEBA + 60;
    reloj.PonSegundos(AHORA_PRUEBA + 60);
    enviados.clear();
    eventos.resultados.clear();
    t = Tick1();
    EXPECT_EQ(t.vencidos, 2);
    // Slot 1 was never answered, so its minute ends in a 480 to the caller. Slot 3 reports result
    // 0, which reaches the interface as well. Neither timer fires on the next tick.
    EXPECT_EQ(eventos.resultados, (std::vector<std::pair<int, int>>{{RES_PROGRAMA_SIN_CONTESTAR, 1}, {0, 3}}));
    ASSERT_FALSE(enviados.empty());
    EXPECT_EQ(PrimeraEnviada(), "SIP/2.0 480 Temporarily Unavailable");
    EXPECT_EQ(rios[3].abierto, 0);
    EXPECT_EQ(Tick1().vencidos, 0);
}

TEST_F(Tick, ResultadosDelTransporte)
{
    Arranca();
    reloj.Avanza(1000);
    ASSERT_TRUE(srv->Cierra());
    const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    TTickSip t;
    while ((t = Tick1()).recibido == 0 && std::chrono::steady_clock::now() < fin)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // A closed connection is reported once as a result of the tick; it asks for a new entry and
    // plans the REGISTER five seconds ahead.
    EXPECT_EQ(t.recibido, ERROR_Z_DESCONEXION);
    EXPECT_EQ(t.accion, TAccionSip::reentra);
    EXPECT_EQ(fs_dame_proximo_registro(1), AHORA_PRUEBA + 1 + 5);

    // Nothing listens: no schedule runs while there is no connection.
    const int puerto = srv->Puerto();
    srv.reset();
    zPonerPuertoConexion(puerto);
    reloj.Avanza(10000);
    enviados.clear();
    // The planned REGISTER is overdue by now, yet nothing is sent, because the failed connection
    // ends the tick before the schedule.
    t = Tick1();
    EXPECT_EQ(t.recibido, ERROR_Z_SOCKET);
    EXPECT_EQ(t.accion, TAccionSip::reintenta);
    EXPECT_TRUE(enviados.empty());

    TOpcionesServidorTLS o;
    // This certificate does not verify against the CA set in SetUp, an outcome that ends the
    // client instead of leading to another attempt.
    o.certificado = certificados_prueba().ajeno;
    srv = std::make_unique<TServidorTLSPrueba>(o);
    zPonerPuertoConexion(srv->Puerto());
    // The next attempt waits a second after the failed one.
    EXPECT_EQ(Tick1().recibido, ERROR_Z_SOCKET);
    reloj.Avanza(1000);
    const auto fin2 = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while ((t = Tick1()).recibido == 0 && std::chrono::steady_clock::now() < fin2)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(t.recibido, ERROR_Z_CERTIFICADO_NO_VERIFICADO);
    EXPECT_EQ(t.accion, TAccionSip::termina);
}

TEST_F(Tick, EntrarYSalir)
{
    TEntradaSip e;
    e.usuario[1] = USUARIO_1;
    e.password[1] = "clave1";
    e.usuario[3] = "600333333";
    e.password[3] = "";
    e.primer_puerto = 50000;
    ASSERT_EQ(fs_entrar(e), 1);
    EXPECT_EQ(primer_puerto_rtp, 50000);
    // A sign-in reserves ten ports, here 50000 to 50009.
    EXPECT_EQ(ultimo_puerto_rtp, 50009);
    EXPECT_STREQ(usuarios[2], "");
    EXPECT_NE(std::string(fs_dame_user_agent()).find(" red=eth "), std::string::npos);
    enviados.clear();
    EXPECT_EQ(TickConectado().pedidos, 1); // row 3 has no password: never registered
    const std::string r1 = UltimoDe(1);
    EXPECT_EQ(fs_salir(), 0); // not registered yet: nothing to undo
    EXPECT_EQ(Entrega(respuesta_a(r1, "SIP/2.0 200 OK")).registrado, 1);

    // A new sign-in after an accepted registration unregisters first.
    reloj.Avanza(1000);
    enviados.clear();
    // fs_entrar sends the REGISTER with Expires 0 over the old connection before dropping it, so
    // the message is already there on return. The next sign-in then starts a second connection and
    // a new Call-ID.
    ASSERT_EQ(fs_entrar(e), 1);
    ASSERT_EQ(enviados.size(), 1u);
    EXPECT_EQ(cabecera(enviados[0], "Expires"), "0");
    ASSERT_TRUE(srv->EsperaDesconexion());
    EXPECT_EQ(fs_dame_registro_hasta(1), 0);
    enviados.clear();
    EXPECT_EQ(TickConectado().pedidos, 1);
    ASSERT_TRUE(srv->EsperaConexiones(2));
    EXPECT_NE(cabecera(UltimoDe(1), "Call-ID"), cabecera(r1, "Call-ID"));
    EXPECT_EQ(Entrega(respuesta_a(UltimoDe(1), "SIP/2.0 200 OK")).registrado, 1);

    // The menu exit.
    enviados.clear();
    // Returns 1 because there was a registration to undo; the earlier call, before the 200,
    // returned 0.
    EXPECT_EQ(fs_salir(), 1);
    ASSERT_EQ(enviados.size(), 1u);
    EXPECT_EQ(cabecera(enviados[0], "Expires"), "0");
    ASSERT_TRUE(srv->EsperaDesconexion());
}

} // namespace
