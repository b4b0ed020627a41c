// The rows of the contact editor: one per phone, e-mail address and extra
// field, each built twice, as plain text on the view page and as fields on
// the edit page. The controls belong to the editor's windows; a row keeps
// only pointers to them, and its first edit field is its key.
#pragma once
#include <wx/string.h>

#include <string>

class wxBitmapButton;
class wxBoxSizer;
class wxComboBox;
class wxPanel;
class wxSizer;
class wxStaticText;
class wxTextCtrl;

struct FilaTelefono {
    wxBoxSizer* cajaEditar = nullptr;     // 0
    wxBoxSizer* columnaNumero = nullptr;  // 1
    wxStaticText* textoNumero = nullptr;  // 2 "Teléfono"
    wxTextCtrl* numero = nullptr;         // 3 the key
    wxBoxSizer* columnaEtiqueta = nullptr; // 4
    wxStaticText* textoEtiqueta = nullptr; // 5 "Etiqueta"
    wxComboBox* etiqueta = nullptr;       // 6
    wxBoxSizer* cajaBotones = nullptr;    // 7
    wxBitmapButton* quitar = nullptr;     // 8
    wxBitmapButton* anadir = nullptr;     // 9 shown on the last row only
    wxBoxSizer* cajaVer = nullptr;        // 10
    wxStaticText* etiquetaVer = nullptr;  // 11
    wxStaticText* enlaceNumero = nullptr; // 12 action 0
    wxStaticText* enlaceSms = nullptr;    // 13 action 1; only with two actions
    wxPanel* panelNumero = nullptr;       // 14
    wxPanel* panelSms = nullptr;          // 15
    wxBoxSizer* cajaPanelNumero = nullptr; // 16
    wxBoxSizer* cajaPanelSms = nullptr;   // 17
};

struct FilaEmail {
    wxBoxSizer* cajaEditar = nullptr;      // 0
    wxBoxSizer* columnaDireccion = nullptr; // 1
    wxStaticText* textoDireccion = nullptr; // 2 "Correo electrónico"
    wxTextCtrl* direccion = nullptr;       // 3 the key
    wxBoxSizer* columnaEtiqueta = nullptr; // 4
    wxStaticText* textoEtiqueta = nullptr; // 5 "Etiqueta"
    wxComboBox* etiqueta = nullptr;        // 6
    wxBoxSizer* cajaBotones = nullptr;     // 7
    wxBitmapButton* quitar = nullptr;      // 8
    wxBitmapButton* anadir = nullptr;      // 9
    wxBoxSizer* cajaVer = nullptr;         // 10
    wxStaticText* enlaceDireccion = nullptr; // 11 opens a mail
    wxStaticText* etiquetaVer = nullptr;   // 12
    wxPanel* panelDireccion = nullptr;     // 13
    wxBoxSizer* cajaPanelDireccion = nullptr; // 14
};

struct FilaExtra {
    wxBoxSizer* cajaEditar = nullptr;     // 0
    wxBoxSizer* columnaPrimero = nullptr; // 1
    wxStaticText* textoPrimero = nullptr; // 2 "Campo extra"
    wxTextCtrl* primero = nullptr;        // 3 the key: the field's name
    wxBoxSizer* columnaSegundo = nullptr; // 4
    wxStaticText* textoSegundo = nullptr; // 5 "Etiqueta"
    wxTextCtrl* segundo = nullptr;        // 6 the field's value
    wxBoxSizer* cajaBotones = nullptr;    // 7
    wxBitmapButton* quitar = nullptr;     // 8
    wxBitmapButton* anadir = nullptr;     // 9
    wxBoxSizer* cajaVer = nullptr;        // 10
    wxStaticText* primeroVer = nullptr;   // 11
    wxStaticText* segundoVer = nullptr;   // 12
};

// The address a "mailto:" link opens, as one argument for the opener: the
// part before the first "?" (no header or attachment an address could add),
// control characters removed and "&", "%" and "#" percent-encoded, after
// "mailto:". Empty when nothing of the address is left.
std::string mailtoDeDireccion(const wxString& direccion);
