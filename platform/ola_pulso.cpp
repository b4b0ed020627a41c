#include "platform/ola_pulso.h"

#include "platform/ola_interno.h"

#include <pulse/pulseaudio.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace {

using reloj = std::chrono::steady_clock;

// What a caller waits at most for the server to connect and open a stream,
// or to list its devices.
constexpr auto kEsperaServidor = std::chrono::milliseconds(500);
// What a closing caller waits at most for the main loop to end.
constexpr auto kEsperaCierre = std::chrono::milliseconds(300);
// No data moved for this long while it should: the server hangs (a loaded
// machine holds a healthy one back for a second now and then).
constexpr auto kSinAvance = std::chrono::milliseconds(2000);
// A server that answered this recently and answers no more is restarting:
// its devices wait for it rather than open ALSA's.
constexpr int64_t kNsReinicio = 10'000'000'000;

// When the server was last known there (a connection ready, or lost), on
// the layer's clock.
std::atomic<bool> hubo_servidor{false};
std::atomic<int64_t> servidor_visto_ns{0};

bool servidor_reiniciandose()
{
    return hubo_servidor.load() && ola_ahora_ns() - servidor_visto_ns.load() < kNsReinicio;
}

constexpr char kCliente[] = "voip_pralix";

int codigo_pulso(int e)
{
    switch (e) {
    case PA_ERR_CONNECTIONREFUSED:
    case PA_ERR_INVALIDSERVER:
        return -ECONNREFUSED;
    case PA_ERR_NOENTITY:
        return -ENOENT;
    case PA_ERR_TIMEOUT:
        return -ETIMEDOUT;
    case PA_ERR_KILLED:
        return -ENODEV;
    case PA_ERR_INVALID:
    case PA_ERR_NOTSUPPORTED:
        return -EINVAL;
    default:
        return -EIO;
    }
}

} // namespace

// A connection to the server on a main loop of its own. The loop's
// callbacks reach it by a raw pointer, so it is let go only through suelta,
// which keeps it until the loop has ended.
class TConexionPulso {
public:
    virtual ~TConexionPulso() = default;

    // Connects; al_conectar then goes on until termina. Waits for that at
    // most until limite. 0, or a code.
    int conecta(reloj::time_point limite);

    // On a thread that owns the last reference: the loop has ended.
    virtual void desconecta()
    {
        if (ctx) {
            pa_context_set_state_callback(ctx, nullptr, nullptr);
            pa_context_set_subscribe_callback(ctx, nullptr, nullptr);
            pa_context_disconnect(ctx);
            pa_context_unref(ctx);
            ctx = nullptr;
        }
    }

    pa_threaded_mainloop* ml = nullptr;

protected:
    // On the loop thread, once the connection is ready.
    virtual void al_conectar() = 0;
    // On the loop thread: the connection or stream was lost after conecta.
    virtual void al_perder(int /*codigo*/) {}

    // Ends the wait of conecta with codigo; false when it was over already.
    bool termina(int codigo)
    {
        std::lock_guard<std::mutex> lk(m);
        if (!esperando)
            return false;
        esperando = false;
        resultado = codigo;
        cv.notify_all();
        return true;
    }
    void falla(int codigo)
    {
        if (termina(codigo))
            return;
        // It was there until now.
        servidor_visto_ns = ola_ahora_ns();
        al_perder(codigo);
    }

    pa_mainloop_api* api = nullptr;
    pa_context* ctx = nullptr;
    std::mutex m;
    std::condition_variable cv;

private:
    static void estado_contexto(pa_context* c, void* u)
    {
        auto* self = static_cast<TConexionPulso*>(u);
        switch (pa_context_get_state(c)) {
        case PA_CONTEXT_READY:
            self->al_conectar();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            self->falla(codigo_pulso(pa_context_errno(c)));
            break;
        default:
            break;
        }
    }

    bool esperando = true; // under m
    int resultado = 0;
};

int TConexionPulso::conecta(reloj::time_point limite)
{
    if (!ml && !(ml = pa_threaded_mainloop_new()))
        return -ENOMEM;
    api = pa_threaded_mainloop_get_api(ml);
    if (!(ctx = pa_context_new(api, kCliente)))
        return -ENOMEM;
    pa_context_set_state_callback(ctx, estado_contexto, this);
    // A server is never started for us: where none runs, ALSA serves.
    if (pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return codigo_pulso(pa_context_errno(ctx));
    if (pa_threaded_mainloop_start(ml) < 0)
        return -EIO;
    std::unique_lock<std::mutex> lk(m);
    if (!cv.wait_until(lk, limite, [this] { return !esperando; })) {
        esperando = false;
        // Something took the connection: a server that hangs, or one still
        // starting.
        servidor_visto_ns = ola_ahora_ns();
        hubo_servidor = true;
        return -ETIMEDOUT;
    }
    if (resultado == 0) {
        servidor_visto_ns = ola_ahora_ns();
        hubo_servidor = true;
    }
    return resultado;
}

// Ends c's main loop and frees it on a thread of its own; waits for that at
// most espera. A loop that does not come back keeps c for good.
static void suelta(std::shared_ptr<TConexionPulso> c, reloj::duration espera)
{
    if (!c->ml)
        return;
    std::promise<void> hecho;
    std::future<void> fin = hecho.get_future();
    std::thread([c = std::move(c), h = std::move(hecho)]() mutable {
        pa_threaded_mainloop_stop(c->ml);
        c->desconecta();
        pa_threaded_mainloop_free(c->ml);
        c->ml = nullptr;
        h.set_value();
    }).detach();
    fin.wait_for(espera);
}

// One stream and the thread that runs its device's callbacks. Used for one
// open only.
class TFlujoPulso final : public TConexionPulso {
public:
    explicit TFlujoPulso(bool c) : captura(c) {}
    ~TFlujoPulso() override
    {
        if (evento >= 0)
            close(evento);
    }

    int abre(const std::string& nombre, int hz, int canales, size_t bytes_periodo, TLlamadaOla llamada);
    int pon_en_cola(TBufferOla* b);
    int empieza();
    int reinicia() { return ordena(Orden::Reinicia); }
    int cierra() { return ordena(Orden::Cierra); }
    int error() const { return ultimo_error.load(); }
    bool sin_remedio()
    {
        std::lock_guard<std::mutex> lk(m);
        return codigo_perdida != 0;
    }
    int retardo_ms();
    void abandona() { abandonar = true; }
    bool abierto() const { return abierto_.load(); }

    void desconecta() override
    {
        if (st) {
            pa_stream_set_state_callback(st, nullptr, nullptr);
            pa_stream_set_read_callback(st, nullptr, nullptr);
            pa_stream_set_write_callback(st, nullptr, nullptr);
            pa_stream_disconnect(st);
            pa_stream_unref(st);
            st = nullptr;
        }
        if (ev) {
            api->io_free(ev);
            ev = nullptr;
        }
        TConexionPulso::desconecta();
    }

private:
    enum class Orden { Ninguna, Reinicia, Cierra };

    void al_conectar() override;
    void al_perder(int codigo) override;
    int ordena(Orden o);
    void bucle();
    bool atiende_orden(std::unique_lock<std::mutex>& lk);
    void devuelve(std::unique_lock<std::mutex>& lk);
    void recibe(const uint8_t* p, size_t n);
    void escribe_al_servidor();
    void lee_retardo();
    void avisa();

    void sigue_al_elegido();
    static void estado_flujo(pa_stream* s, void* u);
    static void al_suceso(pa_context* c, pa_subscription_event_type_t t, uint32_t indice, void* u);
    static void al_leer(pa_stream* s, size_t n, void* u);
    static void al_pedir(pa_stream* s, size_t n, void* u);
    static void al_avisar(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* u);

    const bool captura;
    std::string dispositivo;
    pa_sample_spec formato{};
    pa_channel_map mapa{};
    // Each of the server's samples fills this many channels of a buffer.
    size_t copias = 1;
    size_t bytes_periodo = 0;
    size_t bytes_marco = 2;
    int frecuencia = 1;
    std::chrono::milliseconds periodo{30};
    TLlamadaOla cb;
    std::mutex ordenes; // one caller's order at a time
    std::thread hilo;
    std::atomic<bool> abierto_{false};
    std::atomic<bool> abandonar{false};
    std::atomic<int> ultimo_error{0};
    std::atomic<int> retardo_servidor{-1}; // ms, as of the last buffer

    // Loop thread's: the stream and what wakes it for playback.
    pa_stream* st = nullptr;
    pa_io_event* ev = nullptr;
    int evento = -1;

    // Under m.
    std::deque<TBufferOla*> cola;   // queued, not yet whole
    std::deque<TBufferOla*> listos; // whole, their callback not yet run
    size_t movidos = 0;             // bytes of cola's front already moved
    Orden orden = Orden::Ninguna;
    bool corriendo = false; // capture started
    bool cerrado = false;   // closed: the loop leaves everything alone
    bool perdido = false;   // given up
    bool fallo_nuevo = false;
    // Playback: what the server holds is to go before anything more is
    // written, as what was queued here went back at a reset.
    bool vaciar = false;
    int codigo_perdida = 0;
    reloj::time_point ultimo_avance{};
};

int TFlujoPulso::abre(const std::string& nombre, int hz, int canales, size_t bytes, TLlamadaOla llamada)
{
    if (hz <= 0 || canales < 1 || canales > 8 || bytes == 0 || bytes % (2 * canales) != 0)
        return -EINVAL;
    const auto limite = reloj::now() + kEsperaServidor;
    dispositivo = nombre;
    formato = pa_sample_spec{PA_SAMPLE_S16LE, static_cast<uint32_t>(hz), static_cast<uint8_t>(canales)};
    if (captura && canales > 1) {
        // The engine takes the left channel alone: the server records that
        // one, and mixes and sends no other.
        copias = static_cast<size_t>(canales);
        formato.channels = 1;
        pa_channel_map_init(&mapa);
        mapa.channels = 1;
        mapa.map[0] = PA_CHANNEL_POSITION_FRONT_LEFT;
    }
    bytes_periodo = bytes;
    bytes_marco = 2 * static_cast<size_t>(canales);
    frecuencia = hz;
    periodo = std::chrono::milliseconds(std::max<int64_t>(1, static_cast<int64_t>(bytes / bytes_marco) * 1000 / hz));
    cb = std::move(llamada);
    if (!(ml = pa_threaded_mainloop_new()))
        return -ENOMEM;
    api = pa_threaded_mainloop_get_api(ml);
    if (!captura) {
        // Buffers written while the server needs nothing wake the loop.
        if ((evento = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) < 0)
            return -errno;
        ev = api->io_new(api, evento, PA_IO_EVENT_INPUT, al_avisar, this);
    }
    int r = conecta(limite);
    if (r < 0)
        return r;
    {
        std::lock_guard<std::mutex> lk(m);
        ultimo_avance = reloj::now();
    }
    hilo = std::thread([this] { bucle(); });
    abierto_ = true;
    cb(MensajeOla::Abierto, nullptr);
    return 0;
}

void TFlujoPulso::al_conectar()
{
    st = pa_stream_new(ctx, kCliente, &formato, copias > 1 ? &mapa : nullptr);
    if (!st) {
        termina(codigo_pulso(pa_context_errno(ctx)));
        return;
    }
    pa_stream_set_state_callback(st, estado_flujo, this);
    // A call's buffering, not the server's default of seconds. Capture: a
    // period a fragment. Playback: the server asks for a period at a time
    // and starts (again) with two. With PA_STREAM_ADJUST_LATENCY the server
    // keeps for its sink what tlength leaves beyond two requests, halved: a
    // third period leaves it 15 ms of a 30 ms period, where two left it
    // none and the sink ran at its least latency, a fraction of a ms, its
    // thread waking thousands of times a second. What the playback holds in
    // all is what the engine has queued once it started, so the third period
    // is room to ask for, not more delay. The stream is free to move: a
    // device that goes takes the call to the default one.
    const uint32_t periodo_flujo = static_cast<uint32_t>(bytes_periodo / copias);
    pa_buffer_attr a;
    a.maxlength = static_cast<uint32_t>(-1);
    a.tlength = 3 * periodo_flujo;
    a.prebuf = 2 * periodo_flujo;
    a.minreq = periodo_flujo;
    a.fragsize = periodo_flujo;
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                                      PA_STREAM_INTERPOLATE_TIMING);
    const char* dev = dispositivo == "default" ? nullptr : dispositivo.c_str();
    int r;
    if (captura) {
        pa_stream_set_read_callback(st, al_leer, this);
        r = pa_stream_connect_record(st, dev, &a, flags);
    } else {
        pa_stream_set_write_callback(st, al_pedir, this);
        r = pa_stream_connect_playback(st, dev, &a, flags, nullptr, nullptr);
    }
    if (r < 0)
        termina(codigo_pulso(pa_context_errno(ctx)));
}

void TFlujoPulso::estado_flujo(pa_stream* s, void* u)
{
    auto* f = static_cast<TFlujoPulso*>(u);
    switch (pa_stream_get_state(s)) {
    case PA_STREAM_READY:
        f->sigue_al_elegido();
        f->termina(0);
        break;
    case PA_STREAM_FAILED:
        f->falla(codigo_pulso(pa_context_errno(pa_stream_get_context(s))));
        break;
    case PA_STREAM_TERMINATED:
        f->falla(-ENODEV);
        break;
    default:
        break;
    }
}

// A stream on a device by its name, moved by the server to another one when
// that one went (a headset pulled out), goes back to it once the server has
// it again, as the desktop's sound settings move a stream to a device
// plugged in.
void TFlujoPulso::sigue_al_elegido()
{
    if (dispositivo == "default")
        return;
    pa_context_set_subscribe_callback(ctx, al_suceso, this);
    const auto mascara = captura ? PA_SUBSCRIPTION_MASK_SOURCE : PA_SUBSCRIPTION_MASK_SINK;
    if (pa_operation* o = pa_context_subscribe(ctx, mascara, nullptr, nullptr))
        pa_operation_unref(o);
}

void TFlujoPulso::al_suceso(pa_context* c, pa_subscription_event_type_t t, uint32_t, void* u)
{
    auto* f = static_cast<TFlujoPulso*>(u);
    if ((t & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_NEW || !f->st ||
        pa_stream_get_state(f->st) != PA_STREAM_READY)
        return;
    const char* ahora = pa_stream_get_device_name(f->st);
    if (ahora && f->dispositivo == ahora)
        return;
    // A device of another name fails the move, and the stream stays.
    const uint32_t flujo = pa_stream_get_index(f->st);
    pa_operation* o = f->captura ? pa_context_move_source_output_by_name(c, flujo, f->dispositivo.c_str(), nullptr, nullptr)
                                 : pa_context_move_sink_input_by_name(c, flujo, f->dispositivo.c_str(), nullptr, nullptr);
    if (o)
        pa_operation_unref(o);
}

void TFlujoPulso::al_perder(int codigo)
{
    {
        std::lock_guard<std::mutex> lk(m);
        if (cerrado || codigo_perdida != 0)
            return;
        codigo_perdida = codigo;
        ultimo_error = codigo;
        fallo_nuevo = true;
    }
    ola_registra("\n[AUDIO] servidor de sonido, %s: %s (%d)", captura ? "captura" : "reproduccion",
                 ola_texto_error(codigo), codigo);
    cv.notify_all();
}

void TFlujoPulso::lee_retardo()
{
    pa_usec_t us = 0;
    int negativo = 0;
    if (pa_stream_get_latency(st, &us, &negativo) == 0)
        retardo_servidor = negativo ? 0 : static_cast<int>(us / 1000);
}

void TFlujoPulso::al_leer(pa_stream* s, size_t, void* u)
{
    auto* f = static_cast<TFlujoPulso*>(u);
    const void* datos = nullptr;
    size_t n = 0;
    while (pa_stream_peek(s, &datos, &n) == 0 && n > 0) {
        // No data with a length: a hole, heard as silence.
        f->recibe(static_cast<const uint8_t*>(datos), n);
        pa_stream_drop(s);
    }
}

void TFlujoPulso::recibe(const uint8_t* p, size_t n)
{
    bool lleno = false;
    {
        std::lock_guard<std::mutex> lk(m);
        if (cerrado || perdido || !corriendo)
            return;
        ultimo_avance = reloj::now();
        // What comes with no buffer queued is lost, as on a card that overruns.
        while (n > 0 && !cola.empty()) {
            TBufferOla* b = cola.front();
            const size_t k = std::min(n, (b->longitud - movidos) / copias);
            uint8_t* d = b->datos + movidos;
            if (!p)
                memset(d, 0, k * copias);
            else if (copias == 1)
                memcpy(d, p, k);
            else
                for (size_t i = 0; i < k; i += 2)
                    for (size_t c = 0; c < copias; c++)
                        memcpy(d + i * copias + 2 * c, p + i, 2);
            if (p)
                p += k;
            movidos += k * copias;
            n -= k;
            if (movidos == b->longitud) {
                b->bytes_grabados = b->longitud;
                cola.pop_front();
                listos.push_back(b);
                movidos = 0;
                lleno = true;
            }
        }
    }
    if (lleno) {
        lee_retardo();
        cv.notify_all();
    }
}

void TFlujoPulso::al_pedir(pa_stream*, size_t, void* u) { static_cast<TFlujoPulso*>(u)->escribe_al_servidor(); }

void TFlujoPulso::al_avisar(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* u)
{
    uint64_t v;
    ssize_t n = read(fd, &v, sizeof v);
    (void)n;
    static_cast<TFlujoPulso*>(u)->escribe_al_servidor();
}

void TFlujoPulso::escribe_al_servidor()
{
    if (!st || pa_stream_get_state(st) != PA_STREAM_READY)
        return;
    size_t libre = pa_stream_writable_size(st);
    if (libre == static_cast<size_t>(-1))
        return;
    bool hecho = false;
    {
        std::lock_guard<std::mutex> lk(m);
        if (cerrado || perdido)
            return;
        // Under m, so that no buffer the reset gave back is written after
        // it, and none written after the reset is dropped with it.
        if (vaciar) {
            vaciar = false;
            if (pa_operation* o = pa_stream_flush(st, nullptr, nullptr))
                pa_operation_unref(o);
            libre = pa_stream_writable_size(st);
            if (libre == static_cast<size_t>(-1))
                return;
        }
        while (libre > 0 && !cola.empty()) {
            TBufferOla* b = cola.front();
            const size_t k = std::min(libre, b->longitud - movidos);
            if (pa_stream_write(st, b->datos + movidos, k, nullptr, 0, PA_SEEK_RELATIVE) < 0)
                break;
            movidos += k;
            libre -= k;
            ultimo_avance = reloj::now();
            if (movidos == b->longitud) {
                cola.pop_front();
                movidos = 0;
                if (const TAvisoEscrito aviso = ola_aviso_escrito())
                    aviso(b);
                listos.push_back(b);
                hecho = true;
            }
        }
    }
    if (hecho) {
        lee_retardo();
        cv.notify_all();
    }
}

void TFlujoPulso::avisa()
{
    const uint64_t uno = 1;
    ssize_t n = write(evento, &uno, sizeof uno);
    (void)n; // a full counter still wakes the loop
}

int TFlujoPulso::pon_en_cola(TBufferOla* b)
{
    if (!b || !b->datos || b->longitud == 0 || b->longitud % bytes_marco != 0)
        return -EINVAL;
    {
        std::lock_guard<std::mutex> lk(m);
        if (!abierto_ || cerrado)
            return -EBADFD;
        if (perdido)
            return -ENODEV;
        if (!captura && cola.empty())
            ultimo_avance = reloj::now();
        cola.push_back(b);
    }
    if (!captura)
        avisa();
    return 0;
}

int TFlujoPulso::empieza()
{
    if (!captura)
        return -EINVAL;
    std::lock_guard<std::mutex> lk(m);
    if (!abierto_ || cerrado)
        return -EBADFD;
    if (perdido)
        return -ENODEV;
    if (!corriendo) {
        corriendo = true;
        movidos = 0;
        ultimo_avance = reloj::now();
    }
    return 0;
}

// Playback: what a buffer written now waits for on this side, then what the
// server holds before the loudspeaker. Capture: the server's alone.
int TFlujoPulso::retardo_ms()
{
    const int servidor = retardo_servidor.load();
    if (captura)
        return servidor;
    size_t bytes = 0;
    {
        std::lock_guard<std::mutex> lk(m);
        for (const TBufferOla* b : cola)
            bytes += b->longitud;
        bytes -= movidos;
    }
    const int64_t ms = static_cast<int64_t>(bytes / bytes_marco) * 1000 / frecuencia;
    return static_cast<int>(ms) + std::max(servidor, 0);
}

int TFlujoPulso::ordena(Orden o)
{
    std::lock_guard<std::mutex> g(ordenes);
    if (!abierto_)
        return -EBADFD;
    if (std::this_thread::get_id() == hilo.get_id())
        return -EDEADLK;
    {
        std::unique_lock<std::mutex> lk(m);
        orden = o;
        cv.notify_all();
        // The callback thread never waits on the server.
        cv.wait(lk, [this] { return orden == Orden::Ninguna; });
    }
    if (o == Orden::Cierra) {
        hilo.join();
        abierto_ = false;
        cb = nullptr;
    }
    return 0;
}

// Gives back what is queued or whole, in order, with 0 bytes; m is dropped
// meanwhile.
void TFlujoPulso::devuelve(std::unique_lock<std::mutex>& lk)
{
    std::deque<TBufferOla*> pendientes;
    pendientes.swap(listos);
    pendientes.insert(pendientes.end(), cola.begin(), cola.end());
    cola.clear();
    movidos = 0;
    corriendo = false;
    lk.unlock();
    for (TBufferOla* b : pendientes) {
        if (captura)
            b->bytes_grabados = 0;
        cb(captura ? MensajeOla::Datos : MensajeOla::Hecho, b);
    }
    lk.lock();
}

bool TFlujoPulso::atiende_orden(std::unique_lock<std::mutex>& lk)
{
    const Orden o = orden;
    if (o == Orden::Cierra)
        cerrado = true;
    if (!captura) {
        // What the server holds goes too, once the loop next runs.
        vaciar = true;
        avisa();
    }
    devuelve(lk);
    if (o == Orden::Cierra) {
        lk.unlock();
        cb(MensajeOla::Cerrado, nullptr);
        lk.lock();
    }
    orden = Orden::Ninguna;
    cv.notify_all();
    return o != Orden::Cierra;
}

void TFlujoPulso::bucle()
{
    std::unique_lock<std::mutex> lk(m);
    auto proximo_fallo = reloj::now();
    for (;;) {
        if (orden != Orden::Ninguna) {
            if (!atiende_orden(lk))
                return;
            continue;
        }
        if (!listos.empty()) {
            TBufferOla* b = listos.front();
            listos.pop_front();
            lk.unlock();
            cb(captura ? MensajeOla::Datos : MensajeOla::Hecho, b);
            lk.lock();
            continue;
        }
        const auto ahora = reloj::now();
        if (!perdido && codigo_perdida == 0) {
            const bool debe_avanzar = captura ? corriendo : !cola.empty();
            if (debe_avanzar && ahora - ultimo_avance > kSinAvance) {
                if (ultimo_error.exchange(-ETIMEDOUT) != -ETIMEDOUT)
                    ola_registra("\n[AUDIO] servidor de sonido, %s: no responde", captura ? "captura" : "reproduccion");
            } else if (ultimo_error == -ETIMEDOUT) {
                ultimo_error = 0;
            }
        }
        if (!perdido && ultimo_error != 0 && (fallo_nuevo || ahora >= proximo_fallo)) {
            fallo_nuevo = false;
            proximo_fallo = ahora + periodo;
            lk.unlock();
            cb(MensajeOla::Fallo, nullptr);
            lk.lock();
            if (abandonar) {
                perdido = true;
                devuelve(lk);
            }
            continue;
        }
        cv.wait_for(lk, periodo, [this] { return orden != Orden::Ninguna || !listos.empty() || fallo_nuevo; });
    }
}

namespace {

// The server's list of one direction, asked on a connection of its own.
class TListaPulso final : public TConexionPulso {
public:
    explicit TListaPulso(bool e) : entrada(e) {}
    std::vector<TDispositivoOla> copia()
    {
        std::lock_guard<std::mutex> lk(m);
        return lista;
    }

private:
    void al_conectar() override
    {
        pa_operation* o = entrada ? pa_context_get_source_info_list(ctx, al_fuente, this)
                                  : pa_context_get_sink_info_list(ctx, al_sumidero, this);
        if (o)
            pa_operation_unref(o);
        else
            termina(codigo_pulso(pa_context_errno(ctx)));
    }
    void anade(const char* nombre, const char* descripcion)
    {
        TDispositivoOla d;
        d.nombre_alsa = nombre ? nombre : "";
        d.nombre = descripcion && *descripcion ? descripcion : d.nombre_alsa;
        ola_corta_nombre(d.nombre);
        if (d.nombre_alsa.empty())
            return;
        std::lock_guard<std::mutex> lk(m);
        lista.push_back(std::move(d));
    }
    void fin(int eol)
    {
        termina(eol < 0 ? codigo_pulso(pa_context_errno(ctx)) : 0);
    }
    static void al_fuente(pa_context*, const pa_source_info* i, int eol, void* u)
    {
        auto* self = static_cast<TListaPulso*>(u);
        if (eol)
            self->fin(eol);
        else if (i->monitor_of_sink == PA_INVALID_INDEX)
            self->anade(i->name, i->description);
    }
    static void al_sumidero(pa_context*, const pa_sink_info* i, int eol, void* u)
    {
        auto* self = static_cast<TListaPulso*>(u);
        if (eol)
            self->fin(eol);
        else
            self->anade(i->name, i->description);
    }

    const bool entrada;
    std::vector<TDispositivoOla> lista; // under m
};

// The server's device where one answers when it opens, else ALSA's; while
// the server restarts, neither.
template <typename I, typename TPulso, typename TAlsa>
class TOlaSistema : public I {
public:
    int abre(const std::string& nombre, int hz, int canales, size_t bytes_periodo, TLlamadaOla cb) override
    {
        if (d)
            return d->abre(nombre, hz, canales, bytes_periodo, std::move(cb));
        d = std::make_unique<TPulso>();
        const int r = d->abre(nombre, hz, canales, bytes_periodo, cb);
        if (r != -ECONNREFUSED || servidor_reiniciandose())
            return r;
        d = std::make_unique<TAlsa>();
        return d->abre(nombre, hz, canales, bytes_periodo, std::move(cb));
    }
    int reinicia() override { return d ? d->reinicia() : -EBADFD; }
    int cierra() override { return d ? d->cierra() : -EBADFD; }
    int error() override { return d ? d->error() : 0; }
    int retardo_ms() override { return d ? d->retardo_ms() : -1; }
    bool sin_remedio() override { return d && d->sin_remedio(); }
    void abandona() override
    {
        if (d)
            d->abandona();
    }

protected:
    std::unique_ptr<I> d;
};

class TOlaEntradaSistema final : public TOlaSistema<IOlaEntrada, TOlaEntradaPulso, TOlaEntradaAlsa> {
public:
    int anade_buffer(TBufferOla* b) override { return d ? d->anade_buffer(b) : -EBADFD; }
    int empieza() override { return d ? d->empieza() : -EBADFD; }
};

class TOlaSalidaSistema final : public TOlaSistema<IOlaSalida, TOlaSalidaPulso, TOlaSalidaAlsa> {
public:
    int escribe(TBufferOla* b) override { return d ? d->escribe(b) : -EBADFD; }
};

// Opens a fresh stream into f; one that fails is let go at once.
int abre_flujo(std::shared_ptr<TFlujoPulso>& f, bool captura, const std::string& nombre, int hz, int canales,
               size_t bytes_periodo, TLlamadaOla cb)
{
    if (f && f->abierto())
        return -EBUSY;
    if (f)
        suelta(f, kEsperaCierre);
    f = std::make_shared<TFlujoPulso>(captura);
    const int r = f->abre(nombre, hz, canales, bytes_periodo, std::move(cb));
    if (r < 0) {
        suelta(f, kEsperaCierre);
        f.reset();
    }
    return r;
}

int cierra_flujo(std::shared_ptr<TFlujoPulso>& f)
{
    if (!f)
        return -EBADFD;
    const int r = f->cierra();
    suelta(f, kEsperaCierre);
    return r;
}

} // namespace

TOlaEntradaPulso::TOlaEntradaPulso() = default;
TOlaEntradaPulso::~TOlaEntradaPulso()
{
    if (f && f->abierto())
        cierra_flujo(f);
}
int TOlaEntradaPulso::abre(const std::string& nombre, int hz, int canales, size_t bytes_periodo, TLlamadaOla cb)
{
    return abre_flujo(f, true, nombre, hz, canales, bytes_periodo, std::move(cb));
}
int TOlaEntradaPulso::anade_buffer(TBufferOla* b) { return f ? f->pon_en_cola(b) : -EBADFD; }
int TOlaEntradaPulso::empieza() { return f ? f->empieza() : -EBADFD; }
int TOlaEntradaPulso::reinicia() { return f ? f->reinicia() : -EBADFD; }
int TOlaEntradaPulso::cierra() { return cierra_flujo(f); }
int TOlaEntradaPulso::error() { return f ? f->error() : 0; }
int TOlaEntradaPulso::retardo_ms() { return f ? f->retardo_ms() : -1; }
bool TOlaEntradaPulso::sin_remedio() { return f && f->sin_remedio(); }
void TOlaEntradaPulso::abandona()
{
    if (f)
        f->abandona();
}

TOlaSalidaPulso::TOlaSalidaPulso() = default;
TOlaSalidaPulso::~TOlaSalidaPulso()
{
    if (f && f->abierto())
        cierra_flujo(f);
}
int TOlaSalidaPulso::abre(const std::string& nombre, int hz, int canales, size_t bytes_periodo, TLlamadaOla cb)
{
    return abre_flujo(f, false, nombre, hz, canales, bytes_periodo, std::move(cb));
}
int TOlaSalidaPulso::escribe(TBufferOla* b) { return f ? f->pon_en_cola(b) : -EBADFD; }
int TOlaSalidaPulso::reinicia() { return f ? f->reinicia() : -EBADFD; }
int TOlaSalidaPulso::cierra() { return cierra_flujo(f); }
int TOlaSalidaPulso::error() { return f ? f->error() : 0; }
int TOlaSalidaPulso::retardo_ms() { return f ? f->retardo_ms() : -1; }
bool TOlaSalidaPulso::sin_remedio() { return f && f->sin_remedio(); }
void TOlaSalidaPulso::abandona()
{
    if (f)
        f->abandona();
}

int ola_pulso_lista(bool entrada, std::vector<TDispositivoOla>& lista)
{
    auto l = std::make_shared<TListaPulso>(entrada);
    const int r = l->conecta(reloj::now() + kEsperaServidor);
    if (r == 0)
        lista = l->copia();
    suelta(l, kEsperaCierre);
    return r;
}

std::unique_ptr<IOlaEntrada> TFabricaOlasSistema::crea_entrada() { return std::make_unique<TOlaEntradaSistema>(); }
std::unique_ptr<IOlaSalida> TFabricaOlasSistema::crea_salida() { return std::make_unique<TOlaSalidaSistema>(); }
std::vector<TDispositivoOla> TFabricaOlasSistema::lista_dispositivos(bool entrada)
{
    std::vector<TDispositivoOla> lista;
    if (ola_pulso_lista(entrada, lista) == 0)
        return lista;
    return ola_lista_dispositivos(entrada);
}

bool TFabricaOlasSistema::servidor_reciente() { return servidor_reiniciandose(); }

bool TFabricaOlasSistema::servidor_contesta()
{
    std::vector<TDispositivoOla> lista;
    return ola_pulso_lista(false, lista) == 0;
}
