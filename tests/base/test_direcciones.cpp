/*
 * Checks the conversion of IPv4 and IPv6 addresses between text and network-order bytes: round
 * trips, rejected input, short buffers, the bound on how far the text is read, and the buffer that
 * ip_a_texto returns.
 */
#include "base/direcciones.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

TEST(Direcciones, IdaYVuelta)
{
    struct TCaso {
        int familia;
        const char* texto;
        const char* vuelta; // nullptr: bad text, 0 and nothing written
    } casos[] = {
        {AF_INET, "127.0.0.1", "127.0.0.1"},
        {AF_INET, "255.255.255.255", "255.255.255.255"},
        {AF_INET, "0.0.0.0", "0.0.0.0"},
        {AF_INET6, "::1", "::1"},
        {AF_INET6, "2001:db8:0:0:0:0:0:1", "2001:db8::1"},
        {AF_INET6, "::ffff:192.0.2.7", "::ffff:192.0.2.7"},
        {AF_INET, "256.0.0.1", nullptr},
        {AF_INET, "127.0.0.1 ", nullptr},
        {AF_INET, "", nullptr},
        {AF_INET, "::1", nullptr},
        {AF_INET6, "127.0.0.1", nullptr},
        {AF_INET6, "2001:db8::1::2", nullptr},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        unsigned char bytes[16];
        memset(bytes, 0xAA, sizeof bytes);
        int r = texto_a_direccion(c.familia, c.texto, bytes);
        if (!c.vuelta) {
            EXPECT_EQ(r, 0);
            continue;
        }
        ASSERT_EQ(r, 1);
        char texto[64];
        // On success the function returns the caller's own buffer. The text may differ from the
        // input, as "2001:db8:0:0:0:0:0:1" comes back shortened to "2001:db8::1".
        ASSERT_EQ(direccion_a_texto(c.familia, bytes, texto, sizeof texto), texto);
        EXPECT_STREQ(texto, c.vuelta);
    }
}

TEST(Direcciones, OtraFamiliaYBufferCorto)
{
    unsigned char bytes[16] = {127, 0, 0, 1};
    char texto[64] = "x";
    EXPECT_EQ(direccion_a_texto(AF_UNIX, bytes, texto, sizeof texto), nullptr);
    EXPECT_EQ(texto_a_direccion(AF_UNIX, "127.0.0.1", bytes), 0);
    const unsigned char largo[4] = {192, 168, 100, 200};
    char corto[8];
    EXPECT_EQ(direccion_a_texto(AF_INET, largo, corto, sizeof corto), nullptr);
}

TEST(Direcciones, NoLeeMasAllaDe65Caracteres)
{
    // 65 bytes without a terminator: a read past them is a heap overflow.
    std::unique_ptr<char[]> texto(new char[65]);
    memset(texto.get(), '1', 65);
    unsigned char bytes[16];
    EXPECT_EQ(texto_a_direccion(AF_INET6, texto.get(), bytes), 0);

    // An address whose terminator lies beyond the 65th character is cut there.
    std::string largo = "::1" + std::string(70, ' ');
    // The first 65 characters are "::1" and 62 blanks, which is no valid address.
    EXPECT_EQ(texto_a_direccion(AF_INET6, largo.c_str(), bytes), 0);
}

TEST(Direcciones, IpATextoTieneUnBufferPorHilo)
{
    const char* principal = ip_a_texto(inet_addr("10.1.2.3"));
    std::string otro;
    std::thread([&] { otro = ip_a_texto(inet_addr("192.0.2.200")); }).join();
    EXPECT_STREQ(principal, "10.1.2.3");
    EXPECT_EQ(otro, "192.0.2.200");
}

} // namespace
