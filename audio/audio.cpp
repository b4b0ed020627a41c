#include "audio/audio.h"

#include "audio/motor.h"
#include "base/aleatorio.h"
#include "base/log.h"
#include "base/reserva_rtp.h"
#include "base/reloj.h"
#include "base/servicio.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

TLineaAudio cl[AUDIO_LINEAS + 1];
int trabajando = 0;
TAjustesAudio ajustes_audio;
TMotorAudio motor_audio;

std::mutex& audio_cerrojo()
{
    static std::mutex cerrojo;
    return cerrojo;
}

std::condition_variable& audio_aviso_arranque()
{
    static std::condition_variable aviso;
    return aviso;
}

std::mutex& cerrojo_arranque()
{
    static std::mutex cerrojo;
    return cerrojo;
}

void fija_frecuencia(int hz)
{
    TAjustesAudio& a = ajustes_audio;
    a.frecuencia = a.nFrames_in = a.nFrames_out = hz;
    a.bytes_trama = hz / 1000 * 60; // 30 ms of 16-bit samples
    a.muestras_10ms = hz / 100;
}

namespace {

bool linea_valida(int l)
{
    return l >= 1 && l <= AUDIO_LINEAS;
}

int bit_linea(int l)
{
    return 1 << (l - 1);
}

void log_trabajando()
{
    escribe_log("\n[AUDIO] **************** trabajando = %d [%d%d%d]", trabajando, cl[1].en_uso, cl[2].en_uso,
                cl[3].en_uso);
}

bool codec_conocido(int codec)
{
    switch (codec) {
    case 0: case 1: case 8: case 9: case 18: case 19: case CODEC_DETECTAR:
        return true;
    default:
        return false;
    }
}

// The recordings hold speech: private to the user. A handle still open from
// an earlier start is closed first, so that it neither leaks nor keeps
// writing into the file truncated under it.
FILE* abre_grabacion(FILE* anterior, const char* ruta)
{
    if (anterior)
        fclose(anterior);
    int fd = open(ruta, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        escribe_log("\n[AUDIO] no se puede abrir %s: %s (%d)", ruta, strerror(errno), __LINE__);
        return nullptr;
    }
    fchmod(fd, 0600);
    FILE* f = fdopen(fd, "wb");
    if (!f)
        close(fd);
    return f;
}

void abre_grabaciones()
{
    TMotorAudio& m = motor_audio;
    if (ajustes_audio.fichero_in[0])
        m.f_in = abre_grabacion(m.f_in, ajustes_audio.fichero_in);
    if (ajustes_audio.fichero_out[0])
        m.f_out = abre_grabacion(m.f_out, ajustes_audio.fichero_out);
}

void cierra_grabaciones()
{
    TMotorAudio& m = motor_audio;
    if (m.f_in)
        fclose(m.f_in);
    if (m.f_out)
        fclose(m.f_out);
    m.f_in = m.f_out = nullptr;
}

struct TZocalo {
    int fd = -1;
    sockaddr_storage remota = {};
    int tamano = 0;
    int familia = 0;
    std::shared_ptr<TBusquedaNombre> busqueda;
};

// The line's IPv4 socket on our port: the one the stack held the port with
// since its offer, else a new one. -1 (logged) when none can be bound.
int zocalo_ipv4(int l, uint16_t nuestro_puerto)
{
    int fd = nuestro_puerto ? toma_reserva_rtp(nuestro_puerto) : -1;
    if (fd < 0)
        fd = liga_udp(AF_INET, nuestro_puerto);
    if (fd < 0) {
        const int e = errno;
        escribe_log("\n[AUDIO] l=%d nuestro_puerto=%d result=%d errno=%d %s (%d)", l, nuestro_puerto, fd, e,
                    strerror(e), __LINE__);
        escribe_log("\n[AUDIO] !zocalo (%d)", __LINE__);
    }
    return fd;
}

// A media host given by name is looked up on a thread of its own: no start
// waits for a resolver. The line is IPv4, as the offer that gave no address,
// and receives at once; its cycle takes the address once the look-up has
// ended (audio_toma_servidor_medios). A look-up the line no longer waits
// for is freed by whichever side lets go of it last.
int busca_servidor_medios(int l, const std::string& nombre, const std::string& puerto, uint16_t nuestro_puerto,
                          TZocalo& z)
{
    const int fd = zocalo_ipv4(l, nuestro_puerto);
    if (fd < 0)
        return ERROR_AUDIO_RED;
    addrinfo pistas = {};
    pistas.ai_family = AF_INET;
    pistas.ai_socktype = SOCK_DGRAM;
    auto b = busca_nombre(nombre, puerto, pistas);
    if (!b) {
        close(fd);
        return ERROR_AUDIO_RED;
    }
    z.fd = fd;
    z.familia = AF_INET;
    z.tamano = static_cast<int>(sizeof(sockaddr_in));
    z.remota.ss_family = AF_INET;
    z.busqueda = std::move(b);
    return 0;
}

// Resolves the peer and binds the line's socket to our port; -3 on failure.
// Only an address written as such is taken here: the media host's name is
// looked up on a thread of its own.
int abre_zocalo(int l, uint32_t ip, uint16_t puerto, uint16_t nuestro_puerto, TZocalo& z)
{
    char host[INET6_ADDRSTRLEN];
    std::string nombre;
    if (ip) {
        if (!direccion_a_texto(AF_INET, &ip, host, sizeof host))
            host[0] = '\0';
        nombre = host;
    } else {
        nombre = servicio().servidor_medios;
    }
    const std::string servicio_puerto = puerto ? std::to_string(puerto) : "80";
    addrinfo pistas = {};
    pistas.ai_family = AF_UNSPEC;
    pistas.ai_socktype = SOCK_DGRAM;
    pistas.ai_flags = AI_NUMERICHOST;
    addrinfo* lista = nullptr;
    int r = getaddrinfo(nombre.c_str(), servicio_puerto.c_str(), &pistas, &lista);
    if (r == EAI_NONAME && !ip && !nombre.empty())
        return busca_servidor_medios(l, nombre, servicio_puerto, nuestro_puerto, z);
    if (r != 0) {
        escribe_log("\n[AUDIO] %s (line %d): ERROR - %s.", nombre.c_str(), __LINE__, gai_strerror(r));
        return ERROR_AUDIO_RED;
    }
    // The socket the stack held the port with since its offer, for a peer
    // on IPv4; an IPv6 one needs the port free.
    int reservado = nuestro_puerto ? toma_reserva_rtp(nuestro_puerto) : -1;
    for (addrinfo* a = lista; a; a = a->ai_next) {
        if (a->ai_family != AF_INET && a->ai_family != AF_INET6)
            continue;
        int fd = -1;
        if (reservado >= 0 && a->ai_family == AF_INET) {
            std::swap(fd, reservado);
        } else {
            if (reservado >= 0) {
                close(reservado);
                reservado = -1;
            }
            fd = liga_udp(a->ai_family, nuestro_puerto);
            if (fd < 0) {
                const int e = errno;
                escribe_log("\n[AUDIO] l=%d nuestro_puerto=%d result=%d errno=%d %s (%d)", l, nuestro_puerto, fd, e,
                            strerror(e), __LINE__);
                escribe_log(
                    "\n[AUDIO] ******************** MALO MALO MALO ********************** (cerramos cl[l].zocalo) ");
                continue;
            }
        }
        z.fd = fd;
        memcpy(&z.remota, a->ai_addr, std::min<size_t>(a->ai_addrlen, sizeof z.remota));
        z.tamano = static_cast<int>(a->ai_addrlen);
        z.familia = a->ai_family;
        break;
    }
    freeaddrinfo(lista);
    if (reservado >= 0)
        close(reservado);
    if (z.fd < 0) {
        escribe_log("\n[AUDIO] !zocalo (%d)", __LINE__);
        return ERROR_AUDIO_RED;
    }
    return 0;
}

void pon_be16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void pon_be32(uint8_t* p, uint32_t v)
{
    pon_be16(p, static_cast<uint16_t>(v >> 16));
    pon_be16(p + 2, static_cast<uint16_t>(v));
}

void llena_linea(int l, uint32_t ip, uint16_t puerto, uint16_t nuestro_puerto, int codec, int contador,
                 const TZocalo& z)
{
    TLineaAudio& L = cl[l];
    L = TLineaAudio();
    L.en_uso = 1;
    L.ip = ip;
    L.puerto = puerto;
    L.nuestro_puerto = nuestro_puerto;
    L.codec = codec;
    L.contador = contador;
    L.secuencia = static_cast<uint16_t>(fs_aleatorio(1000) + 1);
    L.marca_tiempo = static_cast<uint32_t>(reloj_ahora());
    const uint32_t ssrc = static_cast<uint32_t>(fs_aleatorio(10000000) + 1);
    L.paquete[0] = 0x80;
    L.paquete[1] = audio_tipo_carga(codec);
    pon_be16(L.paquete + 2, L.secuencia);
    pon_be32(L.paquete + 4, L.marca_tiempo);
    pon_be32(L.paquete + 8, ssrc);
    L.direccion_remota = z.remota;
    L.tamano_direccion = z.tamano;
    L.version_ip = z.familia;
    L.zocalo = z.fd;
    L.busqueda_medios = z.busqueda;
    memset(motor_audio.decodificado[l], 0, sizeof motor_audio.decodificado[l]);
}

// Steps that make the echo and noise control for the engine rate; -5 on failure.
int prepara_procesador()
{
    auto& p = motor_audio.procesador;
    const int hz = ajustes_audio.frecuencia;
    // An instance left by a start that fell back to 8 kHz was made for 16 kHz
    // and would refuse the frames.
    if (p && p->hz() != hz)
        p.reset();
    if (ajustes_audio.eco && !(p && p->eco())) {
        if (!p && !(p = TProcesadorVoz::crea(hz))) {
            escribe_log("\n[WebRTC] !WebRtcAec_Create (%d)", __LINE__);
            return ERROR_AUDIO_ECO;
        }
        if (p->activa_eco() != 0) {
            escribe_log("\n[WebRTC] !WebRtcAec_Init (%d)", __LINE__);
            return ERROR_AUDIO_ECO;
        }
    }
    if (ajustes_audio.ruido && !(p && p->ruido())) {
        if (!p && !(p = TProcesadorVoz::crea(hz))) {
            escribe_log("\n[WebRTC] !WebRtcNsx_Create (%d)", __LINE__);
            return ERROR_AUDIO_ECO;
        }
        if (p->activa_ruido() != 0) {
            escribe_log("\n[WebRTC] Could not initialize noise suppressor (%d)", __LINE__);
            return ERROR_AUDIO_ECO;
        }
        if (p->pon_nivel_ruido() != 0)
            escribe_log("\n[WebRTC] Could not set noise suppressor policy (%d)", __LINE__);
    }
    return 0;
}

void libera_codecs(int l)
{
    TLineaAudio& L = cl[l];
    if (L.g722)
        escribe_log("\n[AUDIO] cerramos encoder y decoder del G722 (l=%d)", l);
    if (L.g729)
        escribe_log("\n[AUDIO] cerramos encoder y decoder del G729 (l=%d)", l);
    L.g722.reset();
    L.g729.reset();
}

// A line that failed to start gives everything back.
void deshaz_linea(int l)
{
    TLineaAudio& L = cl[l];
    L.en_uso = 0;
    trabajando &= ~bit_linea(l);
    if (L.zocalo >= 0)
        close(L.zocalo);
    L.zocalo = -1;
    L.busqueda_medios.reset();
    libera_codecs(l);
    finaliza_conversor_frec(l);
}

int cambia_estado(const char* nombre, int l, uint8_t estado)
{
    escribe_log("\n[AUDIO] ..:: %s(l: %d) ::..", nombre, l);
    std::lock_guard<std::mutex> lk(audio_cerrojo());
    if (!linea_valida(l))
        return -2;
    if (!cl[l].en_uso)
        return -1;
    cl[l].estado = estado;
    return 1;
}

int guarda_ruta(char* destino, const char* fichero)
{
    std::lock_guard<std::mutex> lk(audio_cerrojo());
    const char* f = fichero ? fichero : "";
    size_t n = strlen(f);
    const bool cabe = n < AUDIO_TAM_RUTA;
    n = std::min<size_t>(n, AUDIO_TAM_RUTA - 1);
    memcpy(destino, f, n);
    destino[n] = '\0';
    return cabe ? static_cast<int>(n) : -1;
}

int guarda_ajuste(int TAjustesAudio::*campo, int valor)
{
    std::lock_guard<std::mutex> lk(audio_cerrojo());
    ajustes_audio.*campo = valor;
    return valor;
}

} // namespace

// At a start the states are made once the engine rate is final, so that a
// G.722 line after the fallback codes 8 kHz samples.
int audio_crea_codecs(int l, bool detectado)
{
    TLineaAudio& L = cl[l];
    if (L.codec == 9) {
        escribe_log("\n[AUDIO] iniciamos encoder y decoder del G722 (l=%d)", l);
        L.g722 = std::make_unique<TG722>(ajustes_audio.frecuencia != 16000);
        if (!L.g722->valido()) {
            escribe_log("\n[AUDIO] !G722 (l=%d) (%d)", l, __LINE__);
            L.g722.reset();
            return ERROR_AUDIO_RECURSOS;
        }
    } else if (L.codec == 18 || L.codec == 19) {
        escribe_log(detectado ? "\n[AUDIO] abrimos encoder y decoder del G729 (l=%d)"
                              : "\n[AUDIO] iniciamos encoder y decoder del G729 (l=%d)",
                    l);
        L.g729 = std::make_unique<TG729>();
        if (!L.g729->valido()) {
            escribe_log("\n[AUDIO] !G729 (l=%d) (%d)", l, __LINE__);
            L.g729.reset();
            return ERROR_AUDIO_RECURSOS;
        }
    }
    return 0;
}

void audio_toma_servidor_medios(int l)
{
    TLineaAudio& L = cl[l];
    int error = 0;
    addrinfo* lista = nullptr;
    if (!L.busqueda_medios || !L.busqueda_medios->Toma(&error, &lista))
        return;
    L.busqueda_medios.reset();
    const std::string nombre = servicio().servidor_medios;
    if (error != 0) {
        // The line goes on receiving; it has nowhere to send, as before.
        escribe_log("\n[AUDIO] %s (line %d): ERROR - %s.", nombre.c_str(), __LINE__, gai_strerror(error));
        return;
    }
    memcpy(&L.direccion_remota, lista->ai_addr, std::min<size_t>(lista->ai_addrlen, sizeof L.direccion_remota));
    L.tamano_direccion = static_cast<int>(lista->ai_addrlen);
    L.version_ip = lista->ai_family;
    freeaddrinfo(lista);
    escribe_log("\n[AUDIO] l=%d servidor de medios %s encontrado", l, nombre.c_str());
}

uint8_t audio_tipo_carga(int codec)
{
    return codec == 1 ? 0 : static_cast<uint8_t>(codec & 0x7F);
}

int audio_comienza(uint32_t ip, uint16_t puerto, uint16_t nuestro_puerto, int codec_pedido, int contador)
{
    std::lock_guard<std::mutex> serie(cerrojo_arranque());
    escribe_log("\n[AUDIO] ..:: audio_comienza(ip: %d, puerto: %d, nuestro_puerto: %d, codec: %d, contador: %d) ::..",
                static_cast<int>(ip), puerto, nuestro_puerto, codec_pedido, contador);
    prepara_registro();
    // Seeding goes through the one seed-once call, so that this start does
    // not reseed the values the SIP stack draws.
    fs_aleatorio_siembra();

    const int codec = static_cast<int8_t>(codec_pedido & 0xFF);
    if (!codec_conocido(codec)) {
        escribe_log("\n[AUDIO] codec %d desconocido (%d)", codec_pedido, __LINE__);
        return ERROR_AUDIO_CODEC;
    }

    int l = 0;
    {
        std::lock_guard<std::mutex> lk(audio_cerrojo());
        for (int k = 1; k <= AUDIO_LINEAS && !l; k++)
            if (!cl[k].en_uso)
                l = k;
        if (!l) {
            escribe_log("\n[AUDIO] no hay linea disponible para el audio (%d)", __LINE__);
            return ERROR_AUDIO_RECURSOS;
        }
        abre_grabaciones();
    }

    // Starts are serialised, so line l stays free while the peer resolves.
    TZocalo z;
    int r = abre_zocalo(l, ip, puerto, nuestro_puerto, z);
    if (r < 0)
        return r;

    std::unique_lock<std::mutex> lk(audio_cerrojo());
    llena_linea(l, ip, puerto, nuestro_puerto, codec, contador, z);
    TMotorAudio& m = motor_audio;

    if (trabajando != 0) {
        // The devices already run: the line joins them.
        if ((r = prepara_procesador()) < 0 || (r = audio_crea_codecs(l, false)) < 0) {
            deshaz_linea(l);
            return r;
        }
        inicializa_conversor_frec(l);
        trabajando |= bit_linea(l);
        log_trabajando();
        return l;
    }

    trabajando = bit_linea(l);
    memset(m.ultimo_reproducido, 0, sizeof m.ultimo_reproducido);
    // The playback delay is learnt anew on the devices about to open.
    m.ultimo_ciclo_ms = 0;
    m.ciclos_tras_paron = AUDIO_CICLOS_ATRASO + 1;
    m.lecturas_salida = TLecturas();
    m.hondura_salida_ms = -1;
    m.por_quitar_salida = 0;
    m.desfase_ms = 0;
    m.en_racha = false;
    m.quita_racha = false;
    m.retardo_eco_ms = -1;
    m.ciclos_retardo_movido = 0;
    // A stereo frame starts with the devices' first buffer.
    m.mitad_estereo = 0;
    m.bytes_captura = 0;
    m.generacion++;
    const int generacion = m.generacion;
    m.arranque_pendiente = generacion;
    m.arranque_esperado = true;
    m.arranque_hecho = false;
    audio_pide_arranque();
    // A device that answers at once gives its result here; one that does
    // not (a sound server hung) comes when the engine's thread has it.
    audio_aviso_arranque().wait_for(lk, std::chrono::milliseconds(audio_espera_dispositivos_ms()),
                                    [&] { return m.arranque_hecho || m.generacion != generacion; });
    m.arranque_esperado = false;
    if (m.arranque_hecho && (r = m.arranque_resultado) < 0) {
        deshaz_linea(l);
        return r;
    }
    inicializa_conversor_frec(l);
    log_trabajando();
    return l;
}

int audio_prepara_arranque()
{
    int r = prepara_procesador();
    // Echo and noise control and the codec states are made for the rate the
    // devices opened at.
    for (int l = 1; l <= AUDIO_LINEAS && r == 0; l++)
        if (cl[l].en_uso && (trabajando & bit_linea(l)))
            r = audio_crea_codecs(l, false);
    return r;
}

int audio_selecciona(int l)
{
    escribe_log("\n[AUDIO] ..:: audio_selecciona(l: %d) ::..", l);
    std::lock_guard<std::mutex> lk(audio_cerrojo());
    if (!linea_valida(l))
        return -2;
    if (!cl[l].en_uso)
        return -1;
    trabajando |= bit_linea(l);
    return trabajando;
}

int audio_cierra(int l)
{
    std::lock_guard<std::mutex> serie(cerrojo_arranque());
    escribe_log("\n[AUDIO] ..:: audio_cierra(l: %d) ::..", l);
    std::unique_lock<std::mutex> lk(audio_cerrojo());
    if (!linea_valida(l))
        return -2;
    if (!cl[l].en_uso)
        return -1;
    TMotorAudio& m = motor_audio;
    cierra_grabaciones();
    cl[l].en_uso = 0;
    trabajando &= ~bit_linea(l);
    log_trabajando();
    if (trabajando == 0) {
        // The devices' threads may be waiting for this lock inside a callback.
        auto entrada = std::move(m.entrada);
        auto salida = std::move(m.salida);
        lk.unlock();
        audio_pide_cierre(std::move(entrada), std::move(salida));
        lk.lock();
    }
    TLineaAudio& L = cl[l];
    if (L.zocalo >= 0)
        close(L.zocalo);
    L.zocalo = -1;
    L.busqueda_medios.reset();
    if (trabajando == 0) {
        m.procesador.reset();
        // A digit left pending must not go out in the next call's first packets.
        m.dtmf_pendiente = DTMF_NINGUNO;
        m.cuenta_dtmf = 0;
        m.en_cola_dtmf = 0;
    }
    libera_codecs(l);
    finaliza_conversor_frec(l);
    return 0;
}

int poner_hold(int l) { return cambia_estado("poner_hold", l, 1); }
int quitar_hold(int l) { return cambia_estado("quitar_hold", l, 0); }
int poner_mute(int l) { return cambia_estado("poner_mute", l, 2); }
int quitar_mute(int l) { return cambia_estado("quitar_mute", l, 0); }

int mandar_dtmf(char c)
{
    escribe_log("\n[AUDIO] ..:: mandar_dtmf(c: %c) ::..", c);
    std::lock_guard<std::mutex> lk(audio_cerrojo());
    if (trabajando == 0)
        return -1;
    int evento;
    if (c >= '0' && c <= '9')
        evento = c - '0';
    else if (c == '*')
        evento = 10;
    else if (c == '#')
        evento = 11;
    else
        return -4;
    TMotorAudio& m = motor_audio;
    if (m.cuenta_dtmf == 0) {
        m.dtmf_pendiente = static_cast<uint8_t>(evento);
        m.cuenta_dtmf = 4;
        return 1;
    }
    // A key pressed while a digit sounds is sent after it, as a desk phone
    // does, rather than lost.
    if (m.en_cola_dtmf == DTMF_COLA)
        return -3;
    m.cola_dtmf[m.en_cola_dtmf++] = static_cast<uint8_t>(evento);
    return 1;
}

int cancelar_eco(int c) { return guarda_ajuste(&TAjustesAudio::eco, c); }
int reducir_ruido(int r) { return guarda_ajuste(&TAjustesAudio::ruido, r); }
int usar_jitter(int j) { return guarda_ajuste(&TAjustesAudio::jitter, j < 480 ? 0 : j < 960 ? 480 : 960); }
int subir_volumen(int v) { return guarda_ajuste(&TAjustesAudio::volumen, v); }
int establecer_canales_in(int ncanales) { return guarda_ajuste(&TAjustesAudio::canales_in, ncanales); }
int grabar_en_fichero_in(const char* fichero) { return guarda_ruta(ajustes_audio.fichero_in, fichero); }
int grabar_en_fichero_out(const char* fichero) { return guarda_ruta(ajustes_audio.fichero_out, fichero); }

int pasa_a_16KHz()
{
    std::lock_guard<std::mutex> lk(audio_cerrojo());
    fija_frecuencia(16000);
    return 16000;
}

int pasa_a_8KHz()
{
    std::lock_guard<std::mutex> lk(audio_cerrojo());
    fija_frecuencia(8000);
    return 8000;
}

int audio_frecuencia()
{
    std::lock_guard<std::mutex> lk(audio_cerrojo());
    return ajustes_audio.frecuencia;
}
