// The tray icon behind which the main window hides.
#pragma once
#include <wx/taskbar.h>
#include <wx/toplevel.h>

// Links the tray icon's double click and menu to the main window, held by a pointer that is not
// owned, so the window must outlive this object.
class TSystray : public wxTaskBarIcon {
public:
    enum { ID_MENU_RESTAURAR = 11001, ID_MENU_SALIR = 11003 };

    explicit TSystray(wxTopLevelWindow* principal);

    wxMenu* CreatePopupMenu() override;

    void OnRestaurar(wxCommandEvent& event);
    void OnSalir(wxCommandEvent& event);

private:
    void OnDobleClic(wxTaskBarIconEvent& event);
    void Restaurar();

    wxTopLevelWindow* const principal;

    wxDECLARE_EVENT_TABLE();
};
