// A name resolver that never answers, for the look-ups that must not hold
// the window: cuerpo runs in a child process with a mount namespace of its
// own, /etc/resolv.conf pointing at a UDP port 53 of a loopback address of
// the child's own (127.53.x.y) that takes every query and answers none
// (each query then waits the resolver's whole time-out, 3 s unless told).
// The network stays the test's: in a network namespace of its own the child
// would reach the test's X server only through its socket file, and an X
// server of another network namespace (test runs side by side, each in its
// own) that takes the same display number replaces that file.
// The child's exit status is returned (cuerpo's result; 90 and up: the
// namespace or the mute port could not be made). Needs root: where there is
// none (90 to 95, see sin_resolutor_mudo) the tests report themselves
// skipped.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

// The resolver's time-out written into its resolv.conf.
constexpr int kSegundosResolutorMudo = 3;

// cuerpo is given the mute port's socket, where the queries arrive (see
// llega_consulta); segundos (1 to 30) is the resolver's time-out.
inline int en_resolutor_mudo(int segundos, const std::function<int(int mudo)>& cuerpo)
{
    const pid_t pid = fork();
    if (pid < 0)
        return 99;
    if (pid > 0) {
        int estado = 0;
        while (waitpid(pid, &estado, 0) < 0)
            ;
        return WIFEXITED(estado) ? WEXITSTATUS(estado) : 128 + WTERMSIG(estado);
    }
    if (unshare(CLONE_NEWNS) != 0)
        _exit(90);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        _exit(91);
    // Bound and never read: every query is taken and none answered. The
    // address is the child's own among those of tests running side by side.
    const int mudo = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (mudo < 0)
        _exit(93);
    struct sockaddr_in d;
    bool ligado = false;
    for (unsigned k = 0; k < 256 && !ligado; k++) {
        const unsigned n = (static_cast<unsigned>(getpid()) + k * 7919u) % 65024u + 256u;
        memset(&d, 0, sizeof d);
        d.sin_family = AF_INET;
        d.sin_port = htons(53);
        d.sin_addr.s_addr = htonl((127u << 24) | (53u << 16) | n);
        ligado = bind(mudo, reinterpret_cast<struct sockaddr*>(&d), sizeof d) == 0;
    }
    if (!ligado)
        _exit(93);
    char direccion[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &d.sin_addr, direccion, sizeof direccion);
    char ruta[] = "/tmp/resolv_mudo_XXXXXX";
    const int fd = mkstemp(ruta);
    if (fd < 0)
        _exit(94);
    const std::string texto =
        "nameserver " + std::string(direccion) + "\noptions timeout:" + std::to_string(segundos) + " attempts:1\n";
    const bool escrito = write(fd, texto.data(), texto.size()) == static_cast<ssize_t>(texto.size());
    close(fd);
    // The mount keeps the file: nothing is left behind, an exec'd body too.
    const bool montado = escrito && mount(ruta, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
    unlink(ruta);
    if (!montado)
        _exit(95);
    const int r = cuerpo(mudo);
    umount("/etc/resolv.conf");
    _exit(r);
}

// The child could not have its mount namespace, its resolv.conf or the mute
// port (no root, as for a developer's run): nothing of cuerpo ran.
inline bool sin_resolutor_mudo(int estado)
{
    return estado >= 90 && estado <= 95;
}

// The reason a test gives for its skip.
constexpr char kSinResolutorMudo[] =
    "no mute resolver here: its mount namespace and port 53 need root (status ";

inline int en_resolutor_mudo(const std::function<int()>& cuerpo)
{
    return en_resolutor_mudo(kSegundosResolutorMudo, [&](int) { return cuerpo(); });
}

// A query has reached the mute port within ms (it stays unanswered).
inline bool llega_consulta(int mudo, int ms)
{
    struct pollfd p = {mudo, POLLIN, 0};
    return poll(&p, 1, ms) == 1;
}

// The tests of filtro in this very test program, run again inside the mute
// resolver; their names begin with DISABLED_, so that they run nowhere else.
// segundos: the resolver's time-out. Their run's exit status (0: all passed).
inline int pruebas_en_resolutor_mudo(const std::string& filtro, int segundos = kSegundosResolutorMudo)
{
    char propio[4096];
    const ssize_t n = readlink("/proc/self/exe", propio, sizeof propio - 1);
    if (n <= 0)
        return 97;
    propio[n] = '\0';
    const std::string filtro_gtest = "--gtest_filter=" + filtro;
    return en_resolutor_mudo(segundos, [&](int mudo) {
        // The mute port must outlive the exec: it is what takes the queries.
        fcntl(mudo, F_SETFD, 0);
        execl(propio, propio, filtro_gtest.c_str(), "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
        return 96;
    });
}
