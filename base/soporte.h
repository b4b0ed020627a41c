// Remote support log: while its end time lies in the future, every log line
// also goes to the service's support log server.
#pragma once
#include <cstdint>

// Seconds since the epoch; written under the logger lock.
extern int64_t fin_log_remoto;

// Sends one log line; called only by the logger, inside its lock.
void mandar_extra(const char* linea);
