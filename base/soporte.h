// Remote support log and support codes. While support has switched it on
// with a matching code pair, every log line also goes to the service's
// support log server: one UDP datagram per line, AES-192-CBC from a zero
// vector with PKCS#7, of 16 * (n / 16 + 1) bytes for a line of n bytes.
// Host, port, key and the built-in code pair come from base/servicio.
#pragma once
#include <cstdint>

struct addrinfo;

// Seconds since the epoch; the remote log is on while the clock is below it.
// Read by the logger and written by comprueba_clave_soporte, both under the
// logger lock.
extern int64_t fin_log_remoto;

// Sends one log line; called only by the logger, inside its lock, as the
// sink this file sets on it at start (while the clock is below
// fin_log_remoto). Reports nothing to the caller: faults go to standard
// output, never to the log.
void mandar_extra(const char* linea);

// The support ID the support dialog shows: six digits from the clock, in a
// static buffer. GUI thread only.
const char* dame_id_soporte();

// 1 when respuesta answers reto, after switching the remote log on for the
// matching derivation's period; -1 otherwise, changing nothing.
int comprueba_clave_soporte(const char* reto, const char* respuesta);

// Seams for tests. The name resolver (getaddrinfo when null; what it returns
// is freed with freeaddrinfo), and a return to the state at start: socket
// closed, no set-up, no pending retry, end time 0.
using TResolutorSoporte = int (*)(const char* host, const char* puerto, const addrinfo* pistas, addrinfo** res);
void soporte_pon_resolutor(TResolutorSoporte resolutor);
void soporte_olvida();
