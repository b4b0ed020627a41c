// A child process for process-level tests: started with an argument vector
// and extra environment, ended by the destructor if it still runs.
#pragma once
#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

class TProceso {
public:
    // argv[0] is the program's path. entorno adds to (or replaces in) this
    // process's environment. With errores, the child's standard error goes
    // to that file (created or emptied).
    // errores, salida: files its standard error and output go to ("": this
    // process's).
    TProceso(const std::vector<std::string>& argv, const std::map<std::string, std::string>& entorno = {},
             const std::string& errores = "", const std::string& salida = "");
    ~TProceso();
    TProceso(const TProceso&) = delete;
    TProceso& operator=(const TProceso&) = delete;

    pid_t Pid() const { return pid; }
    bool Vivo();
    void Senal(int senal);
    // Waits at most ms for the end. Returns the exit status as waitpid gives
    // it (see WIFEXITED), or -1 when it still runs.
    int Espera(int ms);

private:
    pid_t pid = -1;
    bool terminado = false;
    int estado = 0;
};

// Polls cond every 20 ms until it holds or ms pass.
bool espera_que(const std::function<bool()>& cond, int ms);
