// Every file the sound player could be given, through the WAV reader: it
// never reads past the image, and what it accepts is a sound the player can
// cut into 16-bit buffers at one of the two rates.
#include "platform/wav.h"

#include <cstdint>
#include <cstring>

namespace {

void exige(bool condicion)
{
    if (!condicion)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n)
{
    TWav w;
    std::string error;
    if (!wav_lee(datos, n, w, error)) {
        exige(!error.empty() && w.hz == 0 && w.pcm.empty());
        return 0;
    }
    exige(error.empty());
    exige(w.hz == 8000 || w.hz == 16000);
    exige(!w.pcm.empty() && w.pcm.size() % 2 == 0 && w.pcm.size() + 44 <= n);
    // The samples are bytes of the image, as they lie there.
    exige(memmem(datos, n, w.pcm.data(), w.pcm.size()) != nullptr);
    return 0;
}
