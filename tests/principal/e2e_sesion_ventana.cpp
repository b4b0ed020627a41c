// The real main window over the real stack and engine against the local
// service: signing in from the sign-in page (by click and by Enter), the
// renewals, a lost connection's sign-in again, the fixed RTP ports, the menu
// exit's order on the wire, and a change of SIP server in the settings.
#include "base/logins.h"
#include "settings/configuracion.h"
#include "tests/principal/telefono_ventana_prueba.h"
#include "tests/support/texto_prueba.h"

#include <wx/uiaction.h>

#include <filesystem>
#include <functional>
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
    size_t VecesEnLog(const std::string& texto) const { return cuenta_apariciones(Log(), texto); }
    // Enter pressed in a field of the sign-in page, as the user presses it.
    void EnterEn(wxTextCtrl* campo)
    {
        principal->notebookPrincipal->SetSelection(principal->notebookPrincipal->FindPage(principal->paginaRegistro));
        muestra(principal);
        campo->SetFocus();
        ASSERT_TRUE(Hasta([campo] { return wxWindow::FindFocus() == campo; }, 3000));
        wxUIActionSimulator simulador;
        simulador.Char(WXK_RETURN);
        Pump(20);
    }
    // The stored accounts, as the next start reads them.
    static std::string Guardado(int n) { return Texto(TLogins().DameUsuario(n)); }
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
    ASSERT_TRUE(espera_hasta(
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
    const std::string barra = Estado();
    Captura("renovaciones_antes.png");
    for (size_t i = 1; i <= 3; i++) {
        SCOPED_TRACE(i);
        reloj.Avanza(28 * 1000);
        ASSERT_TRUE(Hasta([&] { return cuenta_apariciones(Log(), "Renovado el registro") >= i; }))
            << servicio.Salida();
        EXPECT_EQ(Estado(), barra) << "the status bar after a renewal";
    }
    Captura("renovaciones_despues.png");
    EXPECT_EQ(registrado_ok[1], 1);
    EXPECT_EQ(lineas[2].estado, TEL_SELECCIONADA);
    EXPECT_EQ(linea_activa, 2);
    EXPECT_EQ(principal->DameNumero(), "6001");
    EXPECT_EQ(principal->notebookPrincipal->GetSelection(), 2) << "no jump to the keypad";
    EXPECT_EQ(lee_fichero(login), guardado);
    EXPECT_EQ(fs::last_write_time(login), escrito) << "login.dat rewritten";
    EXPECT_EQ(cuenta_apariciones(Log(), "LeerContactos(nuser=1"), lecturas) << "web data fetched again";
}

// Enter in a sign-in field signs in as "Registrar" does: twice in a run, and
// in a window that signed in from the stored accounts as it started.
TEST_F(SesionE2E, EnterEnLosCamposRegistraCadaVez)
{
    const std::string usuario = kCuentasE2E[0].usuario;
    EntraCon(usuario);
    ASSERT_FALSE(HasFatalFailure());
    for (const char* arranque : {"tras registrar", "con las cuentas guardadas"}) {
        SCOPED_TRACE(arranque);
        if (std::string(arranque) == "con las cuentas guardadas") {
            OtraVentana();
            Construye();
            ASSERT_TRUE(Hasta([] { return registrado_ok[1] == 1; })) << servicio.Salida();
        }
        for (wxTextCtrl* campo : {principal->usuario1, principal->password1}) {
            const size_t clics = VecesEnLog("OnRegistrarClick"), aceptados = VecesEnLog("Registro OK OK OK OK");
            EnterEn(campo);
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_TRUE(Hasta([&] { return VecesEnLog("OnRegistrarClick") > clics; }, 5000));
            ASSERT_TRUE(Hasta([&] { return VecesEnLog("Registro OK OK OK OK") > aceptados; })) << servicio.Salida();
        }
    }
}

// A lost connection signs in again with the accounts that were signed in;
// a row being typed meanwhile is neither registered nor stored.
TEST_F(SesionE2E, ConexionPerdidaGuardaLasCuentasQueEntraron)
{
    const std::string usuario = kCuentasE2E[0].usuario;
    EntraCon(usuario);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(Guardado(1), usuario);
    principal->usuario1->ChangeValue("6001");
    const size_t aceptados = VecesEnLog("Registro OK OK OK OK");
    CierraConexion(usuario);
    ASSERT_TRUE(Hasta([&] { return VecesEnLog("Registro OK OK OK OK") > aceptados; })) << servicio.Salida();
    EXPECT_STREQ(usuario_voip[1], usuario.c_str());
    EXPECT_EQ(principal->usuario1->GetValue(), "6001") << "the row stays as the user left it";
    EXPECT_EQ(Guardado(1), usuario);
    EXPECT_EQ(Texto(TLogins().DamePassword(1)), PasswordDe(usuario));

    // The next start signs in with it, and shows no box.
    OtraVentana();
    Construye();
    ASSERT_TRUE(Hasta([] { return registrado_ok[1] == 1; })) << servicio.Salida();
    EXPECT_EQ(principal->usuario1->GetValue(), usuario);
    EXPECT_TRUE(cajas->vistas.empty()) << cajas->vistas[0].titulo << ": " << cajas->vistas[0].texto;

    // "Registrar" with other rows stores them.
    const std::string otro = kCuentasE2E[2].usuario;
    Filas({{otro, PasswordDe(otro)}});
    Registra();
    ASSERT_TRUE(Hasta([&] { return registrado_ok[1] == 1 && usuario_voip[1] == otro; })) << servicio.Salida();
    ASSERT_TRUE(Hasta([&] { return Guardado(1) == otro; }));
}

// A sign-in again leaves the lines labelled as the first sign-in left them,
// with the display name, while the name is fetched again (after a lost
// connection) and when the fetch is refused as too recent (the same rows
// signed in again, then a lost connection). Another account in the slot is
// never labelled with the old one's name.
TEST_F(SesionE2E, UnaEntradaDeNuevoDejaElNombreEnLasLineas)
{
    const std::string usuario = kCuentasE2E[0].usuario, otro = kCuentasE2E[2].usuario;
    Orden("cuenta", {{"usuario", usuario}, {"nombre", "Ana García"}});
    const auto etiquetas = [this] {
        std::vector<std::string> r;
        for (wxButton* b : {principal->botonL1, principal->botonL2, principal->botonL3})
            r.push_back(Texto(b->GetLabel().AfterFirst(':').Strip(wxString::both)));
        return r;
    };
    const auto todas = [](const std::string& nombre) { return std::vector<std::string>(3, nombre); };
    const auto lecturas = [this] { return VecesEnLog("LeerNombreVoipPostCurl(nuser=1)"); };
    EntraCon(usuario);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Hasta([&] { return etiquetas() == todas("Ana García"); })) << etiquetas()[0];

    const struct {
        const char* nombre;
        std::function<void()> entra;
        bool retenida; // the name's reply held: fetched, not yet answered
    } entradas[] = {
        {"conexion perdida, nombre pedido de nuevo", [&] { CierraConexion(usuario); }, true},
        {"las mismas filas de nuevo", [&] { Registra(); }, false},
        {"conexion perdida tras ellas", [&] { CierraConexion(usuario); }, false},
    };
    for (const auto& e : entradas) {
        SCOPED_TRACE(e.nombre);
        if (e.retenida)
            Orden("web.fallo", {{"ruta", "apinombrevoip"}, {"tipo", "retraso"}, {"retenida", true}});
        const size_t aceptados = VecesEnLog("Registro OK OK OK OK"),
                     rehusados = VecesEnLog("LeerNombreVoip: hace muy poco");
        e.entra();
        ASSERT_TRUE(Hasta([&] { return VecesEnLog("Registro OK OK OK OK") > aceptados; })) << servicio.Salida();
        if (e.retenida)
            ASSERT_TRUE(Hasta([&] { return servicio.Retenidas() == 1; })) << "the name was not fetched";
        else
            ASSERT_EQ(VecesEnLog("LeerNombreVoip: hace muy poco"), rehusados + 1) << "the name was fetched";
        EXPECT_EQ(etiquetas(), todas("Ana García"));
        if (e.retenida) {
            const size_t leidos = lecturas();
            ASSERT_TRUE(servicio.Suelta());
            ASSERT_TRUE(Hasta([&] { return lecturas() > leidos; }));
            EXPECT_EQ(etiquetas(), todas("Ana García"));
        }
    }

    // An account with no display name in the slot: its own user name.
    const size_t leidos = lecturas();
    Filas({{otro, PasswordDe(otro)}});
    Registra();
    ASSERT_TRUE(Hasta([&] { return registrado_ok[1] == 1 && usuario_voip[1] == otro && lecturas() > leidos; }))
        << servicio.Salida();
    EXPECT_EQ(etiquetas(), todas(otro));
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
    ASSERT_TRUE(Espera(1, "REGISTER", "600222222")) << servicio.Salida();
    ASSERT_TRUE(Registrado("600222222"));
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
    ASSERT_TRUE(espera_hasta([&] { return Orden("sip.conexiones")["conexiones"].empty(); }, 5000))
        << "the connection closed";
    EXPECT_EQ(lineas[1].estado, TEL_DISPONIBLE);
}

// The menu exit signs every account out: each one's un-REGISTER reaches
// the service before the connection closes.
TEST_F(SesionE2E, SalidaDaDeBajaCadaCuenta)
{
    Construye();
    wxHyperlinkEvent e(principal->masUsuarios, principal->masUsuarios->GetId(), "");
    principal->masUsuarios->HandleWindowEvent(e);
    const std::vector<std::string> usuarios = {kCuentasE2E[0].usuario, kCuentasE2E[1].usuario,
                                               kCuentasE2E[2].usuario};
    Filas({{usuarios[0], PasswordDe(usuarios[0])}, {usuarios[1], PasswordDe(usuarios[1])},
           {usuarios[2], PasswordDe(usuarios[2])}});
    Registra();
    ASSERT_TRUE(Hasta([] { return registrado_ok[1] && registrado_ok[2] && registrado_ok[3]; })) << servicio.Salida();
    for (const std::string& u : usuarios)
        ASSERT_TRUE(Registrado(u)) << u;
    Orden("sip.borra_mensajes");

    Menu(wxID_EXIT);
    for (const std::string& u : usuarios) {
        ASSERT_TRUE(Espera(1, "REGISTER", u, 5000)) << u << "\n" << servicio.Salida();
        EXPECT_EQ(Expires(u), std::vector<std::string>{"0"}) << u;
    }
    ASSERT_TRUE(Hasta([&] { return Orden("sip.registrados")["registrados"].empty(); }, 5000))
        << Orden("sip.registrados").dump();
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
