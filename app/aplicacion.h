// The application object: starts the phone as a single instance and ends it
// in order.
#pragma once
#include <wx/app.h>
#include <wx/timer.h>

#include <memory>

class TPrincipal;
class TExternalCall;
class TSolito;
class TDestinoSolito;

class TAplicacion : public wxApp {
public:
    enum { ID_HILO_SOLITO = 15485, ID_TIMER_SOLITO = 12345 };
    static constexpr int kPeriodoSolito = 300000;

    bool OnInit() override;
    int OnExit() override;
    // The toolkit's idle pass, over the windows that are shown only.
    bool ProcessIdle() override;
    void OnRevisarSolito(wxTimerEvent& event);

    // SIGTERM, SIGINT and SIGHUP once the main loop runs: the menu's exit.
    void SalirPorSenal();

private:
    void ArrancaSolito(TSolito* nuevo);

    TPrincipal* principal = nullptr;
    TExternalCall* llamada_externa = nullptr;
    TSolito* solito = nullptr;
    wxString fich_solito;
    wxTimer* timer_solito = nullptr;
    bool salida_por_senal = false;
    // Every guard posts its wake-up through this one target, which the exit
    // empties before the window is deleted.
    std::shared_ptr<TDestinoSolito> destino_solito;
};

// The factory the entry hands to the toolkit: checks that the toolkit was
// built as this program expects, then makes the one TAplicacion.
wxAppConsole* CrearAplicacion();

wxDECLARE_APP(TAplicacion);
