#include "base/texto_wx.h"

#include <wx/strconv.h>

#include <cstring>

namespace {

// Well-formed UTF-8 as Unicode defines it: no overlong forms, no encoded
// surrogates, nothing past U+10FFFF. The toolkit's decoder lets surrogates
// through, and a text holding one cannot be turned back into UTF-8.
bool utf8_valido(const unsigned char* s, size_t n)
{
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        size_t largo;
        unsigned char min = 0x80, max = 0xBF; // range of the second byte
        if (c < 0x80) {
            i++;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            largo = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            largo = 3;
            if (c == 0xE0)
                min = 0xA0;
            else if (c == 0xED)
                max = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            largo = 4;
            if (c == 0xF0)
                min = 0x90;
            else if (c == 0xF4)
                max = 0x8F;
        } else {
            return false;
        }
        if (n - i < largo || s[i + 1] < min || s[i + 1] > max)
            return false;
        for (size_t k = 2; k < largo; k++)
            if (s[i + k] < 0x80 || s[i + k] > 0xBF)
                return false;
        i += largo;
    }
    return true;
}

} // namespace

wxString texto_a_wx(const char* texto)
{
    return texto ? texto_a_wx(texto, strlen(texto)) : wxString();
}

wxString texto_a_wx(const char* texto, size_t n)
{
    if (!texto)
        return wxString();
    n = strnlen(texto, n);
    if (n == 0)
        return wxString();
    if (utf8_valido(reinterpret_cast<const unsigned char*>(texto), n))
        return wxString::FromUTF8(texto, n);
    // Latin-1 decodes every byte.
    return wxString(texto, wxConvISO8859_1, n);
}
