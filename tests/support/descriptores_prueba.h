// A lowered limit of open files for the scope of a test: at most libres more
// descriptors can be opened (the soft limit bounds the numbers, so it is set
// at the lowest free one plus libres); the old limit is back at the end.
// In a sanitized build a process with fewer than two free descriptors may be
// told of an "invalid vptr" at any member call on a sound object (the type
// check probes memory through a pipe): starve only code that makes none, or
// leave two.
#pragma once
#include <sys/resource.h>
#include <unistd.h>

class TLimiteDescriptores {
public:
    explicit TLimiteDescriptores(rlim_t libres)
    {
        if (getrlimit(RLIMIT_NOFILE, &antes) != 0)
            return;
        const int fd = dup(0);
        if (fd < 0)
            return;
        close(fd);
        struct rlimit bajo = antes;
        bajo.rlim_cur = static_cast<rlim_t>(fd) + libres;
        puesto = setrlimit(RLIMIT_NOFILE, &bajo) == 0;
    }
    ~TLimiteDescriptores() { Quita(); }
    TLimiteDescriptores(const TLimiteDescriptores&) = delete;
    TLimiteDescriptores& operator=(const TLimiteDescriptores&) = delete;

    bool Puesto() const { return puesto; }
    void Quita()
    {
        if (puesto)
            setrlimit(RLIMIT_NOFILE, &antes);
        puesto = false;
    }

private:
    struct rlimit antes {};
    bool puesto = false;
};
