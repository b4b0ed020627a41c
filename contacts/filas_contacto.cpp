// The rows of phones, e-mail addresses and extra fields of the contact
// editor, their links on the view page and the three duplicate warnings.
#include "contacts/filas_contacto.h"

#include "base/log.h"
#include "base/navegador.h"
#include "contacts/contacto.h"
#include "contacts/form_contactos.h"
#include "contacts/ipanel_contactos.h"

#include <wx/bmpbuttn.h>
#include <wx/combobox.h>
#include <wx/settings.h>
#include <wx/utils.h>

namespace {

const char* const kClase = "TFormContactos";

// Decoded with FromUTF8, so the dot does not depend on the encoding of the user's locale.
const wxString kPunto = wxString::FromUTF8("·");

wxFont fuenteEnlace()
{
    return wxFont(11, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, true, "Liberation Sans");
}

// A blue underlined text on a white panel of its own, as the view page's links look.
wxStaticText* enlace(wxWindow* padre, const wxString& texto, wxPanel*& panel, wxBoxSizer*& caja)
{
    // The panel and its box go back through the reference parameters because the row stores them.
    // The text is a child of the panel, so destroying the panel with the row takes the text too.
    panel = new wxPanel(padre, wxID_ANY);
    panel->SetBackgroundColour(wxColour(255, 255, 255));
    caja = new wxBoxSizer(wxHORIZONTAL);
    auto* t = new wxStaticText(panel, wxID_ANY, wxEmptyString);
    // SetLabelText escapes "&", which a label given to the constructor would read as a mnemonic
    // mark; this way "R&D" shows whole. emailNoEditableOnClick relies on GetLabelText to undo it.
    t->SetLabelText(texto);
    t->SetFont(fuenteEnlace());
    t->SetForegroundColour(wxColour(0, 0, 255));
    caja->Add(t, 0, wxALL, 2);
    panel->SetSizer(caja);
    caja->Fit(panel);
    return t;
}

wxStaticText* etiquetaGris(wxWindow* padre, const wxString& texto)
{
    auto* t = new wxStaticText(padre, wxID_ANY, wxEmptyString);
    t->SetLabelText(texto);
    t->SetFont(wxFont(11, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
    t->SetForegroundColour(wxColour(160, 160, 160));
    t->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
    return t;
}

wxStaticText* textoVer(wxWindow* padre, const wxString& texto)
{
    auto* t = new wxStaticText(padre, wxID_ANY, wxEmptyString);
    t->SetLabelText(texto);
    t->SetFont(wxFont(11, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
    return t;
}

wxString conPunto(const wxString& t)
{
    // An empty text stays empty instead of becoming a lone dot; "Casa" gives "· Casa".
    return t.empty() ? wxString() : kPunto + " " + t;
}

// A captioned column of the edit page.
wxBoxSizer* columna(wxWindow* padre, const char* titulo, wxWindow* campo, wxStaticText*& texto)
{
    // Stacks a caption over its field and returns the caption through texto. The caller must add
    // the box to the row's own box, through which destruyeCaja later reaches both controls.
    auto* c = new wxBoxSizer(wxVERTICAL);
    texto = new wxStaticText(padre, wxID_ANY, wxString::FromUTF8(titulo));
    c->Add(texto, 0, wxLEFT | wxRIGHT, 5);
    c->Add(campo, 0, wxEXPAND | wxALL, 5);
    return c;
}

// The blanks at the end of t removed.
wxString sinBlancosFinales(wxString t)
{
    // The empty test comes first because Last() needs a character; a text of blanks alone ends up
    // empty.
    while (!t.empty() && t.Last() == ' ')
        t.RemoveLast();
    return t;
}

// Takes a row's controls and boxes out of the page and frees them.
void destruyeCaja(wxSizer* padre, wxBoxSizer* caja)
{
    if (!caja)
        return;
    // Clear(true) destroys the windows in the box and in the boxes nested in it; Remove then
    // detaches the box from padre and deletes it. Remove alone would leave the controls on the
    // page, so Clear has to come first.
    caja->Clear(true);
    padre->Remove(caja);
}

} // namespace

// Walks the UTF-8 bytes once, building the result as it goes: "a&b?c" stops at "?" and gives
// "mailto:a%26b".
std::string mailtoDeDireccion(const wxString& direccion)
{
    const std::string texto(direccion.utf8_str());
    std::string r;
    // The byte has to be unsigned: in a signed char the bytes of "ñ" would be negative, pass for
    // control characters and vanish. As it is, bytes from 0x80 up are copied unchanged.
    for (unsigned char c : texto) {
        if (c == '?')
            break;
        if (c < 0x20 || c == 0x7F)
            continue;
        // Encoding "%" as well keeps the text literal: "%41" becomes "%2541" and does not turn
        // into "A" when decoded. The two digits are the high and low halves of the byte.
        if (c == '&' || c == '%' || c == '#') {
            static const char hex[] = "0123456789ABCDEF";
            r += '%';
            r += hex[c >> 4];
            r += hex[c & 0xF];
        } else {
            r += static_cast<char>(c);
        }
    }
    // Happens for an empty text, one that begins with "?" and one made of control characters
    // alone; the caller tests for the empty result.
    if (r.empty())
        return std::string();
    return "mailto:" + r;
}

// Turns a label's text into its type number. The rows use that number as an index into their combo
// boxes, which works because the entries are added in type order.
int TFormContactos::dameTipoEtiqueta(const wxString& etiqueta)
{
    // Types 0 and 1 are matched against both the phone and the e-mail wording, as both kinds of
    // row call this; from 2 on the phone labels alone are tried.
    if (etiqueta == dameEtiquetaTipo(0, true) || etiqueta == dameEtiquetaTipo(0, false))
        return 0;
    if (etiqueta == dameEtiquetaTipo(1, true) || etiqueta == dameEtiquetaTipo(1, false))
        return 1;
    for (int i = 2; i < kTiposTelefono; i++)
        if (etiqueta == dameEtiquetaTipo(i, true))
            return i;
    // Nothing matched exactly, case included, so the label is the user's own and the rows append
    // it to their list.
    return kTipoTelefonoPropio;
}

bool TFormContactos::esEtiquetaPersonalizada(const wxString& etiqueta, bool telefono)
{
    // A label counts as the user's own when dameCodigoTipo answers with a negative code.
    return dameCodigoTipo(etiqueta, telefono) < 0;
}

void TFormContactos::conectaCursor(wxWindow* w)
{
    // Mouse events do not travel up to the parent window, so callers connect both the link's text
    // and the panel around it.
    w->Bind(wxEVT_ENTER_WINDOW, &TFormContactos::ponerCursorMano, this);
    w->Bind(wxEVT_MOTION, &TFormContactos::ponerCursorMano, this);
    w->Bind(wxEVT_LEAVE_WINDOW, &TFormContactos::ponerCursorFlecha, this);
}

// Adds a phone row at the end of both pages and ties its controls together in one FilaTelefono,
// used later for clicks, saving and removal. iconoCruz and iconoMas must be loaded by then. The
// row enters filasTelefono as the last step, because the steps before it use back() to reach the
// previous row.
void TFormContactos::anadirTelefono(const wxString& numero, const wxString& etiqueta)
{
    FilaTelefono f;
    const int acciones = panel ? panel->numeroAcciones() : 0;

    // View page.
    f.cajaVer = new wxBoxSizer(wxHORIZONTAL);
    f.enlaceNumero = enlace(panelTelefonos, numero, f.panelNumero, f.cajaPanelNumero);
    for (wxWindow* w : {static_cast<wxWindow*>(f.panelNumero), static_cast<wxWindow*>(f.enlaceNumero)})
        conectaCursor(w);
    f.enlaceNumero->Bind(wxEVT_LEFT_DOWN, &TFormContactos::telefonoNoEditableOnClick, this);
    // With two actions a second dot separates the label from the link after it: "Casa" shows as "·
    // Casa ·" and then "SMS".
    f.etiquetaVer = etiquetaGris(panelTelefonos, conPunto(etiqueta) + (acciones == 2 ? " " + kPunto : wxString()));
    f.cajaVer->Add(f.panelNumero, 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
    f.cajaVer->Add(f.etiquetaVer, 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
    // Otherwise enlaceSms stays null, which telefonoNoEditableOnClick tests before comparing.
    if (acciones == 2) {
        f.enlaceSms = enlace(panelTelefonos, "SMS", f.panelSms, f.cajaPanelSms);
        for (wxWindow* w : {static_cast<wxWindow*>(f.panelSms), static_cast<wxWindow*>(f.enlaceSms)})
            conectaCursor(w);
        f.enlaceSms->Bind(wxEVT_LEFT_DOWN, &TFormContactos::telefonoNoEditableOnClick, this);
        f.cajaVer->Add(f.panelSms, 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
    }
    sizerTelefonos->Add(f.cajaVer, 0, wxEXPAND, 0);

    // Edit page.
    wxWindow* s = scrollEditar;
    // The number goes in through the constructor, before the handler is bound, so filling a row
    // does not run the duplicate check; typing or SetValue does later.
    f.numero = new wxTextCtrl(s, wxID_ANY, numero, wxDefaultPosition, wxSize(220, -1));
    f.numero->Bind(wxEVT_TEXT, &TFormContactos::telefonoOnText, this);
    f.columnaNumero = columna(s, "Teléfono", f.numero, f.textoNumero);
    wxArrayString etiquetas;
    for (int i = 0; i < kTiposTelefono; i++)
        etiquetas.Add(dameEtiquetaTipo(i, true));
    // Created without the read-only style, so the user can type a label that is not in the list.
    f.etiqueta = new wxComboBox(s, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, etiquetas);
    f.columnaEtiqueta = columna(s, "Etiqueta", f.etiqueta, f.textoEtiqueta);

    // New controls go to the end of the tab order, so the number is moved behind the previous
    // phone row's label, or behind the surname for the first row, and the label behind the number.
    f.numero->MoveAfterInTabOrder(filasTelefono.empty() ? static_cast<wxWindow*>(apellidos)
                                                        : static_cast<wxWindow*>(filasTelefono.back().etiqueta));
    f.etiqueta->MoveAfterInTabOrder(f.numero);

    const int tipo = dameTipoEtiqueta(etiqueta);
    // An own label is appended and selected by the index Append returns; for a standard one the
    // type is already the index.
    if (tipo == kTipoTelefonoPropio)
        f.etiqueta->SetSelection(f.etiqueta->Append(etiqueta));
    else
        f.etiqueta->SetSelection(tipo);

    f.quitar = new wxBitmapButton(s, wxID_ANY, iconoCruz);
    f.anadir = new wxBitmapButton(s, wxID_ANY, iconoMas);
    // The remove button remembers its number field and not its position: positions shift when an
    // earlier row is erased, while the pointer keeps naming this row.
    wxTextCtrl* clave = f.numero;
    f.quitar->Bind(wxEVT_BUTTON, [this, clave](wxCommandEvent&) { quitarTelefonoOnButtonClick(clave); });
    f.anadir->Bind(wxEVT_BUTTON, &TFormContactos::anadirTelefonoOnButtonClick, this);
    // This row is about to become the last, so the previous one gives up its add button;
    // quitarTelefono shows it again if this row goes.
    if (!filasTelefono.empty())
        filasTelefono.back().anadir->Hide();

    f.cajaBotones = new wxBoxSizer(wxHORIZONTAL);
    f.cajaBotones->Add(f.quitar, 0, wxALL, 0);
    f.cajaBotones->Add(f.anadir, 0, wxALL, 0);
    f.cajaEditar = new wxBoxSizer(wxHORIZONTAL);
    f.cajaEditar->Add(f.columnaNumero, 0, wxEXPAND, 0);
    f.cajaEditar->Add(f.columnaEtiqueta, 1, wxEXPAND, 0);
    f.cajaEditar->Add(f.cajaBotones, 0, wxALIGN_BOTTOM | wxALL, 5);
    sizerTelefonosEditar->Add(f.cajaEditar, 0, wxEXPAND | wxALL, 5);
    filasTelefono.push_back(f);
}

// Builds an e-mail row in the same steps as anadirTelefono, with a single link that does not
// depend on the panel's actions.
void TFormContactos::anadirEmail(const wxString& direccionCorreo, const wxString& etiqueta)
{
    FilaEmail f;

    f.cajaVer = new wxBoxSizer(wxHORIZONTAL);
    f.enlaceDireccion = enlace(panelEmails, direccionCorreo, f.panelDireccion, f.cajaPanelDireccion);
    for (wxWindow* w : {static_cast<wxWindow*>(f.panelDireccion), static_cast<wxWindow*>(f.enlaceDireccion)})
        conectaCursor(w);
    f.enlaceDireccion->Bind(wxEVT_LEFT_DOWN, &TFormContactos::emailNoEditableOnClick, this);
    f.etiquetaVer = etiquetaGris(panelEmails, conPunto(etiqueta));
    f.cajaVer->Add(f.panelDireccion, 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
    f.cajaVer->Add(f.etiquetaVer, 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
    sizerEmails->Add(f.cajaVer, 1, wxEXPAND, 0);

    wxWindow* s = scrollEditar;
    f.direccion = new wxTextCtrl(s, wxID_ANY, direccionCorreo, wxDefaultPosition, wxSize(220, -1));
    f.direccion->Bind(wxEVT_TEXT, &TFormContactos::emailOnText, this);
    f.columnaDireccion = columna(s, "Correo electrónico", f.direccion, f.textoDireccion);
    wxArrayString etiquetas;
    etiquetas.Add(dameEtiquetaTipo(0, false));
    etiquetas.Add(dameEtiquetaTipo(1, false));
    f.etiqueta = new wxComboBox(s, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, etiquetas);
    f.columnaEtiqueta = columna(s, "Etiqueta", f.etiqueta, f.textoEtiqueta);

    // The first e-mail goes behind the last phone row, so the Tab key runs through the phones and
    // then the e-mails; with no phones either, it follows the surname.
    wxWindow* antes = !filasEmail.empty()      ? static_cast<wxWindow*>(filasEmail.back().etiqueta)
                      : !filasTelefono.empty() ? static_cast<wxWindow*>(filasTelefono.back().etiqueta)
                                               : static_cast<wxWindow*>(apellidos);
    f.direccion->MoveAfterInTabOrder(antes);
    f.etiqueta->MoveAfterInTabOrder(f.direccion);

    const int tipo = dameTipoEtiqueta(etiqueta);
    // This list is filled with types 0 and 1 alone, so no other type number can serve as an index.
    if (tipo == 0 || tipo == 1)
        f.etiqueta->SetSelection(tipo);
    else if (tipo == kTipoTelefonoPropio)
        f.etiqueta->SetSelection(f.etiqueta->Append(etiqueta));

    f.quitar = new wxBitmapButton(s, wxID_ANY, iconoCruz);
    f.anadir = new wxBitmapButton(s, wxID_ANY, iconoMas);
    wxTextCtrl* clave = f.direccion;
    f.quitar->Bind(wxEVT_BUTTON, [this, clave](wxCommandEvent&) { quitarEmailOnButtonClick(clave); });
    f.anadir->Bind(wxEVT_BUTTON, &TFormContactos::anadirEmailOnButtonClick, this);
    if (!filasEmail.empty())
        filasEmail.back().anadir->Hide();

    f.cajaBotones = new wxBoxSizer(wxHORIZONTAL);
    f.cajaBotones->Add(f.quitar, 0, wxALL, 0);
    f.cajaBotones->Add(f.anadir, 0, wxALL, 0);
    f.cajaEditar = new wxBoxSizer(wxHORIZONTAL);
    f.cajaEditar->Add(f.columnaDireccion, 0, wxEXPAND, 0);
    f.cajaEditar->Add(f.columnaEtiqueta, 1, wxEXPAND, 0);
    f.cajaEditar->Add(f.cajaBotones, 0, wxALIGN_BOTTOM | wxALL, 5);
    sizerEmailsEditar->Add(f.cajaEditar, 0, wxEXPAND | wxALL, 5);
    filasEmail.push_back(f);
}

// Builds a row of two free texts. Neither field gets a text handler, as extras take part in no
// duplicate warning.
void TFormContactos::anadirExtra(const wxString& primero, const wxString& segundo)
{
    FilaExtra f;

    f.cajaVer = new wxBoxSizer(wxHORIZONTAL);
    f.primeroVer = textoVer(panelExtras, primero);
    f.segundoVer = textoVer(panelExtras, conPunto(segundo));
    f.cajaVer->Add(f.primeroVer, 0, wxALL, 2);
    f.cajaVer->Add(f.segundoVer, 0, wxALL, 2);
    sizerExtras->Add(f.cajaVer, 1, wxEXPAND, 0);

    wxWindow* s = scrollEditar;
    f.primero = new wxTextCtrl(s, wxID_ANY, primero, wxDefaultPosition, wxSize(220, -1));
    f.columnaPrimero = columna(s, "Campo extra", f.primero, f.textoPrimero);
    f.segundo = new wxTextCtrl(s, wxID_ANY, segundo);
    f.columnaSegundo = columna(s, "Etiqueta", f.segundo, f.textoSegundo);
    // Placed from the far end: the second field just before the notes, then the first just before
    // the second. A later row lands between the earlier rows and the notes, which keeps the rows
    // in order.
    f.segundo->MoveBeforeInTabOrder(notas);
    f.primero->MoveBeforeInTabOrder(f.segundo);

    f.quitar = new wxBitmapButton(s, wxID_ANY, iconoCruz);
    f.anadir = new wxBitmapButton(s, wxID_ANY, iconoMas);
    wxTextCtrl* clave = f.primero;
    f.quitar->Bind(wxEVT_BUTTON, [this, clave](wxCommandEvent&) { quitarExtraOnButtonClick(clave); });
    f.anadir->Bind(wxEVT_BUTTON, &TFormContactos::anadirExtraOnButtonClick, this);
    if (!filasExtra.empty())
        filasExtra.back().anadir->Hide();

    f.cajaBotones = new wxBoxSizer(wxHORIZONTAL);
    f.cajaBotones->Add(f.quitar, 0, wxALL, 0);
    f.cajaBotones->Add(f.anadir, 0, wxALL, 0);
    f.cajaEditar = new wxBoxSizer(wxHORIZONTAL);
    f.cajaEditar->Add(f.columnaPrimero, 0, wxEXPAND, 0);
    f.cajaEditar->Add(f.columnaSegundo, 1, wxEXPAND, 0);
    f.cajaEditar->Add(f.cajaBotones, 0, wxALIGN_BOTTOM | wxALL, 5);
    sizerExtrasEditar->Add(f.cajaEditar, 0, wxEXPAND | wxALL, 5);
    filasExtra.push_back(f);
}

void TFormContactos::anadirTelefonoOnButtonClick(wxCommandEvent&)
{
    anadirTelefono(wxEmptyString, dameEtiquetaTipo(0, true));
    // Layout places the new controls, and FitInside then recomputes the scrolled area so that the
    // scroll bar can reach the new row.
    Layout();
    scrollEditar->FitInside();
}

void TFormContactos::anadirEmailOnButtonClick(wxCommandEvent&)
{
    anadirEmail(wxEmptyString, dameEtiquetaTipo(0, false));
    Layout();
    scrollEditar->FitInside();
}

void TFormContactos::anadirExtraOnButtonClick(wxCommandEvent&)
{
    anadirExtra(wxEmptyString, wxEmptyString);
    Layout();
    scrollEditar->FitInside();
}

// The row goes after its button's event has returned: the button is one of
// the controls removed. A row removed meanwhile is no longer found by its key.
void TFormContactos::quitarTelefonoOnButtonClick(wxTextCtrl* clave)
{
    // The call is queued on the form, so wx drops it if the form is destroyed first. clave may
    // outlive its control because quitarTelefono only compares it.
    CallAfter([this, clave] {
        quitarTelefono(clave, false);
        Layout();
        scrollEditar->FitInside();
    });
}

void TFormContactos::quitarEmailOnButtonClick(wxTextCtrl* clave)
{
    // Layout and FitInside belong inside the queued call, since the row is still there when this
    // handler returns.
    CallAfter([this, clave] {
        quitarEmail(clave, false);
        Layout();
        scrollEditar->FitInside();
    });
}

void TFormContactos::quitarExtraOnButtonClick(wxTextCtrl* clave)
{
    CallAfter([this, clave] {
        quitarExtra(clave, false);
        Layout();
        scrollEditar->FitInside();
    });
}

// Removes the row whose number field is clave from both pages and from the vector. forzado is for
// emptying the whole form, when not even the last row may stay.
void TFormContactos::quitarTelefono(wxTextCtrl* clave, bool forzado)
{
    escribe_log("%s:%d quitarTelefono\n", kClase, __LINE__);
    // A single row is blanked instead of removed, so the page keeps a field and its add button.
    // SetValue raises the text event, so the duplicate check runs on the empty text and hides the
    // warning.
    if (!forzado && filasTelefono.size() == 1) {
        filasTelefono[0].numero->SetValue(wxEmptyString);
        filasTelefono[0].etiqueta->SetSelection(0);
        return;
    }
    for (size_t i = 0; i < filasTelefono.size(); i++) {
        FilaTelefono& f = filasTelefono[i];
        if (f.numero != clave)
            continue;
        // Both boxes go while f still refers to this row; after erase f must not be used.
        destruyeCaja(sizerTelefonosEditar, f.cajaEditar);
        destruyeCaja(sizerTelefonos, f.cajaVer);
        // Worked out before erase changes the size. Of three rows, removing index 2 gives 2 + 1 ==
        // 3, so the new last row must show its add button; removing index 0 leaves the buttons as
        // they are.
        const bool ultima = i + 1 == filasTelefono.size();
        filasTelefono.erase(filasTelefono.begin() + static_cast<long>(i));
        if (!forzado && ultima && !filasTelefono.empty() && !filasTelefono.back().anadir->IsShown())
            filasTelefono.back().anadir->Show();
        return;
    }
}

void TFormContactos::quitarEmail(wxTextCtrl* clave, bool forzado)
{
    escribe_log("%s:%d quitarEmailOnButtonClick\n", kClase, __LINE__);
    if (!forzado && filasEmail.size() == 1) {
        // SetValue and not ChangeValue, so that emailOnText runs and hides the same-address
        // warning.
        filasEmail[0].direccion->SetValue(wxEmptyString);
        filasEmail[0].etiqueta->SetSelection(0);
        return;
    }
    for (size_t i = 0; i < filasEmail.size(); i++) {
        FilaEmail& f = filasEmail[i];
        if (f.direccion != clave)
            continue;
        destruyeCaja(sizerEmailsEditar, f.cajaEditar);
        destruyeCaja(sizerEmails, f.cajaVer);
        const bool ultima = i + 1 == filasEmail.size();
        filasEmail.erase(filasEmail.begin() + static_cast<long>(i));
        if (!forzado && ultima && !filasEmail.empty() && !filasEmail.back().anadir->IsShown())
            filasEmail.back().anadir->Show();
        return;
    }
}

void TFormContactos::quitarExtra(wxTextCtrl* clave, bool forzado)
{
    escribe_log("%s:%d quitarExtraOnButtonClick\n", kClase, __LINE__);
    if (!forzado && filasExtra.size() == 1) {
        // ChangeValue raises no text event, and none is needed: no warning depends on the extras.
        filasExtra[0].primero->ChangeValue(wxEmptyString);
        filasExtra[0].segundo->ChangeValue(wxEmptyString);
        return;
    }
    for (size_t i = 0; i < filasExtra.size(); i++) {
        FilaExtra& f = filasExtra[i];
        if (f.primero != clave)
            continue;
        destruyeCaja(sizerExtrasEditar, f.cajaEditar);
        destruyeCaja(sizerExtras, f.cajaVer);
        const bool ultima = i + 1 == filasExtra.size();
        filasExtra.erase(filasExtra.begin() + static_cast<long>(i));
        if (!forzado && ultima && !filasExtra.empty() && !filasExtra.back().anadir->IsShown())
            filasExtra.back().anadir->Show();
        return;
    }
}

void TFormContactos::ponerCursorMano(wxMouseEvent& event)
{
    wxSetCursor(wxCursor(wxCURSOR_HAND));
    // Lets the control's own handling of the event go on after the cursor is set.
    event.Skip();
}

void TFormContactos::ponerCursorFlecha(wxMouseEvent& event)
{
    wxSetCursor(wxCursor(wxCURSOR_ARROW));
    event.Skip();
}

// One handler serves the links of all the phone rows: it looks for the clicked control among those
// stored, and j is then the action's number. A click on the second row's SMS link runs action 1
// with that row's number.
void TFormContactos::telefonoNoEditableOnClick(wxMouseEvent& event)
{
    if (!panel)
        return;
    const int acciones = panel->numeroAcciones();
    for (const FilaTelefono& f : filasTelefono)
        for (int j = 0; j < acciones; j++) {
            wxStaticText* enlaceAccion = j == 0 ? f.enlaceNumero : j == 1 ? f.enlaceSms : nullptr;
            if (enlaceAccion && event.GetEventObject() == enlaceAccion) {
                // The number comes from the edit field, and its UTF-8 copy is held in a variable
                // so that c_str() stays valid during the call.
                const std::string numero(f.numero->GetValue().utf8_str());
                panel->ejecutarAccion(j, numero.c_str());
                return;
            }
        }
}

void TFormContactos::emailNoEditableOnClick(wxMouseEvent& event)
{
    escribe_log("%s:%demailNoEditable()\n", kClase, __LINE__);
    auto* pulsado = dynamic_cast<wxStaticText*>(event.GetEventObject());
    if (!pulsado)
        return;
    // GetLabelText returns the address without the escaping enlace added for "&".
    const std::string direccionMail = mailtoDeDireccion(pulsado->GetLabelText());
    if (direccionMail.empty()) {
        escribe_log("%s:%d no hay direccion que abrir\n", kClase, __LINE__);
        return;
    }
    if (!navegador) {
        escribe_log("%s:%d no hay con que abrir %s\n", kClase, __LINE__, direccionMail.c_str());
        return;
    }
    // Shows the waiting cursor until the function returns, whatever Abrir answers.
    wxBusyCursor ocupado;
    if (!navegador->Abrir(direccionMail))
        escribe_log("%s:%d no se pudo abrir %s\n", kClase, __LINE__, direccionMail.c_str());
}

void TFormContactos::telefonoOnText(wxCommandEvent& event)
{
    comprobarMismoTelefono(dynamic_cast<wxTextCtrl*>(event.GetEventObject()));
}

void TFormContactos::emailOnText(wxCommandEvent& event)
{
    comprobarMismoEmail(dynamic_cast<wxTextCtrl*>(event.GetEventObject()));
}

void TFormContactos::nombreOnText(wxCommandEvent&)
{
    comprobarMismoNombre();
}

void TFormContactos::apellidosOnText(wxCommandEvent&)
{
    comprobarMismoNombre();
}

// Shows or hides one warning by the number of other contacts that match t. formato must hold one
// %d for that count.
void TFormContactos::ponerAviso(wxHyperlinkCtrl* aviso, const wxString& t, const char* formato, wxString* repetido)
{
    int n = 0;
    // Texts of up to three characters are not searched: "612" leaves n at 0, while "6123" asks the
    // panel.
    if (t.length() > 3 && panel) {
        n = panel->buscarContactos(t, true, false);
        // A saved contact is expected among its own matches, so one is taken off: a phone found in
        // two contacts gives 1. With nothing found n is -1, which the next test treats like 0.
        if (!nuevo)
            n--;
    }
    if (n < 1) {
        aviso->SetLabel(" ");
        // The page is laid out again only when the warning appears or disappears, not at each key
        // typed.
        if (aviso->IsShown()) {
            aviso->SetURL(" ");
            aviso->Hide();
            panelEditar->Layout();
        }
        return;
    }
    aviso->SetLabel(wxString::Format(wxString::FromUTF8(formato), n));
    // Kept for the click on the warning, which cannot tell which of several rows raised it.
    if (repetido)
        *repetido = t;
    if (!aviso->IsShown()) {
        aviso->Show();
        panelEditar->Layout();
    }
}

void TFormContactos::comprobarMismoNombre()
{
    // Trimming matters for short names: "Ana" with no surname gives "ana ", four characters, and
    // then "ana", which ponerAviso does not search.
    const wxString t = sinBlancosFinales((nombre->GetValue() + " " + apellidos->GetValue()).Lower());
    ponerAviso(mismoNombre, t, "Hay %d contacto(s) con mismo nombre y apellidos", nullptr);
}

void TFormContactos::comprobarMismoTelefono(wxTextCtrl* campo)
{
    if (!campo)
        return;
    // The phone rows share this one warning, so it follows the field changed last.
    ponerAviso(mismoTelefono, campo->GetValue(), "Hay %d contacto(s) con el mismo teléfono", &telefonoRepetido);
}

void TFormContactos::comprobarMismoEmail(wxTextCtrl* campo)
{
    if (!campo)
        return;
    ponerAviso(mismoEmail, campo->GetValue(), "Hay %d contacto(s) con mismo email", &emailRepetido);
}

void TFormContactos::buscarEnPanel(const wxString& texto)
{
    if (!panel)
        return;
    // The two flags of the search are the reverse of those ponerAviso passes when it wants just
    // the count.
    panel->ponerTextoBusqueda(texto);
    panel->buscarContactos(texto, false, true);
    panel->mostrarPanel();
}

void TFormContactos::mismoNombreOnHyperlink(wxHyperlinkEvent&)
{
    // Takes the fields as they stand at the click, neither lowered nor trimmed as they are for the
    // check.
    buscarEnPanel(nombre->GetValue() + " " + apellidos->GetValue());
}

void TFormContactos::mismoTelefonoOnHyperlink(wxHyperlinkEvent&)
{
    buscarEnPanel(telefonoRepetido);
}

void TFormContactos::mismoEmailOnHyperlink(wxHyperlinkEvent&)
{
    buscarEnPanel(emailRepetido);
}
