// SDP of the calls: this phone's offer and answer, and the reader of the
// peer's SDP. One audio stream of RTP over UDP on IPv4, 30 ms packets, with
// telephone events on payload type 101.
#pragma once
#include <cstddef>

// A body is at most 1,023 characters; its exact length is the Content-Length.
constexpr size_t TAM_SDP = 1024;

// Writes the offer of slot rio (1 to 10) into cuerpo, taking the next local
// RTP port into the slot's nuestro_rtp_puerto; hold offers "a=sendonly".
// Its length, or -1 when the slot is out of range or the offer does not fit.
int fs_escribe_oferta_sdp(int rio, bool hold, char* cuerpo, size_t tam);

// Writes the answer of slot rio to the offer it read last (procesa_sdp,
// procesa_sdp_reoferta), with its chosen codec and local port. The
// direction answers the offer's (the slot's modo): "a=sendrecv" to
// "a=sendrecv" or none, "a=recvonly" to "a=sendonly", "a=sendonly" to
// "a=recvonly", "a=inactive" to "a=inactive"; while this phone holds the
// call (en_espera), "a=sendonly" to what would receive, else "a=inactive".
// Every body of a call keeps its origin's session number and raises its
// version. Its length, or -1.
int fs_escribe_respuesta_sdp(int rio, char* cuerpo, size_t tam);

// Reads the SDP of the message just parsed into slot rio: the peer's RTP
// address and port, the codec by this phone's preference, the direction and
// the internal-call mark. 1, or -1 (logged) when it cannot be used.
// Direction (the slot's modo): 3 sendrecv, 2 sendonly, 1 recvonly,
// 4 inactive, 0 none given.
int procesa_sdp(int rio);

// Reads a new offer in an answered call, in the request just parsed (the
// peer's re-INVITE or UPDATE), as procesa_sdp does, keeping the call's codec
// while the offer lists it. A connection address 0.0.0.0 is the far end's
// hold of old: the call's address and port stay, and the offer counts as
// one that does not receive ("a=sendonly", or "a=inactive" for one that
// would only receive); its next offer with an address resumes there.
// 1: the offer was read, answer it with fs_escribe_respuesta_sdp.
// 0: the request carries no body, so no offer; nothing changes.
// -1 (logged): a body that cannot be used, SDP or not: answer 488; the
// slot's media are left as they were.
int procesa_sdp_reoferta(int rio);
