/*
 * Runs a private PulseAudio server in a temporary folder and points PULSE_SERVER at its socket
 * while the object lives. The script built from pulso_sumidero and pulso_fuente lines is written
 * by PonGuion and loaded by Arranca, so it must be in place before the start. Signals to the
 * server process end, stop or resume it, and pactl runs as a separate child whose printed output
 * is parsed for module numbers and latencies.
 */
#include "tests/support/pulso_prueba.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace {

constexpr char kPrograma[] = "/usr/bin/pulseaudio";

// Spaces of a module argument escaped as the server's scripts take them.
std::string escapa(const std::string& s)
{
    std::string r;
    for (char c : s) {
        if (c == ' ')
            r += '\\';
        r += c;
    }
    return r;
}

bool responde(const std::string& ruta)
{
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof a.sun_path, "%s", ruta.c_str());
    // A connection shows that a server is listening; the socket's file alone does not, since it
    // can outlast a killed server.
    const bool r = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return r;
}

} // namespace

std::string pulso_sumidero(const std::string& nombre, const std::string& descripcion, int hz)
{
    // The line must end in a newline, because script lines are simply joined. For "altavoces" at
    // 48000 it begins load-module module-null-sink sink_name=altavoces rate=48000.
    return "load-module module-null-sink sink_name=" + nombre + " rate=" + std::to_string(hz) +
           " sink_properties=device.description=\"" + escapa(descripcion) + "\"\n";
}

std::string pulso_fuente(const std::string& nombre, const std::string& descripcion, int hz)
{
    return "load-module module-null-source source_name=" + nombre + " rate=" + std::to_string(hz) +
           " description=" + escapa(descripcion) + "\n";
}

TServidorPulso::TServidorPulso(const std::string& guion)
{
    std::string plantilla = (std::filesystem::temp_directory_path() / "pralix-pulso-XXXXXX").string();
    if (!mkdtemp(plantilla.data()))
        throw std::runtime_error("mkdtemp");
    carpeta = plantilla;
    for (const char* d : {"/home", "/run"})
        mkdir((carpeta + d).c_str(), 0700);
    // Needs carpeta, where the script is written.
    PonGuion(guion);
    if (const char* v = getenv("PULSE_SERVER")) {
        habia_servidor = true;
        servidor_anterior = v;
    }
    setenv("PULSE_SERVER", ("unix:" + Socket()).c_str(), 1);
}

TServidorPulso::~TServidorPulso()
{
    // A server held by Detiene is resumed before it is ended.
    if (proceso && proceso->Vivo())
        Continua();
    // Destroying the TProceso kills a server that still runs. This comes before the folder is
    // removed, so the server is not still writing there.
    proceso.reset();
    if (habia_servidor)
        setenv("PULSE_SERVER", servidor_anterior.c_str(), 1);
    else
        unsetenv("PULSE_SERVER");
    std::error_code ec;
    std::filesystem::remove_all(carpeta, ec);
}

void TServidorPulso::PonGuion(const std::string& guion)
{
    // The socket module goes last: by the time the socket accepts, the modules of guion have been
    // dealt with. guion must end in a newline or this line would join its last one. The temporary
    // stream closes at the end of the statement, so the file is complete on return.
    std::ofstream(carpeta + "/servidor.pa")
        << guion << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << Socket() << "\n";
}

bool TServidorPulso::Instalado() { return access(kPrograma, X_OK) == 0; }

bool TServidorPulso::Arranca(int ms)
{
    // As root it warns and runs all the same; no CPU limit to end it on a
    // busy machine, no memory shared with its clients.
    proceso = std::make_unique<TProceso>(
        std::vector<std::string>{kPrograma, "-n", "--daemonize=no", "--use-pid-file=no", "--exit-idle-time=-1",
                                 "--disable-shm=yes", "--no-cpu-limit=yes", "--realtime=no", "--high-priority=no",
                                 "--log-target=stderr", "-F", carpeta + "/servidor.pa"},
        std::map<std::string, std::string>{{"HOME", carpeta + "/home"},
                                           {"XDG_RUNTIME_DIR", carpeta + "/run"},
                                           {"XDG_CONFIG_HOME", carpeta + "/home/.config"}},
        carpeta + "/servidor.log");
    const std::string s = Socket();
    // The wait also ends when the server dies, so a bad script fails at once instead of using up
    // ms. The second Vivo tells the two endings apart.
    return espera_que([&] { return !proceso->Vivo() || responde(s); }, ms) && proceso->Vivo();
}

void TServidorPulso::Para()
{
    if (!proceso)
        return;
    // SIGTERM lets the server shut down in its own way. proceso is kept, so Vivo can still be
    // asked afterwards.
    proceso->Senal(SIGTERM);
    proceso->Espera(10000);
}

void TServidorPulso::Mata()
{
    if (!proceso)
        return;
    // SIGKILL cannot be caught, so the server ends without any cleanup, as in a crash.
    proceso->Senal(SIGKILL);
    proceso->Espera(10000);
}

void TServidorPulso::Detiene()
{
    // A stopped server still counts as alive, because waitpid without WUNTRACED does not report
    // stops.
    if (proceso)
        proceso->Senal(SIGSTOP);
}

void TServidorPulso::Continua()
{
    if (proceso)
        proceso->Senal(SIGCONT);
}

bool TServidorPulso::Vivo() { return proceso && proceso->Vivo(); }

bool TServidorPulso::Pactl(const std::vector<std::string>& argumentos, std::string* salida)
{
    std::vector<std::string> argv{"/usr/bin/pactl", "--server=unix:" + Socket()};
    argv.insert(argv.end(), argumentos.begin(), argumentos.end());
    const std::string impreso = carpeta + "/pactl.salida";
    // Both files are emptied on each call, so they hold the last command's output only. If pactl
    // outlasts the 10 seconds below, p's destructor kills it.
    TProceso p(argv, {}, carpeta + "/pactl.log", impreso);
    const int r = p.Espera(10000);
    if (salida) {
        std::ifstream f(impreso);
        *salida = std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    // -1 means still running and is not a wait status, so it is ruled out before the macros look
    // at r.
    return r != -1 && WIFEXITED(r) && WEXITSTATUS(r) == 0;
}

int TServidorPulso::Modulo(const std::string& argumento)
{
    std::string lista;
    if (!Pactl({"list", "short", "modules"}, &lista))
        return -1;
    // "index<TAB>name<TAB>arguments", the arguments split by blanks.
    std::istringstream lineas(lista);
    std::string linea;
    while (std::getline(lineas, linea)) {
        // Drops the index, then reads the name and the arguments word by word. For index 7 with
        // "sink_name=altavoces rate=48000", asking for "sink_name=altavoces" matches the first
        // argument, and stoi on the whole line stops at the tab and gives 7. The match is on a
        // whole word, so an argument containing a blank is not found.
        std::istringstream campos(linea.substr(linea.find('\t') + 1));
        std::string nombre, a;
        campos >> nombre;
        while (campos >> a)
            if (a == argumento)
                return std::stoi(linea);
    }
    return -1;
}

double TServidorPulso::LatenciaSumidero(const std::string& sumidero)
{
    std::string texto;
    if (!Pactl({"list", "sinks"}, &texto))
        return -1;
    // "Name: altavoces" ... "Latency: 212 usec, configured 15000 usec"
    std::istringstream lineas(texto);
    std::string linea;
    // True while the lines read belong to the wanted sink; each "Name: " line decides it anew.
    bool suyo = false;
    while (std::getline(lineas, linea)) {
        const size_t nombre = linea.find("Name: ");
        // The configured latency is returned, not the measured one before it. The number starts 11
        // characters on, after "configured ", and is turned from microseconds to milliseconds:
        // 15000 gives 15.
        const size_t configurada = linea.find("configured ");
        if (nombre != std::string::npos)
            suyo = linea.substr(nombre + 6) == sumidero;
        else if (suyo && linea.find("Latency: ") != std::string::npos && configurada != std::string::npos)
            return atof(linea.c_str() + configurada + 11) / 1000;
    }
    return -1;
}

std::string TServidorPulso::Registro() const
{
    // Holds the server's standard error, which Arranca empties at each start. Before the first
    // start there is no file and the result is empty.
    std::ifstream f(carpeta + "/servidor.log");
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
