// Folder permissions for tests run as root: the calling thread gives up the
// capabilities that let root write into a read-only folder, and takes them
// back at the end of the scope. Capabilities belong to each thread, so no
// other thread of the test changes.
#pragma once
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

class TSinPrivilegios {
public:
    TSinPrivilegios()
    {
        cabecera.version = _LINUX_CAPABILITY_VERSION_3;
        cabecera.pid = 0;
        if (syscall(SYS_capget, &cabecera, antes) != 0)
            return;
        __user_cap_data_struct sin[2] = {antes[0], antes[1]};
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            sin[cap / 32].effective &= ~(1u << (cap % 32));
        puesto = syscall(SYS_capset, &cabecera, sin) == 0;
    }
    ~TSinPrivilegios()
    {
        if (puesto)
            syscall(SYS_capset, &cabecera, antes);
    }
    TSinPrivilegios(const TSinPrivilegios&) = delete;
    TSinPrivilegios& operator=(const TSinPrivilegios&) = delete;

private:
    __user_cap_header_struct cabecera{};
    __user_cap_data_struct antes[2]{};
    bool puesto = false;
};
