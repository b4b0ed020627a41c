// Narrow text from the stack, the account tables or a device list shown in
// the window: UTF-8 when the bytes are valid UTF-8, else Latin-1, so that a
// peer's display name in an old 8-bit encoding still shows instead of an
// empty text.
#pragma once
#include <cstddef>
#include <wx/string.h>

// A null text gives the empty text.
wxString texto_a_wx(const char* texto);
// At most n bytes of texto, ending early at a zero byte (a fixed buffer that
// may be full).
wxString texto_a_wx(const char* texto, size_t n);
