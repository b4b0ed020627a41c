// A PulseAudio server of a test's own: a child process with its socket, its
// HOME and its runtime folder in a temporary folder, and PULSE_SERVER of this
// process pointing at it while the object lives, so nothing of the machine's
// is used or changed. Tests that need it skip themselves where the server is
// not installed (PULSO_PRUEBA_O_SALTA).
#pragma once
#include "tests/support/proceso.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class TServidorPulso {
public:
    // guion: the server's lines (module-null-sink and the like); the socket
    // is loaded after them, so a server that answers has them all.
    explicit TServidorPulso(const std::string& guion);
    ~TServidorPulso();
    TServidorPulso(const TServidorPulso&) = delete;
    TServidorPulso& operator=(const TServidorPulso&) = delete;

    static bool Instalado();
    // Replaces its lines for the next start.
    void PonGuion(const std::string& guion);

    // Starts it (again, on the same socket) and waits, at most ms, until it
    // answers.
    bool Arranca(int ms = 15000);
    // SIGTERM (it ends as when stopped) or SIGKILL, and waits for its end.
    void Para();
    void Mata();
    // SIGSTOP / SIGCONT: a server that hangs and comes back.
    void Detiene();
    void Continua();
    bool Vivo();
    pid_t Pid() const { return proceso ? proceso->Pid() : -1; }
    // Runs pactl on it with these arguments; true when it succeeded. salida:
    // what it printed.
    bool Pactl(const std::vector<std::string>& argumentos, std::string* salida = nullptr);
    // The latency its sink is configured at as it runs, in ms (pactl's
    // "configured"); -1 when it does not tell.
    double LatenciaSumidero(const std::string& sumidero);
    // The index of its module loaded with this argument ("sink_name=x"); -1
    // when none is.
    int Modulo(const std::string& argumento);

    const std::string& Carpeta() const { return carpeta; }
    std::string Socket() const { return carpeta + "/native"; }
    std::string Registro() const; // what it logged

private:
    std::string carpeta;
    std::unique_ptr<TProceso> proceso;
    bool habia_servidor = false;
    std::string servidor_anterior;
};

// The two ways a server goes during a call: stopped, and killed.
struct TFinServidor {
    const char* caso;
    void (TServidorPulso::*fin)();
};
inline constexpr TFinServidor kFinesServidor[] = {{"stopped", &TServidorPulso::Para},
                                                  {"killed", &TServidorPulso::Mata}};

// A null sink with a description, as a line of a script.
std::string pulso_sumidero(const std::string& nombre, const std::string& descripcion, int hz = 16000);
// A source that records nothing (silence), with a description.
std::string pulso_fuente(const std::string& nombre, const std::string& descripcion, int hz = 16000);

#define PULSO_PRUEBA_O_SALTA()                                                                                        \
    do {                                                                                                               \
        if (!TServidorPulso::Instalado())                                                                             \
            GTEST_SKIP() << "pulseaudio is not installed";                                                             \
    } while (0)
