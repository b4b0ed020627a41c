// A network card of the test's own, for what the phone sends with its MAC
// address (the orders it gives the service carry it): the tests then pass on
// a machine with loopback only. Set for the object's life, before the phone
// starts.
#pragma once
#include "platform/mac.h"

#include <vector>

class TTarjetaPrueba {
public:
    TTarjetaPrueba() { plataforma_pon_interfaces(interfaces); }
    ~TTarjetaPrueba() { plataforma_pon_interfaces(nullptr); }
    TTarjetaPrueba(const TTarjetaPrueba&) = delete;
    TTarjetaPrueba& operator=(const TTarjetaPrueba&) = delete;

private:
    static std::vector<TInterfazRed> interfaces()
    {
        return {{"lo", true, {0, 0, 0, 0, 0, 0}}, {"eth0", false, {0x02, 0x00, 0x5e, 0x10, 0x20, 0x30}}};
    }
};
