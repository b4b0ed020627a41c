// The audio engine's cost and added delay.
//
// (i) CPU per cycle: the fake devices run the cycle as fast as it goes, one
// RTP peer per line sending one packet before each cycle, and the thread's
// CPU time of each cycle is taken as a share of the 30 ms it covers.
// (ii) Added delay, in real time on ALSA's "null" devices paced to the
// clock: a marked packet from its arrival on the line's socket to its mark
// reaching the playback layer, and a marked capture sample from its capture
// instant to the datagram that carries it.
//
// (iii) With --tiempo_real, in place of the above: whole calls and stalls,
// in audio_bench_tiempo_real.cpp.
//
// Prints the table and the goals met or missed; exits 0 either way.
#include "bench/audio_bench_comun.h"

#include "audio/audio.h"
#include "audio/motor.h"
#include "base/log.h"
#include "platform/ola.h"
#include "tests/audio/olas_prueba.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace banco_audio {

// Builds test speech from a tone whose frequency swings between 150 and 450 Hz, plus fixed tones
// at 1900 and 3100 Hz. The three amplitudes add up to at most 9300, so the cast to int16_t can't
// overflow, and 3100 Hz still fits under the 4 kHz limit of 8 kHz audio. Time restarts at 0 on
// each call, so callers that want blocks to differ must change semilla; equal arguments give equal
// samples.
std::vector<int16_t> voz(int hz, size_t muestras, double semilla)
{
    std::vector<int16_t> v(muestras);
    for (size_t n = 0; n < v.size(); n++) {
        const double t = double(n) / hz;
        const double f = 300 + 150 * std::sin(2 * M_PI * 1.3 * t + semilla);
        v[n] = static_cast<int16_t>(6000 * std::sin(2 * M_PI * f * t) + 2500 * std::sin(2 * M_PI * 1900 * t) +
                                    800 * std::sin(2 * M_PI * 3100 * t + semilla));
    }
    return v;
}

// The port exists only once audio_comienza has opened line l, so call this afterwards. The socket
// is read under the engine's lock, and the result is in host byte order.
uint16_t puerto_linea(int l)
{
    std::lock_guard<std::mutex> lk(audio_cerrojo());
    sockaddr_in a{};
    socklen_t n = sizeof a;
    getsockname(cl[l].zocalo, reinterpret_cast<sockaddr*>(&a), &n);
    return ntohs(a.sin_port);
}

// Called after the device factory is set and before audio_comienza opens a line. Any hz other than
// 8000 selects 16 kHz, and eco switches the noise reduction together with the echo canceller.
void ajustes(int hz, bool eco, int jitter)
{
    hz == 8000 ? pasa_a_8KHz() : pasa_a_16KHz();
    establecer_canales_in(1);
    cancelar_eco(eco);
    reducir_ruido(eco);
    usar_jitter(jitter);
    subir_volumen(10);
    seleccionar_audio_dev_in(-100);
    seleccionar_audio_dev_out(-100);
}

// One sample beyond the threshold, of either sign, is enough; a sample equal to it does not count.
// n is in samples, so callers holding a byte length halve it. std::abs works on int here, so
// -32768 is handled too.
bool marcado(const int16_t* m, size_t n, int umbral)
{
    for (size_t k = 0; k < n; k++)
        if (std::abs(m[k]) > umbral)
            return true;
    return false;
}

namespace {

// Wraps the real ALSA capture and overwrites each filled buffer before the engine sees it. It
// keeps a reference to the factory's TMedida, so the factory must outlive the device.
class TEntradaMedida final : public IOlaEntrada {
public:
    explicit TEntradaMedida(TMedida& m) : medida(m) {}
    int abre(const std::string&, int hz, int canales, size_t bytes, TLlamadaOla cb) override
    {
        medida.hz = hz;
        // The engine's callback is wrapped, not replaced: other messages and empty buffers go
        // through untouched. The lambda holds this, so the object must stay alive while the device
        // can still call back.
        return real.abre("null", hz, canales, bytes, [this, cb](MensajeOla msg, TBufferOla* b) {
            if (msg == MensajeOla::Datos && b && b->bytes_grabados > 0) {
                // Taken before waiting for the mutex, since it stands for the instant the buffer's
                // last sample was captured.
                const auto ahora = TReloj::now();
                auto* s = reinterpret_cast<int16_t*>(b->datos);
                const size_t n = b->bytes_grabados / 2;
                std::lock_guard<std::mutex> lk(medida.m);
                if (!medida.voz_captura.empty()) {
                    // pos_captura carries on from one buffer to the next, so the speech loops
                    // without a jump at buffer edges.
                    for (size_t k = 0; k < n; k++, medida.pos_captura++)
                        s[k] = medida.voz_captura[medida.pos_captura % medida.voz_captura.size()];
                } else {
                    memset(s, 0, b->bytes_grabados);
                    // The first mark falls in buffer 30, then 40, 50 and so on; the earlier ones
                    // leave the engine time to settle.
                    if (++medida.buffers > 20 && medida.buffers % 10 == 0) {
                        const size_t p = n / 2;
                        for (size_t k = p; k < p + 8; k++)
                            s[k] = 16000; // short, so that it survives the rate conversion
                        // Dates the mark back from the buffer's end. With 480 samples at 16 kHz, p
                        // is 240, and the 240 samples after it put the capture 15 ms before ahora.
                        medida.capturas.push_back(ahora - std::chrono::microseconds(
                                                              static_cast<int64_t>((n - p) * 1e6 / medida.hz)));
                    }
                }
            }
            // Called once medida.m is released: escribe locks the same mutex, which is not
            // recursive, so an engine that writes playback from inside this callback would
            // deadlock.
            cb(msg, b);
        });
    }
    int anade_buffer(TBufferOla* b) override { return real.anade_buffer(b); }
    int empieza() override { return real.empieza(); }
    int reinicia() override { return real.reinicia(); }
    int cierra() override { return real.cierra(); }
    int retardo_ms() override { return real.retardo_ms(); }

private:
    TMedida& medida;
    TOlaEntradaAlsa real;
};

class TSalidaMedida final : public IOlaSalida {
public:
    explicit TSalidaMedida(TMedida& m) : medida(m) {}
    int abre(const std::string&, int hz, int canales, size_t bytes, TLlamadaOla cb) override
    {
        return real.abre("null", hz, canales, bytes, std::move(cb));
    }
    // Notes only the change from unmarked to marked, so a mark split across two consecutive
    // buffers counts once. The time is taken before ALSA gets the buffer, which makes it the
    // hand-off and not the moment of playing.
    int escribe(TBufferOla* b) override
    {
        const bool si = marcado(reinterpret_cast<const int16_t*>(b->datos), b->longitud / 2, medida.umbral);
        {
            std::lock_guard<std::mutex> lk(medida.m);
            if (si && !medida.ultima_marcada)
                medida.salidas.push_back(TReloj::now());
            medida.ultima_marcada = si;
        }
        return real.escribe(b);
    }
    int reinicia() override { return real.reinicia(); }
    int cierra() override { return real.cierra(); }
    int retardo_ms() override { return real.retardo_ms(); }

private:
    TMedida& medida;
    TOlaSalidaAlsa real;
};

} // namespace

std::unique_ptr<IOlaEntrada> TFabricaMedida::crea_entrada() { return std::make_unique<TEntradaMedida>(medida); }
std::unique_ptr<IOlaSalida> TFabricaMedida::crea_salida() { return std::make_unique<TSalidaMedida>(medida); }

} // namespace banco_audio

namespace {

using namespace banco_audio;
using std::chrono::duration;
using std::chrono::milliseconds;

// Counts the calling thread's CPU time only, so waiting and the work of other threads stay out of
// the difference between two readings.
double cpu_ms()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct TMetaCpu {
    std::string nombre;
    double media_ms;
};
std::vector<TMetaCpu> metas_cpu;

// Opens the lines, prepares the packets, then times each cycle by itself. The fake factory must be
// in place before audio_comienza, and the lines must open as 1, 2, 3 in turn because later calls
// address them by those numbers.
void cpu_por_ciclo(benchmark::State& estado, std::string nombre, int lineas, int codec, bool eco, int hz)
{
    TFabricaOlasFalsa falsa;
    ola_pon_fabrica(&falsa);
    ajustes(hz, eco, 960);
    std::vector<std::unique_ptr<TParRtp>> pares;
    std::vector<std::unique_ptr<TCodificador>> fuentes;
    for (int l = 1; l <= lineas; l++) {
        pares.push_back(std::make_unique<TParRtp>());
        fuentes.push_back(std::make_unique<TCodificador>(codec));
        if (audio_comienza(inet_addr("127.0.0.1"), pares.back()->puerto(), 0, codec, 0) != l) {
            estado.SkipWithError("audio_comienza");
            return;
        }
        pares.back()->pon_destino(puerto_linea(l));
    }
    const auto captura = voz(hz, static_cast<size_t>(hz * 3 / 100), 1.1);
    // Packets ready beforehand: encoding them is the peer's cost, not ours.
    std::vector<std::vector<TDatos>> paquetes(lineas);
    // The first 20 cycles run but are not recorded. With the 600 measured ones each line needs 620
    // packets, or 18.6 s of call.
    constexpr int kCiclos = 600, kCalentamiento = 20;
    for (int l = 0; l < lineas; l++)
        for (int k = 0; k < kCiclos + kCalentamiento; k++)
            paquetes[l].push_back(fuentes[l]->siguiente());
    std::vector<double> ms;
    for (auto _ : estado) {
        for (int k = 0; k < kCiclos + kCalentamiento; k++) {
            // Each line's packet is already on its way before t0 is read, so the peer's sending is
            // not charged to the cycle.
            for (int l = 0; l < lineas; l++)
                pares[l]->manda(paquetes[l][k]);
            const double t0 = cpu_ms();
            falsa.entrada()->entrega(captura.data(), captura.size() * 2);
            const double t1 = cpu_ms();
            if (k >= kCalentamiento)
                ms.push_back(t1 - t0);
            if (k % 50 == 0)
                for (auto& p : pares)
                    p->recoge(0);
        }
        // Sorted so that percentiles are plain indexes: with 600 values, p99 is element 594 and
        // the maximum is the last.
        std::sort(ms.begin(), ms.end());
        double media = 0;
        for (double v : ms)
            media += v;
        media /= double(ms.size());
        // The benchmark uses manual time, so the time reported is the mean of one cycle, in
        // seconds, and not the length of the whole loop.
        estado.SetIterationTime(media / 1e3);
        const double p99 = ms[ms.size() * 99 / 100], max = ms.back();
        estado.counters["media_ms"] = media;
        estado.counters["media_%"] = 100 * media / kCicloMs;
        estado.counters["p99_%"] = 100 * p99 / kCicloMs;
        estado.counters["max_%"] = 100 * max / kCicloMs;
        // The CPU goal is set for the heaviest case only: three G.729 lines with echo control at
        // 16 kHz.
        if (lineas == 3 && (codec == 18 || codec == 19) && eco && hz == 16000)
            metas_cpu.push_back({nombre, media});
    }
    // Lines are closed before the factory is withdrawn, as falsa is a local that the engine must
    // no longer reach after the return.
    for (int l = 1; l <= lineas; l++)
        audio_cierra(l);
    ola_pon_fabrica(nullptr);
}

// --- Added delay ---------------------------------------------------------------// The peer's stream: silence, with a mark in every sixth packet.
std::vector<TDatos> flujo_marcado(int codec, int paquetes, std::vector<bool>& marcas)
{
    std::vector<TDatos> r;
    // One encoder serves the whole stream, because G.722 carries its adaptive state from packet to
    // packet.
    TG722 g722(false);
    for (int k = 0; k < paquetes; k++) {
        // With 70 packets the marks fall on 12, 18, up to 66: ten marks, 180 ms apart. marcas gets
        // one entry per packet, so both share the index k.
        const bool marca = k >= 10 && k % 6 == 0;
        marcas.push_back(marca);
        TDatos c;
        if (codec == 9) {
            int16_t pcm[480] = {};
            // 16 samples at 16 kHz last 1 ms and start 12.5 ms into the packet, the same place and
            // length as the 8 samples at 8 kHz in the µ-law branch.
            if (marca)
                for (int s = 200; s < 216; s++)
                    pcm[s] = 16000;
            c.resize(240);
            g722.codifica(pcm, 480, c.data());
        } else {
            // 0xFF is silence in µ-law; zero bytes would decode to a loud level.
            c.assign(240, 0xFF);
            if (marca)
                for (int s = 100; s < 108; s++)
                    c[s] = lineal_a_ulaw(16000);
        }
        // The timestamp advances 240 per packet for G.722 too, since its RTP clock runs at 8 kHz
        // although the audio is sampled at 16 kHz.
        r.push_back(rtp_paquete(codec, static_cast<uint16_t>(k), 240u * k, 99, c));
    }
    return r;
}

// Accepts only 12 bytes of RTP header plus 240 of payload, and decodes them as µ-law, so it is of
// use for that codec alone.
bool datagrama_marcado(const TDatos& d)
{
    if (d.size() != 252)
        return false;
    for (size_t k = 12; k < d.size(); k++)
        if (std::abs(ulaw_a_lineal(d[k])) > kUmbral)
            return true;
    return false;
}

struct TMetaRetardo {
    std::string nombre;
    double max_ms, meta_ms;
};
std::vector<TMetaRetardo> metas_retardo;

// Plays the marked stream to one line and collects the marks at both ends: playback for reception,
// the peer's socket for sending. Each phase gets a new factory and peer, so its marks start from
// an empty list, while the statistics gather all three phases.
void retardo(benchmark::State& estado, std::string nombre, int codec, int jitter)
{
    ola_pon_ritmo(RitmoOla::Forzado);
    TEstadistica recepcion, envio;
    int jbase = 90;
    for (auto _ : estado) {
        // Three runs, the peer's packets at three phases against the cycle.
        for (int fase = 0; fase < 3; fase++) {
            TFabricaMedida fabrica;
            ola_pon_fabrica(&fabrica);
            // Echo and noise control off: their delay is webrtc's, and the
            // noise suppressor would eat the marks.
            ajustes(16000, false, jitter);
            TParRtp par;
            const int l = audio_comienza(inet_addr("127.0.0.1"), par.puerto(), 0, codec, 0);
            if (l != 1) {
                estado.SkipWithError("audio_comienza");
                return;
            }
            par.pon_destino(puerto_linea(l));
            std::vector<bool> marcas;
            const auto flujo = flujo_marcado(codec, 70, marcas);
            // Wait for the engine's first packet, then send at 30 ms sharp.
            par.espera(1, 2000);
            const auto primero = par.recibidos().front().llegada;
            // The engine's first packet shows where its cycle falls. Starting 5, 15 or 25 ms after
            // it spreads the phases evenly over the 30 ms cycle.
            par.emite(flujo, std::chrono::microseconds(30000), primero + milliseconds(5 + 10 * fase));
            // 2100 ms for the 70 packets and 400 ms more for the last of them to get through the
            // buffers.
            std::this_thread::sleep_for(milliseconds(30 * 70 + 400));
            {
                std::lock_guard<std::mutex> lk(audio_cerrojo());
                // Read while the line is still open, and under the engine's lock; the value from
                // the last phase is the one used for the goal.
                jbase = cl[l].jbase;
            }
            audio_cierra(l);
            par.para();
            ola_pon_fabrica(nullptr);

            const auto envios = par.envios();
            std::vector<TReloj::time_point> enviados_marcados;
            for (size_t k = 0; k < envios.size() && k < marcas.size(); k++)
                if (marcas[k])
                    enviados_marcados.push_back(envios[k]);
            std::lock_guard<std::mutex> lk(fabrica.medida.m);
            const auto& salidas = fabrica.medida.salidas;
            // Marks carry no number, so the k-th one heard is matched with the k-th one sent, up
            // to the shorter list.
            for (size_t k = 0; k < std::min(salidas.size(), enviados_marcados.size()); k++)
                recepcion.anota(duration<double, std::milli>(salidas[k] - enviados_marcados[k]).count());
            std::vector<TReloj::time_point> llegadas;
            // Only µ-law datagrams can be checked for marks, so with G.722 envio stays empty and
            // no sending figures are reported.
            for (const auto& g : par.recibidos())
                if (codec == 0 && datagrama_marcado(g.datos))
                    llegadas.push_back(g.llegada);
            const auto& capturas = fabrica.medida.capturas;
            for (size_t k = 0; k < std::min(llegadas.size(), capturas.size()); k++)
                envio.anota(duration<double, std::milli>(llegadas[k] - capturas[k]).count());
        }
    }
    ola_pon_ritmo(RitmoOla::Automatico);
    // The buffer's own setting as time: 1 ms a unit, 0.5 ms for G.722 at 16 kHz.
    const double buffer_ms = jitter == 0 ? 0 : jbase * (codec == 9 ? 0.5 : 1.0);
    // One cycle of waiting on each side of the jitter buffer. With a jbase of 90, µ-law gets 30 +
    // 90 + 30 = 150 ms and G.722 gets 105 ms; sending is allowed 60 ms.
    const double meta_rx = kCicloMs + buffer_ms + kCicloMs, meta_tx = kCicloMs + kCicloMs;
    estado.counters["rx_min_ms"] = recepcion.min;
    estado.counters["rx_media_ms"] = recepcion.promedio();
    estado.counters["rx_max_ms"] = recepcion.max;
    estado.counters["rx_meta_ms"] = meta_rx;
    estado.counters["marcas"] = recepcion.n;
    // If no mark arrived, max would still be 0 and pass the goal; 1e9 makes it show as missed.
    metas_retardo.push_back({nombre + " recepcion", recepcion.n ? recepcion.max : 1e9, meta_rx});
    if (envio.n) {
        estado.counters["tx_min_ms"] = envio.min;
        estado.counters["tx_media_ms"] = envio.promedio();
        estado.counters["tx_max_ms"] = envio.max;
        metas_retardo.push_back({nombre + " envio", envio.max, meta_tx});
    }
}

// Registers 28 CPU cases and 6 delay cases. Each runs a single iteration, as the function already
// loops over its own cycles or phases and adds its goal rows once per run.
void registra()
{
    const struct {
        int codec;
        const char* nombre;
    } codecs[] = {{1, "ulaw"}, {8, "alaw"}, {9, "g722"}, {18, "g729"}, {19, "g729_sin_cabecera"}};
    for (int lineas : {1, 3})
        for (const auto& c : codecs)
            for (bool eco : {false, true})
                for (int hz : {16000, 8000}) {
                    // 8 kHz is run for µ-law and A-law only.
                    if (hz == 8000 && c.codec != 1 && c.codec != 8)
                        continue;
                    const std::string nombre = "cpu/" + std::to_string(lineas) + "_lineas/" + c.nombre +
                                               (eco ? "/eco" : "/sin_eco") + "/" + std::to_string(hz / 1000) + "kHz";
                    benchmark::RegisterBenchmark(nombre.c_str(), cpu_por_ciclo, nombre, lineas, c.codec, eco, hz)
                        ->Iterations(1)
                        ->UseManualTime()
                        ->Unit(benchmark::kMillisecond);
                }
    // µ-law is 0 here and 1 in the table above: flujo_marcado writes the codec straight into the
    // RTP header, whereas TCodificador turns 1 into payload type 0.
    for (int codec : {0, 9})
        for (int jitter : {0, 480, 960}) {
            const std::string nombre = std::string("retardo/") + (codec == 9 ? "g722" : "ulaw") + "/jitter_" +
                                       std::to_string(jitter);
            benchmark::RegisterBenchmark(nombre.c_str(), retardo, nombre, codec, jitter)
                ->Iterations(1)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
        }
}

// Reads the lists the benchmarks filled, so it must come after they have run; cases left out by a
// filter have no row.
void informa_metas()
{
    printf("\nGoals (targets, not gates):\n");
    for (const auto& m : metas_cpu)
        printf("  %-50s mean %.3f ms per 30 ms cycle (%.2f %%), goal < 0.6 ms: %s\n", m.nombre.c_str(), m.media_ms,
               100 * m.media_ms / kCicloMs, m.media_ms < 0.6 ? "met" : "MISSED");
    for (const auto& m : metas_retardo)
        printf("  %-50s max %.1f ms, goal <= %.1f ms: %s\n", m.nombre.c_str(), m.max_ms, m.meta_ms,
               m.max_ms <= m.meta_ms ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv)
{
    pon_nombre_base_log("");
    bool real = false;
    // Own options are taken out and the rest moved down, so that the benchmark library sees only
    // its own. "--tiempo_real --benchmark_filter=x" leaves the program name and the filter, with
    // argc 2.
    int quedan = 1;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--tiempo_real") == 0)
            real = true;
        else if (strncmp(argv[i], "--segundos=", 11) == 0)
            segundos_tiempo_real = std::max(1, atoi(argv[i] + 11));
        else
            argv[quedan++] = argv[i];
    }
    argc = quedan;
    real ? registra_tiempo_real() : registra();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    real ? informa_tiempo_real() : informa_metas();
    benchmark::Shutdown();
    return 0;
}
