// The whole phone as a user meets it, through the real window's widgets:
// signing in, calls made and received, hold, conference and the keypad in a
// call, against the local service, with what the devices played and what
// the service saw as the evidence.
#include "tests/principal/telefono_ventana_prueba.h"

#include "audio/audio.h"
#include "base/soporte.h"
#include "tests/support/receptor_soporte.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

using json = nlohmann::json;

const char* const kAna = kCuentasE2E[0].usuario; // 600111111, brand 1

class TelefonoVentana : public TTelefonoVentana {
protected:
    // The SDP of a message the phone sent.
    static std::string Sdp(const json& m) { return m.is_null() ? "" : m.value("cuerpo", ""); }

    bool Contiene(const std::string& texto, const std::string& parte) const
    {
        return texto.find(parte) != std::string::npos;
    }
    // The log written from a mark of its size on.
    std::string LogDesde(size_t marca) const
    {
        const std::string l = Log();
        return marca <= l.size() ? l.substr(marca) : l;
    }
    TControlLlamadas& Control() { return principal->Control(); }

    // The INVITE of the last call MarcaYLlama made.
    json invite;

    // The phone dials numero from the keypad: the call's Call-ID.
    std::string MarcaYLlama(const std::string& numero, int linea = 1)
    {
        Marca(numero);
        EXPECT_EQ(Numero(), numero);
        // The click alone, no events after it: a quick answer could free the line before it is read.
        EXPECT_TRUE(principal->imagenLlamar->IsEnabled());
        Click(principal->imagenLlamar);
        EXPECT_EQ(lineas[linea].estado, TEL_LLAMANDO) << Estado();
        const std::string callid = lineas[linea].callid;
        EXPECT_FALSE(callid.empty());
        invite = DelTelefono("^INVITE sips:" + numero + "@", callid);
        return callid;
    }

    // Answers the ringing call callid by pressing w; the service acknowledges.
    void ContestaCon(wxWindow* w, const std::string& callid, int linea = 1)
    {
        Pulsa(w);
        const json ok = DelTelefono("^SIP/2.0 200 ", callid);
        EXPECT_TRUE(Contiene(Sdp(ok), "m=audio")) << ok.dump();
        Manda(callid, "ack");
        ASSERT_TRUE(EsperaLinea(linea, TEL_ESTABLECIDA_ENTRANTE)) << Estado();
    }

    // Nothing was sent to the service for a while: the echo of a call went quiet.
    bool EcoCallado(const std::string& callid, double segundos = 0.6)
    {
        return Hasta(
            [&] {
                const json e = Eco(callid);
                if (e.empty())
                    return false;
                const double ultimo = e[0].value("ultimo", 0.0);
                const double ahora = std::chrono::duration<double>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count();
                return ahora - ultimo > segundos;
            },
            10000);
    }
    int Devueltos(const std::string& callid)
    {
        const json e = Eco(callid);
        return e.empty() ? 0 : e[0].value("devueltos", 0);
    }
};

class TelefonoVentanaEco : public TelefonoVentana {
protected:
    bool NumerosPrueba() const override { return true; }
    bool RtpEco() const override { return true; }
};

// ------------------------------------------------------------------ sign-in

TEST_F(TelefonoVentana, Registro)
{
    Construye();
    for (int n = 1; n <= 3; n++)
        EXPECT_EQ(lineas[n].estado, TEL_NO_REGISTRADO) << n;
    EXPECT_FALSE(principal->paginaTeclado->IsEnabled());

    // Rows the sign-in refuses: a box each, and nothing reaches the service.
    struct TFila {
        const char* usuario;
        const char* password;
        const char* caja;
    } malas[] = {{"60011111", "clave1", "Longitud de usuario incorrecta"},
                 {"600111111", "", "Longitud de contraseña incorrecta"}};
    for (const auto& f : malas) {
        SCOPED_TRACE(f.caja);
        cajas->Espera("ERROR", f.caja);
        Filas({{f.usuario, f.password}});
        Registra();
        ASSERT_TRUE(Hasta([this] { return cajas->Pendientes() == 0; }, 5000));
    }
    EXPECT_TRUE(Recibidos("REGISTER").empty());

    Filas({{kAna, "clave1"}});
    Registra();
    ASSERT_TRUE(Registrado(kAna)) << servicio.Salida();
    ASSERT_TRUE(Hasta([] { return registrado_ok[1] == 1; }));
    // The challenge, then the answer with the digest.
    const json registros = Recibidos("REGISTER", kAna);
    ASSERT_GE(registros.size(), 2u);
    EXPECT_EQ(Cabecera(registros[0], "Authorization"), "");
    EXPECT_TRUE(Contiene(Cabecera(registros[1], "Authorization"), "Digest ")) << registros[1].dump();
    EXPECT_TRUE(Contiene(Cabecera(registros[1], "Authorization"), "username=\"600111111\""));

    ASSERT_TRUE(EsperaEstado("Registrado con éxito")) << Estado();
    EXPECT_EQ(Titulo(), "Voip Pralix (600111111)");
    EXPECT_TRUE(principal->paginaTeclado->IsEnabled());
    for (int n = 1; n <= 3; n++) {
        EXPECT_EQ(lineas[n].estado, TEL_DISPONIBLE) << n;
        EXPECT_TRUE(BotonLinea(n)->IsEnabled()) << n;
    }
    // The service's account 1 is of the telephony brand: its sign-up pages.
    EXPECT_TRUE(Contiene(Texto(principal->altaCuenta->GetURL()), "/alta.php?from=app&app=voip_pralix&source=desktop"))
        << Texto(principal->altaCuenta->GetURL());
    EXPECT_TRUE(Contiene(Texto(principal->olvidoPassword->GetURL()),
                         "/login.php?olvido=1&from=app&app=voip_pralix&source=desktop"));
    struct stat st {};
    ASSERT_EQ(stat((home.Preferencias() + "login.dat").c_str(), &st), 0) << "login.dat written";
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    Captura("telefono_registrado.png");
}

// An account whose 200 asks for the support log sends it, ciphered, to the
// support server.
TEST_F(TelefonoVentana, RegistroQuePideElRegistroRemoto)
{
    const std::string clave = "0123456789abcdefghijklmn";
    TReceptorSoporte receptor(clave);
    TServicio s = ::servicio();
    s.clave_soporte = clave;
    s.servidor_soporte = "127.0.0.1";
    s.puerto_soporte = receptor.Puerto();
    servicio_prueba_pon(s);
    soporte_olvida();
    pon_mac_log("");

    EntraCon(kCuentasE2E[1].usuario);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Titulo(), "Voip Pralix (600222222)");
    // The second brand's sign-up pages.
    EXPECT_TRUE(Contiene(Texto(principal->altaCuenta->GetURL()), "/alta.php?q=1700&from=app"));
    bool registro = false;
    for (size_t n = 1; !registro && receptor.Espera(n); n++) {
        const std::string l = receptor.Lineas()[n - 1];
        registro = Contiene(l, "Registro OK OK OK OK") && Contiene(l, "[MAC=");
    }
    EXPECT_TRUE(registro) << receptor.Cuantos() << " lines reached the support log";
    for (const auto& d : receptor.Datagramas())
        EXPECT_TRUE(d.descifrado) << d.tamano;
    soporte_olvida();
    pon_mac_log("");
}

// A refused sign-in: the stack's text in the status bar, once, the lines
// drawn unregistered, and no REGISTER again until the next sign-in.
TEST_F(TelefonoVentana, RegistroRechazado)
{
    struct TCaso {
        const char* usuario;
        const char* password;
        const char* tipo;
        json extra;
        const char* estado;
        size_t registers; // the challenge's answer is the second
    };
    const TCaso casos[] = {
        {"600111111", "clave1", "403", json::object(), "403 Forbidden", 1},
        {"600222222", "clave2", "rechazo", {{"estado", 400}, {"razon", "Wrong User/Passwd"}}, "400 Wrong User/Passwd",
         1},
        // A user and a PIN typed in place of the VoIP password.
        {"600333333", "1234", "rechazo", {{"estado", 400}, {"razon", "Bad Request"}}, "400 Bad Request", 1},
        // The registrar refuses the password by challenging its digest again.
        {"600111111", "mala", "normal", json::object(), "401 Unauthorized, clave incorrecta", 2},
    };
    Construye();
    for (const TCaso& c : casos) {
        SCOPED_TRACE(c.usuario);
        Variante(c.usuario, c.tipo, c.extra);
        Orden("sip.borra_mensajes");
        Filas({{c.usuario, c.password}});
        const size_t marca = Log().size();
        Registra();
        ASSERT_TRUE(Espera(c.registers, "REGISTER", c.usuario)) << servicio.Salida();
        ASSERT_TRUE(EsperaEstado(c.estado)) << Estado();
        EXPECT_EQ(registrado_ok[1], 0);
        for (int n = 1; n <= 3; n++)
            EXPECT_EQ(lineas[n].estado, TEL_NO_REGISTRADO) << n;
        // Past any retry the schedule could have held: no further REGISTER.
        reloj.Avanza(3600 * 1000);
        EXPECT_FALSE(Espera(c.registers + 1, "REGISTER", c.usuario, 1500))
            << Recibidos("REGISTER", c.usuario).dump();
        EXPECT_EQ(cuenta_apariciones(LogDesde(marca), "quitamos el proximo registro"), 1u) << "shown once";
        EXPECT_FALSE(principal->paginaTeclado->IsEnabled());
    }
}

// ----------------------------------------------------------- outgoing calls

TEST_F(TelefonoVentana, LlamadasSalientes)
{
    EntraCon();
    ASSERT_FALSE(HasFatalFailure());

    {
        SCOPED_TRACE("keypad, call button, ring-back, answer, timer, hang-up");
        const std::string callid = MarcaYLlama("600999888");
        ASSERT_FALSE(invite.is_null());
        ASSERT_TRUE(EsperaEstado("Llamando al 600999888")) << Estado();
        Responde(callid, 180, {{"fiable", true}});
        DelTelefono("^PRACK ", callid);
        ASSERT_TRUE(Hasta([this] { return Control().sonido_180.sonando; })) << "ring-back";
        const size_t marca = Log().size();
        Responde(callid, 200, {{"cuerpo", "sdp"}});
        ASSERT_TRUE(EsperaLinea(1, TEL_ESTABLECIDA_SALIENTE)) << Estado();
        DelTelefono("^ACK ", callid);
        EXPECT_GE(lineas[1].audio, 1) << "audio line started";
        EXPECT_FALSE(Control().sonido_180.sonando);
        EXPECT_EQ(cuenta_apariciones(LogDesde(marca), "empezamos audio"), 1u);
        ASSERT_TRUE(Hasta([this] { return Contiene(InfoLlamada(), "Conectada 0:00:00"); })) << InfoLlamada();
        reloj.Avanza(3000);
        ASSERT_TRUE(Hasta([this] { return Contiene(InfoLlamada(), "Conectada 0:00:03"); })) << InfoLlamada();
        EXPECT_EQ(EtiquetaSK(3), "Espera") << EtiquetasSK();
        PulsaColgar();
        ASSERT_FALSE(DelTelefono("^BYE ", callid).is_null());
        EXPECT_EQ(lineas[1].estado, TEL_DISPONIBLE);
        EXPECT_EQ(lineas[1].audio, 0);
        EXPECT_EQ(Numero(), "");
    }
    {
        SCOPED_TRACE("183 with early media, then 200: one audio start");
        const std::string callid = MarcaYLlama("600999777");
        Responde(callid, 183, {{"cuerpo", "sdp"}, {"fiable", true}});
        DelTelefono("^PRACK ", callid);
        ASSERT_TRUE(Hasta([] { return lineas[1].audio >= 1; })) << "early media";
        const int audio = lineas[1].audio;
        const size_t marca = Log().size();
        Responde(callid, 200, {{"cuerpo", "sdp"}});
        ASSERT_TRUE(EsperaLinea(1, TEL_ESTABLECIDA_SALIENTE));
        DelTelefono("^ACK ", callid);
        EXPECT_EQ(lineas[1].audio, audio) << "the early media's audio line is kept";
        EXPECT_EQ(cuenta_apariciones(LogDesde(marca), "empezamos audio"), 0u);
        PulsaColgar();
        DelTelefono("^BYE ", callid);
    }
    {
        SCOPED_TRACE("no answer: CANCEL after 5 s");
        const std::string callid = MarcaYLlama("600999666");
        reloj.Avanza(5500);
        ASSERT_FALSE(DelTelefono("^CANCEL ", callid).is_null());
        ASSERT_TRUE(EsperaEstado("600999666 no contesta")) << Estado();
        ASSERT_TRUE(EsperaLinea(1, TEL_DISPONIBLE));
    }
    {
        SCOPED_TRACE("an answer whose SDP cannot be used: ACK and BYE, line freed");
        const std::string callid = MarcaYLlama("600999555");
        Responde(callid, 200, {{"cuerpo", "sdp_malo"}});
        ASSERT_FALSE(DelTelefono("^ACK ", callid).is_null());
        ASSERT_FALSE(DelTelefono("^BYE ", callid).is_null());
        ASSERT_TRUE(EsperaLinea(1, TEL_DISPONIBLE));
        EXPECT_LE(lineas[1].audio, 0);
    }
}

// The service's test numbers: busy, the echo of the speech and of the
// digits, and a call the far end ends.
TEST_F(TelefonoVentanaEco, LlamadasSalientesANumerosDePrueba)
{
    EntraCon();
    ASSERT_FALSE(HasFatalFailure());
    {
        SCOPED_TRACE("busy");
        const size_t marca = TamanoReproducido();
        MarcaYLlama("900900901");
        ASSERT_TRUE(EsperaEstado("900900901 Ocupado")) << Estado();
        ASSERT_TRUE(EsperaLinea(1, TEL_DISPONIBLE));
        EXPECT_TRUE(Contiene(InfoLlamada(), "Ocupado")) << InfoLlamada();
        // The busy tone, 425 Hz.
        ASSERT_TRUE(Hasta(
            [&] {
                const auto p = ReproducidoDesde(marca);
                return std::max(Parte(p, 425, 8000), Parte(p, 425, 16000)) > 0.3;
            },
            10000))
            << ReproducidoDesde(marca).size() << " samples played";
    }
    {
        SCOPED_TRACE("the echo: speech and digits");
        // A steady tone is what an echo canceller takes for the echo of the
        // far end (here the same tone): both are off for this call.
        cancelar_eco(0);
        reducir_ruido(0);
        PonMicrofono(Tono(1000, 8000, 20));
        const std::string callid = MarcaYLlama("900900900");
        ASSERT_TRUE(EsperaLinea(1, TEL_ESTABLECIDA_SALIENTE)) << Estado();
        const size_t marca = TamanoReproducido();
        ASSERT_TRUE(Hasta([&] { return Devueltos(callid) > 30; })) << Eco().dump();
        ASSERT_TRUE(Hasta(
            [&] {
                const auto p = ReproducidoDesde(marca);
                return p.size() > 4000 && Parte(p, 1000, 8000) > 0.3;
            },
            10000))
            << "the tone came back: " << Parte(ReproducidoDesde(marca), 1000, 8000);
        // Each key once the digit before it has gone out (its four event
        // packets and the four silent ones after them), as a person presses them.
        std::string enviados;
        for (char c : std::string("19#")) {
            Marca(std::string(1, c));
            enviados += c;
            int paquetes = 0;
            ASSERT_TRUE(Hasta([&] {
                const json e = Eco(callid);
                if (e.empty() || e[0].value("digitos", "") != enviados ||
                    e[0]["tipos"].value("101", 0) < 4 * static_cast<int>(enviados.size()))
                    return false;
                paquetes = e[0].value("paquetes", 0);
                return true;
            })) << Eco(callid).dump();
            ASSERT_TRUE(Hasta([&] { return Eco(callid)[0].value("paquetes", 0) > paquetes + 5; }));
        }
        EXPECT_EQ(Numero(), "900900900") << "digits in a call go as DTMF, not to the display";
        PulsaColgar();
        DelTelefono("^BYE ", callid);
        alsa_prueba_pon_microfono({});
    }
    {
        SCOPED_TRACE("a call from 600111222, then the far end ends a call to 900900900");
        const std::string entrante = Entrante({{"llamante", "600111222"}});
        ContestaCon(principal->imagenLlamar, entrante);
        Manda(entrante, "bye");
        ASSERT_TRUE(EsperaLinea(1, TEL_DISPONIBLE));
        ASSERT_TRUE(EsperaEstado("600111222 cuelga")) << Estado();
        const std::string callid = MarcaYLlama("900900900");
        ASSERT_TRUE(EsperaLinea(1, TEL_ESTABLECIDA_SALIENTE)) << Estado();
        Manda(callid, "bye");
        ASSERT_TRUE(EsperaLinea(1, TEL_DISPONIBLE));
        ASSERT_TRUE(EsperaEstado("900900900 cuelga")) << Estado();
    }
}

// Keys typed on the keyboard in a call at a person's pace all go out, in
// order, as the echo's RFC 2833 digits, those typed while a digit before them
// still sounds (a digit takes eight packets, 240 ms) too. The pace is counted
// in the call's own packets of 30 ms as the service receives them.
TEST_F(TelefonoVentanaEco, LasTeclasDeUnaLlamadaSalenTodasYEnOrden)
{
    EntraCon();
    ASSERT_FALSE(HasFatalFailure());
    const std::string callid = MarcaYLlama("900900900");
    ASSERT_TRUE(EsperaLinea(1, TEL_ESTABLECIDA_SALIENTE)) << Estado();
    ASSERT_TRUE(Hasta([&] { return Devueltos(callid) > 10; })) << Eco().dump();
    muestra(principal);
    principal->imagenTecla5->SetFocus();
    ASSERT_TRUE(Hasta([&] { return wxWindow::FindFocus() == principal->imagenTecla5; }, 3000));
    auto eco = [&](const char* campo) {
        const json e = Eco(callid);
        return e.empty() ? json() : e[0][campo];
    };
    const struct {
        int intervalo_ms;
        const char* teclas;
    } casos[] = {{150, "12345"}, {250, "67890"}, {400, "#*#00"}};
    wxUIActionSimulator simulador;
    std::string enviados;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.intervalo_ms);
        for (const char* t = c.teclas; *t; t++) {
            if (t != c.teclas) {
                const int desde = eco("paquetes").get<int>();
                ASSERT_TRUE(Hasta([&] { return eco("paquetes").get<int>() >= desde + (c.intervalo_ms + 29) / 30; }));
            }
            simulador.Text(std::string(1, *t).c_str());
            enviados += *t;
        }
        ASSERT_TRUE(Hasta([&] { return eco("digitos") == enviados; }, 20000)) << eco("digitos") << " of " << enviados;
    }
    // Four event packets a digit, and none after the last digit's.
    const int eventos = 4 * static_cast<int>(enviados.size());
    ASSERT_TRUE(Hasta([&] { return eco("tipos").value("101", 0) >= eventos; })) << eco("tipos");
    const int desde = eco("paquetes").get<int>();
    ASSERT_TRUE(Hasta([&] { return eco("paquetes").get<int>() >= desde + 10; }));
    EXPECT_EQ(eco("tipos").value("101", 0), eventos) << eco("tipos");
    EXPECT_EQ(Numero(), "900900900") << "digits in a call go as DTMF, not to the display";
    EXPECT_FALSE(Contiene(Log(), "mandar_dtmf retorna: -3"));
    PulsaColgar();
    DelTelefono("^BYE ", callid);
}

// ----------------------------------------------------------- incoming calls

TEST_F(TelefonoVentana, LlamadasEntrantes)
{
    EntraCon();
    ASSERT_FALSE(HasFatalFailure());
    EsperaLecturas();

    // Answered with the call button, then with the line's button.
    struct TContesta {
        const char* como;
        wxWindow* boton;
    } contestas[] = {{"call button", principal->imagenLlamar}, {"line button", principal->imagenLinea1}};
    for (const auto& c : contestas) {
        SCOPED_TRACE(c.como);
        const size_t marca = TamanoReproducido();
        const std::string callid = Entrante({{"llamante", "600444555"}, {"nombre", "Carla"}});
        ASSERT_TRUE(Hasta([this] { return Control().sonido_ring.sonando; })) << "ring";
        ASSERT_TRUE(Hasta([&] { return Sonoras(ReproducidoDesde(marca)) > 2000; })) << "the ring is heard";
        ASSERT_TRUE(EsperaEstado("Llamada entrante de 600444555 - Carla")) << Estado();
        EXPECT_EQ(Numero(), "600444555");
        ContestaCon(c.boton, callid);
        EXPECT_GE(lineas[1].audio, 1);
        EXPECT_FALSE(Control().sonido_ring.sonando);
        Manda(callid, "bye");
        ASSERT_TRUE(EsperaLinea(1, TEL_DISPONIBLE));
        ASSERT_TRUE(EsperaEstado("600444555 cuelga")) << Estado();
    }
    {
        SCOPED_TRACE("a second call while talking: a beep, no hold; its line's button answers and holds the first");
        const std::string primera = Entrante({{"llamante", "600444555"}});
        ContestaCon(principal->imagenLlamar, primera);
        const std::string segunda = Entrante({{"llamante", "600444556"}}, 2);
        EXPECT_TRUE(Control().sonido_beepbeep.sonando);
        EXPECT_FALSE(Control().sonido_ring.sonando);
        EXPECT_EQ(linea_activa, 2);
        EXPECT_EQ(lineas[1].estado, TEL_ESTABLECIDA_ENTRANTE) << "not held by the ring";
        ContestaCon(principal->imagenLinea2, segunda, 2);
        // The hold went out before or after the answer: the first INVITE of the phone in that call.
        EXPECT_TRUE(Contiene(Sdp(Primero("^INVITE ", primera)), "a=sendonly"));
        ASSERT_TRUE(EsperaLinea(1, TEL_HOLD_ENTRANTE));
        // One press of the hang-up button ends the call talked on; the held one stays.
        PulsaColgar();
        ASSERT_FALSE(DelTelefono("^BYE ", segunda).is_null());
        EXPECT_EQ(lineas[2].estado, TEL_DISPONIBLE);
        EXPECT_EQ(lineas[1].estado, TEL_HOLD_ENTRANTE);
        PulsaLinea(1);
        EXPECT_TRUE(Contiene(Sdp(DelTelefono("^INVITE ", primera)), "a=sendrecv"));
        ASSERT_TRUE(EsperaLinea(1, TEL_ESTABLECIDA_ENTRANTE));
        PulsaColgar();
        ASSERT_FALSE(DelTelefono("^BYE ", primera).is_null());
        EXPECT_EQ(lineas[1].estado, TEL_DISPONIBLE);
    }
    {
        SCOPED_TRACE("hang-up while ringing: 486");
        const std::string callid = Entrante();
        PulsaColgar();
        ASSERT_FALSE(DelTelefono("^SIP/2.0 486 ", callid).is_null());
        EXPECT_EQ(lineas[1].estado, TEL_DISPONIBLE);
        EXPECT_FALSE(Control().sonido_ring.sonando);
    }
    {
        SCOPED_TRACE("the caller cancels");
        const std::string callid = Entrante();
        Manda(callid, "cancel");
        ASSERT_TRUE(EsperaLinea(1, TEL_DISPONIBLE));
        EXPECT_FALSE(Control().sonido_ring.sonando);
    }
    // A display name with markup is shown as text. The name is what lies
    // between the From line's first two double quotes.
    struct TNombre {
        const char* enviado;
        const char* visto;
    } nombres[] = {{"<a href=\"borrar\">x</a>", "<a href="}, {"<b>B</b><a href=borrar>x</a>", "<b>B</b><a href=borrar>x</a>"}};
    for (const auto& n : nombres) {
        SCOPED_TRACE(n.enviado);
        const std::string callid = Entrante({{"nombre", n.enviado}});
        ASSERT_TRUE(Hasta([&] { return Contiene(InfoLlamada(), n.visto); })) << InfoLlamada();
        EXPECT_TRUE(Contiene(Estado(), n.visto)) << Estado();
        PulsaColgar();
        DelTelefono("^SIP/2.0 486 ", callid);
    }
    PasaElDescansoDeLasLlamadas();
    {
        SCOPED_TRACE("a fourth call while three ring");
        std::vector<std::string> callids;
        for (int n = 1; n <= 3; n++)
            callids.push_back(Entrante({{"llamante", "60044400" + std::to_string(n)}}, n));
        const std::string cuarta = LlamaAlTelefono({{"llamante", "600444004"}});
        ASSERT_FALSE(DelTelefono("^SIP/2.0 486 ", cuarta).is_null());
        ASSERT_TRUE(EsperaEstado("No hay suficientes líneas para establecer la nueva llamada")) << Estado();
        for (int n = 1; n <= 3; n++)
            EXPECT_EQ(lineas[n].estado, TEL_LLAMADA_ENTRANTE) << n;
        // The active line (the last to ring) first, then the others in order.
        PulsaColgar();
        for (const auto& c : callids)
            ASSERT_TRUE(Enviado("^SIP/2.0 486 ", c)) << c;
        for (int n = 1; n <= 3; n++)
            EXPECT_EQ(lineas[n].estado, TEL_DISPONIBLE) << n;
    }
    {
        SCOPED_TRACE("the ring time-out: 480, the line rings on until hung up, a missed call");
        const size_t antes = principal->lista_historial[1]->DameNumero();
        const std::string callid = Entrante({{"llamante", "600444666"}});
        reloj.Avanza(61 * 1000);
        ASSERT_FALSE(DelTelefono("^SIP/2.0 480 ", callid).is_null());
        EXPECT_EQ(lineas[1].estado, TEL_LLAMADA_ENTRANTE);
        EXPECT_TRUE(Control().sonido_ring.sonando);
        PulsaColgar();
        ASSERT_TRUE(EsperaLinea(1, TEL_DISPONIBLE));
        EXPECT_FALSE(Control().sonido_ring.sonando);
        ASSERT_EQ(principal->lista_historial[1]->DameNumero(), antes + 1);
        TLlamadaHistorial h;
        ASSERT_TRUE(principal->lista_historial[1]->DameLlamada(0, h));
        EXPECT_STREQ(h.numero, "600444666");
        EXPECT_EQ(h.tipo, TLlamadaHistorial::kPerdida);
    }
}

// --------------------------------------------------- hold, conference, keypad

TEST_F(TelefonoVentanaEco, EsperaYConferencia)
{
    EntraCon();
    ASSERT_FALSE(HasFatalFailure());
    const std::string callid = MarcaYLlama("900900900");
    ASSERT_TRUE(EsperaLinea(1, TEL_ESTABLECIDA_SALIENTE)) << Estado();
    ASSERT_TRUE(Hasta([&] { return Devueltos(callid) > 10; })) << Eco().dump();

    // Hold: the re-INVITE says sendonly and the echo goes quiet.
    ASSERT_TRUE(PulsaSK("Espera"));
    EXPECT_TRUE(Contiene(Sdp(DelTelefono("^INVITE ", callid)), "a=sendonly"));
    ASSERT_TRUE(EsperaLinea(1, TEL_HOLD_SALIENTE));
    EXPECT_EQ(EtiquetaSK(3), "-Espera") << EtiquetasSK();
    EXPECT_TRUE(EcoCallado(callid)) << Eco(callid).dump();

    // Resume: sendrecv, and the echo comes back.
    const int devueltos = Devueltos(callid);
    ASSERT_TRUE(PulsaSK("-Espera"));
    EXPECT_TRUE(Contiene(Sdp(DelTelefono("^INVITE ", callid)), "a=sendrecv"));
    ASSERT_TRUE(EsperaLinea(1, TEL_ESTABLECIDA_SALIENTE));
    ASSERT_TRUE(Hasta([&] { return Devueltos(callid) > devueltos + 10; })) << Eco(callid).dump();

    // A second call on line 2: line 1 goes on hold; the conference key
    // takes it off hold, and both calls are up.
    PulsaLinea(2);
    EXPECT_TRUE(Contiene(Sdp(DelTelefono("^INVITE ", callid)), "a=sendonly"));
    ASSERT_TRUE(EsperaLinea(1, TEL_HOLD_SALIENTE));
    EXPECT_EQ(lineas[2].estado, TEL_SELECCIONADA);
    const std::string segunda = MarcaYLlama("900900900", 2);
    ASSERT_TRUE(EsperaLinea(2, TEL_ESTABLECIDA_SALIENTE)) << Estado();
    ASSERT_TRUE(PulsaSK("Espera"));
    EXPECT_TRUE(Contiene(Sdp(DelTelefono("^INVITE ", segunda)), "a=sendonly"));
    ASSERT_TRUE(EsperaLinea(2, TEL_HOLD_SALIENTE));
    ASSERT_TRUE(PulsaSK("Conferencia"));
    EXPECT_TRUE(Contiene(Sdp(DelTelefono("^INVITE ", callid)), "a=sendrecv"));
    EXPECT_TRUE(Contiene(Sdp(DelTelefono("^INVITE ", segunda)), "a=sendrecv"));
    ASSERT_TRUE(EsperaLinea(1, TEL_ESTABLECIDA_SALIENTE));
    ASSERT_TRUE(EsperaLinea(2, TEL_ESTABLECIDA_SALIENTE));
    ASSERT_TRUE(Hasta([this] { return Contiene(InfoLlamada(), "Conferencia"); })) << InfoLlamada();
    const int d1 = Devueltos(callid), d2 = Devueltos(segunda);
    ASSERT_TRUE(Hasta([&] { return Devueltos(callid) > d1 + 10 && Devueltos(segunda) > d2 + 10; }))
        << Eco().dump();
    Captura("telefono_conferencia.png");

    // The hang-up button ends both.
    PulsaColgar();
    ASSERT_TRUE(Enviado("^BYE ", callid));
    ASSERT_TRUE(Enviado("^BYE ", segunda));
    ASSERT_TRUE(EsperaLinea(1, TEL_DISPONIBLE));
    ASSERT_TRUE(EsperaLinea(2, TEL_DISPONIBLE));
}

// The conference key with one call explains how to make one.
TEST_F(TelefonoVentana, ConferenciaConUnaLlamada)
{
    EntraCon();
    ASSERT_FALSE(HasFatalFailure());
    const std::string callid = Entrante();
    ContestaCon(principal->imagenLlamar, callid);
    cajas->Espera("Atención", "Para iniciar una multiconferencia, llame al primer participante");
    ASSERT_TRUE(PulsaSK("Conferencia"));
    EXPECT_EQ(cajas->Pendientes(), 0u);
    EXPECT_EQ(lineas[1].estado, TEL_ESTABLECIDA_ENTRANTE);
    PulsaColgar();
    DelTelefono("^BYE ", callid);
}

} // namespace
