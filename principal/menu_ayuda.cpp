// The help menu: the service's web pages in the desktop's browser, the
// computer's addresses, the headset advice, how to start with the desktop,
// and the support entry.
#include "base/log.h"
#include "base/rutas.h"
#include "base/servicio.h"
#include "principal/dialogo_soporte.h"
#include "principal/dialogos.h"
#include "principal/lineas.h"
#include "principal/principal.h"
#include "principal/reglas.h"
#include "settings/configuracion.h"
#include "sip/funciones_sip.h"

#include <wx/stdpaths.h>

#include <string>

namespace {

// The brand of each account's last registration (1 to 3).
void marcas(IMotorTelefonia& motor, int cual[4])
{
    // Element 0 belongs to no account, but the whole array goes to the address builders, so it is
    // set rather than left indeterminate.
    cual[0] = 0;
    for (int n = 1; n <= NUM_USUARIOS; n++)
        cual[n] = motor.fs_dame_cual(n);
}

} // namespace

// The brands are asked from the engine on each click and not kept, so the page follows the
// accounts' registrations as they stand at that moment.
void TPrincipal::OnWiki(wxCommandEvent&)
{
    escribe_log("\nOnWiki");
    int cual[4];
    marcas(*motor, cual);
    const std::string url = DireccionWiki(cual);
    escribe_log("\nurl = %s", url.c_str());
    navegador->Abrir(url);
}

void TPrincipal::OnWikiApi(wxCommandEvent&)
{
    escribe_log("\nOnWikiApi");
    int cual[4];
    marcas(*motor, cual);
    const std::string url = DireccionWikiApi(cual);
    escribe_log("\nurl = %s", url.c_str());
    navegador->Abrir(url);
}

void TPrincipal::OnSocial(wxCommandEvent&)
{
    escribe_log("\nOnSocial");
    // Counted afresh from registrado_ok, then stored in the control object as well as sent with
    // the address, so both hold the same figure. With accounts 1 and 3 registered it is 2.
    int registrados = 0;
    for (int n = 1; n <= NUM_USUARIOS; n++)
        if (registrado_ok[n])
            registrados++;
    control->usuarios_registrados = registrados;
    // The name sent is that of account 1, whichever accounts are registered; it is empty when that
    // row is unused.
    const std::string url = DireccionComentarios(registrados, usuario_voip[1], motor->zMAC(),
                                                 std::string(GetSistemaOperativo().utf8_str()));
    escribe_log("\nurl = %s", url.c_str());
    navegador->Abrir(url);
}

void TPrincipal::OnVerMAC(wxCommandEvent&)
{
    escribe_log("\nOnVerMAC");
    const wxString texto = wxString::Format("IP privada: %s\nMAC: %s\n", wxString::FromUTF8(motor->zIP()),
                                            wxString::FromUTF8(motor->zMAC()));
    MostrarMensaje("Su direcciones IP y MAC", texto, TBotonesMensaje::ok, TRespuestaMensaje::ok);
}

void TPrincipal::OnAuriculares(wxCommandEvent&)
{
    escribe_log("\nOnAuriculares");
    // DameInstancia can give null, and then the click does nothing.
    if (TAuriculares* aviso = TAuriculares::DameInstancia(this, motor.get()))
        aviso->Mostrar(true);
}

void TPrincipal::OnArranqueInicio(wxCommandEvent&)
{
    escribe_log("\nOnArranqueInicio");
    // Advice only: the desktop's own start-up list is the user's to change.
    const wxString programa = wxStandardPaths::Get().GetExecutablePath();
    // The path is joined to the text and not passed through a format, so a percent sign in a
    // folder name shows as it is.
    MostrarMensaje(wxString::FromUTF8("Atención"),
                   wxString::FromUTF8("Abra las aplicaciones de inicio de su escritorio y añada este programa: ") +
                       programa + ".",
                   TBotonesMensaje::ok, TRespuestaMensaje::ok);
}

// The dialog's answer picks the action: wxID_OK writes the program's version and folders to the
// log, ID_SOPORTE_ESPECIAL switches the test server, and any other answer changes nothing.
void TPrincipal::OnSoporte(wxCommandEvent&)
{
    escribe_log("\nOnSoporte");
    TDialogSoporte* soporte = TDialogSoporte::DameInstancia(this);
    if (!soporte)
        return;
    switch (soporte->Mostrar()) {
    case wxID_OK: {
        // Read by the support server while the remote log is on.
        auto ruta = [](const char* nombre, const wxString& carpeta) {
            // The buffer made by utf8_str() lives until the end of this statement, long enough for
            // the call; a pointer kept in a variable for later would dangle.
            escribe_log("%s = %s\n", nombre, static_cast<const char*>(carpeta.utf8_str()));
        };
        escribe_log("Datos:\n");
        escribe_log("Version = %s\n", VERSION_PRALIX);
        ruta("GetExecutablePath()", GetExecutablePath());
        ruta("GetResourcesPath()", GetResourcesPath());
        ruta("GetPreferencesPath()", GetPreferencesPath());
        ruta("GetContactosPath()", GetContactosPath());
        ruta("GetTempPath()", GetTempPath());
        break;
    }
    case ID_SOPORTE_ESPECIAL:
        escribe_log("\nSoporte: cambiamos al servidor de pruebas %s o lo quitamos",
                    servicio().servidor_sip_pruebas.c_str());
        if (configuracion) {
            // A toggle: choosing the entry once sets the test server, choosing it again removes
            // it.
            if (configuracion->HayServidorPruebas())
                configuracion->QuitarServidorPruebas();
            else
                configuracion->PonerServidorPruebas();
        }
        // Outside the test above, so the accounts register again even when there is no settings
        // object and the server did not change.
        Registrar();
        break;
    default:
        break;
    }
}
