// The demo as a new user meets it: scripts/demo started from this build, the
// phone signed in from a "login.dat" of the demo account, and driven only
// from outside, as its peers drive it: numbers written to the dial-request
// listener, the service's orders naming a call by its reference, SIGTERM to
// end. What happened is read from the service (its control channel and its
// log); the screen is saved at each step.
#include "base/logins.h"
#include "settings/ficheros_config.h"
#include "tests/support/cliente_tcp.h"
#include "tests/support/control_servicio.h"
#include "tests/support/home_temporal.h"
#include "tests/support/pantalla_prueba.h"
#include "tests/support/proceso.h"
#include "tests/support/senal_prueba.h"
#include "tests/support/texto_prueba.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/image.h>
#include <wx/init.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

const std::string kConstruccion = PRALIX_CONSTRUCCION; // the build folder the demo runs from
const std::string kDemo = kConstruccion + "/demo";
const std::string kHome = kDemo + "/home";
const std::string kPreferencias = kHome + "/.pralix/softphone/";
const std::string kUsuario = "600111111";

// scripts/demo in a process group of its own, so that everything it starts
// can be seen and, should the test fail, ended; it gets SIGTERM should this
// process die first.
class TDemo {
public:
    TDemo(const std::string& salida, const std::vector<std::string>& opciones)
    {
        const std::string guion = PRALIX_FUENTES "/scripts/demo";
        std::vector<char*> argv{const_cast<char*>(guion.c_str())};
        for (const std::string& o : opciones)
            argv.push_back(const_cast<char*>(o.c_str()));
        argv.push_back(const_cast<char*>(kConstruccion.c_str()));
        argv.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            int fd = open(salida.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd >= 0) {
                dup2(fd, STDOUT_FILENO);
                dup2(fd, STDERR_FILENO);
            }
            execv(argv[0], argv.data());
            _exit(127);
        }
        if (pid > 0)
            setpgid(pid, pid); // either side may be first
    }
    ~TDemo()
    {
        if (pid > 0 && QuedaAlguno()) {
            kill(-pid, SIGKILL);
            espera_que([this] { return !QuedaAlguno(); }, 10000);
        }
        Espera(5000);
    }
    TDemo(const TDemo&) = delete;
    TDemo& operator=(const TDemo&) = delete;

    pid_t Pid() const { return pid; }
    // The script's wait status, or -1 while it runs after ms.
    int Espera(int ms)
    {
        if (!terminado)
            espera_que([this] {
                int e;
                if (waitpid(pid, &e, WNOHANG) == pid) {
                    terminado = true;
                    estado = e;
                }
                return terminado;
            }, ms);
        return terminado ? estado : -1;
    }
    // Whether a process of its group is still there.
    bool QuedaAlguno() const { return kill(-pid, 0) == 0 || errno != ESRCH; }

private:
    pid_t pid = -1;
    bool terminado = false;
    int estado = 0;
};

std::string cabecera(const json& m, const std::string& nombre)
{
    for (const auto& c : m["cabeceras"])
        if (c[0] == nombre && c[1].is_string())
            return c[1];
    return "";
}

// Every socket of the process is bound to 127.0.0.1 (the tables' "0100007F").
std::string sockets_fuera_de_loopback(pid_t pid)
{
    std::set<std::string> nodos;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const std::string destino = fs::read_symlink(e.path(), ec).string();
        if (destino.rfind("socket:[", 0) == 0)
            nodos.insert(destino.substr(8, destino.size() - 9));
    }
    std::string fuera;
    for (const char* tabla : {"tcp", "udp", "tcp6", "udp6"}) {
        std::istringstream lineas(lee_fichero(std::string("/proc/") + std::to_string(pid) + "/net/" + tabla));
        std::string linea;
        std::getline(lineas, linea);
        while (std::getline(lineas, linea)) {
            std::istringstream campos(linea);
            std::string n, local, remota, estado, colas, tiempo, reintentos, uid, espera, nodo;
            campos >> n >> local >> remota >> estado >> colas >> tiempo >> reintentos >> uid >> espera >> nodo;
            if (nodos.count(nodo) && local.rfind("0100007F:", 0) != 0)
                fuera += std::string(tabla) + " " + local + "\n";
        }
    }
    return nodos.empty() ? "no socket seen" : fuera;
}

class Demo : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(prueba_tcp::rechaza(8778) && prueba_tcp::rechaza(26080))
            << "ports 8778 and 26080 must be free for the demo";
        umask(077);
        fs::remove_all(kDemo);
        fs::create_directories(kPreferencias);
        // The account store writes into the preferences folder of this HOME.
        setenv("HOME", kHome.c_str(), 1);
        const wxString usuarios[3] = {kUsuario, "", ""}, claves[3] = {"demo1111", "", ""};
        TLogins().Guardar(usuarios, claves);
        ASSERT_TRUE(fs::exists(kPreferencias + "login.dat"));
        std::ofstream(kPreferencias + "info_auriculares_mostrada.dat") << "\n";
        artefactos = PRALIX_ARTEFACTOS;
        fs::create_directories(artefactos);
        wxImage::AddHandler(new wxPNGHandler);
    }

    // Bounded waits on what the service saw; on a loaded machine a step of
    // the sanitized phone may take seconds.
    bool Hasta(const std::function<bool()>& cond, int ms = 30000) { return espera_que(cond, ms); }

    json Mensajes(const std::string& sentido, const std::string& metodo, size_t desde = 0)
    {
        return control.Orden("sip.mensajes", {{"sentido", sentido}, {"metodo", metodo}, {"desde", desde}})["mensajes"];
    }
    size_t Total() { return control.Orden("sip.mensajes", {{"sentido", "todos"}})["total"].get<size_t>(); }

    // The first message of a call whose first line begins so, from index desde on.
    json Del(const std::string& sentido, const std::string& inicio, const std::string& callid, size_t desde = 0,
             const std::string& en_cuerpo = "")
    {
        json hallado;
        Hasta([&] {
            for (const auto& m : Mensajes(sentido, "", desde))
                if (m["primera_linea"].get<std::string>().rfind(inicio, 0) == 0 && cabecera(m, "Call-ID") == callid &&
                    m["cuerpo"].get<std::string>().find(en_cuerpo) != std::string::npos) {
                    hallado = m;
                    return true;
                }
            return false;
        });
        return hallado;
    }

    json Dialogo(const std::function<bool(const json&)>& vale)
    {
        json hallado;
        Hasta([&] {
            const json dialogos = control.Orden("sip.dialogos")["dialogos"];
            for (const auto& d : dialogos)
                if (vale(d)) {
                    hallado = d;
                    return true;
                }
            return false;
        });
        return hallado;
    }

    json Estado(const std::string& callid)
    {
        const json dialogos = control.Orden("sip.dialogos")["dialogos"];
        for (const auto& d : dialogos)
            if (d["callid"] == callid)
                return d;
        return json();
    }

    void Orden(const std::string& que, const std::string& ref)
    {
        const json r = control.Orden("sip.manda", {{"usuario", kUsuario}, {"plantilla", "notify"},
                                                   {"valores", {{"evento", que + " ref=" + ref + " user=" + kUsuario + " "}}}});
        ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
    }

    void Marca(const std::string& numero) { ASSERT_TRUE(prueba_tcp::envia(8778, numero)) << numero; }

    // The X server's whole screen, as the demo's user sees it.
    void Pantalla(const std::string& nombre)
    {
        const std::string volcado = artefactos + "demo_" + nombre + ".xwd";
        TProceso xwd({"/usr/bin/xwd", "-root", "-silent", "-out", volcado});
        ASSERT_NE(xwd.Espera(30000), -1) << "xwd did not end";
        wxImage imagen = lee_xwd(lee_fichero(volcado));
        fs::remove(volcado);
        ASSERT_TRUE(imagen.IsOk()) << nombre;
        // The window is drawn: far more than the bare screen's one colour.
        EXPECT_GT(colores(imagen), 50u) << nombre;
        EXPECT_TRUE(imagen.SaveFile(artefactos + "demo_" + nombre + ".png", wxBITMAP_TYPE_PNG)) << nombre;
    }

    std::string LogServicio() { return lee_fichero(kDemo + "/servicio.log"); }
    std::string LogTelefono()
    {
        std::string todo;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(kDemo + "/programa", ec))
            if (e.path().filename().string().rfind("DEBUG_log.", 0) == 0)
                todo += lee_fichero(e.path().string());
        return todo;
    }
    std::string Contexto()
    {
        return "\n--- scripts/demo\n" + lee_fichero(artefactos + "demo_salida.txt") + "\n--- phone\n" +
               lee_fichero(kDemo + "/telefono.log") + "\n--- service (tail)\n" +
               [](const std::string& s) { return s.size() > 6000 ? s.substr(s.size() - 6000) : s; }(LogServicio());
    }

    // The service up, the phone registered by itself, listening for dial
    // requests and signed in (its window has asked for the account's name,
    // which it does once its lines are up); the service's ports.
    json Arrancada()
    {
        json puertos;
        EXPECT_TRUE(Hasta([&] {
            puertos = json::parse(lee_fichero(kDemo + "/servicio/puertos.json"), nullptr, false);
            return puertos.is_object() && puertos.contains("puertos");
        }, 60000)) << Contexto();
        if (!puertos.is_object() || !puertos.contains("puertos") ||
            !control.Conecta(puertos["puertos"]["control"].get<int>()))
            return json();
        EXPECT_TRUE(Hasta([&] { return control.Orden("sip.registrados")["registrados"].contains(kUsuario); }, 60000))
            << Contexto();
        EXPECT_TRUE(Hasta([] { return prueba_tcp::acepta(8778); })) << Contexto();
        EXPECT_TRUE(Hasta([&] {
            const json peticiones = control.Orden("web.peticiones")["peticiones"];
            for (const auto& p : peticiones)
                if (p["ruta"].get<std::string>().find("apinombrevoip") != std::string::npos)
                    return true;
            return false;
        })) << Contexto();
        return puertos;
    }

    wxInitializer wx;
    std::string artefactos;
    TControl control;
};

TEST_F(Demo, LlamadasDeLosNumerosDePrueba)
{
    // No sound card here: the demo's own sound files.
    TDemo demo(artefactos + "demo_salida.txt", {"--sonido-ficheros"});
    ASSERT_GT(demo.Pid(), 0);

    // The service comes up, and the phone registers and signs in by itself.
    const json puertos = Arrancada();
    ASSERT_FALSE(puertos.is_null() || HasFailure()) << Contexto();
    EXPECT_EQ(puertos["puertos"]["sip"], 26080);
    {
        const json registros = Mensajes("recibido", "REGISTER");
        ASSERT_GE(registros.size(), 2u);
        EXPECT_NE(cabecera(registros.back(), "Authorization").find("Digest "), std::string::npos);
        bool ok = false;
        for (const auto& m : Mensajes("enviado", "SIP/2.0 200"))
            ok = ok || cabecera(m, "CSeq").find("REGISTER") != std::string::npos;
        EXPECT_TRUE(ok) << "no 200 to a REGISTER";
    }
    Pantalla("registrado");

    // 900900900: answered after a ring, the speech comes back.
    Marca("900900900");
    const json eco = Dialogo([](const json& d) { return d["numero"] == "900900900" && d["estado"] == "confirmada"; });
    ASSERT_FALSE(eco.is_null()) << Contexto();
    const std::string callid_eco = eco["callid"], ref_eco = eco["ref"].get<std::string>();
    EXPECT_FALSE(Del("recibido", "INVITE sips:900900900@", callid_eco).is_null());
    EXPECT_FALSE(Del("enviado", "SIP/2.0 180 ", callid_eco).is_null());
    EXPECT_FALSE(Del("recibido", "ACK ", callid_eco).is_null());
    ASSERT_TRUE(Hasta([&] {
        const json ll = control.Orden("rtp.eco", {{"callid", callid_eco}})["llamadas"];
        return !ll.empty() && ll[0]["devueltos"].get<int>() >= 20;
    })) << "no speech echoed\n" << Contexto();
    // What the phone plays goes into the demo's speaker file.
    const std::string altavoz = kDemo + "/sonido/altavoz.raw";
    ASSERT_TRUE(Hasta([&] { return fs::exists(altavoz) && fs::file_size(altavoz) > 8000; })) << Contexto();
    Pantalla("en_llamada_900900900");

    // The service's "Corta" for its reference: the phone hangs up.
    Orden("Corta", ref_eco);
    EXPECT_FALSE(Del("recibido", "BYE ", callid_eco).is_null()) << Contexto();

    // 900900902: unavailable, and then the service calls back; a second
    // dial request answers the ringing call instead of dialling.
    Marca("900900902");
    const json vuelta = Dialogo([](const json& d) { return d["rol"] == "uac" && d["estado"] == "sonando"; });
    ASSERT_FALSE(vuelta.is_null()) << Contexto();
    const std::string callid_vuelta = vuelta["callid"], ref_vuelta = vuelta["ref"].get<std::string>();
    {
        const json invite = Del("enviado", "INVITE ", callid_vuelta);
        EXPECT_NE(cabecera(invite, "From").find("600000002"), std::string::npos) << invite.dump();
        EXPECT_EQ(cabecera(invite, "User-to-User"), "ref:" + ref_vuelta);
    }
    EXPECT_FALSE(Del("recibido", "SIP/2.0 180 ", callid_vuelta).is_null());
    Pantalla("llamada_devuelta_sonando");
    Marca("600000002");
    ASSERT_TRUE(Hasta([&] { return Estado(callid_vuelta)["estado"] == "confirmada"; })) << Contexto();
    EXPECT_FALSE(Del("recibido", "SIP/2.0 200 ", callid_vuelta).is_null());
    EXPECT_FALSE(Del("enviado", "ACK ", callid_vuelta).is_null());

    // "Hold" twice: held, then taken back.
    size_t desde = Total();
    Orden("Hold", ref_vuelta);
    EXPECT_FALSE(Del("recibido", "INVITE ", callid_vuelta, desde, "a=sendonly").is_null()) << Contexto();
    Pantalla("llamada_en_espera");
    desde = Total();
    Orden("Hold", ref_vuelta);
    EXPECT_FALSE(Del("recibido", "INVITE ", callid_vuelta, desde, "a=sendrecv").is_null()) << Contexto();
    Orden("Corta", ref_vuelta);
    EXPECT_FALSE(Del("recibido", "BYE ", callid_vuelta).is_null()) << Contexto();

    // The voice messages are real sound: short MP3 files, served whole.
    {
        const json cuentas = json::parse(lee_fichero(kDemo + "/cuentas.json"), nullptr, false);
        ASSERT_TRUE(cuentas.is_object());
        const json& buzon = cuentas[kUsuario]["buzon"];
        ASSERT_EQ(buzon.size(), 3u);
        for (const json& m : buzon) {
            const std::string fichero = kDemo + "/sonido/" + m["fichero"].get<std::string>();
            SCOPED_TRACE(fichero);
            ASSERT_TRUE(fs::exists(fichero));
            EXPECT_EQ(m.value("audio_base64", "").size(), (fs::file_size(fichero) + 2) / 3 * 4);
            FILE* sonda = popen(("ffprobe -v error -show_entries stream=codec_name:format=duration -of csv=p=0 '" +
                                 fichero + "'").c_str(), "r");
            ASSERT_NE(sonda, nullptr);
            char linea[256];
            std::string visto;
            while (fgets(linea, sizeof linea, sonda))
                visto += linea;
            pclose(sonda);
            std::istringstream lineas(visto);
            std::string codec;
            double segundos = 0;
            lineas >> codec >> segundos;
            EXPECT_EQ(codec, "mp3") << visto;
            EXPECT_GT(segundos, 0.5) << visto;
            EXPECT_LT(segundos, 60) << visto;
            char duracion[16];
            snprintf(duracion, sizeof duracion, "00:00:%02ld", std::max(1L, std::lround(segundos)));
            EXPECT_EQ(m["duracion"], duracion);
        }
    }

    // Only loopback, seen while everything still runs.
    EXPECT_EQ(sockets_fuera_de_loopback(puertos["pid"].get<pid_t>()), "");

    // SIGTERM ends the phone; the script stops the service and leaves nothing behind.
    kill(demo.Pid(), SIGTERM);
    const int estado = demo.Espera(45000);
    EXPECT_TRUE(estado != -1 && WIFEXITED(estado) && WEXITSTATUS(estado) == 0) << estado << Contexto();
    ASSERT_TRUE(espera_que([&] { return !demo.QuedaAlguno(); }, 15000)) << "processes left behind";
    EXPECT_NE(LogTelefono().find("xxx TAplicacion::OnExit xxx"), std::string::npos) << Contexto();
    const std::string servicio = LogServicio();
    for (const char* visto : {"REGISTER sips:", "INVITE sips:900900900@", "primer datagrama de 127.0.0.1:",
                              "devolvemos la llamada de 900900902", "BYE sips:", "parando"})
        EXPECT_NE(servicio.find(visto), std::string::npos) << visto;

    // Written only inside the demo folder, readable by its owner alone.
    struct stat st;
    ASSERT_EQ(stat(kHome.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    for (auto e = fs::recursive_directory_iterator(kDemo); e != fs::recursive_directory_iterator(); ++e) {
        if (e->is_symlink() || e->path() == kDemo + "/programa/voip_pralix")
            continue;
        ASSERT_EQ(lstat(e->path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 077, 0u) << e->path();
    }
}

// The demo's microphone file holds 16-bit mono at 8 kHz, whatever the phone
// opens its microphone with (two channels): a 1 kHz tone in it, 1.5 s of a
// 2 s file, comes back from the echo at 1 kHz and at the file's own pace,
// and once the file has run out it starts again, with no line of ALSA's in
// the phone's log for each period.
TEST_F(Demo, ElMicrofonoDeFicheroSeOyeComoEsYVuelveAEmpezar)
{
    constexpr int kHz = 8000;
    constexpr double kSegundos = 2;
    fs::create_directories(kDemo + "/sonido");
    {
        std::vector<int16_t> tono(static_cast<size_t>(kSegundos * kHz));
        for (size_t k = 0; k < tono.size() * 3 / 4; k++)
            tono[k] = static_cast<int16_t>(std::lround(8000 * std::sin(2 * M_PI * 1000 * double(k) / kHz)));
        std::ofstream(kDemo + "/sonido/microfono.raw", std::ios::binary)
            .write(reinterpret_cast<const char*>(tono.data()), static_cast<std::streamsize>(tono.size() * 2));
    }
    // Echo and noise control off: a steady tone that comes back is what they
    // are there to take away.
    for (const char* marca : {kMarcaNoCancelarEco, kMarcaNoReduccionRuido})
        std::ofstream(kPreferencias + marca) << kContenidoMarca;
    TDemo demo(artefactos + "demo_salida.txt", {"--sonido-ficheros"});
    ASSERT_GT(demo.Pid(), 0);
    ASSERT_FALSE(Arrancada().is_null() || HasFailure()) << Contexto();

    Marca("900900900");
    const json eco = Dialogo([](const json& d) { return d["numero"] == "900900900" && d["estado"] == "confirmada"; });
    ASSERT_FALSE(eco.is_null()) << Contexto();
    // Four times the file's length of the echo, from the call's answer on.
    const std::string altavoz = kDemo + "/sonido/altavoz.raw";
    const uintmax_t desde = fs::exists(altavoz) ? fs::file_size(altavoz) : 0;
    const uintmax_t bytes = static_cast<uintmax_t>(4 * kSegundos * kHz * 2);
    ASSERT_TRUE(Hasta([&] { return fs::exists(altavoz) && fs::file_size(altavoz) >= desde + bytes; }, 120000))
        << Contexto();
    Orden("Corta", eco["ref"].get<std::string>());
    EXPECT_FALSE(Del("recibido", "BYE ", eco["callid"]).is_null()) << Contexto();

    const std::string crudo = lee_fichero(altavoz);
    std::vector<int16_t> oido(crudo.size() / 2);
    if (!oido.empty())
        memcpy(oido.data(), crudo.data(), oido.size() * 2);
    ASSERT_GE(oido.size(), static_cast<size_t>(desde / 2 + bytes / 2));
    // The last three file lengths of what played, past the file's first
    // end, in windows of 50 ms: 1 kHz wherever it sounds, and a silence
    // starting every file length.
    const size_t ventana = kHz / 20;
    const size_t fin = static_cast<size_t>(desde / 2 + bytes / 2);
    std::vector<size_t> silencios;
    bool sonaba = false;
    for (size_t k = fin - static_cast<size_t>(3 * kSegundos * kHz); k + ventana <= fin; k += ventana) {
        SCOPED_TRACE("at " + std::to_string(double(k - desde / 2) / kHz) + " s of the call");
        const bool suena = rms(oido, k, ventana) > 1000;
        if (suena && rms(oido, k, ventana) > 4000) {
            EXPECT_NEAR(frecuencia(oido, k, ventana, kHz), 1000, 20);
        }
        if (sonaba && !suena)
            silencios.push_back(k);
        sonaba = suena;
    }
    ASSERT_GE(silencios.size(), 2u);
    for (size_t i = 1; i < silencios.size(); i++)
        EXPECT_NEAR(double(silencios[i] - silencios[i - 1]) / kHz, kSegundos, 0.1) << "silence " << i;
    kill(demo.Pid(), SIGTERM);
    EXPECT_NE(demo.Espera(45000), -1) << Contexto();
    const std::string log = LogTelefono();
    EXPECT_EQ(cuenta_apariciones(log, "snd_pcm_areas_copy"), 0u) << Contexto();
    ASSERT_TRUE(espera_que([&] { return !demo.QuedaAlguno(); }, 15000)) << "processes left behind";
}

} // namespace
