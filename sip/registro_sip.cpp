#include "sip/registro_sip.h"

#include <cstring>

int64_t proximo_registro[MAX_USUARIOS + 1];
int64_t registro_hasta[MAX_USUARIOS + 1];
char callid_registro[MAX_USUARIOS + 1][256];
char to_registro[MAX_USUARIOS + 1][256];
char from_registro[MAX_USUARIOS + 1][256];
int cseq_registro[MAX_USUARIOS + 1];

void fs_limpia_estado_registro()
{
    memset(proximo_registro, 0, sizeof proximo_registro);
    memset(registro_hasta, 0, sizeof registro_hasta);
    memset(callid_registro, 0, sizeof callid_registro);
    memset(to_registro, 0, sizeof to_registro);
    memset(from_registro, 0, sizeof from_registro);
    memset(cseq_registro, 0, sizeof cseq_registro);
}
