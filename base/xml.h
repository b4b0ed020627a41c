// How every XML document from outside is read: never from the network,
// without substituting entities, and with parse errors left to the caller to
// report instead of libxml2 printing them. Texts are taken without expanding
// entity references, so that a small document cannot grow without bound.
#pragma once
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstddef>
#include <string>

constexpr int kOpcionesXml = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// Parses n bytes; null when they are not a well-formed document (or more
// than libxml2 takes at once). The caller frees the document.
// extra: options added to kOpcionesXml (XML_PARSE_COMPACT for a tree that is
// only read).
xmlDoc* xml_lee_memoria(const char* datos, size_t n, const char* url = nullptr, int extra = 0);
// The same for a stored reply: a regular file of at most kHttpCuerpoMaximo
// bytes, read without blocking; anything else is null, logged.
xmlDoc* xml_lee_fichero(const std::string& ruta);

// Whether n is an element of that name.
bool xml_es(const xmlNode* n, const char* nombre);
// The element's whole text, its sub-elements' included, in UTF-8.
std::string xml_texto(const xmlNode* n);
