// The built voip_pralix as a user starts it: a program folder of its own with
// "DEBUG" (so the daily log shows what happened), a private HOME, and the
// process ended by signals as a desktop ends it.
#pragma once
#include "tests/support/cliente_tcp.h"
#include "tests/support/home_temporal.h"
#include "tests/support/proceso.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

// The bound of a start or an end of the program: it only stops one that
// never comes, since a start under the sanitizers on a loaded machine has
// taken more than a minute. The waits end at the event itself, or once the
// process is gone.
constexpr int kMsNuncaLlega = 300000;

inline bool termino_bien(int estado)
{
    return estado != -1 && WIFEXITED(estado) && WEXITSTATUS(estado) == 0;
}

// How a process ended, as waitpid gave it.
inline std::string texto_estado(int estado)
{
    if (estado == -1)
        return "still running";
    if (WIFEXITED(estado))
        return "exited with status " + std::to_string(WEXITSTATUS(estado));
    if (WIFSIGNALED(estado))
        return std::string("killed by ") + strsignal(WTERMSIG(estado));
    return "status " + std::to_string(estado);
}

// Each thread of a running process: its name, state, kernel wait and CPU
// time, so that a slow start (threads running, little CPU for the time gone
// by) tells itself apart from a stuck one (all waiting).
inline std::string hilos_de(pid_t pid)
{
    const std::string tareas = "/proc/" + std::to_string(pid) + "/task/";
    std::string r;
    DIR* d = opendir(tareas.c_str());
    if (!d)
        return r;
    const long tics = sysconf(_SC_CLK_TCK);
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string t = tareas + e->d_name + "/";
        const std::string stat = lee_fichero(t + "stat");
        const size_t fin = stat.rfind(')');
        char estado = '?';
        unsigned long usuario = 0, sistema = 0;
        if (fin != std::string::npos)
            sscanf(stat.c_str() + fin + 1, " %c %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %lu %lu", &estado, &usuario,
                   &sistema);
        std::string nombre = lee_fichero(t + "comm");
        if (!nombre.empty() && nombre.back() == '\n')
            nombre.pop_back();
        char cpu[32];
        snprintf(cpu, sizeof cpu, "%.2f",
                 tics > 0 ? static_cast<double>(usuario + sistema) / static_cast<double>(tics) : 0.0);
        // Where the kernel holds it, when the system tells.
        std::string espera = lee_fichero(t + "wchan");
        if (espera == "0")
            espera.clear();
        r += std::string("  ") + e->d_name + " " + nombre + " (" + estado + ") " + espera + " cpu " + cpu + " s\n";
    }
    closedir(d);
    return r;
}

// The stacks of a running process's threads, where gdb is installed: where
// a start that never came stands. salida: a file for gdb to write them in.
inline std::string pilas_de(pid_t pid, const std::string& salida)
{
    const std::string gdb = "/usr/bin/gdb";
    if (access(gdb.c_str(), X_OK) != 0)
        return "";
    TProceso g({gdb, "-q", "-batch", "-iex", "set logging file " + salida, "-iex",
                "set logging redirect on", "-iex", "set logging enabled on", "-p", std::to_string(pid), "-ex",
                "thread apply all bt"},
               {}, salida + ".errores");
    g.Espera(60000);
    return lee_fichero(salida);
}

// The last bytes of a text, for a failure's message.
inline std::string final_de(const std::string& texto, size_t n = 20000)
{
    return texto.size() > n ? "..." + texto.substr(texto.size() - n) : texto;
}

class Programa : public TPruebaConHome {
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        home.VersionCerrada();
        carpeta = home.Home() + "/programa-ñ/";
        fs::create_directories(carpeta);
        fs::copy_file(PRALIX_EXE, carpeta + "voip_pralix");
        fs::copy(PRALIX_RECURSOS "/icons", carpeta + "icons", fs::copy_options::recursive);
        home.Escribe(carpeta + "DEBUG", "");
        fichero_puerto = home.Preferencias() + "voip_pralix.puerto";
    }

    // errores: where its standard error goes ("" leaves it as this one's);
    // entorno: variables added to this process's own.
    std::unique_ptr<TProceso> Arranca(const std::string& errores = "",
                                      const std::map<std::string, std::string>& entorno = {})
    {
        std::map<std::string, std::string> todo = {{"TZ", "UTC"}};
        for (const auto& [k, v] : entorno)
            todo[k] = v;
        auto p = std::make_unique<TProceso>(std::vector<std::string>{carpeta + "voip_pralix"}, todo, errores);
        errores_de[p->Pid()] = errores;
        return p;
    }

    // Up: its guard answers on the port of its file, and the dial listener
    // listens. Waited for while the process lives; the failure says which
    // sign is missing, how the process stands and what it logged.
    ::testing::AssertionResult Listo(TProceso& p, int ms = kMsNuncaLlega)
    {
        const auto inicio = std::chrono::steady_clock::now();
        bool guardia = false, marcado = false;
        espera_que(
            [&] {
                guardia = prueba_tcp::acepta(prueba_tcp::puerto_de_fichero(fichero_puerto));
                marcado = prueba_tcp::acepta(8778);
                return (guardia && marcado) || !p.Vivo();
            },
            ms);
        if (guardia && marcado)
            return ::testing::AssertionSuccess();
        const auto pasados = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - inicio)
                                 .count();
        auto fallo = ::testing::AssertionFailure();
        fallo << "not up after " << pasados << " ms: the guard " << (guardia ? "answers" : "does not answer")
              << " (port file: \"" << lee_fichero(fichero_puerto) << "\"), the dial listener "
              << (marcado ? "listens" : "does not listen") << "; the process " << texto_estado(p.Espera(0)) << "\n";
        if (p.Vivo())
            fallo << "its threads:\n"
                  << hilos_de(p.Pid()) << pilas_de(p.Pid(), home.Home() + "/pilas-" + std::to_string(p.Pid()));
        const std::string log = Log();
        fallo << "--- its log\n"
              << (log.empty() ? "(none yet: the main window names the daily file as it is built)" : final_de(log))
              << "\n";
        const std::string errores = errores_de[p.Pid()];
        if (!errores.empty())
            fallo << "--- its standard error\n" << final_de(lee_fichero(errores)) << "\n";
        return fallo;
    }

    std::string Log()
    {
        return lee_logs_diarios(carpeta);
    }

    bool EnElLog(const std::string& texto, int ms = 30000)
    {
        return espera_que([&] { return Log().find(texto) != std::string::npos; }, ms);
    }

    void Termina(TProceso& p)
    {
        p.Senal(SIGTERM);
        int estado = p.Espera(kMsNuncaLlega);
        EXPECT_TRUE(termino_bien(estado)) << texto_estado(estado) << "\n" << final_de(Log());
    }

    // A sanitizer's report in the standard error the program wrote to.
    static void SinInformeDeSanitizer(const std::string& fichero)
    {
        const std::string e = lee_fichero(fichero);
        for (const char* marca : {"Sanitizer", "runtime error:"})
            EXPECT_EQ(e.find(marca), std::string::npos) << e;
    }

    std::string carpeta, fichero_puerto;
    // Where each process's standard error went ("": this one's).
    std::map<pid_t, std::string> errores_de;
};
