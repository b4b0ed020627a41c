#include "sip/escritor_sip.h"

#include "sip/funciones_sip.h"
#include "sip/transporte_tls.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

TEscritorSip::TEscritorSip()
{
    memset(envio, 0, sizeof envio);
}

void TEscritorSip::Linea(const char* formato, ...)
{
    if (!cabe)
        return;
    const size_t libre = sizeof envio - largo;
    va_list args;
    va_start(args, formato);
    const int n = vsnprintf(envio + largo, libre, formato, args);
    va_end(args);
    const size_t fin = strlen(crlf);
    if (n < 0 || static_cast<size_t>(n) + fin >= libre) {
        // Nothing of a message that does not fit is kept, nor stored.
        memset(envio, 0, sizeof envio);
        largo = 0;
        cabe = false;
        return;
    }
    memcpy(envio + largo + n, crlf, fin + 1);
    largo += static_cast<size_t>(n) + fin;
}

int TEscritorSip::Envia(const char* que)
{
    if (!cabe) {
        escribe_log("ERROR: %s no cabe en %zu bytes, no se manda (%d)", que, sizeof envio, __LINE__);
        return -1;
    }
    return zEnviar(envio);
}
