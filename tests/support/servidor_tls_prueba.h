// A TLS server on 127.0.0.1 with an ephemeral port, run by a thread of its
// own: it accepts one connection at a time (and the next once that one has
// ended), records every byte the clients send, and sends and closes when told.
#pragma once
#include "tests/support/ca_prueba.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

struct TOpcionesServidorTLS {
    TCertificadoPrueba certificado;
    bool solo_tls10 = false; // TLS 1.0 and nothing else, at security level 0
};

class TServidorTLSPrueba {
public:
    explicit TServidorTLSPrueba(const TOpcionesServidorTLS& opciones);
    ~TServidorTLSPrueba();
    TServidorTLSPrueba(const TServidorTLSPrueba&) = delete;
    TServidorTLSPrueba& operator=(const TServidorTLSPrueba&) = delete;

    int Puerto() const { return puerto; }

    // Handshakes completed and failed so far.
    int Conexiones() const;
    int HandshakesFallidos() const;
    // Waits until n handshakes have completed (or failed, for the second).
    bool EsperaConexiones(int n, int ms = 5000) const;
    bool EsperaFallos(int n, int ms = 5000) const;
    // True while a client is connected.
    bool Conectado() const;
    // Waits until the client has gone.
    bool EsperaDesconexion(int ms = 5000) const;

    // Every byte received, all connections in turn.
    std::string Recibido() const;
    bool EsperaRecibido(size_t n, int ms = 5000) const;

    // Each waits (up to 5 s) for a connection and returns once done; false
    // when there was none. Envia writes the bytes as one TLS record.
    bool Envia(const std::string& bytes);
    // The close alert, then the socket.
    bool Cierra();
    // The socket alone, as a peer that vanishes.
    bool Corta();

private:
    // An action the server's thread runs on the connection; true when it worked.
    using TAccion = std::function<bool()>;
    struct TPendiente {
        TAccion accion;
        bool hecha = false;
        bool bien = false;
    };
    bool Ejecuta(TAccion accion);
    bool Espera(const std::function<bool()>& condicion, int ms) const;
    void Bucle();
    void Acepta();
    void Atiende();
    void FinCliente(bool alerta);

    int puerto = 0;
    int escucha = -1;
    int cliente = -1;
    struct ssl_ctx_st* ctx = nullptr;
    struct ssl_st* ssl = nullptr;

    mutable std::mutex cerrojo;
    mutable std::condition_variable cambio;
    std::deque<TPendiente*> pendientes;
    std::string recibido;
    int conexiones = 0;
    int fallidos = 0;
    bool conectado = false;
    bool fin = false;
    std::thread hilo;
};
