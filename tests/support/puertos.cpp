/*
 * Makes short-lived TCP connections to loopback ports, either to see whether something listens or
 * to deliver a text. Both uses go through conecta, which hands its caller an open socket to close,
 * or -1. lee_puerto reads a port number from a file.
 */
#include "tests/support/puertos.h"

#include "tests/support/home_temporal.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace {

int conecta(int puerto)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(puerto));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool puerto_acepta(int puerto)
{
    // conecta cuts the number to 16 bits, so without this check 65616 would test port 80.
    if (puerto <= 0 || puerto > 65535)
        return false;
    int fd = conecta(puerto);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

bool envia_tcp(int puerto, const std::string& texto)
{
    int fd = conecta(puerto);
    if (fd < 0)
        return false;
    size_t hecho = 0;
    while (hecho < texto.size()) {
        // send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return instead of a SIGPIPE that ends the test.
        ssize_t n = send(fd, texto.data() + hecho, texto.size() - hecho, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        hecho += static_cast<size_t>(n);
    }
    close(fd);
    return hecho == texto.size();
}

int lee_puerto(const std::string& fichero)
{
    // A missing file reads as empty text, for which atoi gives 0.
    return atoi(lee_fichero(fichero).c_str());
}
