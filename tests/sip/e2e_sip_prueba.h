// Fixture of the end-to-end SIP tests: the local service as a child process
// with its SIP server on a free loopback port and the test CA's server
// certificate, a temporary HOME whose "servicio.conf" points the phone at it,
// a program clock set to now (tests move it to reach the schedule's times),
// and the stack driven by its tick as the main window drives it.
#pragma once
#include "base/servicio.h"
#include "sip/funciones_sip.h"
#include "sip/rio.h"
#include "sip/tick_sip.h"
#include "sip/transporte_tls.h"
#include "tests/support/ca_prueba.h"
#include "tests/support/home_temporal.h"
#include "tests/support/reloj_prueba.h"
#include "tests/support/servicio_local_prueba.h"
#include "tests/support/servicio_prueba.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// The accounts of the service: name, password, bd, cd, brand, MANDA_PRINTF.
struct TCuentaE2E {
    const char* usuario;
    const char* password;
    int bd, cd;
    const char* marca;
    bool manda_printf;
};
inline const TCuentaE2E kCuentasE2E[] = {
    {"600111111", "clave1", 7, 1234, "brisanter", false},
    {"600222222", "clave2", 10, 5678, "tarvolintesk", true},
    {"600333333", "clave3", 3, 42, "brisanter", false},
    // An extension's account: its name holds "." (pick-up is offered for it).
    {"1001.pralix", "clave4", 3, 43, "brisanter", false},
};
constexpr char kDominiosE2E[] = "pralix.example,sip.pralix.example,brisanter.example,tarvolintesk.example";
constexpr char kDominioE2E[] = "pralix.example";

// Each result of the call-slot machine the tick reported, with a copy of
// the call record as it stood.
struct TResultadoE2E {
    int resultado;
    int rio;
    datos_llamada lla;
};
class TEventosE2E : public ISipEventos {
public:
    std::vector<TResultadoE2E> resultados;
    void ResultadoLlamada(int resultado, int rio, const datos_llamada& lla) override
    {
        resultados.push_back({resultado, rio, lla});
    }
};

class TPruebaSipE2E : public ::testing::Test {
protected:
    THomeTemporal home;
    TServicioLocal servicio;
    // Now, on a whole second: the schedule counts in seconds.
    TRelojPrueba reloj{std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count() *
                       1000};
    // Every tick result seen by Tick and TickHasta, in order.
    std::vector<TTickSip> ticks;
    TEventosE2E eventos;

    // Options added to the service's command line (e.g. "--sip-estavivo", "1").
    virtual std::vector<std::string> OpcionesServicio() const { return {}; }

    void SetUp() override
    {
        fs_reinicia_estado();
        TFicherosTlsPrueba tls;
        ASSERT_TRUE(escribe_ficheros_tls(home.Home(), tls));

        nlohmann::json cuentas = nlohmann::json::object();
        for (const auto& k : kCuentasE2E)
            cuentas[k.usuario] = {{"password", k.password}, {"bd", k.bd},          {"cd", k.cd},
                                  {"marca", k.marca},       {"manda_printf", k.manda_printf}};
        std::vector<std::string> opciones = {"--sip-puerto", "0", "--cert", tls.certificado, "--clave", tls.clave,
                                             "--dominios", kDominiosE2E};
        for (const auto& o : OpcionesServicio())
            opciones.push_back(o);
        ASSERT_TRUE(servicio.Arranca(opciones, cuentas)) << servicio.Salida();

        const std::string conf = home.Escribe(home.Preferencias() + "servicio.conf",
                                              std::string("servidor_sip = 127.0.0.1\ncertificado_ca = ") + tls.ca +
                                                  "\ndominios_sip = " + kDominiosE2E + "\ndominio_sip = " +
                                                  kDominioE2E + "\n");
        TServicio s = servicio_por_defecto();
        ASSERT_TRUE(servicio_lee_fichero(conf, s));
        servicio_prueba_pon(s);
        // The service listens on a free port; the texts still name 26080.
        zPonerPuertoConexion(servicio.Puerto("sip"));
    }

    void TearDown() override
    {
        fs_reinicia_estado();
        servicio.Para();
        servicio_prueba_pon(servicio_por_defecto());
    }

    // Signs in with the given accounts (rows 1 to 3; "" leaves a row empty)
    // as the main window does; passwords default to the service's.
    int Entra(const std::vector<std::string>& usuarios, const std::vector<std::string>& passwords = {})
    {
        std::vector<std::string> p = passwords;
        for (size_t i = p.size(); i < usuarios.size(); i++)
            p.push_back(PasswordDe(usuarios[i]));
        TEntradaSip e;
        for (size_t i = 0; i < usuarios.size() && i < 3; i++) {
            e.usuario[i + 1] = usuarios[i].c_str();
            e.password[i + 1] = p[i].c_str();
        }
        return fs_entrar(e);
    }

    static std::string PasswordDe(const std::string& usuario)
    {
        for (const auto& k : kCuentasE2E)
            if (usuario == k.usuario)
                return k.password;
        return "";
    }

    // Virtual: a fixture that drives the stack through its owner ticks there.
    virtual TTickSip Tick()
    {
        ticks.push_back(fs_tick(&eventos));
        return ticks.back();
    }

    // Ticks every few milliseconds of real time (the program clock stays
    // where the test put it) until cond holds for a tick or ms pass; the
    // last tick is returned. A test that failed fatally waits no more: one
    // tick, so that it ends at its first failed wait.
    TTickSip TickHasta(const std::function<bool(const TTickSip&)>& cond, int ms = 5000)
    {
        const auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        TTickSip t;
        do {
            t = Tick();
            if (cond(t) || HasFatalFailure())
                return t;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (std::chrono::steady_clock::now() < fin);
        return t;
    }

    // Ticks until user n (1 to 3) is registered: the tick that said so.
    TTickSip Registra(int n, int ms = 5000)
    {
        return TickHasta([n](const TTickSip& t) { return t.registrado == n; }, ms);
    }

    // Ticks for ms of real time, whatever they give.
    void Ticks(int ms)
    {
        TickHasta([](const TTickSip&) { return false; }, ms);
    }

    // The messages the service received (sentido "recibido"), optionally of
    // one user or whose first line begins with metodo ("REGISTER", "SIGOVIVO", "SIP/2.0 200").
    nlohmann::json Recibidos(const std::string& metodo = "", const std::string& usuario = "")
    {
        nlohmann::json o = nlohmann::json::object();
        if (!metodo.empty())
            o["metodo"] = metodo;
        if (!usuario.empty())
            o["usuario"] = usuario;
        const nlohmann::json r = servicio.Orden("sip.mensajes", o);
        EXPECT_TRUE(r.value("ok", false)) << r.dump();
        return r.value("mensajes", nlohmann::json::array());
    }

    // Waits (real time) until the service has received n messages of that
    // kind; not once the test has failed fatally.
    bool EsperaRecibidos(size_t n, const std::string& metodo, const std::string& usuario = "", int ms = 5000)
    {
        const auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (Recibidos(metodo, usuario).size() < n) {
            if (std::chrono::steady_clock::now() >= fin || HasFatalFailure())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // A header of a received message as the service lists it; "" when absent.
    static std::string Cabecera(const nlohmann::json& mensaje, const std::string& nombre)
    {
        for (const auto& c : mensaje["cabeceras"])
            if (c[0] == nombre && c[1].is_string())
                return c[1];
        return "";
    }

    // Sets the answer variant of a user's next REGISTERs ("403", "302",
    // "401_expires", "401_token", "nonce_nuevo", "silencio", "cierra", "normal").
    void Variante(const std::string& usuario, const std::string& tipo, nlohmann::json extra = nlohmann::json::object())
    {
        extra["usuario"] = usuario;
        extra["tipo"] = tipo;
        const nlohmann::json r = servicio.Orden("sip.variante", extra);
        ASSERT_TRUE(r.value("ok", false)) << r.dump();
    }

    // Sends raw text to a user's connection, each piece as a TLS record of its own.
    void EnviaAlTelefono(const std::string& usuario, const std::vector<std::string>& trozos)
    {
        const nlohmann::json r = servicio.Orden("sip.envia", {{"usuario", usuario}, {"trozos", trozos}});
        ASSERT_TRUE(r.value("ok", false)) << r.dump();
    }

    void CierraConexion(const std::string& usuario)
    {
        const nlohmann::json r = servicio.Orden("sip.cierra", {{"usuario", usuario}});
        ASSERT_TRUE(r.value("ok", false)) << r.dump();
    }

    // The phone's messages are looked for from here on, in order.
    int cursor = 0;

    nlohmann::json Orden(const std::string& nombre, nlohmann::json valores = nlohmann::json::object())
    {
        const nlohmann::json r = servicio.Orden(nombre, valores);
        EXPECT_TRUE(r.value("ok", false)) << nombre << ": " << r.dump();
        return r;
    }

    // Ticks until the phone has sent a message whose first line matches
    // patron (and whose Call-ID is callid, when given); the message, or null.
    // None is a fatal failure: the test's next waits end at once.
    nlohmann::json DelTelefono(const std::string& patron, const std::string& callid = "", int ms = 5000)
    {
        nlohmann::json pide = {{"patron", patron}, {"desde", cursor}, {"plazo_ms", 20}};
        if (!callid.empty())
            pide["callid"] = callid;
        const auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        do {
            Tick();
            const nlohmann::json r = servicio.Orden("sip.espera", pide);
            if (r.value("ok", false)) {
                cursor = r["mensaje"]["n"].get<int>() + 1;
                return r["mensaje"];
            }
            if (HasFatalFailure())
                return nullptr;
        } while (std::chrono::steady_clock::now() < fin);
        [&] { FAIL() << "the phone sent no " << patron << "\n" << servicio.Salida(); }();
        return nullptr;
    }

    // The service calls the phone (the first account unless opciones names
    // a "usuario"): its Call-ID.
    std::string LlamaAlTelefono(nlohmann::json opciones = nlohmann::json::object())
    {
        if (!opciones.contains("usuario"))
            opciones["usuario"] = kCuentasE2E[0].usuario;
        return Orden("sip.llama", opciones).value("callid", "");
    }

    // A request of the service in a call's dialog, from a template ("bye", "cancel", ...).
    void Manda(const std::string& callid, const std::string& plantilla,
               nlohmann::json extra = nlohmann::json::object())
    {
        extra["callid"] = callid;
        extra["plantilla"] = plantilla;
        Orden("sip.manda", extra);
    }

    // The service's answer to the phone's INVITE.
    void Responde(const std::string& callid, int estado, nlohmann::json extra = nlohmann::json::object())
    {
        extra["callid"] = callid;
        extra["estado"] = estado;
        Orden("sip.responde", extra);
    }
};
