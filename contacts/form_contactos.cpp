/*
 * Runs the window where one contact is viewed, edited, created or deleted. limpiarFormulario
 * empties it, the setters then write each value to the edit fields and to the view page, and
 * mostrarSecciones hides the sections left blank. The address summary grows by appending, so its
 * setters must run in the order street, postcode, town, province, country. Saving goes the other
 * way: the fields are gathered into a TContacto, turned into a query string and handed to the
 * panel, with an empty id meaning a new contact.
 */
#include "contacts/form_contactos.h"

#include "base/log.h"
#include "contacts/editar_grupos.h"
#include "contacts/ipanel_contactos.h"
#include "contacts/query_string.h"
#include "contacts/servicio_web_contactos.h"
#include "layouts/caja_mensaje.h"
#include "layouts/recursos.h"

#include <wx/textctrl.h>

namespace {

const char* const kClase = "TFormContactos";

// Gives the log's %s plain UTF-8 bytes; the temporary string lives until the logging call has
// ended.
std::string u8(const wxString& s)
{
    return std::string(s.utf8_str());
}

const wxString kPunto = wxString::FromUTF8("·");

// Lower case for ASCII and the Latin-1 capitals, whatever the locale says.
wxString minusculas(const wxString& s)
{
    wxString r;
    r.reserve(s.length());
    for (wxUniChar c : s) {
        const wxUint32 v = c.GetValue();
        // Capitals and small letters lie 32 apart in both ranges: "Á" is 0xC1 and "á" 0xE1. 0xD7
        // is left out because it is the multiplication sign, which would turn into the division
        // sign.
        if ((v >= 'A' && v <= 'Z') || (v >= 0xC0 && v <= 0xDE && v != 0xD7))
            r += wxUniChar(v + 32);
        else
            r += c;
    }
    return r;
}

} // namespace

// hay_direccion says that a street is already in the summary, so the postcode starts a new line.
void TResumenesContacto::codigoPostal(const wxString& t, bool hay_direccion)
{
    if (t.empty())
        return;
    if (hay_direccion)
        localizacion += "\n";
    localizacion += t;
}

// The postcode decides before the street: after "28001" the town gives "28001, Madrid"; after a
// street alone it starts a line; with neither it opens the summary without a separator.
void TResumenesContacto::poblacion(const wxString& t, bool hay_codigo_postal, bool hay_direccion)
{
    if (t.empty())
        return;
    if (hay_codigo_postal)
        localizacion += ", ";
    else if (hay_direccion)
        localizacion += "\n";
    localizacion += t;
}

void TResumenesContacto::provincia(const wxString& t)
{
    if (t.empty())
        return;
    // Looks at the summary itself and needs no flags: whatever came before, the province gets a
    // line of its own.
    if (!localizacion.empty())
        localizacion += "\n";
    localizacion += t;
}

void TResumenesContacto::pais(const wxString& t)
{
    // The province choice always has an entry selected, so the country
    // always follows a separator.
    if (t.empty())
        return;
    localizacion += ", ";
    localizacion += t;
}

void TResumenesContacto::organizacionDe(const wxString& t)
{
    if (t.empty())
        return;
    // With "Jefa" already there, "Taller" gives "Jefa, Taller"; on an empty summary it stands
    // alone.
    if (!organizacion.empty())
        organizacion += ", ";
    organizacion += t;
}

// Returns the first entry equal to t without regard to case, or -1. Accents still count: "ÁVILA"
// finds "Ávila", but "Avila" does not.
int buscarEntradaSinCaso(const wxArrayString& entradas, const wxString& t)
{
    const wxString buscada = minusculas(t);
    for (size_t i = 0; i < entradas.size(); i++)
        if (minusculas(entradas[i]) == buscada)
            return static_cast<int>(i);
    return -1;
}

wxString TFormContactos::rutaFotoPorDefecto()
{
    // The same path serves to show the default picture and, in guardarOnButtonClick, to recognise
    // that no photo was chosen.
    return lay_recurso("icons/default.png");
}

// Leaves the window hidden, on no contact and with changing disabled; the caller fills it and
// shows it.
TFormContactos::TFormContactos(IPanelContactos* panel, wxWindow* padre)
    : VFormContactos(padre, wxID_ANY, U8("Contacto"), wxDefaultPosition, wxSize(650, 553),
                     wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxCLOSE_BOX | wxRESIZE_BORDER |
                         wxTAB_TRAVERSAL | wxSTAY_ON_TOP),
      panel(panel)
{
    escribe_log("%s:%d -- Creando form contactos --\n", kClase, __LINE__);
    for (wxHyperlinkCtrl* enlace : {mismoNombre, mismoTelefono, mismoEmail}) {
        enlace->SetLabel(" ");
        enlace->SetURL(" ");
        enlace->Hide();
    }

    // Pairs an icon file with the controls that show it, one on the view page and one on the edit
    // page, so each image is loaded once.
    struct TIcono {
        const char* fichero;
        std::initializer_list<wxStaticBitmap*> destinos;
    };
    const TIcono secciones[] = {
        {"icons/telefono.png", {iconoTelefonos, iconoTelefonosEditar}},
        {"icons/sobre.png", {iconoEmails, iconoEmailsEditar}},
        {"icons/empresa.png", {iconoOrganizacion, iconoOrganizacionEditar}},
        {"icons/localizacion.png", {iconoLocalizacion, iconoLocalizacionEditar}},
        {"icons/rectangulo.png", {iconoExtras, iconoExtrasEditar}},
        {"icons/nota.png", {iconoNotas, iconoNotasEditar}},
    };
    for (const TIcono& s : secciones) {
        const wxBitmap b = lay_carga_imagen(lay_recurso(s.fichero), wxBITMAP_TYPE_PNG);
        for (wxStaticBitmap* destino : s.destinos)
            destino->SetBitmap(b);
    }
    editar->SetBitmap(lay_carga_imagen(lay_recurso("icons/lapiz.png"), wxBITMAP_TYPE_PNG));
    grupos->SetBitmap(lay_carga_imagen(lay_recurso("icons/grupos.png"), wxBITMAP_TYPE_PNG));
    eliminar->SetBitmap(lay_carga_imagen(lay_recurso("icons/basura.png"), wxBITMAP_TYPE_PNG));
    // These two are kept as members because each row added later puts them on its buttons; they
    // must be loaded before the first row is built.
    iconoMas = lay_carga_imagen(lay_recurso("icons/mas.png"), wxBITMAP_TYPE_PNG);
    iconoCruz = lay_carga_imagen(lay_recurso("icons/cruz.png"), wxBITMAP_TYPE_PNG);

    setPuedeCambiar(false);
    Layout();
    escribe_log("%s:%d this = 0x%p\n", kClase, __LINE__, static_cast<void*>(this));
    escribe_log("%s:%d parent = 0x%p\n", kClase, __LINE__, static_cast<void*>(padre));

    // Made a child of this window, yet deleted by the destructor.
    editarGrupos = new TEditarGrupos(this, panel);
    lay_pon_icono_telefono(this);

    Hide();
}

// Hide() arrives here as Show(false), so closing, cancelling or deleting also takes the groups
// editor off the screen. The pointer is still null while the constructor has not created it.
bool TFormContactos::Show(bool mostrar)
{
    if (!mostrar && editarGrupos)
        editarGrupos->Hide();
    return VFormContactos::Show(mostrar);
}

// A child window deleted here leaves its parent's list of children, so the base class does not
// free it a second time.
TFormContactos::~TFormContactos()
{
    // Ours, though a child window: gone before the layout is.
    delete editarGrupos;
    editarGrupos = nullptr;
}

// Must run before the setters fill in another contact, because the summaries and the heading are
// built by appending. It leaves no rows at all, so the caller has to add them again.
void TFormContactos::limpiarFormulario(bool nuevo_contacto)
{
    // A new contact has no groups yet: the editor was filled for the one before.
    if (nuevo_contacto && editarGrupos)
        editarGrupos->Hide();
    // A new contact opens on the edit page; for an existing one the page in view stays.
    if (nuevo_contacto && panelVer->IsShown()) {
        panelEditar->Show();
        panelVer->Hide();
    }
    // ponerAviso reads this to decide whether to discount the contact itself, and Cancel to decide
    // between hiding and going back.
    nuevo = nuevo_contacto;
    // While the id is empty, saving inserts; setId is what turns it into an update.
    id.clear();
    rutaFoto.clear();
    modFoto->Hide();
    foto->Show();
    if (IsShown())
        Raise();

    nombreCompleto->SetLabel(wxEmptyString);
    resumenes = TResumenesContacto();
    resumenLocalizacion->SetLabel(wxEmptyString);
    resumenOrganizacion->SetLabel(wxEmptyString);
    resumenNotas->SetLabel(wxEmptyString);
    // SetValue, not ChangeValue: clearing the names runs the same-name check as typing does.
    nombre->SetValue(wxEmptyString);
    apellidos->SetValue(wxEmptyString);
    for (wxTextCtrl* campo : {organizacion, puesto, direccion, poblacion, pais, codigoPostal, notas})
        campo->ChangeValue(wxEmptyString);
    provincia->SetSelection(0);

    setFoto(rutaFotoPorDefecto());

    // Removal has to be forced: otherwise the last row would be blanked and kept, and the loop
    // would never end.
    while (!filasTelefono.empty())
        quitarTelefono(filasTelefono.back().numero, true);
    while (!filasEmail.empty())
        quitarEmail(filasEmail.back().direccion, true);
    while (!filasExtra.empty())
        quitarExtra(filasExtra.back().primero, true);

    // Hidden too: a blank warning left shown would still search for the
    // contact shown before.
    for (wxHyperlinkCtrl* enlace : {mismoNombre, mismoTelefono, mismoEmail}) {
        enlace->SetLabel(" ");
        enlace->SetURL(" ");
        enlace->Hide();
    }
    SetTitle(U8("Nuevo contacto"));
    Layout();
}

void TFormContactos::ponerModoVer()
{
    // Does nothing if the view page is already in front, which spares a layout and leaves the
    // focus alone.
    if (panelEditar->IsShown())
        muestraPagina(panelVer, panelEditar);
}

void TFormContactos::ponerModoEditar()
{
    muestraPagina(panelEditar, panelVer);
}

void TFormContactos::muestraPagina(wxWindow* mostrar, wxWindow* ocultar)
{
    // GTK leaves the window with no focus when it hides the control that
    // had it ("Guardar" just clicked), and no key reaches the window then
    // (Escape would not close it): the focus goes to the page shown.
    wxWindow* foco = wxWindow::FindFocus();
    // Asked before Hide, while the focus is still where the user left it. If it lies outside the
    // page being hidden, it is not moved.
    const bool tenia_foco = foco && (foco == ocultar || ocultar->IsDescendant(foco));
    ocultar->Hide();
    mostrar->Show();
    Layout();
    if (tenia_foco)
        mostrar->SetFocus();
}

void TFormContactos::setId(int32_t n)
{
    // Another contact shown: the groups editor was filled for the one before.
    if (editarGrupos && editarGrupos->dameIdContacto() != n)
        editarGrupos->Hide();
    // Any number makes the id non-empty, even 0, so from here on saving sends an update.
    id = wxString::Format("%i", static_cast<int>(n));
}

void TFormContactos::setPuedeCambiar(bool v)
{
    puedeCambiar = v;
    editar->Enable(v);
    eliminar->Enable(v);
    // The groups button depends on two flags, and both setters work out the same condition, so
    // they may be called in either order.
    grupos->Enable(!soloLectura && puedeCambiar);
}

void TFormContactos::setSoloLectura(bool v)
{
    soloLectura = v;
    grupos->Enable(!soloLectura && puedeCambiar);
}

void TFormContactos::setNombre(const wxString& t)
{
    // SetValue raises the text event, unlike the ChangeValue of the address setters. The heading
    // holds just the first name until setApellidos completes it.
    nombre->SetValue(t);
    nombreCompleto->SetLabelText(t);
}

void TFormContactos::setApellidos(const wxString& t)
{
    apellidos->SetValue(t);
    // Adds to the heading setNombre left, so it must follow that call and run once: "Ana" and
    // "Gil" give "Ana Gil" and the title "Contacto · Ana Gil", while a second call would add the
    // surname again.
    const wxString cabecera = nombreCompleto->GetLabelText() + " " + t;
    nombreCompleto->SetLabelText(cabecera);
    SetTitle(U8("Contacto ") + kPunto + " " + cabecera);
}

void TFormContactos::setDireccion(const wxString& t)
{
    direccion->ChangeValue(t);
    resumenes.direccion(t);
    resumenLocalizacion->SetLabelText(resumenes.localizacion);
}

void TFormContactos::setCodigoPostal(const wxString& t)
{
    codigoPostal->ChangeValue(t);
    // Asks the street's edit field whether a separator is needed, so setDireccion must have run
    // for this same contact.
    resumenes.codigoPostal(t, !direccion->GetValue().empty());
    resumenLocalizacion->SetLabelText(resumenes.localizacion);
}

void TFormContactos::setPoblacion(const wxString& t)
{
    poblacion->ChangeValue(t);
    // Reads the postcode and street fields, which therefore have to be set first.
    resumenes.poblacion(t, !codigoPostal->GetValue().empty(), !direccion->GetValue().empty());
    resumenLocalizacion->SetLabelText(resumenes.localizacion);
}

void TFormContactos::setProvincia(const wxString& t)
{
    const int i = buscarEntradaSinCaso(provincia->GetStrings(), t);
    // A province that is not in the list changes neither the selection nor the summary.
    if (i < 0)
        return;
    provincia->SetSelection(i);
    // The summary shows the entry as the choice writes it; "Seleccionar"
    // is no province and never shows.
    if (i > 0)
        resumenes.provincia(provincia->GetString(i));
    resumenLocalizacion->SetLabelText(resumenes.localizacion);
}

void TFormContactos::setPais(const wxString& t)
{
    pais->ChangeValue(t);
    resumenes.pais(t);
    resumenLocalizacion->SetLabelText(resumenes.localizacion);
}

void TFormContactos::setPuesto(const wxString& t)
{
    puesto->ChangeValue(t);
    resumenes.puesto(t);
    resumenOrganizacion->SetLabelText(resumenes.organizacion);
}

void TFormContactos::setOrganizacion(const wxString& t)
{
    organizacion->ChangeValue(t);
    resumenes.organizacionDe(t);
    resumenOrganizacion->SetLabelText(resumenes.organizacion);
}

void TFormContactos::setNotas(const wxString& t)
{
    notas->ChangeValue(t);
    resumenNotas->SetLabelText(t);
}

void TFormContactos::mostrarSecciones()
{
    // A section is hidden when it has exactly one row whose first field is empty. The count is
    // tested first, so the null passed for a section without rows is never dereferenced; such a
    // section counts as not blank.
    auto una_vacia = [](size_t filas, wxTextCtrl* primera) {
        return filas == 1 && primera->GetValue().empty();
    };
    const bool telefonos = !una_vacia(filasTelefono.size(), filasTelefono.empty() ? nullptr : filasTelefono[0].numero);
    const bool emails = !una_vacia(filasEmail.size(), filasEmail.empty() ? nullptr : filasEmail[0].direccion);
    const bool extras = !una_vacia(filasExtra.size(), filasExtra.empty() ? nullptr : filasExtra[0].primero);
    panelTelefonos->Show(telefonos);
    lineaTelefonos->Show(telefonos);
    panelEmails->Show(emails);
    lineaEmails->Show(emails);
    panelExtras->Show(extras);
    lineaExtras->Show(extras);
    // These sections have no rows: the text of their summaries decides, so the setters must have
    // run before.
    const bool localizacion = !resumenLocalizacion->GetLabelText().empty();
    const bool organizacionVisible = !resumenOrganizacion->GetLabelText().empty();
    panelLocalizacion->Show(localizacion);
    lineaLocalizacion->Show(localizacion);
    panelOrganizacion->Show(organizacionVisible);
    lineaOrganizacion->Show(organizacionVisible);
    panelNotas->Show(!resumenNotas->GetLabelText().empty());
    // The view page is laid out and its scrolled area measured again, since hiding sections
    // changes its height.
    panelVer->Layout();
    panelVer->FitInside();
    Layout();
}

// Gives 0 for an empty id, one that is not a number and one outside 32 bits: "3000000000" returns
// 0 instead of a wrapped value.
int32_t TFormContactos::idNumero() const
{
    long n = 0;
    if (id.empty() || !id.ToLong(&n) || n < INT32_MIN || n > INT32_MAX)
        return 0;
    return static_cast<int32_t>(n);
}

// Collects the edit fields into the text sent to the service. An empty result means that the name
// is missing and the user has already been told.
wxString TFormContactos::dameQueryString()
{
    if (nombre->GetValue().empty()) {
        TCajaMensaje(this, U8("El contacto debe tener nombre"), U8("Mensaje"), wxOK | wxICON_EXCLAMATION)
            .ShowModal();
        return wxString();
    }
    TContacto c;
    c.nombre = nombre->GetValue();
    c.apellidos = apellidos->GetValue();
    c.domicilio = direccion->GetValue();
    c.poblacion = poblacion->GetValue();
    c.cp = codigoPostal->GetValue();
    // Entry 0 is the "Seleccionar" prompt and -1 means no selection; both leave the province
    // empty.
    if (provincia->GetSelection() > 0)
        c.provincia = provincia->GetString(provincia->GetSelection());
    c.pais = pais->GetValue();
    c.organizacion = organizacion->GetValue();
    c.puesto = puesto->GetValue();
    c.nota = notas->GetValue();
    // The writer tells a standard label from one of the user's own by its
    // text, as esEtiquetaPersonalizada does, and escapes every value.
    for (const FilaTelefono& f : filasTelefono)
        c.telefonos.emplace_back(f.numero->GetValue(), f.etiqueta->GetValue());
    for (const FilaEmail& f : filasEmail)
        c.emails.emplace_back(f.direccion->GetValue(), f.etiqueta->GetValue());
    for (const FilaExtra& f : filasExtra)
        c.extras.emplace_back(f.primero->GetValue(), f.segundo->GetValue());
    return escribirQueryString(c);
}

void TFormContactos::OnClose(wxCloseEvent& event)
{
    // The panel owns the editor: closing only hides it, keeping its input
    // until the next contact is shown.
    if (event.CanVeto())
        event.Veto();
    Hide();
}

void TFormContactos::editarOnButtonClick(wxCommandEvent&)
{
    ponerModoEditar();
}

void TFormContactos::gruposOnButtonClick(wxCommandEvent&)
{
    escribe_log("%s:%d gruposOnButtonClick\n", kClase, __LINE__);
    // Filled before it is shown, so it opens on this contact; one not yet saved goes as 0.
    editarGrupos->ponerGruposContacto(idNumero(), puedeCambiar);
    editarGrupos->Show();
}

void TFormContactos::eliminarOnButtonClick(wxCommandEvent&)
{
    escribe_log("%s:%d eliminarOnButtonClick()\n", kClase, __LINE__);
    // The program's own box, centred on the card with its frame: the
    // desktop's box is placed by GTK as if the card had none, a title bar's
    // height low.
    TCajaMensajeGenerica pregunta(this, U8("¿Está seguro de eliminar el contacto?"), U8("Eliminar"),
                                  wxOK | wxCANCEL | wxICON_QUESTION);
    if (pregunta.ShowModal() != wxID_OK)
        return;
    escribe_log("%s:%d llamamos a parent -> CrearHiloServicioWebContactos(CT_ELIMINAR, id=%s)\n", kClase, __LINE__,
                u8(id).c_str());
    if (panel)
        panel->CrearHiloServicioWebContactos(CT_ELIMINAR, id, wxEmptyString);
    // The card is hidden without looking at the outcome of the request.
    Hide();
}

void TFormContactos::guardarOnButtonClick(wxCommandEvent&)
{
    escribe_log("%s:%d guardarOnButtonClick(), this = 0x%p\n", kClase, __LINE__, static_cast<void*>(this));
    if (!panel)
        return;
    // With the restriction on, a contact in no group is not sent. The test applies only where the
    // user may change the contact.
    if (puedeCambiar && restriccionGrupos && panel->dameGruposContacto(idNumero()).empty()) {
        TCajaMensaje(this, U8("Debe poner al contacto en un grupo"), U8("Error"),
                     wxOK | wxCANCEL | wxICON_QUESTION)
            .ShowModal();
        return;
    }
    const wxString query = dameQueryString();
    if (query.empty())
        return;
    // The second argument depends on the operation: the id for an update, the path of the photo
    // for an insert.
    if (!id.empty()) {
        escribe_log("%s:%d llamamos a parent -> CrearHiloServicioWebContactos(CT_ACTUALIZAR, id=%s)\n", kClase,
                    __LINE__, u8(id).c_str());
        panel->CrearHiloServicioWebContactos(CT_ACTUALIZAR, id, query);
        return;
    }
    // The default picture is not a photo to upload, so it travels as an empty path.
    if (rutaFoto == rutaFotoPorDefecto())
        rutaFoto.clear();
    escribe_log("%s:%d llamamos a parent -> CrearHiloServicioWebContactos(CT_INSERTAR, ...)\n", kClase, __LINE__);
    // The photo to upload once the contact has its id travels as a field of
    // its own, never inside the contact's text.
    panel->CrearHiloServicioWebContactos(CT_INSERTAR, rutaFoto, query);
}

void TFormContactos::cancelarOnButtonClick(wxCommandEvent&)
{
    // A new contact has no earlier state to go back to, so the window just hides; for an existing
    // one the panel is asked to show it again.
    if (nuevo)
        Hide();
    else if (panel)
        panel->verContactoActual();
}
