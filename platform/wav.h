// The WAV files the phone plays: RIFF/WAVE, PCM, 16-bit little-endian, mono,
// 8000 or 16000 Hz. Anything else is refused with the reason.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TWav {
    int hz = 0;
    std::vector<uint8_t> pcm; // the samples as the file holds them (16-bit LE), never empty once read
};

// The largest file Cargar reads: many minutes of 16 kHz, far more than any tone.
constexpr size_t kMaxBytesWav = 32u << 20;

// Reads the image of a whole file. True with wav filled; false with the
// reason in error (wav left empty) for a file that is not one of the above,
// is cut short, or whose chunks run past its end.
bool wav_lee(const uint8_t* datos, size_t n, TWav& wav, std::string& error);
