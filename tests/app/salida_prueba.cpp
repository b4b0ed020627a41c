// The real application object whose main window ends the program at its
// start, once the main loop runs: the transport cannot load its CA at the
// automatic sign-in, or the user refuses an update the service requires.
// Its own main(), and each test in a process of its own, since OnInit runs
// once per process.
#include "app/aplicacion.h"
#include "base/log.h"
#include "base/logins.h"
#include "base/servicio.h"
#include "tests/support/aserto_wx.h"
#include "settings/ficheros_config.h"
#include "tests/support/home_temporal.h"
#include "tests/support/servicio_local_prueba.h"
#include "tests/support/servicio_prueba.h"

#include <gtest/gtest.h>
#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>
#include <wx/init.h>
#include <wx/modalhook.h>
#include <wx/toplevel.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

// Closes the window's own boxes from inside their modal loop, as a click
// would, so that every hook (the window's list of open dialogs too) sees
// them open and close.
class CierraCajas : public wxModalDialogHook {
public:
    std::vector<wxString> vistas;
    explicit CierraCajas(int respuesta = wxID_OK) : respuesta(respuesta) { Register(); }
    ~CierraCajas() override { Unregister(); }

protected:
    // The generic box passes the hooks twice (its own ShowModal and the
    // dialog's): once is enough.
    int Enter(wxDialog* d) override
    {
        if (!abiertos.insert(d).second)
            return wxID_NONE;
        if (auto* caja = dynamic_cast<wxGenericMessageDialog*>(d)) {
            vistas.push_back(caja->GetTitle() + ": " + caja->GetMessage());
            caja->CallAfter([caja, r = respuesta] { caja->EndModal(r); });
        } else {
            ADD_FAILURE() << "unexpected dialog: " << d->GetTitle();
        }
        return wxID_NONE;
    }
    void Exit(wxDialog* d) override { abiertos.erase(d); }

private:
    const int respuesta;
    std::set<wxDialog*> abiertos;
};

std::string LogDe(const THomeTemporal& home)
{
    return lee_logs_diarios(home.Home());
}

// The start as the toolkit runs it: OnInit, the main loop until the program
// ends it, OnExit. Whether OnInit started it.
bool Arranca()
{
    if (!wxTheApp->CallOnInit())
        return false;
    wxTheApp->OnRun();
    wxTheApp->OnExit();
    return true;
}

TEST(SalidaAlArrancar, SinCertificadoCaAcabaTrasLaCaja)
{
    THomeTemporal home;
    // No CA at all: the configured one is empty.
    TServicio s = servicio_por_defecto();
    s.servidor_sip = "127.0.0.1";
    ASSERT_TRUE(s.certificado_ca.empty());
    servicio_prueba_pon(s);
    home.Escribe(home.Preferencias() + "info_auriculares_mostrada.dat", "\n");
    const wxString usuarios[3] = {"600111111", "", ""}, passwords[3] = {"clave1", "", ""};
    TLogins().Guardar(usuarios, passwords);
    pon_nombre_base_log((home.Home() + "/DEBUG").c_str());

    bool arranca = false;
    std::vector<wxString> cajas;
    {
        CierraCajas cierra;
        arranca = Arranca();
        cajas = cierra.vistas;
    }
    EXPECT_TRUE(arranca);
    ASSERT_EQ(cajas.size(), 1u);
    EXPECT_EQ(cajas[0], "ERROR: No se pudo validar el certificado SSL del cliente");
    EXPECT_TRUE(wxTopLevelWindows.IsEmpty()) << "the window is gone";
    const std::string log = LogDe(home);
    EXPECT_NE(log.find("ERROR_ZINICIAL_SSL_CTX_NO_CERT: Salimos."), std::string::npos);
    EXPECT_NE(log.find("TAplicacion::OnExit"), std::string::npos) << log;
    EXPECT_NE(log.find("Login automatico"), std::string::npos);
    EXPECT_EQ(log.find("Creamos TAuriculares"), std::string::npos) << "no headset advice";
    pon_nombre_base_log("");
}

// "No" to a required update: the program ends, no sign-in reaches the
// service, and the stored accounts go when the settings say so.
TEST(SalidaAlArrancar, NoALaActualizacionObligatoriaAcabaSinEntrar)
{
    THomeTemporal home;
    TServicioLocal servicio;
    ASSERT_TRUE(servicio.Arranca(kServicioLocalWeb)) << servicio.Salida();
    ASSERT_EQ(servicio.Orden("web.version", {{"texto", "230 221"}})["ok"], true);
    servicio_prueba_pon(servicio.Servicio());
    home.Escribe(home.Preferencias() + "info_auriculares_mostrada.dat", "\n");
    home.Escribe(home.Preferencias() + kMarcaBorrarRegistro, "1\n");
    const wxString usuarios[3] = {"600111111", "", ""}, passwords[3] = {"demo1111", "", ""};
    TLogins().Guardar(usuarios, passwords);
    ASSERT_TRUE(std::filesystem::exists(home.Preferencias() + "login.dat"));
    pon_nombre_base_log((home.Home() + "/DEBUG").c_str());

    bool arranca = false;
    std::vector<wxString> cajas;
    {
        CierraCajas cierra(wxID_NO);
        arranca = Arranca();
        cajas = cierra.vistas;
    }
    EXPECT_TRUE(arranca);
    ASSERT_EQ(cajas.size(), 1u);
    EXPECT_NE(cajas[0].Find(wxString::FromUTF8("demasiado antigua")), wxNOT_FOUND) << cajas[0];
    EXPECT_TRUE(wxTopLevelWindows.IsEmpty()) << "the window is gone";
    EXPECT_FALSE(std::filesystem::exists(home.Preferencias() + "login.dat"));
    const std::string log = LogDe(home);
    EXPECT_NE(log.find("Salimos porque no quiere actualizar"), std::string::npos) << log;
    EXPECT_NE(log.find("TAplicacion::OnExit"), std::string::npos) << log;
    EXPECT_EQ(log.find("Login automatico"), std::string::npos) << log;
    EXPECT_EQ(servicio.Orden("sip.mensajes").value("mensajes", nlohmann::json::array()).size(), 0u) << "no REGISTER";
    pon_nombre_base_log("");
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    wxApp::SetInitializerFunction(CrearAplicacion);
    if (!wxEntryStart(argc, argv))
        return 1;
    pon_aserto_wx_que_falla();
    const int r = RUN_ALL_TESTS();
    wxEntryCleanup();
    return r;
}
