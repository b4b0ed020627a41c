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

wxString TListCtrlSelectVirtual::OnGetItemText(long, long) const
{
    return wxString();
}
