// The contacts windows' virtual-mode lists. Here they show no rows; the
// contacts subsystem gives them their rows in place.
#pragma once
#include <wx/listctrl.h>

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

// One row of the contact picker: one phone of one contact.
struct TContactoSeleccion {
    int32_t id = 0;
    wxString nombre;
    wxString apellidos;
    std::pair<wxString, wxString> telefono; // (number, type label)
    wxString foto;
    int32_t imagen = 0;
    std::set<int32_t> grupos_id;
};

// Where the contacts panel's list reads its rows: it keeps none of its own.
// A row at or past the end gives an empty text and picture 0.
class IFilasContactos {
public:
    virtual ~IFilasContactos() = default;
    virtual wxString textoFila(long fila, long columna) const = 0;
    virtual int imagenFila(long fila) const = 0;
};

// The contacts panel's list.
class TListCtrlVirtual : public wxListCtrl {
public:
    TListCtrlVirtual(wxWindow* padre, wxWindowID id, const wxPoint& posicion, const wxSize& tamano, long estilo,
                     const wxValidator& validador, const wxString& nombre);

    // The rows shown from now on (not owned; null shows empty rows).
    void ponerContactos(const IFilasContactos* filas) { fuente = filas; }

protected:
    // Virtual mode asks for every cell's text and every row's picture.
    wxString OnGetItemText(long item, long columna) const override;
    int OnGetItemImage(long item) const override;

private:
    const IFilasContactos* fuente = nullptr;
};

// The contact picker's list, with the picker rows it shows: a copy of its
// own, so the picker may sort its rows while the list draws. The picker sets
// the item count.
class TListCtrlSelectVirtual : public wxListCtrl {
public:
    TListCtrlSelectVirtual(wxWindow* padre, wxWindowID id, const wxPoint& posicion, const wxSize& tamano,
                           long estilo, const wxValidator& validador, const wxString& nombre);

    // Replaces every row with a copy of nuevas.
    void ponerLista(const std::vector<TContactoSeleccion>& nuevas);

    std::vector<TContactoSeleccion> filas;

protected:
    // Column 0 "nombre apellidos", 1 the number, 2 its type label; any other
    // column, and a row outside the rows, the empty text.
    wxString OnGetItemText(long item, long columna) const override;
    // The row's picture in the small-image list; 0 (the default picture) for
    // a row without one and for a row outside the rows.
    int OnGetItemImage(long item) const override;
};
