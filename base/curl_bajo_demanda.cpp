// libcurl is loaded at the first call of any of its functions, not with the
// program: with the libraries it brings (a second TLS stack, Kerberos, LDAP,
// SSH, RTMP, IDN...) it added about a tenth to the start-up, and the window
// has no use for it before its first web request, which runs on a worker.
// The functions the program calls (and the escaping its tests compare
// with) are defined here with curl's own prototypes and forward to the
// loaded library, the two with a variable argument in
// curl_bajo_demanda_variable.c; curl is not linked.
#include "base/curl_bajo_demanda.h"

#include "base/log.h"

#include <atomic>
#include <dlfcn.h>

namespace {

constexpr const char* kBiblioteca = "libcurl.so.4";

#define FUNCIONES_CURL(F)                                                                                             \
    F(curl_global_init)                                                                                               \
    F(curl_global_cleanup)                                                                                            \
    F(curl_easy_init)                                                                                                 \
    F(curl_easy_setopt)                                                                                               \
    F(curl_easy_perform)                                                                                              \
    F(curl_easy_getinfo)                                                                                              \
    F(curl_easy_cleanup)                                                                                              \
    F(curl_easy_strerror)                                                                                             \
    F(curl_easy_escape)                                                                                               \
    F(curl_free)                                                                                                      \
    F(curl_slist_append)                                                                                              \
    F(curl_slist_free_all)                                                                                            \
    F(curl_mime_init)                                                                                                 \
    F(curl_mime_addpart)                                                                                              \
    F(curl_mime_name)                                                                                                 \
    F(curl_mime_data)                                                                                                 \
    F(curl_mime_filedata)                                                                                             \
    F(curl_mime_filename)                                                                                             \
    F(curl_mime_type)                                                                                                 \
    F(curl_mime_free)

struct TCurl {
#define CAMPO(f) decltype(&::f) f = nullptr;
    FUNCIONES_CURL(CAMPO)
#undef CAMPO
    bool cargada = false;
};

std::atomic<bool> ya_cargada{false};

TCurl carga()
{
    TCurl c;
    void* biblioteca = dlopen(kBiblioteca, RTLD_NOW | RTLD_LOCAL);
    if (!biblioteca) {
        escribe_log("[HTTP] no se puede cargar %s: %s; ninguna peticion web saldra", kBiblioteca, dlerror());
        return c;
    }
#define BUSCA(f)                                                                                                      \
    c.f = reinterpret_cast<decltype(c.f)>(dlsym(biblioteca, #f));                                                     \
    if (!c.f) {                                                                                                       \
        escribe_log("[HTTP] %s no tiene %s; ninguna peticion web saldra", kBiblioteca, #f);                            \
        return TCurl();                                                                                               \
    }
    FUNCIONES_CURL(BUSCA)
#undef BUSCA
    // Never unloaded: its TLS stack keeps handlers of its own to the end.
    c.cargada = true;
    ya_cargada = true;
    return c;
}

// Loaded once for the process, by whichever thread comes first.
const TCurl& curl()
{
    static const TCurl c = carga();
    return c;
}

} // namespace

CURLcode curl_global_init(long flags)
{
    return curl().cargada ? curl().curl_global_init(flags) : CURLE_FAILED_INIT;
}

// Nothing to clean up in a run that never loaded the library.
void curl_global_cleanup()
{
    if (ya_cargada)
        curl().curl_global_cleanup();
}

CURL* curl_easy_init()
{
    return curl().cargada ? curl().curl_easy_init() : nullptr;
}

TCurlEasySetopt curl_cargada_setopt()
{
    return curl().cargada ? curl().curl_easy_setopt : nullptr;
}

TCurlEasyGetinfo curl_cargada_getinfo()
{
    return curl().cargada ? curl().curl_easy_getinfo : nullptr;
}

CURLcode curl_easy_perform(CURL* h)
{
    return curl().cargada ? curl().curl_easy_perform(h) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* h)
{
    if (curl().cargada)
        curl().curl_easy_cleanup(h);
}

const char* curl_easy_strerror(CURLcode codigo)
{
    return curl().cargada ? curl().curl_easy_strerror(codigo) : "libcurl no esta disponible";
}

char* curl_easy_escape(CURL* h, const char* texto, int longitud)
{
    return curl().cargada ? curl().curl_easy_escape(h, texto, longitud) : nullptr;
}

void curl_free(void* p)
{
    if (curl().cargada)
        curl().curl_free(p);
}

curl_slist* curl_slist_append(curl_slist* lista, const char* texto)
{
    return curl().cargada ? curl().curl_slist_append(lista, texto) : nullptr;
}

void curl_slist_free_all(curl_slist* lista)
{
    if (curl().cargada)
        curl().curl_slist_free_all(lista);
}

curl_mime* curl_mime_init(CURL* h)
{
    return curl().cargada ? curl().curl_mime_init(h) : nullptr;
}

curl_mimepart* curl_mime_addpart(curl_mime* mime)
{
    return curl().cargada ? curl().curl_mime_addpart(mime) : nullptr;
}

CURLcode curl_mime_name(curl_mimepart* parte, const char* nombre)
{
    return curl().cargada ? curl().curl_mime_name(parte, nombre) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_data(curl_mimepart* parte, const char* datos, size_t longitud)
{
    return curl().cargada ? curl().curl_mime_data(parte, datos, longitud) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_filedata(curl_mimepart* parte, const char* fichero)
{
    return curl().cargada ? curl().curl_mime_filedata(parte, fichero) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_filename(curl_mimepart* parte, const char* nombre)
{
    return curl().cargada ? curl().curl_mime_filename(parte, nombre) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_type(curl_mimepart* parte, const char* tipo)
{
    return curl().cargada ? curl().curl_mime_type(parte, tipo) : CURLE_FAILED_INIT;
}

void curl_mime_free(curl_mime* mime)
{
    if (curl().cargada)
        curl().curl_mime_free(mime);
}
