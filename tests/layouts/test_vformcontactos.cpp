// The contact editor as built: both pages, colours, fonts, sizes, the
// provinces and the hidden links.
#include "tests/support/pantalla_prueba.h"
#include "tests/layouts/ventanas_prueba.h"

namespace {

// The entries of "Provincia", stored as they are written, misspellings included.
const char* const provincias_esperadas[] = {
    "Seleccionar", "Álava", "Albacete", "Alicante", "Almería", "Asturias", "Avila", "Badajoz",
    "Islas Baleares", "Barcelona", "Burgos", "Cáceres", "Cádiz", "Cantabria", "Castellón", "Ceuta",
    "Ciudad Real", "Córdoba", "La Coruña", "Cuenca", "Gerona", "Granada", "Guadalajara", "Guipúzcua",
    "Huelva", "Huesca", "Jaén", "León", "Lérida", "Lugo", "Madrid", "Málaga",
    "Melilla", "Murcia", "Navarra", "Orense", "Palencia", "Las Palmas", "Pontevedra", "La Rioja",
    "Salamanca", "Santa Cruz de Tenerife", "Segovia", "Sevilla", "Soria", "Tarragona", "Teruel", "Toledo",
    "Valencia", "Valladolid", "Vizcaya", "Zamora", "Zaragoza", "Fuera de España",
};

// The fixture supplies v, the editor under test; deriving a class from the template gives the
// suite the name FormContactos.
class FormContactos : public TPruebaConVentana<VFormContactos> {};

TEST_F(FormContactos, MarcoYBotones)
{
    EXPECT_EQ(v->GetTitle(), "Contacto");
    EXPECT_EQ(v->GetSize(), wxSize(650, 553));
    const long estilo = wxDEFAULT_FRAME_STYLE | wxSTAY_ON_TOP | wxTAB_TRAVERSAL;
    // Masking with estilo asks that all of these bits are set and lets the window carry others.
    EXPECT_EQ(v->GetWindowStyleFlag() & estilo, estilo);
    EXPECT_EQ(v->GetName(), "frame");
    // wxDefaultSize is (-1, -1), which means that no limit is set in either direction.
    EXPECT_EQ(v->GetMinSize(), wxDefaultSize);
    EXPECT_EQ(v->GetMaxSize(), wxDefaultSize);
    EXPECT_EQ(v->GetForegroundColour(), wxColour(0, 0, 0));
    EXPECT_EQ(v->GetBackgroundColour(), wxColour(255, 255, 255));

    // The default item is what Enter activates. guardar is a child of panelEditar, as checked
    // below, so it disappears along with that page.
    EXPECT_EQ(v->GetDefaultItem(), v->guardar);
    EXPECT_EQ(v->guardar->GetId(), wxID_SAVE);
    EXPECT_EQ(v->guardar->GetLabel(), "Guardar");
    EXPECT_EQ(v->cancelar->GetLabel(), "Cancelar");
    ASSERT_EQ(v->sizerBotones->GetItemCount(), 2u);
    // The index is cast because GetItem also takes a window or a sizer pointer, and a bare 0 would
    // fit those as well.
    EXPECT_EQ(v->sizerBotones->GetItem(size_t(0))->GetWindow(), v->guardar);
    EXPECT_EQ(v->sizerBotones->GetItem(size_t(1))->GetWindow(), v->cancelar);
    EXPECT_EQ(v->guardar->GetParent(), v->panelEditar);
}

TEST_F(FormContactos, ColoresYFuentes)
{
    const wxColour blanco(255, 255, 255), gris(240, 240, 240);
    // White for the pages and sections, grey for the header and the lines. The name goes along so
    // that a failure says which window is wrong.
    const struct {
        const char* nombre;
        wxWindow* w;
        wxColour fondo;
    } fondos[] = {
        {"panelVer", v->panelVer, blanco},
        {"cabecera", v->cabecera, gris},
        {"panelTelefonos", v->panelTelefonos, blanco},
        {"panelEmails", v->panelEmails, blanco},
        {"panelLocalizacion", v->panelLocalizacion, blanco},
        {"panelOrganizacion", v->panelOrganizacion, blanco},
        {"panelExtras", v->panelExtras, blanco},
        {"panelNotas", v->panelNotas, blanco},
        {"lineaEmails", v->lineaEmails, gris},
        {"lineaOrganizacion", v->lineaOrganizacion, gris},
        {"lineaNombre", v->lineaNombre, gris},
    };
    for (const auto& f : fondos)
        EXPECT_EQ(f.w->GetBackgroundColour(), f.fondo) << f.nombre;
    EXPECT_EQ(v->lineaNombre->GetForegroundColour(), gris);

    wxFont nombre = v->nombreCompleto->GetFont();
    EXPECT_EQ(nombre.GetPointSize(), 17);
    EXPECT_EQ(nombre.GetStyle(), wxFONTSTYLE_ITALIC);
    EXPECT_EQ(nombre.GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_FALSE(nombre.GetUnderlined());
    for (wxStaticText* r : {v->resumenLocalizacion, v->resumenOrganizacion, v->resumenNotas}) {
        wxFont f = r->GetFont();
        EXPECT_EQ(f.GetPointSize(), 11);
        EXPECT_EQ(f.GetStyle(), wxFONTSTYLE_NORMAL);
        EXPECT_EQ(f.GetWeight(), wxFONTWEIGHT_NORMAL);
        EXPECT_EQ(r->GetLabel(), "");
    }
}

TEST_F(FormContactos, PaginaVer)
{
    int x = 0, y = 0;
    // The scroll step comes back through the two pointers, in pixels per unit. A step of 0 would
    // turn scrolling off in that direction, so both scrolled windows must report 5 by 5.
    v->panelVer->GetScrollPixelsPerUnit(&x, &y);
    EXPECT_EQ(wxSize(x, y), wxSize(5, 5));
    v->scrollEditar->GetScrollPixelsPerUnit(&x, &y);
    EXPECT_EQ(wxSize(x, y), wxSize(5, 5));

    EXPECT_EQ(v->fotoVer->GetMinSize(), wxSize(120, 120));
    EXPECT_FALSE(v->fotoVer->GetBitmap().IsOk());
    // The tool tips are compared exactly as the window stores them, accents included. A text
    // changed in the layout has to be changed here too.
    const struct {
        wxWindow* w;
        const char* ayuda;
    } ayudas[] = {
        {v->editar, "Editar"},
        {v->grupos, "Grupos"},
        {v->eliminar, "Eliminar"},
        {v->iconoTelefonos, "Telefónos"},
        {v->iconoEmails, "Correos electrónicos"},
        {v->iconoLocalizacion, "Localización"},
        {v->iconoOrganizacion, "Organización"},
        {v->iconoExtras, "Extras"},
        {v->iconoNotas, "Notas"},
    };
    for (const auto& a : ayudas)
        EXPECT_EQ(a.w->GetToolTipText(), U8(a.ayuda));
    for (wxBitmapButton* b : {v->editar, v->grupos, v->eliminar}) {
        EXPECT_TRUE(b->HasFlag(wxBU_AUTODRAW));
        EXPECT_FALSE(b->GetBitmapLabel().IsOk());
    }
    // The rows of phones, e-mails and extra fields come with the contact.
    for (wxBoxSizer* s : {v->sizerTelefonos, v->sizerEmails, v->sizerExtras, v->sizerTelefonosEditar,
                          v->sizerEmailsEditar, v->sizerExtrasEditar}) {
        EXPECT_EQ(s->GetItemCount(), 0u);
        EXPECT_EQ(s->GetOrientation(), wxVERTICAL);
    }
}

TEST_F(FormContactos, PaginaEditar)
{
    EXPECT_EQ(v->foto->GetMinSize(), wxSize(90, 90));
    EXPECT_EQ(v->modFoto->GetMinSize(), wxSize(90, 90));
    EXPECT_EQ(v->modFoto->GetLabel(), "Examinar...");
    // Only the width is checked for these three; their minimum height is left open.
    EXPECT_EQ(v->organizacion->GetMinSize().x, 220);
    EXPECT_EQ(v->codigoPostal->GetMinSize().x, 220);
    EXPECT_EQ(v->provincia->GetMinSize().x, 220);
    EXPECT_TRUE(v->notas->IsMultiLine());
    EXPECT_EQ(v->notas->GetMinSize().y, 100);
    const struct {
        wxStaticText* t;
        const char* texto;
    } titulos[] = {
        {v->textoNombre, "Nombre"},           {v->textoApellidos, "Apellidos"}, {v->textoOrganizacion, "Organización"},
        {v->textoPuesto, "Puesto"},           {v->textoDireccion, "Dirección"},
        {v->textoCodigoPostal, "Código postal"}, {v->textoPoblacion, "Población"}, {v->textoProvincia, "Provincia"},
        {v->textoPais, "País"},               {v->textoNotas, "Notas"},
    };
    for (const auto& t : titulos) {
        EXPECT_EQ(t.t->GetLabel(), U8(t.texto));
        // The labels must be children of the scrolled window to move with it, while guardar
        // belongs to panelEditar itself and does not scroll away.
        EXPECT_EQ(t.t->GetParent(), v->scrollEditar);
    }

    const size_t n = sizeof provincias_esperadas / sizeof provincias_esperadas[0];
    // 54 is the prompt at index 0, then 52 provinces and cities, then Fuera de España at the end.
    // Checking the size of the expected list itself catches an entry dropped from it by accident.
    ASSERT_EQ(n, 54u);
    ASSERT_EQ(v->provincia->GetCount(), n);
    // Order matters as much as spelling, since a selection is an index into this list: 30 is
    // Madrid. The count has been asserted above, so no index runs past the control's entries.
    for (size_t i = 0; i < n; i++)
        EXPECT_EQ(v->provincia->GetString(i).utf8_string(), provincias_esperadas[i]) << i;
}

// Both pages and the photo button are shown; the three links stay hidden
// until the contact editor finds a repeated contact.
TEST_F(FormContactos, QueSeVeAlMostrarlo)
{
    muestra(v);
    v->Layout();
    Pump(50);
    for (wxWindow* w : std::initializer_list<wxWindow*>{v->panelVer, v->panelEditar, v->modFoto, v->foto})
        EXPECT_TRUE(w->IsShownOnScreen()) << w->GetName();
    for (wxHyperlinkCtrl* l : {v->mismoNombre, v->mismoTelefono, v->mismoEmail}) {
        // IsShown reads the link's own flag, IsShownOnScreen also those of its parents.
        // panelEditar is visible, as checked above, so only the link's own flag can be hiding it.
        EXPECT_FALSE(l->IsShown());
        EXPECT_FALSE(l->IsShownOnScreen());
        EXPECT_TRUE(l->HasFlag(wxHL_ALIGN_LEFT));
        EXPECT_EQ(l->GetParent(), v->panelEditar);
    }
}

// Each page by itself, as the editor shows them, lies whole inside the
// window on the 1280 x 1024 screen: the buttons of the editing page too,
// however tall its rows; what does not fit scrolls.
TEST_F(FormContactos, CadaPaginaCabeEnLaVentana)
{
    muestra(v);
    // The editing pass has to come last, because the check after the loop needs panelEditar still
    // visible.
    for (bool editar : {false, true}) {
        SCOPED_TRACE(editar ? "editing" : "viewing");
        v->panelVer->Show(!editar);
        v->panelEditar->Show(editar);
        // Sizers skip hidden windows, so the pages are switched before Layout, which then gives
        // the whole area to the one that remains.
        v->Layout();
        Pump(50);
        EXPECT_EQ(fuera_del_cliente(v), "");
        const wxRect ventana = v->GetRect();
        EXPECT_LE(ventana.width, 1280);
        EXPECT_LE(ventana.height, 1024);
    }
    EXPECT_TRUE(v->cancelar->IsShownOnScreen());
}

} // namespace
