// The main window's dialogs and message boxes as a desktop user meets them,
// shown for real over the window on the 1280 x 1024 screen: each opens
// centred on the window and inside its screen, shows every control whole,
// and closes with Escape as with its close box; the boxes' buttons read in
// Spanish and a long text does not run off the screen.
#include "principal/dialogo_soporte.h"
#include "principal/dialogos.h"
#include "principal/lineas.h"
#include "tests/principal/ventana_prueba.h"
#include "tests/support/pantalla_prueba.h"

#include <wx/display.h>
#include <wx/generic/msgdlgg.h>
#include <wx/msgdlg.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

namespace {

constexpr int kSigueAbierto = 7777; // a dialog the test had to end itself

// Where a window of this size centred on the parent lands, moved inside the
// parent's screen where it would leave it.
// The message box the window shows, once it is on screen; null if none comes.
wxDialog* caja_mostrada()
{
    wxDialog* caja = nullptr;
    espera_hasta([&] {
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* d = dynamic_cast<wxGenericMessageDialog*>(w); d && d->IsShownOnScreen())
                caja = d;
        return caja != nullptr;
    });
    return caja;
}

wxRect centrado(const wxRect& ventana, const wxRect& padre, const wxRect& pantalla)
{
    wxRect r = ventana.CentreIn(padre);
    r.x = std::max(pantalla.x, std::min(r.x, pantalla.GetRight() + 1 - r.width));
    r.y = std::max(pantalla.y, std::min(r.y, pantalla.GetBottom() + 1 - r.height));
    return r;
}

class Dialogos : public TPruebaVentanaLimpia {
protected:
    void SetUp() override
    {
        TPruebaVentanaLimpia::SetUp();
        Construye();
        muestra(principal);
        pantalla = wxDisplay(principal).GetClientArea();
    }

    // Runs mostrar, which opens d as modal, with accion inside its loop; a
    // dialog accion left open ends with kSigueAbierto. mostrar's result.
    int Modal(wxDialog* d, const std::function<int()>& mostrar, const std::function<void()>& accion)
    {
        principal->CallAfter([d, accion] {
            accion();
            if (d->IsModal())
                d->EndModal(kSigueAbierto);
        });
        return mostrar();
    }

    wxRect pantalla;
};

TEST_F(Dialogos, SeAbrenCentradosSeVenEnterosYSeCierranConEscape)
{
    TAbout about(principal);
    TDialogSoporte* soporte = TDialogSoporte::DameInstancia(principal);
    TDialogNoMol* no_molestar = TDialogNoMol::DameInstancia(principal);
    TAuriculares* auriculares = TAuriculares::DameInstancia(principal, nullptr);
    TPrincipal* p = principal;
    const struct {
        const char* caso;
        wxDialog* dialogo;
        std::function<int()> mostrar;
        int cerrado; // the result of its close box
    } casos[] = {
        {"About", &about, [&about] { return about.ShowModal(); }, wxID_OK},
        {"extension chooser", dialogo_extensiones[1], [p] { return p->ElegirExtension(1); }, -1},
        {"do not disturb", no_molestar, [p] { return p->PedirMinutosNoMolestar(); }, -1},
        {"headset advice", auriculares, [auriculares] { return auriculares->Mostrar(true); }, wxID_OK},
        {"support", soporte, [soporte] { return soporte->Mostrar(); }, wxID_CANCEL},
    };
    // The window away from where the dialogs were built, and then in a
    // corner, where a centred dialog would leave the screen.
    const wxPoint lugares[] = {{620, 300}, {pantalla.GetRight() - 150, pantalla.GetBottom() - 150}};
    for (const wxPoint& lugar : lugares) {
        principal->Move(lugar);
        Pump(100);
        for (const auto& c : casos) {
            SCOPED_TRACE(std::string(c.caso) + " over the window at " + std::to_string(lugar.x) + "," +
                         std::to_string(lugar.y));
            ASSERT_NE(c.dialogo, nullptr);
            wxDialog* d = c.dialogo;
            bool cerrado = false;
            const int r = Modal(d, c.mostrar, [&] {
                ASSERT_TRUE(espera_hasta([d] { return d->IsShownOnScreen(); }, 5000));
                Pump(200);
                const wxRect rd = d->GetScreenRect();
                EXPECT_EQ(rd, centrado(rd, principal->GetScreenRect(), pantalla));
                EXPECT_TRUE(pantalla.Contains(rd));
                EXPECT_EQ(fuera_del_cliente(d), "");
                d->Raise();
                d->SetFocus();
                Pump(100);
                wxUIActionSimulator().Char(WXK_ESCAPE);
                cerrado = espera_hasta([d] { return !d->IsModal(); }, 5000);
            });
            EXPECT_TRUE(cerrado) << "Escape left it open";
            EXPECT_EQ(r, c.cerrado);
            EXPECT_FALSE(d->IsShown());
        }
    }
}

TEST_F(Dialogos, LasCajasHablanEspanolYNoSeSalenDeLaPantalla)
{
    // One sentence on one line, far wider than the screen at the box's font.
    wxString largo;
    while (largo.length() < 600)
        largo += U8("Llame al primer participante y ponga la llamada en espera. ");
    const struct {
        const char* caso;
        wxString texto;
        TBotonesMensaje botones;
        TRespuestaMensaje respuesta;
        std::vector<std::pair<int, const char*>> botones_vistos;
    } casos[] = {
        {"a notice", U8("Registrado con éxito"), TBotonesMensaje::ok, TRespuestaMensaje::ok, {{wxID_OK, "Aceptar"}}},
        {"a question", U8("¿Desea salir?"), TBotonesMensaje::si_no, TRespuestaMensaje::no,
         {{wxID_YES, "Sí"}, {wxID_NO, "No"}}},
        {"a long line", largo, TBotonesMensaje::ok, TRespuestaMensaje::ok, {{wxID_OK, "Aceptar"}}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        bool vista = false;
        principal->CallAfter([&] {
            wxDialog* caja = caja_mostrada();
            ASSERT_NE(caja, nullptr);
            vista = true;
            Pump(100);
            for (const auto& [id, texto] : c.botones_vistos) {
                wxWindow* b = caja->FindWindow(id);
                ASSERT_NE(b, nullptr) << texto;
                EXPECT_EQ(wxStripMenuCodes(b->GetLabel()).utf8_string(), texto);
            }
            const wxRect r = caja->GetScreenRect();
            EXPECT_TRUE(pantalla.Contains(r)) << r.width << "x" << r.height;
            EXPECT_EQ(fuera_del_cliente(caja), "");
            caja->EndModal(c.respuesta == TRespuestaMensaje::no ? wxID_NO : wxID_OK);
        });
        EXPECT_EQ(principal->MostrarMensaje("Atención", c.texto, c.botones, TRespuestaMensaje::si), c.respuesta);
        EXPECT_TRUE(vista);
    }
}

// A yes/no question closes as any dialog does: Escape and its close box
// (the window manager's close, which reaches the box as a close request)
// both answer "No".
TEST_F(Dialogos, LaPreguntaSiNoSeCierraConEscapeYConSuCierreDiciendoNo)
{
    const struct {
        const char* caso;
        std::function<void(wxDialog*)> cierra;
    } casos[] = {
        {"Escape", [](wxDialog* caja) {
             caja->Raise();
             caja->SetFocus();
             Pump(100);
             wxUIActionSimulator().Char(WXK_ESCAPE);
         }},
        {"close box", [](wxDialog* caja) { caja->Close(); }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        bool cerrada = false;
        principal->CallAfter([&] {
            wxDialog* caja = caja_mostrada();
            ASSERT_NE(caja, nullptr);
            c.cierra(caja);
            cerrada = espera_hasta([caja] { return !caja->IsModal(); }, 3000);
            if (!cerrada)
                caja->EndModal(wxID_CANCEL);
        });
        EXPECT_EQ(principal->MostrarMensaje(U8("Atención"), U8("¿Está seguro?"), TBotonesMensaje::si_no,
                                            TRespuestaMensaje::no),
                  TRespuestaMensaje::no);
        EXPECT_TRUE(cerrada) << "it stayed open";
    }
}

} // namespace

// The extension chooser's title reads whole in the window manager's frame:
// the dialog is as wide as the title in bold beside the frame's icon and
// buttons, each about a square of the title's height with its padding.
TEST_F(Dialogos, ElSelectorDeExtensionesMuestraSuTituloEntero)
{
    wxDialog* d = dialogo_extensiones[1];
    ASSERT_NE(d, nullptr);
    const wxFont negrita = d->GetFont().Bold();
    int ancho = 0, alto = 0;
    d->GetTextExtent(d->GetTitle(), &ancho, &alto, nullptr, nullptr, &negrita);
    constexpr int kBotonesDelMarco = 4; // its icon, iconify, maximise and close
    const int minimo = ancho + kBotonesDelMarco * (alto + 8);
    TPrincipal* p = principal;
    Modal(d, [p] { return p->ElegirExtension(1); }, [&] {
        ASSERT_TRUE(espera_hasta([d] { return d->IsShownOnScreen(); }, 5000));
        EXPECT_GE(d->GetSize().x, minimo) << d->GetTitle();
    });
}
