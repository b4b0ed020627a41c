// The real application object, started in this process under Xvfb with a
// private HOME, for what only it can show without waiting five minutes.
#include "app/aplicacion.h"
#include "base/log.h"
#include "base/rutas.h"
#include "tests/support/aserto_wx.h"
#include "tests/support/home_temporal.h"
#include "tests/support/proceso.h"
#include "tests/support/cliente_tcp.h"

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/panel.h>

#include <cstring>
#include <functional>
#include <filesystem>
#include <thread>

namespace {

std::string fichero_puerto()
{
    return std::string(GetPreferencesPath().utf8_str()) + "voip_pralix.puerto";
}

TEST(Aplicacion, SinFicheroDePuertoArrancaOtraGuardia)
{
    const std::string fichero = fichero_puerto();
    ASSERT_TRUE(espera_que([&] { return prueba_tcp::acepta(prueba_tcp::puerto_de_fichero(fichero)); }, 30000));
    const int viejo = prueba_tcp::puerto_de_fichero(fichero);

    std::filesystem::remove(fichero);
    wxTimer reloj;
    wxTimerEvent e(reloj);
    wxGetApp().OnRevisarSolito(e);
    ASSERT_TRUE(espera_que([&] { return prueba_tcp::acepta(prueba_tcp::puerto_de_fichero(fichero)); }, 30000));
    EXPECT_NE(prueba_tcp::puerto_de_fichero(fichero), viejo);
}

// A panel that asks for idle events and counts them.
class TPanelReposo : public wxPanel {
public:
    explicit TPanelReposo(wxWindow* padre) : wxPanel(padre)
    {
        SetExtraStyle(GetExtraStyle() | wxWS_EX_PROCESS_IDLE);
        Bind(wxEVT_IDLE, [this](wxIdleEvent&) { veces++; });
    }
    int veces = 0;
};

// The idle pass after each wake-up reaches the shown windows that ask for
// it, and a hidden one as soon as it is shown; the hidden ones cost nothing.
TEST(Aplicacion, ElReposoSoloRecorreLasVentanasMostradas)
{
    auto* marco = new wxFrame(nullptr, wxID_ANY, "reposo");
    auto* visible = new TPanelReposo(marco);
    auto* contenedor = new wxPanel(marco);
    auto* bajo_oculto = new TPanelReposo(contenedor);
    auto* oculto = new TPanelReposo(marco);
    oculto->Hide();
    contenedor->Hide();
    auto* dialogo = new wxDialog(marco, wxID_ANY, "oculto");
    auto* en_dialogo = new TPanelReposo(dialogo);
    marco->Show();

    // Whether each panel has its idle event after the change: the toolkit may
    // run a pass of its own inside a show, so the counts only tell yes or no.
    TPanelReposo* const paneles[] = {visible, oculto, bajo_oculto, en_dialogo};
    struct TCaso {
        const char* tras;
        std::function<void()> cambio;
        bool recibe[4];
    };
    const TCaso casos[] = {
        {"nada", [] {}, {true, false, false, false}},
        {"el panel mostrado", [&] { oculto->Show(); }, {true, true, false, false}},
        {"su contenedor mostrado", [&] { contenedor->Show(); }, {true, true, true, false}},
        {"el dialogo mostrado", [&] { dialogo->Show(); }, {true, true, true, true}},
        {"el dialogo oculto otra vez", [&] { dialogo->Hide(); }, {true, true, true, false}},
    };
    for (const TCaso& c : casos) {
        SCOPED_TRACE(c.tras);
        c.cambio();
        int antes[4];
        for (int i = 0; i < 4; i++)
            antes[i] = paneles[i]->veces;
        wxTheApp->ProcessIdle();
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(paneles[i]->veces > antes[i], c.recibe[i]) << "panel " << i;
    }
    marco->Destroy();
}

// Counts the boxes asked for and shows none.
class TCuentaCajas : public wxModalDialogHook {
public:
    int vistas = 0;

protected:
    int Enter(wxDialog*) override
    {
        vistas++;
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}
};

// The toolkit's own errors (a file it cannot open with descriptors short, an
// archive it cannot read) reach the daily log and open no box of its own,
// from this thread or from another.
TEST(Aplicacion, LosMensajesDelToolkitVanAlLogSinCaja)
{
    char plantilla[] = "/tmp/pralix-log-XXXXXX";
    ASSERT_NE(mkdtemp(plantilla), nullptr);
    const std::string carpeta = plantilla;
    pon_nombre_base_log((carpeta + "/DEBUG").c_str());
    TCuentaCajas cajas;
    cajas.Register();
    wxLogError("can't open file '%s' (error 24: Too many open files)", "nofoto.png");
    std::thread([] { wxLogError("Can not open file '%s'.", "voip_pralix.zip"); }).join();
    // The other thread's message is shown at the next flush on this one.
    wxLog::FlushActive();
    cajas.Unregister();
    const std::string log = lee_logs_diarios(carpeta);
    pon_nombre_base_log("");
    std::filesystem::remove_all(carpeta);
    EXPECT_EQ(cajas.vistas, 0);
    EXPECT_NE(log.find("[wx] error: can't open file 'nofoto.png' (error 24"), std::string::npos) << log;
    EXPECT_NE(log.find("[wx] error: Can not open file 'voip_pralix.zip'."), std::string::npos) << log;
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();

    THomeTemporal home;
    home.VersionCerrada();
    // Seen before: the first start's headset advice would wait for a click.
    home.Escribe(home.Preferencias() + "info_auriculares_mostrada.dat", "\n");
    wxApp::SetInitializerFunction(CrearAplicacion);
    if (!wxEntryStart(argc, argv))
        return 1;
    pon_aserto_wx_que_falla();
    if (!wxTheApp->CallOnInit()) {
        fprintf(stderr, "the application did not start\n");
        return 1;
    }
    int r = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return r;
}
