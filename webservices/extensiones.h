// The account's display name ("apinombrevoip", plain text) and the
// extensions of its PBX ("apiextensiones", XML): requests and readers.
#pragma once
#include "base/cliente_http.h"

#include <string>
#include <vector>
#include <wx/string.h>

constexpr size_t kNombreVoipMaximo = 511;
constexpr size_t kExtensionNumeroMaximo = 4;
constexpr size_t kExtensionEtiquetaMaxima = 511;
// The extensions of one office kept from a reply: a hosted PBX has far fewer,
// and the chooser's list costs the window more with every entry it holds.
constexpr size_t kExtensionesMaximas = 200;

THttpPeticion nombre_voip_peticion(const std::string& usuario, const std::string& password);
THttpPeticion extensiones_peticion(const std::string& usuario, const std::string& password);

// The name in a reply: its first line (at most kNombreVoipMaximo bytes),
// trailing white space cut. Empty: the reply names nobody.
std::string nombre_voip_de_texto(const std::string& contenido);
// The same from the reply file; false when it cannot be read.
bool nombre_voip_lee_fichero(const std::string& ruta, std::string& nombre);

struct TExtensionWeb {
    std::string numero;   // at most 4 bytes, never empty
    std::string etiqueta; // at most 511 bytes
};
// The "extension" children of the reply's root in order, those without a
// number left out, the first kExtensionesMaximas of them; a longer number or
// label is cut, and what was left out or cut is logged. False when it is not XML.
bool extensiones_lee_fichero(const std::string& ruta, std::vector<TExtensionWeb>& extensiones);
bool extensiones_lee_memoria(const char* datos, size_t n, std::vector<TExtensionWeb>& extensiones);
