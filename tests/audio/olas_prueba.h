// Wave devices for the engine's tests and benchmarks, set in place of ALSA
// with ola_pon_fabrica.
//
// TFabricaOlasFalsa: devices with no ALSA and no thread of their own, driven
// by the test. entrega() fills the oldest queued capture buffer and runs the
// engine's callback on the calling thread, as one device period would; the
// playback device keeps what it is given and says Hecho at once (or at
// reproduce()), or, given a period, plays on the program's clock (reloj_ms)
// as the layer paces a device: a buffer written to a device with nothing in
// hand is taken at once and held for a period, those written meanwhile wait
// their turn, and what it says it holds is what a buffer written now waits
// for. Opens can be made to fail, by rate or by direction, and an
// open device can fail as a device taken away does (falla()).
//
// TFabricaOlasEspia: the real ALSA devices, watched: it counts the full
// capture buffers and when they came, and any callback that comes after a
// device has been reset or closed. Its playback list may be the test's own.
#pragma once
#include "platform/ola.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class TFabricaOlasFalsa;

class TOlaEntradaFalsa final : public IOlaEntrada {
public:
    explicit TOlaEntradaFalsa(TFabricaOlasFalsa& f) : fabrica(f) {}
    ~TOlaEntradaFalsa() override;
    int abre(const std::string& nombre, int hz, int canales, size_t bytes_periodo, TLlamadaOla cb) override;
    int anade_buffer(TBufferOla* b) override;
    int empieza() override;
    int reinicia() override;
    int cierra() override;
    int error() override;
    bool sin_remedio() override;
    void abandona() override;

    // One failed recovery with code err, as ALSA's layer reports it (or, with
    // sin_remedio, as a device whose sound server has gone): Fallo goes to
    // the callback, and when the callback gives the device up, what is
    // queued comes back with 0 bytes and the device takes no more buffers.
    // False when the device is not open or is given up already.
    bool falla(int err, bool sin_remedio = false);
    bool perdida();

    // One period of capture: the oldest queued buffer gets these bytes (the
    // rest of it zero) and comes back full. False when capture is stopped or
    // no buffer is queued.
    bool entrega(const void* datos, size_t bytes);
    bool entrega_silencio() { return entrega(nullptr, 0); }
    size_t en_cola();

    std::string nombre;
    int hz = 0, canales = 0;
    size_t bytes_periodo = 0;

private:
    TFabricaOlasFalsa& fabrica;
    std::mutex m;
    std::vector<TBufferOla*> cola;
    TLlamadaOla cb;
    bool abierta = false, corriendo = false;
    int ultimo_error = 0;
    bool no_remedia = false;
    bool abandonar = false, abandonada = false;
};

class TOlaSalidaFalsa final : public IOlaSalida {
public:
    explicit TOlaSalidaFalsa(TFabricaOlasFalsa& f) : fabrica(f) {}
    ~TOlaSalidaFalsa() override;
    int abre(const std::string& nombre, int hz, int canales, size_t bytes_periodo, TLlamadaOla cb) override;
    int escribe(TBufferOla* b) override;
    int reinicia() override;
    int cierra() override;
    int error() override;
    bool sin_remedio() override;
    void abandona() override;

    // As for capture; what is waiting comes back as Hecho.
    bool falla(int err, bool sin_remedio = false);
    bool perdida();

    // Unpaced: what the factory says the device holds before its
    // loudspeaker. Paced: what a buffer written now waits for, plus that.
    int retardo_ms() override;

    // Paced: each buffer taken, when (reloj_ms) and its first sample.
    struct TToma {
        int64_t ms;
        int16_t muestra;
    };
    std::vector<TToma> tomas();

    // Says Hecho for every buffer written and not yet played.
    void reproduce();
    // Everything written, in order.
    std::vector<uint8_t> reproducido();

    std::string nombre;
    int hz = 0, canales = 0;
    size_t bytes_periodo = 0;

private:
    TFabricaOlasFalsa& fabrica;
    std::mutex m;
    std::vector<TBufferOla*> pendientes;
    std::vector<uint8_t> escrito;
    TLlamadaOla cb;
    // Paced: the buffer held, until when, and those waiting behind it.
    TBufferOla* sostenido = nullptr;
    int64_t hasta_ms = 0;
    bool empezada = false;
    std::deque<TBufferOla*> en_espera;
    std::vector<TToma> tomados;
    void toma(TBufferOla* b, int64_t ms);
    // Moves the pacing on to now; returns the buffers played meanwhile.
    std::vector<TBufferOla*> avanza(int64_t ahora);
    bool abierta = false;
    int ultimo_error = 0;
    bool no_remedia = false;
    bool abandonar = false, abandonada = false;
};

class TFabricaOlasFalsa final : public IFabricaOlas {
public:
    std::unique_ptr<IOlaEntrada> crea_entrada() override;
    std::unique_ptr<IOlaSalida> crea_salida() override;
    std::vector<TDispositivoOla> lista_dispositivos(bool entrada) override;

    // Set before the engine opens its devices.
    std::set<int> hz_rechazadas;         // opens at these rates fail with -EINVAL
    bool falla_entrada = false;          // every capture open fails with -ENODEV
    bool falla_salida = false;           // every playback open fails with -ENODEV
    bool falla_empieza = false;          // starting capture fails with -EIO
    // Every open fails as ALSA's open of a device it does not have, through
    // the real layer: ALSA says why in a line of its own, as it does for a
    // default whose card or sound server is gone.
    bool falla_por_alsa = false;
    std::set<std::string> ausentes;      // opens of these names fail with -ENOENT, as of a device gone
    bool hecho_inmediato = true;         // false: Hecho waits for reproduce()
    int retardo_salida_ms = -1;          // what playback says it holds; -1: it cannot tell
    int periodo_salida_ms = 0;           // paced playback: its period; 0: not paced
    int arranque_salida_ms = 0;          // paced: the first buffer is taken this long after it is written
    // Opens tried meanwhile wait until suelta() (10 s at most), as those of
    // a sound server that does not answer yet.
    void retiene();
    void suelta();
    std::vector<TDispositivoOla> dispositivos_entrada{{"Falsa", "falsa"}};
    std::vector<TDispositivoOla> dispositivos_salida{{"Falsa", "falsa"}};

    // The devices open now (null when none), and every open tried, as
    // "entrada <name> <hz> <channels>" or "salida ...".
    TOlaEntradaFalsa* entrada();
    TOlaSalidaFalsa* salida();
    std::vector<std::string> aperturas();

private:
    friend class TOlaEntradaFalsa;
    friend class TOlaSalidaFalsa;
    void anota(const std::string& apertura);
    std::mutex m;
    TOlaEntradaFalsa* entrada_abierta = nullptr;
    TOlaSalidaFalsa* salida_abierta = nullptr;
    std::vector<std::string> intentos;
    std::condition_variable soltadas;
    bool retenidas = false;
};

class TFabricaOlasEspia final : public IFabricaOlas {
public:
    std::unique_ptr<IOlaEntrada> crea_entrada() override;
    std::unique_ptr<IOlaSalida> crea_salida() override;
    std::vector<TDispositivoOla> lista_dispositivos(bool entrada) override;

    std::atomic<int> buffers_llenos{0};  // capture buffers come back with data
    std::atomic<int> tras_parar{0};      // callbacks after a reset or close returned
    std::atomic<int> abiertos{0};        // devices open now
    std::vector<std::chrono::steady_clock::time_point> llegadas();
    // Set before the engine opens its devices: listed in place of ALSA's
    // playback devices when not empty; what opens when the engine asks for
    // the system's default, when not empty.
    std::vector<TDispositivoOla> dispositivos_salida;
    std::string defecto_entrada, defecto_salida;
    std::string nombre_real(const std::string& nombre, bool entrada) const;

private:
    friend class TVigia;
    void anota_llegada();
    std::mutex m;
    std::vector<std::chrono::steady_clock::time_point> tiempos;
};
