// The support dialog: it shows a support ID that the technician reads over
// the phone and takes the key computed from it, which switches the remote
// support log on for a while. The service's hidden access code typed in the
// same field instead asks the main window to switch to or from the test SIP
// server. Neither the key nor the code is ever logged.
#pragma once
#include <wx/dialog.h>

class wxTextCtrl;
class wxButton;

// Mostrar's result after the hidden access code.
constexpr int ID_SOPORTE_ESPECIAL = 321;

// One for the process, parented to the main window; it forgets itself when
// destroyed with it. It keeps its ID (taken once, when built) and the typed
// key between showings.
class TDialogSoporte : public wxDialog {
public:
    static TDialogSoporte* DameInstancia(wxWindow* padre);
    ~TDialogSoporte() override;

    // Modal: ID_SOPORTE_ESPECIAL after the access code, else wxID_OK from
    // "OK" or wxID_CANCEL from the close box.
    int Mostrar();

    wxTextCtrl* id = nullptr;
    wxTextCtrl* clave = nullptr;
    wxButton* ok = nullptr;

protected:
    void OnOkClick(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);

private:
    explicit TDialogSoporte(wxWindow* padre);

    int especial = 0;
    static TDialogSoporte* instancia;
};
