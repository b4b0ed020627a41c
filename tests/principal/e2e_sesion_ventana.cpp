// The real main window over the real stack and engine against the local
// service: signing in from the sign-in page, the fixed RTP ports, the menu
// exit's order on the wire, and a change of SIP server in the settings.
#include "settings/configuracion.h"
#include "tests/principal/telefono_ventana_prueba.h"
#include "tests/support/texto_prueba.h"

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

class SesionE2E : public TTelefonoVentana {
protected:
    // The REGISTERs the service received, with their Expires.
    std::vector<std::string> Expires(const std::string& usuario)
    {
        std::vector<std::string> r;
        for (const auto& m : Recibidos("REGISTER", usuario))
            r.push_back(Cabecera(m, "Expires"));
        return r;
    }
};

TEST_F(SesionE2E, UnaFilaSeRegistra)
{
    Construye();
    Filas({{"600111111@brisanter", "clave1"}});
    principal->notebookPrincipal->SetSelection(4);
    Captura("registro_antes.png");
    Registra();
    EXPECT_EQ(principal->usuario1->GetValue(), "600111111");
    ASSERT_TRUE(Registrado("600111111")) << servicio.Salida();
    ASSERT_TRUE(espera_hasta([&] { return registrado_ok[1] == 1; }, 5000));
    EXPECT_TRUE(espera_hasta(
        [&] { return principal->barraEstado->GetStatusText(0) == wxString::FromUTF8("Registrado con éxito"); }, 3000));
    EXPECT_EQ(principal->GetTitle(), "Voip Pralix (600111111)");
    EXPECT_TRUE(principal->notebookPrincipal->GetPage(0)->IsEnabled());
    for (int n = 1; n <= 3; n++)
        EXPECT_EQ(lineas[n].estado, TEL_DISPONIBLE) << n;
    Captura("registro_despues.png");
    principal->notebookPrincipal->SetSelection(4);
    Captura("registro_pagina_despues.png");
    EXPECT_TRUE(fs::exists(home.Preferencias() + "login.dat"));
}

// A registrar that grants 30 s is asked again every 27 s: each renewal
// leaves the page shown, a picked line with its dial tone, a half-typed
// number and login.dat alone.
TEST_F(SesionE2E, RenovacionesNoTocanLoDelUsuario)
{
    const std::string usuario = kCuentasE2E[0].usuario;
    Variante(usuario, "concede", {{"segundos", 30}});
    EntraCon(usuario);
    ASSERT_FALSE(HasFatalFailure());
    const std::string login = home.Preferencias() + "login.dat";
    ASSERT_TRUE(fs::exists(login));
    const std::string guardado = lee_fichero(login);
    const auto escrito = fs::last_write_time(login);

    PulsaLinea(2);
    ASSERT_EQ(lineas[2].estado, TEL_SELECCIONADA);
    Marca("6001");
    ASSERT_EQ(principal->DameNumero(), "6001");
    principal->notebookPrincipal->SetSelection(2);
    const size_t lecturas = cuenta_apariciones(Log(), "LeerContactos(nuser=1");
    for (size_t i = 1; i <= 2; i++) {
        SCOPED_TRACE(i);
        reloj.Avanza(28 * 1000);
        ASSERT_TRUE(Hasta([&] { return cuenta_apariciones(Log(), "Renovado el registro") >= i; }))
            << servicio.Salida();
    }
    EXPECT_EQ(registrado_ok[1], 1);
    EXPECT_EQ(lineas[2].estado, TEL_SELECCIONADA);
    EXPECT_EQ(linea_activa, 2);
    EXPECT_EQ(principal->DameNumero(), "6001");
    EXPECT_EQ(principal->notebookPrincipal->GetSelection(), 2) << "no jump to the keypad";
    EXPECT_EQ(lee_fichero(login), guardado);
    EXPECT_EQ(fs::last_write_time(login), escrito) << "login.dat rewritten";
    EXPECT_EQ(cuenta_apariciones(Log(), "LeerContactos(nuser=1"), lecturas) << "web data fetched again";
}

TEST_F(SesionE2E, TresFilasDosCuentas)
{
    Construye();
    wxHyperlinkEvent e(principal->masUsuarios, principal->masUsuarios->GetId(), "");
    principal->masUsuarios->HandleWindowEvent(e);
    Filas({{"600111111", "clave1"}, {"600111111", "clave1"}, {"600333333", "clave3"}});
    Registra();
    ASSERT_TRUE(Registrado("600111111")) << servicio.Salida();
    ASSERT_TRUE(Registrado("600333333")) << servicio.Salida();
    EXPECT_EQ(usuario_voip[2][0], '\0');
    const std::string log = Log();
    EXPECT_NE(log.find("Linea 1 -> usuario 1: 600111111"), std::string::npos);
    EXPECT_NE(log.find("Linea 2 -> usuario 1: 600111111"), std::string::npos);
    EXPECT_NE(log.find("Linea 3 -> usuario 3: 600333333"), std::string::npos);

    // Row 2 as a new account, then emptied: its slot is signed in again.
    Filas({{"600111111", "clave1"}, {"600222222", "clave2"}, {"600333333", "clave3"}});
    Registra();
    ASSERT_TRUE(Registrado("600222222")) << servicio.Salida();
    Orden("sip.borra_mensajes");
    Filas({{"600111111", "clave1"}, {"", ""}, {"600333333", "clave3"}});
    Registra();
    EXPECT_TRUE(Espera(1, "REGISTER", "600222222")) << servicio.Salida();
    EXPECT_TRUE(Registrado("600222222"));
    EXPECT_STREQ(usuario_voip[2], "600222222");
}

TEST_F(SesionE2E, PuertoFijoDeLaConfiguracion)
{
    home.Escribe(home.Preferencias() + "puerto.txt", "50000\n");
    Construye();
    Filas({{"600111111", "clave1"}});
    Registra();
    ASSERT_TRUE(espera_hasta([&] { return registrado_ok[1] == 1; }, 10000)) << servicio.Salida();
    principal->Llamar("600999888");
    const json invite = DelTelefono("^INVITE ");
    ASSERT_FALSE(invite.is_null());
    std::smatch m;
    const std::string sdp = invite.value("cuerpo", "");
    ASSERT_TRUE(std::regex_search(sdp, m, std::regex("m=audio (\\d+) "))) << sdp;
    const int puerto = std::stoi(m[1]);
    EXPECT_GE(puerto, 50000);
    EXPECT_LE(puerto, 50009);
}

TEST_F(SesionE2E, SalidaDelMenuEnLlamada)
{
    Construye();
    Filas({{"600111111", "clave1"}});
    Registra();
    ASSERT_TRUE(espera_hasta([&] { return registrado_ok[1] == 1; }, 10000)) << servicio.Salida();
    const std::string callid = LlamaAlTelefono();
    ASSERT_TRUE(espera_hasta([] { return lineas[1].estado == TEL_LLAMADA_ENTRANTE; }, 10000)) << servicio.Salida();
    linea_activa = 1;
    principal->Control().OnLlamarClick();
    DelTelefono("^SIP/2.0 200 ", callid);
    Manda(callid, "ack");
    ASSERT_TRUE(espera_hasta([] { return lineas[1].estado == TEL_ESTABLECIDA_ENTRANTE; }, 10000));
    Orden("sip.borra_mensajes");

    Menu(wxID_EXIT);
    ASSERT_TRUE(Espera(1, "REGISTER")) << servicio.Salida();
    const json recibidos = Recibidos();
    std::vector<std::string> orden;
    for (const auto& r : recibidos)
        orden.push_back(r.value("primera_linea", "").substr(0, r.value("primera_linea", "").find(' ')));
    ASSERT_GE(orden.size(), 2u);
    EXPECT_EQ(orden[0], "BYE");
    EXPECT_EQ(orden[1], "REGISTER");
    EXPECT_EQ(Cabecera(recibidos[1], "Expires"), "0");
    EXPECT_TRUE(espera_hasta([&] { return Orden("sip.conexiones")["conexiones"].empty(); }, 5000))
        << "the connection closed";
    EXPECT_EQ(lineas[1].estado, TEL_DISPONIBLE);
}

TEST_F(SesionE2E, SalidaSinRegistroNoDesregistra)
{
    Variante("600111111", "403");
    Construye();
    Filas({{"600111111", "clave1"}});
    Registra();
    ASSERT_TRUE(Espera(1, "REGISTER", "600111111"));
    espera_hasta([&] { return principal->barraEstado->GetStatusText(0).Contains("403"); }, 5000);
    Menu(wxID_EXIT);
    Pump(300);
    for (const std::string& e : Expires("600111111"))
        EXPECT_NE(e, "0");
}

TEST_F(SesionE2E, OtroServidorDeLaConfiguracion)
{
    Construye();
    Filas({{"600111111", "clave1"}});
    Registra();
    ASSERT_TRUE(Registrado("600111111")) << servicio.Salida();
    // The phone's side too: a sign-in unregisters first only once it has seen the 200.
    ASSERT_TRUE(espera_hasta([] { return registrado_ok[1] == 1; }, 10000));
    const int conexion = Orden("sip.registrados")["registrados"]["600111111"]["conexion"].get<int>();
    Orden("sip.borra_mensajes");

    cajas->Deja([](wxDialog* d) { return dynamic_cast<TConfiguracion*>(d) != nullptr; });
    TConfiguracion* c = TConfiguracion::DameInstancia(principal);
    ASSERT_NE(c, nullptr);
    // The dialog's window exists once the menu opens it.
    c->CallAfter([c] {
        EXPECT_EQ(c->servidor->GetString(1), "localhost");
        c->servidor->SetSelection(1);
        wxCommandEvent aceptar(wxEVT_BUTTON, c->aceptar->GetId());
        c->aceptar->HandleWindowEvent(aceptar);
        if (c->IsModal())
            c->EndModal(wxID_CANCEL);
    });
    Menu(wxID_PREFERENCES);
    EXPECT_EQ(c->DameServidor(), "localhost");

    ASSERT_TRUE(espera_hasta(
        [&] {
            const json r = Orden("sip.registrados")["registrados"];
            return r.contains("600111111") && r["600111111"]["conexion"].get<int>() != conexion;
        },
        10000))
        << servicio.Salida();
    const std::vector<std::string> e = Expires("600111111");
    ASSERT_GE(e.size(), 2u);
    EXPECT_EQ(e[0], "0") << "unregistered first";
    EXPECT_NE(e.back(), "0");
    EXPECT_NE(Log().find("Ha cambiado el servidor a localhost"), std::string::npos);
}

} // namespace
