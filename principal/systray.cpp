/*
 * Turns tray events into two outcomes: a double click or the first menu entry brings the main
 * window back and removes the icon, and the second entry ends the program.
 */
#include "principal/systray.h"

#include "base/log.h"
#include "principal/fin_programa.h"

#include <wx/app.h>
#include <wx/menu.h>

wxBEGIN_EVENT_TABLE(TSystray, wxTaskBarIcon)
    EVT_MENU(TSystray::ID_MENU_RESTAURAR, TSystray::OnRestaurar)
    EVT_MENU(TSystray::ID_MENU_SALIR, TSystray::OnSalir)
    EVT_TASKBAR_LEFT_DCLICK(TSystray::OnDobleClic)
wxEND_EVENT_TABLE()

TSystray::TSystray(wxTopLevelWindow* principal) : principal(principal)
{
}

// wxWidgets asks for this menu each time and deletes it after use, so it must be freshly
// allocated.
wxMenu* TSystray::CreatePopupMenu()
{
    auto* menu = new wxMenu;
    menu->Append(ID_MENU_RESTAURAR, "Restaurar");
    menu->Append(ID_MENU_SALIR, "Salir");
    return menu;
}

void TSystray::Restaurar()
{
    principal->Show();
    principal->Iconize(false);
    RemoveIcon();
}

void TSystray::OnRestaurar(wxCommandEvent&)
{
    Restaurar();
}

void TSystray::OnDobleClic(wxTaskBarIconEvent&)
{
    Restaurar();
}

void TSystray::OnSalir(wxCommandEvent&)
{
    escribe_log("\nSalimos de la aplicacion (peticion del usuario, systray)");
    TerminarPrograma();
}
