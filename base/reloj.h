// Wall clock of the whole program, read through one function so that tests
// can set the time (midnight roll-over, time limits, retry periods).
#pragma once
#include <cstdint>
#include <ctime>

// Milliseconds since the epoch.
int64_t reloj_ms();
// Seconds since the epoch.
time_t reloj_ahora();

// Replaces the clock; nullptr puts the system clock back.
using TFuenteReloj = int64_t (*)();
void reloj_pon_fuente(TFuenteReloj fuente);
