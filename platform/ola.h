// Wave-in and wave-out devices over ALSA, in the shape the audio engine was
// written for: open a device by name, queue buffers, one callback per buffer,
// reset, close, and the list of devices.
//
// Each open device has a thread of its own that owns its ALSA handle and runs
// every callback of that device, with no lock of the layer held: a callback
// may queue buffers again (anade_buffer, escribe) or give its device up
// (abandona). A callback must not call reinicia or cierra of its own device.
//
// No call waits for a device longer than about half a second, whatever the
// device does: one that does not answer in time (a sound server's plugin
// stuck inside ALSA) is left to its thread. The call then returns -ETIMEDOUT
// (cierra: 0), the device calls nothing back any more, the buffers it held
// are the caller's again, and its thread closes it if ALSA ever lets it go.
//
// A device that fails and cannot be recovered (a headset unplugged, a device
// taken away) keeps trying about once a period and says Fallo after every
// attempt that failed; its owner decides when to give it up, at once where
// the device says the failure cannot mend (sin_remedio).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct TBufferOla {
    uint8_t* datos;
    size_t longitud;       // bytes of datos; a whole number of sample frames
    size_t bytes_grabados; // capture: bytes filled when it comes back
    int indice;            // the owner's number for it
};

enum class MensajeOla { Abierto, Datos, Hecho, Cerrado, Fallo };

// Abierto, Cerrado and Fallo come with a null buffer.
using TLlamadaOla = std::function<void(MensajeOla, TBufferOla*)>;

// Functions return 0, or a negative errno-style code (ALSA's own codes).
class IOlaEntrada {
public:
    virtual ~IOlaEntrada() = default;
    // Opens a capture device for 16-bit samples at exactly hz; bytes_periodo
    // is the length of one buffer. Abierto comes before it returns.
    // -ETIMEDOUT: the device did not answer in time.
    virtual int abre(const std::string& nombre, int hz, int canales, size_t bytes_periodo, TLlamadaOla cb) = 0;
    // Queues a buffer; it comes back as Datos only when it is full, or with
    // 0 bytes at reinicia or cierra.
    virtual int anade_buffer(TBufferOla* b) = 0;
    // Starts capture. It waits for the device thread only while capture is
    // stopped, when no callback of the device can be running.
    virtual int empieza() = 0;
    // Stops capture and gives back every queued buffer with 0 bytes; no
    // callback runs once it has returned. Waits for the device thread, as
    // long as it answers.
    virtual int reinicia() = 0;
    // Gives back what is still queued, closes the device and sends Cerrado.
    virtual int cierra() = 0;
    // The code of the last failed recovery (negative), 0 while it works.
    // A device that never fails needs neither of these.
    virtual int error() { return 0; }
    // What the device holds between the microphone and the layer, in ms, as
    // of the last buffer; -1 when it cannot tell.
    virtual int retardo_ms() { return -1; }
    // True once the device knows its failure cannot mend by itself (a sound
    // server's connection or stream gone): its owner need not wait before
    // giving it up.
    virtual bool sin_remedio() { return false; }
    // Gives a failing device up; to be called from its Fallo callback. Once
    // that callback returns, the ALSA handle is closed, what is queued comes
    // back with 0 bytes, and new buffers are refused (-ENODEV); reinicia and
    // cierra still work.
    virtual void abandona() {}
};

class IOlaSalida {
public:
    virtual ~IOlaSalida() = default;
    virtual int abre(const std::string& nombre, int hz, int canales, size_t bytes_periodo, TLlamadaOla cb) = 0;
    // Queues a buffer for playing and returns at once; Hecho comes once it
    // has been played.
    virtual int escribe(TBufferOla* b) = 0;
    // Drops what is queued, each buffer coming back as Hecho; no callback
    // runs once it has returned. Waits for the device thread, as long as it
    // answers.
    virtual int reinicia() = 0;
    virtual int cierra() = 0;
    // As for capture; what is queued comes back as Hecho.
    virtual int error() { return 0; }
    // What the device holds between the layer and the loudspeaker, in ms:
    // what a buffer written now waits for before the device takes it (the
    // buffers written before it and, where the layer paces the device, the
    // rest of the period it holds the last one taken for), and what the
    // device had as of the last one taken; -1 when it cannot tell.
    virtual int retardo_ms() { return -1; }
    virtual bool sin_remedio() { return false; }
    virtual void abandona() {}
};

// ALSA's text for an error code of this layer.
const char* ola_texto_error(int err);

struct TDispositivoOla {
    std::string nombre;      // text to show: never empty, at most 1,023 bytes of UTF-8
    std::string nombre_alsa; // what abre takes (ALSA's or the server's name)
};

// The ALSA PCM devices of one direction, in the order ALSA hints give them.
std::vector<TDispositivoOla> ola_lista_dispositivos(bool entrada);

// ALSA's "null" device and its file plugin do not keep time: a read or write
// returns at once. Automatico sleeps to the next period's deadline only after
// a period that did not have to wait for the device (so a real card is never
// held back); Forzado always does. Applies to devices opened afterwards.
enum class RitmoOla { Automatico, Forzado };
void ola_pon_ritmo(RitmoOla ritmo);

// Told on the device thread of each playback buffer the moment ALSA has
// taken the whole of it, before the period's pacing: the benchmarks time the
// receive path up to the device with it. Null: nobody is told.
using TAvisoEscrito = void (*)(const TBufferOla* b);
void ola_pon_aviso_escrito(TAvisoEscrito aviso);

// The clock the layer paces its devices by and tells their delay with, in
// ns: CLOCK_MONOTONIC unless a test sets its own, so that the pacing can be
// driven to chosen instants. duerme_hasta_ns returns once the clock has
// reached its argument. Null puts the monotonic clock back; the clock must
// outlive the devices that use it.
struct TRelojOla {
    int64_t (*ahora_ns)();
    void (*duerme_hasta_ns)(int64_t ns);
};
void ola_pon_reloj(const TRelojOla* reloj);

// Where the layer's and ALSA's error lines go; each line starts with "\n".
// Null: standard error.
using TRegistroOla = void (*)(const char* linea);
void ola_pon_registro(TRegistroOla registro);

class TDispositivoAlsa;

class TOlaEntradaAlsa final : public IOlaEntrada {
public:
    TOlaEntradaAlsa();
    ~TOlaEntradaAlsa() override;
    int abre(const std::string& nombre, int hz, int canales, size_t bytes_periodo, TLlamadaOla cb) override;
    int anade_buffer(TBufferOla* b) override;
    int empieza() override;
    int reinicia() override;
    int cierra() override;
    int error() override;
    int retardo_ms() override;
    void abandona() override;

private:
    std::shared_ptr<TDispositivoAlsa> d; // shared with the device's thread
};

class TOlaSalidaAlsa final : public IOlaSalida {
public:
    TOlaSalidaAlsa();
    ~TOlaSalidaAlsa() override;
    int abre(const std::string& nombre, int hz, int canales, size_t bytes_periodo, TLlamadaOla cb) override;
    int escribe(TBufferOla* b) override;
    int reinicia() override;
    int cierra() override;
    int error() override;
    int retardo_ms() override;
    void abandona() override;

private:
    std::shared_ptr<TDispositivoAlsa> d; // shared with the device's thread
};

// What the audio engine opens its devices through.
class IFabricaOlas {
public:
    virtual ~IFabricaOlas() = default;
    virtual std::unique_ptr<IOlaEntrada> crea_entrada() = 0;
    virtual std::unique_ptr<IOlaSalida> crea_salida() = 0;
    virtual std::vector<TDispositivoOla> lista_dispositivos(bool entrada) = 0;
    // True while a sound server that was there is away or does not answer,
    // as when it restarts: a device that fails to open now may open in a
    // moment.
    virtual bool servidor_reciente() { return false; }
    // True when a sound server answers now, so that the lists are its own.
    // Waits for it within the layer's bound.
    virtual bool servidor_contesta() { return false; }
};

class TFabricaOlasAlsa final : public IFabricaOlas {
public:
    std::unique_ptr<IOlaEntrada> crea_entrada() override;
    std::unique_ptr<IOlaSalida> crea_salida() override;
    std::vector<TDispositivoOla> lista_dispositivos(bool entrada) override;
};

// The factory in force: the desktop's (platform/ola_pulso.h: the sound
// server's devices where one answers, else ALSA's) unless a test or
// benchmark has set another.
IFabricaOlas& ola_fabrica();
// nullptr puts the desktop's back. The factory must outlive its use.
void ola_pon_fabrica(IFabricaOlas* fabrica);
