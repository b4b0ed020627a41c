/*
 * Turns 16-bit samples into coded bytes and back. The G.711 functions are plain arithmetic on a
 * sign, a 3-bit segment and a 4-bit step, with no state. The G.722 and G.729 classes hold a
 * library encoder and decoder from constructor to destructor. Those carry history between calls,
 * so one stream's frames go through one object in order.
 */
#include "audio/codecs.h"

extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
#include <spandsp.h>
}

namespace {

int bit_alto(int v)
{
    // v must not be 0, for which __builtin_clz is undefined; both callers pass 256 or more.
    return 31 - __builtin_clz(static_cast<unsigned int>(v));
}

} // namespace

// A negative sample takes its one's complement as magnitude (ITU-T G.711),
// so that -1 and 0 share the smallest step on either side of zero.
uint8_t lineal_a_alaw(int16_t s)
{
    int mascara, magnitud;
    if (s >= 0) {
        mascara = 0xD5;
        magnitud = s;
    } else {
        mascara = 0x55;
        // -32768 gives 32767, so the segment stays within 7.
        magnitud = -s - 1;
    }
    int codigo;
    if (magnitud < 256) {
        codigo = magnitud >> 4;
    } else {
        int g = bit_alto(magnitud) - 7;
        // For 1000 the top bit is 9, so g = 2 and codigo = 0x2F, sent as 0xFA; alaw_a_lineal gives
        // back 1008.
        codigo = (g << 4) | ((magnitud >> (g + 3)) & 0x0F);
    }
    return static_cast<uint8_t>(codigo ^ mascara);
}

uint8_t lineal_a_ulaw(int16_t s)
{
    int mascara, valor;
    if (s >= 0) {
        mascara = 0xFF;
        valor = s + 132;
    } else {
        mascara = 0x7F;
        valor = 132 - s;
    }
    // Unclipped, 32767 + 132 would give segment 8 and spill into the sign bit.
    if (valor > 32767)
        valor = 32767;
    int g = valor < 256 ? 0 : bit_alto(valor) - 7;
    int codigo = (g << 4) | ((valor >> (g + 3)) & 0x0F);
    return static_cast<uint8_t>(codigo ^ mascara);
}

int16_t alaw_a_lineal(uint8_t a)
{
    int v = a ^ 0x55;
    int t = v & 0x7F;
    int magnitud = t < 16 ? t * 16 + 8 : ((t & 0x0F) * 16 + 264) << ((t >> 4) - 1);
    return static_cast<int16_t>((v & 0x80) ? magnitud : -magnitud);
}

int16_t ulaw_a_lineal(uint8_t u)
{
    int w = static_cast<uint8_t>(~u);
    // 0xCE, the code of 1000, gives w = 0x31: 140 << 3 = 1120, less the bias 988.
    int magnitud = ((w & 0x0F) * 8 + 132) << ((w >> 4) & 7);
    return static_cast<int16_t>((w & 0x80) ? 132 - magnitud : magnitud - 132);
}

TG722::TG722(bool muestras_8khz)
    : ocho(muestras_8khz),
      cod(g722_encode_init(nullptr, 64000, muestras_8khz ? G722_SAMPLE_RATE_8000 : 0)),
      dec(g722_decode_init(nullptr, 64000, muestras_8khz ? G722_SAMPLE_RATE_8000 : 0))
{
}

TG722::~TG722()
{
    if (cod)
        g722_encode_free(cod);
    if (dec)
        g722_decode_free(dec);
}

int TG722::codifica(const int16_t* pcm, int muestras, uint8_t* salida)
{
    return cod ? g722_encode(cod, salida, pcm, muestras) : 0;
}

int TG722::decodifica(const uint8_t* datos, int bytes, int16_t* pcm)
{
    return dec ? g722_decode(dec, pcm, datos, bytes) : 0;
}

TG729::TG729() : cod(initBcg729EncoderChannel(0)), dec(initBcg729DecoderChannel()) {}

TG729::~TG729()
{
    if (cod)
        closeBcg729EncoderChannel(cod);
    if (dec)
        closeBcg729DecoderChannel(dec);
}

void TG729::codifica(const int16_t* pcm, uint8_t* trama)
{
    // VAD is off, so a frame is always 10 bytes and the length is not needed.
    uint8_t longitud = 0;
    bcg729Encoder(cod, pcm, trama, &longitud);
}

void TG729::decodifica(const uint8_t* trama, bool borrado, int16_t* pcm)
{
    bcg729Decoder(dec, trama, G729_BYTES, borrado ? 1 : 0, 0, 0, pcm);
}
