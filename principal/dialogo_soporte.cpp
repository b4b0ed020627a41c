/*
 * Builds and runs the one support dialog of the process. DameInstancia creates it on first use,
 * Mostrar runs it modally, and OnOkClick sends the typed text either to the access code comparison
 * or to the key check. The field especial carries the outcome from OnOkClick back to Mostrar,
 * because both paths close the dialog with wxID_OK. Closing only ends or hides the window, so the
 * same object serves the next showing.
 */
#include "principal/dialogo_soporte.h"

#include "base/log.h"
#include "base/rutas.h"
#include "base/servicio.h"
#include "base/soporte.h"
#include "layouts/layout_base.h"
#include "principal/dialogos.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdio>
#include <string>

namespace {

// The support host as the log names it: its first label.
std::string primera_etiqueta(const std::string& host)
{
    // Without a dot, find gives npos and substr returns the whole host; "a.b.c" gives "a".
    return host.substr(0, host.find('.'));
}

} // namespace

TDialogSoporte* TDialogSoporte::instancia = nullptr;

// Only the creating call uses padre; later calls get the existing dialog whatever they pass.
TDialogSoporte* TDialogSoporte::DameInstancia(wxWindow* padre)
{
    if (!instancia)
        instancia = new TDialogSoporte(padre);
    return instancia;
}

TDialogSoporte::TDialogSoporte(wxWindow* padre)
    : wxDialog(padre, wxID_ANY, wxString::FromUTF8("Soporte Técnico"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE)
{
    auto* caja = new wxBoxSizer(wxVERTICAL);

    auto* texto = new wxStaticText(
        this, wxID_ANY,
        wxString::FromUTF8("Esta ventana se debe usar solamente cuando el equipo de soporte técnico se lo pida. El "
                           "técnico que le atienda le pedirá la ID, y le proporcionará una clave que usted deberá "
                           "introducir en el campo correspondiente; y darle a OK."));
    // The dialog is 253 wide, so two borders of 5 leave at most 243 for the text; 240 fits inside.
    texto->Wrap(240);
    caja->Add(texto, 0, wxALL, 5);

    auto* fila_id = new wxBoxSizer(wxHORIZONTAL);
    fila_id->Add(new wxStaticText(this, wxID_ANY, "ID:"), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    // Read-only still lets the user select and copy the ID.
    id = new TCampoTexto(this, wxID_ANY, wxString::FromUTF8(dame_id_soporte()), wxDefaultPosition, wxDefaultSize,
                         wxTE_READONLY);
    fila_id->Add(id, 1, wxALL, 5);
    caja->Add(fila_id, 0, wxEXPAND, 5);

    auto* fila_clave = new wxBoxSizer(wxHORIZONTAL);
    fila_clave->Add(new wxStaticText(this, wxID_ANY, "Clave:"), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    clave = new TCampoTexto(this, wxID_ANY, "");
    fila_clave->Add(clave, 1, wxALL, 5);
    caja->Add(fila_clave, 0, wxEXPAND, 5);

    ok = new wxButton(this, wxID_ANY, "OK");
    caja->Add(ok, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);

    SetSize(253, 256);
    SetSizer(caja);
    Layout();
    Centre(wxBOTH);
    lay_dialogo_de_escritorio(this);

    Bind(wxEVT_CLOSE_WINDOW, &TDialogSoporte::OnClose, this);
    ok->Bind(wxEVT_BUTTON, &TDialogSoporte::OnOkClick, this);
}

TDialogSoporte::~TDialogSoporte()
{
    // Clearing the pointer lets a later DameInstancia build a new dialog instead of returning a
    // destroyed one.
    if (instancia == this)
        instancia = nullptr;
}

int TDialogSoporte::Mostrar()
{
    // The object is reused: without this reset, a 321 left by an earlier access code would be
    // returned again after a plain close.
    especial = 0;
    const int r = ShowModal();
    return especial >= 1 ? especial : r;
}

void TDialogSoporte::OnOkClick(wxCommandEvent&)
{
    const std::string i(id->GetValue().utf8_str());
    const std::string k(clave->GetValue().utf8_str());
    // An empty access code in the configuration turns the hidden path off.
    const std::string& codigo = servicio().codigo_acceso_soporte;
    // With no key typed nothing is checked or logged, but the dialog still ends with wxID_OK.
    if (!k.empty()) {
        // The access code is compared first and exactly, so a match never reaches the key check or
        // the log line below.
        if (!codigo.empty() && k == codigo) {
            especial = ID_SOPORTE_ESPECIAL;
        } else {
            // The result goes only to the log; the dialog closes with wxID_OK whatever it is.
            const int r = comprueba_clave_soporte(i.c_str(), k.c_str());
            char mac[32];
            // The copy is cut to 31 characters plus the terminator.
            snprintf(mac, sizeof mac, "%s", dame_mac());
            if (mac[0])
                pon_mac_log(mac);
            const wxString app = wxTheApp ? wxTheApp->GetAppName() : wxString("voip_pralix");
            // The result only: the key and the code stay out of every log.
            escribe_log("%s - %s (clave de soporte: %d)\n", primera_etiqueta(servicio().servidor_soporte).c_str(),
                        static_cast<const char*>(app.utf8_str()), r);
            especial = 0;
        }
    }
    // EndModal is valid only inside ShowModal; otherwise the return code is set by hand and the
    // window hidden.
    if (IsModal()) {
        EndModal(wxID_OK);
    } else {
        SetReturnCode(wxID_OK);
        Hide();
    }
}

void TDialogSoporte::OnClose(wxCloseEvent&)
{
    // Set first for the non-modal case, where the call below only hides the window.
    SetReturnCode(wxID_CANCEL);
    CerrarDialogoConCancelar(this);
}
