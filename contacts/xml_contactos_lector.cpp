// The contacts document's reader: one bounded pass over the parser's
// events into the panel's collections.
#include "contacts/xml_contactos.h"

#include "base/log.h"
#include "base/reloj.h"
#include "base/xml.h"
#include "contacts/datos_contactos.h"
#include "contacts/ficheros_contactos.h"
#include "contacts/xml_contactos_interno.h"

#include <libxml/SAX2.h>
#include <libxml/parserInternals.h>
#include <openssl/crypto.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

using namespace documento_contactos;

namespace {

// The root values a document carried (TDatosContactos::raiz_leida).
constexpr unsigned kRaizBd = 1, kRaizPuede = 2, kRaizRestriccion = 4, kRaizModificado = 8, kRaizEliminado = 16;

wxString W(const std::string& s)
{
    return wxString::FromUTF8(s.data(), s.size());
}

} // namespace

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
