/*
 * Shows a bare frame, closes it and waits for its destroy event.
 */
#include "tests/support/espera.h"

#include <gtest/gtest.h>
#include <wx/frame.h>

TEST(Ventana, SeCreaMuestraYCierra)
{
    auto* f = new wxFrame(nullptr, wxID_ANY, "prueba");
    f->Show();
    EXPECT_TRUE(f->IsShown());
    bool destruida = false;
    f->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& e) {
        destruida = true;
        e.Skip();
    });
    // Closing only queues the frame for deletion once events are processed, hence the wait.
    f->Close(true);
    ASSERT_TRUE(espera_hasta([&] { return destruida; }));
}
