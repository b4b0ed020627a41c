// The call-history and voicemail lists that the main window's pages hold, in
// their HTML form and in the plain form of accessibility mode. Here they are
// empty lists; the history and voicemail readers give them their rows.
#pragma once
#include <wx/htmllbox.h>
#include <wx/listbox.h>

class THtmlHistorial : public wxHtmlListBox {
public:
    THtmlHistorial(wxWindow* padre, wxWindowID id, const wxPoint& posicion, const wxSize& tamano);

protected:
    wxString OnGetItem(size_t n) const override;
};

class THtmlBuzon : public wxHtmlListBox {
public:
    THtmlBuzon(wxWindow* padre, wxWindowID id, const wxPoint& posicion, const wxSize& tamano);

protected:
    wxString OnGetItem(size_t n) const override;
};

class TListHistorial : public wxListBox {
public:
    TListHistorial(wxWindow* padre, wxWindowID id, const wxPoint& posicion, const wxSize& tamano);
};

class TListBuzon : public wxListBox {
public:
    TListBuzon(wxWindow* padre, wxWindowID id, const wxPoint& posicion, const wxSize& tamano);
};
