// Requests sent in a call's dialog, the server orders, and the slot's copy
// of its last message for retransmission.
#pragma once

class TEscritorSip;
struct rio;

// Flags of fs_manda_invite.
constexpr int INVITE_REINVITE = 1; // in the slot's existing dialog
constexpr int INVITE_HOLD = 2;     // offers "a=sendonly"

// INVITE with the SDP offer for slot rio (1 to 10) of user n (1 to 3; read
// only for a new call). 1, also when the send fails; -3 when the Call-ID
// map is full; -1 for a bad slot or user, or a message too long (nothing
// sent in either case).
int fs_manda_invite(int rio, int n, int flags);
// CANCEL of the slot's INVITE; stored for retransmission before it is sent.
// zEnviar's result, or -1 when nothing was sent.
int fs_manda_cancel(int rio);
// BYE of the slot's dialog, by the call's direction: abierto 1 or 11 a
// placed call, 2 or 12 a received one; any other slot sends nothing (-1).
// Stored for retransmission before it is sent.
int fs_manda_bye(int rio);
// PRACK of the reliable provisional response just parsed; only a response
// with an "RSeq:" line is acknowledged (else 0, nothing sent).
int fs_manda_prack(int rio);
// The order NOTIFY for user n (1 to 3): "Event: Orden= <orden> mac=...",
// a new dialog each time. 1, or -1 for a bad user or a message too long.
int fs_manda_orden(int n, const char* orden);

// The slot's stored Via lines, in order, into message m.
void fs_lineas_via(TEscritorSip& m, const rio& s);

// Keeps envio as slot rio's last message (1 to 10).
void fs_guarda_peticion(int rio);
// Sends slot rio's last message again: zEnviar's result, or 0 when the slot
// has none (nothing is sent), -1 for a slot out of range.
int fs_reenvia(int rio);
