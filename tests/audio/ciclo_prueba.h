// Fixture of the cycle's tests: the fake devices, mono capture, echo and
// noise control off, no jitter buffer, volume 10 (decoded audio plays as it
// is), and RTP peers of our own on 127.0.0.1. Each ciclo() is one capture
// buffer delivered to the engine on the calling thread, with the program's
// clock moved on by the buffer's length: the engine sees its cycles keep
// time however slowly the test runs, and stand still only when a test says
// so (ciclo_tras_paron).
#pragma once
#include "base/reloj.h"
#include "tests/audio/motor_prueba.h"
#include "tests/support/par_rtp.h"
#include "tests/support/proceso.h"
#include "tests/support/reloj_prueba.h"

#include <linux/sock_diag.h>
#include <sys/socket.h>

#include <vector>

class TPruebaCiclo : public TPruebaMotor {
public:
    void SetUp() override
    {
        TPruebaMotor::SetUp();
        ola_pon_fabrica(&falsa);
        establecer_canales_in(1);
        cancelar_eco(0);
        reducir_ruido(0);
        usar_jitter(0);
        subir_volumen(10);
    }

    // Starts a line towards the peer and points the peer at the line.
    int abre(TParRtp& par, int codec, int contador = 0)
    {
        const int l = audio_comienza(ip_local(), par.puerto(), 0, codec, contador);
        if (l > 0) {
            std::lock_guard<std::mutex> lk(audio_cerrojo());
            par.pon_destino(static_cast<uint16_t>(puerto_local(l)));
        }
        return l;
    }

    static uint16_t puerto_de(int l)
    {
        std::lock_guard<std::mutex> lk(audio_cerrojo());
        return static_cast<uint16_t>(puerto_local(l));
    }

    // Bytes the kernel holds in the line's receive queue.
    static uint32_t en_cola_del_zocalo(int l)
    {
        uint32_t info[SK_MEMINFO_VARS] = {};
        socklen_t n = sizeof info;
        if (getsockopt(cl[l].zocalo, SOL_SOCKET, SO_MEMINFO, info, &n) != 0)
            return 0;
        return info[SK_MEMINFO_RMEM_ALLOC];
    }

    // Sends a datagram and waits until it is queued on line l's socket.
    static bool manda_y_espera(TParRtp& par, const TDatos& d, int l = 1)
    {
        const uint32_t antes = en_cola_del_zocalo(l);
        return par.manda(d) && espera_que([&] { return en_cola_del_zocalo(l) > antes; }, 2000);
    }

    // One capture buffer; silence when no samples are given.
    bool ciclo(const std::vector<int16_t>& muestras = {})
    {
        TOlaEntradaFalsa* e = falsa.entrada();
        if (!e)
            return false;
        if (e->hz > 0 && e->canales > 0)
            reloj.Avanza(static_cast<int64_t>(e->bytes_periodo) * 1000 / (2 * e->canales * e->hz));
        return e->entrega(muestras.data(), muestras.size() * 2);
    }

    // One capture buffer after the engine stood still for ms, then those the
    // capture then owes, at once (the same instant) or `espacio` ms apart.
    bool ciclo_tras_paron(int64_t ms, int debidos = 0, int64_t espacio = 0)
    {
        reloj.Avanza(ms);
        TOlaEntradaFalsa* e = falsa.entrada();
        if (!e || !e->entrega(nullptr, 0))
            return false;
        for (int k = 0; k < debidos; k++) {
            reloj.Avanza(espacio);
            if (!e->entrega(nullptr, 0))
                return false;
        }
        return true;
    }

    // Everything played so far, as samples.
    std::vector<int16_t> reproducido()
    {
        std::vector<int16_t> r;
        if (TOlaSalidaFalsa* s = falsa.salida()) {
            const auto b = s->reproducido();
            r.resize(b.size() / 2);
            if (!r.empty())
                memcpy(r.data(), b.data(), r.size() * 2);
        }
        return r;
    }

    // The frame of n samples played at position k (in frames).
    std::vector<int16_t> trama_reproducida(size_t k, size_t n)
    {
        const auto r = reproducido();
        if ((k + 1) * n > r.size())
            return {};
        return std::vector<int16_t>(r.begin() + static_cast<long>(k * n), r.begin() + static_cast<long>((k + 1) * n));
    }

    TRelojPrueba reloj{reloj_ms()};

    // A recognisable frame: a ramp from `inicio`, step `paso`.
    static std::vector<int16_t> rampa(size_t n, int inicio, int paso)
    {
        std::vector<int16_t> v(n);
        for (size_t k = 0; k < n; k++)
            v[k] = static_cast<int16_t>(inicio + paso * static_cast<int>(k));
        return v;
    }
};
