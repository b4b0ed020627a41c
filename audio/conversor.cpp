/*
 * Resamples 30 ms frames in place between 16 and 8 kHz with libsamplerate. Each line has two
 * converters, src_st_out for 16 to 8 and src_st_in for 8 to 16, which inicializa_conversor_frec
 * creates beforehand. Without its converter, or when the engine does not run at 16000, a frame is
 * left alone and the result is 0.
 */
#include "audio/motor.h"
#include "base/log.h"

#include <algorithm>
#include <cstring>

namespace {

// One conversion step of the line's converter; the frame stays as it was
// when the step fails.
int convierte(SRC_STATE* conversor, int16_t* frame, int len, int entrada, int salida, double razon,
              const char* nombre, int& llamadas)
{
    float in[480], out[480];
    src_short_to_float_array(frame, in, entrada);
    SRC_DATA d = {};
    d.data_in = in;
    d.data_out = out;
    d.input_frames = entrada;
    d.output_frames = salida;
    d.src_ratio = razon;
    // The stream goes on: the converter keeps its filter history for the next frame.
    d.end_of_input = 0;
    int r = src_process(conversor, &d);
    if (++llamadas % 40 == 0)
        escribe_log("\n[AUDIO] (%s) input_frames_used = %ld, output_frames_gen = %ld (%d)\n", nombre,
                    static_cast<long>(d.input_frames_used), static_cast<long>(d.output_frames_gen), __LINE__);
    if (r != 0)
        return 0;
    // The first call of a converter gives fewer samples: the rest stays zero.
    int16_t resultado[480] = {};
    src_float_to_short_array(out, resultado, static_cast<int>(d.output_frames_gen));
    // len counts bytes and caps the copy. Going 16 to 8 at most 480 bytes are written, so the rest
    // of a 960-byte frame keeps its old samples.
    const size_t bytes = std::min<size_t>(len > 0 ? static_cast<size_t>(len) : 0, salida * sizeof(int16_t));
    memcpy(frame, resultado, bytes);
    return 1;
}

bool linea_valida(int l)
{
    return l >= 1 && l <= AUDIO_LINEAS;
}

} // namespace

int inicializa_conversor_frec(int l)
{
    if (!linea_valida(l))
        return -1;
    TLineaAudio& L = cl[l];
    int err = 0;
    // A converter already there is kept with its history, so a second call changes nothing.
    if (!L.src_st_in) {
        L.src_st_in.reset(src_new(SRC_SINC_FASTEST, 1, &err));
        if (!L.src_st_in) {
            escribe_log("\n[AUDIO] ERROR: !src_st_in, err=%d (%d)", err, __LINE__);
            return -1;
        }
    }
    if (!L.src_st_out) {
        L.src_st_out.reset(src_new(SRC_SINC_FASTEST, 1, &err));
        if (!L.src_st_out) {
            escribe_log("\n[AUDIO] ERROR: !src_st_out, err=%d (%d)", err, __LINE__);
            return -1;
        }
    }
    return 1;
}

int finaliza_conversor_frec(int l)
{
    if (!linea_valida(l))
        return -1;
    // The next inicializa_conversor_frec then starts with no history of the old audio.
    cl[l].src_st_in.reset();
    cl[l].src_st_out.reset();
    return 0;
}

int convierte_16_a_8(int l, int16_t* frame, int len)
{
    if (ajustes_audio.frecuencia != 16000 || !linea_valida(l) || !cl[l].src_st_out)
        return 0;
    return convierte(cl[l].src_st_out.get(), frame, len, 480, 240, 0.5, "16to8", motor_audio.llamadas_16_a_8);
}

// Reads 240 samples but writes up to 480, so frame needs room for len bytes, 960 for a full
// result.
int convierte_8_a_16(int l, int16_t* frame, int len)
{
    if (ajustes_audio.frecuencia != 16000 || !linea_valida(l) || !cl[l].src_st_in)
        return 0;
    return convierte(cl[l].src_st_in.get(), frame, len, 240, 480, 2.0, "8to16", motor_audio.llamadas_8_a_16);
}
