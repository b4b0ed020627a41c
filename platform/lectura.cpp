#include "platform/lectura.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

TLectura lee_acotado(const std::string& ruta, size_t maximo, std::string& contenido, std::string& motivo)
{
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    int fd = open(ruta.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT)
            return TLectura::NoExiste;
        motivo = strerror(errno);
        return TLectura::Mala;
    }
    const std::string demasiado = "mas de " + std::to_string(maximo) + " bytes";
    struct stat st;
    TLectura r = TLectura::Mala;
    if (fstat(fd, &st) != 0)
        motivo = strerror(errno);
    else if (!S_ISREG(st.st_mode))
        motivo = "no es un fichero normal";
    else if (st.st_size > static_cast<off_t>(maximo))
        motivo = demasiado;
    else {
        // One byte past the size shows the end in the same read; a file
        // that grows meanwhile gets more room, never past the bound.
        std::string leido(static_cast<size_t>(st.st_size) + 1, '\0');
        size_t total = 0;
        for (;;) {
            if (total == leido.size())
                leido.resize(std::min(maximo + 1, leido.size() * 2));
            ssize_t n = read(fd, &leido[total], leido.size() - total);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                motivo = strerror(errno);
                break;
            }
            if (n == 0) {
                leido.resize(total);
                contenido = std::move(leido);
                r = TLectura::Bien;
                break;
            }
            total += static_cast<size_t>(n);
            if (total > maximo) {
                // It grew while being read.
                motivo = demasiado;
                break;
            }
        }
    }
    close(fd);
    return r;
}
