// The main window with its contacts panels against the local service: the
// panels built without an account, given it as the sign-in's fetch does,
// naming and picturing an incoming caller, and following another client's
// change after a changes request.
#include "base/reloj.h"
#include "contacts/ficheros_contactos.h"
#include "contacts/form_contactos.h"
#include "contacts/panel_contactos.h"
#include "contacts/query_string.h"
#include "contacts/select_contactos.h"
#include "layouts/listas_contactos.h"
#include "principal/lineas.h"
#include "principal/recursos.h"
#include "tests/principal/control_prueba.h"
#include "tests/principal/ventana_prueba.h"
#include "tests/support/pantalla_prueba.h"
#include "tests/support/servicio_local_prueba.h"
#include "tests/support/servicio_prueba.h"

#include <sys/inotify.h>
#include <unistd.h>
#include <wx/filename.h>
#include <wx/notebook.h>
#include <wx/srchctrl.h>
#include <wx/uiaction.h>

#include <chrono>
#include <cstring>

namespace {

using nlohmann::json;

const char* const kU = "955600001";
const char* const kPass = "clave6";

const json kCuentas = json::parse(R"({
  "955600001": {"password": "clave6", "grupos": [{"gid": 11, "gnombre": "Familia"}],
                "contactos": [{"id": 5, "nombre": "Ana", "apellidos": "Ruiz",
                               "telefonos": [["+34 600 111 222", "Móvil Principal"]], "grupos": [11], "foto": true},
                              {"id": 6, "nombre": "Benito", "telefonos": [["600333444", "Tlf. Casa"]]}]}
})");

class VentanaContactos : public TServicioDeSuite<TPruebaVentana> {
protected:
    static void SetUpTestSuite() { ArrancaServicio(kCuentas); }
    static void TearDownTestSuite() { ParaServicio(); }
    void SetUp() override
    {
        TPruebaVentana::SetUp();
        ASSERT_TRUE(servicio && servicio->EnMarcha());
        ASSERT_EQ(servicio->Orden("reinicia")["ok"], true);
        // Not the service's version listener: its default reply offers an update.
        TServicio s = servicio->Servicio();
        s.servidor_version = kServicioVersionCerrado;
        servicio_prueba_pon(s);
        contactos_pon_limites(10, 30);
        AvisoVisto();
    }
    void TearDown() override
    {
        for (int n = 1; n <= NUM_LINEAS; n++)
            memset(&lineas[n], 0, sizeof lineas[n]);
        linea_activa = 0;
        TPruebaVentana::TearDown();
        contactos_pon_limites(10, 120);
    }

    static bool Espera(const std::function<bool()>& c, int ms = 20000)
    {
        return espera_hasta(c, ms);
    }
    static bool Quieto(TPanelContactos* p) { return p->HilosEnMarcha() == 0 && p->FotosEnCola() == 0; }

    // Account 1 signed in as the registration leaves it, and its contacts read.
    TPanelContactos* Entra()
    {
        CopiarCampo(usuario_voip[1], kU);
        CopiarCampo(password_voip[1], kPass);
        registrado_ok[1] = 1;
        for (int n = 1; n <= NUM_LINEAS; n++) {
            memset(&lineas[n], 0, sizeof lineas[n]);
            lineas[n].estado = TEL_DISPONIBLE;
            linea_a_usuario[n] = 1;
        }
        principal->DarCuentaContactos(1, kU, kPass);
        TPanelContactos* p = principal->paneles_contactos[1];
        EXPECT_TRUE(Espera([&] {
            return p->ContactosEnLista.size() == 2 && Quieto(p) && !lee_fichero(rutaFotoContacto(5)).empty();
        }));
        return p;
    }
};

TEST_F(VentanaContactos, UnPanelSinCuentaPorUsuario)
{
    Construye();
    // Every account has its panel and its picker; before any sign-in only the
    // first account's page stays in the book (the others come back with
    // their accounts), and the windows are kept.
    ASSERT_EQ(principal->libroContactos->GetPageCount(), 1u);
    EXPECT_EQ(principal->libroContactos->GetPage(0), principal->paneles_contactos[1]);
    EXPECT_EQ(principal->libroContactos->GetPageText(0), "Contactos");
    for (int n = 1; n <= 3; n++) {
        SCOPED_TRACE(n);
        TPanelContactos* p = principal->paneles_contactos[n];
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(p->Principal().empty());
        EXPECT_FALSE(p->timerSincronizacion->IsRunning());
        EXPECT_TRUE(principal->TienePanelContactos(n));
        EXPECT_EQ(cuentas_contactos.count(n), n == 1 ? 1u : 0u);
        // The controls, the editor and the picker wait until they are seen.
        EXPECT_FALSE(p->hayVista());
        EXPECT_EQ(p->formulario, nullptr);
        EXPECT_EQ(principal->selectores_contactos[n], nullptr);
    }
    EXPECT_FALSE(principal->TienePanelContactos(0));
    EXPECT_FALSE(principal->TienePanelContactos(4));
    Pump(200);
    EXPECT_EQ(servicio->Orden("web.peticiones")["total"], 0) << "nothing is asked without an account";
    // A number nobody owns, and no panel for an account out of range.
    EXPECT_TRUE(principal->DameNombreTelefono(1, "600111222").empty());
    EXPECT_TRUE(principal->DameNombreTelefono(4, "600111222").empty());
    EXPECT_EQ(principal->ContarContactosOutlook(1, "600111222"), 0);
}

TEST_F(VentanaContactos, SinModuloDeContactosNoHayPaneles)
{
    home.Escribe(Preferencia("nocontactos.dat"), "\n");
    Construye();
    EXPECT_EQ(principal->libroContactos->GetPageCount(), 0u);
    for (int n = 1; n <= 3; n++) {
        EXPECT_EQ(principal->paneles_contactos[n], nullptr);
        EXPECT_FALSE(principal->TienePanelContactos(n));
    }
    principal->DarCuentaContactos(1, kU, kPass);
    Pump(200);
    EXPECT_EQ(servicio->Orden("web.peticiones")["total"], 0);
}

// After the sign-in the page shows the account's contacts; an incoming call
// from one of them shows its name and picture.
TEST_F(VentanaContactos, LosContactosNombranYRetratanAlQueLlama)
{
    Construye();
    TPanelContactos* p = Entra();
    EXPECT_EQ(p->Principal(), kU);
    EXPECT_TRUE(p->timerSincronizacion->IsRunning());
    const json listas = servicio->Orden("web.peticiones", {{"ruta", "apicontactos2"}})["peticiones"];
    ASSERT_FALSE(listas.empty());
    std::map<std::string, std::string> campos;
    for (const json& c : listas[0]["campos"])
        campos.emplace(c[0], c[1]);
    EXPECT_EQ(campos["usuario_voip"], kU);
    EXPECT_EQ(campos["from"], "voip_pralix_desktop");
    EXPECT_EQ(campos["version"], "2.2.0");
    EXPECT_FALSE(campos["mac"].empty());

    principal->HabilitarPaginas();
    principal->notebookPrincipal->SetSelection(1);
    EXPECT_TRUE(p->listaContactos->IsShown());
    EXPECT_EQ(p->listaContactos->GetItemCount(), 2);
    muestra(principal);
    {
        wxImage imagen = captura(principal);
        wxFileName::Mkdir(PRALIX_ARTEFACTOS, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
        EXPECT_TRUE(imagen.SaveFile(std::string(PRALIX_ARTEFACTOS) + "contactos.png", wxBITMAP_TYPE_PNG));
        EXPECT_GT(colores(imagen), 8u);
    }

    // The caller's number as the service sends it: digits alone.
    principal->Control().ResultadoLlamada(RES_PROGRAMA_VIENE_LLAMADA, 1, Lla(1, "cid-ana", "34600111222"));
    principal->Control().PararRings();
    const int l = linea_activa;
    ASSERT_GE(l, 1);
    EXPECT_EQ(lineas[l].estado, TEL_LLAMADA_ENTRANTE);
    EXPECT_STREQ(lineas[l].quien, "Ana Ruiz");
    EXPECT_EQ(principal->FotoInfoLlamada(), wxString::FromUTF8(rutaFotoContacto(5)));
    EXPECT_NE(principal->info_llamada->ToText().Find("Ana Ruiz"), wxNOT_FOUND);
    muestra(principal);
    {
        wxImage imagen = captura(principal);
        EXPECT_TRUE(imagen.SaveFile(std::string(PRALIX_ARTEFACTOS) + "llamada_de_contacto.png", wxBITMAP_TYPE_PNG));
    }

    // A caller with no picture on file gets the default one; an unknown one no name.
    principal->PonerFotoContacto(1, "600333444");
    EXPECT_EQ(principal->FotoInfoLlamada(), recursos::Recurso(recursos::kSinFoto));
    EXPECT_EQ(principal->DameNombreTelefono(1, "600333444"), "Benito ");
    EXPECT_TRUE(principal->DameNombreTelefono(1, "699999999").empty());
    EXPECT_TRUE(principal->DameNombreTelefono(2, "600333444").empty()) << "account 2 has no account yet";
}

// In a call from a contact with a photo the duration counts once a second,
// and each second the panel gets a new page: the photo is read from its file
// once for the call, and every page shows it (the seeded photo is an even blue).
TEST_F(VentanaContactos, LaFotoDelQueLlamaSeLeeUnaVezPorLlamada)
{
    TRelojPrueba reloj(std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count() *
                       1000);
    Construye();
    Entra();
    muestra(principal);
    const std::string ruta = rutaFotoContacto(5);
    const int aviso = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(aviso, 0);
    // The closes too: two opens in a row not read yet would be one event.
    ASSERT_GE(inotify_add_watch(aviso, ruta.c_str(), IN_OPEN | IN_CLOSE), 0);
    auto aperturas = [aviso, n = 0]() mutable {
        alignas(inotify_event) char b[4096];
        ssize_t r;
        while ((r = read(aviso, b, sizeof b)) > 0)
            for (ssize_t i = 0; i < r;) {
                const auto* e = reinterpret_cast<const inotify_event*>(b + i);
                n += (e->mask & IN_OPEN) != 0;
                i += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        return n;
    };
    auto azules = [this] {
        const wxImage panel = captura(principal->info_llamada);
        int n = 0;
        for (int y = 0; y < panel.GetHeight(); y++)
            for (int x = 0; x < panel.GetWidth(); x++)
                n += std::abs(panel.GetRed(x, y) - 50) + std::abs(panel.GetGreen(x, y) - 102) +
                         std::abs(panel.GetBlue(x, y) - 203) <=
                     12;
        return n;
    };

    principal->Control().ResultadoLlamada(RES_PROGRAMA_VIENE_LLAMADA, 1, Lla(1, "cid-ana", "34600111222"));
    principal->Control().PararRings();
    const int l = linea_activa;
    ASSERT_GE(l, 1);
    ASSERT_EQ(principal->FotoInfoLlamada(), wxString::FromUTF8(ruta));
    lineas[l].estado = TEL_ESTABLECIDA_ENTRANTE;
    lineas[l].inicio = reloj_ahora();
    for (int s = 0; s <= 5; s++) {
        SCOPED_TRACE(s);
        const int paginas = principal->PaginasInfoPuestas();
        principal->RefrescarInterfaz();
        EXPECT_NE(principal->info_llamada->ToText().Find(wxString::Format("Conectada 0:00:0%d", s)), wxNOT_FOUND)
            << principal->info_llamada->ToText();
        // Answered, a new page; then the seconds change the state line alone.
        EXPECT_EQ(principal->PaginasInfoPuestas() > paginas, s == 0);
        EXPECT_GE(azules(), 56 * 47) << "the photo is on the panel";
        reloj.Avanza(1000);
    }
    EXPECT_EQ(aperturas(), 1) << "the photo is read once";
    close(aviso);
}

// A contact changed by another client reaches the window with the next
// changes request.
TEST_F(VentanaContactos, UnCambioDeOtroClienteLlegaConLosCambios)
{
    Construye();
    TPanelContactos* p = Entra();
    servicio->Orden("web.borra_peticiones");

    TContacto c;
    c.nombre = "Benito";
    c.apellidos = wxString::FromUTF8("Gómez");
    c.telefonos.push_back({"600333444", "7"});
    TServicioWebContactos otro(nullptr, kU, kPass, "12", false, "", true, CT_ACTUALIZAR, "6", escribirQueryString(c),
                               0, 0, nullptr, "", "", "", 0);
    std::string cuerpo;
    ASSERT_TRUE(http_pide(otro.Peticion(), cuerpo).Ok()) << cuerpo;
    ASSERT_NE(cuerpo.find("<error>0</error>"), std::string::npos) << cuerpo;
    EXPECT_EQ(principal->DameNombreTelefono(1, "600333444"), "Benito ") << "not before the changes come";

    p->pedirCambios();
    ASSERT_TRUE(Espera([&] { return Quieto(p) && p->datos.ContactosActuales.at(6).apellidos != ""; }));
    EXPECT_EQ(principal->DameNombreTelefono(1, "600333444"), wxString::FromUTF8("Benito Gómez"));
    size_t vistos = 0;
    for (const TContacto& f : p->ContactosEnLista)
        vistos += f.id == 6 && f.apellidos == wxString::FromUTF8("Gómez");
    EXPECT_EQ(vistos, 1u);
    std::string claro;
    ASSERT_TRUE(decryptFile(rutaCacheContactos(kU), claro));
    EXPECT_NE(claro.find("Gómez"), std::string::npos);

    principal->Control().ResultadoLlamada(RES_PROGRAMA_VIENE_LLAMADA, 1, Lla(1, "cid-benito", "600333444"));
    principal->Control().PararRings();
    ASSERT_GE(linea_activa, 1);
    EXPECT_STREQ(lineas[linea_activa].quien, "Benito Gómez");
}

// The sign-in's sync with the page never opened: the cache is written, the
// caller is named and pictured from the store, and the panel's controls are
// built only when its page is first opened, showing the synced rows.
TEST_F(VentanaContactos, SinAbrirLaPaginaLaSincronizacionNombraAlQueLlama)
{
    Construye();
    TPanelContactos* p = Entra();
    EXPECT_FALSE(p->hayVista()) << "the sync needs no controls";
    EXPECT_EQ(p->formulario, nullptr);
    std::string claro;
    ASSERT_TRUE(decryptFile(rutaCacheContactos(kU), claro));
    EXPECT_NE(claro.find("Benito"), std::string::npos);
    EXPECT_NE(claro.find("Ruiz"), std::string::npos);
    EXPECT_EQ(p->ContactosEnLista.size(), 2u);
    EXPECT_EQ(p->dameImagenes()->GetImageCount(), 2) << "Ana's picture placed for the rows";

    principal->Control().ResultadoLlamada(RES_PROGRAMA_VIENE_LLAMADA, 1, Lla(1, "cid-ana", "34600111222"));
    principal->Control().PararRings();
    ASSERT_GE(linea_activa, 1);
    EXPECT_STREQ(lineas[linea_activa].quien, "Ana Ruiz");
    EXPECT_EQ(principal->FotoInfoLlamada(), wxString::FromUTF8(rutaFotoContacto(5)));
    EXPECT_FALSE(p->hayVista()) << "naming a caller opens nothing";

    // Another page first: still nothing built; then the contacts page.
    principal->HabilitarPaginas();
    principal->notebookPrincipal->SetSelection(2);
    EXPECT_FALSE(p->hayVista());
    principal->notebookPrincipal->SetSelection(1);
    ASSERT_TRUE(p->hayVista());
    EXPECT_FALSE(principal->paneles_contactos[2]->hayVista()) << "only the panel in front";
    EXPECT_TRUE(p->listaContactos->IsShown());
    EXPECT_FALSE(p->noHayContactos->IsShown());
    ASSERT_EQ(p->listaContactos->GetItemCount(), 2);
    EXPECT_EQ(p->listaContactos->GetItemText(0), "Ana Ruiz");
    EXPECT_EQ(p->listaContactos->GetItemText(1), "Benito ");
    EXPECT_TRUE(p->grupos->IsShown()) << "Familia has a member";
    EXPECT_EQ(p->grupos->GetCount(), 2u);
    EXPECT_TRUE(p->Editable());
    EXPECT_TRUE(p->nuevoContacto->IsEnabled());
    EXPECT_EQ(p->formulario, nullptr) << "the editor waits for a contact";
    muestra(principal);
    EXPECT_GT(colores(captura(principal)), 8u);

    // Opening a contact builds the editor.
    p->verContacto(5);
    ASSERT_NE(p->formulario, nullptr);
    EXPECT_TRUE(p->formulario->IsShown());
    EXPECT_EQ(p->idContactoActual, 5);
    p->formulario->Hide();
}

// The picker asked for before the panel was ever seen: it is built then,
// with the panel's controls it searches through, and lists the synced rows.
TEST_F(VentanaContactos, ElSelectorAbiertoAntesQueElPanel)
{
    Construye();
    EXPECT_EQ(principal->SelectorContactos(0), nullptr);
    EXPECT_EQ(principal->SelectorContactos(4), nullptr);
    TPanelContactos* p = Entra();
    ASSERT_FALSE(p->hayVista());
    TSelectContactos* s = principal->SelectorContactos(1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(principal->SelectorContactos(1), s) << "built once";
    EXPECT_TRUE(p->hayVista());
    ASSERT_EQ(s->filas.size(), 2u);
    EXPECT_EQ(s->filas[0].nombre, "Ana");
    EXPECT_EQ(s->filas[1].nombre, "Benito");
    EXPECT_EQ(s->listaContactos->GetItemCount(), 2);
    s->buscador->SetValue("benito");
    ASSERT_EQ(s->filas.size(), 1u);
    EXPECT_EQ(s->filas[0].telefono.first, "600333444");
    EXPECT_EQ(p->ContactosEnLista.size(), 1u) << "the search is the panel's";
    s->listaContactos->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    s->alSalirBien();
    EXPECT_EQ(s->telefonos, "600333444");
}

// The contacts page in front shows account 2's panel when the sign-in trims
// the book: the panel left in front is the one the page shows, built.
TEST_F(VentanaContactos, AlQuitarPaginasElPanelQueQuedaDelanteSeConstruye)
{
    Construye();
    TPanelContactos* uno = principal->paneles_contactos[1];
    TPanelContactos* dos = principal->paneles_contactos[2];
    principal->libroContactos->AddPage(dos, "Contactos 2", false);
    principal->libroContactos->ChangeSelection(1);
    principal->HabilitarPaginas();
    principal->notebookPrincipal->SetSelection(1);
    EXPECT_TRUE(dos->hayVista());
    EXPECT_FALSE(uno->hayVista()) << "only the panel in front";
    principal->QuitarPaginasContactos();
    ASSERT_EQ(principal->libroContactos->GetPageCount(), 1u);
    EXPECT_EQ(principal->libroContactos->GetCurrentPage(), uno);
    EXPECT_TRUE(uno->hayVista());
}

// A click anywhere on the contacts page that lands on no text field leaves
// the keys with the phone: the tab (whose page hands the focus to its
// account chooser), a row of the list. The search field keeps its keys and
// searches.
TEST_F(VentanaContactos, LasTeclasLleganTrasUnClicEnLaPaginaDeContactos)
{
    Construye();
    TPanelContactos* p = Entra();
    ASSERT_FALSE(HasFatalFailure());
    principal->HabilitarPaginas();
    wxNotebook* nb = principal->notebookPrincipal;
    nb->SetSelection(1);
    ASSERT_TRUE(p->hayVista());
    muestra(principal);
    const struct {
        const char* nombre;
        std::function<void()> clic;
    } casos[] = {
        {"pestana Contactos", [nb] { ClicEnPestana(nb, 1); }},
        {"fila de contacto", [p] { ClicEn(p->listaContactos->GetScreenPosition() + wxPoint(60, 8)); }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        for (int n = 1; n <= NUM_LINEAS; n++) {
            memset(&lineas[n], 0, sizeof lineas[n]);
            lineas[n].estado = TEL_DISPONIBLE;
            linea_a_usuario[n] = 1;
        }
        linea_activa = 0;
        nb->SetSelection(std::string(c.nombre) == "pestana Contactos" ? 0 : 1);
        Pump(100);
        c.clic();
        ASSERT_TRUE(espera_hasta([&] { return nb->GetSelection() == 1; }, 3000));
        Pump(200);
        TeclasAlTelefono(principal, motor);
    }

    // Typed into the search field, digits and letters search.
    principal->PonerNumero("");
    ClicDeRaton(p->buscador);
    ASSERT_TRUE(espera_hasta([&] { return p->buscador->HasFocus() || wxWindow::FindFocus() == p->buscador; }, 3000));
    wxUIActionSimulator().Text("ana");
    ASSERT_TRUE(espera_hasta([&] { return p->listaContactos->GetItemCount() == 1; }, 3000));
    EXPECT_EQ(p->buscador->GetValue(), "ana");
    wxUIActionSimulator().Char(WXK_BACK);
    ASSERT_TRUE(espera_hasta([&] { return p->buscador->GetValue() == "an"; }, 3000));
    wxUIActionSimulator().Text("600");
    ASSERT_TRUE(espera_hasta([&] { return p->buscador->GetValue() == "an600"; }, 3000)) << p->buscador->GetValue();
    EXPECT_EQ(principal->DameNumero(), "") << "the search field's keys are its own";
}

} // namespace
