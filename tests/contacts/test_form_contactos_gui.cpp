// The contact editor under Xvfb, filled by a panel of the test's through the
// real loading sequence: pages and summaries, rows, links, the duplicate
// warnings, the photo, and saving and deleting against the local service.
#include "base/log.h"
#include "base/rutas.h"
#include "contacts/editar_grupos.h"
#include "contacts/form_contactos.h"
#include "contacts/servicio_web_contactos.h"
#include "tests/contacts/panel_form_prueba.h"
#include "tests/support/home_temporal.h"
#include "tests/support/md5_prueba.h"
#include "tests/support/pantalla_prueba.h"
#include "tests/support/servicio_local_prueba.h"
#include "tests/support/servicio_prueba.h"
#include "tests/support/wx_prueba.h"

#include <openssl/evp.h>
#include <wx/bmpbuttn.h>
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/image.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
// After wx/msgdlg.h, which it builds on.
#include <wx/generic/msgdlgg.h>
#include <wx/testing.h>

#include <algorithm>
#include <filesystem>

namespace {

using nlohmann::json;
using namespace form_prueba;

const char* const kUsuario = "955400001";
const char* const kPassword = "claveF";

const json kCuentas = json::parse(R"({
  "955400001": {"password": "claveF", "grupos": [{"gid": 11, "gnombre": "Familia"}],
    "contactos": [
      {"id": 5, "nombre": "Ana", "apellidos": "Ruiz", "domicilio": "C/ Mayor 1", "cp": "28001",
       "poblacion": "Madrid", "provincia": "madrid", "pais": "España", "organizacion": "Acme",
       "puesto": "Jefa de compras", "nota": "Llamar por la tarde",
       "telefonos": [["600111222", "Móvil Principal"], ["910000001", "Trabajo"], ["910000002", "Centralita"]],
       "emails": [["ana@example.com", "Trabajo"], ["ana.casa@example.com", "Tlf. Oficina"]],
       "extras": [["Cumpleaños", "3 de mayo"]], "grupos": [11]},
      {"id": 6, "nombre": "Benito", "apellidos": "Sanz", "telefonos": [["600333444", "Tlf. Casa"]],
       "emails": [["benito@example.com", "Casa"]]},
      {"id": 7, "nombre": "Ana", "apellidos": "Ruiz", "telefonos": [["600999000", "Tlf. Principal"]]}
    ]}
})");

std::string u8(const wxString& s)
{
    return std::string(s.utf8_str());
}

wxString W(const char* s)
{
    return wxString::FromUTF8(s);
}

// The seeded contacts as the panel holds them after a listing.
TMapaContactos contactosDe(const json& cuenta)
{
    TMapaContactos m;
    for (const json& j : cuenta["contactos"]) {
        TContacto c;
        c.id = j["id"];
        struct {
            const char* clave;
            wxString TContacto::*campo;
        } textos[] = {{"nombre", &TContacto::nombre},       {"apellidos", &TContacto::apellidos},
                      {"domicilio", &TContacto::domicilio}, {"cp", &TContacto::cp},
                      {"poblacion", &TContacto::poblacion}, {"provincia", &TContacto::provincia},
                      {"pais", &TContacto::pais},           {"organizacion", &TContacto::organizacion},
                      {"puesto", &TContacto::puesto},       {"nota", &TContacto::nota}};
        for (const auto& t : textos)
            if (j.contains(t.clave))
                c.*t.campo = W(j[t.clave].get<std::string>().c_str());
        for (auto [lista, destino] : {std::pair{"telefonos", &c.telefonos}, std::pair{"emails", &c.emails},
                                      std::pair{"extras", &c.extras}})
            if (j.contains(lista))
                for (const json& p : j[lista])
                    destino->emplace_back(W(p[0].get<std::string>().c_str()), W(p[1].get<std::string>().c_str()));
        m.emplace(c.id, c);
    }
    return m;
}

// What a message box showed, and the answer given.
struct TCajaVista {
    wxString mensaje, titulo;
    long estilo;
    wxString si, no, cancelar;
};

// A box of class D (the desktop's box, or the program's own generic one).
template <class D>
class TCajaDe : public wxExpectModalBase<D, TCajaDe<D>> {
public:
    TCajaDe(int respuesta, std::vector<TCajaVista>* vistas) : respuesta(respuesta), vistas(vistas) {}

protected:
    int OnInvoked(D* d) const override
    {
        vistas->push_back({d->GetMessage(), d->GetCaption(), d->GetMessageDialogStyle(), d->GetYesLabel(),
                           d->GetNoLabel(), d->GetCancelLabel()});
        return respuesta;
    }

private:
    int respuesta;
    std::vector<TCajaVista>* vistas;
};
using TCaja = TCajaDe<wxMessageDialog>;

// The file dialog: what it was opened with, and the path chosen.
struct TDialogoVisto {
    wxString titulo, comodin;
    long estilo;
};

class TEligeFichero : public wxExpectModalBase<wxFileDialog, TEligeFichero> {
public:
    TEligeFichero(const wxString& ruta, TDialogoVisto* visto, int respuesta = wxID_OK)
        : ruta(ruta), visto(visto), respuesta(respuesta)
    {
    }

protected:
    int OnInvoked(wxFileDialog* d) const override
    {
        *visto = {d->GetMessage(), d->GetWildcard(), d->GetWindowStyle()};
        d->SetPath(ruta);
        // GTK's chooser selects the file once it has read its folder.
        espera_hasta([&] { return d->GetPath() == ruta; }, 5000);
        return respuesta;
    }

private:
    wxString ruta;
    TDialogoVisto* visto;
    int respuesta;
};

void Raton(wxWindow* w, wxEventType tipo, bool boton = false)
{
    wxMouseEvent e(tipo);
    e.SetEventObject(w);
    e.SetId(w->GetId());
    e.m_leftDown = boton;
    w->GetEventHandler()->ProcessEvent(e);
}

void Enlace(wxHyperlinkCtrl* h)
{
    wxHyperlinkEvent e(h, h->GetId(), h->GetURL());
    h->GetEventHandler()->ProcessEvent(e);
}

int Posicion(wxWindow* w)
{
    const wxWindowList& hijos = w->GetParent()->GetChildren();
    int i = 0;
    for (wxWindow* h : hijos) {
        if (h == w)
            return i;
        i++;
    }
    return -1;
}

// A picture file written by the toolkit itself, of a known size.
std::string Imagen(const std::string& ruta, int ancho, int alto, wxBitmapType tipo = wxBITMAP_TYPE_JPEG)
{
    wxImage im(ancho, alto);
    for (int y = 0; y < alto; y++)
        for (int x = 0; x < ancho; x++)
            im.SetRGB(x, y, static_cast<unsigned char>(x * 255 / ancho), static_cast<unsigned char>(y * 255 / alto),
                      160);
    EXPECT_TRUE(im.SaveFile(wxString::FromUTF8(ruta.c_str()), tipo)) << ruta;
    return ruta;
}

class FormContactos : public TServicioDeSuite<TPruebaConHome> {
protected:
    static void SetUpTestSuite() { ArrancaServicio(kCuentas); }
    static void TearDownTestSuite() { ParaServicio(); }
    void SetUp() override
    {
        ASSERT_TRUE(servicio && servicio->EnMarcha());
        ASSERT_EQ(servicio->Orden("reinicia")["ok"], true);
        servicio_prueba_pon(servicio->Servicio());
        contactos_pon_limites(10, 30);
        pon_nombre_base_log((home.Home() + "/DEBUG").c_str());
        panel.contactos = contactosDe(kCuentas[kUsuario]);
        panel.usuario = kUsuario;
        panel.password = kPassword;
        form = new TFormContactos(&panel, nullptr);
        panel.form = form;
        form->ponerNavegador(&navegador);
    }
    void TearDown() override
    {
        form->Destroy();
        Pump(50);
        pon_nombre_base_log("");
        contactos_pon_limites(10, 120);
    }

    static json Ultima()
    {
        const json p = servicio->Orden("web.peticiones", {{"ruta", "apicontactos2"}})["peticiones"];
        return p.empty() ? json() : p.back();
    }
    static std::string Valor(const json& e, const std::string& clave)
    {
        for (const json& c : e["campos"])
            if (c[0] == clave)
                return c[1];
        return "(ausente)";
    }
    static json Contacto(int id)
    {
        const json libreta = servicio->Orden("cuenta.lee", {{"usuario", kUsuario}})["cuenta"]["web"]["contactos"];
        for (const json& c : libreta["contactos"])
            if (c["id"] == id)
                return c;
        return json();
    }
    static json ContactoLlamado(const std::string& nombre)
    {
        const json libreta = servicio->Orden("cuenta.lee", {{"usuario", kUsuario}})["cuenta"]["web"]["contactos"];
        for (const json& c : libreta["contactos"])
            if (c["nombre"] == nombre)
                return c;
        return json();
    }
    void Abre(int id) { panel.verFormContacto(panel.contactos.at(id)); }
    // A screenshot where a user would look, kept beside the test results.
    void Captura(const char* nombre)
    {
        muestra(form);
        form->Layout();
        Pump(200);
        const wxImage im = captura(form);
        ASSERT_TRUE(im.IsOk());
        EXPECT_GT(colores(im), 1u) << nombre;
        std::filesystem::create_directories(PRALIX_ARTEFACTOS);
        im.SaveFile(wxString(PRALIX_ARTEFACTOS) + nombre, wxBITMAP_TYPE_PNG);
    }
    std::string Log() const
    {
        return lee_logs_diarios(home.Home());
    }

    TPanelPrueba panel;
    TNavegadorPrueba navegador;
    TFormContactos* form = nullptr;
};
// A stored contact with everything: header, summaries, rows, labels and photo.
TEST_F(FormContactos, VerUnContactoConTodo)
{
    Imagen(u8(GetContactosPath()) + "foto_5.jpg", 200, 150);
    EXPECT_FALSE(form->IsShown());
    Abre(5);
    EXPECT_TRUE(form->IsShown());
    EXPECT_TRUE(form->panelVer->IsShown());
    EXPECT_FALSE(form->panelEditar->IsShown());
    EXPECT_EQ(u8(form->GetTitle()), "Contacto · Ana Ruiz");
    EXPECT_EQ(u8(form->nombreCompleto->GetLabelText()), "Ana Ruiz");
    EXPECT_EQ(u8(form->resumenLocalizacion->GetLabelText()), "C/ Mayor 1\n28001, Madrid\nMadrid, España");
    EXPECT_EQ(u8(form->provincia->GetStringSelection()), "Madrid");
    EXPECT_EQ(u8(form->resumenOrganizacion->GetLabelText()), "Jefa de compras, Acme");
    EXPECT_EQ(u8(form->resumenNotas->GetLabelText()), "Llamar por la tarde");
    for (wxWindow* w : {static_cast<wxWindow*>(form->panelTelefonos), static_cast<wxWindow*>(form->panelEmails),
                        static_cast<wxWindow*>(form->panelLocalizacion),
                        static_cast<wxWindow*>(form->panelOrganizacion), static_cast<wxWindow*>(form->panelExtras),
                        static_cast<wxWindow*>(form->panelNotas)})
        EXPECT_TRUE(w->IsShown());

    // Labels: "Trabajo" stands for the first phone label, one of the user's
    // own becomes a 22nd entry, and an e-mail with a phone label shows none.
    ASSERT_EQ(form->filasTelefono.size(), 3u);
    EXPECT_EQ(u8(form->filasTelefono[0].etiqueta->GetValue()), "Móvil Principal");
    EXPECT_EQ(u8(form->filasTelefono[1].etiqueta->GetValue()), "Tlf. Principal");
    EXPECT_EQ(form->filasTelefono[2].etiqueta->GetCount(), 22u);
    EXPECT_EQ(form->filasTelefono[2].etiqueta->GetSelection(), 21);
    EXPECT_EQ(u8(form->filasTelefono[2].etiqueta->GetValue()), "Centralita");
    EXPECT_EQ(u8(form->filasTelefono[0].etiquetaVer->GetLabelText()), "· Móvil Principal");
    EXPECT_EQ(u8(form->filasTelefono[0].enlaceNumero->GetLabelText()), "600111222");
    EXPECT_EQ(form->filasTelefono[0].enlaceSms, nullptr);
    ASSERT_EQ(form->filasEmail.size(), 2u);
    EXPECT_EQ(u8(form->filasEmail[0].etiqueta->GetValue()), "Trabajo");
    EXPECT_EQ(u8(form->filasEmail[1].etiqueta->GetValue()), "");
    ASSERT_EQ(form->filasExtra.size(), 1u);
    EXPECT_EQ(u8(form->filasExtra[0].primeroVer->GetLabelText()), "Cumpleaños");
    EXPECT_EQ(u8(form->filasExtra[0].segundoVer->GetLabelText()), "· 3 de mayo");

    // The photo at its own size, on both pages.
    ASSERT_TRUE(form->fotoVer->GetBitmap().IsOk());
    EXPECT_EQ(form->fotoVer->GetBitmap().GetSize(), wxSize(200, 150));
    EXPECT_EQ(form->foto->GetBitmap().GetSize(), wxSize(200, 150));
    EXPECT_EQ(u8(form->dameRutaFoto()), u8(GetContactosPath()) + "foto_5.jpg");
    EXPECT_EQ(u8(form->modFoto->GetLabel()), "Modificar");
    EXPECT_FALSE(form->modFoto->IsShown());
    Captura("ver_contacto.png");

    form->ponerModoEditar();
    EXPECT_FALSE(form->panelVer->IsShown());
    EXPECT_TRUE(form->panelEditar->IsShown());
    EXPECT_EQ(u8(form->nombre->GetValue()), "Ana");
    EXPECT_EQ(u8(form->codigoPostal->GetValue()), "28001");
    Captura("editar_contacto.png");

    // Closing hides without asking and keeps the input until the next contact.
    form->nombre->SetValue("Anita");
    wxCloseEvent cierre(wxEVT_CLOSE_WINDOW, form->GetId());
    cierre.SetEventObject(form);
    cierre.SetCanVeto(true);
    form->GetEventHandler()->ProcessEvent(cierre);
    EXPECT_FALSE(form->IsShown());
    EXPECT_EQ(u8(form->nombre->GetValue()), "Anita");
    EXPECT_TRUE(panel.peticiones.empty());
    Abre(6);
    EXPECT_EQ(u8(form->nombre->GetValue()), "Benito");
    EXPECT_EQ(form->filasTelefono.size(), 1u);
    EXPECT_EQ(u8(form->filasEmail[0].etiqueta->GetValue()), "Casa");
    EXPECT_EQ(u8(form->filasTelefono[0].etiqueta->GetValue()), "Tlf. Casa");
}

// Empty parts hide their sections; permissions enable the header buttons.
TEST_F(FormContactos, SeccionesVaciasYPermisos)
{
    TContacto solo;
    solo.id = 40;
    solo.nombre = "Solo";
    solo.readonly = true;
    panel.contactos.emplace(40, solo);
    Abre(40);
    EXPECT_EQ(u8(form->GetTitle()), "Contacto · Solo ");
    for (wxWindow* w : {static_cast<wxWindow*>(form->panelTelefonos), static_cast<wxWindow*>(form->lineaTelefonos),
                        static_cast<wxWindow*>(form->panelEmails), static_cast<wxWindow*>(form->panelExtras),
                        static_cast<wxWindow*>(form->panelLocalizacion),
                        static_cast<wxWindow*>(form->panelOrganizacion), static_cast<wxWindow*>(form->panelNotas)})
        EXPECT_FALSE(w->IsShown());
    EXPECT_EQ(form->filasTelefono.size(), 1u);
    EXPECT_EQ(form->filasEmail.size(), 1u);
    EXPECT_EQ(form->filasExtra.size(), 1u);
    EXPECT_EQ(u8(form->filasTelefono[0].etiquetaVer->GetLabelText()), "· Tlf. Principal");
    // No picture of its own: the default one, and no path kept.
    EXPECT_TRUE(form->fotoVer->GetBitmap().IsOk());
    EXPECT_TRUE(form->dameRutaFoto().empty());

    // Read-only while the panel allows changes: only the groups are closed.
    EXPECT_TRUE(form->editar->IsEnabled());
    EXPECT_TRUE(form->eliminar->IsEnabled());
    EXPECT_FALSE(form->grupos->IsEnabled());
    form->setSoloLectura(false);
    EXPECT_TRUE(form->grupos->IsEnabled());
    form->setPuedeCambiar(false);
    EXPECT_FALSE(form->editar->IsEnabled());
    EXPECT_FALSE(form->eliminar->IsEnabled());
    EXPECT_FALSE(form->grupos->IsEnabled());
    form->setPuedeCambiar(true);

    // The groups button shows the groups editor, not modal.
    EXPECT_TRUE(Click(form->grupos));
    EXPECT_TRUE(form->dameEditarGrupos()->IsShown());
    form->dameEditarGrupos()->Hide();

    // "Editar" and "Cancelar" on a stored contact: back to its stored version.
    EXPECT_TRUE(Click(form->editar));
    EXPECT_TRUE(form->panelEditar->IsShown());
    form->nombre->SetValue("Cambiado");
    EXPECT_TRUE(Click(form->cancelar));
    EXPECT_TRUE(form->panelVer->IsShown());
    EXPECT_EQ(u8(form->nombre->GetValue()), "Solo");

    // A new contact: titled so, on the edit page; "Cancelar" hides it.
    panel.nuevoContacto();
    EXPECT_EQ(u8(form->GetTitle()), "Nuevo contacto");
    EXPECT_TRUE(form->panelEditar->IsShown());
    EXPECT_FALSE(form->panelVer->IsShown());
    EXPECT_TRUE(form->esNuevo());
    EXPECT_TRUE(form->dameId().empty());
    EXPECT_TRUE(Click(form->cancelar));
    EXPECT_FALSE(form->IsShown());
    EXPECT_TRUE(panel.peticiones.empty());
}

// Adding and removing rows, the add button on the last row only, and the
// tab order through the rows.
TEST_F(FormContactos, FilasYOrdenDeTabulacion)
{
    panel.nuevoContacto();
    ASSERT_EQ(form->filasTelefono.size(), 1u);
    EXPECT_TRUE(Click(form->filasTelefono[0].anadir));
    EXPECT_TRUE(Click(form->filasTelefono[1].anadir));
    ASSERT_EQ(form->filasTelefono.size(), 3u);
    EXPECT_TRUE(Click(form->filasEmail[0].anadir));
    EXPECT_TRUE(Click(form->filasExtra[0].anadir));
    ASSERT_EQ(form->filasEmail.size(), 2u);
    ASSERT_EQ(form->filasExtra.size(), 2u);
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(form->filasTelefono[i].anadir->IsShown(), i == 2) << i;
        EXPECT_EQ(u8(form->filasTelefono[i].etiqueta->GetValue()), "Tlf. Principal");
        form->filasTelefono[i].numero->ChangeValue(wxString::Format("60000000%zu", i));
    }
    EXPECT_FALSE(form->filasEmail[0].anadir->IsShown());
    EXPECT_TRUE(form->filasEmail[1].anadir->IsShown());
    EXPECT_EQ(u8(form->filasEmail[1].etiqueta->GetValue()), "Trabajo");

    // Names, then each phone's number and label, then the e-mails'; the
    // extra fields come right before the notes.
    std::vector<wxWindow*> orden = {form->apellidos};
    for (const FilaTelefono& f : form->filasTelefono)
        orden.insert(orden.end(), {f.numero, f.etiqueta});
    for (const FilaEmail& f : form->filasEmail)
        orden.insert(orden.end(), {f.direccion, f.etiqueta});
    for (size_t i = 1; i < orden.size(); i++)
        EXPECT_EQ(Posicion(orden[i]), Posicion(orden[i - 1]) + 1) << i;
    std::vector<wxWindow*> extras;
    for (const FilaExtra& f : form->filasExtra)
        extras.insert(extras.end(), {f.primero, f.segundo});
    extras.push_back(form->notas);
    for (size_t i = 1; i < extras.size(); i++)
        EXPECT_EQ(Posicion(extras[i]), Posicion(extras[i - 1]) + 1) << i;

    // A middle row goes and no add button changes; the last row goes and
    // the new last row gets it.
    wxTextCtrl* segundo = form->filasTelefono[1].numero;
    EXPECT_TRUE(Click(form->filasTelefono[1].quitar));
    espera_hasta([&] { return form->filasTelefono.size() == 2; }, 3000);
    ASSERT_EQ(form->filasTelefono.size(), 2u);
    EXPECT_NE(form->filasTelefono[0].numero, segundo);
    EXPECT_NE(form->filasTelefono[1].numero, segundo);
    EXPECT_EQ(u8(form->filasTelefono[1].numero->GetValue()), "600000002");
    EXPECT_FALSE(form->filasTelefono[0].anadir->IsShown());
    EXPECT_TRUE(form->filasTelefono[1].anadir->IsShown());
    EXPECT_TRUE(Click(form->filasTelefono[1].quitar));
    espera_hasta([&] { return form->filasTelefono.size() == 1; }, 3000);
    ASSERT_EQ(form->filasTelefono.size(), 1u);
    EXPECT_TRUE(form->filasTelefono[0].anadir->IsShown());

    // The only row stays, emptied.
    form->filasTelefono[0].etiqueta->SetSelection(9);
    EXPECT_TRUE(Click(form->filasTelefono[0].quitar));
    Pump(100);
    ASSERT_EQ(form->filasTelefono.size(), 1u);
    EXPECT_EQ(u8(form->filasTelefono[0].numero->GetValue()), "");
    EXPECT_EQ(u8(form->filasTelefono[0].etiqueta->GetValue()), "Tlf. Principal");

    EXPECT_TRUE(Click(form->filasEmail[1].quitar));
    espera_hasta([&] { return form->filasEmail.size() == 1; }, 3000);
    ASSERT_EQ(form->filasEmail.size(), 1u);
    EXPECT_TRUE(form->filasEmail[0].anadir->IsShown());
    form->filasEmail[0].direccion->ChangeValue("x@example.com");
    form->filasEmail[0].etiqueta->SetSelection(1);
    EXPECT_TRUE(Click(form->filasEmail[0].quitar));
    Pump(100);
    ASSERT_EQ(form->filasEmail.size(), 1u);
    EXPECT_EQ(u8(form->filasEmail[0].direccion->GetValue()), "");
    EXPECT_EQ(u8(form->filasEmail[0].etiqueta->GetValue()), "Trabajo");

    EXPECT_TRUE(Click(form->filasExtra[0].quitar));
    espera_hasta([&] { return form->filasExtra.size() == 1; }, 3000);
    ASSERT_EQ(form->filasExtra.size(), 1u);
    form->filasExtra[0].primero->ChangeValue("Talla");
    form->filasExtra[0].segundo->ChangeValue("M");
    EXPECT_TRUE(Click(form->filasExtra[0].quitar));
    Pump(100);
    ASSERT_EQ(form->filasExtra.size(), 1u);
    EXPECT_EQ(u8(form->filasExtra[0].primero->GetValue()), "");
    EXPECT_EQ(u8(form->filasExtra[0].segundo->GetValue()), "");

    // Clearing removes every row, the last ones too.
    form->limpiarFormulario(false);
    EXPECT_TRUE(form->filasTelefono.empty());
    EXPECT_TRUE(form->filasEmail.empty());
    EXPECT_TRUE(form->filasExtra.empty());
    EXPECT_TRUE(form->sizerTelefonosEditar->GetChildren().empty());
    EXPECT_TRUE(form->sizerTelefonos->GetChildren().empty());
}

// A number on the view page runs the main window's action 0 on it; a panel
// with two actions gives each phone an SMS link for action 1.
TEST_F(FormContactos, EnlacesDeTelefono)
{
    // Without an action interface nothing happens.
    Abre(6);
    Raton(form->filasTelefono[0].enlaceNumero, wxEVT_LEFT_DOWN, true);

    TAccionesPrueba una(1);
    panel.acciones = &una;
    Abre(5);
    EXPECT_EQ(form->filasTelefono[0].enlaceSms, nullptr);
    Raton(form->filasTelefono[1].enlaceNumero, wxEVT_LEFT_DOWN, true);
    ASSERT_EQ(una.ejecutadas.size(), 1u);
    EXPECT_EQ(una.ejecutadas[0], (std::pair<int, std::string>{0, "910000001"}));

    TAccionesPrueba dos(2);
    panel.acciones = &dos;
    Abre(5);
    ASSERT_NE(form->filasTelefono[0].enlaceSms, nullptr);
    EXPECT_EQ(u8(form->filasTelefono[0].enlaceSms->GetLabelText()), "SMS");
    EXPECT_EQ(u8(form->filasTelefono[0].etiquetaVer->GetLabelText()), "· Móvil Principal ·");
    Raton(form->filasTelefono[2].enlaceSms, wxEVT_LEFT_DOWN, true);
    Raton(form->filasTelefono[0].enlaceNumero, wxEVT_LEFT_DOWN, true);
    EXPECT_EQ(dos.ejecutadas, (std::vector<std::pair<int, std::string>>{{1, "910000002"}, {0, "600111222"}}));
    EXPECT_EQ(una.ejecutadas.size(), 1u);
}

// A mail link opens only the address, encoded, as one argument.
TEST_F(FormContactos, MailtoSoloLaDireccion)
{
    struct {
        const char* direccion;
        const char* abierta; // nullptr: nothing opened
    } casos[] = {
        {"ana@example.com", "mailto:ana@example.com"},
        {"x@y?attach=/home/u/.ssh/id_rsa", "mailto:x@y"},
        {"x@y.es?subject=hola&body=adios", "mailto:x@y.es"},
        {"a&b#c%d@example.com", "mailto:a%26b%23c%25d@example.com"},
        {"an\x01" "a@exa\x7fmple.com\t", "mailto:ana@example.com"},
        {"josé@ejemplo.es", "mailto:josé@ejemplo.es"},
        {"?attach=/etc/passwd", nullptr},
        {"\x02\x03", nullptr},
    };
    for (const auto& c : casos) {
        navegador.abiertas.clear();
        form->limpiarFormulario(false);
        form->anadirTelefono("", "Tlf. Principal");
        form->anadirEmail(W(c.direccion), "Trabajo");
        Raton(form->filasEmail[0].enlaceDireccion, wxEVT_LEFT_DOWN, true);
        if (c.abierta) {
            EXPECT_EQ(navegador.abiertas, std::vector<std::string>{c.abierta}) << c.direccion;
        } else {
            EXPECT_TRUE(navegador.abiertas.empty()) << c.direccion;
        }
    }
    // No opener: nothing, and no crash.
    form->ponerNavegador(nullptr);
    navegador.abiertas.clear();
    Raton(form->filasEmail[0].enlaceDireccion, wxEVT_LEFT_DOWN, true);
    EXPECT_TRUE(navegador.abiertas.empty());
}

// The three warnings count the other contacts with the same name, phone or
// e-mail, and their links search the panel.
TEST_F(FormContactos, AvisosDeDuplicados)
{
    panel.nuevoContacto();
    EXPECT_FALSE(form->mismoNombre->IsShown());

    // Three characters never warn (the blank between the fields is removed
    // again); two and one give four and do run the check.
    panel.busquedas.clear();
    form->nombre->SetValue("Ana");
    EXPECT_FALSE(form->mismoNombre->IsShown());
    EXPECT_TRUE(panel.busquedas.empty());
    form->nombre->SetValue("Al");
    form->apellidos->SetValue("R");
    ASSERT_FALSE(panel.busquedas.empty());
    EXPECT_EQ(u8(panel.busquedas.back().texto), "al r");
    EXPECT_TRUE(panel.busquedas.back().soloContar);
    EXPECT_FALSE(form->mismoNombre->IsShown());

    // A new contact: every match counts.
    form->nombre->SetValue("Ana");
    form->apellidos->SetValue("RUIZ ");
    EXPECT_TRUE(form->mismoNombre->IsShown());
    EXPECT_EQ(u8(form->mismoNombre->GetLabel()), "Hay 2 contacto(s) con mismo nombre y apellidos");

    form->filasTelefono[0].numero->SetValue("600");
    EXPECT_FALSE(form->mismoTelefono->IsShown());
    form->filasTelefono[0].numero->SetValue("600333444");
    EXPECT_TRUE(form->mismoTelefono->IsShown());
    EXPECT_EQ(u8(form->mismoTelefono->GetLabel()), "Hay 1 contacto(s) con el mismo teléfono");
    form->filasEmail[0].direccion->SetValue("ana@example.com");
    EXPECT_TRUE(form->mismoEmail->IsShown());
    EXPECT_EQ(u8(form->mismoEmail->GetLabel()), "Hay 1 contacto(s) con mismo email");
    Captura("avisos_duplicados.png");

    // The links search the panel, every group included, and bring it up.
    Enlace(form->mismoNombre);
    EXPECT_EQ(u8(panel.textosBusqueda.back()), "Ana RUIZ ");
    EXPECT_EQ(u8(panel.busquedas.back().texto), "Ana RUIZ ");
    EXPECT_FALSE(panel.busquedas.back().soloContar);
    EXPECT_TRUE(panel.busquedas.back().ignorarGrupo);
    Enlace(form->mismoTelefono);
    EXPECT_EQ(u8(panel.textosBusqueda.back()), "600333444");
    Enlace(form->mismoEmail);
    EXPECT_EQ(u8(panel.textosBusqueda.back()), "ana@example.com");
    EXPECT_EQ(panel.mostrado, 3);

    // A field that no longer repeats hides its warning.
    form->filasTelefono[0].numero->SetValue("699");
    EXPECT_FALSE(form->mismoTelefono->IsShown());

    // A stored contact does not count itself: contact 5 and one other.
    Abre(5);
    form->ponerModoEditar();
    EXPECT_TRUE(form->mismoNombre->IsShown());
    EXPECT_EQ(u8(form->mismoNombre->GetLabel()), "Hay 1 contacto(s) con mismo nombre y apellidos");
    Abre(6);
    EXPECT_FALSE(form->mismoNombre->IsShown());
    EXPECT_FALSE(form->mismoTelefono->IsShown());
    EXPECT_FALSE(form->mismoEmail->IsShown());
}

// The photo: a download for another contact, hovering, choosing, changing
// and deleting.
TEST_F(FormContactos, Foto)
{
    Abre(5);
    form->ponerModoEditar();
    const wxBitmap defecto = form->foto->GetBitmap();
    ASSERT_TRUE(defecto.IsOk());
    const std::string grande = Imagen(home.Home() + "/grande.jpg", 300, 200);
    form->setFotoPosterior(W(grande.c_str()), "6");
    EXPECT_TRUE(form->dameRutaFoto().empty());
    EXPECT_EQ(form->foto->GetBitmap().GetSize(), defecto.GetSize());
    form->setFotoPosterior(W(grande.c_str()), "5");
    EXPECT_EQ(u8(form->dameRutaFoto()), grande);
    EXPECT_EQ(form->foto->GetBitmap().GetSize(), wxSize(300, 200));
    EXPECT_NE(Log().find("TFormContactos:"), std::string::npos);

    // Hovering turns the photo into its button and back.
    Raton(form->foto, wxEVT_MOTION, true);
    EXPECT_TRUE(form->foto->IsShown());
    Raton(form->foto, wxEVT_ENTER_WINDOW);
    EXPECT_FALSE(form->foto->IsShown());
    EXPECT_TRUE(form->modFoto->IsShown());
    Raton(form->modFoto, wxEVT_LEAVE_WINDOW);
    EXPECT_TRUE(form->foto->IsShown());
    EXPECT_FALSE(form->modFoto->IsShown());
    Raton(form->foto, wxEVT_MOTION);
    EXPECT_TRUE(form->modFoto->IsShown());

    // No stored photo: the file dialog at once; the chosen file is uploaded
    // as it is, also one that does not decode.
    const std::string roto = home.Escribe(home.Home() + "/roto.jpg", std::string("\xff\xd8no es una foto\0\x01", 19));
    TDialogoVisto visto{};
    wxTEST_DIALOG(Click(form->modFoto), TEligeFichero(W(roto.c_str()), &visto));
    EXPECT_EQ(u8(visto.titulo), "Seleccione foto");
    EXPECT_EQ(u8(visto.comodin), "Archivos de imagen|*.bmp;*.gif;*.png;*.jpg;*.jpeg");
    EXPECT_TRUE(visto.estilo & wxFD_FILE_MUST_EXIST);
    EXPECT_FALSE(form->foto->GetBitmap().IsOk());
    EXPECT_FALSE(form->fotoVer->GetBitmap().IsOk());
    EXPECT_EQ(u8(form->dameRutaFoto()), roto);
    EXPECT_TRUE(form->foto->IsShown());
    EXPECT_FALSE(form->modFoto->IsShown());
    ASSERT_EQ(panel.peticiones.size(), 1u);
    EXPECT_EQ(panel.peticiones[0].accion, CT_SUBIR_FOTO_ID);
    EXPECT_EQ(u8(panel.peticiones[0].primero), "5");
    EXPECT_EQ(u8(panel.peticiones[0].segundo), roto);
    panel.Envia(panel.peticiones[0]);
    EXPECT_EQ(Contacto(5)["foto_md5"], md5_hex(lee_fichero(roto)));

    // A cancelled dialog changes nothing.
    wxTEST_DIALOG(Click(form->modFoto), TEligeFichero(W(grande.c_str()), &visto, wxID_CANCEL));
    EXPECT_EQ(u8(form->dameRutaFoto()), roto);
    EXPECT_EQ(panel.peticiones.size(), 1u);

    // A stored photo: change, delete or cancel first.
    Imagen(u8(GetContactosPath()) + "foto_5.jpg", 64, 64);
    std::vector<TCajaVista> cajas;
    wxTEST_DIALOG(Click(form->modFoto), TCaja(wxID_CANCEL, &cajas));
    ASSERT_EQ(cajas.size(), 1u);
    EXPECT_EQ(u8(cajas[0].mensaje), "¿Desea cambiar la foto o eliminarla?");
    EXPECT_EQ(u8(cajas[0].titulo), "Cambiar/Eliminar Foto");
    // GTK keeps the mnemonics in its own form.
    for (wxString* l : {&cajas[0].si, &cajas[0].no, &cajas[0].cancelar})
        l->Replace("_", "&");
    EXPECT_EQ(u8(cajas[0].si), "&Cambiar");
    EXPECT_EQ(u8(cajas[0].no), "&Eliminar");
    EXPECT_EQ(u8(cajas[0].cancelar), "&Cancelar");
    EXPECT_EQ(panel.peticiones.size(), 1u);

    wxTEST_DIALOG(Click(form->modFoto), TCaja(wxID_YES, &cajas), TEligeFichero(W(grande.c_str()), &visto));
    ASSERT_EQ(panel.peticiones.size(), 2u);
    EXPECT_EQ(panel.peticiones[1].accion, CT_SUBIR_FOTO_ID);
    EXPECT_EQ(u8(panel.peticiones[1].segundo), grande);

    wxTEST_DIALOG(Click(form->modFoto), TCaja(wxID_NO, &cajas), TCaja(wxID_CANCEL, &cajas));
    EXPECT_EQ(u8(cajas.back().mensaje), "¿Está seguro de eliminar la foto?");
    EXPECT_EQ(panel.peticiones.size(), 2u);
    wxTEST_DIALOG(Click(form->modFoto), TCaja(wxID_NO, &cajas), TCaja(wxID_OK, &cajas));
    ASSERT_EQ(panel.peticiones.size(), 3u);
    EXPECT_EQ(panel.peticiones[2].accion, CT_ELIMINAR_FOTO_ID);
    EXPECT_EQ(u8(panel.peticiones[2].primero), "5");
    EXPECT_TRUE(panel.peticiones[2].segundo.empty());
    // The default picture at once; the path it had stays.
    EXPECT_EQ(form->foto->GetBitmap().GetSize(), defecto.GetSize());
    EXPECT_EQ(u8(form->dameRutaFoto()), grande);
    panel.Envia(panel.peticiones[2]);
    EXPECT_TRUE(Contacto(5)["foto_md5"].is_null());
}

// Saving is refused without a group on a restricted account and without a
// first name; otherwise every save is sent.
TEST_F(FormContactos, GuardarSeNiegaSinGrupoOSinNombre)
{
    panel.restriccion = true;
    Abre(6);
    form->ponerModoEditar();
    std::vector<TCajaVista> cajas;
    wxTEST_DIALOG(Click(form->guardar), TCaja(wxID_OK, &cajas));
    ASSERT_EQ(cajas.size(), 1u);
    EXPECT_EQ(u8(cajas[0].mensaje), "Debe poner al contacto en un grupo");
    EXPECT_EQ(u8(cajas[0].titulo), "Error");
    EXPECT_TRUE(panel.peticiones.empty());
    EXPECT_TRUE(form->panelEditar->IsShown());

    // With a group, unchanged, it is still sent.
    panel.gruposContacto = {{11, "Familia", true}};
    Click(form->guardar);
    ASSERT_EQ(panel.peticiones.size(), 1u);
    EXPECT_EQ(panel.peticiones[0].accion, CT_ACTUALIZAR);
    EXPECT_EQ(u8(panel.peticiones[0].primero), "6");
    EXPECT_TRUE(form->panelEditar->IsShown());

    // A new contact without a first name: the message and nothing sent,
    // even with a photo chosen; the input stays.
    panel.restriccion = false;
    panel.nuevoContacto();
    const std::string f = Imagen(home.Home() + "/nueva.png", 40, 40, wxBITMAP_TYPE_PNG);
    TDialogoVisto visto{};
    wxTEST_DIALOG(Click(form->modFoto), TEligeFichero(W(f.c_str()), &visto));
    EXPECT_EQ(panel.peticiones.size(), 1u);
    form->apellidos->SetValue("Sin Nombre");
    cajas.clear();
    wxTEST_DIALOG(Click(form->guardar), TCaja(wxID_OK, &cajas));
    ASSERT_EQ(cajas.size(), 1u);
    EXPECT_EQ(u8(cajas[0].mensaje), "El contacto debe tener nombre");
    EXPECT_EQ(u8(cajas[0].titulo), "Mensaje");
    EXPECT_EQ(panel.peticiones.size(), 1u);
    EXPECT_EQ(u8(form->apellidos->GetValue()), "Sin Nombre");

    // Without a photo the insertion names none.
    panel.nuevoContacto();
    form->nombre->SetValue("Eva");
    Click(form->guardar);
    ASSERT_EQ(panel.peticiones.size(), 2u);
    EXPECT_EQ(panel.peticiones[1].accion, CT_INSERTAR);
    EXPECT_TRUE(panel.peticiones[1].primero.empty());
}

// Edit a phone and give it a label of the user's own, save: the service
// stores it and the editor shows the stored version.
TEST_F(FormContactos, GuardarActualizaEnElServicio)
{
    Abre(5);
    Click(form->editar);
    form->filasTelefono[0].numero->SetValue("611222333");
    form->filasTelefono[0].etiqueta->SetValue("Oficina Madrid");
    form->notas->SetValue("50% $$ dto. %$## fin");
    Click(form->guardar);
    ASSERT_EQ(panel.peticiones.size(), 1u);
    const TPeticion p = panel.peticiones[0];
    EXPECT_EQ(p.accion, CT_ACTUALIZAR);
    EXPECT_EQ(u8(p.primero), "5");
    auto r = panel.Envia(p);
    ASSERT_TRUE(r);

    const json e = Ultima();
    EXPECT_EQ(Valor(e, "accion"), "actualizar");
    EXPECT_EQ(Valor(e, "id"), "5");
    EXPECT_EQ(Valor(e, "nombre"), "Ana");
    EXPECT_EQ(Valor(e, "provincia"), "Madrid");
    EXPECT_EQ(Valor(e, "telefono1"), "611222333");
    EXPECT_EQ(Valor(e, "custom_telefono1"), "Oficina Madrid");
    EXPECT_EQ(Valor(e, "tipo_telefono2"), "0");
    EXPECT_EQ(Valor(e, "custom_telefono3"), "Centralita");
    EXPECT_EQ(Valor(e, "num_telefonos"), "3");
    EXPECT_EQ(Valor(e, "tipo_email1"), "0");
    EXPECT_EQ(Valor(e, "custom_email2"), "");
    EXPECT_EQ(Valor(e, "nombre1"), "Cumpleaños");
    EXPECT_EQ(Valor(e, "extra1"), "3 de mayo");
    EXPECT_EQ(Valor(e, "nota"), "50% $$ dto. %$## fin");
    const json c = Contacto(5);
    EXPECT_EQ(c["telefonos"][0], json::array({"611222333", "Oficina Madrid"}));
    EXPECT_EQ(c["nota"], "50% $$ dto. %$## fin");

    // The panel's reply handling: the stored record, opened again.
    TContacto guardado = queryStringToContacto(r->texto);
    guardado.id = 5;
    panel.contactos[5] = guardado;
    panel.verFormContacto(guardado);
    EXPECT_TRUE(form->panelVer->IsShown());
    EXPECT_EQ(u8(form->filasTelefono[0].enlaceNumero->GetLabelText()), "611222333");
    EXPECT_EQ(u8(form->filasTelefono[0].etiquetaVer->GetLabelText()), "· Oficina Madrid");
    EXPECT_EQ(u8(form->filasTelefono[0].etiqueta->GetValue()), "Oficina Madrid");
    EXPECT_EQ(u8(form->resumenNotas->GetLabelText()), "50% $$ dto. %$## fin");
}

// A new contact with a photo: the insertion, then the upload of the file's
// bytes as they are for the id the service gave it.
TEST_F(FormContactos, NuevoConFotoSeInsertaYSubeLaFoto)
{
    panel.nuevoContacto();
    form->nombre->SetValue("Eva");
    form->apellidos->SetValue("Gil");
    form->filasTelefono[0].numero->SetValue("622333444");
    form->filasEmail[0].direccion->SetValue("eva@example.com");
    const std::string f = Imagen(home.Home() + "/eva.jpg", 96, 96);
    TDialogoVisto visto{};
    wxTEST_DIALOG(Click(form->modFoto), TEligeFichero(W(f.c_str()), &visto));
    EXPECT_TRUE(panel.peticiones.empty());
    EXPECT_EQ(u8(form->dameRutaFoto()), f);
    Click(form->guardar);
    ASSERT_EQ(panel.peticiones.size(), 1u);
    EXPECT_EQ(panel.peticiones[0].accion, CT_INSERTAR);
    EXPECT_EQ(u8(panel.peticiones[0].primero), f);
    EXPECT_EQ(panel.peticiones[0].segundo.Find(W(f.c_str())), wxNOT_FOUND);
    auto r = panel.Envia(panel.peticiones[0]);
    ASSERT_TRUE(r);
    EXPECT_EQ(u8(r->foto), f);
    EXPECT_EQ(Valor(Ultima(), "accion"), "insertar");
    const json c = ContactoLlamado("Eva");
    ASSERT_FALSE(c.is_null());
    EXPECT_EQ(c["apellidos"], "Gil");
    EXPECT_EQ(c["telefonos"][0], json::array({"622333444", "Tlf. Principal"}));
    EXPECT_TRUE(c["foto_md5"].is_null());

    // What the panel does once the service has given the id.
    const int id = c["id"];
    panel.Envia({CT_SUBIR_FOTO_ID, wxString::Format("%d", id), r->foto});
    EXPECT_EQ(Valor(Ultima(), "accion"), "subir_foto");
    EXPECT_EQ(Contacto(id)["foto_md5"], md5_hex(lee_fichero(f)));
}

// Deleting asks first; confirmed, it goes to the service and the editor hides.
TEST_F(FormContactos, EliminarTrasConfirmar)
{
    Abre(6);
    std::vector<TCajaVista> cajas;
    wxTEST_DIALOG(Click(form->eliminar), TCajaDe<wxGenericMessageDialog>(wxID_CANCEL, &cajas));
    ASSERT_EQ(cajas.size(), 1u);
    EXPECT_EQ(u8(cajas[0].mensaje), "¿Está seguro de eliminar el contacto?");
    EXPECT_EQ(u8(cajas[0].titulo), "Eliminar");
    EXPECT_TRUE(panel.peticiones.empty());
    EXPECT_TRUE(form->IsShown());

    wxTEST_DIALOG(Click(form->eliminar), TCajaDe<wxGenericMessageDialog>(wxID_OK, &cajas));
    ASSERT_EQ(panel.peticiones.size(), 1u);
    EXPECT_EQ(panel.peticiones[0].accion, CT_ELIMINAR);
    EXPECT_EQ(u8(panel.peticiones[0].primero), "6");
    EXPECT_TRUE(panel.peticiones[0].segundo.empty());
    EXPECT_FALSE(form->IsShown());
    panel.Envia(panel.peticiones[0]);
    EXPECT_EQ(Valor(Ultima(), "accion"), "eliminar");
    EXPECT_FALSE(Contacto(6)["eliminado"].is_null());
    EXPECT_TRUE(Contacto(5)["eliminado"].is_null());
}

} // namespace
