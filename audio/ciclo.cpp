#include "audio/motor.h"
#include "base/log.h"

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
    case MensajeOla::Datos:
        break;
    }
    // An empty buffer is one given back by a reset: capture is winding down
    // and the buffer is not queued again.
    if (!b || b->bytes_grabados == 0)
        return;
    std::lock_guard<std::mutex> lk(audio_cerrojo());
    if (trabajando == 0 || !motor_audio.entrada)
        return;
    motor_audio.entrada->anade_buffer(b);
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
        return;
    case MensajeOla::Datos:
        return;
    }
}
