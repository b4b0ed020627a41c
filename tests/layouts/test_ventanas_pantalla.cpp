// The dialogs, the settings dialog, the contacts windows and the contact
// editor on the screen: real key input, and screenshots with our artwork
// (saved beside the test results, not compared).
#include "layouts/listas_contactos.h"
#include "layouts/recursos.h"
#include "tests/support/pantalla_prueba.h"
#include "tests/layouts/ventanas_prueba.h"

#include <wx/frame.h>

namespace {

// Drives real windows on the display: the first suite types keys and checks what the controls
// accept and which handlers run, the second fills windows with pictures and sample data and saves
// them as PNG files. Typing takes effect through the event loop, so the tests wait for the
// expected value and, where a surplus key must be seen to have no effect, pump a little longer.
// recursos is a prefix joined directly to relative names such as icons/voip.png, so it has to end
// in a separator.
const wxString recursos = PRALIX_RECURSOS;

TEST(VentanasConTeclado, EnterEnNoMolestarPulsaPermanente)
{
    TVentana<TDialogNoMolPrueba> n(new TDialogNoMolPrueba);
    // Ends the modal loop with wxID_OK as soon as a handler runs. The path for a lost key ends it
    // with wxID_CANCEL instead, so the result of ShowModal tells the two apart.
    n->al_llegar = [&](int) { n->EndModal(wxID_OK); };
    // Queued before ShowModal, which blocks in its own event loop until the dialog ends; that loop
    // runs this lambda. Placed after ShowModal, the key would not be sent while the dialog is
    // open.
    n->CallAfter([&] {
        espera_hasta([&] { return n->IsShownOnScreen(); }, 3000);
        Pump(200);
        wxUIActionSimulator().Char(WXK_RETURN);
        // Ends the dialog when the key went astray, so the test never hangs.
        if (!espera_hasta([&] { return !n->llegadas.empty(); }, 5000))
            n->EndModal(wxID_CANCEL);
    });
    EXPECT_EQ(n->ShowModal(), wxID_OK);
    ASSERT_EQ(n->llegadas.size(), 1u);
    EXPECT_EQ(n->llegadas[0].slot, 1);
    EXPECT_EQ(n->llegadas[0].objeto, n->permanente);
}

TEST(VentanasConTeclado, ElSelectorDeExtensionesAdmiteTexto)
{
    TVentana<VDialogOpciones> o(new VDialogOpciones);
    muestra(o.get());
    teclea(o->opciones, "204");
    ASSERT_TRUE(espera_hasta([&] { return o->opciones->GetValue() == "204"; }, 5000)) << o->opciones->GetValue();
}

// The ports: at most five characters each, the last one never editable, and
// each change of the first raises OnCambiaPuerto. The names take 13.
TEST(VentanasConTeclado, PuertosYNombresDeLaConfiguracion)
{
    TVentana<TConfiguracionPrueba> v(new TConfiguracionPrueba);
    muestra(v.get());
    // A control on a hidden page cannot take the focus, so its page is selected before typing.
    // Pages count from 0: 2 is the one with the ports, 6 the one with the user names.
    v->notebook->SetSelection(2);
    v->puertoInicial->Enable();
    v->puertoFinal->Enable();
    v->nombreUsuario1->Enable();
    Pump(100);

    v->llegadas.clear();
    // Six characters for a limit of five: the final 1 is refused and 50000 stays.
    teclea(v->puertoInicial, "500001");
    ASSERT_TRUE(espera_hasta([&] { return v->puertoInicial->GetValue().length() == 5; }, 5000));
    // The length reaches 5 before the sixth key is handled; without this pause a missing limit
    // could go unnoticed.
    Pump(300);
    EXPECT_EQ(v->puertoInicial->GetValue(), "50000");
    // One arrival in slot 2 for each accepted character and none for the refused one; the total
    // below shows that no other slot was reached.
    EXPECT_EQ(v->Cuantas(2), 5);
    EXPECT_EQ(v->llegadas.size(), 5u);

    teclea(v->puertoFinal, "123");
    Pump(300);
    EXPECT_EQ(v->puertoFinal->GetValue(), "");

    v->notebook->SetSelection(6);
    Pump(100);
    teclea(v->nombreUsuario1, "abcdefghijklmnop");
    ASSERT_TRUE(espera_hasta([&] { return v->nombreUsuario1->GetValue().length() == 13; }, 5000));
    Pump(300);
    EXPECT_EQ(v->nombreUsuario1->GetValue(), "abcdefghijklm");
    EXPECT_EQ(v->Cuantas(2), 5);
}

// The panel's filter only offers its entries; the picker's takes typed text,
// which shows that the keys do arrive.
TEST(VentanasConTeclado, ElFiltroDelPanelNoAdmiteTextoYElDelSelectorSi)
{
    TVentana<wxFrame> marco(new wxFrame(nullptr, wxID_ANY, "contactos", wxDefaultPosition, wxSize(700, 450)));
    auto* panel = new VPanelContactos(marco.get());
    muestra(marco.get());
    teclea(panel->grupos, "abc");
    Pump(500);
    EXPECT_EQ(panel->grupos->GetValue(), "");

    TVentana<VSelectContactos> s(new VSelectContactos);
    muestra(s.get());
    // Typing replaces the selection, so text that the filter may start with does not end up next
    // to abc.
    s->grupos->SelectAll();
    teclea(s->grupos, "abc");
    ASSERT_TRUE(espera_hasta([&] { return s->grupos->GetValue() == "abc"; }, 5000)) << s->grupos->GetValue();
}

// Our artwork, at the size the window shows it.
wxBitmap imagen(const char* fichero, int lado = 0)
{
    wxBitmap b = lay_carga_imagen(recursos + fichero);
    // A lado of 0 keeps the picture's own size; otherwise it becomes a square of that side,
    // whatever its proportions. A picture that failed to load is returned as it is, since an
    // invalid bitmap cannot be converted.
    if (lado > 0 && b.IsOk())
        b = wxBitmap(b.ConvertToImage().Scale(lado, lado, wxIMAGE_QUALITY_HIGH));
    return b;
}

class Capturas : public ::testing::Test {
protected:
    void SetUp() override { wxFileName::Mkdir(PRALIX_ARTEFACTOS, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL); }

    // Shows the window, keeps the pointer inside it away from tool tips, and
    // saves what the screen shows. Hidden afterwards unless asked otherwise:
    // a window that stays on top would cover the next one.
    void Captura(wxTopLevelWindow* v, const char* nombre, bool ocultar = true)
    {
        SCOPED_TRACE(nombre);
        muestra(v);
        v->Layout();
        wxUIActionSimulator().MouseMove(v->GetScreenRect().GetBottomRight() - wxPoint(3, 3));
        v->Refresh();
        Pump(300);
        wxImage im = captura(v);
        // ASSERT in a helper leaves only the helper: the calling test goes on with its next
        // window, and this one stays visible.
        ASSERT_TRUE(im.IsOk());
        const wxString fichero = wxString(PRALIX_ARTEFACTOS) + nombre;
        ASSERT_TRUE(im.SaveFile(fichero, wxBITMAP_TYPE_PNG));
        EXPECT_TRUE(wxFileName::FileExists(fichero));
        // A window that was not painted would give an image of a single colour.
        EXPECT_GT(colores(im), 1u);
        if (ocultar) {
            v->Hide();
            Pump(100);
        }
    }
};

TEST_F(Capturas, DialogosPequenos)
{
    TVentana<VAbout> about(new VAbout);
    about->logo->SetBitmap(imagen("icons/voip.png", 16));
    about->Layout();
    Captura(about.get(), "dialogo_acerca_de.png");

    TVentana<VAuriculares> auriculares(new VAuriculares);
    auriculares->imagenAuriculares->SetBitmap(lay_carga_imagen(recursos + "imagenes/auriculares.jpg",
                                                               wxBITMAP_TYPE_JPEG));
    auriculares->Layout();
    Captura(auriculares.get(), "dialogo_auriculares.png");

    TVentana<VDialogNoMol> nomol(new VDialogNoMol);
    Captura(nomol.get(), "dialogo_no_molestar.png");

    TVentana<VDialogOpciones> opciones(new VDialogOpciones);
    for (const char* e : {"201", "202", "204"})
        opciones->opciones->Append(e);
    opciones->opciones->SetSelection(0);
    Captura(opciones.get(), "dialogo_extensiones.png");
}

TEST_F(Capturas, CadaPaginaDeLaConfiguracion)
{
    TVentana<VConfiguracion> v(new VConfiguracion);
    v->iconoEntrada->SetBitmap(imagen("icons/ajustes_microfono.png"));
    v->iconoSalida->SetBitmap(imagen("icons/ajustes_altavoz.png"));
    v->panelDispositivos->Layout();
    // Indexed by page number, so it needs one entry per notebook page, in page order. Page 0 is
    // saved as configuracion_1_audio.png.
    const char* nombres[] = {"audio", "dispositivos", "conexion", "visualizacion", "oficina_virtual", "contactos",
                             "etiquetas"};
    for (size_t i = 0; i < v->notebook->GetPageCount(); i++) {
        v->notebook->SetSelection(i);
        Captura(v.get(), wxString::Format("configuracion_%zu_%s.png", i + 1, nombres[i]).c_str(), false);
    }
}

TEST_F(Capturas, PanelYSelectorDeContactos)
{
    TVentana<wxFrame> marco(new wxFrame(nullptr, wxID_ANY, "Contactos", wxDefaultPosition, wxSize(520, 420)));
    auto* panel = new VPanelContactos(marco.get());
    panel->nuevoContacto->SetBitmapLabel(imagen("icons/nuevo_contacto.png"));
    panel->opciones->SetBitmapLabel(imagen("icons/opciones.png"));
    panel->Layout();
    Captura(marco.get(), "contactos_panel.png");

    TVentana<VSelectContactos> selector(new VSelectContactos);
    selector->listaContactos->AppendColumn("Nombre", wxLIST_FORMAT_LEFT, 200);
    selector->listaContactos->AppendColumn(U8("Teléfono"), wxLIST_FORMAT_LEFT, 120);
    selector->listaContactos->AppendColumn("Tipo", wxLIST_FORMAT_LEFT, 90);
    Captura(selector.get(), "contactos_selector.png");

    TVentana<VEditarGrupos> grupos(new VEditarGrupos);
    for (const char* g : {"Familia", "Trabajo", "Amigos"})
        grupos->grupos->Append(U8(g));
    grupos->grupos->Check(1);
    Captura(grupos.get(), "contactos_grupos.png");
}

TEST_F(Capturas, EditorDeContactosPorPaginas)
{
    TVentana<VFormContactos> v(new VFormContactos);
    v->fotoVer->SetBitmap(imagen("icons/default.png", 120));
    v->foto->SetBitmap(imagen("icons/default.png", 90));
    v->editar->SetBitmapLabel(imagen("icons/lapiz.png"));
    v->grupos->SetBitmapLabel(imagen("icons/grupos.png"));
    v->eliminar->SetBitmapLabel(imagen("icons/basura.png"));
    // Each section shows the same icon on both pages.
    const struct {
        wxStaticBitmap* ver;
        wxStaticBitmap* editar;
        const char* fichero;
    } iconos[] = {
        {v->iconoTelefonos, v->iconoTelefonosEditar, "icons/telefono.png"},
        {v->iconoEmails, v->iconoEmailsEditar, "icons/sobre.png"},
        {v->iconoLocalizacion, v->iconoLocalizacionEditar, "icons/localizacion.png"},
        {v->iconoOrganizacion, v->iconoOrganizacionEditar, "icons/empresa.png"},
        {v->iconoExtras, v->iconoExtrasEditar, "icons/rectangulo.png"},
        {v->iconoNotas, v->iconoNotasEditar, "icons/nota.png"},
    };
    for (const auto& i : iconos) {
        i.ver->SetBitmap(imagen(i.fichero));
        i.editar->SetBitmap(imagen(i.fichero));
    }
    v->nombreCompleto->SetLabel(U8("Ana García López"));
    v->resumenLocalizacion->SetLabel(U8("Calle Mayor 1, 28013 Madrid"));
    v->resumenOrganizacion->SetLabel(U8("Pralix - Atención al cliente"));
    v->resumenNotas->SetLabel(U8("Llamar por las mañanas."));
    // ChangeValue sets the text without raising wxEVT_TEXT, which SetValue would do.
    v->nombre->ChangeValue("Ana");
    v->apellidos->ChangeValue(U8("García López"));
    // Entry 30, counted from the Seleccionar entry at 0, is Madrid, as in the address above.
    v->provincia->SetSelection(30);

    // Hidden windows take no room in a sizer, so after Layout the viewing page has the whole area
    // to itself. FitInside then works out the scroll range again for the labels just set.
    v->panelEditar->Hide();
    v->Layout();
    v->panelVer->FitInside();
    Captura(v.get(), "formcontactos_ver.png");

    v->panelVer->Hide();
    v->panelEditar->Show();
    v->Layout();
    Captura(v.get(), "formcontactos_editar.png");
}

} // namespace
