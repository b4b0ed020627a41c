// The rewrites of a contacts cache file, off the GUI thread. The in-place
// edits a completion makes are handed over together and made in one
// rewrite: the change and its time stamps reach the disk at once or not at
// all. Edits waiting for the same file when the writer gets to them are one
// rewrite too. Each edit owns what it needs (copies): it runs on the
// writer's thread.
#pragma once
#include <libxml/tree.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct TEdicionCache {
    const char* metodo; // for the log
    std::function<bool(xmlNode* raiz)> edita; // whether it changed the tree
};

// Reads the enciphered cache at ruta, applies the edits in order and stores
// it again when one changed something; a cache that gives no document is
// left as it is (logged). Whether it was rewritten.
bool editarCache(const std::string& ruta, const std::vector<TEdicionCache>& ediciones);
// Stores the document documento gives as the enciphered cache at ruta, in
// place of what it held. Whether it was stored.
bool reescribirCache(const std::string& ruta, const std::function<std::string()>& documento);

class TEscritorCache {
public:
    TEscritorCache() = default;
    // Makes everything handed over before it returns.
    ~TEscritorCache();
    TEscritorCache(const TEscritorCache&) = delete;
    TEscritorCache& operator=(const TEscritorCache&) = delete;

    // Hands the edits of ruta over; returns at once.
    void Pon(const std::string& ruta, std::vector<TEdicionCache> ediciones);
    // Hands over the whole document of ruta (built on the writer's thread
    // by documento, which owns what it reads); returns at once.
    void Reescribe(const std::string& ruta, std::function<std::string()> documento);
    // Waits until everything handed over is on disk (or has failed).
    void Espera();
    // Something handed over is not done yet.
    bool Pendiente();

private:
    struct TTrabajo {
        std::string ruta;
        std::vector<TEdicionCache> ediciones;
        std::function<std::string()> documento; // set: a whole rewrite
    };
    void Encola(TTrabajo t);
    void Bucle();

    std::mutex m;
    std::condition_variable hay_trabajo, hecho;
    std::deque<TTrabajo> cola;
    bool escribiendo = false, fin = false;
    std::thread hilo; // started by the first Pon
};
