/*
 * Deletes abandoned temporary files from one folder, without going down into subfolders. The three
 * public functions differ only in the name test they pass to quita, which walks the folder once
 * and removes what passes both that test and a check of type and owner. A folder that cannot be
 * opened counts as zero removals.
 */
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

// The six characters from desde: letters and digits.
bool azar_en(const std::string& nombre, size_t desde)
{
    for (size_t i = desde; i < desde + kAzar; i++)
        if (!isalnum(static_cast<unsigned char>(nombre[i])))
            return false;
    return true;
}

bool es_resto(const std::string& nombre, const std::string& prefijo, const std::string& sufijo)
{
    // The size is compared first, so that the six characters surely exist: with prefix
    // "login.dat." and no suffix, only names of 16 characters go on.
    if (nombre.size() != prefijo.size() + kAzar + sufijo.size() || nombre.compare(0, prefijo.size(), prefijo) != 0 ||
        nombre.compare(prefijo.size() + kAzar, sufijo.size(), sufijo) != 0)
        return false;
    return azar_en(nombre, prefijo.size());
}

int quita(const std::string& carpeta, const std::function<bool(const std::string&)>& es)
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
        if (!es(nombre))
            continue;
        struct stat st;
        // The check and the removal both go through dfd, so they act on the folder that was opened
        // even if its path changes meanwhile.
        if (fstatat(dfd, nombre.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_uid != yo)
            continue;
        if (unlinkat(dfd, nombre.c_str(), 0) == 0) {
            quitados++;
            escribe_log("[RESTOS] quitado %s%s, dejado por una escritura que no acabo", carpeta.c_str(),
                        nombre.c_str());
        } else
            escribe_log("[RESTOS] no se puede quitar %s%s: %s", carpeta.c_str(), nombre.c_str(), strerror(errno));
    }
    // This closes dfd too, which fdopendir took over.
    closedir(d);
    return quitados;
}

} // namespace

int quita_restos(const std::string& carpeta, const std::string& prefijo, const std::string& sufijo)
{
    return quita(carpeta, [&](const std::string& n) { return es_resto(n, prefijo, sufijo); });
}

int quita_restos_de(const std::string& carpeta, const std::function<bool(const std::string& base)>& es_base)
{
    return quita(carpeta, [&](const std::string& n) {
        // More than seven characters are needed, so that the base is not empty: "a.Ab12Cd" has
        // eight and gives the base "a".
        return n.size() > kAzar + 1 && n[n.size() - kAzar - 1] == '.' && azar_en(n, n.size() - kAzar) &&
               es_base(n.substr(0, n.size() - kAzar - 1));
    });
}

int quita_restos_si(const std::string& carpeta, const std::function<bool(const std::string& nombre)>& es_resto)
{
    return quita(carpeta, es_resto);
}
