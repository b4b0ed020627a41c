/*
 * Runs captured voice through one webrtc instance in 10 ms mono blocks. Turning on echo or noise
 * control initializes that instance first, once. After that, each far block is analysed before its
 * near block is processed. Both paths fill the same frame, trama, so calls must not overlap.
 */
#include "audio/eco.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <cstring>

std::unique_ptr<TProcesadorVoz> TProcesadorVoz::crea(int hz)
{
    webrtc::AudioProcessing* apm = webrtc::AudioProcessing::Create();
    if (!apm)
        return nullptr;
    return std::unique_ptr<TProcesadorVoz>(new TProcesadorVoz(apm, hz));
}

TProcesadorVoz::TProcesadorVoz(webrtc::AudioProcessing* a, int hz)
    : apm(a), trama(new webrtc::AudioFrame), frecuencia(hz)
{
}

TProcesadorVoz::~TProcesadorVoz()
{
    // The raw pointer handed over by crea is owned here; trama frees itself.
    delete apm;
}

int TProcesadorVoz::inicia()
{
    if (iniciado)
        return 0;
    using AP = webrtc::AudioProcessing;
    int r = apm->Initialize(frecuencia, frecuencia, frecuencia, AP::kMono, AP::kMono, AP::kMono);
    // A failure leaves this false, so the next activation tries again.
    iniciado = r == AP::kNoError;
    return r;
}

int TProcesadorVoz::activa_eco()
{
    int r = inicia();
    if (r == 0)
        r = apm->echo_control_mobile()->set_routing_mode(webrtc::EchoControlMobile::kSpeakerphone);
    if (r == 0)
        r = apm->echo_control_mobile()->Enable(true);
    // While this is false, audio_envia passes no far blocks to lejano.
    con_eco = r == 0;
    return r;
}

int TProcesadorVoz::activa_ruido()
{
    int r = inicia();
    if (r == 0)
        r = apm->noise_suppression()->Enable(true);
    con_ruido = r == 0;
    return r;
}

// Sets the level alone; activa_ruido does the switching on.
int TProcesadorVoz::pon_nivel_ruido()
{
    return apm->noise_suppression()->set_level(webrtc::NoiseSuppression::kLow);
}

int TProcesadorVoz::lejano(const int16_t* bloque)
{
    const int n = muestras_bloque();
    trama->UpdateFrame(-1, 0, bloque, static_cast<size_t>(n), frecuencia, webrtc::AudioFrame::kNormalSpeech,
                       webrtc::AudioFrame::kVadUnknown, 1);
    return apm->AnalyzeReverseStream(trama.get());
}

int TProcesadorVoz::procesa(int16_t* bloque, int retardo_ms)
{
    const int n = muestras_bloque();
    trama->UpdateFrame(-1, 0, bloque, static_cast<size_t>(n), frecuencia, webrtc::AudioFrame::kNormalSpeech,
                       webrtc::AudioFrame::kVadUnknown, 1);
    // With echo control on, webrtc needs the delay set before every ProcessStream call.
    apm->set_stream_delay_ms(retardo_ms);
    int r = apm->ProcessStream(trama.get());
    // At 16000 Hz, n is 160, so 320 bytes go back.
    if (r == 0)
        memcpy(bloque, trama->data_, static_cast<size_t>(n) * sizeof(int16_t));
    return r;
}

int TProcesadorVoz::retardo_dicho_ms() const
{
    return apm->stream_delay_ms();
}
