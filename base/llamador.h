// Who dials a number on request: the main window. It lives here so that the
// dial-request listener reaches it without depending on the main window.
#pragma once

class ILlamador {
public:
    virtual ~ILlamador() = default;
    // numero is the text as received, zero-terminated and not empty.
    virtual void Llamar(const char* numero) = 0;
};
