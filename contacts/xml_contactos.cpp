#include "contacts/xml_contactos.h"

#include "base/log.h"
#include "base/reloj.h"
#include "base/xml.h"
#include "contacts/datos_contactos.h"
#include "contacts/escritor_cache.h"
#include "contacts/ficheros_contactos.h"

#include <libxml/SAX2.h>
#include <libxml/parserInternals.h>
#include <openssl/crypto.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// The root values a document carried (TDatosContactos::raiz_leida).
constexpr unsigned kRaizBd = 1, kRaizPuede = 2, kRaizRestriccion = 4, kRaizModificado = 8, kRaizEliminado = 16;

const xmlChar* X(const char* s)
{
    return reinterpret_cast<const xmlChar*>(s);
}

wxString W(const std::string& s)
{
    return wxString::FromUTF8(s.data(), s.size());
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

// ---- Reading a whole document ----
//
// One pass over the parser's events, without a tree: building and freeing
// the nodes of a large cache cost most of its load time. The parser and its
// options are those of xml_lee_memoria, and libxml2's own handlers keep the
// document type and its entities, so what is well-formed is decided exactly
// as for a tree. What is read is what a walk over the tree read: the root's
// element children in order, a contact's elements by name, an element's text
// being all the text and CDATA under it (entity references not expanded),
// and nothing at all when the document is not well-formed.

namespace {

// What an open element is to the reader.
enum class TNodo : uint8_t {
    otro, // read for nothing (its text may still belong to a leaf above it)
    raiz,
    contacto,
    grupos_raiz, // the root's "grupos_id" and its "grupo"
    grupo_raiz,
    par, // a contact's "telefono" or "email"
    extra,
    foto,
    grupos_contacto, // a contact's "grupos_id" and its "grupo"
    grupo_contacto,
    hoja, // an element whose text is read
};

// What a leaf's text is for.
enum class THoja : uint8_t {
    bd,
    puede_cambiar,
    restriccion_grupos,
    ult_modificado,
    ult_eliminado,
    gid_raiz,
    gnombre_raiz,
    id,
    readonly,
    eliminado,
    texto, // one of kTextos
    par_valor,
    par_tipo,
    par_custom,
    extra_nombre,
    extra_valor,
    md5,
    gid_contacto,
};

struct TMarco {
    TNodo nodo;
    THoja hoja;
    uint8_t campo; // kTextos index of a texto leaf
    bool visto;    // grupo_raiz: a "gid" read; foto, grupo_contacto: its first "md5"/"gid" taken
    int32_t gid;   // grupo_raiz: the last "gid"
};

struct TLectorContactos {
    xmlParserCtxtPtr ctxt = nullptr; // the document's; entity contents are parsed in contexts of their own
    bool sonActuales = false;
    TMapaContactos* contactos = nullptr;
    TCacheTelefonos* cache_telefonos = nullptr;

    std::vector<TMarco> pila;
    bool en_hoja = false;
    std::string texto; // the open leaf's text

    // The contact being read, the raw phone numbers for the index, and the
    // open "telefono"/"email": its value, its pairs from primer_par on, and
    // the last "custom" with how many of those pairs came before it (a
    // "custom" gives its text to every earlier pair of the element).
    TContacto c;
    std::vector<std::string> numeros;
    bool par_telefono = false;
    std::string pendiente;
    size_t primer_par = 0;
    bool hay_custom = false;
    std::string custom;
    size_t pares_antes_custom = 0;
    std::string extra_nombre;

    // Kept until the document has proved well-formed.
    int nodos = 0;
    std::vector<TGrupo> grupos;
    bool hay_bd = false, hay_puede = false, hay_restriccion = false, hay_modificado = false, hay_eliminado = false;
    std::string bd;
    bool puede_cambiar = false, restriccion_grupos = false;
    long long ult_modificado = 0, ult_eliminado = 0;
    bool con_grupos = false;

    // What the bounds left out: contacts, and texts, pairs and groups cut.
    size_t sobrantes = 0, cortados = 0;

    std::vector<TParTextos>& pares() { return par_telefono ? c.telefonos : c.emails; }
};

// Cuts t to maximo bytes, never inside a UTF-8 sequence; counted in l.
void corta(TLectorContactos& l, std::string& t, size_t maximo)
{
    if (t.size() <= maximo)
        return;
    l.cortados++;
    size_t n = maximo;
    while (n > 0 && (static_cast<unsigned char>(t[n]) & 0xC0) == 0x80)
        n--;
    t.resize(n);
}

// The reader of the document's own context; null inside an entity's content,
// which goes to libxml2's tree handlers as it would for a tree.
TLectorContactos* lector_de(void* ctx)
{
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    auto* l = ctxt ? static_cast<TLectorContactos*>(ctxt->_private) : nullptr;
    return l && l->ctxt == ctxt ? l : nullptr;
}

bool es(const xmlChar* nombre, const char* esperado)
{
    return nombre && xmlStrcmp(nombre, X(esperado)) == 0;
}

TMarco marco_de(TLectorContactos& l, const xmlChar* nombre)
{
    TMarco m{TNodo::otro, THoja::bd, 0, false, 0};
    auto hoja = [&m](THoja h) {
        m.nodo = TNodo::hoja;
        m.hoja = h;
    };
    if (l.pila.empty()) {
        m.nodo = TNodo::raiz;
        return m;
    }
    switch (l.pila.back().nodo) {
    case TNodo::raiz:
        l.nodos++;
        if (es(nombre, "contacto")) {
            m.nodo = TNodo::contacto;
            l.c = TContacto{};
            l.numeros.clear();
        } else if (es(nombre, "bd")) {
            hoja(THoja::bd);
        } else if (es(nombre, "puede_cambiar")) {
            hoja(THoja::puede_cambiar);
        } else if (es(nombre, "restriccion_grupos")) {
            hoja(THoja::restriccion_grupos);
        } else if (es(nombre, "grupos_id")) {
            m.nodo = TNodo::grupos_raiz;
            if (!l.sonActuales)
                l.con_grupos = true;
        } else if (es(nombre, "ult_modificado_timestamp")) {
            hoja(THoja::ult_modificado);
        } else if (es(nombre, "ult_eliminado_timestamp")) {
            hoja(THoja::ult_eliminado);
        }
        break;
    case TNodo::contacto:
        if (es(nombre, "id")) {
            hoja(THoja::id);
        } else if (es(nombre, "readonly")) {
            hoja(THoja::readonly);
        } else if (es(nombre, "telefono") || es(nombre, "email")) {
            m.nodo = TNodo::par;
            l.par_telefono = es(nombre, "telefono");
            l.pendiente.clear();
            l.primer_par = l.pares().size();
            l.hay_custom = false;
        } else if (es(nombre, "extra")) {
            m.nodo = TNodo::extra;
            l.extra_nombre.clear();
        } else if (es(nombre, "foto")) {
            m.nodo = TNodo::foto;
        } else if (es(nombre, "grupos_id")) {
            m.nodo = TNodo::grupos_contacto;
        } else if (es(nombre, "eliminado")) {
            hoja(THoja::eliminado);
        } else {
            for (size_t i = 0; i < sizeof kTextos / sizeof kTextos[0]; i++)
                if (es(nombre, kTextos[i].nombre)) {
                    hoja(THoja::texto);
                    m.campo = static_cast<uint8_t>(i);
                    break;
                }
        }
        break;
    case TNodo::grupos_raiz:
        if (es(nombre, "grupo"))
            m.nodo = TNodo::grupo_raiz;
        break;
    case TNodo::grupo_raiz:
        if (es(nombre, "gid"))
            hoja(THoja::gid_raiz);
        else if (es(nombre, "gnombre"))
            hoja(THoja::gnombre_raiz);
        break;
    case TNodo::par:
        if (es(nombre, l.par_telefono ? "numero" : "email"))
            hoja(THoja::par_valor);
        else if (es(nombre, "tipo"))
            hoja(THoja::par_tipo);
        else if (es(nombre, "custom"))
            hoja(THoja::par_custom);
        break;
    case TNodo::extra:
        if (es(nombre, "nombre"))
            hoja(THoja::extra_nombre);
        else if (es(nombre, "valor"))
            hoja(THoja::extra_valor);
        break;
    case TNodo::foto:
        if (es(nombre, "md5"))
            hoja(THoja::md5);
        break;
    case TNodo::grupos_contacto:
        if (es(nombre, "grupo"))
            m.nodo = TNodo::grupo_contacto;
        break;
    case TNodo::grupo_contacto:
        if (es(nombre, "gid"))
            hoja(THoja::gid_contacto);
        break;
    case TNodo::hoja:
    case TNodo::otro:
        break;
    }
    return m;
}

// A leaf ends: its text goes where the tree walk put it. padre: the element
// that holds the leaf.
void fin_hoja(TLectorContactos& l, const TMarco& m, TMarco& padre)
{
    const bool nota = m.hoja == THoja::texto && kTextos[m.campo].campo == &TContacto::nota;
    corta(l, l.texto, nota ? kNotaContactoMaxima : kTextoContactoMaximo);
    const std::string& t = l.texto;
    switch (m.hoja) {
    case THoja::bd:
        l.hay_bd = true;
        l.bd = t;
        break;
    case THoja::puede_cambiar:
        l.hay_puede = true;
        l.puede_cambiar = t == "1";
        break;
    case THoja::restriccion_grupos:
        l.hay_restriccion = true;
        l.restriccion_grupos = t == "1";
        break;
    case THoja::ult_modificado:
        l.hay_modificado = true;
        l.ult_modificado = numero(t);
        break;
    case THoja::ult_eliminado:
        l.hay_eliminado = true;
        l.ult_eliminado = numero(t);
        break;
    case THoja::gid_raiz:
        padre.gid = numero32(t);
        padre.visto = true;
        break;
    case THoja::gnombre_raiz:
        if (padre.visto && l.grupos.size() >= kGruposMaximos)
            l.cortados++;
        else if (padre.visto)
            l.grupos.push_back(TGrupo{padre.gid, W(t), 0, l.sonActuales});
        break;
    case THoja::id:
        l.c.id = numero32(t);
        break;
    case THoja::readonly:
        l.c.readonly = numero(t) == 1;
        break;
    case THoja::eliminado:
        l.c.eliminado = t != "NO";
        break;
    case THoja::texto:
        l.c.*kTextos[m.campo].campo = W(t);
        break;
    case THoja::par_valor:
        l.pendiente = t;
        break;
    case THoja::par_tipo:
        if (l.pares().size() >= kParesContactoMaximos) {
            l.cortados++;
            break;
        }
        l.pares().emplace_back(W(l.pendiente), W(t));
        if (l.par_telefono && l.sonActuales)
            l.numeros.push_back(l.pendiente);
        break;
    case THoja::par_custom:
        l.hay_custom = true;
        l.custom = t;
        l.pares_antes_custom = l.pares().size() - l.primer_par;
        break;
    case THoja::extra_nombre:
        l.extra_nombre = t;
        break;
    case THoja::extra_valor:
        if (l.c.extras.size() >= kParesContactoMaximos)
            l.cortados++;
        else
            l.c.extras.emplace_back(W(l.extra_nombre), W(t));
        break;
    case THoja::md5:
        if (!padre.visto) {
            l.c.foto = W(t);
            padre.visto = true;
        }
        break;
    case THoja::gid_contacto:
        if (!padre.visto && l.c.grupos_id.size() >= kGruposMaximos) {
            l.cortados++;
        } else if (!padre.visto) {
            l.c.grupos_id.insert(numero32(t));
            padre.visto = true;
        }
        break;
    }
}

void fin_contacto(TLectorContactos& l)
{
    l.c.grupos_id.insert(0);
    if (l.c.id <= 0)
        return;
    if (l.contactos->size() >= kContactosMaximos) {
        l.sobrantes++;
        return;
    }
    const int32_t id = l.c.id;
    if (l.contactos->emplace(id, std::move(l.c)).second && l.sonActuales)
        for (const std::string& n : l.numeros)
            l.cache_telefonos->emplace(n, id);
}

void fin_par(TLectorContactos& l)
{
    if (!l.hay_custom)
        return;
    const wxString tipo = W(l.custom);
    std::vector<TParTextos>& p = l.pares();
    for (size_t i = l.primer_par; i < l.primer_par + l.pares_antes_custom; i++)
        p[i].second = tipo;
}

void sax_empieza_elemento(void* ctx, const xmlChar* nombre, const xmlChar* prefijo, const xmlChar* uri,
                          int nb_espacios, const xmlChar** espacios, int nb_atributos, int nb_por_defecto,
                          const xmlChar** atributos)
{
    TLectorContactos* l = lector_de(ctx);
    if (!l) {
        xmlSAX2StartElementNs(ctx, nombre, prefijo, uri, nb_espacios, espacios, nb_atributos, nb_por_defecto,
                              atributos);
        return;
    }
    // A prefix without a namespace keeps the whole "prefix:name" as the
    // element's name, which none of ours is.
    const TMarco m = marco_de(*l, prefijo && !uri ? nullptr : nombre);
    if (m.nodo == TNodo::hoja) {
        l->en_hoja = true;
        l->texto.clear();
    }
    l->pila.push_back(m);
}

void sax_acaba_elemento(void* ctx, const xmlChar* nombre, const xmlChar* prefijo, const xmlChar* uri)
{
    TLectorContactos* l = lector_de(ctx);
    if (!l) {
        xmlSAX2EndElementNs(ctx, nombre, prefijo, uri);
        return;
    }
    if (l->pila.empty())
        return;
    const TMarco m = l->pila.back();
    l->pila.pop_back();
    switch (m.nodo) {
    case TNodo::hoja:
        l->en_hoja = false;
        if (!l->pila.empty())
            fin_hoja(*l, m, l->pila.back());
        break;
    case TNodo::contacto:
        fin_contacto(*l);
        break;
    case TNodo::par:
        fin_par(*l);
        break;
    default:
        break;
    }
}

// A leaf's text is kept up to one byte past the longest bound: fin_hoja
// then knows it was longer, and a text of megabytes is never held whole.
void guarda_texto(TLectorContactos& l, const xmlChar* ch, int n)
{
    const size_t tope = kNotaContactoMaxima + 1;
    if (l.texto.size() < tope)
        l.texto.append(reinterpret_cast<const char*>(ch), std::min(static_cast<size_t>(n), tope - l.texto.size()));
}

void sax_texto(void* ctx, const xmlChar* ch, int n)
{
    TLectorContactos* l = lector_de(ctx);
    if (!l)
        xmlSAX2Characters(ctx, ch, n);
    else if (l->en_hoja && n > 0)
        guarda_texto(*l, ch, n);
}

void sax_cdata(void* ctx, const xmlChar* ch, int n)
{
    TLectorContactos* l = lector_de(ctx);
    if (!l)
        xmlSAX2CDataBlock(ctx, ch, n);
    else if (l->en_hoja && n > 0)
        guarda_texto(*l, ch, n);
}

// An entity reference stays unexpanded: no text of the element's.
void sax_referencia(void* ctx, const xmlChar* nombre)
{
    if (!lector_de(ctx))
        xmlSAX2Reference(ctx, nombre);
}

void sax_comentario(void* ctx, const xmlChar* valor)
{
    if (!lector_de(ctx))
        xmlSAX2Comment(ctx, valor);
}

void sax_instruccion(void* ctx, const xmlChar* destino, const xmlChar* datos)
{
    if (!lector_de(ctx))
        xmlSAX2ProcessingInstruction(ctx, destino, datos);
}

// Parses n bytes into l; false when they are not a well-formed document.
bool lee_documento(TLectorContactos& l, const char* datos, size_t n, int extra)
{
    if (!datos || n == 0 || n > static_cast<size_t>(INT32_MAX))
        return false;
    xmlParserCtxtPtr ctxt = xmlCreateMemoryParserCtxt(datos, static_cast<int>(n));
    if (!ctxt)
        return false;
    xmlCtxtUseOptions(ctxt, kOpcionesXml | extra);
    // Only what builds the element tree is replaced; the document, its type
    // and its entities stay with libxml2's handlers.
    xmlSAXHandler* sax = ctxt->sax;
    const bool blancos_son_texto = sax->ignorableWhitespace == sax->characters;
    sax->startElementNs = sax_empieza_elemento;
    sax->endElementNs = sax_acaba_elemento;
    sax->characters = sax_texto;
    if (blancos_son_texto)
        sax->ignorableWhitespace = sax_texto;
    sax->cdataBlock = sax_cdata;
    sax->reference = sax_referencia;
    sax->comment = sax_comentario;
    sax->processingInstruction = sax_instruccion;
    l.ctxt = ctxt;
    ctxt->_private = &l;
    xmlParseDocument(ctxt);
    const bool bien = ctxt->wellFormed != 0;
    ctxt->_private = nullptr;
    l.ctxt = nullptr;
    xmlFreeDoc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
    xmlFreeParserCtxt(ctxt);
    return bien;
}

} // namespace

int TDatosContactos::cargar(bool sonActuales, const std::string* claro, bool& bien)
{
    TMapaContactos& contactos = sonActuales ? ContactosActuales : ContactosCambios;
    TMapaGrupos& grupos = sonActuales ? GruposActuales : GruposCambios;
    TLectorContactos l;
    l.sonActuales = sonActuales;
    l.contactos = &contactos;
    l.cache_telefonos = &cache_telefonos;
    // The zero bytes of a cipher block's padding are no part of the document.
    size_t n = claro ? claro->size() : 0;
    while (n > 0 && (*claro)[n - 1] == '\0')
        n--;
    bien = lee_documento(l, claro ? claro->data() : nullptr, n, XML_PARSE_COMPACT);
    OPENSSL_cleanse(l.texto.data(), l.texto.size());
    if (!bien) {
        // Nothing of a document that is not well-formed: the contact maps
        // were emptied before it was read.
        contactos.clear();
        if (sonActuales)
            cache_telefonos.clear();
        l.nodos = 0;
    } else {
        raiz_leida = (l.hay_bd ? kRaizBd : 0u) | (l.hay_puede ? kRaizPuede : 0u) |
                     (l.hay_restriccion ? kRaizRestriccion : 0u) | (l.hay_modificado ? kRaizModificado : 0u) |
                     (l.hay_eliminado ? kRaizEliminado : 0u);
        if (l.hay_bd)
            bd = W(l.bd);
        if (l.hay_puede)
            puede_cambiar = l.puede_cambiar;
        if (l.hay_restriccion)
            restriccion_grupos = l.restriccion_grupos;
        if (l.hay_modificado)
            ult_modificado_timestamp = l.ult_modificado;
        if (l.hay_eliminado)
            ult_eliminado_timestamp = l.ult_eliminado;
        if (l.con_grupos)
            cambios_con_grupos = true;
        for (TGrupo& g : l.grupos)
            grupos.emplace(g.gid, std::move(g));
        if (l.sobrantes)
            escribe_log("%s:%d el documento trae %zu contactos de mas: se guardan los primeros %zu",
                        "TPanelContactos::XMLToMap", __LINE__, l.sobrantes, kContactosMaximos);
        if (l.cortados)
            escribe_log("%s:%d %zu textos, telefonos o grupos mas largos o mas de lo posible, cortados",
                        "TPanelContactos::XMLToMap", __LINE__, l.cortados);
    }
    grupos.emplace(0, TGrupo{0, W(kGrupoTodos), 0, false});
    return l.nodos;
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
    // The cache read is the one last written.
    if (sonActuales)
        esperaEscrituras();
    // The lock's holder is the only writer of the cache: what a crash left
    // of its writes goes before the cache is read.
    if (sonActuales && !bloqueado)
        quitarRestosContactos(cuenta);
    empieza(*this, sonActuales);
    const std::string ruta = sonActuales ? ficheroCache() : nombre;
    std::string claro;
    const bool descifrado = !ruta.empty() && decryptFile(ruta, claro);
    if (sonActuales) {
        // A cache that is there but could not be read just now (no key at
        // this moment, too many open files) is not what memory now holds:
        // it must not be written over until it has been read. What is no
        // cache at all (a FIFO, a device, a folder, a file past the bound)
        // holds nothing to keep: the next list replaces it.
        struct stat st;
        cache_sin_leer = !descifrado && !ruta.empty() && stat(ruta.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                         st.st_size <= static_cast<off_t>(kFicheroContactosMaximo);
        if (cache_sin_leer)
            escribe_log("%s:%d la cache %s no se puede leer ahora: no se reescribe hasta leerla",
                        "TPanelContactos::XMLToMap", __LINE__, ruta.c_str());
    }
    bool bien = false;
    const int nodos = cargar(sonActuales, descifrado ? &claro : nullptr, bien);
    OPENSSL_cleanse(claro.data(), claro.size());
    escribe_log("%s:%d %lld segundos, nodos=%d\n", "TPanelContactos::XMLToMap", __LINE__,
                static_cast<long long>((reloj_ms() - inicio) / 1000), nodos);
    return bien;
}

bool TDatosContactos::XMLToMapBytes(bool sonActuales, const std::string& claro)
{
    raiz_leida = 0;
    empieza(*this, sonActuales);
    bool bien = false;
    cargar(sonActuales, &claro, bien);
    return bien;
}

void TDatosContactos::tomarLectura(bool sonActuales, TDatosContactos& leido)
{
    if (sonActuales) {
        esperaEscrituras();
        if (!bloqueado)
            quitarRestosContactos(cuenta);
        cache_sin_leer = false;
    }
    empieza(*this, sonActuales);
    (sonActuales ? ContactosActuales : ContactosCambios)
        .swap(sonActuales ? leido.ContactosActuales : leido.ContactosCambios);
    if (sonActuales)
        cache_telefonos.swap(leido.cache_telefonos);
    TMapaGrupos& grupos = sonActuales ? GruposActuales : GruposCambios;
    for (auto& [gid, g] : sonActuales ? leido.GruposActuales : leido.GruposCambios)
        grupos.emplace(gid, std::move(g));
    if (!sonActuales && leido.cambios_con_grupos)
        cambios_con_grupos = true;
    if (leido.raiz_leida & kRaizBd)
        bd = leido.bd;
    if (leido.raiz_leida & kRaizPuede)
        puede_cambiar = leido.puede_cambiar;
    if (leido.raiz_leida & kRaizRestriccion)
        restriccion_grupos = leido.restriccion_grupos;
    if (leido.raiz_leida & kRaizModificado)
        ult_modificado_timestamp = leido.ult_modificado_timestamp;
    if (leido.raiz_leida & kRaizEliminado)
        ult_eliminado_timestamp = leido.ult_eliminado_timestamp;
}

namespace {

// The document of these root values, contacts and groups, serialised.
std::string documento_xml(const wxString& bd, bool puede_cambiar, bool restriccion_grupos,
                          const TMapaContactos& contactos, const TMapaGrupos& grupos_actuales,
                          int64_t ult_modificado_timestamp, int64_t ult_eliminado_timestamp)
{
    xmlDoc* doc = xmlNewDoc(X("1.0"));
    xmlNode* raiz = xmlNewNode(nullptr, X("contactos"));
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
    if (aparte) {
        // A copy of memory, serialised and stored on the writer's thread.
        escritor.Reescribe(ruta, [bd = bd, puede = puede_cambiar, restriccion = restriccion_grupos,
                                  contactos = ContactosActuales, grupos = GruposActuales,
                                  modificado = ult_modificado_timestamp, eliminado = ult_eliminado_timestamp] {
            return documento_xml(bd, puede, restriccion, contactos, grupos, modificado, eliminado);
        });
        return true;
    }
    escritor.Espera();
    const bool bien = reescribirCache(ruta, [this] { return documentoXML(); });
    escribe_log("%s:%d %lld segundos\n", "TPanelContactos::MapToXML", __LINE__,
                static_cast<long long>((reloj_ms() - inicio) / 1000));
    return bien;
}

bool reescribirCache(const std::string& ruta, const std::function<std::string()>& documento)
{
    std::string claro = documento();
    const bool bien = writeFileEncrypt(ruta, claro);
    OPENSSL_cleanse(claro.data(), claro.size());
    return bien;
}

// ---- In-place edits ----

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

void TDatosContactos::cierraLote()
{
    if (lote > 0 && --lote == 0 && !pendientes.empty()) {
        escritor.Pon(ficheroCache(), std::move(pendientes));
        pendientes.clear();
    }
}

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
    ediciones.push_back({metodo, std::move(edita)});
    return editarCache(ficheroCache(), ediciones);
}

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
                xmlNodeSetContent(k, X(escaparXML(grupo.gnombre).c_str()));
                return true;
            }
        hijo(g, "gnombre", grupo.gnombre);
        return true;
    });
}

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
                quita(g);
                return true;
            }
        }
        return false;
    });
}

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
