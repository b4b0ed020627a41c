#include "contacts/xml_contactos.h"

#include "base/log.h"
#include "base/reloj.h"
#include "base/xml.h"
#include "contacts/datos_contactos.h"
#include "contacts/ficheros_contactos.h"

#include <openssl/crypto.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const xmlChar* X(const char* s)
{
    return reinterpret_cast<const xmlChar*>(s);
}

wxString W(const std::string& s)
{
    return wxString::FromUTF8(s.data(), s.size());
}

// The element's text as a record's text; one text child, the usual case,
// is taken without an intermediate copy.
wxString T(const xmlNode* n)
{
    const xmlNode* h = n->children;
    if (!h)
        return wxString();
    if (!h->next && (h->type == XML_TEXT_NODE || h->type == XML_CDATA_SECTION_NODE))
        return h->content ? wxString::FromUTF8(reinterpret_cast<const char*>(h->content)) : wxString();
    return W(xml_texto(n));
}

// A decimal number as far as the text has digits (leading blanks and a sign
// allowed); 0 when it does not begin with one.
long long numero(const std::string& s)
{
    errno = 0;
    long long v = strtoll(s.c_str(), nullptr, 10);
    return errno == ERANGE ? 0 : v;
}

// An id or gid; one that does not fit 32 bits counts as none (0).
int32_t numero32(const std::string& s)
{
    const long long v = numero(s);
    return v < INT32_MIN || v > INT32_MAX ? 0 : static_cast<int32_t>(v);
}

void hijo(xmlNode* padre, const char* nombre, const wxString& texto)
{
    xmlNewChild(padre, nullptr, X(nombre), X(escaparXML(texto).c_str()));
}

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

void quita(xmlNode* n)
{
    xmlUnlinkNode(n);
    xmlFreeNode(n);
}

// The ten texts of a contact, by element name.
struct TCampoTexto {
    const char* nombre;
    wxString TContacto::*campo;
};
const TCampoTexto kTextos[] = {
    {"nombre", &TContacto::nombre},       {"apellidos", &TContacto::apellidos},
    {"domicilio", &TContacto::domicilio}, {"poblacion", &TContacto::poblacion},
    {"cp", &TContacto::cp},               {"provincia", &TContacto::provincia},
    {"pais", &TContacto::pais},           {"organizacion", &TContacto::organizacion},
    {"puesto", &TContacto::puesto},       {"nota", &TContacto::nota},
};

// A "telefono" or "email": the value element, "tipo", and every "custom"
// after the "tipo" replacing the type; each "tipo" appends a pair.
void lee_par(const xmlNode* n, const char* valor, std::vector<TParTextos>& pares, std::vector<std::string>* crudos)
{
    std::string pendiente, tipo;
    for (const xmlNode* h = n->children; h; h = h->next) {
        if (xml_es(h, valor)) {
            pendiente = xml_texto(h);
        } else if (xml_es(h, "tipo")) {
            tipo = xml_texto(h);
            for (const xmlNode* s = h->next; s; s = s->next)
                if (xml_es(s, "custom"))
                    tipo = xml_texto(s);
            pares.emplace_back(W(pendiente), W(tipo));
            if (crudos)
                crudos->push_back(pendiente);
        }
    }
}

TContacto lee_contacto(const xmlNode* n, std::vector<std::string>* numeros)
{
    TContacto c;
    for (const xmlNode* h = n->children; h; h = h->next) {
        if (h->type != XML_ELEMENT_NODE)
            continue;
        if (xml_es(h, "id")) {
            c.id = numero32(xml_texto(h));
        } else if (xml_es(h, "readonly")) {
            c.readonly = numero(xml_texto(h)) == 1;
        } else if (xml_es(h, "telefono")) {
            lee_par(h, "numero", c.telefonos, numeros);
        } else if (xml_es(h, "email")) {
            lee_par(h, "email", c.emails, nullptr);
        } else if (xml_es(h, "extra")) {
            std::string nombre;
            for (const xmlNode* e = h->children; e; e = e->next) {
                if (xml_es(e, "nombre"))
                    nombre = xml_texto(e);
                else if (xml_es(e, "valor"))
                    c.extras.emplace_back(W(nombre), T(e));
            }
        } else if (xml_es(h, "foto")) {
            for (const xmlNode* m = h->children; m; m = m->next)
                if (xml_es(m, "md5")) {
                    c.foto = T(m);
                    break;
                }
        } else if (xml_es(h, "grupos_id")) {
            for (const xmlNode* g = h->children; g; g = g->next) {
                if (!xml_es(g, "grupo"))
                    continue;
                for (const xmlNode* k = g->children; k; k = k->next)
                    if (xml_es(k, "gid")) {
                        c.grupos_id.insert(numero32(xml_texto(k)));
                        break;
                    }
            }
        } else if (xml_es(h, "eliminado")) {
            c.eliminado = xml_texto(h) != "NO";
        } else {
            for (const TCampoTexto& t : kTextos)
                if (xml_es(h, t.nombre)) {
                    c.*t.campo = T(h);
                    break;
                }
        }
    }
    c.grupos_id.insert(0);
    return c;
}

void lee_grupos(const xmlNode* n, bool sonActuales, TMapaGrupos& grupos)
{
    for (const xmlNode* g = n->children; g; g = g->next) {
        if (!xml_es(g, "grupo"))
            continue;
        bool hay_gid = false;
        int32_t gid = 0;
        for (const xmlNode* k = g->children; k; k = k->next) {
            if (xml_es(k, "gid")) {
                gid = numero32(xml_texto(k));
                hay_gid = true;
            } else if (xml_es(k, "gnombre") && hay_gid) {
                grupos.emplace(gid, TGrupo{gid, W(xml_texto(k)), 0, sonActuales});
            }
        }
    }
}

// The first "id" child of a "contacto".
const xmlNode* id_de(const xmlNode* contacto)
{
    for (const xmlNode* h = contacto->children; h; h = h->next)
        if (xml_es(h, "id"))
            return h;
    return nullptr;
}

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

} // namespace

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
    xmlNode* ids = xmlNewChild(e, nullptr, X("grupos_id"), nullptr);
    for (int32_t gid : c.grupos_id) {
        xmlNode* g = xmlNewChild(ids, nullptr, X("grupo"), nullptr);
        hijo_numero(g, "gid", gid);
        auto it = grupos.find(gid);
        if (it != grupos.end())
            hijo(g, "gnombre", it->second.gnombre);
    }
}

// ---- Whole documents ----

int TDatosContactos::cargar(bool sonActuales, xmlDoc* doc)
{
    TMapaContactos& contactos = sonActuales ? ContactosActuales : ContactosCambios;
    TMapaGrupos& grupos = sonActuales ? GruposActuales : GruposCambios;
    int nodos = 0;
    const xmlNode* raiz = doc ? xmlDocGetRootElement(doc) : nullptr;
    std::vector<std::string> numeros;
    for (const xmlNode* h = raiz ? raiz->children : nullptr; h; h = h->next) {
        if (h->type != XML_ELEMENT_NODE)
            continue;
        nodos++;
        if (xml_es(h, "contacto")) {
            numeros.clear();
            TContacto c = lee_contacto(h, sonActuales ? &numeros : nullptr);
            if (c.id <= 0)
                continue;
            const int32_t id = c.id;
            if (contactos.emplace(id, std::move(c)).second && sonActuales)
                for (const std::string& n : numeros)
                    cache_telefonos.emplace(n, id);
        } else if (xml_es(h, "bd")) {
            bd = W(xml_texto(h));
        } else if (xml_es(h, "puede_cambiar")) {
            puede_cambiar = xml_texto(h) == "1";
        } else if (xml_es(h, "restriccion_grupos")) {
            restriccion_grupos = xml_texto(h) == "1";
        } else if (xml_es(h, "grupos_id")) {
            if (!sonActuales)
                cambios_con_grupos = true;
            lee_grupos(h, sonActuales, grupos);
        } else if (xml_es(h, "ult_modificado_timestamp")) {
            ult_modificado_timestamp = numero(xml_texto(h));
        } else if (xml_es(h, "ult_eliminado_timestamp")) {
            ult_eliminado_timestamp = numero(xml_texto(h));
        }
    }
    grupos.emplace(0, TGrupo{0, W(kGrupoTodos), 0, false});
    return nodos;
}

namespace {

// What every read does first: the contact maps (and with them the index)
// are emptied; the groups are not.
void empieza(TDatosContactos& d, bool sonActuales)
{
    if (sonActuales) {
        d.ContactosActuales.clear();
        escribe_log("%s:%d [cache_telefonos] clear (%d)\n", "TPanelContactos::XMLToMap", __LINE__,
                    static_cast<int>(d.cache_telefonos.size()));
        d.cache_telefonos.clear();
    } else {
        d.ContactosCambios.clear();
        d.cambios_con_grupos = false;
    }
}

} // namespace

bool TDatosContactos::XMLToMap(bool sonActuales, const wxString& nombreFichero)
{
    const std::string nombre(nombreFichero.utf8_str());
    escribe_log("%s:%d (sonActuales=%d, nombreFichero=%s)\n", "TPanelContactos::XMLToMap", __LINE__,
                sonActuales ? 1 : 0, nombre.c_str());
    const int64_t inicio = reloj_ms();
    empieza(*this, sonActuales);
    xmlDoc* doc = leerXMLCifrado(sonActuales ? ficheroCache() : nombre, true);
    const int nodos = cargar(sonActuales, doc);
    xmlFreeDoc(doc);
    escribe_log("%s:%d %lld segundos, nodos=%d\n", "TPanelContactos::XMLToMap", __LINE__,
                static_cast<long long>((reloj_ms() - inicio) / 1000), nodos);
    return doc != nullptr;
}

bool TDatosContactos::XMLToMapBytes(bool sonActuales, const std::string& claro)
{
    empieza(*this, sonActuales);
    xmlDoc* doc = leerXMLDescifrado(claro, true);
    cargar(sonActuales, doc);
    xmlFreeDoc(doc);
    return doc != nullptr;
}

std::string TDatosContactos::documentoXML() const
{
    xmlDoc* doc = xmlNewDoc(X("1.0"));
    xmlNode* raiz = xmlNewNode(nullptr, X("contactos"));
    xmlDocSetRootElement(doc, raiz);
    hijo(raiz, "bd", bd);
    hijo(raiz, "puede_cambiar", puede_cambiar ? "1" : "0");
    hijo(raiz, "restriccion_grupos", restriccion_grupos ? "1" : "0");
    for (const auto& [id, c] : ContactosActuales)
        escribirContactoXML(raiz, c, GruposActuales);
    xmlNode* grupos = xmlNewChild(raiz, nullptr, X("grupos_id"), nullptr);
    for (const auto& [gid, g] : GruposActuales)
        escribirGrupoXML(grupos, g);
    hijo_numero(raiz, "ult_modificado_timestamp", ult_modificado_timestamp);
    hijo_numero(raiz, "ult_eliminado_timestamp", ult_eliminado_timestamp);
    std::string r = serializa(doc);
    xmlFreeDoc(doc);
    return r;
}

bool TDatosContactos::MapToXML()
{
    escribe_log("%s:%d \n", "TPanelContactos::MapToXML", __LINE__);
    const int64_t inicio = reloj_ms();
    // Only the lock's holder rewrites the cache from memory.
    if (bloqueado) {
        escribe_log("%s:%d la cache la mantiene otra instancia: no se reescribe", "TPanelContactos::MapToXML",
                    __LINE__);
        return false;
    }
    const std::string ruta = ficheroCache();
    if (ruta.empty())
        return false;
    std::string claro = documentoXML();
    const bool bien = writeFileEncrypt(ruta, claro);
    OPENSSL_cleanse(claro.data(), claro.size());
    escribe_log("%s:%d %lld segundos\n", "TPanelContactos::MapToXML", __LINE__,
                static_cast<long long>((reloj_ms() - inicio) / 1000));
    return bien;
}

// ---- In-place edits ----

template <typename F> bool TDatosContactos::editaCache(const char* metodo, F edita)
{
    const std::string ruta = ficheroCache();
    if (ruta.empty())
        return false;
    xmlDoc* doc = leerXMLCifrado(ruta);
    xmlNode* raiz = doc ? xmlDocGetRootElement(doc) : nullptr;
    if (!raiz) {
        escribe_log("%s:%d la cache %s no se puede leer: no se cambia", metodo, __LINE__, ruta.c_str());
        xmlFreeDoc(doc);
        return false;
    }
    bool cambiado = edita(raiz);
    if (cambiado) {
        std::string claro = serializa(doc);
        cambiado = writeFileEncrypt(ruta, claro);
        OPENSSL_cleanse(claro.data(), claro.size());
    }
    xmlFreeDoc(doc);
    return cambiado;
}

bool TDatosContactos::insertarContactoXML(const TContacto& c)
{
    return editaCache("TPanelContactos::insertarContactoXML", [&](xmlNode* raiz) {
        escribirContactoXML(raiz, c, GruposActuales);
        return true;
    });
}

bool TDatosContactos::quitarContactoXML(int32_t id)
{
    return editaCache("TPanelContactos::quitarContactoXML", [&](xmlNode* raiz) {
        xmlNode* c = busca_contacto(raiz, id, nullptr, nullptr);
        if (c)
            quita(c);
        return c != nullptr;
    });
}

bool TDatosContactos::quitarFotoXML(int32_t id)
{
    return editaCache("TPanelContactos::quitarFotoXML", [&](xmlNode* raiz) {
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
    return editaCache("TPanelContactos::quitarEliminadosXML", [&](xmlNode* raiz) {
        return quita_contactos(raiz, [&](int32_t id) {
            auto it = ContactosActuales.find(id);
            return it != ContactosActuales.end() && it->second.eliminado;
        });
    });
}

bool TDatosContactos::quitarCambiadosXML()
{
    return editaCache("TPanelContactos::quitarCambiadosXML", [&](xmlNode* raiz) {
        return quita_contactos(raiz, [&](int32_t id) { return ContactosCambios.count(id) > 0; });
    });
}

bool TDatosContactos::insertarCambiadosXML()
{
    return editaCache("TPanelContactos::insertarCambiadosXML", [&](xmlNode* raiz) {
        bool alguno = false;
        // A deleted contact is not written: "eliminado" is never stored, so
        // it would come back at the next load.
        for (const auto& [id, c] : ContactosCambios)
            if (!c.eliminado) {
                escribirContactoXML(raiz, c, GruposActuales);
                alguno = true;
            }
        return alguno;
    });
}

bool TDatosContactos::insertarGrupoXML(const TGrupo& g)
{
    return editaCache("TPanelContactos::insertarGrupoXML", [&](xmlNode* raiz) {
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
            if (xml_es(g, "grupo") && gid_de(g, este) && este == gid)
                return g;
        }
    }
    return nullptr;
}

} // namespace

bool TDatosContactos::quitarGrupoXML(int32_t gid)
{
    return editaCache("TPanelContactos::quitarGrupoXML", [&](xmlNode* raiz) {
        xmlNode* g = busca_grupo(raiz, gid);
        if (g)
            quita(g);
        return g != nullptr;
    });
}

bool TDatosContactos::actualizarNombreGrupoXML(const TGrupo& grupo)
{
    return editaCache("TPanelContactos::actualizarNombreGrupoXML", [&](xmlNode* raiz) {
        xmlNode* g = busca_grupo(raiz, grupo.gid);
        if (!g)
            return false;
        for (xmlNode* k = g->children; k; k = k->next)
            if (xml_es(k, "gnombre")) {
                xmlNodeSetContent(k, X(escaparXML(grupo.gnombre).c_str()));
                return true;
            }
        hijo(g, "gnombre", grupo.gnombre);
        return true;
    });
}

bool TDatosContactos::asignarGrupoIdXML(int32_t id_contacto, int32_t id_grupo)
{
    return editaCache("TPanelContactos::asignarGrupoIdXML", [&](xmlNode* raiz) {
        xmlNode* ids = nullptr;
        xmlNode* c = busca_contacto(raiz, id_contacto, "grupos_id", &ids);
        if (!c)
            return false;
        if (!ids)
            ids = xmlNewChild(c, nullptr, X("grupos_id"), nullptr);
        xmlNode* g = xmlNewChild(ids, nullptr, X("grupo"), nullptr);
        hijo_numero(g, "gid", id_grupo);
        auto it = GruposActuales.find(id_grupo);
        if (it != GruposActuales.end())
            hijo(g, "gnombre", it->second.gnombre);
        else
            escribe_log("%s:%d El grupo con gid = %d no se encuentra en GruposActuales\n",
                        "TPanelContactos::asignarGrupoIdXML", __LINE__, static_cast<int>(id_grupo));
        return true;
    });
}

bool TDatosContactos::quitarGrupoIdXML(int32_t id_contacto, int32_t id_grupo)
{
    escribe_log("%s:%d quitarGrupoIdXML id_contacto=%d id_grupo=%d\n", "TPanelContactos::quitarGrupoIdXML",
                __LINE__, static_cast<int>(id_contacto), static_cast<int>(id_grupo));
    return editaCache("TPanelContactos::quitarGrupoIdXML", [&](xmlNode* raiz) {
        xmlNode* ids = nullptr;
        busca_contacto(raiz, id_contacto, "grupos_id", &ids);
        for (xmlNode* g = ids ? ids->children : nullptr; g; g = g->next) {
            int32_t gid = 0;
            if (xml_es(g, "grupo") && gid_de(g, gid) && gid == id_grupo) {
                quita(g);
                return true;
            }
        }
        return false;
    });
}

bool TDatosContactos::actualizarTimestampsXML()
{
    return editaCache("TPanelContactos::actualizarTimestampsXML", [&](xmlNode* raiz) {
        bool alguno = false;
        for (xmlNode* h = raiz->children; h; h = h->next) {
            const bool mod = xml_es(h, "ult_modificado_timestamp");
            if (!mod && !xml_es(h, "ult_eliminado_timestamp"))
                continue;
            char texto[32];
            snprintf(texto, sizeof texto, "%lld",
                     static_cast<long long>(mod ? ult_modificado_timestamp : ult_eliminado_timestamp));
            xmlNodeSetContent(h, X(texto));
            alguno = true;
        }
        return alguno;
    });
}
