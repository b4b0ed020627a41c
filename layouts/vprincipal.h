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
    static constexpr const char* kTitulo = "Voip Pralix";
    static constexpr int kAncho = 515, kAlto = 715;
    static constexpr long kEstilo = wxDEFAULT_FRAME_STYLE | wxMINIMIZE | wxTAB_TRAVERSAL | wxWANTS_CHARS;

    VPrincipal(wxWindow* padre = nullptr, wxWindowID id = wxID_ANY, const wxString& titulo = kTitulo,
               const wxPoint& posicion = wxDefaultPosition, const wxSize& tamano = wxSize(kAncho, kAlto),
               long estilo = kEstilo);

    // The pages the first screen does not show: both keypads, the contacts
    // and both views of the history and the voicemail. Built with the frame, or,
    // for a window that asks for it, left as empty panels in the notebook
    // until CreaPaginasOcultas fills them (their controls' members are null
    // until then).
    enum class TPaginasOcultas { con_el_marco, despues };
    bool PaginasOcultasCreadas() const { return ocultas_creadas; }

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

    // Page "Teclado", pictures (its controls are of the hidden pages).
    wxPanel* paginaTeclado;
    wxGridSizer* gridTeclado = nullptr;
    wxBitmapButton* imagenTecla1 = nullptr;
    wxBitmapButton* imagenTecla2 = nullptr;
    wxBitmapButton* imagenTecla3 = nullptr;
    wxBitmapButton* imagenTecla4 = nullptr;
    wxBitmapButton* imagenTecla5 = nullptr;
    wxBitmapButton* imagenTecla6 = nullptr;
    wxBitmapButton* imagenTecla7 = nullptr;
    wxBitmapButton* imagenTecla8 = nullptr;
    wxBitmapButton* imagenTecla9 = nullptr;
    wxBitmapButton* imagenTeclaAsterisco = nullptr;
    wxBitmapButton* imagenTecla0 = nullptr;
    wxBitmapButton* imagenTeclaAlmohadilla = nullptr;
    wxButton* botonNoMolestar = nullptr;
    wxButton* botonCapturar = nullptr;

    // Page "Teclado", text (its controls are of the hidden pages).
    wxPanel* paginaTecladoAcc;
    wxGridSizer* gridTecladoAcc = nullptr;
    wxButton* tecla1 = nullptr;
    wxButton* tecla2 = nullptr;
    wxButton* tecla3 = nullptr;
    wxButton* tecla4 = nullptr;
    wxButton* tecla5 = nullptr;
    wxButton* tecla6 = nullptr;
    wxButton* tecla7 = nullptr;
    wxButton* tecla8 = nullptr;
    wxButton* tecla9 = nullptr;
    wxButton* teclaAsterisco = nullptr;
    wxButton* tecla0 = nullptr;
    wxButton* teclaAlmohadilla = nullptr;
    wxButton* botonNoMolestarAcc = nullptr;
    wxButton* botonCapturarAcc = nullptr;

    // Page "Contactos" (its book is of the hidden pages).
    wxPanel* paginaContactos;
    wxChoicebook* libroContactos = nullptr;

    // Pages "Historial", HTML and plain (all but the two panels are of the
    // hidden pages, as those of "Buzón").
    wxPanel* paginaHistorial;
    wxChoicebook* libroHistorial = nullptr;
    wxPanel* paginaHistorial1 = nullptr;
    wxPanel* paginaHistorial2 = nullptr;
    wxPanel* paginaHistorial3 = nullptr;
    THtmlHistorial* historial1 = nullptr;
    THtmlHistorial* historial2 = nullptr;
    THtmlHistorial* historial3 = nullptr;
    wxPanel* paginaHistorialAcc;
    wxChoicebook* libroHistorialAcc = nullptr;
    wxPanel* paginaHistorialAcc1 = nullptr;
    wxPanel* paginaHistorialAcc2 = nullptr;
    wxPanel* paginaHistorialAcc3 = nullptr;
    TListHistorial* historialAcc1 = nullptr;
    TListHistorial* historialAcc2 = nullptr;
    TListHistorial* historialAcc3 = nullptr;

    // Pages "Buzón", HTML and plain.
    wxPanel* paginaBuzon;
    wxBoxSizer* sizerBuzon = nullptr;
    wxChoicebook* libroBuzon = nullptr;
    wxPanel* paginaBuzon1 = nullptr;
    wxPanel* paginaBuzon2 = nullptr;
    wxPanel* paginaBuzon3 = nullptr;
    THtmlBuzon* buzon1 = nullptr;
    THtmlBuzon* buzon2 = nullptr;
    THtmlBuzon* buzon3 = nullptr;
    wxBoxSizer* sizerPieBuzon = nullptr;
    wxButton* botonEliminar = nullptr;
    wxStaticText* totalMensajes = nullptr;
    wxStaticText* textoPagina = nullptr;
    wxChoice* numeroPagina = nullptr;
    wxStaticText* totalPaginas = nullptr;
    wxHyperlinkCtrl* primera = nullptr;
    wxStaticText* separadorPrimera = nullptr;
    wxHyperlinkCtrl* anterior = nullptr;
    wxStaticText* separadorAnterior = nullptr;
    wxHyperlinkCtrl* siguiente = nullptr;
    wxStaticText* separadorSiguiente = nullptr;
    wxHyperlinkCtrl* ultima = nullptr;
    wxChoice* mensajesPorPagina = nullptr;
    wxStaticText* textoMensajesPorPagina = nullptr;
    wxPanel* paginaBuzonAcc;
    wxBoxSizer* sizerBuzonAcc = nullptr;
    wxChoicebook* libroBuzonAcc = nullptr;
    wxPanel* paginaBuzonAcc1 = nullptr;
    wxPanel* paginaBuzonAcc2 = nullptr;
    wxPanel* paginaBuzonAcc3 = nullptr;
    TListBuzon* buzonAcc1 = nullptr;
    TListBuzon* buzonAcc2 = nullptr;
    TListBuzon* buzonAcc3 = nullptr;
    wxBoxSizer* sizerPieBuzonAcc = nullptr;
    wxButton* botonEliminarAcc = nullptr;
    wxStaticText* totalMensajesAcc = nullptr;
    wxStaticText* textoPaginaAcc = nullptr;
    wxChoice* numeroPaginaAcc = nullptr;
    wxStaticText* totalPaginasAcc = nullptr;
    wxHyperlinkCtrl* primeraAcc = nullptr;
    wxStaticText* separadorPrimeraAcc = nullptr;
    wxHyperlinkCtrl* anteriorAcc = nullptr;
    wxStaticText* separadorAnteriorAcc = nullptr;
    wxHyperlinkCtrl* siguienteAcc = nullptr;
    wxStaticText* separadorSiguienteAcc = nullptr;
    wxHyperlinkCtrl* ultimaAcc = nullptr;
    wxChoice* mensajesPorPaginaAcc = nullptr;
    wxStaticText* textoMensajesPorPaginaAcc = nullptr;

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
    // The frame of the defaults above.
    VPrincipal(TPaginasOcultas ocultas, wxWindow* padre);
    // Fills the pages left empty and wires their controls; once.
    void CreaPaginasOcultas();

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

    void Construye(TPaginasOcultas ocultas);
    // Each hidden page's controls into its panel; ajusta: the panel takes
    // their size (before the notebook holds it), else they take the panel's.
    void LlenaTeclado(bool ajusta);
    void LlenaTecladoAcc(bool ajusta);
    void LlenaContactos(bool ajusta);
    void LlenaHistoriales(bool ajusta);
    void LlenaBuzones(bool ajusta);

    void CreaZonaSuperior();
    void CreaPaginas(bool ocultas);
    void CreaTeclado(bool lleno);
    void CreaTecladoAcc(bool lleno);
    void CreaContactos(bool lleno);
    void CreaHistoriales(bool llenos);
    void CreaBuzones(bool llenos);
    void CreaRegistro();
    void CreaBarraEstado();
    TMenusConManejador CreaMenus();
    void Conecta(const TMenusConManejador& menus);
    void ConectaOcultas();

    bool ocultas_creadas = false;
};
