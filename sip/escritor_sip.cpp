/*
 * Pieces are appended at largo and the buffer stays zero-terminated; the first one that does not
 * fit empties it, later ones are ignored, and Envia then refuses to send.
 */
#include "sip/escritor_sip.h"

#include "sip/funciones_sip.h"
#include "sip/transporte_tls.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

TEscritorSip::TEscritorSip() : TEscritorSip(envio, sizeof envio) {}

TEscritorSip::TEscritorSip(char* destino_, size_t tam_) : destino(destino_), tam(tam_)
{
    memset(destino, 0, tam);
}

void TEscritorSip::NoCabe()
{
    // Nothing of a message that does not fit is kept, nor stored.
    memset(destino, 0, tam);
    largo = 0;
    // Nothing sets this back to true, so the next message needs a new writer.
    cabe = false;
}

void TEscritorSip::Linea(const char* formato, ...)
{
    if (!cabe)
        return;
    const size_t libre = tam - largo;
    va_list args;
    va_start(args, formato);
    const int n = vsnprintf(destino + largo, libre, formato, args);
    va_end(args);
    const size_t fin = strlen(crlf);
    // n leaves out the terminating zero, hence >=: with 10 bytes free and a 2-byte line end, 7
    // characters fit and 8 do not.
    if (n < 0 || static_cast<size_t>(n) + fin >= libre) {
        NoCabe();
        return;
    }
    memcpy(destino + largo + n, crlf, fin + 1);
    largo += static_cast<size_t>(n) + fin;
}

void TEscritorSip::Texto(const char* texto)
{
    if (!cabe)
        return;
    const size_t n = strlen(texto);
    if (n >= tam - largo) {
        NoCabe();
        return;
    }
    // The zero copied here is not counted in largo, so the next append overwrites it.
    memcpy(destino + largo, texto, n + 1);
    largo += n;
}

int TEscritorSip::Envia(const char* que)
{
    if (!cabe) {
        escribe_log("ERROR: %s no cabe en %zu bytes, no se manda (%d)", que, tam, __LINE__);
        return -1;
    }
    return zEnviar(destino);
}
