#include "app/external_call.h"

#include "base/log.h"
#include "tests/support/cliente_tcp.h"
#include "tests/support/proceso.h"
#include "tests/support/espera.h"
#include "tests/support/home_temporal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace prueba_tcp;

namespace {

// Stands for the main window.
class TLlamadorPrueba : public ILlamador {
public:
    void Llamar(const char* numero) override { llamadas.emplace_back(numero); }
    std::vector<std::string> llamadas;
};

class ExternalCall : public TPruebaConHome {
protected:
    void SetUp() override
    {
        pon_nombre_base_log((home.Home() + "/DEBUG").c_str());
        puerto = puerto_libre();
        escucha = std::make_unique<TExternalCall>(puerto, std::vector<std::string>{});
        escucha->PonerPrincipal(&llamador);
    }
    void TearDown() override
    {
        escucha.reset();
        // Sockets are destroyed on the next idle time.
        espera_hasta([] { return false; }, 50);
        EXPECT_TRUE(rechaza(puerto)) << "the listener's port is still open";
        pon_nombre_base_log("");
    }

    // Runs the event loop until n dials have come, then a little longer so
    // that a surplus one would show.
    bool EsperaLlamadas(size_t n)
    {
        bool ok = espera_hasta([&] { return llamador.llamadas.size() >= n; });
        espera_hasta([] { return false; }, 100);
        return ok;
    }
    std::string Log()
    {
        return lee_logs_diarios(home.Home());
    }
    bool EsperaLog(const std::string& texto)
    {
        return espera_hasta([&] { return Log().find(texto) != std::string::npos; });
    }

    int puerto = 0;
    TLlamadorPrueba llamador;
    std::unique_ptr<TExternalCall> escucha;
};

} // namespace

TEST_F(ExternalCall, MarcaLoQueLlegaTalCual)
{
    struct {
        std::string enviado;
        std::string marcado;
    } casos[] = {
        {"600123456", "600123456"},
        {"600 12 34\n", "600 12 34\n"},
        {"+34 (91) 555-0100\r\n", "+34 (91) 555-0100\r\n"},
        {std::string("123\0" "456", 7), "123"}, // the text ends at its first zero byte
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.marcado);
        llamador.llamadas.clear();
        ASSERT_TRUE(envia(puerto, c.enviado));
        ASSERT_TRUE(EsperaLlamadas(1));
        EXPECT_EQ(llamador.llamadas, std::vector<std::string>{c.marcado});
    }
}

TEST_F(ExternalCall, UnaPeticionPorConexionYSeCierra)
{
    // Up to the line end; what follows on the same connection is not read,
    // and the listener closes it.
    int s = conecta(puerto);
    ASSERT_GE(s, 0);
    ASSERT_TRUE(manda(s, "111\n222\n"));
    ASSERT_TRUE(EsperaLlamadas(1));
    EXPECT_EQ(llamador.llamadas, std::vector<std::string>{"111\n"});
    char b;
    ASSERT_TRUE(espera_hasta([&] { return recv(s, &b, 1, MSG_DONTWAIT) == 0; }));
    close(s);

    // A number split over two writes is one request.
    llamador.llamadas.clear();
    s = conecta(puerto);
    ASSERT_TRUE(manda(s, "600"));
    espera_hasta([] { return false; }, 100);
    ASSERT_TRUE(manda(s, "123456\n"));
    ASSERT_TRUE(EsperaLlamadas(1));
    EXPECT_EQ(llamador.llamadas, std::vector<std::string>{"600123456\n"});
    close(s);

    // A client that writes a bare number and keeps the connection open is
    // dialled once it has been idle a while.
    llamador.llamadas.clear();
    s = conecta(puerto);
    ASSERT_TRUE(manda(s, "333"));
    ASSERT_TRUE(espera_hasta([&] { return !llamador.llamadas.empty(); }, 3 * kMsInactivaExtcall + 5000));
    EXPECT_EQ(llamador.llamadas, std::vector<std::string>{"333"});
    ASSERT_TRUE(espera_hasta([&] { return recv(s, &b, 1, MSG_DONTWAIT) == 0; }));
    close(s);
}

// What hostile local programs send: nothing of it dials but what is a
// request, and the listener still takes the next one.
TEST_F(ExternalCall, LoHostilNoSeMarcaYLoSiguienteSi)
{
    const std::string mega(1 << 20, 'x');
    const std::string largo(kPeticionExtcallMaxima + 1, '7');
    const struct {
        const char* caso;
        std::string enviado;
        int conexiones;
        size_t llamadas; // dials in all
    } casos[] = {
        {"1 MiB sin fin de linea", mega, 1, 0},
        {"texto de mas de 64 bytes con fin de linea", largo + "\n", 1, 0},
        {"muchas peticiones cortas", "abc\n", 200, 200},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        llamador.llamadas.clear();
        for (int i = 0; i < c.conexiones; i++) {
            int s = conecta(puerto);
            ASSERT_GE(s, 0);
            // The listener closes the connection before all of 1 MiB is taken.
            send(s, c.enviado.data(), c.enviado.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            close(s);
            if (c.llamadas) {
                ASSERT_TRUE(espera_hasta([&] { return llamador.llamadas.size() == static_cast<size_t>(i) + 1; }));
            }
        }
        ASSERT_TRUE(envia(puerto, "600123456\n"));
        ASSERT_TRUE(EsperaLlamadas(c.llamadas + 1));
        ASSERT_EQ(llamador.llamadas.size(), c.llamadas + 1);
        EXPECT_EQ(llamador.llamadas.back(), "600123456\n");
        for (const auto& l : llamador.llamadas)
            EXPECT_LE(l.size(), kPeticionExtcallMaxima);
    }
    ASSERT_TRUE(EsperaLog("peticion de mas de 64 bytes, no se marca"));
}

TEST_F(ExternalCall, LasConexionesRetenidasNoAgotanLosDescriptores)
{
    int tubo[2];
    ASSERT_EQ(pipe2(tubo, O_CLOEXEC | O_NONBLOCK), 0);
    const int antes = descriptores();
    rlimit original;
    getrlimit(RLIMIT_NOFILE, &original);
    const pid_t hijo = abre_y_retiene(puerto, 2000, tubo[1]);
    ASSERT_GT(hijo, 0);
    rlimit bajo = original;
    bajo.rlim_cur = static_cast<rlim_t>(antes) + 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &bajo), 0);

    int maximo = antes;
    char b;
    const bool hechas = espera_hasta(
        [&] {
            maximo = std::max(maximo, descriptores());
            return read(tubo[0], &b, 1) == 1;
        },
        120000);
    // The held ones are closed once idle, and a request gets through.
    ASSERT_TRUE(espera_hasta(
        [&] {
            maximo = std::max(maximo, descriptores());
            return descriptores() <= antes;
        },
        3 * kMsInactivaExtcall + 5000));
    ASSERT_TRUE(envia(puerto, "600123456\n"));
    ASSERT_TRUE(EsperaLlamadas(1));

    setrlimit(RLIMIT_NOFILE, &original);
    kill(hijo, SIGKILL);
    waitpid(hijo, nullptr, 0);
    close(tubo[0]);
    close(tubo[1]);
    EXPECT_TRUE(hechas);
    EXPECT_LE(maximo, antes + static_cast<int>(kConexionesExtcall) + 4);
    EXPECT_EQ(llamador.llamadas, std::vector<std::string>{"600123456\n"});
}

TEST_F(ExternalCall, UnCeroInicialSeAnotaYNoSeMarca)
{
    ASSERT_TRUE(envia(puerto, std::string("\0" "600123456", 10)));
    ASSERT_TRUE(EsperaLog("[EXTCALL] Nos piden un llamar con llamado:\n"));
    EXPECT_TRUE(llamador.llamadas.empty());
}

TEST_F(ExternalCall, SinVentanaPrincipalNoSeMarca)
{
    int otro_puerto = puerto_libre();
    TExternalCall otro(otro_puerto, std::vector<std::string>{});
    ASSERT_TRUE(envia(otro_puerto, "555"));
    ASSERT_TRUE(EsperaLog("Nos piden un llamar con llamado: 555"));
    otro.PonerPrincipal(&llamador);
    ASSERT_TRUE(envia(otro_puerto, "666"));
    ASSERT_TRUE(EsperaLlamadas(1));
    EXPECT_EQ(llamador.llamadas, std::vector<std::string>{"666"});
}

TEST_F(ExternalCall, VuelveAEscucharEnElMismoPuertoTrasCerrarConexiones)
{
    // Closing with a connection open leaves the port in TIME_WAIT, as a
    // crash does; the next start must still listen there.
    int cliente = conecta(puerto);
    ASSERT_GE(cliente, 0);
    ASSERT_TRUE(manda(cliente, "1"));
    ASSERT_TRUE(envia(puerto, "0\n"));
    ASSERT_TRUE(EsperaLlamadas(1));
    escucha.reset();
    espera_hasta([] { return false; }, 50);
    close(cliente);

    escucha = std::make_unique<TExternalCall>(puerto, std::vector<std::string>{});
    escucha->PonerPrincipal(&llamador);
    ASSERT_TRUE(envia(puerto, "2"));
    ASSERT_TRUE(EsperaLlamadas(2));
    EXPECT_EQ(llamador.llamadas, (std::vector<std::string>{"0\n", "2"}));
}

TEST_F(ExternalCall, ConElPuertoOcupadoSigueTodo)
{
    int ocupado = 0;
    int otro = liga(&ocupado, true);
    ASSERT_GE(otro, 0);
    {
        TExternalCall sin_puerto(static_cast<unsigned short>(ocupado), std::vector<std::string>{});
        sin_puerto.PonerPrincipal(&llamador);
        ASSERT_TRUE(EsperaLog("[EXTCALL] no se puede escuchar en el puerto " + std::to_string(ocupado)));
        // The port's owner still gets its clients; the other listener still dials.
        int c = conecta(ocupado);
        EXPECT_GE(c, 0);
        ASSERT_TRUE(envia(puerto, "777"));
        ASSERT_TRUE(EsperaLlamadas(1));
        if (c >= 0)
            close(c);
    }
    espera_hasta([] { return false; }, 50);
    EXPECT_FALSE(rechaza(ocupado));
    close(otro);
    EXPECT_EQ(llamador.llamadas, std::vector<std::string>{"777"});
}

TEST_F(ExternalCall, UnHijoNoHeredaElPuertoNiLasConexiones)
{
    // A connection still open (its request not ended) when the child starts;
    // the one after it shows it was taken.
    int cliente = conecta(puerto);
    ASSERT_GE(cliente, 0);
    ASSERT_TRUE(manda(cliente, "1"));
    ASSERT_TRUE(envia(puerto, "0\n"));
    ASSERT_TRUE(EsperaLlamadas(1));
    TProceso hijo({"/bin/sleep", "30"});
    ASSERT_TRUE(hijo.Vivo());
    escucha.reset();
    espera_hasta([] { return false; }, 50);
    EXPECT_TRUE(hijo.Vivo());
    EXPECT_TRUE(rechaza(puerto));
    // The connection was closed with the listener, not kept by the child:
    // what is sent now is answered with a reset.
    char b;
    EXPECT_EQ(recv(cliente, &b, 1, 0), 0);
    manda(cliente, "2");
    ASSERT_TRUE(espera_hasta([&] { return !manda(cliente, "3"); }, 15000));
    close(cliente);
}
