// Drives one audio engine in a process of its own, for the two-engine tests:
// the default ALSA device of the folder given (its ".asoundrc", mic.raw and
// played.raw), mono capture, no echo or noise control, no jitter buffer,
// volume 10, one line towards 127.0.0.1.
//
// conductor_audio FOLDER OUR_PORT PEER_PORT CODEC HZ MAX_MS [DIGIT AT_MS]
// Once its line runs it creates FOLDER/listo; it sends DIGIT once its engine
// has run AT_MS of audio (its own cycles, whatever the machine's load) and
// then creates FOLDER/marcado; it ends when FOLDER/fin has appeared and its
// engine has run 800 ms past the digit. Exits 0 then, 2 when the line does
// not start, 3 when that did not happen within MAX_MS.
#include "audio/audio.h"
#include "audio/motor.h"
#include "base/log.h"
#include "platform/ola.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// Audio the engine has run since `desde`, in ms: one mono capture buffer is
// one 30 ms cycle.
int ms_de_audio(int desde)
{
    std::lock_guard<std::mutex> lk(audio_cerrojo());
    return (motor_audio.mensajes_in - desde + 32000) % 32000 * 30;
}

int ciclos()
{
    std::lock_guard<std::mutex> lk(audio_cerrojo());
    return motor_audio.mensajes_in;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 7 && argc != 9) {
        fprintf(stderr, "conductor_audio FOLDER OUR_PORT PEER_PORT CODEC HZ MAX_MS [DIGIT AT_MS]\n");
        return 1;
    }
    const std::string carpeta = argv[1];
    // ALSA reads the configuration of this HOME at its first call.
    setenv("HOME", carpeta.c_str(), 1);
    unsetenv("ALSA_CONFIG_PATH");
    setenv("XDG_CONFIG_HOME", (carpeta + "/.config").c_str(), 1);
    pon_nombre_base_log((carpeta + "/DEBUG").c_str());
    const int nuestro = atoi(argv[2]), remoto = atoi(argv[3]), codec = atoi(argv[4]), hz = atoi(argv[5]);
    const auto limite = std::chrono::steady_clock::now() + std::chrono::milliseconds(atoi(argv[6]));
    ola_pon_ritmo(RitmoOla::Forzado);
    establecer_canales_in(1);
    cancelar_eco(0);
    reducir_ruido(0);
    usar_jitter(0);
    subir_volumen(10);
    hz == 8000 ? pasa_a_8KHz() : pasa_a_16KHz();
    const int inicio = ciclos();
    const int l = audio_comienza(inet_addr("127.0.0.1"), static_cast<uint16_t>(remoto),
                                 static_cast<uint16_t>(nuestro), codec, 0);
    if (l < 0) {
        fprintf(stderr, "audio_comienza: %d\n", l);
        return 2;
    }
    if (FILE* f = fopen((carpeta + "/listo").c_str(), "w"))
        fclose(f);
    const std::string fin = carpeta + "/fin";
    const int digito_en = argc == 9 ? atoi(argv[8]) : 0;
    bool marcado = argc != 9;
    int r = 3;
    while (std::chrono::steady_clock::now() < limite) {
        if (!marcado && ms_de_audio(inicio) >= digito_en && mandar_dtmf(argv[7][0]) == 1) {
            marcado = true;
            if (FILE* f = fopen((carpeta + "/marcado").c_str(), "w"))
                fclose(f);
        }
        if (marcado && ms_de_audio(inicio) >= digito_en + 800 && access(fin.c_str(), F_OK) == 0) {
            r = 0;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    audio_cierra(l);
    return r;
}
