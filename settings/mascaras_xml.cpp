// The reader of the masks replies, apart from the requests and the dialog so
// that the fuzz target takes it alone.
#include "settings/mascaras.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace {

// Never the network, and parse errors are ours to report, not libxml2's to print.
constexpr int kOpcionesXml = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

bool es(const xmlNode* n, const char* nombre)
{
    return n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, reinterpret_cast<const xmlChar*>(nombre)) == 0;
}

// The element's whole text. Entity references are not followed: entities are
// not substituted while parsing, and expanding them here would let a small
// reply grow without bound.
void texto_de(const xmlNode* n, std::string& r)
{
    for (const xmlNode* h = n->children; h; h = h->next) {
        if ((h->type == XML_TEXT_NODE || h->type == XML_CDATA_SECTION_NODE) && h->content)
            r += reinterpret_cast<const char*>(h->content);
        else if (h->type == XML_ELEMENT_NODE)
            texto_de(h, r);
    }
}

std::string texto(const xmlNode* n)
{
    std::string r;
    texto_de(n, r);
    return r;
}

bool recorre(xmlDoc* doc, std::vector<TElementoMascaras>& elementos)
{
    elementos.clear();
    if (!doc)
        return false;
    const xmlNode* raiz = xmlDocGetRootElement(doc);
    for (const xmlNode* h = raiz ? raiz->children : nullptr; h; h = h->next) {
        TElementoMascaras e;
        if (es(h, "mascara")) {
            for (const xmlNode* c = h->children; c; c = c->next) {
                if (es(c, "telefono"))
                    e.telefono = texto(c);
                else if (es(c, "etiqueta"))
                    e.etiqueta = texto(c);
            }
        } else if (es(h, "actual")) {
            e.actual = true;
            e.telefono = texto(h);
        } else {
            continue;
        }
        elementos.push_back(std::move(e));
    }
    xmlFreeDoc(doc);
    return true;
}

} // namespace

bool mascaras_lee_fichero(const std::string& ruta, std::vector<TElementoMascaras>& elementos)
{
    return recorre(xmlReadFile(ruta.c_str(), nullptr, kOpcionesXml), elementos);
}

bool mascaras_lee_memoria(const char* datos, size_t n, std::vector<TElementoMascaras>& elementos)
{
    if (n > static_cast<size_t>(INT32_MAX)) {
        elementos.clear();
        return false;
    }
    return recorre(xmlReadMemory(datos, static_cast<int>(n), "mascaras.xml", nullptr, kOpcionesXml), elementos);
}

bool mascaras_xml_correcto(const std::string& ruta)
{
    xmlDoc* doc = xmlReadFile(ruta.c_str(), nullptr, kOpcionesXml);
    xmlFreeDoc(doc);
    return doc != nullptr;
}

std::string mascaras_entrada(const std::string& telefono, const std::string& etiqueta)
{
    return etiqueta.empty() ? telefono : telefono + " - " + etiqueta;
}
