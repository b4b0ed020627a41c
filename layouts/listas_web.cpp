#include "layouts/listas_web.h"

THtmlHistorial::THtmlHistorial(wxWindow* padre, wxWindowID id, const wxPoint& posicion, const wxSize& tamano)
    : wxHtmlListBox(padre, id, posicion, tamano, wxBORDER_SUNKEN, "htmlListBox")
{
}

wxString THtmlHistorial::OnGetItem(size_t) const
{
    return wxString();
}

// Several messages are deleted at once, hence the multiple selection.
THtmlBuzon::THtmlBuzon(wxWindow* padre, wxWindowID id, const wxPoint& posicion, const wxSize& tamano)
    : wxHtmlListBox(padre, id, posicion, tamano, wxBORDER_SUNKEN | wxLB_MULTIPLE, "htmlListBox")
{
}

wxString THtmlBuzon::OnGetItem(size_t) const
{
    return wxString();
}

TListHistorial::TListHistorial(wxWindow* padre, wxWindowID id, const wxPoint& posicion, const wxSize& tamano)
    : wxListBox(padre, id, posicion, tamano, 0, nullptr, wxBORDER_SUNKEN | wxLB_SINGLE, wxDefaultValidator,
                "listBox")
{
}

TListBuzon::TListBuzon(wxWindow* padre, wxWindowID id, const wxPoint& posicion, const wxSize& tamano)
    : wxListBox(padre, id, posicion, tamano, 0, nullptr, wxBORDER_SUNKEN | wxLB_MULTIPLE, wxDefaultValidator,
                "listBox")
{
}
