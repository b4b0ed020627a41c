#include "audio/audio.h"

#include "audio/motor.h"
#include "base/log.h"
#include "base/reloj.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

char audio_devs_in[AUDIO_MAX_DEVS][AUDIO_TAM_DEV];
char audio_devs_out[AUDIO_MAX_DEVS][AUDIO_TAM_DEV];
int num_audio_devs_in = 0;
int num_audio_devs_out = 0;

namespace {

void registro_ola(const char* linea)
{
    escribe_log("%s", linea);
}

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
    TEstadoDispositivo perdido;
    bool ya_avisado;
    {
        std::lock_guard<std::mutex> lk(audio_cerrojo());
        const TEstadoDispositivo& e = entrada ? m.estado_dispositivos.captura : m.estado_dispositivos.reproduccion;
        int64_t& proximo = entrada ? m.reabrir_in_ms : m.reabrir_out_ms;
        const int64_t ahora = reloj_ms();
        if (trabajando == 0 || !e.perdido || ahora < proximo)
            return 0;
        proximo = ahora + AUDIO_MS_REABRIR;
        perdido = e;
        if (entrada)
            vieja_in = std::move(m.entrada);
        else
            vieja_out = std::move(m.salida);
        a = apertura(entrada);
        ya_avisado = entrada ? m.reapertura_avisada_in : m.reapertura_avisada_out;
    }
    cierra_y_suelta(vieja_in, vieja_out);

    std::string nombre;
    auto nueva_in = entrada ? ola_fabrica().crea_entrada() : nullptr;
    auto nueva_out = entrada ? nullptr : ola_fabrica().crea_salida();
    int r = entrada ? abre_dispositivo(*nueva_in, true, a, nombre, !ya_avisado)
                    : abre_dispositivo(*nueva_out, false, a, nombre, !ya_avisado);
    if (r == 0 && entrada && (r = encola_captura(*nueva_in, a.bytes)) < 0)
        nueva_in->cierra();
    std::unique_lock<std::mutex> lk(audio_cerrojo());
    bool& avisado = entrada ? m.reapertura_avisada_in : m.reapertura_avisada_out;
    TEstadoDispositivo& e = entrada ? m.estado_dispositivos.captura : m.estado_dispositivos.reproduccion;
    if (r == 0) {
        e = TEstadoDispositivo{};
        if (entrada) {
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
            lk.lock();
            if (r < 0) {
                escribe_log("\n[AUDIO] Error starting record! -- err=%d", r);
                nueva_in = std::move(m.entrada);
                e = perdido;
                lk.unlock();
                nueva_in->cierra();
                lk.lock();
            }
        } else {
            prepara_salida();
            m.salida = std::move(nueva_out);
            m.nombre_out = nombre;
            m.fallando_out = false;
        }
    }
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

int abre_dispositivos()
{
    TMotorAudio& m = motor_audio;
    for (;;) {
        const TAjustesAudio& a = ajustes_audio;
        auto entrada = ola_fabrica().crea_entrada();
        auto salida = ola_fabrica().crea_salida();
        std::string n_in, n_out;
        int ri = abre_dispositivo(*entrada, true, apertura(true), n_in);
        if (ri < 0) {
            escribe_log("\n[AUDIO] !waveInOpen err=%d wdev_in=%d (%d)", ri, a.dev_in, __LINE__);
            entrada.reset();
        }
        int ro = abre_dispositivo(*salida, false, apertura(false), n_out);
        if (ro < 0) {
            escribe_log("\n[AUDIO] !waveOutOpen err=%d wdev_out=%d (%d)", ro, a.dev_out, __LINE__);
            salida.reset();
        }
        if (ri == 0 && ro == 0) {
            m.entrada = std::move(entrada);
            m.salida = std::move(salida);
            m.nombre_in = n_in;
            m.nombre_out = n_out;
            // Devices opened anew work until they fail.
            m.estado_dispositivos = TEstadoDispositivos{};
            m.fallando_in = m.fallando_out = false;
            m.reabrir_in_ms = m.reabrir_out_ms = 0;
            m.reapertura_avisada_in = m.reapertura_avisada_out = false;
            return 0;
        }
        cierra_y_suelta(entrada, salida);
        if (a.frecuencia != 16000)
            return ri < 0 ? ERROR_AUDIO_ENTRADA : ERROR_AUDIO_SALIDA;
        fija_frecuencia(8000); // stays for later calls
    }
}

int prepara_buffers()
{
    prepara_salida();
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
    const auto entradas = ola_fabrica().lista_dispositivos(true);
    const auto salidas = ola_fabrica().lista_dispositivos(false);
    std::lock_guard<std::mutex> lk(audio_cerrojo());
    return llena_lista(entradas, audio_devs_in, num_audio_devs_in, true) +
           llena_lista(salidas, audio_devs_out, num_audio_devs_out, false);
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
    e.perdido = true;
    snprintf(e.nombre, sizeof e.nombre, "%s", nombre.c_str());
    snprintf(e.error, sizeof e.error, "%s", ola_texto_error(err));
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
    return motor_audio.estado_dispositivos;
}

int audio_revisa_dispositivos()
{
    std::lock_guard<std::mutex> serie(cerrojo_arranque());
    return reabre(true) + reabre(false);
}
