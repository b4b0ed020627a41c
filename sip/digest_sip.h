// Digest authentication of REGISTER: what each user's last challenge gave,
// rows 0 to 3 as in the registration state.
#pragma once

#include "sip/funciones_sip.h"

extern char realm[MAX_USUARIOS + 1][128];
extern char nonce[MAX_USUARIOS + 1][128];
// This phone's client nonce, made once and kept until the user's state is cleared.
extern char cnonce[MAX_USUARIOS + 1][32];
// Nonce count, incremented before each use.
extern int nc[MAX_USUARIOS + 1];

// Clears every row.
void fs_limpia_estado_digest();

// Answers the 401 just parsed by sending the REGISTER again.
void fs_procesa_401();
