/*
 * Checks the logger through the files it writes under a temporary home, with a test clock fixing
 * the date in both the line and the file name. Setting the base name opens the day's file;
 * escribe_log and escribe_log_ultimo then add lines, and the second also keeps its message for
 * copia_ultimo_mensaje_log. Base name and MAC label are global to the logger, so the fixture sets
 * them before each test and clears them after.
 */
#include "base/log.h"
#include "tests/support/descriptores_prueba.h"
#include "tests/support/home_temporal.h"
#include "tests/support/reloj_prueba.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

namespace {

// Monday 2026-12-14 15:03:12 UTC.
int64_t lunes_ms()
{
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 are December 2026. timegm reads
    // the fields as UTC, whatever the zone of the machine.
    struct tm t{};
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 14;
    t.tm_hour = 15;
    t.tm_min = 3;
    t.tm_sec = 12;
    return static_cast<int64_t>(timegm(&t)) * 1000;
}

class Logger : public TPruebaConHome {
protected:
    TRelojPrueba reloj{lunes_ms()};
    std::string base;

    void SetUp() override
    {
        // The expected lines and file names are written for UTC; in another zone the hour, and
        // near midnight the date, would differ.
        setenv("TZ", "UTC", 1);
        tzset();
        base = home.Home() + "/DEBUG";
        pon_nombre_base_log(base.c_str());
        pon_mac_log("");
    }
    void TearDown() override
    {
        pon_nombre_base_log("");
        pon_mac_log("");
    }
    std::string Fichero(const char* fecha = "2026-12-14") { return lee_fichero(base + "_log." + fecha); }
    void Borra(const char* fecha = "2026-12-14") { std::filesystem::remove(base + "_log." + fecha); }
};

TEST_F(Logger, LineasDelFichero)
{
    const std::string ts = "2026-12-14 15:03:12 Lunes";
    struct TCaso {
        const char* nombre;
        std::string mensaje;
        std::string linea;
    } casos[] = {
        {"un salto inicial se quita", "\nLlamar: 600123123", ts + " -- Llamar: 600123123\n"},
        {"de dos saltos iniciales queda el segundo", "\n\nHola", ts + " -- \nHola\n"},
        {"blancos y saltos finales fuera", "fin  \t\n\n \r\n", ts + " -- fin\n"},
        {"mensaje vacio no escribe", "", ""},
        {"mensaje largo se corta en 8191", std::string(9000, 'x'), ts + " -- " + std::string(8191, 'x') + "\n"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Borra();
        escribe_log("%s", c.mensaje.c_str());
        EXPECT_EQ(Fichero(), c.linea);
    }
}

TEST_F(Logger, UltimoMensajeEscribeSinGuiones)
{
    escribe_log_ultimo("! REGISTER: %d %s\n", 403, "Forbidden");
    EXPECT_EQ(Fichero(), "2026-12-14 15:03:12 Lunes ! REGISTER: 403 Forbidden\n");
    char copia[256];
    copia_ultimo_mensaje_log(copia, sizeof copia);
    EXPECT_STREQ(copia, "! REGISTER: 403 Forbidden\n");

    // An ordinary line clears the kept message, so a later copy cannot return one that is no
    // longer the last.
    escribe_log("otra cosa");
    copia_ultimo_mensaje_log(copia, sizeof copia);
    EXPECT_STREQ(copia, "");

    // The copy is cut to fit: 255 characters and the terminator fill the 256 bytes.
    escribe_log_ultimo("%s", std::string(300, 'u').c_str());
    copia_ultimo_mensaje_log(copia, sizeof copia);
    EXPECT_EQ(strlen(copia), 255u);
}

// Each thread reads back its own last message: another thread's lines
// between the message and its copy, as a web worker's, leave it.
TEST_F(Logger, UltimoMensajeDeCadaHilo)
{
    // Removes the hook when the test ends, also on an early return, so that it does not run in
    // later tests.
    struct TQuitaSeam {
        ~TQuitaSeam() { log_pon_tras_ultimo(nullptr); }
    } quita;
    static std::string del_otro;
    log_pon_tras_ultimo([] {
        std::thread([] {
            // The hook is cleared first, so that this thread's own message does not run it again
            // and start thread after thread.
            log_pon_tras_ultimo(nullptr);
            escribe_log("\n[CurlHistorialThread 0x1] salimos de Entry()");
            escribe_log_ultimo("su propio mensaje");
            char c[256];
            copia_ultimo_mensaje_log(c, sizeof c);
            del_otro = c;
        }).join();
    });
    escribe_log_ultimo("! REGISTER: %d %s", 403, "Forbidden");
    char copia[256];
    copia_ultimo_mensaje_log(copia, sizeof copia);
    EXPECT_STREQ(copia, "! REGISTER: 403 Forbidden");
    EXPECT_EQ(del_otro, "su propio mensaje");
    EXPECT_NE(Fichero().find("salimos de Entry()"), std::string::npos) << "the other thread logged in the gap";
}

TEST_F(Logger, EtiquetaMac)
{
    pon_mac_log("00:1a:2b:3c:4d:5e  \n");
    escribe_log("\nLlamar: %s", "600");
    EXPECT_EQ(Fichero(), "2026-12-14 15:03:12 Lunes [MAC=00:1a:2b:3c:4d:5e] -- Llamar: 600\n");

    pon_mac_log(nullptr); // changes nothing
    EXPECT_NE(std::string(dame_fecha_log()).find("[MAC=00:1a:2b:3c:4d:5e]"), std::string::npos);

    // The label is cut to 63 characters, and the closing bracket is still written.
    pon_mac_log(std::string(100, 'm').c_str());
    EXPECT_EQ(std::string(dame_fecha_log()), "2026-12-14 15:03:12 Lunes [MAC=" + std::string(63, 'm') + "]");
}

TEST_F(Logger, DiasDeLaSemana)
{
    const char* dias[] = {"Lunes", "Martes", "Miercoles", "Jueves", "Viernes", "Sabado", "Domingo"};
    for (int i = 0; i < 7; i++) {
        reloj.Pon(lunes_ms() + i * 86400000LL);
        std::string f = dame_fecha_log();
        // The date, the time and the two blanks take 20 characters, so the day name starts at 20.
        EXPECT_EQ(f.substr(20), dias[i]) << f;
    }
}

TEST_F(Logger, MedianocheCambiaDeFichero)
{
    reloj.Pon(lunes_ms() + (8 * 3600 + 56 * 60 + 47) * 1000LL); // 23:59:59
    escribe_log("antes");
    reloj.Avanza(1000);
    escribe_log("despues");
    EXPECT_EQ(Fichero("2026-12-14"), "2026-12-14 23:59:59 Lunes -- antes\n");
    EXPECT_EQ(Fichero("2026-12-15"), "2026-12-15 00:00:00 Martes -- despues\n");
}

// Out of descriptors a line is still written: the day's file is kept open,
// and one opened in its place (removed meanwhile, a new day, another base
// name) takes its descriptor. Nothing of the fixture's is called meanwhile:
// the sanitizer's check of a virtual call needs a descriptor of its own.
TEST_F(Logger, SinDescriptoresLibresLaLineaSeEscribe)
{
    const std::string otra = home.Home() + "/otra/DEBUG";
    std::filesystem::create_directories(home.Home() + "/otra");
    const struct {
        const char* nombre;
        // Each change captures what it needs beforehand, so that running it under the limit
        // touches no member of the fixture. The nine hours take 15:03:12 to 00:03:12 of the next
        // day.
        std::function<void()> cambia;
        std::string fichero;
    } casos[] = {
        {"el mismo fichero", [] {}, base + "_log.2026-12-14"},
        {"el fichero quitado", [hoy = base + "_log.2026-12-14"] { std::filesystem::remove(hoy); },
         base + "_log.2026-12-14"},
        {"pasada la medianoche", [r = &reloj] { r->Avanza(9 * 3600 * 1000LL); }, base + "_log.2026-12-15"},
        {"otro nombre base", [&] { pon_nombre_base_log(otra.c_str()); }, otra + "_log.2026-12-14"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Clock and base name go back to their start, since an earlier case may have moved them,
        // and the line leaves the day's file open before the limit comes in.
        reloj.Pon(lunes_ms());
        pon_nombre_base_log(base.c_str());
        escribe_log("antes");
        {
            // The limit lasts only for this block: reading the file back below needs a descriptor
            // again.
            TLimiteDescriptores limite(0);
            ASSERT_TRUE(limite.Puesto());
            const int libre = dup(0);
            if (libre >= 0)
                close(libre);
            ASSERT_LT(libre, 0) << "a descriptor was still free";
            c.cambia();
            escribe_log("sin descriptores: %s", c.nombre);
        }
        EXPECT_NE(lee_fichero(c.fichero).find(std::string("sin descriptores: ") + c.nombre), std::string::npos)
            << lee_fichero(c.fichero);
    }
}

// The day's file is opened as the base name is set, so that the descriptor
// it keeps is held from then on; once the name is cleared nothing is written.
TEST_F(Logger, SinNombreBaseNadaAlDisco)
{
    EXPECT_TRUE(std::filesystem::exists(base + "_log.2026-12-14"));
    pon_nombre_base_log("");
    // Removes the file that SetUp already had opened, so that one found below can only come from
    // the two calls that follow.
    Borra();
    escribe_log("uno");
    escribe_log_ultimo("dos");
    int ficheros = 0;
    for (const auto& e : std::filesystem::directory_iterator(home.Home()))
        ficheros += e.path().filename().string().rfind("DEBUG", 0) == 0;
    EXPECT_EQ(ficheros, 0);
}

TEST_F(Logger, FicheroPrivado)
{
    escribe_log("x");
    struct stat st;
    ASSERT_EQ(stat((base + "_log.2026-12-14").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Logger, MuchosHilosLineasEnteras)
{
    constexpr int kHilos = 8, kLineas = 500;
    std::vector<std::thread> hilos;
    for (int h = 0; h < kHilos; h++)
        hilos.emplace_back([h] {
            for (int i = 0; i < kLineas; i++) {
                // Both functions take turns so that their lines compete for the same file. Only
                // the second passes a newline, as escribe_log adds its own.
                if (i % 2)
                    escribe_log("hilo %d linea %d %s", h, i, "abcdefghijklmnopqrstuvwxyz");
                else
                    escribe_log_ultimo("hilo %d linea %d %s\n", h, i, "abcdefghijklmnopqrstuvwxyz");
            }
        });
    for (auto& t : hilos)
        t.join();
    std::istringstream f(Fichero());
    std::string l;
    std::set<std::string> vistas;
    while (std::getline(f, l)) {
        // A broken line would lack the date at its start or the 26 letters at its end. Two
        // messages run together would pass both checks but count once in the set, leaving fewer
        // than 8 * 500 = 4000.
        ASSERT_EQ(l.rfind("2026-12-14 15:03:12 Lunes ", 0), 0u) << l;
        size_t p = l.find("hilo ");
        ASSERT_NE(p, std::string::npos) << l;
        ASSERT_EQ(l.substr(l.size() - 26), "abcdefghijklmnopqrstuvwxyz") << l;
        vistas.insert(l.substr(p));
    }
    EXPECT_EQ(vistas.size(), static_cast<size_t>(kHilos * kLineas));
}

} // namespace
