#include "audio/motor.h"

#include <cmath>

namespace {

// The keypad's row and column of each event: 0-9, '*', '#', then A-D in the
// fourth column.
constexpr struct {
    double bajo, alto;
} kTeclas[DTMF_TONOS] = {
    {941, 1336}, {697, 1209}, {697, 1336}, {697, 1477}, {770, 1209}, {770, 1336}, {770, 1477}, {852, 1209},
    {852, 1336}, {852, 1477}, {941, 1209}, {941, 1477}, {697, 1633}, {770, 1633}, {852, 1633}, {941, 1633},
};

// 150 ms of both frequencies, the last 1/60 of it fading out, so that a tone
// played again from its start joins without a click.
void calcula(int16_t* tono, int muestras, int hz, double bajo, double alto)
{
    const int caida = muestras / 60;
    for (int n = 0; n < muestras; n++) {
        const double g = n < muestras - caida ? 1.0 : static_cast<double>(muestras - n) / caida;
        const double v = 8192 * sin(2 * M_PI * bajo * n / hz) + 8192 * sin(2 * M_PI * alto * n / hz);
        tono[n] = static_cast<int16_t>(lround(v * g));
    }
}

// Both rates, computed at the first received tone rather than at the
// program's start (a few milliseconds, once): a G.722 line at 16 kHz plays
// the 16 kHz table, since its decoded audio skips the rate conversion.
struct TTablasDtmf {
    int16_t a8[DTMF_TONOS][DTMF_MUESTRAS_8K];
    int16_t a16[DTMF_TONOS][DTMF_MUESTRAS_16K];
    TTablasDtmf()
    {
        for (int e = 0; e < DTMF_TONOS; e++) {
            calcula(a8[e], DTMF_MUESTRAS_8K, 8000, kTeclas[e].bajo, kTeclas[e].alto);
            calcula(a16[e], DTMF_MUESTRAS_16K, 16000, kTeclas[e].bajo, kTeclas[e].alto);
        }
    }
};

const TTablasDtmf& tablas()
{
    static const TTablasDtmf t;
    return t;
}

} // namespace

const int16_t* audio_tono_dtmf(int evento, bool a_16khz)
{
    const int e = evento & (DTMF_TONOS - 1);
    return a_16khz ? tablas().a16[e] : tablas().a8[e];
}
