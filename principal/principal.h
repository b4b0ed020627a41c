// The main window. For now it offers what the application shell relies on:
// the wake-up from a second start, dialling for local programs, hiding behind
// the tray icon and the orderly exit.
#pragma once
#include "base/llamador.h"

#include <wx/frame.h>

class TSystray;

class TPrincipal : public wxFrame, public ILlamador {
public:
    enum { ID_HILO_SOLITO = 15485 };

    explicit TPrincipal(wxWindow* parent = nullptr);
    ~TPrincipal() override;

    void OnThreadSolito(wxCommandEvent& event);
    void Llamar(const char* numero) override;
    void Salir();

private:
    void OnClose(wxCloseEvent& event);
    void OnIconize(wxIconizeEvent& event);
    void OcultarEnBandeja();

    TSystray* systray = nullptr;
};
