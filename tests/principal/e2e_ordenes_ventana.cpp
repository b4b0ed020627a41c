// The whole phone through its real window against the local service: a
// ringing or established call sent to an extension, pick-up, do-not-disturb,
// the service's orders on the window's lines and the phone's own orders, the
// connection faults, and the version check before the sign-in.
#include "base/logins.h"
#include "principal/dialogos.h"
#include "principal/fin_programa.h"
#include "tests/principal/telefono_ventana_prueba.h"
#include "tests/support/tarjeta_prueba.h"

#include <wx/button.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using json = nlohmann::json;

constexpr const char* kUsuario = "600111111";
constexpr const char* kExtension = "1001.pralix";

// The extension chooser with a number typed into its box, then OK.
TCajaEsperada EligeExtension(const char* numero)
{
    return {"Seleccione una opción", "", wxID_OK, [numero](wxDialog* d) {
                auto* e = dynamic_cast<TDialogExtensiones*>(d);
                EXPECT_NE(e, nullptr) << d->GetTitle();
                if (!e)
                    return static_cast<int>(wxID_CANCEL);
                e->opciones->SetValue(numero);
                return static_cast<int>(wxID_OK);
            }};
}

// The do-not-disturb dialog's button pressed as the user would.
TCajaEsperada PulsaEnNoMolestar(wxButton* VDialogNoMol::*boton)
{
    return {"No Molestar", "", wxID_OK, [boton](wxDialog* d) {
                auto* n = dynamic_cast<TDialogNoMol*>(d);
                EXPECT_NE(n, nullptr) << d->GetTitle();
                if (!n)
                    return static_cast<int>(wxID_CANCEL);
                n->Show();
                Click(n->*boton);
                n->Hide();
                return n->minutos >= 0 ? static_cast<int>(wxID_OK) : static_cast<int>(wxID_CANCEL);
            }};
}

class OrdenesVentana : public TTelefonoVentana {
protected:
    // The orders carry the MAC address.
    TTarjetaPrueba tarjeta;

    void SetUp() override
    {
        TTelefonoVentana::SetUp();
        if (HasFatalFailure())
            return;
        NuevoGuion();
    }
    void TearDown() override
    {
        TTelefonoVentana::TearDown();
        olvida_salida_pedida();
    }

    // The stored accounts the window signs in with as it starts.
    static void Guarda(std::vector<std::pair<const char*, const char*>> cuentas)
    {
        wxString u[3], p[3];
        for (size_t i = 0; i < cuentas.size() && i < 3; i++) {
            u[i] = wxString::FromUTF8(cuentas[i].first);
            p[i] = wxString::FromUTF8(cuentas[i].second);
        }
        TLogins().Guardar(u, p);
    }

    // The window as the program starts it with login.dat: it signs in at once.
    void ArrancaYRegistra(int cuentas = 1)
    {
        if (cuentas == 1)
            Guarda({{kUsuario, "clave1"}});
        else
            Guarda({{kUsuario, "clave1"}, {kExtension, "clave4"}});
        Construye();
        ASSERT_TRUE(Hasta([&] { return registrado_ok[1] == 1 && (cuentas == 1 || registrado_ok[2] == 1); }))
            << servicio.Salida();
    }

    size_t VecesEnLog(const std::string& texto) const { return cuenta_apariciones(Log(), texto); }

    static std::string Sdp(const json& m) { return m.is_null() ? "" : m.value("cuerpo", ""); }

    // A server order for the first account; dominio, when given, names
    // another domain than the service's in its request line.
    void Notify(const std::string& evento, const char* dominio = nullptr)
    {
        json o = {{"usuario", kUsuario}, {"plantilla", "notify"}, {"valores", {{"evento", evento}}}};
        if (dominio)
            o["dominio"] = dominio;
        Orden("sip.manda", o);
    }

    // The call button answers the active ringing line n; the service acknowledges.
    void ContestaConElBoton(const std::string& callid, int n)
    {
        PulsaLlamar();
        ASSERT_FALSE(DelTelefono("^SIP/2.0 200 ", callid).is_null());
        Manda(callid, "ack");
        ASSERT_TRUE(EsperaLinea(n, TEL_ESTABLECIDA_ENTRANTE)) << servicio.Salida();
    }

    // The phone's n-th order as the service listed it, once it has.
    std::string OrdenNumero(size_t n)
    {
        json o;
        Hasta([&] { return (o = OrdenesTelefono()).size() >= n; });
        return o.size() >= n ? o[n - 1].value("orden", "") : "";
    }
};

// ------------------------------------------------------ transfer and pick-up

TEST_F(OrdenesVentana, DesviarYCapturar)
{
    ArrancaYRegistra(2);
    // Lines 1 and 3 are the plain account's, line 2 the extension's; only
    // an extension's calls can be sent to another extension.
    ASSERT_EQ(linea_a_usuario[1], 1);
    ASSERT_EQ(linea_a_usuario[2], 2);
    const std::string plana = Entrante({{"ref", "51233"}});
    EXPECT_FALSE(principal->botonSK2->IsEnabled()) << EtiquetasSK();
    Manda(plana, "cancel");
    ASSERT_TRUE(EsperaLinea(1, TEL_DISPONIBLE));

    // A ringing call sent to extension 101: the service takes it away.
    const std::string sonando = Entrante({{"usuario", kExtension}, {"ref", "51234"}}, 2);
    cajas->Espera(EligeExtension("101"));
    ASSERT_TRUE(PulsaSK("Desviar")) << EtiquetasSK();
    ASSERT_EQ(OrdenNumero(1), "desviar extension=101");
    const json ordenes = OrdenesTelefono();
    EXPECT_EQ(ordenes[0].value("usuario", ""), kExtension);
    EXPECT_EQ(ordenes[0].value("mac", "").size(), 12u);
    ASSERT_FALSE(DelTelefono("^SIP/2.0 487 ", sonando).is_null()) << "the service cancelled it";
    ASSERT_TRUE(EsperaLinea(2, TEL_DISPONIBLE));
    EXPECT_FALSE(principal->Control().sonido_ring.sonando);

    // An established call: the service's BYE ends it.
    const std::string hablando = Entrante({{"usuario", kExtension}, {"ref", "51235"}}, 2);
    ContestaConElBoton(hablando, 2);
    cajas->Espera(EligeExtension("101"));
    ASSERT_TRUE(PulsaSK("Desviar")) << EtiquetasSK();
    ASSERT_EQ(OrdenNumero(2), "desviar extension=101");
    ASSERT_FALSE(DelTelefono("^SIP/2.0 200 ", hablando).is_null()) << "the phone answered the BYE";
    ASSERT_TRUE(EsperaLinea(2, TEL_DISPONIBLE));
    EXPECT_EQ(lineas[2].audio, 0);

    // Pick-up: only the extension's account can, so no account is asked for.
    ASSERT_TRUE(principal->botonCapturar->IsEnabled());
    cajas->Espera(EligeExtension("101"));
    PulsaCapturar();
    ASSERT_EQ(linea_activa, 2);
    const std::string captura = lineas[2].callid;
    const json invite = DelTelefono("^INVITE sips:\\*\\*101@", captura);
    ASSERT_FALSE(invite.is_null());
    EXPECT_NE(Cabecera(invite, "From").find(std::string("<sips:") + kExtension + "@"), std::string::npos)
        << Cabecera(invite, "From");
    PulsaColgar();
    ASSERT_FALSE(DelTelefono("^CANCEL ", captura).is_null());
    ASSERT_TRUE(Hasta([] { return lineas[2].estado == TEL_DISPONIBLE; }));
}

// -------------------------------------------------------- do-not-disturb

TEST_F(OrdenesVentana, NoMolestarQuinceMinutos)
{
    ArrancaYRegistra();
    ASSERT_EQ(Texto(principal->botonNoMolestar->GetLabel()), "No molestar");

    // With a call ringing. Cancelled: nothing changes.
    const std::string sonando = Entrante();
    cajas->Espera(PulsaEnNoMolestar(&VDialogNoMol::cancelar));
    PulsaNoMolestar();
    EXPECT_EQ(no_molestar, 0);
    EXPECT_EQ(Texto(principal->botonNoMolestar->GetLabel()), "No molestar");
    EXPECT_EQ(lineas[1].estado, TEL_LLAMADA_ENTRANTE);

    // Fifteen minutes: the ringing call is answered busy at once.
    cajas->Espera(PulsaEnNoMolestar(&VDialogNoMol::quinceMinutos));
    PulsaNoMolestar();
    ASSERT_EQ(no_molestar, 1);
    ASSERT_FALSE(DelTelefono("^SIP/2.0 486 ", sonando).is_null());
    ASSERT_TRUE(EsperaLinea(1, TEL_DISPONIBLE));
    EXPECT_EQ(Texto(principal->botonNoMolestar->GetLabel()), "-No molestar");
    EXPECT_EQ(Texto(principal->botonNoMolestarAcc->GetLabel()), "No molestar") << "only the picture keypad's";
    EXPECT_NE(InfoLlamada().find("No molestar 0:1"), std::string::npos) << InfoLlamada();

    // A new call is answered busy at once: no ring, no line, no history entry.
    // (the service's history, read at the sign-in, is in by now)
    ASSERT_TRUE(Hasta([&] { return !principal->web.historial.leyendo[1]; }));
    Pump(50);
    const size_t historial = principal->lista_historial[1]->DameNumero();
    const std::string callid = LlamaAlTelefono();
    ASSERT_FALSE(DelTelefono("^SIP/2.0 486 ", callid).is_null());
    Pump(300);
    EXPECT_FALSE(principal->Control().sonido_ring.sonando);
    for (int n = 1; n <= 3; n++)
        EXPECT_EQ(lineas[n].estado, TEL_DISPONIBLE) << n;
    EXPECT_EQ(principal->lista_historial[1]->DameNumero(), historial);

    // Fifteen minutes later it is off by itself.
    reloj.Avanza(900 * 1000);
    ASSERT_TRUE(Hasta([] { return no_molestar == 0; }, 5000));
    EXPECT_EQ(Texto(principal->botonNoMolestar->GetLabel()), "No molestar");
    EXPECT_EQ(InfoLlamada().find("No molestar"), std::string::npos) << InfoLlamada();

    // And calls ring again.
    const std::string otra = Entrante();
    Manda(otra, "cancel");
    ASSERT_TRUE(Hasta([] { return lineas[1].estado == TEL_DISPONIBLE; }));
}

// ----------------------------------------------------------------- orders

TEST_F(OrdenesVentana, OrdenesDelServicioYDelTelefono)
{
    ArrancaYRegistra();
    const std::string yo = std::string(" user=") + kUsuario + " ";

    // "Llamada": the phone dials the number it is given.
    Notify("Llamada tel=600999888" + yo);
    const json invite = DelTelefono("^INVITE sips:600999888@");
    ASSERT_FALSE(invite.is_null());
    const std::string saliente = Cabecera(invite, "Call-ID");
    Responde(saliente, 200, {{"cuerpo", "sdp"}, {"extra", json::array({json::array({"User-to-User", "ref:51777"})})}});
    ASSERT_TRUE(Hasta([] { return lineas[1].estado == TEL_ESTABLECIDA_SALIENTE; })) << servicio.Salida();
    DelTelefono("^ACK ", saliente);
    ASSERT_STREQ(lineas[1].ref, "51777");

    // Orders on that call; the hold key toggles whatever the order says. The
    // one without the service's domain is answered 400 and still acts.
    struct {
        const char* evento;
        bool sin_dominio;
        const char* reinvite; // the SDP's direction, or nullptr for none
        int estado;
        int mudo;
    } casos[] = {
        {"Hold", false, "a=sendonly", TEL_HOLD_SALIENTE, 0},
        {"Hold", false, "a=sendrecv", TEL_ESTABLECIDA_SALIENTE, 0},
        {"Unhold", false, "a=sendonly", TEL_HOLD_SALIENTE, 0},
        {"Unhold", false, "a=sendrecv", TEL_ESTABLECIDA_SALIENTE, 0},
        {"Mute", true, nullptr, TEL_ESTABLECIDA_SALIENTE, 1},
        {"Unmute", false, nullptr, TEL_ESTABLECIDA_SALIENTE, 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.evento) + (c.sin_dominio ? " sin dominio" : ""));
        Orden("sip.borra_mensajes");
        cursor = 0;
        Notify(std::string(c.evento) + " ref=51777" + yo, c.sin_dominio ? "otro.example" : nullptr);
        ASSERT_FALSE(DelTelefono(c.sin_dominio ? "^SIP/2.0 400 " : "^SIP/2.0 200 ").is_null());
        if (c.reinvite) {
            EXPECT_NE(Sdp(DelTelefono("^INVITE ", saliente)).find(c.reinvite), std::string::npos);
            DelTelefono("^ACK ", saliente);
        }
        ASSERT_TRUE(Hasta([&] { return lineas[1].estado == c.estado && lineas[1].mudo == c.mudo; }))
            << lineas[1].estado << " " << int(lineas[1].mudo);
        EXPECT_EQ(Texto(principal->botonSK4->GetLabel()), c.mudo ? "-Mudo" : "Mudo");
    }
    // An order for another call's reference changes nothing.
    Notify("Corta ref=59999" + yo);
    Pump(300);
    EXPECT_EQ(lineas[1].estado, TEL_ESTABLECIDA_SALIENTE);
    Notify("Corta ref=51777" + yo);
    ASSERT_FALSE(DelTelefono("^BYE ", saliente).is_null());
    ASSERT_TRUE(Hasta([] { return lineas[1].estado == TEL_DISPONIBLE; }));

    // "Contesta" on a ringing call answers it.
    const std::string entrante = Entrante({{"ref", "51888"}});
    Notify("Contesta ref=51888" + yo);
    ASSERT_FALSE(DelTelefono("^SIP/2.0 200 ", entrante).is_null());
    Manda(entrante, "ack");
    ASSERT_TRUE(Hasta([] { return lineas[1].estado == TEL_ESTABLECIDA_ENTRANTE; }));
    Manda(entrante, "bye");
    ASSERT_TRUE(Hasta([] { return lineas[1].estado == TEL_DISPONIBLE; }));

    // "Contesta" with nothing ringing presses the call button: it dials the typed number.
    Marca("600999777");
    ASSERT_EQ(Numero(), "600999777");
    Notify("Contesta ref=" + yo);
    const json tecleada = DelTelefono("^INVITE sips:600999777@");
    ASSERT_FALSE(tecleada.is_null());
    PulsaColgar();
    ASSERT_FALSE(DelTelefono("^CANCEL ", Cabecera(tecleada, "Call-ID")).is_null());
    ASSERT_TRUE(Hasta([] { return lineas[1].estado == TEL_DISPONIBLE; }));

    // The phone's own orders from the soft keys of a ringing call.
    const size_t antes = OrdenesTelefono().size();
    const std::string buzon = Entrante();
    ASSERT_TRUE(PulsaSK("Buzón")) << EtiquetasSK();
    EXPECT_EQ(OrdenNumero(antes + 1), "albuzon");
    ASSERT_TRUE(Hasta([] { return lineas[1].estado == TEL_DISPONIBLE; })) << "the service took it to voicemail";

    const std::string suena = Entrante();
    ASSERT_TRUE(PulsaSK("Dejar sonando")) << EtiquetasSK();
    EXPECT_EQ(OrdenNumero(antes + 2), "nocontestar");
    EXPECT_EQ(lineas[1].estado, TEL_LLAMADA_ENTRANTE) << "the line itself is not changed";
    ASSERT_TRUE(PulsaSK("Dar comunicando")) << EtiquetasSK();
    EXPECT_EQ(OrdenNumero(antes + 3), "comunicar");
    ASSERT_TRUE(Hasta([] { return lineas[1].estado == TEL_DISPONIBLE; })) << "the service gave busy";
}

// ----------------------------------------------------------------- faults

TEST_F(OrdenesVentana, ConexionPerdidaYServicioCaido)
{
    ArrancaYRegistra();
    const std::string callid = Entrante();
    ContestaConElBoton(callid, 1);

    // The connection closes: a new sign-in and registration; the call keeps its line.
    const int conexion = Orden("sip.registrados")["registrados"][kUsuario]["conexion"].get<int>();
    CierraConexion(kUsuario);
    ASSERT_TRUE(Hasta([&] {
        const json r = Orden("sip.registrados")["registrados"];
        return r.contains(kUsuario) && r[kUsuario]["conexion"].get<int>() != conexion && registrado_ok[1] == 1;
    })) << servicio.Salida();
    EXPECT_EQ(VecesEnLog("SSL_DISCONNECT mal."), 1u);
    EXPECT_EQ(principal->Control().usuarios_registrados, 2);
    EXPECT_EQ(lineas[1].estado, TEL_ESTABLECIDA_ENTRANTE);
    EXPECT_GE(lineas[1].audio, 1);
    EXPECT_NE(Estado(), "Registrado con éxito") << "a call is in progress";

    // The service stops listening: the phone cannot connect and says so on every tick.
    Orden("sip.escucha", {{"abierta", false}});
    const std::string sin_red = "No se pudo abrir una conexión de red para el SIP. Revise su conexión a Internet y "
                                "compruebe que su IP no haya sido bloqueada.";
    ASSERT_TRUE(Hasta([&] { return VecesEnLog("Socket mal. Reintentamos.") >= 3; })) << Estado();
    EXPECT_EQ(Estado(), sin_red);
    EXPECT_EQ(registrado_ok[1], 0);
    EXPECT_EQ(Texto(principal->GetTitle()), "Voip Pralix");
    // Every line is drawn unregistered, and the call keeps its line.
    EXPECT_EQ(lineas[1].estado, TEL_ESTABLECIDA_ENTRANTE);
    wxButton* textos[] = {nullptr, principal->botonL1, principal->botonL2, principal->botonL3};
    for (int n = 1; n <= 3; n++) {
        const std::string etiqueta = Texto(textos[n]->GetLabel());
        EXPECT_EQ(etiqueta, "L" + std::to_string(n) + ": " + kUsuario + " NO") << n;
    }
    EXPECT_FALSE(principal->notebookPrincipal->GetPage(0)->IsEnabled());

    // Listening again: the phone registers again and the call is still there.
    Orden("sip.escucha", {{"abierta", true}});
    // The REGISTER that found no connection is repeated 10 s later.
    reloj.Avanza(11 * 1000);
    ASSERT_TRUE(Hasta([] { return registrado_ok[1] == 1; })) << servicio.Salida();
    EXPECT_EQ(lineas[1].estado, TEL_ESTABLECIDA_ENTRANTE);
    EXPECT_EQ(Texto(principal->GetTitle()), std::string("Voip Pralix (") + kUsuario + ")");
    const std::string l2 = Texto(principal->botonL2->GetLabel());
    EXPECT_EQ(l2.find(" NO"), std::string::npos) << l2;

    PulsaColgar();
    ASSERT_FALSE(DelTelefono("^BYE ", callid).is_null());
    ASSERT_TRUE(Hasta([] { return lineas[1].estado == TEL_DISPONIBLE; }));
}

// A server the phone cannot trust ends the program after its box; one whose
// name does not resolve is tried again and again.
TEST_F(OrdenesVentana, ServidorAjenoOInexistente)
{
    // A second service whose certificate comes from a CA the phone does not know.
    TServicioLocal ajeno;
    ASSERT_TRUE(ajeno.Arranca({"--sip-puerto", "0", "--certificado-malo", "otra-ca", "--dominios", kDominiosE2E}))
        << ajeno.Salida();
    zPonerPuertoConexion(ajeno.Puerto("sip"));
    cajas->Espera("ERROR", "Error de inicialización del SSL (no se pudo verificar el certificado del cliente)");
    Guarda({{kUsuario, "clave1"}});
    Construye();
    ASSERT_TRUE(Hasta([] { return salida_pedida(); }, 10000)) << "the program ends";
    EXPECT_TRUE(TerminandoPrograma());
    EXPECT_EQ(cajas->Pendientes(), 0u);
    EXPECT_FALSE(principal->TemporizadorPrincipal().IsRunning());
    EXPECT_NE(Log().find("Error en el certificado, no se pudo verificar. Salimos."), std::string::npos);
    EXPECT_TRUE(Recibidos("REGISTER").empty());
    OtraVentana();
    ajeno.Para();

    // A server name under ".invalid": the name-lookup text, and tries again.
    zPonerPuertoConexion(servicio.Puerto("sip"));
    TServicio s = ::servicio();
    s.servidor_sip = "sip.pralix.invalid";
    servicio_prueba_pon(s);
    Construye();
    ASSERT_TRUE(Hasta([&] { return VecesEnLog("DNS mal. Reintentamos.") >= 3; }, 20000)) << Estado();
    EXPECT_EQ(Estado(), "Error de DNS: No se pudo resolver la dirección del servidor de SIP");
    EXPECT_FALSE(salida_pedida());
    EXPECT_TRUE(principal->TemporizadorPrincipal().IsRunning());
}

// ---------------------------------------------------------- version check

// Each reply of the version check with the whole phone: the box, and whether
// the stored account reaches the service.
TEST_F(OrdenesVentana, ComprobacionDeVersionAntesDelRegistro)
{
    const std::string ofrecida = "Hay una nueva versión de Voip Pralix. ¿Desea descargar una nueva versión?";
    const std::string obligatoria = "Esta versión de Voip Pralix es demasiado antigua. ¿Desea descargar una nueva "
                                    "versión? Si no lo hace, esta aplicación se cerrará.";
    struct {
        const char* texto;
        const std::string* caja;
        bool registra;
    } casos[] = {
        {"220 220", nullptr, true},
        {"221 200", &ofrecida, true},
        {"230 221", &obligatoria, false},
    };
    TServicio s = ::servicio();
    s.servidor_version = servicio.Host("version");
    servicio_prueba_pon(s);
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        Orden("sip.borra_mensajes");
        ASSERT_EQ(Orden("web.version", {{"texto", c.texto}})["ok"], true);
        if (c.caja)
            cajas->Espera("Atención", *c.caja, wxID_NO);
        Guarda({{kUsuario, "clave1"}});
        Construye();
        EXPECT_EQ(cajas->Pendientes(), 0u);
        EXPECT_TRUE(principal->IsShown()) << "shown while the check runs";
        EXPECT_EQ(salida_pedida(), !c.registra);
        if (c.registra) {
            ASSERT_TRUE(Hasta([] { return registrado_ok[1] == 1; })) << servicio.Salida();
        } else {
            // Long enough for a sign-in's first ticks, had one started.
            Pump(1000);
            EXPECT_TRUE(Recibidos("REGISTER").empty());
            EXPECT_FALSE(principal->TemporizadorPrincipal().IsRunning());
        }
        OtraVentana();
        // The stack starts afresh, as a new process would.
        fs_reinicia_estado();
        zPonerPuertoConexion(servicio.Puerto("sip"));
    }
}

} // namespace
