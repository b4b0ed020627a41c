#include "sip/peticiones_sip.h"

#include "base/log.h"
#include "sip/funciones_sip.h"
#include "sip/rio.h"
#include "sip/transporte_tls.h"

#include <cstdio>
#include <cstring>

static_assert(sizeof(rio::ultima_peticion) == TAM_ENVIO, "a stored message is never cut");

void fs_guarda_peticion(int r)
{
    if (r < 1 || r > MAX_RIOS) {
        escribe_log("Rios %d out of bounds (%d)", r, __LINE__);
        return;
    }
    snprintf(rios[r].ultima_peticion, sizeof rios[r].ultima_peticion, "%s", envio);
}

int fs_reenvia(int r)
{
    if (r < 1 || r > MAX_RIOS) {
        escribe_log("ERROR: Rios %d out of bounds (%d)", r, __LINE__);
        return -1;
    }
    const char* texto = rios[r].ultima_peticion;
    // A slot refused before any answer has nothing stored; an empty write
    // would count as a lost connection.
    if (!texto[0])
        return 0;
    const size_t primera = strcspn(texto, "\r\n");
    if (primera < 130 && strlen(texto) > 10)
        escribe_log(" RENVIO --> %.*s", static_cast<int>(primera), texto);
    return zEnviar(texto);
}
