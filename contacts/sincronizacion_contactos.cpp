/*
 * Turns a finished contacts request into changes to the address book in memory, its cache file and
 * the photo files. Apart from the photo download, the aplicar methods first run leerEstado, which
 * decides whether the reply counts, takes its time stamps and adjusts the caller's sync flag; the
 * edit follows only when no error came back. The contact maps, the phone index cache_telefonos and
 * the cache file are all reached through the one datos object, so an edit of ContactosActuales has
 * to keep the index and the file in step. The two group methods at the end change GruposActuales
 * and nothing else.
 */
#include "contacts/sincronizacion_contactos.h"

#include "base/log.h"
#include "base/rutas.h"
#include "base/xml.h"
#include "contacts/ficheros_contactos.h"
#include "contacts/query_string.h"
#include "contacts/xml_contactos.h"
#include "platform/lectura.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

// The same UTF-8 conversion makes the keys of cache_telefonos and the text for the log, so index
// entries added here agree byte for byte.
std::string u8s(const wxString& s)
{
    return std::string(s.utf8_str());
}

// Leading digits count and the rest is ignored: "12abc" gives 12 and a text without digits gives
// 0. An out-of-range number is clamped to the int64 limit by strtoll. An empty "id" therefore
// becomes 0, which insertarContactoRAM refuses.
int64_t numero(const std::string& s)
{
    return std::strtoll(s.c_str(), nullptr, 10);
}

// Whether the transfer gave a whole reply file.
bool llego(const TResultadoContactos& r, const char* metodo)
{
    // All three are needed: a good transfer may still have failed to reach the disk whole, and the
    // callers go on to open the file by its path.
    if (r.http.Ok() && r.fichero_escrito && !r.fichero.empty())
        return true;
    escribe_log_ultimo("%s:%d respuesta no valida (accion=%d, curl=%d, estado=%ld%s): no se cambia nada", metodo,
                       __LINE__, r.accion, static_cast<int>(r.http.codigo), r.http.estado,
                       r.fichero.empty() ? ", sin fichero" : "");
    return false;
}

// An error page served with status 200 is no picture: only the formats the
// list can show are kept.
bool esImagen(const std::string& b)
{
    // A body shorter than a signature compares unequal, so an empty or cut download gives false
    // without a length check of its own.
    return b.compare(0, 3, "\xff\xd8\xff") == 0 || b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 ||
           b.compare(0, 4, "GIF8") == 0;
}

// The status elements a reply's root may carry; a text longer than any the
// service sends is cut.
const char* const kEstados[] = {"error", "msgerr", "id", "gid", "gnombre", "ult_modificado_timestamp",
                                "ult_eliminado_timestamp"};
// In bytes, for each status text: one of 5000 bytes keeps its first 4096.
constexpr size_t kTextoEstadoMaximo = 4096;

} // namespace

// Collects only the direct children of the root that are named in kEstados, in document order and
// with repeats kept. A root holding "error" = "0" and then a "contacto" gives the single pair
// ("error", "0"). The pairs are appended, so l should arrive with an empty estado. With a null
// doc, documento is false and raiz is empty.
void leerEstadoDocumento(const xmlDoc* doc, TLecturaRespuesta& l)
{
    l.documento = doc != nullptr;
    const xmlNode* raiz = doc ? xmlDocGetRootElement(doc) : nullptr;
    l.raiz = raiz ? reinterpret_cast<const char*>(raiz->name) : "";
    for (const xmlNode* h = raiz ? raiz->children : nullptr; h; h = h->next)
        for (const char* nombre : kEstados)
            if (xml_es(h, nombre)) {
                std::string texto = xml_texto(h);
                if (texto.size() > kTextoEstadoMaximo)
                    texto.resize(kTextoEstadoMaximo);
                l.estado.emplace_back(nombre, std::move(texto));
                break;
            }
}

// An empty path and a file already gone both pass silently, so callers can delete on every exit
// path without tracking whether a reply was made or already removed.
void borrarFicheroContactos(const std::string& ruta)
{
    if (!ruta.empty() && unlink(ruta.c_str()) != 0 && errno != ENOENT)
        escribe_log("%s:%d wxRemoveFile('%s') devuelve false: %s", "TPanelContactos::OnThreadCompletion", __LINE__,
                    ruta.c_str(), strerror(errno));
}

// Starts from a result whose error is true, so each early return already reports failure. Once a
// document is found, error drops to false and only an "error" of exactly "1" or a foreign root
// raises it again; a document with no "error" element counts as good. Example: "error" = "0"
// followed by "msgerr" = "No tiene permisos" sets sincronizando to true and then back to false,
// leaving error false but sin_permisos true.
TEstadoRespuesta TSincronizacionContactos::leerEstado(const TResultadoContactos& r, bool& sincronizando,
                                                      bool escribir_sellos, bool lista)
{
    const char* const metodo = "TPanelContactos::hayErrorArchivoRespuesta";
    TEstadoRespuesta e;
    if (!llego(r, metodo)) {
        borrarFicheroContactos(r.fichero);
        return e;
    }
    // A listing was read by its worker (its file must still be there to
    // become the cache); any other reply is small.
    TLecturaRespuesta propia;
    struct stat st;
    // The worker's reading is used only while its file still exists, because aplicarListar has to
    // rename that file afterwards. Otherwise the reply is parsed here into propia, which must
    // outlive l.
    const TLecturaRespuesta* l = r.lectura && stat(r.fichero.c_str(), &st) == 0 ? r.lectura.get() : nullptr;
    if (!l) {
        xmlDoc* doc = leerXMLCifrado(r.fichero, true);
        leerEstadoDocumento(doc, propia);
        xmlFreeDoc(doc);
        l = &propia;
    }
    if (!l->documento) {
        escribe_log_ultimo("%s:%d la respuesta %s no es un documento XML: no se cambia nada", metodo, __LINE__,
                           r.fichero.c_str());
        borrarFicheroContactos(r.fichero);
        return e;
    }
    // A listing replaces or changes the cache: only the contacts document
    // does that. Another one (a maintenance page in well-formed HTML, a
    // status document) still says its status, but changes nothing else.
    const bool ajena = lista && l->raiz != "contactos";
    e.legible = true;
    e.error = false;
    // The pairs are handled in reply order, so for a repeated element the last text wins, and a
    // later "msgerr" can undo what "error" did to the timer flag.
    for (const auto& [nombre, texto] : l->estado) {
        if (nombre == "error") {
            e.error = texto == "1";
            if (!e.error && !sincronizando) {
                escribe_log("%s:%d Como todo fue bien, volvemos a reactivar el timer", metodo, __LINE__);
                sincronizando = true;
            }
        } else if (nombre == "msgerr") {
            e.msgerr = wxString::FromUTF8(texto);
            escribe_log_ultimo("%s:%d msgerr = %s", metodo, __LINE__, texto.c_str());
            if (texto.find("No tiene permisos") != std::string::npos) {
                // Set twice on purpose: e.sin_permisos belongs to this reply, while the member
                // stays set across later replies until the owner clears it.
                e.sin_permisos = true;
                sin_permisos = true;
                if (sincronizando) {
                    escribe_log_ultimo("%s:%d No tiene permisos, asi que paramos el timer.", metodo, __LINE__);
                    sincronizando = false;
                }
            } else if (!texto.empty()) {
                escribe_log("%s:%d %s\n", metodo, __LINE__, texto.c_str());
            }
        } else if (nombre == "id" || nombre == "gid") {
            e.id = static_cast<int32_t>(numero(texto));
        } else if (nombre == "gnombre") {
            e.gnombre = wxString::FromUTF8(texto);
        } else if (ajena) {
            // Skips the stamps of a document that is not a contacts list; taking them would move
            // the point from which the next changes are requested without any contacts having been
            // merged.
            continue;
        } else if (nombre == "ult_modificado_timestamp") {
            datos.ult_modificado_timestamp = numero(texto);
        } else if (nombre == "ult_eliminado_timestamp") {
            datos.ult_eliminado_timestamp = numero(texto);
        }
    }
    if (ajena && !e.error) {
        escribe_log_ultimo("%s:%d la respuesta %s no es una lista de contactos (raiz '%s'): no se cambia nada",
                           metodo, __LINE__, r.fichero.c_str(), l->raiz.c_str());
        // legible stays true here, so a caller can tell a readable document of the wrong kind from
        // a reply that gave no document at all.
        e.error = true;
    }
    if (escribir_sellos && !ajena)
        datos.actualizarTimestampsXML();
    // A good reply keeps its file: aplicarListar still has to rename it into the cache, and
    // aplicarCambios may still have to parse it.
    if (e.error)
        borrarFicheroContactos(r.fichero);
    return e;
}

// Looks for the digest at contacto/foto/md5 under the root and stores it in the contact given by
// id, not by anything the reply says. The id is searched for at each node because the contact may
// have been removed while the upload ran; then the digest is dropped, but the time stamps are
// still taken.
TEstadoRespuesta TSincronizacionContactos::leerEstadoSubirFoto(const TResultadoContactos& r, int32_t id)
{
    const char* const metodo = "TPanelContactos::hayErrorArchivoRespuestaSubirFoto";
    TEstadoRespuesta e;
    xmlDoc* doc = llego(r, metodo) ? leerXMLCifrado(r.fichero, true) : nullptr;
    // The parsed tree is in memory by now, so the file can go before any return, whatever the
    // outcome.
    borrarFicheroContactos(r.fichero);
    if (!doc)
        return e;
    e.legible = true;
    e.error = false;
    const xmlNode* raiz = xmlDocGetRootElement(doc);
    for (const xmlNode* h = raiz ? raiz->children : nullptr; h; h = h->next) {
        if (h->type != XML_ELEMENT_NODE)
            continue;
        if (xml_es(h, "error")) {
            e.error = xml_texto(h) == "1";
            if (e.error)
                escribe_log("%s:%d error subir_foto %s", metodo, __LINE__, r.fichero.c_str());
        } else if (xml_es(h, "ult_modificado_timestamp")) {
            datos.ult_modificado_timestamp = numero(xml_texto(h));
        } else if (xml_es(h, "ult_eliminado_timestamp")) {
            datos.ult_eliminado_timestamp = numero(xml_texto(h));
        } else if (xml_es(h, "contacto")) {
            for (const xmlNode* f = h->children; f; f = f->next) {
                if (f->type != XML_ELEMENT_NODE || !xml_es(f, "foto"))
                    continue;
                for (const xmlNode* m = f->children; m; m = m->next) {
                    auto c = datos.ContactosActuales.find(id);
                    if (m->type == XML_ELEMENT_NODE && xml_es(m, "md5") && c != datos.ContactosActuales.end())
                        c->second.foto = wxString::FromUTF8(xml_texto(m));
                }
            }
        }
    }
    xmlFreeDoc(doc);
    datos.actualizarTimestampsXML();
    return e;
}

// Three outcomes follow a good reply. Holding the lock, the reply is renamed over the cache and
// memory takes the worker's reading, or reads the new cache if that reading was not good. If the
// rename fails, memory is loaded from the old cache. When datos is locked out or has no cache
// path, the reply is deleted and memory is loaded from the cache path as it stands.
bool TSincronizacionContactos::aplicarListar(const TResultadoContactos& r, bool& sincronizando)
{
    const char* const metodo = "TPanelContactos::OnThreadCompletion";
    escribe_log("%s:%d OnThreadCompletion(event=CT_LISTAR)", metodo, __LINE__);
    if (leerEstado(r, sincronizando, true, true).error)
        return false;
    // The edits handed over go to the cache before the listing replaces it.
    datos.esperaEscrituras();
    const std::string cache = datos.ficheroCache();
    bool reemplazada = false;
    if (datos.bloqueado || cache.empty()) {
        const bool bien = unlink(r.fichero.c_str()) == 0;
        escribe_log("%s:%d wxRemoveFile('%s') devuelve %s", metodo, __LINE__, r.fichero.c_str(),
                    bien ? "true" : "false");
    } else {
        // rename replaces the old cache in one step: there is always a whole one.
        const bool bien = rename(r.fichero.c_str(), cache.c_str()) == 0;
        escribe_log("%s:%d wxRenameFile('%s', '%s') devuelve %s", metodo, __LINE__, r.fichero.c_str(),
                    cache.c_str(), bien ? "true" : "false");
        if (!bien)
            borrarFicheroContactos(r.fichero);
        reemplazada = bien;
    }
    // The reply that became the cache was read by its worker.
    if (reemplazada && r.lectura && r.lectura->bien)
        datos.tomarLectura(true, r.lectura->contactos);
    else
        datos.XMLToMap(true, wxString::FromUTF8(cache));
    return true;
}

bool TSincronizacionContactos::aplicarCambios(const TResultadoContactos& r, bool& sincronizando,
                                              TCambiosContactos& cambios)
{
    const char* const metodo = "TPanelContactos::OnThreadCompletion";
    escribe_log("%s:%d accion=CT_LISTAR_CAMBIOS", metodo, __LINE__);
    // The holder writes contacts and time stamps together, at the end: a
    // crash in between leaves the old stamps, and the next request asks again.
    // Another instance's cache is only read.
    if (leerEstado(r, sincronizando, false, true).error)
        return false;
    // A cache that could not be read at its load is read now, in place of
    // this merge: the next request asks for the changes again from its stamps.
    if (datos.bloqueado || datos.cache_sin_leer) {
        cambios.recargado = true;
        datos.XMLToMap(true, wxString::FromUTF8(datos.ficheroCache()));
        return true;
    }
    // The false argument directs the reading to the pending changes rather than to the current
    // contacts, as true does in aplicarListar. CompararMapsContactos then merges them.
    if (r.lectura && r.lectura->bien)
        datos.tomarLectura(false, r.lectura->contactos);
    else
        datos.XMLToMap(false, wxString::FromUTF8(r.fichero));
    // Only now can the reply go, since XMLToMap may just have read it.
    borrarFicheroContactos(r.fichero);
    datos.fusionarGruposRAM();
    CompararMapsContactos(cambios);
    // Emptied once merged, so that the next reply does not start with these changes still pending.
    datos.ContactosCambios.clear();
    datos.GruposCambios.clear();
    // The rewrite of the whole cache goes beside the window.
    cambios.escrito = datos.MapToXML(true);
    return true;
}

// Sorts each received contact into removed, new or modified and records its id for the list. With
// 5 and 7 in memory, and changes that delete 5, give 7 another photo digest and bring 9, the
// result is eliminados {5}, modificados {7}, fotos {7}, nuevos {9}, and memory holds 7 and 9. A
// deleted id is reported even if memory did not have it.
void TSincronizacionContactos::CompararMapsContactos(TCambiosContactos& cambios)
{
    bool hubo_eliminado = false;
    size_t sobrantes = 0;
    for (const auto& [id, recibido] : datos.ContactosCambios) {
        auto actual = datos.ContactosActuales.find(id);
        if (recibido.eliminado) {
            hubo_eliminado = true;
            borrarFicheroContactos(rutaFotoContacto(id));
            datos.ContactosActuales.erase(id);
            // The index leads from phone to id, so the entries of one contact cannot be picked out
            // by its id; it is emptied here and rebuilt once after the loop.
            datos.cache_telefonos.clear();
            cambios.eliminados.push_back(id);
        } else if (actual == datos.ContactosActuales.end() && datos.ContactosActuales.size() >= kContactosMaximos) {
            // At the limit only additions are dropped; removals and replacements still apply, and
            // a removal makes room for a new contact that comes later in the loop.
            sobrantes++;
        } else if (actual == datos.ContactosActuales.end()) {
            escribe_log("%s:%d CompararMapsContactos Se inserta el contacto nuevo de nombre %s",
                        "TPanelContactos::CompararMapsContactos", __LINE__, u8s(recibido.nombre).c_str());
            datos.ContactosActuales.emplace(id, recibido);
            for (const TParTextos& t : recibido.telefonos)
                datos.cache_telefonos.emplace(u8s(t.first), id);
            cambios.nuevos.push_back(id);
        } else {
            // Must be compared before the assignment below overwrites the old digest.
            if (actual->second.foto != recibido.foto)
                cambios.fotos.push_back(id);
            actual->second = recibido;
            cambios.modificados.push_back(id);
        }
    }
    if (sobrantes)
        escribe_log("%s:%d %zu contactos nuevos de mas: la agenda guarda %zu", "TPanelContactos::CompararMapsContactos",
                    __LINE__, sobrantes, kContactosMaximos);
    // With no contacts left the emptied index is already right.
    if (hubo_eliminado && !datos.ContactosActuales.empty())
        datos.rehacerCacheTelefonos();
}

// The id comes from the reply and the contact's fields from r.texto, the query text of the
// request. A reply without an id leaves e.id at -1, which insertarContactoRAM refuses, so -1 is
// returned and no element is added.
int32_t TSincronizacionContactos::aplicarInsertar(const TResultadoContactos& r, bool& sincronizando)
{
    escribe_log("%s:%d accion=CT_INSERTAR", "TPanelContactos::OnThreadCompletion", __LINE__);
    // The reply's time stamps and the new contact: one rewrite.
    datos.abreLote();
    int32_t id = -1;
    const TEstadoRespuesta e = leerEstado(r, sincronizando);
    if (!e.error) {
        if (insertarContactoRAM(e.id, r.texto)) {
            id = e.id;
            datos.insertarContactoXML(datos.ContactosActuales.at(id));
        } else {
            escribe_log_ultimo("%s:%d El contacto no se ha podido insertar en RAM", "TPanelContactos::OnThreadCompletion",
                               __LINE__);
        }
    }
    // Reached on the error path too, so the batch opened above is closed whatever the reply said.
    datos.cierraLote();
    return id;
}

bool TSincronizacionContactos::aplicarActualizar(const TResultadoContactos& r, bool& sincronizando)
{
    escribe_log("%s:%d Fin del hilo Evento = CT_ACTUALIZAR", "TPanelContactos::OnThreadCompletion", __LINE__);
    const int32_t id = static_cast<int32_t>(r.id);
    // The time stamps, the old element out and the new one in: one rewrite.
    datos.abreLote();
    bool bien = false;
    if (!leerEstado(r, sincronizando).error) {
        // Memory goes first because the new cache element is made from the merged contact, which
        // carries the picture index and groups that the query lacks.
        bien = modificarContactoRAM(id, r.texto);
        if (bien) {
            datos.quitarContactoXML(id);
            datos.insertarContactoXML(datos.ContactosActuales.at(id));
        } else {
            escribe_log_ultimo("%s:%d El contacto no se ha podido insertar en RAM", "TPanelContactos::OnThreadCompletion",
                               __LINE__);
        }
    }
    datos.cierraLote();
    return bien;
}

// Here the id is that of the request, not one read from the reply. The phone index is emptied and
// rebuilt from the contacts that remain, as in CompararMapsContactos.
bool TSincronizacionContactos::aplicarEliminar(const TResultadoContactos& r, bool& sincronizando)
{
    if (leerEstado(r, sincronizando).error)
        return false;
    const int32_t id = static_cast<int32_t>(r.id);
    datos.quitarContactoXML(id);
    datos.ContactosActuales.erase(id);
    datos.cache_telefonos.clear();
    if (id > 0)
        borrarFicheroContactos(rutaFotoContacto(id));
    if (!datos.ContactosActuales.empty())
        datos.rehacerCacheTelefonos();
    return true;
}

// Contacts, index and photos go; GruposActuales is not touched here. If the folder cannot be
// opened, ec takes the failure and the loop does not run.
bool TSincronizacionContactos::aplicarVaciar(const TResultadoContactos& r, bool& sincronizando)
{
    if (leerEstado(r, sincronizando).error)
        return false;
    datos.quitarEliminadosXML();
    datos.ContactosActuales.clear();
    datos.cache_telefonos.clear();
    std::error_code ec;
    const std::filesystem::path carpeta(std::string(GetContactosPath().utf8_str()));
    for (const auto& f : std::filesystem::directory_iterator(carpeta, ec)) {
        // rfind with position 0 tests the prefix only: "foto_12.jpg" matches, "mifoto_12.jpg" does
        // not.
        if (f.is_regular_file(ec) && f.path().filename().string().rfind("foto_", 0) == 0)
            borrarFicheroContactos(f.path().string());
    }
    // Memory is empty now: the cache says so too, so that a restart before
    // the next merge does not bring the address book back.
    datos.MapToXML();
    return true;
}

// The download passes through filters in order: a whole transfer with an id of at least 1, not an
// XML status, a size within kFotoContactoMaxima, and an image signature. The reply is deleted as
// soon as its bytes are read, so the later refusals have nothing to clean up. Each refusal returns
// an empty path.
std::string TSincronizacionContactos::aplicarBajarFoto(const TResultadoContactos& r)
{
    const char* const metodo = "TPanelContactos::OnThreadCompletion";
    escribe_log("%s:%d accion=CT_BAJAR_FOTO", metodo, __LINE__);
    if (!llego(r, metodo) || r.id < 1) {
        borrarFicheroContactos(r.fichero);
        return "";
    }
    if (borrarSiEsXML(r.fichero))
        return "";
    std::string bytes, motivo;
    const TLectura l = lee_acotado(r.fichero, kFotoContactoMaxima, bytes, motivo);
    borrarFicheroContactos(r.fichero);
    if (l == TLectura::Mala)
        escribe_log("%s:%d no se puede leer %s: %s", metodo, __LINE__, r.fichero.c_str(), motivo.c_str());
    if (l != TLectura::Bien || !esImagen(bytes)) {
        escribe_log_ultimo("%s:%d la foto del contacto %ld no es una imagen: no se guarda", metodo, __LINE__, r.id);
        return "";
    }
    const std::string ruta = rutaFotoContacto(static_cast<int32_t>(r.id));
    if (ruta.empty() || !escribirFicheroContactos(ruta, bytes))
        return "";
    return ruta;
}

// Ids below 1 are refused, which covers both the -1 of a reply without an id and the 0 of a text
// without digits. Group 0 is added to whatever groups the query gave.
bool TSincronizacionContactos::insertarContactoRAM(int32_t id, const wxString& query)
{
    if (id < 1)
        return false;
    TContacto c = queryStringToContacto(query);
    c.imagen = 0;
    c.grupos_id.insert(0);
    c.id = id;
    datos.ContactosActuales.emplace(id, c);
    for (const TParTextos& t : c.telefonos)
        datos.cache_telefonos.emplace(u8s(t.first), id);
    return true;
}

// Builds a fresh contact from the query and carries over what it takes from the old one: the
// picture index and the groups. An unknown id returns false before anything in memory has changed.
bool TSincronizacionContactos::modificarContactoRAM(int32_t id, const wxString& query)
{
    TContacto c = queryStringToContacto(query);
    auto actual = datos.ContactosActuales.find(id);
    if (actual == datos.ContactosActuales.end()) {
        escribe_log_ultimo("%s:%d modificarContactoRAM El contacto con id = %d y queryString = %s no existe",
                           "TPanelContactos::modificarContactoRAM", __LINE__, id, u8s(query).c_str());
        return false;
    }
    c.id = id;
    c.imagen = actual->second.imagen;
    c.grupos_id = actual->second.grupos_id;
    // The carried fields are copied above because erase invalidates the iterator; the erase is
    // needed because emplace does not overwrite an existing key.
    datos.ContactosActuales.erase(actual);
    datos.cache_telefonos.clear();
    datos.ContactosActuales.emplace(id, c);
    if (!datos.ContactosActuales.empty() && datos.cache_telefonos.empty())
        datos.rehacerCacheTelefonos();
    return true;
}

// False means that nothing was inserted, either for a gid of -1 (the value of a reply without
// one), an empty name, or a group that a changes listing has already brought.
bool TSincronizacionContactos::insertarGrupoRAM(int32_t gid, const wxString& nombre)
{
    if (gid == -1 || nombre.empty())
        return false;
    if (datos.GruposActuales.count(gid)) {
        escribe_log("%s:%d Ya el grupo fue insertado anteriomente (puede ser que se hayan listado los cambios)",
                    "TPanelContactos::insertarGrupoRAM", __LINE__);
        return false;
    }
    datos.GruposActuales.emplace(gid, TGrupo{gid, nombre, 0, false});
    return true;
}

// A gid below 10 cannot be renamed: 9 returns false at once, while 10 is looked up.
bool TSincronizacionContactos::actualizarNombreGrupoRAM(int32_t gid, const wxString& nombre)
{
    if (gid < 10 || nombre.empty())
        return false;
    auto g = datos.GruposActuales.find(gid);
    if (g == datos.GruposActuales.end()) {
        escribe_log("%s:%d Se intenta actualizar el nombre de un grupo inexistente (puede ser que haya sido "
                    "eliminado).",
                    "TPanelContactos::actualizarNombreGrupoRAM", __LINE__);
        return false;
    }
    g->second.gnombre = nombre;
    return true;
}
