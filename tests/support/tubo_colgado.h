// A FIFO that ALSA's file plugin plays into ("file:'<path>',raw") and that
// holds the plugin as a stuck sound server does: with no reader its open
// never returns; once lleno() has run, its next write never returns. The
// test lets it go with suelta(), which reads until the plugin has closed it.
#pragma once
#include <sys/types.h>

#include <string>

class TTuboColgado {
public:
    TTuboColgado();
    ~TTuboColgado();
    TTuboColgado(const TTuboColgado&) = delete;
    TTuboColgado& operator=(const TTuboColgado&) = delete;

    std::string dispositivo() const; // the ALSA name to open
    const std::string& fichero() const { return ruta; }
    // Opens the reading end, shrinks the pipe to a page and fills it: the
    // next write of the plugin blocks.
    bool lleno();
    // Waits until a thread of this process (or of the child pid) is blocked
    // writing into it.
    bool escritor_bloqueado(int ms, pid_t pid = 0);
    // Opens the reading end when it is not, and reads until every writer has
    // closed it: true when that came within ms.
    bool suelta(int ms);

private:
    std::string carpeta, ruta;
    int lector = -1;
};
