#include "audio/audio.h"

#include "audio/motor.h"
#include "base/log.h"
#include "base/reloj.h"

#include <unistd.h>

#include <atomic>
#include <bitset>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

char audio_devs_in[AUDIO_MAX_DEVS][AUDIO_TAM_DEV];
char audio_devs_out[AUDIO_MAX_DEVS][AUDIO_TAM_DEV];
int num_audio_devs_in = 0;
int num_audio_devs_out = 0;

namespace {

// How many times the lists have been read (under the engine lock), whether
// no sound server answered when they last were, and whether they are to be
// read again.
int listas_leidas = 0;
std::atomic<bool> listas_sin_servidor{false};
std::atomic<bool> listas_pedidas{false};

// Tries of a lost device whose failure was said already. ALSA says why an
// open fails in several lines of its own at every try, a try every quarter of
// a second each way while a server stays away: the first try says them.
std::atomic<int> reintentos_callados{0};

void registro_ola(const char* linea)
{
    static constexpr char kAlsa[] = "\n[AUDIO] ALSA ";
    if (reintentos_callados.load() > 0 && strncmp(linea, kAlsa, sizeof kAlsa - 1) == 0)
        return;
    escribe_log("%s", linea);
}

struct TReintentoCallado {
    explicit TReintentoCallado(bool c) : callado(c)
    {
        if (callado)
            reintentos_callados++;
    }
    ~TReintentoCallado()
    {
        if (callado)
            reintentos_callados--;
    }
    TReintentoCallado(const TReintentoCallado&) = delete;
    TReintentoCallado& operator=(const TReintentoCallado&) = delete;
    const bool callado;
};

// The device picked: by its text in a fresh list (a server lists its
// devices anew after a restart or a headset plugged back, in another order);
// by its position when no text was kept, so positions hold even when the
// lists were never read. An empty name when there is none.
TDispositivoOla dispositivo(bool entrada, int dev, const char* texto)
{
    if (dev == AUDIO_DEV_DEFECTO)
        return TDispositivoOla{"default", "default"};
    if (dev < 0)
        return TDispositivoOla();
    const auto lista = ola_fabrica().lista_dispositivos(entrada);
    if (texto[0]) {
        for (const TDispositivoOla& d : lista)
            if (d.nombre == texto)
                return d;
        return TDispositivoOla{texto, ""};
    }
    return static_cast<size_t>(dev) < lista.size() ? lista[dev] : TDispositivoOla();
}

// What a device opens with: the chosen device and the running engine's format.
struct TApertura {
    int dev;
    std::string texto; // the chosen one's, as the lists last read held it
    int hz;
    int canales;
    size_t bytes;
};

TApertura apertura(bool entrada)
{
    const TAjustesAudio& a = ajustes_audio;
    return TApertura{entrada ? a.dev_in : a.dev_out, entrada ? a.texto_dev_in : a.texto_dev_out,
                     entrada ? a.nFrames_in : a.nFrames_out,
                     entrada ? a.canales_in : 1, static_cast<size_t>(a.bytes_trama)};
}

const char* sentido(bool entrada)
{
    return entrada ? "dispositivo de captura" : "dispositivo de salida";
}

// Opens one device: the one chosen or, when that one is gone (no longer
// listed, or no such device to open), the system's default. The name shown
// for what it opened goes to nombre. The open waits for the device only
// within the layer's bound. avisa: the fall-back to the default is logged
// (a lost device tried again every few hundred milliseconds says it once).
template <typename TOla>
int abre_dispositivo(TOla& ola, bool entrada, const TApertura& a, std::string& nombre, bool avisa = true)
{
    const TLlamadaOla cb = entrada ? OlaInCallback : OlaOutCallback;
    const TDispositivoOla d = dispositivo(entrada, a.dev, a.texto.c_str());
    nombre = d.nombre;
    int r = d.nombre_alsa.empty() ? -ENODEV : ola.abre(d.nombre_alsa, a.hz, a.canales, a.bytes, cb);
    if (r < 0 && a.dev != AUDIO_DEV_DEFECTO && (r == -ENOENT || r == -ENODEV || r == -ENXIO)) {
        if (avisa)
            escribe_log("\n[AUDIO] el %s %d (%s) no esta: abrimos el de defecto (%d)", sentido(entrada), a.dev,
                        d.nombre.empty() ? "fuera de la lista" : d.nombre.c_str(), __LINE__);
        const TDispositivoOla defecto = dispositivo(entrada, AUDIO_DEV_DEFECTO, "");
        nombre = defecto.nombre;
        r = ola.abre(defecto.nombre_alsa, a.hz, a.canales, a.bytes, cb);
    }
    return r;
}

// The playback buffers, all free.
void prepara_salida()
{
    TMotorAudio& m = motor_audio;
    const size_t longitud = static_cast<size_t>(ajustes_audio.bytes_trama);
    for (int k = 0; k < AUDIO_BUFFERS; k++) {
        m.buffers_out[k] = TBufferOla{m.datos_out[k], longitud, 0, k};
        m.ocupado_out[k] = false;
    }
}

// Queues the ten capture buffers on a capture device. 0 or -7.
int encola_captura(IOlaEntrada& entrada, size_t longitud)
{
    TMotorAudio& m = motor_audio;
    for (int k = 0; k < AUDIO_BUFFERS; k++) {
        m.buffers_in[k] = TBufferOla{m.datos_in[k], longitud, 0, k};
        int r = entrada.anade_buffer(&m.buffers_in[k]);
        if (r < 0) {
            escribe_log("\n[AUDIO] !waveInAddBuffer -- err=%d (%d)", r, __LINE__);
            return ERROR_AUDIO_ENTRADA;
        }
    }
    return 0;
}

// A device that is not there for the call, to be opened again.
void marca_perdido(TEstadoDispositivo& e, const std::string& nombre, int err)
{
    e.perdido = true;
    snprintf(e.nombre, sizeof e.nombre, "%s", nombre.c_str());
    snprintf(e.error, sizeof e.error, "%s", ola_texto_error(err));
}

// Puts a device opened anew in place for one direction while lines still
// work on the devices it was opened for (generacion): queued and started for
// capture, with free buffers for playback. Otherwise, or when capture does
// not start, it is closed. 0 when it is in place, else its error; nombre is
// what the engine shows for it.
int instala(bool entrada, std::unique_ptr<IOlaEntrada> nueva_in, std::unique_ptr<IOlaSalida> nueva_out,
            const std::string& nombre, const TApertura& a, int generacion)
{
    TMotorAudio& m = motor_audio;
    int r = entrada ? encola_captura(*nueva_in, a.bytes) : 0;
    std::unique_lock<std::mutex> lk(audio_cerrojo());
    TEstadoDispositivo& e = entrada ? m.estado_dispositivos.captura : m.estado_dispositivos.reproduccion;
    // The call ended, or another start opened devices of its own, meanwhile.
    if (r == 0 && (trabajando == 0 || m.generacion != generacion || (entrada ? m.entrada != nullptr : m.salida != nullptr)))
        r = -ECANCELED;
    if (r < 0) {
        if (r != -ECANCELED)
            marca_perdido(e, nombre, r);
        lk.unlock();
        cierra_y_suelta(nueva_in, nueva_out);
        return r;
    }
    e = TEstadoDispositivo{};
    if (!entrada) {
        prepara_salida();
        m.salida = std::move(nueva_out);
        m.nombre_out = nombre;
        m.fallando_out = false;
        return 0;
    }
    m.entrada = std::move(nueva_in);
    m.nombre_in = nombre;
    m.fallando_in = false;
    // A stereo frame starts with the device's first buffer.
    m.mitad_estereo = 0;
    m.bytes_captura = 0;
    // Started once it is in place: its first buffer runs a cycle.
    IOlaEntrada* en_marcha = m.entrada.get();
    lk.unlock();
    r = en_marcha->empieza();
    if (r == 0)
        return 0;
    escribe_log("\n[AUDIO] Error starting record! -- err=%d", r);
    lk.lock();
    if (m.entrada.get() == en_marcha) {
        nueva_in = std::move(m.entrada);
        marca_perdido(e, nombre, r);
    }
    lk.unlock();
    cierra_y_suelta(nueva_in, nueva_out);
    return r;
}

// Opens a lost device again while lines work: at once, then once every
// AUDIO_MS_REABRIR.
// The lost one is closed first: a card takes one handle at a time. 1 when
// it is back.
int reabre(bool entrada)
{
    TMotorAudio& m = motor_audio;
    std::unique_ptr<IOlaEntrada> vieja_in;
    std::unique_ptr<IOlaSalida> vieja_out;
    TApertura a;
    bool ya_avisado;
    int generacion;
    {
        std::lock_guard<std::mutex> lk(audio_cerrojo());
        const TEstadoDispositivo& e = entrada ? m.estado_dispositivos.captura : m.estado_dispositivos.reproduccion;
        int64_t& proximo = entrada ? m.reabrir_in_ms : m.reabrir_out_ms;
        const int64_t ahora = reloj_ms();
        // A start's devices not yet in place are its own.
        if (trabajando == 0 || !e.perdido || ahora < proximo || m.arranque_pendiente != 0)
            return 0;
        proximo = ahora + AUDIO_MS_REABRIR;
        if (entrada)
            vieja_in = std::move(m.entrada);
        else
            vieja_out = std::move(m.salida);
        a = apertura(entrada);
        ya_avisado = entrada ? m.reapertura_avisada_in : m.reapertura_avisada_out;
        generacion = m.generacion;
    }
    cierra_y_suelta(vieja_in, vieja_out);

    std::string nombre;
    auto nueva_in = entrada ? ola_fabrica().crea_entrada() : nullptr;
    auto nueva_out = entrada ? nullptr : ola_fabrica().crea_salida();
    int r;
    {
        const TReintentoCallado callado(ya_avisado);
        r = entrada ? abre_dispositivo(*nueva_in, true, a, nombre, !ya_avisado)
                    : abre_dispositivo(*nueva_out, false, a, nombre, !ya_avisado);
    }
    if (r == 0)
        r = instala(entrada, std::move(nueva_in), std::move(nueva_out), nombre, a, generacion);
    if (r == -ECANCELED)
        return 0;
    std::lock_guard<std::mutex> lk(audio_cerrojo());
    bool& avisado = entrada ? m.reapertura_avisada_in : m.reapertura_avisada_out;
    if (r < 0) {
        if (!avisado)
            escribe_log("\n[AUDIO] el %s no se puede abrir de nuevo: err=%d; lo intentamos cada %d ms (%d)",
                        sentido(entrada), r, static_cast<int>(AUDIO_MS_REABRIR), __LINE__);
        avisado = true;
        return 0;
    }
    avisado = false;
    escribe_log("\n[AUDIO] %s \"%s\" abierto de nuevo (%d)", sentido(entrada), nombre.c_str(), __LINE__);
    return 1;
}

// A call on the default device because the chosen one was not there goes to
// the chosen one once it is listed again (a headset plugged back, or one
// the server lists after its restart), as the desktop's own settings move a
// stream to a device plugged in. Looked for every AUDIO_MS_BUSCAR; the
// default one goes on until the chosen one has opened. 1 when it moved.
int vuelve_al_elegido(bool entrada)
{
    TMotorAudio& m = motor_audio;
    TApertura a;
    int generacion;
    {
        std::lock_guard<std::mutex> lk(audio_cerrojo());
        const TEstadoDispositivo& e = entrada ? m.estado_dispositivos.captura : m.estado_dispositivos.reproduccion;
        const bool abierto = entrada ? m.entrada != nullptr : m.salida != nullptr;
        a = apertura(entrada);
        if (trabajando == 0 || e.perdido || !abierto || m.arranque_pendiente != 0 || a.dev == AUDIO_DEV_DEFECTO ||
            a.texto.empty() ||
            (entrada ? m.nombre_in : m.nombre_out) == a.texto)
            return 0;
        int64_t& proximo = entrada ? m.buscar_in_ms : m.buscar_out_ms;
        const int64_t ahora = reloj_ms();
        if (ahora < proximo)
            return 0;
        proximo = ahora + AUDIO_MS_BUSCAR;
        generacion = m.generacion;
    }
    const TDispositivoOla d = dispositivo(entrada, a.dev, a.texto.c_str());
    if (d.nombre_alsa.empty())
        return 0;
    auto nueva_in = entrada ? ola_fabrica().crea_entrada() : nullptr;
    auto nueva_out = entrada ? nullptr : ola_fabrica().crea_salida();
    const TLlamadaOla cb = entrada ? OlaInCallback : OlaOutCallback;
    int r = entrada ? nueva_in->abre(d.nombre_alsa, a.hz, a.canales, a.bytes, cb)
                    : nueva_out->abre(d.nombre_alsa, a.hz, a.canales, a.bytes, cb);
    if (r < 0)
        return 0;
    std::unique_ptr<IOlaEntrada> vieja_in;
    std::unique_ptr<IOlaSalida> vieja_out;
    {
        std::lock_guard<std::mutex> lk(audio_cerrojo());
        const TEstadoDispositivo& e = entrada ? m.estado_dispositivos.captura : m.estado_dispositivos.reproduccion;
        if (trabajando != 0 && m.generacion == generacion && !e.perdido) {
            if (entrada)
                vieja_in = std::move(m.entrada);
            else
                vieja_out = std::move(m.salida);
        }
    }
    if (!vieja_in && !vieja_out) {
        cierra_y_suelta(nueva_in, nueva_out);
        return 0;
    }
    // The buffers the default one holds come back before the new one takes them.
    cierra_dispositivos(std::move(vieja_in), std::move(vieja_out));
    r = instala(entrada, std::move(nueva_in), std::move(nueva_out), d.nombre, a, generacion);
    if (r < 0)
        return 0;
    escribe_log("\n[AUDIO] el %s \"%s\" vuelve a estar: la llamada pasa a el (%d)", sentido(entrada),
                d.nombre.c_str(), __LINE__);
    return 1;
}

// A position of the lists last read, with its text there.
int guarda_dispositivo(int& dev, char (&texto)[AUDIO_TAM_DEV], int valor, const char (*lista)[AUDIO_TAM_DEV],
                       int cuenta)
{
    dev = valor;
    snprintf(texto, sizeof texto, "%s", valor >= 0 && valor < cuenta ? lista[valor] : "");
    return valor;
}

int llena_lista(const std::vector<TDispositivoOla>& lista, char (*destino)[AUDIO_TAM_DEV], int& cuenta, bool entrada)
{
    cuenta = 0;
    for (size_t k = 0; k < lista.size(); k++) {
        const char* nombre = lista[k].nombre.c_str();
        if (entrada)
            escribe_log("\n[AUDIO] [IN] info_in.szPname = %s, info_in.dwFormats = 0x%x, info_in.wChannels = %u, ID = %d",
                        nombre, 0u, 0u, static_cast<int>(k));
        else
            escribe_log(
                "\n[AUDIO] [OUT] info_out.szPname = %s, info_out.dwFormats = 0x%x, info_out.wChannels = %u, ID = %d",
                nombre, 0u, 0u, static_cast<int>(k));
        if (cuenta < AUDIO_MAX_DEVS) {
            snprintf(destino[cuenta], AUDIO_TAM_DEV, "%s", nombre);
            cuenta++;
        }
    }
    return cuenta;
}

} // namespace

void prepara_registro()
{
    static std::once_flag hecho;
    std::call_once(hecho, [] { ola_pon_registro(registro_ola); });
}

void cierra_y_suelta(std::unique_ptr<IOlaEntrada>& entrada, std::unique_ptr<IOlaSalida>& salida)
{
    if (salida)
        salida->cierra();
    if (entrada)
        entrada->cierra();
    salida.reset();
    entrada.reset();
}

namespace {

// On the engine's thread: opens the devices of the start pending and puts
// them in place, as long as that start is still the one under way; tells
// audio_comienza while it waits, or else reports a failure for the window.
void arranca_pendiente()
{
    TMotorAudio& m = motor_audio;
    int generacion;
    {
        std::lock_guard<std::mutex> lk(audio_cerrojo());
        generacion = m.arranque_pendiente;
        if (generacion == 0)
            return;
    }
    // With the lock held: this start is dealt with (a later one may wait).
    auto hecho = [&] {
        if (m.arranque_pendiente == generacion)
            m.arranque_pendiente = 0;
    };
    std::unique_ptr<IOlaEntrada> entrada;
    std::unique_ptr<IOlaSalida> salida;
    std::string n_in, n_out;
    int ri = 0, ro = 0, r = 0;
    bool espera_servidor = false;
    for (;;) {
        TApertura ai, ao;
        int hz, dev_in, dev_out;
        {
            std::lock_guard<std::mutex> lk(audio_cerrojo());
            if (trabajando == 0 || m.generacion != generacion) {
                hecho();
                return;
            }
            ai = apertura(true);
            ao = apertura(false);
            hz = ajustes_audio.frecuencia;
            dev_in = ajustes_audio.dev_in;
            dev_out = ajustes_audio.dev_out;
        }
        entrada = ola_fabrica().crea_entrada();
        salida = ola_fabrica().crea_salida();
        ri = abre_dispositivo(*entrada, true, ai, n_in);
        if (ri < 0) {
            escribe_log("\n[AUDIO] !waveInOpen err=%d wdev_in=%d (%d)", ri, dev_in, __LINE__);
            entrada.reset();
        }
        ro = abre_dispositivo(*salida, false, ao, n_out);
        if (ro < 0) {
            escribe_log("\n[AUDIO] !waveOutOpen err=%d wdev_out=%d (%d)", ro, dev_out, __LINE__);
            salida.reset();
        }
        // While a sound server restarts, what it cannot open yet is lost from
        // the start: the call goes on, and it opens once the server answers.
        espera_servidor = (ri < 0 || ro < 0) && ola_fabrica().servidor_reciente();
        if ((ri == 0 && ro == 0) || espera_servidor)
            break;
        cierra_y_suelta(entrada, salida);
        if (hz != 16000) {
            r = ri < 0 ? ERROR_AUDIO_ENTRADA : ERROR_AUDIO_SALIDA;
            break;
        }
        std::lock_guard<std::mutex> lk(audio_cerrojo());
        fija_frecuencia(8000); // stays for later calls
    }
    std::unique_lock<std::mutex> lk(audio_cerrojo());
    hecho();
    if (trabajando == 0 || m.generacion != generacion) {
        // Hung up, or started again, meanwhile.
        lk.unlock();
        cierra_y_suelta(entrada, salida);
        return;
    }
    if (r == 0) {
        m.entrada = std::move(entrada);
        m.salida = std::move(salida);
        m.nombre_in = n_in;
        m.nombre_out = n_out;
        m.estado_dispositivos = TEstadoDispositivos{};
        if (ri < 0)
            marca_perdido(m.estado_dispositivos.captura, n_in, ri);
        if (ro < 0)
            marca_perdido(m.estado_dispositivos.reproduccion, n_out, ro);
        if (espera_servidor)
            escribe_log("\n[AUDIO] el servidor de sonido vuelve: abrimos lo que falta en cuanto conteste (%d)",
                        __LINE__);
        m.fallando_in = m.fallando_out = false;
        m.reabrir_in_ms = m.reabrir_out_ms = 0;
        m.reapertura_avisada_in = m.reapertura_avisada_out = false;
        if ((r = audio_prepara_arranque()) == 0 && (r = prepara_buffers()) == 0 && m.entrada) {
            const int e = m.entrada->empieza();
            if (e < 0) {
                escribe_log("\n[AUDIO] Error starting record! -- err=%d", e);
                r = ERROR_AUDIO_ENTRADA;
            }
        }
        // Never started: no callback can be waiting on the lock.
        if (r < 0)
            cierra_y_suelta(m.entrada, m.salida);
    }
    if (m.arranque_esperado) {
        m.arranque_hecho = true;
        m.arranque_resultado = r;
        audio_aviso_arranque().notify_all();
    } else if (r < 0) {
        // Every call that started on these devices goes on without sound, as
        // one whose start failed: each is told, as each start's failure was.
        m.arranques_fallidos += static_cast<int>(std::bitset<8 * sizeof trabajando>(trabajando).count());
        trabajando = 0;
        m.error_arranque = r;
        escribe_log("\n[AUDIO] los dispositivos de la llamada no se pudieron abrir: err=%d (%d)", r, __LINE__);
    }
}

} // namespace

int prepara_buffers()
{
    prepara_salida();
    if (!motor_audio.entrada)
        return 0;
    return encola_captura(*motor_audio.entrada, static_cast<size_t>(ajustes_audio.bytes_trama));
}

void cierra_dispositivos(std::unique_ptr<IOlaEntrada> entrada, std::unique_ptr<IOlaSalida> salida)
{
    if (entrada)
        entrada->reinicia();
    if (salida)
        salida->reinicia();
    if (salida) {
        int r = salida->cierra();
        if (r < 0)
            escribe_log("\n[AUDIO] !waveOutClose -- err=%d (%d)", r, __LINE__);
    }
    if (entrada) {
        int r = entrada->cierra();
        if (r < 0)
            escribe_log("\n[AUDIO] !waveInClose -- err=%d (%d)", r, __LINE__);
    }
}

int seleccionar_audio_dev_in(int dev_in)
{
    std::lock_guard<std::mutex> lk(audio_cerrojo());
    return guarda_dispositivo(ajustes_audio.dev_in, ajustes_audio.texto_dev_in, dev_in, audio_devs_in,
                              num_audio_devs_in);
}

int seleccionar_audio_dev_out(int dev_out)
{
    std::lock_guard<std::mutex> lk(audio_cerrojo());
    return guarda_dispositivo(ajustes_audio.dev_out, ajustes_audio.texto_dev_out, dev_out, audio_devs_out,
                              num_audio_devs_out);
}

int leer_audio_devs()
{
    prepara_registro();
    const bool servidor = ola_fabrica().servidor_contesta();
    const auto entradas = ola_fabrica().lista_dispositivos(true);
    const auto salidas = ola_fabrica().lista_dispositivos(false);
    std::lock_guard<std::mutex> lk(audio_cerrojo());
    listas_sin_servidor = !servidor;
    listas_leidas++;
    return llena_lista(entradas, audio_devs_in, num_audio_devs_in, true) +
           llena_lista(salidas, audio_devs_out, num_audio_devs_out, false);
}

int audio_copia_listas(std::vector<std::string>& entradas, std::vector<std::string>& salidas)
{
    std::lock_guard<std::mutex> lk(audio_cerrojo());
    entradas.assign(audio_devs_in, audio_devs_in + num_audio_devs_in);
    salidas.assign(audio_devs_out, audio_devs_out + num_audio_devs_out);
    return listas_leidas;
}

int audio_listas_leidas()
{
    std::lock_guard<std::mutex> lk(audio_cerrojo());
    return listas_leidas;
}

bool audio_relee_listas()
{
    std::unique_lock<std::mutex> lk(audio_cerrojo());
    const int antes = listas_leidas;
    listas_pedidas = true;
    audio_vigila_dispositivos();
    return audio_aviso_arranque().wait_for(lk, std::chrono::milliseconds(audio_espera_dispositivos_ms()),
                                           [&] { return listas_leidas != antes; });
}

void audio_fallo_dispositivo(bool entrada)
{
    std::lock_guard<std::mutex> lk(audio_cerrojo());
    TMotorAudio& m = motor_audio;
    // Null while a close is under way: the close ends the device anyway.
    if (entrada ? !m.entrada : !m.salida)
        return;
    TEstadoDispositivo& e = entrada ? m.estado_dispositivos.captura : m.estado_dispositivos.reproduccion;
    if (e.perdido)
        return;
    const int64_t ahora = reloj_ms();
    int64_t& desde = entrada ? m.fallo_in_desde : m.fallo_out_desde;
    // A device that cannot mend (its sound server gone) is not waited for.
    const bool sin_remedio = entrada ? m.entrada->sin_remedio() : m.salida->sin_remedio();
    if (!(entrada ? m.fallando_in : m.fallando_out).exchange(true))
        desde = ahora;
    if (!sin_remedio && ahora - desde < AUDIO_MS_PERDIDO)
        return;
    const int err = entrada ? m.entrada->error() : m.salida->error();
    const std::string& nombre = entrada ? m.nombre_in : m.nombre_out;
    marca_perdido(e, nombre, err);
    escribe_log("\n[AUDIO] %s perdido (%s): %s (%d)", sentido(entrada), e.nombre, e.error, __LINE__);
    // Its first reopen is the next check's.
    (entrada ? m.reabrir_in_ms : m.reabrir_out_ms) = 0;
    if (entrada)
        m.entrada->abandona();
    else
        m.salida->abandona();
}

TEstadoDispositivos audio_estado_dispositivos()
{
    std::lock_guard<std::mutex> lk(audio_cerrojo());
    TEstadoDispositivos e = motor_audio.estado_dispositivos;
    e.arranques_fallidos = motor_audio.arranques_fallidos;
    e.error_arranque = motor_audio.error_arranque;
    e.listas_leidas = listas_leidas;
    return e;
}

int audio_revisa_dispositivos()
{
    // Not the starts' lock: a hang-up does not wait for an open under way,
    // which gives up what it opened once it sees the call ended.
    static std::mutex serie_revisiones;
    std::lock_guard<std::mutex> serie(serie_revisiones);
    return reabre(true) + reabre(false) + vuelve_al_elegido(true) + vuelve_al_elegido(false);
}

namespace {

// On the engine's thread: the lists read with no sound server are read
// again once one answers (asked every AUDIO_MS_BUSCAR), and when asked.
void revisa_listas()
{
    if (listas_pedidas.exchange(false)) {
        leer_audio_devs();
        audio_aviso_arranque().notify_all();
        return;
    }
    static int64_t proximo_ms = 0;
    const int64_t ahora = reloj_ms();
    if (!listas_sin_servidor || ahora < proximo_ms)
        return;
    proximo_ms = ahora + AUDIO_MS_BUSCAR;
    if (!ola_fabrica().servidor_contesta())
        return;
    escribe_log("\n[AUDIO] el servidor de sonido contesta: leemos de nuevo los dispositivos (%d)", __LINE__);
    leer_audio_devs();
}

// The engine's own thread for its devices: it closes what a stop took, opens
// a start's devices, opens again what a call lost and moves a call to the
// chosen device when it appears, so that the window, which only asks it,
// never waits for a sound server, gone, stopped or accepting and never
// answering.
class TVigilante {
public:
    ~TVigilante()
    {
        {
            std::lock_guard<std::mutex> lk(m);
            fin = true;
        }
        cv.notify_all();
        if (hilo && pid_hilo == getpid())
            hilo->join();
    }
    void despierta()
    {
        std::lock_guard<std::mutex> lk(m);
        arranca_hilo();
        pedido = true;
        cv.notify_all();
    }
    // True when they were closed within espera_ms.
    bool cierra(std::unique_ptr<IOlaEntrada> entrada, std::unique_ptr<IOlaSalida> salida, int espera_ms)
    {
        std::unique_lock<std::mutex> lk(m);
        arranca_hilo();
        cierres.push_back({std::move(entrada), std::move(salida)});
        const uint64_t mio = ++cierres_pedidos;
        cv.notify_all();
        return hecho.wait_for(lk, std::chrono::milliseconds(espera_ms), [&] { return cierres_hechos >= mio; });
    }

private:
    struct TCierre {
        std::unique_ptr<IOlaEntrada> entrada;
        std::unique_ptr<IOlaSalida> salida;
    };

    void arranca_hilo()
    {
        // A child forked from the process (a test's) has no thread of its
        // parent's: it starts its own, and never joins the one it copied.
        if (hilo && pid_hilo != getpid()) {
            static auto* heredados = new std::vector<std::unique_ptr<std::thread>>;
            heredados->push_back(std::move(hilo));
            cierres.clear();
            cierres_hechos = cierres_pedidos;
        }
        if (!hilo) {
            pid_hilo = getpid();
            hilo = std::make_unique<std::thread>([this] { bucle(); });
        }
    }

    void bucle()
    {
        std::unique_lock<std::mutex> lk(m);
        for (;;) {
            // A card takes one handle at a time: what a stop closes goes
            // before the next start opens.
            while (!cierres.empty()) {
                TCierre c = std::move(cierres.front());
                cierres.pop_front();
                lk.unlock();
                cierra_dispositivos(std::move(c.entrada), std::move(c.salida));
                lk.lock();
                cierres_hechos++;
                hecho.notify_all();
            }
            if (fin)
                return;
            pedido = false;
            lk.unlock();
            arranca_pendiente();
            audio_revisa_dispositivos();
            revisa_listas();
            lk.lock();
            cv.wait_for(lk, std::chrono::milliseconds(AUDIO_MS_REABRIR),
                        [this] { return fin || pedido || !cierres.empty(); });
        }
    }

    std::mutex m;
    std::condition_variable cv;
    std::condition_variable hecho;
    std::deque<TCierre> cierres;
    uint64_t cierres_pedidos = 0;
    uint64_t cierres_hechos = 0;
    bool fin = false;
    bool pedido = false;
    std::unique_ptr<std::thread> hilo;
    pid_t pid_hilo = 0;
};

TVigilante& vigilante()
{
    static TVigilante v;
    return v;
}

std::atomic<int> espera_dispositivos_ms{AUDIO_MS_ESPERA_DISPOSITIVOS};

} // namespace

void audio_vigila_dispositivos()
{
    vigilante().despierta();
}

void audio_pide_arranque()
{
    vigilante().despierta();
}

void audio_pide_cierre(std::unique_ptr<IOlaEntrada> entrada, std::unique_ptr<IOlaSalida> salida)
{
    if (!entrada && !salida)
        return;
    if (!vigilante().cierra(std::move(entrada), std::move(salida), audio_espera_dispositivos_ms()))
        escribe_log("\n[AUDIO] los dispositivos se cierran aparte (%d)", __LINE__);
}

int audio_espera_dispositivos_ms()
{
    return espera_dispositivos_ms.load();
}

void audio_pon_espera_dispositivos_ms(int ms)
{
    espera_dispositivos_ms = ms;
}
