// Fixture of the whole phone's scenarios: the real main window built as the
// program builds it (the real stack and engine, the window's own timer
// driving them), the local service on free loopback ports, the program
// clock of the test, the private ALSA devices ("phone_test": mic.raw in,
// played.raw out) and a script of the message boxes a scenario expects.
//
// The program's dial-request listener is not opened: the window is built
// without TAplicacion, so these tests take no fixed port.
#pragma once
#include "base/log.h"
#include "principal/fin_programa.h"
#include "principal/lineas.h"
#include "principal/principal.h"
#include "tests/principal/ventana_prueba.h"
#include "tests/sip/e2e_sip_prueba.h"
#include "tests/support/alsa_prueba.h"
#include "tests/support/espera.h"
#include "tests/support/pantalla_prueba.h"
#include "tests/support/servicio_prueba.h"
#include "tests/support/texto_prueba.h"
#include "tests/support/wx_prueba.h"

#include <wx/dialog.h>
#include <wx/filename.h>
#include <wx/html/htmlwin.h>
#include <wx/hyperlink.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

[[maybe_unused]] inline const bool alsa_telefono_instalada = alsa_prueba_instala();

// A box a scenario expects: its caption (empty: any), a part of its text
// (empty: any) and the button pressed. accion, when set, runs on the dialog
// instead (to fill a choice or a form) and gives the id it ends with.
struct TCajaEsperada {
    std::string titulo;
    std::string texto;
    int respuesta = wxID_OK;
    std::function<int(wxDialog*)> accion;
};

// What a modal dialog showed.
struct TCajaMostrada {
    std::string titulo, texto;
};

// Answers the modal dialogs from a scenario's script: each expected box is
// taken once, in any order; any other box fails the test (and is ended with
// Cancel, so nothing waits for a click). Comprueba() fails the test for each
// expected box that never came.
class TGuionCajas : public wxModalDialogHook {
public:
    TGuionCajas() { Register(); }
    ~TGuionCajas() override { Unregister(); }
    TGuionCajas(const TGuionCajas&) = delete;
    TGuionCajas& operator=(const TGuionCajas&) = delete;

    void Espera(TCajaEsperada caja) { pendientes.push_back(std::move(caja)); }
    void Espera(const std::string& titulo, const std::string& texto, int respuesta = wxID_OK)
    {
        Espera(TCajaEsperada{titulo, texto, respuesta, nullptr});
    }
    // Dialogs the test opens and ends itself: they show as they are.
    void Deja(std::function<bool(wxDialog*)> cual) { dejados.push_back(std::move(cual)); }

    // Every dialog seen, in order.
    std::vector<TCajaMostrada> vistas;
    size_t Pendientes() const { return pendientes.size(); }

    void Comprueba()
    {
        for (const auto& c : pendientes)
            ADD_FAILURE() << "expected box not shown: \"" << c.titulo << "\" with \"" << c.texto << "\"";
        pendientes.clear();
    }

    // A dialog's text: a message box's message, else its static texts.
    static std::string Texto(wxDialog* d)
    {
        if (auto* m = dynamic_cast<wxMessageDialogBase*>(d)) {
            std::string t(m->GetMessage().utf8_str());
            const wxString extra = m->GetExtendedMessage();
            if (!extra.empty())
                t += "\n" + std::string(extra.utf8_str());
            return t;
        }
        std::string t;
        std::function<void(wxWindow*)> recorre = [&](wxWindow* w) {
            for (wxWindow* h : w->GetChildren()) {
                if (auto* s = dynamic_cast<wxStaticText*>(h))
                    t += std::string(s->GetLabel().utf8_str()) + "\n";
                recorre(h);
            }
        };
        recorre(d);
        return t;
    }

protected:
    int Enter(wxDialog* d) override
    {
        const TCajaMostrada vista{std::string(d->GetTitle().utf8_str()), Texto(d)};
        vistas.push_back(vista);
        for (const auto& deja : dejados)
            if (deja(d))
                return wxID_NONE;
        for (size_t i = 0; i < pendientes.size(); i++) {
            const TCajaEsperada& c = pendientes[i];
            if ((c.titulo.empty() || c.titulo == vista.titulo) &&
                (c.texto.empty() || vista.texto.find(c.texto) != std::string::npos)) {
                const TCajaEsperada caja = c;
                pendientes.erase(pendientes.begin() + static_cast<long>(i));
                return caja.accion ? caja.accion(d) : caja.respuesta;
            }
        }
        ADD_FAILURE() << "unexpected box: \"" << vista.titulo << "\": " << vista.texto;
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}

private:
    std::vector<TCajaEsperada> pendientes;
    std::vector<std::function<bool(wxDialog*)>> dejados;
};

class TTelefonoVentana : public TPruebaSipE2E {
protected:
    TPrincipal* principal = nullptr;
    std::unique_ptr<TGuionCajas> cajas;

    // Per fixture: the test numbers and the RTP echo of the service.
    virtual bool NumerosPrueba() const { return false; }
    virtual bool RtpEco() const { return false; }

    std::vector<std::string> OpcionesServicio() const override
    {
        std::vector<std::string> o = kServicioLocalWeb;
        if (NumerosPrueba())
            o.insert(o.end(), kServicioLocalNumerosPrueba.begin(), kServicioLocalNumerosPrueba.end());
        if (RtpEco())
            o.insert(o.end(), kServicioLocalRtpEco.begin(), kServicioLocalRtpEco.end());
        return o;
    }

    void SetUp() override
    {
        TPruebaSipE2E::SetUp();
        if (HasFatalFailure())
            return;
        ReiniciarTablasLineas();
        // The window's watch of its open dialogs comes before the script: the
        // hook made last is asked first, so a box the script answers is never
        // entered in the watch, and an exit that ends the open dialogs finds
        // none that has gone.
        VigilarDialogosModales();
        cajas = std::make_unique<TGuionCajas>();
        // The settings' second server is "localhost", a name of the test
        // certificate; the web hosts are the service's; the version check
        // meets a closed port (a scenario may point it at the service).
        TServicio s = ::servicio();
        s.servidores_alternativos = {"localhost", "192.0.2.10", "192.0.2.11"};
        s.servidor_web = servicio.Host("web");
        s.servidor_web_alternativo = servicio.Host("web_alt");
        s.servidor_version = "127.0.0.1:1";
        servicio_prueba_pon(s);
        std::error_code ec;
        std::filesystem::create_symlink(alsa_prueba_carpeta() + "/.asoundrc", home.Home() + "/.asoundrc", ec);
        alsa_prueba_pon_microfono({});
        home.Escribe(home.Preferencias() + "info_auriculares_mostrada.dat", "\n");
        pon_nombre_base_log((home.Home() + "/DEBUG").c_str());
    }

    void TearDown() override
    {
        if (cajas && principal)
            cajas->Comprueba();
        if (HasFailure()) {
            // The window's own lines and its picture say why.
            const std::string log = Log();
            std::printf("%s\n", log.substr(log.size() > 20000 ? log.size() - 20000 : 0).c_str());
            if (principal) {
                const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
                Captura((std::string("fallo_") + info->test_suite_name() + "_" + info->name() + ".png").c_str());
            }
        }
        if (principal) {
            principal->Destroy();
            espera_hasta([] { return wxTopLevelWindows.IsEmpty(); }, 3000);
            principal = nullptr;
        }
        cajas.reset();
        pon_nombre_base_log("");
        ReiniciarTablasLineas();
        TPruebaSipE2E::TearDown();
    }

    // The window's own timer drives the stack.
    TTickSip Tick() override
    {
        Pump(5);
        return TTickSip();
    }

    // The main window as the program's start builds it.
    void Construye()
    {
        principal = new TPrincipal(nullptr);
        ASSERT_TRUE(espera_arranque(principal));
        Pump(100);
    }

    // A fresh script after the watch, as SetUp makes it.
    void NuevoGuion()
    {
        cajas.reset();
        VigilarDialogosModales();
        cajas = std::make_unique<TGuionCajas>();
    }
    // Another window after this one, as another start of the program.
    void OtraVentana()
    {
        cajas->Comprueba();
        principal->Destroy();
        espera_hasta([] { return wxTopLevelWindows.IsEmpty(); }, 3000);
        principal = nullptr;
        olvida_salida_pedida();
        NuevoGuion();
    }

    // Runs the window until cond holds, at most ms; once the test has failed
    // fatally, only as long as it takes to see whether cond holds.
    bool Hasta(const std::function<bool()>& cond, int ms = 10000)
    {
        return espera_hasta(cond, HasFatalFailure() ? 0 : ms);
    }
    // Every web read and voicemail action of the window is over, so that the
    // pages they fill stay put.
    void EsperaLecturas(int ms = 30000)
    {
        ASSERT_TRUE(Hasta(
            [this] {
                const TEstadoWeb& w = principal->web;
                for (const TLecturasWeb* l :
                     {&w.historial, &w.buzones, &w.nombre_voip, &w.extensiones, &w.acciones_buzon})
                    for (int n = 1; n <= 3; n++)
                        if (l->leyendo[n])
                            return false;
                return true;
            },
            ms));
    }

    // --- Sign-in -----------------------------------------------------------

    // Types the account rows (user, password); missing rows are emptied.
    void Filas(const std::vector<std::pair<std::string, std::string>>& filas)
    {
        wxTextCtrl* u[] = {principal->usuario1, principal->usuario2, principal->usuario3};
        wxTextCtrl* p[] = {principal->password1, principal->password2, principal->password3};
        for (size_t i = 0; i < 3; i++) {
            u[i]->ChangeValue(i < filas.size() ? wxString::FromUTF8(filas[i].first) : wxString());
            p[i]->ChangeValue(i < filas.size() ? wxString::FromUTF8(filas[i].second) : wxString());
        }
    }
    // The sign-in button.
    void Registra() { Pulsa(principal->botonRegistrar); }
    // The service lists the user as registered.
    bool Registrado(const std::string& usuario, int ms = 10000)
    {
        return Hasta([&] { return Orden("sip.registrados")["registrados"].contains(usuario); }, ms);
    }
    // Builds the window, signs in with one account of the service (its
    // password) and waits until both sides see the registration.
    void EntraCon(const std::string& usuario = kCuentasE2E[0].usuario)
    {
        if (!principal)
            Construye();
        Filas({{usuario, PasswordDe(usuario)}});
        Registra();
        ASSERT_TRUE(Registrado(usuario)) << servicio.Salida();
        ASSERT_TRUE(Hasta([] { return registrado_ok[1] == 1; })) << servicio.Salida();
    }

    // --- Widgets -----------------------------------------------------------

    // A click on a button as the user gives it: a disabled one takes none.
    bool Pulsa(wxWindow* w)
    {
        if (!w) {
            ADD_FAILURE() << "no such control";
            return false;
        }
        if (!w->IsEnabled()) {
            ADD_FAILURE() << "pressed a disabled control: " << w->GetName() << " \"" << w->GetLabel() << "\"";
            return false;
        }
        Click(w);
        Pump(5);
        return true;
    }
    wxBitmapButton* BotonLinea(int n) const
    {
        wxBitmapButton* b[] = {nullptr, principal->imagenLinea1, principal->imagenLinea2, principal->imagenLinea3};
        return n >= 1 && n <= 3 ? b[n] : nullptr;
    }
    wxButton* TeclaSK(int k) const
    {
        wxButton* b[] = {nullptr, principal->botonSK1, principal->botonSK2, principal->botonSK3, principal->botonSK4,
                         principal->botonSK5};
        return k >= 1 && k <= 5 ? b[k] : nullptr;
    }
    // The keypad's key for '0'..'9', '*' or '#'.
    wxBitmapButton* Tecla(char c) const
    {
        switch (c) {
        case '1': return principal->imagenTecla1;
        case '2': return principal->imagenTecla2;
        case '3': return principal->imagenTecla3;
        case '4': return principal->imagenTecla4;
        case '5': return principal->imagenTecla5;
        case '6': return principal->imagenTecla6;
        case '7': return principal->imagenTecla7;
        case '8': return principal->imagenTecla8;
        case '9': return principal->imagenTecla9;
        case '0': return principal->imagenTecla0;
        case '*': return principal->imagenTeclaAsterisco;
        case '#': return principal->imagenTeclaAlmohadilla;
        default: return nullptr;
        }
    }
    void PulsaLinea(int n) { Pulsa(BotonLinea(n)); }
    void PulsaLlamar() { Pulsa(principal->imagenLlamar); }
    void PulsaColgar() { Pulsa(principal->imagenColgar); }
    void PulsaSK(int k) { Pulsa(TeclaSK(k)); }
    // The soft key whose label is etiqueta; false (and a failure) when none shows it.
    bool PulsaSK(const std::string& etiqueta)
    {
        for (int k = 1; k <= 5; k++)
            if (EtiquetaSK(k) == etiqueta)
                return Pulsa(TeclaSK(k));
        ADD_FAILURE() << "no soft key \"" << etiqueta << "\": " << EtiquetasSK();
        return false;
    }
    // Presses the keypad's keys of texto, one by one.
    void Marca(const std::string& texto)
    {
        for (char c : texto)
            Pulsa(Tecla(c));
    }
    void PulsaNoMolestar() { Pulsa(principal->botonNoMolestar); }
    void PulsaCapturar() { Pulsa(principal->botonCapturar); }
    void Menu(int id)
    {
        wxCommandEvent e(wxEVT_MENU, id);
        e.SetEventObject(principal);
        principal->ProcessWindowEvent(e);
    }

    // --- What the window shows ---------------------------------------------

    static std::string Texto(const wxString& s) { return std::string(s.utf8_str()); }
    std::string Estado() const { return Texto(principal->barraEstado->GetStatusText(0)); }
    std::string EtiquetaSK(int k) const { return TeclaSK(k) ? Texto(TeclaSK(k)->GetLabel()) : ""; }
    std::string EtiquetasSK() const
    {
        std::string t;
        for (int k = 1; k <= 5; k++)
            t += "[" + EtiquetaSK(k) + (TeclaSK(k)->IsEnabled() ? "" : " off") + "]";
        return t;
    }
    std::string TextoLinea(int n) const
    {
        wxStaticText* t[] = {nullptr, principal->textoLinea1, principal->textoLinea2, principal->textoLinea3};
        return n >= 1 && n <= 3 ? Texto(t[n]->GetLabel()) : "";
    }
    // The call panel as text, and as the markup it was given.
    std::string InfoLlamada() const { return Texto(principal->info_llamada->ToText()); }
    std::string Numero() const { return Texto(principal->DameNumero()); }
    std::string Titulo() const { return Texto(principal->GetTitle()); }
    bool EsperaLinea(int n, int estado, int ms = 10000)
    {
        return Hasta([=] { return lineas[n].estado == estado; }, ms);
    }
    bool EsperaEstado(const std::string& texto, int ms = 10000)
    {
        return Hasta([&] { return Estado().find(texto) != std::string::npos; }, ms);
    }

    std::string Log() const
    {
        return lee_logs_diarios(home.Home());
    }

    // A picture of the window into the artefacts folder.
    void Captura(const char* nombre)
    {
        const std::string carpeta = PRALIX_ARTEFACTOS;
        wxFileName::Mkdir(carpeta, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
        muestra(principal);
        wxImage imagen = captura(principal);
        if (!imagen.IsOk()) {
            ADD_FAILURE() << "no picture for " << nombre;
            return;
        }
        EXPECT_TRUE(imagen.SaveFile(carpeta + nombre, wxBITMAP_TYPE_PNG));
    }

    // --- The service -------------------------------------------------------

    // Waits (the window running) until the service has received n messages of that kind.
    bool Espera(size_t n, const std::string& metodo, const std::string& usuario = "", int ms = 10000)
    {
        return Hasta([&] { return Recibidos(metodo, usuario).size() >= n; }, ms);
    }
    // The phone has sent, at any time, a message whose first line matches
    // patron (and whose Call-ID is callid, when given); the order of
    // DelTelefono's cursor is left as it is.
    bool Enviado(const std::string& patron, const std::string& callid = "", int ms = 10000)
    {
        return !Primero(patron, callid, ms).is_null();
    }
    // The first such message the phone sent (null when none came within ms).
    nlohmann::json Primero(const std::string& patron, const std::string& callid = "", int ms = 10000)
    {
        nlohmann::json pide = {{"patron", patron}, {"desde", 0}, {"plazo_ms", 20}};
        if (!callid.empty())
            pide["callid"] = callid;
        nlohmann::json mensaje;
        Hasta(
            [&] {
                const nlohmann::json r = servicio.Orden("sip.espera", pide);
                if (r.value("ok", false))
                    mensaje = r["mensaje"];
                return !mensaje.is_null();
            },
            ms);
        return mensaje;
    }
    // The orders the phone sent to the service ("Orden= ... mac=...").
    nlohmann::json OrdenesTelefono() { return Orden("sip.ordenes_telefono").value("ordenes", nlohmann::json::array()); }
    // The web requests the service got for a path ("" : all).
    nlohmann::json PeticionesWeb(const std::string& ruta = "")
    {
        nlohmann::json o = nlohmann::json::object();
        if (!ruta.empty())
            o["ruta"] = ruta;
        return Orden("web.peticiones", o).value("peticiones", nlohmann::json::array());
    }
    // The calls the RTP echo saw (packets and digits), of one Call-ID or all.
    nlohmann::json Eco(const std::string& callid = "")
    {
        nlohmann::json o = nlohmann::json::object();
        if (!callid.empty())
            o["callid"] = callid;
        return Orden("rtp.eco", o).value("llamadas", nlohmann::json::array());
    }
    nlohmann::json Dialogos() { return Orden("sip.dialogos"); }
    // A server order to the phone: "Event: <evento>" in a NOTIFY to usuario.
    void OrdenAlTelefono(const std::string& evento, const std::string& usuario = kCuentasE2E[0].usuario)
    {
        Orden("sip.manda", {{"usuario", usuario}, {"plantilla", "notify"}, {"valores", {{"evento", evento}}}});
    }
    // The stack takes a freed call slot again only a minute later; with the
    // program's clock held still, a scenario of many calls moves it on
    // between them (no line may be in a call then).
    void PasaElDescansoDeLasLlamadas()
    {
        for (int n = 1; n <= 3; n++)
            EXPECT_EQ(lineas[n].estado, TEL_DISPONIBLE) << n;
        reloj.Avanza(61 * 1000);
    }
    // The service calls the phone and the window shows line n ringing: the Call-ID.
    std::string Entrante(nlohmann::json opciones = nlohmann::json::object(), int n = 1)
    {
        const std::string callid = LlamaAlTelefono(std::move(opciones));
        [&] { ASSERT_TRUE(EsperaLinea(n, TEL_LLAMADA_ENTRANTE)) << servicio.Salida(); }();
        return callid;
    }

    // --- Sound -------------------------------------------------------------

    // What the devices played so far, as samples (played.raw; a device
    // opened again starts it anew).
    static std::vector<int16_t> Reproducido()
    {
        const std::string s = lee_fichero(alsa_prueba_reproducido());
        std::vector<int16_t> v(s.size() / 2);
        if (!v.empty())
            std::memcpy(v.data(), s.data(), v.size() * 2);
        return v;
    }
    static size_t TamanoReproducido()
    {
        std::error_code ec;
        const auto n = std::filesystem::file_size(alsa_prueba_reproducido(), ec);
        return ec ? 0 : static_cast<size_t>(n) / 2;
    }
    // The samples played past a mark of TamanoReproducido() (all of them when
    // the file was started anew since).
    static std::vector<int16_t> ReproducidoDesde(size_t marca)
    {
        std::vector<int16_t> v = Reproducido();
        if (marca <= v.size())
            v.erase(v.begin(), v.begin() + static_cast<long>(marca));
        return v;
    }
    // The strength of frecuencia in muestras at tasa (Goertzel), relative to
    // the whole signal's: near 1 for a pure tone, near 0 when it is absent.
    static double Parte(const std::vector<int16_t>& muestras, double frecuencia, int tasa)
    {
        if (muestras.empty())
            return 0;
        const double w = 2 * M_PI * frecuencia / tasa, c = 2 * std::cos(w);
        double s1 = 0, s2 = 0, energia = 0;
        for (int16_t m : muestras) {
            const double s0 = m + c * s1 - s2;
            s2 = s1;
            s1 = s0;
            energia += double(m) * m;
        }
        const double p = s1 * s1 + s2 * s2 - c * s1 * s2;
        return energia > 0 ? 2 * p / (energia * static_cast<double>(muestras.size())) : 0;
    }
    // Samples louder than umbral.
    static size_t Sonoras(const std::vector<int16_t>& muestras, int umbral = 500)
    {
        size_t n = 0;
        for (int16_t m : muestras)
            n += std::abs(int(m)) > umbral;
        return n;
    }
    // Puts mono samples into mic.raw as the phone captures it: two
    // interleaved channels (both the same), of which it keeps the left one.
    static void PonMicrofono(const std::vector<int16_t>& mono, double segundos_minimo = 20, int tasa = 8000)
    {
        std::vector<int16_t> estereo(mono.size() * 2);
        for (size_t k = 0; k < mono.size(); k++)
            estereo[2 * k] = estereo[2 * k + 1] = mono[k];
        alsa_prueba_pon_microfono(estereo, static_cast<size_t>(2 * tasa * segundos_minimo));
    }
    // A pure tone for mic.raw.
    static std::vector<int16_t> Tono(double frecuencia, int tasa, double segundos, double amplitud = 8000)
    {
        std::vector<int16_t> v(static_cast<size_t>(tasa * segundos));
        for (size_t n = 0; n < v.size(); n++)
            v[n] = static_cast<int16_t>(amplitud * std::sin(2 * M_PI * frecuencia * double(n) / tasa));
        return v;
    }
};

// The same with the service's test numbers and RTP echo.
class TTelefonoVentanaEco : public TTelefonoVentana {
protected:
    bool NumerosPrueba() const override { return true; }
    bool RtpEco() const override { return true; }
};
