/*
 * Holds the call-slot table and its reset.
 */
#include "sip/rio.h"

#include <cstring>

rio rios[MAX_RIOS + 1];

void fs_limpia_rios()
{
    // All-zero means slot free, timers off.
    memset(rios, 0, sizeof rios);
}
