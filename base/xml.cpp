#include "base/xml.h"

#include <cstdint>

namespace {

void texto_de(const xmlNode* n, std::string& r)
{
    for (const xmlNode* h = n->children; h; h = h->next) {
        if ((h->type == XML_TEXT_NODE || h->type == XML_CDATA_SECTION_NODE) && h->content)
            r += reinterpret_cast<const char*>(h->content);
        else if (h->type == XML_ELEMENT_NODE)
            texto_de(h, r);
    }
}

} // namespace

xmlDoc* xml_lee_memoria(const char* datos, size_t n, const char* url, int extra)
{
    if (n > static_cast<size_t>(INT32_MAX))
        return nullptr;
    return xmlReadMemory(datos, static_cast<int>(n), url, nullptr, kOpcionesXml | extra);
}

xmlDoc* xml_lee_fichero(const std::string& ruta)
{
    return xmlReadFile(ruta.c_str(), nullptr, kOpcionesXml);
}

bool xml_es(const xmlNode* n, const char* nombre)
{
    return n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, reinterpret_cast<const xmlChar*>(nombre)) == 0;
}

std::string xml_texto(const xmlNode* n)
{
    std::string r;
    texto_de(n, r);
    return r;
}
