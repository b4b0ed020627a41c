/*
 * Shows an external contact in a small modeless card with its name and the phone numbers it has,
 * and builds the reader that opens such cards. crea_lector_outlook gives the reader a function
 * from tarjeta_externa_funcion, and each call of that function creates one card on the heap. The
 * card frees itself when closed, so nobody keeps a pointer to it.
 */
#include "contacts/tarjeta_externa.h"

#include "base/log.h"
#include "base/rutas.h"
#include "layouts/layout_base.h"
#include "layouts/recursos.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/settings.h>
#include <wx/stattext.h>

namespace {

// Indexed by property number from 1, in step with the telefonos array; entry 0 is a filler, so 3
// gives "Móvil".
const char* const kEtiquetas[kPropiedadesExternas + 1] = {
    "",         "Trabajo", "Particular",     "Móvil",           "Radio",   "Automóvil",
    "Principal", "Trabajo 2", "Otro", "Fax particular", "Fax del trabajo", "Otro fax",
};

void registra_libreta(const char* linea) { escribe_log("%s", linea); }

} // namespace

// An index outside 1 to kPropiedadesExternas gives an empty text instead of reading past the
// table.
wxString tarjeta_externa_etiqueta(int indice_propiedad)
{
    if (indice_propiedad < 1 || indice_propiedad > kPropiedadesExternas)
        return wxString();
    return U8(kEtiquetas[indice_propiedad]);
}

TTarjetaExterna::TTarjetaExterna(wxWindow* padre, const ContactoExterno& tarjeta)
    : wxDialog(padre, wxID_ANY, U8("Contacto"), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE)
{
    auto* caja = new wxBoxSizer(wxVERTICAL);
    // Outside text shown as written: an "&" is not a mnemonic.
    nombre = new wxStaticText(this, wxID_ANY,
                              tarjeta.nombre.empty() ? U8("(sin nombre)")
                                                     : wxControl::EscapeMnemonics(U8(tarjeta.nombre.c_str())),
                              wxDefaultPosition, wxDefaultSize, wxST_ELLIPSIZE_END);
    // The font is enlarged before the width is measured below, or the minimum would fit the
    // smaller text.
    wxFont grande = nombre->GetFont();
    grande.SetPointSize(grande.GetPointSize() + 3);
    grande.SetWeight(wxFONTWEIGHT_BOLD);
    nombre->SetFont(grande);
    // Legible also while the card is not the active window (a call may open it).
    const wxColour texto = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
    nombre->SetForegroundColour(texto);
    // Caps the width asked for by a long name: a best width of 620 gives 480 and the end is
    // ellipsized, while 300 stays 300.
    nombre->SetMinSize(wxSize(std::min(nombre->GetBestSize().x, 480), -1));
    caja->Add(nombre, 0, wxALL | wxEXPAND, 10);

    auto* rejilla = new wxFlexGridSizer(2, 6, 16);
    for (int i = 1; i <= kPropiedadesExternas; i++) {
        // Empty numbers take no row, so label and number are always added in pairs and the two
        // columns stay aligned.
        if (tarjeta.telefonos[i].empty())
            continue;
        etiquetas.push_back(new wxStaticText(this, wxID_ANY, tarjeta_externa_etiqueta(i)));
        etiquetas.back()->SetForegroundColour(wxColour(96, 96, 96));
        numeros.push_back(
            new wxStaticText(this, wxID_ANY, wxControl::EscapeMnemonics(U8(tarjeta.telefonos[i].c_str()))));
        numeros.back()->SetForegroundColour(texto);
        rejilla->Add(etiquetas.back(), 0, wxALIGN_CENTER_VERTICAL);
        rejilla->Add(numeros.back(), 0, wxALIGN_CENTER_VERTICAL);
    }
    caja->Add(rejilla, 0, wxLEFT | wxRIGHT, 10);
    if (numeros.empty())
        caja->Add(new wxStaticText(this, wxID_ANY, U8("Sin teléfonos")), 0, wxLEFT | wxRIGHT, 10);

    auto* cerrar = new wxButton(this, wxID_CLOSE, U8("Cerrar"));
    cerrar->SetDefault();
    // Escape acts as the close button and so takes the same path through OnCerrar.
    SetEscapeId(wxID_CLOSE);
    caja->Add(cerrar, 0, wxALL | wxALIGN_RIGHT, 10);
    SetSizerAndFit(caja);
    SetMinSize(wxSize(260, -1));
    Fit();
    lay_pon_icono_telefono(this);

    Bind(wxEVT_BUTTON, &TTarjetaExterna::OnCerrar, this, wxID_CLOSE);
    Bind(wxEVT_CLOSE_WINDOW, &TTarjetaExterna::OnClose, this);
}

void TTarjetaExterna::OnCerrar(wxCommandEvent&) { Close(); }

// Destroy is needed because the card is shown modeless; the default close handling of a dialog
// would only hide it.
void TTarjetaExterna::OnClose(wxCloseEvent&) { Destroy(); }

TMostrarTarjeta tarjeta_externa_funcion(wxWindow* padre)
{
    // Captures the bare parent pointer, so the window must outlive every use of the returned
    // function.
    return [padre](const ContactoExterno& tarjeta) {
        auto* d = new TTarjetaExterna(padre, tarjeta);
        lay_centra_al_mostrar(d);
        lay_coloca_antes_de_mostrar(d);
        // Opened by a ringing call: the keys stay with the window that
        // answers it (the card's default button would take the Enter meant
        // for the call). Its window keeps it in front.
        d->ShowWithoutActivating();
    };
}

std::unique_ptr<LectorOutlook> crea_lector_outlook(bool puede_outlook, wxWindow* padre)
{
    // The log function is set before libreta_externa_elige runs, so that messages from the choice
    // itself can reach the log.
    libreta_pon_registro(registra_libreta);
    auto lector = std::make_unique<LectorOutlook>(
        puede_outlook, libreta_externa_elige(puede_outlook, std::string(GetPreferencesPath().utf8_str())));
    lector->PonerMostrarTarjeta(tarjeta_externa_funcion(padre));
    return lector;
}
