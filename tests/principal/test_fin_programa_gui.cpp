// The end of the program with a native box open: GTK runs such a box in a
// loop of its own, which the end must answer too.
#include "principal/fin_programa.h"

#include "layouts/caja_mensaje.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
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

// Two of the program's boxes, the second opened inside the first's loop (as
// one queued by CallAfter opens while another is up), the end from inside the
// second and a third box queued for after it. GTK ends only its innermost
// loop: the first box, ended from inside the second's loop, would stay
// running, hidden, and hold the end.
TEST(FinPrograma, CajasUnaDentroDeOtraAcabanConElFin)
{
    VigilarDialogosModales();
    TCajaMensajeGenerica fuera(nullptr, "primera", "Error"), dentro(nullptr, "segunda", "Error"),
        despues(nullptr, "tercera", "Error");
    int abiertas = -1, r_dentro = -1, r_despues = -1;
    bool rescatada = false, vista_despues = false;
    // Only the bound of a first box that never returns: its loop is ended by hand.
    wxTimer rescate;
    rescate.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        rescatada = true;
        wxEventLoopBase::GetActive()->Exit(wxID_ABORT);
    });
    wxTheApp->CallAfter([&] {
        wxTheApp->CallAfter([&] {
            abiertas = DialogosModalesAbiertos();
            wxTheApp->CallAfter([&] {
                despues.Bind(wxEVT_SHOW, [&](wxShowEvent& e) { vista_despues = vista_despues || e.IsShown(); });
                r_despues = despues.ShowModal();
            });
            TerminarPrograma();
            rescate.StartOnce(30000);
        });
        r_dentro = dentro.ShowModal();
    });
    EXPECT_EQ(fuera.ShowModal(), wxID_CANCEL);
    EXPECT_FALSE(rescatada) << "the first box stayed open after the end";
    EXPECT_EQ(r_dentro, wxID_CANCEL);
    EXPECT_EQ(abiertas, 2);
    // The queued box ran once the end was under way: it was not shown.
    EXPECT_EQ(r_despues, wxID_CANCEL);
    EXPECT_FALSE(vista_despues);
    EXPECT_EQ(DialogosModalesAbiertos(), 0);
    rescate.Stop();
    VigilarDialogosModales();
    DejarDeVigilarDialogosModales();
}

} // namespace
