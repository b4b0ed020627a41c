/*
 * Keeps a map from port to open UDP socket, guarded by one mutex. reserva_rtp binds a socket and
 * files it, toma_reserva_rtp takes it out and passes the descriptor to the caller, who must close
 * it from then on, and suelta_reservas_rtp closes what is left. A descriptor stays in the map just
 * as long as this code owns it.
 */
#include "base/reserva_rtp.h"

#include "base/log.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// The stack chooses ports on its own thread, the engine opens them on the
// caller's.
std::mutex cerrojo;
std::map<uint16_t, int> reservas;

void vacia(int fd)
{
    char basura[2048];
    // An empty datagram makes recv return 0, so the loop goes on at 0 and ends on -1, as when the
    // queue has run dry.
    while (recv(fd, basura, sizeof basura, MSG_DONTWAIT) >= 0) {
    }
}

} // namespace

int liga_udp(int familia, uint16_t puerto)
{
    const int fd = socket(familia, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    sockaddr_storage dir = {};
    socklen_t largo;
    if (familia == AF_INET) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&dir);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(puerto);
        v4->sin_addr.s_addr = htonl(INADDR_ANY);
        largo = sizeof *v4;
    } else {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&dir);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(puerto);
        v6->sin6_addr = in6addr_any;
        largo = sizeof *v6;
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&dir), largo) != 0) {
        // close may change errno, and the caller is to see the error of bind.
        const int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

bool reserva_rtp(uint16_t puerto)
{
    if (puerto == 0)
        return false;
    std::lock_guard<std::mutex> lk(cerrojo);
    if (auto it = reservas.find(puerto); it != reservas.end()) {
        vacia(it->second);
        return true;
    }
    const int fd = liga_udp(AF_INET, puerto);
    if (fd < 0) {
        escribe_log("\n[RTP] puerto %d no reservado: %s (%d)", puerto, strerror(errno), __LINE__);
        return false;
    }
    reservas[puerto] = fd;
    return true;
}

int toma_reserva_rtp(uint16_t puerto)
{
    std::lock_guard<std::mutex> lk(cerrojo);
    auto it = reservas.find(puerto);
    if (it == reservas.end())
        return -1;
    const int fd = it->second;
    reservas.erase(it);
    return fd;
}

void suelta_reservas_rtp(const std::function<bool(uint16_t)>& conservar)
{
    std::lock_guard<std::mutex> lk(cerrojo);
    for (auto it = reservas.begin(); it != reservas.end();) {
        // The callback runs with the mutex held, so it must not call the functions here that lock
        // it.
        if (conservar && conservar(it->first)) {
            ++it;
            continue;
        }
        close(it->second);
        it = reservas.erase(it);
    }
}
