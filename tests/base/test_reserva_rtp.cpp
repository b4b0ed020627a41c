/*
 * Checks that UDP ports can be held in advance and handed over later: reserva_rtp binds a port,
 * toma_reserva_rtp gives its socket away once, and suelta_reservas_rtp closes what is still held.
 * liga plays the rival that tries to bind the same port, so the kernel decides whether it is
 * taken. Reservations outlive the test that made them, so the fixture releases them after each
 * one.
 */
#include "base/reserva_rtp.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Binds a UDP socket of ours on every address: -1 (errno set) when the port is taken.
int liga(uint16_t puerto, uint16_t* elegido = nullptr)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in d{};
    d.sin_family = AF_INET;
    d.sin_addr.s_addr = htonl(INADDR_ANY);
    d.sin_port = htons(puerto);
    if (bind(fd, reinterpret_cast<sockaddr*>(&d), sizeof d) != 0) {
        // close may change errno, and the callers check it for EADDRINUSE.
        const int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    // For port 0 the kernel picks the number, and getsockname is how it is learnt.
    socklen_t n = sizeof d;
    getsockname(fd, reinterpret_cast<sockaddr*>(&d), &n);
    if (elegido)
        *elegido = ntohs(d.sin_port);
    return fd;
}

// Closes the socket before returning, since reserva_rtp could not bind the port otherwise.
uint16_t puerto_libre()
{
    uint16_t p = 0;
    close(liga(0, &p));
    return p;
}

class ReservaRtp : public ::testing::Test {
protected:
    void TearDown() override { suelta_reservas_rtp(); }
};

TEST_F(ReservaRtp, ElPuertoQuedaTomadoHastaQueSeEntrega)
{
    const uint16_t p = puerto_libre();
    ASSERT_TRUE(reserva_rtp(p));
    EXPECT_EQ(liga(p), -1);
    EXPECT_EQ(errno, EADDRINUSE);

    // The caller now owns the socket and must close it; a second request finds no reservation and
    // gets -1.
    const int fd = toma_reserva_rtp(p);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(toma_reserva_rtp(p), -1);
    sockaddr_in d{};
    socklen_t n = sizeof d;
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&d), &n), 0);
    EXPECT_EQ(ntohs(d.sin_port), p);
    EXPECT_EQ(d.sin_addr.s_addr, htonl(INADDR_ANY));
    EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    // Once the new owner closes it the port is free for anyone.
    close(fd);
    const int otro = liga(p);
    EXPECT_GE(otro, 0);
    close(otro);
}

TEST_F(ReservaRtp, UnPuertoAjenoOCeroNoSeReserva)
{
    uint16_t p = 0;
    const int ajeno = liga(0, &p);
    ASSERT_GE(ajeno, 0);
    EXPECT_FALSE(reserva_rtp(p));
    EXPECT_EQ(toma_reserva_rtp(p), -1);
    // To bind, port 0 means any port, so it names nothing that could be reserved.
    EXPECT_FALSE(reserva_rtp(0));
    close(ajeno);
}

// A port held again for a new call drops what the last call's far end sent.
TEST_F(ReservaRtp, ReservarDeNuevoTiraLoQueLlego)
{
    const uint16_t p = puerto_libre();
    ASSERT_TRUE(reserva_rtp(p));
    const int envia = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in d{};
    d.sin_family = AF_INET;
    d.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    d.sin_port = htons(p);
    const char viejo[] = "paquete de la llamada anterior";
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(sendto(envia, viejo, sizeof viejo, 0, reinterpret_cast<sockaddr*>(&d), sizeof d),
                  static_cast<ssize_t>(sizeof viejo));
    // Reserving a port already held succeeds, and the three queued datagrams are discarded.
    ASSERT_TRUE(reserva_rtp(p));
    const int fd = toma_reserva_rtp(p);
    ASSERT_GE(fd, 0);
    char b[64];
    EXPECT_EQ(recv(fd, b, sizeof b, MSG_DONTWAIT), -1);
    EXPECT_EQ(errno, EAGAIN);
    // What arrives after is kept for the new owner.
    ASSERT_EQ(sendto(envia, viejo, sizeof viejo, 0, reinterpret_cast<sockaddr*>(&d), sizeof d),
              static_cast<ssize_t>(sizeof viejo));
    EXPECT_EQ(recv(fd, b, sizeof b, 0), static_cast<ssize_t>(sizeof viejo));
    close(fd);
    close(envia);
}

TEST_F(ReservaRtp, SoltarGuardaLoQueSePide)
{
    const uint16_t a = puerto_libre();
    uint16_t b = puerto_libre();
    // The kernel may offer again a port just closed, and this test needs two different ones.
    while (b == a)
        b = puerto_libre();
    ASSERT_TRUE(reserva_rtp(a));
    ASSERT_TRUE(reserva_rtp(b));
    // The predicate answers true for the ports to keep, so a is freed and b stays bound until the
    // call without one.
    suelta_reservas_rtp([&](uint16_t p) { return p == b; });
    const int fa = liga(a);
    EXPECT_GE(fa, 0);
    close(fa);
    EXPECT_EQ(liga(b), -1);
    suelta_reservas_rtp();
    const int fb = liga(b);
    EXPECT_GE(fb, 0);
    close(fb);
}

} // namespace
