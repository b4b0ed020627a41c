// Plays sound files through the phone's own player (platform/sonido) on the
// system's "default" device, for listening to the generated sounds by hand.
// Each file plays once, or in a loop for the given seconds with --bucle.
//
//   g++ -std=c++17 -I. -o /tmp/tocar_sonido tools/artwork/tocar_sonido.cpp platform/sonido.cpp
//       platform/wav.cpp platform/ola.cpp $(pkg-config --cflags --libs alsa) -pthread
// (one command line)
//   /tmp/tocar_sonido resources/rings/*.wav
//   /tmp/tocar_sonido --bucle 8 resources/rings/tono_16k.wav
#include "platform/sonido.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

void espera_fin()
{
    while (TSonido::Sonando())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

} // namespace

int main(int argc, char** argv)
{
    double bucle = 0;
    int i = 1;
    if (i + 1 < argc && strcmp(argv[i], "--bucle") == 0) {
        bucle = atof(argv[i + 1]);
        i += 2;
    }
    if (i >= argc) {
        fprintf(stderr, "uso: %s [--bucle SEGUNDOS] fichero.wav...\n", argv[0]);
        return 2;
    }
    int fallos = 0;
    for (; i < argc; i++) {
        TSonido s;
        if (!s.Cargar(argv[i])) {
            fallos++;
            continue;
        }
        printf("%s (%d Hz)\n", argv[i], s.Hz());
        fflush(stdout);
        s.Reproducir(bucle > 0);
        if (bucle > 0) {
            std::this_thread::sleep_for(std::chrono::duration<double>(bucle));
            TSonido::DetenerTodosLosSonidos();
        }
        espera_fin();
    }
    return fallos ? 1 : 0;
}
