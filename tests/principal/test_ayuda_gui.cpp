// The help menu and the support entry of the real window: the pages it
// opens (through a recording opener), the addresses and start-up boxes, and
// the support dialog with its key check and hidden access code.
#include "base/rutas.h"
#include "principal/dialogo_soporte.h"
#include "principal/dialogos.h"
#include "principal/lineas.h"
#include "settings/configuracion.h"
#include "tests/principal/cajas_prueba.h"
#include "tests/principal/ventana_prueba.h"
#include "tests/support/servicio_prueba.h"
#include "tests/support/texto_prueba.h"

#include <unistd.h>
#include <wx/app.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>

namespace {

namespace fs = std::filesystem;

const char kCodigo[] = "*7700112*"; // the access code of these tests' configuration

// Every address the window asks the desktop to open.
class TNavegadorGrabador final : public INavegador {
public:
    explicit TNavegadorGrabador(std::vector<std::string>* abiertas) : abiertas(abiertas) {}
    bool Abrir(const std::string& direccion, std::function<void()>) override
    {
        abiertas->push_back(direccion);
        return true;
    }

private:
    std::vector<std::string>* abiertas;
};

int IdMenu(TPrincipal* p, const char* menu, const char* item)
{
    return p->GetMenuBar()->FindMenuItem(wxString::FromUTF8(menu), wxString::FromUTF8(item));
}

void Menu(TPrincipal* p, const char* menu, const char* item)
{
    const int id = IdMenu(p, menu, item);
    ASSERT_NE(id, wxNOT_FOUND) << item;
    wxCommandEvent e(wxEVT_MENU, id);
    e.SetEventObject(p);
    p->ProcessWindowEvent(e);
}

// The support dialog as the user meets it: the ID it shows is noted, then
// the key is typed and "OK" pressed, or the close box used.
class Teclea : public wxExpectModalBase<TDialogSoporte, Teclea> {
public:
    Teclea(std::string clave, bool cerrar, std::string* id_visto = nullptr)
        : clave(std::move(clave)), cerrar(cerrar), id_visto(id_visto)
    {
    }

protected:
    int OnInvoked(TDialogSoporte* d) const override
    {
        if (id_visto)
            *id_visto = std::string(d->id->GetValue().utf8_str());
        d->SetReturnCode(0);
        d->Show();
        if (cerrar) {
            d->Close();
        } else {
            d->clave->SetValue(wxString::FromUTF8(clave));
            Click(d->ok);
        }
        const int r = d->GetReturnCode();
        d->Hide();
        return r;
    }

private:
    std::string clave;
    bool cerrar;
    std::string* id_visto;
};

class Ayuda : public TPruebaVentanaLimpia {
protected:
    void SetUp() override
    {
        TPruebaVentanaLimpia::SetUp();
        ConCodigo(kCodigo);
    }
    void TearDown() override
    {
        TPruebaVentanaLimpia::TearDown();
        ConCodigo("");
    }

    static void ConCodigo(const std::string& codigo)
    {
        TServicio s = servicio_por_defecto();
        s.servidor_version = "127.0.0.1:1";
        s.codigo_acceso_soporte = codigo;
        servicio_prueba_pon(s);
    }

    void ConstruyeConNavegador()
    {
        auto m = std::make_unique<TMotorGuion>();
        motor = m.get();
        SIN_DIALOGOS({
            principal = new TPrincipal(nullptr, std::move(m), std::make_unique<TNavegadorGrabador>(&abiertas));
            ASSERT_TRUE(espera_arranque(principal));
            Pump(200);
        });
    }

    // The support dialog shown by itself: its result.
    int Soporte(const Teclea& teclea)
    {
        TDialogSoporte* d = TDialogSoporte::DameInstancia(principal);
        int r = 0;
        wxTEST_DIALOG(r = d->Mostrar(), teclea);
        return r;
    }

    std::vector<std::string> abiertas;
};

TEST_F(Ayuda, PaginasDeLaMarcaDeLasCuentas)
{
    ConstruyeConNavegador();
    const std::string brisanter = "https://" + servicio().web_brisanter;
    const std::string tarvolintesk = "https://" + servicio().web_tarvolintesk;
    struct {
        int cual[4];
        const std::string& sitio;
    } casos[] = {
        {{0, 0, 1, 0}, brisanter},
        {{0, 2, 2, 1}, brisanter},
        {{0, 2, 0, 2}, tarvolintesk},
        {{0, 0, 0, 0}, tarvolintesk},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::to_string(c.cual[1]) + std::to_string(c.cual[2]) + std::to_string(c.cual[3]));
        std::copy(c.cual, c.cual + 4, motor->cual);
        abiertas.clear();
        SIN_DIALOGOS({
            Menu(principal, "Ayuda", "Wiki (Ayuda)");
            Menu(principal, "Ayuda", "Wiki API de Voip Pralix");
        });
        ASSERT_EQ(abiertas.size(), 2u);
        EXPECT_EQ(abiertas[0], c.sitio + "/wiki/index.php/Softphone_Voip_para_PC");
        EXPECT_EQ(abiertas[1], c.sitio + "/wiki/index.php/API_de_Voip_Pralix");
        EXPECT_NE(Log().find("url = " + abiertas[1]), std::string::npos);
    }
}

TEST_F(Ayuda, ComentariosConLasCuentasRegistradas)
{
    ConstruyeConNavegador();
    motor->cual[1] = 2; // the comments page ignores the brand
    std::string so(GetSistemaOperativo().utf8_str());
    ASSERT_NE(so.find(' '), std::string::npos) << "an OS text with blanks: " << so;
    std::replace(so.begin(), so.end(), ' ', '+');
    const std::string inicio = "https://" + servicio().web_brisanter +
                               "/mobile/comentarios/?idioma=es&app=Voip+Pralix&mac=02:00:00:00:00:01&usuario=";
    strcpy(usuario_voip[1], "600111111");
    strcpy(usuario_voip[2], "600222222");
    struct {
        uint8_t registrado[4];
        const char* usuario;
        int cuantos;
    } casos[] = {
        {{0, 0, 0, 0}, "unregistered", 0},
        {{0, 0, 1, 0}, "600111111", 1}, // account 1's name whichever is registered
        {{0, 1, 1, 1}, "600111111", 3},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.cuantos);
        std::copy(c.registrado, c.registrado + 4, registrado_ok);
        abiertas.clear();
        SIN_DIALOGOS(Menu(principal, "Ayuda", "Dejar comentarios"));
        ASSERT_EQ(abiertas.size(), 1u);
        EXPECT_EQ(abiertas[0], inicio + c.usuario + "&software=" + so + "&cual=1");
        EXPECT_EQ(principal->Control().usuarios_registrados, c.cuantos);
        EXPECT_NE(Log().find("url = " + abiertas[0]), std::string::npos);
    }
}

TEST_F(Ayuda, DireccionesYArranqueConElEscritorio)
{
    ConstruyeConNavegador();
    std::vector<TCajaVista> vistas;
    wxTEST_DIALOG(Menu(principal, "Ayuda", "Ver mis direcciones IP y MAC"), RespondeCaja(wxID_OK, &vistas));
    ASSERT_EQ(vistas.size(), 1u);
    EXPECT_EQ(vistas[0].titulo, "Su direcciones IP y MAC");
    EXPECT_EQ(vistas[0].texto, "IP privada: 127.0.0.1\nMAC: 02:00:00:00:00:01\n");
    EXPECT_TRUE(vistas[0].estilo & wxOK);
    EXPECT_FALSE(vistas[0].estilo & wxYES_NO);

    // The advice names this very program by its absolute path, and changes nothing.
    auto ficheros = [&] {
        std::set<std::string> r;
        for (const auto& e : fs::recursive_directory_iterator(home.Home()))
            if (e.path().filename().string().rfind("DEBUG_log.", 0) != 0)
                r.insert(e.path().string());
        return r;
    };
    const std::set<std::string> antes = ficheros();
    const std::string programa = fs::read_symlink("/proc/self/exe").string();
    vistas.clear();
    wxTEST_DIALOG(Menu(principal, "Opciones", "Poner/quitar en el arranque de Windows"),
                  RespondeCaja(wxID_OK, &vistas));
    ASSERT_EQ(vistas.size(), 1u);
    EXPECT_EQ(vistas[0].titulo, "Atención");
    EXPECT_EQ(vistas[0].texto,
              "Abra las aplicaciones de inicio de su escritorio y añada este programa: " + programa + ".");
    EXPECT_FALSE(vistas[0].estilo & wxYES_NO);
    EXPECT_EQ(ficheros(), antes);
    EXPECT_FALSE(fs::exists(home.Home() + "/.config/autostart"));
    EXPECT_TRUE(abiertas.empty());

    // The headset advice, though its marker says it was seen.
    wxTEST_DIALOG(Menu(principal, "Ayuda", "Información sobre auriculares"), DevuelveId<TAuriculares>(wxID_OK));
}

TEST_F(Ayuda, SoporteMuestraLaMismaIdYElCierreCancela)
{
    Construye();
    std::string id1, id2;
    EXPECT_EQ(Soporte(Teclea("", true, &id1)), wxID_CANCEL);
    EXPECT_EQ(TDialogSoporte::DameInstancia(principal), TDialogSoporte::DameInstancia(principal));
    EXPECT_EQ(Soporte(Teclea("", true, &id2)), wxID_CANCEL);
    EXPECT_EQ(id1.size(), 6u) << id1;
    EXPECT_TRUE(std::all_of(id1.begin(), id1.end(), [](char c) { return c >= '0' && c <= '9'; })) << id1;
    EXPECT_EQ(id2, id1);
    TDialogSoporte* d = TDialogSoporte::DameInstancia(principal);
    EXPECT_EQ(d->GetTitle(), wxString::FromUTF8("Soporte Técnico"));
    EXPECT_EQ(d->GetSize(), wxSize(253, 256));
    EXPECT_TRUE(d->id->HasFlag(wxTE_READONLY));
}

TEST_F(Ayuda, SoporteCodigoYClaves)
{
    Construye();
    // The access code: the special result, no key check, and nothing of it logged.
    EXPECT_EQ(Soporte(Teclea(kCodigo, false)), ID_SOPORTE_ESPECIAL);
    EXPECT_EQ(Log().find("clave de soporte"), std::string::npos) << Log();
    // The next showing starts without it: the close box cancels.
    EXPECT_EQ(Soporte(Teclea("", true)), wxID_CANCEL);

    // A wrong key: OK, and a check that failed, without the key.
    EXPECT_EQ(Soporte(Teclea("abcdef", false)), wxID_OK);
    const std::string log = Log();
    EXPECT_NE(log.find("soporte - " + std::string(wxTheApp->GetAppName().utf8_str()) + " (clave de soporte: -1)"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("abcdef"), std::string::npos) << log;
    EXPECT_EQ(log.find(kCodigo), std::string::npos) << log;

    // An empty key: OK without a check.
    const std::string antes = Log();
    EXPECT_EQ(Soporte(Teclea("", false)), wxID_OK);
    EXPECT_EQ(Log().substr(antes.size()).find("clave de soporte"), std::string::npos) << Log();

    // Without an access code in the configuration every text is a key.
    ConCodigo("");
    EXPECT_EQ(Soporte(Teclea(kCodigo, false)), wxID_OK);
    const std::string despues = Log().substr(antes.size());
    EXPECT_NE(despues.find("(clave de soporte: -1)"), std::string::npos) << despues;
    EXPECT_EQ(Log().find(kCodigo), std::string::npos);
}

TEST_F(Ayuda, SoporteDesdeElMenu)
{
    Construye();
    ASSERT_NE(principal->configuracion, nullptr);
    TConfiguracion& c = *principal->configuracion;
    ASSERT_FALSE(c.HayServidorPruebas());

    // OK: the support data lines.
    wxTEST_DIALOG(Menu(principal, "Ayuda", "Soporte Técnico"), Teclea("", false));
    std::string log = Log();
    EXPECT_NE(log.find("Datos:"), std::string::npos) << log;
    EXPECT_NE(log.find("Version = 2.2.0"), std::string::npos) << log;
    for (const char* f : {"GetExecutablePath() = ", "GetResourcesPath() = ", "GetPreferencesPath() = ",
                          "GetContactosPath() = ", "GetTempPath() = "})
        EXPECT_NE(log.find(f), std::string::npos) << f;
    EXPECT_NE(log.find("GetPreferencesPath() = " + home.Preferencias()), std::string::npos) << log;

    // The access code switches to the test server and signs in again; once more, back.
    // (With an account in the first row: empty rows would stop the sign-in at its box.)
    principal->usuario1->SetValue("600111111");
    principal->password1->SetValue("clave1");
    auto registros = [&] { return cuenta_apariciones(Log(), "Registrar\n"); };
    const size_t antes = registros();
    EXPECT_EQ(antes, 0u) << "OK signs nothing in";
    wxTEST_DIALOG(Menu(principal, "Ayuda", "Soporte Técnico"), Teclea(kCodigo, false));
    EXPECT_TRUE(c.HayServidorPruebas());
    EXPECT_EQ(registros(), antes + 1) << Log();
    wxTEST_DIALOG(Menu(principal, "Ayuda", "Soporte Técnico"), Teclea(kCodigo, false));
    EXPECT_FALSE(c.HayServidorPruebas());
    EXPECT_EQ(registros(), antes + 2) << Log();

    // The close box: nothing.
    wxTEST_DIALOG(Menu(principal, "Ayuda", "Soporte Técnico"), Teclea("", true));
    EXPECT_FALSE(c.HayServidorPruebas());
    EXPECT_EQ(registros(), antes + 2);
    EXPECT_EQ(Log().find(kCodigo), std::string::npos);
}

} // namespace
