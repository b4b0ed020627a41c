/*
 * Alternates between testing the condition and running pending wxWidgets events on the calling
 * thread, with a 5 ms sleep between rounds.
 */
#include "tests/support/espera.h"

#include <wx/app.h>
#include <wx/evtloop.h>

#include <chrono>
#include <thread>

bool espera_hasta(const std::function<bool()>& condicion, int ms)
{
    auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condicion()) {
        // Checked after the condition, so a condition already true succeeds even with ms at 0.
        if (std::chrono::steady_clock::now() > fin)
            return false;
        if (wxTheApp) {
            wxTheApp->ProcessPendingEvents();
            if (wxEventLoopBase* bucle = wxEventLoopBase::GetActive())
                while (bucle->Pending())
                    bucle->Dispatch();
            else
                wxTheApp->Yield(true);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
