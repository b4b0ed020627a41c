#include "base/aleatorio.h"

#include <cstdint>
#include <cstdlib>

int fs_aleatorio(int n)
{
    if (n <= 0)
        return 0;
    return static_cast<int>((static_cast<int64_t>(rand() & 0x7FFF) * n) / 32768);
}
