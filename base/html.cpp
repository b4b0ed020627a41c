/*
 * Escapes text for HTML, byte by byte.
 */
#include "base/html.h"

std::string html_escapa(const std::string& texto) {
    std::string salida;
    salida.reserve(texto.size());
    // Output is never rescanned, so an added entity's ampersand is not escaped again.
    for (char c : texto) {
        switch (c) {
        case '&': salida += "&amp;"; break;
        case '<': salida += "&lt;"; break;
        case '>': salida += "&gt;"; break;
        case '"': salida += "&quot;"; break;
        default: salida += c;
        }
    }
    return salida;
}
