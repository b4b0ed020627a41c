// The whole phone as a user runs it: the demo of scripts/demo (the local
// service and the real window) on a folder of its own beside this build,
// signed in on the demo's first account, idle, and then in an echo call to
// 900900900. For each stretch: the program's CPU as a share of one core
// (every thread, and the GUI thread alone), its wake-ups a second and its
// resident memory. Beside them: the engine's own cost for such a call
// (audio_bench --tiempo_real in the same run) and the start-up to the mapped
// main window beside a bare frame of the same toolkit (a menu and a
// five-page notebook), which also runs a 250 ms timer that does nothing, as
// the phone's tick: its idle cost, measured over the phone's idle stretch, is
// what the toolkit alone takes for four wake-ups a second. Without an X
// display it runs itself under xvfb-run.
//
//   build/bench/telefono_bench [--segundos=30] [--arranques=3]
//
// The demo takes the fixed ports 8778 and 26080: run it where they are free
// (on a shared machine: unshare -rn, with "ip link set lo up").
#include "base/logins.h"
#include "bench/muestra_proceso.h"
#include "tests/support/alsa_prueba.h"
#include "tests/support/cliente_tcp.h"
#include "tests/support/control_servicio.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/timer.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

const char* const kUsuario = "600111111";
const char* const kClave = "demo1111";
const char* const kNumeroEco = "900900900";
constexpr int kPuertoMarcado = 8778;
constexpr int kPuertoSip = 26080;
// Goals: in a call at most twice the engine's own cost; idle at most 0.15 %
// of a core; start-up within 1.5 times the bare frame.
constexpr double kVecesMotor = 2.0;
constexpr double kReposoMaximo = 0.15;
constexpr double kVecesMarco = 1.5;
// After the sign-in the window reads the account's contacts, history and
// voicemail; idle is measured once that is over.
constexpr int kAsentarMs = 5000;

// ---------------------------------------------------------- the bare frame

class TMarcoDesnudo : public wxApp {
public:
    bool OnInit() override
    {
        // As the phone's tick, with nothing to do.
        tick.Bind(wxEVT_TIMER, [](wxTimerEvent&) {});
        tick.Start(250);
        auto* marco = new wxFrame(nullptr, wxID_ANY, "marco desnudo");
        auto* barra = new wxMenuBar;
        auto* menu = new wxMenu;
        menu->Append(wxID_EXIT, "&Salir");
        barra->Append(menu, "&Archivo");
        marco->SetMenuBar(barra);
        auto* libro = new wxNotebook(marco, wxID_ANY);
        for (int i = 1; i <= 5; i++)
            libro->AddPage(new wxPanel(libro), wxString::Format("Pagina %d", i));
        marco->Show();
        return true;
    }

private:
    wxTimer tick;
};

// ------------------------------------------------------------- processes

// The fields of a /proc stat line after the command's closing parenthesis:
// [0] is the state, field n of proc(5) is [n - 3].
std::vector<std::string> campos_stat(const std::string& ruta)
{
    const std::string s = lee(ruta);
    std::vector<std::string> r;
    const size_t p = s.rfind(')');
    if (p == std::string::npos)
        return r;
    std::istringstream e(s.substr(p + 2));
    std::string c;
    while (e >> c)
        r.push_back(c);
    return r;
}

// Seconds since boot at which the process started (clock ticks in proc(5)).
double inicio_proceso(pid_t pid)
{
    const auto c = campos_stat("/proc/" + std::to_string(pid) + "/stat");
    return c.size() > 19 ? std::stod(c[19]) / static_cast<double>(sysconf(_SC_CLK_TCK)) : -1;
}

std::string ejecutable(pid_t pid)
{
    std::error_code ec;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).filename().string();
}

pid_t lanza(const std::vector<std::string>& args, bool grupo_propio, const std::string& salida = "")
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (grupo_propio)
            setpgid(0, 0);
        if (!salida.empty()) {
            FILE* f = fopen(salida.c_str(), "w");
            if (f) {
                dup2(fileno(f), STDOUT_FILENO);
                dup2(fileno(f), STDERR_FILENO);
            }
        }
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (pid > 0 && grupo_propio)
        setpgid(pid, pid);
    return pid;
}

bool espera_fin(pid_t pid, int ms)
{
    for (int t = 0; t < ms; t += 20) {
        int e;
        if (waitpid(pid, &e, WNOHANG) == pid)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Ends a child (a whole group with grupo) with SIGTERM, then SIGKILL.
void termina(pid_t pid, bool grupo)
{
    kill(grupo ? -pid : pid, SIGTERM);
    if (!espera_fin(pid, 20000)) {
        kill(grupo ? -pid : pid, SIGKILL);
        espera_fin(pid, 5000);
    }
    if (grupo)
        for (int t = 0; t < 200 && (kill(-pid, 0) == 0 || errno != ESRCH); t++)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

bool hasta(const std::function<bool()>& cond, int ms)
{
    const auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < fin) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return cond();
}

// ------------------------------------------------------------- the window

// Waits for a top-level window of a process that vale accepts to be mapped
// and gives that process; 0 when none is within ms.
pid_t espera_ventana(Display* x, const std::function<bool(pid_t)>& vale, int ms, double* cuando)
{
    const Atom pid_ventana = XInternAtom(x, "_NET_WM_PID", False);
    const auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < fin) {
        while (XPending(x)) {
            XEvent e;
            XNextEvent(x, &e);
            if (e.type != MapNotify || e.xmap.override_redirect)
                continue;
            Atom tipo;
            int formato;
            unsigned long n, resto;
            unsigned char* datos = nullptr;
            pid_t pid = 0;
            if (XGetWindowProperty(x, e.xmap.window, pid_ventana, 0, 1, False, XA_CARDINAL, &tipo, &formato, &n,
                                   &resto, &datos) == Success &&
                datos && n == 1 && formato == 32)
                pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(datos));
            if (datos)
                XFree(datos);
            if (pid > 0 && vale(pid)) {
                *cuando = ahora_boot();
                return pid;
            }
        }
        pollfd p{ConnectionNumber(x), POLLIN, 0};
        poll(&p, 1, 100);
    }
    return 0;
}

// ------------------------------------------------------------ the figures

struct TTramo {
    const char* nombre;
    double cpu_pct = 0, gui_pct = 0, despertares = 0;
    long rss_kb = 0;
};

TTramo tramo(const char* nombre, const TMuestra& a, const TMuestra& b)
{
    const double t = b.cuando - a.cuando;
    TTramo r{nombre};
    r.cpu_pct = 100 * (b.cpu - a.cpu) / t;
    r.gui_pct = 100 * (b.cpu_gui - a.cpu_gui) / t;
    r.despertares = (b.cambios - a.cambios) / t;
    r.rss_kb = b.rss_kb;
    return r;
}

TTramo mide(const char* nombre, pid_t pid, int segundos)
{
    const TMuestra a = muestra(pid);
    std::this_thread::sleep_for(std::chrono::seconds(segundos));
    return tramo(nombre, a, muestra(pid));
}

double mediana(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// --------------------------------------------------------- the service

// The phone's start as the demo does it: a folder of the demo's own
// holding this build's program and resources, a HOME signed in on the first
// demo account, ALSA's file plugin in place of a sound card.
std::string prepara(const std::string& construccion)
{
    const std::string carpeta = construccion + "/bench_telefono";
    fs::remove_all(carpeta + "/demo");
    fs::create_directories(carpeta);
    std::error_code ec;
    fs::remove(carpeta + "/voip_pralix", ec);
    fs::create_hard_link(construccion + "/voip_pralix", carpeta + "/voip_pralix", ec);
    if (ec)
        fs::copy_file(construccion + "/voip_pralix", carpeta + "/voip_pralix", fs::copy_options::overwrite_existing);
    for (const char* r : {"icons", "imagenes", "sonidos", "rings"}) {
        fs::remove(carpeta + "/" + r, ec);
        fs::create_directory_symlink(std::string("../") + r, carpeta + "/" + r);
    }
    const std::string home = carpeta + "/demo/home";
    const std::string preferencias = home + "/.pralix/softphone/";
    fs::create_directories(preferencias);
    for (const std::string& d : {carpeta + "/demo", home, home + "/.pralix", preferencias})
        chmod(d.c_str(), 0700);
    setenv("HOME", home.c_str(), 1);
    const wxString usuarios[3] = {kUsuario, "", ""}, claves[3] = {kClave, "", ""};
    TLogins().Guardar(usuarios, claves);
    alsa_prueba_escribe_configuracion(home);
    std::ofstream(home + "/mic.raw", std::ios::binary) << std::string(16000 * 2 * 180, '\0');
    std::ofstream(preferencias + "info_auriculares_mostrada.dat") << "\n";
    return carpeta;
}

// The engine's own share of a core for one µ-law line with echo control,
// as audio_bench measures it in real time; -1 when it could not be run.
double coste_motor(const std::string& construccion, int segundos, const std::string& salida)
{
    const pid_t pid = lanza({construccion + "/bench/audio_bench", "--tiempo_real",
                             "--segundos=" + std::to_string(segundos), "--benchmark_filter=tiempo_real/1_linea/eco"},
                            false, salida);
    int e = 0;
    waitpid(pid, &e, 0);
    std::istringstream s(lee(salida));
    std::string linea;
    double motor = -1;
    while (std::getline(s, linea)) {
        std::istringstream c(linea);
        std::string nombre;
        double cpu, pares, propio;
        if (c >> nombre >> cpu >> pares >> propio && nombre == "tiempo_real/1_linea/eco")
            motor = propio;
    }
    return motor;
}

const char* cumple(bool si)
{
    return si ? "met" : "MISSED";
}

int corre(const std::string& yo, int segundos, int arranques)
{
    const std::string construccion = fs::canonical(fs::path(yo).parent_path().parent_path()).string();
    if (!prueba_tcp::rechaza(kPuertoMarcado) || !prueba_tcp::rechaza(kPuertoSip)) {
        fprintf(stderr, "telefono_bench: ports %d and %d must be free for the demo\n", kPuertoMarcado, kPuertoSip);
        return 1;
    }
    Display* x = XOpenDisplay(nullptr);
    if (!x) {
        fprintf(stderr, "telefono_bench: no X display\n");
        return 1;
    }
    XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
    XFlush(x);

    // 1. The bare frame, started as often as the phone.
    std::vector<double> marco, marco_rss;
    for (int i = 0; i < arranques; i++) {
        const pid_t pid = lanza({yo, "--marco"}, false);
        double cuando = 0;
        if (espera_ventana(x, [pid](pid_t p) { return p == pid; }, 30000, &cuando) == pid) {
            marco.push_back(cuando - inicio_proceso(pid));
            marco_rss.push_back(static_cast<double>(muestra(pid).rss_kb));
        }
        termina(pid, false);
    }

    // 2. The phone through the demo, started again for each start-up
    // figure; the last start stays for the idle and call stretches.
    const std::string carpeta = prepara(construccion);
    const std::string fuentes = PRALIX_FUENTES;
    std::vector<double> telefono;
    pid_t demo = 0, pid = 0;
    for (int i = 0; i < arranques; i++) {
        demo = lanza({fuentes + "/scripts/demo", carpeta}, true, carpeta + "/demo_salida.txt");
        double cuando = 0;
        pid = espera_ventana(x, [](pid_t p) { return ejecutable(p) == "voip_pralix"; }, 120000, &cuando);
        if (pid == 0) {
            fprintf(stderr, "telefono_bench: the phone's window did not appear (see %s/demo_salida.txt)\n",
                    carpeta.c_str());
            termina(demo, true);
            return 1;
        }
        telefono.push_back(cuando - inicio_proceso(pid));
        if (i + 1 < arranques)
            termina(demo, true);
    }

    // 3. Signed in, idle.
    TControl control;
    int puerto_control = 0;
    hasta([&] {
        const json p = json::parse(lee(carpeta + "/demo/servicio/puertos.json"), nullptr, false);
        if (p.is_object() && p.contains("puertos"))
            puerto_control = p["puertos"].value("control", 0);
        return puerto_control > 0;
    }, 60000);
    const bool registrado = control.Conecta(puerto_control) && hasta([&] {
        const json r = control.Orden("sip.registrados");
        return r.is_object() && r.contains("registrados") && r["registrados"].contains(kUsuario);
    }, 60000);
    if (!registrado) {
        fprintf(stderr, "telefono_bench: the phone did not sign in (see %s/demo)\n", carpeta.c_str());
        termina(demo, true);
        return 1;
    }
    // The bare frame with its tick, idle over the same seconds.
    const pid_t desnudo = lanza({yo, "--marco"}, false);
    double visto = 0;
    const bool hay_desnudo = espera_ventana(x, [desnudo](pid_t p) { return p == desnudo; }, 30000, &visto) == desnudo;
    std::this_thread::sleep_for(std::chrono::milliseconds(kAsentarMs));
    const TMuestra a = muestra(pid), a_desnudo = muestra(desnudo);
    std::this_thread::sleep_for(std::chrono::seconds(segundos));
    const TTramo reposo = tramo("signed in, idle", a, muestra(pid));
    const TTramo reposo_desnudo = tramo("bare frame, 250 ms timer", a_desnudo, muestra(desnudo));
    termina(desnudo, false);

    // 4. In an echo call.
    prueba_tcp::envia(kPuertoMarcado, kNumeroEco);
    const bool en_llamada = hasta([&] {
        const json r = control.Orden("sip.dialogos");
        if (r.is_object() && r.contains("dialogos"))
            for (const auto& d : r["dialogos"])
                if (d.value("numero", "") == kNumeroEco && d.value("estado", "") == "confirmada")
                    return true;
        return false;
    }, 30000);
    if (!en_llamada) {
        fprintf(stderr, "telefono_bench: the call to %s was not answered\n", kNumeroEco);
        termina(demo, true);
        return 1;
    }
    const TTramo llamada = mide("in a call to 900900900", pid, segundos);
    termina(demo, true);

    // 5. The engine alone, for the same kind of call.
    const double motor = coste_motor(construccion, segundos, carpeta + "/audio_bench.txt");

    double carga[3] = {0, 0, 0};
    getloadavg(carga, 3);
    printf("Whole phone, %d s a stretch, load average %.2f %.2f %.2f\n\n", segundos, carga[0], carga[1], carga[2]);
    printf("  %-24s %8s %8s %12s %9s\n", "stretch", "CPU %", "GUI %", "wake-ups/s", "RSS (MB)");
    for (const TTramo& t : {reposo, llamada})
        printf("  %-24s %8.3f %8.3f %12.1f %9.1f\n", t.nombre, t.cpu_pct, t.gui_pct, t.despertares, t.rss_kb / 1024.0);
    if (hay_desnudo)
        printf("  %-24s %8.3f %8.3f %12.1f %9.1f\n", reposo_desnudo.nombre, reposo_desnudo.cpu_pct,
               reposo_desnudo.gui_pct, reposo_desnudo.despertares, reposo_desnudo.rss_kb / 1024.0);
    printf("  %-24s %8.3f\n", "engine alone, 1 line", motor);
    printf("  (CPU: every thread of the program as a share of one core; GUI: its main thread; wake-ups:\n"
           "   context switches of all its threads; engine: audio_bench --tiempo_real, µ-law with echo control;\n"
           "   bare frame: the toolkit alone waking four times a second, over the phone's idle seconds)\n\n");
    const double m_marco = mediana(marco), m_tel = mediana(telefono);
    printf("  start-up to the mapped window, median of %d: phone %.0f ms, bare frame %.0f ms (%.2f times);\n"
           "  bare frame's RSS %.1f MB\n\n",
           arranques, 1000 * m_tel, 1000 * m_marco, m_marco > 0 ? m_tel / m_marco : 0, mediana(marco_rss) / 1024);
    printf("Goals (targets, not gates):\n");
    printf("  in a call at most %.0f times the engine's own cost: %.3f %% against %.3f %%: %s\n", kVecesMotor,
           llamada.cpu_pct, kVecesMotor * motor, cumple(motor > 0 && llamada.cpu_pct <= kVecesMotor * motor));
    printf("  signed in and idle at most %.2f %% of a core: %.3f %%: %s", kReposoMaximo, reposo.cpu_pct,
           cumple(reposo.cpu_pct <= kReposoMaximo));
    if (hay_desnudo)
        printf(" (the bare frame's tick alone: %.3f %%)", reposo_desnudo.cpu_pct);
    printf("\n");
    printf("  start-up within %.1f times the bare frame: %.2f: %s\n", kVecesMarco, m_marco > 0 ? m_tel / m_marco : 0,
           cumple(m_marco > 0 && m_tel <= kVecesMarco * m_marco));
    XCloseDisplay(x);
    return 0;
}

} // namespace

wxIMPLEMENT_APP_NO_MAIN(TMarcoDesnudo);

int main(int argc, char** argv)
{
    int segundos = 30, arranques = 3;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--marco") == 0)
            return wxEntry(argc, argv);
        if (strncmp(argv[i], "--segundos=", 11) == 0)
            segundos = std::max(1, atoi(argv[i] + 11));
        else if (strncmp(argv[i], "--arranques=", 12) == 0)
            arranques = std::max(1, atoi(argv[i] + 12));
    }
    const std::string yo = fs::canonical("/proc/self/exe").string();
    if (!getenv("DISPLAY")) {
        std::vector<std::string> args = {"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", yo};
        for (int i = 1; i < argc; i++)
            args.push_back(argv[i]);
        std::vector<char*> v;
        for (auto& a : args)
            v.push_back(a.data());
        v.push_back(nullptr);
        execvp(v[0], v.data());
        perror("telefono_bench: xvfb-run");
        return 1;
    }
    wxInitializer wx;
    return corre(yo, segundos, arranques);
}
