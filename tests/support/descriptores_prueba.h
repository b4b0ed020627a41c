// A lowered limit of open files for the scope of a test, in this process or
// in another one: at most libres more descriptors can be opened (the soft
// limit bounds the numbers, so it is set at the lowest free one plus
// libres); the old limit is back at the end.
// In a sanitized build a process with fewer than two free descriptors may be
// told of an "invalid vptr" at any member call on a sound object (the type
// check probes memory through a pipe): starve only code that makes none, or
// leave two.
#pragma once
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

class TLimiteDescriptores {
public:
    explicit TLimiteDescriptores(rlim_t libres) : TLimiteDescriptores(0, libres) {}
    // Process pid's limit (0: this process).
    TLimiteDescriptores(pid_t pid, rlim_t libres) : pid(pid)
    {
        if (prlimit(pid, RLIMIT_NOFILE, nullptr, &antes) != 0)
            return;
        const long fd = pid == 0 ? primer_libre_propio() : primer_libre_de(pid);
        if (fd < 0)
            return;
        struct rlimit bajo = antes;
        bajo.rlim_cur = static_cast<rlim_t>(fd) + libres;
        puesto = prlimit(pid, RLIMIT_NOFILE, &bajo, nullptr) == 0;
    }
    ~TLimiteDescriptores() { Quita(); }
    TLimiteDescriptores(const TLimiteDescriptores&) = delete;
    TLimiteDescriptores& operator=(const TLimiteDescriptores&) = delete;

    bool Puesto() const { return puesto; }
    void Quita()
    {
        if (puesto)
            prlimit(pid, RLIMIT_NOFILE, &antes, nullptr);
        puesto = false;
    }

private:
    static long primer_libre_propio()
    {
        const int fd = dup(0);
        if (fd >= 0)
            close(fd);
        return fd;
    }
    // Another process's lowest descriptor free now, from its open ones.
    static long primer_libre_de(pid_t pid)
    {
        std::set<long> usados;
        std::error_code e;
        for (const auto& f : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", e))
            usados.insert(atol(f.path().filename().c_str()));
        if (e)
            return -1;
        long libre = 0;
        while (usados.count(libre))
            libre++;
        return libre;
    }

    pid_t pid;
    struct rlimit antes {};
    bool puesto = false;
};
