// The real main window's sign-in, account rows, cache deletion, exit and
// settings over the scripted engine: what reaches the stack, what the
// window shows and which files stay.
#include "base/logins.h"
#include "base/rutas.h"
#include "base/servicio.h"
#include "platform/ola.h"
#include "principal/fin_programa.h"
#include "principal/lineas.h"
#include "principal/systray.h"
#include "settings/configuracion.h"
#include "tests/principal/ventana_prueba.h"
#include "tests/support/pantalla_prueba.h"
#include "tests/support/proceso.h"

#include <wx/app.h>
#include <wx/generic/msgdlgg.h>
#include <wx/hyperlink.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A box the window showed, as it was shown.
struct TCajaVista {
    wxString titulo, texto;
};

// The window's own message box answered with id.
class Caja : public wxExpectModalBase<wxGenericMessageDialog, Caja> {
public:
    // The list is borrowed: the pointer is kept, not the vector, so the caller's vector must
    // outlive the expectation. That also lets the const OnInvoked append to it.
    Caja(int id, std::vector<TCajaVista>* vistas) : id(id), vistas(vistas) {}

protected:
    int OnInvoked(wxGenericMessageDialog* d) const override
    {
        vistas->push_back({d->GetTitle(), d->GetMessage()});
        return id;
    }

private:
    int id;
    std::vector<TCajaVista>* vistas;
};

// A native box of the settings dialog, answered with OK.
class CajaNativa : public wxExpectModalBase<wxMessageDialog, CajaNativa> {
protected:
    // Unlike Caja it records nothing, so a test can't tell from it which native box was shown or
    // whether there was one.
    int OnInvoked(wxMessageDialog*) const override { return wxID_OK; }
};

// Looks the item up by its label, so the tests need no id constants. The label has to match the
// menu's text; with no match FindMenuItem gives wxNOT_FOUND and the event sent with it would reach
// no menu handler.
int IdMenu(TPrincipal* p, const char* item)
{
    return p->GetMenuBar()->FindMenuItem(wxString::FromUTF8("&Opciones"), wxString::FromUTF8(item));
}

// The handler runs inside ProcessWindowEvent, so its effects can be checked as soon as this
// returns. If the handler opens a modal dialog, this call blocks until that dialog ends.
void Menu(TPrincipal* p, int id)
{
    wxCommandEvent e(wxEVT_MENU, id);
    e.SetEventObject(p);
    p->ProcessWindowEvent(e);
}

// Each test builds the window itself with Construye, after writing the preference files it needs,
// because several of them check what the window does with those files at start.
class Sesion : public TPruebaVentana {
protected:
    void SetUp() override
    {
        TPruebaVentana::SetUp();
        AvisoVisto();
    }

    // Writes the fields of all three rows, including those hidden at the moment. Rows past the end
    // of filas are emptied: with one pair, rows 2 and 3 become blank.
    void Filas(const std::vector<std::pair<const char*, const char*>>& filas)
    {
        wxTextCtrl* u[] = {principal->usuario1, principal->usuario2, principal->usuario3};
        wxTextCtrl* p[] = {principal->password1, principal->password2, principal->password3};
        for (size_t i = 0; i < 3; i++) {
            // ChangeValue sends no text event, where SetValue would, so filling the rows sets off
            // no handler of the window.
            u[i]->ChangeValue(i < filas.size() ? wxString::FromUTF8(filas[i].first) : wxString());
            p[i]->ChangeValue(i < filas.size() ? wxString::FromUTF8(filas[i].second) : wxString());
        }
    }

    // "Registrar" pressed; the boxes it showed, each answered OK.
    std::vector<TCajaVista> Registra()
    {
        // The expectation is optional, so a sign-in without a box passes and gives an empty list.
        // Only one box is expected: a second one would fail the test. Callers tell success from
        // refusal by whether the list is empty.
        std::vector<TCajaVista> cajas;
        wxTEST_DIALOG(Click(principal->botonRegistrar), Caja(wxID_OK, &cajas).Optional());
        return cajas;
    }

    // The connection lost (-19): the tick signs in again.
    void PierdeLaConexion()
    {
        // The loss is scripted: this result is queued in the engine and the next Tick takes it.
        // Pump then runs the event loop for a moment, so that work the tick left queued is done
        // before the caller counts the sign-ins.
        TTickSip perdida;
        perdida.recibido = -19;
        perdida.accion = TAccionSip::reentra;
        motor->ticks.push_back(perdida);
        SIN_DIALOGOS({
            principal->Control().Tick();
            Pump(100);
        });
    }

    // The link is a toggle between one and three rows, so calling it twice comes back to the
    // start. Tests that need a given number of rows compare NumeroFilasUsuarios first.
    void Enlace()
    {
        wxHyperlinkEvent e(principal->masUsuarios, principal->masUsuarios->GetId(), "");
        principal->masUsuarios->HandleWindowEvent(e);
    }

    // Gives the minimum heights of five sizer items picked by position. The positions depend on
    // the order in which the window fills the sizer: an item inserted there shifts them and the
    // indexes must follow.
    std::vector<int> Espaciadores() const
    {
        std::vector<int> r;
        for (size_t i : {0, 3, 5, 7, 9})
            r.push_back(principal->sizerRegistro->GetItem(i)->GetMinSize().GetHeight());
        return r;
    }

    std::string Logins() const { return Preferencia("login.dat"); }
    // Stores a single account, user 1, with the other two empty. A window built afterwards signs
    // in by itself from this file, so such tests begin with one entry in motor->entradas. The
    // ASSERT only leaves this helper; the calling test goes on.
    void GuardaLogins() const
    {
        const wxString u[3] = {"600111111", "", ""}, p[3] = {"clave1", "", ""};
        TLogins().Guardar(u, p);
        ASSERT_TRUE(fs::exists(Logins()));
    }

    // The settings dialog from the menu, changed by cambia inside its modal
    // loop and then closed by the button boton gives.
    void Configura(const std::function<void(TConfiguracion&)>& cambia,
                   wxButton* VConfiguracion::*boton = &VConfiguracion::aceptar)
    {
        // The same instance is used for the whole life of the window, so the pointer stays good
        // for the queued call below.
        TConfiguracion* c = TConfiguracion::DameInstancia(principal);
        ASSERT_NE(c, nullptr);
        // Queued before the menu event is sent, because Menu doesn't return until the dialog
        // closes. The dialog's own modal loop then runs the call, with the controls already built.
        // The lambda copies cambia and boton, so it doesn't depend on this function's arguments.
        c->CallAfter([c, cambia, boton] {
            cambia(*c);
            // Up to two native boxes may follow the button, and neither is required, so the same
            // helper serves changes that bring up a message and those that don't.
            wxTEST_DIALOG(Click(c->*boton), CajaNativa().Optional(), CajaNativa().Optional());
            // If the button left the dialog open, the modal loop would go on and the test would
            // hang. Ending it by hand lets the checks after Configura run and fail normally.
            if (c->IsModal())
                c->EndModal(wxID_CANCEL);
        });
        Menu(principal, wxID_PREFERENCES);
    }
};

TEST_F(Sesion, FilasDeUsuarios)
{
    Construye();
    EXPECT_EQ(principal->NumeroFilasUsuarios(), 1);
    // With one row the five spacers are 20 high; with three rows, as checked below, four shrink to
    // 0 and the middle one to 5, making room for the extra fields.
    EXPECT_EQ(Espaciadores(), (std::vector<int>{20, 20, 20, 20, 20}));
    // Typed while row 2 is still hidden, then followed through one showing and one hiding to the
    // last check of the test.
    principal->usuario2->ChangeValue("600222222");

    Enlace();
    EXPECT_EQ(principal->NumeroFilasUsuarios(), 3);
    EXPECT_TRUE(principal->usuario3->IsShown());
    EXPECT_EQ(principal->masUsuarios->GetLabel(), "Menos usuarios");
    EXPECT_EQ(principal->textoUsuario1->GetLabel(), "Usuario 1:");
    EXPECT_EQ(principal->textoUsuario3->GetLabel(), "Usuario 3:");
    EXPECT_EQ(principal->textoPassword2->GetLabel(), wxString::FromUTF8("Contraseña 2:"));
    EXPECT_EQ(Espaciadores(), (std::vector<int>{0, 0, 5, 0, 0}));

    Enlace();
    EXPECT_EQ(principal->NumeroFilasUsuarios(), 1);
    EXPECT_FALSE(principal->usuario2->IsShown());
    EXPECT_EQ(principal->masUsuarios->GetLabel(), wxString::FromUTF8("Más usuarios"));
    EXPECT_EQ(principal->textoUsuario1->GetLabel(), "Usuario:");
    EXPECT_EQ(principal->textoPassword1->GetLabel(), wxString::FromUTF8("Contraseña:"));
    EXPECT_EQ(Espaciadores(), (std::vector<int>{20, 20, 20, 20, 20}));
    EXPECT_EQ(principal->usuario2->GetValue(), "600222222") << "a hidden row keeps its text";
}

TEST_F(Sesion, CamposQueNoLleganALaPila)
{
    Construye();
    // The names bracket the accepted length: 8 characters are refused, 15 are refused, and the 9
    // of "600111111" pass, since that row fails only for its missing password. A wholly empty row
    // is skipped: in the fourth case the box is about row 2, not row 1.
    struct {
        int filas;
        std::vector<std::pair<const char*, const char*>> campos;
        const char* caja;
    } casos[] = {
        {1, {{"60011111", "clave1"}}, "Longitud de usuario incorrecta"},
        {1, {{"600111111123456", "clave1"}}, "Longitud de usuario incorrecta"},
        {1, {{"600111111", ""}}, "Longitud de contraseña incorrecta"},
        {3, {{"", ""}, {"60011111", "x"}, {"", ""}}, "Longitud de usuario incorrecta"},
        {3, {{"600111111", ""}, {"", ""}, {"600333333", ""}}, "Longitud de contraseña incorrecta"},
        // A hidden row is sent too: its 15 characters would fail the whole start.
        {1, {{"600111111", "clave1"}, {"600222222123456", "x"}}, "Longitud de usuario incorrecta"},
    };
    // One window serves all the cases. That works because a refused sign-in leaves neither an
    // engine entry nor a slot behind, which the checks at the end of each round confirm.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.campos[0].first + std::string("/") + std::to_string(c.filas));
        if (principal->NumeroFilasUsuarios() != c.filas)
            Enlace();
        Filas(c.campos);
        const auto cajas = Registra();
        ASSERT_EQ(cajas.size(), 1u);
        EXPECT_EQ(cajas[0].titulo, "ERROR");
        EXPECT_EQ(cajas[0].texto, wxString::FromUTF8(c.caja));
        // Refusal happens before the engine is called, and the main timer stays stopped, so no
        // tick runs for a sign-in that didn't take place.
        EXPECT_TRUE(motor->entradas.empty());
        EXPECT_FALSE(principal->TemporizadorPrincipal().IsRunning());
        // In the last case row 1 is valid and row 2 is not, and slot 1 must still be empty: every
        // row is checked before any slot is written.
        EXPECT_EQ(usuario_voip[1][0], '\0');
    }
}

TEST_F(Sesion, FilasASlotsYLineas)
{
    // Written before the window is built, so that the settings already hold this port when the
    // sign-in asks for the first one.
    home.Escribe(Preferencia("puerto.txt"), "50000\n");
    Construye();
    // One row with the brand suffix: cut in the field and the slot.
    Filas({{"600111111@brisanter", "clave1"}});
    // The suffix would make the name too long for the length check, so it has to be cut before
    // that check for the sign-in to pass without a box.
    EXPECT_TRUE(Registra().empty());
    EXPECT_EQ(principal->usuario1->GetValue(), "600111111");
    ASSERT_EQ(motor->entradas.size(), 1u);
    EXPECT_EQ(motor->entradas[0].usuario[1], "600111111");
    EXPECT_EQ(motor->entradas[0].password[1], "clave1");
    EXPECT_EQ(motor->entradas[0].primer_puerto, 50000);
    EXPECT_EQ(motor->entradas[0].servidor, servicio().servidor_sip) << "the settings' first server";
    EXPECT_TRUE(principal->TemporizadorPrincipal().IsRunning());
    EXPECT_EQ(principal->TemporizadorPrincipal().GetInterval(), 250);
    // With a single account each of the three lines falls back to user 1, so every line can place
    // calls.
    for (int k = 1; k <= 3; k++)
        EXPECT_EQ(linea_a_usuario[k], 1);

    // Three rows, 1 and 2 the same: slot 2 cleared, line 3 user 3's.
    Enlace();
    Filas({{"600111111", "clave1"}, {"600111111", "clave1"}, {"600333333", "clave3"}});
    EXPECT_TRUE(Registra().empty());
    ASSERT_EQ(motor->entradas.size(), 2u);
    EXPECT_EQ(motor->entradas[1].usuario[2], "");
    EXPECT_EQ(motor->entradas[1].password[2], "");
    EXPECT_EQ(motor->entradas[1].usuario[3], "600333333");
    EXPECT_EQ(linea_a_usuario[1], 1);
    EXPECT_EQ(linea_a_usuario[2], 1);
    EXPECT_EQ(linea_a_usuario[3], 3);

    // Two different accounts, then row 2 emptied: slot 2 stays and goes again.
    Filas({{"600111111", "clave1"}, {"600222222", "clave2"}, {"", ""}});
    EXPECT_TRUE(Registra().empty());
    // An emptied row is not the same as a repeated one. The repeat above cleared slot 2, but an
    // empty row leaves its slot as it was, so "600222222" is sent again although no field shows
    // it.
    Filas({{"600111111", "clave1"}, {"", ""}, {"", ""}});
    EXPECT_TRUE(Registra().empty());
    ASSERT_EQ(motor->entradas.size(), 4u);
    EXPECT_EQ(motor->entradas[3].usuario[2], "600222222");
    EXPECT_EQ(motor->entradas[3].password[2], "clave2");
    EXPECT_EQ(motor->entradas[3].usuario[3], "600333333") << "slot 3 kept from before";
    EXPECT_STREQ(usuario_registrado[1], "600111111") << "the slot's name before";

    const std::string log = Log();
    EXPECT_NE(log.find("Linea 3 -> usuario 3: 600333333"), std::string::npos);
    EXPECT_NE(log.find("quitamos el @ del usuario 1: 600111111@brisanter"), std::string::npos);
    // The log may name the accounts, but none of the passwords used in this test may appear in it.
    for (const char* clave : {"clave1", "clave2", "clave3"})
        EXPECT_EQ(log.find(clave), std::string::npos) << clave;
}

TEST_F(Sesion, TransporteQueNoArrancaTerminaElPrograma)
{
    struct {
        int r;
        const char* caja;
        const char* log;
    } casos[] = {
        {-10, "Error de inicialización de red en Windows", "ERROR_ZINICIAL_WSASTARTUP: Salimos."},
        {-11, "Error de inicialización del SSL (ctx new)", "ERROR_ZINICIAL_SSL_CTX_NEW: Salimos."},
        {-12, "No se pudo validar el certificado SSL del cliente", "ERROR_ZINICIAL_SSL_CTX_NO_CERT: Salimos."},
        {-13, "Error de inicialización del SSL (new)", "ERROR_ZINICIAL_SSL_NEW: Salimos."},
        {-7, "Error desconocido de inicialización", "ERROR DESCONOCIDO: Salimos."},
    };
    // Each failure asks the program to end, so each round needs a window of its own. The check
    // right after Construye shows that the request of the round before doesn't carry over.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.r);
        Construye();
        EXPECT_FALSE(salida_pedida());
        // Set after the window is built and before the sign-in, because building gives the test an
        // engine with its script and counters at their initial values.
        motor->resultado_entrar = c.r;
        Filas({{"600111111", "clave1"}});
        const auto cajas = Registra();
        ASSERT_EQ(cajas.size(), 1u);
        EXPECT_EQ(cajas[0].titulo, "ERROR");
        EXPECT_EQ(cajas[0].texto, wxString::FromUTF8(c.caja));
        EXPECT_TRUE(salida_pedida());
        EXPECT_FALSE(principal->TemporizadorPrincipal().IsRunning());
        EXPECT_NE(Log().find(c.log), std::string::npos);
        Destruye();
    }
    // fs_inicializa's own -1 is only logged: the tick starts.
    Construye();
    // A negative result alone is therefore not fatal. The listed codes and -7 end the program,
    // while -1 goes on as a normal sign-in with the main timer running.
    motor->resultado_entrar = -1;
    Filas({{"600111111", "clave1"}});
    EXPECT_TRUE(Registra().empty());
    EXPECT_FALSE(salida_pedida());
    EXPECT_TRUE(principal->TemporizadorPrincipal().IsRunning());
    EXPECT_NE(Log().find("fs_inicializa = -1"), std::string::npos);
}

TEST_F(Sesion, BorrarCacheDeContactos)
{
    Construye();
    const std::string carpeta = std::string(GetContactosPath().utf8_str());
    const std::string cache = carpeta + "contactos_600111222.dat";
    // "contactos_/../../x.dat" would name a file outside the contacts folder.
    fs::create_directories(carpeta + "contactos_");
    // The folder's path ends in a separator, so the first parent_path only drops that and the
    // second goes one level up: "/h/c/" gives "/h/c", then "/h", and the file is "/h/x.dat". A
    // slot holding "/../../x" would lead to that same file through the "contactos_" directory.
    const std::string fuera = fs::path(carpeta).parent_path().parent_path().string() + "/x.dat";
    // Both files are written anew for each round, since the round before has deleted the cache
    // file.
    auto pon = [&] {
        home.Escribe(cache, "cache");
        home.Escribe(fuera, "fuera");
    };
    // The box is not optional here: choosing the item must ask first, whatever the slots hold. The
    // answer decides whether anything is deleted.
    auto menu = [&](int respuesta) {
        std::vector<TCajaVista> cajas;
        wxTEST_DIALOG(Menu(principal, IdMenu(principal, "Borrar caché de contactos")), Caja(respuesta, &cajas));
        ASSERT_EQ(cajas.size(), 1u);
        EXPECT_EQ(cajas[0].titulo, wxString::FromUTF8("Atención"));
    };

    // Every slot empty: nothing deleted, nothing logged.
    pon();
    menu(wxID_YES);
    EXPECT_TRUE(fs::exists(cache));
    EXPECT_EQ(Log().find("BORRADO"), std::string::npos);

    // Index 0 is unused, as the slots count from 1. The good number comes first in one round and
    // last in the other, so a refused name must not stop the deletion for the slots before or
    // after it.
    struct {
        const char* slots[4];
    } rondas[] = {{{nullptr, "600111222", "../x", "a/b"}}, {{nullptr, ".x", "/../../x", "600111222"}}};
    for (const auto& r : rondas) {
        pon();
        // Written straight into the slots, because names like these would not get past the length
        // check of the sign-in.
        for (int n = 1; n <= 3; n++)
            CopiarCampo(usuario_voip[n], r.slots[n]);
        menu(wxID_NO);
        EXPECT_TRUE(fs::exists(cache)) << "answered No";
        menu(wxID_YES);
        EXPECT_FALSE(fs::exists(cache));
        // The file outside must survive with its content, not just exist: being emptied would be a
        // failure too.
        EXPECT_EQ(lee_fichero(fuera), "fuera");
    }
    // Each refused name has to be in the log between quotes, and the last check makes sure that no
    // path built from "../x" was ever logged.
    const std::string log = Log();
    EXPECT_NE(log.find(cache + " BORRADO!!!"), std::string::npos);
    for (const char* mal : {"../x", "a/b", ".x", "/../../x"})
        EXPECT_NE(log.find(std::string("'") + mal + "'"), std::string::npos) << mal;
    EXPECT_EQ(log.find("contactos_../x.dat"), std::string::npos);
}

TEST_F(Sesion, SalidaDelMenu)
{
    // This file makes the menu's exit delete "login.dat". It stays in place for the whole test,
    // which is why GuardaLogins is called again before each later window.
    home.Escribe(Preferencia("borrar_registro_al_salir.dat"), "1\n");
    GuardaLogins();
    Construye();
    CopiarCampo(usuario_voip[1], "600111111");
    registrado_ok[1] = 1;
    // A call in progress is made up directly in the line table. The exit must cut it with the
    // stream number of that line, 4, which the check on cortes reads back.
    lineas[2].estado = TEL_ESTABLECIDA_SALIENTE;
    lineas[2].rio = 4;
    CopiarCampo(lineas[2].callid, "callid-2");
    // The check runs inside the engine's cut, the only moment when the order can be seen:
    // afterwards both counters are 1 in either order.
    motor->al_cortar = [this] { EXPECT_EQ(motor->salidas, 0) << "the call ends before the sign-out"; };
    Menu(principal, wxID_EXIT);
    ASSERT_EQ(motor->cortes.size(), 1u);
    EXPECT_EQ(motor->cortes[0].rio, 4);
    EXPECT_EQ(motor->salidas, 1);
    EXPECT_EQ(principal->Control().usuarios_registrados, 1);
    EXPECT_TRUE(salida_pedida());
    EXPECT_FALSE(fs::exists(Logins())) << "borrar registro ticked";
    Destruye();

    // Nobody registered: no sign-out. The tray's exit keeps "login.dat".
    GuardaLogins();
    Construye();
    // Here registrado_ok was not set, so nobody counts as registered. The count of 0 also shows
    // that the new window doesn't inherit the sign-out counted before.
    Menu(principal, wxID_EXIT);
    EXPECT_EQ(motor->salidas, 0);
    Destruye();
    GuardaLogins();
    Construye();
    // The event goes to the tray icon's own handler. With the same preference still ticked, the
    // file stays this time, so the two ways out differ on purpose in this check.
    TSystray bandeja(principal);
    wxCommandEvent salir(wxEVT_MENU, TSystray::ID_MENU_SALIR);
    bandeja.ProcessEvent(salir);
    EXPECT_TRUE(fs::exists(Logins()));
    EXPECT_EQ(motor->salidas, 0);
}

TEST_F(Sesion, OlvidarDatosDelRegistro)
{
    GuardaLogins();
    Construye();
    Enlace();
    // All three rows are filled so that the deletion can be seen in each field. The slot, the
    // registration and the call set next are there to prove that forgetting leaves the running
    // phone alone.
    Filas({{"600111111", "clave1"}, {"600222222", "clave2"}, {"600333333", "clave3"}});
    CopiarCampo(usuario_voip[1], "600111111");
    registrado_ok[1] = 1;
    lineas[1].estado = TEL_ESTABLECIDA_ENTRANTE;
    const int id = IdMenu(principal, "Olvidar datos del registro");
    std::vector<TCajaVista> cajas;
    // Both answers add to the same list, which is why two boxes are expected after the second one.
    wxTEST_DIALOG(Menu(principal, id), Caja(wxID_NO, &cajas));
    EXPECT_TRUE(fs::exists(Logins()));
    EXPECT_EQ(principal->usuario3->GetValue(), "600333333");

    wxTEST_DIALOG(Menu(principal, id), Caja(wxID_YES, &cajas));
    ASSERT_EQ(cajas.size(), 2u);
    EXPECT_EQ(cajas[1].titulo, wxString::FromUTF8("Atención"));
    EXPECT_EQ(cajas[1].texto, wxString::FromUTF8("¿Está seguro que desea borrar los datos del registro?"));
    EXPECT_FALSE(fs::exists(Logins()));
    for (wxTextCtrl* c : {principal->usuario1, principal->password1, principal->usuario2, principal->password2,
                          principal->usuario3, principal->password3})
        EXPECT_TRUE(c->GetValue().empty());
    EXPECT_STREQ(usuario_voip[1], "600111111");
    EXPECT_EQ(registrado_ok[1], 1);
    EXPECT_EQ(lineas[1].estado, TEL_ESTABLECIDA_ENTRANTE);
    EXPECT_TRUE(motor->cortes.empty());
    // The made-up call is taken away again, so that the sign-in below starts with the line free.
    lineas[1].estado = TEL_DISPONIBLE;

    // A sign-in again (a lost connection) goes on with the slots, no box.
    ASSERT_EQ(motor->entradas.size(), 1u) << "signed in at start from login.dat";
    SIN_DIALOGOS(principal->Registrar());
    ASSERT_EQ(motor->entradas.size(), 2u);
    EXPECT_EQ(motor->entradas[1].usuario[1], "600111111");
}

// "Olvidar datos del registro", then a lost connection signs in again with
// the accounts and the registration is accepted (it stores nothing: the
// accounts were forgotten), then a new start: no file is left, and the
// start signs in with nothing and shows no box.
TEST_F(Sesion, OlvidarYUnaAceptacionNoDejanFichero)
{
    // The stored account makes the window sign in at start, which fills the slots. They are what
    // the reconnection uses once the fields and the file are gone.
    GuardaLogins();
    Construye();
    ASSERT_EQ(motor->entradas.size(), 1u);
    std::vector<TCajaVista> cajas;
    wxTEST_DIALOG(Menu(principal, IdMenu(principal, "Olvidar datos del registro")), Caja(wxID_YES, &cajas));
    PierdeLaConexion();
    ASSERT_EQ(motor->entradas.size(), 2u);
    // A scripted acceptance for user 1. It matters here because an accepted registration normally
    // stores its account, and doing so now would bring back the file the user asked to delete.
    TTickSip aceptado;
    aceptado.recibido = 400;
    aceptado.evento = 32;
    aceptado.registrado = 1;
    motor->ticks.push_back(aceptado);
    SIN_DIALOGOS(principal->Control().Tick());
    EXPECT_EQ(registrado_ok[1], 1);
    EXPECT_FALSE(fs::exists(Logins()));

    // Building the window a second time is the real proof: a leftover file would show up as an
    // entry in the engine or as text in the first row.
    Destruye();
    Construye();
    EXPECT_TRUE(motor->entradas.empty()) << "no sign-in with empty rows";
    EXPECT_TRUE(principal->usuario1->GetValue().empty());
}

// A lost connection signs in again with the accounts it had, whatever the
// fields hold meanwhile, and stores them once accepted.
TEST_F(Sesion, ConexionPerdidaVuelveAEntrarConLasCuentas)
{
    const struct {
        const char* nombre;
        int filas;
        std::vector<std::pair<const char*, const char*>> antes, despues;
    } casos[] = {
        {"nombre a medio escribir", 1, {{"600111111", "clave1"}}, {{"6001", "clave1"}}},
        {"primera de tres filas vaciada", 3, {{"600111111", "clave1"}, {"600222222", "clave2"}},
         {{"", ""}, {"600222222", "clave2"}}},
    };
    Construye();
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        if (principal->NumeroFilasUsuarios() != c.filas)
            Enlace();
        Filas(c.antes);
        ASSERT_TRUE(Registra().empty());
        // The window is shared by both cases and the entries pile up, so the reconnection is
        // counted from here: exactly one more.
        const size_t entradas = motor->entradas.size();
        Filas(c.despues);
        PierdeLaConexion();
        ASSERT_EQ(motor->entradas.size(), entradas + 1);
        // The rows count from 0 and the slots from 1, hence the i + 1. Only the slots that antes
        // filled are compared.
        for (size_t i = 0; i < c.antes.size(); i++) {
            EXPECT_EQ(motor->entradas.back().usuario[i + 1], c.antes[i].first);
            EXPECT_EQ(motor->entradas.back().password[i + 1], c.antes[i].second);
        }
        EXPECT_TRUE(principal->TemporizadorPrincipal().IsRunning());
        EXPECT_EQ(principal->usuario1->GetValue(), wxString::FromUTF8(c.despues[0].first)) << "the field stays";

        // Its acceptance stores the account that signed in, not the rows.
        TTickSip aceptado;
        aceptado.recibido = 400;
        aceptado.evento = 32;
        aceptado.registrado = 1;
        motor->ticks.push_back(aceptado);
        SIN_DIALOGOS(principal->Control().Tick());
        // A new TLogins reads the file, so this sees what was really stored. In the second case
        // row 1 is empty on screen, yet user 1 must come back as "600111111".
        const TLogins guardado;
        EXPECT_EQ(guardado.DameUsuario(1), wxString::FromUTF8(c.antes[0].first));
        EXPECT_EQ(guardado.DamePassword(1), wxString::FromUTF8(c.antes[0].second));
    }
}

// The connection starts on the tick: the first comes from the sign-in
// itself, not a timer period later. Only the queued calls run here, never a
// timer.
TEST_F(Sesion, PrimerTickNadaMasEntrar)
{
    Construye();
    Filas({{"600111111", "clave1"}});
    const int antes = motor->ticks_hechos;
    // Registrar is called directly instead of through the button helper, and nothing pumps events
    // before the count is compared, so a tick made inside the sign-in would be caught.
    SIN_DIALOGOS(principal->Registrar());
    EXPECT_EQ(motor->ticks_hechos, antes) << "not inside the sign-in";
    // Runs what was queued without entering the event loop, so the 250 ms timer can't have
    // produced the tick that is counted next.
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(motor->ticks_hechos, antes + 1);
    EXPECT_TRUE(principal->TemporizadorPrincipal().IsRunning());
}

TEST_F(Sesion, ConfiguracionSobreElTelefono)
{
    Construye();
    Filas({{"600111111", "clave1"}});
    ASSERT_TRUE(Registra().empty());
    ASSERT_EQ(motor->entradas.size(), 1u);
    // User 2's timers are started by hand with the default period, 10 minutes, to serve as the
    // control: changing the period later must not touch them.
    principal->ArrancarTemporizadoresUsuario(2);
    ASSERT_EQ(principal->TemporizadorHistorial(2).GetInterval(), 10 * 60000);

    // Cancelled with changes: nothing. The dialog as the user sees it over the phone.
    Configura(
        [](TConfiguracion& c) {
            Pump(300);
            const wxImage imagen = captura(&c);
            ASSERT_TRUE(imagen.IsOk());
            wxFileName::Mkdir(PRALIX_ARTEFACTOS, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
            EXPECT_TRUE(imagen.SaveFile(std::string(PRALIX_ARTEFACTOS) + "configuracion_sobre_telefono.png",
                                        wxBITMAP_TYPE_PNG));
            // Both a refresh and a server change are pending when Cancel is pressed, so a cancel
            // that applied either would show as a running timer or as a second sign-in.
            c.tasaRefresco->SetSelection(1);
            c.servidor->SetSelection(1);
        },
        &VConfiguracion::cancelar);
    EXPECT_FALSE(principal->TemporizadorBuzon(1).IsRunning());
    EXPECT_EQ(motor->entradas.size(), 1u);

    // The refresh period alone: user 1's two timers, nobody else's.
    Configura([](TConfiguracion& c) { c.tasaRefresco->SetSelection(1); });
    // The second choice of the list is 5 minutes, 300000 ms. Accepting it starts both timers of
    // user 1, which were not running, while user 2 stays at 600000 ms and user 3 stays stopped.
    for (const wxTimer* t : {&principal->TemporizadorBuzon(1), &principal->TemporizadorHistorial(1)}) {
        EXPECT_TRUE(t->IsRunning());
        EXPECT_EQ(t->GetInterval(), 5 * 60000);
    }
    EXPECT_EQ(principal->TemporizadorHistorial(2).GetInterval(), 10 * 60000);
    EXPECT_FALSE(principal->TemporizadorBuzon(3).IsRunning());
    EXPECT_EQ(motor->entradas.size(), 1u) << "no new sign-in";

    // Keypad sounds and HD, for the next call.
    Configura([](TConfiguracion& c) {
        c.sonidoTeclado->SetValue(false);
        c.usarHD->SetValue(true);
    });
    EXPECT_FALSE(principal->Control().sonido_teclado);
    EXPECT_EQ(motor->audio_frecuencia(), 16000);

    // The contacts module off and on again.
    Configura([](TConfiguracion& c) { c.modulos->Check(0, false); });
    EXPECT_FALSE(TConfiguracion::DameInstancia(principal)->modulo_contactos);
    EXPECT_NE(Log().find("destruimos los contactos"), std::string::npos);
    EXPECT_EQ(principal->paneles_contactos[1], nullptr);
    Configura([](TConfiguracion& c) { c.modulos->Check(0, true); });
    EXPECT_NE(Log().find("inicializamos los contactos"), std::string::npos);
    EXPECT_NE(principal->paneles_contactos[1], nullptr) << "the panels are built again";

    // Another server: signed in again there.
    wxString elegido;
    // The capture by reference works because Configura returns only after the dialog has closed,
    // so elegido is still alive when the lambda writes to it.
    Configura([&elegido](TConfiguracion& c) {
        c.servidor->SetSelection(1);
        elegido = c.servidor->GetStringSelection(); // the getters give it once accepted
    });
    ASSERT_EQ(motor->entradas.size(), 2u);
    EXPECT_EQ(motor->entradas[1].servidor, std::string(elegido.utf8_str()));
    EXPECT_NE(Log().find("Ha cambiado el servidor a " + std::string(elegido.utf8_str())), std::string::npos);
}

// The settings of the files reach the phone from the start, before the
// settings dialog was ever opened, and without building its window; the first
// opening shows them, and what it accepts reaches the phone, the files and
// the next opening.
TEST_F(Sesion, AjustesDelArranqueSinAbrirElDialogo)
{
    // Values that differ from what a plain start uses, one per file, so a setting that was not
    // read shows up. The files named "no" switch something off: "1" in "no_cancelar_eco.dat" must
    // reach the engine as cancelar_eco 0.
    for (const auto& [nombre, contenido] : std::vector<std::pair<const char*, const char*>>{
             {"usar_hd.dat", "1\n"},
             {"no_sonido_teclado.dat", "1\n"},
             {"no_cancelar_eco.dat", "1\n"},
             {"q_sonido.dat", "0\n"},
             {"jitter_buffer.dat", "0\n"},
             {"volumen.dat", "10\n"},
             {"puerto.txt", "40000\n"},
             {"tasa.txt", "5\n"},
             {"tags.dat", "Casa\n"},
             {"opciones.dat", "acceder outlook = 1\npreferir outlook = 1\nauto outlook = 0\n"},
             {"nohistorial.dat", "1\n"},
             {"nocontactos.dat", "1\n"}})
        home.Escribe(Preferencia(nombre), contenido);
    const std::string otro_servidor = servicio().servidores_alternativos.at(0);
    home.Escribe(Preferencia("servidor.txt"), otro_servidor);
    Construye();

    // The settings object exists from the start and holds the values, although its window doesn't.
    // Its notebook pointer stays null until the first opening, so code that runs before then must
    // not touch the controls.
    TConfiguracion* c = principal->configuracion;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->notebook, nullptr) << "the dialog's window is built when it is first opened";
    for (wxWindow* w : wxTopLevelWindows)
        EXPECT_EQ(dynamic_cast<TConfiguracion*>(w), nullptr);

    // At start: wide band, the names defined here, no contacts panels.
    EXPECT_EQ(motor->audio_frecuencia(), 16000);
    EXPECT_EQ(motor->ajustes["fs_usar_g722"], 1);
    EXPECT_EQ(nombre_definido[1], "Casa");
    EXPECT_TRUE(principal->puede_outlook);
    EXPECT_EQ(principal->paneles_contactos[1], nullptr);

    // The pages of the modules that are on.
    principal->HabilitarPaginas();
    // Pages 1 and 2 are off because history and contacts are disabled by their files; the other
    // two stay enabled.
    EXPECT_TRUE(principal->notebookPrincipal->GetPage(0)->IsEnabled());
    EXPECT_FALSE(principal->notebookPrincipal->GetPage(1)->IsEnabled());
    EXPECT_FALSE(principal->notebookPrincipal->GetPage(2)->IsEnabled());
    EXPECT_TRUE(principal->notebookPrincipal->GetPage(3)->IsEnabled());
    // Refreshes: voicemail every 5 minutes, no history.
    principal->ArrancarTemporizadoresUsuario(1);
    EXPECT_EQ(principal->TemporizadorBuzon(1).GetInterval(), 5 * 60000);
    EXPECT_FALSE(principal->TemporizadorHistorial(1).IsRunning());

    // The sign-in: server, ports, keypad sounds and audio.
    Filas({{"600111111", "clave1"}});
    ASSERT_TRUE(Registra().empty());
    ASSERT_EQ(motor->entradas.size(), 1u);
    EXPECT_EQ(motor->entradas[0].servidor, otro_servidor);
    EXPECT_EQ(motor->entradas[0].primer_puerto, 40000);
    EXPECT_FALSE(principal->Control().sonido_teclado);
    // The whole map is compared, so a setting that is missing, or one sent without being listed
    // here, fails as well. The two -100 values are what the engine gets when no sound device has
    // been chosen.
    const std::map<std::string, int> esperados = {
        {"fs_usar_g722", 1},     {"fs_usar_solo_g711", 0},
        {"cancelar_eco", 0},     {"reducir_ruido", 1},
        {"usar_jitter", 0},      {"subir_volumen", 10},
        {"seleccionar_audio_dev_in", -100},
        {"seleccionar_audio_dev_out", -100},
    };
    EXPECT_EQ(motor->ajustes, esperados);
    EXPECT_EQ(c->notebook, nullptr) << "signing in needs no dialog";

    // The first opening shows the files' values; the volume changed there
    // reaches the engine and the file.
    Configura([](TConfiguracion& d) {
        EXPECT_TRUE(d.usarHD->GetValue());
        EXPECT_FALSE(d.sonidoTeclado->GetValue());
        // The list runs from loud to quiet: the stored 10 is entry 4, and entry 0, picked at the
        // end of this lambda, is 30, the value expected in the engine, in the getter and in the
        // file.
        EXPECT_EQ(d.volumen->GetSelection(), 4);
        EXPECT_EQ(d.jitterBuffer->GetStringSelection(), "No usar");
        EXPECT_EQ(d.puertoInicial->GetValue(), "40000");
        EXPECT_EQ(d.tasaRefresco->GetSelection(), 1);
        EXPECT_EQ(d.nombreUsuario1->GetValue(), "Casa");
        EXPECT_TRUE(d.preferirOutlook->GetValue());
        EXPECT_FALSE(d.modulos->IsChecked(0) || d.modulos->IsChecked(1));
        EXPECT_TRUE(d.modulos->IsChecked(2));
        d.volumen->SetSelection(0);
    });
    EXPECT_EQ(motor->ajustes["subir_volumen"], 30);
    EXPECT_EQ(c->DameVolumen(), 30);
    EXPECT_EQ(lee_fichero(Preferencia("volumen.dat")), "30\n");
    EXPECT_EQ(motor->entradas.size(), 1u) << "the same server: no new sign-in";

    // The second opening shows what was saved; cancelled unchanged, nothing moves.
    Configura([](TConfiguracion& d) { EXPECT_EQ(d.volumen->GetSelection(), 0); }, &VConfiguracion::cancelar);
    EXPECT_EQ(c->DameVolumen(), 30);
}

// Answers the window's own boxes with OK and counts them; lets every other
// dialog run.
class CuentaCajas : public wxModalDialogHook {
public:
    // The settings dialog has to open for real in the test that uses this, so dialogs can't simply
    // be forbidden; only the window's own boxes are caught and kept here.
    std::vector<TCajaVista> vistas;
    // Registered for exactly the life of the object. The hook acts on the whole program, so the
    // object belongs in a narrow scope.
    CuentaCajas() { Register(); }
    ~CuentaCajas() override { Unregister(); }

protected:
    int Enter(wxDialog* d) override
    {
        // wxID_NONE tells wxWidgets to go on and show the dialog. Any other value becomes the
        // result of ShowModal without the dialog appearing, which is how the boxes get their OK.
        auto* caja = dynamic_cast<wxGenericMessageDialog*>(d);
        if (!caja)
            return wxID_NONE;
        vistas.push_back({caja->GetTitle(), caja->GetMessage()});
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}
};

TEST_F(Sesion, ServidorCambiadoAntesDeEntrarNoPideNada)
{
    Construye();
    {
        CuentaCajas cajas;
        // With no account signed in yet, a new server must only be remembered. Signing in right
        // away would fail on the empty rows and show a box.
        Configura([](TConfiguracion& c) { c.servidor->SetSelection(2); });
        EXPECT_TRUE(cajas.vistas.empty()) << "no box about empty rows";
    }
    EXPECT_TRUE(motor->entradas.empty());
    EXPECT_FALSE(principal->notebookPrincipal->GetPage(0)->IsEnabled()) << "nothing registered yet";
    // The first sign-in goes there.
    Filas({{"600111111", "clave1"}});
    ASSERT_TRUE(Registra().empty());
    ASSERT_EQ(motor->entradas.size(), 1u);
    EXPECT_EQ(motor->entradas[0].servidor,
              std::string(TConfiguracion::DameInstancia(principal)->DameServidor().utf8_str()));
}

} // namespace

namespace {

// The names the audio layer lists: ALSA's plugin entries until a sound
// server answers, then the server's.
class TFabricaServidorTardio : public IFabricaOlas {
public:
    std::vector<std::string> salidas = {"Discard all samples (playback) or generate zero samples (capture)",
                                        "Default ALSA Output"};
    // Atomic because the question may come from another thread while the test changes the answer.
    std::atomic<bool> contesta{false};

    std::unique_ptr<IOlaEntrada> crea_entrada() override { return nullptr; }
    std::unique_ptr<IOlaSalida> crea_salida() override { return nullptr; }
    // Only outputs are listed; the input list is empty throughout, so the input device has nothing
    // to be matched with.
    std::vector<TDispositivoOla> lista_dispositivos(bool entrada) override
    {
        std::vector<TDispositivoOla> r;
        if (!entrada)
            for (const std::string& n : salidas)
                r.push_back({n, "null"});
        return r;
    }
    bool servidor_contesta() override { return contesta; }
};

} // namespace

// A phone started before the sound server, with a headset kept in
// "dev_out.dat": once the server answers and the lists are read again, the
// window's tick gives the engine the headset, found by its text, for the
// next call.
TEST_F(Sesion, LosDispositivosDelServidorQueContestaDespuesPasanAlMotor)
{
    // Installed before the window is built, so that the first reading of the devices already sees
    // the ALSA names.
    TFabricaServidorTardio fabrica;
    ola_pon_fabrica(&fabrica);
    // A scope guard, not an owner: its deleter only takes the factory away again. Being declared
    // after fabrica it is destroyed first, so the audio layer lets go of the pointer while the
    // object still exists, even if an ASSERT leaves the test early.
    const std::unique_ptr<IFabricaOlas, void (*)(IFabricaOlas*)> deja(&fabrica,
                                                                      [](IFabricaOlas*) { ola_pon_fabrica(nullptr); });
    home.Escribe(Preferencia("dev_out.dat"), "Auriculares USB");
    Construye();
    TConfiguracion* c = principal->configuracion;
    ASSERT_NE(c, nullptr);
    c->LeeDispositivos();
    // The stored headset is not among the two ALSA names, so no device is selected yet.
    EXPECT_EQ(c->DameDispositivoSalida(), -100);
    // The main timer's event, as it fires.
    wxTimerEvent tick(const_cast<wxTimer&>(principal->TemporizadorPrincipal()));
    // Building the window may already have given the engine this setting. With the key erased, its
    // return means that a tick has sent it again.
    motor->ajustes.erase("seleccionar_audio_dev_out");
    principal->ProcessWindowEvent(tick);
    EXPECT_EQ(motor->ajustes.count("seleccionar_audio_dev_out"), 0u) << "nothing read again yet";
    // The names change before the flag does, so whoever sees the server answering also finds its
    // list.
    fabrica.salidas = {"Altavoces internos", "Auriculares USB"};
    fabrica.contesta = true;
    // The new reading may not be finished at the first try, so the watch and the tick are repeated
    // until the setting appears or the wait runs out.
    EXPECT_TRUE(espera_que(
        [&] {
            audio_vigila_dispositivos();
            principal->ProcessWindowEvent(tick);
            return motor->ajustes.count("seleccionar_audio_dev_out") > 0;
        },
        10000));
    // Positions count from 0 and "Auriculares USB" is the second name, so the text kept in the
    // file becomes device 1. The input stays at -100.
    EXPECT_EQ(motor->ajustes["seleccionar_audio_dev_out"], 1);
    EXPECT_EQ(motor->ajustes["seleccionar_audio_dev_in"], -100);
}
