#include "sip/digest_sip.h"

#include "base/log.h"
#include "sip/parser_sip.h"

#include <cstring>

char realm[MAX_USUARIOS + 1][128];
char nonce[MAX_USUARIOS + 1][128];
char cnonce[MAX_USUARIOS + 1][32];
int nc[MAX_USUARIOS + 1];

void fs_limpia_estado_digest()
{
    memset(realm, 0, sizeof realm);
    memset(nonce, 0, sizeof nonce);
    memset(cnonce, 0, sizeof cnonce);
    memset(nc, 0, sizeof nc);
}

void fs_procesa_401()
{
    // The challenge is not answered yet; the registration schedule tries again.
    escribe_log("\nfs_procesa_401: %d %s sin respuesta (%d)", parseando.codigo, parseando.primera_linea, __LINE__);
}
