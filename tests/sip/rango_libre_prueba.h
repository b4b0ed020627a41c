// A range of RTP ports for tests that draw ports from the stack: another
// program on this machine (a phone, a test of another kind) may hold one of
// the fixed 40000-40009, and the stack rightly passes over it.
#pragma once
#include "base/reserva_rtp.h"

#include <netinet/in.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

// The first of ten ports from desde on (in steps of ten) that all bind at
// this moment, 0 when there is none below 65536.
inline uint16_t rango_rtp_libre(int desde = 40000)
{
    for (int p = desde; p + 9 <= 65535; p += 10) {
        std::vector<int> tomados;
        for (int i = 0; i < 10; i++) {
            const int s = liga_udp(AF_INET, static_cast<uint16_t>(p + i));
            if (s < 0)
                break;
            tomados.push_back(s);
        }
        for (int s : tomados)
            close(s);
        if (tomados.size() == 10)
            return static_cast<uint16_t>(p);
    }
    return 0;
}
