// Sign-in, the accounts rows, the menu exit and the settings dialog in their
// smallest form: the window shows one row and logs the sign-in button.
#include "base/log.h"
#include "principal/principal.h"

// Showing or hiding an item of a sizer does not move the others; the Layout call closes or opens
// the gap.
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

// Whether gridUsuarios23 is shown is the only record of the folded state, so OnMasUsuariosClick
// asks here before it toggles.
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

// CrearContactosPendientes calls this right after building the panels; here it takes nothing out,
// so their pages stay in the book.
void TPrincipal::QuitarPaginasContactos()
{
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

