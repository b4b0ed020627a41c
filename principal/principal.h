// The main window: the three call lines, the keypad, the pages of contacts,
// call history, voicemail and sign-in, the status bar, the tray icon, the
// tones and the timers that drive the telephony engine. It owns the call
// handling (TControlLlamadas) and is the window that handling draws on.
//
// Its members and handlers are spread over several files: construction and
// the frame (principal.cpp), the line display and call panel (pintor.cpp),
// pages and accessibility (paginas.cpp), the view the call handling asks
// (vista.cpp), the contacts panels (principal_contactos*.cpp), the web data
// (principal_web*.cpp), the sign-in (registro.cpp), the account rows
// (filas_usuarios.cpp), the exit (salida.cpp), the settings dialog
// (configuracion_aplicar.cpp), the version check (version.cpp) and the help
// menu and support (menu_ayuda.cpp, dialogo_soporte.cpp).
#pragma once
#include "base/llamador.h"
#include "contacts/ipanel_contactos.h"
#include "layouts/listas_web.h"
#include "layouts/vprincipal.h"
#include "principal/control_llamadas.h"
#include "principal/info_llamada.h"
#include "principal/interfaces.h"
#include "principal/pantalla.h"
#include "principal/peticion_version.h"
#include "webservices/estado_web.h"

#include <wx/bitmap.h>
#include <wx/timer.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TConfiguracion;
class TSystray;
class TPanelContactos;
class TSelectContactos;
class TSonido;

class TPrincipal : public VPrincipal, public IAccionFormContactos, public ILlamador, public IVistaLlamadas {
public:
    enum {
        ID_TIMER_PRINCIPAL = 15450,
        ID_TIMER_NO_MOLESTAR = 15451,
        ID_TIMER_BUZON = 15460,     // + account
        ID_TIMER_HISTORIAL = 15470, // + account
        ID_HILO_BUZON = 15480,
        ID_HILO_HISTORIAL = 15481,
        ID_HILO_NOMBRE_VOIP = 15482,
        ID_HILO_EXTENSIONES = 15483,
        ID_HILO_ACCION_BUZON = 15484,
        ID_HILO_SOLITO = 15485,
        ID_HILO_VERSION = 15486,
    };

    explicit TPrincipal(wxWindow* parent = nullptr);
    // The same over another telephony engine (tests script one), and with
    // another opener of addresses and downloaded messages (tests record it).
    TPrincipal(wxWindow* parent, std::unique_ptr<IMotorTelefonia> motor,
               std::unique_ptr<INavegador> navegador = nullptr);
    ~TPrincipal() override;
    TPrincipal(const TPrincipal&) = delete;
    TPrincipal& operator=(const TPrincipal&) = delete;

    // The single-instance guard's wake-up (id 15485).
    void OnThreadSolito(wxCommandEvent& event);
    // ILlamador: the local dial-request listener.
    void Llamar(const char* numero) override;
    // Ends the program (the stored accounts go when the settings say so).
    void Salir() override;
    // The menu's exit: calls ended and accounts unregistered towards the
    // service, then Salir. motivo goes to the log.
    void SalirEnOrden(const char* motivo);
    // The dial display.
    wxString DameNumero() override;

    // IAccionFormContactos.
    void ejecutarAccion(int accion, const char* numero) override;
    int numeroAcciones() override;

    // The call handling this window draws.
    TControlLlamadas& Control() { return *control; }
    // The tick and account n's (1 to 3) refresh timers, as they run now.
    const wxTimer& TemporizadorPrincipal() const { return *temporizador_principal; }
    const wxTimer& TemporizadorBuzon(int n) const { return *temporizador_buzon[n]; }
    const wxTimer& TemporizadorHistorial(int n) const { return *temporizador_historial[n]; }

    // Line display (pintor.cpp).
    void RefrescarInterfaz();
    void ParpadearBotonLinea(int n);
    void PonerTitulo();
    // Times a line's picture button got a new bitmap.
    int CambiosBotonesLinea() const { return cambios_botones_linea; }
    // Times the call panel got a new page, and a soft key a new label.
    int PaginasInfoPuestas() const { return paginas_info_puestas; }
    int EtiquetasSKPuestas() const { return etiquetas_sk_puestas; }

    // Call panel (pintor.cpp).
    void PintarInfoLlamada();
    // The full path of the picture the call panel shows.
    const wxString& FotoInfoLlamada() const { return foto; }

    // The pages the first screen does not show (both keypads, the contacts
    // book, both views of the history and the voicemail): filled after the window's
    // first paint, or at once by the first thing that needs them; nothing
    // once filled.
    void LlenarPaginasOcultas();
    // Each account's extension chooser: built after the first paint too, or
    // at once by the first thing that needs it (a pick, the web's list).
    TDialogExtensiones* DialogoExtensiones(int nuser);
    void CrearDialogosExtensiones();

    // Pages (paginas.cpp).
    void RevisarModulos();
    void BorrarExtensiones(int n);
    void PonerTituloPaginaUsuario(int indice, const wxString& titulo);
    void ActivarAccesibilidad();
    void DesactivarAccesibilidad();
    bool modo_accesibilidad = false;

    // Account rows (filas_usuarios.cpp).
    void UsuariosReplegados();
    void UsuariosDesplegados();
    void QuitarPaginasHistorial();
    void QuitarPaginasBuzon();
    void QuitarPaginasContactos();
    // Version check (version.cpp): started once by the constructor; its
    // answer comes as an event, and the automatic sign-in and the headset
    // advice of the start follow it.
    void ComprobarVersion();
    // The check's request has not answered yet.
    bool ComprobandoVersion() const { return peticion_version != nullptr; }
    // Opens the updater on the package address.
    void Actualizar(const wxString& direccion);

    // Web data (principal_web.cpp, principal_historial.cpp, principal_buzon.cpp).
    void OnThreadCompletion(wxCommandEvent& event);
    void OnBuzonTimer(wxTimerEvent& event);
    void OnHistorialTimer(wxTimerEvent& event);
    void OnHistorialSelect(wxCommandEvent& event);
    void OnHistorialDblClick(wxCommandEvent& event);
    void OnBuzonSelect(wxCommandEvent& event);
    void OnBuzonDblClick(wxCommandEvent& event);
    void OnBuzonLinkClick(wxHtmlLinkEvent& event);
    void LeerHistorialPostCurl(int nuser);
    void LeerBuzonesPostCurl(int nuser);
    void LeerNombreVoipPostCurl(int nuser);
    void LeerExtensionesPostCurl(int nuser);
    void AgregarLlamadaHistorial(const TLlamadaHistorial& llamada);
    void RegistrarEntradaHistorial(const TLlamadaHistorial& llamada);
    void RegistrarBuzonHistorial(const TEntradaBuzon& entrada);
    // The totals and page controls of both views, each for the account its
    // book shows: a view switched to later shows what the replies gave.
    void EstablecerOpcionesBuzon();
    void AgregarExtensiones(int nuser, const std::vector<TExtensionWeb>& extensiones);
    // Listening and deleting run in a worker; the window stays live. Once
    // done, AccionBuzonPostCurl opens the message, puts the status text back
    // and, with releer, reads the list again.
    void EscucharBuzon(int nuser, const std::string& usuario, const std::string& password, const std::string& fichero,
                       bool releer = false);
    void EliminarBuzones(int nuser, const std::string& usuario, const std::string& password,
                         const std::vector<std::string>& ficheros);
    bool AccionBuzon(int nuser, const std::string& usuario, const std::string& password, bool escuchar,
                     const std::vector<std::string>& ficheros, bool releer);
    void AccionBuzonPostCurl(int nuser);

    // Per-account web-data state (1 to 3): reading flags, read times, reply
    // files and the running workers, which it joins before it goes.
    TEstadoWeb web;

    // The per-account lists and the pages that hold them.
    THtmlHistorial* lista_historial[4] = {};
    TListHistorial* lista_historial_acc[4] = {};
    THtmlBuzon* lista_buzon[4] = {};
    TListBuzon* lista_buzon_acc[4] = {};
    wxPanel* paginas_historial[4] = {};
    wxPanel* paginas_historial_acc[4] = {};
    wxPanel* paginas_buzon[4] = {};
    wxPanel* paginas_buzon_acc[4] = {};

    // Contacts (principal_contactos*.cpp); null while the module is off.
    TPanelContactos* paneles_contactos[4] = {};
    TSelectContactos* selectores_contactos[4] = {};
    bool puede_outlook = false;
    // Gives account n's panel its account: the origin (MAC, client, version)
    // and then the account, which loads its cache or asks for the list. For
    // LeerContactos; nothing when the account has no panel.
    void DarCuentaContactos(int n, const std::string& usuario, const std::string& password);
    // Account n's picker, built the first time it is asked for; null when
    // the account has no panel.
    TSelectContactos* SelectorContactos(int n);

    // IVistaLlamadas (vista.cpp and the files above).
    void PonerEstado(const wxString& texto) override;
    wxString DameEstado() override;
    void PonerNumero(const wxString& numero) override;
    void PonerFoto(int nuser, const wxString& ruta) override;
    void PonerFotoContacto(int nuser, const char* numero) override;
    void PonerInfoLlamada(const wxString& estado, const wxString& quien) override;
    void PonerInfoAdicionalLlamada(const wxString& dnis, const wxString& ext) override;
    void PonerInfoNoMol(const wxString& info) override;
    void OlvidarNombreNumero() override;
    void AplicarPantalla(const TPantalla& pantalla) override;
    void PonerBotonLinea(int n, const TBotonLinea& boton) override;
    void HabilitarLinea(int n, bool habilitada) override;
    wxString DameEtiquetaSK(int k) override;
    void PonerEtiquetaSK(int k, const wxString& etiqueta) override;
    // Gives each soft key the room its longest label needs, all five in one font.
    void RepartirTeclasSK();
    void PonerEtiquetaNoMolestar(const wxString& etiqueta) override;
    void HabilitarCapturar(bool habilitado) override;
    void PonerEnlacesRegistro(const wxString& alta, const wxString& olvido) override;
    TRespuestaMensaje MostrarMensaje(const wxString& titulo, const wxString& texto, TBotonesMensaje botones,
                                     TRespuestaMensaje defecto) override;
    int ElegirUno(const wxString& mensaje, const wxString& titulo, const std::vector<wxString>& opciones) override;
    int ElegirExtension(int nuser) override;
    int PedirMinutosNoMolestar() override;
    void TraerAlFrente() override;
    void DarFoco() override;
    void Actualizar() override;
    void ActualizarDibujado() override;
    void HabilitarPaginas() override;
    void DeshabilitarPaginas() override;
    void MostrarTeclado() override;
    wxString DameUsuarioFila(int n) override;
    wxString DamePasswordFila(int n) override;
    int NumeroFilasUsuarios() override;
    bool LlamarComoPrivado() override;
    bool BotonLlamarHabilitado() override;
    bool BotonColgarHabilitado() override;
    void GuardarLogins(const wxString (&usuarios)[4], const wxString (&passwords)[4]) override;
    bool DameNotificaciones() override;
    bool DameSonidoTeclado() override;
    void PararTemporizadorPrincipal() override;
    void ArrancarTemporizadoresUsuario(int nuser) override;
    void PararTemporizadoresUsuario(int nuser) override;
    void ArrancarTemporizadorNoMolestar() override;
    void PararTemporizadorNoMolestar() override;
    void RegistrarLlamadaHistorial(int n, bool guarda) override;
    void LeerNombreVoip(int nuser) override;
    void LeerContactos(int nuser, const std::string& usuario, const std::string& password) override;
    void LeerBuzones(int nuser, const std::string& usuario, const std::string& password) override;
    void LeerHistorial(int nuser, const std::string& usuario, const std::string& password) override;
    void LeerExtensiones(int nuser, const std::string& usuario, const std::string& password) override;
    void ReiniciarLecturas(int nuser) override;
    void PonerNombreUsuario(int n, const wxString& nombre) override;
    bool TienePanelContactos(int nuser) override;
    wxString DameNombreTelefono(int nuser, const char* numero) override;
    bool HayConfiguracion() override;
    bool OutlookPreferido() override;
    bool AbrirContactoOutlookAlLlegar() override;
    int ContarContactosOutlook(int nuser, const char* numero) override;
    wxString DameNombreContactoOutlook(int nuser, const char* numero, int indice) override;
    void AbrirContactoOutlook(int nuser, const char* numero, int indice) override;
    // The sign-in from the six fields; con_cuentas: from the account slots
    // as they are, the fields left out (a lost connection).
    void Registrar(bool con_cuentas = false);
    void Reconectar() override;
    // Both bases offer CallAfter: this one takes any callable.
    void CallAfter(std::function<void()> f) override;

    // The settings object; null when it could not be built.
    TConfiguracion* configuracion = nullptr;

protected:
    // The layout's handlers, in its order.
    void OnClose(wxCloseEvent& event) override;
    void OnIconize(wxIconizeEvent& event) override;
    void OnInfoLinkClick(wxHtmlLinkEvent& event) override;
    void OnLinea1(wxCommandEvent& event) override;
    void OnLinea2(wxCommandEvent& event) override;
    void OnLinea3(wxCommandEvent& event) override;
    void OnSK1(wxCommandEvent& event) override;
    void OnSK2(wxCommandEvent& event) override;
    void OnSK3(wxCommandEvent& event) override;
    void OnSK4(wxCommandEvent& event) override;
    void OnSK5(wxCommandEvent& event) override;
    void OnLlamarClick(wxCommandEvent& event) override;
    void OnColgarClick(wxCommandEvent& event) override;
    void OnTeclaClick(wxCommandEvent& event) override;
    void OnDNDClick(wxCommandEvent& event) override;
    void OnCapturarClick(wxCommandEvent& event) override;
    void OnBuzonCambiaCuenta(wxBookCtrlEvent& event) override;
    void OnBorrarBuzonDblClick(wxCommandEvent& event) override;
    void OnCambiarPagina(wxCommandEvent& event) override;
    void OnPrimera(wxHyperlinkEvent& event) override;
    void OnAnterior(wxHyperlinkEvent& event) override;
    void OnSiguiente(wxHyperlinkEvent& event) override;
    void OnUltima(wxHyperlinkEvent& event) override;
    void OnCambiarMPP(wxCommandEvent& event) override;
    void OnMasUsuariosClick(wxHyperlinkEvent& event) override;
    void OnRegistrarClick(wxCommandEvent& event) override;
    void OnMenuSalir(wxCommandEvent& event) override;
    void OnPegar(wxCommandEvent& event) override;
    void OnBorrarDatos(wxCommandEvent& event) override;
    void OnActualizarApis(wxCommandEvent& event) override;
    void OnBorrarCache(wxCommandEvent& event) override;
    void OnArranqueInicio(wxCommandEvent& event) override;
    void OnAccesibilidad(wxCommandEvent& event) override;
    void OnConfiguracion(wxCommandEvent& event) override;
    void OnWiki(wxCommandEvent& event) override;
    void OnWikiApi(wxCommandEvent& event) override;
    void OnSocial(wxCommandEvent& event) override;
    void OnSoporte(wxCommandEvent& event) override;
    void OnVerMAC(wxCommandEvent& event) override;
    void OnAuriculares(wxCommandEvent& event) override;
    void OnAbout(wxCommandEvent& event) override;

private:
    class TNotificadorWx;
    class TNavegadorXdg;

    void OnPrincipalTimer(wxTimerEvent& event);
    // The window's key hook: every key typed in it meets the phone first.
    void OnTeclaPulsada(wxKeyEvent& event);
    // Gives the focus back to the page in front when no control holds it.
    void OnOcioso(wxIdleEvent& event);
    // The menus of the window open now (its bar's, a control's popup).
    void OnMenuAbierto(wxMenuEvent& event);
    void OnMenuCerrado(wxMenuEvent& event);
    void OnNoMolestarTimer(wxTimerEvent& event);
    void OcultarEnBandeja();
    // The headset advice of the first start, once the main loop runs.
    void AvisoAuriculares();
    // The version check's answer (id ID_HILO_VERSION), what it asks or ends,
    // and the start's steps that wait for it: the automatic sign-in from the
    // stored accounts, then the headset advice.
    void OnVersionRespuesta(wxCommandEvent& event);
    void AtenderVersion(const THttpResultado& r, const std::string& cuerpo);
    void ArranqueTrasVersion();
    std::unique_ptr<TPeticionVersion> peticion_version;
    bool arranque_tras_version = false;
    // The picture and text line buttons of line n (1 to 3).
    wxBitmapButton* ImagenLinea(int n);
    wxButton* BotonTextoLinea(int n);
    wxStaticText* TextoLinea(int n);
    wxButton* TeclaSK(int k);
    const wxBitmap& BitmapLinea(int n, TImagenLinea imagen) const;
    // Enables or disables a control; one disabled while it holds the focus
    // hands the focus to the keypad page first (FocoAlTeclado).
    bool HabilitarConFoco(wxWindow* control, bool habilitado);
    void FocoAlTeclado();
    bool AplicarTecla(wxWindow* control, const TTeclaPantalla& tecla);
    // Swaps the three page pairs of the two views.
    void CambiaPaginas(bool accesible);
    // The hidden pages' triggers: the window's first paint, and one of them
    // about to come in front (a tab, a keypad or view switch) before it.
    void OnPrimerDibujo(wxPaintEvent& event);
    void OnPaginaOculta(wxBookCtrlEvent& event);
    std::array<wxWindow*, 7> ListaPaginasOcultas() const;
    bool EsPaginaOculta(const wxWindow* pagina) const;
    bool primer_dibujo = false;
    bool remedir_ocultas = false;
    // The capture keys' state, kept for them until their pages are filled.
    bool capturar_habilitado = true;
    // The contacts objects (principal_contactos*.cpp).
    void CrearContactos();
    // The panels the start leaves for after the first paint, built then or
    // by the first that needs them, with the book trimmed to the first
    // account as the start left it; nothing once built, by it or by the
    // settings (CrearContactos), or taken down (BorrarContactos).
    void CrearContactosPendientes();
    bool contactos_pendientes = true;
    void BorrarContactos();
    // The panel of the contacts page when that page is the one shown gets
    // its controls (built the first time it is seen).
    void VerPanelContactos();
    void OnPaginaContactos(wxBookCtrlEvent& event);
    bool paginas_contactos_atadas = false;
    // The photo of the contact of account nuser owning numero (empty: none);
    // false when the account has no contacts panel.
    bool FotoContacto(int nuser, const char* numero, wxString& ruta);
    // Web data (principal_web.cpp): the lists' picture lookup, the refresh
    // period in ms (0: stopped), the account-page rule of one module, and the
    // account of the voicemail page shown in the view in use or in the given
    // one (0: none).
    void PrepararListasWeb();
    int PeriodoRefresco();
    void PaginaCuenta(int nuser, const char* modulo, std::initializer_list<wxChoicebook*> libros,
                      std::initializer_list<wxWindow*> paginas);
    int UsuarioBuzon();
    int UsuarioBuzon(bool accesible);

    std::unique_ptr<IMotorTelefonia> motor;
    std::unique_ptr<INotificador> notificador;
    std::unique_ptr<INavegador> navegador;
    std::unique_ptr<TControlLlamadas> control;
    TSystray* systray = nullptr;

    // Pictures (Part of the resources table), lines 1 to 3.
    wxBitmap bitmap_libre[NUM_LINEAS + 1];
    wxBitmap bitmap_no_registrado[NUM_LINEAS + 1];
    wxBitmap bitmap_en_llamada[NUM_LINEAS + 1];
    wxBitmap bitmap_hd, bitmap_hd_si, bitmap_hd_no;
    wxBitmap bitmap_llamar, bitmap_colgar, bitmap_borrar;
    wxBitmap bitmap_teclas[12];
    // The image kind each line's picture button shows; none yet at first.
    bool imagen_puesta[NUM_LINEAS + 1] = {};
    TImagenLinea imagen_linea[NUM_LINEAS + 1] = {};
    int cambios_botones_linea = 0;
    // What the call panel and the soft keys show, so that a redraw with
    // nothing new sets nothing: the panel's page, and each key's label.
    wxString pagina_info_puesta;
    std::string estado_info_puesto;
    bool pintura_info_retenida = false;
    int paginas_info_puestas = 0;
    // The panel's pictures, read once; owned by the panel's parser.
    TImagenesInfoLlamada* imagenes_info = nullptr;
    wxString etiqueta_sk_puesta[6];
    bool teclas_sk_repartidas = false;
    int etiquetas_sk_puestas = 0;
    // Something was drawn since the last forced repaint.
    bool dibujo_pendiente = true;

    // Sounds, owned here; the call handling plays them.
    std::unique_ptr<TSonido> tonos[5];
    std::unique_ptr<TSonido> dtmf_8k[NUM_TECLAS];
    std::unique_ptr<TSonido> dtmf_16k[NUM_TECLAS];

    // Timers, owned here.
    std::unique_ptr<wxTimer> temporizador_principal;
    std::unique_ptr<wxTimer> temporizador_no_molestar;
    std::unique_ptr<wxTimer> temporizador_buzon[4];
    std::unique_ptr<wxTimer> temporizador_historial[4];

    // The call panel's fields and the paths it shows.
    wxString numero, foto, estado, quien, info, dnis, ext;
    wxString foto_defecto, foto_conferencia;
    TRutasInfoLlamada rutas_info;
    TContadoresInfoLlamada contadores_info;
    wxString titulo;

    // The page pairs of the two views: 0 keypad, 2 history, 3 voicemail.
    wxWindow* pagina_normal[4] = {};
    wxWindow* pagina_accesible[4] = {};

    // The window's menus that are open: the keys are theirs meanwhile.
    std::vector<wxMenu*> menus_abiertos;

    // Our own bindings on the layout's controls, undone before they go.
    TConexiones conexiones_propias;
};
