#include "contacts/escritor_cache.h"

TEscritorCache::~TEscritorCache()
{
    {
        std::lock_guard<std::mutex> l(m);
        fin = true;
    }
    hay_trabajo.notify_all();
    if (hilo.joinable())
        hilo.join();
}

void TEscritorCache::Pon(const std::string& ruta, std::vector<TEdicionCache> ediciones)
{
    if (ediciones.empty())
        return;
    {
        std::lock_guard<std::mutex> l(m);
        cola.push_back({ruta, std::move(ediciones)});
        if (!hilo.joinable())
            hilo = std::thread([this] { Bucle(); });
    }
    hay_trabajo.notify_one();
}

void TEscritorCache::Espera()
{
    std::unique_lock<std::mutex> l(m);
    hecho.wait(l, [&] { return cola.empty() && !escribiendo; });
}

bool TEscritorCache::Pendiente()
{
    std::lock_guard<std::mutex> l(m);
    return !cola.empty() || escribiendo;
}

void TEscritorCache::Bucle()
{
    std::unique_lock<std::mutex> l(m);
    for (;;) {
        hay_trabajo.wait(l, [&] { return fin || !cola.empty(); });
        if (cola.empty())
            return; // fin, with nothing left to write
        // Everything waiting for the same file goes in one rewrite, in order.
        TTrabajo t = std::move(cola.front());
        cola.pop_front();
        while (!cola.empty() && cola.front().ruta == t.ruta) {
            for (TEdicionCache& e : cola.front().ediciones)
                t.ediciones.push_back(std::move(e));
            cola.pop_front();
        }
        escribiendo = true;
        l.unlock();
        editarCache(t.ruta, t.ediciones);
        t.ediciones.clear(); // the copies go on this thread, before the wait ends
        l.lock();
        escribiendo = false;
        hecho.notify_all();
    }
}
