// The local service (tools/servicio_local) as a child process of a test:
// started without a shell on free loopback ports with a state folder of the
// test's, reached through its control channel (JSON lines), and stopped by
// its pid. It also ends by itself when the test process dies, because its
// standard input is a pipe held only by the test.
#pragma once
#include "base/servicio.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/types.h>

#include <string>
#include <vector>

// Options that open the main, the alternative and the version web listeners on free ports.
extern const std::vector<std::string> kServicioLocalWeb;
// Options that answer the phone's calls to the test numbers, and that echo
// the RTP of the calls back on a free port the service's SDP names.
extern const std::vector<std::string> kServicioLocalNumerosPrueba;
extern const std::vector<std::string> kServicioLocalRtpEco;

class TServicioLocal {
public:
    TServicioLocal() = default;
    ~TServicioLocal();
    TServicioLocal(const TServicioLocal&) = delete;
    TServicioLocal& operator=(const TServicioLocal&) = delete;

    // Starts the service with --estado, --control 0 and the given options.
    // estado: its state folder (made when missing); empty: a temporary
    // folder of its own, removed by Para(). cuentas, when not null, is
    // written there as the --cuentas file. Waits for the ports file; false,
    // with the reason in Salida(), when the service does not come up.
    bool Arranca(const std::vector<std::string>& opciones, const nlohmann::json& cuentas = nullptr,
                 const std::string& estado = "");
    // Asks it to stop, waits for it by pid and kills it when it lingers.
    void Para();

    bool EnMarcha() const { return pid > 0; }
    pid_t Pid() const { return pid; }
    // Port of a listener ("control", "web", "web_alt", "version", ...); -1 when it has none.
    int Puerto(const std::string& nombre) const;
    // "127.0.0.1:port" of a listener.
    std::string Host(const std::string& nombre) const;
    // The CA its clients must trust: file path and PEM text.
    const std::string& Ca() const { return ca; }
    std::string CaPem() const;
    const std::string& Estado() const { return estado; }
    // What the service printed, and the reason when it did not start.
    std::string Salida() const;

    // One control command {"orden": nombre, ...valores} and its reply;
    // {"ok": false, "error": ...} when the channel fails.
    nlohmann::json Orden(const std::string& nombre, nlohmann::json valores = nlohmann::json::object());
    // The same with the whole command given.
    nlohmann::json Envia(const nlohmann::json& orden);

    // Requests whose reply a "retenida" fault holds now.
    size_t Retenidas();
    // Lets every held reply go and waits until those held now are in the
    // request log, so that no later look at the log meets them arriving;
    // false when they are not within ms.
    bool Suelta(int ms = 10000);

    // The default configuration pointed at this service: web hosts and CA.
    TServicio Servicio() const;

private:
    bool Conecta();

    pid_t pid = -1;
    int entrada = -1; // write end of the service's standard input
    int control = -1;
    std::string pendiente; // bytes of the control channel read past a line
    std::string estado, ca, motivo;
    bool estado_propio = false;
    nlohmann::json puertos = nlohmann::json::object();
};

// A test suite's own local service: started once for the whole suite (it
// takes a while), from SetUpTestSuite, and stopped from TearDownTestSuite.
template <class Base>
class TServicioDeSuite : public Base {
protected:
    static inline TServicioLocal* servicio = nullptr;

    static void ArrancaServicio(const nlohmann::json& cuentas = nullptr,
                                const std::vector<std::string>& opciones = kServicioLocalWeb)
    {
        servicio = new TServicioLocal;
        ASSERT_TRUE(servicio->Arranca(opciones, cuentas)) << servicio->Salida();
    }
    static void ParaServicio()
    {
        delete servicio;
        servicio = nullptr;
    }
};
