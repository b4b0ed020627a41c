// The real main window and the keys: typed on the keyboard, after clicks
// that disable the control they land on, on the tabs and on the history and
// voicemail pages, after a wait that switches every window off, and Enter in
// the accessible view.
#include "base/reloj.h"
#include "layouts/listas_web.h"
#include "principal/lineas.h"
#include "tests/principal/ventana_gui_prueba.h"
#include "tests/support/pantalla_prueba.h"

#include <wx/notebook.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

TEST_F(Ventana, TeclasRealesCambianElNumero)
{
    AvisoVisto();
    Construye();
    for (int n = 1; n <= 3; n++)
        lineas[n].estado = TEL_DISPONIBLE;
    principal->notebookPrincipal->SetSelection(0);
    principal->notebookPrincipal->GetPage(0)->Enable(true);
    muestra(principal);
    wxWindow* foco = principal->imagenTecla5;
    teclea(foco, "6");
    ASSERT_TRUE(espera_hasta([&] { return principal->DameNumero() == "6"; }, 3000)) << principal->DameNumero();
    teclea(foco, "#");
    ASSERT_TRUE(espera_hasta([&] { return principal->DameNumero() == "6#"; }, 3000)) << principal->DameNumero();
    teclea(foco, "*");
    ASSERT_TRUE(espera_hasta([&] { return principal->DameNumero() == "6#*"; }, 3000)) << principal->DameNumero();
    wxUIActionSimulator simulador;
    simulador.Char(WXK_BACK);
    ASSERT_TRUE(espera_hasta([&] { return principal->DameNumero() == "6#"; }, 3000)) << principal->DameNumero();
}

// Tab reaches each line button and the call and hang-up buttons (a call
// ringing: both take it): the one holding the focus shows a mark on its
// picture, the others their pictures as they are.
TEST_F(Ventana, ElBotonDeImagenConElFocoLoMarca)
{
    wxNotebook* nb = ConLaCuenta1();
    lineas_libres_de_la_cuenta_1();
    PonLinea(1, TEL_LLAMADA_ENTRANTE, "600222333");
    linea_activa = 1;
    nb->SetSelection(0);
    for (int n = 1; n <= NUM_LINEAS; n++)
        principal->HabilitarLinea(n, true);
    principal->RefrescarInterfaz();
    muestra(principal);
    wxBitmapButton* const botones[] = {principal->imagenLinea1, principal->imagenLinea2, principal->imagenLinea3,
                                       principal->imagenLlamar, principal->imagenColgar};
    // The pointer away from them: a button under it is drawn lit.
    wxUIActionSimulator simulador;
    const wxPoint fuera = principal->GetScreenRect().GetBottomRight() + wxPoint(30, 30);
    simulador.MouseMove(fuera);
    espera_hasta([&] { return wxGetMousePosition() == fuera; }, 2000);
    nb->SetFocus();
    Pump(200);
    std::vector<wxImage> sin_foco;
    for (wxBitmapButton* b : botones) {
        sin_foco.push_back(captura(b));
        ASSERT_TRUE(sin_foco.back().IsOk());
    }
    // The same picture; and a mark that shows: a quarter of the rectangle
    // round it far from what was there (GTK's own faint ring is not).
    auto igual = [](const wxImage& a, const wxImage& b) {
        return a.GetSize() == b.GetSize() &&
               std::equal(a.GetData(), a.GetData() + 3 * a.GetWidth() * a.GetHeight(), b.GetData());
    };
    auto marcada = [](const wxImage& a, const wxImage& b) {
        if (a.GetSize() != b.GetSize())
            return false;
        int vistos = 0;
        for (int i = 0; i < a.GetWidth() * a.GetHeight(); i++)
            for (int c = 0; c < 3; c++)
                if (std::abs(a.GetData()[3 * i + c] - b.GetData()[3 * i + c]) >= 96) {
                    vistos++;
                    break;
                }
        return vistos >= (a.GetWidth() + a.GetHeight()) / 2;
    };
    for (wxBitmapButton* b : botones) {
        SCOPED_TRACE("button " + std::to_string(b->GetId()) + " at " + std::to_string(b->GetPosition().x) + "," +
                     std::to_string(b->GetPosition().y));
        for (int tabs = 0; tabs < 60 && wxWindow::FindFocus() != b; tabs++) {
            wxWindow* antes = wxWindow::FindFocus();
            simulador.Char(WXK_TAB);
            espera_hasta([antes] { return wxWindow::FindFocus() != antes; }, 1000);
        }
        ASSERT_EQ(wxWindow::FindFocus(), b) << "Tab never reached it";
        // Drawn anew once GTK has handled the focus change.
        std::string marcas;
        auto mira = [&] {
            marcas.clear();
            for (size_t i = 0; i < std::size(botones); i++)
                if (botones[i] == b ? !marcada(captura(b), sin_foco[i]) : !igual(captura(botones[i]), sin_foco[i]))
                    marcas += "button " + std::to_string(botones[i]->GetId()) +
                              (botones[i] == b ? " shows no mark\n" : " shows a mark\n");
            return marcas.empty();
        };
        espera_hasta(mira, 3000);
        EXPECT_EQ(marcas, "");
    }
    lineas_libres_de_la_cuenta_1();
    linea_activa = 0;
}

// Clicks that disable the control they land on, and clicks on the tabs: the
// keys typed next still reach the phone (a digit in the number or as DTMF
// in a call, Enter dialling).
TEST_F(Ventana, LasTeclasLleganTrasCadaClic)
{
    wxNotebook* nb = ConLaCuenta1();
    nb->SetSelection(0);
    muestra(principal);

    auto en_llamada = [] {
        PonLinea(1, TEL_ESTABLECIDA_SALIENTE, "900900900");
        linea_activa = 1;
    };
    const struct {
        const char* nombre;
        std::function<void()> prepara;
        std::function<void(TPrincipal*)> clic;
        std::function<void()> despues; // before the keys; empty: nothing
        bool llamada;                  // the keys go out as DTMF
    } casos[] = {
        {"Colgar", en_llamada, [](TPrincipal* p) { ClicDeRaton(p->imagenColgar); }, {}, false},
        {"Llamar y luego en la llamada", [this] { principal->PonerNumero("900900900"); },
         [](TPrincipal* p) { ClicDeRaton(p->imagenLlamar); },
         [] {
             lineas[linea_activa].estado = TEL_ESTABLECIDA_SALIENTE;
             lineas[linea_activa].inicio = reloj_ahora();
         },
         true},
        {"Mudo", en_llamada, [](TPrincipal* p) { ClicDeRaton(p->botonSK4); }, {}, true},
        {"Espera", en_llamada, [](TPrincipal* p) { ClicDeRaton(p->botonSK3); },
         [] { lineas[1].estado = TEL_ESTABLECIDA_SALIENTE; }, true},
        {"pestana Historial", {}, [](TPrincipal* p) { ClicEnPestana(p->notebookPrincipal, 2); }, {}, false},
        {"pestana Buzon", {}, [](TPrincipal* p) { ClicEnPestana(p->notebookPrincipal, 3); }, {}, false},
    };
    wxUIActionSimulator simulador;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        lineas_libres_de_la_cuenta_1();
        linea_activa = 0;
        principal->PonerNumero("");
        principal->PonerEtiquetaSK(3, "Espera");
        principal->PonerEtiquetaSK(4, "Mudo");
        nb->SetSelection(0);
        if (c.prepara)
            c.prepara();
        principal->RefrescarInterfaz();
        Pump(50);
        const size_t marcados = motor->marcados.size();
        const size_t cortes = motor->cortes.size();
        c.clic(principal);
        // What the click does, seen before the keys.
        const std::string nombre = c.nombre;
        std::function<bool()> hecho = [&] {
            return principal->DameEtiquetaSK(3).StartsWith("-") || principal->DameEtiquetaSK(4).StartsWith("-");
        };
        if (nombre == "Colgar") {
            hecho = [&] { return motor->cortes.size() > cortes; };
        } else if (nombre.rfind("Llamar", 0) == 0) {
            hecho = [&] { return motor->marcados.size() > marcados; };
        } else if (nombre.rfind("pestana", 0) == 0) {
            hecho = [&] { return nb->GetSelection() != 0; };
        }
        ASSERT_TRUE(espera_hasta(hecho, 3000));
        if (c.despues)
            c.despues();
        principal->RefrescarInterfaz();

        motor->dtmf.clear();
        simulador.Char('5');
        if (c.llamada) {
            ASSERT_TRUE(espera_hasta([&] { return motor->dtmf == "5"; }, 3000)) << motor->dtmf;
            continue;
        }
        ASSERT_TRUE(espera_hasta([&] { return principal->DameNumero() == "5"; }, 3000)) << principal->DameNumero();
        principal->PonerNumero("");
        simulador.Text("900900901");
        ASSERT_TRUE(espera_hasta([&] { return principal->DameNumero() == "900900901"; }, 3000))
            << principal->DameNumero();
        simulador.Char(WXK_RETURN);
        ASSERT_TRUE(espera_hasta([&] { return !motor->marcados.empty() && motor->marcados.back() == "900900901"; },
                                 3000));
    }
}

// A click anywhere on the history and voicemail pages, in both views, leaves
// the keys with the phone: a tab (whose page hands the focus to its account
// chooser), a row of each list, the play icon of a voice message, the delete
// button. Digits show, Backspace takes one, Enter dials and Escape hangs up.
TEST_F(Ventana, LasTeclasLleganTrasUnClicEnLasPaginasDeHistorialYBuzon)
{
    TLlamadaHistorial llamada;
    llamada.inicio = 1717400000;
    llamada.nuser = 1;
    CopiarCampo(llamada.numero, "611555123");
    TEntradaBuzon mensaje;
    mensaje.nuser = 1;
    CopiarCampo(mensaje.fecha, "03/06/2024");
    CopiarCampo(mensaje.hora, "11:47");
    CopiarCampo(mensaje.duracion, "00:00:31");
    CopiarCampo(mensaje.llamante, "611555123");
    CopiarCampo(mensaje.fichero, "m1.mp3");
    for (const bool accesible : {false, true}) {
        SCOPED_TRACE(accesible ? "accessible view" : "picture view");
        Destruye();
        if (accesible)
            home.Escribe(Preferencia("accesibilidad.dat"), "1\n");
        wxNotebook* nb = ConLaCuenta1();
        TPrincipal* p = principal;
        // The account's pages with a call and a message, as a sign-in leaves them.
        if (accesible) {
            p->libroHistorialAcc->AddPage(p->paginas_historial_acc[1], "600111111", true);
            p->libroBuzonAcc->AddPage(p->paginas_buzon_acc[1], "600111111", true);
            p->lista_historial_acc[1]->RegistrarLlamada(llamada);
            p->lista_buzon_acc[1]->AgregarEntrada(mensaje);
        } else {
            p->libroHistorial->AddPage(p->paginas_historial[1], "600111111", true);
            p->libroBuzon->AddPage(p->paginas_buzon[1], "600111111", true);
            p->lista_historial[1]->RegistrarLlamada(llamada);
            p->lista_buzon[1]->AgregarEntrada(mensaje);
            p->lista_buzon[1]->Refresca();
        }
        muestra(p);
        wxWindow* historial = accesible ? static_cast<wxWindow*>(p->lista_historial_acc[1]) : p->lista_historial[1];
        wxWindow* buzon = accesible ? static_cast<wxWindow*>(p->lista_buzon_acc[1]) : p->lista_buzon[1];
        // A row's first line, clear of the icons at its right. A chosen row
        // of the plain lists takes Enter as its own double click (the
        // toolkit's list does that before any key handler): the choice is
        // undone, the focus stays.
        auto fila = [accesible](wxWindow* lista) {
            return [lista, accesible] {
                ClicEn(lista->GetScreenPosition() + wxPoint(30, 8));
                if (accesible) {
                    wxArrayInt filas;
                    espera_hasta([&] { return static_cast<wxListBox*>(lista)->GetSelections(filas) > 0; }, 3000);
                    static_cast<wxListBox*>(lista)->DeselectAll();
                }
            };
        };
        const struct {
            const char* nombre;
            int pestana;
            std::function<void()> clic;
        } casos[] = {
            {"pestana Historial", 2, [nb] { ClicEnPestana(nb, 2); }},
            {"fila del Historial", 2, fila(historial)},
            {"pestana Buzon", 3, [nb] { ClicEnPestana(nb, 3); }},
            {"fila del Buzon", 3, fila(buzon)},
            {"icono Escuchar", 3,
             [buzon] {
                 // The play icon is the green one of the row.
                 const wxPoint icono = PuntoDeColor(buzon, wxColour(46, 160, 67));
                 ASSERT_NE(icono, wxDefaultPosition);
                 ClicEn(icono + wxPoint(3, 3));
             }},
            // With no message chosen: nothing to ask about.
            {"Eliminar seleccionados", 3,
             [p, accesible] {
                 p->lista_buzon[1]->DeselectAll();
                 p->lista_buzon_acc[1]->DeselectAll();
                 ClicDeRaton(accesible ? p->botonEliminarAcc : p->botonEliminar);
             }},
        };
        for (const auto& c : casos) {
            if (accesible && std::string(c.nombre) == "icono Escuchar")
                continue; // the plain list has no icons
            SCOPED_TRACE(c.nombre);
            lineas_libres_de_la_cuenta_1();
            linea_activa = 0;
            p->RefrescarInterfaz();
            nb->SetSelection(c.pestana == 2 ? 0 : 2);
            Pump(50);
            if (std::string(c.nombre).rfind("pestana", 0) != 0)
                nb->SetSelection(static_cast<size_t>(c.pestana));
            Pump(100);
            c.clic();
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_TRUE(espera_hasta([&] { return nb->GetSelection() == c.pestana; }, 3000));
            // A control the click switched off has dropped the focus: the
            // window hands it on at its next idle, which a loaded machine
            // brings late.
            ASSERT_TRUE(espera_hasta(
                [] {
                    wxWindow* foco = wxWindow::FindFocus();
                    return foco && foco->IsEnabled() && foco->IsShownOnScreen();
                },
                5000))
                << "no control holds the focus";
            Pump(200);
            TeclasAlTelefono(p, motor);
        }
    }
}

// A wait that switches every window off (a child process run to its end,
// as the screen dump of the play icon's row does; a box's modal loop) gives
// the window idle time while nothing in it can take the focus: once it is
// over, the keys reach the phone on every page.
TEST_F(Ventana, LasTeclasLleganTrasUnaEsperaQueApagaLaVentana)
{
    wxNotebook* nb = ConLaCuenta1();
    muestra(principal);
    for (const int pestana : {0, 2, 3}) {
        SCOPED_TRACE(pestana);
        lineas_libres_de_la_cuenta_1();
        linea_activa = 0;
        principal->RefrescarInterfaz();
        nb->SetSelection(static_cast<size_t>(pestana));
        ASSERT_TRUE(espera_hasta(
            [] {
                wxWindow* foco = wxWindow::FindFocus();
                return foco && foco->IsEnabled() && foco->IsShownOnScreen();
            },
            5000));
        {
            const wxWindowDisabler apagadas;
            Pump(200);
        }
        Pump(200);
        TeclasAlTelefono(principal, motor);
    }
}

// In the accessible view Enter and Space press the button that has the
// focus; a ringing call is hung up by "Colgar", not answered.
TEST_F(Ventana, VistaAccesibleEnterPulsaElBotonConFoco)
{
    AvisoVisto();
    home.Escribe(Preferencia("accesibilidad.dat"), "1\n");
    Construye();
    CopiarCampo(usuario_voip[1], "600111111");
    wxNotebook* nb = principal->notebookPrincipal;
    nb->GetPage(0)->Enable(true);
    nb->SetSelection(0);
    muestra(principal);
    const struct {
        const char* nombre;
        wxButton* TPrincipal::*boton;
        int tecla;
        bool suena; // a call rings on line 1; else the button is a digit
    } casos[] = {
        {"Enter en Colgar", &TPrincipal::botonColgar, WXK_RETURN, true},
        {"Espacio en Colgar", &TPrincipal::botonColgar, WXK_SPACE, true},
        {"Enter en el 5", &TPrincipal::tecla5, WXK_RETURN, false},
    };
    wxUIActionSimulator simulador;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        lineas_libres_de_la_cuenta_1();
        linea_activa = 0;
        principal->PonerNumero("");
        if (c.suena) {
            PonLinea(1, TEL_LLAMADA_ENTRANTE, "600999888");
            linea_activa = 1;
        }
        principal->RefrescarInterfaz();
        wxButton* boton = principal->*c.boton;
        ASSERT_TRUE(boton->IsEnabled());
        boton->SetFocus();
        ASSERT_TRUE(espera_hasta([&] { return wxWindow::FindFocus() == boton; }, 2000));
        const size_t cortes = motor->cortes.size();
        SIN_DIALOGOS({
            simulador.Char(c.tecla);
            ASSERT_TRUE(espera_hasta(
                [&] { return c.suena ? motor->cortes.size() == cortes + 1 : principal->DameNumero() == "5"; }, 3000));
        });
        if (c.suena) {
            EXPECT_EQ(lineas[1].estado, TEL_DISPONIBLE) << "hung up, not answered";
        }
        EXPECT_TRUE(motor->marcados.empty());
    }
}

} // namespace
