/*
 * Replaces the program's clock source with one atomic count of milliseconds, set before the source
 * is installed and shared by all objects of the class.
 */
#include "tests/support/reloj_prueba.h"

#include "base/reloj.h"

#include <atomic>

namespace {
std::atomic<int64_t> ahora_prueba{0};
int64_t fuente_prueba()
{
    return ahora_prueba.load();
}
} // namespace

TRelojPrueba::TRelojPrueba(int64_t ms)
{
    ahora_prueba = ms;
    reloj_pon_fuente(fuente_prueba);
}

TRelojPrueba::~TRelojPrueba()
{
    reloj_pon_fuente(nullptr);
}

void TRelojPrueba::Pon(int64_t ms)
{
    ahora_prueba = ms;
}

void TRelojPrueba::Avanza(int64_t ms)
{
    ahora_prueba += ms;
}
