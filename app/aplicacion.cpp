#include "app/aplicacion.h"

#include "app/external_call.h"
#include "app/solito.h"
#include "base/log.h"
#include "base/logins.h"
#include "base/rutas.h"
#include "base/servicio.h"
#include "base/soporte.h"
#include "contacts/ficheros_contactos.h"
#include "principal/fin_programa.h"
#include "principal/principal.h"
#include "settings/ficheros_config.h"
#include "webservices/estado_web.h"
#include "wx_actualizador/actualizador.h"

#include <curl/curl.h>
#include <libxml/parser.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

const char* const kNombreApp = "voip_pralix";
const char* const kVersion = "2.2.0";
const char* const kFicheroManda = "manda_printf_desde_inicio.txt";
// How long the exit waits for the guard's thread to end.
constexpr int kEsperaFinSolito = 2000;

wxString normalizado(const wxString& carpeta, const char* nombre)
{
    wxFileName f(carpeta + nombre);
    f.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_TILDE | wxPATH_NORM_ABSOLUTE);
    return f.GetFullPath();
}

// The dial-request listener lives to the end of the process and is never
// deleted; this pointer owns it after the application object has gone, so
// that it stays reachable to the very end.
TExternalCall* llamada_externa_del_proceso = nullptr;

// A signal's handler runs on the GUI thread (the toolkit defers it to
// whichever loop runs, a modal box's during the start-up too). Before the main
// loop runs there is no loop to end yet: the boxes end now, and the rest of
// the start-up leads straight to the end.
bool fin_pedido_al_arrancar = false;

void al_recibir_fin(int senal)
{
    // The desktop ends a session with SIGTERM, a terminal with SIGINT or
    // SIGHUP: each ends the program as the menu's "Salir" does, open boxes
    // included.
    escribe_log("\n[TAplicacion] Recibida la senal %d (%s): salimos", senal, strsignal(senal));
    if (wxTheApp->IsMainLoopRunning()) {
        wxGetApp().SalirPorSenal();
        return;
    }
    fin_pedido_al_arrancar = true;
    TerminarPrograma();
}

// The toolkit's own messages ("can't open file ...", an archive it cannot
// read) go to the daily log: its default target shows each error in a box of
// its own, in English, that nothing of ours can end and that would hold the
// end by a signal. What the user must know is said in the program's words.
class TLogToolkit : public wxLog {
protected:
    void DoLogRecord(wxLogLevel nivel, const wxString& texto, const wxLogRecordInfo&) override
    {
        if (nivel > wxLOG_Info)
            return; // the toolkit's debugging and tracing
        static const char* const kNiveles[] = {"fatal", "error", "aviso", "mensaje", "estado", "info"};
        escribe_log("\n[wx] %s: %s", kNiveles[nivel], static_cast<const char*>(texto.utf8_str()));
    }
};

std::string primera_etiqueta(const std::string& host)
{
    return host.substr(0, host.find('.'));
}

// The toolkit's own pass over a window and its children, for the shown
// ones alone: a hidden window's deferred work (a list's layout, a show, the
// tab order) waits until it is shown, when this pass reaches it again.
bool reposo_ventana(wxWindow* ventana, wxIdleEvent& evento)
{
    if (!ventana->IsShown())
        return false;
    ventana->OnInternalIdle();
    bool mas = false;
    if (ventana->HasExtraStyle(wxWS_EX_PROCESS_IDLE)) {
        evento.SetEventObject(ventana);
        ventana->HandleWindowEvent(evento);
        mas = evento.MoreRequested();
    }
    for (wxWindow* hijo : ventana->GetChildren())
        mas = reposo_ventana(hijo, evento) || mas;
    return mas;
}

} // namespace

wxAppConsole* CrearAplicacion()
{
    wxAppConsole::CheckBuildOptions(WX_BUILD_OPTIONS_SIGNATURE, "voip_pralix");
    return new TAplicacion;
}

TAplicacion& wxGetApp()
{
    return *static_cast<TAplicacion*>(wxApp::GetInstance());
}

bool TAplicacion::OnInit()
{
    // A send to a peer that has gone must fail, not kill the process.
    signal(SIGPIPE, SIG_IGN);
    delete wxLog::SetActiveTarget(new TLogToolkit);

    // The configuration is read before anything uses it, so that its faults
    // reach the terminal now and the daily log once the window names it.
    for (const auto& f : servicio_fallos())
        fprintf(stderr, "voip_pralix: %s\n", f.c_str());

    auto* guardia = new TSolito(ID_HILO_SOLITO, kNombreApp);
    if (guardia->comprobar() == 0) {
        // Another instance runs and has been woken; the guard never ran.
        delete guardia;
        return false;
    }
    solito = guardia;

    // Set before anything is built, so that a signal during the start-up
    // ends it in order instead of killing a half-built program.
    for (int senal : {SIGTERM, SIGINT, SIGHUP})
        SetSignalHandler(senal, al_recibir_fin);

    fich_solito = solito->dame_nombre_fichero();

    // Only the running instance clears what a killed write left: a second
    // start has ended above, before it could take a write in progress.
    logins_quita_restos();
    config_quita_restos(GetPreferencesPath());
    // A finished update's folder, once the new version is the one running.
    actualizador_quita_restos();
    web_quita_restos();
    quitarRestosFotos();
    quitarRestosRespuestas();

    timer_solito = new wxTimer(this, ID_TIMER_SOLITO);

    // No window of ours handles idle or update-UI events: sent to all, they
    // would walk the window's hundreds of controls after every wake-up.
    wxIdleEvent::SetMode(wxIDLE_PROCESS_SPECIFIED);
    wxUpdateUIEvent::SetMode(wxUPDATE_UI_PROCESS_SPECIFIED);

    wxImage::AddHandler(new wxPNGHandler);
    wxImage::AddHandler(new wxJPEGHandler);
    wxImage::AddHandler(new wxICOHandler);

    xmlInitParser();

    wxString manda = normalizado(GetPreferencesPath(), kFicheroManda);
    if (!wxFileName::FileExists(manda))
        manda = normalizado(GetExecutablePath(), kFicheroManda);
    if (wxFileName::FileExists(manda)) {
        const TServicio& s = servicio();
        comprueba_clave_soporte(s.soporte_reto.c_str(), s.soporte_respuesta.c_str());
        char mac[32];
        snprintf(mac, sizeof mac, "%s", dame_mac());
        if (mac[0])
            pon_mac_log(mac);
        escribe_log("%s - %s (MANDA_PRINTF_DESDE_INICIO)\n", primera_etiqueta(s.servidor_soporte).c_str(),
                    static_cast<const char*>(GetAppName().utf8_str()));
        escribe_log("Version = %s\n", kVersion);
        escribe_log("GetExecutablePath() = %s\n", static_cast<const char*>(GetExecutablePath().utf8_str()));
        escribe_log("GetResourcesPath() = %s\n", static_cast<const char*>(GetResourcesPath().utf8_str()));
        escribe_log("GetPreferencesPath() = %s\n", static_cast<const char*>(GetPreferencesPath().utf8_str()));
    }

    // Its version check and what waits for it (a refused required update,
    // the automatic sign-in) come once the main loop runs.
    principal = new TPrincipal(nullptr);

    destino_solito = std::make_shared<TDestinoSolito>();
    destino_solito->Poner(principal);
    ArrancaSolito(solito);

    timer_solito->Start(kPeriodoSolito);

    llamada_externa = new TExternalCall();
    llamada_externa_del_proceso = llamada_externa;
    llamada_externa->PonerPrincipal(principal);

    Bind(wxEVT_TIMER, &TAplicacion::OnRevisarSolito, this, ID_TIMER_SOLITO);
    if (fin_pedido_al_arrancar)
        CallAfter([this] { SalirPorSenal(); });
    return true;
}

void TAplicacion::SalirPorSenal()
{
    // A second signal while the end runs only ends what opened since.
    if (principal && !salida_por_senal) {
        salida_por_senal = true;
        principal->SalirEnOrden("senal");
    } else {
        TerminarPrograma();
    }
}

void TAplicacion::ArrancaSolito(TSolito* nuevo)
{
    nuevo->PonerPrincipal(destino_solito);
    if (nuevo->Run() != wxTHREAD_NO_ERROR) {
        escribe_log("[TAplicacion] no se pudo arrancar el hilo de solito\n");
        delete nuevo;
        if (solito == nuevo)
            solito = nullptr;
    }
}

void TAplicacion::OnRevisarSolito(wxTimerEvent&)
{
    escribe_log("[TAplicacion] OnRevisarSolito\n");
    if (wxFileName::FileExists(fich_solito))
        return;
    escribe_log("[TAplicacion::OnRevisarSolito] no existe fich_solito, asi que rearrancamos solito\n");
    solito = new TSolito(ID_HILO_SOLITO, kNombreApp);
    fich_solito = solito->dame_nombre_fichero();
    ArrancaSolito(solito);
}

bool TAplicacion::ProcessIdle()
{
    // After every wake-up, the tick's too. The hidden dialogs, forms and
    // pages hold most of the program's windows: walking them all cost more
    // than the tick itself.
    bool mas = wxAppConsole::ProcessIdle();
    wxIdleEvent evento;
    for (wxWindow* ventana : wxTopLevelWindows)
        if (!wxPendingDelete.Member(ventana))
            mas = reposo_ventana(ventana, evento) || mas;
    wxUpdateUIEvent::ResetUpdateTime();
    return mas;
}

int TAplicacion::OnExit()
{
    escribe_log("\n\nxxx TAplicacion::OnExit xxx\n\n");
    delete timer_solito;
    timer_solito = nullptr;

    if (wxFileName::FileExists(fich_solito)) {
        int puerto = 0;
        if (TSolito::terminar_hilo(fich_solito, &puerto) == 0 && destino_solito &&
            !destino_solito->EsperarFin(puerto, kEsperaFinSolito))
            escribe_log("[TAplicacion] el hilo de solito no termino a tiempo\n");
    }
    // No guard may post to the window once it is gone.
    if (destino_solito)
        destino_solito->Quitar();
    delete principal;
    principal = nullptr;

    xmlCleanupParser();
    curl_global_cleanup();
    return 0;
}
