// The support log server's receiving end, for tests: a UDP socket on
// 127.0.0.1 (an ephemeral port) that deciphers every datagram alone with
// OpenSSL's AES-192-CBC, a zero vector and PKCS#7, as the server does, and
// takes datagrams of up to 8464 bytes.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct TDatagramaSoporte {
    size_t tamano = 0;       // bytes received
    bool descifrado = false; // false: too long, not whole blocks, or a bad pad
    std::string texto;       // the line, when deciphered
};

class TReceptorSoporte {
public:
    // clave: the 24 raw bytes of the remote-log key.
    explicit TReceptorSoporte(const std::string& clave);
    ~TReceptorSoporte();
    TReceptorSoporte(const TReceptorSoporte&) = delete;
    TReceptorSoporte& operator=(const TReceptorSoporte&) = delete;

    int Puerto() const { return puerto; }
    // Waits until n datagrams have arrived in all; false on time-out.
    bool Espera(size_t n, int ms = 5000);
    size_t Cuantos() const;
    std::vector<TDatagramaSoporte> Datagramas() const;
    // The deciphered lines, in order of arrival.
    std::vector<std::string> Lineas() const;

private:
    void Recibe();

    std::string clave;
    int fd = -1;
    int tubo[2] = {-1, -1}; // wakes the thread for its end
    int puerto = 0;
    mutable std::mutex cerrojo;
    std::condition_variable llegada;
    std::vector<TDatagramaSoporte> recibidos;
    std::thread hilo;
};
