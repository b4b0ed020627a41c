// The engine on a sound server beside ALSA: one µ-law call in real time
// (16 kHz, echo control on, the phone's jitter buffer of 480, its capture in
// the engine's two channels as the phone opens it), its RTP peer
// on loopback answering each packet, first on ALSA's "null" devices paced to
// the clock, then on a PulseAudio server this program starts on a socket of
// its own (a null sink, and a tone played into another one, recorded from
// its monitor, as the microphone). For each: the
// delay told to the echo control (mean and how often it changed), the
// devices' own delay readings, and the process's CPU per cycle (getrusage
// over the run, the device threads and the peer included) and wake-ups. On
// the server, also the server process's own CPU over the call, beside the
// same with pacat and parec at the delays the phone's devices held (the
// goal: the call within 2 times that), and the sink's latency while the
// phone plays, as pactl tells it. Then the server
// is stopped, and killed, during a call and started again, the engine asked
// for its lost devices every 250 ms as the window's tick asks: how long
// after the server answers again both devices are open on it again, the
// peer's packets flow again and its tone is heard on the sink.
//
//     build/bench/pulso_bench [--segundos=N]     (20 s a run)
//
// Prints the table; exits 0 either way.
#include "audio/audio.h"
#include "audio/codecs.h"
#include "audio/motor.h"
#include "base/log.h"
#include "bench/muestra_proceso.h"
#include "platform/ola.h"
#include "platform/ola_pulso.h"
#include "tests/support/par_rtp.h"
#include "tests/support/grabador_pulso.h"
#include "tests/support/proceso.h"
#include "tests/support/pulso_prueba.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct TResultado {
    const char* nombre = "";
    int ciclos = 0;
    double cpu_ms_ciclo = 0, cpu_pct = 0;
    double eco_media = 0;
    int eco_cambios = 0;
    double in_media = 0, out_media = 0;
    int in_max = 0, out_max = 0;
    double despertares = 0;   // context switches a second of the whole process
    double servidor_pct = -1; // the sound server's own CPU over the call
};

// The server's CPU as a share of one core between two samples.
double cpu_pct(const TMuestra& a, const TMuestra& b) { return 100 * (b.cpu - a.cpu) / (b.cuando - a.cuando); }

double segundos_cpu()
{
    rusage r;
    getrusage(RUSAGE_SELF, &r);
    return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

std::vector<TDatos> paquetes(int n)
{
    std::vector<TDatos> r;
    for (int k = 0; k < n; k++) {
        TDatos carga(240);
        for (int j = 0; j < 240; j++)
            carga[j] = lineal_a_ulaw(static_cast<int16_t>(6000 * std::sin(2 * M_PI * 1000 * (240 * k + j) / 8000.0)));
        r.push_back(rtp_paquete(0, static_cast<uint16_t>(k), static_cast<uint32_t>(240 * k), 0x777, carga));
    }
    return r;
}

int posicion(bool entrada, const std::string& nombre)
{
    const auto lista = ola_fabrica().lista_dispositivos(entrada);
    for (size_t k = 0; k < lista.size(); k++)
        if (lista[k].nombre_alsa == nombre)
            return static_cast<int>(k);
    return -1;
}

int puerto_linea(int l)
{
    std::lock_guard<std::mutex> lk(audio_cerrojo());
    sockaddr_storage a{};
    socklen_t n = sizeof a;
    getsockname(cl[l].zocalo, reinterpret_cast<sockaddr*>(&a), &n);
    return ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
}

// servidor: the sound server's process, measured over the call too;
// a_medias runs once, half way through it.
bool corre(TResultado& r, int segundos, pid_t servidor = -1, const std::function<void()>& a_medias = {})
{
    TParRtp par;
    const int l = audio_comienza(inet_addr("127.0.0.1"), par.puerto(), 0, 0, 0);
    if (l < 1) {
        printf("  %s: audio_comienza %d\n", r.nombre, l);
        return false;
    }
    par.pon_destino(static_cast<uint16_t>(puerto_linea(l)));
    const int n = segundos * 1000 / 30;
    par.responde(paquetes(n + 50), std::chrono::microseconds(10000));
    const double cpu0 = segundos_cpu();
    const TMuestra yo0 = muestra(getpid());
    const TMuestra servidor0 = servidor > 0 ? muestra(servidor) : TMuestra();
    bool a_medias_hecho = !a_medias;
    const auto t0 = TReloj::now();
    int ciclos0;
    {
        std::lock_guard<std::mutex> lk(audio_cerrojo());
        ciclos0 = motor_audio.mensajes_in;
    }
    int muestras = 0, eco_anterior = -1;
    double eco = 0, in = 0, out = 0;
    espera_que(
        [&] {
            std::lock_guard<std::mutex> lk(audio_cerrojo());
            const int e = motor_audio.retardo_eco_ms;
            const int ri = motor_audio.entrada ? motor_audio.entrada->retardo_ms() : -1;
            const int ro = motor_audio.salida ? motor_audio.salida->retardo_ms() : -1;
            if (e >= 0) {
                if (eco_anterior >= 0 && e != eco_anterior)
                    r.eco_cambios++;
                eco_anterior = e;
                eco += e;
                in += std::max(ri, 0);
                out += std::max(ro, 0);
                r.in_max = std::max(r.in_max, ri);
                r.out_max = std::max(r.out_max, ro);
                muestras++;
            }
            const size_t enviados = par.envios().size();
            if (!a_medias_hecho && enviados >= static_cast<size_t>(n / 2)) {
                a_medias_hecho = true;
                a_medias();
            }
            return enviados >= static_cast<size_t>(n);
        },
        (segundos + 30) * 1000);
    const double cpu = segundos_cpu() - cpu0;
    const TMuestra yo1 = muestra(getpid());
    if (servidor > 0)
        r.servidor_pct = cpu_pct(servidor0, muestra(servidor));
    r.despertares = (yo1.cambios - yo0.cambios) / (yo1.cuando - yo0.cuando);
    const double pared = std::chrono::duration<double>(TReloj::now() - t0).count();
    {
        std::lock_guard<std::mutex> lk(audio_cerrojo());
        r.ciclos = (motor_audio.mensajes_in - ciclos0 + 32000) % 32000;
    }
    audio_cierra(l);
    par.para();
    r.cpu_pct = 100 * cpu / pared;
    r.cpu_ms_ciclo = r.ciclos ? 1000 * cpu / r.ciclos : 0;
    if (muestras) {
        r.eco_media = eco / muestras;
        r.in_media = in / muestras;
        r.out_media = out / muestras;
    }
    return true;
}

// A call on the server while it is stopped (or killed) and started again:
// the ms from its start to both devices open again, to the engine's next
// packet and to the peer's tone on the sink's monitor (-1: not within 20 s).
struct TVuelta {
    const char* caso;
    int64_t abiertos_ms = -1, paquetes_ms = -1, sonido_ms = -1;
};

void vueltas(TServidorPulso& servidor, std::vector<TVuelta>& r)
{
    TParRtp par;
    const int l = audio_comienza(inet_addr("127.0.0.1"), par.puerto(), 0, 0, 0);
    if (l < 1) {
        printf("  restart: audio_comienza %d\n", l);
        return;
    }
    par.pon_destino(static_cast<uint16_t>(puerto_linea(l)));
    par.responde(paquetes(4000), std::chrono::microseconds(10000));
    par.espera(20, 10000);
    const struct {
        const char* caso;
        void (TServidorPulso::*fin)();
    } casos[] = {{"stopped", &TServidorPulso::Para}, {"killed", &TServidorPulso::Mata}};
    for (const auto& c : casos) {
        TVuelta v;
        v.caso = c.caso;
        (servidor.*c.fin)();
        auto tick = TReloj::now();
        // The tick goes on while the server is away.
        while (TReloj::now() - tick < std::chrono::milliseconds(500)) {
            audio_revisa_dispositivos();
            espera_que([] { return false; }, 250);
        }
        if (!servidor.Arranca())
            break;
        const auto t0 = TReloj::now();
        TGrabadorPulso monitor;
        monitor.abre("altavoces.monitor");
        const size_t antes = par.recibidos().size();
        tick = t0;
        audio_revisa_dispositivos();
        espera_que(
            [&] {
                const auto ahora = TReloj::now();
                if (ahora - tick >= std::chrono::milliseconds(250)) {
                    tick = ahora;
                    audio_revisa_dispositivos();
                }
                const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(ahora - t0).count();
                const TEstadoDispositivos e = audio_estado_dispositivos();
                if (v.abiertos_ms < 0 && !e.captura.perdido && !e.reproduccion.perdido)
                    v.abiertos_ms = ms;
                if (v.paquetes_ms < 0 && par.recibidos().size() > antes)
                    v.paquetes_ms = ms;
                if (v.sonido_ms < 0 && grabado_nivel(monitor.espera(0, 0), 480) > 1000)
                    v.sonido_ms = ms;
                return v.abiertos_ms >= 0 && v.paquetes_ms >= 0 && v.sonido_ms >= 0;
            },
            20000);
        r.push_back(v);
    }
    audio_cierra(l);
    par.para();
}

// The sink's configured latency and the phone's stream's reading of it, in
// ms, from pactl while the phone plays; -1 where pactl did not tell.
struct TLatenciaSumidero {
    double configurada = -1, leida = -1;
};

TLatenciaSumidero latencia_sumidero(TServidorPulso& servidor, const std::string& sumidero)
{
    TLatenciaSumidero l;
    l.configurada = servidor.LatenciaSumidero(sumidero);
    // The sink input whose client is the phone: "Sink Latency: 3998 usec".
    std::string texto;
    if (servidor.Pactl({"list", "sink-inputs"}, &texto)) {
        std::istringstream lineas(texto);
        std::string linea;
        double leida = -1;
        while (std::getline(lineas, linea)) {
            const size_t p = linea.find("Sink Latency: ");
            if (linea.find("Sink Input #") != std::string::npos)
                leida = -1;
            else if (p != std::string::npos)
                leida = atof(linea.c_str() + p + 14) / 1000;
            else if (linea.find("application.name = \"voip_pralix\"") != std::string::npos)
                l.leida = leida;
        }
    }
    return l;
}

// The server's own CPU over segundos while pacat plays into sumidero and
// parec records fuente, each at the latency given (ms), as the phone's
// devices hold theirs; -1 where they did not start.
double cpu_pacat_parec(TServidorPulso& servidor, const std::string& sumidero, int ms_pacat, const std::string& fuente,
                       int ms_parec, int segundos)
{
    const std::string formato[] = {"--rate=16000", "--channels=1", "--format=s16le"};
    std::vector<std::string> reproduce{"/usr/bin/pacat", "--playback", "--device=" + sumidero,
                                       "--latency-msec=" + std::to_string(ms_pacat)};
    std::vector<std::string> graba{"/usr/bin/parec", "--device=" + fuente,
                                   "--latency-msec=" + std::to_string(ms_parec)};
    for (const auto& f : formato) {
        reproduce.push_back(f);
        graba.push_back(f);
    }
    reproduce.push_back("/dev/zero");
    const std::string registro = servidor.Carpeta() + "/pacat.log";
    TProceso pacat(reproduce, {}, registro), parec(graba, {}, registro, "/dev/null");
    // As the call, measured once its streams have settled.
    espera_que([] { return false; }, 2000);
    if (!pacat.Vivo() || !parec.Vivo())
        return -1;
    const TMuestra a = muestra(servidor.Pid());
    espera_que([] { return false; }, segundos * 1000);
    return cpu_pct(a, muestra(servidor.Pid()));
}

void prepara()
{
    pasa_a_16KHz();
    cancelar_eco(1);
    reducir_ruido(0);
    usar_jitter(480);
    subir_volumen(10);
    establecer_canales_in(2);
}

} // namespace

int main(int argc, char** argv)
{
    int segundos = 20;
    for (int k = 1; k < argc; k++)
        if (strncmp(argv[k], "--segundos=", 11) == 0)
            segundos = std::max(1, atoi(argv[k] + 11));
    pon_nombre_base_log("");
    double carga[3] = {};
    getloadavg(carga, 3);
    printf("pulso_bench: %d s a run, load average %.1f\n", segundos, carga[0]);
    std::vector<TResultado> resultados;
    std::vector<TVuelta> vuelta;
    TLatenciaSumidero sumidero;
    double llamada_pct = -1, pacat_pct = -1;
    int ms_pacat = 0, ms_parec = 0;

    {
        TFabricaOlasAlsa alsa;
        ola_pon_fabrica(&alsa);
        ola_pon_ritmo(RitmoOla::Forzado);
        prepara();
        seleccionar_audio_dev_in(posicion(true, "null"));
        seleccionar_audio_dev_out(posicion(false, "null"));
        TResultado r;
        r.nombre = "ALSA \"null\", paced";
        if (corre(r, segundos))
            resultados.push_back(r);
        ola_pon_ritmo(RitmoOla::Automatico);
        ola_pon_fabrica(nullptr);
    }
    if (!TServidorPulso::Instalado()) {
        printf("  pulseaudio is not installed: no run on the server\n");
    } else {
        // The microphone: a tone the server plays into a sink of its own,
        // recorded from its monitor, the default source.
        TServidorPulso servidor(pulso_sumidero("altavoces", "Altavoces") + pulso_sumidero("microfono", "Micrófono") +
                                "load-module module-sine sink=microfono frequency=440\n"
                                "set-default-source microfono.monitor\n");
        if (!servidor.Arranca()) {
            printf("  the server did not start:\n%s\n", servidor.Registro().c_str());
        } else {
            prepara();
            leer_audio_devs();
            seleccionar_audio_dev_in(AUDIO_DEV_DEFECTO);
            seleccionar_audio_dev_out(posicion(false, "altavoces"));
            TResultado r;
            r.nombre = "PulseAudio 16 server";
            if (corre(r, segundos, servidor.Pid(), [&] { sumidero = latencia_sumidero(servidor, "altavoces"); })) {
                resultados.push_back(r);
                llamada_pct = r.servidor_pct;
                ms_parec = std::max(1, static_cast<int>(std::lround(r.in_media)));
                ms_pacat = std::max(1, static_cast<int>(std::lround(r.out_media)));
                pacat_pct = cpu_pacat_parec(servidor, "altavoces", ms_pacat, "microfono.monitor", ms_parec, segundos);
            }
            vueltas(servidor, vuelta);
        }
    }
    getloadavg(carga, 3);
    printf("\n| devices | cycles | CPU %% | CPU ms a cycle | echo delay mean (ms) | its changes | capture mean / max (ms) "
           "| playback mean / max (ms) | wake-ups a second |\n|---|---|---|---|---|---|---|---|---|\n");
    for (const auto& r : resultados)
        printf("| %s | %d | %.2f | %.3f | %.1f | %d | %.1f / %d | %.1f / %d | %.0f |\n", r.nombre, r.ciclos, r.cpu_pct,
               r.cpu_ms_ciclo, r.eco_media, r.eco_cambios, r.in_media, r.in_max, r.out_media, r.out_max,
               r.despertares);
    if (llamada_pct >= 0) {
        printf("\n| the sound server's own CPU | %% of a core |\n|---|---|\n");
        printf("| the phone's call | %.2f |\n", llamada_pct);
        printf("| pacat --latency-msec=%d and parec --latency-msec=%d | %.2f |\n", ms_pacat, ms_parec, pacat_pct);
        const bool cumple = pacat_pct > 0 && llamada_pct <= 2 * pacat_pct;
        printf("\nthe call against pacat and parec at its delay: %.2f times; goal: within 2 times: %s\n",
               pacat_pct > 0 ? llamada_pct / pacat_pct : 0.0, cumple ? "met" : "MISSED");
        printf("the sink's latency while the phone plays: configured %.2f ms, the phone's stream read %.2f ms\n",
               sumidero.configurada, sumidero.leida);
    }
    if (!vuelta.empty()) {
        printf("\n| the server during a call | devices open again after (ms) | packets again after (ms) "
               "| the peer heard again after (ms) |\n|---|---|---|---|\n");
        for (const auto& v : vuelta)
            printf("| %s and started again | %lld | %lld | %lld |\n", v.caso, static_cast<long long>(v.abiertos_ms),
                   static_cast<long long>(v.paquetes_ms), static_cast<long long>(v.sonido_ms));
    }
    printf("\nload average at the end %.1f\n", carga[0]);
    return 0;
}
