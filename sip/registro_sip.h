// Registration state of each user: rows 1 to 3 are the configured users,
// row 0 takes what belongs to none of them.
#pragma once
#include <cstdint>

#include "sip/funciones_sip.h"

// When the user's next REGISTER is due; 0 = not scheduled. Seconds.
extern int64_t proximo_registro[MAX_USUARIOS + 1];
// End of the accepted registration; 0 = not registered. Seconds.
extern int64_t registro_hasta[MAX_USUARIOS + 1];
// Call-ID, To and From of the user's REGISTERs, made on first use.
extern char callid_registro[MAX_USUARIOS + 1][256];
extern char to_registro[MAX_USUARIOS + 1][256];
extern char from_registro[MAX_USUARIOS + 1][256];
// CSeq number of the last REGISTER; 0 = not yet drawn.
extern int cseq_registro[MAX_USUARIOS + 1];

// Clears every row.
void fs_limpia_estado_registro();
