// The end of the program with a native box open: GTK runs such a box in a
// loop of its own, which the end must answer too.
#include "principal/fin_programa.h"

#include <gtest/gtest.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>

namespace {

// The box the toolkit opens for its own errors, shown as it shows it; the
// end comes while it is open, as a signal's would.
TEST(FinPrograma, UnaCajaNativaAbiertaAcabaConElFin)
{
    VigilarDialogosModales();
    wxMessageDialog caja(nullptr, "can't open file 'nofoto.png' (error 24)", "Voip_pralix Error",
                         wxOK | wxICON_ERROR);
    int abiertas = -1;
    wxTimer fin;
    fin.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        abiertas = DialogosModalesAbiertos();
        TerminarPrograma();
    });
    fin.StartOnce(200);
    EXPECT_EQ(caja.ShowModal(), wxID_CANCEL);
    EXPECT_EQ(abiertas, 1);
    EXPECT_TRUE(TerminandoPrograma());
    // The next test starts with no end under way.
    VigilarDialogosModales();
    DejarDeVigilarDialogosModales();
}

} // namespace
