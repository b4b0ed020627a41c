#include "platform/ola.h"
#include "platform/ola_interno.h"
#include "platform/ola_pulso.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>

namespace {

std::atomic<RitmoOla> ritmo_olas{RitmoOla::Automatico};
std::atomic<TAvisoEscrito> aviso_escrito{nullptr};
std::atomic<TRegistroOla> registro_olas{nullptr};
std::atomic<IFabricaOlas*> fabrica_olas{nullptr};
std::atomic<const TRelojOla*> reloj_olas{nullptr};

// The longest a caller waits for a device's thread: a healthy one answers
// within a period.
constexpr auto kMsEspera = std::chrono::milliseconds(500);
constexpr int64_t kNsPorS = 1000000000;


// ALSA probes every card while it lists devices and silences what fails
// there, but only when its own default handler is in place.
thread_local bool alsa_callado = false;

void manejador_alsa(const char* fichero, int linea, const char* funcion, int err, const char* formato, ...)
{
    if (alsa_callado)
        return;
    char texto[768];
    va_list a;
    va_start(a, formato);
    vsnprintf(texto, sizeof texto, formato, a);
    va_end(a);
    if (err)
        ola_registra("\n[AUDIO] ALSA %s:%d (%s): %s: %s", fichero, linea, funcion, texto, snd_strerror(err));
    else
        ola_registra("\n[AUDIO] ALSA %s:%d (%s): %s", fichero, linea, funcion, texto);
}

// Before the first ALSA call, so that its error prints reach our log.
void prepara_alsa()
{
    static std::once_flag hecho;
    std::call_once(hecho, [] { snd_lib_error_set_handler(manejador_alsa); });
}

// The layer's clock: monotonic ns, unless a test has set its own.
int64_t ahora_ns()
{
    if (const TRelojOla* r = reloj_olas.load())
        return r->ahora_ns();
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * kNsPorS + t.tv_nsec;
}

void duerme_hasta(int64_t ns)
{
    if (const TRelojOla* r = reloj_olas.load()) {
        r->duerme_hasta_ns(ns);
        return;
    }
    timespec t{static_cast<time_t>(ns / kNsPorS), static_cast<long>(ns % kNsPorS)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}


// DESC with its lines joined by ", ".
std::string une_lineas(const char* desc)
{
    std::string r;
    const char* p = desc;
    while (*p) {
        const char* fin = strchr(p, '\n');
        size_t n = fin ? static_cast<size_t>(fin - p) : strlen(p);
        if (n) {
            if (!r.empty())
                r += ", ";
            r.append(p, n);
        }
        p += n;
        if (*p == '\n')
            p++;
    }
    return r;
}

} // namespace

void ola_registra(const char* formato, ...)
{
    char linea[1024];
    va_list a;
    va_start(a, formato);
    vsnprintf(linea, sizeof linea, formato, a);
    va_end(a);
    if (TRegistroOla r = registro_olas.load())
        r(linea);
    else
        fprintf(stderr, "%s\n", linea);
}

// At most 1,023 bytes, without splitting a UTF-8 sequence.
void ola_corta_nombre(std::string& s)
{
    size_t n = 1023;
    if (s.size() <= n)
        return;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        n--;
    s.resize(n);
}

TAvisoEscrito ola_aviso_escrito() { return aviso_escrito.load(); }

// One ALSA device and the thread that owns its handle. The callers' orders
// (start, reset, close) are carried out by that thread, one at a time.
//
// A caller waits for that thread at most kMsEspera: a thread stuck inside
// ALSA (a sound server's plugin that never returns) is left to itself. It
// keeps the object alive through its own reference, moves audio only
// through a buffer of its own, calls nothing back any more, and closes the
// handle and ends when ALSA lets it go.
class TDispositivoAlsa : public std::enable_shared_from_this<TDispositivoAlsa> {
public:
    explicit TDispositivoAlsa(snd_pcm_stream_t s) : sentido(s), captura(s == SND_PCM_STREAM_CAPTURE) {}
    ~TDispositivoAlsa()
    {
        if (pcm)
            snd_pcm_close(pcm);
        if (evento >= 0)
            close(evento);
    }

    int abre(const std::string& nombre, int hz, int canales, size_t bytes_periodo, TLlamadaOla llamada);
    int pon_en_cola(TBufferOla* b);
    int empieza();
    int reinicia() { return ordena(Orden::Reinicia); }
    int cierra() { return ordena(Orden::Cierra); }
    int error() const { return ultimo_error.load(); }
    int retardo_ms();
    void abandona() { abandonar = true; }
    // Left to its thread: the object can open nothing more.
    bool soltado()
    {
        std::lock_guard<std::mutex> lk(m);
        return suelto;
    }

private:
    enum class Orden { Ninguna, Empieza, Reinicia, Cierra };

    int configura(const std::string& nombre, int hz, int canales, snd_pcm_uframes_t marcos_periodo);
    int ordena(Orden o);
    void bucle();
    bool atiende_orden(std::unique_lock<std::mutex>& lk);
    bool transfiere(TBufferOla* b);
    void recupera(int err);
    void deja(); // gives the device up
    void espera(bool con_pcm, int ms);
    void ritma();
    void senala();
    bool avisa(MensajeOla mensaje, TBufferOla* b);
    void suelta(std::unique_lock<std::mutex>& lk);
    bool termina_si_suelto();

    const snd_pcm_stream_t sentido;
    const bool captura;

    std::mutex ordenes; // one caller's order at a time
    std::atomic<bool> abierto{false};
    std::thread hilo;
    int evento = -1; // wakes the thread out of poll
    TLlamadaOla cb;
    size_t bytes_marco = 2;
    int64_t periodo_ns = 0;
    int frecuencia = 1;
    RitmoOla ritmo = RitmoOla::Automatico;

    std::mutex m; // guards what follows
    std::condition_variable cv;
    std::deque<TBufferOla*> cola;
    Orden orden = Orden::Ninguna;
    int resultado_orden = 0;
    bool corriendo = false; // capture started
    std::atomic<bool> hay_orden{false};
    std::atomic<int> ultimo_error{0};
    std::atomic<int> retardo{-1}; // ALSA's delay after the last transfer, ms
    bool en_curso = false;        // the front of cola is being moved or paced
    // While en_curso: 0 while the front is being moved into ALSA; once it
    // is, the monotonic time in ns until which the pacing holds the next
    // buffer back (the time it was moved when the device kept the time
    // itself).
    int64_t frente_hasta_ns = 0;
    int64_t llegada_ns = 0; // when a buffer last came to an empty queue
    std::atomic<bool> abandonar{false}; // asked by the Fallo callback
    bool perdido = false;               // given up: no ALSA handle any more
    bool suelto = false;                // a caller's wait ran out: left to the thread
    bool avisando = false;              // a callback is running
    bool apertura_hecha = false;        // abre's result is in resultado_apertura
    int resultado_apertura = 0;

    // Owned by the device thread.
    snd_pcm_t* pcm = nullptr;
    // What ALSA reads from and writes into: a thread left stuck inside ALSA
    // must not hold a buffer its owner has taken back.
    std::vector<uint8_t> intermedio;
    size_t movidos = 0; // bytes of the front buffer already read or written
    bool espero = false;
    bool anclado = false;
    int64_t ancla = 0; // the pacing's deadline, in ns of the layer's clock
    bool error_avisado = false;
};

int TDispositivoAlsa::configura(const std::string& nombre, int hz, int canales, snd_pcm_uframes_t marcos_periodo)
{
    int r = snd_pcm_open(&pcm, nombre.c_str(), sentido, SND_PCM_NONBLOCK);
    if (r < 0) {
        pcm = nullptr;
        return r;
    }
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_sw_params_t* sw = nullptr;
    if ((r = snd_pcm_hw_params_malloc(&hw)) < 0)
        return r;
    if ((r = snd_pcm_sw_params_malloc(&sw)) < 0) {
        snd_pcm_hw_params_free(hw);
        return r;
    }
    unsigned int tasa = static_cast<unsigned int>(hz);
    snd_pcm_uframes_t periodo = marcos_periodo, buffer = 4 * marcos_periodo;
    int dir = 0;
    if ((r = snd_pcm_hw_params_any(pcm, hw)) >= 0 &&
        (r = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) >= 0 &&
        (r = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE)) >= 0 &&
        (r = snd_pcm_hw_params_set_channels(pcm, hw, static_cast<unsigned int>(canales))) >= 0 &&
        (r = snd_pcm_hw_params_set_rate_near(pcm, hw, &tasa, &dir)) >= 0) {
        if (tasa != static_cast<unsigned int>(hz))
            r = -EINVAL; // a different rate is a failure: the engine falls back to 8 kHz
        else if ((r = snd_pcm_hw_params_set_period_size_near(pcm, hw, &periodo, &dir)) >= 0 &&
                 (buffer = std::max(4 * periodo, 4 * marcos_periodo),
                  r = snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer)) >= 0 &&
                 (r = snd_pcm_hw_params(pcm, hw)) >= 0) {
            snd_pcm_hw_params_get_period_size(hw, &periodo, &dir);
            snd_pcm_hw_params_get_buffer_size(hw, &buffer);
            if ((r = snd_pcm_sw_params_current(pcm, sw)) >= 0 &&
                (r = snd_pcm_sw_params_set_avail_min(pcm, sw, periodo)) >= 0 &&
                (captura || (r = snd_pcm_sw_params_set_start_threshold(pcm, sw, std::min(2 * periodo, buffer))) >= 0))
                r = snd_pcm_sw_params(pcm, sw);
        }
    }
    snd_pcm_sw_params_free(sw);
    snd_pcm_hw_params_free(hw);
    return r < 0 ? r : 0;
}

int TDispositivoAlsa::abre(const std::string& nombre, int hz, int canales, size_t bytes_periodo, TLlamadaOla llamada)
{
    std::lock_guard<std::mutex> g(ordenes);
    if (abierto || soltado())
        return -EBUSY;
    if (hz <= 0 || canales < 1 || canales > 8 || bytes_periodo == 0 || bytes_periodo % (2 * canales) != 0)
        return -EINVAL;
    prepara_alsa();
    evento = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (evento < 0)
        return -errno;
    cb = std::move(llamada);
    bytes_marco = 2 * static_cast<size_t>(canales);
    const snd_pcm_uframes_t marcos = bytes_periodo / bytes_marco;
    periodo_ns = static_cast<int64_t>(marcos) * kNsPorS / hz;
    frecuencia = hz;
    retardo = -1;
    ritmo = ritmo_olas.load();
    cola.clear();
    orden = Orden::Ninguna;
    hay_orden = false;
    corriendo = false;
    perdido = false;
    abandonar = false;
    ultimo_error = 0;
    apertura_hecha = false;
    intermedio.assign(bytes_periodo, 0);

    hilo = std::thread([this, yo = shared_from_this(), nombre, hz, canales, marcos] {
        int r = configura(nombre, hz, canales, marcos);
        if (r < 0 && pcm) {
            snd_pcm_close(pcm);
            pcm = nullptr;
        }
        if (r == 0) {
            abierto = true;
            avisa(MensajeOla::Abierto, nullptr);
        }
        {
            std::lock_guard<std::mutex> lk(m);
            apertura_hecha = true;
            resultado_apertura = r;
        }
        cv.notify_all();
        if (r == 0)
            bucle();
        termina_si_suelto();
    });
    std::unique_lock<std::mutex> lk(m);
    if (!cv.wait_for(lk, kMsEspera, [this] { return apertura_hecha; })) {
        ola_registra("\n[AUDIO] ALSA %s: %s no responde al abrirse", captura ? "captura" : "reproduccion",
                 nombre.c_str());
        suelta(lk);
        return -ETIMEDOUT;
    }
    const int r = resultado_apertura;
    lk.unlock();
    if (r < 0) {
        hilo.join();
        close(evento);
        evento = -1;
        cb = nullptr;
    }
    return r;
}

// Playback: what a buffer written now waits for before ALSA has it (the
// buffers queued before it, the one being moved counted whole, and the
// rest of the period the pacing holds the last one moved for), then what
// ALSA holds. Capture: ALSA's alone.
int TDispositivoAlsa::retardo_ms()
{
    const int alsa = retardo.load();
    if (captura)
        return alsa;
    size_t bytes = 0;
    int64_t hasta = 0;
    {
        std::lock_guard<std::mutex> lk(m);
        if (en_curso)
            hasta = frente_hasta_ns;
        for (size_t k = hasta != 0 ? 1 : 0; k < cola.size(); k++)
            bytes += cola[k]->longitud;
    }
    int64_t ms = static_cast<int64_t>(bytes / bytes_marco) * 1000 / frecuencia;
    if (hasta != 0)
        ms += std::max<int64_t>(0, hasta - ahora_ns()) / 1000000;
    return static_cast<int>(ms) + std::max(alsa, 0);
}

int TDispositivoAlsa::pon_en_cola(TBufferOla* b)
{
    if (!b || !b->datos || b->longitud == 0 || b->longitud % bytes_marco != 0)
        return -EINVAL;
    std::lock_guard<std::mutex> lk(m);
    if (!abierto)
        return -EBADFD;
    if (perdido || suelto)
        return -ENODEV;
    if (cola.empty())
        llegada_ns = ahora_ns();
    cola.push_back(b);
    senala();
    return 0;
}

int TDispositivoAlsa::empieza()
{
    if (!captura)
        return -EINVAL;
    {
        std::lock_guard<std::mutex> lk(m);
        if (corriendo)
            return 0;
    }
    return ordena(Orden::Empieza);
}

int TDispositivoAlsa::ordena(Orden o)
{
    std::lock_guard<std::mutex> g(ordenes);
    if (std::this_thread::get_id() == hilo.get_id())
        return -EDEADLK;
    int r;
    {
        std::unique_lock<std::mutex> lk(m);
        // Its thread closes a device left to it once ALSA lets it go.
        if (suelto)
            return o == Orden::Cierra ? 0 : -ETIMEDOUT;
        if (!abierto)
            return -EBADFD;
        orden = o;
        hay_orden = true;
        senala();
        if (!cv.wait_for(lk, kMsEspera, [this] { return orden == Orden::Ninguna; })) {
            ola_registra("\n[AUDIO] ALSA %s: el dispositivo no responde; se deja a su hilo",
                     captura ? "captura" : "reproduccion");
            suelta(lk);
            return o == Orden::Cierra ? 0 : -ETIMEDOUT;
        }
        r = resultado_orden;
    }
    if (o == Orden::Cierra) {
        hilo.join();
        close(evento);
        evento = -1;
        cb = nullptr;
    }
    return r;
}

// With m held. The thread keeps its own reference, so it is detached rather
// than joined; a callback it is running may still end (briefly).
void TDispositivoAlsa::suelta(std::unique_lock<std::mutex>& lk)
{
    suelto = true;
    hay_orden = true; // a transfer under way stops at its next step
    senala();
    cv.wait_for(lk, kMsEspera, [this] { return !avisando; });
    if (hilo.joinable())
        hilo.detach();
}

// On the device thread, as it ends: a device left to it is closed here.
bool TDispositivoAlsa::termina_si_suelto()
{
    {
        std::lock_guard<std::mutex> lk(m);
        if (!suelto)
            return false;
    }
    if (pcm)
        snd_pcm_close(pcm);
    pcm = nullptr;
    close(evento);
    evento = -1;
    return true;
}

// Runs a callback unless the device has been left to its thread.
bool TDispositivoAlsa::avisa(MensajeOla mensaje, TBufferOla* b)
{
    {
        std::lock_guard<std::mutex> lk(m);
        if (suelto)
            return false;
        avisando = true;
    }
    cb(mensaje, b);
    {
        std::lock_guard<std::mutex> lk(m);
        avisando = false;
    }
    cv.notify_all();
    return true;
}

void TDispositivoAlsa::senala()
{
    const uint64_t uno = 1;
    ssize_t n = write(evento, &uno, sizeof uno);
    (void)n; // a full counter still wakes the thread
}

void TDispositivoAlsa::espera(bool con_pcm, int ms)
{
    pollfd fds[16];
    int n = 0;
    fds[n++] = pollfd{evento, POLLIN, 0};
    if (con_pcm) {
        int c = snd_pcm_poll_descriptors_count(pcm);
        if (c > 0 && c < 16)
            n += snd_pcm_poll_descriptors(pcm, fds + 1, static_cast<unsigned int>(c));
    }
    if (poll(fds, static_cast<nfds_t>(n), ms) > 0 && (fds[0].revents & POLLIN)) {
        uint64_t v;
        ssize_t leidos = read(evento, &v, sizeof v);
        (void)leidos;
    }
}

void TDispositivoAlsa::ritma()
{
    const int64_t ahora = ahora_ns();
    const bool duerme = ritmo == RitmoOla::Forzado || !espero;
    espero = false;
    if (!duerme) {
        ancla = ahora; // the device kept the time itself
    } else {
        ancla += periodo_ns;
        // Far behind (a stopped process, a slow machine): start counting
        // again rather than rush out a burst of periods.
        if (ancla + 4 * periodo_ns < ahora)
            ancla = ahora;
    }
    {
        std::lock_guard<std::mutex> lk(m);
        frente_hasta_ns = ancla;
    }
    if (duerme)
        duerme_hasta(ancla);
}

void TDispositivoAlsa::recupera(int err)
{
    int r = err;
    if (err == -EPIPE) {
        r = snd_pcm_prepare(pcm);
    } else if (err == -ESTRPIPE) {
        r = snd_pcm_resume(pcm);
        if (r == -EAGAIN) {
            espera(false, static_cast<int>(periodo_ns / 1000000) + 1);
            return;
        }
        if (r < 0)
            r = snd_pcm_prepare(pcm);
    }
    if (r >= 0 && captura)
        r = snd_pcm_start(pcm);
    if (r >= 0) {
        error_avisado = false;
        ultimo_error = 0;
        return;
    }
    if (!error_avisado)
        ola_registra("\n[AUDIO] ALSA %s: %s (%d)", captura ? "captura" : "reproduccion", snd_strerror(r), r);
    error_avisado = true;
    ultimo_error = r;
    avisa(MensajeOla::Fallo, nullptr);
    if (abandonar) {
        deja();
        return;
    }
    // A device that keeps failing is tried again once a period, not in a busy loop.
    espera(false, static_cast<int>(periodo_ns / 1000000) + 1);
}

void TDispositivoAlsa::deja()
{
    std::deque<TBufferOla*> pendientes;
    {
        std::lock_guard<std::mutex> lk(m);
        perdido = true;
        corriendo = false;
        en_curso = false;
        pendientes.swap(cola);
    }
    snd_pcm_close(pcm);
    pcm = nullptr;
    movidos = 0;
    anclado = false;
    espero = false;
    for (TBufferOla* b : pendientes) {
        if (captura)
            b->bytes_grabados = 0;
        avisa(captura ? MensajeOla::Datos : MensajeOla::Hecho, b);
    }
}

bool TDispositivoAlsa::transfiere(TBufferOla* b)
{
    const int espera_ms = static_cast<int>(2 * periodo_ns / 1000000) + 1;
    while (movidos < b->longitud) {
        if (hay_orden)
            return false;
        uint8_t* p = intermedio.data() + movidos;
        const snd_pcm_uframes_t marcos = (b->longitud - movidos) / bytes_marco;
        snd_pcm_sframes_t r = captura ? snd_pcm_readi(pcm, p, marcos) : snd_pcm_writei(pcm, p, marcos);
        if (r > 0) {
            movidos += static_cast<size_t>(r) * bytes_marco;
            continue;
        }
        if (r == 0 || r == -EAGAIN) {
            espero = true;
            espera(true, espera_ms);
            continue;
        }
        recupera(static_cast<int>(r));
        if (perdido)
            return false;
    }
    return true;
}

bool TDispositivoAlsa::atiende_orden(std::unique_lock<std::mutex>& lk)
{
    const Orden o = orden;
    int r = 0;
    if (o == Orden::Empieza && perdido) {
        r = -ENODEV;
    } else if (o == Orden::Empieza) {
        lk.unlock();
        if (snd_pcm_state(pcm) != SND_PCM_STATE_PREPARED)
            r = snd_pcm_prepare(pcm);
        if (r >= 0)
            r = snd_pcm_start(pcm);
        lk.lock();
        if (r >= 0) {
            corriendo = true;
            anclado = false;
        }
    } else {
        std::deque<TBufferOla*> pendientes;
        pendientes.swap(cola);
        en_curso = false;
        corriendo = false;
        const bool sin_pcm = perdido;
        lk.unlock();
        if (!sin_pcm)
            snd_pcm_drop(pcm);
        movidos = 0;
        anclado = false;
        espero = false;
        for (TBufferOla* b : pendientes) {
            if (captura)
                b->bytes_grabados = 0;
            avisa(captura ? MensajeOla::Datos : MensajeOla::Hecho, b);
        }
        if (o == Orden::Cierra) {
            if (!sin_pcm)
                snd_pcm_close(pcm);
            pcm = nullptr;
            abierto = false;
            avisa(MensajeOla::Cerrado, nullptr);
        } else if (!sin_pcm) {
            snd_pcm_prepare(pcm);
        }
        lk.lock();
    }
    orden = Orden::Ninguna;
    hay_orden = false;
    resultado_orden = r < 0 ? r : 0;
    cv.notify_all();
    return o != Orden::Cierra;
}

void TDispositivoAlsa::bucle()
{
    for (;;) {
        TBufferOla* b = nullptr;
        int64_t llego = 0;
        {
            std::unique_lock<std::mutex> lk(m);
            if (suelto)
                return;
            if (orden != Orden::Ninguna) {
                if (!atiende_orden(lk))
                    return;
                continue;
            }
            if (!cola.empty() && (corriendo || !captura))
                b = cola.front();
            en_curso = b != nullptr;
            frente_hasta_ns = 0;
            llego = llegada_ns;
            if (b && intermedio.size() < b->longitud)
                intermedio.resize(b->longitud);
            if (b && !captura && movidos == 0)
                memcpy(intermedio.data(), b->datos, b->longitud);
        }
        if (!b) {
            espera(false, -1);
            anclado = false; // nothing flowed: the next period starts from now
            continue;
        }
        // A playback buffer that came once the last one's period was over
        // (the device ran dry) starts a period of its own as it came, however
        // late this thread saw it.
        if (!captura && (!anclado || llego > ancla)) {
            ancla = llego;
            anclado = true;
        } else if (!anclado) {
            ancla = ahora_ns();
            anclado = true;
        }
        if (!transfiere(b))
            continue;
        snd_pcm_sframes_t marcos = 0;
        if (snd_pcm_delay(pcm, &marcos) == 0 && marcos >= 0)
            retardo = static_cast<int>(static_cast<int64_t>(marcos) * 1000 / frecuencia);
        if (!captura)
            if (const TAvisoEscrito aviso = ola_aviso_escrito())
                aviso(b);
        ritma();
        {
            std::lock_guard<std::mutex> lk(m);
            if (orden != Orden::Ninguna || suelto)
                continue; // the order gives the buffer back
            cola.pop_front();
            en_curso = false;
            if (captura)
                memcpy(b->datos, intermedio.data(), b->longitud);
        }
        movidos = 0;
        if (captura)
            b->bytes_grabados = b->longitud;
        avisa(captura ? MensajeOla::Datos : MensajeOla::Hecho, b);
    }
}

// A device left to its thread belongs to it: the next open takes a new one.
TOlaEntradaAlsa::TOlaEntradaAlsa() : d(std::make_shared<TDispositivoAlsa>(SND_PCM_STREAM_CAPTURE)) {}
TOlaEntradaAlsa::~TOlaEntradaAlsa() { d->cierra(); }
int TOlaEntradaAlsa::abre(const std::string& nombre, int hz, int canales, size_t bytes_periodo, TLlamadaOla cb)
{
    if (d->soltado())
        d = std::make_shared<TDispositivoAlsa>(SND_PCM_STREAM_CAPTURE);
    return d->abre(nombre, hz, canales, bytes_periodo, std::move(cb));
}
int TOlaEntradaAlsa::anade_buffer(TBufferOla* b) { return d->pon_en_cola(b); }
int TOlaEntradaAlsa::empieza() { return d->empieza(); }
int TOlaEntradaAlsa::reinicia() { return d->reinicia(); }
int TOlaEntradaAlsa::cierra() { return d->cierra(); }
int TOlaEntradaAlsa::error() { return d->error(); }
int TOlaEntradaAlsa::retardo_ms() { return d->retardo_ms(); }
void TOlaEntradaAlsa::abandona() { d->abandona(); }

TOlaSalidaAlsa::TOlaSalidaAlsa() : d(std::make_shared<TDispositivoAlsa>(SND_PCM_STREAM_PLAYBACK)) {}
TOlaSalidaAlsa::~TOlaSalidaAlsa() { d->cierra(); }
int TOlaSalidaAlsa::abre(const std::string& nombre, int hz, int canales, size_t bytes_periodo, TLlamadaOla cb)
{
    if (d->soltado())
        d = std::make_shared<TDispositivoAlsa>(SND_PCM_STREAM_PLAYBACK);
    return d->abre(nombre, hz, canales, bytes_periodo, std::move(cb));
}
int TOlaSalidaAlsa::escribe(TBufferOla* b) { return d->pon_en_cola(b); }
int TOlaSalidaAlsa::reinicia() { return d->reinicia(); }
int TOlaSalidaAlsa::cierra() { return d->cierra(); }
int TOlaSalidaAlsa::error() { return d->error(); }
int TOlaSalidaAlsa::retardo_ms() { return d->retardo_ms(); }
void TOlaSalidaAlsa::abandona() { d->abandona(); }

const char* ola_texto_error(int err) { return snd_strerror(err); }

std::vector<TDispositivoOla> ola_lista_dispositivos(bool entrada)
{
    prepara_alsa();
    std::vector<TDispositivoOla> r;
    void** pistas = nullptr;
    alsa_callado = true;
    int e = snd_device_name_hint(-1, "pcm", &pistas);
    alsa_callado = false;
    if (e < 0)
        return r;
    const char* sentido = entrada ? "Input" : "Output";
    for (void** p = pistas; *p; p++) {
        char* nombre = snd_device_name_get_hint(*p, "NAME");
        char* desc = snd_device_name_get_hint(*p, "DESC");
        char* ioid = snd_device_name_get_hint(*p, "IOID");
        // A device without a name cannot be opened, and an empty entry would
        // shift the positions the engine opens by.
        if (nombre && *nombre && (!ioid || strcmp(ioid, sentido) == 0)) {
            TDispositivoOla d;
            d.nombre_alsa = nombre;
            d.nombre = desc ? une_lineas(desc) : std::string();
            if (d.nombre.empty())
                d.nombre = nombre;
            ola_corta_nombre(d.nombre);
            r.push_back(std::move(d));
        }
        free(nombre);
        free(desc);
        free(ioid);
    }
    snd_device_name_free_hint(pistas);
    return r;
}

void ola_pon_ritmo(RitmoOla ritmo) { ritmo_olas = ritmo; }
void ola_pon_aviso_escrito(TAvisoEscrito aviso) { aviso_escrito = aviso; }
void ola_pon_registro(TRegistroOla registro) { registro_olas = registro; }
void ola_pon_reloj(const TRelojOla* reloj) { reloj_olas = reloj; }
int64_t ola_ahora_ns() { return ahora_ns(); }

std::unique_ptr<IOlaEntrada> TFabricaOlasAlsa::crea_entrada() { return std::make_unique<TOlaEntradaAlsa>(); }
std::unique_ptr<IOlaSalida> TFabricaOlasAlsa::crea_salida() { return std::make_unique<TOlaSalidaAlsa>(); }
std::vector<TDispositivoOla> TFabricaOlasAlsa::lista_dispositivos(bool entrada)
{
    return ola_lista_dispositivos(entrada);
}

IFabricaOlas& ola_fabrica()
{
    static TFabricaOlasSistema sistema;
    IFabricaOlas* f = fabrica_olas.load();
    return f ? *f : sistema;
}

void ola_pon_fabrica(IFabricaOlas* fabrica) { fabrica_olas = fabrica; }
