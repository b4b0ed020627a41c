// The real application object, started in this process under Xvfb with a
// private HOME, for what only it can show without waiting five minutes.
#include "app/aplicacion.h"
#include "base/rutas.h"
#include "tests/support/aserto_wx.h"
#include "tests/support/home_temporal.h"
#include "tests/support/proceso.h"
#include "tests/support/cliente_tcp.h"

#include <gtest/gtest.h>
#include <wx/init.h>

#include <cstring>
#include <filesystem>

namespace {

std::string fichero_puerto()
{
    return std::string(GetPreferencesPath().utf8_str()) + "voip_pralix.puerto";
}

TEST(Aplicacion, SinFicheroDePuertoArrancaOtraGuardia)
{
    const std::string fichero = fichero_puerto();
    ASSERT_TRUE(espera_que([&] { return prueba_tcp::acepta(prueba_tcp::puerto_de_fichero(fichero)); }, 30000));
    const int viejo = prueba_tcp::puerto_de_fichero(fichero);

    std::filesystem::remove(fichero);
    wxTimer reloj;
    wxTimerEvent e(reloj);
    wxGetApp().OnRevisarSolito(e);
    EXPECT_TRUE(espera_que([&] { return prueba_tcp::acepta(prueba_tcp::puerto_de_fichero(fichero)); }, 30000));
    EXPECT_NE(prueba_tcp::puerto_de_fichero(fichero), viejo);
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();

    THomeTemporal home;
    home.VersionCerrada();
    // Seen before: the first start's headset advice would wait for a click.
    home.Escribe(home.Preferencias() + "info_auriculares_mostrada.dat", "\n");
    wxApp::SetInitializerFunction(CrearAplicacion);
    if (!wxEntryStart(argc, argv))
        return 1;
    pon_aserto_wx_que_falla();
    if (!wxTheApp->CallOnInit()) {
        fprintf(stderr, "the application did not start\n");
        return 1;
    }
    int r = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return r;
}
