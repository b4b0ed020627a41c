// The version check, the help menu and support in their smallest form: no
// version is checked and the menu entries only log.
#include "base/log.h"
#include "principal/dialogos.h"
#include "principal/principal.h"
#include "wx_actualizador/actualizador.h"

void TPrincipal::ComprobarVersion()
{
}

void TPrincipal::Actualizar(const wxString& direccion)
{
    // A child of the window: it shows itself, and ends the program through
    // the one exit once the new version's installer has started.
    new TActualizador(this, direccion, [this] { Salir(); });
}

void TPrincipal::OnSoporte(wxCommandEvent&)
{
    escribe_log("\nOnSoporte");
}

void TPrincipal::OnWiki(wxCommandEvent&)
{
    escribe_log("\nOnWiki");
}

void TPrincipal::OnWikiApi(wxCommandEvent&)
{
    escribe_log("\nOnWikiApi");
}

void TPrincipal::OnSocial(wxCommandEvent&)
{
    escribe_log("\nOnSocial");
}

void TPrincipal::OnVerMAC(wxCommandEvent&)
{
    escribe_log("\nOnVerMAC");
}

void TPrincipal::OnArranqueInicio(wxCommandEvent&)
{
    escribe_log("\nOnArranqueInicio");
}

void TPrincipal::OnAuriculares(wxCommandEvent&)
{
    escribe_log("\nOnAuriculares");
    if (TAuriculares* aviso = TAuriculares::DameInstancia(this, motor.get()))
        aviso->Mostrar(true);
}
