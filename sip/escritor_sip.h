// Writes one SIP message into the send buffer envio, line by line, each line
// ended by crlf. A message that does not fit is never sent cut.
#pragma once
#include <cstddef>

#include "base/log.h"

class TEscritorSip {
public:
    // Clears envio.
    TEscritorSip();
    // Clears and writes destino (tam bytes) instead, e.g. a message body.
    TEscritorSip(char* destino, size_t tam);
    // Appends one line and its line end; a line that does not fit empties
    // the buffer and marks the message.
    void Linea(const char* formato, ...) PRALIX_PRINTF(2, 3);
    // Appends texto as it stands (a body whose lines already end in crlf).
    void Texto(const char* texto);
    // The whole message so far fits in the buffer.
    bool Cabe() const { return cabe; }
    size_t Largo() const { return largo; }
    // Sends the buffer with zEnviar: its result, or -1 (logged with que) when
    // the message did not fit.
    int Envia(const char* que);

private:
    void NoCabe();

    char* destino;
    size_t tam;
    size_t largo = 0;
    bool cabe = true;
};
