#include "base/clave_usuario.h"

#include "base/escritura.h"
#include "base/log.h"
#include "base/rutas.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// Mala: the file is there, was read whole and is no key (or is no plain
// file of this folder), so it is replaced. Error: it could not be read just
// now (too many open files, no permission, an I/O error, a read cut short);
// it stays as it is and the caller tries again later.
enum class TLecturaClave { Bien, NoExiste, Mala, Error };

// Reads up to n bytes until the end of the file; false on a read error.
bool lee_todo(int fd, uint8_t* datos, size_t n, size_t& total)
{
    total = 0;
    while (total < n) {
        ssize_t r = read(fd, datos + total, n - total);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return false;
        if (r == 0)
            break;
        total += static_cast<size_t>(r);
    }
    return true;
}

TLecturaClave lee_clave(const std::string& ruta, uint8_t* clave, std::string& motivo)
{
    // A link is not followed: the key is this folder's own file. Nor is a
    // FIFO waited on: the start-up reads this.
    int fd = open(ruta.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT)
            return TLecturaClave::NoExiste;
        motivo = error == ELOOP ? "es un enlace" : strerror(error);
        return error == ELOOP ? TLecturaClave::Mala : TLecturaClave::Error;
    }
    uint8_t leido[kClaveUsuario + 1];
    size_t n = 0;
    struct stat st;
    TLecturaClave r = TLecturaClave::Mala;
    if (fstat(fd, &st) != 0) {
        motivo = strerror(errno);
        r = TLecturaClave::Error;
    } else if (!S_ISREG(st.st_mode)) {
        motivo = "no es un fichero normal";
    } else if (!lee_todo(fd, leido, sizeof leido, n)) {
        motivo = strerror(errno);
        r = TLecturaClave::Error;
    } else if (n <= kClaveUsuario && static_cast<off_t>(n) != st.st_size) {
        motivo = "leido a medias";
        r = TLecturaClave::Error;
    } else if (n != kClaveUsuario) {
        motivo = n > kClaveUsuario ? "mas de 16 bytes" : std::to_string(n) + " bytes";
    } else {
        memcpy(clave, leido, kClaveUsuario);
        r = TLecturaClave::Bien;
    }
    close(fd);
    OPENSSL_cleanse(leido, sizeof leido);
    return r;
}

// A new key goes to a private temporary file and is linked into place, so
// that no reader ever sees half a key; when another process was first, its
// key is the one.
bool crea_clave(const std::string& ruta, uint8_t* clave)
{
    uint8_t nueva[kClaveUsuario];
    if (RAND_bytes(nueva, sizeof nueva) != 1) {
        escribe_log("[CLAVE] no hay bytes aleatorios para la clave %s", ruta.c_str());
        return false;
    }
    std::string temporal = ruta + ".XXXXXX";
    int fd = mkostemp(temporal.data(), O_CLOEXEC);
    if (fd < 0) {
        escribe_log("[CLAVE] no se puede crear la clave %s: %s", ruta.c_str(), strerror(errno));
        OPENSSL_cleanse(nueva, sizeof nueva);
        return false;
    }
    bool bien = escribe_todo(fd, nueva, sizeof nueva) && fsync(fd) == 0;
    int error = errno;
    close(fd);
    if (bien && link(temporal.c_str(), ruta.c_str()) != 0) {
        bien = false;
        error = errno;
    }
    unlink(temporal.c_str());
    if (bien)
        memcpy(clave, nueva, kClaveUsuario);
    OPENSSL_cleanse(nueva, sizeof nueva);
    if (bien)
        return true;
    std::string motivo;
    if (error == EEXIST && lee_clave(ruta, clave, motivo) == TLecturaClave::Bien)
        return true;
    escribe_log("[CLAVE] no se puede guardar la clave %s: %s", ruta.c_str(),
                error == EEXIST ? motivo.c_str() : strerror(error));
    return false;
}

} // namespace

bool clave_usuario(const char* nombre, uint8_t clave[kClaveUsuario])
{
    const std::string ruta = std::string(GetPreferencesPath().utf8_str()) + nombre;
    std::string motivo;
    switch (lee_clave(ruta, clave, motivo)) {
    case TLecturaClave::Bien:
        return true;
    case TLecturaClave::Mala:
        escribe_log("[CLAVE] la clave %s no vale (%s): se hace otra, y lo cifrado con la anterior se lee vacio",
                    ruta.c_str(), motivo.c_str());
        if (unlink(ruta.c_str()) != 0 && errno != ENOENT) {
            escribe_log("[CLAVE] no se puede quitar %s: %s", ruta.c_str(), strerror(errno));
            return false;
        }
        break;
    case TLecturaClave::Error:
        escribe_log("[CLAVE] la clave %s no se puede leer ahora (%s): se deja como esta", ruta.c_str(),
                    motivo.c_str());
        return false;
    case TLecturaClave::NoExiste:
        break;
    }
    return crea_clave(ruta, clave);
}
