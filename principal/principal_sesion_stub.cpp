// Sign-in, the accounts rows, the menu exit, the settings dialog, the
// version check and the help menu, in their smallest form: the window shows
// one row, logs the sign-in button and checks no version.
#include "base/log.h"
#include "principal/dialogos.h"
#include "principal/principal.h"
#include "wx_actualizador/actualizador.h"

void TPrincipal::UsuariosReplegados()
{
    sizerRegistro->Show(gridUsuarios23, false);
    paginaRegistro->Layout();
}

void TPrincipal::UsuariosDesplegados()
{
    sizerRegistro->Show(gridUsuarios23, true);
    paginaRegistro->Layout();
}

int TPrincipal::NumeroFilasUsuarios()
{
    return sizerRegistro->IsShown(gridUsuarios23) ? 3 : 1;
}

void TPrincipal::OnMasUsuariosClick(wxHyperlinkEvent&)
{
    escribe_log("\nOnMasUsuariosClick");
    if (NumeroFilasUsuarios() == 1)
        UsuariosDesplegados();
    else
        UsuariosReplegados();
}

void TPrincipal::OnRegistrarClick(wxCommandEvent&)
{
    escribe_log("\nOnRegistrarClick");
}

void TPrincipal::Registrar()
{
    escribe_log("\nRegistrar");
}

void TPrincipal::QuitarPaginasHistorial()
{
}

void TPrincipal::QuitarPaginasBuzon()
{
}

void TPrincipal::QuitarPaginasContactos()
{
}

void TPrincipal::ComprobarVersion()
{
}

void TPrincipal::Actualizar(const wxString& direccion)
{
    // A child of the window: it shows itself, and ends the program through
    // the one exit once the new version's installer has started.
    new TActualizador(this, direccion, [this] { Salir(); });
}

void TPrincipal::OnMenuSalir(wxCommandEvent&)
{
    escribe_log("\nOnMenuSalir");
    escribe_log("\nSalimos de la aplicacion (peticion del usuario)");
    Salir();
}

void TPrincipal::OnBorrarDatos(wxCommandEvent&)
{
    escribe_log("\nOnBorrarDatos");
}

void TPrincipal::OnBorrarCache(wxCommandEvent&)
{
    escribe_log("\nOnBorrarCache");
}

void TPrincipal::OnConfiguracion(wxCommandEvent&)
{
    escribe_log("\nOnConfiguracion");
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
