// Writes one SIP message into the send buffer envio, line by line, each line
// ended by crlf. A message that does not fit is never sent cut.
#pragma once
#include <cstddef>

#include "base/log.h"

class TEscritorSip {
public:
    // Clears envio.
    TEscritorSip();
    // Appends one line and its line end; a line that does not fit empties
    // envio and marks the message.
    void Linea(const char* formato, ...) PRALIX_PRINTF(2, 3);
    // The whole message so far fits in envio.
    bool Cabe() const { return cabe; }
    size_t Largo() const { return largo; }
    // Sends envio with zEnviar: its result, or -1 (logged with que) when the
    // message did not fit.
    int Envia(const char* que);

private:
    size_t largo = 0;
    bool cabe = true;
};
