#include "sip/transporte_tls.h"

#include "base/aleatorio.h"
#include "base/busqueda_nombre.h"
#include "base/direcciones.h"
#include "base/log.h"
#include "base/reloj.h"
#include "base/rutas.h"
#include "base/servicio.h"
#include "platform/mac.h"
#include "sip/encuadre.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

char servidor[64];
int64_t ultimo_envio = 0;

namespace {

// Each address tried, and the handshake, get this long (program clock).
constexpr int64_t kPlazoConexionMs = 5000;
// A look-up of the server's name that has not ended by then fails the attempt
// (the system's resolver gives up well before on its own).
constexpr int64_t kPlazoResolucionMs = 30000;
// After a failed attempt the next one waits 1 s, doubled each failure up to this.
constexpr int64_t kEsperaMaximaMs = 30000;
// Handshake steps run in one call while the server's answers are already there.
constexpr int kPasosHandshake = 8;
// A send that the connection does not take within this is a lost connection.
constexpr int kPlazoEscrituraMs = 5000;
constexpr int kMaxFallosLectura = 10;
constexpr int kTamLectura = 4096;
const char kSigoVivo[] = "SIGOVIVO";

SSL_CTX* ctx = nullptr;
SSL* ssl = nullptr;
int z = -1;

// The connection is made from call to call of zRecibir, never waiting.
enum class TFase { ninguna, dns, tcp, tls, conectada };
TFase fase = TFase::ninguna;

// The look-up of the server's name, made on a thread of its own so that a
// slow resolver never holds the GUI thread.
std::shared_ptr<TBusquedaNombre> resolucion;
TResolutorSip resolutor;
struct addrinfo* direcciones = nullptr;
const struct addrinfo* direccion = nullptr; // the address being tried
int64_t plazo_fase_ms = 0;                    // end of the address's or the handshake's time
int fallos_seguidos = 0;
int64_t proximo_intento_ms = 0;
int ultimo_fallo = 0;
int fallos_lectura = 0;
std::string buffer_espera;
char ip_local[256];
char mac_local[256];

void (*aviso_desconexion)() = nullptr;
TSumideroEnvio sumidero_envio;
int puerto_conexion = 0;

int64_t ahora()
{
    return static_cast<int64_t>(reloj_ahora());
}

// Waits until fd is ready for eventos or plazo_ms pass. True when ready.
bool espera_socket(int fd, short eventos, int plazo_ms)
{
    using namespace std::chrono;
    const auto fin = steady_clock::now() + milliseconds(plazo_ms);
    for (;;) {
        int resto = static_cast<int>(duration_cast<milliseconds>(fin - steady_clock::now()).count());
        struct pollfd p = {fd, eventos, 0};
        int r = poll(&p, 1, resto > 0 ? resto : 0);
        if (r > 0)
            return true;
        if (r == 0 || errno != EINTR)
            return false;
    }
}

bool hay_datos(int fd)
{
    struct pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

// Ends the connection: the TLS close alert when the handshake had finished,
// the TLS object freed (each connection gets its own), the socket closed.
void cierra_conexion()
{
    resolucion.reset();
    if (direcciones)
        freeaddrinfo(direcciones);
    direcciones = nullptr;
    direccion = nullptr;
    fase = TFase::ninguna;
    if (ssl) {
        if (z != -1 && SSL_is_init_finished(ssl)) {
            escribe_log("\nSSL_shutdown(ssl)");
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        ssl = nullptr;
    }
    ERR_clear_error();
    if (z != -1)
        close(z);
    z = -1;
    buffer_espera.clear();
    fallos_lectura = 0;
}

int desconexion()
{
    escribe_log("\n[ZOCALOS] pasa del FD_CLR");
    cierra_conexion();
    escribe_log("\n[ZOCALOS] pasa del shutdown");
    if (aviso_desconexion)
        aviso_desconexion();
    return ERROR_Z_DESCONEXION;
}

// The next address's connect started (it never waits), or false when none is left.
bool empieza_tcp()
{
    while (direccion) {
        const struct addrinfo* ai = direccion;
        direccion = direccion->ai_next;
        int s = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
        if (s < 0)
            continue;
        if (connect(s, ai->ai_addr, ai->ai_addrlen) == 0 || errno == EINPROGRESS) {
            z = s;
            plazo_fase_ms = reloj_ms() + kPlazoConexionMs;
            return true;
        }
        close(s);
    }
    return false;
}

// The name or address the certificate must carry; SNI only for a name.
bool pon_nombre_esperado(const char* host)
{
    unsigned char dir[sizeof(struct in6_addr)];
    if (inet_pton(AF_INET, host, dir) == 1 || inet_pton(AF_INET6, host, dir) == 1)
        return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host) == 1;
    return SSL_set1_host(ssl, host) == 1 && SSL_set_tlsext_host_name(ssl, host) == 1;
}

// Every queued TLS library error as one text, for the log line.
std::string errores_tls()
{
    std::string r;
    unsigned long e;
    char texto[256];
    while ((e = ERR_get_error()) != 0) {
        ERR_error_string_n(e, texto, sizeof texto);
        if (!r.empty())
            r += "; ";
        r += texto;
    }
    return r.empty() ? "sin error de la biblioteca" : r;
}

// A failed attempt: the connection dropped and the next attempt put off
// 1, 2, 4, 8, 16 and then 30 s, so that a server that is down is neither
// dialled at every tick nor waited for.
int fallo(int codigo)
{
    cierra_conexion();
    fallos_seguidos++;
    int64_t espera = 1000;
    for (int i = 1; i < fallos_seguidos && espera < kEsperaMaximaMs; i++)
        espera *= 2;
    if (espera > kEsperaMaximaMs)
        espera = kEsperaMaximaMs;
    proximo_intento_ms = reloj_ms() + espera;
    ultimo_fallo = codigo;
    return codigo;
}

// The addresses are there: the first connect starts.
int empieza_tcp_con(struct addrinfo* lista)
{
    direcciones = lista;
    direccion = direcciones;
    if (!empieza_tcp()) {
        escribe_log("\n!zocalo (%d)", __LINE__);
        return fallo(ERROR_Z_SOCKET);
    }
    fase = TFase::tcp;
    return 0;
}

int fallo_dns(int error)
{
    escribe_log("\n%s (line %d): ERROR - %s.", servidor, __LINE__, gai_strerror(error));
    return fallo(ERROR_Z_DNS);
}

// Starts an attempt: an address written as such is taken at once, a name is
// looked up on a thread of its own and its addresses taken by a later call.
int empieza_intento()
{
    char puerto[16];
    snprintf(puerto, sizeof puerto, "%d", puerto_conexion > 0 ? puerto_conexion : PUERTO_SIP);
    struct addrinfo pista;
    memset(&pista, 0, sizeof pista);
    pista.ai_family = AF_UNSPEC;
    pista.ai_socktype = SOCK_STREAM;
    pista.ai_protocol = IPPROTO_TCP;
    pista.ai_flags = AI_NUMERICHOST;
    struct addrinfo* lista = nullptr;
    const int e = getaddrinfo(servidor, puerto, &pista, &lista);
    if (e == 0)
        return empieza_tcp_con(lista);
    if (e != EAI_NONAME)
        return fallo_dns(e);

    pista.ai_flags = 0;
    resolucion = busca_nombre(servidor, puerto, pista, resolutor);
    if (!resolucion)
        return fallo(ERROR_Z_DNS);
    fase = TFase::dns;
    plazo_fase_ms = reloj_ms() + kPlazoResolucionMs;
    return 0;
}

// The look-up: 0 while it goes on, 1 when its first connect has started, or a failure.
int avanza_dns()
{
    int error = 0;
    struct addrinfo* lista = nullptr;
    if (!resolucion->Toma(&error, &lista)) {
        if (reloj_ms() < plazo_fase_ms)
            return 0;
        error = EAI_AGAIN;
    }
    resolucion.reset();
    if (error != 0)
        return fallo_dns(error);
    const int r = empieza_tcp_con(lista);
    return r < 0 ? r : 1;
}

// The TCP connect: 0 while it goes on, 1 connected, or a failure.
int avanza_tcp()
{
    for (;;) {
        struct pollfd p = {z, POLLOUT, 0};
        const int listo = poll(&p, 1, 0);
        int error = 0;
        socklen_t largo = sizeof error;
        if (listo > 0 && getsockopt(z, SOL_SOCKET, SO_ERROR, &error, &largo) == 0 && error == 0)
            return 1;
        if (listo == 0 && reloj_ms() < plazo_fase_ms)
            return 0;
        // This address refused or did not answer in time: the next one.
        close(z);
        z = -1;
        if (!empieza_tcp()) {
            escribe_log("\n!zocalo (%d)", __LINE__);
            return fallo(ERROR_Z_SOCKET);
        }
    }
}

// The IPv4 address the route to addr goes out from, into texto; a UDP
// connect only picks the route: no packet leaves.
bool ruta_ipv4(const struct sockaddr* addr, socklen_t largo, char* texto, size_t tam)
{
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    struct sockaddr_in local;
    socklen_t largo_local = sizeof local;
    const bool bien = connect(s, addr, largo) == 0 &&
                      getsockname(s, reinterpret_cast<struct sockaddr*>(&local), &largo_local) == 0 &&
                      direccion_a_texto(AF_INET, &local.sin_addr, texto, tam);
    close(s);
    return bien && texto[0];
}

// The local address every message names is the one this connection goes
// out from (IPv4: the Via, the Contact and "c=IN IP4" need one); known
// without a look-up of its own.
void pon_ip_local()
{
    struct sockaddr_storage local;
    socklen_t largo = sizeof local;
    if (getsockname(z, reinterpret_cast<struct sockaddr*>(&local), &largo) == 0 && local.ss_family == AF_INET &&
        direccion_a_texto(AF_INET, &reinterpret_cast<struct sockaddr_in*>(&local)->sin_addr, ip_local,
                          sizeof ip_local))
        return;
    for (const struct addrinfo* ai = direcciones; ai; ai = ai->ai_next)
        if (ai->ai_family == AF_INET && ruta_ipv4(ai->ai_addr, ai->ai_addrlen, ip_local, sizeof ip_local))
            return;
}

int empieza_tls()
{
    escribe_log("\nCONECTADO");
    pon_ip_local();
    escribe_log("\nIP local de la conexion: %s", ip_local[0] ? ip_local : "(ninguna IPv4)");
    if (direcciones)
        freeaddrinfo(direcciones);
    direcciones = nullptr;
    direccion = nullptr;
    if (!ssl)
        ssl = SSL_new(ctx);
    if (!ssl || SSL_set_fd(ssl, z) != 1 || !pon_nombre_esperado(servidor)) {
        escribe_log("\n!SSL_set_fd (%d)", __LINE__);
        return fallo(ERROR_Z_SSL_SET_FD);
    }
    fase = TFase::tls;
    plazo_fase_ms = reloj_ms() + kPlazoConexionMs;
    return 0;
}

// The handshake, as far as the server's answers allow without waiting:
// 0 while it goes on, 1 done and verified, or a failure.
int avanza_tls()
{
    for (int paso = 0; paso < kPasosHandshake; paso++) {
        ERR_clear_error();
        const int r = SSL_connect(ssl);
        if (r == 1)
            break;
        const int e = SSL_get_error(ssl, r);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
            struct pollfd p = {z, static_cast<short>(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
            if (poll(&p, 1, 0) > 0)
                continue;
            if (reloj_ms() < plazo_fase_ms)
                return 0;
            escribe_log("\n!SSL_connect (%d) status %d: el servidor no termina el handshake en %lld ms", __LINE__, e,
                        static_cast<long long>(kPlazoConexionMs));
            return fallo(ERROR_Z_SSL_CONNECT);
        }
        // A chain or name that does not verify fails the handshake itself.
        const long verificado = SSL_get_verify_result(ssl);
        if (verificado != X509_V_OK) {
            escribe_log("\nCERTIFICADO: El cerificado fallo con %ld, cerramos (%d)", verificado, __LINE__);
            return fallo(ERROR_Z_CERTIFICADO_NO_VERIFICADO);
        }
        const std::string texto = errores_tls();
        escribe_log("\n!SSL_connect (%d) status %d: %s", __LINE__, e, texto.c_str());
        return fallo(ERROR_Z_SSL_CONNECT);
    }
    if (!SSL_is_init_finished(ssl))
        return 0;

    X509* certificado = SSL_get1_peer_certificate(ssl);
    if (!certificado) {
        escribe_log("\nCERTIFICADO: NO manda certificado, cerramos (%d)", __LINE__);
        return fallo(ERROR_Z_SIN_CERTIFICADO);
    }
    escribe_log("\nCERTIFICADO: manda certificado");
    const long verificado = SSL_get_verify_result(ssl);
    X509_free(certificado);
    if (verificado != X509_V_OK) {
        escribe_log("\nCERTIFICADO: El cerificado fallo con %ld, cerramos (%d)", verificado, __LINE__);
        return fallo(ERROR_Z_CERTIFICADO_NO_VERIFICADO);
    }
    fase = TFase::conectada;
    fallos_seguidos = 0;
    proximo_intento_ms = 0;
    escribe_log("\nSEGURO-CONECTADO");
    ultimo_envio = ahora();
    return 1;
}

// One step of the connection: 1 when it is up, 0 while it is being made,
// or the failure (the last one again while the next attempt is not due).
int conecta()
{
    if (fase == TFase::conectada)
        return 1;
    if (!ctx) {
        escribe_log("\n!SSL_new sin zInicial (%d)", __LINE__);
        return ERROR_Z_SSL_SET_FD;
    }
    if (fase == TFase::ninguna) {
        if (ultimo_fallo != 0 && reloj_ms() < proximo_intento_ms)
            return ultimo_fallo;
        if (const int r = empieza_intento(); r < 0)
            return r;
    }
    if (fase == TFase::dns) {
        if (const int r = avanza_dns(); r <= 0)
            return r;
    }
    if (fase == TFase::tcp) {
        const int r = avanza_tcp();
        if (r <= 0)
            return r;
        if (const int t = empieza_tls(); t < 0)
            return t;
    }
    return avanza_tls();
}

// Every byte written, or false. A full socket is waited for, within a limit.
bool escribe_todo(const char* texto, size_t n, int& error_ssl)
{
    error_ssl = 0;
    if (fase != TFase::conectada || !ssl)
        return false;
    using namespace std::chrono;
    const auto fin = steady_clock::now() + milliseconds(kPlazoEscrituraMs);
    for (;;) {
        ERR_clear_error();
        int r = SSL_write(ssl, texto, static_cast<int>(n));
        if (r > 0)
            return true;
        error_ssl = SSL_get_error(ssl, r);
        short evento;
        if (error_ssl == SSL_ERROR_WANT_WRITE)
            evento = POLLOUT;
        else if (error_ssl == SSL_ERROR_WANT_READ)
            evento = POLLIN;
        else
            return false;
        int resto = static_cast<int>(duration_cast<milliseconds>(fin - steady_clock::now()).count());
        if (resto <= 0 || !espera_socket(z, evento, resto))
            return false;
    }
}

bool carga_ca(const char* ca_path)
{
    if (ca_path)
        return SSL_CTX_load_verify_locations(ctx, ca_path, nullptr) == 1;
    const std::string& pem = servicio().certificado_ca;
    if (pem.empty())
        return false;
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!bio)
        return false;
    X509_STORE* almacen = SSL_CTX_get_cert_store(ctx);
    int cargados = 0;
    while (X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        if (X509_STORE_add_cert(almacen, x) == 1)
            cargados++;
        X509_free(x);
    }
    BIO_free(bio);
    // The end of the text leaves a "no start line" error behind.
    ERR_clear_error();
    return cargados > 0;
}

} // namespace

int escribe_certificado_ca(char* ruta, size_t tam)
{
    const std::string& pem = servicio().certificado_ca;
    std::string plantilla = std::string(GetTempPath().utf8_str()) + "ca_pralix-XXXXXX";
    std::vector<char> nombre(plantilla.begin(), plantilla.end());
    nombre.push_back('\0');
    if (pem.empty() || plantilla.size() >= tam) {
        escribe_log("\n!escribe_certificado_ca: sin certificado o ruta demasiado larga (%d)", __LINE__);
        return -1;
    }
    int fd = mkostemp(nombre.data(), O_CLOEXEC);
    if (fd < 0) {
        escribe_log("\n!escribe_certificado_ca: %s (%d)", strerror(errno), __LINE__);
        return -1;
    }
    size_t hecho = 0;
    while (hecho < pem.size()) {
        ssize_t w = write(fd, pem.data() + hecho, pem.size() - hecho);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        hecho += static_cast<size_t>(w);
    }
    if (close(fd) != 0 || hecho < pem.size()) {
        escribe_log("\n!escribe_certificado_ca: no se pudo escribir (%d)", __LINE__);
        unlink(nombre.data());
        return -1;
    }
    snprintf(ruta, tam, "%s", nombre.data());
    return 1;
}

int zInicial(const char* ca_path)
{
    zPonerServidor(servicio().servidor_sip.c_str());
    fs_aleatorio_siembra();
    // The TLS library writes to the socket with write(): a peer that has
    // gone must not end the process.
    signal(SIGPIPE, SIG_IGN);
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);

    if (ssl)
        escribe_log("SSL_free(ssl) y hacemos ssl = NULL (%d)", __LINE__);
    cierra_conexion();
    SSL_CTX_free(ctx);
    ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) {
        escribe_log("!SSL_CTX_new (%d)", __LINE__);
        return ERROR_ZINICIAL_SSL_CTX_NEW;
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    // A peer that closes without the TLS alert is a closed connection too.
    SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
    if (!carga_ca(ca_path)) {
        escribe_log("!SSL_CTX_load_verify_locations (%d)", __LINE__);
        SSL_CTX_free(ctx);
        ctx = nullptr;
        ERR_clear_error();
        return ERROR_ZINICIAL_SSL_CTX_NO_CERT;
    }
    ssl = SSL_new(ctx);
    if (!ssl) {
        escribe_log("!SSL_new (%d)", __LINE__);
        return ERROR_ZINICIAL_SSL_NEW;
    }
    ultimo_envio = ahora();
    // A sign-in tries at once; the count of failures stays until a success.
    proximo_intento_ms = 0;
    return 1;
}

void zPonerServidor(const char* host)
{
    snprintf(servidor, sizeof servidor, "%s", host ? host : "");
}

int zRecibir(char* buffer, int tam)
{
    if (tam > 0)
        buffer[0] = '\0';
    if (fase != TFase::conectada) {
        const int r = conecta();
        if (r <= 0)
            return r;
    }

    // A message split into many TLS records is read whole in one call:
    // reading goes on while bytes are ready and no message is framed.
    const size_t capacidad = tam > 0 ? static_cast<size_t>(tam) : 0;
    char lectura[kTamLectura];
    std::string leido;
    TEncuadre t;
    bool tolerado = false;
    for (;;) {
        int leidos = 0;
        // Bytes TLS has already taken off the socket do not show in poll.
        if (buffer_espera.size() < MAX_ESPERA_SIP && (SSL_pending(ssl) > 0 || hay_datos(z))) {
            ERR_clear_error();
            const int r = SSL_read(ssl, lectura, kTamLectura);
            if (r > 0) {
                fallos_lectura = 0;
                leidos = r;
            } else {
                const int e = SSL_get_error(ssl, r);
                // WANT_*: only TLS records without data so far (session tickets).
                if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
                    if (e == SSL_ERROR_ZERO_RETURN || ++fallos_lectura > kMaxFallosLectura) {
                        escribe_log("\n** Nos dijo adios (SSL_read devuelve %d) **", r);
                        return desconexion();
                    }
                    ERR_clear_error();
                    tolerado = true;
                }
            }
        }
        if (leidos == 0 && (tolerado || buffer_espera.empty()))
            break;
        t = zEncuadrar(buffer_espera, lectura, static_cast<size_t>(leidos), buffer, capacidad);
        if (t.vivo) {
            escribe_log("\n>>> Recibimos %s\n", t.vivo);
            continue;
        }
        leido.append(lectura, static_cast<size_t>(leidos));
        if (t.resultado != 0 || leidos == 0)
            break;
    }
    if (!leido.empty())
        escribe_log("\n>>> Recibimos paquete SIP (%zu bytes):\n%s", leido.size(), leido.c_str());
    if (t.resultado == ERROR_Z_DESCONEXION) {
        escribe_log("ERROR: mensaje sin encuadrar de mas de %zu bytes, cerramos (%d)", MAX_ESPERA_SIP, __LINE__);
        return desconexion();
    }
    if (t.resultado > 0 && static_cast<size_t>(t.resultado) >= capacidad)
        escribe_log("ERROR: Llena el buffer total:%d tamano:%zu (%d)", t.resultado, buffer_espera.size(), __LINE__);
    return t.resultado;
}

bool zConectado()
{
    return fase == TFase::conectada;
}

int zEnviar(const char* texto)
{
    if (!texto || !*texto)
        return 0;
    const size_t n = strlen(texto);
    escribe_log("\n<<< Mandamos paquete SIP (%ld bytes):\n%s", static_cast<long>(n), texto);
    if (sumidero_envio) {
        int r = sumidero_envio(texto);
        if (r == 0)
            ultimo_envio = ahora();
        else if (r == ERROR_Z_DESCONEXION && aviso_desconexion)
            aviso_desconexion();
        return r;
    }
    int error_ssl = 0;
    if (escribe_todo(texto, n, error_ssl)) {
        ultimo_envio = ahora();
        return 0;
    }
    escribe_log("\n** !SSL_write (%d) **", __LINE__);
    if (ssl)
        escribe_log("\nerror_ssl=%d, (%d)", error_ssl, __LINE__);
    cierra_conexion();
    escribe_log("\n iba para un error");
    escribe_log("\ncerramos socket y hacemos z=-1");
    if (aviso_desconexion)
        aviso_desconexion();
    return ERROR_Z_DESCONEXION;
}

int zSigoVivo()
{
    return zEnviar(kSigoVivo);
}

void zCerrar()
{
    escribe_log("\nzCerrar() (%d)", __LINE__);
    cierra_conexion();
    SSL_CTX_free(ctx);
    ctx = nullptr;
    escribe_log("\ncerramos socket y hacemos z=-1");
}

const char* zIP()
{
    // Never a look-up: this runs on the GUI thread at sign-in, and a name is
    // only looked up on a thread of its own. The last connection's address;
    // before one, the route to the configured server when it is written as
    // an address, else 127.0.0.1 until the connection is up (the stack
    // takes the connection's before it sends anything).
    if (ip_local[0])
        return ip_local;
    static char provisional[sizeof ip_local];
    snprintf(provisional, sizeof provisional, "127.0.0.1");
    const std::string host = servicio().servidor_sip;
    struct addrinfo pista;
    memset(&pista, 0, sizeof pista);
    pista.ai_family = AF_INET;
    pista.ai_socktype = SOCK_DGRAM;
    pista.ai_flags = AI_NUMERICHOST;
    struct addrinfo* lista = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(PUERTO_SIP).c_str(), &pista, &lista) == 0) {
        char ruta[sizeof ip_local] = "";
        if (ruta_ipv4(lista->ai_addr, lista->ai_addrlen, ruta, sizeof ruta))
            snprintf(provisional, sizeof provisional, "%s", ruta);
        freeaddrinfo(lista);
    }
    return provisional;
}

const char* zMAC()
{
    memset(mac_local, 0, sizeof mac_local);
    if (!plataforma_elige_mac(plataforma_interfaces(), mac_local, sizeof mac_local))
        mac_local[0] = '\0';
    escribe_log("\nMi MAC: %s", mac_local);
    return mac_local;
}

void zPonerAvisoDesconexion(void (*aviso)())
{
    aviso_desconexion = aviso;
}

void zPonerSumideroEnvio(TSumideroEnvio sumidero)
{
    sumidero_envio = std::move(sumidero);
}

void zPonerPuertoConexion(int puerto)
{
    puerto_conexion = puerto;
}

void zPonerResolutor(TResolutorSip r)
{
    resolutor = std::move(r);
}

void zReiniciarEstado()
{
    cierra_conexion();
    SSL_CTX_free(ctx);
    ctx = nullptr;
    memset(servidor, 0, sizeof servidor);
    ultimo_envio = 0;
    memset(ip_local, 0, sizeof ip_local);
    memset(mac_local, 0, sizeof mac_local);
    aviso_desconexion = nullptr;
    sumidero_envio = nullptr;
    puerto_conexion = 0;
    resolutor = nullptr;
    fallos_seguidos = 0;
    proximo_intento_ms = 0;
    ultimo_fallo = 0;
}
