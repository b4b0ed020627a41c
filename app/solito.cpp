/*
 * Keeps the program to one running instance through a thread that listens on a loopback port and
 * writes its number to a file. A second start, or the exit, reads the file, connects and sends a
 * command: wake the window or end the thread. The guard and the GUI thread share a TDestinoSolito,
 * whose mutex covers the event target and the records of listening and ending threads. comprobar
 * and PonerPrincipal must come before Run. At exit the order is terminar_hilo, EsperarFin, then
 * Quitar, before the window is deleted.
 */
#include "app/solito.h"

#include "platform/lectura.h"
#include "base/log.h"
#include "base/reloj.h"
#include "base/rutas.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr char kDespierta[] = "Despierta";
// The closing zero is left out: 9 bytes travel for this command and 12 for the other. Neither text
// begins with the other, so the receiver can test them in either order.
constexpr size_t kTamDespierta = sizeof kDespierta - 1;
constexpr char kTermina[] = "Termina hilo";
constexpr size_t kTamTermina = sizeof kTermina - 1;

constexpr int kIntentos = 200;
constexpr int kBacklog = 5;
constexpr size_t kRecibe = 256;
// Readers take the first line, at most 1023 bytes.
constexpr int kLinea = 1024;
// A client that connects and sends nothing must not hold the guard.
constexpr int kEsperaCliente = 2;

// What the two senders of a command differ in.
struct TOrden {
    const char* nombre;
    const char* texto;
    size_t tam;
    // This and the next field are only printed, as the closing number of the log lines for a bad
    // port and a failed socket.
    int linea_puerto;
    int linea_socket;
    int sin_puerto; // result when the file holds no usable port
};

// comprobar refuses a bad port (another start would only wake the wrong
// service); terminar_hilo finds nobody there.
const TOrden kComprobar{"comprobar", kDespierta, kTamDespierta, 97, 102, -1};
const TOrden kTerminar{"terminar_hilo", kTermina, kTamTermina, __LINE__, 291, 1};

bool puerto_valido(long p)
{
    return p >= 1 && p <= 65535;
}

// The leading decimal number of the file's first line (0 without one,
// clamped to the int range). False when the file does not open, or is not a
// small regular file (a FIFO in its place must not hold the start).
bool lee_puerto(const std::string& fichero, long* numero)
{
    std::string contenido, motivo;
    const TLectura r = lee_acotado(fichero, kLinea, contenido, motivo);
    if (r == TLectura::Mala)
        escribe_log("[TSolito] no se puede leer %s: %s\n", fichero.c_str(), motivo.c_str());
    if (r != TLectura::Bien)
        return false;
    // Without a line end, find gives npos and the whole content is taken, which is the usual case,
    // as Entry writes the bare digits.
    const std::string linea = contenido.substr(0, contenido.find('\n'));
    char* fin = nullptr;
    // Trailing text is ignored, so "41000x" gives 41000. A first line without a number still
    // returns true, with 0, which puerto_valido then rejects.
    long n = strtol(linea.c_str(), &fin, 10);
    if (fin == linea.c_str())
        n = 0;
    *numero = n < INT_MIN ? INT_MIN : (n > INT_MAX ? INT_MAX : n);
    return true;
}

sockaddr_in direccion_local(int puerto)
{
    sockaddr_in d{};
    d.sin_family = AF_INET;
    d.sin_port = htons(static_cast<uint16_t>(puerto));
    d.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return d;
}

// Returns 0 when a connection opened, 1 when nobody is there and -1 when no socket could be made;
// an unusable port gives orden.sin_puerto. puerto_enviado is written only along with 0 and may be
// null.
int envia_orden(const wxString& fichero, const TOrden& orden, int* puerto_enviado)
{
    escribe_log("[TSolito] %s()\n", orden.nombre);
    std::string nombre(fichero.utf8_str());
    escribe_log("[TSolito::%s] Vamos a buscar el fichero %s\n", orden.nombre, nombre.c_str());
    long puerto = 0;
    if (!lee_puerto(nombre, &puerto)) {
        escribe_log("[TSolito::%s] El fichero no existe, asi que no hay nadie\n", orden.nombre);
        return 1;
    }
    if (!puerto_valido(puerto)) {
        escribe_log("[TSolito::%s] error, puerto = %ld (%d)", orden.nombre, puerto, orden.linea_puerto);
        return orden.sin_puerto;
    }
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        escribe_log("[TSolito::%s] !socket (%d)", orden.nombre, orden.linea_socket);
        return -1;
    }
    sockaddr_in d = direccion_local(static_cast<int>(puerto));
    // A file left by a killed process names a port where nobody listens; the failed connect tells
    // that case from a live guard.
    if (connect(s, reinterpret_cast<sockaddr*>(&d), sizeof d) != 0) {
        escribe_log("[TSolito::%s] El fichero existe, pero el socket no esta abierto, asi que no hay nadie\n",
                    orden.nombre);
        close(s);
        return 1;
    }
    escribe_log("[TSolito::%s] Hay alguien, enviamos un %s\n", orden.nombre, orden.texto);
    if (send(s, orden.texto, orden.tam, MSG_NOSIGNAL) != static_cast<ssize_t>(orden.tam)) {
        int e = errno;
        escribe_log("[TSolito::%s] !send errno=%d (%s) (%d)", orden.nombre, e, strerror(e), __LINE__);
    }
    close(s);
    if (puerto_enviado)
        *puerto_enviado = static_cast<int>(puerto);
    return 0;
}

wxThread::ExitCode codigo_salida(intptr_t c)
{
    return reinterpret_cast<wxThread::ExitCode>(c);
}

} // namespace

void TDestinoSolito::Poner(wxEvtHandler* d)
{
    std::lock_guard<std::mutex> g(cerrojo);
    destino = d;
}

// Once this returns, no event can still be on its way into the old target, because Publicar holds
// the same lock while it queues.
void TDestinoSolito::Quitar()
{
    Poner(nullptr);
}

bool TDestinoSolito::Publicar(int id)
{
    std::lock_guard<std::mutex> g(cerrojo);
    if (!destino)
        return false;
    // wxQueueEvent takes ownership of the event, so it is not deleted here. Queuing lets the
    // guard's thread reach the window, whose handler then runs on the GUI thread.
    auto* e = new wxCommandEvent(wxEVT_COMMAND_ENTER, id);
    e->SetInt(1);
    wxQueueEvent(destino, e);
    return true;
}

// Must be called on the guard's own thread, since the id recorded is the caller's. EsperarFin
// later uses it to see whether that thread still exists.
void TDestinoSolito::AnotarEscucha(int puerto)
{
    std::lock_guard<std::mutex> g(cerrojo);
    escuchando[puerto] = static_cast<pid_t>(syscall(SYS_gettid));
}

void TDestinoSolito::AnotarFin(int puerto)
{
    {
        std::lock_guard<std::mutex> g(cerrojo);
        auto e = escuchando.find(puerto);
        if (e != escuchando.end()) {
            // The id moves between the maps under one lock, so a waiter that sees the port gone
            // from escuchando finds the thread in terminando.
            terminando[puerto] = e->second;
            escuchando.erase(e);
        }
    }
    fin.notify_all();
}

// Both waits share one limit: if the guard takes 1500 of 2000 ms to report, 500 remain for its
// thread to vanish. A port that was never recorded returns true at once.
bool TDestinoSolito::EsperarFin(int puerto, int ms)
{
    const auto limite = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    pid_t hilo = 0;
    {
        std::unique_lock<std::mutex> g(cerrojo);
        if (!fin.wait_until(g, limite, [&] { return escuchando.count(puerto) == 0; }))
            return false;
        auto t = terminando.find(puerto);
        if (t != terminando.end()) {
            hilo = t->second;
            // The record is used once: thread ids are recycled, and a later wait on the same port
            // must not watch an unrelated thread.
            terminando.erase(t);
        }
    }
    // The guard reports from its destructor, and the toolkit still runs its
    // own thread code after that: the process may be torn down only once the
    // thread itself is gone.
    while (hilo > 0 && syscall(SYS_tgkill, getpid(), hilo, 0) == 0) {
        // Signal 0 delivers nothing and only tests that the thread exists. A detached thread
        // cannot be joined, hence the polling.
        if (std::chrono::steady_clock::now() >= limite)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A detached wxThread deletes itself when Entry returns. Only a guard that never started may be
// deleted by its creator, and a pointer to a running one can go stale at any moment.
TSolito::TSolito(int id_evento, const wxString& mi_nombre_app) : wxThread(wxTHREAD_DETACHED), id(id_evento)
{
    escribe_log("[TSolito] TSolito(id=%d, mi_nombre_app=%s)\n", id, static_cast<const char*>(mi_nombre_app.utf8_str()));
    nombre_fichero = GetPreferencesPath() + mi_nombre_app + ".puerto";
}

TSolito::~TSolito()
{
    escribe_log("[TSolito] destruimos...\n");
    // The file goes before the socket closes, so as long as the file names this port, connecting
    // to it works.
    borra_fichero_si_es_mio();
    if (socket_escucha >= 0) {
        close(socket_escucha);
        socket_escucha = -1;
    }
    // Last of all: whoever waits for this may tear the process down.
    if (anotado)
        principal->AnotarFin(puerto);
}

wxString TSolito::dame_nombre_fichero() const
{
    return nombre_fichero;
}

// Must be called before Run: Entry empties the same file and would lose the port of the instance
// already running.
int TSolito::comprobar()
{
    return envia_orden(nombre_fichero, kComprobar, nullptr);
}

// Works from the file name alone, so the caller needs no pointer to a guard that may already have
// deleted itself.
int TSolito::terminar_hilo(const wxString& fichero, int* puerto_enviado)
{
    return envia_orden(fichero, kTerminar, puerto_enviado);
}

// To be called before Run, because the thread reads principal without a lock. The shared ownership
// keeps the target alive until this guard's destructor has reported.
void TSolito::PonerPrincipal(std::shared_ptr<TDestinoSolito> destino)
{
    principal = std::move(destino);
}

void TSolito::PonerPuertoInicial(int p)
{
    puerto_inicial = p;
}

// Gives 10000 to 59999: a draw of 123456 leaves 23456 and so 33456. The single steps Entry takes
// between draws stay below 65535 from there.
int TSolito::puerto_aleatorio()
{
    return 10000 + static_cast<int>(aleatorio() % 50000);
}

void TSolito::borra_fichero_si_es_mio()
{
    // The flag is set in Entry once the open has emptied the file. Without that step the file may
    // hold another instance's port and must stay.
    if (!fichero_vaciado)
        return;
    std::string nombre(nombre_fichero.utf8_str());
    long en_fichero = 0;
    if (!lee_puerto(nombre, &en_fichero))
        return;
    bool mio;
    if (puerto_escrito > 0) {
        // With 41000 written and 52000 now in the file, it stays. If no port was recorded as
        // written, only a file that is still empty counts as this guard's.
        mio = en_fichero == puerto_escrito;
    } else {
        struct stat st;
        mio = stat(nombre.c_str(), &st) == 0 && st.st_size == 0;
    }
    // A newer guard has rewritten it: the file is that guard's now.
    if (mio)
        unlink(nombre.c_str());
}

wxThread::ExitCode TSolito::Entry()
{
    escribe_log("[TSolito] Entry()\n");
    // Clock, process id and object address are mixed so that guards started in the same
    // millisecond do not draw the same ports.
    aleatorio.seed(static_cast<unsigned>(reloj_ms() ^ (static_cast<int64_t>(getpid()) << 20) ^
                                         static_cast<int64_t>(reinterpret_cast<uintptr_t>(this))));
    puerto = puerto_inicial > 0 ? puerto_inicial : puerto_aleatorio();
    std::string nombre(nombre_fichero.utf8_str());
    escribe_log("[TSolito::Entry] puerto = %d\n", puerto);
    escribe_log("[TSolito::Entry] nombre_fichero = %s\n", nombre.c_str());

    // O_NONBLOCK: a FIFO in the file's place fails the open instead of
    // holding the guard for good.
    int fd = open(nombre.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        escribe_log("[TSolito::Entry] !fopen (%d)", 158);
        return codigo_salida(-1);
    }
    fichero_vaciado = true;
    // The mode given to open applies only to a file it creates; this narrows one that already
    // existed.
    fchmod(fd, 0600);

    for (int intento = 0; intento < kIntentos; intento++) {
        // A port past 65535 gets no socket but still uses up an attempt, so a high initial port
        // runs on until the next random draw.
        int s = puerto_valido(puerto) ? socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
        sockaddr_in d = direccion_local(puerto);
        // Listening before the port is written: whoever reads the file can connect.
        if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&d), sizeof d) == 0 && listen(s, kBacklog) == 0) {
            socket_escucha = s;
            break;
        }
        escribe_log("[TSolito::Entry] !bind puerto:%d (%d)\n", puerto, 176);
        if (s >= 0)
            close(s);
        // Starting at 20000, the attempts cover 20000 to 20050 before a new random port is drawn,
        // which gets the search out of a busy range.
        if (intento == 50 || intento == 100 || intento == 150)
            puerto = puerto_aleatorio();
        else
            puerto++;
    }
    if (socket_escucha < 0) {
        escribe_log("[TSolito::Entry] no se pudo encontrar un puerto libre (%d)\n", 197);
        close(fd);
        return codigo_salida(-1);
    }
    escribe_log("[TSolito::Entry] puerto:%d OK (%d)\n", puerto, 185);
    if (principal) {
        // Recorded before the port reaches the file: whoever reads the port there and asks this
        // guard to end can then wait for it in EsperarFin.
        principal->AnotarEscucha(puerto);
        anotado = true;
    }
    char texto[16];
    int n = snprintf(texto, sizeof texto, "%d", puerto);
    if (write(fd, texto, static_cast<size_t>(n)) != n) {
        int e = errno;
        escribe_log("[TSolito::Entry] !write %s errno=%d (%s) (%d)", nombre.c_str(), e, strerror(e), __LINE__);
        close(fd);
        return codigo_salida(-1);
    }
    // Set only after a complete write; until then the destructor judges the file by its size
    // instead.
    puerto_escrito = puerto;
    close(fd);
    escribe_log("[TSolito::Entry] Nos quedamos a la escucha...\n");

    char buffer[kRecibe];
    for (;;) {
        int cliente = accept4(socket_escucha, nullptr, nullptr, SOCK_CLOEXEC);
        if (cliente < 0) {
            int e = errno;
            // A signal, or a client that reset before we took it: keep serving.
            if (e == EINTR || e == ECONNABORTED)
                continue;
            escribe_log("[TSolito::Entry] Fallo el accept!!! z=%d WSAGetLastError=%d\n", cliente, e);
            // Leaving the loop ends the guard and its destructor removes the file. The
            // application's periodic check then misses the file and starts a new guard.
            break;
        }
        escribe_log("[TSolito::Entry] Llega el cliente %d\n", cliente);
        timeval espera{kEsperaCliente, 0};
        setsockopt(cliente, SOL_SOCKET, SO_RCVTIMEO, &espera, sizeof espera);
        // Zeroed for every client, and only the bytes of this receive count.
        memset(buffer, 0, sizeof buffer);
        ssize_t cars;
        do
            cars = recv(cliente, buffer, sizeof buffer, 0);
        while (cars < 0 && errno == EINTR);
        bool terminar = false;
        if (cars > 0) {
            escribe_log("[TSolito::Entry] Llegan %d caracteres\n", static_cast<int>(cars));
            size_t recibidos = static_cast<size_t>(cars);
            // Only the beginning is compared, so "Despierta" followed by a line end also wakes the
            // window. Each client gets a single receive, and a shorter or unknown text is ignored.
            if (recibidos >= kTamDespierta && memcmp(buffer, kDespierta, kTamDespierta) == 0) {
                escribe_log("[TSolito::Entry] Nos mandan a despertar, mandamos un evento a la GUI\n");
                if (principal)
                    principal->Publicar(id);
            } else if (recibidos >= kTamTermina && memcmp(buffer, kTermina, kTamTermina) == 0) {
                escribe_log("[TSolito::Entry] Nos mandan a terminar el hilo\n");
                terminar = true;
            }
        } else if (cars < 0) {
            // Despite the wording of the log, only this client is dropped: a receive that times
            // out after 2 seconds comes here, and the loop goes on to the next accept.
            int e = errno;
            escribe_log("[TSolito::Entry] Salimos!!! cars=%d errno=%d (%s)\n", static_cast<int>(cars), e, strerror(e));
        }
        // The listening socket is left to the destructor, which runs once Entry has returned,
        // removes the file and reports the end to EsperarFin.
        if (terminar) {
            close(cliente);
            break;
        }
        escribe_log("[TSolito::Entry] Cerramos al cliente %d\n", cliente);
        close(cliente);
    }
    escribe_log("[TSolito::Entry] Salimos del hilo...\n");
    return codigo_salida(0);
}
