/*
 * Serves TLS on a loopback port, one client at a time, from a thread of its own. Bucle waits for a
 * client in Acepta and then serves it in Atiende. That thread owns ssl and cliente until it is
 * joined, so Envia, Cierra and Corta hand it their work through the queue of Ejecuta and sleep
 * until it is done. The counters, the received bytes, the queue and the flags are shared under
 * cerrojo, and cambio wakes those who wait for a change in them.
 */
#include "tests/support/servidor_tls_prueba.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <stdexcept>

namespace {

constexpr int kPlazoMs = 5000;

bool espera_socket(int fd, short eventos, int ms)
{
    // Errors and hang-ups count as ready too; the SSL call that follows reports them.
    struct pollfd p = {fd, eventos, 0};
    return poll(&p, 1, ms) > 0;
}

void carga(SSL_CTX* ctx, const TCertificadoPrueba& c)
{
    BIO* b = BIO_new_mem_buf(c.certificado.data(), static_cast<int>(c.certificado.size()));
    X509* x = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
    BIO_free(b);
    b = BIO_new_mem_buf(c.clave.data(), static_cast<int>(c.clave.size()));
    EVP_PKEY* k = PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr);
    BIO_free(b);
    bool bien = x && k && SSL_CTX_use_certificate(ctx, x) == 1 && SSL_CTX_use_PrivateKey(ctx, k) == 1 &&
                SSL_CTX_check_private_key(ctx) == 1;
    // The context holds references of its own, so both are freed on success and on failure; null
    // is accepted.
    X509_free(x);
    EVP_PKEY_free(k);
    if (!bien)
        throw std::runtime_error("servidor_tls_prueba: the certificate or key does not load");
}

} // namespace

TServidorTLSPrueba::TServidorTLSPrueba(const TOpcionesServidorTLS& opciones)
{
    // A write to a client that has gone must not end the test.
    signal(SIGPIPE, SIG_IGN);
    ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx)
        throw std::runtime_error("servidor_tls_prueba: SSL_CTX_new");
    if (opciones.solo_tls10) {
        SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
        SSL_CTX_set_max_proto_version(ctx, TLS1_VERSION);
        // Current OpenSSL refuses TLS 1.0 above security level 0, so the version bounds alone
        // would not let a handshake through.
        SSL_CTX_set_cipher_list(ctx, "DEFAULT:@SECLEVEL=0");
    }
    carga(ctx, opciones.certificado);

    escucha = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in d;
    memset(&d, 0, sizeof d);
    d.sin_family = AF_INET;
    d.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t largo = sizeof d;
    if (escucha < 0 || bind(escucha, reinterpret_cast<struct sockaddr*>(&d), sizeof d) != 0 ||
        listen(escucha, 4) != 0 || getsockname(escucha, reinterpret_cast<struct sockaddr*>(&d), &largo) != 0) {
        if (escucha >= 0)
            close(escucha);
        SSL_CTX_free(ctx);
        throw std::runtime_error("servidor_tls_prueba: cannot listen on 127.0.0.1");
    }
    puerto = ntohs(d.sin_port);
    hilo = std::thread(&TServidorTLSPrueba::Bucle, this);
}

TServidorTLSPrueba::~TServidorTLSPrueba()
{
    {
        std::lock_guard<std::mutex> g(cerrojo);
        fin = true;
    }
    // The thread looks at fin once a round. After the join nobody else uses ssl and cliente, so
    // the client may be ended from here.
    hilo.join();
    if (cliente >= 0)
        FinCliente(false);
    close(escucha);
    SSL_CTX_free(ctx);
}

bool TServidorTLSPrueba::Espera(const std::function<bool()>& condicion, int ms) const
{
    std::unique_lock<std::mutex> l(cerrojo);
    // condicion runs with cerrojo held, so it must read the members directly: calling Conexiones()
    // in it would lock the mutex twice.
    return cambio.wait_for(l, std::chrono::milliseconds(ms), condicion);
}

int TServidorTLSPrueba::Conexiones() const
{
    std::lock_guard<std::mutex> g(cerrojo);
    return conexiones;
}

int TServidorTLSPrueba::HandshakesFallidos() const
{
    std::lock_guard<std::mutex> g(cerrojo);
    return fallidos;
}

bool TServidorTLSPrueba::EsperaConexiones(int n, int ms) const
{
    // The count is of all connections so far: to wait for a second one, n is 2.
    return Espera([&] { return conexiones >= n; }, ms);
}

bool TServidorTLSPrueba::EsperaFallos(int n, int ms) const
{
    return Espera([&] { return fallidos >= n; }, ms);
}

bool TServidorTLSPrueba::Conectado() const
{
    std::lock_guard<std::mutex> g(cerrojo);
    return conectado;
}

bool TServidorTLSPrueba::EsperaDesconexion(int ms) const
{
    return Espera([&] { return !conectado; }, ms);
}

std::string TServidorTLSPrueba::Recibido() const
{
    std::lock_guard<std::mutex> g(cerrojo);
    return recibido;
}

bool TServidorTLSPrueba::EsperaRecibido(size_t n, int ms) const
{
    return Espera([&] { return recibido.size() >= n; }, ms);
}

bool TServidorTLSPrueba::Ejecuta(TAccion accion)
{
    TPendiente p;
    p.accion = std::move(accion);
    std::unique_lock<std::mutex> l(cerrojo);
    // Gives a client that is still connecting 5 s to finish its handshake.
    if (!cambio.wait_for(l, std::chrono::milliseconds(kPlazoMs), [&] { return conectado; }))
        return false;
    pendientes.push_back(&p);
    // No time limit here: the queue points at p on this stack, so returning early would leave a
    // dangling pointer. Either Atiende or FinCliente sets hecha.
    cambio.wait(l, [&] { return p.hecha; });
    return p.bien;
}

bool TServidorTLSPrueba::Envia(const std::string& bytes)
{
    return Ejecuta([this, bytes] {
        // SSL_write has no defined result for zero bytes.
        if (bytes.empty())
            return true;
        auto fin_plazo = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPlazoMs);
        for (;;) {
            // Partial writes are not enabled, so a positive result means that all went out. A
            // retry must pass the same data, which the captured copy provides.
            int r = SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()));
            if (r > 0)
                return true;
            int e = SSL_get_error(ssl, r);
            if ((e != SSL_ERROR_WANT_WRITE && e != SSL_ERROR_WANT_READ) ||
                std::chrono::steady_clock::now() > fin_plazo)
                return false;
            espera_socket(cliente, e == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN, 20);
        }
    });
}

bool TServidorTLSPrueba::Cierra()
{
    return Ejecuta([this] {
        FinCliente(true);
        return true;
    });
}

bool TServidorTLSPrueba::Corta()
{
    return Ejecuta([this] {
        FinCliente(false);
        return true;
    });
}

void TServidorTLSPrueba::Bucle()
{
    for (;;) {
        {
            std::lock_guard<std::mutex> g(cerrojo);
            if (fin)
                return;
        }
        if (cliente < 0)
            Acepta();
        else
            Atiende();
    }
}

void TServidorTLSPrueba::Acepta()
{
    // The short wait lets Bucle look at fin again soon.
    if (!espera_socket(escucha, POLLIN, 20))
        return;
    int c = accept4(escucha, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0)
        return;
    // The socket still blocks during the handshake; without these 5 s limits on each read and
    // write a silent client would hold the thread.
    struct timeval t = {kPlazoMs / 1000, 0};
    setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
    SSL* s = SSL_new(ctx);
    if (!s || SSL_set_fd(s, c) != 1 || SSL_accept(s) != 1) {
        // Errors left in this thread's queue would mislead SSL_get_error for the next client.
        ERR_clear_error();
        SSL_free(s);
        close(c);
        std::lock_guard<std::mutex> g(cerrojo);
        fallidos++;
        cambio.notify_all();
        return;
    }
    // From here SSL_read must return when there is nothing to read, so that the thread gets back
    // to the queue.
    fcntl(c, F_SETFL, fcntl(c, F_GETFL) | O_NONBLOCK);
    ssl = s;
    cliente = c;
    std::lock_guard<std::mutex> g(cerrojo);
    conexiones++;
    conectado = true;
    cambio.notify_all();
}

void TServidorTLSPrueba::Atiende()
{
    std::deque<TPendiente*> lote;
    {
        std::lock_guard<std::mutex> g(cerrojo);
        // Taken out in one go so that the actions run without the lock: FinCliente locks cerrojo
        // itself and would deadlock.
        lote.swap(pendientes);
    }
    for (TPendiente* p : lote) {
        // An earlier action of the batch may have ended the client; the rest then fail without
        // running.
        bool bien = cliente >= 0 && p->accion();
        std::lock_guard<std::mutex> g(cerrojo);
        p->bien = bien;
        // Once hecha is set and the lock released, Ejecuta may return and p is gone, so nothing
        // touches it later.
        p->hecha = true;
        cambio.notify_all();
    }
    if (cliente < 0)
        return;
    // Bytes that OpenSSL has already deciphered do not make the socket readable, so poll alone
    // would miss them.
    if (SSL_pending(ssl) == 0 && !espera_socket(cliente, POLLIN, 10))
        return;
    char bloque[16384];
    for (;;) {
        int r = SSL_read(ssl, bloque, sizeof bloque);
        if (r > 0) {
            std::lock_guard<std::mutex> g(cerrojo);
            recibido.append(bloque, static_cast<size_t>(r));
            cambio.notify_all();
            continue;
        }
        int e = SSL_get_error(ssl, r);
        // SSL_ERROR_ZERO_RETURN is the client's own closing alert, which is answered; after other
        // errors SSL_shutdown must not be called.
        if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE)
            FinCliente(e == SSL_ERROR_ZERO_RETURN);
        return;
    }
}

void TServidorTLSPrueba::FinCliente(bool alerta)
{
    if (alerta)
        SSL_shutdown(ssl);
    SSL_free(ssl);
    ssl = nullptr;
    close(cliente);
    cliente = -1;
    ERR_clear_error();
    std::lock_guard<std::mutex> g(cerrojo);
    conectado = false;
    // Actions queued since Atiende took its batch would otherwise leave their callers asleep in
    // Ejecuta, or run on the next client.
    for (TPendiente* p : pendientes) {
        p->hecha = true;
        p->bien = false;
    }
    pendientes.clear();
    cambio.notify_all();
}
