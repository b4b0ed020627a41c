/*
 * Builds the voicemail requests, turns the XML list reply into a TRespuestaBuzon, and carries out
 * downloads and deletions. The buzon_peticion functions only fill in fields; buzon_descarga and
 * pide_y_borra do the sending. Both list readers end in recorre, which hands each message it keeps
 * to entrada. Downloads share one file with a fixed name, so a lock and a key of what that file
 * holds span the whole of a download.
 */
#include "webservices/buzon.h"

#include "base/log.h"
#include "base/rutas.h"
#include "base/xml.h"
#include "webservices/web_comun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

namespace {

// Guards descargado and the download file together: the key must change in step with the bytes, so
// the lock is held while the request runs and a second download waits for the first.
std::mutex cerrojo_descarga;
// (user, fichero) that the download file holds; empty when none.
std::pair<std::string, std::string> descargado;

// A file already gone (ENOENT) is the result wanted, so only other failures are logged; an empty
// path means no file was made.
void borra(const std::string& ruta)
{
    if (!ruta.empty() && unlink(ruta.c_str()) != 0 && errno != ENOENT)
        escribe_log("\n[BUZON] No se pudo borrar %s: %s", ruta.c_str(), strerror(errno));
}

// lstat does not follow links, so a link at ruta counts as no file, in keeping with the O_NOFOLLOW
// of abre_descarga.
int64_t tamano(const std::string& ruta, bool& existe)
{
    struct stat st;
    existe = lstat(ruta.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    return existe ? static_cast<int64_t>(st.st_size) : 0;
}

// The download file, emptied; never through a link, never readable by others.
int abre_descarga(const std::string& ruta)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no reader.
    const int fd = open(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        escribe_log("\n[BUZON] No se pudo abrir %s: %s", ruta.c_str(), strerror(errno));
        return -1;
    }
    struct stat st;
    // The checks use the descriptor, so they speak of what was really opened even if the path
    // changes meanwhile. The mode given to open counts only for a new file; fchmod brings one left
    // from before to 0600 too.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fchmod(fd, 0600) != 0) {
        escribe_log("\n[BUZON] %s no es un fichero nuestro", ruta.c_str());
        close(fd);
        return -1;
    }
    return fd;
}

// Sends a request whose reply body nobody reads: the body goes to a temporary file that is removed
// whatever the outcome. Without that file nothing is sent, and the caller gets CURLE_WRITE_ERROR
// in the same result type as a network failure.
THttpResultado pide_y_borra(const THttpPeticion& p)
{
    std::string ruta;
    const int fd = rutas_fichero_temporal("buzones", ruta);
    if (fd < 0) {
        THttpResultado r;
        r.codigo = CURLE_WRITE_ERROR;
        r.error = "sin fichero temporal";
        return r;
    }
    const THttpResultado r = http_pide(p, fd);
    close(fd);
    borra(ruta);
    if (!r.Ok())
        escribe_log("\n[BUZON] %s: curl=%d estado=%ld %s", p.ruta.c_str(), static_cast<int>(r.codigo), r.estado,
                    r.error.c_str());
    return r;
}

// Fills m from the children of one "entrada" in whatever order they come; unknown ones are passed
// over and a missing one leaves its field as it was. Texts are bounded by the size of their field.
void entrada(const xmlNode* e, int nuser, TEntradaBuzon& m)
{
    m.nuser = nuser;
    for (const xmlNode* c = e->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        const std::string t = xml_texto(c);
        if (xml_es(c, "fecha"))
            lay_copia_texto(m.fecha, sizeof m.fecha, t);
        else if (xml_es(c, "hora"))
            lay_copia_texto(m.hora, sizeof m.hora, t);
        else if (xml_es(c, "duracion"))
            lay_copia_texto(m.duracion, sizeof m.duracion, t);
        else if (xml_es(c, "bytes"))
            m.bytes = web_entero(t);
        else if (xml_es(c, "estado"))
            m.escuchado = t == "escuchado";
        else if (xml_es(c, "llamante"))
            lay_copia_texto(m.llamante, sizeof m.llamante, t);
        else if (xml_es(c, "llamado"))
            lay_copia_texto(m.llamado, sizeof m.llamado, t);
        else if (xml_es(c, "nombre_llamante"))
            lay_copia_texto(m.nombre_llamante, sizeof m.nombre_llamante, t);
        else if (xml_es(c, "fichero"))
            lay_copia_texto(m.fichero, sizeof m.fichero, t);
    }
}

// Takes over doc and frees it. r is reset before the null test, so a failed read leaves an empty
// reply and not the one before.
bool recorre(xmlDoc* doc, int nuser, TRespuestaBuzon& r, size_t maximo)
{
    r = TRespuestaBuzon();
    if (!doc)
        return false;
    const xmlNode* raiz = xmlDocGetRootElement(doc);
    for (const xmlNode* h = raiz ? raiz->children : nullptr; h; h = h->next) {
        if (xml_es(h, "error")) {
            r.hay_error = true;
            r.error = web_entero(xml_texto(h));
            escribe_log("\nerror=%d", r.error);
        } else if (xml_es(h, "entrada")) {
            // Past the limit only the entry is skipped, not the loop, so "total" or
            // "no_escuchados" after the entries is still read.
            if (r.entradas.size() >= maximo)
                continue;
            r.entradas.emplace_back();
            entrada(h, nuser, r.entradas.back());
        } else if (xml_es(h, "no_escuchados")) {
            r.hay_no_escuchados = true;
            r.no_escuchados = web_entero(xml_texto(h));
        } else if (xml_es(h, "total")) {
            r.hay_total = true;
            r.total = web_entero(xml_texto(h));
        }
    }
    // Every text has been copied into r by now; no node may be used after this.
    xmlFreeDoc(doc);
    return true;
}

// Takes the request by value and returns it, so a builder can wrap web_peticion directly and add
// its own fields after the account's.
THttpPeticion con_cuenta(THttpPeticion p, const std::string& usuario, const std::string& password)
{
    p.campos.Anade("usuario_voip", usuario);
    p.campos.Anade("password_voip", password);
    return p;
}

} // namespace

THttpPeticion buzon_peticion_lista(const std::string& usuario, const std::string& password, int pagina, int mpp,
                                   int contador)
{
    THttpPeticion p = con_cuenta(web_peticion("api_buzon", THttpMetodo::Get), usuario, password);
    p.campos.Anade("pagina", std::to_string(pagina));
    p.campos.Anade("mpp", std::to_string(mpp));
    p.campos.Anade("from", kOrigenWeb);
    p.campos.Anade("mac", web_mac());
    p.campos.Anade("version", kVersionWeb);
    p.campos.Anade("contador", std::to_string(contador));
    return p;
}

THttpPeticion buzon_peticion_descarga(const std::string& usuario, const std::string& password,
                                      const std::string& fichero)
{
    THttpPeticion p =
        con_cuenta(web_peticion("api_buzon", THttpMetodo::PostUrl, false, true), usuario, password);
    p.campos.Anade("fichero", fichero);
    // Goes with the .mp3 name given by buzon_ruta_descarga.
    p.campos.Anade("formato", "mp3");
    p.campos.Anade("accion", "descargar");
    p.campos.Anade("post", "marcar");
    p.campos.Anade("version", kVersionWeb);
    p.campos.Anade("mac", web_mac());
    return p;
}

THttpPeticion buzon_peticion_borrar(const std::string& usuario, const std::string& password,
                                    const std::string& fichero)
{
    THttpPeticion p =
        con_cuenta(web_peticion("api_buzon", THttpMetodo::PostUrl, false, true), usuario, password);
    p.campos.Anade("fichero", fichero);
    p.campos.Anade("accion", "borrar");
    p.campos.Anade("version", kVersionWeb);
    p.campos.Anade("mac", web_mac());
    return p;
}

THttpPeticion buzon_peticion_borrar_varios(const std::string& usuario, const std::string& password,
                                           const std::vector<std::string>& ficheros)
{
    THttpPeticion p =
        con_cuenta(web_peticion("api_buzon", THttpMetodo::PostMultipart, false, true), usuario, password);
    // The count, then one numbered field for each file from 0: three files give n=3 with fichero0,
    // fichero1 and fichero2.
    p.campos.Anade("n", std::to_string(ficheros.size()));
    for (size_t i = 0; i < ficheros.size(); i++)
        p.campos.Anade("fichero" + std::to_string(i), ficheros[i]);
    p.campos.Anade("accion", "borrar_varios");
    p.campos.Anade("version", kVersionWeb);
    p.campos.Anade("mac", web_mac());
    return p;
}

bool buzon_lee_fichero(const std::string& ruta, int nuser, TRespuestaBuzon& r, size_t maximo)
{
    return recorre(xml_lee_fichero(ruta), nuser, r, maximo);
}

bool buzon_lee_memoria(const char* datos, size_t n, int nuser, TRespuestaBuzon& r, size_t maximo)
{
    return recorre(xml_lee_memoria(datos, n, "buzon.xml"), nuser, r, maximo);
}

int buzon_paginas(int total, int mpp)
{
    if (total <= 0 || mpp <= 0)
        return 0;
    // Rounds up: 31 messages at 15 a page give (31 + 14) / 15 = 3. The sum is made in 64 bits
    // because a total near the top of int would overflow.
    return static_cast<int>((static_cast<int64_t>(total) + mpp - 1) / mpp);
}

// Lowers the total the server claims to what the page proves. With total 95, page 3, mpp 15 and 7
// entries, 30 messages come before the page, so the result is 37; a full page leaves 95.
int buzon_total_posible(int total, int pagina, int mpp, size_t n)
{
    if (mpp <= 0)
        return 0;
    // Pages count from 1; a page below that is taken as the first, so antes is never negative.
    const int64_t antes = static_cast<int64_t>(std::max(pagina, 1) - 1) * mpp;
    int64_t t = std::max<int64_t>(total, 0);
    if (n < static_cast<size_t>(mpp))
        t = std::min<int64_t>(t, antes + static_cast<int64_t>(n));
    // At 15 a page the limit is 15000.
    return static_cast<int>(std::min<int64_t>(t, static_cast<int64_t>(kBuzonPaginasMaximas) * mpp));
}

std::string buzon_titulo_pestana(int no_escuchados)
{
    if (no_escuchados < 1)
        return "Buzón";
    return "Buzón (" + std::to_string(no_escuchados) + ")";
}

// The name is the same for every account and message, so each new download replaces the last one.
std::string buzon_ruta_descarga()
{
    return std::string(GetTempPath().utf8_str()) + "buzon_de_voz.mp3";
}

TDescargaBuzon buzon_descarga(const std::string& usuario, const std::string& password, const std::string& fichero,
                              const std::atomic<bool>* cancelado)
{
    // Held until return, network time included: nobody else can empty the file or change the key
    // in between.
    std::lock_guard<std::mutex> cierre(cerrojo_descarga);
    TDescargaBuzon d;
    d.ruta = buzon_ruta_descarga();
    bool existe = false;
    d.bytes = tamano(d.ruta, existe);
    // The key alone is not enough, since the file may have been deleted meanwhile; then the
    // message is fetched again.
    if (existe && descargado.first == usuario && descargado.second == fichero) {
        escribe_log("\nFichero ya descargado en %s", d.ruta.c_str());
        d.ok = d.ya_estaba = true;
        escribe_log("\nfilename = %s, existe = %d, len = %lld", d.ruta.c_str(), 1, static_cast<long long>(d.bytes));
        return d;
    }
    // From here on the file no longer holds what the key says.
    descargado = {};
    // This empties the file, so the key has to be cleared before it: a failure from here on must
    // not leave the old key naming lost contents.
    const int fd = abre_descarga(d.ruta);
    if (fd < 0)
        return d;
    THttpPeticion p = buzon_peticion_descarga(usuario, password, fichero);
    // The pointer is captured, not the flag, so the caller's atomic must live until this call
    // returns.
    if (cancelado)
        p.cancelar = [cancelado] { return cancelado->load(); };
    d.http = http_pide(p, fd);
    close(fd);
    escribe_log("\nFichero en %s", d.ruta.c_str());
    // Measured after the close, from the disk, since the result must tell what a player will find
    // there.
    d.bytes = tamano(d.ruta, existe);
    escribe_log("\nfilename = %s, existe = %d, len = %lld", d.ruta.c_str(), existe ? 1 : 0,
                static_cast<long long>(d.bytes));
    // A reply can be good over HTTP and still carry no audio, hence the size test: 150 bytes are
    // refused, 151 accepted. Only here is the key set again.
    if (existe && d.http.Ok() && d.bytes > kBuzonBytesMinimos) {
        descargado = {usuario, fichero};
        d.ok = true;
        return d;
    }
    escribe_log("\nEscucharBuzon: no hay mensaje: curl=%d estado=%ld bytes=%lld %s", static_cast<int>(d.http.codigo),
                d.http.estado, static_cast<long long>(d.bytes), d.http.error.c_str());
    // The key is already empty, so the next try for the same message makes a new request.
    borra(d.ruta);
    d.bytes = 0;
    return d;
}

// The file stays on disk; with no key the next download overwrites it. Waits for a download in
// progress, and then forgets that one as well.
void buzon_olvida_descarga()
{
    std::lock_guard<std::mutex> cierre(cerrojo_descarga);
    descargado = {};
}

THttpResultado buzon_borra(const std::string& usuario, const std::string& password, const std::string& fichero)
{
    return pide_y_borra(buzon_peticion_borrar(usuario, password, fichero));
}

// An empty list is still sent, with n=0.
THttpResultado buzon_borra_varios(const std::string& usuario, const std::string& password,
                                  const std::vector<std::string>& ficheros)
{
    return pide_y_borra(buzon_peticion_borrar_varios(usuario, password, ficheros));
}
