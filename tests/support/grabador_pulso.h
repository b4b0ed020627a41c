// What a sound server's source (a sink's monitor, say) carries, recorded
// through the wave layer's server backend for a test's checks. Header-only:
// only the test binaries that link the platform library use it.
#pragma once
#include "platform/ola_pulso.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

class TGrabadorPulso {
public:
    explicit TGrabadorPulso(int hz = 16000) : frecuencia(hz), datos(10, std::vector<uint8_t>(hz / 1000 * 60))
    {
        for (size_t k = 0; k < datos.size(); k++)
            buffers.push_back(TBufferOla{datos[k].data(), datos[k].size(), 0, static_cast<int>(k)});
    }
    ~TGrabadorPulso() { entrada.cierra(); }

    int abre(const std::string& fuente)
    {
        int r = entrada.abre(fuente, frecuencia, 1, datos[0].size(), [this](MensajeOla m, TBufferOla* b) {
            if (m != MensajeOla::Datos || b->bytes_grabados == 0)
                return;
            {
                std::lock_guard<std::mutex> lk(mutex);
                const auto* s = reinterpret_cast<const int16_t*>(b->datos);
                muestras.insert(muestras.end(), s, s + b->bytes_grabados / 2);
            }
            cv.notify_all();
            entrada.anade_buffer(b);
        });
        if (r < 0)
            return r;
        for (auto& b : buffers)
            entrada.anade_buffer(&b);
        return entrada.empieza();
    }

    // Waits at most ms until n more samples have come; the samples so far.
    std::vector<int16_t> espera(size_t n, int ms)
    {
        std::unique_lock<std::mutex> lk(mutex);
        const size_t hasta = muestras.size() + n;
        cv.wait_for(lk, std::chrono::milliseconds(ms), [&] { return muestras.size() >= hasta; });
        return muestras;
    }
    void olvida()
    {
        std::lock_guard<std::mutex> lk(mutex);
        muestras.clear();
    }

private:
    const int frecuencia;
    std::vector<std::vector<uint8_t>> datos;
    std::vector<TBufferOla> buffers;
    TOlaEntradaPulso entrada;
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<int16_t> muestras;
};

// The level of the last n samples.
inline double grabado_nivel(const std::vector<int16_t>& s, size_t n)
{
    double e = 0;
    const size_t desde = s.size() > n ? s.size() - n : 0;
    for (size_t k = desde; k < s.size(); k++)
        e += double(s[k]) * s[k];
    return s.size() > desde ? std::sqrt(e / double(s.size() - desde)) : 0;
}

// How much stronger the last n samples are at frequency f than at otra
// (Goertzel), so that a tone is told from another however many short gaps
// a loaded machine leaves in it.
inline double grabado_relacion(const std::vector<int16_t>& s, size_t n, double f, double otra, int hz)
{
    auto potencia = [&](double fr) {
        const double c = 2 * std::cos(2 * M_PI * fr / hz);
        double s1 = 0, s2 = 0;
        for (size_t k = s.size() > n ? s.size() - n : 0; k < s.size(); k++) {
            const double v = s[k] + c * s1 - s2;
            s2 = s1;
            s1 = v;
        }
        return s1 * s1 + s2 * s2 - c * s1 * s2;
    };
    return potencia(f) / std::max(potencia(otra), 1.0);
}
