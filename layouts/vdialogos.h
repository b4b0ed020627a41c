// Layouts of the main window's four small dialogs: the about box, the
// extension chooser, the do-not-disturb duration and the headset advice. The
// hand-written dialogs derive from them and override the handlers.
#pragma once
#include "layouts/layout_base.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/hyperlink.h> // also declares wxGenericHyperlinkCtrl
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

// The about box: picture and product line in a frame, the version history,
// "OK".
class VAbout : public wxDialog {
public:
    VAbout(wxWindow* padre = nullptr, wxWindowID id = wxID_ANY, const wxString& titulo = U8("Acerca de..."),
           const wxPoint& posicion = wxDefaultPosition, const wxSize& tamano = wxSize(384, 219),
           long estilo = wxDEFAULT_DIALOG_STYLE);

    wxStaticBitmap* logo;
    wxStaticText* textoVersion;
    wxTextCtrl* cambios;
    wxButton* ok;

protected:
    TConexiones conexiones;

    virtual void OnClose(wxCloseEvent& event) { event.Skip(); }
    virtual void OnOkClick(wxCommandEvent& event) { event.Skip(); }
};

// The extension chooser: an editable combo box and "OK".
class VDialogOpciones : public wxDialog {
public:
    VDialogOpciones(wxWindow* padre = nullptr, wxWindowID id = wxID_ANY,
                    const wxString& titulo = U8("Seleccione una opción"), const wxPoint& posicion = wxDefaultPosition,
                    const wxSize& tamano = wxSize(251, 98), long estilo = wxDEFAULT_DIALOG_STYLE);

    wxComboBox* opciones;
    wxButton* ok;

protected:
    TConexiones conexiones;

    virtual void OnClose(wxCloseEvent& event) { event.Skip(); }
    virtual void OnOkClick(wxCommandEvent& event) { event.Skip(); }
};

// The do-not-disturb duration: six buttons one above the other.
class VDialogNoMol : public wxDialog {
public:
    VDialogNoMol(wxWindow* padre = nullptr, wxWindowID id = wxID_ANY, const wxString& titulo = U8("No Molestar"),
                 const wxPoint& posicion = wxDefaultPosition, const wxSize& tamano = wxSize(251, 235),
                 long estilo = wxDEFAULT_DIALOG_STYLE);

    wxButton* permanente;
    wxButton* seisHoras;
    wxButton* unaHora;
    wxButton* treintaMinutos;
    wxButton* quinceMinutos;
    wxButton* cancelar;

protected:
    TConexiones conexiones;

    virtual void OnClose(wxCloseEvent& event) { event.Skip(); }
    virtual void OnPermanenteClick(wxCommandEvent& event) { event.Skip(); }
    virtual void On6HorasClick(wxCommandEvent& event) { event.Skip(); }
    virtual void On1HoraClick(wxCommandEvent& event) { event.Skip(); }
    virtual void On30MinutosClick(wxCommandEvent& event) { event.Skip(); }
    virtual void On15MinutosClick(wxCommandEvent& event) { event.Skip(); }
    virtual void OnCancelarClick(wxCommandEvent& event) { event.Skip(); }
};

// The headset advice: a framed text with a picture and a link to the wiki, the
// check box "No volver a mostrar esta información" and "Cerrar", on white.
class VAuriculares : public wxDialog {
public:
    VAuriculares(wxWindow* padre = nullptr, wxWindowID id = wxID_ANY,
                 const wxString& titulo = U8("Información importante"), const wxPoint& posicion = wxDefaultPosition,
                 const wxSize& tamano = wxSize(500, 513), long estilo = wxDEFAULT_DIALOG_STYLE | wxSTAY_ON_TOP);

    wxStaticText* textoAuriculares;
    wxStaticBitmap* imagenAuriculares;
    // The generic control: on GTK the plain class is the native link button.
    wxGenericHyperlinkCtrl* enlaceWiki;
    wxCheckBox* noVolverAMostrar;
    wxButton* cerrar;

protected:
    TConexiones conexiones;

    virtual void OnClose(wxCloseEvent& event) { event.Skip(); }
    virtual void OnCerrarClick(wxCommandEvent& event) { event.Skip(); }
};

