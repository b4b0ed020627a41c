/*
 * Starts a child process with posix_spawn and follows it with waitpid. Espera is the one place
 * that collects the exit status. It keeps the status in estado, because a child can be collected
 * only once, and Vivo and the destructor work through it. espera_que is a separate polling loop
 * for other conditions.
 */
#include "tests/support/proceso.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

TProceso::TProceso(const std::vector<std::string>& argv, const std::map<std::string, std::string>& entorno,
                   const std::string& errores, const std::string& salida)
{
    // A map lets entorno replace inherited variables instead of adding a second entry with the
    // same name.
    std::map<std::string, std::string> todo;
    for (char** e = environ; *e; e++) {
        const char* igual = strchr(*e, '=');
        if (igual)
            todo[std::string(*e, igual - *e)] = igual + 1;
    }
    for (const auto& [k, v] : entorno)
        todo[k] = v;
    std::vector<std::string> env_textos;
    for (const auto& [k, v] : todo)
        env_textos.push_back(k + "=" + v);
    std::vector<char*> args, envs;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Pointers are taken only once env_textos is complete, since its growth could move the
    // strings. They must stay valid until posix_spawn returns.
    for (auto& e : env_textos)
        envs.push_back(e.data());
    envs.push_back(nullptr);
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    if (!errores.empty())
        posix_spawn_file_actions_addopen(&acciones, STDERR_FILENO, errores.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
    if (!salida.empty())
        posix_spawn_file_actions_addopen(&acciones, STDOUT_FILENO, salida.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
    // args[0] is used as a path, with no search of PATH. Failure comes back as the return value.
    const int r = posix_spawn(&pid, args[0], &acciones, nullptr, args.data(), envs.data());
    posix_spawn_file_actions_destroy(&acciones);
    if (r != 0)
        throw std::runtime_error("posix_spawn " + argv[0]);
}

TProceso::~TProceso()
{
    if (Vivo()) {
        kill(pid, SIGKILL);
        // Waiting after the kill collects the child, so no zombie is left.
        Espera(5000);
    }
}

bool TProceso::Vivo()
{
    return Espera(0) == -1;
}

void TProceso::Senal(int senal)
{
    // Once the child is collected, the system may give its pid to another process.
    if (!terminado)
        kill(pid, senal);
}

int TProceso::Espera(int ms)
{
    auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!terminado) {
        // Tried before the clock is looked at, so Espera(0) still makes one check.
        pid_t r = waitpid(pid, &estado, WNOHANG);
        if (r == pid) {
            terminado = true;
            break;
        }
        if (std::chrono::steady_clock::now() >= fin)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return estado;
}

bool espera_que(const std::function<bool()>& cond, int ms)
{
    auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // cond is tested before the time limit, so even ms = 0 tests it once.
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= fin)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
