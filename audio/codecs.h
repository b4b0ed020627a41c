// The speech coders of the audio engine: G.711 (ITU-T), G.722 at 64 kbit/s
// over spandsp and G.729 Annex A over bcg729.
#pragma once
#include <cstdint>

// ITU-T G.711, one sample to one byte and back.
uint8_t lineal_a_alaw(int16_t s);
uint8_t lineal_a_ulaw(int16_t s);
int16_t alaw_a_lineal(uint8_t a);
int16_t ulaw_a_lineal(uint8_t u);

struct g722_encode_state_s;
struct g722_decode_state_s;

// One line's G.722 encoder and decoder. At 16 kHz two samples make one byte;
// with the 8 kHz option one sample makes one byte.
class TG722 {
public:
    explicit TG722(bool muestras_8khz);
    ~TG722();
    TG722(const TG722&) = delete;
    TG722& operator=(const TG722&) = delete;

    bool valido() const { return cod && dec; }
    bool a_8khz() const { return ocho; }
    // Returns the bytes written.
    int codifica(const int16_t* pcm, int muestras, uint8_t* salida);
    // Returns the samples written: 2 per byte at 16 kHz, 1 with the option.
    int decodifica(const uint8_t* datos, int bytes, int16_t* pcm);

private:
    bool ocho;
    g722_encode_state_s* cod;
    g722_decode_state_s* dec;
};

struct bcg729EncoderChannelContextStruct_struct;
struct bcg729DecoderChannelContextStruct_struct;

constexpr int G729_MUESTRAS = 80; // 10 ms at 8 kHz
constexpr int G729_BYTES = 10;

// One line's G.729 Annex A encoder and decoder, one 10 ms frame at a time.
class TG729 {
public:
    TG729();
    ~TG729();
    TG729(const TG729&) = delete;
    TG729& operator=(const TG729&) = delete;

    bool valido() const { return cod && dec; }
    void codifica(const int16_t* pcm, uint8_t* trama);
    // borrado: the frame is decoded as a frame erasure.
    void decodifica(const uint8_t* trama, bool borrado, int16_t* pcm);

private:
    bcg729EncoderChannelContextStruct_struct* cod;
    bcg729DecoderChannelContextStruct_struct* dec;
};
