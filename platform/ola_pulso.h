// Wave-in and wave-out devices over a PulseAudio-protocol sound server
// (PulseAudio, or PipeWire's pipewire-pulse), with the contract of
// platform/ola.h: a device name is the server's name of a source or sink,
// "default" its default one.
//
// Each open device has its own connection, run by a libpulse threaded main
// loop, and a thread of its own that runs every callback of the device with
// no lock held. No call waits on the server for longer than a bound: a
// connection that does not answer in time fails the call, and a main loop
// that does not come back when a device closes is left to end on its own,
// with what it uses kept until it does.
//
// Codes: -ECONNREFUSED when no server answers, -ENOENT for a name the server
// does not have, -ETIMEDOUT when it does not answer in time, -EIO once the
// connection is lost, -ENODEV once the server has ended the stream. A device
// whose connection is lost or whose stream ends, or that has moved no data
// for two seconds while it should (a server that hangs), says Fallo about
// once a period until it is given up. It does not connect again by itself,
// so a lost connection or stream says at once that it cannot mend
// (sin_remedio); a hang does not (the server may go on).
#pragma once
#include "platform/ola.h"

#include <memory>
#include <string>
#include <vector>

class TFlujoPulso;

class TOlaEntradaPulso final : public IOlaEntrada {
public:
    TOlaEntradaPulso();
    ~TOlaEntradaPulso() override;
    int abre(const std::string& nombre, int hz, int canales, size_t bytes_periodo, TLlamadaOla cb) override;
    int anade_buffer(TBufferOla* b) override;
    int empieza() override;
    int reinicia() override;
    int cierra() override;
    int error() override;
    int retardo_ms() override;
    bool sin_remedio() override;
    void abandona() override;

private:
    std::shared_ptr<TFlujoPulso> f;
};

class TOlaSalidaPulso final : public IOlaSalida {
public:
    TOlaSalidaPulso();
    ~TOlaSalidaPulso() override;
    int abre(const std::string& nombre, int hz, int canales, size_t bytes_periodo, TLlamadaOla cb) override;
    int escribe(TBufferOla* b) override;
    int reinicia() override;
    int cierra() override;
    int error() override;
    int retardo_ms() override;
    bool sin_remedio() override;
    void abandona() override;

private:
    std::shared_ptr<TFlujoPulso> f;
};

// The server's sources (monitors of sinks left out) or sinks, in its order,
// each by its description and opened by its name. 0, or one of the codes
// above when the server could not be asked.
int ola_pulso_lista(bool entrada, std::vector<TDispositivoOla>& lista);

// The desktop's devices: the sound server's where one answers when a device
// opens or the lists are read, else ALSA's. A server that answered in the
// last 10 s (of the layer's clock) and answers no more, or one that takes a
// connection and does not answer it in time, is restarting: a
// device then fails to open with -ECONNREFUSED, for its owner to try again,
// rather than take ALSA's card from under the server coming back.
class TFabricaOlasSistema final : public IFabricaOlas {
public:
    std::unique_ptr<IOlaEntrada> crea_entrada() override;
    std::unique_ptr<IOlaSalida> crea_salida() override;
    std::vector<TDispositivoOla> lista_dispositivos(bool entrada) override;
    bool servidor_reciente() override;
    bool servidor_contesta() override;
};
