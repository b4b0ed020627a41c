#include "base/xml.h"

#include "base/cliente_http.h"
#include "base/log.h"
#include "platform/lectura.h"

#include <libxml/globals.h>
#include <libxml/xmlerror.h>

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

// A fatal error of the document's own grammar: it is not well formed. Errors
// of the encoding switch are left to the parser, which goes on using its
// input buffer after them: stopping there frees that buffer under it (a
// document that starts as UCS-4 and does not convert crashed).
void para_al_error(void* contexto, xmlErrorPtr e)
{
    if (!e || e->level != XML_ERR_FATAL || e->domain != XML_FROM_PARSER)
        return;
    switch (e->code) {
    case XML_ERR_INTERNAL_ERROR:
    case XML_ERR_UNKNOWN_ENCODING:
    case XML_ERR_UNSUPPORTED_ENCODING:
    case XML_ERR_INVALID_ENCODING:
        return;
    default:
        xmlStopParser(static_cast<xmlParserCtxtPtr>(contexto));
    }
}

// Parses with a context that stops at the first fatal error: the document
// is refused then anyway, and going on costs time that grows with the square of
// some inputs (a long comment of dashes: minutes for 512 KiB). The error
// handler is the thread's own, put back afterwards.
template <class TLee>
xmlDoc* lee_parando(TLee lee)
{
    xmlParserCtxtPtr c = xmlNewParserCtxt();
    if (!c)
        return nullptr;
    const xmlStructuredErrorFunc antes = xmlStructuredError;
    void* const antes_contexto = xmlStructuredErrorContext;
    xmlSetStructuredErrorFunc(c, para_al_error);
    xmlDoc* doc = lee(c);
    xmlSetStructuredErrorFunc(antes_contexto, antes);
    if (doc && !c->wellFormed) {
        xmlFreeDoc(doc);
        doc = nullptr;
    }
    xmlFreeParserCtxt(c);
    return doc;
}

} // namespace

xmlDoc* xml_lee_memoria(const char* datos, size_t n, const char* url, int extra)
{
    if (n > static_cast<size_t>(INT32_MAX))
        return nullptr;
    return lee_parando([&](xmlParserCtxtPtr c) {
        return xmlCtxtReadMemory(c, datos, static_cast<int>(n), url, nullptr, kOpcionesXml | extra);
    });
}

xmlDoc* xml_lee_fichero(const std::string& ruta)
{
    // The files read are the web service's replies: never more than one.
    std::string bytes, motivo;
    const TLectura l = lee_acotado(ruta, kHttpCuerpoMaximo, bytes, motivo);
    if (l != TLectura::Bien) {
        escribe_log("\n[XML] no se puede leer %s: %s (%d)", ruta.c_str(),
                    l == TLectura::NoExiste ? "no existe" : motivo.c_str(), __LINE__);
        return nullptr;
    }
    return xml_lee_memoria(bytes.data(), bytes.size(), ruta.c_str());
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
