// A sound of the phone (a ring, a tone, a key): loaded once from a WAV file,
// played once or in a loop without blocking the caller.
#pragma once
#include "platform/ola.h"
#include "platform/wav.h"

#include <memory>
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

// The process's one sound player over the wave layer (platform/ola): each
// play opens "default" of the factory in force (ola_fabrica) at the file's
// rate, and closes it when the sound ends or is stopped. Opening, stopping
// and closing happen on a thread of the player's own, in the order asked, so
// no call waits for a device; a device that cannot be opened gives one log
// line and the sound stays silent.
class TSonido final : public ISonido {
public:
    TSonido() = default;
    TSonido(const TSonido&) = delete;
    TSonido& operator=(const TSonido&) = delete;
    // A sound playing when its object goes keeps playing to its end.
    ~TSonido() override = default;

    // A WAV file of platform/wav.h. A failure also forgets what was loaded.
    bool Cargar(const std::string& ruta) override;
    bool Cargado() const override;
    // Queues the play and returns; false (and a log line) when nothing is loaded.
    bool Reproducir(bool bucle) override;
    // DetenerTodosLosSonidos: a static cannot share the virtual's name.
    void DetenerTodos() override;

    // What is loaded: its rate (0 when nothing is) and its file.
    int Hz() const;
    const std::string& Ruta() const { return ruta; }

    // Ends whatever sound plays, at once as far as the caller is concerned.
    static void DetenerTodosLosSonidos();
    // True from a play asked for until its sound has ended or been stopped
    // and the device closed again (also while a stop is still on its way).
    static bool Sonando();
    // The device later plays open: "default" unless set (tests point it at
    // their own devices). An empty name puts "default" back.
    static void PonDispositivo(const std::string& nombre);

private:
    std::string ruta;
    std::shared_ptr<const TWav> wav;
};

// Where the player's log lines go; each line starts with "\n". Null:
// standard error. The same type as the wave layer's.
void sonido_pon_registro(TRegistroOla registro);
