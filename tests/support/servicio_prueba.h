// Sets the service configuration for a test, in place of "servicio.conf".
#pragma once
#include "base/servicio.h"

void servicio_prueba_pon(const TServicio& s);
