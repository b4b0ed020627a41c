/*
 * Builds the contact form with wxWidgets: a scrolled page to read a contact and a second page to
 * edit it. The constructor makes both pages, puts them in one vertical sizer, lays out and centres
 * the frame, and connects the events last, when the controls they name exist. The two page
 * builders write each control they create into a public member, through which a derived class
 * fills the form. Pictures, summaries and the rows of phones, e-mails and extra fields start empty
 * here.
 */
#include "layouts/vformcontactos.h"

namespace {

// The least height of a scrolled page of the form.
constexpr int kAltoMinimoPagina = 120;

// Stored and looked up by the contact editor as written ("Avila" and
// "Guipúzcua" included); "Seleccionar" stands for no province.
const char* const provincias[] = {
    "Seleccionar", "Álava", "Albacete", "Alicante", "Almería", "Asturias", "Avila", "Badajoz", "Islas Baleares",
    "Barcelona", "Burgos", "Cáceres", "Cádiz", "Cantabria", "Castellón", "Ceuta", "Ciudad Real", "Córdoba",
    "La Coruña", "Cuenca", "Gerona", "Granada", "Guadalajara", "Guipúzcua", "Huelva", "Huesca", "Jaén", "León",
    "Lérida", "Lugo", "Madrid", "Málaga", "Melilla", "Murcia", "Navarra", "Orense", "Palencia", "Las Palmas",
    "Pontevedra", "La Rioja", "Salamanca", "Santa Cruz de Tenerife", "Segovia", "Sevilla", "Soria", "Tarragona",
    "Teruel", "Toledo", "Valencia", "Valladolid", "Vizcaya", "Zamora", "Zaragoza", "Fuera de España",
};
// The position in the array is also the index in the choice control: 0 is "Seleccionar" and 53 is
// "Fuera de España". A comma lost between two names would join them into one entry and move the
// later ones down by one; this count stops the build in that case.
static_assert(sizeof provincias / sizeof provincias[0] == 54, "54 entries");

// Built at each call, so no wxColour exists as a static object before wxWidgets has started.
wxColour blanco()
{
    return wxColour(255, 255, 255);
}

wxColour gris()
{
    return wxColour(240, 240, 240);
}

// The caller adds the line to a sizer with wxEXPAND, which gives it its length; the default size
// alone would leave it short.
wxStaticLine* linea(wxWindow* padre)
{
    return new wxStaticLine(padre, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL);
}

// Wrap(-1) turns wrapping off, so the caption breaks only where its text has a line break.
wxStaticText* texto(wxWindow* padre, const char* etiqueta)
{
    auto* t = new wxStaticText(padre, wxID_ANY, U8(etiqueta));
    t->Wrap(-1);
    return t;
}

// A summary text of the view page. It has no words yet, so its final size is known only after the
// text is set and the page is laid out again.
wxStaticText* resumen(wxWindow* padre)
{
    auto* t = new wxStaticText(padre, wxID_ANY, wxEmptyString);
    t->Wrap(-1);
    t->SetFont(lay_fuente(11));
    return t;
}

// A width of -1 leaves the control its default width; a given width, such as 220, is also the
// least the sizer grants it.
wxTextCtrl* campo(wxWindow* padre, int ancho = -1)
{
    return new wxTextCtrl(padre, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(ancho, -1));
}

// The button carries neither picture nor label at this point, so the tooltip is the only thing
// that names its action.
wxBitmapButton* boton_cabecera(wxWindow* padre, const char* ayuda)
{
    auto* b = new wxBitmapButton(padre, wxID_ANY, wxNullBitmap, wxDefaultPosition, wxDefaultSize, wxBU_AUTODRAW);
    b->SetToolTip(U8(ayuda));
    return b;
}

// A captioned field of the edit page: the caption above, the field below.
wxBoxSizer* con_titulo(wxStaticText* titulo, wxWindow* control, int flags_control, int proporcion = 0)
{
    // The sizer belongs to nobody until the caller adds it to another one. Caption and control
    // must already have the same parent window, since a sizer arranges windows but is not their
    // parent.
    auto* s = new wxBoxSizer(wxVERTICAL);
    s->Add(titulo, 0, wxLEFT | wxRIGHT, 5);
    // The border of 5 counts only on the sides named in flags_control: wxALL leaves 5 pixels all
    // round, while wxLEFT | wxRIGHT | wxTOP leaves nothing below the field.
    s->Add(control, proporcion, flags_control, 5);
    return s;
}

} // namespace

VFormContactos::VFormContactos(wxWindow* padre, wxWindowID id, const wxString& titulo, const wxPoint& posicion,
                               const wxSize& tamano, long estilo)
    : wxFrame(padre, id, titulo, posicion, tamano, estilo)
{
    // Set before the pages are created, because controls that inherit colours take them from their
    // parent at creation.
    SetForegroundColour(wxColour(0, 0, 0));
    SetBackgroundColour(blanco());

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // Must run before the Add that follows, since it is what gives panelVer its value; the same
    // holds for CreaEditar and panelEditar.
    CreaVer();
    sizer->Add(panelVer, 1, wxEXPAND, 0);
    CreaEditar();
    // Both pages have proportion 1. A hidden window takes no room in a sizer, so with one page
    // hidden the other fills the frame; with both shown they would share the height. After
    // switching pages the frame needs a new Layout.
    sizer->Add(panelEditar, 1, wxEXPAND | wxALL, 0);

    SetSizer(sizer);
    Layout();
    Centre(wxBOTH);
    lay_remide_al_mostrar(this);
    lay_dialogo_de_escritorio(this);

    using V = VFormContactos;
    // The table copies the control pointers as they are now, so a control created after this point
    // would be connected through a pointer that has no value yet. The handlers are virtual: naming
    // &V::OnClose still calls the override of the derived class. A new control with an event needs
    // a row here as well as its handler in the class.
    conexiones.Conecta<V>(this, {
                                    {this, wxEVT_CLOSE_WINDOW, &V::OnClose},
                                    {editar, wxEVT_BUTTON, &V::editarOnButtonClick},
                                    {grupos, wxEVT_BUTTON, &V::gruposOnButtonClick},
                                    {eliminar, wxEVT_BUTTON, &V::eliminarOnButtonClick},
                                    {foto, wxEVT_ENTER_WINDOW, &V::fotoOnEnterWindow},
                                    {foto, wxEVT_MOTION, &V::fotoOnMotion},
                                    {modFoto, wxEVT_BUTTON, &V::modFotoOnButtonClick},
                                    {modFoto, wxEVT_LEAVE_WINDOW, &V::modFotoOnLeaveWindow},
                                    {modFoto, wxEVT_MOTION, &V::modFotoOnMotion},
                                    {nombre, wxEVT_TEXT, &V::nombreOnText},
                                    {apellidos, wxEVT_TEXT, &V::apellidosOnText},
                                    {mismoNombre, wxEVT_HYPERLINK, &V::mismoNombreOnHyperlink},
                                    {mismoTelefono, wxEVT_HYPERLINK, &V::mismoTelefonoOnHyperlink},
                                    {mismoEmail, wxEVT_HYPERLINK, &V::mismoEmailOnHyperlink},
                                    {guardar, wxEVT_BUTTON, &V::guardarOnButtonClick},
                                    {cancelar, wxEVT_BUTTON, &V::cancelarOnButtonClick},
                                });
}

// Fills the view page from top to bottom: the grey header, then six sections with a separator
// after each but the last. Each section is a panel of its own, so hiding that panel hides its icon
// and contents together.
void VFormContactos::CreaVer()
{
    panelVer = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxHSCROLL | wxVSCROLL);
    // Without a scroll rate the window would not scroll at all. Each step is 5 pixels, so 600
    // pixels of content make 120 steps.
    panelVer->SetScrollRate(5, 5);
    // A scrolled page asks for this much height only, not for all of its
    // rows: what does not fit the window scrolls, instead of running past it.
    panelVer->SetMinSize(wxSize(-1, kAltoMinimoPagina));
    panelVer->SetBackgroundColour(blanco());
    auto* sizer = new wxBoxSizer(wxVERTICAL);

    cabecera = new wxPanel(panelVer, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    cabecera->SetBackgroundColour(gris());
    auto* sizerCabecera = new wxBoxSizer(wxHORIZONTAL);
    // The explicit size keeps a place of 120 by 120 pixels while there is no bitmap.
    fotoVer = new wxStaticBitmap(cabecera, wxID_ANY, wxNullBitmap, wxDefaultPosition, wxSize(120, 120),
                                 wxBORDER_NONE);
    sizerCabecera->Add(fotoVer, 0, wxLEFT | wxRIGHT | wxTOP, 5);
    auto* derecha = new wxBoxSizer(wxVERTICAL);
    auto* acciones = new wxBoxSizer(wxHORIZONTAL);
    editar = boton_cabecera(cabecera, "Editar");
    acciones->Add(editar, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    grupos = boton_cabecera(cabecera, "Grupos");
    acciones->Add(grupos, 0, wxRIGHT | wxTOP | wxBOTTOM | wxALIGN_CENTER_VERTICAL, 5);
    eliminar = boton_cabecera(cabecera, "Eliminar");
    acciones->Add(eliminar, 0, wxRIGHT | wxTOP | wxBOTTOM | wxALIGN_CENTER_VERTICAL, 0);
    // Buttons and name both have proportion 1 and split the height of the header; the buttons keep
    // to the right edge.
    derecha->Add(acciones, 1, wxALIGN_RIGHT | wxRIGHT, 5);
    nombreCompleto = new wxStaticText(cabecera, wxID_ANY, wxEmptyString);
    nombreCompleto->Wrap(-1);
    nombreCompleto->SetFont(wxFont(17, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_ITALIC, wxFONTWEIGHT_BOLD, false,
                                   wxEmptyString));
    // Flags that mix wxEXPAND with an alignment go through lay_flags together with the sizer they
    // are meant for, because wxBoxSizer can assert on alignments that have no effect there.
    derecha->Add(nombreCompleto, 1, lay_flags(derecha, wxEXPAND | wxALIGN_BOTTOM | wxALL), 5);
    sizerCabecera->Add(derecha, 1, wxEXPAND, 5);
    lay_termina(cabecera, sizerCabecera);
    sizer->Add(cabecera, 0, wxEXPAND | wxALL, 0);

    // A white section panel with its icon; the caller adds what follows the icon.
    auto seccion = [this](wxStaticBitmap*& icono, const char* ayuda, wxBoxSizer*& fila) {
        // icono and fila are references: the call sets the icon member of the form and leaves the
        // new row in the caller's variable. The caller has to fill that row and hand it to
        // lay_termina with the returned panel.
        auto* panel = new wxPanel(panelVer, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
        panel->SetBackgroundColour(blanco());
        fila = new wxBoxSizer(wxHORIZONTAL);
        icono = new wxStaticBitmap(panel, wxID_ANY, wxNullBitmap);
        icono->SetToolTip(U8(ayuda));
        // The 32 pixels on either side of the icon indent the text: after an icon 24 pixels wide
        // it starts 88 pixels from the panel's edge. Sections line up as long as their icons have
        // the same width.
        fila->Add(icono, 0, wxLEFT | wxRIGHT, 32);
        return panel;
    };
    // Sets the line member through the reference and adds the line at the current end of the page,
    // so it has to be called after its section was added.
    auto linea_ver = [this, sizer](wxStaticLine*& l, bool gris_fondo) {
        l = linea(panelVer);
        if (gris_fondo)
            l->SetBackgroundColour(gris());
        sizer->Add(l, 0, wxEXPAND | wxALL, 0);
    };
    // One variable serves all sections, and each call of seccion overwrites it. A section must
    // therefore be finished with lay_termina before the next one begins.
    wxBoxSizer* fila;

    panelTelefonos = seccion(iconoTelefonos, "Telefónos", fila);
    // Stays empty here. Rows added to it need panelTelefonos as their parent, because the sizer
    // arranges the children of that panel.
    sizerTelefonos = new wxBoxSizer(wxVERTICAL);
    fila->Add(sizerTelefonos, 1, 0, 0);
    lay_termina(panelTelefonos, fila);
    sizer->Add(panelTelefonos, 0, wxALL, 10);
    linea_ver(lineaTelefonos, false);

    panelEmails = seccion(iconoEmails, "Correos electrónicos", fila);
    sizerEmails = new wxBoxSizer(wxVERTICAL);
    fila->Add(sizerEmails, 1, wxEXPAND, 0);
    lay_termina(panelEmails, fila);
    sizer->Add(panelEmails, 0, wxALL, 10);
    linea_ver(lineaEmails, true);

    panelLocalizacion = seccion(iconoLocalizacion, "Localización", fila);
    auto* interior = new wxBoxSizer(wxVERTICAL);
    resumenLocalizacion = resumen(panelLocalizacion);
    interior->Add(resumenLocalizacion, 1, wxEXPAND | wxRIGHT | wxTOP | wxBOTTOM, 5);
    // With flags 0 the border of 5 has no effect, as no side is named; the gaps around the text
    // come from the inner sizer.
    fila->Add(interior, 1, 0, 5);
    lay_termina(panelLocalizacion, fila);
    sizer->Add(panelLocalizacion, 0, wxALL, 10);
    linea_ver(lineaLocalizacion, false);

    panelOrganizacion = seccion(iconoOrganizacion, "Organización", fila);
    interior = new wxBoxSizer(wxVERTICAL);
    resumenOrganizacion = resumen(panelOrganizacion);
    interior->Add(resumenOrganizacion, 0,
                  lay_flags(interior, wxEXPAND | wxALIGN_CENTER_HORIZONTAL | wxRIGHT | wxTOP | wxBOTTOM), 5);
    fila->Add(interior, 1, 0, 5);
    lay_termina(panelOrganizacion, fila);
    sizer->Add(panelOrganizacion, 0, wxALL, 10);
    linea_ver(lineaOrganizacion, true);

    panelExtras = seccion(iconoExtras, "Extras", fila);
    sizerExtras = new wxBoxSizer(wxVERTICAL);
    fila->Add(sizerExtras, 1, wxEXPAND, 0);
    lay_termina(panelExtras, fila);
    sizer->Add(panelExtras, 0, wxALL, 10);
    linea_ver(lineaExtras, false);

    panelNotas = seccion(iconoNotas, "Notas", fila);
    interior = new wxBoxSizer(wxVERTICAL);
    resumenNotas = resumen(panelNotas);
    interior->Add(resumenNotas, 0, wxRIGHT | wxTOP | wxBOTTOM, 5);
    fila->Add(interior, 1, wxEXPAND, 5);
    lay_termina(panelNotas, fila);
    // The only section with proportion 1: it takes the height the others leave over.
    sizer->Add(panelNotas, 1, wxEXPAND | wxALL, 10);

    lay_termina(panelVer, sizer);
}

// Builds the edit page in two parts: the fields inside a scrolled window, then the links and
// buttons below it. The second part hangs from panelEditar, so it stays in view while the fields
// scroll.
void VFormContactos::CreaEditar()
{
    panelEditar = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    sizerEditar = new wxBoxSizer(wxVERTICAL);

    scrollEditar = new wxScrolledWindow(panelEditar, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                        wxHSCROLL | wxVSCROLL);
    scrollEditar->SetScrollRate(5, 5);
    scrollEditar->SetMinSize(wxSize(-1, kAltoMinimoPagina));
    // Parent of everything in the scrolled part. A control made with panelEditar instead would not
    // scroll with the fields.
    wxWindow* s = scrollEditar;
    auto* sizer = new wxBoxSizer(wxVERTICAL);

    // A section row: its icon, then what the caller adds.
    auto fila_seccion = [s](wxStaticBitmap*& icono, int proporcion, wxSizer* destino) {
        // Unlike a section of the view page, this row is only a sizer: its controls are direct
        // children of the scrolled window, and hiding the section means hiding them one by one or
        // through the sizer.
        auto* fila = new wxBoxSizer(wxHORIZONTAL);
        icono = new wxStaticBitmap(s, wxID_ANY, wxNullBitmap);
        fila->Add(icono, 0, wxLEFT | wxRIGHT, 41);
        destino->Add(fila, proporcion, wxEXPAND | wxALL, 5);
        return fila;
    };
    auto linea_editar = [s, sizer](wxStaticLine*& l) {
        l = linea(s);
        sizer->Add(l, 0, wxEXPAND, 5);
    };

    auto* filaNombre = new wxBoxSizer(wxHORIZONTAL);
    // Photo and button are neighbours in the row and both are created visible. Hiding one frees
    // its room: 90 + 2 * 9 = 108 pixels for the photo, 90 + 2 * 5 = 100 for the button.
    foto = new wxStaticBitmap(s, wxID_ANY, wxNullBitmap, wxDefaultPosition, wxSize(90, 90));
    filaNombre->Add(foto, 0, wxALL | wxALIGN_CENTER_VERTICAL, 9);
    modFoto = new wxButton(s, wxID_ANY, U8("Examinar..."), wxDefaultPosition, wxSize(90, 90));
    filaNombre->Add(modFoto, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    auto* nombres = new wxBoxSizer(wxVERTICAL);
    textoNombre = texto(s, "Nombre");
    nombre = campo(s);
    nombres->Add(con_titulo(textoNombre, nombre, wxEXPAND | wxLEFT | wxRIGHT | wxTOP), 1, wxEXPAND, 5);
    textoApellidos = texto(s, "Apellidos");
    apellidos = campo(s);
    nombres->Add(con_titulo(textoApellidos, apellidos, wxEXPAND | wxLEFT | wxRIGHT | wxTOP), 1, wxEXPAND, 5);
    filaNombre->Add(nombres, 1, wxEXPAND, 5);
    sizer->Add(filaNombre, 0, wxEXPAND | wxALL, 5);

    lineaNombre = linea(s);
    lineaNombre->SetForegroundColour(gris());
    lineaNombre->SetBackgroundColour(gris());
    sizer->Add(lineaNombre, 0, wxEXPAND, 5);

    wxBoxSizer* fila = fila_seccion(iconoTelefonosEditar, 0, sizer);
    // Rows added here later need scrollEditar as their parent, not a panel as on the view page.
    sizerTelefonosEditar = new wxBoxSizer(wxVERTICAL);
    fila->Add(sizerTelefonosEditar, 1, wxEXPAND, 5);
    linea_editar(lineaTelefonosEditar);

    fila = fila_seccion(iconoEmailsEditar, 0, sizer);
    sizerEmailsEditar = new wxBoxSizer(wxVERTICAL);
    fila->Add(sizerEmailsEditar, 1, wxEXPAND, 5);
    linea_editar(lineaEmailsEditar);

    fila = fila_seccion(iconoOrganizacionEditar, 0, sizer);
    textoOrganizacion = texto(s, "Organización");
    // The fixed 220 pixels go with proportion 0, so this field keeps its width and puesto, with
    // proportion 1, takes the rest. codigoPostal and provincia use the same width, which lines up
    // the second column of their rows.
    organizacion = campo(s, 220);
    fila->Add(con_titulo(textoOrganizacion, organizacion, wxEXPAND | wxALL), 0, wxEXPAND, 5);
    textoPuesto = texto(s, "Puesto");
    puesto = campo(s);
    fila->Add(con_titulo(textoPuesto, puesto, wxEXPAND | wxALL), 1, wxEXPAND, 5);
    linea_editar(lineaOrganizacionEditar);

    fila = fila_seccion(iconoLocalizacionEditar, 0, sizer);
    auto* direcciones = new wxBoxSizer(wxVERTICAL);
    textoDireccion = texto(s, "Dirección");
    direccion = campo(s);
    direcciones->Add(con_titulo(textoDireccion, direccion, wxEXPAND | wxALL), 0, wxEXPAND, 5);
    auto* filaPoblacion = new wxBoxSizer(wxHORIZONTAL);
    textoCodigoPostal = texto(s, "Código postal");
    codigoPostal = campo(s, 220);
    filaPoblacion->Add(con_titulo(textoCodigoPostal, codigoPostal, wxEXPAND | wxALL), 0, wxEXPAND, 5);
    textoPoblacion = texto(s, "Población");
    poblacion = campo(s);
    filaPoblacion->Add(con_titulo(textoPoblacion, poblacion, wxEXPAND | wxALL), 1, wxEXPAND, 5);
    direcciones->Add(filaPoblacion, 1, wxEXPAND, 5);
    auto* filaProvincia = new wxBoxSizer(wxHORIZONTAL);
    textoProvincia = texto(s, "Provincia");
    wxArrayString lista;
    for (const char* p : provincias)
        lista.Add(U8(p));
    // The entries keep the order of the array, so index and province correspond. The final 0 is
    // the style and not a selection: no entry is chosen here, and the editor has to set one.
    provincia = new wxChoice(s, wxID_ANY, wxDefaultPosition, wxSize(220, -1), lista, 0);
    filaProvincia->Add(con_titulo(textoProvincia, provincia, wxALL), 0, wxEXPAND, 5);
    textoPais = texto(s, "País");
    pais = campo(s);
    filaProvincia->Add(con_titulo(textoPais, pais, wxEXPAND | wxALL), 1, wxEXPAND, 5);
    direcciones->Add(filaProvincia, 1, wxEXPAND, 5);
    fila->Add(direcciones, 1, wxEXPAND, 5);
    linea_editar(lineaLocalizacionEditar);

    fila = fila_seccion(iconoExtrasEditar, 0, sizer);
    sizerExtrasEditar = new wxBoxSizer(wxVERTICAL);
    fila->Add(sizerExtrasEditar, 1, wxEXPAND, 5);
    linea_editar(lineaExtrasEditar);

    fila = fila_seccion(iconoNotasEditar, 1, sizer);
    textoNotas = texto(s, "Notas");
    notas = new wxTextCtrl(s, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_MULTILINE);
    // Keeps the notes at 100 pixels or more when the fields above use up the page.
    notas->SetMinSize(wxSize(-1, 100));
    // Extra height reaches the notes through three settings: the row has proportion 1 in the page,
    // this column has wxEXPAND in the row, and the field has proportion 1 in the column. Dropping
    // one of them would stop the field from growing.
    fila->Add(con_titulo(textoNotas, notas, wxEXPAND | wxALL, 1), 1, wxEXPAND, 5);
    linea_editar(lineaNotasEditar);

    lay_termina(scrollEditar, sizer);
    sizerEditar->Add(scrollEditar, 1, wxEXPAND | wxALL, 5);

    // The editor sets label and address before showing one; a link needs a
    // label to accept a placeholder address.
    for (wxHyperlinkCtrl** enlace : {&mismoNombre, &mismoTelefono, &mismoEmail}) {
        *enlace = new wxHyperlinkCtrl(panelEditar, wxID_ANY, "-", "about:blank", wxDefaultPosition, wxDefaultSize,
                                      wxHL_ALIGN_LEFT);
        (*enlace)->Hide();
        // Hidden items take no room, so the buttons follow the fields directly. Showing a link
        // needs a new layout of panelEditar to make room for it.
        sizerEditar->Add(*enlace, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    }

    sizerBotones = new wxBoxSizer(wxHORIZONTAL);
    guardar = new wxButton(panelEditar, wxID_SAVE, U8("Guardar"));
    // Enter in a single-line field presses this button; in the multi-line notes it stays a line
    // break.
    guardar->SetDefault();
    sizerBotones->Add(guardar, 0,
                      lay_flags(sizerBotones, wxEXPAND | wxALL | wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL),
                      5);
    cancelar = new wxButton(panelEditar, wxID_ANY, U8("Cancelar"));
    sizerBotones->Add(cancelar, 0, wxEXPAND | wxALL, 5);
    sizerEditar->Add(sizerBotones, 0, wxALIGN_CENTER_HORIZONTAL, 5);

    // The scrolled window was finished first and its container comes last, so the page is measured
    // with its contents in place.
    lay_termina(panelEditar, sizerEditar);
}
