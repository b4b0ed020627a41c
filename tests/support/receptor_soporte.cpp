/*
 * Binds a UDP socket to a free loopback port and lets one thread take datagrams from it, decipher
 * each by itself and append the result to a list. The test's thread shares that list under
 * cerrojo, and each append signals llegada, on which Espera sleeps. A pipe is polled beside the
 * socket, so that one byte from the destructor ends the thread before the descriptors are closed.
 */
#include "tests/support/receptor_soporte.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace {

constexpr size_t kMayorDatagrama = 8464;

TDatagramaSoporte descifra(const std::string& clave, const unsigned char* datos, size_t n)
{
    TDatagramaSoporte d;
    d.tamano = n;
    // Only the true size is kept of a longer datagram: with n = 9000 the caller's buffer holds
    // just 8465 bytes, and deciphering n would read past it.
    if (n > kMayorDatagrama)
        return d;
    const unsigned char cero[16] = {};
    std::vector<unsigned char> claro(n + 16);
    int a = 0, b = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // The final step checks the padding, so a length that is not a multiple of 16 fails there; a +
    // b is the text without its pad.
    d.descifrado = EVP_DecryptInit_ex(ctx, EVP_aes_192_cbc(), nullptr,
                                      reinterpret_cast<const unsigned char*>(clave.data()), cero) == 1 &&
                   EVP_DecryptUpdate(ctx, claro.data(), &a, datos, static_cast<int>(n)) == 1 &&
                   EVP_DecryptFinal_ex(ctx, claro.data() + a, &b) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (d.descifrado)
        d.texto.assign(reinterpret_cast<char*>(claro.data()), static_cast<size_t>(a + b));
    return d;
}

// Keeps 0 to 2 free, so that a test may close standard input and see who
// takes descriptor 0.
int sin_descriptor_estandar(int fd)
{
    if (fd < 0 || fd > 2)
        return fd;
    int otro = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return otro;
}

} // namespace

TReceptorSoporte::TReceptorSoporte(const std::string& clave_) : clave(clave_)
{
    if (clave.size() != 24)
        throw std::invalid_argument("TReceptorSoporte: the key has 24 bytes");
    fd = sin_descriptor_estandar(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in dir{};
    dir.sin_family = AF_INET;
    dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t largo = sizeof dir;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&dir), &largo) != 0 || pipe2(tubo, O_CLOEXEC) != 0 ||
        (tubo[0] = sin_descriptor_estandar(tubo[0])) < 0 || (tubo[1] = sin_descriptor_estandar(tubo[1])) < 0) {
        if (fd >= 0)
            close(fd);
        throw std::runtime_error("TReceptorSoporte: no UDP socket on 127.0.0.1");
    }
    puerto = ntohs(dir.sin_port);
    // Started last, because Recibe uses the socket and the pipe without a lock.
    hilo = std::thread([this] { Recibe(); });
}

TReceptorSoporte::~TReceptorSoporte()
{
    if (write(tubo[1], "x", 1) != 1)
        perror("TReceptorSoporte");
    hilo.join();
    close(tubo[0]);
    close(tubo[1]);
    close(fd);
}

void TReceptorSoporte::Recibe()
{
    // One byte more than the largest datagram, so that a longer one shows.
    std::vector<unsigned char> buf(kMayorDatagrama + 1);
    for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {tubo[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0)
            continue;
        if (p[1].revents)
            return;
        // MSG_TRUNC returns the datagram's real length even when it exceeds the buffer;
        // MSG_DONTWAIT keeps the thread from blocking here, where the pipe could not wake it.
        ssize_t n = recv(fd, buf.data(), buf.size(), MSG_TRUNC | MSG_DONTWAIT);
        if (n < 0)
            continue;
        TDatagramaSoporte d = descifra(clave, buf.data(), static_cast<size_t>(n));
        std::lock_guard<std::mutex> g(cerrojo);
        recibidos.push_back(std::move(d));
        llegada.notify_all();
    }
}

bool TReceptorSoporte::Espera(size_t n, int ms)
{
    std::unique_lock<std::mutex> g(cerrojo);
    // Counts from construction, not from this call, and includes datagrams that did not decipher.
    return llegada.wait_for(g, std::chrono::milliseconds(ms), [&] { return recibidos.size() >= n; });
}

size_t TReceptorSoporte::Cuantos() const
{
    std::lock_guard<std::mutex> g(cerrojo);
    return recibidos.size();
}

std::vector<TDatagramaSoporte> TReceptorSoporte::Datagramas() const
{
    std::lock_guard<std::mutex> g(cerrojo);
    return recibidos;
}

std::vector<std::string> TReceptorSoporte::Lineas() const
{
    std::lock_guard<std::mutex> g(cerrojo);
    std::vector<std::string> r;
    for (const auto& d : recibidos)
        if (d.descifrado)
            r.push_back(d.texto);
    return r;
}
