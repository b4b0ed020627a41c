#include "base/soporte.h"

int64_t fin_log_remoto = 0;

void mandar_extra(const char*)
{
}
