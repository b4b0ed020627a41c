// The contact picker: a dialog in which the user chooses phone numbers of an
// account's address book, one row per phone of each contact, with the rows,
// the search and the group filter of the account's contacts panel. It ends
// with OK (the chosen numbers, normalised, in telefonos) or with Cancel
// (telefonos keeps its value). GUI thread only.
#pragma once
#include "contacts/ipanel_contactos.h"
#include "layouts/listas_contactos.h"
#include "layouts/vcontactos.h"

#include <wx/listctrl.h>

#include <cstdint>
#include <vector>

class TSelectContactos : public VSelectContactos {
public:
    // varios: several rows may be chosen, and each number is followed by
    // separador; otherwise one row, and the number alone.
    TSelectContactos(wxWindow* padre, IPanelContactos* panel, bool varios, wxChar separador);
    ~TSelectContactos() override;

    // Rebuilds the three columns to the list's width.
    void ponerColumnas();
    // Sorts the rows by the sort column and direction and shows them.
    void ordenarFilas();
    // Builds telefonos from the selected rows and ends the dialog with OK.
    void alSalirBien();
    void listaContactosOnListColClick(wxListEvent& event);

    // The form of a number in the result: digits kept, a leading "+" as
    // "00", service codes ("*...") with their leading stars only, an
    // extension dot kept where the service writes one, a SIP address suffix
    // of the service kept whole, and "00" put before a long number without
    // it. Every position is read within the text.
    static wxString normalizarTelefono(const wxString& texto);

    // The sort state shared by every picker; each picker's construction
    // resets it to column 0 ("Nombre"), ascending.
    static int32_t columnaOrden;
    static int sentidoOrden;
    // Set while the resize handler rebuilds the columns.
    static bool redimensionando;

    std::vector<TContactoSeleccion> filas; // in display order
    wxString telefonos;                    // the result of the last OK

protected:
    void OnSize(wxSizeEvent& event) override;
    void buscadorOnText(wxCommandEvent& event) override;
    void gruposOnCombobox(wxCommandEvent& event) override;
    void okOnButtonClick(wxCommandEvent& event) override;
    void cancelarOnButtonClick(wxCommandEvent& event) override;

private:
    static bool compararFilas(const TContactoSeleccion& a, const TContactoSeleccion& b);
    // The panel's picker rows, as its list shows them now.
    void tomarFilasDelPanel();
    void termina(int codigo);
    void OnCerrar(wxCloseEvent& event);

    IPanelContactos* panel; // not owned
    bool varios;
    wxString separador;
};
