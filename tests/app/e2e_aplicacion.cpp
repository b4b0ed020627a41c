// The shell of the built voip_pralix: single instance, dial requests, the
// trigger of the support log, the ends by signal and what it clears at start.
#include "base/rutas.h"
#include "tests/app/programa_prueba.h"
#include "tests/support/receptor_soporte.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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

TEST_F(Programa, SegundoArranqueDespiertaAlPrimero)
{
    auto primero = Arranca();
    ASSERT_TRUE(Listo(*primero));
    auto segundo = Arranca();
    // Its whole start under the sanitizers, then the wake-up and the end.
    EXPECT_NE(segundo->Espera(kMsNuncaLlega), -1) << "the second instance did not end";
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
        // Not up: a signal now would not test the exit.
        ASSERT_TRUE(Listo(*p));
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
        ASSERT_TRUE(Listo(*p));
        Termina(*p);
    }
    EXPECT_EQ(receptor.Cuantos(), 0u) << "without the trigger file nothing is sent";

    home.Escribe(carpeta + "manda_printf_desde_inicio.txt", "");
    auto p = Arranca();
    // With the trigger the lines go to the support server, not the daily log.
    auto recibido = [&] {
        std::string r;
        for (const auto& l : receptor.Lineas())
            r += l + "\n";
        return r;
    };
    ASSERT_TRUE(Listo(*p)) << "the support log received:\n" << recibido();
    auto tiene = [&](const std::string& texto) {
        for (const auto& l : receptor.Lineas())
            if (l.find(texto) != std::string::npos)
                return true;
        return false;
    };
    ASSERT_TRUE(espera_que([&] { return tiene("Version = 2.2.0"); }, 30000));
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
    ASSERT_TRUE(Listo(*p));
    ASSERT_TRUE(prueba_tcp::envia(8778, "600123123"));
    EXPECT_TRUE(EnElLog("Llamar: 600123123")) << Log();
    Termina(*p);
}

TEST_F(Programa, SigtermAcabaEnOrden)
{
    auto p = Arranca();
    ASSERT_TRUE(Listo(*p));
    Termina(*p);
    EXPECT_NE(Log().find("xxx TAplicacion::OnExit xxx"), std::string::npos) << Log();
    EXPECT_NE(Log().find("Nos mandan a terminar el hilo"), std::string::npos) << Log();
    EXPECT_FALSE(fs::exists(fichero_puerto));
    EXPECT_FALSE(prueba_tcp::acepta(8778));
}

TEST_F(Programa, SinFicheroDePuertoLaSalidaNoEspera)
{
    auto p = Arranca();
    ASSERT_TRUE(Listo(*p));
    fs::remove(fichero_puerto);
    p->Senal(SIGTERM);
    // That the exit does not wait for the guard shows in the log, not in a
    // time: a loaded machine can take longer to end than the guard's wait.
    EXPECT_TRUE(termino_bien(p->Espera(kMsNuncaLlega))) << Log();
    EXPECT_EQ(Log().find("Termina hilo"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("no termino a tiempo"), std::string::npos) << Log();
}

// The most memory the process has held, in kB (VmHWM); -1 when unknown.
long pico_de_memoria(pid_t pid)
{
    const std::string estado = lee_fichero("/proc/" + std::to_string(pid) + "/status");
    const size_t i = estado.find("VmHWM:");
    return i == std::string::npos ? -1 : atol(estado.c_str() + i + 6);
}

// A typo in servicio.conf shows on the terminal and in the daily log, with
// its line, the bytes of the line escaped.
TEST_F(Programa, LosFallosDeServicioConfSeVenAlArrancar)
{
    home.Escribe(home.Preferencias() + "servicio.conf",
                 "# pruebas\nservidor_sipp = 127.0.0.1\nclave_soporte = 0g12\nmal\x01\xff = 2\n");
    const std::string errores = home.Home() + "/errores.txt";
    auto p = Arranca(errores);
    ASSERT_TRUE(Listo(*p));
    const std::vector<std::string> fallos = {
        "servicio.conf (linea 2): clave desconocida: servidor_sipp",
        "servicio.conf (linea 3): clave en hexadecimal no valida: clave_soporte",
        "servicio.conf (linea 4): clave desconocida: mal\\x01\\xff",
    };
    for (const auto& f : fallos) {
        EXPECT_TRUE(EnElLog(f)) << f << "\n" << Log();
        EXPECT_NE(lee_fichero(errores).find(f), std::string::npos) << f << "\n" << lee_fichero(errores);
    }
    EXPECT_EQ(Log().find('\x01'), std::string::npos);
    // The window's own lines keep their order after them.
    EXPECT_LT(Log().find("servicio.conf (linea 2)"), Log().find("cuentas guardadas"));
    Termina(*p);
}

// A CA path that is not a small regular file is a fault of its line: the
// program starts, stays small and ends as always.
TEST_F(Programa, UnCertificadoQueNoEsUnFicheroNoDetieneElArranque)
{
    long base;
    {
        auto p = Arranca();
        ASSERT_TRUE(Listo(*p));
        base = pico_de_memoria(p->Pid());
        Termina(*p);
    }
    ASSERT_GT(base, 0);
    const std::string fifo = home.Home() + "/tuberia";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string grande = home.Escribe(home.Home() + "/grande.pem",
                                            "-----BEGIN CERTIFICATE-----\n" + std::string(2 * 1024 * 1024, 'A'));
    for (const std::string& ruta : {std::string("/dev/zero"), home.Home(), fifo, grande, home.Home() + "/no.pem"}) {
        SCOPED_TRACE(ruta);
        home.Escribe(home.Preferencias() + "servicio.conf", "\ncertificado_ca = " + ruta + "\n");
        auto p = Arranca();
        ASSERT_TRUE(Listo(*p));
        EXPECT_TRUE(EnElLog("servicio.conf (linea 2): "));
        const long pico = pico_de_memoria(p->Pid());
        EXPECT_LT(pico, base + 32 * 1024) << "kB, against " << base << " kB without servicio.conf";
        Termina(*p);
        for (const auto& e : fs::directory_iterator(carpeta))
            if (e.path().filename().string().rfind("DEBUG_log.", 0) == 0)
                fs::remove(e.path());
    }
}

// Copies a killed write left behind go at the next start, and so do the web
// reply files, the pictures' temporaries and the contacts' reply files of a
// killed phone; a link of their pattern and files of other names stay.
TEST_F(Programa, LasCopiasDeEscriturasCortadasSeQuitanAlArrancar)
{
    const std::string pref = home.Preferencias(), fuera = home.Home() + "/fuera";
    const std::string tmp = home.Home() + "/tmp/pralix-" + std::to_string(getuid()) + "/";
    const std::string contactos = home.Home() + "/.pralix/contactos/";
    fs::create_directories(tmp);
    fs::permissions(tmp, fs::perms::owner_all, fs::perm_options::replace);
    home.Escribe(fuera, "ajeno");
    const std::vector<std::string> restos = {pref + "login.dat.a1B2c3",      pref + "puerto.txt.Qw12Er.tmp",
                                             pref + "usar_hd.dat.000000.tmp", tmp + "historialAb12Cd",
                                             tmp + "buzonesZz99Yy",          tmp + "nombre_voip0a0a0a",
                                             tmp + "extensionesQQQQQQ",      contactos + "foto_7.jpg.Xy12Ab",
                                             contactos + "respuesta_ana_b_42_140234567.tmp",
                                             contactos + "respuesta_600111222_9999_-140234567.tmp"};
    const std::vector<std::string> otros = {pref + "login.dat.bak",
                                            pref + "notas.txt.a1B2c3.tmp",
                                            tmp + "historial.xml",
                                            contactos + "foto_7.jpg",
                                            contactos + "foto_x.jpg.Xy12Ab",
                                            contactos + "respuesta_notas.tmp",
                                            contactos + "respuesta_600111222_10000_7.tmp",
                                            contactos + "respuesta_600111222_1_7.tmp.txt",
                                            contactos + "respuesta__1_7.tmp",
                                            contactos + "respuesta_.oculta_1_7.tmp"};
    for (const auto& n : restos)
        home.Escribe(n, "copia");
    for (const auto& n : otros)
        home.Escribe(n, "otro");
    fs::create_symlink(fuera, pref + "login.dat.Enlace");
    fs::create_symlink(fuera, tmp + "buzonesEnlace");
    fs::create_symlink(fuera, contactos + "respuesta_600111222_1_7.tmp");
    auto p = Arranca();
    ASSERT_TRUE(Listo(*p));
    for (const auto& n : restos)
        EXPECT_FALSE(fs::exists(n)) << n;
    for (const auto& n : otros)
        EXPECT_EQ(lee_fichero(n), "otro") << n;
    EXPECT_TRUE(fs::is_symlink(pref + "login.dat.Enlace"));
    EXPECT_TRUE(fs::is_symlink(tmp + "buzonesEnlace"));
    EXPECT_TRUE(fs::is_symlink(contactos + "respuesta_600111222_1_7.tmp"));
    EXPECT_EQ(lee_fichero(fuera), "ajeno");
    Termina(*p);
}

} // namespace
