// Layouts of the contacts windows: the contacts panel (one per account), the
// contact picker and the groups editor. The contacts subsystem derives from
// them, fills the lists, sets the bitmaps and overrides the handlers.
#pragma once
#include "layouts/layout_base.h"

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checklst.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/srchctrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

class TListCtrlSelectVirtual;
class TListCtrlVirtual;

class VPanelContactos : public wxPanel {
public:
    // Without controles only the panel itself is built; ConstruyeControles
    // adds its controls later (all null until then). A size given here is
    // also its smallest: the book it goes in gives it its size.
    VPanelContactos(wxWindow* padre, wxWindowID id = wxID_ANY, const wxPoint& posicion = wxDefaultPosition,
                    const wxSize& tamano = wxDefaultSize, long estilo = wxTAB_TRAVERSAL, bool controles = true);

    wxBoxSizer* sizerPanel = nullptr;
    wxSearchCtrl* buscador = nullptr;
    wxBitmapButton* nuevoContacto = nullptr;
    wxBitmapButton* opciones = nullptr;
    wxComboBox* grupos = nullptr;
    // The panel puts either the list or "No hay contactos" in it.
    wxBoxSizer* sizerLista = nullptr;
    wxStaticText* noHayContactos = nullptr;
    TListCtrlVirtual* listaContactos = nullptr;

protected:
    TConexiones conexiones;

    // Once: a second call changes nothing.
    void ConstruyeControles();

    virtual void OnSize(wxSizeEvent& event) { event.Skip(); }
    virtual void buscadorOnText(wxCommandEvent& event) { event.Skip(); }
    virtual void nuevoContactoOnButtonClick(wxCommandEvent& event) { event.Skip(); }
    virtual void opcionesOnButtonClick(wxCommandEvent& event) { event.Skip(); }
    virtual void gruposOnCombobox(wxCommandEvent& event) { event.Skip(); }
    virtual void gruposOnRightDown(wxMouseEvent& event) { event.Skip(); }
    virtual void listaContactosOnKeyDown(wxKeyEvent& event) { event.Skip(); }
};

class VSelectContactos : public wxDialog {
public:
    VSelectContactos(wxWindow* padre = nullptr, wxWindowID id = wxID_ANY, const wxString& titulo = U8("Contactos"),
                     const wxPoint& posicion = wxDefaultPosition, const wxSize& tamano = wxSize(454, 456),
                     long estilo = wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxSTAY_ON_TOP);

    wxSearchCtrl* buscador;
    wxComboBox* grupos;
    TListCtrlSelectVirtual* listaContactos;
    wxButton* ok;
    wxButton* cancelar;

protected:
    TConexiones conexiones;

    virtual void OnSize(wxSizeEvent& event) { event.Skip(); }
    virtual void buscadorOnText(wxCommandEvent& event) { event.Skip(); }
    virtual void gruposOnCombobox(wxCommandEvent& event) { event.Skip(); }
    virtual void okOnButtonClick(wxCommandEvent& event) { event.Skip(); }
    virtual void cancelarOnButtonClick(wxCommandEvent& event) { event.Skip(); }
};

class VEditarGrupos : public wxDialog {
public:
    VEditarGrupos(wxWindow* padre = nullptr, wxWindowID id = wxID_ANY, const wxString& titulo = U8("Editar grupos"),
                  const wxPoint& posicion = wxDefaultPosition, const wxSize& tamano = wxSize(255, 300),
                  long estilo = wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxSTAY_ON_TOP);

    wxCheckListBox* grupos;
    // Never shown: it keeps the check states as they were filled, so saving
    // tells the groups added from those removed.
    wxCheckListBox* gruposOriginales;
    wxButton* guardar;

protected:
    TConexiones conexiones;

    virtual void guardarOnButtonClick(wxCommandEvent& event) { event.Skip(); }
};
