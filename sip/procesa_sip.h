// The receive dispatcher: has each message parsed, answers by itself what
// needs no call logic, handles the replies to REGISTER and finds the call
// slot of everything else through the Call-ID map.
#pragma once

#include <cstddef>

// A REGISTER was accepted; the user is in nuser of slot 0.
constexpr int SIP_REGISTRADO_BIEN = 32;
// As 32, and the server asks for the remote support log.
constexpr int SIP_REGISTRADO_BIEN_MANDA_PRINTF = 33;

constexpr int MAX_MAPA_CALLID = 20;

// Handles one received message of longitud bytes. Returns the event code
// with its slot in rio (0 for a new INVITE, a server order or a registration
// reply), 32 or 33, minus the status of a refused REGISTER (-401 for a
// refused password: a challenge to the answer of one), 0 when nothing
// is left for the caller, or -1 for a message refused or not fitting its slot.
int fs_procesa_mensaje(int* rio, const char* texto, int longitud);

// The reply to the last order (a NOTIFY "Orden=") that the service refused,
// as "<status> <reason>" into texto (tam bytes), then forgotten: each refusal
// is told once. Empty when there is none.
void fs_toma_orden_rechazada(char* texto, size_t tam);

// The Call-ID map. A Call-ID matches an entry when both are equal, a
// Call-ID longer than 127 characters by its first 127; an empty one matches
// nothing.
// 1 with the slot in rio when callid is mapped, else 0 with rio 0.
int fs_ver_rios(const char* callid, int* rio);
// Maps callid to slot rio (1 to 10): 1; -1 for a bad slot or an empty
// Call-ID; -2 when the map is full.
int fs_mapea_callid(const char* callid, int rio);
// 1 after removing callid's entry, -1 when there is none.
int fs_desmapea_callid(const char* callid);
// Empties the map.
void fs_limpia_mapa_callid();
// Keeps only the entries of slots that are not free and still hold that
// Call-ID; every start of the stack does this, so that calls outlive a
// new sign-in after a lost connection.
void fs_limpia_mapa_callid_libres();

struct rio;

// The caller of the INVITE just parsed into s: ani, user (and nuser when 0),
// quien and privado. 1; -1 when From or To could not be read (the URI reader
// has answered 400).
int fs_lee_llamante(rio& s);

// Copies the caller and the dialog of the INVITE just parsed into slot rio
// (1 to 10), maps its Call-ID and takes the next RTP port. 1; -1 for a bad
// slot, or when From or To could not be read (the URI reader has answered 400).
int fs_procesa_invite(int rio);
