// Network interfaces of this machine, for the MAC address text.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

struct TInterfazRed {
    std::string nombre;
    bool loopback = false;
    std::vector<unsigned char> direccion; // link-layer address
};

// The interfaces with a link-layer address, in the system's order.
std::vector<TInterfazRed> plataforma_interfaces();

// Seam for tests: what plataforma_interfaces gives in place of the system's
// (a network card of the test's own on a machine with loopback only); null
// puts the system's back.
using TFuenteInterfaces = std::vector<TInterfazRed> (*)();
void plataforma_pon_interfaces(TFuenteInterfaces fuente);

// Writes the first usable address as "%02x:%02x:%02x:%02x:%02x:%02x" into
// texto: loopback and all-zero addresses are skipped, and only 6-byte
// addresses count. Returns false (texto untouched) when none is usable.
bool plataforma_elige_mac(const std::vector<TInterfazRed>& interfaces, char* texto, size_t tam);
