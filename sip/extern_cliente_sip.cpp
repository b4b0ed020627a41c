#include "sip/extern_cliente_sip.h"

#include "base/log.h"
#include "base/reloj.h"

#include <cstdio>
#include <ctime>

char* dame_fecha_hora()
{
    static char fecha[64];
    time_t ahora = reloj_ahora();
    struct tm t;
    localtime_r(&ahora, &t);
    snprintf(fecha, sizeof fecha, "%04d-%02d-%02d_%02d-%02d-%02d_%s", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
             t.tm_hour, t.tm_min, t.tm_sec, log_dia_semana(t.tm_wday));
    return fecha;
}
