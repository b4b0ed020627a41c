// IPv4 and IPv6 addresses to and from text, for the audio engine's logs and
// the SIP transport.
#pragma once
#include <cstddef>
#include <cstdint>

// Dotted text of an IPv4 address (network byte order), in a buffer of the
// calling thread, valid until its next call.
const char* ip_a_texto(uint32_t ip);

// Writes the address (4 bytes for AF_INET, 16 for AF_INET6) as text into
// buffer. Returns buffer, or nullptr for another family or a buffer too small.
char* direccion_a_texto(int familia, const void* direccion, char* buffer, size_t tam);

// Reads an address text of at most 65 characters (nothing beyond them is
// read) into 4 or 16 bytes at salida. Returns 1, or 0 for bad text or
// another family.
int texto_a_direccion(int familia, const char* texto, void* salida);
