/*
 * Lists the machine's link-layer interfaces through getifaddrs, or through a substitute function
 * held in an atomic pointer, and formats the first usable address of a list the caller passes in.
 */
#include "platform/mac.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netpacket/packet.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace {

std::atomic<TFuenteInterfaces> fuente_interfaces{nullptr};

} // namespace

void plataforma_pon_interfaces(TFuenteInterfaces fuente)
{
    fuente_interfaces.store(fuente);
}

std::vector<TInterfazRed> plataforma_interfaces()
{
    // Loaded once, so the pointer tested is the one called even if another thread swaps it
    // meanwhile.
    if (const TFuenteInterfaces fuente = fuente_interfaces.load())
        return fuente();
    std::vector<TInterfazRed> r;
    struct ifaddrs* lista = nullptr;
    if (getifaddrs(&lista) != 0)
        return r;
    for (struct ifaddrs* i = lista; i; i = i->ifa_next) {
        // getifaddrs gives an entry per address, so IPv4 and IPv6 ones are passed over; ifa_addr
        // may be null.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_PACKET)
            continue;
        const auto* ll = reinterpret_cast<const struct sockaddr_ll*>(i->ifa_addr);
        TInterfazRed itf;
        itf.nombre = i->ifa_name ? i->ifa_name : "";
        itf.loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
        // A 20-byte hardware address is cut to the 8 that sll_addr holds, and so still fails the
        // 6-byte test later.
        size_t n = std::min<size_t>(ll->sll_halen, sizeof ll->sll_addr);
        itf.direccion.assign(ll->sll_addr, ll->sll_addr + n);
        r.push_back(itf);
    }
    freeifaddrs(lista);
    return r;
}

bool plataforma_elige_mac(const std::vector<TInterfazRed>& interfaces, char* texto, size_t tam)
{
    for (const auto& i : interfaces) {
        if (i.loopback || i.direccion.size() != 6)
            continue;
        const auto& d = i.direccion;
        if (std::all_of(d.begin(), d.end(), [](unsigned char b) { return b == 0; }))
            continue;
        // Needs 18 bytes with the terminator; a smaller tam truncates the text yet still returns
        // true.
        snprintf(texto, tam, "%02x:%02x:%02x:%02x:%02x:%02x", d[0], d[1], d[2], d[3], d[4], d[5]);
        return true;
    }
    return false;
}
