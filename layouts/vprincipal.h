// Layout of the main window: the upper area with the call information and the
// three line buttons, the soft keys, the call and hang-up buttons, the notebook
// with its eight pages, the status bar and the menus. The main window derives
// from it, overrides the 41 handlers and works on the member pointers.
#pragma once
#include "layouts/layout_base.h"

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/choicebk.h>
#include <wx/frame.h>
#include <wx/html/htmlwin.h>
#include <wx/hyperlink.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include <utility>
#include <vector>

class THtmlBuzon;
class THtmlHistorial;
class TListBuzon;
class TListHistorial;

// Fixed identifiers: the three line buttons and the twelve picture keys
// ("1" to "9", "*", "0", "#").
enum {
    ID_LINEA1 = 1000,
    ID_LINEA2 = 1001,
    ID_LINEA3 = 1002,
    ID_TECLA1 = 1003,
    ID_TECLA_ASTERISCO = 1012,
    ID_TECLA0 = 1013,
    ID_TECLA_ALMOHADILLA = 1014,
};

class VPrincipal : public wxFrame {
public:
    VPrincipal(wxWindow* padre = nullptr, wxWindowID id = wxID_ANY, const wxString& titulo = "Voip Pralix",
               const wxPoint& posicion = wxDefaultPosition, const wxSize& tamano = wxSize(515, 715),
               long estilo = wxDEFAULT_FRAME_STYLE | wxMINIMIZE | wxTAB_TRAVERSAL | wxWANTS_CHARS);

    // The widget tree. The pointers do not own: the toolkit destroys every
    // control with its parent.

    // Upper area.
    wxBoxSizer* sizerPrincipal;
    wxBoxSizer* sizerSuperior;
    wxBoxSizer* sizerTelefono;
    wxPanel* panelLineas;
    wxHtmlWindow* info_llamada;
    wxStaticText* textoLinea1;
    wxBitmapButton* imagenLinea1;
    wxStaticText* textoLinea2;
    wxBitmapButton* imagenLinea2;
    wxStaticText* textoLinea3;
    wxBitmapButton* imagenLinea3;
    wxPanel* panelLineasAcc;
    wxStaticText* info_llamada_acc;
    wxButton* botonL1;
    wxButton* botonL2;
    wxButton* botonL3;
    wxButton* botonSK1;
    wxButton* botonSK2;
    wxButton* botonSK3;
    wxButton* botonSK4;
    wxButton* botonSK5;
    wxBoxSizer* sizerLlamarImagen;
    wxBitmapButton* imagenLlamar;
    wxBitmapButton* imagenColgar;
    wxBoxSizer* sizerLlamarTexto;
    wxButton* botonLlamar;
    wxButton* botonColgar;
    wxNotebook* notebookPrincipal;

    // Page "Teclado", pictures.
    wxPanel* paginaTeclado;
    wxGridSizer* gridTeclado;
    wxBitmapButton* imagenTecla1;
    wxBitmapButton* imagenTecla2;
    wxBitmapButton* imagenTecla3;
    wxBitmapButton* imagenTecla4;
    wxBitmapButton* imagenTecla5;
    wxBitmapButton* imagenTecla6;
    wxBitmapButton* imagenTecla7;
    wxBitmapButton* imagenTecla8;
    wxBitmapButton* imagenTecla9;
    wxBitmapButton* imagenTeclaAsterisco;
    wxBitmapButton* imagenTecla0;
    wxBitmapButton* imagenTeclaAlmohadilla;
    wxButton* botonNoMolestar;
    wxButton* botonCapturar;

    // Page "Teclado", text.
    wxPanel* paginaTecladoAcc;
    wxGridSizer* gridTecladoAcc;
    wxButton* tecla1;
    wxButton* tecla2;
    wxButton* tecla3;
    wxButton* tecla4;
    wxButton* tecla5;
    wxButton* tecla6;
    wxButton* tecla7;
    wxButton* tecla8;
    wxButton* tecla9;
    wxButton* teclaAsterisco;
    wxButton* tecla0;
    wxButton* teclaAlmohadilla;
    wxButton* botonNoMolestarAcc;
    wxButton* botonCapturarAcc;

    // Page "Contactos".
    wxPanel* paginaContactos;
    wxChoicebook* libroContactos;

    // Pages "Historial", HTML and plain.
    wxPanel* paginaHistorial;
    wxChoicebook* libroHistorial;
    wxPanel* paginaHistorial1;
    wxPanel* paginaHistorial2;
    wxPanel* paginaHistorial3;
    THtmlHistorial* historial1;
    THtmlHistorial* historial2;
    THtmlHistorial* historial3;
    wxPanel* paginaHistorialAcc;
    wxChoicebook* libroHistorialAcc;
    wxPanel* paginaHistorialAcc1;
    wxPanel* paginaHistorialAcc2;
    wxPanel* paginaHistorialAcc3;
    TListHistorial* historialAcc1;
    TListHistorial* historialAcc2;
    TListHistorial* historialAcc3;

    // Pages "Buzón", HTML and plain.
    wxPanel* paginaBuzon;
    wxBoxSizer* sizerBuzon;
    wxChoicebook* libroBuzon;
    wxPanel* paginaBuzon1;
    wxPanel* paginaBuzon2;
    wxPanel* paginaBuzon3;
    THtmlBuzon* buzon1;
    THtmlBuzon* buzon2;
    THtmlBuzon* buzon3;
    wxBoxSizer* sizerPieBuzon;
    wxButton* botonEliminar;
    wxStaticText* totalMensajes;
    wxStaticText* textoPagina;
    wxChoice* numeroPagina;
    wxStaticText* totalPaginas;
    wxHyperlinkCtrl* primera;
    wxStaticText* separadorPrimera;
    wxHyperlinkCtrl* anterior;
    wxStaticText* separadorAnterior;
    wxHyperlinkCtrl* siguiente;
    wxStaticText* separadorSiguiente;
    wxHyperlinkCtrl* ultima;
    wxChoice* mensajesPorPagina;
    wxStaticText* textoMensajesPorPagina;
    wxPanel* paginaBuzonAcc;
    wxBoxSizer* sizerBuzonAcc;
    wxChoicebook* libroBuzonAcc;
    wxPanel* paginaBuzonAcc1;
    wxPanel* paginaBuzonAcc2;
    wxPanel* paginaBuzonAcc3;
    TListBuzon* buzonAcc1;
    TListBuzon* buzonAcc2;
    TListBuzon* buzonAcc3;
    wxBoxSizer* sizerPieBuzonAcc;
    wxButton* botonEliminarAcc;
    wxStaticText* totalMensajesAcc;
    wxStaticText* textoPaginaAcc;
    wxChoice* numeroPaginaAcc;
    wxStaticText* totalPaginasAcc;
    wxHyperlinkCtrl* primeraAcc;
    wxStaticText* separadorPrimeraAcc;
    wxHyperlinkCtrl* anteriorAcc;
    wxStaticText* separadorAnteriorAcc;
    wxHyperlinkCtrl* siguienteAcc;
    wxStaticText* separadorSiguienteAcc;
    wxHyperlinkCtrl* ultimaAcc;
    wxChoice* mensajesPorPaginaAcc;
    wxStaticText* textoMensajesPorPaginaAcc;

    // Page "Registro".
    wxPanel* paginaRegistro;
    wxStaticBoxSizer* sizerRegistro;
    wxFlexGridSizer* gridUsuario1;
    wxStaticText* textoUsuario1;
    wxTextCtrl* usuario1;
    wxStaticText* textoPassword1;
    wxTextCtrl* password1;
    wxFlexGridSizer* gridUsuarios23;
    wxStaticText* textoUsuario2;
    wxTextCtrl* usuario2;
    wxStaticText* textoPassword2;
    wxTextCtrl* password2;
    wxStaticText* textoUsuario3;
    wxTextCtrl* usuario3;
    wxStaticText* textoPassword3;
    wxTextCtrl* password3;
    wxHyperlinkCtrl* masUsuarios;
    wxButton* botonRegistrar;
    wxStaticLine* lineaRegistro;
    wxHyperlinkCtrl* altaCuenta;
    wxStaticLine* separadorAlta;
    wxHyperlinkCtrl* olvidoPassword;

    // Status bar and menus.
    wxStatusBar* barraEstado;
    wxMenuBar* barraMenus;
    wxMenu* menuArchivo;
    wxMenu* menuEditar;
    wxMenu* menuOpciones;
    wxMenu* menuAyuda;
    wxMenuItem* llamarComoPrivado;
    wxMenuItem* arranqueInicio;
    wxMenuItem* separadorOpciones1;
    wxMenuItem* modoAccesibilidad;
    wxMenuItem* separadorOpciones2;
    wxMenuItem* separadorAyuda;

    // Lays the content out, first making the frame's smallest size the one
    // its content needs: neither the user nor a program can shrink it past
    // the soft keys and the line labels. Run at each size the frame takes
    // and after each change that moves its content.
    bool Layout() override;

protected:
    // Destroyed before the frame's children: the wiring goes first.
    TConexiones conexiones;

    // The handlers, in slot order; each base body lets the event go on.
    virtual void OnClose(wxCloseEvent& event) { event.Skip(); }
    virtual void OnIconize(wxIconizeEvent& event) { event.Skip(); }
    virtual void OnInfoLinkClick(wxHtmlLinkEvent& event) { event.Skip(); }
    virtual void OnLinea1(wxCommandEvent& event) { event.Skip(); }
    virtual void OnLinea2(wxCommandEvent& event) { event.Skip(); }
    virtual void OnLinea3(wxCommandEvent& event) { event.Skip(); }
    virtual void OnSK1(wxCommandEvent& event) { event.Skip(); }
    virtual void OnSK2(wxCommandEvent& event) { event.Skip(); }
    virtual void OnSK3(wxCommandEvent& event) { event.Skip(); }
    virtual void OnSK4(wxCommandEvent& event) { event.Skip(); }
    virtual void OnSK5(wxCommandEvent& event) { event.Skip(); }
    virtual void OnLlamarClick(wxCommandEvent& event) { event.Skip(); }
    virtual void OnColgarClick(wxCommandEvent& event) { event.Skip(); }
    virtual void OnTeclaClick(wxCommandEvent& event) { event.Skip(); }
    virtual void OnDNDClick(wxCommandEvent& event) { event.Skip(); }
    virtual void OnCapturarClick(wxCommandEvent& event) { event.Skip(); }
    virtual void OnBuzonCambiaCuenta(wxBookCtrlEvent& event) { event.Skip(); }
    virtual void OnBorrarBuzonDblClick(wxCommandEvent& event) { event.Skip(); }
    virtual void OnCambiarPagina(wxCommandEvent& event) { event.Skip(); }
    virtual void OnPrimera(wxHyperlinkEvent& event) { event.Skip(); }
    virtual void OnAnterior(wxHyperlinkEvent& event) { event.Skip(); }
    virtual void OnSiguiente(wxHyperlinkEvent& event) { event.Skip(); }
    virtual void OnUltima(wxHyperlinkEvent& event) { event.Skip(); }
    virtual void OnCambiarMPP(wxCommandEvent& event) { event.Skip(); }
    virtual void OnMasUsuariosClick(wxHyperlinkEvent& event) { event.Skip(); }
    virtual void OnRegistrarClick(wxCommandEvent& event) { event.Skip(); }
    virtual void OnMenuSalir(wxCommandEvent& event) { event.Skip(); }
    virtual void OnPegar(wxCommandEvent& event) { event.Skip(); }
    virtual void OnBorrarDatos(wxCommandEvent& event) { event.Skip(); }
    virtual void OnActualizarApis(wxCommandEvent& event) { event.Skip(); }
    virtual void OnBorrarCache(wxCommandEvent& event) { event.Skip(); }
    virtual void OnArranqueInicio(wxCommandEvent& event) { event.Skip(); }
    virtual void OnAccesibilidad(wxCommandEvent& event) { event.Skip(); }
    virtual void OnConfiguracion(wxCommandEvent& event) { event.Skip(); }
    virtual void OnWiki(wxCommandEvent& event) { event.Skip(); }
    virtual void OnWikiApi(wxCommandEvent& event) { event.Skip(); }
    virtual void OnSocial(wxCommandEvent& event) { event.Skip(); }
    virtual void OnSoporte(wxCommandEvent& event) { event.Skip(); }
    virtual void OnVerMAC(wxCommandEvent& event) { event.Skip(); }
    virtual void OnAuriculares(wxCommandEvent& event) { event.Skip(); }
    virtual void OnAbout(wxCommandEvent& event) { event.Skip(); }

private:
    using TManejadorMenu = void (VPrincipal::*)(wxCommandEvent&);
    using TMenusConManejador = std::vector<std::pair<wxMenuItem*, TManejadorMenu>>;

    void CreaZonaSuperior();
    void CreaPaginas();
    void CreaTeclado();
    void CreaTecladoAcc();
    void CreaContactos();
    void CreaHistoriales();
    void CreaBuzones();
    void CreaRegistro();
    void CreaBarraEstado();
    TMenusConManejador CreaMenus();
    void Conecta(const TMenusConManejador& menus);
};
