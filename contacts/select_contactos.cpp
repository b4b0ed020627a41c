/*
 * Lets the user search, filter, sort and pick phone rows, and turns the picked rows into one text
 * of normalised numbers. A change of search text or group makes the panel do the work, after which
 * tomarFilasDelPanel copies its rows into filas; a click on a column header sorts that copy only.
 * Row positions in the list are indexes into filas, so the list is given filas again after each
 * change. OK, Cancel and the window's close button all end in termina.
 */
#include "contacts/select_contactos.h"

#include "base/log.h"
#include "base/servicio.h"
#include "contacts/busqueda_contactos.h"

#include <algorithm>
#include <map>
#include <string>

int32_t TSelectContactos::columnaOrden = 0;
int TSelectContactos::sentidoOrden = 1;
bool TSelectContactos::redimensionando = false;

namespace {

// Name keys by contact id, filled while one sort runs: each key is folded
// once per sort, not once per comparison.
std::map<int32_t, wxString> claves_nombre;

// Rows of one contact share an id and so one key. The returned reference stays valid while the
// comparison asks for the second key, because inserting into a std::map does not move its
// elements.
const wxString& claveNombre(const TContactoSeleccion& f)
{
    auto it = claves_nombre.find(f.id);
    if (it == claves_nombre.end())
        it = claves_nombre.emplace(f.id, plegarAcentos(f.nombre + " " + f.apellidos)).first;
    return it->second;
}

// Copies the text out of wx's temporary buffer, so that c_str() on the result lasts for the whole
// log call.
std::string u8(const wxString& s)
{
    return std::string(s.utf8_str());
}

bool esDigito(wxUniChar c)
{
    return c >= '0' && c <= '9';
}

} // namespace

TSelectContactos::TSelectContactos(wxWindow* padre, IPanelContactos* panel, bool varios, wxChar separador)
    : VSelectContactos(padre, wxID_ANY, U8("Contactos"), wxDefaultPosition, wxSize(454, 456),
                       wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxSTAY_ON_TOP),
      panel(panel), varios(varios), separador(separador)
{
    // The panel's pictures; the panel keeps them.
    listaContactos->SetImageList(panel ? panel->dameImagenes() : nullptr, wxIMAGE_LIST_SMALL);
    if (!varios)
        listaContactos->SetSingleStyle(wxLC_SINGLE_SEL);
    ponerColumnas();
    listaContactos->ponerLista(filas);
    listaContactos->SetItemCount(0);

    sentidoOrden = 1;
    columnaOrden = 0;

    listaContactos->Bind(wxEVT_LIST_COL_CLICK, &TSelectContactos::listaContactosOnListColClick, this);
    // Activating a row, by double click or Enter, counts as pressing OK.
    listaContactos->Bind(wxEVT_LIST_ITEM_ACTIVATED, &TSelectContactos::okOnButtonClick, this);
    Bind(wxEVT_CLOSE_WINDOW, &TSelectContactos::OnCerrar, this);

    // Raises the text event: the search fills the rows.
    if (panel)
        buscador->SetValue(panel->dameTextoBusqueda());
}

TSelectContactos::~TSelectContactos()
{
    // Unbind finds a handler only when given the same event, method and object as Bind, so these
    // calls must mirror the constructor's.
    listaContactos->Unbind(wxEVT_LIST_COL_CLICK, &TSelectContactos::listaContactosOnListColClick, this);
    listaContactos->Unbind(wxEVT_LIST_ITEM_ACTIVATED, &TSelectContactos::okOnButtonClick, this);
    Unbind(wxEVT_CLOSE_WINDOW, &TSelectContactos::OnCerrar, this);
    escribe_log("%s:%d Se destruye select contactos\n", "TSelectContactos::~TSelectContactos", __LINE__);
}

void TSelectContactos::ponerColumnas()
{
    // Deleting a column moves the others down, so it is column 0 that goes each time.
    for (int i = 0; i < 3 && listaContactos->GetColumnCount() > 0; i++)
        listaContactos->DeleteColumn(0);
    int ancho = listaContactos->GetSize().GetWidth();
    // A list not yet laid out may report a tiny width; 460 then stands in and gives columns of
    // 230, 115 and 115.
    if (ancho < 100)
        ancho = 460;
    listaContactos->InsertColumn(0, U8("Nombre"), wxLIST_FORMAT_LEFT, ancho * 2 / 4);
    listaContactos->InsertColumn(1, U8("Telefono"), wxLIST_FORMAT_LEFT, ancho / 4);
    listaContactos->InsertColumn(2, U8("Tipo"), wxLIST_FORMAT_LEFT, ancho / 4);
    Layout();
}

void TSelectContactos::OnSize(wxSizeEvent& event)
{
    event.Skip();
    // Layout and the column rebuild can raise another size event; the flag makes that nested call
    // return instead of recursing.
    if (redimensionando) {
        escribe_log("%s:%d salimos porque ya estamos resizeando\n", "TSelectContactos::OnSize", __LINE__);
        return;
    }
    redimensionando = true;
    // The list takes its new size first, so the columns fit the new width.
    Layout();
    ponerColumnas();
    redimensionando = false;
}

// Callers must have checked panel. The rows arrive in the panel's order, and an earlier column
// sort is not applied again.
void TSelectContactos::tomarFilasDelPanel()
{
    filas = panel->dameListaSeleccion();
    listaContactos->ponerLista(filas);
    listaContactos->SetItemCount(static_cast<long>(filas.size()));
    listaContactos->Refresh();
}

void TSelectContactos::buscadorOnText(wxCommandEvent&)
{
    if (!panel)
        return;
    const wxString texto = buscador->GetValue();
    panel->ponerTextoBusqueda(texto);
    panel->buscarContactos(texto, false, false);
    tomarFilasDelPanel();
}

void TSelectContactos::gruposOnCombobox(wxCommandEvent&)
{
    if (!panel)
        return;
    panel->filtrarPorGrupo(panel->dameGrupoSeleccionado());
    tomarFilasDelPanel();
}

void TSelectContactos::listaContactosOnListColClick(wxListEvent& event)
{
    columnaOrden = event.GetColumn();
    escribe_log("%s:%d [TPanelContactos] (event.m_col=%d)\n", "TSelectContactos::listaContactosOnListColClick",
                __LINE__, columnaOrden);
    if (columnaOrden < 0 || columnaOrden > 2)
        return;
    // The direction flips on every valid header click, also when the column changes: after opening
    // (1), a click on "Telefono" sorts descending (-1) and a following one on "Tipo" ascending
    // (1).
    sentidoOrden = -sentidoOrden;
    ordenarFilas();
    ponerColumnas();
    Layout();
}

void TSelectContactos::ordenarFilas()
{
    // Cleared before and after the sort, so that a name edited between two sorts is never ordered
    // by its old key.
    claves_nombre.clear();
    std::sort(filas.begin(), filas.end(), compararFilas);
    listaContactos->ponerLista(filas);
    claves_nombre.clear();
    listaContactos->Refresh();
}

// Multiplying by sentidoOrden reverses the order, yet equal rows still give 0 < 0, false both
// ways, as std::sort requires.
bool TSelectContactos::compararFilas(const TContactoSeleccion& a, const TContactoSeleccion& b)
{
    switch (columnaOrden) {
    case 0: return claveNombre(a).CmpNoCase(claveNombre(b)) * sentidoOrden < 0;
    case 1: return a.telefono.first.CmpNoCase(b.telefono.first) * sentidoOrden < 0;
    case 2: return a.telefono.second.CmpNoCase(b.telefono.second) * sentidoOrden < 0;
    default: return false;
    }
}

void TSelectContactos::okOnButtonClick(wxCommandEvent&)
{
    alSalirBien();
}

void TSelectContactos::alSalirBien()
{
    telefonos.clear();
    // GetNextItem returns -1 after the last selected row. With no selection the result is empty
    // and the dialog still ends with OK; with several, the last number has its separator too:
    // "600111222;600111333;" for ';'.
    for (long i = listaContactos->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i >= 0;
         i = listaContactos->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        if (static_cast<size_t>(i) >= filas.size())
            break;
        telefonos += normalizarTelefono(filas[static_cast<size_t>(i)].telefono.first);
        if (varios)
            telefonos += separador;
    }
    escribe_log("%s:%d telefonos = %s\n", "TSelectContactos::alSalirBien", __LINE__, u8(telefonos).c_str());
    termina(wxID_OK);
}

void TSelectContactos::cancelarOnButtonClick(wxCommandEvent&)
{
    termina(wxID_CANCEL);
}

void TSelectContactos::OnCerrar(wxCloseEvent&)
{
    termina(wxID_CANCEL);
}

void TSelectContactos::termina(int codigo)
{
    // EndModal is valid only for a dialog shown with ShowModal. Otherwise the window is just
    // hidden, not destroyed, and its owner can still read the return code and telefonos.
    if (IsModal()) {
        EndModal(codigo);
        return;
    }
    SetReturnCode(codigo);
    Hide();
}

// Builds the result character by character; what no branch keeps, such as spaces and dashes, is
// dropped. "+34 600 111 222" becomes "0034600111222".
wxString TSelectContactos::normalizarTelefono(const wxString& texto)
{
    const size_t n = texto.length();
    if (n == 0)
        return wxString();

    // The suffixes of a SIP address of the service, kept as they are; an
    // empty configured domain names no suffix.
    std::vector<wxString> sufijos;
    for (const std::string& d : servicio().dominios_sip)
        if (!d.empty())
            sufijos.push_back("@" + wxString::FromUTF8(d));
    sufijos.push_back("@VoIP");
    sufijos.push_back("@Voip");

    const bool asterisco = texto[0] == '*';
    const bool empieza_9_u_8 = texto[0] == '9' || texto[0] == '8';
    wxString r;
    bool conservado = false;
    for (size_t i = 0; i < n; i++) {
        const wxUniChar c = texto[i];
        if (esDigito(c)) {
            r += c;
        } else if (asterisco) {
            if (c == '*' && i <= 1)
                r += c;
        } else if (c == '+' && i == 0) {
            // Index 9 is the place right after a nine-digit number: "912345678.12" keeps its dot.
            // A number starting with another digit keeps it only if an "@" follows, as in
            // "600111222.3@VoIP".
            r += "00";
        } else if (c == '.' && i == 9 && (empieza_9_u_8 || texto.find('@', 9) != wxString::npos)) {
            r += c;
            conservado = true;
        } else if (c == '@') {
            // The whole rest of the text must equal a suffix, case included, which is why both
            // spellings of VoIP are listed.
            const wxString resto = texto.Mid(i);
            if (std::find(sufijos.begin(), sufijos.end(), resto) != sufijos.end()) {
                r += resto;
                conservado = true;
                break;
            }
        }
    }
    // Ten characters or more are taken as a number with its country code: "34600111222" becomes
    // "0034600111222", while the nine of "600111222" stay as they are. A kept dot or suffix also
    // makes a text long, hence conservado.
    if (r.length() >= 10 && !r.StartsWith("00") && !asterisco && !conservado)
        r.Prepend("00");
    return r;
}
