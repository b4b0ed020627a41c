#include "audio/motor.h"
#include "base/log.h"

#include <algorithm>
#include <cstring>

namespace {

// The left channel of a stereo buffer, appended to the capture frame.
void anade_izquierdo(const TBufferOla* b, size_t grabados)
{
    TMotorAudio& m = motor_audio;
    const size_t pares = grabados / 4;
    for (size_t k = 0; k < pares && m.bytes_captura + 2 <= AUDIO_TAM_BUFFER; k++) {
        memcpy(m.trama_captura + m.bytes_captura, b->datos + 4 * k, 2);
        m.bytes_captura += 2;
    }
}

// Gathers one mono frame; false while a stereo frame has only its first half.
bool junta_trama(const TBufferOla* b)
{
    TMotorAudio& m = motor_audio;
    const size_t grabados = std::min(b->bytes_grabados, b->longitud);
    if (ajustes_audio.canales_in == 2) {
        // A stereo buffer of the frame length holds 15 ms: two make a frame.
        if (m.mitad_estereo == 0) {
            memset(m.trama_captura, 0, sizeof m.trama_captura);
            m.bytes_captura = 0;
            anade_izquierdo(b, grabados);
            m.mitad_estereo = 1;
            return false;
        }
        m.mitad_estereo = 0;
        anade_izquierdo(b, grabados);
        return true;
    }
    memset(m.trama_captura, 0, sizeof m.trama_captura);
    m.bytes_captura = static_cast<int>(std::min<size_t>(grabados, AUDIO_TAM_BUFFER));
    memcpy(m.trama_captura, b->datos, static_cast<size_t>(m.bytes_captura));
    return true;
}

// One cycle of the engine, for each full capture buffer.
void ciclo(TBufferOla* b)
{
    TMotorAudio& m = motor_audio;
    if (m.mensajes_in % 1000 == 0)
        escribe_log("\n[AUDIO] OlaInCallback uMsg=MM_WIM_DATA dwParam1->dwBufferLength=%d "
                    "dwParam1->dwBytesRecorded=%d dwParam1->dwFlags=0x%x dwParam1->dwLoops=%d canales_in=%d",
                    static_cast<int>(b->longitud), static_cast<int>(b->bytes_grabados), 0u, 0,
                    ajustes_audio.canales_in);
    m.mensajes_in = (m.mensajes_in + 1) % 32000;
    for (int l = 1; l <= AUDIO_LINEAS; l++)
        if (cl[l].en_uso && cl[l].busqueda_medios)
            audio_toma_servidor_medios(l);
    if (!junta_trama(b)) {
        m.entrada->anade_buffer(b);
        return;
    }
    // The audio before noise and echo control.
    if (m.f_in)
        fwrite(m.trama_captura, 1, static_cast<size_t>(m.bytes_captura), m.f_in);
    int16_t trama[AUDIO_TAM_BUFFER / 2];
    memcpy(trama, m.trama_captura, sizeof trama);
    audio_envia(trama);
    m.entrada->anade_buffer(b);
    audio_recibe_y_reproduce();
}

} // namespace

void OlaInCallback(MensajeOla mensaje, TBufferOla* b)
{
    switch (mensaje) {
    case MensajeOla::Abierto:
        escribe_log("\n[AUDIO] OlaInCallback : WIM_OPEN");
        return;
    case MensajeOla::Cerrado:
        escribe_log("\n[AUDIO] OlaInCallback : WIM_CLOSE");
        return;
    case MensajeOla::Hecho:
        return;
    case MensajeOla::Fallo:
        audio_fallo_dispositivo(true);
        return;
    case MensajeOla::Datos:
        break;
    }
    // An empty buffer is one given back by a reset: capture is winding down
    // and the buffer is not queued again.
    if (!b || b->bytes_grabados == 0)
        return;
    motor_audio.fallando_in = false; // it works again
    std::lock_guard<std::mutex> lk(audio_cerrojo());
    // Read again under the lock: a close may be under way.
    if (trabajando == 0 || !motor_audio.entrada)
        return;
    ciclo(b);
}

void OlaOutCallback(MensajeOla mensaje, TBufferOla* b)
{
    switch (mensaje) {
    case MensajeOla::Abierto:
        escribe_log("\n[AUDIO] OlaOutCallback : MM_WOM_OPEN");
        return;
    case MensajeOla::Cerrado:
        escribe_log("\n[AUDIO] OlaOutCallback : MM_WOM_CLOSE");
        return;
    case MensajeOla::Hecho:
        if (b && b->indice >= 0 && b->indice < AUDIO_BUFFERS)
            motor_audio.ocupado_out[b->indice] = false;
        motor_audio.fallando_out = false;
        return;
    case MensajeOla::Fallo:
        audio_fallo_dispositivo(false);
        return;
    case MensajeOla::Datos:
        return;
    }
}
