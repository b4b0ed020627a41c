// RTP ports held bound from the moment the stack offers them until the audio
// engine opens the call's audio. The offer goes out long before the answer
// (a call rings for seconds), and the phone's ports lie inside the kernel's
// range for ephemeral ports: without a socket of ours on it, any bind to port
// 0 of another program could take the port in between and leave the call
// without audio.
#pragma once

#include <cstdint>
#include <functional>

// A UDP socket of the family (AF_INET or AF_INET6) bound to the port on
// every address, non-blocking and close-on-exec; -1 with errno set when the
// socket cannot be made or the port does not bind. No SO_REUSEADDR: a port
// another socket holds must fail.
int liga_udp(int familia, uint16_t puerto);

// Holds the port with a UDP socket on every IPv4 address. True when it is
// held, now or already; a port already held has the datagrams it queued
// since dropped, so that a new call does not hear the last one's far end.
bool reserva_rtp(uint16_t puerto);

// Hands over the socket holding the port (non-blocking, close-on-exec, bound
// to 0.0.0.0:puerto) and forgets it; -1 when the port is not held.
int toma_reserva_rtp(uint16_t puerto);

// Closes the held sockets whose port `conservar` does not keep (every one
// without it).
void suelta_reservas_rtp(const std::function<bool(uint16_t)>& conservar = nullptr);
