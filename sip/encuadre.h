// Framing of the SIP messages that arrive back to back on the connection:
// the bytes still waiting and the bytes just read in, at most one message out.
// Pure: no connection, no log.
#pragma once
#include <cstddef>
#include <string>

// Waiting bytes beyond this mean a broken stream: the connection is dropped.
constexpr size_t MAX_ESPERA_SIP = 64 * 1024;
// A complete message this short is held until more bytes follow it.
constexpr size_t MINIMO_MENSAJE_SIP = 100;

struct TEncuadre {
    // Length of the message delivered (1 or more), 0 when there is nothing to
    // deliver, or ERROR_Z_DESCONEXION when the stream cannot be framed. A
    // length of tam or more comes with an empty buffer: too long to deliver.
    int resultado = 0;
    // The keep-alive token the read was, else null.
    const char* vivo = nullptr;
};

// espera: the waiting bytes, updated. leidos/n: the bytes of one read (n may
// be 0). buffer/tam: the caller's buffer; a delivered message goes there
// zero-terminated.
TEncuadre zEncuadrar(std::string& espera, const char* leidos, size_t n, char* buffer, size_t tam);
