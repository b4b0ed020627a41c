// What the contacts document's writer, reader and cache edits share: the
// library's view of a text, numbers read as far as the text has digits, a
// child element with its text, the ten texts of a contact by element name,
// and the document saved indented as UTF-8.
#pragma once
#include "contacts/contacto.h"

#include <libxml/tree.h>
#include <wx/string.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace documento_contactos {

inline const xmlChar* X(const char* s)
{
    return reinterpret_cast<const xmlChar*>(s);
}

// A decimal number as far as the text has digits (leading blanks and a sign
// allowed); 0 when it does not begin with one.
inline long long numero(const std::string& s)
{
    errno = 0;
    long long v = strtoll(s.c_str(), nullptr, 10);
    return errno == ERANGE ? 0 : v;
}

// An id or gid; one that does not fit 32 bits counts as none (0).
inline int32_t numero32(const std::string& s)
{
    const long long v = numero(s);
    return v < INT32_MIN || v > INT32_MAX ? 0 : static_cast<int32_t>(v);
}

// A child of padre with that text, escaped (escaparXML) or as it is.
void hijo(xmlNode* padre, const char* nombre, const wxString& texto);
void hijo(xmlNode* padre, const char* nombre, const char* texto);
void hijo_numero(xmlNode* padre, const char* nombre, long long v);

// The ten texts of a contact, by element name.
struct TCampoTexto {
    const char* nombre;
    wxString TContacto::*campo;
};
inline const TCampoTexto kTextos[] = {
    {"nombre", &TContacto::nombre},       {"apellidos", &TContacto::apellidos},
    {"domicilio", &TContacto::domicilio}, {"poblacion", &TContacto::poblacion},
    {"cp", &TContacto::cp},               {"provincia", &TContacto::provincia},
    {"pais", &TContacto::pais},           {"organizacion", &TContacto::organizacion},
    {"puesto", &TContacto::puesto},       {"nota", &TContacto::nota},
};

// The document indented, as "UTF-8"; the library's copy is wiped.
std::string serializa(xmlDoc* doc);

} // namespace documento_contactos
