// Raw TCP clients and listeners on 127.0.0.1 for the socket tests.
#pragma once
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/home_temporal.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace prueba_tcp {

inline sockaddr_in direccion(int puerto)
{
    sockaddr_in d{};
    d.sin_family = AF_INET;
    d.sin_port = htons(static_cast<uint16_t>(puerto));
    d.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return d;
}

// A connected socket, or -1 when the port refuses.
inline int conecta(int puerto)
{
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in d = direccion(puerto);
    if (s >= 0 && connect(s, reinterpret_cast<sockaddr*>(&d), sizeof d) == 0)
        return s;
    if (s >= 0)
        close(s);
    return -1;
}

inline bool manda(int s, const std::string& datos)
{
    return send(s, datos.data(), datos.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(datos.size());
}

// Connects, sends and closes.
inline bool envia(int puerto, const std::string& datos)
{
    int s = conecta(puerto);
    if (s < 0)
        return false;
    bool ok = manda(s, datos);
    close(s);
    return ok;
}

inline bool rechaza(int puerto)
{
    int s = conecta(puerto);
    if (s < 0)
        return true;
    close(s);
    return false;
}

// Connects and resets the connection at once.
inline bool resetea(int puerto)
{
    int s = conecta(puerto);
    if (s < 0)
        return false;
    linger l{1, 0};
    setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(s);
    return true;
}

// A socket bound to 127.0.0.1 on a port the system chose; its port in *puerto.
inline int liga(int* puerto, bool escucha)
{
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in d = direccion(*puerto);
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&d), sizeof d) != 0 || (escucha && listen(s, 5) != 0)) {
        if (s >= 0)
            close(s);
        return -1;
    }
    socklen_t tam = sizeof d;
    getsockname(s, reinterpret_cast<sockaddr*>(&d), &tam);
    *puerto = ntohs(d.sin_port);
    return s;
}

// A port that was free a moment ago.
inline int puerto_libre()
{
    int p = 0;
    int s = liga(&p, false);
    if (s >= 0)
        close(s);
    return p;
}

// Threads of this process now.
inline int hilos()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                n++;
        closedir(d);
    }
    return n;
}

// Open descriptors of the process pid (0: this one) now; -1 once it is gone.
inline int descriptores(pid_t pid = 0)
{
    const std::string carpeta = pid ? "/proc/" + std::to_string(pid) + "/fd" : "/proc/self/fd";
    DIR* d = opendir(carpeta.c_str());
    if (!d)
        return -1;
    int n = 0;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.')
            n++;
    closedir(d);
    // Without the one this listing used.
    return pid ? n : n - 1;
}

// A child that opens n connections to the port and keeps them open until it
// is ended; it writes one byte to aviso when all are made.
inline pid_t abre_y_retiene(int puerto, int n, int aviso)
{
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    rlimit r;
    getrlimit(RLIMIT_NOFILE, &r);
    r.rlim_cur = std::min<rlim_t>(r.rlim_max, static_cast<rlim_t>(n) + 64);
    setrlimit(RLIMIT_NOFILE, &r);
    // In waves of 4 every 10 ms, each within a listen queue of 5: of one burst
    // beyond the queue the kernel answers the rest with SYN cookies, and those
    // whose last ACK finds the queue full are dropped for good, never reaching
    // accept() (19 of 2,000 made at once did, in two or three batches a second
    // apart: whether a listener ever held its cap of them was down to timing).
    // So the listener meets the connections for as long as they are made.
    std::vector<pollfd> pendientes;
    const sockaddr_in d = direccion(puerto);
    for (int i = 0; i < n; i++) {
        const int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (s >= 0 && connect(s, reinterpret_cast<const sockaddr*>(&d), sizeof d) != 0 && errno == EINPROGRESS)
            pendientes.push_back({s, POLLOUT, 0});
        if (i % 4 == 3)
            poll(nullptr, 0, 10);
    }
    for (int vueltas = 0; !pendientes.empty() && vueltas < 600; vueltas++) {
        poll(pendientes.data(), pendientes.size(), 100);
        std::vector<pollfd> siguen;
        for (const pollfd& p : pendientes)
            if (!p.revents)
                siguen.push_back({p.fd, POLLOUT, 0});
        pendientes.swap(siguen);
    }
    const char uno = 1;
    if (write(aviso, &uno, 1) != 1)
        _exit(1);
    for (;;)
        pause();
}

// Whether something accepts connections on 127.0.0.1:puerto.
inline bool acepta(int puerto)
{
    return puerto > 0 && puerto <= 65535 && !rechaza(puerto);
}

// The port a port file holds; 0 when it holds no number.
inline int puerto_de_fichero(const std::string& fichero)
{
    return atoi(lee_fichero(fichero).c_str());
}

} // namespace prueba_tcp
