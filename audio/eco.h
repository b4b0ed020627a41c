// Echo control and noise suppression of the captured voice, over one webrtc
// AudioProcessing instance: the mobile echo controller in speakerphone mode
// and noise suppression at its low level. Every other component stays off.
#pragma once
#include <cstdint>
#include <memory>

namespace webrtc {
class AudioProcessing;
class AudioFrame;
} // namespace webrtc

class TProcesadorVoz {
public:
    // Null when webrtc cannot make an instance.
    static std::unique_ptr<TProcesadorVoz> crea(int hz);
    ~TProcesadorVoz();
    TProcesadorVoz(const TProcesadorVoz&) = delete;
    TProcesadorVoz& operator=(const TProcesadorVoz&) = delete;

    int hz() const { return frecuencia; }
    int muestras_bloque() const { return frecuencia / 100; } // 10 ms
    bool eco() const { return con_eco; }
    bool ruido() const { return con_ruido; }

    // Each returns 0, or webrtc's error code.
    int activa_eco();
    int activa_ruido();
    int pon_nivel_ruido();
    // The far end, as played: one 10 ms block.
    int lejano(const int16_t* bloque);
    // One 10 ms block of the near end, processed in place (left as it was
    // when processing fails); retardo_ms: from the far block given last to
    // the near block that holds its echo.
    int procesa(int16_t* bloque, int retardo_ms);
    // The delay the echo control holds, as it was told last (0 before).
    int retardo_dicho_ms() const;

private:
    TProcesadorVoz(webrtc::AudioProcessing* apm, int hz);
    int inicia();

    webrtc::AudioProcessing* apm;
    std::unique_ptr<webrtc::AudioFrame> trama; // made once: no allocation per block
    int frecuencia;
    bool iniciado = false;
    bool con_eco = false;
    bool con_ruido = false;
};
