// The tick against servers that misbehave: whatever the server does, no tick
// waits for it, and failed attempts are spaced out on the program clock.
#include "base/reloj.h"
#include "sip/tick_sip.h"
#include "sip/transporte_tls.h"
#include "tests/sip/log_prueba.h"
#include "tests/sip/prueba_sip.h"
#include "tests/support/ca_prueba.h"
#include "tests/support/servidor_tls_prueba.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono;

// A TCP listener on 127.0.0.1 that accepts every connection and then either
// keeps it without a word (a TLS hello never answered) or closes it at once.
class TEscuchaMuda {
public:
    explicit TEscuchaMuda(bool cierra) : cierra_(cierra)
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in d = {};
        d.sin_family = AF_INET;
        d.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t largo = sizeof d;
        if (bind(fd_, reinterpret_cast<struct sockaddr*>(&d), sizeof d) != 0 || listen(fd_, 16) != 0 ||
            getsockname(fd_, reinterpret_cast<struct sockaddr*>(&d), &largo) != 0)
            return;
        puerto_ = ntohs(d.sin_port);
        hilo_ = std::thread([this] {
            while (!fin_) {
                struct pollfd p = {fd_, POLLIN, 0};
                if (poll(&p, 1, 20) <= 0)
                    continue;
                const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0)
                    continue;
                aceptadas_++;
                if (cierra_)
                    close(c);
                else
                    guardadas_.push_back(c);
            }
        });
    }
    ~TEscuchaMuda()
    {
        fin_ = true;
        if (hilo_.joinable())
            hilo_.join();
        for (int c : guardadas_)
            close(c);
        close(fd_);
    }
    int Puerto() const { return puerto_; }
    int Aceptadas() const { return aceptadas_; }

private:
    bool cierra_;
    int fd_ = -1;
    int puerto_ = 0;
    std::atomic<bool> fin_{false};
    std::atomic<int> aceptadas_{0};
    std::vector<int> guardadas_;
    std::thread hilo_;
};

// A loopback port nobody listens on.
int puerto_cerrado()
{
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in d = {};
    d.sin_family = AF_INET;
    d.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t largo = sizeof d;
    bind(s, reinterpret_cast<struct sockaddr*>(&d), sizeof d);
    getsockname(s, reinterpret_cast<struct sockaddr*>(&d), &largo);
    close(s);
    return ntohs(d.sin_port);
}

class Conexion : public TPruebaSip {
protected:
    TLogPrueba log;
    microseconds mas_largo{0};

    void SetUp() override
    {
        TPruebaSip::SetUp();
        TServicio s = servicio_por_defecto();
        s.servidor_sip = "127.0.0.1";
        s.certificado_ca = certificados_prueba().ca.Raiz().certificado;
        servicio_prueba_pon(s);
        ASSERT_EQ(zInicial(nullptr), 1);
    }
    void TearDown() override
    {
        printf("longest fs_tick: %lld us\n", static_cast<long long>(mas_largo.count()));
        RecordProperty("tick_mas_largo_us", std::to_string(mas_largo.count()));
        TPruebaSip::TearDown();
    }

    // One tick, timed. The bound is generous: it must hold on a loaded machine.
    TTickSip Tick()
    {
        const auto a = steady_clock::now();
        const TTickSip t = fs_tick(nullptr);
        const auto d = duration_cast<microseconds>(steady_clock::now() - a);
        EXPECT_LT(d, seconds(1));
        if (d > mas_largo)
            mas_largo = d;
        return t;
    }

    // Ticks through one attempt until it fails (the program clock is moved
    // on by the handshake's 5 s when the server keeps quiet) or connects.
    int Intento()
    {
        const auto fin = steady_clock::now() + seconds(5);
        bool avanzado = false;
        for (int i = 0; steady_clock::now() < fin; i++) {
            const TTickSip t = Tick();
            if (t.recibido < 0 || zConectado())
                return t.recibido;
            EXPECT_EQ(t.pedidos, 0) << "nothing goes out before the connection is up";
            if (i >= 20 && !avanzado) {
                reloj.Avanza(5000);
                avanzado = true;
            }
            std::this_thread::sleep_for(milliseconds(2));
        }
        return 0;
    }
};

TEST_F(Conexion, ServidoresQueFallanNoDetienenElTickYLosIntentosSeEspacian)
{
    TEscuchaMuda muda(false), cierra(true);
    TOpcionesServidorTLS o;
    o.certificado = certificados_prueba().servidor;
    o.solo_tls10 = true;
    TServidorTLSPrueba tls10(o);
    const struct {
        const char* caso;
        int puerto;
        int codigo;
        const char* linea;
    } casos[] = {
        {"accepts TCP, never answers the TLS hello", muda.Puerto(), ERROR_Z_SSL_CONNECT, "!SSL_connect"},
        {"closes at once", cierra.Puerto(), ERROR_Z_SSL_CONNECT, "!SSL_connect"},
        {"TLS 1.0 only", tls10.Puerto(), ERROR_Z_SSL_CONNECT, "!SSL_connect"},
        {"nobody listens", puerto_cerrado(), ERROR_Z_SOCKET, "!zocalo"},
    };
    const int64_t esperas[] = {1000, 2000, 4000, 8000, 16000, 30000, 30000};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        // Each server from a clean transport: a new sign-in alone keeps the count of failures.
        zReiniciarEstado();
        zPonerSumideroEnvio([this](const char* texto) {
            enviados.emplace_back(texto);
            return 0;
        });
        ASSERT_EQ(zInicial(nullptr), 1);
        zPonerServidor("127.0.0.1");
        zPonerPuertoConexion(c.puerto);
        testing::internal::CaptureStdout();
        const size_t antes = log.Cuenta(c.linea);
        ASSERT_EQ(Intento(), c.codigo);
        EXPECT_EQ(log.Cuenta(c.linea), antes + 1) << log.Texto();
        for (const int64_t espera : esperas) {
            SCOPED_TRACE(espera);
            const int64_t fallo = reloj_ms();
            const size_t vistos = log.Cuenta(c.linea);
            // Until the wait is over every tick shows the same trouble, and dials nobody.
            reloj.Pon(fallo + espera - 1);
            const TTickSip t = Tick();
            EXPECT_EQ(t.recibido, c.codigo);
            EXPECT_EQ(t.accion, TAccionSip::reintenta);
            EXPECT_EQ(log.Cuenta(c.linea), vistos);
            reloj.Pon(fallo + espera);
            EXPECT_EQ(Intento(), c.codigo);
            EXPECT_EQ(log.Cuenta(c.linea), vistos + 1) << "one log line per attempt";
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "the library's errors go to the log";
        EXPECT_TRUE(enviados.empty());
    }
    EXPECT_EQ(muda.Aceptadas(), 8);
    EXPECT_EQ(cierra.Aceptadas(), 8);
    EXPECT_EQ(tls10.HandshakesFallidos(), 8);
    // The library's own text is in the failure's line.
    EXPECT_NE(log.Texto().find("SSL routines"), std::string::npos) << log.Texto();
}

TEST_F(Conexion, UnExitoVuelveAEmpezarLaEspera)
{
    const int cerrado = puerto_cerrado();
    zPonerPuertoConexion(cerrado);
    ASSERT_EQ(Intento(), ERROR_Z_SOCKET);
    for (const int64_t espera : {1000, 2000, 4000}) {
        reloj.Avanza(espera);
        ASSERT_EQ(Intento(), ERROR_Z_SOCKET);
    }
    // The server comes back: the next attempt, 8 s later, connects.
    TOpcionesServidorTLS o;
    o.certificado = certificados_prueba().servidor;
    TServidorTLSPrueba srv(o);
    zPonerPuertoConexion(srv.Puerto());
    reloj.Avanza(7999);
    EXPECT_EQ(Tick().recibido, ERROR_Z_SOCKET);
    reloj.Avanza(1);
    EXPECT_EQ(Intento(), 0);
    ASSERT_TRUE(zConectado());
    EXPECT_EQ(enviados.size(), 2u) << "the REGISTERs go out once it is up";

    // Lost again, and down: tried at once, then a second later, not eight.
    ASSERT_TRUE(srv.Cierra());
    const auto fin = steady_clock::now() + seconds(3);
    TTickSip t;
    while ((t = Tick()).recibido == 0 && steady_clock::now() < fin)
        std::this_thread::sleep_for(milliseconds(2));
    ASSERT_EQ(t.recibido, ERROR_Z_DESCONEXION);
    zPonerPuertoConexion(cerrado);
    ASSERT_EQ(zInicial(nullptr), 1);
    EXPECT_EQ(Intento(), ERROR_Z_SOCKET);
    reloj.Avanza(999);
    EXPECT_EQ(Tick().recibido, ERROR_Z_SOCKET);
    const size_t vistos = log.Cuenta("!zocalo");
    reloj.Avanza(1);
    EXPECT_EQ(Intento(), ERROR_Z_SOCKET);
    EXPECT_EQ(log.Cuenta("!zocalo"), vistos + 1);
}

} // namespace
