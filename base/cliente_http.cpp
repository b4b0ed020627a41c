/*
 * Turns a THttpPeticion into one blocking curl transfer and returns a THttpResultado. Both
 * http_pide overloads fill a TDestino and go through ejecuta, which checks the request, sets up a
 * fresh curl handle, attaches headers and fields, and performs it. While it runs, curl calls back
 * into escribe_cuerpo to store the body and into progreso_transferencia to report progress or
 * stop. The encoding and masking helpers build the URL or form body that is sent and the version
 * of it that is logged.
 */
#include "base/cliente_http.h"

#include "base/log.h"
#include "base/servicio.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace {

// Field names whose values never reach a log.
const char* const kClavesPassword[] = {"password_voip", "password", "pass"};

// The whole field name has to match, case included: "pass" is masked, "passcode" is not.
bool es_clave_password(const std::string& clave)
{
    for (const char* c : kClavesPassword)
        if (clave == c)
            return true;
    return false;
}

// Masks the password values of one "k=v&k=v" run.
std::string enmascara_consulta(const std::string& consulta)
{
    std::string r;
    size_t i = 0;
    // The test is <= so that a final empty pair is kept: in "a=1&" the last pass starts at i = 4,
    // the size, and puts the "&" back. "pass=x&id=7" becomes "pass=****&id=7", and a pair without
    // "=" goes through unchanged.
    while (i <= consulta.size()) {
        size_t fin = consulta.find('&', i);
        if (fin == std::string::npos)
            fin = consulta.size();
        std::string par = consulta.substr(i, fin - i);
        size_t igual = par.find('=');
        if (igual != std::string::npos && es_clave_password(par.substr(0, igual)))
            par = par.substr(0, igual + 1) + "****";
        if (i)
            r += '&';
        r += par;
        i = fin + 1;
    }
    return r;
}

struct TCurlLibera {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct TMimeLibera {
    void operator()(curl_mime* m) const { curl_mime_free(m); }
};
struct TListaLibera {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Where the body goes: a descriptor or a string.
struct TDestino {
    // fd is used only while memoria is null.
    int fd = -1;
    std::string* memoria = nullptr;
    int64_t escritos = 0;
    bool excedido = false; // the body grew past kHttpCuerpoMaximo
};

// Any return value other than tam * n makes curl end the transfer with CURLE_WRITE_ERROR, so 0
// reports both a body over the limit and a failed write. With 100 bytes left of the 67108864
// allowed, a block of 100 is stored; one of 101 sets excedido and none of it is stored.
size_t escribe_cuerpo(char* datos, size_t tam, size_t n, void* usuario)
{
    auto* d = static_cast<TDestino*>(usuario);
    const size_t total = tam * n;
    // The same bound in memory and in a file: a reply file would otherwise
    // grow for the whole transfer (gzip makes a small reply a huge body).
    if (static_cast<uint64_t>(d->escritos) + total > kHttpCuerpoMaximo) {
        d->excedido = true;
        return 0;
    }
    if (d->memoria) {
        d->memoria->append(datos, total);
    } else {
        size_t hecho = 0;
        // write may take fewer bytes than asked, so the loop goes on from hecho until the block is
        // complete; an interrupted call is simply repeated.
        while (hecho < total) {
            ssize_t w = write(d->fd, datos + hecho, total - hecho);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return 0;
            hecho += static_cast<size_t>(w);
        }
    }
    d->escritos += static_cast<int64_t>(total);
    return total;
}

// Runs on the thread that is blocked inside http_pide, so both callbacks should return quickly.
// Only the download counts are passed on; a non-zero return makes curl abort the transfer.
int progreso_transferencia(void* usuario, curl_off_t total, curl_off_t ahora, curl_off_t, curl_off_t)
{
    const auto* p = static_cast<const THttpPeticion*>(usuario);
    if (p->progreso)
        p->progreso(total, ahora);
    return p->cancelar && p->cancelar() ? 1 : 0;
}

// A refused request looks to the caller like a failed transfer: estado stays 0 and codigo is an
// error, so Ok() is false. linea is the calling check's own line, which tells the refusals apart
// in the log.
THttpResultado rechaza(const THttpPeticion& p, CURLcode codigo, const std::string& motivo, int linea)
{
    THttpResultado r;
    r.codigo = codigo;
    r.error = motivo;
    escribe_log("[HTTP] %s: %s, no se envia (%d)", http_para_log(p).c_str(), motivo.c_str(), linea);
    return r;
}

THttpResultado ejecuta(const THttpPeticion& p, TDestino& destino)
{
    http_inicia();
    if (!servicio_host_valido(p.host))
        return rechaza(p, CURLE_URL_MALFORMAT, "host no valido", __LINE__);
    // To curl a total limit of 0 means no limit, and a connection limit of 0 means its own long
    // default, so neither value may reach it.
    if (p.limite_conexion_s <= 0 || p.limite_total_s <= 0)
        return rechaza(p, CURLE_BAD_FUNCTION_ARGUMENT, "sin limite de tiempo", __LINE__);
    if (p.ruta.empty() || p.ruta[0] != '/')
        return rechaza(p, CURLE_URL_MALFORMAT, "ruta no valida", __LINE__);
    // Outside a multipart form the field would be encoded as text, sending the local path instead
    // of the file's contents.
    if (p.metodo != THttpMetodo::PostMultipart && p.campos.TieneFichero())
        return rechaza(p, CURLE_BAD_FUNCTION_ARGUMENT, "fichero fuera de un formulario multipart", __LINE__);
    const std::string url = http_url(p);
    // Only a GET has its fields counted here, since the other methods carry them in the body. 4095
    // characters pass, 4096 are refused.
    if (url.size() > kHttpUrlMaxima)
        return rechaza(p, CURLE_URL_MALFORMAT,
                       "URL de " + std::to_string(url.size()) + " caracteres (maximo " +
                           std::to_string(kHttpUrlMaxima) + ")",
                       __LINE__);

    std::unique_ptr<CURL, TCurlLibera> h(curl_easy_init());
    if (!h)
        return rechaza(p, CURLE_FAILED_INIT, "curl_easy_init", __LINE__);
    CURL* c = h.get();
    char error[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, p.https ? "https" : "http");
    // A redirect is not followed: its 3xx status comes back in estado, and Ok() is then false.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals for its timeouts, which would not be safe in a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // A transfer given up (cancelled, or out of time) while the name is
    // still being looked up must not wait for the system's resolver, which
    // can take many seconds more: the look-up is left to end on its own
    // thread, which then frees itself.
    curl_easy_setopt(c, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(c, CURLOPT_NOPROXY, "127.0.0.1,localhost");
    // curl undoes the gzip before calling escribe_cuerpo, so the size limit and longitud count
    // decoded bytes.
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, p.limite_conexion_s);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, p.limite_total_s);
    // A transfer that stalls is cut within the same bound as the whole.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Less than 1 byte per second for this long ends the transfer: a total limit of 30 s gives 30,
    // one of 300 s gives 60.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::min(p.limite_total_s, 60L));

    const std::string& ca = servicio().certificado_ca;
    if (p.https) {
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        // The value 2 makes curl require that the certificate names the host asked for, besides
        // the chain check above.
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
        // Only the service's CA is trusted, never the system's store.
        curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(c, CURLOPT_CAINFO, nullptr);
        curl_blob blob{const_cast<char*>(ca.data()), ca.size(), CURL_BLOB_COPY};
        if (!ca.empty())
            curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
    }

    std::unique_ptr<curl_slist, TListaLibera> cabeceras;
    // curl_slist_append returns the head of the list it extends. The pointer is released first, so
    // that reset does not free the list that was just extended.
    for (const auto& linea : p.cabeceras)
        cabeceras.reset(curl_slist_append(cabeceras.release(), linea.c_str()));
    if (cabeceras)
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, cabeceras.get());

    // curl does not copy what CURLOPT_POSTFIELDS points to, so cuerpo must live until the transfer
    // has ended; that is why it is declared here and not inside the branch.
    const std::string cuerpo = p.metodo == THttpMetodo::PostUrl ? p.campos.Codifica() : std::string();
    std::unique_ptr<curl_mime, TMimeLibera> mime;
    if (p.metodo == THttpMetodo::PostUrl) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(cuerpo.size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, cuerpo.c_str());
    } else if (p.metodo == THttpMetodo::PostMultipart) {
        mime.reset(curl_mime_init(c));
        for (const auto& campo : p.campos.Lista()) {
            curl_mimepart* parte = curl_mime_addpart(mime.get());
            CURLcode e = curl_mime_name(parte, campo.clave.c_str());
            if (campo.es_fichero) {
                if (e == CURLE_OK)
                    e = curl_mime_filedata(parte, campo.valor.c_str());
                // The name must be set after curl_mime_filedata, which sets the local file's own
                // name; this replaces it with the one to be sent.
                if (e == CURLE_OK)
                    e = curl_mime_filename(parte, campo.nombre_fichero.c_str());
                if (e == CURLE_OK)
                    e = curl_mime_type(parte, campo.tipo.c_str());
            } else if (e == CURLE_OK) {
                // The explicit size lets a text value hold zero bytes.
                e = curl_mime_data(parte, campo.valor.data(), campo.valor.size());
            }
            // e keeps the first failure, as each later step runs only after CURLE_OK. Returning
            // here frees the form and the handle through their unique_ptrs.
            if (e != CURLE_OK)
                return rechaza(p, e, std::string("parte '") + campo.clave + "': " + curl_easy_strerror(e), __LINE__);
        }
        curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
    }

    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, escribe_cuerpo);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &destino);
    if (p.progreso || p.cancelar) {
        // curl leaves the progress callback off unless NOPROGRESS is cleared. It is given a
        // pointer to p itself, which stays valid because the transfer ends before this function
        // returns.
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progreso_transferencia);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &p);
    }

    THttpResultado r;
    // Blocks until the transfer ends. A status such as 404 still gives CURLE_OK and an empty
    // error; only estado shows it.
    r.codigo = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.estado);
    if (p.https)
        curl_easy_getinfo(c, CURLINFO_SSL_VERIFYRESULT, &r.verificacion);
    r.longitud = destino.escritos;
    // Tested first because curl itself reports an oversized body just as a write error. The shift
    // turns the limit into MiB: 67108864 >> 20 is 64.
    if (destino.excedido)
        r.error = "respuesta de mas de " + std::to_string(kHttpCuerpoMaximo >> 20) + " MiB";
    else if (r.codigo != CURLE_OK)
        r.error = error[0] ? error : curl_easy_strerror(r.codigo);
    escribe_log("[HTTP] %s -> curl=%d estado=%ld bytes=%lld%s%s", http_para_log(p).c_str(), static_cast<int>(r.codigo),
                r.estado, static_cast<long long>(r.longitud), r.error.empty() ? "" : " error=", r.error.c_str());
    return r;
}

} // namespace

std::string http_escapa(const std::string& valor)
{
    // What curl's escaping gives, without loading curl for it (logs and
    // URLs are built on the window's thread): every byte but the unreserved
    // ones as %XX. ":" stays as it is too: a query may hold it, form decoding
    // gives it no meaning, and MAC addresses have always gone out that way.
    static const char hex[] = "0123456789ABCDEF";
    std::string r;
    r.reserve(valor.size());
    for (const char ch : valor) {
        // Without the unsigned cast a byte above 127 could be negative and index outside hex. Byte
        // 0xC3 gives hex[12] and hex[3], so "%C3".
        const auto c = static_cast<unsigned char>(ch);
        const bool sin_codificar = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                   c == '-' || c == '.' || c == '_' || c == '~' || c == ':';
        if (sin_codificar) {
            r += static_cast<char>(c);
        } else {
            r += '%';
            r += hex[c >> 4];
            r += hex[c & 15];
        }
    }
    return r;
}

void THttpCampos::Anade(const std::string& clave, const std::string& valor)
{
    campos.push_back({clave, valor, false, "", ""});
}

void THttpCampos::AnadeFichero(const std::string& clave, const std::string& ruta, const std::string& nombre_fichero,
                               const std::string& tipo)
{
    campos.push_back({clave, ruta, true, nombre_fichero, tipo});
}

bool THttpCampos::TieneFichero() const
{
    for (const auto& c : campos)
        if (c.es_fichero)
            return true;
    return false;
}

// Keys go out as given and only values are encoded, so a key must not hold "&", "=" or other
// reserved characters. Testing r for emptiness is enough to place the "&", as each field adds at
// least its "=".
std::string THttpCampos::Codifica() const
{
    std::string r;
    for (const auto& c : campos) {
        if (!r.empty())
            r += '&';
        r += c.clave + "=" + http_escapa(c.valor);
    }
    return r;
}

std::string THttpCampos::ParaLog() const
{
    std::string r;
    for (const auto& c : campos) {
        if (!r.empty())
            r += '&';
        if (c.es_fichero)
            r += c.clave + "=" + c.nombre_fichero + "[" + c.tipo + "]";
        else if (es_clave_password(c.clave))
            r += c.clave + "=****";
        else
            r += c.clave + "=" + http_escapa(c.valor);
    }
    return r;
}

void http_inicia()
{
    static std::once_flag iniciado;
    // curl_global_init must not run twice at once, and requests may start on several threads;
    // call_once makes the later ones wait until the first has finished.
    std::call_once(iniciado, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string http_url(const THttpPeticion& p)
{
    std::string url = std::string(p.https ? "https://" : "http://") + p.host + p.ruta;
    if (p.metodo == THttpMetodo::Get && !p.campos.Vacia())
        url += "?" + p.campos.Codifica();
    return url;
}

// Unlike http_url, this puts the fields after "?" for a POST too, so that the log shows what its
// body carries.
std::string http_para_log(const THttpPeticion& p)
{
    std::string r = p.metodo == THttpMetodo::Get ? "GET " : "POST ";
    r += std::string(p.https ? "https://" : "http://") + p.host + p.ruta;
    if (!p.campos.Vacia())
        r += "?" + p.campos.ParaLog();
    if (p.metodo == THttpMetodo::PostMultipart)
        r += " (multipart/form-data)";
    return r;
}

std::string http_enmascara(const std::string& texto)
{
    size_t q = texto.find('?');
    // A URL keeps its part before "?"; a form body has none.
    if (q == std::string::npos)
        return texto.find('=') == std::string::npos ? texto : enmascara_consulta(texto);
    return texto.substr(0, q + 1) + enmascara_consulta(texto.substr(q + 1));
}

// The descriptor stays the caller's to close. After a failure the file may already hold the first
// part of a body.
THttpResultado http_pide(const THttpPeticion& p, int fd)
{
    TDestino d;
    d.fd = fd;
    if (fd < 0)
        return rechaza(p, CURLE_WRITE_ERROR, "sin fichero de respuesta", __LINE__);
    return ejecuta(p, d);
}

THttpResultado http_pide(const THttpPeticion& p, std::string& cuerpo)
{
    // Emptied before any check, so a refused request does not leave an earlier reply in cuerpo.
    cuerpo.clear();
    TDestino d;
    d.memoria = &cuerpo;
    return ejecuta(p, d);
}
