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

// Writes the answer of slot rio with its chosen codec and local port;
// modo 1 answers "a=recvonly", any other "a=sendrecv". Its length, or -1.
int fs_escribe_respuesta_sdp(int rio, int modo, char* cuerpo, size_t tam);

// Reads the SDP of the message just parsed into slot rio: the peer's RTP
// address and port, the codec by this phone's preference, the direction and
// the internal-call mark. 1, or -1 (logged) when it cannot be used.
// Direction (the slot's modo): 3 sendrecv, 2 sendonly, 1 recvonly,
// 4 inactive, 0 none given.
int procesa_sdp(int rio);

// Reads a new offer in an answered call (the peer's re-INVITE) as procesa_sdp
// does, keeping the call's codec while the offer lists it. -1 (logged) when
// it cannot be used: the slot's media are then left as they were.
int procesa_sdp_reoferta(int rio);
