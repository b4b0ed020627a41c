/*
 * Runs a name look-up on a detached thread and hands its result over through one shared,
 * mutex-guarded object that the caller polls.
 */
#include "base/busqueda_nombre.h"

#include "base/log.h"

#include <system_error>
#include <thread>
#include <utility>

TBusquedaNombre::~TBusquedaNombre()
{
    if (lista)
        freeaddrinfo(lista);
}

// The list is moved out under the lock, so a second call still gives true and the same error, but
// a null list.
bool TBusquedaNombre::Toma(int* e, struct addrinfo** l)
{
    std::lock_guard<std::mutex> lk(cerrojo);
    if (!terminada)
        return false;
    *e = error;
    *l = std::exchange(lista, nullptr);
    return true;
}

std::shared_ptr<TBusquedaNombre> busca_nombre(const std::string& host, const std::string& puerto,
                                              const struct addrinfo& pista, TResolutorNombre resolutor)
{
    auto b = std::make_shared<TBusquedaNombre>();
    try {
        // The lambda's own copy of b keeps the object alive until the look-up ends, even when the
        // caller has dropped its pointer.
        std::thread([b, host, puerto, pista, f = std::move(resolutor)] {
            struct addrinfo* encontradas = nullptr;
            const int error = f ? f(host.c_str(), puerto.c_str(), &pista, &encontradas)
                                : getaddrinfo(host.c_str(), puerto.c_str(), &pista, &encontradas);
            std::lock_guard<std::mutex> lk(b->cerrojo);
            b->error = error;
            b->lista = error == 0 ? encontradas : nullptr;
            b->terminada = true;
        }).detach();
    } catch (const std::system_error& x) {
        escribe_log("\n%s (line %d): ERROR - sin hilo para resolver el nombre: %s.", host.c_str(), __LINE__, x.what());
        return nullptr;
    }
    return b;
}
