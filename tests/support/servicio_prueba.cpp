#include "tests/support/servicio_prueba.h"

#include <mutex>

TServicio& servicio_estado_interno();
std::once_flag& servicio_leido_interno();

void servicio_prueba_pon(const TServicio& s)
{
    // Mark the file as read, so that it never overrides what the test set.
    std::call_once(servicio_leido_interno(), [] {});
    servicio_estado_interno() = s;
}
