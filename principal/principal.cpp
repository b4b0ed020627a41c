#include "principal/principal.h"

#include "base/log.h"
#include "base/logins.h"
#include "base/rutas.h"
#include "layouts/listas_web.h"
#include "layouts/recursos.h"
#include "platform/ola.h"
#include "platform/sonido.h"
#include "principal/dialogos.h"
#include "principal/escritorio.h"
#include "principal/fin_programa.h"
#include "principal/lineas.h"
#include "principal/peticion_version.h"
#include "principal/recursos.h"
#include "principal/systray.h"
#include "settings/configuracion.h"
#include "settings/ficheros_config.h"

#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/clipbrd.h>
#include <wx/combobox.h>
#include <wx/filename.h>
#include <wx/icon.h>
#include <wx/log.h>
#include <wx/textentry.h>

#include <algorithm>
#include <cstring>
#include <dlfcn.h>

namespace {

// The sound player's and the wave layer's lines go to our log.
void registro_sonido(const char* linea)
{
    escribe_log("%s", linea);
}

} // namespace

TPrincipal::TPrincipal(wxWindow* parent) : TPrincipal(parent, std::make_unique<TMotorReal>())
{
}

TPrincipal::TPrincipal(wxWindow* parent, std::unique_ptr<IMotorTelefonia> m, std::unique_ptr<INavegador> b)
    : VPrincipal(TPaginasOcultas::despues, parent), motor(std::move(m)), navegador(std::move(b))
{
    // 1. The layout is built, but for the pages the first screen does not
    // show (LlenarPaginasOcultas); the ten actions start empty.
    sonido_pon_registro(registro_sonido);
    ola_pon_registro(registro_sonido);
    VigilarDialogosModales();
    olvida_salida_pedida();
    notificador = CrearNotificadorEscritorio(this);
    if (!navegador)
        navegador = CrearNavegadorEscritorio();
    control = std::make_unique<TControlLlamadas>(*motor, *this, *notificador, *navegador);

    // 2. The log's tag.
    pon_mac_log(motor->zMAC());

    // 3. State; each account's extension chooser comes after the first
    // paint (CrearDialogosExtensiones).
    ReiniciarTablasLineas();
    for (int n = 1; n <= NUM_USUARIOS; n++)
        nombre_definido[n].clear();

    // 4. The daily log file, when "DEBUG" lies beside the program.
    const wxString debug = GetExecutablePath() + "DEBUG";
    if (wxFileName::FileExists(debug)) {
        wxScopedCharBuffer ruta = debug.utf8_str();
        if (strlen(ruta) < sizeof nombre_base_log)
            pon_nombre_base_log(ruta);
        else
            escribe_log("\nTPrincipal: la ruta de DEBUG es demasiado larga para el log");
    }

    // 5, 6. Pictures.
    for (int n = 1; n <= NUM_LINEAS; n++) {
        bitmap_libre[n] = recursos::Imagen(recursos::kLineaLibre[n]);
        bitmap_no_registrado[n] = recursos::Imagen(recursos::kLineaNoRegistrada[n]);
        bitmap_en_llamada[n] = recursos::Imagen(recursos::kLineaEnLlamada[n]);
    }
    bitmap_hd = recursos::Imagen(recursos::kLineaHD);
    bitmap_hd_si = recursos::Imagen(recursos::kHDSi);
    bitmap_hd_no = recursos::Imagen(recursos::kHDNo);
    bitmap_colgar = recursos::Imagen(recursos::kColgar);
    bitmap_llamar = recursos::Imagen(recursos::kLlamar);
    bitmap_borrar = recursos::Imagen(recursos::kBorrar);

    // 7. Keypad sounds.
    for (int i = 0; i < NUM_TECLAS; i++) {
        dtmf_8k[i] = std::make_unique<TSonido>();
        std::string ruta = recursos::RecursoUtf8(recursos::kDtmf8k[i]);
        escribe_log("Cargamos sonido 8K %s\n", ruta.c_str());
        if (!dtmf_8k[i]->Cargar(ruta))
            escribe_log("ERROR: no se pudo cargar\n");
        control->sonidos_dtmf_8k[i] = dtmf_8k[i].get();

        dtmf_16k[i] = std::make_unique<TSonido>();
        ruta = recursos::RecursoUtf8(recursos::kDtmf16k[i]);
        escribe_log("Cargamos sonido 16K %s\n", ruta.c_str());
        if (!dtmf_16k[i]->Cargar(ruta))
            escribe_log("ERROR: no se pudo cargar\n");
        control->sonidos_dtmf_16k[i] = dtmf_16k[i].get();
    }

    // 8. Tones, each from the file of the engine's rate now.
    {
        struct {
            TTonoLlamada& tono;
            const char* f8k;
            const char* f16k;
        } tablas[] = {
            {control->sonido_180, recursos::kTono8k, recursos::kTono16k},
            {control->sonido_busy, recursos::kOcupado8k, recursos::kOcupado16k},
            {control->sonido_tono, recursos::kMarcar8k, recursos::kMarcar16k},
            {control->sonido_beepbeep, recursos::kBeepBeep8k, recursos::kBeepBeep16k},
            {control->sonido_ring, recursos::kClasico8k, recursos::kClasico16k},
        };
        const bool a16k = motor->audio_frecuencia() == 16000;
        int i = 0;
        for (auto& t : tablas) {
            tonos[i] = std::make_unique<TSonido>();
            t.tono.fichero_8k = recursos::RecursoUtf8(t.f8k);
            t.tono.fichero_16k = recursos::RecursoUtf8(t.f16k);
            tonos[i]->Cargar(a16k ? t.tono.fichero_16k : t.tono.fichero_8k);
            t.tono.sonido = tonos[i].get();
            t.tono.sonando = false;
            i++;
        }
    }

    // 9, 10. Call and hang-up pictures; the keypad's come with its page.
    lay_pon_imagen_boton(imagenColgar, bitmap_colgar);
    lay_pon_imagen_boton(imagenLlamar, bitmap_llamar);

    // 11. The window's icon.
    {
        const wxBitmap imagen = recursos::Imagen(recursos::kIcono, wxBITMAP_TYPE_ICO);
        wxIcon icono;
        if (imagen.IsOk())
            icono.CopyFromBitmap(imagen);
        if (icono.IsOk())
            SetIcon(icono);
        else
            escribe_log("\nTPrincipal: no se pudo cargar %s", recursos::RecursoUtf8(recursos::kIcono).c_str());
    }

    // 12. The call panel's fields.
    foto_defecto = recursos::Recurso(recursos::kSinFoto);
    foto_conferencia = recursos::Recurso(recursos::kConferencia);
    foto = foto_defecto;
    rutas_info.ringing = recursos::RecursoUtf8(recursos::kTiraSonando);
    rutas_info.entrante = recursos::RecursoUtf8(recursos::kTiraEntrante);
    rutas_info.saliente = recursos::RecursoUtf8(recursos::kTiraSaliente);
    rutas_info.borrar = recursos::RecursoUtf8(recursos::kBorrar);

    // 13, 14. Title; the tables were zeroed in step 3.
    PonerTitulo();

    // 15. Timers, none started.
    temporizador_principal = std::make_unique<wxTimer>(this, ID_TIMER_PRINCIPAL);
    Bind(wxEVT_TIMER, &TPrincipal::OnPrincipalTimer, this, ID_TIMER_PRINCIPAL);
    temporizador_no_molestar = std::make_unique<wxTimer>(this, ID_TIMER_NO_MOLESTAR);
    Bind(wxEVT_TIMER, &TPrincipal::OnNoMolestarTimer, this, ID_TIMER_NO_MOLESTAR);
    for (int n = 1; n <= NUM_USUARIOS; n++) {
        temporizador_buzon[n] = std::make_unique<wxTimer>(this, ID_TIMER_BUZON + n);
        Bind(wxEVT_TIMER, &TPrincipal::OnBuzonTimer, this, ID_TIMER_BUZON + n);
        temporizador_historial[n] = std::make_unique<wxTimer>(this, ID_TIMER_HISTORIAL + n);
        Bind(wxEVT_TIMER, &TPrincipal::OnHistorialTimer, this, ID_TIMER_HISTORIAL + n);
    }

    // 16. Worker events.
    for (int id : {ID_HILO_HISTORIAL, ID_HILO_NOMBRE_VOIP, ID_HILO_BUZON, ID_HILO_EXTENSIONES, ID_HILO_ACCION_BUZON})
        Bind(wxEVT_COMMAND_ENTER, &TPrincipal::OnThreadCompletion, this, id);
    Bind(wxEVT_COMMAND_ENTER, &TPrincipal::OnThreadSolito, this, ID_HILO_SOLITO);
    Bind(wxEVT_COMMAND_ENTER, &TPrincipal::OnVersionRespuesta, this, ID_HILO_VERSION);

    // 17 to 19. Settings.
    configuracion = TConfiguracion::DameInstancia(this);
    if (configuracion) {
        for (int n = 1; n <= NUM_USUARIOS; n++)
            nombre_definido[n] = configuracion->DameNombreUsuario(n);
        puede_outlook = configuracion->DameAccederOutlook();
    }

    // 20, 21. The action the contacts windows offer; their panels come
    // after the first paint (CrearContactosPendientes).
    ponerAccion(0, "Llamar", recursos::Recurso(recursos::kIconoTeclado));

    // 22. The accessible variants leave the notebook until the accessible view.
    pagina_normal[0] = paginaTeclado;
    pagina_accesible[0] = paginaTecladoAcc;
    pagina_normal[2] = paginaHistorial;
    pagina_accesible[2] = paginaHistorialAcc;
    pagina_normal[3] = paginaBuzon;
    pagina_accesible[3] = paginaBuzonAcc;
    for (int indice : {1, 3, 4}) {
        wxWindow* pagina = notebookPrincipal->GetPage(indice);
        notebookPrincipal->RemovePage(indice);
        pagina->Hide();
    }

    // 23. Audio rate and G.722.
    if (configuracion) {
        if (configuracion->DameG722()) {
            motor->pasa_a_16KHz();
            motor->fs_usar_g722(1);
        } else {
            motor->pasa_a_8KHz();
            motor->fs_usar_g722(0);
        }
    }

    // 24, 25. The picture view, or the accessible one when its marker is there.
    sizerTelefono->Show(sizerLlamarTexto, false);
    modo_accesibilidad = false;
    if (config_existe(GetPreferencesPath(), recursos::kMarcaAccesibilidad))
        ActivarAccesibilidad();

    // 26. Only the sign-in page until a registration.
    DeshabilitarPaginas();
    notebookPrincipal->SetSelection(4);

    // 27. The tray icon, shown only by OcultarEnBandeja.
    systray = new TSystray(this);

    // 28. First screen.
    PonerEstado("Voip Pralix iniciado");
    PonerInfoLlamada("Voip Pralix iniciado", "");
    PonerInfoAdicionalLlamada("", "");
    imagenLlamar->Enable(false);
    imagenColgar->Enable(false);
    botonLlamar->Enable(false);
    botonColgar->Enable(false);
    for (int n = 1; n <= NUM_LINEAS; n++) {
        HabilitarLinea(n, false);
        TextoLinea(n)->SetLabel("");
    }
    const char* sk[] = {"Buzón", "Desviar", "Espera", "Mudo", "Conferencia"};
    for (int k = 1; k <= 5; k++) {
        TeclaSK(k)->SetLabel(wxString::FromUTF8(sk[k - 1]));
        TeclaSK(k)->Enable(false);
    }
    for (int n = 1; n <= NUM_LINEAS; n++)
        PonerBotonLinea(n, ::BotonLinea(n, TEL_NO_REGISTRADO, false, usuario_voip[linea_a_usuario[n]]));
    for (int n = 1; n <= NUM_USUARIOS; n++)
        registrado_ok[n] = 0;

    // 29. Version check, on its own thread: the window is shown and works
    // meanwhile. What a refused required update must come before (the
    // automatic sign-in, step 34) waits for its answer.
    ComprobarVersion();
    arranque_tras_version = true;

    // 30, 31. Hints, and the window shown.
    for (wxTextCtrl* campo : {usuario1, usuario2, usuario3})
        campo->SetHint(wxString::FromUTF8("Su número virtual o centralita.ext"));
    Iconize(false);
    Show();
    SetFocus();
    lay_trae_al_frente(this);

    // 32. The hidden pages, the extension choosers, the contacts panels and
    // the settings' sound devices come once the window has been drawn: on
    // the first passes of the main loop after its first paint (or before,
    // by whatever needs them).
    using P = TPrincipal;
    conexiones_propias.Conecta<P>(this, {{this, wxEVT_PAINT, &P::OnPrimerDibujo},
                                         {notebookPrincipal, wxEVT_NOTEBOOK_PAGE_CHANGING, &P::OnPaginaOculta}});

    // Every key typed anywhere in the window meets the phone first, before
    // the focused control sees it, so that no control built now or later
    // (a contacts panel's list, a book's chooser, an icon of a web list)
    // keeps the dial keys to itself.
    conexiones_propias.Conecta<P>(this, {{this, wxEVT_CHAR_HOOK, &P::OnTeclaPulsada},
                                         {this, wxEVT_MENU_OPEN, &P::OnMenuAbierto},
                                         {this, wxEVT_MENU_CLOSE, &P::OnMenuCerrado}});
    // A control disabled while it has the focus (a list being read again),
    // or a wait that switches the whole window off, leaves the window with
    // none, and its keys with nobody. The program sends idle events only to
    // the windows that ask for them: this one asks.
    SetExtraStyle(GetExtraStyle() | wxWS_EX_PROCESS_IDLE);
    conexiones_propias.Conecta<P>(this, {{this, wxEVT_IDLE, &P::OnOcioso}});

    // Enter in a sign-in field signs in as the button does. The toolkit's
    // own default button cannot: it is lost each time its page is left.
    for (wxTextCtrl* campo : {usuario1, password1, usuario2, password2, usuario3, password3}) {
        campo->SetWindowStyleFlag(campo->GetWindowStyleFlag() | wxTE_PROCESS_ENTER);
        conexiones_propias.Conecta<P>(this, {{campo, wxEVT_TEXT_ENTER, &P::OnRegistrarClick}});
    }

    // 33, 35. One row; the stored accounts sign in once the check has
    // answered. The history, voicemail and contacts books lose their pages
    // 2 and 3 as they are filled.
    UsuariosReplegados();

    // 36. The call panel.
    info_llamada->SetBorders(5);
    Update();
    PintarInfoLlamada();
    escribe_log("\ninfo_llamada->GetSize() = (%d,%d)", info_llamada->GetSize().x, info_llamada->GetSize().y);
    escribe_log("\ninfo_llamada_acc->GetSize() = (%d,%d)", info_llamada_acc->GetSize().x,
                info_llamada_acc->GetSize().y);
}

void TPrincipal::LlenarPaginasOcultas()
{
    if (PaginasOcultasCreadas())
        return;
    CreaPaginasOcultas();
    // The keypad's pictures, and what the window has done to the capture keys.
    wxBitmapButton* teclas[12] = {imagenTecla1, imagenTecla2, imagenTecla3, imagenTecla4,
                                  imagenTecla5, imagenTecla6, imagenTecla7, imagenTecla8,
                                  imagenTecla9, imagenTeclaAsterisco, imagenTecla0, imagenTeclaAlmohadilla};
    for (int i = 0; i < 12; i++) {
        bitmap_teclas[i] = recursos::Imagen(recursos::kTeclas[i]);
        if (bitmap_teclas[i].IsOk())
            teclas[i]->SetBitmap(bitmap_teclas[i]);
    }
    botonCapturar->Enable(capturar_habilitado);
    botonCapturarAcc->Enable(capturar_habilitado);

    // The lists of each account and their events.
    lista_historial[1] = historial1, lista_historial[2] = historial2, lista_historial[3] = historial3;
    lista_historial_acc[1] = historialAcc1, lista_historial_acc[2] = historialAcc2,
    lista_historial_acc[3] = historialAcc3;
    lista_buzon[1] = buzon1, lista_buzon[2] = buzon2, lista_buzon[3] = buzon3;
    lista_buzon_acc[1] = buzonAcc1, lista_buzon_acc[2] = buzonAcc2, lista_buzon_acc[3] = buzonAcc3;
    paginas_historial[1] = paginaHistorial1, paginas_historial[2] = paginaHistorial2,
    paginas_historial[3] = paginaHistorial3;
    paginas_historial_acc[1] = paginaHistorialAcc1, paginas_historial_acc[2] = paginaHistorialAcc2,
    paginas_historial_acc[3] = paginaHistorialAcc3;
    paginas_buzon[1] = paginaBuzon1, paginas_buzon[2] = paginaBuzon2, paginas_buzon[3] = paginaBuzon3;
    paginas_buzon_acc[1] = paginaBuzonAcc1, paginas_buzon_acc[2] = paginaBuzonAcc2,
    paginas_buzon_acc[3] = paginaBuzonAcc3;
    using P = TPrincipal;
    for (int n = 1; n <= NUM_USUARIOS; n++) {
        conexiones_propias.Conecta<P>(this, {
            {lista_historial[n], wxEVT_LISTBOX, &P::OnHistorialSelect},
            {lista_historial[n], wxEVT_LISTBOX_DCLICK, &P::OnHistorialDblClick},
            {lista_historial_acc[n], wxEVT_LISTBOX, &P::OnHistorialSelect},
            {lista_historial_acc[n], wxEVT_LISTBOX_DCLICK, &P::OnHistorialDblClick},
            {lista_buzon[n], wxEVT_LISTBOX, &P::OnBuzonSelect},
            {lista_buzon[n], wxEVT_LISTBOX_DCLICK, &P::OnBuzonDblClick},
            {lista_buzon[n], wxEVT_HTML_LINK_CLICKED, &P::OnBuzonLinkClick},
            {lista_buzon_acc[n], wxEVT_LISTBOX, &P::OnBuzonSelect},
            {lista_buzon_acc[n], wxEVT_LISTBOX_DCLICK, &P::OnBuzonDblClick},
        });
    }
    PrepararListasWeb();
    QuitarPaginasHistorial();
    QuitarPaginasBuzon();
    // Their fonts are measured again once the toolkit has styled them (it
    // does in its pass before the next paint), as the rest of the window
    // was after its first showing. A paint of one pixel of the frame's own
    // margin asks for that pass and redraws nothing else.
    remedir_ocultas = true;
    RefreshRect(wxRect(0, 0, 1, 1), false);
}

void TPrincipal::OnPrimerDibujo(wxPaintEvent& event)
{
    event.Skip();
    if (!primer_dibujo) {
        primer_dibujo = true;
        wxEvtHandler::CallAfter(&TPrincipal::LlenarPaginasOcultas);
        wxEvtHandler::CallAfter(&TPrincipal::CrearDialogosExtensiones);
        wxEvtHandler::CallAfter(&TPrincipal::CrearContactosPendientes);
        wxEvtHandler::CallAfter([this] {
            if (configuracion)
                configuracion->LeeDispositivos();
        });
    } else if (remedir_ocultas) {
        remedir_ocultas = false;
        wxEvtHandler::CallAfter([this] {
            for (wxWindow* pagina : ListaPaginasOcultas())
                lay_remide(pagina);
        });
    }
}

TDialogExtensiones* TPrincipal::DialogoExtensiones(int nuser)
{
    if (nuser < 1 || nuser > NUM_USUARIOS)
        return nullptr;
    if (!dialogo_extensiones[nuser])
        dialogo_extensiones[nuser] = new TDialogExtensiones(this);
    return dialogo_extensiones[nuser];
}

void TPrincipal::CrearDialogosExtensiones()
{
    for (int n = 1; n <= NUM_USUARIOS; n++)
        DialogoExtensiones(n);
}

void TPrincipal::OnPaginaOculta(wxBookCtrlEvent& event)
{
    event.Skip();
    const int pagina = event.GetSelection();
    if (pagina < 0 || pagina >= static_cast<int>(notebookPrincipal->GetPageCount()))
        return;
    const wxWindow* nueva = notebookPrincipal->GetPage(static_cast<size_t>(pagina));
    if (EsPaginaOculta(nueva))
        LlenarPaginasOcultas();
    if (nueva == paginaContactos)
        CrearContactosPendientes();
}

std::array<wxWindow*, 7> TPrincipal::ListaPaginasOcultas() const
{
    return {paginaTeclado, paginaTecladoAcc, paginaContactos, paginaHistorial, paginaHistorialAcc, paginaBuzon,
            paginaBuzonAcc};
}

bool TPrincipal::EsPaginaOculta(const wxWindow* pagina) const
{
    const auto paginas = ListaPaginasOcultas();
    return pagina && std::find(paginas.begin(), paginas.end(), pagina) != paginas.end();
}

void TPrincipal::ArranqueTrasVersion()
{
    // A refused required update, a signal: the program ends, no sign-in.
    if (TerminandoPrograma())
        return;
    // 34. A sign-in the user started while the check ran stands: the stored
    // accounts do not replace it.
    if (!temporizador_principal->IsRunning()) {
        TLogins logins;
        if (logins.Cargado()) {
            escribe_log("\nLogin automatico");
            usuario1->SetValue(logins.DameUsuario(1));
            usuario2->SetValue(logins.DameUsuario(2));
            usuario3->SetValue(logins.DameUsuario(3));
            password1->SetValue(logins.DamePassword(1));
            password2->SetValue(logins.DamePassword(2));
            password3->SetValue(logins.DamePassword(3));
            if (logins.cuantos > 1)
                UsuariosDesplegados();
            wxCommandEvent registrar(wxEVT_BUTTON, botonRegistrar->GetId());
            OnRegistrarClick(registrar);
            // A transport that did not start ends the program: no advice.
            if (TerminandoPrograma())
                return;
        } else {
            usuario1->SetFocus();
        }
    }
    // 37. The headset advice after what the sign-in showed, as a modal
    // dialog of the main loop, which handles the signals and the second start.
    wxEvtHandler::CallAfter(&TPrincipal::AvisoAuriculares);
}

TPrincipal::~TPrincipal()
{
    // 0. No web request outlives the window: each is ended and its worker
    // joined, the version check's too.
    peticion_version.reset();
    web.Cierra();

    // 1. The tray icon.
    delete systray;
    systray = nullptr;

    // 2. Calls still up end towards the service.
    for (int n = 1; n <= NUM_LINEAS; n++)
        if (lineas[n].estado > TEL_DISPONIBLE) {
            escribe_log("\nMandamos a cortar la linea %d por cierre de la aplicacion", n);
            control->ColgarLinea(n);
        }

    // 3. Pictures and sounds.
    for (int n = 1; n <= NUM_LINEAS; n++)
        bitmap_libre[n] = bitmap_no_registrado[n] = bitmap_en_llamada[n] = wxNullBitmap;
    bitmap_hd = bitmap_hd_si = bitmap_hd_no = bitmap_llamar = bitmap_colgar = bitmap_borrar = wxNullBitmap;
    for (wxBitmap& b : bitmap_teclas)
        b = wxNullBitmap;
    for (TTonoLlamada* t : {&control->sonido_180, &control->sonido_busy, &control->sonido_tono,
                            &control->sonido_beepbeep, &control->sonido_ring})
        t->sonido = nullptr;
    for (auto& t : tonos)
        t.reset();
    for (int i = 0; i < NUM_TECLAS; i++) {
        control->sonidos_dtmf_8k[i] = control->sonidos_dtmf_16k[i] = nullptr;
        dtmf_8k[i].reset();
        dtmf_16k[i].reset();
    }

    // 4. The tick and do-not-disturb timers.
    temporizador_principal.reset();
    temporizador_no_molestar.reset();

    // 5. Each account's timers, extension chooser and contacts objects.
    for (int n = 1; n <= NUM_USUARIOS; n++) {
        temporizador_buzon[n].reset();
        temporizador_historial[n].reset();
        delete dialogo_extensiones[n];
        dialogo_extensiones[n] = nullptr;
    }
    BorrarContactos();
    DejarDeVigilarDialogosModales();

    // 6. The settings object: a child of the window only once its dialog has
    // been shown, and owned here until then.
    delete configuracion;
    configuracion = nullptr;
}

// ------------------------------------------------------------------ frame

void TPrincipal::OnThreadSolito(wxCommandEvent& event)
{
    escribe_log("TPrincipal::OnThreadSolito()\n");
    if (event.GetInt() != 1)
        return;
    escribe_log("Levantamos la GUI...\n");
    TraerAlFrente();
}

void TPrincipal::OcultarEnBandeja()
{
    if (!wxTaskBarIcon::IsAvailable()) {
        // No tray on this desktop: a minimised window is the way back.
        Iconize(true);
        return;
    }
    bool puesto = false;
    {
        // A missing or broken icon file must not open an error dialog.
        wxLogNull sin_dialogos;
        const wxBitmap imagen = recursos::Imagen(recursos::kIcono, wxBITMAP_TYPE_ICO);
        wxIcon icono;
        if (imagen.IsOk())
            icono.CopyFromBitmap(imagen);
        if (!icono.IsOk())
            icono = wxArtProvider::GetIcon(wxART_INFORMATION, wxART_OTHER, wxSize(32, 32));
        puesto = icono.IsOk() && systray->SetIcon(icono, GetTitle());
    }
    if (!puesto) {
        escribe_log("\nTPrincipal: no se pudo poner el icono de la bandeja; se minimiza");
        Iconize(true);
        return;
    }
    Hide();
}

void TPrincipal::OnClose(wxCloseEvent& event)
{
    if (!event.CanVeto()) {
        // The session is ending: this close is the last word.
        Salir();
        return;
    }
    event.Veto();
    OcultarEnBandeja();
}

void TPrincipal::OnIconize(wxIconizeEvent& event)
{
    // The same event arrives on restore.
    if (!event.IsIconized() || !IsIconized() || !wxTaskBarIcon::IsAvailable())
        return;
    OcultarEnBandeja();
}

void TPrincipal::AvisoAuriculares()
{
    if (TerminandoPrograma())
        return;
    if (TAuriculares* aviso = TAuriculares::DameInstancia(this, motor.get()))
        aviso->Mostrar(false);
}

void TPrincipal::Llamar(const char* numero)
{
    control->LlamarPorPeticion(numero);
}

void TPrincipal::ejecutarAccion(int accion, const char* numero)
{
    if (accion == 0 && numero)
        control->Llamar(numero);
}

int TPrincipal::numeroAcciones()
{
    return 1;
}

wxString TPrincipal::DameNumero()
{
    return numero;
}

void TPrincipal::CallAfter(std::function<void()> f)
{
    wxEvtHandler::CallAfter(std::move(f));
}

// ------------------------------------------------- call handling handlers

void TPrincipal::OnPrincipalTimer(wxTimerEvent&)
{
    control->Tick();
    // Lists read again once a sound server answered after the start: the
    // devices chosen, found again by their text, carry the next call.
    if (configuracion && configuracion->DispositivosReleidos()) {
        motor->seleccionar_audio_dev_in(configuracion->DameDispositivoEntrada());
        motor->seleccionar_audio_dev_out(configuracion->DameDispositivoSalida());
    }
}

void TPrincipal::OnNoMolestarTimer(wxTimerEvent&)
{
    control->OnNoMolestarTimer();
}

namespace {

// Controls where the user types text keep every key: the contacts search
// field, the sign-in fields, an editable combo box.
bool toma_texto(wxWindow* w)
{
    if (auto* combo = dynamic_cast<wxComboBox*>(w))
        return !combo->HasFlag(wxCB_READONLY);
    auto* texto = dynamic_cast<wxTextEntry*>(w);
    return texto && texto->IsEditable();
}

// The character a key stands for ("#" is Shift+3 on most layouts, "1" is
// Shift+& on others): GTK gives the unshifted key as the key code, and its
// own key value, which for printable ASCII is the character itself, as the
// raw code. 0 for a key that is no such character.
int caracter_imprimible(const wxKeyEvent& e)
{
    const auto c = static_cast<int>(e.GetRawKeyCode());
    if (e.ControlDown() || e.AltDown() || c <= WXK_SPACE || c >= WXK_DELETE)
        return 0;
    return c;
}

// Whether GTK has no focused widget in the window (gtk_window_get_focus,
// taken from the toolkit's own GTK). The toolkit names a control it was
// asked to focus as the focus until GTK says otherwise, so a control asked
// while it could not take it stays named while its keys go to nobody.
bool sin_foco_en_gtk(wxWindow* marco)
{
    using TFoco = void* (*)(void* ventana);
    static const auto foco = reinterpret_cast<TFoco>(dlsym(RTLD_DEFAULT, "gtk_window_get_focus"));
    return foco && marco->GetHandle() && !foco(marco->GetHandle());
}

} // namespace

void TPrincipal::OnTeclaPulsada(wxKeyEvent& event)
{
    // The window's key hook: every key, before the focused control. The
    // toolkit raises it too for a key that GTK gives an open menu: that key
    // is the menu's (Escape closes it, Enter takes its item), not the phone's.
    if (!menus_abiertos.empty()) {
        event.Skip();
        return;
    }
    wxWindow* foco = wxWindow::FindFocus();
    if (!foco)
        foco = dynamic_cast<wxWindow*>(event.GetEventObject());
    if (toma_texto(foco)) {
        event.Skip();
        return;
    }
    // In the accessible view the buttons are reached with Tab: Enter and
    // Space press the focused one, as on every other desktop button.
    const int codigo = event.GetKeyCode();
    auto* boton = dynamic_cast<wxButton*>(foco);
    if (modo_accesibilidad && boton && boton->IsEnabled() &&
        (codigo == WXK_RETURN || codigo == WXK_NUMPAD_ENTER || codigo == WXK_SPACE)) {
        wxCommandEvent pulsado(wxEVT_BUTTON, boton->GetId());
        pulsado.SetEventObject(boton);
        boton->ProcessWindowEvent(pulsado);
        return;
    }
    const int c = caracter_imprimible(event);
    const bool sigue = c ? control->OnTeclaPulsada(c, c)
                         : control->OnTeclaPulsada(codigo, static_cast<int>(event.GetUnicodeKey()));
    if (sigue)
        event.Skip();
}

void TPrincipal::OnMenuAbierto(wxMenuEvent& event)
{
    event.Skip();
    wxMenu* menu = event.GetMenu();
    if (std::find(menus_abiertos.begin(), menus_abiertos.end(), menu) == menus_abiertos.end())
        menus_abiertos.push_back(menu);
}

void TPrincipal::OnMenuCerrado(wxMenuEvent& event)
{
    event.Skip();
    menus_abiertos.erase(std::remove(menus_abiertos.begin(), menus_abiertos.end(), event.GetMenu()),
                         menus_abiertos.end());
}

void TPrincipal::OnOcioso(wxIdleEvent& event)
{
    event.Skip();
    // Not while a wait or a box has switched the window off (a child process
    // run to its end does): nothing in it can take the focus then.
    if (!IsActive() || !IsEnabled() || !notebookPrincipal)
        return;
    wxWindow* foco = wxWindow::FindFocus();
    if (foco && foco->IsEnabled() && foco->IsShownOnScreen() && !sin_foco_en_gtk(this))
        return;
    // The page in front hands it to its first control that takes it; a page
    // with none leaves it on the notebook's tabs. The notebook goes first: a
    // page whose control is only named as the focus believes it has it and
    // would hand it to nobody.
    notebookPrincipal->SetFocus();
    wxWindow* pagina = notebookPrincipal->GetCurrentPage();
    if (pagina && pagina->CanAcceptFocus())
        pagina->SetFocus();
}

void TPrincipal::OnInfoLinkClick(wxHtmlLinkEvent& event)
{
    // Never skipped: the panel would load the link's target itself.
    control->OnInfoLinkClick(event.GetLinkInfo().GetHref());
}

void TPrincipal::OnLinea1(wxCommandEvent&)
{
    escribe_log("\n>> OnLinea1");
    control->ActivarLinea(1);
}

void TPrincipal::OnLinea2(wxCommandEvent&)
{
    escribe_log("\n>> OnLinea2");
    control->ActivarLinea(2);
}

void TPrincipal::OnLinea3(wxCommandEvent&)
{
    escribe_log("\n>> OnLinea3");
    control->ActivarLinea(3);
}

void TPrincipal::OnSK1(wxCommandEvent&)
{
    control->OnSK1();
}

void TPrincipal::OnSK2(wxCommandEvent&)
{
    control->OnSK2();
}

void TPrincipal::OnSK3(wxCommandEvent&)
{
    control->OnSK3();
}

void TPrincipal::OnSK4(wxCommandEvent&)
{
    control->OnSK4();
}

void TPrincipal::OnSK5(wxCommandEvent&)
{
    control->OnSK5();
}

void TPrincipal::OnLlamarClick(wxCommandEvent&)
{
    control->OnLlamarClick();
}

void TPrincipal::OnColgarClick(wxCommandEvent&)
{
    control->OnColgarClick();
}

void TPrincipal::OnTeclaClick(wxCommandEvent& event)
{
    // DTMF values: 0 to 9, 10 "*", 11 "#"; the picture keys by their fixed
    // ids, the text keys (no fixed ids) by the button itself.
    static const int valores[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 11};
    int tecla = -1;
    const int id = event.GetId();
    if (id >= ID_TECLA1 && id <= ID_TECLA_ALMOHADILLA) {
        tecla = valores[id - ID_TECLA1];
    } else {
        wxButton* texto[12] = {tecla1, tecla2, tecla3, tecla4, tecla5, tecla6,
                               tecla7, tecla8, tecla9, teclaAsterisco, tecla0, teclaAlmohadilla};
        for (int i = 0; i < 12; i++)
            if (event.GetEventObject() == texto[i])
                tecla = valores[i];
    }
    if (tecla >= 0)
        control->OnTeclaClick(tecla);
}

void TPrincipal::OnDNDClick(wxCommandEvent&)
{
    control->OnDNDClick();
}

void TPrincipal::OnCapturarClick(wxCommandEvent&)
{
    control->OnCapturarClick();
}

void TPrincipal::OnPegar(wxCommandEvent&)
{
    wxString texto;
    if (wxTheClipboard->Open()) {
        if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT) || wxTheClipboard->IsSupported(wxDF_TEXT)) {
            wxTextDataObject datos;
            if (wxTheClipboard->GetData(datos))
                texto = datos.GetText();
        }
        wxTheClipboard->Close();
    }
    control->OnPegar(texto);
}

// ------------------------------------------------------------------ menus

void TPrincipal::OnAccesibilidad(wxCommandEvent&)
{
    escribe_log("\nOnAccesibilidad");
    if (modoAccesibilidad->IsChecked())
        ActivarAccesibilidad();
    else
        DesactivarAccesibilidad();
}

void TPrincipal::OnAbout(wxCommandEvent&)
{
    escribe_log("\nOnAbout");
    TAbout about(this);
    about.ShowModal();
}
