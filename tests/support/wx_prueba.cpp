#include "tests/support/wx_prueba.h"

#include <wx/app.h>
#include <wx/window.h>

#include <chrono>
#include <thread>

void Pump(int ms)
{
    auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        if (wxTheApp) {
            wxTheApp->Yield(true);
            // Destroyed top-level windows are deleted here, as the main loop's idle time would.
            wxTheApp->ProcessIdle();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < fin);
}

bool Click(wxWindow* w, wxEventType tipo)
{
    wxCommandEvent evento(tipo, w->GetId());
    evento.SetEventObject(w);
    return w->HandleWindowEvent(evento);
}
