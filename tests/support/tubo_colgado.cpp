/*
 * Holds one FIFO in a directory of its own and works its reading end, so that a writer can be
 * stopped and later let go. lleno() and suelta() share the descriptor lector: whichever runs first
 * opens it, and it stays open until the destructor. Between the two, escritor_bloqueado() searches
 * /proc for a thread stopped in a write to that path, which tells the test that the block has
 * really happened.
 */
#include "tests/support/tubo_colgado.h"

#include "tests/support/proceso.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

TTuboColgado::TTuboColgado()
{
    std::string plantilla = (std::filesystem::temp_directory_path() / "pralix-tubo-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so plantilla holds the real path afterwards.
    if (!mkdtemp(plantilla.data()))
        throw std::runtime_error("mkdtemp");
    carpeta = plantilla;
    ruta = carpeta + "/tubo";
    if (mkfifo(ruta.c_str(), 0600) != 0)
        throw std::runtime_error("mkfifo");
}

TTuboColgado::~TTuboColgado()
{
    if (lector >= 0)
        close(lector);
    std::error_code ec;
    std::filesystem::remove_all(carpeta, ec);
}

std::string TTuboColgado::dispositivo() const
{
    return "file:'" + ruta + "',raw";
}

bool TTuboColgado::lleno()
{
    if (lector < 0)
        lector = open(ruta.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (lector < 0)
        return false;
    const int pagina = static_cast<int>(sysconf(_SC_PAGESIZE));
    fcntl(lector, F_SETPIPE_SZ, pagina);
    // A non-blocking open for writing fails while a FIFO has no reader, so lector must be open
    // first.
    const int escritor = open(ruta.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (escritor < 0)
        return false;
    char relleno[512] = {};
    // With a page of 4096 bytes, eight writes of 512 fill the pipe and the ninth fails with
    // EAGAIN.
    while (write(escritor, relleno, sizeof relleno) > 0) {
    }
    // Taken before close(), which may change errno.
    const bool lleno = errno == EAGAIN;
    close(escritor);
    return lleno;
}

bool TTuboColgado::escritor_bloqueado(int ms, pid_t pid)
{
    const std::string proceso = pid > 0 ? "/proc/" + std::to_string(pid) : std::string("/proc/self");
    // A thread blocked in write(2) shows the call's number and its first
    // argument, the descriptor, in its syscall file.
    return espera_que(
        [&] {
            std::error_code ec;
            for (const auto& tarea : std::filesystem::directory_iterator(proceso + "/task", ec)) {
                std::ifstream f(tarea.path() / "syscall");
                long numero = -1;
                std::string fd_hex;
                if (!(f >> numero >> fd_hex) || numero != SYS_write)
                    continue;
                char destino[4096];
                // A first argument of 0x7 becomes 7, and the link /proc/self/fd/7 names the open
                // file.
                const std::string enlace = proceso + "/fd/" + std::to_string(std::stol(fd_hex, nullptr, 16));
                const ssize_t n = readlink(enlace.c_str(), destino, sizeof destino - 1);
                if (n > 0 && std::string(destino, static_cast<size_t>(n)) == ruta)
                    return true;
            }
            return false;
        },
        ms);
}

bool TTuboColgado::suelta(int ms)
{
    if (lector < 0)
        lector = open(ruta.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (lector < 0)
        return false;
    const auto limite = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    char basura[4096];
    while (std::chrono::steady_clock::now() < limite) {
        pollfd p{lector, POLLIN, 0};
        poll(&p, 1, 50);
        const ssize_t n = read(lector, basura, sizeof basura);
        // An empty pipe that still has a writer gives -1 and the loop goes on.
        if (n == 0)
            return true; // every writer has closed it
    }
    return false;
}
