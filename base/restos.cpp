#include "base/restos.h"

#include "base/log.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace {

constexpr size_t kAzar = 6; // the X's of a mkstemp template

bool es_resto(const std::string& nombre, const std::string& prefijo, const std::string& sufijo)
{
    if (nombre.size() != prefijo.size() + kAzar + sufijo.size() || nombre.compare(0, prefijo.size(), prefijo) != 0 ||
        nombre.compare(prefijo.size() + kAzar, sufijo.size(), sufijo) != 0)
        return false;
    for (size_t i = prefijo.size(); i < prefijo.size() + kAzar; i++)
        if (!isalnum(static_cast<unsigned char>(nombre[i])))
            return false;
    return true;
}

} // namespace

int quita_restos(const std::string& carpeta, const std::string& prefijo, const std::string& sufijo)
{
    int dfd = open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd < 0)
        return 0;
    DIR* d = fdopendir(dfd);
    if (!d) {
        close(dfd);
        return 0;
    }
    int quitados = 0;
    const uid_t yo = geteuid();
    while (dirent* e = readdir(d)) {
        const std::string nombre = e->d_name;
        if (!es_resto(nombre, prefijo, sufijo))
            continue;
        struct stat st;
        if (fstatat(dfd, nombre.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_uid != yo)
            continue;
        if (unlinkat(dfd, nombre.c_str(), 0) == 0) {
            quitados++;
            escribe_log("[RESTOS] quitado %s%s, dejado por una escritura que no acabo", carpeta.c_str(),
                        nombre.c_str());
        } else
            escribe_log("[RESTOS] no se puede quitar %s%s: %s", carpeta.c_str(), nombre.c_str(), strerror(errno));
    }
    closedir(d);
    return quitados;
}
