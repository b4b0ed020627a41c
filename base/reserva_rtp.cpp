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
    while (recv(fd, basura, sizeof basura, MSG_DONTWAIT) >= 0) {
    }
}

} // namespace

bool reserva_rtp(uint16_t puerto)
{
    if (puerto == 0)
        return false;
    std::lock_guard<std::mutex> lk(cerrojo);
    if (auto it = reservas.find(puerto); it != reservas.end()) {
        vacia(it->second);
        return true;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        escribe_log("\n[RTP] socket: %s (%d)", strerror(errno), __LINE__);
        return false;
    }
    sockaddr_in dir = {};
    dir.sin_family = AF_INET;
    dir.sin_addr.s_addr = htonl(INADDR_ANY);
    dir.sin_port = htons(puerto);
    // No SO_REUSEADDR: a port another socket holds must fail.
    if (bind(fd, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0) {
        const int e = errno;
        close(fd);
        escribe_log("\n[RTP] puerto %d no reservado: %s (%d)", puerto, strerror(e), __LINE__);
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
        if (conservar && conservar(it->first)) {
            ++it;
            continue;
        }
        close(it->second);
        it = reservas.erase(it);
    }
}
