// Drives one audio engine in a process of its own, for the two-engine tests:
// the default ALSA device of the folder given (its ".asoundrc", mic.raw and
// played.raw), mono capture, no echo or noise control, no jitter buffer,
// volume 10, one line towards 127.0.0.1.
//
// conductor_audio FOLDER OUR_PORT PEER_PORT CODEC HZ MS [DIGIT AT_MS]
// Exits 0 after MS milliseconds of call, 2 when the line does not start.
#include "audio/audio.h"
#include "base/log.h"
#include "platform/ola.h"

#include <arpa/inet.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv)
{
    if (argc != 7 && argc != 9) {
        fprintf(stderr, "conductor_audio FOLDER OUR_PORT PEER_PORT CODEC HZ MS [DIGIT AT_MS]\n");
        return 1;
    }
    const std::string carpeta = argv[1];
    // ALSA reads the configuration of this HOME at its first call.
    setenv("HOME", carpeta.c_str(), 1);
    unsetenv("ALSA_CONFIG_PATH");
    setenv("XDG_CONFIG_HOME", (carpeta + "/.config").c_str(), 1);
    pon_nombre_base_log((carpeta + "/DEBUG").c_str());
    const int nuestro = atoi(argv[2]), remoto = atoi(argv[3]), codec = atoi(argv[4]), hz = atoi(argv[5]);
    const int ms = atoi(argv[6]);
    ola_pon_ritmo(RitmoOla::Forzado);
    establecer_canales_in(1);
    cancelar_eco(0);
    reducir_ruido(0);
    usar_jitter(0);
    subir_volumen(10);
    hz == 8000 ? pasa_a_8KHz() : pasa_a_16KHz();
    const auto inicio = std::chrono::steady_clock::now();
    const int l = audio_comienza(inet_addr("127.0.0.1"), static_cast<uint16_t>(remoto),
                                 static_cast<uint16_t>(nuestro), codec, 0);
    if (l < 0) {
        fprintf(stderr, "audio_comienza: %d\n", l);
        return 2;
    }
    if (argc == 9) {
        std::this_thread::sleep_until(inicio + std::chrono::milliseconds(atoi(argv[8])));
        mandar_dtmf(argv[7][0]);
    }
    std::this_thread::sleep_until(inicio + std::chrono::milliseconds(ms));
    audio_cierra(l);
    return 0;
}
