/*
 * Packs and unpacks RTP packets and runs a loopback UDP socket that records arrivals and sends
 * packets. Without a thread, the caller's own calls drain the socket through lee_todo. responde
 * and emite each stop any earlier run, load the packets and start bucle on a thread, which then
 * reads and sends until para joins it. The mutex m guards the records and the send queue that the
 * thread shares with its callers.
 */
#include "tests/support/par_rtp.h"

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace {

// Writes the low 16 bits in network order and drops the rest. A 32-bit field therefore takes two
// calls, high half first: 0x00012345 is stored as 00 01, then 23 45.
void pon16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

uint32_t lee32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

} // namespace

TDatos rtp_paquete(int tipo, uint16_t secuencia, uint32_t marca_tiempo, uint32_t ssrc, const TDatos& carga)
{
    // Sized once and filled in place: growing a vector of 12 bytes makes GCC's
    // -O2 bounds check see a copy past its end.
    TDatos d(12 + carga.size());
    // Version 2 in the top two bits, with no padding, extension or CSRC entries.
    d[0] = 0x80;
    // The mask keeps the type out of the top bit, which is the marker and stays clear.
    d[1] = static_cast<uint8_t>(tipo & 0x7F);
    pon16(&d[2], secuencia);
    pon16(&d[4], marca_tiempo >> 16);
    pon16(&d[6], marca_tiempo);
    pon16(&d[8], ssrc >> 16);
    pon16(&d[10], ssrc);
    std::copy(carga.begin(), carga.end(), d.begin() + 12);
    return d;
}

bool rtp_cabecera(const TDatos& d, TCabeceraRtp& c)
{
    // Checked before any byte is read; on false, c is left as it was.
    if (d.size() < 12)
        return false;
    c.version = d[0] >> 6;
    c.relleno = d[0] & 0x20;
    c.extension = d[0] & 0x10;
    c.csrc = d[0] & 0x0F;
    c.marca = d[1] & 0x80;
    c.tipo = d[1] & 0x7F;
    c.secuencia = static_cast<uint16_t>((d[2] << 8) | d[3]);
    c.marca_tiempo = lee32(&d[4]);
    c.ssrc = lee32(&d[8]);
    return true;
}

TDatos rtp_carga(const TDatos& d)
{
    // The offset is fixed, so CSRC entries or a header extension would come back as part of the
    // payload. A bare header gives an empty one.
    return d.size() <= 12 ? TDatos() : TDatos(d.begin() + 12, d.end());
}

TParRtp::TParRtp(uint16_t puerto)
{
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        throw std::runtime_error("socket");
    // Room for a few seconds of packets read only at the end of a run.
    int tam = 1 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &tam, sizeof tam);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(puerto);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        // The destructor does not run when a constructor throws, so the socket is closed here.
        close(fd);
        throw std::runtime_error("bind");
    }
    socklen_t n = sizeof a;
    // With port 0 the system picks one at bind, and only this call tells which.
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    nuestro = ntohs(a.sin_port);
}

TParRtp::~TParRtp()
{
    // The thread uses fd, so it must have ended before the socket is closed.
    para();
    close(fd);
}

bool TParRtp::manda(const TDatos& d)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(destino);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sendto(fd, d.data(), d.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), sizeof a) ==
           static_cast<ssize_t>(d.size());
}

void TParRtp::lee_todo()
{
    // Drains the socket until recvfrom fails, as it does when nothing is waiting. An empty
    // datagram returns 0 and is recorded like the others. The arrival time is taken when the
    // datagram is read, not when the kernel received it.
    for (;;) {
        uint8_t buf[65536];
        sockaddr_in origen{};
        socklen_t n = sizeof origen;
        ssize_t r = recvfrom(fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&origen), &n);
        if (r < 0)
            return;
        TDatagrama g{TDatos(buf, buf + r), TReloj::now(), ntohs(origen.sin_port)};
        std::lock_guard<std::mutex> lk(m);
        // Queues one deadline per arrival while packets remain unassigned. With 3 packets, 1 sent
        // and 2 deadlines waiting, 1 + 2 is not below 3, so a further arrival is recorded but gets
        // no answer.
        if (respondiendo && siguiente + plazos.size() < pendientes.size())
            plazos.push_back(g.llegada + retardo);
        llegados.push_back(std::move(g));
    }
}

std::vector<TDatagrama> TParRtp::recoge(int ms)
{
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, ms);
    size_t antes;
    {
        // The count before reading marks where the new datagrams start, so earlier ones are not
        // returned again.
        std::lock_guard<std::mutex> lk(m);
        antes = llegados.size();
    }
    lee_todo();
    std::lock_guard<std::mutex> lk(m);
    return std::vector<TDatagrama>(llegados.begin() + static_cast<long>(antes), llegados.end());
}

bool TParRtp::espera(size_t n, int ms)
{
    const auto limite = TReloj::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // While a thread runs it does the reading, and this loop only watches the count. llegados
        // is not cleared between runs, so n counts from the object's construction.
        if (!hilo.joinable())
            lee_todo();
        {
            std::lock_guard<std::mutex> lk(m);
            if (llegados.size() >= n)
                return true;
        }
        if (TReloj::now() >= limite)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void TParRtp::responde(std::vector<TDatos> salida, std::chrono::microseconds r)
{
    // With the old thread joined, the fields below can be set without the lock. They must all be
    // set before the new thread starts.
    para();
    pendientes = std::move(salida);
    siguiente = 0;
    retardo = r;
    periodo = std::chrono::microseconds(0);
    plazos.clear();
    respondiendo = true;
    fin = false;
    hilo = std::thread([this] { bucle(); });
}

void TParRtp::emite(std::vector<TDatos> salida, std::chrono::microseconds p, TReloj::time_point inicio)
{
    para();
    pendientes = std::move(salida);
    siguiente = 0;
    periodo = p;
    // The first packet is due at inicio itself; if that is already past, it goes out at once.
    proximo = inicio;
    plazos.clear();
    respondiendo = false;
    fin = false;
    hilo = std::thread([this] { bucle(); });
}

void TParRtp::para()
{
    // bucle sees this within about 5 ms, the longest it waits before testing fin again.
    fin = true;
    if (hilo.joinable())
        hilo.join();
    std::lock_guard<std::mutex> lk(m);
    // Arrivals read by hand after this queue no deadlines.
    respondiendo = false;
}

void TParRtp::bucle()
{
    while (!fin) {
        // Each pass waits at most 5 ms, so fin and newly queued deadlines are noticed even when
        // the next send is far off.
        TReloj::time_point plazo = TReloj::now() + std::chrono::milliseconds(5);
        bool hay_plazo = false;
        {
            std::lock_guard<std::mutex> lk(m);
            if (siguiente < pendientes.size()) {
                if (respondiendo && !plazos.empty()) {
                    plazo = std::min(plazo, plazos.front());
                    hay_plazo = true;
                } else if (!respondiendo && periodo.count() > 0) {
                    plazo = std::min(plazo, proximo);
                    hay_plazo = true;
                }
            }
        }
        // Sleep to the deadline, waking for arrivals.
        for (;;) {
            const auto ahora = TReloj::now();
            if (ahora >= plazo)
                break;
            const auto falta = std::chrono::duration_cast<std::chrono::microseconds>(plazo - ahora).count();
            pollfd p{fd, POLLIN, 0};
            if (falta > 2000) {
                // Stops the poll early because its timeout is in whole milliseconds. With 4500 us
                // left it waits 4 - 1 = 3 ms, which leaves about 1.5 ms for the precise sleep.
                if (poll(&p, 1, static_cast<int>(falta / 1000) - 1) > 0)
                    lee_todo();
            } else {
                // The last stretch precisely, then the socket.
                std::this_thread::sleep_until(plazo);
                lee_todo();
            }
        }
        lee_todo();
        if (!hay_plazo)
            continue;
        TDatos d;
        {
            std::lock_guard<std::mutex> lk(m);
            if (respondiendo) {
                // The wait may have ended at the 5 ms cap and not at the deadline. A packet due in
                // 20 ms fails this test and the loop goes round again.
                if (plazos.empty() || plazos.front() > TReloj::now())
                    continue;
                plazos.pop_front();
            } else {
                if (proximo > TReloj::now())
                    continue;
                // Steps from the planned time, not from now, so one late send does not shift the
                // rest. With a 20 ms period, sends stay due at inicio + 0, 20, 40 ms.
                proximo += periodo;
            }
            // The index moves under the lock because lee_todo reads it to decide whether to queue
            // a deadline. It is in range: hay_plazo was set only with packets left, and only this
            // thread advances it during a run.
            d = pendientes[siguiente++];
        }
        manda(d);
        // Loopback delivers within sendto: the datagram has arrived by now.
        std::lock_guard<std::mutex> lk(m);
        enviados.push_back(TReloj::now());
    }
}

std::vector<TDatagrama> TParRtp::recibidos()
{
    if (!hilo.joinable())
        lee_todo();
    std::lock_guard<std::mutex> lk(m);
    return llegados;
}

std::vector<TReloj::time_point> TParRtp::envios()
{
    std::lock_guard<std::mutex> lk(m);
    return enviados;
}
