// Keys after "Escuchar" as a desktop user meets it: openbox manages the
// test's X server, the voicemail comes from the local service, and the
// desktop's own opener hands the message to a player (a stand-in xdg-open
// on PATH that notes what it was given). At each step of what follows the
// click (the download running, the player started, the list read again, a
// later reply rebuilding it) the dial keys reach the phone.
#include "base/rutas.h"
#include "principal/escritorio.h"
#include "principal/lineas.h"
#include "tests/principal/ventana_prueba.h"
#include "tests/support/pantalla_prueba.h"
#include "tests/support/servicio_local_prueba.h"
#include "tests/support/servicio_prueba.h"
#include "webservices/buzon.h"
#include "webservices/web_comun.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using nlohmann::json;

const char* const kAna = "600111111";
const char* const kAnaClave = "clave1";

json mensaje(const std::string& fichero)
{
    return {{"fecha", "01/06/2024"}, {"hora", "10:20:30"}, {"duracion", "00:00:42"}, {"bytes", 2048},
            {"llamante", "600999001"}, {"nombre_llamante", "Carla"}, {"llamado", kAna},
            {"fichero", fichero},      {"escuchado", false}};
}

json cuentas()
{
    return {{kAna, {{"password", kAnaClave}, {"buzon", {mensaje("m1.mp3"), mensaje("m2.mp3"), mensaje("m3.mp3")}}}}};
}

// Where the toolkit and GTK hold the keyboard focus, for a failure's message.
std::string foco(wxTopLevelWindow* marco)
{
    wxWindow* w = wxWindow::FindFocus();
    std::string r = "wx: ";
    r += w ? wxString(w->GetClassInfo()->GetClassName()).utf8_string() +
                 (w->IsEnabled() ? "" : " (disabled)") + (w->IsShownOnScreen() ? "" : " (hidden)")
           : "nothing";
    using TFoco = void* (*)(void*);
    using TNombre = const char* (*)(void*);
    static const auto de_ventana = reinterpret_cast<TFoco>(dlsym(RTLD_DEFAULT, "gtk_window_get_focus"));
    static const auto nombre = reinterpret_cast<TNombre>(dlsym(RTLD_DEFAULT, "gtk_widget_get_name"));
    void* g = de_ventana && marco ? de_ventana(marco->GetHandle()) : nullptr;
    r += ", GTK: ";
    r += g ? (nombre ? nombre(g) : "a widget") : "nothing";
    r += marco && marco->IsActive() ? ", active" : ", not active";
    return r;
}

class TeclasBuzonGestor : public TServicioDeSuite<TPruebaVentanaLimpia> {
protected:
    static void SetUpTestSuite() { ArrancaServicio(cuentas()); }
    static void TearDownTestSuite() { ParaServicio(); }
    void SetUp() override
    {
        TServicioDeSuite<TPruebaVentanaLimpia>::SetUp();
        // As the application sends them: idle events only to the windows
        // that ask for them.
        wxIdleEvent::SetMode(wxIDLE_PROCESS_SPECIFIED);
        ASSERT_TRUE(servicio && servicio->EnMarcha());
        ASSERT_EQ(servicio->Orden("reinicia")["ok"], true);
        rutas_olvida();
        TServicio s = servicio->Servicio();
        s.servidor_version = kServicioVersionCerrado;
        servicio_prueba_pon(s);
        buzon_olvida_descarga();
        // The player: the desktop's opener finds it and hands it the file.
        carpeta = home.Home() + "/reproductor";
        std::filesystem::create_directories(carpeta);
        const std::string xdg = carpeta + "/xdg-open";
        // It plays on for a while, as a player does, and xdg-open with it.
        home.Escribe(xdg, "#!/bin/sh\necho \"$1\" >> \"$(dirname \"$0\")/abiertos\"\nsleep 8\nexit 0\n");
        chmod(xdg.c_str(), 0755);
        const char* antes = getenv("PATH");
        path = antes ? antes : "/usr/bin:/bin";
        setenv("PATH", (carpeta + ":" + path).c_str(), 1);
    }
    void TearDown() override
    {
        TServicioDeSuite<TPruebaVentanaLimpia>::TearDown();
        wxIdleEvent::SetMode(wxIDLE_PROCESS_ALL);
        setenv("PATH", path.c_str(), 1);
        buzon_olvida_descarga();
        servicio_prueba_pon(servicio_por_defecto());
    }

    // The window over the desktop's opener, Ana signed in as the sign-in
    // leaves her, her voicemail read and its page in front.
    void Ventana(bool accesible)
    {
        if (accesible)
            home.Escribe(Preferencia("accesibilidad.dat"), "1\n");
        auto m = std::make_unique<TMotorGuion>();
        motor = m.get();
        SIN_DIALOGOS({
            principal = new TPrincipal(nullptr, std::move(m), CrearNavegadorEscritorio());
            ASSERT_TRUE(espera_arranque(principal));
            Pump(200);
        });
        CopiarCampo(usuario_voip[1], kAna);
        CopiarCampo(password_voip[1], kAnaClave);
        CopiarCampo(usuario_registrado[1], kAna);
        registrado_ok[1] = 1;
        for (int k = 1; k <= NUM_LINEAS; k++) {
            LimpiarLinea(k);
            linea_a_usuario[k] = 1;
        }
        principal->HabilitarPaginas();
        principal->LeerBuzones(1, kAna, kAnaClave);
        EsperaLecturas();
        muestra(principal);
        principal->notebookPrincipal->SetSelection(3);
        ASSERT_TRUE(espera_hasta([this] { return principal->lista_buzon[1]->DameNumero() == 3; }, 5000));
        ASSERT_TRUE(espera_hasta([this] { return principal->lista_buzon_acc[1]->DameNumero() == 3; }, 5000));
        principal->lista_buzon[1]->Refresh();
        Pump(300);
    }
    bool Leyendo() const
    {
        const TEstadoWeb& w = principal->web;
        return w.buzones.leyendo[1] || w.acciones_buzon.leyendo[1];
    }
    void EsperaLecturas()
    {
        ASSERT_TRUE(espera_hasta([this] { return !Leyendo(); }, 30000));
        Pump(50);
    }
    // "Escuchar" as the user gives it: the green icon of the first row, or
    // in the plain list a double click on it.
    void Escucha(bool accesible)
    {
        wxUIActionSimulator simulador;
        if (accesible) {
            wxWindow* lista = principal->lista_buzon_acc[1];
            const wxPoint punto = lista->GetScreenPosition() + wxPoint(30, 8);
            simulador.MouseMove(punto);
            espera_hasta([&] { return wxGetMousePosition() == punto; }, 2000);
            simulador.MouseDblClick();
            // A chosen row of the plain list takes Enter as its own double
            // click (the toolkit's list does that before any key handler):
            // the choice is undone once the click has taken effect.
            espera_hasta([this] { return Leyendo(); }, 5000);
            principal->lista_buzon_acc[1]->DeselectAll();
            return;
        }
        const wxPoint icono = PuntoDeColor(principal->lista_buzon[1], wxColour(46, 160, 67));
        ASSERT_NE(icono, wxDefaultPosition);
        ClicEn(icono + wxPoint(3, 3));
    }
    size_t Abiertos() const
    {
        const std::string a = lee_fichero(carpeta + "/abiertos");
        return static_cast<size_t>(std::count(a.begin(), a.end(), '\n'));
    }

    std::string carpeta, path;
};

} // namespace

// At each step after "Escuchar" (the request running, the player started,
// the list read again, the list rebuilt by a later reply), in both views,
// and at each of several listens in a row: digits show, Backspace takes one,
// Enter dials, Escape hangs up.
TEST_F(TeclasBuzonGestor, LasTeclasLleganEnCadaPasoTrasEscuchar)
{
    for (const bool accesible : {false, true}) {
        SCOPED_TRACE(accesible ? "accessible view" : "picture view");
        Destruye();
        Ventana(accesible);
        ASSERT_FALSE(HasFatalFailure());
        for (int vez = 1; vez <= 3; vez++) {
            SCOPED_TRACE("listen " + std::to_string(vez));
            buzon_olvida_descarga();
            const size_t abiertos = Abiertos();
            Escucha(accesible);
            ASSERT_FALSE(HasFatalFailure());
            {
                SCOPED_TRACE("the request running");
                ASSERT_TRUE(espera_hasta([&] { return Leyendo() || Abiertos() > abiertos; }, 5000));
                TeclasAlTelefono(principal, motor);
            }
            {
                SCOPED_TRACE("the player started, the list read again");
                ASSERT_TRUE(espera_hasta([&] { return Abiertos() > abiertos; }, 20000)) << "the player never started";
                EsperaLecturas();
                const std::string dados = lee_fichero(carpeta + "/abiertos");
                EXPECT_EQ(dados.substr(dados.rfind('\n', dados.size() - 2) + 1), buzon_ruta_descarga() + "\n");
                Pump(200);
                TeclasAlTelefono(principal, motor);
                EXPECT_FALSE(HasFailure()) << foco(principal);
            }
            {
                SCOPED_TRACE("the list rebuilt by a later reply");
                principal->web.buzones.ultima_lectura[1] = 0;
                principal->LeerBuzones(1, kAna, kAnaClave);
                EsperaLecturas();
                Pump(200);
                TeclasAlTelefono(principal, motor);
                EXPECT_FALSE(HasFailure()) << foco(principal);
            }
        }
    }
}
