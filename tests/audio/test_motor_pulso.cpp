// The engine over a PulseAudio server the test starts itself, through the
// desktop's factory: a tone from the server's source reaches the peer, the
// peer's tone plays on the sink picked in the lists and nowhere else, the
// delay told to the echo control holds, and the picked sink is found again
// by its text after the server starts over with its sinks in another order,
// or the default one plays when it is gone; a server away, hung or slow to
// list the headset neither holds the window nor leaves a call without sound.
#include "tests/audio/motor_prueba.h"
#include "tests/support/grabador_pulso.h"
#include "tests/support/par_rtp.h"
#include "tests/support/proceso.h"
#include "tests/support/pulso_prueba.h"

#include <spandsp.h>
#include <sys/un.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const char kAuriculares[] = "Auriculares USB Estéreo analógico";
const char kAltavoces[] = "Altavoces internos";

const std::string kHdmi = pulso_sumidero("hdmi", "Salida digital HDMI");
const std::string kAuri = pulso_sumidero("auriculares", kAuriculares);
const std::string kAlta = pulso_sumidero("altavoces", kAltavoces);
// The microphone: a 440 Hz tone the server plays into a sink of its own,
// whose monitor is the default source.
const std::string kTono = pulso_sumidero("microfono", "Micrófono") +
                          "load-module module-sine sink=microfono frequency=440\n"
                          "set-default-source microfono.monitor\n";

// The peer's 1 kHz tone, as PCMU packets of 30 ms.
std::vector<TDatos> tono_del_par(int n)
{
    std::vector<TDatos> r;
    for (int k = 0; k < n; k++) {
        TDatos carga(240);
        for (int j = 0; j < 240; j++)
            carga[j] = linear_to_ulaw(static_cast<int>(8000 * std::sin(2 * M_PI * 1000 * (240 * k + j) / 8000.0)));
        r.push_back(rtp_paquete(0, static_cast<uint16_t>(100 + k), static_cast<uint32_t>(240 * k), 0x4321, carga));
    }
    return r;
}

// The engine's packets, decoded.
std::vector<int16_t> del_motor(const std::vector<TDatagrama>& llegados)
{
    std::vector<int16_t> r;
    for (const auto& d : llegados)
        for (uint8_t u : rtp_carga(d.datos))
            r.push_back(static_cast<int16_t>(ulaw_to_linear(u)));
    return r;
}

int posicion(const char (*lista)[AUDIO_TAM_DEV], int n, const std::string& texto)
{
    for (int k = 0; k < n; k++)
        if (texto == lista[k])
            return k;
    return -1;
}

class MotorPulso : public TPruebaMotor {
protected:
    void SetUp() override
    {
        TPruebaMotor::SetUp();
        PULSO_PRUEBA_O_SALTA();
        servidor = std::make_unique<TServidorPulso>(kAuri + kAlta + kTono);
        ASSERT_TRUE(servidor->Arranca()) << servidor->Registro();
        establecer_canales_in(1);
        reducir_ruido(0); // a steady tone is what it takes away
        usar_jitter(0);
        subir_volumen(10);
    }
    void TearDown() override
    {
        TPruebaMotor::TearDown();
        servidor.reset();
    }

    static uint16_t puerto_linea(int l)
    {
        std::lock_guard<std::mutex> lk(audio_cerrojo());
        return static_cast<uint16_t>(puerto_local(l));
    }

    // Picks the playback device by its text in the lists, as the settings
    // do; capture is the default one.
    void elige(const std::string& salida)
    {
        leer_audio_devs();
        const int s = posicion(audio_devs_out, num_audio_devs_out, salida);
        ASSERT_GE(s, 0) << salida;
        seleccionar_audio_dev_in(AUDIO_DEV_DEFECTO);
        seleccionar_audio_dev_out(s);
    }

    // A call of 2 s of the peer's tone, with what each sink's monitor heard
    // meanwhile, what the engine sent, and the changes of the delay told to
    // the echo control.
    struct TLlamada {
        std::vector<std::vector<int16_t>> oido;
        std::vector<int16_t> enviado;
        int cambios = 0;
        int retardo = -1;
    };
    TLlamada llamada(const std::vector<std::string>& monitores)
    {
        TLlamada r;
        std::vector<std::unique_ptr<TGrabadorPulso>> grabadores;
        for (const auto& m : monitores) {
            grabadores.push_back(std::make_unique<TGrabadorPulso>());
            EXPECT_EQ(grabadores.back()->abre(m), 0) << m;
        }
        TParRtp par;
        const int l = audio_comienza(ip_local(), par.puerto(), 0, 0, 0);
        EXPECT_GE(l, 1) << log();
        if (l < 1)
            return r;
        par.pon_destino(puerto_linea(l));
        par.responde(tono_del_par(70), std::chrono::microseconds(10000));
        espera_que(
            [&] {
                std::lock_guard<std::mutex> lk(audio_cerrojo());
                const int d = motor_audio.retardo_eco_ms;
                if (d >= 0 && r.retardo >= 0 && d != r.retardo)
                    r.cambios++;
                if (d >= 0)
                    r.retardo = d;
                return par.envios().size() >= 70;
            },
            20000);
        for (auto& g : grabadores)
            r.oido.push_back(g->espera(0, 0));
        audio_cierra(l);
        par.para();
        r.enviado = del_motor(par.recibidos());
        return r;
    }

    std::unique_ptr<TServidorPulso> servidor;
};

TEST_F(MotorPulso, LlamadaPorElServidorEnElElegidoConElRetardoQuieto)
{
    elige(kAuriculares);
    const TLlamada c = llamada({"auriculares.monitor", "altavoces.monitor"});
    ASSERT_EQ(c.oido.size(), 2u);
    // The peer's tone on the headset (its last second), nothing on the speakers.
    EXPECT_GT(grabado_nivel(c.oido[0], 16000), 2000);
    EXPECT_GT(grabado_relacion(c.oido[0], 16000, 1000, 440, 16000), 100);
    EXPECT_LT(grabado_nivel(c.oido[1], 16000), 50);
    // The server's tone to the peer.
    ASSERT_GT(c.enviado.size(), 8000u);
    EXPECT_GT(grabado_relacion(c.enviado, 8000, 440, 1000, 8000), 100);
    // The server's delay, read and held: a call's few frames.
    EXPECT_GT(c.retardo, 0);
    EXPECT_LT(c.retardo, 400);
    EXPECT_LE(c.cambios, 2);
}

TEST_F(MotorPulso, ElElegidoSeHallaPorSuTextoTrasReiniciarseElServidor)
{
    elige(kAuriculares);
    const struct {
        const char* caso;
        std::string guion;
        std::vector<std::string> monitores; // the first one hears the peer
        const char* log;
    } casos[] = {
        // Another sink comes first now: the position picked is another's.
        {"found again", kHdmi + kAlta + kAuri + kTono, {"auriculares.monitor", "altavoces.monitor", "hdmi.monitor"}, ""},
        // The headset is gone: the default one plays.
        {"gone", kAlta + kTono + "set-default-sink altavoces\n", {"altavoces.monitor"},
         "no esta: abrimos el de defecto"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        servidor->Para();
        servidor->PonGuion(c.guion);
        ASSERT_TRUE(servidor->Arranca()) << servidor->Registro();
        const TLlamada l = llamada(c.monitores);
        ASSERT_EQ(l.oido.size(), c.monitores.size());
        EXPECT_GT(grabado_nivel(l.oido[0], 16000), 2000);
        for (size_t k = 1; k < l.oido.size(); k++)
            EXPECT_LT(grabado_nivel(l.oido[k], 16000), 50) << c.monitores[k];
        EXPECT_NE(log().find(c.log), std::string::npos);
    }
}

// The headset pulled out during a call (the modules of its sink and of its
// microphone unloaded): the call goes on on the defaults, the peer heard on
// the speakers and hearing the default microphone, within a bound.
TEST_F(MotorPulso, SinElCascoLaLlamadaSigueEnLosDeDefecto)
{
    servidor->Para();
    servidor->PonGuion(kAuri + kAlta + "load-module module-sine-source source_name=micro_usb rate=16000 frequency=660\n" +
                       kTono + "set-default-sink altavoces\n");
    ASSERT_TRUE(servidor->Arranca()) << servidor->Registro();
    elige(kAuriculares);
    std::vector<TDispositivoOla> fuentes;
    ASSERT_EQ(ola_pulso_lista(true, fuentes), 0);
    int usb = -1;
    for (const auto& f : fuentes)
        if (f.nombre_alsa == "micro_usb")
            usb = posicion(audio_devs_in, num_audio_devs_in, f.nombre);
    ASSERT_GE(usb, 0);
    seleccionar_audio_dev_in(usb);

    TParRtp par;
    const int l = audio_comienza(ip_local(), par.puerto(), 0, 0, 0);
    ASSERT_GE(l, 1) << log();
    par.pon_destino(puerto_linea(l));
    par.responde(tono_del_par(3000), std::chrono::microseconds(10000));
    // Which tone of the last 20 packets the peer hears.
    auto oye = [&](double f, double otra) {
        const auto llegados = par.recibidos();
        if (llegados.size() < 20)
            return false;
        const std::vector<TDatagrama> ultimos(llegados.end() - 20, llegados.end());
        return grabado_relacion(del_motor(ultimos), 4800, f, otra, 8000) > 100;
    };
    TGrabadorPulso auriculares, altavoces;
    ASSERT_EQ(auriculares.abre("auriculares.monitor"), 0);
    ASSERT_EQ(altavoces.abre("altavoces.monitor"), 0);
    EXPECT_TRUE(espera_que(
        [&] { return grabado_nivel(auriculares.espera(0, 0), 960) > 2000 && oye(660, 440); }, 20000))
        << "the headset's, before";

    const int sumidero = servidor->Modulo("sink_name=auriculares");
    const int fuente = servidor->Modulo("source_name=micro_usb");
    ASSERT_GE(sumidero, 0);
    ASSERT_GE(fuente, 0);
    ASSERT_TRUE(servidor->Pactl({"unload-module", std::to_string(sumidero)}));
    ASSERT_TRUE(servidor->Pactl({"unload-module", std::to_string(fuente)}));
    EXPECT_TRUE(espera_que(
        [&] {
            audio_revisa_dispositivos();
            return grabado_nivel(altavoces.espera(0, 0), 960) > 2000 && oye(440, 660);
        },
        20000))
        << log();
    const TEstadoDispositivos e = audio_estado_dispositivos();
    EXPECT_FALSE(e.captura.perdido);
    EXPECT_FALSE(e.reproduccion.perdido);
    EXPECT_EQ(audio_cierra(l), 0);
    par.para();
}

// The server stopped, or killed, and started again during a call: the
// engine, asked as the window's tick asks it (while the server is away as
// well, where ALSA's devices must not take the call), gives its devices up
// at once and opens them again on the server, the peer is heard on the
// headset and hears the microphone again within a bound, and the hang-up
// returns at once.
TEST_F(MotorPulso, LaLlamadaVuelveASonarTrasReiniciarseElServidor)
{
    elige(kAuriculares);
    TParRtp par;
    const int l = audio_comienza(ip_local(), par.puerto(), 0, 0, 0);
    ASSERT_GE(l, 1) << log();
    par.pon_destino(puerto_linea(l));
    par.responde(tono_del_par(3000), std::chrono::microseconds(10000));
    ASSERT_TRUE(par.espera(20, 10000));
    for (const auto& c : kFinesServidor) {
        SCOPED_TRACE(c.caso);
        (servidor.get()->*c.fin)();
        // Both given up while it is away.
        EXPECT_TRUE(espera_que(
            [] {
                audio_revisa_dispositivos();
                const TEstadoDispositivos e = audio_estado_dispositivos();
                return e.captura.perdido && e.reproduccion.perdido;
            },
            20000))
            << log();
        ASSERT_TRUE(servidor->Arranca()) << servidor->Registro();
        TGrabadorPulso monitor;
        ASSERT_EQ(monitor.abre("auriculares.monitor"), 0);
        const size_t antes = par.recibidos().size();
        const bool vuelve = espera_que(
            [&] {
                audio_revisa_dispositivos();
                return grabado_nivel(monitor.espera(0, 0), 960) > 2000 && par.recibidos().size() > antes + 2;
            },
            20000);
        EXPECT_TRUE(vuelve) << log();
        EXPECT_TRUE(espera_que([&] { return par.recibidos().size() > antes + 30; }, 20000));
        const auto llegados = par.recibidos();
        const std::vector<TDatagrama> ultimos(llegados.end() - 20, llegados.end());
        EXPECT_GT(grabado_relacion(del_motor(ultimos), 4800, 440, 1000, 8000), 100);
    }
    const auto t = TReloj::now();
    EXPECT_EQ(audio_cierra(l), 0);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(TReloj::now() - t).count(), 1000);
    par.para();
}

} // namespace

namespace {

// A socket on the server's path that takes connections and never reads
// them: a server wedged, or socket-activated with its daemon hung.
class TSocketMudo {
public:
    explicit TSocketMudo(const std::string& ruta) : ruta(ruta)
    {
        unlink(ruta.c_str());
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        snprintf(a.sun_path, sizeof a.sun_path, "%s", ruta.c_str());
        ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, 128) == 0;
    }
    ~TSocketMudo()
    {
        if (fd >= 0)
            close(fd);
        unlink(ruta.c_str());
    }
    bool ok = false;

private:
    std::string ruta;
    int fd = -1;
};

// Far below what a device waits on a server that does not answer (500 ms),
// and generous for a sanitized build on a busy machine.
constexpr int64_t kMsVentana = 150;

int64_t ms_desde(TReloj::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(TReloj::now() - t).count();
}

} // namespace

// The server goes mid-call and something that takes connections and never
// answers is left on its socket (or the server is stopped with SIGSTOP):
// what the window's tick asks of the engine returns at once however often
// it asks while the engine tries its devices again, and the hang-up returns
// within half a second.
TEST_F(MotorPulso, UnServidorQueNoContestaNoDetieneLoQuePideLaVentana)
{
    const struct {
        const char* caso;
        bool mudo; // a socket that never answers in place of the server; else SIGSTOP
    } casos[] = {{"accepts and never answers", true}, {"stopped with SIGSTOP", false}};
    // The hang-up does not wait for the devices' close, as the window's does not.
    audio_pon_espera_dispositivos_ms(AUDIO_MS_ESPERA_DISPOSITIVOS);
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        if (!servidor->Vivo()) {
            ASSERT_TRUE(servidor->Arranca()) << servidor->Registro();
        }
        elige(kAuriculares);
        TParRtp par;
        const int l = audio_comienza(ip_local(), par.puerto(), 0, 0, 0);
        ASSERT_GE(l, 1) << log();
        par.pon_destino(puerto_linea(l));
        par.responde(tono_del_par(3000), std::chrono::microseconds(10000));
        ASSERT_TRUE(par.espera(20, 10000));
        std::unique_ptr<TSocketMudo> mudo;
        if (c.mudo) {
            servidor->Para();
            mudo = std::make_unique<TSocketMudo>(servidor->Socket());
            ASSERT_TRUE(mudo->ok);
        } else {
            servidor->Detiene();
        }
        const size_t intentos = cuenta_apariciones(log(), "no se puede abrir de nuevo");
        int64_t peor = 0;
        auto pide = [&] {
            const auto t = TReloj::now();
            audio_vigila_dispositivos();
            const TEstadoDispositivos e = audio_estado_dispositivos();
            peor = std::max(peor, ms_desde(t));
            return e;
        };
        // Until a device is lost and its reopen has failed, then for two
        // seconds of the engine's tries more. (A stopped server may leave
        // playback with nothing to play once capture is lost: only one
        // device is then lost.)
        const bool probado = espera_que(
            [&] {
                const TEstadoDispositivos e = pide();
                return (e.captura.perdido || e.reproduccion.perdido) &&
                       cuenta_apariciones(log(), "no se puede abrir de nuevo") > intentos;
            },
            20000);
        EXPECT_TRUE(probado) << log();
        const auto desde = TReloj::now();
        espera_que(
            [&] {
                pide();
                return ms_desde(desde) >= 2000;
            },
            5000);
        EXPECT_LT(peor, 100) << "the tick's ask waited on the devices";
        const auto t = TReloj::now();
        EXPECT_EQ(audio_cierra(l), 0);
        EXPECT_LT(ms_desde(t), kMsVentana) << "the hang-up waited on the devices";
        par.para();
        if (!c.mudo) {
            servidor->Continua();
            servidor->Mata();
        }
    }
}

// A call started and hung up while the server takes connections and never
// answers (or is stopped with SIGSTOP), as the window's thread starts and
// ends it: neither waits on the devices, nor does the tick's ask meanwhile,
// and once the server is back the next call has its sound.
TEST_F(MotorPulso, UnaLlamadaConElServidorColgadoNoDetieneLaVentana)
{
    const struct {
        const char* caso;
        bool mudo;
    } casos[] = {{"accepts and never answers", true}, {"stopped with SIGSTOP", false}};
    elige(kAuriculares);
    audio_pon_espera_dispositivos_ms(AUDIO_MS_ESPERA_DISPOSITIVOS);
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        std::unique_ptr<TSocketMudo> mudo;
        if (c.mudo) {
            servidor->Para();
            mudo = std::make_unique<TSocketMudo>(servidor->Socket());
            ASSERT_TRUE(mudo->ok);
        } else {
            servidor->Detiene();
        }
        int64_t peor = 0;
        auto mide = [&](const std::function<void()>& f) {
            const auto t = TReloj::now();
            f();
            peor = std::max(peor, ms_desde(t));
        };
        TParRtp par;
        int l = 0;
        mide([&] { l = audio_comienza(ip_local(), par.puerto(), 0, 0, 0); });
        EXPECT_GE(l, 1) << log();
        EXPECT_LT(peor, kMsVentana) << "the start waited on the devices";
        // The ticks of a second and a half, while the engine tries the devices.
        peor = 0;
        const auto desde = TReloj::now();
        espera_que(
            [&] {
                mide([] {
                    audio_vigila_dispositivos();
                    audio_estado_dispositivos();
                });
                return ms_desde(desde) >= 1500;
            },
            5000);
        EXPECT_LT(peor, kMsVentana) << "the tick's ask waited on the devices";
        peor = 0;
        mide([&] { EXPECT_EQ(audio_cierra(l), 0); });
        EXPECT_LT(peor, kMsVentana) << "the hang-up waited on the devices";
        par.para();
        if (c.mudo) {
            mudo.reset();
        } else {
            servidor->Continua();
            servidor->Para();
        }
        ASSERT_TRUE(servidor->Arranca()) << servidor->Registro();
    }
    // What was opened meanwhile is closed, and the server plays the next call.
    audio_pon_espera_dispositivos_ms(kEsperaPasos);
    const TLlamada r = llamada({"auriculares.monitor"});
    ASSERT_EQ(r.oido.size(), 1u);
    EXPECT_GT(grabado_nivel(r.oido[0], 960), 2000) << log();
}

// Lists read before the server runs (a phone started at login before it):
// ALSA's. Once the server answers the engine reads them again by itself, and
// logs them as at the start; the device picked in them carries the next call.
TEST_F(MotorPulso, LasListasSeLeenDeNuevoCuandoElServidorContesta)
{
    servidor->Para();
    leer_audio_devs();
    EXPECT_LT(posicion(audio_devs_out, num_audio_devs_out, kAltavoces), 0);
    const int leidas = audio_listas_leidas();
    ASSERT_TRUE(servidor->Arranca()) << servidor->Registro();
    ASSERT_TRUE(servidor->Pactl({"set-default-sink", "auriculares"}));
    EXPECT_TRUE(espera_que(
        [&] {
            audio_vigila_dispositivos();
            return audio_listas_leidas() > leidas;
        },
        20000))
        << log();
    EXPECT_NE(log().find(std::string("info_out.szPname = ") + kAltavoces), std::string::npos) << log();
    std::vector<std::string> entradas, salidas;
    audio_copia_listas(entradas, salidas);
    const auto s = std::find(salidas.begin(), salidas.end(), kAltavoces);
    ASSERT_NE(s, salidas.end());
    seleccionar_audio_dev_in(AUDIO_DEV_DEFECTO);
    seleccionar_audio_dev_out(static_cast<int>(s - salidas.begin()));
    const TLlamada r = llamada({"altavoces.monitor", "auriculares.monitor"});
    ASSERT_EQ(r.oido.size(), 2u);
    EXPECT_GT(grabado_nivel(r.oido[0], 960), 2000) << log();
    EXPECT_LT(grabado_nivel(r.oido[1], 960), 50) << "played on the default";
}

// A call dialled while the server is away (killed, and started again 1.5 s
// later, as a restart leaves it): the call starts, its devices reported lost
// meanwhile for the status bar, and it has its sound once the server answers.
TEST_F(MotorPulso, UnaLlamadaEmpezadaSinServidorSuenaCuandoVuelve)
{
    elige(kAuriculares);
    servidor->Mata();
    TParRtp par;
    const int l = audio_comienza(ip_local(), par.puerto(), 0, 0, 0);
    ASSERT_GE(l, 1) << log();
    const TEstadoDispositivos e = audio_estado_dispositivos();
    EXPECT_TRUE(e.captura.perdido);
    EXPECT_TRUE(e.reproduccion.perdido);
    par.pon_destino(puerto_linea(l));
    par.responde(tono_del_par(3000), std::chrono::microseconds(10000));
    ASSERT_TRUE(servidor->Arranca()) << servidor->Registro();
    TGrabadorPulso monitor;
    ASSERT_EQ(monitor.abre("auriculares.monitor"), 0);
    EXPECT_TRUE(espera_que(
        [&] {
            audio_revisa_dispositivos();
            return grabado_nivel(monitor.espera(0, 0), 960) > 2000 && par.recibidos().size() > 30;
        },
        20000))
        << log();
    const TEstadoDispositivos despues = audio_estado_dispositivos();
    EXPECT_FALSE(despues.captura.perdido);
    EXPECT_FALSE(despues.reproduccion.perdido);
    EXPECT_EQ(audio_cierra(l), 0);
    par.para();
}

// The chosen headset appears while a call is on the default sink: after a
// restart of the server that lists it a moment later, or plugged back
// during the call. The call moves to it, and nothing more plays on the
// speakers.
TEST_F(MotorPulso, ElCascoElegidoTomaLaLlamadaCuandoAparece)
{
    // The script's line of the headset, loaded with pactl.
    const std::string prefijo = "load-module module-null-sink ";
    const std::vector<std::string> casco = {"load-module", "module-null-sink",
                                            kAuri.substr(prefijo.size(), kAuri.size() - prefijo.size() - 1)};
    const struct {
        const char* caso;
        bool reinicio; // the server restarted without it; else unplugged during the call
    } casos[] = {{"listed after a restart", true}, {"plugged back", false}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        servidor->Para();
        servidor->PonGuion(kAuri + kAlta + kTono + "set-default-sink altavoces\n");
        ASSERT_TRUE(servidor->Arranca()) << servidor->Registro();
        elige(kAuriculares);
        TParRtp par;
        const int l = audio_comienza(ip_local(), par.puerto(), 0, 0, 0);
        ASSERT_GE(l, 1) << log();
        par.pon_destino(puerto_linea(l));
        par.responde(tono_del_par(3000), std::chrono::microseconds(10000));
        ASSERT_TRUE(par.espera(20, 10000));
        if (c.reinicio) {
            servidor->Para();
            servidor->PonGuion(kAlta + kTono + "set-default-sink altavoces\n");
            ASSERT_TRUE(servidor->Arranca()) << servidor->Registro();
        } else {
            ASSERT_TRUE(servidor->Pactl({"unload-module", std::to_string(servidor->Modulo("sink_name=auriculares"))}));
        }
        TGrabadorPulso altavoces;
        ASSERT_EQ(altavoces.abre("altavoces.monitor"), 0);
        EXPECT_TRUE(espera_que(
            [&] {
                audio_revisa_dispositivos();
                return grabado_nivel(altavoces.espera(0, 0), 960) > 2000;
            },
            20000))
            << "on the default meanwhile\n"
            << log();
        ASSERT_TRUE(servidor->Pactl(casco));
        TGrabadorPulso auriculares;
        ASSERT_EQ(auriculares.abre("auriculares.monitor"), 0);
        EXPECT_TRUE(espera_que(
            [&] {
                audio_revisa_dispositivos();
                altavoces.olvida();
                return grabado_nivel(auriculares.espera(0, 0), 960) > 2000 &&
                       grabado_nivel(altavoces.espera(1920, 1000), 960) < 50;
            },
            20000))
            << log();
        EXPECT_EQ(audio_cierra(l), 0);
        par.para();
    }
}
