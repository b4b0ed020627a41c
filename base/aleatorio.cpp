#include "base/aleatorio.h"

#include "base/reloj.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>

int fs_aleatorio(int n)
{
    if (n <= 0)
        return 0;
    return static_cast<int>((static_cast<int64_t>(rand() & 0x7FFF) * n) / 32768);
}

void fs_aleatorio_siembra()
{
    static std::once_flag sembrado;
    std::call_once(sembrado, [] { srand(static_cast<unsigned>(reloj_ahora())); });
}
