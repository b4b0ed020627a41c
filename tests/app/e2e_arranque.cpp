// The start of the built voip_pralix over whatever a disk can leave in place
// of its stored files, and its end by signal at every moment of its life.
#include "base/logins.h"
#include "base/rutas.h"
#include "tests/app/programa_prueba.h"
#include "tests/app/telefono_local_prueba.h"
#include "tests/app/ventanas_x_prueba.h"
#include "tests/support/descriptores_prueba.h"
#include "tests/support/resolutor_mudo.h"
#include "tests/support/servicio_local_prueba.h"
#include "tests/support/texto_prueba.h"
#include "tests/wx_actualizador/paquete_prueba.h"
#include "wx_actualizador/verificacion.h"

#include <gtest/gtest.h>
#include <openssl/rand.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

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

    // The settings' "Acceder a los contactos del Outlook" ticked.
    void PermiteLibretaExterna()
    {
        home.Escribe(pref + "opciones.dat", "acceder outlook = 1\npreferir outlook = 0\nauto outlook = 0\n");
    }

    // A dial request from this machine reaches the window: the listener
    // kept its default list.
    bool AtiendeEstaMaquina()
    {
        const size_t antes = Log().size();
        const int c = prueba_tcp::conecta(8778);
        if (c < 0)
            return false;
        const bool enviado = send(c, "#\n", 2, MSG_NOSIGNAL) == 2;
        const bool leido = enviado && espera_que(
                                          [&] {
                                              return Log().find("[EXTCALL] Nos piden un llamar con llamado: #",
                                                                antes) != std::string::npos;
                                          },
                                          30000);
        close(c);
        return leido;
    }

    std::string pref, errores;
};

const char kCajaAbierta[] = "Abrimos el dialogo modal \"";
const char kExternas[] = "llamadas_externas.txt";
const char kVcard[] = "contactos_externos.vcf";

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
    const auto a_cero = [](const std::string& r) { fs::create_symlink("/dev/zero", r); };
    const auto diez_mb = [this](const std::string& r) { home.Escribe(r, std::string(10 * 1024 * 1024, '\x5a')); };
    const auto al_azar = [&](const std::string& r) { home.Escribe(r, azar); };
    const auto con_libreta = [this](std::function<void(const std::string&)> prepara) {
        return [this, prepara](const std::string& r) {
            PermiteLibretaExterna();
            prepara(r);
        };
    };
    const struct {
        const char* nombre;
        const char* fichero;
        std::function<void(const std::string&)> prepara;
        const char* falta; // the log line of the fault
        size_t veces = 1;  // once per reader: each account's contacts panel looks at the vCard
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
        // The dial listener's list: any fault leaves this machine only.
        {"llamadas_externas.txt tuberia", kExternas, fifo, "[EXTCALL] no se puede leer"},
        {"llamadas_externas.txt carpeta", kExternas, carpeta_en, "[EXTCALL] no se puede leer"},
        {"llamadas_externas.txt enlace a /dev/zero", kExternas, a_cero, "[EXTCALL] no se puede leer"},
        {"llamadas_externas.txt de 10 MB", kExternas, diez_mb, "[EXTCALL] no se puede leer"},
        {"llamadas_externas.txt al azar", kExternas, al_azar, "no son una direccion numerica"},
        // The external address book, read when the settings allow it.
        {"contactos_externos.vcf tuberia", kVcard, con_libreta(fifo), "[LIBRETA] sin contactos externos", 3},
        {"contactos_externos.vcf carpeta", kVcard, con_libreta(carpeta_en), "[LIBRETA] sin contactos externos", 3},
        {"contactos_externos.vcf enlace a /dev/zero", kVcard, con_libreta(a_cero),
         "[LIBRETA] sin contactos externos", 3},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const std::string ruta = pref + c.fichero;
        fs::remove_all(pref + "login.dat");
        fs::remove_all(pref + "opciones.dat");
        fs::remove_all(ruta);
        c.prepara(ruta);
        const auto tipo = fs::symlink_status(ruta).type();
        const size_t antes = Log().size();
        auto p = Arranca(errores);
        ASSERT_TRUE(Listo(*p));
        // "login.dat" is read once the version check has answered, which
        // may come after the listeners are up.
        espera_que([&] { return cuenta_apariciones(Log().substr(antes), c.falta) >= c.veces; }, kMsNuncaLlega);
        const std::string log = Log().substr(antes);
        EXPECT_EQ(log.find(kCajaAbierta), std::string::npos) << log;
        EXPECT_EQ(log.find("Login automatico"), std::string::npos) << log;
        EXPECT_EQ(cuenta_apariciones(log, c.falta), c.veces) << log;
        EXPECT_NE(log.find(ruta), std::string::npos) << "the line names the file\n" << log;
        EXPECT_TRUE(AtiendeEstaMaquina()) << Log().substr(antes);
        Termina(*p);
        EXPECT_EQ(fs::symlink_status(ruta).type(), tipo) << "the file was not left as it was";
        SinInformeDeSanitizer(errores);
        fs::remove_all(ruta);
    }
}

// SIGTERM, SIGINT and SIGHUP with a box of the start open (a stored account
// the automatic sign-in refuses, the headset advice): the box ends, and so
// does the program, by the usual exit.
TEST_F(ArranqueDelPrograma, UnaSenalAcabaConUnaCajaAbierta)
{
    const struct {
        const char* nombre;
        std::function<void()> prepara;
        const char* caja;
    } momentos[] = {
        {"caja de la entrada automatica",
         [this] {
             SinAvisoDeAuriculares();
             Guarda("6001", "clave1"); // too short a user name: refused with a box
         },
         "Abrimos el dialogo modal \"ERROR\""},
        {"aviso de auriculares",
         [this] {
             fs::remove(pref + "info_auriculares_mostrada.dat");
             fs::remove(pref + "login.dat");
         },
         kCajaAbierta},
    };
    for (const auto& m : momentos) {
        for (int senal : {SIGTERM, SIGINT, SIGHUP}) {
            SCOPED_TRACE(std::string(m.nombre) + ", " + strsignal(senal));
            m.prepara();
            const size_t antes = Log().size();
            auto p = Arranca(errores);
            ASSERT_TRUE(Listo(*p));
            ASSERT_TRUE(espera_que([&] { return Log().find(m.caja, antes) != std::string::npos; }, kMsNuncaLlega))
                << Log().substr(antes);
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

// The toolkit's own box titles, in English: "Voip_pralix Error" and its kin.
bool titulo_del_toolkit(const std::string& t)
{
    for (const std::string fin : {" Error", " Warning", " Information"})
        if (t.size() > fin.size() && t.compare(t.size() - fin.size(), fin.size(), fin) == 0)
            return true;
    return false;
}

// The program's own question answered as a user does: the box given the
// focus, then Return on its default button.
bool pulsa_intro(Window caja)
{
    const std::string xdotool = "/usr/bin/xdotool", id = std::to_string(caja);
    for (const std::vector<std::string>& orden :
         {std::vector<std::string>{xdotool, "windowfocus", "--sync", id}, {xdotool, "key", "Return"}}) {
        TProceso p(orden);
        if (!termino_bien(p.Espera(30000)))
            return false;
    }
    return true;
}

// SIGTERM, SIGINT and SIGHUP after a moment without free descriptors, and
// after a signed update package that does not unpack: whatever the toolkit
// says of it goes to the daily log, no box of its own in English is ever
// shown, and the program ends by its usual exit with status 0.
TEST_F(ArranqueDelPrograma, UnaSenalAcabaSinCajaDelToolkit)
{
    SinAvisoDeAuriculares();
    TServicioLocal servicio;
    std::vector<std::string> opciones = kServicioLocalWeb;
    opciones.insert(opciones.end(), {"--version-texto", "230 230"});
    ASSERT_TRUE(servicio.Arranca(opciones)) << servicio.Salida();
    // Signed with the key this build trusts, and no zip.
    const std::string paquete = home.Escribe(home.Home() + "/voip_pralix.zip", "esto no es un zip\n");
    ASSERT_FALSE(clave_privada_de_prueba().empty()) << "built without the test key of the updater";
    ASSERT_EQ(firma_paquete({"firma", clave_privada_de_prueba(), paquete, kProductoActualizacion, "2.3.0"}), 0);
    ASSERT_EQ(servicio.Orden("web.paquete", {{"zip", paquete}, {"sig", paquete + ".sig"}})["ok"], true);

    TPantallaX x;
    ASSERT_TRUE(x.Abierta());
    const struct {
        const char* nombre;
        bool actualiza; // the version check offers an update that must be taken
        // Brings the condition about in the running program p; the log from antes on.
        std::function<void(TProceso& p, size_t antes)> provoca;
    } condiciones[] = {
        {"sin descriptores libres", false,
         [&](TProceso& p, size_t antes) {
             ASSERT_TRUE(Listo(p));
             // A dial request first, while descriptors are free: the
             // sanitizer checks the dynamic types on its path once, through
             // a pipe it could not make later.
             ASSERT_TRUE(AtiendeEstaMaquina()) << Log().substr(antes);
             // The program can open no more until the limit is raised again.
             TLimiteDescriptores sin(p.Pid(), 0);
             ASSERT_TRUE(sin.Puesto());
             // The connection waits in the listener's queue: it cannot be taken.
             const int c = prueba_tcp::conecta(8778);
             EXPECT_GE(c, 0);
             ASSERT_TRUE(espera_que(
                 [&] { return Log().find("[EXTCALL] no se pudo aceptar una conexion", antes) != std::string::npos; },
                 60000))
                 << Log().substr(antes);
             sin.Quita();
             if (c >= 0)
                 close(c);
         }},
        {"paquete que no se descomprime", true,
         [&](TProceso& p, size_t antes) {
             const std::string pregunta = "Abrimos el dialogo modal \"Atención\"";
             ASSERT_TRUE(espera_que([&] { return Log().find(pregunta, antes) != std::string::npos; },
                                    kMsNuncaLlega))
                 << Log().substr(antes);
             Window caja = 0;
             ASSERT_TRUE(espera_que([&] { return (caja = x.VentanaDe(p.Pid(), "Atención")) != 0; }, 60000));
             ASSERT_TRUE(pulsa_intro(caja));
             // The download, its check, the unpacking refused and the
             // program's own word of it; each wait ends too at a box of the
             // toolkit's own, which would stand in the way.
             const auto caja_del_toolkit = [&] {
                 for (const std::string& t : x.TitulosVistos(p.Pid()))
                     if (titulo_del_toolkit(t))
                         return true;
                 return false;
             };
             const auto dicho = [&] {
                 return Log().find("[wx] error: Can not open file", antes) != std::string::npos;
             };
             const auto segunda = [&] {
                 const size_t i = Log().find("[TActualizador] paquete verificado", antes);
                 return i != std::string::npos && Log().find(pregunta, i) != std::string::npos;
             };
             ASSERT_TRUE(espera_que([&] { return dicho() || caja_del_toolkit(); }, kMsNuncaLlega));
             EXPECT_TRUE(dicho()) << Log().substr(antes);
             ASSERT_TRUE(espera_que([&] { return segunda() || caja_del_toolkit(); }, kMsNuncaLlega));
             EXPECT_TRUE(segunda()) << Log().substr(antes);
         }},
    };
    for (const auto& c : condiciones) {
        for (int senal : {SIGTERM, SIGINT, SIGHUP}) {
            SCOPED_TRACE(std::string(c.nombre) + ", " + strsignal(senal));
            home.VersionEn(c.actualiza ? servicio.Host("version") : "127.0.0.1:1");
            home.Escribe(pref + "servicio.conf", "servidor_web = " + servicio.Host("web") +
                                                     "\ncertificado_ca = " + servicio.Ca() + "\n");
            const size_t antes = Log().size();
            auto p = Arranca(errores);
            c.provoca(*p, antes);
            p->Senal(senal);
            const int estado = p->Espera(kMsNuncaLlega);
            EXPECT_TRUE(termino_bien(estado)) << texto_estado(estado) << "\n" << Log().substr(antes);
            const std::string log = Log().substr(antes);
            EXPECT_NE(log.find("Salimos de la aplicacion (senal)"), std::string::npos) << log;
            EXPECT_NE(log.find("xxx TAplicacion::OnExit xxx"), std::string::npos) << log;
            for (const std::string& t : x.TitulosVistos(p->Pid()))
                EXPECT_FALSE(titulo_del_toolkit(t)) << "a box of the toolkit's own was shown: \"" << t << "\"";
            SinInformeDeSanitizer(errores);
        }
    }
}

// The version host's name never answers its look-up (a resolver that takes
// every query and answers none for 30 s): SIGTERM sent as the look-up
// starts ends the program at once, before the check has given up, and the
// end does not wait for the look-up, which outlives it.
TEST_F(ArranqueDelPrograma, UnaSenalNoEsperaAlNombreDeLaVersion)
{
    const std::string host = "version.pralix.example";
    home.VersionEn(host);
    SinAvisoDeAuriculares();
    constexpr int kSegundosConsulta = 30;
    const int r = en_resolutor_mudo(kSegundosConsulta, [&](int mudo) {
        auto p = Arranca(errores);
        if (!llega_consulta(mudo, kMsNuncaLlega))
            return 1;
        const auto senal = std::chrono::steady_clock::now();
        p->Senal(SIGTERM);
        const int estado = p->Espera(kMsNuncaLlega);
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - senal).count();
        fprintf(stderr, "the program ended %lld ms after SIGTERM: %s\n", static_cast<long long>(ms),
                texto_estado(estado).c_str());
        if (!termino_bien(estado))
            return 2;
        return ms < (kSegundosConsulta - 10) * 1000 ? 0 : 3;
    });
    if (sin_resolutor_mudo(r))
        GTEST_SKIP() << kSinResolutorMudo << r << ")";
    EXPECT_EQ(r, 0) << "1: no look-up reached the resolver; 2: no clean end; 3: the end waited for the look-up; "
                       "90 and up: no namespace";
    const std::string log = Log();
    const size_t salimos = log.find("Salimos de la aplicacion (senal)");
    const size_t fin_version = log.find("[HTTP] GET http://" + host + "/cgi-bin/brisanter2/apiversion");
    ASSERT_NE(salimos, std::string::npos) << final_de(log);
    EXPECT_LT(salimos, fin_version) << "the signal waited for the check\n" << final_de(log);
    EXPECT_NE(log.find("curl=42", fin_version), std::string::npos) << "the exit ends the check\n" << final_de(log);
    EXPECT_NE(log.find("xxx TAplicacion::OnExit xxx"), std::string::npos);
    SinInformeDeSanitizer(errores);
}

// ------------------------------------------- after the sign-in

constexpr char kDominios[] = "pralix.example,sip.pralix.example";

// The phone pointed at the local service (SIP on 127.0.0.1:26080 and the
// web API), with an account it signs in with at once: what it reads once
// signed in (the contacts cache and its lock) is read then.
class ArranqueConSesion : public ArranqueDelPrograma {
protected:
    void SetUp() override
    {
        ArranqueDelPrograma::SetUp();
        programa_apunta_al_servicio(home, servicio, kDominios);
    }

    void TearDown() override { servicio.Para(); }

    TServicioLocal servicio;
};

// The contacts cache and the account's lock, whatever is in their place:
// the sign-in goes on, the fault is logged, the window answers a dial
// request and the program ends on SIGTERM. A cache that is no file of ours
// is replaced by the service's list.
TEST_F(ArranqueConSesion, LaCacheYElCerrojoDeContactosRotosNoDetienen)
{
    std::string azar(288, '\0');
    ASSERT_EQ(RAND_bytes(reinterpret_cast<unsigned char*>(azar.data()), 288), 1);
    const std::string contactos(GetContactosPath().utf8_str());
    const std::string cache = contactos + "contactos_" + kUsuario + ".dat", cerrojo = contactos + kUsuario + ".lock";
    const struct {
        const char* nombre;
        const std::string& ruta;
        std::function<void(const std::string&)> prepara;
        const char* falta; // the log line of the fault; null: not one a reader tells
    } casos[] = {
        {"cache tuberia", cache, [](const std::string& r) { ASSERT_EQ(mkfifo(r.c_str(), 0600), 0); },
         "no es un fichero normal"},
        {"cache carpeta", cache, [](const std::string& r) { fs::create_directory(r); }, "no es un fichero normal"},
        {"cache enlace a /dev/zero", cache, [](const std::string& r) { fs::create_symlink("/dev/zero", r); },
         "no es un fichero normal"},
        {"cache de 10 MB", cache, [this](const std::string& r) { home.Escribe(r, std::string(10 << 20, '\x5a')); },
         nullptr},
        {"cache al azar", cache, [&](const std::string& r) { home.Escribe(r, azar); }, nullptr},
        {"cerrojo tuberia", cerrojo, [](const std::string& r) { ASSERT_EQ(mkfifo(r.c_str(), 0600), 0); },
         "no es un fichero normal"},
        {"cerrojo carpeta", cerrojo, [](const std::string& r) { fs::create_directory(r); },
         "no es un fichero normal"},
        {"cerrojo enlace a /dev/zero", cerrojo, [](const std::string& r) { fs::create_symlink("/dev/zero", r); },
         "no es un fichero normal"},
        {"cerrojo de 10 MB", cerrojo,
         [this](const std::string& r) { home.Escribe(r, std::string(10 << 20, '\x5a')); }, "mas de 64 bytes"},
        {"cerrojo al azar", cerrojo, [&](const std::string& r) { home.Escribe(r, azar); }, "mas de 64 bytes"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const wxString usuarios[3] = {kUsuario, "", ""}, passwords[3] = {kPassword, "", ""};
        TLogins().Guardar(usuarios, passwords);
        fs::create_directories(contactos);
        fs::remove_all(cache);
        fs::remove_all(cerrojo);
        c.prepara(c.ruta);
        const size_t antes = Log().size();
        auto p = Arranca(errores);
        ASSERT_TRUE(Listo(*p)) << Log().substr(antes);
        ASSERT_TRUE(EnElLog(c.ruta == cache ? "nombreFichero=" + cache : "ficheroBloqueoContactos = " + cerrojo,
                            60000))
            << Log().substr(antes);
        if (c.falta) {
            EXPECT_TRUE(EnElLog(c.ruta + ": " + c.falta)) << Log().substr(antes);
        }
        EXPECT_TRUE(AtiendeEstaMaquina()) << Log().substr(antes);
        const std::string log = Log().substr(antes);
        EXPECT_EQ(log.find(kCajaAbierta), std::string::npos) << log;
        Termina(*p);
        SinInformeDeSanitizer(errores);
    }
}

} // namespace
