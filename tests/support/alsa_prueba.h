// A private ALSA configuration for one test binary, so that its tests run the
// real layer with no sound card and nothing of the developer's own: ALSA
// reads "~/.asoundrc" once, at its first call, so the environment points HOME
// at a folder of its own and makes that first call before any test runs. No
// sound server answers there, so the desktop's devices are ALSA's.
//
// Devices: "phone_test" (the default) plays into played.raw and captures from
// mic.raw through ALSA's file plugin; "no_card" fails to open, and
// "mic_missing" / "speaker_missing" pair it with a working other half;
// "tres_lineas" and "largo" are "null" devices with a three-line and a
// 1,200-byte description.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Registers the environment; call it from a namespace-scope initialiser.
bool alsa_prueba_instala();

// The folder of the configuration, played.raw and mic.raw.
const std::string& alsa_prueba_carpeta();
std::string alsa_prueba_reproducido(); // played.raw
std::string alsa_prueba_microfono();   // mic.raw

// Writes the same configuration into another folder (as its ".asoundrc",
// with played.raw and mic.raw there), for a child process whose HOME it is.
void alsa_prueba_escribe_configuracion(const std::string& carpeta);

// Writes mic.raw: the samples, then silence up to a total of minimo samples
// (past its end the file plugin repeats stale data).
void alsa_prueba_pon_microfono(const std::vector<int16_t>& muestras, size_t minimo = 16000 * 20);
