// The version check of each start and the update it may lead to.
//
// The check is plain HTTP and its reply is trusted only to offer an update:
// it can bring up one of the two questions below and nothing else. Accepting
// opens the updater on the HTTPS package address, and the updater installs
// only a package whose signature it verifies, so a forged reply can at most
// offer a package that then fails. The HTTP client follows no redirect,
// keeps to the request's own protocol and bounds the time; the cut of the
// reply is the check's own (LeerRespuestaVersion).
#include "base/cliente_http.h"
#include "base/log.h"
#include "base/reloj.h"
#include "base/servicio.h"
#include "principal/fin_programa.h"
#include "principal/peticion_version.h"
#include "principal/principal.h"
#include "principal/reglas.h"
#include "sip/funciones_sip.h"
#include "wx_actualizador/actualizador.h"

#include <string>

namespace {

constexpr char kRutaApiVersion[] = "/cgi-bin/brisanter2/apiversion";

} // namespace

void TPrincipal::ComprobarVersion()
{
    control->versiones_ok = true;
    // Once per start; a check still running is the one asked for.
    if (peticion_version)
        return;

    THttpPeticion p;
    p.https = false;
    p.host = servicio().servidor_version;
    p.ruta = kRutaApiVersion;
    p.campos.Anade("producto", "softphone");
    p.cabeceras.push_back("Content-type: text/plain; charset=utf-8");
    p.limite_conexion_s = kSegundosVersion;
    p.limite_total_s = kSegundosVersion;
    // The look-up and the wait run on the request's own thread, the window
    // shown and its tick running; the reply comes back as an event.
    peticion_version = std::make_unique<TPeticionVersion>(this, ID_HILO_VERSION, std::move(p));
}

void TPrincipal::OnVersionRespuesta(wxCommandEvent& event)
{
    if (!peticion_version || event.GetClientData() != peticion_version.get())
        return;
    peticion_version->Espera();
    AtenderVersion(peticion_version->Resultado(), peticion_version->Cuerpo());
    // Until here the start waits on the check: what followed it, in order.
    peticion_version.reset();
    if (arranque_tras_version) {
        arranque_tras_version = false;
        ArranqueTrasVersion();
    }
}

void TPrincipal::AtenderVersion(const THttpResultado& r, const std::string& cuerpo)
{
    // No reply, an HTTP error or a cut reply: the program runs on without a word.
    if (!r.Ok())
        return;

    TRespuestaVersion v;
    if (!LeerRespuestaVersion(cuerpo, v))
        return;

    switch (CompararVersion(v, VERSION_PRALIX)) {
    case TActualizacion::ninguna:
        return;
    case TActualizacion::ofrecida:
        escribe_log("\nAvisamos de que la version %s < version ultima %s", VERSION_PRALIX, v.ultima.c_str());
        if (MostrarMensaje(wxString::FromUTF8("Atención"),
                           wxString::FromUTF8("Hay una nueva versión de Voip Pralix. ¿Desea descargar una nueva versión?"),
                           TBotonesMensaje::si_no, TRespuestaMensaje::no) == TRespuestaMensaje::si)
            Actualizar(wxString::FromUTF8(DireccionPaquete(reloj_ahora())));
        return;
    case TActualizacion::obligatoria:
        escribe_log("\nAvisamos de que la version %s < version minima %s", VERSION_PRALIX, v.minima.c_str());
        if (MostrarMensaje(wxString::FromUTF8("Atención"),
                           wxString::FromUTF8("Esta versión de Voip Pralix es demasiado antigua. ¿Desea descargar "
                                              "una nueva versión? Si no lo hace, esta aplicación se cerrará."),
                           TBotonesMensaje::si_no, TRespuestaMensaje::si) == TRespuestaMensaje::si) {
            Actualizar(wxString::FromUTF8(DireccionPaquete(reloj_ahora())));
            return;
        }
        // The box ended by the program's end (a signal): that end is under way.
        if (TerminandoPrograma())
            return;
        // The service retires old versions: a refused update ends the program.
        control->versiones_ok = false;
        escribe_log("\nSalimos porque no quiere actualizar");
        Salir();
        return;
    }
}

void TPrincipal::Actualizar(const wxString& direccion)
{
    escribe_log("\nTPrincipal::Actualizar()");
    // A child of the window: it shows itself, and ends the program through
    // the one exit once the new version's installer has started.
    auto* actualizador = new TActualizador(this, direccion, [this] { Salir(); });
    escribe_log("\nactualizador = 0x%p", static_cast<void*>(actualizador));
}
