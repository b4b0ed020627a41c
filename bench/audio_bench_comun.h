// What the audio engine's benchmarks share: speech and a codec's packets of
// it, the engine's settings for a run, and ALSA's null devices that note the
// marks as they go by.
#pragma once
#include "audio/codecs.h"
#include "platform/ola.h"
#include "tests/support/par_rtp.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace banco_audio {

constexpr double kCicloMs = 30.0;

std::vector<int16_t> voz(int hz, size_t muestras, double semilla);

// One cycle's payload of a codec, from 8 kHz (G.722: 16 kHz) speech.
class TCodificador {
public:
    explicit TCodificador(int codec) : codec(codec), g722(false) {}
    TDatos siguiente()
    {
        const auto pcm = voz(hz(), static_cast<size_t>(hz() * 3 / 100), fase);
        fase += 0.7;
        return codifica(pcm);
    }
    int hz() const { return codec == 9 ? 16000 : 8000; }
    // The next packet, carrying 30 ms of pcm at hz().
    TDatos codifica(const std::vector<int16_t>& pcm)
    {
        TDatos c;
        if (codec == 9) {
            c.resize(240);
            g722.codifica(pcm.data(), 480, c.data());
        } else if (codec == 18 || codec == 19) {
            c.resize(30);
            for (int t = 0; t < 3; t++)
                g729.codifica(pcm.data() + 80 * t, c.data() + 10 * t);
        } else {
            for (int16_t s : pcm)
                c.push_back(codec == 8 ? lineal_a_alaw(s) : lineal_a_ulaw(s));
        }
        if (codec == 19)
            return c;
        return rtp_paquete(codec == 1 ? 0 : codec, secuencia++, marca += 240, 77, c);
    }

private:
    int codec;
    TG722 g722;
    TG729 g729;
    double fase = 0;
    uint16_t secuencia = 1;
    uint32_t marca = 0;
};

uint16_t puerto_linea(int l);

void ajustes(int hz, bool eco, int jitter);

constexpr int16_t kUmbral = 3000;

bool marcado(const int16_t* m, size_t n, int umbral = kUmbral);

// ALSA's null devices, whatever name the engine asks for: capture puts a
// mark in every tenth buffer and notes its capture instant; playback notes
// when a marked frame reaches it.
struct TMedida {
    std::mutex m;
    std::vector<TReloj::time_point> capturas, salidas;
    bool ultima_marcada = false;
    // The playback device taking the frames (the real-time runs only).
    std::vector<TReloj::time_point> escritas;
    bool ultima_escrita_marcada = false;
    int umbral = kUmbral;
    // When set, capture gives this speech round and round, unmarked.
    std::vector<int16_t> voz_captura;
    size_t pos_captura = 0;
    int buffers = 0;
    int hz = 16000;
};

class TFabricaMedida final : public IFabricaOlas {
public:
    TMedida medida;
    std::unique_ptr<IOlaEntrada> crea_entrada() override;
    std::unique_ptr<IOlaSalida> crea_salida() override;
    std::vector<TDispositivoOla> lista_dispositivos(bool) override { return {{"null", "null"}}; }
};

struct TEstadistica {
    double min = 1e9, media = 0, max = 0;
    int n = 0;
    void anota(double v)
    {
        min = std::min(min, v);
        max = std::max(max, v);
        media += v;
        n++;
    }
    double promedio() const { return n ? media / n : 0; }
};

// With --tiempo_real: whole calls and stalls (audio_bench_tiempo_real.cpp).
extern int segundos_tiempo_real;
void registra_tiempo_real();
void informa_tiempo_real();

} // namespace banco_audio
