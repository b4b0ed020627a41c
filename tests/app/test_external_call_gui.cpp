#include "app/external_call.h"

#include "base/log.h"
#include "tests/support/cliente_tcp.h"
#include "tests/support/proceso.h"
#include "tests/support/espera.h"
#include "tests/support/home_temporal.h"

#include <gtest/gtest.h>

#include <filesystem>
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
        EXPECT_TRUE(EsperaLlamadas(1));
        EXPECT_EQ(llamador.llamadas, std::vector<std::string>{c.marcado});
    }
}

TEST_F(ExternalCall, CadaLecturaEsUnaPeticion)
{
    int s = conecta(puerto);
    ASSERT_GE(s, 0);
    ASSERT_TRUE(manda(s, "111"));
    ASSERT_TRUE(EsperaLlamadas(1));
    ASSERT_TRUE(manda(s, "222"));
    ASSERT_TRUE(EsperaLlamadas(2));
    EXPECT_EQ(llamador.llamadas, (std::vector<std::string>{"111", "222"}));

    // 150 bytes at once: reads of at most 64 bytes.
    llamador.llamadas.clear();
    std::string largo;
    for (int i = 0; i < 150; i++)
        largo += static_cast<char>('0' + i % 10);
    ASSERT_TRUE(manda(s, largo));
    std::string juntas;
    EXPECT_TRUE(espera_hasta([&] {
        juntas.clear();
        for (const auto& l : llamador.llamadas)
            juntas += l;
        return juntas.size() >= largo.size();
    }));
    EXPECT_EQ(juntas, largo);
    EXPECT_LE(llamador.llamadas.size(), 3u);
    for (const auto& l : llamador.llamadas)
        EXPECT_LE(l.size(), 64u);
    close(s);
}

TEST_F(ExternalCall, UnCeroInicialSeAnotaYNoSeMarca)
{
    ASSERT_TRUE(envia(puerto, std::string("\0" "600123456", 10)));
    EXPECT_TRUE(EsperaLog("[EXTCALL] Nos piden un llamar con llamado:\n"));
    EXPECT_TRUE(llamador.llamadas.empty());
}

TEST_F(ExternalCall, SinVentanaPrincipalNoSeMarca)
{
    int otro_puerto = puerto_libre();
    TExternalCall otro(otro_puerto, std::vector<std::string>{});
    ASSERT_TRUE(envia(otro_puerto, "555"));
    EXPECT_TRUE(EsperaLog("Nos piden un llamar con llamado: 555"));
    otro.PonerPrincipal(&llamador);
    ASSERT_TRUE(envia(otro_puerto, "666"));
    EXPECT_TRUE(EsperaLlamadas(1));
    EXPECT_EQ(llamador.llamadas, std::vector<std::string>{"666"});
}

TEST_F(ExternalCall, VuelveAEscucharEnElMismoPuertoTrasCerrarConexiones)
{
    // Closing with a connection open leaves the port in TIME_WAIT, as a
    // crash does; the next start must still listen there.
    int cliente = conecta(puerto);
    ASSERT_GE(cliente, 0);
    ASSERT_TRUE(manda(cliente, "1"));
    ASSERT_TRUE(EsperaLlamadas(1));
    escucha.reset();
    espera_hasta([] { return false; }, 50);
    close(cliente);

    escucha = std::make_unique<TExternalCall>(puerto, std::vector<std::string>{});
    escucha->PonerPrincipal(&llamador);
    ASSERT_TRUE(envia(puerto, "2"));
    EXPECT_TRUE(EsperaLlamadas(2));
    EXPECT_EQ(llamador.llamadas, (std::vector<std::string>{"1", "2"}));
}

TEST_F(ExternalCall, ConElPuertoOcupadoSigueTodo)
{
    int ocupado = 0;
    int otro = liga(&ocupado, true);
    ASSERT_GE(otro, 0);
    {
        TExternalCall sin_puerto(static_cast<unsigned short>(ocupado), std::vector<std::string>{});
        sin_puerto.PonerPrincipal(&llamador);
        EXPECT_TRUE(EsperaLog("[EXTCALL] no se puede escuchar en el puerto " + std::to_string(ocupado)));
        // The port's owner still gets its clients; the other listener still dials.
        int c = conecta(ocupado);
        EXPECT_GE(c, 0);
        ASSERT_TRUE(envia(puerto, "777"));
        EXPECT_TRUE(EsperaLlamadas(1));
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
    int cliente = conecta(puerto);
    ASSERT_GE(cliente, 0);
    ASSERT_TRUE(manda(cliente, "1"));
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
    EXPECT_TRUE(espera_hasta([&] { return !manda(cliente, "3"); }, 15000));
    close(cliente);
}
