/*
 * Turns the toolkit's event loop by hand, hands events straight to a window's handlers, and checks
 * that the contents of a window fit. The layout check walks down the tree of children and gathers
 * one line of text for each misfit, so a test can compare the whole result with an empty string.
 */
#include "tests/support/wx_prueba.h"

#include <wx/app.h>
#include <wx/bookctrl.h>
#include <wx/scrolwin.h>
#include <wx/window.h>

#include <chrono>
#include <thread>

void Pump(int ms)
{
    auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // At least one turn runs, even when ms is 0.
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

namespace {

std::string describe(const wxWindow* w)
{
    const wxRect r = w->GetRect();
    return wxString(w->GetClassInfo()->GetClassName()).utf8_string() + " \"" + w->GetLabel().utf8_string() + "\" at " +
           std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

} // namespace

std::string fuera_del_cliente(const wxWindow* ventana)
{
    std::string r;
    const wxRect cliente(wxPoint(0, 0), ventana->GetClientSize());
    // GTK places a book's pages by its own measure, past the client area's edge.
    const bool libro = dynamic_cast<const wxBookCtrlBase*>(ventana) != nullptr;
    for (const wxWindow* hijo : ventana->GetChildren()) {
        if (hijo->IsTopLevel() || !hijo->IsShown())
            continue;
        // In a client area 200 wide, a child at x 150 with width 60 ends at 209 and is reported.
        if (!libro && !cliente.Contains(hijo->GetRect()))
            r += describe(hijo) + " outside " + describe(ventana) + "\n";
        // A scrolled window's own place is checked above, but its content is not.
        if (!dynamic_cast<const wxScrolledWindow*>(hijo))
            r += fuera_del_cliente(hijo);
    }
    return r;
}
