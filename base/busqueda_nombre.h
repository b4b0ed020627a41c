// A look-up of a host's name on a thread of its own, so that no caller waits
// for a resolver: the caller only looks whether it has ended. A look-up
// given up is freed by whichever side lets go of it last.
#pragma once
#include <netdb.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

// Looks a name up in place of getaddrinfo (called on the look-up's own
// thread, with getaddrinfo's arguments; what it gives is freed with freeaddrinfo).
using TResolutorNombre =
    std::function<int(const char* host, const char* puerto, const struct addrinfo* pista, struct addrinfo** lista)>;

class TBusquedaNombre {
public:
    TBusquedaNombre() = default;
    TBusquedaNombre(const TBusquedaNombre&) = delete;
    TBusquedaNombre& operator=(const TBusquedaNombre&) = delete;
    ~TBusquedaNombre();

    // Once it has ended: true, with getaddrinfo's result and the addresses
    // found (the caller's to free, null after an error). False meanwhile.
    bool Toma(int* error, struct addrinfo** lista);

private:
    friend std::shared_ptr<TBusquedaNombre> busca_nombre(const std::string&, const std::string&,
                                                         const struct addrinfo&, TResolutorNombre);
    std::mutex cerrojo;
    bool terminada = false;
    int error = 0;
    struct addrinfo* lista = nullptr;
};

// Starts looking host up for the service puerto with pista (getaddrinfo when
// resolutor is empty). Null, logged, when no thread can be made for it.
std::shared_ptr<TBusquedaNombre> busca_nombre(const std::string& host, const std::string& puerto,
                                              const struct addrinfo& pista, TResolutorNombre resolutor = nullptr);
