#include "base/log.h"

#include "base/reloj.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

char nombre_base_log[512];

namespace {

// Each thread's own: another thread's line between a message and its copy
// must not take it away.
thread_local char ultimo_mensaje_log[256];
std::atomic<void (*)()> tras_ultimo{nullptr};

constexpr size_t kMensaje = 8192;
constexpr size_t kLineaRemota = 8448;
constexpr size_t kNombreFichero = 544;

// Under the logger lock.
const TSumideroLog* sumidero = nullptr;

char mac_log[64];
// Texts waiting for the daily file to be named.
std::vector<std::string> retenidos;
constexpr size_t kRetenidosMaximo = 100;
char fecha_log[256];

// Set while this thread is inside a log call, so that nothing logged from
// within (a configuration read by the sink, say) deadlocks on the lock.
thread_local bool dentro_del_log = false;

const char* const kDias[7] = {"Domingo", "Lunes", "Martes", "Miercoles", "Jueves", "Viernes", "Sabado"};

bool es_blanco(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void quita_blancos_finales(char* s)
{
    size_t n = strlen(s);
    while (n > 0 && es_blanco(s[n - 1]))
        s[--n] = '\0';
}

class TDentro {
public:
    TDentro() : guardia(log_cerrojo()) { dentro_del_log = true; }
    ~TDentro() { dentro_del_log = false; }

private:
    std::lock_guard<std::mutex> guardia;
};

// A log call from inside a log call: say it on standard output.
bool reentrada(const char* formato, va_list args)
{
    if (!dentro_del_log)
        return false;
    vprintf(formato, args);
    printf("\n");
    return true;
}

// The day's file stays open from line to line, so that a line is still
// written while the process is out of descriptors. It is opened again when
// its name changes (midnight, another base name) or the name no longer holds
// the file kept (removed or replaced meanwhile).
int fd_del_dia = -1;
char nombre_del_dia[kNombreFichero];
dev_t dispositivo_del_dia;
ino_t nodo_del_dia;

void cierra_fichero_del_dia()
{
    if (fd_del_dia >= 0)
        close(fd_del_dia);
    fd_del_dia = -1;
    nombre_del_dia[0] = '\0';
}

int fichero_del_dia(const char* nombre)
{
    struct stat st;
    if (fd_del_dia >= 0 && strcmp(nombre, nombre_del_dia) == 0 && lstat(nombre, &st) == 0 &&
        st.st_dev == dispositivo_del_dia && st.st_ino == nodo_del_dia)
        return fd_del_dia;
    // Closed first: short of descriptors, the new file takes the old one's.
    cierra_fichero_del_dia();
    const int fd = open(nombre, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    fd_del_dia = fd;
    snprintf(nombre_del_dia, sizeof nombre_del_dia, "%s", nombre);
    dispositivo_del_dia = st.st_dev;
    nodo_del_dia = st.st_ino;
    return fd;
}

// The day's file of the base name, open; -1 when it does not open.
int abre_fichero_de_hoy(char (&nombre)[kNombreFichero])
{
    time_t ahora = reloj_ahora();
    struct tm t;
    localtime_r(&ahora, &t);
    snprintf(nombre, sizeof nombre, "%s_log.%02d-%02d-%02d", nombre_base_log, t.tm_year + 1900, t.tm_mon + 1,
             t.tm_mday);
    return fichero_del_dia(nombre);
}

// Appends one line to the day's file; a file that does not open is passed over.
void escribe_en_fichero(const char* separador, const char* mensaje)
{
    char nombre[kNombreFichero];
    const int fd = abre_fichero_de_hoy(nombre);
    if (fd < 0)
        return;
    static char linea[sizeof fecha_log + kMensaje + 8];
    int n = snprintf(linea, sizeof linea, "%s%s%s\n", dame_fecha_log(), separador, mensaje);
    size_t total = n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof linea - 1);
    size_t hecho = 0;
    while (hecho < total) {
        ssize_t w = write(fd, linea + hecho, total - hecho);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            printf("escribe_log: no se pudo escribir en %s: %s\n", nombre, strerror(errno));
            break;
        }
        hecho += static_cast<size_t>(w);
    }
}

bool log_remoto_activo()
{
    return sumidero && sumidero->activo();
}

// Formats one message and hands it to cuerpo, all inside the logger lock.
void registra(const char* formato, va_list args, void (*cuerpo)(char* mensaje))
{
    if (reentrada(formato, args))
        return;
    TDentro dentro;
    static char mensaje[kMensaje];
    vsnprintf(mensaje, sizeof mensaje, formato, args);
    cuerpo(mensaje);
    fflush(stdout);
}

void cuerpo_escribe_log(char* mensaje)
{
    memset(ultimo_mensaje_log, 0, sizeof ultimo_mensaje_log);

    if (log_remoto_activo()) {
        static char remota[kLineaRemota];
        const char* m = mensaje[0] == '\n' ? mensaje + 1 : mensaje;
        // Leave room for the newline appended below.
        snprintf(remota, sizeof remota - 1, "%s -- %s", dame_fecha_log(), m);
        quita_blancos_finales(remota);
        strcat(remota, "\n");
        sumidero->manda(remota);
    }

    if (nombre_base_log[0] && mensaje[0]) {
        char* m = mensaje[0] == '\n' ? mensaje + 1 : mensaje;
        quita_blancos_finales(m);
        escribe_en_fichero(" -- ", m);
    }
}

void cuerpo_escribe_log_ultimo(char* mensaje)
{
    // The status bar keeps the message as given, trailing newlines included.
    size_t n_ultimo = strnlen(mensaje, sizeof ultimo_mensaje_log - 1);
    memcpy(ultimo_mensaje_log, mensaje, n_ultimo);
    ultimo_mensaje_log[n_ultimo] = '\0';

    if (log_remoto_activo()) {
        static char sin_saltos[kMensaje];
        memcpy(sin_saltos, mensaje, sizeof sin_saltos);
        size_t n = strlen(sin_saltos);
        while (n > 0 && sin_saltos[n - 1] == '\n')
            sin_saltos[--n] = '\0';
        static char remota[kLineaRemota];
        const char* m = sin_saltos[0] == '\n' ? sin_saltos + 1 : sin_saltos;
        snprintf(remota, sizeof remota, "%s -- %s", dame_fecha_log(), m);
        sumidero->manda(remota);
    }

    if (nombre_base_log[0] && mensaje[0]) {
        char* m = mensaje[0] == '\n' ? mensaje + 1 : mensaje;
        quita_blancos_finales(m);
        escribe_en_fichero(" ", m);
    }
}

} // namespace

std::mutex& log_cerrojo()
{
    static std::mutex cerrojo;
    return cerrojo;
}

const char* log_dia_semana(int tm_wday)
{
    return kDias[(tm_wday % 7 + 7) % 7];
}

char* dame_fecha_log()
{
    time_t ahora = reloj_ahora();
    struct tm t;
    localtime_r(&ahora, &t);
    memset(fecha_log, 0, sizeof fecha_log);
    const char* dia = log_dia_semana(t.tm_wday);
    if (mac_log[0])
        snprintf(fecha_log, sizeof fecha_log, "%04d-%02d-%02d %02d:%02d:%02d %s [MAC=%s]", t.tm_year + 1900,
                 t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, dia, mac_log);
    else
        snprintf(fecha_log, sizeof fecha_log, "%04d-%02d-%02d %02d:%02d:%02d %s", t.tm_year + 1900, t.tm_mon + 1,
                 t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, dia);
    return fecha_log;
}

void escribe_log(const char* formato, ...)
{
    va_list args;
    va_start(args, formato);
    registra(formato, args, cuerpo_escribe_log);
    va_end(args);
}

void escribe_log_ultimo(const char* formato, ...)
{
    va_list args;
    va_start(args, formato);
    registra(formato, args, cuerpo_escribe_log_ultimo);
    va_end(args);
    if (auto f = tras_ultimo.load())
        f();
}

void log_pon_sumidero(const TSumideroLog* s)
{
    std::lock_guard<std::mutex> g(log_cerrojo());
    sumidero = s;
}

void log_pon_tras_ultimo(void (*f)())
{
    tras_ultimo.store(f);
}

int pon_mac_log(const char* mac)
{
    if (!mac)
        return 0;
    TDentro dentro;
    snprintf(mac_log, sizeof mac_log, "%s", mac);
    quita_blancos_finales(mac_log);
    return 0;
}

void pon_nombre_base_log(const char* nombre)
{
    TDentro dentro;
    snprintf(nombre_base_log, sizeof nombre_base_log, "%s", nombre ? nombre : "");
    if (!nombre_base_log[0]) {
        cierra_fichero_del_dia();
        return;
    }
    // Opened now, so that the descriptor it keeps is held from here on.
    char nombre_hoy[kNombreFichero];
    abre_fichero_de_hoy(nombre_hoy);
    for (const auto& t : retenidos)
        escribe_en_fichero(" -- ", t.c_str());
    retenidos.clear();
}

void escribe_log_al_nombrar(const char* texto)
{
    escribe_log("%s", texto);
    if (dentro_del_log)
        return; // said on standard output by escribe_log
    TDentro dentro;
    if (!nombre_base_log[0] && retenidos.size() < kRetenidosMaximo)
        retenidos.emplace_back(texto);
}

void copia_ultimo_mensaje_log(char* destino, size_t tam)
{
    if (!destino || tam == 0)
        return;
    snprintf(destino, tam, "%s", ultimo_mensaje_log);
}
