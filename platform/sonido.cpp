/*
 * Plays one sound at a time for the whole process, passing requests that callers leave under a
 * mutex to one worker thread that opens and closes the devices. Each request raises a generation
 * number; the worker closes the current session, then opens the newest request and queues its PCM
 * in 20 ms buffers. The device's callbacks count the returned buffers, or write them again in a
 * loop, and wake the worker when the last is back. A session that opened is destroyed only after
 * its device has closed, since the callbacks hold a plain pointer to it.
 */
#include "platform/sonido.h"

#include "platform/lectura.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr const char* kDispositivoPorDefecto = "default";
constexpr int kPeriodosPorSegundo = 50; // 20 ms buffers

std::atomic<TRegistroOla> registro_sonido{nullptr};

void registra(const char* formato, ...) __attribute__((format(printf, 1, 2)));

void registra(const char* formato, ...)
{
    char linea[1024];
    va_list a;
    va_start(a, formato);
    vsnprintf(linea, sizeof linea, formato, a);
    va_end(a);
    if (TRegistroOla r = registro_sonido.load())
        r(linea);
    else
        fprintf(stderr, "%s\n", linea);
}

// One sound on its open device. The device's callbacks run on its own
// thread and count the buffers it still holds; the player closes it.
struct TSesion {
    // Shared with the TSonido that loaded it, so the samples the buffers point to survive a new
    // Cargar or the end of that object.
    std::shared_ptr<const TWav> wav;
    std::string ruta;
    bool bucle = false;
    std::unique_ptr<IOlaSalida> salida;
    // The device is given pointers to these elements, so the vector must not grow once the first
    // one is written.
    std::vector<TBufferOla> buffers;
    std::atomic<int> en_dispositivo{0};
    std::atomic<bool> parando{false};
};

class TReproductor {
public:
    ~TReproductor()
    {
        {
            std::lock_guard<std::mutex> lk(m);
            if (!hilo.joinable())
                return;
            fin = true;
        }
        cv.notify_all();
        hilo.join();
    }

    // A play (wav set) or a stop (wav null); the newest replaces one not yet begun.
    void pide(std::shared_ptr<const TWav> wav, const std::string& ruta, bool bucle)
    {
        {
            std::lock_guard<std::mutex> lk(m);
            pedido = std::move(wav);
            ruta_pedida = ruta;
            bucle_pedido = bucle;
            generacion++;
            if (!hilo.joinable())
                hilo = std::thread([this] { bucle_hilo(); });
        }
        cv.notify_all();
    }

    void pon_dispositivo(const std::string& nombre)
    {
        std::lock_guard<std::mutex> lk(m);
        dispositivo = nombre.empty() ? kDispositivoPorDefecto : nombre;
    }

    bool ocupado()
    {
        std::lock_guard<std::mutex> lk(m);
        return actual || cerrando || generacion != atendida;
    }

private:
    void bucle_hilo()
    {
        std::unique_lock<std::mutex> lk(m);
        for (;;) {
            cv.wait(lk, [this] { return fin || generacion != atendida || (actual && terminada); });
            if (actual && (fin || terminada || generacion != atendida)) {
                std::unique_ptr<TSesion> s = std::move(actual);
                cerrando = true;
                // Released while closing: hecho takes this mutex on the device's thread and would
                // block there if it were held through cierra.
                lk.unlock();
                cierra(*s);
                s.reset();
                lk.lock();
                cerrando = false;
                terminada = false;
            }
            if (fin)
                return;
            if (generacion == atendida)
                continue;
            std::shared_ptr<const TWav> wav = std::move(pedido);
            const std::string ruta = ruta_pedida;
            const bool bucle = bucle_pedido;
            const std::string nombre = dispositivo;
            const uint64_t esta = generacion;
            lk.unlock();
            std::unique_ptr<TSesion> s = wav ? abre(nombre, std::move(wav), ruta, bucle) : nullptr;
            lk.lock();
            // Not generacion: if request 6 arrives while 5 is being opened, atendida becomes 5,
            // the two still differ, and the next turn closes 5 and serves 6.
            atendida = esta;
            // All buffers may have come back before actual was set, when hecho could not mark the
            // session as ended. A count of zero here catches that, and also a sound whose first
            // write failed.
            terminada = s && s->en_dispositivo.load() == 0;
            actual = std::move(s);
        }
    }

    // Called by the device thread (or, with a test device, by whoever plays it).
    void hecho(TSesion& s, TBufferOla* b)
    {
        // A looping buffer goes straight back to the device and stays counted. Once a stop has
        // begun or a write fails, it is counted out instead, so the session can reach zero.
        if (s.bucle && !s.parando.load() && s.salida->escribe(b) == 0)
            return;
        if (--s.en_dispositivo == 0) {
            {
                std::lock_guard<std::mutex> lk(m);
                // Does not match while the sound is still being opened or is already closing, so a
                // count that touches zero between two writes does not end it.
                if (actual.get() == &s)
                    terminada = true;
            }
            cv.notify_all();
        }
    }

    std::unique_ptr<TSesion> abre(const std::string& nombre, std::shared_ptr<const TWav> wav, const std::string& ruta,
                                  bool bucle)
    {
        auto s = std::make_unique<TSesion>();
        s->wav = std::move(wav);
        s->ruta = ruta;
        s->bucle = bucle;
        // Two bytes per mono sample: 8000 / 50 * 2 = 320 bytes, or 640 at 16000 Hz.
        const size_t periodo = static_cast<size_t>(s->wav->hz / kPeriodosPorSegundo) * 2;
        const std::vector<uint8_t>& pcm = s->wav->pcm;
        // The last buffer may be short: 700 bytes at 8000 Hz give 320, 320 and 60.
        for (size_t i = 0; i < pcm.size(); i += periodo) {
            const size_t n = std::min(periodo, pcm.size() - i);
            // The layer only reads them; the data stays the loaded sound's.
            s->buffers.push_back(TBufferOla{const_cast<uint8_t*>(pcm.data() + i), n, 0, static_cast<int>(i / periodo)});
        }
        s->salida = ola_fabrica().crea_salida();
        TSesion* p = s.get();
        const int r = s->salida->abre(nombre, s->wav->hz, 1, periodo, [this, p](MensajeOla msg, TBufferOla* b) {
            if (msg == MensajeOla::Hecho && b)
                hecho(*p, b);
        });
        if (r < 0) {
            registra("\n[SONIDO] No se pudo abrir \"%s\" a %d Hz para %s: %s; no suena (%d)", nombre.c_str(),
                     s->wav->hz, ruta.c_str(), strerror(-r), __LINE__);
            return nullptr;
        }
        // Counted before each write: its Hecho may come before escribe returns.
        for (TBufferOla& b : s->buffers) {
            s->en_dispositivo++;
            if (s->salida->escribe(&b) < 0) {
                s->en_dispositivo--;
                registra("\n[SONIDO] No se pudo escribir %s en \"%s\"; se corta (%d)", ruta.c_str(), nombre.c_str(),
                         __LINE__);
                // Keeps a loop from writing again the buffers already queued, so they drain and
                // the session ends.
                s->parando = true;
                break;
            }
        }
        return s;
    }

    static void cierra(TSesion& s)
    {
        // Set first, so that buffers returned during the close are not written again by hecho.
        s.parando = true;
        s.salida->cierra();
    }

    std::mutex m;
    std::condition_variable cv;
    std::thread hilo;
    bool fin = false;
    // Requests made and the last one served; while they differ, one is pending.
    uint64_t generacion = 0, atendida = 0;
    std::shared_ptr<const TWav> pedido;
    std::string ruta_pedida;
    bool bucle_pedido = false;
    std::string dispositivo = kDispositivoPorDefecto;
    std::unique_ptr<TSesion> actual;
    bool terminada = false; // actual has every buffer back: close it
    // The device is closing: the sound's tail is still being played (or
    // written, on a file device), so it still counts as sounding.
    bool cerrando = false;
};

TReproductor& reproductor()
{
    static TReproductor r;
    return r;
}

} // namespace

bool TSonido::Cargar(const std::string& r)
{
    // Kept even when loading fails, so Reproducir can name the file in its log line.
    ruta = r;
    wav.reset();
    std::string datos, motivo;
    const TLectura l = lee_acotado(r, kMaxBytesWav, datos, motivo);
    if (l != TLectura::Bien) {
        registra("\n[SONIDO] No se puede abrir %s: %s (%d)", r.c_str(),
                 l == TLectura::NoExiste ? strerror(ENOENT) : motivo.c_str(), __LINE__);
        return false;
    }
    auto nuevo = std::make_shared<TWav>();
    std::string error;
    if (!wav_lee(reinterpret_cast<const uint8_t*>(datos.data()), datos.size(), *nuevo, error)) {
        registra("\n[SONIDO] %s no se puede tocar: %s (%d)", r.c_str(), error.c_str(), __LINE__);
        return false;
    }
    wav = std::move(nuevo);
    return true;
}

bool TSonido::Cargado() const
{
    return wav != nullptr;
}

int TSonido::Hz() const
{
    return wav ? wav->hz : 0;
}

bool TSonido::Reproducir(bool bucle)
{
    if (!wav) {
        registra("\n[SONIDO] Nada cargado que tocar%s%s (%d)", ruta.empty() ? "" : " de ", ruta.c_str(), __LINE__);
        return false;
    }
    reproductor().pide(wav, ruta, bucle);
    return true;
}

void TSonido::DetenerTodos()
{
    DetenerTodosLosSonidos();
}

void TSonido::DetenerTodosLosSonidos()
{
    // Goes through the same queue as a play, so it also cancels one not yet begun.
    reproductor().pide(nullptr, std::string(), false);
}

void TSonido::PonDispositivo(const std::string& nombre)
{
    reproductor().pon_dispositivo(nombre);
}

bool TSonido::Sonando()
{
    return reproductor().ocupado();
}

void sonido_pon_registro(TRegistroOla registro)
{
    registro_sonido = registro;
}
