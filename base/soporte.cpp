#include "base/soporte.h"

#include "base/log.h"
#include "base/reloj.h"
#include "base/rijndael.h"
#include "base/servicio.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

int64_t fin_log_remoto = 0;

namespace {

// The logger's 8448-byte line and one block of pad: every line goes whole.
constexpr size_t kCifrado = 8464;
constexpr size_t kClave = 24;
// A failed name resolution waits this long, so that lines logged meanwhile
// (each inside the logger lock) do not stall on the resolver.
constexpr int64_t kReintentoMs = 60000;

// The support check. The ID is the clock reduced modulo a prime above one
// million, so that seven-digit values occur; each answer is the challenge
// times a multiplier. Both take six digits with three of them rotated, each
// by its own cycle.
constexpr uint64_t kModuloId = 1299709;
struct TDerivacion {
    uint64_t multiplicador;
    int64_t periodo; // seconds of remote log after a match
};
const TDerivacion kDerivaciones[] = {{7, 3600}, {13, 86400}, {31, 259200}};
constexpr uint64_t kMayorMultiplicador = 31;
const int kCicloId[3] = {1, 3, 5};
const int kCicloRespuesta[3] = {0, 4, 2};

enum class TEstadoSocket { SinPreparar, Listo, Fallido };

// All of this lives under the logger lock.
TEstadoSocket estado = TEstadoSocket::SinPreparar;
int socket_soporte = -1;
int64_t proximo_intento_ms = 0;
bool avisado_sin_clave = false;
TResolutorSoporte resolutor = nullptr;
TRijndaelEstado rMandar_extra;

char id_soporte[16];

// Socket and cipher, once; false drops the line.
bool prepara(const TServicio& s)
{
    // The cipher first: its failure must not cost a name resolution per line.
    int r = rijndael_init(&rMandar_extra, RIJNDAEL_CBC, RIJNDAEL_CIFRAR,
                          reinterpret_cast<const uint8_t*>(s.clave_soporte.data()), RIJNDAEL_CLAVE_24, nullptr);
    if (r != 0) {
        printf("ERROR: !rMandar_extra.init (%d)\n", 225);
        return false;
    }
    const int64_t ahora = reloj_ms();
    if (ahora < proximo_intento_ms)
        return false;

    addrinfo pistas;
    memset(&pistas, 0, sizeof pistas);
    pistas.ai_family = AF_UNSPEC;
    pistas.ai_socktype = SOCK_DGRAM;
    pistas.ai_protocol = IPPROTO_UDP;
    char puerto[16];
    snprintf(puerto, sizeof puerto, "%d", s.puerto_soporte);
    addrinfo* direcciones = nullptr;
    int rc = (resolutor ? resolutor : getaddrinfo)(s.servidor_soporte.c_str(), puerto, &pistas, &direcciones);
    if (rc != 0) {
        proximo_intento_ms = ahora + kReintentoMs;
        printf("\n%s (line %d): ERROR - %s.\n", s.servidor_soporte.c_str(), 185,
               rc == EAI_SYSTEM ? strerror(errno) : gai_strerror(rc));
        return false;
    }
    // The first address that connects; none gives up for the run.
    estado = TEstadoSocket::Fallido;
    for (addrinfo* a = direcciones; a; a = a->ai_next) {
        int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            socket_soporte = fd;
            estado = TEstadoSocket::Listo;
            break;
        }
        close(fd);
    }
    freeaddrinfo(direcciones);
    return estado == TEstadoSocket::Listo;
}

void cicla(char* texto, const int (&ciclo)[3])
{
    char t = texto[ciclo[0]];
    texto[ciclo[0]] = texto[ciclo[1]];
    texto[ciclo[1]] = texto[ciclo[2]];
    texto[ciclo[2]] = t;
}

// Six characters of the value, zero-filled, with the cycle applied.
void seis_cifras(uint64_t valor, const int (&ciclo)[3], char* texto, size_t tam)
{
    memset(texto, 0, tam);
    snprintf(texto, tam, "%06llu", static_cast<unsigned long long>(valor));
    cicla(texto, ciclo);
    texto[6] = '\0';
}

// The leading digits, stopping before the product with any multiplier could
// overflow, so that a long typed text stays harmless.
uint64_t valor_del_reto(const char* reto)
{
    const uint64_t limite = UINT64_MAX / kMayorMultiplicador;
    uint64_t v = 0;
    for (const char* p = reto; isdigit(static_cast<unsigned char>(*p)); p++) {
        const uint64_t d = static_cast<uint64_t>(*p - '0');
        if (v > (limite - d) / 10)
            break;
        v = v * 10 + d;
    }
    return v;
}

bool remoto_activo()
{
    return static_cast<int64_t>(reloj_ahora()) < fin_log_remoto;
}

// The logger's sink, set as the program starts: on while the clock is below
// the end time a matching support code pair set.
const TSumideroLog kSumidero{remoto_activo, mandar_extra};
[[maybe_unused]] const bool kRegistrado = (log_pon_sumidero(&kSumidero), true);

} // namespace

void mandar_extra(const char* linea)
{
    if (!linea)
        return;
    const TServicio& s = servicio();
    if (s.clave_soporte.size() != kClave) {
        if (!avisado_sin_clave)
            printf("[SOPORTE] la clave del registro remoto tiene %zu bytes y no %zu: no se manda nada\n",
                   s.clave_soporte.size(), kClave);
        avisado_sin_clave = true;
        return;
    }
    if (estado == TEstadoSocket::Fallido)
        return;
    if (estado == TEstadoSocket::SinPreparar && !prepara(s))
        return;

    static uint8_t cifrado[kCifrado];
    const size_t n = strnlen(linea, kCifrado - 1);
    int r = rijndael_padEncrypt(&rMandar_extra, reinterpret_cast<const uint8_t*>(linea), static_cast<int>(n), cifrado);
    if (r > 0)
        send(socket_soporte, cifrado, static_cast<size_t>(r), MSG_DONTWAIT | MSG_NOSIGNAL);
    else
        printf("ERROR %d\n", r);
}

const char* dame_id_soporte()
{
    seis_cifras(static_cast<uint64_t>(reloj_ahora()) % kModuloId, kCicloId, id_soporte, sizeof id_soporte);
    return id_soporte;
}

int comprueba_clave_soporte(const char* reto, const char* respuesta)
{
    // The configuration's first read may log: never inside the lock below,
    // nor later inside a log call.
    servicio();
    if (!reto || !respuesta || strlen(respuesta) != 6)
        return -1;
    const uint64_t valor = valor_del_reto(reto);
    for (const TDerivacion& d : kDerivaciones) {
        char esperada[32];
        seis_cifras(valor * d.multiplicador, kCicloRespuesta, esperada, sizeof esperada);
        if (memcmp(esperada, respuesta, 6) == 0) {
            std::lock_guard<std::mutex> g(log_cerrojo());
            fin_log_remoto = static_cast<int64_t>(reloj_ahora()) + d.periodo;
            return 1;
        }
    }
    return -1;
}

void soporte_pon_resolutor(TResolutorSoporte r)
{
    std::lock_guard<std::mutex> g(log_cerrojo());
    resolutor = r;
}

void soporte_olvida()
{
    std::lock_guard<std::mutex> g(log_cerrojo());
    if (socket_soporte >= 0)
        close(socket_soporte);
    socket_soporte = -1;
    estado = TEstadoSocket::SinPreparar;
    proximo_intento_ms = 0;
    avisado_sin_clave = false;
    rMandar_extra = TRijndaelEstado();
    fin_log_remoto = 0;
}
