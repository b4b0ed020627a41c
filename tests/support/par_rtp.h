// An RTP peer of our own on 127.0.0.1 for the audio engine's tests and
// benchmarks: a UDP socket that records what arrives and sends what it is
// given, by hand, in answer to each arrival, or paced from a thread.
#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

using TReloj = std::chrono::steady_clock;
using TDatos = std::vector<uint8_t>;

struct TDatagrama {
    TDatos datos;
    TReloj::time_point llegada;
    uint16_t puerto_origen = 0;
};

struct TCabeceraRtp {
    int version = 0;
    bool relleno = false, extension = false, marca = false;
    int csrc = 0;
    int tipo = 0;
    uint16_t secuencia = 0;
    uint32_t marca_tiempo = 0;
    uint32_t ssrc = 0;
};

// A 12-byte RTP header and the payload.
TDatos rtp_paquete(int tipo, uint16_t secuencia, uint32_t marca_tiempo, uint32_t ssrc, const TDatos& carga);
// False when the datagram is shorter than a header.
bool rtp_cabecera(const TDatos& d, TCabeceraRtp& c);
// What follows the 12-byte header.
TDatos rtp_carga(const TDatos& d);

class TParRtp {
public:
    // Bound to 127.0.0.1 on the port given, or on one of the system's (0).
    explicit TParRtp(uint16_t puerto = 0);
    ~TParRtp();
    TParRtp(const TParRtp&) = delete;
    TParRtp& operator=(const TParRtp&) = delete;

    uint16_t puerto() const { return nuestro; }
    // Where sends go: 127.0.0.1 and this port.
    void pon_destino(uint16_t puerto) { destino = puerto; }
    bool manda(const TDatos& d);

    // Without a thread: what has arrived, waiting at most ms for the first.
    std::vector<TDatagrama> recoge(int ms = 0);
    // Waits until `n` datagrams have arrived in all (by hand or on the
    // thread) or ms pass; true when they did.
    bool espera(size_t n, int ms);

    // A thread that records every arrival and, from the first arrival on,
    // sends the next of `salida` `retardo` after each arrival.
    void responde(std::vector<TDatos> salida, std::chrono::microseconds retardo);
    // A thread that sends `salida` one per `periodo` from `inicio`, and
    // records arrivals.
    void emite(std::vector<TDatos> salida, std::chrono::microseconds periodo, TReloj::time_point inicio);
    void para();

    // Everything recorded so far, and the time of each send of the thread.
    std::vector<TDatagrama> recibidos();
    std::vector<TReloj::time_point> envios();

private:
    void bucle();
    void lee_todo();

    int fd = -1;
    uint16_t nuestro = 0;
    uint16_t destino = 0;
    std::thread hilo;
    std::atomic<bool> fin{false};
    std::mutex m;
    std::vector<TDatagrama> llegados;
    std::vector<TReloj::time_point> enviados;
    // Thread state.
    std::vector<TDatos> pendientes;
    size_t siguiente = 0;
    bool respondiendo = false;
    std::chrono::microseconds retardo{0}, periodo{0};
    std::deque<TReloj::time_point> plazos;
    TReloj::time_point proximo;
};
