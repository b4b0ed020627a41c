// Layout of the advanced settings dialog: a notebook of seven pages and the
// buttons "Aceptar" and "Cancelar". The settings object derives from it, fills
// the lists that depend on the machine and the accounts, loads and reads the
// controls and overrides the seven handlers.
#pragma once
#include "layouts/layout_base.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/checklst.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

class VConfiguracion : public wxDialog {
public:
    VConfiguracion(wxWindow* padre = nullptr, wxWindowID id = wxID_ANY,
                   const wxString& titulo = U8("Configuración avanzada"), const wxPoint& posicion = wxDefaultPosition,
                   const wxSize& tamano = wxSize(611, 422), long estilo = wxDEFAULT_DIALOG_STYLE);

    // The entries of "Seleccione servidor:": the service's SIP server first,
    // then its alternatives.
    static wxArrayString Servidores();

    wxNotebook* notebook{};

    // "Audio".
    wxPanel* panelAudio{};
    wxStaticText* avisoAudio{};
    wxCheckBox* sonidoTeclado{};
    wxCheckBox* cancelarEco{};
    wxCheckBox* reduccionRuido{};
    wxCheckBox* usarHD{};
    wxStaticText* textoCalidad{};
    wxChoice* calidadAudio{};
    wxStaticText* textoJitter{};
    wxChoice* jitterBuffer{};
    wxStaticText* textoVolumen{};
    wxChoice* volumen{};

    // "Disp. de sonido".
    wxPanel* panelDispositivos{};
    wxStaticText* avisoDispositivos{};
    wxStaticBitmap* iconoEntrada{};
    wxChoice* dispositivoEntrada{};
    wxStaticBitmap* iconoSalida{};
    wxChoice* dispositivoSalida{};

    // "Conexión".
    wxPanel* panelConexion{};
    wxStaticText* textoServidor{};
    wxChoice* servidor{};
    wxCheckBox* fijarPuertos{};
    wxTextCtrl* puertoInicial{};
    wxStaticText* separadorPuertos{};
    wxTextCtrl* puertoFinal{};
    wxCheckBox* borrarRegistro{};

    // "Visualización".
    wxPanel* panelVisualizacion{};
    wxStaticBoxSizer* cajaLlamada{};
    wxCheckBox* usarNotificaciones{};
    wxCheckListBox* modulos{};

    // "Oficina Virtual".
    wxPanel* panelOficinaVirtual{};
    wxStaticText* textoMascara1{};
    wxChoice* mascara1{};
    wxStaticText* textoMascara2{};
    wxChoice* mascara2{};
    wxStaticText* textoMascara3{};
    wxChoice* mascara3{};
    wxStaticText* textoRefresco{};
    wxChoice* tasaRefresco{};

    // "Contactos".
    wxPanel* panelContactos{};
    wxStaticBoxSizer* cajaOutlook{};
    wxCheckBox* accederOutlook{};
    wxCheckBox* preferirOutlook{};
    wxCheckBox* autoOutlook{};

    // "Etiquetas".
    wxPanel* panelEtiquetas{};
    wxRadioBox* origenNombres{};
    wxStaticText* textoNombre1{};
    wxTextCtrl* nombreUsuario1{};
    wxStaticText* textoNombre2{};
    wxTextCtrl* nombreUsuario2{};
    wxStaticText* textoNombre3{};
    wxTextCtrl* nombreUsuario3{};

    wxButton* aceptar{};
    wxButton* cancelar{};

protected:
    // Two-step building: the object first, its window and controls (null
    // until then) when Crea is called.
    struct TDosPasos {};
    explicit VConfiguracion(TDosPasos) {}
    void Crea(wxWindow* padre, wxWindowID id, const wxString& titulo, const wxPoint& posicion, const wxSize& tamano,
              long estilo);

    TConexiones conexiones;

    virtual void OnChoiceServ(wxCommandEvent& event) { event.Skip(); }
    virtual void OnFijarPuertos(wxCommandEvent& event) { event.Skip(); }
    virtual void OnCambiaPuerto(wxCommandEvent& event) { event.Skip(); }
    virtual void OnAccederOutlook(wxCommandEvent& event) { event.Skip(); }
    virtual void OnCambiaEtiquetas(wxCommandEvent& event) { event.Skip(); }
    virtual void OnAceptar(wxCommandEvent& event) { event.Skip(); }
    virtual void OnCancelar(wxCommandEvent& event) { event.Skip(); }

private:
    wxPanel* NuevaPagina(wxBoxSizer*& sizer);
    void TerminaPagina(wxPanel* pagina, wxBoxSizer* sizer, const wxString& titulo);
    void CreaAudio();
    void CreaDispositivos();
    void CreaConexion();
    void CreaVisualizacion();
    void CreaOficinaVirtual();
    void CreaContactos();
    void CreaEtiquetas();
};
