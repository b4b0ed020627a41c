// Digest authentication of REGISTER: what each user's last challenge gave,
// rows 0 to 3 as in the registration state, and the digest itself (MD5).
#pragma once

#include "sip/funciones_sip.h"

extern char realm[MAX_USUARIOS + 1][128];
extern char nonce[MAX_USUARIOS + 1][128];
// This phone's client nonce, made once and kept until the user's state is cleared.
extern char cnonce[MAX_USUARIOS + 1][32];
// Nonce count, incremented before each use.
extern int nc[MAX_USUARIOS + 1];
// Challenges in a row answered at once since the schedule's last REGISTER
// of the user; 0 when that REGISTER has had none.
extern int retos_contestados[MAX_USUARIOS + 1];

// Clears every row.
void fs_limpia_estado_digest();
// Clears row n (0 to 3): realm, nonce, cnonce, nc and the challenge mark.
void fs_limpia_digest_usuario(int n);

// The user's client nonce (n 0 to 3), made now when empty: eight lowercase
// hexadecimal digits from the TLS library's generator.
const char* fs_dame_cnonce(int n);

// Writes the 32 lowercase hexadecimal digits of a 16-byte digest and a zero.
void fs_md5_a_hex(const unsigned char digest[16], char texto[33]);

// The RFC 2617 response digest (32 hexadecimal digits) in a static buffer
// cleared at each call; "" when a required input is empty. "md5-sess" is
// matched case-sensitively; qop "auth-int" hashes the first 32 characters of
// h_entidad into HA2.
const char* fs_calcula_digest(const char* algoritmo, const char* usuario, const char* realm, const char* password,
                              const char* nonce, const char* nc, const char* cnonce, const char* qop,
                              const char* metodo, const char* uri, const char* h_entidad);

// Answers the 401 to REGISTER just parsed by sending the REGISTER again with
// the challenge's values: 0. When the REGISTER it answers was itself the
// answer to a challenge, only a challenge whose nonce went stale
// ("stale=true") or that names another realm is answered, at most three in
// a row (then the values wait for the schedule's next REGISTER); any other
// refuses the password: logged for the status bar ("! REGISTER: 401 ...,
// clave incorrecta"), -401.
int fs_procesa_401();
