/*
 * Feeds two list controls whose rows wxListCtrl, in virtual mode, asks for as it draws them. One
 * passes each question on to fuente; the other answers from its own copy of the rows, empty until
 * ponerLista fills it. Both give a blank text and image 0 when they have no answer.
 */
#include "layouts/listas_contactos.h"

TListCtrlVirtual::TListCtrlVirtual(wxWindow* padre, wxWindowID id, const wxPoint& posicion, const wxSize& tamano,
                                   long estilo, const wxValidator& validador, const wxString& nombre)
    : wxListCtrl(padre, id, posicion, tamano, estilo, validador, nombre)
{
}

wxString TListCtrlVirtual::OnGetItemText(long item, long columna) const
{
    return fuente ? fuente->textoFila(item, columna) : wxString();
}

int TListCtrlVirtual::OnGetItemImage(long item) const
{
    return fuente ? fuente->imagenFila(item) : 0;
}

TListCtrlSelectVirtual::TListCtrlSelectVirtual(wxWindow* padre, wxWindowID id, const wxPoint& posicion,
                                               const wxSize& tamano, long estilo, const wxValidator& validador,
                                               const wxString& nombre)
    : wxListCtrl(padre, id, posicion, tamano, estilo, validador, nombre)
{
}

void TListCtrlSelectVirtual::ponerLista(const std::vector<TContactoSeleccion>& nuevas)
{
    // Leaves the control's row count alone: SetItemCount tells it a new length.
    filas = nuevas;
}

wxString TListCtrlSelectVirtual::OnGetItemText(long item, long columna) const
{
    // Sign first: cast to size_t, -1 would be huge. With 3 rows, item 3 is blank.
    if (item < 0 || static_cast<size_t>(item) >= filas.size())
        return wxString();
    const TContactoSeleccion& f = filas[static_cast<size_t>(item)];
    switch (columna) {
    case 0: return f.nombre + " " + f.apellidos;
    case 1: return f.telefono.first;
    case 2: return f.telefono.second;
    default: return wxString();
    }
}

int TListCtrlSelectVirtual::OnGetItemImage(long item) const
{
    if (item < 0 || static_cast<size_t>(item) >= filas.size())
        return 0;
    const int32_t imagen = filas[static_cast<size_t>(item)].imagen;
    // An imagen of -1 gives 0, the first image, not wxWidgets' -1 for none.
    return imagen >= 0 ? imagen : 0;
}
