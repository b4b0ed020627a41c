#include "app/solito.h"

#include "tests/support/cliente_tcp.h"
#include "tests/support/espera.h"
#include "tests/support/home_temporal.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/thread.h>

#include <cstdlib>

class SolitoGui : public TPruebaConHome {};

// A second start finds the first one's guard: the first window gets the
// wake-up on the GUI thread, and the second start learns to end.
TEST_F(SolitoGui, UnSegundoArranqueDespiertaAlPrimero)
{
    auto* ventana = new wxFrame(nullptr, wxID_ANY, "primera");
    int despertares = 0;
    bool en_hilo_gui = false;
    ventana->Bind(wxEVT_COMMAND_ENTER, [&](wxCommandEvent& e) {
        despertares += e.GetInt();
        en_hilo_gui = wxThread::IsMain();
    }, 15485);
    auto destino = std::make_shared<TDestinoSolito>();
    destino->Poner(ventana);

    auto* primero = new TSolito(15485, "voip_pralix");
    EXPECT_EQ(primero->comprobar(), 1);
    wxString fichero = primero->dame_nombre_fichero();
    primero->PonerPrincipal(destino);
    ASSERT_EQ(primero->Run(), wxTHREAD_NO_ERROR);
    ASSERT_TRUE(espera_hasta([&] { return atoi(lee_fichero(std::string(fichero.utf8_str())).c_str()) > 0; }));

    auto* segundo = new TSolito(15485, "voip_pralix");
    EXPECT_EQ(segundo->comprobar(), 0);
    delete segundo;
    ASSERT_TRUE(espera_hasta([&] { return despertares == 1; }));
    EXPECT_TRUE(en_hilo_gui);

    // The application's end: stop the guard, wait for it, then the window.
    int puerto = 0;
    ASSERT_EQ(TSolito::terminar_hilo(fichero, &puerto), 0);
    ASSERT_TRUE(destino->EsperarFin(puerto, 15000));
    destino->Quitar();
    ventana->Destroy();
    EXPECT_TRUE(prueba_tcp::rechaza(puerto));
}
