// The in-place edits of the contacts cache: each reads the document, changes
// its tree and stores it again, now or in a batch on the writer's thread.
#include "contacts/xml_contactos.h"

#include "base/log.h"
#include "base/xml.h"
#include "contacts/datos_contactos.h"
#include "contacts/escritor_cache.h"
#include "contacts/ficheros_contactos.h"
#include "contacts/xml_contactos_interno.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace documento_contactos;

namespace {

// Detaches the node before freeing it, since xmlFreeNode leaves the links of the parent and
// siblings as they are. The node and its children are gone afterwards, so a loop must take next
// beforehand or stop.
void quita(xmlNode* n)
{
    xmlUnlinkNode(n);
    xmlFreeNode(n);
}

// The first "id" child of a "contacto".
const xmlNode* id_de(const xmlNode* contacto)
{
    for (const xmlNode* h = contacto->children; h; h = h->next)
        if (xml_es(h, "id"))
            return h;
    return nullptr;
}

// Gives 0 for a "contacto" without an "id", so quita_contactos tests such an element as contact 0;
// busca_contacto skips it instead.
int32_t id_contacto(const xmlNode* contacto)
{
    const xmlNode* id = id_de(contacto);
    return id ? numero32(xml_texto(id)) : 0;
}

// The "contacto" of that id, and the first element named nombre after its
// "id" (null when nombre is null or there is none).
xmlNode* busca_contacto(xmlNode* raiz, int32_t id, const char* nombre, xmlNode** elemento)
{
    if (elemento)
        *elemento = nullptr;
    for (xmlNode* c = raiz->children; c; c = c->next) {
        if (!xml_es(c, "contacto"))
            continue;
        const xmlNode* nid = id_de(c);
        if (!nid || numero32(xml_texto(nid)) != id)
            continue;
        // The search starts at the sibling after "id", so an element placed before it is not
        // found. escribirContactoXML writes "id" first, which keeps the others within reach.
        if (nombre && elemento)
            for (xmlNode* h = nid->next; h; h = h->next)
                if (xml_es(h, nombre)) {
                    *elemento = h;
                    break;
                }
        return c;
    }
    return nullptr;
}

// The first "gid" of a "grupo", as a number; whether it has one.
bool gid_de(const xmlNode* grupo, int32_t& gid)
{
    for (const xmlNode* k = grupo->children; k; k = k->next)
        if (xml_es(k, "gid")) {
            gid = numero32(xml_texto(k));
            return true;
        }
    return false;
}

xmlNode* grupos_raiz(xmlNode* raiz)
{
    for (xmlNode* h = raiz->children; h; h = h->next)
        if (xml_es(h, "grupos_id"))
            return h;
    return nullptr;
}

} // namespace

// documento runs here, on whichever thread calls, so what it reads must not change meanwhile. The
// plain text is wiped from memory whether or not the write succeeds.
bool reescribirCache(const std::string& ruta, const std::function<std::string()>& documento)
{
    std::string claro = documento();
    const bool bien = writeFileEncrypt(ruta, claro);
    OPENSSL_cleanse(claro.data(), claro.size());
    return bien;
}

// Applies the edits in order to one tree, so a batch costs one read and at most one write, and a
// later edit sees what an earlier one did. False stands for no path or no edits, an unreadable
// file, no change, or a failed write.
bool editarCache(const std::string& ruta, const std::vector<TEdicionCache>& ediciones)
{
    if (ruta.empty() || ediciones.empty())
        return false;
    xmlDoc* doc = leerXMLCifrado(ruta);
    xmlNode* raiz = doc ? xmlDocGetRootElement(doc) : nullptr;
    if (!raiz) {
        for (const TEdicionCache& e : ediciones)
            escribe_log("%s:%d la cache %s no se puede leer: no se cambia", e.metodo, __LINE__, ruta.c_str());
        xmlFreeDoc(doc);
        return false;
    }
    bool cambiado = false;
    // The edit stands on the left of || so that it runs even when an earlier one has already set
    // cambiado. With results true, false, true, all three run and the document is stored once.
    for (const TEdicionCache& e : ediciones)
        cambiado = e.edita(raiz) || cambiado;
    if (cambiado) {
        std::string claro = serializa(doc);
        cambiado = writeFileEncrypt(ruta, claro);
        OPENSSL_cleanse(claro.data(), claro.size());
    }
    xmlFreeDoc(doc);
    return cambiado;
}

void TDatosContactos::abreLote()
{
    lote++;
}

// Lots nest by count. With two open, the first call takes lote from 2 to 1 and hands nothing over;
// the second reaches 0 and gives the writer the whole batch. A call without an open lot does
// nothing.
void TDatosContactos::cierraLote()
{
    if (lote > 0 && --lote == 0 && !pendientes.empty()) {
        escritor.Pon(ficheroCache(), std::move(pendientes));
        pendientes.clear();
    }
}

// Also hands over what an open lot has gathered so far, without closing it, and then waits for the
// writer. Edits made later in that lot form a new batch.
void TDatosContactos::esperaEscrituras()
{
    if (!pendientes.empty())
        escritor.Pon(ficheroCache(), std::move(pendientes));
    pendientes.clear();
    escritor.Espera();
}

bool TDatosContactos::escrituraPendiente()
{
    return !pendientes.empty() || escritor.Pendiente();
}

// Inside a lot, true means only that the edit was queued. It runs later, so edita must own copies
// of what it needs and not refer to the caller's locals. Outside a lot it runs at once and the
// result is that of editarCache.
bool TDatosContactos::editaCache(const char* metodo, std::function<bool(xmlNode*)> edita)
{
    if (lote > 0) {
        pendientes.push_back({metodo, std::move(edita)});
        return true;
    }
    return editaCacheAhora(metodo, std::move(edita));
}

bool TDatosContactos::editaCacheAhora(const char* metodo, std::function<bool(xmlNode*)> edita)
{
    // After everything handed over before, and with what this lote holds.
    std::vector<TEdicionCache> ediciones = std::move(pendientes);
    pendientes.clear();
    escritor.Espera();
    // This edit goes last, so it works on the tree as the gathered ones leave it. The result
    // covers the whole batch, not this edit alone.
    ediciones.push_back({metodo, std::move(edita)});
    return editarCache(ficheroCache(), ediciones);
}

// c and GruposActuales are captured by value, because the edit may run after the caller has
// changed them. The element is appended without a search for the same id, so a replacement must
// remove the old one first.
bool TDatosContactos::insertarContactoXML(const TContacto& c)
{
    return editaCache("TPanelContactos::insertarContactoXML", [c, grupos = GruposActuales](xmlNode* raiz) {
        escribirContactoXML(raiz, c, grupos);
        return true;
    });
}

bool TDatosContactos::quitarContactoXML(int32_t id)
{
    return editaCache("TPanelContactos::quitarContactoXML", [id](xmlNode* raiz) {
        xmlNode* c = busca_contacto(raiz, id, nullptr, nullptr);
        if (c)
            quita(c);
        return c != nullptr;
    });
}

bool TDatosContactos::quitarFotoXML(int32_t id)
{
    return editaCache("TPanelContactos::quitarFotoXML", [id](xmlNode* raiz) {
        xmlNode* foto = nullptr;
        busca_contacto(raiz, id, "foto", &foto);
        if (foto)
            quita(foto);
        return foto != nullptr;
    });
}

namespace {

// Removes every "contacto" whose id quitar accepts.
template <typename F> bool quita_contactos(xmlNode* raiz, F quitar)
{
    bool alguno = false;
    for (xmlNode* c = raiz->children; c;) {
        // Read before c can be freed, as its next pointer goes with it.
        xmlNode* siguiente = c->next;
        if (xml_es(c, "contacto") && quitar(id_contacto(c))) {
            quita(c);
            alguno = true;
        }
        c = siguiente;
    }
    return alguno;
}

} // namespace

bool TDatosContactos::quitarEliminadosXML()
{
    std::set<int32_t> ids;
    for (const auto& [id, c] : ContactosActuales)
        if (c.eliminado)
            ids.insert(id);
    return editaCache("TPanelContactos::quitarEliminadosXML", [ids](xmlNode* raiz) {
        return quita_contactos(raiz, [&](int32_t id) { return ids.count(id) > 0; });
    });
}

// Takes out the contacts in ContactosCambios, deleted ones too. With 5 changed and 7 marked
// eliminado, both go here and insertarCambiadosXML then adds only 5, so this edit has to come
// first.
bool TDatosContactos::quitarCambiadosXML()
{
    std::set<int32_t> ids;
    for (const auto& [id, c] : ContactosCambios)
        ids.insert(id);
    return editaCache("TPanelContactos::quitarCambiadosXML", [ids](xmlNode* raiz) {
        return quita_contactos(raiz, [&](int32_t id) { return ids.count(id) > 0; });
    });
}

bool TDatosContactos::insertarCambiadosXML()
{
    // A deleted contact is not written: "eliminado" is never stored, so
    // it would come back at the next load.
    std::vector<TContacto> nuevos;
    for (const auto& [id, c] : ContactosCambios)
        if (!c.eliminado)
            nuevos.push_back(c);
    return editaCache("TPanelContactos::insertarCambiadosXML",
                      [nuevos = std::move(nuevos), grupos = GruposActuales](xmlNode* raiz) {
                          for (const TContacto& c : nuevos)
                              escribirContactoXML(raiz, c, grupos);
                          return !nuevos.empty();
                      });
}

bool TDatosContactos::insertarGrupoXML(const TGrupo& g)
{
    return editaCache("TPanelContactos::insertarGrupoXML", [g](xmlNode* raiz) {
        xmlNode* grupos = grupos_raiz(raiz);
        if (!grupos)
            grupos = xmlNewChild(raiz, nullptr, X("grupos_id"), nullptr);
        escribirGrupoXML(grupos, g);
        return true;
    });
}

namespace {

// The first root "grupo" of that gid.
xmlNode* busca_grupo(xmlNode* raiz, int32_t gid)
{
    for (xmlNode* grupos = raiz->children; grupos; grupos = grupos->next) {
        if (!xml_es(grupos, "grupos_id"))
            continue;
        for (xmlNode* g = grupos->children; g; g = g->next) {
            int32_t este = 0;
            // gid_de must succeed too: este starts at 0, and a "grupo" without a "gid" would
            // otherwise match a search for 0.
            if (xml_es(g, "grupo") && gid_de(g, este) && este == gid)
                return g;
        }
    }
    return nullptr;
}

} // namespace

bool TDatosContactos::quitarGrupoXML(int32_t gid)
{
    // Memory holds what the cache holds: the caller goes by it, and the
    // rewrite is the writer's, as an edit's.
    const bool estaba = GruposActuales.count(gid) > 0;
    // The lot makes editaCache queue the edit instead of running it on this thread. If a lot was
    // already open, the edit waits for the outer cierraLote.
    abreLote();
    editaCache("TPanelContactos::quitarGrupoXML", [gid](xmlNode* raiz) {
        xmlNode* g = busca_grupo(raiz, gid);
        if (g)
            quita(g);
        return g != nullptr;
    });
    cierraLote();
    return estaba;
}

bool TDatosContactos::actualizarNombreGrupoXML(const TGrupo& grupo)
{
    return editaCache("TPanelContactos::actualizarNombreGrupoXML", [grupo](xmlNode* raiz) {
        xmlNode* g = busca_grupo(raiz, grupo.gid);
        if (!g)
            return false;
        for (xmlNode* k = g->children; k; k = k->next)
            if (xml_es(k, "gnombre")) {
                // xmlNodeSetContent reads entity references, so the text must be escaped here;
                // hijo below escapes by itself and takes the raw name.
                xmlNodeSetContent(k, X(escaparXML(grupo.gnombre).c_str()));
                return true;
            }
        hijo(g, "gnombre", grupo.gnombre);
        return true;
    });
}

// The name is looked up at the call, not when the edit runs. An unknown group is logged and still
// written, with its "gid" alone. A contact without a "grupos_id" gets one.
bool TDatosContactos::asignarGrupoIdXML(int32_t id_contacto, int32_t id_grupo)
{
    auto it = GruposActuales.find(id_grupo);
    const bool conocido = it != GruposActuales.end();
    const wxString gnombre = conocido ? it->second.gnombre : wxString();
    if (!conocido)
        escribe_log("%s:%d El grupo con gid = %d no se encuentra en GruposActuales\n",
                    "TPanelContactos::asignarGrupoIdXML", __LINE__, static_cast<int>(id_grupo));
    return editaCache("TPanelContactos::asignarGrupoIdXML", [id_contacto, id_grupo, conocido, gnombre](xmlNode* raiz) {
        xmlNode* ids = nullptr;
        xmlNode* c = busca_contacto(raiz, id_contacto, "grupos_id", &ids);
        if (!c)
            return false;
        if (!ids)
            ids = xmlNewChild(c, nullptr, X("grupos_id"), nullptr);
        xmlNode* g = xmlNewChild(ids, nullptr, X("grupo"), nullptr);
        hijo_numero(g, "gid", id_grupo);
        if (conocido)
            hijo(g, "gnombre", gnombre);
        return true;
    });
}

bool TDatosContactos::quitarGrupoIdXML(int32_t id_contacto, int32_t id_grupo)
{
    escribe_log("%s:%d quitarGrupoIdXML id_contacto=%d id_grupo=%d\n", "TPanelContactos::quitarGrupoIdXML",
                __LINE__, static_cast<int>(id_contacto), static_cast<int>(id_grupo));
    return editaCache("TPanelContactos::quitarGrupoIdXML", [id_contacto, id_grupo](xmlNode* raiz) {
        xmlNode* ids = nullptr;
        busca_contacto(raiz, id_contacto, "grupos_id", &ids);
        for (xmlNode* g = ids ? ids->children : nullptr; g; g = g->next) {
            int32_t gid = 0;
            if (xml_es(g, "grupo") && gid_de(g, gid) && gid == id_grupo) {
                // Returning right after quita keeps the loop from reading the next pointer of a
                // freed node.
                quita(g);
                return true;
            }
        }
        return false;
    });
}

// Copies both stamps now, so a queued edit stores the values of this moment. Only elements already
// in the root are filled in; with neither there, the edit reports no change.
bool TDatosContactos::actualizarTimestampsXML()
{
    const long long sellos[2] = {static_cast<long long>(ult_modificado_timestamp),
                                 static_cast<long long>(ult_eliminado_timestamp)};
    return editaCache("TPanelContactos::actualizarTimestampsXML", [sellos](xmlNode* raiz) {
        bool alguno = false;
        for (xmlNode* h = raiz->children; h; h = h->next) {
            const bool mod = xml_es(h, "ult_modificado_timestamp");
            if (!mod && !xml_es(h, "ult_eliminado_timestamp"))
                continue;
            char texto[32];
            snprintf(texto, sizeof texto, "%lld", mod ? sellos[0] : sellos[1]);
            xmlNodeSetContent(h, X(texto));
            alguno = true;
        }
        return alguno;
    });
}
