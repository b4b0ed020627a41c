// The send half of a cycle: echo and noise control of the capture, the
// conference mix per line, encoding, hold and mute, DTMF events and one
// datagram per line.
#include "audio/motor.h"
#include "base/log.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kCabecera = 12;
constexpr uint8_t kTipoEvento = 101;

int16_t limita(int v)
{
    return static_cast<int16_t>(std::clamp(v, -32767, 32767));
}

void pon_be16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

// The codes the engine encodes; any other goes out as raw PCM.
bool codificable(int codec)
{
    switch (codec) {
    case 0: case 1: case 8: case 9: case 18: case 19:
        return true;
    default:
        return false;
    }
}

void manda(const TLineaAudio& L, const uint8_t* datos, size_t n)
{
    // A failed send is not noticed: the next cycle sends the next packet.
    sendto(L.zocalo, datos, n, MSG_NOSIGNAL | MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&L.direccion_remota),
           static_cast<socklen_t>(L.tamano_direccion));
}

// Encodes the mix into the payload after the header; returns its length.
int codifica(int l, int16_t* m)
{
    TLineaAudio& L = cl[l];
    uint8_t* carga = L.paquete + kCabecera;
    switch (L.codec) {
    case 0:
    case 1:
    case 8:
        convierte_16_a_8(l, m, 480);
        for (int k = 0; k < 240; k++)
            carga[k] = L.codec == 8 ? lineal_a_alaw(m[k]) : lineal_a_ulaw(m[k]);
        return 240;
    case 9:
        // Two samples per byte at 16 kHz, one with the 8 kHz option.
        if (L.g722)
            L.g722->codifica(m, L.g722->a_8khz() ? 240 : 480, carga);
        else
            memset(carga, 0, 240);
        return 240;
    case 18:
    case 19:
        convierte_16_a_8(l, m, 480);
        for (int t = 0; t < 3; t++) {
            if (L.g729)
                L.g729->codifica(m + t * G729_MUESTRAS, carga + t * G729_BYTES);
            else
                memset(carga + t * G729_BYTES, 0, G729_BYTES);
        }
        return 3 * G729_BYTES;
    default:
        // Until the codec is known: 240 samples at 8 kHz, little-endian.
        convierte_16_a_8(l, m, 480);
        for (int k = 0; k < 240; k++) {
            carga[2 * k] = static_cast<uint8_t>(m[k]);
            carga[2 * k + 1] = static_cast<uint8_t>(static_cast<uint16_t>(m[k]) >> 8);
        }
        return 480;
    }
}

void manda_evento(int l)
{
    TMotorAudio& m = motor_audio;
    TLineaAudio& L = cl[l];
    // Every line's duration counts from the same start, whichever line sends
    // the digit's first packet.
    if (m.cuenta_dtmf == 4)
        for (int j = 1; j <= AUDIO_LINEAS; j++)
            if (cl[j].en_uso)
                cl[j].inicio_dtmf = cl[j].marca_tiempo;
    uint8_t evento[4] = {m.dtmf_pendiente, 0x0A, 0, 0};
    pon_be16(evento + 2, L.marca_tiempo - L.inicio_dtmf);
    if (L.codec == 19) {
        manda(L, evento, sizeof evento);
    } else {
        L.paquete[1] = kTipoEvento;
        memcpy(L.paquete + kCabecera, evento, sizeof evento);
        manda(L, L.paquete, kCabecera + sizeof evento);
        L.paquete[1] = audio_tipo_carga(L.codec);
    }
    escribe_log("\n[AUDIO] [DTMF] %d", m.dtmf_pendiente);
    if (--m.cuenta_dtmf == 0) {
        m.cuenta_dtmf = 4;
        m.dtmf_pendiente = DTMF_NINGUNO;
    }
}

void manda_linea(int l, const int16_t* procesado)
{
    TMotorAudio& m = motor_audio;
    TLineaAudio& L = cl[l];
    const int muestras = ajustes_audio.bytes_trama / 2;
    const bool crudo = !codificable(L.codec);
    const bool sale = L.estado == 0;
    // The four datagrams after a digit carry silence. A line still sending
    // raw PCM leaves a pending digit to the lines that can carry it, or to
    // itself once its codec is known.
    const bool tras_digito = sale && m.cuenta_dtmf > 0 && m.dtmf_pendiente == DTMF_NINGUNO;
    int16_t mezcla[AUDIO_TAM_BUFFER / 2];
    for (int k = 0; k < muestras; k++) {
        int v = procesado[k];
        for (int j = 1; j <= AUDIO_LINEAS; j++)
            if (j != l && cl[j].en_uso)
                v += m.decodificado[j][k];
        mezcla[k] = limita(v);
    }
    // A silent frame goes through the encoder: zero bytes are no silence in
    // these codecs (G.711 0x00 is near full scale, G.722 and G.729 zeros
    // decode to a loud burst), and the encoder's state stays in step.
    if (tras_digito)
        memset(mezcla, 0, sizeof mezcla);
    const int n = codifica(l, mezcla);
    if (!sale)
        return;
    if (!crudo && L.codec != 19) {
        pon_be16(L.paquete + 2, L.secuencia);
        pon_be16(L.paquete + 4, L.marca_tiempo >> 16);
        pon_be16(L.paquete + 6, L.marca_tiempo);
    }
    if (m.dtmf_pendiente != DTMF_NINGUNO && !crudo) {
        manda_evento(l);
        return;
    }
    if (tras_digito && --m.cuenta_dtmf == 0 && m.en_cola_dtmf > 0) {
        // The next digit waiting goes out in the next datagram.
        m.dtmf_pendiente = m.cola_dtmf[0];
        m.cuenta_dtmf = 4;
        m.en_cola_dtmf--;
        memmove(m.cola_dtmf, m.cola_dtmf + 1, static_cast<size_t>(m.en_cola_dtmf));
    }
    if (crudo || L.codec == 19)
        manda(L, L.paquete + kCabecera, static_cast<size_t>(n));
    else
        manda(L, L.paquete, static_cast<size_t>(kCabecera + n));
}

// From a far block to the near block that holds its echo: what the devices
// hold between the engine and the loudspeaker and microphone. Told less than
// the far audio it holds and one of its frames, the echo control's far-end
// buffer skips far audio to make up for it; a device that cannot tell gets
// the usual sound-card delay. Each change moves the echo control's pairing of
// far and near audio, and the devices' readings move from cycle to cycle by
// a few ms (the phase of their periods against our cycle): it is told a new
// delay only once the devices have held more than a frame away from the one
// it was told for a second.
int retardo_dispositivos()
{
    TMotorAudio& m = motor_audio;
    const int salida = m.salida ? m.salida->retardo_ms() : -1;
    const int entrada = m.entrada ? m.entrada->retardo_ms() : -1;
    if (salida < 0 && entrada < 0)
        return AUDIO_RETARDO_ECO_MS;
    const int ahora =
        std::clamp(std::max(salida, 0) + std::max(entrada, 0), AUDIO_RETARDO_ECO_MS, AUDIO_RETARDO_ECO_MAX_MS);
    if (m.retardo_eco_ms < 0 || std::abs(ahora - m.retardo_eco_ms) <= audio_trama_ms()) {
        if (m.retardo_eco_ms < 0)
            m.retardo_eco_ms = ahora;
        m.ciclos_retardo_movido = 0;
    } else if (++m.ciclos_retardo_movido >= AUDIO_CICLOS_RETARDO_ECO) {
        m.retardo_eco_ms = ahora;
        m.ciclos_retardo_movido = 0;
    }
    return m.retardo_eco_ms;
}

} // namespace

void audio_envia(const int16_t* trama)
{
    TMotorAudio& m = motor_audio;
    const TAjustesAudio& a = ajustes_audio;
    for (int l = 1; l <= AUDIO_LINEAS; l++) {
        if (!cl[l].en_uso)
            continue;
        // The RTP clock runs at 8 kHz for every codec; on hold and mute only
        // the sequence stands still.
        cl[l].marca_tiempo += 240;
        if (cl[l].estado == 0)
            cl[l].secuencia++;
    }
    int16_t procesado[AUDIO_TAM_BUFFER / 2];
    memcpy(procesado, trama, static_cast<size_t>(a.bytes_trama));
    if (m.procesador) {
        // Each 10 ms the far block goes in before its near block: the echo
        // control's far-end buffer then holds one block ahead and never skips
        // or repeats, so the echo keeps one lag against its reference.
        const bool eco = m.procesador->eco();
        const int retardo = retardo_dispositivos();
        for (int b = 0; b < 3; b++) {
            if (eco)
                m.procesador->lejano(m.ultimo_reproducido + b * a.muestras_10ms);
            if (m.procesador->procesa(procesado + b * a.muestras_10ms, retardo) != 0)
                escribe_log("\n[WebRTC] Error suppressing noise (%d)", __LINE__);
        }
    }
    for (int l = 1; l <= AUDIO_LINEAS; l++)
        if (cl[l].en_uso && cl[l].ip != 0)
            manda_linea(l, procesado);
}
