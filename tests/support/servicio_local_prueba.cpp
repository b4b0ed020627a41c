/*
 * Runs the service as a child process and talks to it. Arranca settles the state folder, spawns
 * the child with a pipe as its standard input and polls for puertos.json, whose ports Conecta,
 * Host and Servicio then use. Envia writes one JSON line to the control socket and reads one line
 * back; Orden, Retenidas and Suelta all go through it. Para undoes everything, and also runs at
 * the start of Arranca and in the destructor. The members have no lock, so threads that share an
 * object must take turns.
 */
#include "tests/support/servicio_local_prueba.h"

#include "tests/support/home_temporal.h"
#include "tests/support/proceso.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

const std::vector<std::string> kServicioLocalWeb = {"--web-puerto", "0", "--web-alt-puerto", "0",
                                                    "--version-puerto", "0"};
const std::vector<std::string> kServicioLocalNumerosPrueba = {"--numeros-prueba"};
const std::vector<std::string> kServicioLocalRtpEco = {"--rtp-eco", "--sip-rtp-puerto", "0"};

namespace {

constexpr int kEsperaArranqueMs = 20000;
constexpr int kEsperaOrdenMs = 30000;
constexpr int kEsperaFinMs = 5000;

using reloj = std::chrono::steady_clock;

int ms_desde(reloj::time_point t)
{
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(reloj::now() - t).count());
}

bool envia_todo(int fd, const std::string& datos)
{
    size_t hecho = 0;
    while (hecho < datos.size()) {
        // send may take only part of the data, hence the loop; MSG_NOSIGNAL turns a closed peer
        // into an error instead of a SIGPIPE that would end the test.
        ssize_t n = send(fd, datos.data() + hecho, datos.size() - hecho, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        hecho += static_cast<size_t>(n);
    }
    return true;
}

// Waits for the child to end within ms; true when it has been reaped.
bool espera_fin(pid_t pid, int ms)
{
    const auto inicio = reloj::now();
    do {
        int estado;
        pid_t r = waitpid(pid, &estado, WNOHANG);
        // ECHILD means that there is no such child left to wait for, which counts as ended.
        if (r == pid || (r < 0 && errno == ECHILD))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (ms_desde(inicio) < ms);
    return false;
}

} // namespace

TServicioLocal::~TServicioLocal()
{
    Para();
}

bool TServicioLocal::Arranca(const std::vector<std::string>& opciones, const nlohmann::json& cuentas,
                             const std::string& carpeta)
{
    // Must come before estado changes: it removes the temporary folder of an earlier start, which
    // could not be found afterwards.
    Para();
    motivo.clear();
    estado = carpeta;
    estado_propio = estado.empty();
    if (estado_propio) {
        const char* tmp = getenv("TMPDIR");
        std::string plantilla = std::string(tmp && *tmp ? tmp : "/tmp") + "/servicio-local-XXXXXX";
        // mkdtemp writes the chosen name over the X's, in plantilla itself.
        if (!mkdtemp(plantilla.data())) {
            motivo = "mkdtemp: " + std::string(strerror(errno));
            return false;
        }
        estado = plantilla;
    }
    std::error_code ec;
    std::filesystem::create_directories(estado, ec);
    // A file left by an earlier run in the same folder would be taken for this one's, and Conecta
    // would try its old port.
    std::filesystem::remove(estado + "/puertos.json", ec);

    std::vector<std::string> argv = {PRALIX_PYTHON3, PRALIX_SERVICIO_LOCAL, "--estado", estado, "--control", "0",
                                     "--certificados", PRALIX_SERVICIO_LOCAL_CERTIFICADOS};
    if (!cuentas.is_null()) {
        std::ofstream(estado + "/cuentas.json") << cuentas.dump();
        argv.insert(argv.end(), {"--cuentas", estado + "/cuentas.json"});
    }
    argv.insert(argv.end(), opciones.begin(), opciones.end());
    std::vector<char*> args;
    // These pointers lead into the strings of argv, which must stay unchanged until the spawn.
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);

    int tubo[2];
    // With O_CLOEXEC the child does not inherit the write end; a copy of its own would keep its
    // standard input open after the test's death. The adddup2 onto 0 gives it the read end without
    // that flag.
    if (pipe2(tubo, O_CLOEXEC) != 0) {
        motivo = "pipe2: " + std::string(strerror(errno));
        return false;
    }
    const std::string salida = estado + "/salida.txt";
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_adddup2(&acciones, tubo[0], 0);
    posix_spawn_file_actions_addopen(&acciones, 1, salida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // After the addopen, so that standard error goes to the same salida.txt.
    posix_spawn_file_actions_adddup2(&acciones, 1, 2);
    pid_t hijo;
    int e = posix_spawn(&hijo, args[0], &acciones, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&acciones);
    close(tubo[0]);
    if (e != 0) {
        close(tubo[1]);
        motivo = std::string("posix_spawn ") + args[0] + ": " + strerror(e);
        return false;
    }
    pid = hijo;
    entrada = tubo[1];

    const auto inicio = reloj::now();
    while (ms_desde(inicio) < kEsperaArranqueMs) {
        std::ifstream f(estado + "/puertos.json");
        if (f) {
            // Parsing without exceptions: a file caught half written gives a discarded value, and
            // the loop tries again.
            nlohmann::json datos = nlohmann::json::parse(f, nullptr, false);
            if (!datos.is_discarded() && datos.contains("puertos")) {
                puertos = datos["puertos"];
                // On a missing "ca" the operator adds a null, which is no string, so ca becomes
                // empty.
                ca = datos["ca"].is_string() ? datos["ca"].get<std::string>() : "";
                if (Conecta())
                    return true;
                motivo = "no se pudo conectar con el canal de control";
                break;
            }
        }
        int st;
        // This call reaps the child, so pid is cleared at once: Para must not signal a number that
        // the system may give to another process.
        if (waitpid(pid, &st, WNOHANG) == pid) {
            pid = -1;
            motivo = "el servicio termino al arrancar";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (motivo.empty())
        motivo = "el servicio no publico sus puertos a tiempo";
    // Read before Para, which removes a folder of its own with salida.txt in it; motivo then
    // carries the text for later calls of Salida.
    const std::string texto = Salida();
    Para();
    motivo += "\n" + texto;
    return false;
}

bool TServicioLocal::Conecta()
{
    control = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (control < 0)
        return false;
    sockaddr_in dir{};
    dir.sin_family = AF_INET;
    dir.sin_port = htons(static_cast<uint16_t>(Puerto("control")));
    dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(control, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0) {
        close(control);
        control = -1;
        return false;
    }
    return true;
}

void TServicioLocal::Para()
{
    if (pid > 0) {
        // No wait for the reply: a service that hangs is killed below.
        if (control >= 0)
            envia_todo(control, "{\"orden\": \"stop\"}\n");
        if (entrada >= 0)
            close(entrada);
        entrada = -1;
        // A service that ignores both the order and the end of its input costs 5 s here before
        // SIGKILL.
        if (!espera_fin(pid, kEsperaFinMs)) {
            kill(pid, SIGKILL);
            espera_fin(pid, kEsperaFinMs);
        }
        pid = -1;
    }
    // Reached with open descriptors when Arranca found the child already ended and cleared pid, so
    // that the block above was skipped.
    if (entrada >= 0)
        close(entrada);
    entrada = -1;
    if (control >= 0)
        close(control);
    control = -1;
    // Bytes left from this channel would otherwise be read as the first reply of the next one.
    pendiente.clear();
    puertos = nlohmann::json::object();
    // A folder given by the caller stays, and so does estado, so Salida can still read the output
    // after the stop.
    if (estado_propio && !estado.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(estado, ec);
        estado.clear();
    }
}

int TServicioLocal::Puerto(const std::string& nombre) const
{
    return puertos.contains(nombre) ? puertos[nombre].get<int>() : -1;
}

std::string TServicioLocal::Host(const std::string& nombre) const
{
    return "127.0.0.1:" + std::to_string(Puerto(nombre));
}

std::string TServicioLocal::CaPem() const
{
    return ca.empty() ? "" : lee_fichero(ca);
}

std::string TServicioLocal::Salida() const
{
    std::string texto = estado.empty() ? "" : lee_fichero(estado + "/salida.txt");
    return motivo.empty() ? texto : motivo + (texto.empty() ? "" : "\n" + texto);
}

nlohmann::json TServicioLocal::Envia(const nlohmann::json& orden)
{
    auto falla = [](const std::string& por) { return nlohmann::json{{"ok", false}, {"error", por}}; };
    if (control < 0)
        return falla("sin canal de control");
    // dump() without indentation escapes line breaks inside strings, so the only one sent is the
    // end of the command.
    if (!envia_todo(control, orden.dump() + "\n"))
        return falla("no se pudo enviar la orden");
    const auto inicio = reloj::now();
    size_t fin;
    while ((fin = pendiente.find('\n')) == std::string::npos) {
        // The 30 s cover the whole reply, not each read: when 12 s have gone, poll gets at most
        // 18000 ms.
        const int queda = kEsperaOrdenMs - ms_desde(inicio);
        pollfd p{control, POLLIN, 0};
        if (queda <= 0 || poll(&p, 1, queda) <= 0)
            return falla("el servicio no respondio a la orden");
        char buf[65536];
        ssize_t n = recv(control, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return falla("el canal de control se cerro");
        pendiente.append(buf, static_cast<size_t>(n));
    }
    nlohmann::json respuesta = nlohmann::json::parse(pendiente.substr(0, fin), nullptr, false);
    // Only the line just parsed goes; bytes after it wait for the next call.
    pendiente.erase(0, fin + 1);
    return respuesta.is_discarded() ? falla("respuesta no es JSON") : respuesta;
}

nlohmann::json TServicioLocal::Orden(const std::string& nombre, nlohmann::json valores)
{
    // Overwrites an "orden" already present in valores.
    valores["orden"] = nombre;
    return Envia(valores);
}

size_t TServicioLocal::Retenidas()
{
    // An error reply has no "retenidas"; the operator then gives a null, whose size is 0.
    return Orden("web.retenidas")["retenidas"].size();
}

bool TServicioLocal::Suelta(int ms)
{
    // Both counts are taken before the release, or replies logged in between would be counted
    // twice. With 2 held and a total of 7, the wait ends once the total reaches 9.
    const size_t retenidas = Retenidas();
    const size_t total = Orden("web.peticiones", {{"ruta", "-"}}).value("total", size_t{0});
    Orden("web.suelta");
    return espera_que(
        [&] { return Orden("web.peticiones", {{"desde", total}}).value("total", size_t{0}) >= total + retenidas; },
        ms);
}

TServicio TServicioLocal::Servicio() const
{
    TServicio s = servicio_por_defecto();
    // Puerto gives -1 for a listener that was not opened, and that host keeps its default.
    if (Puerto("web") > 0)
        s.servidor_web = Host("web");
    if (Puerto("web_alt") > 0)
        s.servidor_web_alternativo = Host("web_alt");
    if (Puerto("version") > 0)
        s.servidor_version = Host("version");
    s.certificado_ca = CaPem();
    return s;
}
