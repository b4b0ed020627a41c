/*
 * Works out the program's folders, a text for the operating system and a text in the form of a MAC
 * address. The paths and the system text are computed on first use and kept in TValorGuardado
 * objects, each with its own lock, until rutas_olvida clears them. Asking for the preferences,
 * contacts or temporary path also tries to create its folders. The temporary path may ask for the
 * preferences path while holding its own lock, so the preferences calculation must not ask for the
 * temporary one.
 */
#include "base/rutas.h"

#include "base/log.h"
#include "platform/mac.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

#include <wx/filename.h>
#include <wx/utils.h>

namespace {

// A value kept under a lock of its own once it is not empty.
class TValorGuardado {
public:
    // calcula runs under the lock, so threads that arrive together wait for one result, but a
    // calcula that asks for its own value would deadlock. An empty result is not kept: the next
    // call tries again.
    template <typename F> wxString Dame(F calcula)
    {
        std::lock_guard<std::mutex> g(cerrojo);
        if (valor.empty())
            valor = calcula();
        return valor;
    }
    void Olvida()
    {
        std::lock_guard<std::mutex> g(cerrojo);
        valor.clear();
    }

private:
    std::mutex cerrojo;
    wxString valor;
};

TValorGuardado ruta_ejecutable, ruta_recursos, ruta_preferencias, ruta_contactos, ruta_temporal, texto_so;

wxString con_barra(const wxString& s)
{
    // An empty path stays empty; a slash added to it would name the root folder.
    return (s.empty() || s.Last() == '/') ? s : s + "/";
}

void crea_carpeta(const wxString& ruta)
{
    std::string r(ruta.utf8_str());
    if (mkdir(r.c_str(), 0700) != 0 && errno != EEXIST)
        escribe_log("[RUTAS] no se puede crear %s: %s", r.c_str(), strerror(errno));
}

wxString carpeta_del_programa()
{
    char buf[PATH_MAX];
    // readlink writes no terminator, so one byte is kept free for it.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return wxString();
    buf[n] = '\0';
    char* barra = strrchr(buf, '/');
    if (!barra)
        return wxString();
    // Cuts behind the last slash and keeps it: "/opt/app/bin" becomes "/opt/app/".
    barra[1] = '\0';
    return wxString::FromUTF8(buf);
}

wxString carpeta_de_la_cuenta(const char* nombre)
{
    wxString base = con_barra(wxGetHomeDir()) + ".pralix/";
    // mkdir makes a single level, so the parent has to come first.
    crea_carpeta(base);
    wxString r = base + nombre + "/";
    crea_carpeta(r);
    return r;
}

} // namespace

bool rutas_carpeta_privada(const std::string& r)
{
    if (mkdir(r.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    // lstat refuses a link at this name even when it leads to a folder of this user. That holds
    // for a path without a final slash, which is how GetTempPath passes it; with one, the link
    // would be followed.
    if (lstat(r.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return false;
    // Any access for group or others, as in 0755, is cut back to 0700; if that fails the folder is
    // refused.
    if ((st.st_mode & 0077) && chmod(r.c_str(), 0700) != 0)
        return false;
    return true;
}

wxString GetExecutablePath()
{
    return ruta_ejecutable.Dame(carpeta_del_programa);
}

wxString GetResourcesPath()
{
    return ruta_recursos.Dame(carpeta_del_programa);
}

wxString GetPreferencesPath()
{
    return ruta_preferencias.Dame([] {
        wxString r = carpeta_de_la_cuenta("softphone");
        crea_carpeta(r + "imagenes");
        crea_carpeta(r + "sonidos");
        return r;
    });
}

wxString GetContactosPath()
{
    return ruta_contactos.Dame([] { return carpeta_de_la_cuenta("contactos"); });
}

wxString GetTempPath()
{
    return ruta_temporal.Dame([] {
        wxString sistema = con_barra(wxFileName::GetTempDir());
        wxString propia = sistema + wxString::Format("pralix-%u", static_cast<unsigned>(getuid()));
        if (rutas_carpeta_privada(std::string(propia.utf8_str())))
            return propia + "/";
        escribe_log("[RUTAS] la carpeta temporal %s no es nuestra; se usa la de preferencias",
                    static_cast<const char*>(propia.utf8_str()));
        wxString respaldo = GetPreferencesPath() + "tmp";
        rutas_carpeta_privada(std::string(respaldo.utf8_str()));
        return respaldo + "/";
    });
}

int rutas_fichero_temporal(const char* prefijo, std::string& ruta)
{
    std::string plantilla = std::string(GetTempPath().utf8_str()) + prefijo + "XXXXXX";
    // mkostemp puts the real name over the X's in the string's own buffer. The caller owns the
    // open descriptor and the file; ruta is left untouched on failure.
    const int fd = mkostemp(plantilla.data(), O_CLOEXEC);
    if (fd < 0) {
        escribe_log("[RUTAS] No se pudo crear el fichero temporal %s: %s", plantilla.c_str(), strerror(errno));
        return -1;
    }
    ruta = plantilla;
    return fd;
}

bool rutas_cuenta_valida(const wxString& cuenta)
{
    if (cuenta.empty() || cuenta[0] == '.')
        return false;
    for (wxUniChar c : cuenta)
        if (c == '/' || c == '\\' || c == wxUniChar(0))
            return false;
    return true;
}

TVersionWindows GetVersionWindows()
{
    TVersionWindows v;
    // A major version of 0 makes TextoSistemaOperativo return the description it was given.
    memset(&v, 0, sizeof v);
    return v;
}

wxString TextoSistemaOperativo(const TVersionWindows& v, const wxString& descripcion)
{
    // One row per known version; major 10 covers every later release too.
    struct TFila {
        uint32_t mayor;
        int menor; // -1: any
        const char* texto;
    };
    static const TFila tabla[] = {
        {10, -1, "Windows 10 (build %d)"},    {6, 3, "Windows 8.1 (build %d)"},
        {6, 2, "Windows 8 (build %d)"},       {6, 1, "Windows 7 (build %d)"},
        {6, 0, "Windows Vista (build %d)"},   {5, 1, "Windows XP (build %d)"},
    };
    if (v.mayor == 0)
        return descripcion;
    // The first matching row wins: 6.1 with build 7601 gives "Windows 7 (build 7601)", while 5.2
    // matches none and gets the text with the bare numbers.
    for (const auto& f : tabla)
        if (f.mayor == v.mayor && (f.menor < 0 || static_cast<uint32_t>(f.menor) == v.menor))
            return wxString::Format(f.texto, static_cast<int>(v.build));
    return wxString::Format("Windows ??? Ma:%d Mi:%d (build %d)", static_cast<int>(v.mayor),
                            static_cast<int>(v.menor), static_cast<int>(v.build));
}

wxString GetSistemaOperativo()
{
    return texto_so.Dame([] { return TextoSistemaOperativo(GetVersionWindows(), wxGetOsDescription()); });
}

const char* dame_mac()
{
    // Each thread has its own buffer, so the pointer lasts as long as the thread, but its next
    // call overwrites the text.
    thread_local char texto[256];
    memset(texto, 0, sizeof texto);
    if (!plataforma_elige_mac(plataforma_interfaces(), texto, sizeof texto))
        dame_mac_respaldo(texto, sizeof texto, time(nullptr));
    return texto;
}

void dame_mac_respaldo(char* texto, size_t tam, time_t semilla)
{
    // A generator of our own: reseeding the shared one would repeat the SIP
    // stack's tags and Call-IDs.
    std::minstd_rand g(static_cast<unsigned>(semilla));
    std::uniform_int_distribution<int> d(0, 99);
    // Declarators are evaluated from left to right, so the same seed gives the same text.
    int a = d(g), b = d(g), c = d(g), e = d(g);
    snprintf(texto, tam, "99:%02d:%02d:%02d:%02d:99", a, b, c, e);
}

void rutas_olvida()
{
    for (TValorGuardado* v : {&ruta_ejecutable, &ruta_recursos, &ruta_preferencias, &ruta_contactos, &ruta_temporal,
                              &texto_so})
        v->Olvida();
}
