// The card of a contact of the external address book, shown read only: its
// full name and each of its numbers with the slot's label. It stands where
// the address book's own program showed its contacts; the reader in
// platform/ hands the card over through the function set here, so that the
// toolkit stays out of that layer.
#pragma once
#include "platform/lector_outlook.h"

#include <wx/dialog.h>

#include <memory>
#include <vector>

class wxStaticText;

// Modeless; it destroys itself when closed ("Cerrar", Escape or the close box).
class TTarjetaExterna : public wxDialog {
public:
    TTarjetaExterna(wxWindow* padre, const ContactoExterno& tarjeta);

    wxStaticText* nombre;
    std::vector<wxStaticText*> etiquetas; // one per number shown, in slot order
    std::vector<wxStaticText*> numeros;

private:
    void OnCerrar(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
};

// The label of a phone slot, 1 to 11 ("Móvil"); empty outside that range.
wxString tarjeta_externa_etiqueta(int indice_propiedad);

// The function a contacts panel gives its reader: each card opens a new
// card dialog over padre (which may be null).
TMostrarTarjeta tarjeta_externa_funcion(wxWindow* padre);

// The reader a contacts panel owns: its back end chosen from the settings'
// "Acceder a los contactos del Outlook" (puede_outlook) and the preferences
// folder, its log lines in the program's log, its cards shown over padre.
std::unique_ptr<LectorOutlook> crea_lector_outlook(bool puede_outlook, wxWindow* padre);
