// The contacts document's writer: a contact's and a group's elements, and
// the whole document from memory stored as the cache file.
#include "contacts/xml_contactos.h"

#include "base/log.h"
#include "base/reloj.h"
#include "contacts/datos_contactos.h"
#include "contacts/escritor_cache.h"
#include "contacts/xml_contactos_interno.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <string>

namespace documento_contactos {

// Escapes the text itself, so callers pass it raw. xmlNewChild reads entity references in its
// content, and a bare "&" would be misread.
void hijo(xmlNode* padre, const char* nombre, const wxString& texto)
{
    xmlNewChild(padre, nullptr, X(nombre), X(escaparXML(texto).c_str()));
}

// Takes the text as it is, so it is only for content without markup, such as the digits from
// hijo_numero and the "1" or "0" flags.
void hijo(xmlNode* padre, const char* nombre, const char* texto)
{
    xmlNewChild(padre, nullptr, X(nombre), X(texto));
}

void hijo_numero(xmlNode* padre, const char* nombre, long long v)
{
    char texto[32];
    snprintf(texto, sizeof texto, "%lld", v);
    hijo(padre, nombre, texto);
}

// libxml2 allocates the buffer, so it is wiped and then released with xmlFree once copied. The
// result is still plain text, which the caller has to wipe; it is empty when the dump gives no
// buffer.
std::string serializa(xmlDoc* doc)
{
    xmlChar* mem = nullptr;
    int n = 0;
    xmlDocDumpFormatMemoryEnc(doc, &mem, &n, "UTF-8", 1);
    std::string r;
    if (mem) {
        r.assign(reinterpret_cast<const char*>(mem), static_cast<size_t>(n));
        OPENSSL_cleanse(mem, static_cast<size_t>(n));
        xmlFree(mem);
    }
    return r;
}

} // namespace documento_contactos

using namespace documento_contactos;

// Works byte by byte on the UTF-8 form: "A&B" becomes "A&amp;B". Bytes from 0x80 up otherwise pass
// unchanged, which needs the unsigned type, as negative values would fall under 0x20. U+FFFE is
// the bytes EF BF BE, so i += 2 and the loop's own step together skip all three.
std::string escaparXML(const wxString& texto)
{
    const wxScopedCharBuffer u = texto.utf8_str();
    const unsigned char* s = reinterpret_cast<const unsigned char*>(u.data());
    const size_t n = u.length();
    std::string r;
    r.reserve(n + n / 8);
    for (size_t i = 0; i < n; i++) {
        const unsigned char c = s[i];
        if (c == '&')
            r += "&amp;";
        else if (c == '<')
            r += "&lt;";
        else if (c == '>')
            r += "&gt;";
        else if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            continue;
        else if (c == 0xEF && i + 2 < n && s[i + 1] == 0xBF && (s[i + 2] == 0xBE || s[i + 2] == 0xBF))
            i += 2;
        else
            r += static_cast<char>(c);
    }
    return r;
}

void escribirGrupoXML(xmlNode* padre, const TGrupo& g)
{
    xmlNode* grupo = xmlNewChild(padre, nullptr, X("grupo"), nullptr);
    hijo_numero(grupo, "gid", g.gid);
    hijo(grupo, "gnombre", g.gnombre);
}

void escribirContactoXML(xmlNode* padre, const TContacto& c, const TMapaGrupos& grupos)
{
    xmlNode* e = xmlNewChild(padre, nullptr, X("contacto"), nullptr);
    // "id" goes first because busca_contacto looks for a contact's other elements only among the
    // siblings after it.
    hijo_numero(e, "id", c.id);
    hijo(e, "readonly", c.readonly ? "1" : "0");
    for (const TCampoTexto& t : kTextos)
        hijo(e, t.nombre, c.*t.campo);
    for (const auto& [numero_, tipo] : c.telefonos) {
        xmlNode* t = xmlNewChild(e, nullptr, X("telefono"), nullptr);
        hijo(t, "numero", numero_);
        hijo(t, "tipo", tipo);
    }
    for (const auto& [correo, tipo] : c.emails) {
        xmlNode* t = xmlNewChild(e, nullptr, X("email"), nullptr);
        hijo(t, "email", correo);
        hijo(t, "tipo", tipo);
    }
    for (const auto& [nombre, valor] : c.extras) {
        xmlNode* t = xmlNewChild(e, nullptr, X("extra"), nullptr);
        hijo(t, "nombre", nombre);
        hijo(t, "valor", valor);
    }
    hijo(xmlNewChild(e, nullptr, X("foto"), nullptr), "md5", c.foto);
    // Made even for a contact with no groups, so that asignarGrupoIdXML finds it and adds to it.
    xmlNode* ids = xmlNewChild(e, nullptr, X("grupos_id"), nullptr);
    for (int32_t gid : c.grupos_id) {
        xmlNode* g = xmlNewChild(ids, nullptr, X("grupo"), nullptr);
        hijo_numero(g, "gid", gid);
        // A group missing from grupos keeps its "gid" and gets no "gnombre", as in
        // asignarGrupoIdXML.
        auto it = grupos.find(gid);
        if (it != grupos.end())
            hijo(g, "gnombre", it->second.gnombre);
    }
}

namespace {

// The document of these root values, contacts and groups, serialised.
std::string documento_xml(const wxString& bd, bool puede_cambiar, bool restriccion_grupos,
                          const TMapaContactos& contactos, const TMapaGrupos& grupos_actuales,
                          int64_t ult_modificado_timestamp, int64_t ult_eliminado_timestamp)
{
    xmlDoc* doc = xmlNewDoc(X("1.0"));
    xmlNode* raiz = xmlNewNode(nullptr, X("contactos"));
    // From here raiz belongs to doc, so the one xmlFreeDoc below releases the whole tree.
    xmlDocSetRootElement(doc, raiz);
    hijo(raiz, "bd", bd);
    hijo(raiz, "puede_cambiar", puede_cambiar ? "1" : "0");
    hijo(raiz, "restriccion_grupos", restriccion_grupos ? "1" : "0");
    for (const auto& [id, c] : contactos)
        escribirContactoXML(raiz, c, grupos_actuales);
    xmlNode* grupos = xmlNewChild(raiz, nullptr, X("grupos_id"), nullptr);
    for (const auto& [gid, g] : grupos_actuales)
        escribirGrupoXML(grupos, g);
    hijo_numero(raiz, "ult_modificado_timestamp", ult_modificado_timestamp);
    hijo_numero(raiz, "ult_eliminado_timestamp", ult_eliminado_timestamp);
    std::string r = serializa(doc);
    xmlFreeDoc(doc);
    return r;
}

} // namespace

std::string TDatosContactos::documentoXML() const
{
    return documento_xml(bd, puede_cambiar, restriccion_grupos, ContactosActuales, GruposActuales,
                         ult_modificado_timestamp, ult_eliminado_timestamp);
}

// With aparte, true means only that the rewrite was handed to the writer; without it, that the
// file has been written. It refuses when another instance holds the cache, when the cache could
// not be read, and when there is no path.
bool TDatosContactos::MapToXML(bool aparte)
{
    escribe_log("%s:%d \n", "TPanelContactos::MapToXML", __LINE__);
    const int64_t inicio = reloj_ms();
    // Only the lock's holder rewrites the cache from memory.
    if (bloqueado) {
        escribe_log("%s:%d la cache la mantiene otra instancia: no se reescribe", "TPanelContactos::MapToXML",
                    __LINE__);
        return false;
    }
    // Writing now would replace a file whose content could not be taken into memory.
    if (cache_sin_leer) {
        escribe_log("%s:%d la cache no se ha podido leer: no se reescribe", "TPanelContactos::MapToXML", __LINE__);
        return false;
    }
    const std::string ruta = ficheroCache();
    if (ruta.empty())
        return false;
    // Memory holds every edit gathered: the document written is the whole of
    // it, after what was handed over before.
    if (!pendientes.empty())
        escritor.Pon(ruta, std::move(pendientes));
    pendientes.clear();
    // The lambda owns copies of the maps and values, so the writer's thread does not read the
    // members while this one changes them.
    if (aparte) {
        // A copy of memory, serialised and stored on the writer's thread.
        escritor.Reescribe(ruta, [bd = bd, puede = puede_cambiar, restriccion = restriccion_grupos,
                                  contactos = ContactosActuales, grupos = GruposActuales,
                                  modificado = ult_modificado_timestamp, eliminado = ult_eliminado_timestamp] {
            return documento_xml(bd, puede, restriccion, contactos, grupos, modificado, eliminado);
        });
        return true;
    }
    // The direct write has to wait for the writer, or a batch still running could store its older
    // tree over this document.
    escritor.Espera();
    const bool bien = reescribirCache(ruta, [this] { return documentoXML(); });
    // Whole seconds, rounded down: 2500 ms is logged as 2. The queued path returns earlier and is
    // not timed.
    escribe_log("%s:%d %lld segundos\n", "TPanelContactos::MapToXML", __LINE__,
                static_cast<long long>((reloj_ms() - inicio) / 1000));
    return bien;
}
