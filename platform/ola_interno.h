// What the wave layer's backends (ALSA, the sound server) share.
#pragma once
#include "platform/ola.h"

#include <string>

// One line (starting with "\n") to the layer's log, or to standard error.
void ola_registra(const char* formato, ...) __attribute__((format(printf, 1, 2)));
// A device's text cut to what a list entry holds.
void ola_corta_nombre(std::string& s);
// Who is told of each playback buffer taken whole; null for nobody.
TAvisoEscrito ola_aviso_escrito();
// The layer's clock (ola_pon_reloj), in ns.
int64_t ola_ahora_ns();
