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
    if (!ediciones.empty())
        Encola({ruta, std::move(ediciones), nullptr});
}

void TEscritorCache::Reescribe(const std::string& ruta, std::function<std::string()> documento)
{
    Encola({ruta, {}, std::move(documento)});
}

void TEscritorCache::Encola(TTrabajo t)
{
    {
        std::lock_guard<std::mutex> l(m);
        cola.push_back(std::move(t));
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
        // The edits waiting for the same file go in one rewrite, in order; a
        // whole document is a rewrite of its own.
        TTrabajo t = std::move(cola.front());
        cola.pop_front();
        while (!t.documento && !cola.empty() && cola.front().ruta == t.ruta && !cola.front().documento) {
            for (TEdicionCache& e : cola.front().ediciones)
                t.ediciones.push_back(std::move(e));
            cola.pop_front();
        }
        escribiendo = true;
        l.unlock();
        if (t.documento)
            reescribirCache(t.ruta, t.documento);
        else
            editarCache(t.ruta, t.ediciones);
        t.ediciones.clear();
        t.documento = nullptr; // the copies go on this thread, before the wait ends
        l.lock();
        escribiendo = false;
        hecho.notify_all();
    }
}
