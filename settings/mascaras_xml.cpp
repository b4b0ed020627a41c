// The reader of the masks replies, apart from the requests and the dialog so
// that the fuzz target takes it alone.
#include "settings/mascaras.h"

#include "base/xml.h"

namespace {

// Takes ownership of doc and frees it. A null doc gives false with the list emptied; a root
// without masks gives true with an empty list, so callers can tell a bad reply from an empty one.
bool recorre(xmlDoc* doc, std::vector<TElementoMascaras>& elementos)
{
    elementos.clear();
    if (!doc)
        return false;
    const xmlNode* raiz = xmlDocGetRootElement(doc);
    for (const xmlNode* h = raiz ? raiz->children : nullptr; h; h = h->next) {
        TElementoMascaras e;
        if (xml_es(h, "mascara")) {
            for (const xmlNode* c = h->children; c; c = c->next) {
                // Each match overwrites the one before, and a child that is absent leaves its
                // string empty.
                if (xml_es(c, "telefono"))
                    e.telefono = xml_texto(c);
                else if (xml_es(c, "etiqueta"))
                    e.etiqueta = xml_texto(c);
            }
        } else if (xml_es(h, "actual")) {
            e.actual = true;
            e.telefono = xml_texto(h);
        } else {
            // Other nodes, such as the white space between elements, add nothing to the list.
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
    return recorre(xml_lee_fichero(ruta), elementos);
}

bool mascaras_lee_memoria(const char* datos, size_t n, std::vector<TElementoMascaras>& elementos)
{
    return recorre(xml_lee_memoria(datos, n, "mascaras.xml"), elementos);
}

bool mascaras_xml_correcto(const std::string& ruta)
{
    xmlDoc* doc = xml_lee_fichero(ruta);
    // xmlFreeDoc accepts null, so a failed parse needs no branch of its own.
    xmlFreeDoc(doc);
    return doc != nullptr;
}

std::string mascaras_entrada(const std::string& telefono, const std::string& etiqueta)
{
    return etiqueta.empty() ? telefono : telefono + " - " + etiqueta;
}
