// Raw TCP clients and listeners on 127.0.0.1 for the socket tests.
#pragma once
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/home_temporal.h"

#include <cstdlib>
#include <cstring>
#include <string>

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
