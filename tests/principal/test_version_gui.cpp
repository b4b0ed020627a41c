// The version check of the window's start against the local service's
// plain-HTTP version listener: each reply and fault, what the user is asked,
// the update that "Yes" starts on the web-API host, and the window that
// works while the check waits, its automatic sign-in coming after the answer.
#include "base/logins.h"
#include "principal/fin_programa.h"
#include "principal/reglas.h"
#include "settings/ficheros_config.h"
#include "tests/principal/cajas_prueba.h"
#include "tests/principal/ventana_prueba.h"
#include "tests/support/reloj_prueba.h"
#include "tests/support/resolutor_mudo.h"
#include "tests/support/servicio_local_prueba.h"
#include "tests/support/servicio_prueba.h"
#include "tests/support/wx_prueba.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace {

using nlohmann::json;

const char kOfrecida[] = "Hay una nueva versión de Voip Pralix. ¿Desea descargar una nueva versión?";
const char kObligatoria[] = "Esta versión de Voip Pralix es demasiado antigua. ¿Desea descargar una nueva versión? "
                            "Si no lo hace, esta aplicación se cerrará.";
const char kRutaPaquete[] = "/brisanter2/private/voip_pralix/voip_pralix.zip";
constexpr time_t kAhora = 1767225600; // 2026-01-01 00:00:00 UTC

// The account the tests keep in "login.dat".
void GuardaCuenta()
{
    const wxString usuarios[3] = {"600111111", "", ""}, passwords[3] = {"clave1", "", ""};
    TLogins().Guardar(usuarios, passwords);
}

// The client's log line of the version request to host, written once it has ended.
std::string FinDeLaPeticion(const std::string& host)
{
    return "[HTTP] GET http://" + host + kRutaVersion + " -> curl=";
}

class Version : public TServicioDeSuite<TPruebaVentana> {
protected:
    static void SetUpTestSuite() { ArrancaServicio(); }
    static void TearDownTestSuite() { ParaServicio(); }

    void SetUp() override
    {
        TPruebaVentana::SetUp();
        ASSERT_TRUE(servicio && servicio->EnMarcha());
        servicio_prueba_pon(servicio->Servicio());
        AvisoVisto();
    }
    void TearDown() override
    {
        TPruebaVentana::TearDown();
        TServicio s = servicio_por_defecto();
        s.servidor_version = "127.0.0.1:1";
        servicio_prueba_pon(s);
    }

    // The service back to its start, then the reply and the fault of this case.
    static void Prepara(const std::string& texto, const json& fallo)
    {
        ASSERT_EQ(servicio->Orden("reinicia")["ok"], true);
        ASSERT_EQ(servicio->Orden("web.version", {{"texto", texto}})["ok"], true);
        if (!fallo.is_null()) {
            json f = fallo;
            f["ruta"] = "apiversion";
            ASSERT_EQ(servicio->Orden("web.fallo", f)["ok"], true) << f.dump();
        }
    }

    static json Peticiones(const std::string& ruta)
    {
        return servicio->Orden("web.peticiones", {{"ruta", ruta}})["peticiones"];
    }

    // The window over the scripted engine, with the given boxes expected in
    // order while it is built and until hasta holds (when given). The hook
    // is what wxTEST_DIALOG sets up, for a list of boxes that varies.
    template <class... Esperados>
    void ConstruyeHasta(const std::function<bool()>& hasta, const Esperados&... esperados)
    {
        auto m = std::make_unique<TMotorGuion>();
        motor = m.get();
        // The window's own list of open dialogs is kept by a hook of its
        // own; set up before ours, it never sees the boxes ours answers
        // (whose end it would not see either, and the exit would read them).
        VigilarDialogosModales();
        wxTestingModalHook gancho(__FILE__, __LINE__, __WXFUNCTION__);
        (gancho.AddExpectation(esperados), ...);
        principal = new TPrincipal(nullptr, std::move(m));
        ASSERT_TRUE(espera_arranque(principal));
        Pump(100);
        if (hasta) {
            ASSERT_TRUE(espera_hasta(hasta, 60000));
        }
        gancho.CheckUnmetExpectations();
    }
    template <class... Esperados>
    void ConstruyeCon(const Esperados&... esperados)
    {
        ConstruyeHasta(nullptr, esperados...);
    }
    // The check again on the window built, until it has answered.
    void Comprueba()
    {
        principal->ComprobarVersion();
        ASSERT_TRUE(espera_arranque(principal));
    }
};

enum class Caja { ninguna, ofrecida, obligatoria };

TEST_F(Version, CadaRespuestaDaSuPregunta)
{
    // The latest and the minimum of each reply, against our 2.2.0.
    const std::string largo = std::string(4095, '9') + " 999";
    struct {
        const char* caso;
        std::string texto;
        json fallo;
        Caja caja;
    } casos[] = {
        {"la misma version", "220 220", nullptr, Caja::ninguna},
        {"una nueva", "221 200", nullptr, Caja::ofrecida},
        {"esta es demasiado antigua", "230 221", nullptr, Caja::obligatoria},
        {"minima con cuatro cifras", "2201 2201", nullptr, Caja::obligatoria},
        {"minima sin cifras", "2201 x", nullptr, Caja::ofrecida},
        {"empieza en blanco: minima 2.2.1", " 221", nullptr, Caja::obligatoria},
        {"sin blanco", "220", nullptr, Caja::ninguna},
        {"sin cifras", "abc def", nullptr, Caja::ninguna},
        {"el blanco pasa de los 4095 bytes", largo, nullptr, Caja::ninguna},
        {"redireccion 301", "230 221",
         {{"tipo", "literal"}, {"estado", 301}, {"cuerpo", "<html><h1>301 Moved Permanently</h1></html>"}},
         Caja::ninguna},
        {"pagina de redireccion con 200", "230 221",
         {{"tipo", "literal"}, {"cuerpo", "230 221 301 Moved Permanently"}}, Caja::ninguna},
        {"500", "230 221", {{"tipo", "500"}}, Caja::ninguna},
        {"respuesta cortada", "230 221", {{"tipo", "corte"}}, Caja::ninguna},
    };
    // One window for the table: the check it runs at its start, run again
    // for each reply (the other tests here see it run by the start itself).
    Prepara("220 220", nullptr);
    ConstruyeCon();
    ASSERT_NE(principal, nullptr);
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        Prepara(c.texto, c.fallo);
        std::vector<TCajaVista> vistas;
        VigilarDialogosModales();
        if (c.caja == Caja::ninguna) {
            SIN_DIALOGOS(Comprueba());
        } else {
            wxTEST_DIALOG(Comprueba(), RespondeCaja(wxID_NO, &vistas));
        }
        EXPECT_EQ(principal->Control().versiones_ok, c.caja != Caja::obligatoria);
        if (c.caja != Caja::ninguna) {
            ASSERT_EQ(vistas.size(), 1u);
            EXPECT_EQ(vistas[0].titulo, "Atención");
            const bool obligatoria = c.caja == Caja::obligatoria;
            EXPECT_EQ(vistas[0].texto, obligatoria ? kObligatoria : kOfrecida);
            EXPECT_TRUE(vistas[0].estilo & wxYES_NO);
            // "Yes" is the default of the required update only.
            EXPECT_EQ((vistas[0].estilo & wxNO_DEFAULT) != 0, !obligatoria);
        }
        EXPECT_EQ(Peticiones(kRutaPaquete).size(), 0u) << "no update without a yes";
    }
}

TEST_F(Version, LaPeticionEsUnGetConSuCabecera)
{
    Prepara("220 220", nullptr);
    ConstruyeCon();
    const json p = Peticiones("/cgi-bin/brisanter2/apiversion");
    ASSERT_EQ(p.size(), 1u) << p.dump();
    EXPECT_EQ(p[0]["oyente"], "version");
    EXPECT_EQ(p[0]["metodo"], "GET");
    EXPECT_EQ(p[0]["ruta"].get<std::string>() + "?" + p[0]["consulta"].get<std::string>(), kRutaVersion);
    std::string tipo;
    for (const auto& c : p[0]["cabeceras"])
        if (c[0] == "Content-type")
            tipo = c[1];
    EXPECT_EQ(tipo, "text/plain; charset=utf-8") << p[0]["cabeceras"].dump();
}

// "Yes" opens the updater on the package of the web-API host, with the time:
// the service sees that download, which fails here (no package is served).
TEST_F(Version, SiAbreElActualizadorConElPaqueteDeAhora)
{
    const std::string firma = home.Escribe(home.Home() + "/paquete.sig", "firma\n");
    for (const char* texto : {"221 200", "230 221"}) {
        SCOPED_TRACE(texto);
        Prepara(texto, nullptr);
        ASSERT_EQ(servicio->Orden("web.paquete", {{"zip", home.Home() + "/no_hay.zip"}, {"sig", firma}})["ok"],
                  true);
        TRelojPrueba reloj(static_cast<int64_t>(kAhora) * 1000);
        std::vector<TCajaVista> vistas, fallos;
        ConstruyeHasta([&] { return !fallos.empty(); }, RespondeCaja(wxID_YES, &vistas),
                       Responde<wxMessageDialog>(wxID_OK, &fallos));
        ASSERT_EQ(vistas.size(), 1u);
        EXPECT_TRUE(principal->Control().versiones_ok);
        EXPECT_TRUE(principal->IsShown());
        EXPECT_NE(Log().find("TPrincipal::Actualizar()"), std::string::npos) << Log();
        const json p = Peticiones(kRutaPaquete);
        ASSERT_EQ(p.size(), 1u) << p.dump();
        EXPECT_EQ(p[0]["oyente"], "web");
        EXPECT_EQ(p[0]["consulta"], "t=" + std::to_string(kAhora));
        EXPECT_NE(Log().find("[TActualizador] descargamos https://" + servicio->Host("web") + kRutaPaquete +
                             "?t=" + std::to_string(kAhora) + " en "),
                  std::string::npos)
            << Log();
        ASSERT_EQ(fallos.size(), 1u);
        EXPECT_EQ(fallos[0].texto, "Error al descargar el fichero");
        Destruye();
    }
}

// Refusing a required update: the flag the tick ends the program by, the
// exit, and the stored accounts gone when the settings say so.
TEST_F(Version, NoALaObligatoriaSaleYBorraElRegistro)
{
    Prepara("230 221", nullptr);
    home.Escribe(Preferencia(kMarcaBorrarRegistro), "1\n");
    GuardaCuenta();
    ASSERT_TRUE(std::filesystem::exists(Preferencia("login.dat")));
    std::vector<TCajaVista> vistas;
    ConstruyeCon(RespondeCaja(wxID_NO, &vistas));
    ASSERT_EQ(vistas.size(), 1u);
    EXPECT_EQ(vistas[0].texto, kObligatoria);
    EXPECT_FALSE(principal->Control().versiones_ok);
    const std::string log = Log();
    EXPECT_NE(log.find("Avisamos de que la version 2.2.0 < version minima 2.2.1"), std::string::npos) << log;
    EXPECT_LT(log.find("Salimos porque no quiere actualizar"), log.find("TPrincipal::Salir()")) << log;
    EXPECT_FALSE(std::filesystem::exists(Preferencia("login.dat")));
    EXPECT_EQ(log.find("Login automatico"), std::string::npos) << "nothing left to sign in with";
    EXPECT_EQ(Peticiones(kRutaPaquete).size(), 0u);
}

// The whole request is bounded by 10 s, connection included: a reply held
// past them (up to 60 s), which would require an update, is given up and the
// start goes on while the service still holds it. The window is up all the
// while, and the stored account signs in once the check has been given up.
TEST_F(Version, UnaRespuestaTardiaSeAbandonaALosDiezSegundos)
{
    Prepara("230 221", {{"tipo", "retraso"}, {"retenida", true}, {"segundos", 60}});
    GuardaCuenta();
    const auto antes = std::chrono::steady_clock::now();
    ConstruyeCon();
    const auto segundos =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - antes).count();
    EXPECT_GE(segundos, 9) << "the reply was waited for up to the limit";
    EXPECT_TRUE(principal->IsShown());
    EXPECT_TRUE(principal->Control().versiones_ok);
    EXPECT_NE(Log().find("curl=28"), std::string::npos) << "a time-out\n" << Log();
    EXPECT_EQ(motor->entradas.size(), 1u) << "the stored account signs in after the check";
    EXPECT_EQ(servicio->Retenidas(), 1u) << "the reply came first";
    EXPECT_TRUE(servicio->Suelta());
}

// While the reply is on its way the window is up and nobody signs in; the
// answer then asks what it asks, and only then do the stored accounts sign
// in, or, a required update refused, the program ends with no sign-in at all.
TEST_F(Version, LaEntradaAutomaticaEsperaALaRespuesta)
{
    const std::string host = servicio->Host("version");
    struct {
        const char* caso;
        const char* texto;
        int respuesta; // to the question; 0: none asked
        bool descarga; // "Yes" starts the download, which fails here
        bool entra;
    } casos[] = {
        {"sin actualizacion", "220 220", 0, false, true},
        {"ofrecida y rechazada", "221 200", wxID_NO, false, true},
        {"ofrecida y aceptada", "221 200", wxID_YES, true, true},
        {"obligatoria y aceptada", "230 221", wxID_YES, true, true},
        {"obligatoria y rechazada", "230 221", wxID_NO, false, false},
    };
    GuardaCuenta();
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        Prepara(c.texto, {{"tipo", "retraso"}, {"retenida", true}, {"segundos", 60}});
        const size_t desde = Log().size();
        std::vector<TCajaVista> vistas, fallos;
        VigilarDialogosModales();
        {
            const RespondeCaja pregunta(c.respuesta, &vistas);
            const Responde<wxMessageDialog> descarga(wxID_OK, &fallos);
            wxTestingModalHook gancho(__FILE__, __LINE__, __WXFUNCTION__);
            if (c.respuesta)
                gancho.AddExpectation(pregunta);
            if (c.descarga)
                gancho.AddExpectation(descarga);
            auto m = std::make_unique<TMotorGuion>();
            motor = m.get();
            principal = new TPrincipal(nullptr, std::move(m));
            ASSERT_TRUE(espera_hasta([] { return servicio->Retenidas() == 1; }, 30000));
            EXPECT_TRUE(principal->IsShown());
            EXPECT_TRUE(motor->entradas.empty()) << "signed in before the check's answer";
            EXPECT_EQ(Log().find("Login automatico", desde), std::string::npos);
            EXPECT_EQ(Log().find(FinDeLaPeticion(host), desde), std::string::npos) << "the check was given up";

            ASSERT_TRUE(servicio->Suelta());
            ASSERT_TRUE(espera_arranque(principal));
            if (c.descarga) {
                ASSERT_TRUE(espera_hasta([&] { return !fallos.empty(); }, 60000));
            }
            gancho.CheckUnmetExpectations();
        }
        EXPECT_EQ(vistas.size(), c.respuesta ? 1u : 0u);
        EXPECT_EQ(principal->Control().versiones_ok, c.entra);
        const std::string log = Log().substr(desde);
        if (c.entra) {
            ASSERT_EQ(motor->entradas.size(), 1u);
            EXPECT_EQ(motor->entradas[0].usuario[1], "600111111");
            EXPECT_LT(log.find(FinDeLaPeticion(host) + "0 estado=200"), log.find("Login automatico")) << log;
        } else {
            EXPECT_TRUE(salida_pedida());
            EXPECT_TRUE(motor->entradas.empty()) << "no REGISTER may leave";
            EXPECT_FALSE(principal->TemporizadorPrincipal().IsRunning());
            EXPECT_EQ(log.find("Login automatico"), std::string::npos) << log;
            EXPECT_NE(log.find("Salimos porque no quiere actualizar"), std::string::npos) << log;
        }
        Destruye();
    }
}

// Nothing listens: refused at once, no box; the stored account signs in after it.
TEST_F(Version, SinServicioNoHayPregunta)
{
    TServicio s = servicio->Servicio();
    s.servidor_version = "127.0.0.1:1";
    servicio_prueba_pon(s);
    GuardaCuenta();
    ConstruyeCon();
    EXPECT_TRUE(principal->IsShown());
    EXPECT_TRUE(principal->Control().versiones_ok);
    const std::string log = Log();
    EXPECT_LT(log.find(FinDeLaPeticion("127.0.0.1:1") + "7"), log.find("Login automatico")) << log;
    EXPECT_EQ(motor->entradas.size(), 1u);
}

// A version host whose name the resolver never answers: the window's start,
// its tick and its automatic sign-in do not wait for the look-up. The tests
// below run inside such a resolver, in a process of their own; its time-out
// is past the check's own 10 s, which end the look-up's wait.
TEST_F(Version, ConUnResolutorQueNoContesta)
{
    const int r = pruebas_en_resolutor_mudo("VersionSinNombre.DISABLED_*", 30);
    if (sin_resolutor_mudo(r))
        GTEST_SKIP() << kSinResolutorMudo << r << ")";
    EXPECT_EQ(r, 0) << "1: a test failed (its output is above); 90 and up: no namespace";
}

constexpr char kHostSinNombre[] = "version.pralix.example";

class VersionSinNombre : public TPruebaVentana {
protected:
    void SetUp() override
    {
        TPruebaVentana::SetUp();
        TServicio s = servicio_por_defecto();
        s.servidor_version = kHostSinNombre;
        servicio_prueba_pon(s);
        AvisoVisto();
    }
    void TearDown() override
    {
        TPruebaVentana::TearDown();
        servicio_prueba_pon(servicio_por_defecto());
    }
    // The window, built with no box expected; the look-up still runs when
    // the constructor returns.
    void Construye()
    {
        auto m = std::make_unique<TMotorGuion>();
        motor = m.get();
        principal = new TPrincipal(nullptr, std::move(m));
        EXPECT_EQ(Log().find(FinDeLaPeticion(kHostSinNombre)), std::string::npos)
            << "the window's start waited for the look-up";
        EXPECT_TRUE(principal->IsShown());
    }
    bool CompruebaTerminada(int ms = 60000)
    {
        return espera_hasta([&] { return Log().find(FinDeLaPeticion(kHostSinNombre)) != std::string::npos; }, ms);
    }
};

// A sign-in while the name is looked up: the window's tick runs on time all
// through the look-up (its typical lateness within 50 ms, none held for
// the look-up), and the check's failure brings no second sign-in.
TEST_F(VersionSinNombre, DISABLED_ElTickNoEsperaAlNombre)
{
    SIN_DIALOGOS({
        Construye();
        principal->usuario1->SetValue("600111111");
        principal->password1->SetValue("clave1");
        Click(principal->botonRegistrar);
        ASSERT_EQ(motor->entradas.size(), 1u);
        ASSERT_TRUE(CompruebaTerminada());
        const auto fin = std::chrono::steady_clock::now();
        // The lateness of each tick against its period, during the look-up.
        // The first period holds the sign-in and the window's first drawing,
        // not the check's; what a loaded machine adds here and there is told
        // apart from a look-up on the window's thread (the check's 10 s) by
        // the bound of the worst.
        std::vector<long> retrasos;
        std::string huecos;
        const auto& t = motor->instantes_tick;
        for (size_t i = 2; i < t.size() && t[i] < fin; i++) {
            const long ms = std::chrono::duration_cast<std::chrono::milliseconds>(t[i] - t[i - 1]).count();
            retrasos.push_back(std::max(0L, ms - 250));
            huecos += " " + std::to_string(ms);
        }
        ASSERT_GE(retrasos.size(), 4u) << "the tick did not run during the look-up";
        std::sort(retrasos.begin(), retrasos.end());
        EXPECT_LE(retrasos[retrasos.size() / 2], 50) << "ms between ticks:" << huecos;
        EXPECT_LT(retrasos.back(), 1000) << "ms between ticks:" << huecos;
        ASSERT_TRUE(espera_arranque(principal));
        Pump(100);
    });
    EXPECT_EQ(motor->entradas.size(), 1u) << "the stored accounts do not replace a sign-in already made";
    EXPECT_TRUE(principal->Control().versiones_ok);
    EXPECT_NE(Log().find(FinDeLaPeticion(kHostSinNombre) + "28"), std::string::npos) << Log();
}

// The stored account signs in once the look-up has failed, not before.
TEST_F(VersionSinNombre, DISABLED_EntraTrasElFalloDelNombre)
{
    GuardaCuenta();
    SIN_DIALOGOS({
        Construye();
        EXPECT_TRUE(motor->entradas.empty()) << "signed in before the check's answer";
        ASSERT_TRUE(espera_hasta([&] { return !motor->entradas.empty(); }, 60000));
    });
    ASSERT_EQ(motor->entradas.size(), 1u);
    EXPECT_EQ(motor->entradas[0].usuario[1], "600111111");
    const std::string log = Log();
    EXPECT_LT(log.find(FinDeLaPeticion(kHostSinNombre) + "28"), log.find("Login automatico")) << log;
}

} // namespace
