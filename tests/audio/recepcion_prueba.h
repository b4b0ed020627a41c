// Fixture of the tests of what the engine receives and plays: the cycle's
// fixture, with a look at the line's socket and state.
#pragma once
#include "tests/audio/ciclo_prueba.h"

#include <poll.h>
#include <sys/socket.h>

#include <mutex>

inline TDatos voz(int tipo, size_t bytes, uint8_t relleno = 0x55)
{
    return rtp_paquete(tipo, 1, 1, 1, TDatos(bytes, relleno));
}

class Recepcion : public TPruebaCiclo {
protected:
    // Waits until something is queued on the line's socket.
    static void espera_llegada(int l)
    {
        pollfd p{cl[l].zocalo, POLLIN, 0};
        poll(&p, 1, 500);
    }

    // recibe_rtp as the cycle calls it, past the line's first cycle.
    static int recibe(int l, int16_t* out, int capacidad, bool primera = false)
    {
        std::lock_guard<std::mutex> lk(audio_cerrojo());
        cl[l].i = primera ? 0 : 1;
        espera_llegada(l);
        return recibe_rtp(l, out, capacidad);
    }

    static uint16_t puerto_remoto(int l)
    {
        std::lock_guard<std::mutex> lk(audio_cerrojo());
        return ntohs(reinterpret_cast<const sockaddr_in&>(cl[l].direccion_remota).sin_port);
    }

    template <typename T>
    static int campo(T TLineaAudio::*f, int l = 1)
    {
        std::lock_guard<std::mutex> lk(audio_cerrojo());
        return cl[l].*f;
    }
};
