/*
 * Reads the time in milliseconds from a replaceable source held in one atomic pointer, or from the
 * system clock while that is null; the seconds form divides the same reading.
 */
#include "base/reloj.h"

#include <atomic>
#include <chrono>

namespace {
std::atomic<TFuenteReloj> fuente_reloj{nullptr};
}

int64_t reloj_ms()
{
    if (TFuenteReloj f = fuente_reloj.load(std::memory_order_acquire))
        return f();
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

time_t reloj_ahora()
{
    return static_cast<time_t>(reloj_ms() / 1000);
}

void reloj_pon_fuente(TFuenteReloj fuente)
{
    fuente_reloj.store(fuente, std::memory_order_release);
}
