// Layout of the contact editor: one frame with a view page and an edit page,
// both in the frame's sizer. The contact editor shows one page at a time,
// fills the texts, loads the pictures, adds the rows of phones, e-mails and
// extra fields into the row sizers and overrides the 16 handlers.
#pragma once
#include "layouts/layout_base.h"

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/hyperlink.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

// The members are plain pointers that the constructor sets; none may be used before it has run.
// Windows belong to their wxWidgets parent and sizers to the window or sizer that holds them, so a
// derived class must not delete them. Hiding a control leaves its pointer valid.
class VFormContactos : public wxFrame {
public:
    VFormContactos(wxWindow* padre = nullptr, wxWindowID id = wxID_ANY, const wxString& titulo = U8("Contacto"),
                   const wxPoint& posicion = wxDefaultPosition, const wxSize& tamano = wxSize(650, 553),
                   long estilo = wxDEFAULT_FRAME_STYLE | wxSTAY_ON_TOP | wxTAB_TRAVERSAL);

    // The view page.
    wxScrolledWindow* panelVer;
    wxPanel* cabecera;
    // Its place measures 120 by 120 pixels, but that of foto on the edit page 90 by 90, so one
    // photo is needed in two sizes.
    wxStaticBitmap* fotoVer;
    wxBitmapButton* editar;
    wxBitmapButton* grupos;
    wxBitmapButton* eliminar;
    wxStaticText* nombreCompleto;
    wxPanel* panelTelefonos;
    wxStaticBitmap* iconoTelefonos;
    // Its rows are children of panelTelefonos. sizerEmails and sizerExtras work the same way with
    // their own panels.
    wxBoxSizer* sizerTelefonos;
    wxStaticLine* lineaTelefonos;
    wxPanel* panelEmails;
    wxStaticBitmap* iconoEmails;
    wxBoxSizer* sizerEmails;
    wxStaticLine* lineaEmails;
    wxPanel* panelLocalizacion;
    wxStaticBitmap* iconoLocalizacion;
    wxStaticText* resumenLocalizacion;
    wxStaticLine* lineaLocalizacion;
    wxPanel* panelOrganizacion;
    wxStaticBitmap* iconoOrganizacion;
    wxStaticText* resumenOrganizacion;
    wxStaticLine* lineaOrganizacion;
    wxPanel* panelExtras;
    wxStaticBitmap* iconoExtras;
    wxBoxSizer* sizerExtras;
    wxStaticLine* lineaExtras;
    wxPanel* panelNotas;
    wxStaticBitmap* iconoNotas;
    wxStaticText* resumenNotas;

    // The edit page.
    wxPanel* panelEditar;
    wxBoxSizer* sizerEditar;
    // When rows come or go, its scrollable size has to be worked out again, for example with
    // FitInside, or the last rows may be out of reach.
    wxScrolledWindow* scrollEditar;
    wxStaticBitmap* foto;
    // Shown in place of foto while the pointer is over the photo.
    wxButton* modFoto;
    wxStaticText* textoNombre;
    wxTextCtrl* nombre;
    wxStaticText* textoApellidos;
    wxTextCtrl* apellidos;
    wxStaticLine* lineaNombre;
    wxStaticBitmap* iconoTelefonosEditar;
    wxBoxSizer* sizerTelefonosEditar;
    wxStaticLine* lineaTelefonosEditar;
    wxStaticBitmap* iconoEmailsEditar;
    wxBoxSizer* sizerEmailsEditar;
    wxStaticLine* lineaEmailsEditar;
    wxStaticBitmap* iconoOrganizacionEditar;
    wxStaticText* textoOrganizacion;
    wxTextCtrl* organizacion;
    wxStaticText* textoPuesto;
    wxTextCtrl* puesto;
    wxStaticLine* lineaOrganizacionEditar;
    wxStaticBitmap* iconoLocalizacionEditar;
    wxStaticText* textoDireccion;
    wxTextCtrl* direccion;
    wxStaticText* textoCodigoPostal;
    wxTextCtrl* codigoPostal;
    wxStaticText* textoPoblacion;
    wxTextCtrl* poblacion;
    wxStaticText* textoProvincia;
    // Index 0 means no province, so a test for a chosen one has to exclude 0 as well as
    // wxNOT_FOUND.
    wxChoice* provincia;
    wxStaticText* textoPais;
    wxTextCtrl* pais;
    wxStaticLine* lineaLocalizacionEditar;
    wxStaticBitmap* iconoExtrasEditar;
    wxBoxSizer* sizerExtrasEditar;
    wxStaticLine* lineaExtrasEditar;
    wxStaticBitmap* iconoNotasEditar;
    wxStaticText* textoNotas;
    wxTextCtrl* notas;
    wxStaticLine* lineaNotasEditar;
    // The contacts that repeat a name, phone or e-mail of this one; hidden
    // until the editor finds one.
    wxHyperlinkCtrl* mismoNombre;
    wxHyperlinkCtrl* mismoTelefono;
    wxHyperlinkCtrl* mismoEmail;
    wxButton* guardar;
    wxButton* cancelar;
    wxBoxSizer* sizerBotones;

protected:
    TConexiones conexiones;

    // Skipping passes the event on to wxWidgets, whose default for a closed frame is to destroy
    // it. An override that only wants to hide the frame must not skip.
    virtual void OnClose(wxCloseEvent& event) { event.Skip(); }
    virtual void editarOnButtonClick(wxCommandEvent& event) { event.Skip(); }
    virtual void gruposOnButtonClick(wxCommandEvent& event) { event.Skip(); }
    virtual void eliminarOnButtonClick(wxCommandEvent& event) { event.Skip(); }
    virtual void fotoOnEnterWindow(wxMouseEvent& event) { event.Skip(); }
    virtual void fotoOnMotion(wxMouseEvent& event) { event.Skip(); }
    virtual void modFotoOnButtonClick(wxCommandEvent& event) { event.Skip(); }
    // While foto is hidden it gets no mouse events, so modFoto has to report that the pointer has
    // left.
    virtual void modFotoOnLeaveWindow(wxMouseEvent& event) { event.Skip(); }
    virtual void modFotoOnMotion(wxMouseEvent& event) { event.Skip(); }
    // Also runs when code fills the field with SetValue; ChangeValue sets the text without this
    // event.
    virtual void nombreOnText(wxCommandEvent& event) { event.Skip(); }
    virtual void apellidosOnText(wxCommandEvent& event) { event.Skip(); }
    // A skipped link event makes wxWidgets open the address in the browser. An override that
    // handles the click itself must not skip; this holds for the three links.
    virtual void mismoNombreOnHyperlink(wxHyperlinkEvent& event) { event.Skip(); }
    virtual void mismoTelefonoOnHyperlink(wxHyperlinkEvent& event) { event.Skip(); }
    virtual void mismoEmailOnHyperlink(wxHyperlinkEvent& event) { event.Skip(); }
    virtual void guardarOnButtonClick(wxCommandEvent& event) { event.Skip(); }
    virtual void cancelarOnButtonClick(wxCommandEvent& event) { event.Skip(); }

private:
    // Both builders are for the constructor alone: a second call would create a second set of
    // controls and overwrite the pointers to the first.
    void CreaVer();
    void CreaEditar();
};

