// The whole phone as a user meets it, as a process: the built voip_pralix
// with a stored account, the local service on the port the phone connects to
// (127.0.0.1:26080), the private ALSA devices, and, where the desktop's
// services are needed, a tray (trayer) or a session bus with a notification
// daemon (dunst) of the test's own on the test's X server. Every process the
// test starts is stopped by its pid.
#include "app/external_call.h"
#include "base/logins.h"
#include "settings/ficheros_config.h"
#include "tests/app/programa_prueba.h"
#include "tests/app/telefono_local_prueba.h"
#include "tests/app/ventanas_x_prueba.h"
#include "tests/support/grabador_pulso.h"
#include "tests/support/pulso_prueba.h"
#include "tests/support/servicio_local_prueba.h"
#include "tests/support/tubo_colgado.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr char kDominios[] = "pralix.example,sip.pralix.example,brisanter.example,tarvolintesk.example";

// The full path of a program on PATH; "" when it is not installed.
std::string programa(const std::string& nombre)
{
    const char* path = getenv("PATH");
    std::stringstream partes(path ? path : "/usr/bin:/bin");
    std::string carpeta;
    while (std::getline(partes, carpeta, ':')) {
        const std::string ruta = carpeta + "/" + nombre;
        if (!carpeta.empty() && access(ruta.c_str(), X_OK) == 0)
            return ruta;
    }
    return "";
}

// How many times texto appears in todo.
size_t veces(const std::string& todo, const std::string& texto)
{
    size_t n = 0;
    for (size_t i = todo.find(texto); i != std::string::npos; i = todo.find(texto, i + texto.size()))
        n++;
    return n;
}

// The pids of the children of padre now.
std::vector<pid_t> hijos_de(pid_t padre)
{
    std::vector<pid_t> hijos;
    DIR* d = opendir("/proc");
    if (!d)
        return hijos;
    while (dirent* e = readdir(d)) {
        const pid_t pid = static_cast<pid_t>(atoi(e->d_name));
        if (pid <= 0)
            continue;
        const std::string estado = lee_fichero("/proc/" + std::to_string(pid) + "/stat");
        // "pid (comm) state ppid ...": comm may hold blanks and parentheses.
        const size_t fin = estado.rfind(')');
        if (fin == std::string::npos)
            continue;
        char s;
        int ppid;
        if (sscanf(estado.c_str() + fin + 1, " %c %d", &s, &ppid) == 2 && ppid == padre)
            hijos.push_back(pid);
    }
    closedir(d);
    return hijos;
}

// ------------------------------------------------ the phone and its service

// The phone with account 600111111 stored in "login.dat", pointed at the
// local service, which listens on 127.0.0.1:26080 and answers the test
// numbers. The phone's standard error goes to a file: a sanitizer's report
// would be there.
class Telefono : public Programa {
protected:
    void SetUp() override
    {
        Programa::SetUp();
        programa_apunta_al_servicio(home, servicio, kDominios, OpcionesServicio());
        if (HasFatalFailure())
            return;
        // Capture reads silence: 20 s of it, past which the file plugin repeats.
        home.Escribe(home.Home() + "/mic.raw", std::string(16000 * 2 * 20, '\0'));
        errores = home.Home() + "/errores.txt";
    }

    void TearDown() override
    {
        if (HasFailure()) {
            const std::string log = Log();
            std::printf("--- log del telefono\n%s\n--- su salida de errores\n%s\n--- el servicio\n%s\n",
                        log.substr(log.size() > 20000 ? log.size() - 20000 : 0).c_str(),
                        lee_fichero(errores).c_str(), servicio.Salida().c_str());
        }
        servicio.Para();
    }

    virtual std::vector<std::string> OpcionesServicio() const { return kServicioLocalNumerosPrueba; }

    std::unique_ptr<TProceso> ArrancaTelefono(const std::map<std::string, std::string>& entorno = {})
    {
        return Arranca(errores, entorno);
    }

    // Registered as both ends see it: the service has it, and the phone has
    // taken the 200 for the veces-th time (its lines are usable only then).
    // The first comes with the start, and has its bound.
    bool Registrado(size_t veces_ = 1, int ms = kMsNuncaLlega)
    {
        return espera_que(
            [&] {
                return veces(Log(), "Registro OK OK OK OK") >= veces_ &&
                       servicio.Orden("sip.registrados")["registrados"].contains(kUsuario);
            },
            ms);
    }

    // The first message received from the phone from message desde on whose
    // first line matches patron (and that passes the service's filter, such
    // as "callid"); null when none comes within ms.
    json Recibido(const std::string& patron, int ms = 30000, int desde = 0, json filtro = json::object())
    {
        json m;
        filtro["patron"] = patron;
        filtro["desde"] = desde;
        filtro["plazo_ms"] = 1000;
        espera_que(
            [&] {
                json r = servicio.Orden("sip.espera", filtro);
                if (r.contains("mensaje"))
                    m = r["mensaje"];
                return !m.is_null();
            },
            ms);
        return m;
    }

    // The REGISTERs that asked to end the registration (Expires: 0).
    int Bajas()
    {
        int n = 0;
        const json r = servicio.Orden("sip.mensajes", {{"metodo", "REGISTER"}});
        for (const auto& m : r["mensajes"])
            for (const auto& c : m["cabeceras"])
                if (c[0] == "Expires" && c[1] == "0")
                    n++;
        return n;
    }

    // The daily logs gone, for a start that counts its lines afresh.
    void BorraLogs()
    {
        for (const auto& e : fs::directory_iterator(carpeta))
            if (e.path().filename().string().rfind("DEBUG_log.", 0) == 0)
                fs::remove(e.path());
    }

    using Programa::SinInformeDeSanitizer;
    void SinInformeDeSanitizer() { SinInformeDeSanitizer(errores); }

    TServicioLocal servicio;
    std::string errores;
};

// Sign-in from the stored account at start, and a second start that only
// wakes the first: its registration stands, nobody signs out.
TEST_F(Telefono, RegistraLaCuentaGuardadaYUnSegundoArranqueNoLaDaDeBaja)
{
    auto primero = ArrancaTelefono();
    ASSERT_TRUE(Registrado()) << Log();
    EXPECT_TRUE(EnElLog("Login automatico"));
    const int conexiones = static_cast<int>(servicio.Orden("sip.conexiones")["conexiones"].size());

    auto segundo = Arranca(home.Home() + "/errores2.txt");
    EXPECT_NE(segundo->Espera(kMsNuncaLlega), -1) << "the second instance did not end";
    SinInformeDeSanitizer(home.Home() + "/errores2.txt");
    EXPECT_TRUE(EnElLog("Levantamos la GUI...")) << Log();
    EXPECT_TRUE(primero->Vivo());
    EXPECT_EQ(Bajas(), 0);
    EXPECT_TRUE(servicio.Orden("sip.registrados")["registrados"].contains(kUsuario));
    EXPECT_EQ(static_cast<int>(servicio.Orden("sip.conexiones")["conexiones"].size()), conexiones)
        << "the second start connected to the service";
    Termina(*primero);
    SinInformeDeSanitizer();
}

// The end with three accounts signed in (SIGTERM takes the menu's exit):
// each one's un-REGISTER reaches the service before the program ends.
TEST_F(Telefono, SalidaConTresCuentasDaDeBajaCadaUna)
{
    const char* const otros[][2] = {{"600222222", "clave2"}, {"600333333", "clave3"}};
    for (const auto& o : otros)
        ASSERT_TRUE(servicio
                        .Orden("cuenta", {{"usuario", o[0]}, {"password", o[1]}, {"bd", 7}, {"cd", 1234},
                                          {"marca", "brisanter"}})["ok"]
                        .get<bool>());
    const wxString usuarios[3] = {kUsuario, otros[0][0], otros[1][0]};
    const wxString passwords[3] = {kPassword, otros[0][1], otros[1][1]};
    TLogins().Guardar(usuarios, passwords);
    auto p = ArrancaTelefono();
    ASSERT_TRUE(espera_que(
        [&] {
            const json r = servicio.Orden("sip.registrados")["registrados"];
            return veces(Log(), "Registro OK OK OK OK") >= 3 && r.contains(kUsuario) && r.contains(otros[0][0]) &&
                   r.contains(otros[1][0]);
        },
        60000))
        << Log();
    ASSERT_TRUE(servicio.Orden("sip.borra_mensajes")["ok"].get<bool>());

    p->Senal(SIGTERM);
    EXPECT_TRUE(termino_bien(p->Espera(30000)));
    EXPECT_EQ(Bajas(), 3);
    EXPECT_TRUE(servicio.Orden("sip.registrados")["registrados"].empty())
        << servicio.Orden("sip.registrados").dump();
    SinInformeDeSanitizer();
}

// The calls SIGTERM finds: each is ended towards the service (the call in
// progress with a BYE, the ringing one refused), and the program ends in
// order. The outgoing one is asked for through the dial-request listener,
// as a shell's "echo 900900900 | nc" writes it: with its line feed.
TEST_F(Telefono, SigtermDuranteUnaLlamadaLaAcabaYSaleEnOrden)
{
    struct Caso {
        const char* nombre;
        std::function<json()> llamada;        // the message the call's end is looked for after
        const char* fin;                        // first line of that end, from the phone
    };
    const Caso casos[] = {
        {"saliente en curso, pedida por el puerto local",
         [this] {
             if (!prueba_tcp::envia(8778, "900900900\n"))
                 return json();
             const json invite = Recibido("^INVITE sips?:900900900@");
             if (invite.is_null()) {
                 ADD_FAILURE() << "no INVITE to the number written to 8778";
                 return invite;
             }
             // The service answers 900900900 after a second; the phone's ACK makes it a call.
             return Recibido("^ACK ", 30000, invite["n"]);
         },
         "^BYE "},
        {"entrante sonando",
         [this] {
             const json r = servicio.Orden("sip.llama", {{"usuario", kUsuario}, {"llamante", "600000021"}});
             if (!r.contains("callid"))
                 return json();
             return Recibido("^SIP/2.0 18[03] ");
         },
         "^SIP/2.0 [4-6][0-9][0-9] "},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        ASSERT_TRUE(servicio.Orden("sip.borra_mensajes")["ok"].get<bool>());
        auto p = ArrancaTelefono();
        ASSERT_TRUE(Listo(*p));
        ASSERT_TRUE(Registrado()) << Log();
        const json en_llamada = c.llamada();
        ASSERT_FALSE(en_llamada.is_null()) << "no call to end";

        p->Senal(SIGTERM);
        const int estado = p->Espera(kMsNuncaLlega);
        EXPECT_TRUE(termino_bien(estado)) << texto_estado(estado);
        ASSERT_FALSE(Recibido(c.fin, 10000, en_llamada["n"]).is_null()) << "the call was not ended towards the service";
        EXPECT_GT(Bajas(), 0) << "SIGTERM unregisters, as the menu's exit does";
        EXPECT_NE(Log().find("xxx TAplicacion::OnExit xxx"), std::string::npos);
        SinInformeDeSanitizer();
        BorraLogs();
    }
}

// A call whose playback device stops answering (its thread stuck inside
// ALSA, as with a sound server's plugin after the server restarted): SIGTERM
// still hangs the call up towards the service and the program ends in order,
// within a bound.
TEST_F(Telefono, SigtermConLaSalidaColgadaAcabaLaLlamadaYSale)
{
    TTuboColgado tubo;
    ASSERT_TRUE(tubo.lleno());
    // The default device plays into it; capture stays the private one.
    std::ofstream(home.Home() + "/.asoundrc", std::ios::app)
        << "pcm.colgado { type file; slave.pcm \"null\"; file \"" << tubo.fichero() << "\"; format \"raw\" }\n"
        << "pcm.!default { type asym; playback.pcm \"plug:colgado\"; capture.pcm \"plug:tap_in\" }\n";
    auto p = ArrancaTelefono();
    ASSERT_TRUE(Listo(*p));
    ASSERT_TRUE(Registrado()) << Log();
    ASSERT_TRUE(prueba_tcp::envia(8778, "900900900\n"));
    const json invite = Recibido("^INVITE sips?:900900900@");
    ASSERT_FALSE(invite.is_null());
    const json ack = Recibido("^ACK ", 30000, invite["n"]);
    ASSERT_FALSE(ack.is_null());
    ASSERT_TRUE(tubo.escritor_bloqueado(30000, p->Pid())) << "the phone's playback never got stuck";

    const auto inicio = std::chrono::steady_clock::now();
    p->Senal(SIGTERM);
    const int estado = p->Espera(20000);
    if (estado == -1) {
        tubo.suelta(10000);
        p->Espera(kMsNuncaLlega);
    }
    ASSERT_NE(estado, -1) << "the program waited for its stuck device";
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(20));
    EXPECT_TRUE(termino_bien(estado)) << texto_estado(estado);
    ASSERT_FALSE(Recibido("^BYE ", 10000, ack["n"]).is_null()) << "the call was not ended towards the service";
    EXPECT_NE(Log().find("xxx TAplicacion::OnExit xxx"), std::string::npos);
    SinInformeDeSanitizer();
}

// The program's own error box, one for each call whose microphone did not
// open, each queued by the call handling to open once its handler has
// returned (the second opens inside the first's loop): SIGTERM, SIGINT and
// SIGHUP with one and with two of them open end the program with status 0,
// each box closed once.
TEST_F(Telefono, UnaSenalAcabaConCajasDeErrorDeAudioAbiertas)
{
    // Capture fails to open; playback stays the private one.
    std::ofstream(home.Home() + "/.asoundrc", std::ios::app) << "pcm.!default \"mic_missing\"\n";
    const std::string error_audio = "DarErrorAudio(err = ";
    TPantallaX x;
    ASSERT_TRUE(x.Abierta());
    for (int cajas : {1, 2}) {
        for (int senal : {SIGTERM, SIGINT, SIGHUP}) {
            SCOPED_TRACE(std::to_string(cajas) + " box(es), " + strsignal(senal));
            BorraLogs();
            ASSERT_TRUE(servicio.Orden("sip.borra_mensajes")["ok"].get<bool>());
            auto p = ArrancaTelefono();
            ASSERT_TRUE(Listo(*p));
            ASSERT_TRUE(Registrado()) << Log();
            // Each request takes a line of its own; the service answers
            // 900900900 after a second, and the audio it starts fails.
            for (int i = 0; i < cajas; i++)
                ASSERT_TRUE(prueba_tcp::envia(8778, "900900900\n"));
            ASSERT_TRUE(espera_que([&] { return veces(Log(), error_audio) >= static_cast<size_t>(cajas); }, 60000))
                << final_de(Log());
            // Each box up, the second inside the first's loop: the main window and the boxes shown.
            ASSERT_TRUE(espera_que([&] { return x.VisiblesDe(p->Pid()) == 1 + cajas; }, 60000))
                << x.VisiblesDe(p->Pid()) << " windows shown\n"
                << final_de(Log());

            p->Senal(senal);
            const int estado = p->Espera(60000);
            if (estado == -1) {
                p->Senal(SIGKILL);
                p->Espera(kMsNuncaLlega);
            }
            ASSERT_TRUE(termino_bien(estado)) << texto_estado(estado) << "\n" << final_de(Log());
            const std::string log = Log();
            EXPECT_EQ(veces(log, error_audio), static_cast<size_t>(cajas)) << final_de(log);
            EXPECT_EQ(veces(log, "Cerramos el dialogo modal \"Error\" para salir"), static_cast<size_t>(cajas))
                << final_de(log);
            EXPECT_EQ(veces(log, "Dialogo nativo abierto al salir"), 0u) << final_de(log);
            EXPECT_NE(log.find("Salimos de la aplicacion (senal)"), std::string::npos) << final_de(log);
            EXPECT_NE(log.find("xxx TAplicacion::OnExit xxx"), std::string::npos) << final_de(log);
            SinInformeDeSanitizer();
        }
    }
}

// The phone's sound on a PulseAudio server of the test's own, named to it
// by PULSE_SERVER: its microphone a 440 Hz tone (a sink of its own playing
// it, whose monitor is the default source), its playback the speakers'
// sink, whose monitor the test hears. The service sends the call's RTP back,
// and noise reduction, which takes a steady tone away, is off.
class TelefonoPulso : public Telefono {
protected:
    void SetUp() override
    {
        Telefono::SetUp();
        if (HasFatalFailure())
            return;
        PULSO_PRUEBA_O_SALTA();
        home.Escribe(home.Preferencias() + kMarcaNoReduccionRuido, "");
        pulso = std::make_unique<TServidorPulso>(pulso_sumidero("altavoces", "Altavoces internos") +
                                                 pulso_sumidero("microfono", "Micrófono") +
                                                 "load-module module-sine sink=microfono frequency=440\n"
                                                 "set-default-source microfono.monitor\n"
                                                 "set-default-sink altavoces\n");
        ASSERT_TRUE(pulso->Arranca()) << pulso->Registro();
    }
    void TearDown() override
    {
        if (HasFailure() && pulso)
            std::printf("--- el servidor de sonido\n%s\n", final_de(pulso->Registro()).c_str());
        Telefono::TearDown();
        pulso.reset();
    }
    std::vector<std::string> OpcionesServicio() const override
    {
        std::vector<std::string> o = kServicioLocalNumerosPrueba;
        o.insert(o.end(), kServicioLocalRtpEco.begin(), kServicioLocalRtpEco.end());
        return o;
    }

    // The echo's counters of the one call ("paquetes" from the phone,
    // "devueltos" to it); null while there is none.
    json Eco()
    {
        const json l = servicio.Orden("rtp.eco").value("llamadas", json::array());
        return l.size() == 1 ? l[0] : json();
    }
    // Both ways within ms: the phone's packets reach the echo and come back
    // (30 more each than in antes), and the phone plays its own tone on the
    // speakers.
    bool SuenaElEco(const json& antes, int ms)
    {
        TGrabadorPulso altavoces;
        if (altavoces.abre("altavoces.monitor") != 0)
            return false;
        return espera_que(
            [&] {
                const json e = Eco();
                const std::vector<int16_t> oido = altavoces.espera(0, 0);
                return !e.is_null() && e["paquetes"].get<int>() > antes.value("paquetes", 0) + 30 &&
                       e["devueltos"].get<int>() > antes.value("devueltos", 0) + 30 &&
                       grabado_nivel(oido, 4800) > 500 && grabado_relacion(oido, 4800, 440, 1000, 16000) > 100;
            },
            ms);
    }

    std::unique_ptr<TServidorPulso> pulso;
};

// The sound server stopped, or killed, and started again during a call: the
// phone gives its devices up while the server is away (not taking ALSA's in
// its place), and within a bound of its return the phone's tone reaches the
// service and its echo plays on the speakers again. The service's hang-up
// then closes the call's audio within a bound, and SIGTERM ends the program
// in order within one.
TEST_F(TelefonoPulso, LaLlamadaVuelveASonarTrasReiniciarseElServidorDeSonido)
{
    auto p = ArrancaTelefono({{"PULSE_SERVER", "unix:" + pulso->Socket()}});
    ASSERT_TRUE(Listo(*p));
    ASSERT_TRUE(Registrado()) << Log();
    ASSERT_TRUE(prueba_tcp::envia(8778, "900900900\n"));
    const json invite = Recibido("^INVITE sips?:900900900@");
    ASSERT_FALSE(invite.is_null());
    ASSERT_FALSE(Recibido("^ACK ", 30000, invite["n"]).is_null());
    ASSERT_TRUE(SuenaElEco(json::object(), 30000)) << "no echo at the start: " << Eco().dump();

    for (const auto& c : kFinesServidor) {
        SCOPED_TRACE(c.caso);
        const std::string log = Log();
        const size_t captura = veces(log, "dispositivo de captura perdido"),
                     salida = veces(log, "dispositivo de salida perdido");
        (pulso.get()->*c.fin)();
        ASSERT_TRUE(espera_que(
            [&] {
                const std::string l = Log();
                return veces(l, "dispositivo de captura perdido") > captura &&
                       veces(l, "dispositivo de salida perdido") > salida;
            },
            10000))
            << "the devices were not given up while the server was away\n"
            << final_de(Log());
        const json antes = Eco();
        ASSERT_TRUE(pulso->Arranca()) << pulso->Registro();
        EXPECT_TRUE(SuenaElEco(antes, 10000)) << "the echo was not heard again: " << Eco().dump() << "\n"
                                               << final_de(Log());
    }

    const json llamada = Eco();
    ASSERT_FALSE(llamada.is_null());
    ASSERT_TRUE(servicio.Orden("sip.manda", {{"callid", llamada["callid"]}, {"plantilla", "bye"}}).contains("callid"));
    const std::regex cerrado(R"(audio_cierra\([0-9]+\) = 0)");
    ASSERT_TRUE(espera_que([&] { return std::regex_search(Log(), cerrado); }, 5000))
        << "the call's audio did not close on the hang-up\n"
        << final_de(Log());

    const auto inicio = std::chrono::steady_clock::now();
    p->Senal(SIGTERM);
    const int estado = p->Espera(20000);
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(20));
    EXPECT_TRUE(termino_bien(estado)) << texto_estado(estado);
    if (estado == -1)
        p->Espera(kMsNuncaLlega);
    SinInformeDeSanitizer();
}

// A phone started before the sound server (at login, the server coming up
// after it), with a headset kept in "dev_out.dat": once the server answers
// the phone logs the server's devices, and its first call plays on the
// headset rather than on the server's default.
TEST_F(TelefonoPulso, UnTelefonoArrancadoAntesQueElServidorLlamaPorElCascoElegido)
{
    pulso->Para();
    pulso->PonGuion(pulso_sumidero("auriculares", "Auriculares USB") +
                    pulso_sumidero("altavoces", "Altavoces internos") + pulso_sumidero("microfono", "Micrófono") +
                    "load-module module-sine sink=microfono frequency=440\n"
                    "set-default-source microfono.monitor\n"
                    "set-default-sink altavoces\n");
    home.Escribe(home.Preferencias() + "dev_out.dat", "Auriculares USB");
    auto p = ArrancaTelefono({{"PULSE_SERVER", "unix:" + pulso->Socket()}});
    ASSERT_TRUE(Listo(*p));
    ASSERT_TRUE(Registrado()) << Log();
    ASSERT_TRUE(pulso->Arranca()) << pulso->Registro();
    ASSERT_TRUE(espera_que([&] { return Log().find("info_out.szPname = Auriculares USB") != std::string::npos; },
                           20000))
        << "the server's devices were not listed\n"
        << final_de(Log());
    TGrabadorPulso auriculares, altavoces;
    ASSERT_EQ(auriculares.abre("auriculares.monitor"), 0);
    ASSERT_EQ(altavoces.abre("altavoces.monitor"), 0);
    ASSERT_TRUE(prueba_tcp::envia(8778, "900900900\n"));
    const json invite = Recibido("^INVITE sips?:900900900@");
    ASSERT_FALSE(invite.is_null());
    ASSERT_FALSE(Recibido("^ACK ", 30000, invite["n"]).is_null());
    EXPECT_TRUE(espera_que([&] { return grabado_nivel(auriculares.espera(0, 0), 4800) > 500; }, 30000))
        << "the echo did not play on the headset\n"
        << final_de(Log());
    EXPECT_LT(grabado_nivel(altavoces.espera(0, 0), 4800), 50) << "played on the default";

    p->Senal(SIGTERM);
    const int estado = p->Espera(20000);
    EXPECT_TRUE(termino_bien(estado)) << texto_estado(estado);
    if (estado == -1)
        p->Espera(kMsNuncaLlega);
    SinInformeDeSanitizer();
}

// The dial listener's line when it holds its most connections and closes new ones.
constexpr char kLleno[] = " conexiones abiertas, se cierran las nuevas";

// 2,000 connections held open on the dial listener of a phone left few
// descriptors to spare: it lives, shows no box, holds no more than its cap of
// them at once, and once the held ones are closed as idle a request on a new
// connection dials, and a call from the service rings and is answered, its
// audio started.
TEST_F(Telefono, ConexionesRetenidasConPocosDescriptoresNoImpidenMarcarNiContestar)
{
    TPantallaX x;
    ASSERT_TRUE(x.Abierta());
    auto p = ArrancaTelefono();
    ASSERT_TRUE(Listo(*p));
    ASSERT_TRUE(Registrado()) << Log();
    ASSERT_TRUE(espera_que([&] { return x.VisiblesDe(p->Pid()) == 1; }, 30000)) << "the main window is not shown";
    // The limit counts from what the phone holds once up, not from what it
    // briefly opens while it starts: room for its cap of held connections, a
    // dial request, a call and its web reads. A sanitized build must never
    // come within two of it, as the sanitizer's type check probes memory
    // through a pipe and, without the two descriptors, reports a sound
    // object as one of "invalid vptr".
    const int base = prueba_tcp::descriptores(p->Pid());
    ASSERT_GT(base, 0);
    rlimit limites;
    ASSERT_EQ(prlimit(p->Pid(), RLIMIT_NOFILE, nullptr, &limites), 0);
    const int limite = base + static_cast<int>(kConexionesExtcall) + 24;
    limites.rlim_cur = static_cast<rlim_t>(limite);
    ASSERT_EQ(prlimit(p->Pid(), RLIMIT_NOFILE, &limites, nullptr), 0);

    int tubo[2];
    ASSERT_EQ(pipe2(tubo, O_CLOEXEC | O_NONBLOCK), 0);
    // The holder and its pipe go at the end, whatever stops the test.
    struct TRetenidas {
        int tubo[2];
        pid_t hijo = -1;
        ~TRetenidas()
        {
            if (hijo > 0) {
                kill(hijo, SIGKILL);
                waitpid(hijo, nullptr, 0);
            }
            close(tubo[0]);
            close(tubo[1]);
        }
    } retenidas{{tubo[0], tubo[1]}};
    retenidas.hijo = prueba_tcp::abre_y_retiene(8778, 2000, tubo[1]);
    ASSERT_GT(retenidas.hijo, 0);
    char b;
    ASSERT_TRUE(espera_que([&] { return read(tubo[0], &b, 1) == 1; }, 120000))
        << "the 2,000 connections were not made";
    // The listener tells how many it held when it began to close the new
    // ones: never more than its cap. Without one it takes them until it is
    // out of descriptors, which its log, kept open, still tells.
    EXPECT_TRUE(EnElLog(kLleno)) << final_de(Log());
    const std::string log = Log();
    for (size_t f = log.find(kLleno); f != std::string::npos; f = log.find(kLleno, f + 1)) {
        const size_t n = log.rfind("[EXTCALL] ", f);
        ASSERT_NE(n, std::string::npos) << log.substr(f);
        EXPECT_LE(strtoul(log.c_str() + n + strlen("[EXTCALL] "), nullptr, 10), kConexionesExtcall)
            << log.substr(n, f - n + strlen(kLleno));
    }
    EXPECT_EQ(Log().find("no se pudo aceptar"), std::string::npos) << "it ran out of descriptors, limit " << limite;
    // The ones it held are closed once idle; the rest it closed at once.
    ASSERT_TRUE(espera_que([&] { return prueba_tcp::descriptores(p->Pid()) <= base + 4; }, 60000))
        << prueba_tcp::descriptores(p->Pid()) << " descriptors, " << base << " before";
    EXPECT_TRUE(p->Vivo());
    EXPECT_EQ(x.VisiblesDe(p->Pid()), 1) << "a window was opened for the connections";

    // With the 2,000 still held: a request on a new connection dials (the
    // busy number, which frees the line at once).
    ASSERT_TRUE(prueba_tcp::envia(8778, "900900901\n"));
    const json invite = Recibido("^INVITE sips?:900900901@");
    ASSERT_FALSE(invite.is_null()) << "no INVITE to the number written to 8778\n" << Log();
    ASSERT_FALSE(Recibido("^ACK ", 30000, invite["n"]).is_null()) << "the busy answer was not taken";

    // A call from the service rings and is answered by the service's order.
    const json r = servicio.Orden("sip.llama", {{"usuario", kUsuario}, {"llamante", "600000041"}, {"ref", "51999"}});
    ASSERT_TRUE(r.contains("callid")) << r.dump();
    const std::string callid = r["callid"];
    ASSERT_FALSE(Recibido("^SIP/2.0 18[03] ", 30000, 0, {{"callid", callid}}).is_null()) << "the call does not ring";
    servicio.Orden("sip.manda", {{"usuario", kUsuario},
                                 {"plantilla", "notify"},
                                 {"valores", {{"evento", std::string("Contesta ref=51999 user=") + kUsuario + " "}}}});
    ASSERT_FALSE(
        Recibido("^SIP/2.0 200 ", 30000, 0, {{"callid", callid}, {"cabecera", {"CSeq", "INVITE"}}}).is_null())
        << "the call was not answered";
    EXPECT_TRUE(EnElLog("AUDIO-CONTESTAR --- lineas[")) << Log();
    EXPECT_TRUE(std::regex_search(Log(), std::regex("AUDIO-CONTESTAR --- lineas\\[[1-3]\\]\\.audio = [1-9]")))
        << "the answer started no audio";
    EXPECT_TRUE(p->Vivo());
    Termina(*p);
    SinInformeDeSanitizer();
}

// ------------------------------------------------------------- the desktop

// trayer on the test's X server, stopped by its pid.
class TBandeja {
public:
    explicit TBandeja(const std::string& trayer)
        : proceso(std::vector<std::string>{trayer, "--SetDockType", "false", "--SetPartialStrut", "false"})
    {
    }
    ~TBandeja()
    {
        proceso.Senal(SIGTERM);
        if (proceso.Espera(10000) == -1)
            proceso.Senal(SIGKILL);
    }
    pid_t Pid() const { return proceso.Pid(); }

private:
    TProceso proceso;
};

// The tray as trayer gives it: the close box hides the window behind its
// icon, a second start brings it back, and so does a call that rings while it
// is hidden (no notifications asked for); an end while hidden takes the icon.
TEST_F(Telefono, LaBandejaEscondeLaVentanaYLaDevuelven)
{
    const std::string trayer = programa("trayer");
    if (trayer.empty())
        GTEST_SKIP() << "trayer is not installed";
    TPantallaX x;
    ASSERT_TRUE(x.Abierta());
    TBandeja bandeja(trayer);
    ASSERT_TRUE(espera_que([&] { return x.HayBandeja(); }, 30000)) << "trayer took no tray selection";

    auto p = ArrancaTelefono();
    ASSERT_TRUE(Listo(*p));
    ASSERT_TRUE(Registrado()) << Log();
    Window ventana = 0;
    ASSERT_TRUE(espera_que(
        [&] {
            ventana = x.VentanaDe(p->Pid(), "Voip Pralix");
            return x.Visible(ventana);
        },
        30000))
        << "the main window is not shown";
    EXPECT_EQ(x.IconosEn(bandeja.Pid()), 0);
    auto esconde = [&] {
        x.Cierra(ventana);
        ASSERT_TRUE(espera_que([&] { return !x.Visible(ventana); }, 30000)) << "the close box did not hide the window";
        ASSERT_TRUE(espera_que([&] { return x.IconosEn(bandeja.Pid()) == 1; }, 30000)) << "no icon in the tray";
        EXPECT_TRUE(p->Vivo());
    };
    auto vuelve = [&](const char* por) {
        ASSERT_TRUE(espera_que([&] { return x.Visible(ventana); }, 30000)) << por << " did not show the window";
        ASSERT_TRUE(espera_que([&] { return x.IconosEn(bandeja.Pid()) == 0; }, 30000)) << por << ": the icon stayed";
    };

    esconde();
    auto segundo = Arranca(home.Home() + "/errores2.txt");
    EXPECT_NE(segundo->Espera(kMsNuncaLlega), -1) << "the second instance did not end";
    vuelve("the second start");

    esconde();
    const json r = servicio.Orden("sip.llama", {{"usuario", kUsuario}, {"llamante", "600000031"}});
    ASSERT_TRUE(r.contains("callid")) << r.dump();
    ASSERT_FALSE(Recibido("^SIP/2.0 18[03] ").is_null()) << "the call does not ring";
    vuelve("the ringing call");

    esconde();
    Termina(*p);
    ASSERT_TRUE(espera_que([&] { return x.IconosEn(bandeja.Pid()) == 0; }, 30000)) << "the icon outlived the program";
    SinInformeDeSanitizer();
}

// A session bus of its own (dbus-run-session, on a socket of the test's)
// with dunst on the test's X server, set to append every notification it
// shows to a file: "@@<seconds>\t<summary>\t<body>".
class TSesionNotificaciones {
public:
    TSesionNotificaciones(const std::string& dbus_run_session, const std::string& dunst, const std::string& carpeta)
    {
        char plantilla[] = "/tmp/pralix-bus-XXXXXX";
        if (!mkdtemp(plantilla))
            return;
        carpeta_bus = plantilla;
        direccion = "unix:path=" + carpeta_bus + "/bus";
        fichero = carpeta + "/notificaciones.txt";
        const std::string conf = carpeta + "/bus.conf", rc = carpeta + "/dunstrc", script = carpeta + "/anota.sh";
        std::ofstream(conf) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                               "<busconfig>\n  <type>session</type>\n  <listen>"
                            << direccion
                            << "</listen>\n  <auth>EXTERNAL</auth>\n"
                               "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                               "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";
        std::ofstream(script) << "#!/bin/sh\nprintf '@@%s\\t%s\\t%s\\n' \"$(date +%s)\" \"$2\" \"$3\" >> '" << fichero
                              << "'\n";
        chmod(script.c_str(), 0700);
        std::ofstream(rc) << "[global]\n    notification_limit = 0\n    font = Monospace 8\n"
                             "[anota]\n    summary = \"*\"\n    script = "
                          << script << "\n";
        sesion = std::make_unique<TProceso>(
            std::vector<std::string>{dbus_run_session, "--config-file=" + conf, "--", dunst, "-config", rc},
            std::map<std::string, std::string>{}, carpeta + "/sesion.txt");
        dbus_send = programa("dbus-send");
    }

    ~TSesionNotificaciones()
    {
        if (sesion) {
            // The daemon ends with its program: dunst, by its pid.
            for (pid_t h : hijos_de(sesion->Pid()))
                if (lee_fichero("/proc/" + std::to_string(h) + "/comm") == "dunst\n")
                    kill(h, SIGTERM);
            if (sesion->Espera(10000) == -1) {
                for (pid_t h : hijos_de(sesion->Pid()))
                    kill(h, SIGKILL);
                sesion->Senal(SIGKILL);
                sesion->Espera(10000);
            }
        }
        if (!carpeta_bus.empty()) {
            std::error_code ec;
            fs::remove_all(carpeta_bus, ec);
        }
    }

    // dunst answers on the bus.
    bool Lista(int ms)
    {
        if (!sesion || dbus_send.empty())
            return false;
        return espera_que(
            [&] {
                TProceso pregunta({dbus_send, "--bus=" + direccion, "--print-reply", "--dest=org.freedesktop.Notifications",
                                   "/org/freedesktop/Notifications",
                                   "org.freedesktop.Notifications.GetServerInformation"},
                                  {}, fichero + ".dbus-send");
                return termino_bien(pregunta.Espera(10000));
            },
            ms);
    }

    const std::string& Direccion() const { return direccion; }

    struct TNotificacion {
        long segundo;
        std::string titulo, texto;
    };
    std::vector<TNotificacion> Vistas() const
    {
        std::vector<TNotificacion> r;
        const std::string todo = lee_fichero(fichero);
        for (size_t i = todo.find("@@"); i != std::string::npos;) {
            const size_t sig = todo.find("@@", i + 2);
            const std::string una = todo.substr(i + 2, sig == std::string::npos ? std::string::npos : sig - i - 2);
            const size_t t1 = una.find('\t'), t2 = t1 == std::string::npos ? t1 : una.find('\t', t1 + 1);
            if (t2 != std::string::npos)
                r.push_back({atol(una.c_str()), una.substr(t1 + 1, t2 - t1 - 1), una.substr(t2 + 1)});
            i = sig;
        }
        return r;
    }
    std::vector<TNotificacion> Con(const std::string& titulo) const
    {
        std::vector<TNotificacion> r;
        for (const auto& n : Vistas())
            if (n.titulo == titulo)
                r.push_back(n);
        return r;
    }

private:
    std::unique_ptr<TProceso> sesion;
    std::string carpeta_bus, direccion, fichero, dbus_send;
};

// What the desktop is told: a call that finds every line taken names its
// caller; a service that stops listening is told once, and again only after
// 30 s while the phone keeps retrying; the phone signs in again once it
// listens.
TEST_F(Telefono, NotificacionesDelEscritorio)
{
    const std::string drs = programa("dbus-run-session"), dunst = programa("dunst");
    if (drs.empty() || dunst.empty() || programa("dbus-send").empty())
        GTEST_SKIP() << "dbus-run-session, dbus-send or dunst is not installed";
    TSesionNotificaciones escritorio(drs, dunst, home.Home());
    ASSERT_TRUE(escritorio.Lista(30000)) << "dunst does not answer on its bus\n" << lee_fichero(home.Home() + "/sesion.txt");
    home.Escribe(home.Preferencias() + "usar_notificaciones.dat", "\n");

    auto p = ArrancaTelefono({{"DBUS_SESSION_BUS_ADDRESS", escritorio.Direccion()}});
    ASSERT_TRUE(Registrado()) << Log();

    // Three calls ring on the three lines; the fourth finds none. The first
    // caller's name is markup, which the daemon would draw: it is told as text.
    for (const char* llamante : {"600000011", "600000012", "600000013"}) {
        const json r = servicio.Orden("sip.llama", {{"usuario", kUsuario},
                                                    {"llamante", llamante},
                                                    {"nombre", llamante == std::string("600000011")
                                                                   ? "<a href=\"borrar\">x</a>"
                                                                   : "Servicio"}});
        ASSERT_TRUE(r.contains("callid")) << r.dump();
        ASSERT_TRUE(espera_que(
            [&] {
                json m = servicio.Orden("sip.espera", {{"patron", "^SIP/2.0 18[03]"}, {"callid", r["callid"]},
                                                       {"plazo_ms", 1000}});
                return m.contains("mensaje");
            },
            30000))
            << llamante << " does not ring";
    }
    const json cuarta = servicio.Orden("sip.llama", {{"usuario", kUsuario}, {"llamante", "600000014"}});
    ASSERT_TRUE(cuarta.contains("callid")) << cuarta.dump();
    ASSERT_TRUE(espera_que(
        [&] {
            json m = servicio.Orden("sip.espera",
                                    {{"patron", "^SIP/2.0 486"}, {"callid", cuarta["callid"]}, {"plazo_ms", 1000}});
            return m.contains("mensaje");
        },
        30000))
        << "the fourth call was not refused";
    auto sin_lineas = [&] {
        for (const auto& n : escritorio.Con("Voip Pralix"))
            if (n.texto.find("600000014") != std::string::npos &&
                n.texto.find("No hay suficientes líneas") != std::string::npos)
                return true;
        return false;
    };
    ASSERT_TRUE(espera_que(sin_lineas, 30000)) << lee_fichero(home.Home() + "/notificaciones.txt");
    bool con_marcas = false;
    for (const auto& n : escritorio.Con("Voip Pralix"))
        if (n.texto.find("600000011") != std::string::npos) {
            con_marcas = true;
            EXPECT_EQ(n.texto.find("<a"), std::string::npos) << n.texto;
            EXPECT_NE(n.texto.find("&lt;a href="), std::string::npos) << n.texto;
        }
    EXPECT_TRUE(con_marcas) << lee_fichero(home.Home() + "/notificaciones.txt");

    // The service stops listening: the phone retries on every tick.
    const std::string reintento = "Socket mal. Reintentamos.";
    ASSERT_TRUE(servicio.Orden("sip.escucha", {{"abierta", false}})["ok"].get<bool>());
    ASSERT_TRUE(espera_que([&] { return escritorio.Con("Error en Voip Pralix").size() >= 1; }, 60000))
        << lee_fichero(home.Home() + "/notificaciones.txt");
    const size_t reintentos = veces(Log(), reintento);
    ASSERT_TRUE(espera_que([&] { return escritorio.Con("Error en Voip Pralix").size() >= 2; }, 120000))
        << lee_fichero(home.Home() + "/notificaciones.txt");
    const auto errores_vistos = escritorio.Con("Error en Voip Pralix");
    // Shown when it is more than 30 s older: the daemon's clock may show the
    // first a little late, never the second early.
    EXPECT_GE(errores_vistos[1].segundo - errores_vistos[0].segundo, 25);
    EXPECT_GE(veces(Log(), reintento), reintentos + 10) << "the phone did not keep retrying";
    EXPECT_TRUE(p->Vivo());

    ASSERT_TRUE(servicio.Orden("sip.escucha", {{"abierta", true}})["ok"].get<bool>());
    ASSERT_TRUE(servicio.Orden("sip.borra_mensajes")["ok"].get<bool>());
    ASSERT_FALSE(Recibido("^REGISTER ", 60000).is_null()) << "no new sign-in once the service listens";
    ASSERT_TRUE(Registrado(2)) << Log();
    Termina(*p);
    SinInformeDeSanitizer();
}

} // namespace
