// The contacts module off: no panels and no pickers, so callers are named
// and pictured only by what the call brings. The real variant,
// principal_contactos.cpp, takes this file's place when it exists.
#include "principal/principal.h"

void TPrincipal::CrearContactos()
{
}

void TPrincipal::BorrarContactos()
{
    for (int n = 1; n <= NUM_USUARIOS; n++) {
        paneles_contactos[n] = nullptr;
        selectores_contactos[n] = nullptr;
    }
}

bool TPrincipal::FotoContacto(int, const char*, wxString& ruta)
{
    ruta.clear();
    return false;
}

bool TPrincipal::TienePanelContactos(int)
{
    return false;
}

wxString TPrincipal::DameNombreTelefono(int, const char*)
{
    return wxString();
}

int TPrincipal::ContarContactosOutlook(int, const char*)
{
    return 0;
}

wxString TPrincipal::DameNombreContactoOutlook(int, const char*, int)
{
    return wxString();
}

void TPrincipal::AbrirContactoOutlook(int, const char*, int)
{
}
