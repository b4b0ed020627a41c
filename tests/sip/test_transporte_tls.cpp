#include "sip/transporte_tls.h"

#include "base/servicio.h"
#include "platform/mac.h"
#include "sip/funciones_sip.h"
#include "tests/support/ca_prueba.h"
#include "tests/support/home_temporal.h"
#include "tests/support/reloj_prueba.h"
#include "tests/support/resolutor_mudo.h"
#include "tests/support/servicio_prueba.h"
#include "tests/support/servidor_tls_prueba.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <netdb.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

int avisos = 0;
void cuenta_aviso()
{
    avisos++;
}

class Transporte : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs_reinicia_estado();
        avisos = 0;
    }
    void TearDown() override { fs_reinicia_estado(); }
};

TEST_F(Transporte, ElSumideroRecibeCadaEnvioYDaSuResultado)
{
    TRelojPrueba reloj(1700000000000);
    std::vector<std::string> enviados;
    int resultado = 0;
    zPonerSumideroEnvio([&](const char* texto) {
        enviados.push_back(texto);
        return resultado;
    });
    zPonerAvisoDesconexion(cuenta_aviso);

    EXPECT_EQ(zEnviar("REGISTER sip:x SIP/2.0\r\n\r\n"), 0);
    EXPECT_EQ(ultimo_envio, 1700000000);
    EXPECT_EQ(zEnviar(""), 0); // nothing written for an empty text
    EXPECT_EQ(zEnviar(nullptr), 0);
    reloj.Avanza(40000);
    EXPECT_EQ(zSigoVivo(), 0);
    EXPECT_EQ(ultimo_envio, 1700000040);
    EXPECT_EQ(enviados, (std::vector<std::string>{"REGISTER sip:x SIP/2.0\r\n\r\n", "SIGOVIVO"}));
    EXPECT_EQ(avisos, 0);

    // A failed send keeps the time of the last good one and runs the lost-connection path.
    resultado = ERROR_Z_DESCONEXION;
    reloj.Avanza(5000);
    EXPECT_EQ(zEnviar("BYE"), ERROR_Z_DESCONEXION);
    EXPECT_EQ(ultimo_envio, 1700000040);
    EXPECT_EQ(avisos, 1);
}

TEST_F(Transporte, SinConexionUnEnvioEsUnaDesconexion)
{
    zPonerAvisoDesconexion(cuenta_aviso);
    EXPECT_EQ(zSigoVivo(), ERROR_Z_DESCONEXION);
    EXPECT_EQ(avisos, 1);
    EXPECT_EQ(zEnviar(""), 0);
    EXPECT_EQ(avisos, 1);
}

// Against a real TLS server on loopback, with the test CA configured.
class TransporteTLS : public Transporte {
protected:
    void SetUp() override
    {
        Transporte::SetUp();
        TServicio s = servicio_por_defecto();
        s.servidor_sip = "127.0.0.1";
        s.certificado_ca = certificados_prueba().ca.Raiz().certificado;
        servicio_prueba_pon(s);
    }
    void TearDown() override
    {
        Transporte::TearDown();
        servicio_prueba_pon(servicio_por_defecto());
    }

    static void Apunta(int puerto, const char* host = "127.0.0.1")
    {
        ASSERT_EQ(zInicial(nullptr), 1);
        zPonerServidor(host);
        zPonerPuertoConexion(puerto);
    }

    // zRecibir until it gives something other than 0, or ms pass.
    static int Recibe(std::string& mensaje, int ms = 3000)
    {
        char buffer[TAM_MENSAJE_SIP];
        auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        int r = 0;
        while ((r = zRecibir(buffer, sizeof buffer)) == 0 && std::chrono::steady_clock::now() < fin)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        mensaje = r > 0 ? buffer : "";
        return r;
    }

    // zRecibir until the connection is up (it is made over several calls),
    // or ms pass; what the last call gave is in resultado.
    static bool Conecta(int ms = 3000, int* resultado = nullptr)
    {
        char buffer[TAM_MENSAJE_SIP];
        auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        int r = 0;
        while ((r = zRecibir(buffer, sizeof buffer)) == 0 && !zConectado() && std::chrono::steady_clock::now() < fin)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (resultado)
            *resultado = r;
        return zConectado();
    }

    static TOpcionesServidorTLS Opciones(const TCertificadoPrueba& c, bool solo_tls10 = false)
    {
        TOpcionesServidorTLS o;
        o.certificado = c;
        o.solo_tls10 = solo_tls10;
        return o;
    }
};

// A message of exactly 'largo' bytes with an empty body.
std::string mensaje_sip(size_t largo, char relleno = 'x')
{
    const std::string inicio = "NOTIFY sip:a@127.0.0.1 SIP/2.0\r\nX: ", fin = "\r\nContent-Length: 0\r\n\r\n";
    return inicio + std::string(largo - inicio.size() - fin.size(), relleno) + fin;
}

TEST_F(TransporteTLS, ConectaYSinNadaQueLeerDevuelveCeroSinEsperar)
{
    TServidorTLSPrueba srv(Opciones(certificados_prueba().servidor));
    TRelojPrueba reloj(1700000000000);
    Apunta(srv.Puerto());
    reloj.Avanza(60000);
    int r = -1;
    ASSERT_TRUE(Conecta(3000, &r));
    EXPECT_EQ(r, 0);
    ASSERT_TRUE(srv.EsperaConexiones(1));
    EXPECT_EQ(ultimo_envio, 1700000060);

    // TLS 1.3 session tickets make the socket readable with no message in it;
    // a read that waited for one would stall while the server waits too. The
    // reads run on a thread of their own, and the server sends its first
    // message only when they have not all returned by a generous bound: a
    // read that waited gives that message instead of 0.
    std::vector<int> leidos;
    std::promise<void> hechas;
    std::thread lector([&] {
        char buffer[TAM_MENSAJE_SIP];
        for (int i = 0; i < 50 && (leidos.empty() || leidos.back() == 0); i++) {
            leidos.push_back(zRecibir(buffer, sizeof buffer));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        hechas.set_value();
    });
    const bool a_tiempo = hechas.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!a_tiempo)
        srv.Envia(mensaje_sip(200));
    lector.join();
    EXPECT_TRUE(a_tiempo) << "a read waited for a message";
    EXPECT_EQ(leidos, std::vector<int>(50, 0));
    EXPECT_EQ(srv.Conexiones(), 1);
}

TEST_F(TransporteTLS, ServidoresRechazados)
{
    const auto& c = certificados_prueba();
    struct {
        const char* caso;
        TOpcionesServidorTLS opciones;
        int resultado;
    } casos[] = {
        {"certificate of a foreign CA", Opciones(c.ajeno), ERROR_Z_CERTIFICADO_NO_VERIFICADO},
        {"certificate for another host", Opciones(c.san_erroneo), ERROR_Z_CERTIFICADO_NO_VERIFICADO},
        {"TLS 1.0 only", Opciones(c.servidor, true), ERROR_Z_SSL_CONNECT},
    };
    for (auto& caso : casos) {
        SCOPED_TRACE(caso.caso);
        fs_reinicia_estado();
        TServidorTLSPrueba srv(caso.opciones);
        Apunta(srv.Puerto());
        std::string m;
        EXPECT_EQ(Recibe(m), caso.resultado);
        ASSERT_TRUE(srv.EsperaFallos(1));
        EXPECT_EQ(srv.Conexiones(), 0);
        // No connection is left: a send finds none.
        EXPECT_EQ(zSigoVivo(), ERROR_Z_DESCONEXION);
    }
}

TEST_F(TransporteTLS, FallosAntesDelHandshake)
{
    // A port nobody listens on.
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in d;
    memset(&d, 0, sizeof d);
    d.sin_family = AF_INET;
    d.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t largo = sizeof d;
    ASSERT_EQ(bind(s, reinterpret_cast<struct sockaddr*>(&d), sizeof d), 0);
    ASSERT_EQ(getsockname(s, reinterpret_cast<struct sockaddr*>(&d), &largo), 0);
    close(s);
    TRelojPrueba reloj(1700000000000);
    Apunta(ntohs(d.sin_port));
    std::string m;
    EXPECT_EQ(Recibe(m, 0), ERROR_Z_SOCKET);
    EXPECT_EQ(Recibe(m, 0), ERROR_Z_SOCKET); // the same trouble while the next attempt waits

    // An empty label fails inside the resolver: no query leaves the machine.
    zPonerServidor("sin..nombre.invalid");
    reloj.Avanza(1000);
    EXPECT_EQ(Recibe(m), ERROR_Z_DNS);
}

// A resolver as slow as a name server that does not answer: it is held until
// the test lets it go, or 5 s, and then gives the loopback address or the
// error it was made with. Its state outlives the test, as its thread may.
class TResolutorLento {
public:
    explicit TResolutorLento(int error = 0) : error_(error) {}

    TResolutorSip Resolutor() const
    {
        return [e = estado_, error = error_](const char*, const char* puerto, const struct addrinfo* pista,
                                             struct addrinfo** lista) {
            std::unique_lock<std::mutex> l(e->cerrojo);
            e->llamadas++;
            e->cambio.notify_all();
            e->cambio.wait_for(l, std::chrono::seconds(5), [&] { return e->suelto; });
            l.unlock();
            const int r = error != 0 ? error : getaddrinfo("127.0.0.1", puerto, pista, lista);
            l.lock();
            e->terminadas++;
            e->cambio.notify_all();
            return r;
        };
    }
    bool EsperaLlamada() const
    {
        std::unique_lock<std::mutex> l(estado_->cerrojo);
        return estado_->cambio.wait_for(l, std::chrono::seconds(10), [&] { return estado_->llamadas > 0; });
    }
    void Suelta() const
    {
        std::lock_guard<std::mutex> l(estado_->cerrojo);
        estado_->suelto = true;
        estado_->cambio.notify_all();
    }
    bool EsperaTerminada() const
    {
        std::unique_lock<std::mutex> l(estado_->cerrojo);
        return estado_->cambio.wait_for(l, std::chrono::seconds(10), [&] { return estado_->terminadas > 0; });
    }
    int Llamadas() const
    {
        std::lock_guard<std::mutex> l(estado_->cerrojo);
        return estado_->llamadas;
    }
    int Terminadas() const
    {
        std::lock_guard<std::mutex> l(estado_->cerrojo);
        return estado_->terminadas;
    }

private:
    struct TEstado {
        std::mutex cerrojo;
        std::condition_variable cambio;
        bool suelto = false;
        int llamadas = 0;
        int terminadas = 0;
    };
    std::shared_ptr<TEstado> estado_ = std::make_shared<TEstado>();
    int error_;
};

TEST_F(TransporteTLS, LaBusquedaDelNombreNoDetieneLaLectura)
{
    TServidorTLSPrueba srv(Opciones(certificados_prueba().servidor));
    TResolutorLento lento;
    Apunta(srv.Puerto(), "localhost");
    zPonerResolutor(lento.Resolutor());
    char buffer[TAM_MENSAJE_SIP];
    EXPECT_EQ(zRecibir(buffer, sizeof buffer), 0);
    ASSERT_TRUE(lento.EsperaLlamada());
    // Every call returns while the resolver is still held.
    for (int i = 0; i < 20; i++) {
        EXPECT_EQ(zRecibir(buffer, sizeof buffer), 0);
        EXPECT_EQ(lento.Terminadas(), 0) << "call " << i << " waited for the look-up";
        EXPECT_FALSE(zConectado());
    }
    lento.Suelta();
    // The addresses found are taken by a later call; the name is checked against the certificate.
    EXPECT_TRUE(Conecta());
    ASSERT_TRUE(srv.EsperaConexiones(1));
    EXPECT_EQ(lento.Llamadas(), 1);
}

TEST_F(TransporteTLS, BusquedasDelNombreQueFallan)
{
    TServidorTLSPrueba srv(Opciones(certificados_prueba().servidor));
    TRelojPrueba reloj(1700000000000);
    std::string m;

    // A name that does not resolve fails the call after the answer, and the
    // next attempt waits as after any failure, without another look-up.
    TResolutorLento sin_nombre(EAI_NONAME);
    sin_nombre.Suelta();
    Apunta(srv.Puerto(), "localhost");
    zPonerResolutor(sin_nombre.Resolutor());
    EXPECT_EQ(Recibe(m), ERROR_Z_DNS);
    reloj.Avanza(999);
    EXPECT_EQ(Recibe(m, 0), ERROR_Z_DNS);
    EXPECT_EQ(sin_nombre.Llamadas(), 1);

    // A look-up that has not ended after 30 s fails the attempt; its answer,
    // come later, is dropped.
    TResolutorLento colgado;
    reloj.Avanza(1);
    zPonerResolutor(colgado.Resolutor());
    EXPECT_EQ(Recibe(m, 0), 0);
    ASSERT_TRUE(colgado.EsperaLlamada());
    reloj.Avanza(29999);
    EXPECT_EQ(Recibe(m, 0), 0);
    reloj.Avanza(1);
    EXPECT_EQ(Recibe(m, 0), ERROR_Z_DNS);
    colgado.Suelta();
    ASSERT_TRUE(colgado.EsperaTerminada());
    EXPECT_EQ(srv.Conexiones(), 0);

    // A sign-in again in the middle of a look-up leaves it behind and starts its own.
    TResolutorLento abandonado;
    zPonerResolutor(abandonado.Resolutor());
    Apunta(srv.Puerto(), "localhost");
    EXPECT_EQ(Recibe(m, 0), 0);
    ASSERT_TRUE(abandonado.EsperaLlamada());
    zCerrar();
    TResolutorLento pronto;
    pronto.Suelta();
    Apunta(srv.Puerto(), "localhost");
    zPonerResolutor(pronto.Resolutor());
    EXPECT_TRUE(Conecta());
    abandonado.Suelta();
    ASSERT_TRUE(abandonado.EsperaTerminada());
    EXPECT_TRUE(zConectado());
    ASSERT_TRUE(srv.EsperaConexiones(1));
}

TEST_F(TransporteTLS, UnServidorMudoNoDetieneElHandshakeParaSiempre)
{
    // The connection is taken by the kernel's backlog; nobody ever speaks TLS.
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in d;
    memset(&d, 0, sizeof d);
    d.sin_family = AF_INET;
    d.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t largo = sizeof d;
    ASSERT_EQ(bind(s, reinterpret_cast<struct sockaddr*>(&d), sizeof d), 0);
    ASSERT_EQ(listen(s, 1), 0);
    ASSERT_EQ(getsockname(s, reinterpret_cast<struct sockaddr*>(&d), &largo), 0);
    TRelojPrueba reloj(1700000000000);
    Apunta(ntohs(d.sin_port));
    std::string m;
    EXPECT_EQ(Recibe(m, 0), 0); // the handshake goes on without waiting
    reloj.Avanza(4999);
    EXPECT_EQ(Recibe(m, 0), 0);
    reloj.Avanza(1);
    EXPECT_EQ(Recibe(m, 0), ERROR_Z_SSL_CONNECT);
    close(s);
}

TEST_F(TransporteTLS, DosMensajesEnUnRegistroSeEntreganEnDosLlamadas)
{
    TServidorTLSPrueba srv(Opciones(certificados_prueba().servidor));
    Apunta(srv.Puerto());
    std::string m;
    ASSERT_TRUE(Conecta());
    const std::string m1 = mensaje_sip(3000, 'a'), m2 = mensaje_sip(3000, 'b');
    ASSERT_TRUE(srv.Envia(m1 + m2));
    EXPECT_EQ(Recibe(m), 3000);
    EXPECT_EQ(m, m1);
    // The rest of the record is already inside TLS; the socket has nothing.
    char buffer[TAM_MENSAJE_SIP];
    EXPECT_EQ(zRecibir(buffer, sizeof buffer), 3000);
    EXPECT_EQ(std::string(buffer), m2);
}

TEST_F(TransporteTLS, RegistrosPartidosYSenalesDeVida)
{
    TServidorTLSPrueba srv(Opciones(certificados_prueba().servidor));
    Apunta(srv.Puerto());
    std::string m;
    ASSERT_TRUE(Conecta());
    const std::string m1 = mensaje_sip(500);
    ASSERT_TRUE(srv.Envia("ESTAVIVO"));
    ASSERT_TRUE(srv.Envia(m1.substr(0, 200)));
    ASSERT_TRUE(srv.Envia("VIVOSIGO"));
    ASSERT_TRUE(srv.Envia(m1.substr(200)));
    EXPECT_EQ(Recibe(m), 500);
    EXPECT_EQ(m, m1);
    // The tokens get no answer: an answer would have left before the
    // keep-alive sent now, on the same connection.
    EXPECT_EQ(zSigoVivo(), 0);
    ASSERT_TRUE(srv.EsperaRecibido(8));
    EXPECT_EQ(srv.Recibido(), "SIGOVIVO");
}

TEST_F(TransporteTLS, UnServidorQueCierraEsUnaDesconexion)
{
    struct {
        const char* caso;
        bool alerta;
    } casos[] = {{"with the TLS close alert", true}, {"socket closed without it", false}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        fs_reinicia_estado();
        avisos = 0;
        TServidorTLSPrueba srv(Opciones(certificados_prueba().servidor));
        Apunta(srv.Puerto());
        zPonerAvisoDesconexion(cuenta_aviso);
        std::string m;
        ASSERT_TRUE(Conecta());
        ASSERT_TRUE(c.alerta ? srv.Cierra() : srv.Corta());
        EXPECT_EQ(Recibe(m), ERROR_Z_DESCONEXION);
        EXPECT_EQ(avisos, 1);
        // The next calls connect again, at once: a lost connection is no failed attempt.
        EXPECT_TRUE(Conecta());
        ASSERT_TRUE(srv.EsperaConexiones(2));
    }
}

TEST_F(TransporteTLS, EnviosLleganEnterosYLaSenalDeVidaSonOchoBytes)
{
    TServidorTLSPrueba srv(Opciones(certificados_prueba().servidor));
    TRelojPrueba reloj(1700000000000);
    Apunta(srv.Puerto());
    ASSERT_TRUE(Conecta());
    ASSERT_TRUE(srv.EsperaConexiones(1));
    reloj.Avanza(31000);
    EXPECT_EQ(zSigoVivo(), 0);
    EXPECT_EQ(ultimo_envio, 1700000031);
    ASSERT_TRUE(srv.EsperaRecibido(8));
    EXPECT_EQ(srv.Recibido(), "SIGOVIVO");

    const std::string invite = mensaje_sip(4000);
    EXPECT_EQ(zEnviar(invite.c_str()), 0);
    ASSERT_TRUE(srv.EsperaRecibido(8 + invite.size()));
    EXPECT_EQ(srv.Recibido(), "SIGOVIVO" + invite);
}

TEST_F(TransporteTLS, TrasZCerrarSoloZInicialVuelveAConectar)
{
    TServidorTLSPrueba srv(Opciones(certificados_prueba().servidor));
    Apunta(srv.Puerto());
    std::string m;
    ASSERT_TRUE(Conecta());
    ASSERT_TRUE(srv.EsperaConexiones(1));
    zCerrar();
    ASSERT_TRUE(srv.EsperaDesconexion());
    EXPECT_EQ(Recibe(m, 0), ERROR_Z_SSL_SET_FD);
    EXPECT_EQ(srv.Conexiones(), 1);
    Apunta(srv.Puerto());
    EXPECT_TRUE(Conecta());
    ASSERT_TRUE(srv.EsperaConexiones(2));
}

TEST_F(TransporteTLS, OrigenesDelCertificadoDeLaCA)
{
    THomeTemporal home;
    char ruta[512];
    ASSERT_EQ(escribe_certificado_ca(ruta, sizeof ruta), 1);
    const std::string fichero = ruta;
    const std::string basura = home.Escribe(home.Home() + "/basura.pem", "-----BEGIN CERTIFICATE-----\nxx\n");
    struct {
        const char* caso;
        const char* ruta;
        std::string configurado;
        int resultado;
    } casos[] = {
        {"the configured PEM", nullptr, certificados_prueba().ca.Raiz().certificado, 1},
        {"several certificates, ours among them", nullptr,
         certificados_prueba().ca_ajena.Raiz().certificado + certificados_prueba().ca.Raiz().certificado, 1},
        {"a file", fichero.c_str(), "", 1},
        {"no CA configured", nullptr, "", ERROR_ZINICIAL_SSL_CTX_NO_CERT},
        {"a broken PEM", nullptr, "-----BEGIN CERTIFICATE-----\nnada\n-----END CERTIFICATE-----\n",
         ERROR_ZINICIAL_SSL_CTX_NO_CERT},
        {"a missing file", "/nonexistent/ca.pem", "", ERROR_ZINICIAL_SSL_CTX_NO_CERT},
        {"a broken file", basura.c_str(), "", ERROR_ZINICIAL_SSL_CTX_NO_CERT},
    };
    TServidorTLSPrueba srv(Opciones(certificados_prueba().servidor));
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        fs_reinicia_estado();
        TServicio s = servicio_por_defecto();
        s.certificado_ca = c.configurado;
        servicio_prueba_pon(s);
        ASSERT_EQ(zInicial(c.ruta), c.resultado);
        if (c.resultado != 1)
            continue;
        zPonerServidor("127.0.0.1");
        zPonerPuertoConexion(srv.Puerto());
        EXPECT_TRUE(Conecta());
    }
    unlink(fichero.c_str());
}

TEST_F(TransporteTLS, ElFicheroDeLaCAEsPrivado)
{
    THomeTemporal home;
    char ruta[512];
    ASSERT_EQ(escribe_certificado_ca(ruta, sizeof ruta), 1);
    struct stat st;
    ASSERT_EQ(stat(ruta, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(lee_fichero(ruta), certificados_prueba().ca.Raiz().certificado);
    EXPECT_EQ(std::string(ruta).rfind(home.Home(), 0), 0u) << ruta;
    char corta[8];
    EXPECT_EQ(escribe_certificado_ca(corta, sizeof corta), -1);
    unlink(ruta);
}

// The sign-in asks for the local address on the GUI thread: with a resolver
// that never answers it comes at once, since no name is looked up for it.
TEST_F(TransporteTLS, LaDireccionLocalNoEsperaAlResolutor)
{
    TServicio s = servicio_por_defecto();
    s.servidor_sip = "sip.pralix.example";
    servicio_prueba_pon(s);
    const int r = en_resolutor_mudo([] {
        using namespace std::chrono;
        const auto ms_desde = [](steady_clock::time_point t) {
            return duration_cast<milliseconds>(steady_clock::now() - t).count();
        };
        // The resolver is mute: a look-up waits for its time-out.
        struct addrinfo* lista = nullptr;
        auto t = steady_clock::now();
        if (getaddrinfo("otro.pralix.example", "26080", nullptr, &lista) == 0) {
            freeaddrinfo(lista);
            return 1;
        }
        if (ms_desde(t) < (kSegundosResolutorMudo - 1) * 1000)
            return 1;
        t = steady_clock::now();
        const std::string ip = zIP();
        if (ip != "127.0.0.1")
            return 2;
        return ms_desde(t) < 1000 ? 0 : 3;
    });
    if (sin_resolutor_mudo(r))
        GTEST_SKIP() << kSinResolutorMudo << r << ")";
    EXPECT_EQ(r, 0) << "1: the resolver answered; 2: another address; 3: zIP waited for a look-up; "
                       "90 and up: no namespace";
}

TEST_F(TransporteTLS, DireccionLocalYMac)
{
    struct in_addr a;
    EXPECT_STREQ(zIP(), "127.0.0.1");
    EXPECT_EQ(inet_pton(AF_INET, zIP(), &a), 1);

    TServicio s = servicio_por_defecto();
    s.servidor_sip = "sin..nombre.invalid";
    servicio_prueba_pon(s);
    EXPECT_STREQ(zIP(), "127.0.0.1");

    const std::string mac = zMAC();
    EXPECT_TRUE(mac.empty() || std::regex_match(mac, std::regex("([0-9a-f]{2}:){5}[0-9a-f]{2}"))) << mac;
    char esperada[64] = "";
    plataforma_elige_mac(plataforma_interfaces(), esperada, sizeof esperada);
    EXPECT_EQ(mac, esperada);
}

} // namespace
