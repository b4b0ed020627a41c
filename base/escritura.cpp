/*
 * Repeats write(2) on the unwritten rest until none remains.
 */
#include "base/escritura.h"

#include <cerrno>
#include <unistd.h>

bool escribe_todo(int fd, const void* datos, size_t n)
{
    const char* p = static_cast<const char*>(datos);
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, or the loop could spin forever.
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}
