#include "base/aleatorio.h"

#include "base/reloj.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>

#include <unistd.h>

int fs_aleatorio(int n)
{
    if (n <= 0)
        return 0;
    return static_cast<int>((static_cast<int64_t>(rand() & 0x7FFF) * n) / 32768);
}

void fs_aleatorio_siembra()
{
    static std::once_flag sembrado;
    // The process id as well: two phones started in the same second (or on one
    // test clock) would otherwise draw the same tags and RTP port range.
    std::call_once(sembrado, [] {
        srand(static_cast<unsigned>(reloj_ahora()) ^ (static_cast<unsigned>(getpid()) << 8));
    });
}
