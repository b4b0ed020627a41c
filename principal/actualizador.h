// The updater: downloads the package at an address and installs it.
#pragma once
#include <wx/string.h>

class wxWindow;

class TActualizador {
public:
    TActualizador(wxWindow* padre, const wxString& url);
};
