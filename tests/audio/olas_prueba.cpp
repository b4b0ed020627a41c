/*
 * Imitates the layer's capture and playback devices in memory, and wraps the real ones to count
 * what their callbacks bring. A fake open is recorded by the factory, which may hold it; then the
 * forced failures are tried, the device becomes the factory's current one and the callback hears
 * Abierto. Buffers go in through anade_buffer or escribe and come back through the callback, on
 * the thread of the call that released them. Fake devices change their state under their own mutex
 * and run the callback after letting it go, so the callback can call the device again.
 */
#include "tests/audio/olas_prueba.h"

#include "base/reloj.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

// --- Fake devices -------------------------------------------------------------

namespace {

// A device the tests' ALSA setup does not have: ALSA says so in a line of
// its own at every open ("Unknown PCM"), as of a default whose card is gone.
const char kSinTarjeta[] = "sin_tarjeta";

} // namespace

// A device destroyed while open still goes through cierra: its buffers come back and Cerrado is
// called from here, so whatever the callback uses has to outlive the device.
TOlaEntradaFalsa::~TOlaEntradaFalsa()
{
    if (abierta)
        cierra();
}

// The attempt is noted before any check, so aperturas() lists failed opens too. When several
// failures are set the first one tested wins: falla_entrada with a rejected rate gives -ENODEV,
// not -EINVAL. Opening an open device gives -EBUSY and leaves its name, rate and callback as they
// were.
int TOlaEntradaFalsa::abre(const std::string& n, int h, int c, size_t bytes, TLlamadaOla llamada)
{
    fabrica.anota("entrada " + n + " " + std::to_string(h) + " " + std::to_string(c));
    if (fabrica.falla_por_alsa)
        return TOlaEntradaAlsa().abre(kSinTarjeta, h, c, bytes, llamada);
    if (fabrica.falla_entrada)
        return -ENODEV;
    if (fabrica.ausentes.count(n))
        return -ENOENT;
    if (fabrica.hz_rechazadas.count(h))
        return -EINVAL;
    {
        std::lock_guard<std::mutex> lk(m);
        if (abierta)
            return -EBUSY;
        nombre = n;
        hz = h;
        canales = c;
        bytes_periodo = bytes;
        cb = std::move(llamada);
        abierta = true;
        corriendo = false;
    }
    {
        std::lock_guard<std::mutex> lk(fabrica.m);
        fabrica.entrada_abierta = this;
    }
    // Comes last, once the device is open and entrada() finds it, so the callback can already
    // queue buffers. entrega still refuses until empieza is called.
    cb(MensajeOla::Abierto, nullptr);
    return 0;
}

// Accepted before empieza as well. Only the pointer is kept, so the buffer must live until Datos
// brings it back.
int TOlaEntradaFalsa::anade_buffer(TBufferOla* b)
{
    std::lock_guard<std::mutex> lk(m);
    if (!abierta)
        return -EBADFD;
    if (abandonada)
        return -ENODEV;
    cola.push_back(b);
    return 0;
}

int TOlaEntradaFalsa::empieza()
{
    std::lock_guard<std::mutex> lk(m);
    if (!abierta)
        return -EBADFD;
    if (fabrica.falla_empieza)
        return -EIO;
    if (abandonada)
        return -ENODEV;
    corriendo = true;
    return 0;
}

int TOlaEntradaFalsa::error()
{
    std::lock_guard<std::mutex> lk(m);
    return ultimo_error;
}

bool TOlaEntradaFalsa::sin_remedio()
{
    std::lock_guard<std::mutex> lk(m);
    return no_remedia;
}

// Only leaves a mark, which falla reads once Fallo has returned; the device is given up there, not
// here.
void TOlaEntradaFalsa::abandona()
{
    std::lock_guard<std::mutex> lk(m);
    abandonar = true;
}

bool TOlaEntradaFalsa::falla(int err, bool sin_remedio)
{
    {
        std::lock_guard<std::mutex> lk(m);
        if (!abierta || abandonada)
            return false;
        // Stored before Fallo goes out, so the callback can ask error() and sin_remedio() what
        // happened.
        ultimo_error = err;
        no_remedia = sin_remedio;
    }
    cb(MensajeOla::Fallo, nullptr);
    std::vector<TBufferOla*> devueltos;
    {
        std::lock_guard<std::mutex> lk(m);
        // Asked after the callback, which may have called abandona(). If nobody did, the device
        // goes on with its queue untouched and can fail again later.
        if (!abandonar)
            return true;
        // Set before the buffers go back: a callback that tries to queue one again gets -ENODEV.
        abandonada = true;
        corriendo = false;
        devueltos.swap(cola);
    }
    for (TBufferOla* b : devueltos) {
        b->bytes_grabados = 0;
        cb(MensajeOla::Datos, b);
    }
    return true;
}

bool TOlaEntradaFalsa::perdida()
{
    std::lock_guard<std::mutex> lk(m);
    return abandonada;
}

// Returns the whole queue, oldest first, each buffer with 0 bytes so it cannot pass for captured
// audio. The device stays open but delivers nothing until empieza is called again.
int TOlaEntradaFalsa::reinicia()
{
    std::vector<TBufferOla*> devueltos;
    {
        std::lock_guard<std::mutex> lk(m);
        if (!abierta)
            return -EBADFD;
        devueltos.swap(cola);
        corriendo = false;
    }
    for (TBufferOla* b : devueltos) {
        b->bytes_grabados = 0;
        cb(MensajeOla::Datos, b);
    }
    return 0;
}

int TOlaEntradaFalsa::cierra()
{
    // Done while the device is still open, since reinicia refuses a closed one. That refusal also
    // ends a second close here, without another Cerrado.
    int r = reinicia();
    if (r < 0)
        return r;
    {
        std::lock_guard<std::mutex> lk(m);
        abierta = false;
    }
    {
        std::lock_guard<std::mutex> lk(fabrica.m);
        // Another device may have opened since and taken this place; its entry must stay.
        if (fabrica.entrada_abierta == this)
            fabrica.entrada_abierta = nullptr;
    }
    cb(MensajeOla::Cerrado, nullptr);
    return 0;
}

// The buffer always comes back full: with a length of 960, 100 bytes given are followed by 860
// zeros and bytes_grabados is 960. Of 2000 bytes given, the last 1040 are dropped, not kept for
// the next buffer.
bool TOlaEntradaFalsa::entrega(const void* datos, size_t bytes)
{
    TBufferOla* b;
    {
        std::lock_guard<std::mutex> lk(m);
        if (!abierta || !corriendo || abandonada || cola.empty())
            return false;
        b = cola.front();
        cola.erase(cola.begin());
    }
    const size_t n = std::min(bytes, b->longitud);
    // Silence comes as a null pointer and 0 bytes, and memcpy must not get a null source even for
    // no bytes.
    if (n)
        memcpy(b->datos, datos, n);
    memset(b->datos + n, 0, b->longitud - n);
    b->bytes_grabados = b->longitud;
    cb(MensajeOla::Datos, b);
    return true;
}

size_t TOlaEntradaFalsa::en_cola()
{
    std::lock_guard<std::mutex> lk(m);
    return cola.size();
}

TOlaSalidaFalsa::~TOlaSalidaFalsa()
{
    if (abierta)
        cierra();
}

int TOlaSalidaFalsa::abre(const std::string& n, int h, int c, size_t bytes, TLlamadaOla llamada)
{
    fabrica.anota("salida " + n + " " + std::to_string(h) + " " + std::to_string(c));
    if (fabrica.falla_por_alsa)
        return TOlaSalidaAlsa().abre(kSinTarjeta, h, c, bytes, llamada);
    if (fabrica.falla_salida)
        return -ENODEV;
    if (fabrica.ausentes.count(n))
        return -ENOENT;
    if (fabrica.hz_rechazadas.count(h))
        return -EINVAL;
    {
        std::lock_guard<std::mutex> lk(m);
        if (abierta)
            return -EBUSY;
        nombre = n;
        hz = h;
        canales = c;
        bytes_periodo = bytes;
        cb = std::move(llamada);
        abierta = true;
    }
    {
        std::lock_guard<std::mutex> lk(fabrica.m);
        fabrica.salida_abierta = this;
    }
    cb(MensajeOla::Abierto, nullptr);
    return 0;
}

// Called with m held. ms is when the device takes the buffer, which may lie before the present.
void TOlaSalidaFalsa::toma(TBufferOla* b, int64_t ms)
{
    sostenido = b;
    hasta_ms = ms + fabrica.periodo_salida_ms;
    tomados.push_back({ms, b->longitud >= 2 ? reinterpret_cast<const int16_t*>(b->datos)[0] : int16_t{0}});
}

// Called with m held; the caller announces the returned buffers after unlocking. hasta_ms is the
// end of the held buffer or, with none held, when the first waiting one may be taken. With a 20 ms
// period, one buffer held until 120 and one waiting, a call at 150 ends the first, takes the
// second at 120, ends it at 140 and returns both.
std::vector<TBufferOla*> TOlaSalidaFalsa::avanza(int64_t ahora)
{
    std::vector<TBufferOla*> hechos;
    for (;;) {
        if (sostenido && hasta_ms <= ahora) {
            hechos.push_back(sostenido);
            sostenido = nullptr;
        } else if (!sostenido && !en_espera.empty() && hasta_ms <= ahora) {
            // Taken as the one before it is done, or as the start's wait ends.
            TBufferOla* b = en_espera.front();
            en_espera.pop_front();
            // Taken when it was due, not when the call came, so late calls do not stretch the
            // pacing.
            toma(b, hasta_ms);
        } else {
            return hechos;
        }
    }
}

// With no thread behind it, a paced device says Hecho only inside escribe, retardo_ms or
// reproduce.
int TOlaSalidaFalsa::escribe(TBufferOla* b)
{
    std::vector<TBufferOla*> hechos;
    {
        std::lock_guard<std::mutex> lk(m);
        if (!abierta)
            return -EBADFD;
        if (abandonada)
            return -ENODEV;
        // Copied at writing, so reproducido() also holds buffers still waiting or later dropped by
        // a reset.
        escrito.insert(escrito.end(), b->datos, b->datos + b->longitud);
        if (fabrica.periodo_salida_ms > 0) {
            const int64_t ahora = reloj_ms();
            hechos = avanza(ahora);
            if (!empezada) {
                empezada = true;
                // A first buffer written at 100 with a start wait of 50 is taken at 150; with a
                // wait of 0, the avanza below takes it at once.
                hasta_ms = ahora + fabrica.arranque_salida_ms;
                en_espera.push_back(b);
                const auto mas = avanza(ahora);
                hechos.insert(hechos.end(), mas.begin(), mas.end());
            } else if (sostenido || !en_espera.empty()) {
                en_espera.push_back(b);
            } else {
                // The device has run dry, so a new period starts now: if the last buffer ended at
                // 140 and this one comes at 150, tomas() shows the 10 ms gap.
                toma(b, ahora);
            }
        } else if (!fabrica.hecho_inmediato) {
            pendientes.push_back(b);
            return 0;
        } else {
            hechos.push_back(b);
        }
    }
    for (TBufferOla* h : hechos)
        cb(MensajeOla::Hecho, h);
    return 0;
}

// Gives the buffers back in the order written. Clearing empezada makes the next paced write go
// through the start wait again.
void TOlaSalidaFalsa::reproduce()
{
    std::vector<TBufferOla*> hechos;
    {
        std::lock_guard<std::mutex> lk(m);
        hechos.swap(pendientes);
        // Paced: what it holds and what waits, as a reset drops them.
        if (sostenido)
            hechos.push_back(sostenido);
        hechos.insert(hechos.end(), en_espera.begin(), en_espera.end());
        sostenido = nullptr;
        en_espera.clear();
        empezada = false;
    }
    for (TBufferOla* b : hechos)
        cb(MensajeOla::Hecho, b);
}

// Asking also moves the pacing on, so Hecho may be called from here. With a 20 ms period, a buffer
// held until 120 and one waiting, the answer at 105 is 20 + 15 = 35, plus retardo_salida_ms, whose
// -1 counts as 0 here but is returned as it is when unpaced.
int TOlaSalidaFalsa::retardo_ms()
{
    if (fabrica.periodo_salida_ms <= 0)
        return fabrica.retardo_salida_ms;
    std::vector<TBufferOla*> hechos;
    int64_t ms;
    {
        std::lock_guard<std::mutex> lk(m);
        const int64_t ahora = reloj_ms();
        hechos = avanza(ahora);
        ms = static_cast<int64_t>(en_espera.size()) * fabrica.periodo_salida_ms;
        if (sostenido || !en_espera.empty())
            ms += std::max<int64_t>(0, hasta_ms - ahora);
        ms += std::max(fabrica.retardo_salida_ms, 0);
    }
    for (TBufferOla* h : hechos)
        cb(MensajeOla::Hecho, h);
    return static_cast<int>(ms);
}

std::vector<TOlaSalidaFalsa::TToma> TOlaSalidaFalsa::tomas()
{
    std::lock_guard<std::mutex> lk(m);
    return tomados;
}

int TOlaSalidaFalsa::error()
{
    std::lock_guard<std::mutex> lk(m);
    return ultimo_error;
}

bool TOlaSalidaFalsa::sin_remedio()
{
    std::lock_guard<std::mutex> lk(m);
    return no_remedia;
}

void TOlaSalidaFalsa::abandona()
{
    std::lock_guard<std::mutex> lk(m);
    abandonar = true;
}

bool TOlaSalidaFalsa::falla(int err, bool sin_remedio)
{
    {
        std::lock_guard<std::mutex> lk(m);
        if (!abierta || abandonada)
            return false;
        ultimo_error = err;
        no_remedia = sin_remedio;
    }
    cb(MensajeOla::Fallo, nullptr);
    {
        std::lock_guard<std::mutex> lk(m);
        if (!abandonar)
            return true;
        abandonada = true;
    }
    // Called with m released, because reproduce takes it itself.
    reproduce();
    return true;
}

bool TOlaSalidaFalsa::perdida()
{
    std::lock_guard<std::mutex> lk(m);
    return abandonada;
}

std::vector<uint8_t> TOlaSalidaFalsa::reproducido()
{
    std::lock_guard<std::mutex> lk(m);
    return escrito;
}

int TOlaSalidaFalsa::reinicia()
{
    {
        std::lock_guard<std::mutex> lk(m);
        if (!abierta)
            return -EBADFD;
    }
    reproduce();
    return 0;
}

int TOlaSalidaFalsa::cierra()
{
    int r = reinicia();
    if (r < 0)
        return r;
    {
        std::lock_guard<std::mutex> lk(m);
        abierta = false;
    }
    {
        std::lock_guard<std::mutex> lk(fabrica.m);
        if (fabrica.salida_abierta == this)
            fabrica.salida_abierta = nullptr;
    }
    cb(MensajeOla::Cerrado, nullptr);
    return 0;
}

std::unique_ptr<IOlaEntrada> TFabricaOlasFalsa::crea_entrada() { return std::make_unique<TOlaEntradaFalsa>(*this); }
std::unique_ptr<IOlaSalida> TFabricaOlasFalsa::crea_salida() { return std::make_unique<TOlaSalidaFalsa>(*this); }

std::vector<TDispositivoOla> TFabricaOlasFalsa::lista_dispositivos(bool entrada)
{
    return entrada ? dispositivos_entrada : dispositivos_salida;
}

TOlaEntradaFalsa* TFabricaOlasFalsa::entrada()
{
    std::lock_guard<std::mutex> lk(m);
    return entrada_abierta;
}

TOlaSalidaFalsa* TFabricaOlasFalsa::salida()
{
    std::lock_guard<std::mutex> lk(m);
    return salida_abierta;
}

std::vector<std::string> TFabricaOlasFalsa::aperturas()
{
    std::lock_guard<std::mutex> lk(m);
    return intentos;
}

void TFabricaOlasFalsa::retiene()
{
    std::lock_guard<std::mutex> lk(m);
    retenidas = true;
}

void TFabricaOlasFalsa::suelta()
{
    {
        std::lock_guard<std::mutex> lk(m);
        retenidas = false;
    }
    soltadas.notify_all();
}

// The attempt is listed before the wait, so a test can see in aperturas() that an open is being
// held. The wait lets go of m, which suelta needs; after 10 s the open goes on even if still
// retained.
void TFabricaOlasFalsa::anota(const std::string& apertura)
{
    std::unique_lock<std::mutex> lk(m);
    intentos.push_back(apertura);
    soltadas.wait_for(lk, std::chrono::seconds(10), [this] { return !retenidas; });
}

// --- Watched ALSA devices -----------------------------------------------------

// Wraps the callback: counts full capture buffers, and any buffer that comes
// back once a reset or close of the device has returned.
class TVigia {
public:
    explicit TVigia(TFabricaOlasEspia& f) : fabrica(f) {}
    TLlamadaOla envuelve(TLlamadaOla cb, bool captura)
    {
        // The wrapper keeps a pointer to this TVigia, which must therefore outlive the device's
        // use of the callback.
        return [this, cb, captura](MensajeOla m, TBufferOla* b) {
            if (parado && (m == MensajeOla::Datos || m == MensajeOla::Hecho))
                fabrica.tras_parar++;
            // Buffers returned empty are not captures. This is checked before cb, which may queue
            // the buffer again.
            if (captura && m == MensajeOla::Datos && b && b->bytes_grabados > 0)
                fabrica.anota_llegada();
            cb(m, b);
        };
    }
    int abierto(int r)
    {
        if (r == 0) {
            fabrica.abiertos++;
            parado = false;
        }
        return r;
    }
    // r is the result of the real call, so parado rises only after that has returned: buffers
    // given back during the reset are not counted, later ones are. Only a successful open lowers
    // it.
    int reiniciado(int r)
    {
        parado = true;
        return r;
    }
    int cerrado(int r)
    {
        parado = true;
        fabrica.abiertos--;
        return r;
    }

private:
    TFabricaOlasEspia& fabrica;
    std::atomic<bool> parado{false};
};

class TEntradaEspia final : public IOlaEntrada {
public:
    explicit TEntradaEspia(TFabricaOlasEspia& f) : fabrica(f), vigia(f) {}
    int abre(const std::string& nombre, int hz, int canales, size_t bytes, TLlamadaOla cb) override
    {
        return vigia.abierto(
            real.abre(fabrica.nombre_real(nombre, true), hz, canales, bytes, vigia.envuelve(std::move(cb), true)));
    }
    int anade_buffer(TBufferOla* b) override { return real.anade_buffer(b); }
    int empieza() override { return real.empieza(); }
    int reinicia() override { return vigia.reiniciado(real.reinicia()); }
    int cierra() override { return vigia.cerrado(real.cierra()); }
    int error() override { return real.error(); }
    void abandona() override { real.abandona(); }

private:
    TFabricaOlasEspia& fabrica;
    TVigia vigia;
    // Declared after vigia, so it is destroyed first and its callbacks until then still find the
    // watcher alive.
    TOlaEntradaAlsa real;
};

class TSalidaEspia final : public IOlaSalida {
public:
    explicit TSalidaEspia(TFabricaOlasEspia& f) : fabrica(f), vigia(f) {}
    int abre(const std::string& nombre, int hz, int canales, size_t bytes, TLlamadaOla cb) override
    {
        return vigia.abierto(
            real.abre(fabrica.nombre_real(nombre, false), hz, canales, bytes, vigia.envuelve(std::move(cb), false)));
    }
    int escribe(TBufferOla* b) override { return real.escribe(b); }
    int reinicia() override { return vigia.reiniciado(real.reinicia()); }
    int cierra() override { return vigia.cerrado(real.cierra()); }
    int error() override { return real.error(); }
    void abandona() override { real.abandona(); }

private:
    TFabricaOlasEspia& fabrica;
    TVigia vigia;
    TOlaSalidaAlsa real;
};

std::unique_ptr<IOlaEntrada> TFabricaOlasEspia::crea_entrada() { return std::make_unique<TEntradaEspia>(*this); }
std::unique_ptr<IOlaSalida> TFabricaOlasEspia::crea_salida() { return std::make_unique<TSalidaEspia>(*this); }

std::vector<TDispositivoOla> TFabricaOlasEspia::lista_dispositivos(bool entrada)
{
    // Capture is listed from ALSA even when the test has set its own playback list.
    return entrada || dispositivos_salida.empty() ? ola_lista_dispositivos(entrada) : dispositivos_salida;
}

std::string TFabricaOlasEspia::nombre_real(const std::string& nombre, bool entrada) const
{
    const std::string& defecto = entrada ? defecto_entrada : defecto_salida;
    return nombre == "default" && !defecto.empty() ? defecto : nombre;
}

std::vector<std::chrono::steady_clock::time_point> TFabricaOlasEspia::llegadas()
{
    std::lock_guard<std::mutex> lk(m);
    return tiempos;
}

void TFabricaOlasEspia::anota_llegada()
{
    // Raised before the time is stored, so a reader may briefly see one more buffer here than
    // llegadas() returns.
    buffers_llenos++;
    std::lock_guard<std::mutex> lk(m);
    tiempos.push_back(std::chrono::steady_clock::now());
}
