// The start of the built voip_pralix over whatever a disk can leave in place
// of its stored files, and its end by signal at every moment of its life.
#include "base/logins.h"
#include "tests/app/programa_prueba.h"
#include "tests/support/texto_prueba.h"

#include <gtest/gtest.h>
#include <openssl/rand.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

namespace fs = std::filesystem;

namespace {

class ArranqueDelPrograma : public Programa {
protected:
    void SetUp() override
    {
        Programa::SetUp();
        pref = home.Preferencias();
        errores = home.Home() + "/errores.txt";
    }

    void Guarda(const wxString& usuario, const wxString& password)
    {
        const wxString usuarios[3] = {usuario, "", ""}, passwords[3] = {password, "", ""};
        TLogins().Guardar(usuarios, passwords);
        ASSERT_TRUE(fs::exists(pref + "login.dat"));
    }

    // The headset advice is a box of the main loop's first turn; seen before,
    // it stays away.
    void SinAvisoDeAuriculares() { home.Escribe(pref + "info_auriculares_mostrada.dat", "\n"); }

    std::string pref, errores;
};

const char kCajaAbierta[] = "Abrimos el dialogo modal \"";

// Each broken form comes up as a start without it: the window up in the
// usual time, no box, one log line naming the fault, the file where it was,
// and the usual end on SIGTERM.
TEST_F(ArranqueDelPrograma, UnFicheroGuardadoRotoNoDetieneNiPregunta)
{
    SinAvisoDeAuriculares();
    std::string azar(288, '\0');
    ASSERT_EQ(RAND_bytes(reinterpret_cast<unsigned char*>(azar.data()), 288), 1);
    const auto fifo = [](const std::string& r) { ASSERT_EQ(mkfifo(r.c_str(), 0600), 0); };
    const auto carpeta_en = [](const std::string& r) { fs::create_directory(r); };
    const struct {
        const char* nombre;
        const char* fichero;
        std::function<void(const std::string&)> prepara;
        const char* falta; // the log line of the fault
    } casos[] = {
        {"login.dat cortado", "login.dat",
         [this](const std::string& r) {
             Guarda("600111111", "clave1");
             fs::resize_file(r, 50);
         },
         "[LOGIN]"},
        {"login.dat vacio", "login.dat", [this](const std::string& r) { home.Escribe(r, ""); }, "[LOGIN]"},
        {"login.dat al azar", "login.dat", [&](const std::string& r) { home.Escribe(r, azar); }, "[LOGIN]"},
        {"login.dat de 10 MB", "login.dat",
         [this](const std::string& r) { home.Escribe(r, std::string(10 * 1024 * 1024, '\x5a')); }, "[LOGIN]"},
        {"login.dat carpeta", "login.dat", carpeta_en, "[LOGIN]"},
        {"login.dat tuberia", "login.dat", fifo, "[LOGIN]"},
        {"login.dat enlace a /dev/zero", "login.dat",
         [](const std::string& r) { fs::create_symlink("/dev/zero", r); }, "[LOGIN]"},
        {"tasa.txt tuberia", "tasa.txt", fifo, "[CONFIG] No se pudo leer"},
        {"tasa.txt carpeta", "tasa.txt", carpeta_en, "[CONFIG] No se pudo leer"},
        {"dev_in.dat tuberia", "dev_in.dat", fifo, "[CONFIG] No se pudo leer"},
        {"dev_in.dat carpeta", "dev_in.dat", carpeta_en, "[CONFIG] No se pudo leer"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const std::string ruta = pref + c.fichero;
        fs::remove_all(pref + "login.dat");
        fs::remove_all(ruta);
        c.prepara(ruta);
        const auto tipo = fs::symlink_status(ruta).type();
        const size_t antes = Log().size();
        auto p = Arranca(errores);
        ASSERT_TRUE(Listo(*p));
        const std::string log = Log().substr(antes);
        EXPECT_EQ(log.find(kCajaAbierta), std::string::npos) << log;
        EXPECT_EQ(log.find("Login automatico"), std::string::npos) << log;
        EXPECT_EQ(cuenta_apariciones(log, c.falta), 1u) << log;
        EXPECT_NE(log.find(ruta), std::string::npos) << "the line names the file\n" << log;
        Termina(*p);
        EXPECT_EQ(fs::symlink_status(ruta).type(), tipo) << "the file was not left as it was";
        SinInformeDeSanitizer(errores);
        fs::remove_all(ruta);
    }
}

// SIGTERM, SIGINT and SIGHUP with a box open, in the start-up (a stored
// account the sign-in refuses, before the main loop runs) and in the main
// loop (the headset advice): the box ends, and so does the program, by the
// usual exit.
TEST_F(ArranqueDelPrograma, UnaSenalAcabaConUnaCajaAbierta)
{
    const struct {
        const char* nombre;
        std::function<void()> prepara;
        bool en_el_arranque;
    } momentos[] = {
        {"caja del arranque",
         [this] {
             SinAvisoDeAuriculares();
             Guarda("6001", "clave1"); // too short a user name: refused with a box
         },
         true},
        {"caja del bucle principal",
         [this] {
             fs::remove(pref + "info_auriculares_mostrada.dat");
             fs::remove(pref + "login.dat");
         },
         false},
    };
    for (const auto& m : momentos) {
        for (int senal : {SIGTERM, SIGINT, SIGHUP}) {
            SCOPED_TRACE(std::string(m.nombre) + ", " + strsignal(senal));
            m.prepara();
            const size_t antes = Log().size();
            auto p = Arranca(errores);
            if (m.en_el_arranque)
                ASSERT_TRUE(EnElLog("Abrimos el dialogo modal \"ERROR\"", kMsNuncaLlega)) << Log().substr(antes);
            else
                ASSERT_TRUE(Listo(*p));
            ASSERT_TRUE(espera_que([&] { return Log().find(kCajaAbierta, antes) != std::string::npos; }, kMsNuncaLlega))
                << Log().substr(antes);
            EXPECT_EQ(m.en_el_arranque, !prueba_tcp::acepta(8778)) << "the box is of the start-up or of the main loop";
            p->Senal(senal);
            const int estado = p->Espera(kMsNuncaLlega);
            EXPECT_TRUE(termino_bien(estado)) << "estado " << estado << "\n" << Log().substr(antes);
            const std::string log = Log().substr(antes);
            EXPECT_NE(log.find("Cerramos el dialogo modal"), std::string::npos) << log;
            EXPECT_NE(log.find("Salimos de la aplicacion (senal)"), std::string::npos) << log;
            EXPECT_NE(log.find("xxx TAplicacion::OnExit xxx"), std::string::npos) << log;
            SinInformeDeSanitizer(errores);
        }
    }
}

} // namespace
