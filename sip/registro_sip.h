// Registration of each user with the SIP server: rows 1 to 3 are the
// configured users, row 0 takes what belongs to none of them. A registration
// is valid for an hour and renewed 600 s before it ends; an unanswered
// REGISTER is repeated every 10 s, a refused refresh after a back-off.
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

// Seconds from a refused refresh of the user to its next REGISTER: 10 after
// a 200, doubled at each refusal in a row up to 300; 0 while the user has not
// been registered since the sign-in, when a refusal ends the schedule.
extern int espera_reintento[MAX_USUARIOS + 1];
constexpr int REINTENTO_REGISTRO_INICIAL = 10;
constexpr int REINTENTO_REGISTRO_MAXIMO = 300;

// Clears every row.
void fs_limpia_estado_registro();
// Forgets row n's REGISTER dialog and digest state (not its schedule): the
// next REGISTER starts a new Call-ID, From tag and CSeq, without Authorization.
void fs_limpia_registro_usuario(int n);

// Builds and sends one REGISTER for user n (1 to 3) asking for expires
// seconds; a token of 64 to 200 characters asks for "Expires: 0" with the
// device token and do-not-disturb value in an "Event:" line. The user is due
// again in 10 s. zEnviar's result (0, or -19), or -1 with a log for a user
// out of range or not configured, or a REGISTER that does not fit.
int fs_manda_register(int n, int expires, const char* token, int nomolestar);
// Registers user n (1 to 3; 0: every configured user): 1 when nothing was
// sent for an unconfigured user, else fs_manda_register's result (for 0: 1 or
// the last negative one). -1 with a log for n outside 0 to 3.
int fs_registra(int n);
// Unregisters every configured user (expiry 0): 1, or the last negative result.
int fs_desregistra();
// After a lost connection or at a new sign-in: forgets every user's dialog
// and digest state, moves each scheduled user to 5 s from now (an
// unscheduled one stays so) and ends every registration.
void fs_reinicia_registro();

// User n's REGISTER was refused with minus evento (4xx or 5xx): the user is
// no longer registered. A refusal of a registered user's refresh, other than
// of its password (-401), is tried again after espera_reintento, which
// doubles; any other refusal ends the schedule until the next sign-in. The
// seconds until the next REGISTER, or 0 when none is scheduled.
int fs_registro_rechazado(int n, int evento);

// The schedule of user n (0 for n outside 1 to 3), for the main window.
int64_t fs_dame_proximo_registro(int n);
int64_t fs_dame_registro_hasta(int n);
