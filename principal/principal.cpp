#include "principal/principal.h"

#include "base/log.h"
#include "base/logins.h"
#include "base/rutas.h"
#include "principal/systray.h"

#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/filename.h>
#include <wx/icon.h>
#include <wx/log.h>

#include <cstring>

TPrincipal::TPrincipal(wxWindow* parent) : wxFrame(parent, wxID_ANY, "voip_pralix")
{
    wxString debug = GetExecutablePath() + "DEBUG";
    if (wxFileName::FileExists(debug)) {
        wxScopedCharBuffer ruta = debug.utf8_str();
        if (strlen(ruta) < sizeof nombre_base_log)
            pon_nombre_base_log(ruta);
        else
            printf("TPrincipal: la ruta de DEBUG es demasiado larga para el log\n");
    }
    pon_mac_log(dame_mac());

    systray = new TSystray(this);
    Bind(wxEVT_COMMAND_ENTER, &TPrincipal::OnThreadSolito, this, ID_HILO_SOLITO);
    Bind(wxEVT_CLOSE_WINDOW, &TPrincipal::OnClose, this);
    Bind(wxEVT_ICONIZE, &TPrincipal::OnIconize, this);

    {
        TLogins logins;
        escribe_log("\nTPrincipal: %d cuentas guardadas", logins.cuantos);
    }
    Show();
}

TPrincipal::~TPrincipal()
{
    delete systray;
}

void TPrincipal::OnThreadSolito(wxCommandEvent& event)
{
    escribe_log("TPrincipal::OnThreadSolito()\n");
    if (event.GetInt() != 1)
        return;
    escribe_log("Levantamos la GUI...\n");
    if (systray->IsIconInstalled())
        systray->RemoveIcon();
    Iconize(false);
    Show();
    SetFocus();
    Raise();
}

void TPrincipal::Llamar(const char* numero)
{
    escribe_log("\nLlamar: %s", numero);
}

void TPrincipal::Salir()
{
    escribe_log("\nTPrincipal::Salir()");
    if (wxFileName::FileExists(GetPreferencesPath() + "borrar_registro_al_salir.dat")) {
        escribe_log("\nborramos el registro al salir");
        TLogins logins;
        logins.Borrar();
    }
    wxTheApp->ExitMainLoop();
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
        wxIcon icono;
        icono.LoadFile(GetResourcesPath() + "icons/voip.ico", wxBITMAP_TYPE_ICO);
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
    if (!event.IsIconized() || !wxTaskBarIcon::IsAvailable())
        return;
    OcultarEnBandeja();
}
