// What a process has run and how often its threads woke, read from /proc:
// the benchmarks' figures for a process of theirs (the phone, a sound server).
#pragma once
#include <sys/types.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

inline double ahora_boot()
{
    timespec t;
    clock_gettime(CLOCK_BOOTTIME, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

inline std::string lee(const std::string& ruta)
{
    std::ifstream f(ruta, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Seconds a thread has run, to the nanosecond (the stat file's clock ticks
// are 10 ms: too coarse for an idle stretch).
inline double cpu_hilo(const std::string& tarea)
{
    std::istringstream s(lee(tarea + "/schedstat"));
    double ns = 0;
    s >> ns;
    return ns / 1e9;
}

struct TMuestra {
    double cuando = 0;
    double cpu = 0;     // seconds, every thread
    double cpu_gui = 0; // seconds, the main thread
    long cambios = 0;   // context switches of every thread
    long rss_kb = 0;
};

inline TMuestra muestra(pid_t pid)
{
    TMuestra m;
    m.cuando = ahora_boot();
    const std::string raiz = "/proc/" + std::to_string(pid);
    m.cpu_gui = cpu_hilo(raiz + "/task/" + std::to_string(pid));
    std::error_code ec;
    for (const auto& t : std::filesystem::directory_iterator(raiz + "/task", ec)) {
        m.cpu += cpu_hilo(t.path().string());
        std::istringstream s(lee(t.path().string() + "/status"));
        std::string linea;
        while (std::getline(s, linea))
            if (linea.rfind("voluntary_ctxt_switches:", 0) == 0 || linea.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                m.cambios += atol(linea.substr(linea.find(':') + 1).c_str());
    }
    std::istringstream s(lee(raiz + "/status"));
    std::string linea;
    while (std::getline(s, linea))
        if (linea.rfind("VmRSS:", 0) == 0)
            m.rss_kb = atol(linea.substr(6).c_str());
    return m;
}
