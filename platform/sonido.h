// A sound of the phone (a ring, a tone, a key): loaded once from a WAV file,
// played once or in a loop without blocking the caller.
#pragma once
#include <string>

class ISonido {
public:
    virtual ~ISonido() = default;
    // Reads the file; false (and a log line) when it cannot be used.
    virtual bool Cargar(const std::string& ruta) = 0;
    virtual bool Cargado() const = 0;
    // Starts it and returns at once; a sound already playing in the process
    // is replaced. False when nothing could be started.
    virtual bool Reproducir(bool bucle) = 0;
    // Ends whatever sound the process is playing, this one or another.
    virtual void DetenerTodos() = 0;
};
