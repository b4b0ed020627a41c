// The audio engine in real time, with --tiempo_real: calls as they run, on
// the paced "null" devices for 20 s a run (--segundos=N), with 1 and with 3
// lines, each fed by its RTP peer every 30 ms in the line's codec (line 1
// µ-law, 2 G.722, 3 G.729), echo and noise control off and on. It gives the
// process's CPU over the run (getrusage: the engine's, the device threads'
// and the peers' threads) as a share of one core, and line 1's receive delay
// from a marked packet's send on loopback to ALSA taking it on the playback
// device, beside the delay to the hand-off to the playback layer. Then calls
// with stalls: one µ-law line at 8 kHz, without and with a jitter buffer, the
// engine's lock held for 120 or 240 ms as a cycle ends, eight times a call,
// 2.1 s apart; for each stall, the delay from the first cycle after a packet
// came to ALSA taking its frame, before it and a second after it, against
// the goal of being back within one frame.
//
// Prints the table and the goals met or missed.
#include "bench/audio_bench_comun.h"

#include "audio/audio.h"
#include "audio/motor.h"
#include "platform/ola.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace banco_audio {

int segundos_tiempo_real = 20;

} // namespace banco_audio

namespace {

using namespace banco_audio;
using std::chrono::duration;
using std::chrono::milliseconds;

std::atomic<TMedida*> medida_escrita{nullptr};

// On the playback device's thread, as ALSA takes a buffer.
void anota_escrito(const TBufferOla* b)
{
    const auto ahora = TReloj::now();
    TMedida* m = medida_escrita.load();
    if (!m)
        return;
    const bool si = marcado(reinterpret_cast<const int16_t*>(b->datos), b->longitud / 2, m->umbral);
    std::lock_guard<std::mutex> lk(m->m);
    if (si && !m->ultima_escrita_marcada)
        m->escritas.push_back(ahora);
    m->ultima_escrita_marcada = si;
}

// Quiet speech (peaks near 1,500, three lines summed stay under the
// threshold), with, when marcas is given, a loud mark in every sixth packet.
constexpr int kUmbralTiempoReal = 10000;
std::vector<TDatos> flujo_llamada(int codec, int paquetes, std::vector<bool>* marcas)
{
    TCodificador c(codec);
    std::vector<TDatos> r;
    for (int k = 0; k < paquetes; k++) {
        auto pcm = voz(c.hz(), static_cast<size_t>(c.hz() * 3 / 100), 0.7 * k);
        for (auto& s : pcm)
            s = static_cast<int16_t>(s / 6);
        const bool marca = marcas && k >= 10 && k % 6 == 0;
        if (marca)
            for (size_t s = pcm.size() / 2; s < pcm.size() / 2 + 8; s++)
                pcm[s] = 16000;
        if (marcas)
            marcas->push_back(marca);
        r.push_back(c.codifica(pcm));
    }
    return r;
}

// Each arrival of a mark (at the device or at the hand-off) against the
// last marked packet sent before it; marks are 180 ms apart, so a later
// arrival belongs to no packet and is left out.
TEstadistica retardos(const std::vector<TReloj::time_point>& enviados, const std::vector<TReloj::time_point>& llegadas)
{
    TEstadistica e;
    for (const auto& t : llegadas) {
        const auto p = std::upper_bound(enviados.begin(), enviados.end(), t);
        if (p == enviados.begin())
            continue;
        const double ms = duration<double, std::milli>(t - *(p - 1)).count();
        if (ms < 180)
            e.anota(ms);
    }
    return e;
}

struct TResumenReal {
    std::string nombre;
    double cpu, cpu_pares, rx_media, rx_max, entrega_media;
    int marcas, enviadas;
};
std::vector<TResumenReal> resumen_real;

// The process's threads, by their ids in /proc.
std::vector<int> hilos()
{
    std::vector<int> r;
    if (DIR* d = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                r.push_back(atoi(e->d_name));
        closedir(d);
    }
    std::sort(r.begin(), r.end());
    return r;
}

// CPU seconds of one thread of this process; 0 once it has gone.
double segundos_cpu_hilo(int tid)
{
    char ruta[64];
    snprintf(ruta, sizeof ruta, "/proc/self/task/%d/stat", tid);
    FILE* f = fopen(ruta, "r");
    if (!f)
        return 0;
    char linea[1024] = "";
    const bool leida = fgets(linea, sizeof linea, f) != nullptr;
    fclose(f);
    const char* p = leida ? strrchr(linea, ')') : nullptr;
    unsigned long utime = 0, stime = 0;
    // After the name: state, then ten fields, then utime and stime.
    if (!p || sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
        return 0;
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

double segundos_cpu_hilos(const std::vector<int>& tids)
{
    double t = 0;
    for (int tid : tids)
        t += segundos_cpu_hilo(tid);
    return t;
}

double segundos_cpu()
{
    rusage r;
    getrusage(RUSAGE_SELF, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

void tiempo_real(benchmark::State& estado, std::string nombre, int lineas, bool eco)
{
    const int codecs[] = {0, 9, 18};
    const int paquetes = segundos_tiempo_real * 1000 / 30;
    ola_pon_ritmo(RitmoOla::Forzado);
    TFabricaMedida fabrica;
    fabrica.medida.umbral = kUmbralTiempoReal;
    // The user speaks too: the echo and noise control have work to do.
    fabrica.medida.voz_captura = voz(16000, 16000, 2.3);
    ola_pon_fabrica(&fabrica);
    medida_escrita = &fabrica.medida;
    ola_pon_aviso_escrito(anota_escrito);
    ajustes(16000, eco, 480);
    std::vector<std::unique_ptr<TParRtp>> pares;
    std::vector<std::vector<TDatos>> flujos;
    std::vector<bool> marcas;
    bool bien = true;
    for (int l = 1; l <= lineas && bien; l++) {
        pares.push_back(std::make_unique<TParRtp>());
        flujos.push_back(flujo_llamada(codecs[l - 1], paquetes, l == 1 ? &marcas : nullptr));
        bien = audio_comienza(inet_addr("127.0.0.1"), pares.back()->puerto(), 0, codecs[l - 1], 0) == l;
        if (bien)
            pares.back()->pon_destino(puerto_linea(l));
    }
    for (auto _ : estado) {
        if (!bien) {
            estado.SkipWithError("audio_comienza");
            break;
        }
        // Every line has sent its first packet; the peers then keep 30 ms
        // from a common start, each a few ms after the one before.
        for (auto& p : pares)
            p->espera(1, 2000);
        const auto inicio = TReloj::now() + milliseconds(50);
        // The peers' threads are the ones their start adds: the far end's
        // cost, told apart from the engine's.
        const auto antes = hilos();
        for (size_t l = 0; l < pares.size(); l++)
            pares[l]->emite(flujos[l], std::chrono::microseconds(30000), inicio + milliseconds(7 * l));
        std::vector<int> de_pares;
        const auto despues = hilos();
        std::set_difference(despues.begin(), despues.end(), antes.begin(), antes.end(), std::back_inserter(de_pares));
        std::this_thread::sleep_until(inicio);
        const double cpu0 = segundos_cpu(), pares0 = segundos_cpu_hilos(de_pares);
        const auto t0 = TReloj::now();
        std::this_thread::sleep_for(milliseconds(30 * paquetes));
        const double cpu = segundos_cpu() - cpu0, cpu_pares = segundos_cpu_hilos(de_pares) - pares0;
        const double pared = duration<double>(TReloj::now() - t0).count();
        estado.SetIterationTime(pared);
        estado.counters["cpu_%"] = 100 * cpu / pared;
        estado.counters["cpu_pares_%"] = 100 * cpu_pares / pared;
    }
    for (int l = lineas; l >= 1; l--)
        audio_cierra(l);
    for (auto& p : pares)
        p->para();
    ola_pon_aviso_escrito(nullptr);
    medida_escrita = nullptr;
    ola_pon_fabrica(nullptr);
    ola_pon_ritmo(RitmoOla::Automatico);
    if (!bien)
        return;

    const auto envios = pares[0]->envios();
    std::vector<TReloj::time_point> enviados;
    for (size_t k = 0; k < envios.size() && k < marcas.size(); k++)
        if (marcas[k])
            enviados.push_back(envios[k]);
    std::lock_guard<std::mutex> lk(fabrica.medida.m);
    const TEstadistica rx = retardos(enviados, fabrica.medida.escritas);
    const TEstadistica entrega = retardos(enviados, fabrica.medida.salidas);
    estado.counters["rx_min_ms"] = rx.min;
    estado.counters["rx_media_ms"] = rx.promedio();
    estado.counters["rx_max_ms"] = rx.max;
    estado.counters["entrega_media_ms"] = entrega.promedio();
    estado.counters["marcas"] = rx.n;
    resumen_real.push_back({nombre, estado.counters["cpu_%"], estado.counters["cpu_pares_%"], rx.promedio(), rx.max, entrega.promedio(), rx.n,
                            static_cast<int>(enviados.size())});
}

// --- Stalls in real time ------------------------------------------------------

// Packet k carries 240 samples of one µ-law byte of its own (254 of them,
// round and round), which the engine plays as it is at 8 kHz with volume 10.
struct TTomasParon {
    std::mutex m;
    std::vector<std::pair<int16_t, TReloj::time_point>> tomas; // last sample, when ALSA took it
};
std::atomic<TTomasParon*> tomas_paron{nullptr};

uint8_t byte_paquete(size_t k)
{
    k %= 254;
    // 0x7F and 0xFF both decode to silence.
    return static_cast<uint8_t>(k < 127 ? k : k + 1);
}

void anota_toma_paron(const TBufferOla* b)
{
    const auto ahora = TReloj::now();
    TTomasParon* t = tomas_paron.load();
    if (!t || b->longitud < 2)
        return;
    std::lock_guard<std::mutex> lk(t->m);
    t->tomas.emplace_back(reinterpret_cast<const int16_t*>(b->datos)[b->longitud / 2 - 1], ahora);
}

constexpr int kParones = 8, kPaquetesEntreParones = 70;
// The delay after a stall is taken 1.0-1.4 s after its end, once the jitter
// buffer has settled; the shedding is over within six cycles (0.3 s).
constexpr auto kAsentada = std::chrono::milliseconds(300), kDespuesDesde = std::chrono::milliseconds(1000),
               kDespuesHasta = std::chrono::milliseconds(1400);

struct TParonMedido {
    std::string nombre;
    double antes, despues;
    int objetivo_antes, objetivo_despues; // the jitter buffer's target, in ms at 8 kHz (0: none)
    // Without a jitter buffer: what the line's queue kept after its cycle, in
    // ms at 8 kHz, once the stall's shedding was over and at the end of the
    // window the delay after it is taken in.
    int cola_asentada, cola_final;
};
std::vector<TParonMedido> parones;
// Each run's delay before its first stall and after its last: what the
// steps within a frame each added up to over the call.
struct TLlamadaParones {
    std::string nombre;
    double antes, despues;
};
std::vector<TLlamadaParones> llamadas_parones;

double mediana(std::vector<double> v)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A stall holds the lock once (seguidos 1, grupos 1). A burst holds it, for
// less than a stall's gap, at the end of `seguidos` cycles in a row, and then
// lets as many cycles run free for the engine to catch up, `grupos` times:
// late cycles and then bunched ones, none of them a stall.
void paron(benchmark::State& estado, std::string nombre, int jitter, int paron_ms, int seguidos, int grupos)
{
    const size_t paquetes = kPaquetesEntreParones * (kParones + 1);
    ola_pon_ritmo(RitmoOla::Forzado);
    TFabricaMedida fabrica;
    fabrica.medida.umbral = 40000; // nothing is marked
    ola_pon_fabrica(&fabrica);
    TTomasParon t;
    tomas_paron = &t;
    ola_pon_aviso_escrito(anota_toma_paron);
    ajustes(8000, false, jitter);
    std::vector<TDatos> flujo;
    for (size_t k = 0; k < paquetes; k++)
        flujo.push_back(rtp_paquete(0, static_cast<uint16_t>(k), static_cast<uint32_t>(240 * k), 77,
                                    TDatos(240, byte_paquete(k))));
    TParRtp par;
    const int l = audio_comienza(inet_addr("127.0.0.1"), par.puerto(), 0, 0, 0);
    std::vector<TReloj::time_point> inicios, fines; // each stall's start and end
    std::vector<int> objetivos;           // the jitter buffer's target at each stall, and at the call's end
    std::vector<int> colas_asentadas, colas_finales; // the line's queue after each stall, in ms
    auto cola_en = [&](TReloj::time_point cuando, std::vector<int>& v) {
        std::this_thread::sleep_until(cuando);
        std::lock_guard<std::mutex> lk(audio_cerrojo());
        v.push_back(cl[l].en_cola_voz / 8);
    };
    for (auto _ : estado) {
        if (l != 1) {
            estado.SkipWithError("audio_comienza");
            break;
        }
        par.pon_destino(puerto_linea(l));
        par.espera(1, 2000);
        const auto t0 = TReloj::now();
        par.emite(flujo, std::chrono::microseconds(30000), t0 + milliseconds(5));
        for (int p = 1; p <= kParones; p++) {
            const size_t en = static_cast<size_t>(kPaquetesEntreParones * p);
            while (par.envios().size() < en)
                std::this_thread::sleep_for(milliseconds(2));
            // Each hold starts as a cycle ends: polled, so that the lock is
            // taken right as the cycle's count moves.
            for (int c = 0; c < (2 * grupos - 1) * seguidos; c++) {
                int antes;
                {
                    std::lock_guard<std::mutex> lk(audio_cerrojo());
                    antes = motor_audio.mensajes_in;
                }
                for (;;) {
                    std::unique_lock<std::mutex> lk(audio_cerrojo());
                    if (motor_audio.mensajes_in != antes) {
                        if (c == 0) {
                            objetivos.push_back(jitter ? cl[l].jbase : 0);
                            inicios.push_back(TReloj::now());
                        }
                        if (c % (2 * seguidos) < seguidos) {
                            std::this_thread::sleep_for(milliseconds(paron_ms));
                            if (c / (2 * seguidos) == grupos - 1 && c % (2 * seguidos) == seguidos - 1)
                                fines.push_back(TReloj::now());
                        }
                        break;
                    }
                    lk.unlock();
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            }
            cola_en(fines.back() + kAsentada, colas_asentadas);
            cola_en(fines.back() + kDespuesHasta, colas_finales);
        }
        while (par.envios().size() < paquetes)
            std::this_thread::sleep_for(milliseconds(5));
        {
            std::lock_guard<std::mutex> lk(audio_cerrojo());
            objetivos.push_back(jitter ? cl[l].jbase : 0);
        }
        std::this_thread::sleep_for(milliseconds(500));
        estado.SetIterationTime(duration<double>(TReloj::now() - t0).count());
    }
    audio_cierra(1);
    par.para();
    ola_pon_aviso_escrito(nullptr);
    tomas_paron = nullptr;
    ola_pon_fabrica(nullptr);
    ola_pon_ritmo(RitmoOla::Automatico);
    if (l != 1 || fines.size() != kParones)
        return;

    // Each packet's way from the first cycle after it came (each cycle sends
    // our packet) to ALSA taking it: what it waited for a cycle is the
    // capture's phase against the peer, which a capture that starts again
    // moves, and is left out.
    const auto envios = par.envios();
    std::vector<TReloj::time_point> ciclos_vistos;
    for (const TDatagrama& g : par.recibidos())
        ciclos_vistos.push_back(g.llegada);
    std::sort(ciclos_vistos.begin(), ciclos_vistos.end());
    std::vector<double> ms(envios.size(), NAN);
    {
        std::lock_guard<std::mutex> lk(t.m);
        size_t desde = 0;
        for (size_t k = 0; k < envios.size(); k++) {
            const int16_t muestra = ulaw_a_lineal(byte_paquete(k));
            const auto ciclo = std::lower_bound(ciclos_vistos.begin(), ciclos_vistos.end(), envios[k]);
            if (ciclo == ciclos_vistos.end())
                break;
            // A packet never played (shed) is left out: its byte comes back
            // 254 packets later.
            for (size_t j = desde; j < t.tomas.size() && t.tomas[j].second < envios[k] + milliseconds(1000); j++)
                if (t.tomas[j].first == muestra && t.tomas[j].second >= envios[k]) {
                    ms[k] = duration<double, std::milli>(t.tomas[j].second - *ciclo).count();
                    desde = j;
                    break;
                }
        }
    }
    TEstadistica cambio;
    for (int p = 0; p < kParones; p++) {
        std::vector<double> antes, despues;
        const auto inicio = inicios[static_cast<size_t>(p)];
        for (size_t k = 0; k < envios.size(); k++) {
            if (std::isnan(ms[k]))
                continue;
            if (envios[k] > inicio - milliseconds(600) && envios[k] < inicio - milliseconds(100))
                antes.push_back(ms[k]);
            else if (envios[k] > fines[static_cast<size_t>(p)] + kDespuesDesde &&
                     envios[k] < fines[static_cast<size_t>(p)] + kDespuesHasta)
                despues.push_back(ms[k]);
        }
        parones.push_back({nombre + " #" + std::to_string(p + 1), mediana(antes), mediana(despues),
                           objetivos[static_cast<size_t>(p)], objetivos[static_cast<size_t>(p) + 1],
                           colas_asentadas[static_cast<size_t>(p)], colas_finales[static_cast<size_t>(p)]});
        cambio.anota(std::abs(parones.back().despues - parones.back().antes));
    }
    estado.counters["cambio_max_ms"] = cambio.max;
    llamadas_parones.push_back({nombre, parones[parones.size() - kParones].antes, parones.back().despues});
}

void informa_parones()
{
    double carga[3] = {0, 0, 0};
    getloadavg(carga, 3);
    printf("\nStalls of the engine's lock, load average %.2f %.2f %.2f (the delay from the first cycle after a\n"
           "packet came to ALSA taking it, median of the 0.5 s before the stall and of 1.0-1.4 s after it):\n",
           carga[0], carga[1], carga[2]);
    // The jitter buffer moves its target by its own steps (10 ms down after
    // 6 s without a gap, up at a gap), and the delay with it: the buffer's
    // work, not the stall's, allowed for. So is a frame the line without a
    // jitter buffer comes to keep, or gives up, once the stall's shedding is
    // over: a packet of the peer's that comes after its cycle's read (the
    // restarted capture can put the peer's phase at a cycle's edge) leaves
    // the frame the line keeps for a late answer, its own rule, at any time
    // of the call (traced: once in 360 stalls, 1.1 s after one).
    int bien = 0, sin_exceso = 0;
    for (const auto& p : parones) {
        const double cambio = p.despues - p.antes,
                     suyo = p.objetivo_despues - p.objetivo_antes + p.cola_final - p.cola_asentada;
        const bool si = std::abs(cambio - suyo) <= kCicloMs;
        bien += si;
        sin_exceso += cambio - suyo <= kCicloMs;
        printf("  %-36s before %6.1f ms, after %6.1f ms, change %+6.1f ms", p.nombre.c_str(), p.antes, p.despues,
               cambio);
        if (p.objetivo_antes)
            printf(" (jitter target %d -> %d ms)", p.objetivo_antes, p.objetivo_despues);
        if (p.cola_final != p.cola_asentada)
            printf(" (the line's queue after the shedding %d -> %d ms)", p.cola_asentada, p.cola_final);
        printf(": %s\n", si ? "met" : "MISSED");
    }
    for (const auto& ll : llamadas_parones)
        printf("  %-36s over the call: before the first %6.1f ms, after the last %6.1f ms, change %+6.1f ms\n",
               ll.nombre.c_str(), ll.antes, ll.despues, ll.despues - ll.antes);
    const int n = static_cast<int>(parones.size());
    printf("  Goal: back within one frame (%.0f ms) after every stall: %d of %d, %s\n", kCicloMs, bien, n,
           bien == n && n > 0 ? "met" : "MISSED");
    // A delay that comes back lower is a backlog the machine left before the
    // stall, played out while the engine stood still.
    printf("  No stall leaves more than a frame above the delay before it: %d of %d, %s\n", sin_exceso, n,
           sin_exceso == n && n > 0 ? "met" : "MISSED");
}

} // namespace

namespace banco_audio {

void registra_tiempo_real()
{
    for (int lineas : {1, 3})
        for (bool eco : {false, true}) {
            const std::string nombre =
                "tiempo_real/" + std::to_string(lineas) + (lineas == 1 ? "_linea" : "_lineas") + (eco ? "/eco" : "/sin_eco");
            benchmark::RegisterBenchmark(nombre.c_str(), tiempo_real, nombre, lineas, eco)
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kSecond);
        }
    for (int jitter : {0, 960}) {
        for (int ms : {120, 240}) {
            const std::string nombre = "paron/jitter_" + std::to_string(jitter) + "/" + std::to_string(ms) + "_ms";
            benchmark::RegisterBenchmark(nombre.c_str(), paron, nombre, jitter, ms, 1, 1)
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kSecond);
        }
        // Three cycles 50 ms apart (20, 40 and 60 ms late), then those owed at
        // once, twice.
        const std::string nombre = "paron/jitter_" + std::to_string(jitter) + "/racha_50_ms";
        benchmark::RegisterBenchmark(nombre.c_str(), paron, nombre, jitter, 50, 3, 2)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    }
}

void informa_tiempo_real()
{
    double carga[3] = {0, 0, 0};
    getloadavg(carga, 3);
    printf("\nReal time, %d s a run, load average %.2f %.2f %.2f:\n", segundos_tiempo_real, carga[0], carga[1],
           carga[2]);
    printf("  %-28s %7s %8s %9s %13s %12s %19s %9s\n", "run", "CPU %", "peers %", "engine %", "rx mean (ms)",
           "rx max (ms)", "hand-off mean (ms)", "marks");
    for (const auto& r : resumen_real)
        printf("  %-28s %7.2f %8.2f %9.2f %13.1f %12.1f %19.1f %4d/%-4d\n", r.nombre.c_str(), r.cpu, r.cpu_pares,
               r.cpu - r.cpu_pares, r.rx_media, r.rx_max, r.entrega_media, r.marcas, r.enviadas);
    printf("  (CPU: the whole process, getrusage, as a share of one core; peers: the RTP peers' own threads;\n"
           "   rx: a marked packet's send to ALSA taking it on the playback device; hand-off: to the playback layer)\n");
    informa_parones();
}

} // namespace banco_audio
