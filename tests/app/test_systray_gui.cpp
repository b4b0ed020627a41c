// The main window's tray behaviour and the wake-up, in one process under Xvfb
// (no tray host there, so hiding falls back to minimising).
#include "base/log.h"
#include "base/logins.h"
#include "principal/principal.h"
#include "principal/systray.h"
#include "tests/support/espera.h"
#include "tests/support/home_temporal.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/menu.h>
#include <wx/timer.h>

#include <filesystem>

namespace {

class Bandeja : public TPruebaConHome {
protected:
    void SetUp() override
    {
        home.VersionCerrada();
        pon_nombre_base_log((home.Home() + "/DEBUG").c_str());
        // Seen before: the first start's headset advice would wait for a click.
        home.Escribe(home.Preferencias() + "info_auriculares_mostrada.dat", "\n");
        Construye();
    }
    void Construye()
    {
        principal = new TPrincipal(nullptr);
        systray = new TSystray(principal);
    }
    // The settings are read when the window is built.
    void Reconstruye()
    {
        delete systray;
        principal->Destroy();
        espera_hasta([] { return wxTopLevelWindows.IsEmpty(); }, 2000);
        Construye();
    }
    void TearDown() override
    {
        delete systray;
        principal->Destroy();
        espera_hasta([] { return wxTopLevelWindows.IsEmpty(); }, 2000);
        pon_nombre_base_log("");
    }
    std::string Log()
    {
        return lee_logs_diarios(home.Home());
    }

    TPrincipal* principal = nullptr;
    TSystray* systray = nullptr;
};

TEST_F(Bandeja, MenuRestaurarYSalir)
{
    std::unique_ptr<wxMenu> menu(systray->CreatePopupMenu());
    ASSERT_EQ(menu->GetMenuItemCount(), 2u);
    const wxMenuItemList& items = menu->GetMenuItems();
    EXPECT_EQ(items[0]->GetId(), 11001);
    EXPECT_EQ(items[0]->GetItemLabelText(), "Restaurar");
    EXPECT_EQ(items[1]->GetId(), 11003);
    EXPECT_EQ(items[1]->GetItemLabelText(), "Salir");
}

TEST_F(Bandeja, RestaurarMuestraLaVentana)
{
    principal->Iconize(true);
    principal->Hide();
    wxCommandEvent e(wxEVT_MENU, TSystray::ID_MENU_RESTAURAR);
    systray->OnRestaurar(e);
    EXPECT_TRUE(principal->IsShown());
    EXPECT_FALSE(principal->IsIconized());
    EXPECT_FALSE(systray->IsIconInstalled());
}

TEST_F(Bandeja, CerrarSinBandejaNoEscondeLaVentana)
{
    ASSERT_FALSE(wxTaskBarIcon::IsAvailable()) << "this test expects a bare X server";
    EXPECT_FALSE(principal->Close(false)); // vetoed
    espera_hasta([] { return false; }, 200);
    EXPECT_TRUE(principal->IsShown());
}

TEST_F(Bandeja, DespertarSoloConUno)
{
    principal->Hide();
    wxCommandEvent cero(wxEVT_COMMAND_ENTER, TPrincipal::ID_HILO_SOLITO);
    cero.SetInt(0);
    principal->OnThreadSolito(cero);
    EXPECT_FALSE(principal->IsShown());

    wxCommandEvent uno(wxEVT_COMMAND_ENTER, TPrincipal::ID_HILO_SOLITO);
    uno.SetInt(1);
    principal->OnThreadSolito(uno);
    EXPECT_TRUE(principal->IsShown());
    EXPECT_FALSE(principal->IsIconized());
    std::string log = Log();
    EXPECT_NE(log.find("TPrincipal::OnThreadSolito()"), std::string::npos);
    EXPECT_NE(log.find("Levantamos la GUI..."), std::string::npos);
}

TEST_F(Bandeja, SalirConLaMarcaBorraLasCuentas)
{
    const wxString usuarios[3] = {"600123123", "", ""}, passwords[3] = {"secreto", "", ""};
    TLogins().Guardar(usuarios, passwords);
    const std::string login = home.Preferencias() + "login.dat";
    ASSERT_TRUE(std::filesystem::exists(login));

    principal->Salir(); // no marker: the accounts stay
    EXPECT_TRUE(std::filesystem::exists(login));

    // Rebuilt before the accounts are stored again: a window that finds
    // "login.dat" signs in with it at once.
    std::filesystem::remove(login);
    home.Escribe(home.Preferencias() + "borrar_registro_al_salir.dat", "1\n");
    Reconstruye();
    TLogins().Guardar(usuarios, passwords);
    ASSERT_TRUE(std::filesystem::exists(login));
    principal->Salir();
    EXPECT_FALSE(std::filesystem::exists(login));
    EXPECT_NE(Log().find("borramos el registro al salir"), std::string::npos);
}

TEST_F(Bandeja, SalirDelMenuAcabaElBucle)
{
    // A safety net, so a fault shows as a failure and not as a hung test.
    bool por_tiempo = false;
    wxTimer red;
    red.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        por_tiempo = true;
        wxTheApp->ExitMainLoop();
    });
    red.StartOnce(5000);
    systray->QueueEvent(new wxCommandEvent(wxEVT_MENU, TSystray::ID_MENU_SALIR));
    wxTheApp->MainLoop();
    EXPECT_FALSE(por_tiempo);
    EXPECT_NE(Log().find("Salimos de la aplicacion (peticion del usuario, systray)"), std::string::npos);
}

} // namespace
