// The audio engine's state, shared by its interface and its cycle (the
// capture callback). Everything here is guarded by audio_cerrojo() unless
// said otherwise.
#pragma once
#include "audio/audio.h"
#include "audio/codecs.h"
#include "audio/eco.h"
#include "base/busqueda_nombre.h"
#include "platform/ola.h"

#include <samplerate.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

constexpr int AUDIO_LINEAS = 3;
constexpr int AUDIO_BUFFERS = 10;       // per device
constexpr int AUDIO_TAM_BUFFER = 1024;  // bytes of one device buffer
constexpr int AUDIO_DEV_DEFECTO = -100; // the system's default device
constexpr int AUDIO_TAM_RUTA = 4096;
// The delay the echo control is told when the devices cannot tell theirs,
// and the most it is told.
constexpr int AUDIO_RETARDO_ECO_MS = 10;
constexpr int AUDIO_RETARDO_ECO_MAX_MS = 500;
constexpr int CODEC_DETECTAR = -99;
constexpr uint8_t DTMF_NINGUNO = 255;
constexpr int DTMF_TONOS = 16;               // 0-9, '*', '#', A-D
constexpr int DTMF_MUESTRAS_8K = 1200;       // 150 ms
constexpr int DTMF_MUESTRAS_16K = 2400;
// Digits typed while one is being sent wait their turn, this many at most.
constexpr int DTMF_COLA = 32;
// The largest output of one received datagram: a G.722 payload of 544 bytes
// decodes to 1,088 samples at 16 kHz; a 50 ms tone chunk at 16 kHz is less.
constexpr int AUDIO_TAM_RECEPCION = 2176;
// Without a jitter buffer the delay is held to two frames; what arrived while
// the engine ran late stays until the cycles it owes have played it. Those
// are at most the capture ring the devices keep (four periods).
constexpr int AUDIO_TRAMAS_RETARDO = 2;
constexpr int AUDIO_CICLOS_ATRASO = 4;
// Decoded samples waiting when there is no jitter buffer, in frames of a
// G.722 line at 16 kHz at most.
constexpr int AUDIO_COLA_VOZ = 480 * (AUDIO_TRAMAS_RETARDO + AUDIO_CICLOS_ATRASO);
// A cycle this long after the one before comes after the engine stood
// still (a stall of the capture, of the machine).
constexpr int AUDIO_MS_PARON = 60;
// Cycles (a second) after which a cycle that found nothing no longer waits
// for its packet.
constexpr int AUDIO_CICLOS_PAGO = 33;
// The readings of a depth (the playback device's, a line's queue) whose
// median is its depth before a stall or a burst of late cycles.
constexpr int AUDIO_LECTURAS_SALIDA = 15;
// A cycle this close to a frame after the one before keeps the capture's
// pace; after this many such cycles in a row a burst of late or bunched
// cycles is over, and what it left in the queues can be told.
constexpr int AUDIO_MS_RITMO = 5;
constexpr int AUDIO_CICLOS_TRAS_RACHA = AUDIO_CICLOS_ATRASO + 1;
// Cycles (a second) the devices' delay must stay more than a frame away from
// what the echo control was told before it is told the new one: every change
// moves the echo control's pairing of far and near audio.
constexpr int AUDIO_CICLOS_RETARDO_ECO = 33;

// The last readings of a depth taken in undisturbed cycles.
struct TLecturas {
    int v[AUDIO_LECTURAS_SALIDA] = {};
    int n = 0; // kept, up to AUDIO_LECTURAS_SALIDA
    int pos = 0;
    void anota(int lectura);
    int mediana() const; // -1: none kept
};

struct TBorraSrc {
    void operator()(SRC_STATE* s) const { src_delete(s); }
};
using TConversor = std::unique_ptr<SRC_STATE, TBorraSrc>;

struct TLineaAudio {
    uint8_t en_uso = 0;
    uint32_t ip = 0; // network byte order; 0: no peer address
    uint16_t puerto = 0;
    uint16_t nuestro_puerto = 0;
    int codec = 0;
    uint8_t paquete[1024] = {}; // RTP header, then the payload
    uint8_t recibido[1024] = {};
    uint16_t secuencia = 0;
    uint32_t marca_tiempo = 0;
    uint32_t inicio_dtmf = 0;
    sockaddr_storage direccion_remota = {};
    int tamano_direccion = 0;
    int version_ip = 0;
    int zocalo = -1;
    uint8_t estado = 0; // 0 talking, 1 hold, 2 mute
    std::unique_ptr<TG729> g729; // encoder and decoder, for codecs 18 and 19
    std::unique_ptr<TG722> g722; // encoder and decoder, for codec 9
    int i = 0;
    int g729_iniciado = 0;
    int ptime = 30;
    int contador = 0;
    uint8_t ultimo_dtmf = DTMF_NINGUNO;
    int pos_tono = 0;
    uint8_t buffer_jitter[16000] = {};
    int buenos = 0;
    int jbase = 90;
    int lleno = 0;
    uint8_t rellenando = 1;
    // Without a jitter buffer: what arrived and is still to be played, at the
    // decoder's rate, the cycles in a row that found it empty, and those in a
    // row that left more than the delay allows.
    int16_t cola_voz[AUDIO_COLA_VOZ] = {};
    int en_cola_voz = 0;
    int ciclos_sin_voz = 0;
    int ciclos_sobre_retardo = 0;
    // What the line's cycles read, in frames, for the delay after a stall:
    // the part of a frame read so far; the cycles that found nothing and
    // whose packets may still come (a peer that follows our clock answers
    // late), and for how many cycles none came; the depth waiting that such
    // late packets make; and what came
    // in a stall beyond those, the backlog the line may shed.
    int llegado_resto = 0;
    int debidas = 0;
    int ciclos_sin_pago = 0;
    int avaladas = 0;
    int exceso = 0;
    // The whole frames (of the queue, or of the jitter buffer) left after
    // each undisturbed cycle, those left before the last burst of late
    // cycles, and the least left since it settled.
    TLecturas lecturas_cola;
    int hondura_cola = 0;
    int minima_cola = -1;
    // The line's own rate converters: a converter keeps the history of the
    // audio it was fed, so sharing one between lines mixes their sound.
    TConversor src_st_in;  // 8 kHz received audio to 16 kHz
    TConversor src_st_out; // 16 kHz audio to send to 8 kHz
    // The look-up of the media host by its name, for a line without a peer
    // address, while it goes on.
    std::shared_ptr<TBusquedaNombre> busqueda_medios;
};

extern TLineaAudio cl[AUDIO_LINEAS + 1]; // element 0 belongs to no line
extern int trabajando;                   // bit l-1 set while line l works

struct TAjustesAudio {
    int frecuencia = 16000; // engine rate: capture, playback, mixing, echo and noise control
    int nFrames_in = 16000;
    int nFrames_out = 16000;
    int bytes_trama = 960; // one 30 ms mono frame; the length of every device buffer
    int muestras_10ms = 160;
    int dev_in = AUDIO_DEV_DEFECTO;
    int dev_out = AUDIO_DEV_DEFECTO;
    // The text of the device picked, as the lists last read held it: the
    // devices open by it, wherever the server lists it by then. Empty: by
    // position alone.
    char texto_dev_in[AUDIO_TAM_DEV] = "";
    char texto_dev_out[AUDIO_TAM_DEV] = "";
    int eco = 1;
    int ruido = 1;
    int jitter = 960; // 0: no jitter buffer; else its most units of 16 bytes
    int volumen = 20; // tenths
    int canales_in = 2;
    char fichero_in[AUDIO_TAM_RUTA] = "";
    char fichero_out[AUDIO_TAM_RUTA] = "";
};
extern TAjustesAudio ajustes_audio;

// One frame's length in ms.
inline int audio_trama_ms()
{
    return ajustes_audio.bytes_trama / 2 * 1000 / ajustes_audio.frecuencia;
}

struct TMotorAudio {
    std::unique_ptr<IOlaEntrada> entrada;
    std::unique_ptr<IOlaSalida> salida;
    TBufferOla buffers_in[AUDIO_BUFFERS] = {};
    TBufferOla buffers_out[AUDIO_BUFFERS] = {};
    uint8_t datos_in[AUDIO_BUFFERS][AUDIO_TAM_BUFFER] = {};
    uint8_t datos_out[AUDIO_BUFFERS][AUDIO_TAM_BUFFER] = {};
    // Set when a buffer goes to the playback device; cleared by
    // OlaOutCallback, which takes no lock.
    std::atomic<bool> ocupado_out[AUDIO_BUFFERS] = {};
    uint8_t trama_captura[AUDIO_TAM_BUFFER] = {}; // gathers one mono frame
    int bytes_captura = 0;
    int16_t decodificado[AUDIO_LINEAS + 1][1024] = {}; // each line's received audio of the last cycle
    int16_t ultimo_reproducido[2048] = {}; // the echo control's far end of the next cycle
    FILE* f_in = nullptr;  // capture recording
    FILE* f_out = nullptr; // playback recording
    std::unique_ptr<TProcesadorVoz> procesador; // echo and noise control, shared by the lines
    uint8_t dtmf_pendiente = DTMF_NINGUNO;      // event code being sent
    int cuenta_dtmf = 0;
    uint8_t cola_dtmf[DTMF_COLA] = {};           // the event codes waiting, oldest first
    int en_cola_dtmf = 0;
    int llamadas_16_a_8 = 0;
    int llamadas_8_a_16 = 0;
    int mensajes_in = 0;      // capture data messages, 0 to 31,999, for the trace
    int mitad_estereo = 0;    // 1 while the first half of a stereo frame is stored
    char traza_rtp[1024] = {}; // "*%d " per read, logged every 40th
    int llamadas_rtp = 0;
    // The playback delay after a stall: when the last cycle ran (reloj_ms;
    // 0 before the first), the cycles since the last stall (counted up to
    // one past those it owes; the devices' start is none), what the playback
    // device held before the frame of each of the last undisturbed cycles, the
    // depth it held before the stall (their median; -1: not known), and how
    // many frames it may still shed to get back to it.
    int64_t ultimo_ciclo_ms = 0;
    int ciclos_tras_paron = 0;
    int64_t paron_ms = 0; // when the last stall's cycle ran
    int debidos = 0;      // cycles since it that ran ahead of the time
    TLecturas lecturas_salida;
    int hondura_salida_ms = -1;
    int por_quitar_salida = 0;
    // Bursts of late or bunched cycles, none of them a stall: how far the
    // cycles have moved from the capture's periods since they last kept its
    // pace, whether a burst is being followed and for how many cycles in a
    // row they have kept the pace since, the least the playback device held
    // meanwhile, and whether what is shed now is a burst's (for the log).
    int64_t desfase_ms = 0;
    bool en_racha = false;
    int ciclos_quietos = 0;
    int minima_salida_ms = -1;
    bool quita_racha = false;
    // The devices' delay told to the echo control (-1: none told yet), and
    // the cycles in a row the devices have held more than a frame away from it.
    int retardo_eco_ms = -1;
    int ciclos_retardo_movido = 0;
    // The names of the open devices, and what a lost one left for the window.
    std::string nombre_in, nombre_out;
    TEstadoDispositivos estado_dispositivos = {};
    // Set at a device's first failed recovery, cleared by its next buffer
    // (without the lock: the playback callback takes none); since when, in
    // reloj_ms.
    std::atomic<bool> fallando_in{false}, fallando_out{false};
    int64_t fallo_in_desde = 0, fallo_out_desde = 0;
    // A lost device is opened again from these times on (reloj_ms); its
    // failed attempt is logged once.
    int64_t reabrir_in_ms = 0, reabrir_out_ms = 0;
    bool reapertura_avisada_in = false, reapertura_avisada_out = false;
    // A call on the default device looks for the chosen one from these times on.
    int64_t buscar_in_ms = 0, buscar_out_ms = 0;
    // Counts the starts that open the devices: what was opened for an earlier
    // start is not put in place for a later one.
    int generacion = 0;
    // The start whose devices the engine's thread is to open, until it has
    // dealt with them (its generacion; 0: none), whether audio_comienza
    // still waits for them, and their result once they are in place or have
    // failed.
    int arranque_pendiente = 0;
    bool arranque_esperado = false;
    bool arranque_hecho = false;
    int arranque_resultado = 0;
    // Starts that failed once audio_comienza had returned, and the last code.
    int arranques_fallidos = 0;
    int error_arranque = 0;
};
extern TMotorAudio motor_audio;

// The engine lock. The cycle holds it for a whole capture buffer; nothing
// holds it while the devices are reset or closed.
std::mutex& audio_cerrojo();

// Told when the engine's thread has dealt with a start's devices, or has
// read the device lists again when asked.
std::condition_variable& audio_aviso_arranque();

// Starts and stops run one at a time: a stop resets and closes the devices
// with the engine lock released, and no start may reopen them meanwhile.
std::mutex& cerrojo_arranque();

// The engine rate, and the frame lengths that follow from it.
void fija_frecuencia(int hz);

// The devices, for a line's start and stop.
// ALSA's error lines go to our log from the first use of the devices.
void prepara_registro();
// A start's devices, on the engine's thread: asks it to open them for the
// start of generation m.generacion, which is then pending. It opens both,
// falling back once from 16 to 8 kHz, and puts them in place while that start
// is still under way (0, -7, -8, or a failure of audio_prepara_arranque).
void audio_pide_arranque();
// With the lock held, once a start's devices are in place: what the start
// makes for the rate they opened at (echo and noise control, the lines'
// codecs). 0, or the start's error.
int audio_prepara_arranque();
// Closes what a stop took from the engine on the engine's thread, after what
// it was asked before; waits for it no longer than
// audio_espera_dispositivos_ms. Never with the lock.
void audio_pide_cierre(std::unique_ptr<IOlaEntrada> entrada, std::unique_ptr<IOlaSalida> salida);
// How long a start or a stop waits for the engine's thread to deal with its
// devices before it returns (and the settings page for the lists): a few milliseconds, so that the window's thread,
// which starts and stops calls, never waits on a sound server. Tests that
// drive the engine step by step wait longer.
constexpr int AUDIO_MS_ESPERA_DISPOSITIVOS = 5;
int audio_espera_dispositivos_ms();
void audio_pon_espera_dispositivos_ms(int ms);
// Queues the capture buffers and readies the playback ones. 0 or -7.
int prepara_buffers();
// Closes and frees both (either may be null). With the engine lock held
// only for devices that never started: no callback can be waiting on it.
void cierra_y_suelta(std::unique_ptr<IOlaEntrada>& entrada, std::unique_ptr<IOlaSalida>& salida);
// Resets capture first: once it has returned no cycle runs, so no more
// playback writes come. Then playback, and both close. Never with the lock.
void cierra_dispositivos(std::unique_ptr<IOlaEntrada> entrada, std::unique_ptr<IOlaSalida> salida);

// The RTP payload type of a codec code (code 1 sends 0).
uint8_t audio_tipo_carga(int codec);

// The line's rate converters (called with the lock held). inicializa: 1, or
// -1 when one cannot be made. The conversions run only at 16 kHz: the first
// 480 samples become 240 in place (16_a_8), or the first 240 become 480
// (8_a_16); len is the frame's length in bytes. They return 1 when they
// converted, 0 when the frame stays as it was.
int inicializa_conversor_frec(int l);
int finaliza_conversor_frec(int l);
int convierte_16_a_8(int l, int16_t* frame, int len);
int convierte_8_a_16(int l, int16_t* frame, int len);

// The line's codec states, made at its start or once its codec is detected
// (the log names which). -1 when one cannot be made.
int audio_crea_codecs(int l, bool detectado);

// Tone of a DTMF event (0-15) at 8 kHz (1,200 samples) or 16 kHz (2,400).
const int16_t* audio_tono_dtmf(int evento, bool a_16khz);

// With the lock held: a line whose media host's look-up has ended takes
// its address.
void audio_toma_servidor_medios(int l);

// The two halves of a cycle, with the lock held. The send half takes the
// gathered capture frame and sends each line's datagram; the receive half
// reads, decodes and mixes the lines, and queues the frame for playback.
void audio_envia(const int16_t* trama);
void audio_recibe_y_reproduce();

// Reads line l's socket up to its first datagram that decodes, and writes
// its PCM (or a tone chunk) to out, no more than capacidad bytes. Returns the
// bytes written; 0 when nothing waiting decodes.
int recibe_rtp(int l, int16_t* out, int capacidad);
// Moves what waits on line l's socket into its jitter buffer and hands out
// unidades * 16 bytes when it can. 1 normal, 2 just filled, -1 underrun;
// out_len: the bytes handed out.
int lee_jitter(int l, uint8_t* out, int* out_len, int unidades);

// A failed recovery of the capture (entrada) or playback device, on its
// thread: once they have failed for AUDIO_MS_PERDIDO, or at once where the
// device says it cannot mend, the device is given up, logged and reported
// lost.
constexpr int64_t AUDIO_MS_PERDIDO = 2000;
// While lines work, a lost device is opened again at once, then this often
// (a window's tick): a sound server back from a restart is heard within a
// few ticks, and one still away costs a refused connection a tick.
constexpr int64_t AUDIO_MS_REABRIR = 250;
void audio_fallo_dispositivo(bool entrada);
// How often a call on the default device looks for the chosen one to appear.
constexpr int64_t AUDIO_MS_BUSCAR = 1000;

// The devices' callbacks.
void OlaInCallback(MensajeOla mensaje, TBufferOla* b);
void OlaOutCallback(MensajeOla mensaje, TBufferOla* b);
