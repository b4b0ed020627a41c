// The built voip_pralix as a user starts it: a program folder of its own with
// "DEBUG" (so the daily log shows what happened), a private HOME, and the
// process ended by signals as a desktop ends it.
#include "base/rutas.h"
#include "tests/support/home_temporal.h"
#include "tests/support/proceso.h"
#include "tests/support/cliente_tcp.h"
#include "tests/support/receptor_soporte.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

const std::string kClave = "0123456789abcdefghijklmn"; // 24 bytes

std::string hex(const std::string& bytes)
{
    std::string r;
    char b[3];
    for (unsigned char c : bytes) {
        snprintf(b, sizeof b, "%02x", c);
        r += b;
    }
    return r;
}

bool termino_bien(int estado)
{
    return estado != -1 && WIFEXITED(estado) && WEXITSTATUS(estado) == 0;
}

class Programa : public TPruebaConHome {
protected:
    void SetUp() override
    {
        carpeta = home.Home() + "/programa-ñ/";
        fs::create_directories(carpeta);
        fs::copy_file(PRALIX_EXE, carpeta + "voip_pralix");
        fs::copy(PRALIX_RECURSOS "/icons", carpeta + "icons", fs::copy_options::recursive);
        home.Escribe(carpeta + "DEBUG", "");
        fichero_puerto = home.Preferencias() + "voip_pralix.puerto";
    }

    std::unique_ptr<TProceso> Arranca()
    {
        return std::make_unique<TProceso>(std::vector<std::string>{carpeta + "voip_pralix"},
                                          std::map<std::string, std::string>{{"TZ", "UTC"}});
    }

    // Up: its guard answers on the port of its file, and the dial listener listens.
    bool Listo(int ms = 15000)
    {
        return espera_que([&] { return prueba_tcp::acepta(prueba_tcp::puerto_de_fichero(fichero_puerto)) && prueba_tcp::acepta(8778); }, ms);
    }

    std::string Log()
    {
        std::string todo;
        for (const auto& e : fs::directory_iterator(carpeta))
            if (e.path().filename().string().rfind("DEBUG_log.", 0) == 0)
                todo += lee_fichero(e.path().string());
        return todo;
    }

    bool EnElLog(const std::string& texto, int ms = 5000)
    {
        return espera_que([&] { return Log().find(texto) != std::string::npos; }, ms);
    }

    void Termina(TProceso& p)
    {
        p.Senal(SIGTERM);
        int estado = p.Espera(10000);
        EXPECT_TRUE(termino_bien(estado)) << "estado " << estado << "\n" << Log();
    }

    std::string carpeta, fichero_puerto;
};

TEST_F(Programa, SegundoArranqueDespiertaAlPrimero)
{
    auto primero = Arranca();
    ASSERT_TRUE(Listo()) << Log();
    auto segundo = Arranca();
    EXPECT_NE(segundo->Espera(10000), -1) << "the second instance did not end";
    EXPECT_TRUE(EnElLog("Levantamos la GUI...")) << Log();
    EXPECT_TRUE(primero->Vivo());
    Termina(*primero);
}

TEST_F(Programa, FicheroDePuertoDejadoAtras)
{
    int cerrado;
    {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        socklen_t n = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        cerrado = ntohs(a.sin_port);
        close(fd);
    }
    for (const std::string& contenido : {std::to_string(cerrado), std::string("abc"), std::string("70000")}) {
        SCOPED_TRACE(contenido);
        home.Escribe(fichero_puerto, contenido);
        auto p = Arranca();
        EXPECT_TRUE(Listo()) << Log();
        EXPECT_NE(lee_fichero(fichero_puerto), contenido);
        Termina(*p);
    }
}

TEST_F(Programa, DisparadorMandaElArranqueAlSoporte)
{
    TReceptorSoporte receptor(kClave);
    home.Escribe(home.Preferencias() + "servicio.conf", "servidor_soporte = 127.0.0.1\npuerto_soporte = " +
                                                            std::to_string(receptor.Puerto()) +
                                                            "\nclave_soporte = " + hex(kClave) + "\n");
    {
        auto p = Arranca();
        ASSERT_TRUE(Listo()) << Log();
        Termina(*p);
    }
    EXPECT_EQ(receptor.Cuantos(), 0u) << "without the trigger file nothing is sent";

    home.Escribe(carpeta + "manda_printf_desde_inicio.txt", "");
    auto p = Arranca();
    ASSERT_TRUE(Listo()) << Log();
    auto tiene = [&](const std::string& texto) {
        for (const auto& l : receptor.Lineas())
            if (l.find(texto) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(espera_que([&] { return tiene("Version = 2.2.0"); }, 5000));
    EXPECT_TRUE(tiene("(MANDA_PRINTF_DESDE_INICIO)"));
    EXPECT_TRUE(tiene("GetExecutablePath() = " + carpeta));
    EXPECT_TRUE(tiene("GetPreferencesPath() = " + home.Preferencias()));
    for (const auto& d : receptor.Datagramas())
        EXPECT_TRUE(d.descifrado);
    Termina(*p);
}

TEST_F(Programa, PeticionDeLlamadaLocal)
{
    auto p = Arranca();
    ASSERT_TRUE(Listo()) << Log();
    ASSERT_TRUE(prueba_tcp::envia(8778, "600123123"));
    EXPECT_TRUE(EnElLog("Llamar: 600123123")) << Log();
    Termina(*p);
}

TEST_F(Programa, SigtermAcabaEnOrden)
{
    auto p = Arranca();
    ASSERT_TRUE(Listo()) << Log();
    Termina(*p);
    EXPECT_NE(Log().find("xxx TAplicacion::OnExit xxx"), std::string::npos) << Log();
    EXPECT_NE(Log().find("Nos mandan a terminar el hilo"), std::string::npos) << Log();
    EXPECT_FALSE(fs::exists(fichero_puerto));
    EXPECT_FALSE(prueba_tcp::acepta(8778));
}

TEST_F(Programa, SinFicheroDePuertoLaSalidaNoEspera)
{
    auto p = Arranca();
    ASSERT_TRUE(Listo()) << Log();
    fs::remove(fichero_puerto);
    p->Senal(SIGTERM);
    EXPECT_TRUE(termino_bien(p->Espera(5000))) << Log();
    EXPECT_EQ(Log().find("Termina hilo"), std::string::npos) << Log();
}

} // namespace
