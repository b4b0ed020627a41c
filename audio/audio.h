// The audio engine: the speech of up to three calls between the sound devices
// and RTP over UDP. Audio lines are numbered 1 to 3. Every function may be
// called from any thread; they serialise on the engine's lock.
#pragma once
#include "base/direcciones.h"

#include <cstdint>
#include <string>
#include <vector>

// Start results.
enum {
    ERROR_AUDIO_RECURSOS = -1, // no free line
    ERROR_AUDIO_CODEC = -2,    // a codec outside the table
    ERROR_AUDIO_RED = -3,      // the peer cannot be resolved, or no socket binds
    ERROR_AUDIO_SERVIDOR = -4, // never returned by the engine
    ERROR_AUDIO_ECO = -5,      // echo control or noise suppression cannot start
    ERROR_AUDIO_HARDWARE = -6, // never returned by the engine
    ERROR_AUDIO_ENTRADA = -7,  // the capture device cannot start
    ERROR_AUDIO_SALIDA = -8,   // the playback device cannot start
};

// Codec codes: 0 and 1 G.711 u-law, 8 G.711 A-law, 9 G.722, 18 G.729A with an
// RTP header, 19 G.729A frames alone, -99 taken from the first packet. Only
// the low byte counts, taken signed (157 is -99).
//
// ip: the peer's IPv4 address in network byte order, 0 for none (the line
// then only receives); puerto 0 sends to port 80. contador: received packets
// until the one check of the peer's address (0: never).
// Returns the line, 1 to 3, or an ERROR_AUDIO_* code. The devices open on
// the engine's own thread: a start that they have not answered within a few
// milliseconds returns the line, and a failure of theirs is then reported by
// audio_estado_dispositivos.
int audio_comienza(uint32_t ip, uint16_t puerto, uint16_t nuestro_puerto, int codec, int contador);
// Sets the line's working bit; returns the bit mask, -2 bad line, -1 line free.
int audio_selecciona(int l);
// Stops the line, and the devices with the last one (closed on the engine's
// thread, waited for a few milliseconds). 0, -2 bad line, -1 line free.
int audio_cierra(int l);
// 1, -2 bad line, -1 line free.
int poner_hold(int l);
int quitar_hold(int l); // also ends a mute
int poner_mute(int l);
int quitar_mute(int l); // also ends a hold
// Queues one digit ('0'-'9', '*', '#'), sent after those queued before it
// (each digit takes 240 ms): 1; -1 no line works, -3 DTMF_COLA digits
// already wait, -4 another character.
int mandar_dtmf(char c);

// Settings; each returns the value kept.
int cancelar_eco(int c);   // read when a line starts
int reducir_ruido(int r);  // read when a line starts
int usar_jitter(int j);    // below 480: 0 (off); below 960: 480; else 960
int subir_volumen(int v);  // playback gain in tenths
int seleccionar_audio_dev_in(int dev_in);   // list position, -100 the default device
int seleccionar_audio_dev_out(int dev_out);
int establecer_canales_in(int ncanales);    // 1 or 2
// Path of the capture ("in.dat") or playback ("out.dat") recording, empty for
// none: the number of characters kept, -1 when it was cut to 4,095.
int grabar_en_fichero_in(const char* fichero);
int grabar_en_fichero_out(const char* fichero);
int pasa_a_16KHz(); // 16000
int pasa_a_8KHz();  // 8000
// The rate the engine works at now: 16000 or 8000. It falls to 8000 by itself
// when the devices refuse 16 kHz, so the owner reads it here rather than
// remembering its own last switch.
int audio_frecuencia();

// Fills the device lists below; returns how many names were stored. Where
// no sound server answered, the engine's thread reads them again once one
// does (a phone started before the desktop's server), logging them as here.
int leer_audio_devs();
// Copies of the lists under the engine's lock; returns how many times they
// have been read, so that who keeps positions in them knows to map its
// devices again.
int audio_copia_listas(std::vector<std::string>& entradas, std::vector<std::string>& salidas);
int audio_listas_leidas();
// Has the engine's thread read the lists again (the settings page opens: a
// device plugged in since is listed) and waits for it a few milliseconds at
// most; true when they were read meanwhile.
bool audio_relee_listas();

constexpr int AUDIO_MAX_DEVS = 1024;
constexpr int AUDIO_TAM_DEV = 1024;
extern char audio_devs_in[AUDIO_MAX_DEVS][AUDIO_TAM_DEV];
extern char audio_devs_out[AUDIO_MAX_DEVS][AUDIO_TAM_DEV];
extern int num_audio_devs_in;
extern int num_audio_devs_out;

// --- Sound devices lost during a call ---------------------------------------
// A device whose recovery has failed for about 2 s (a headset unplugged), or
// that cannot mend (its sound server gone), is closed and reported here.
// While lines work, audio_revisa_dispositivos opens it again, at once and
// then every quarter of a second, on the device chosen or, when that one is
// gone, the default; the report goes when it is back. After the last line
// closes it stays until the next audio_comienza opens the devices again.
struct TEstadoDispositivo {
    bool perdido;               // false: working (or not open)
    char nombre[AUDIO_TAM_DEV]; // the device's name as listed; "default" for the system's
    char error[256];            // ALSA's text for the failure
};
struct TEstadoDispositivos {
    TEstadoDispositivo captura;
    TEstadoDispositivo reproduccion;
    // Starts whose devices failed after audio_comienza had returned (the
    // engine's thread still opening them), counted from the program's start,
    // and the last one's code (ERROR_AUDIO_*): the call goes on without sound.
    int arranques_fallidos;
    int error_arranque;
    // How many times the device lists have been read (audio_copia_listas).
    int listas_leidas;
};
TEstadoDispositivos audio_estado_dispositivos();
// Opens again what was lost, and moves a call on the default device to the
// chosen one once it is listed again. Returns how many devices came back or
// moved now. Waits for the devices, within their bounds: run by the engine's
// own thread, and by tests that drive it step by step.
int audio_revisa_dispositivos();
// Called often (the window's tick): wakes the engine's thread that runs
// audio_revisa_dispositivos, starting it the first time, and returns at once.
void audio_vigila_dispositivos();
