/*
 * Checks which peers may ask for a dial: the decision on one address against the machine's own and
 * the listed ones, then the two sources of those lists, the system and a text file. The functions
 * are called directly, with no listener running.
 */
#include "app/external_call.h"

#include "tests/support/home_temporal.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(ExtcallPeer, LocalesPropiasYListadas)
{
    // The zone in fe80::1%eth0 must not count: the peer fe80::1 below carries none and still
    // matches.
    const std::vector<std::string> propias = {"192.0.2.10", "fe80::1%eth0", "2001:db8:1::10"};
    // Capitals and spelled-out zeros make the peer 2001:db8::5 match only if addresses are
    // compared by value, not as text.
    const std::vector<std::string> permitidas = {"198.51.100.7", "2001:DB8:0:0::5"};
    struct {
        const char* peer;
        bool permitido;
    } casos[] = {
        {"127.0.0.1", true},
        {"127.5.6.7", true},
        {"127.255.255.255", true},
        {"::1", true},
        {"::ffff:127.0.0.1", true},
        {"::ffff:127.9.8.7", true},
        {"192.0.2.10", true},
        {"::ffff:192.0.2.10", true},
        {"fe80::1", true},
        {"2001:db8:1::10", true},
        {"198.51.100.7", true},
        {"::ffff:198.51.100.7", true},
        {"2001:db8::5", true},
        {"203.0.113.9", false},
        {"::ffff:203.0.113.9", false},
        {"128.0.0.1", false},
        {"126.255.255.255", false},
        {"::2", false},
        {"::127.0.0.1", false}, // the old IPv4-compatible form is not loopback
        {"2001:db8::6", false},
        {"", false},
        {"localhost", false}, // no names are resolved
        {"127.0.0.1 ", false},
    };
    for (const auto& c : casos)
        EXPECT_EQ(extcall_peer_permitido(c.peer, propias, permitidas), c.permitido) << c.peer;
}

TEST(ExtcallPeer, LasPropiasIncluyenLoopback)
{
    auto propias = extcall_direcciones_propias();
    // The other addresses depend on the machine that runs the test, so just this one is required.
    EXPECT_NE(std::find(propias.begin(), propias.end(), "127.0.0.1"), propias.end());
}

class ExtcallLista : public TPruebaConHome {};

TEST_F(ExtcallLista, LeeDireccionesNumericasYSaltaElResto)
{
    std::string fichero = home.Preferencias() + "llamadas_externas.txt";
    // Not written yet: a missing file gives an empty list.
    EXPECT_TRUE(extcall_lee_permitidos(wxString::FromUTF8(fichero.c_str())).empty());

    // Blanks and the carriage return are trimmed, 300 overflows an octet, a /24 range is refused
    // whole, and the last line counts without its line end.
    home.Escribe(fichero, "# oficina\n"
                          "\n"
                          "   198.51.100.7  \r\n"
                          "2001:db8::1\n"
                          "\t# desactivada: 198.51.100.8\n"
                          "pc-recepcion.example\n"
                          "10.0.0.300\n"
                          "198.51.100.9/24\n"
                          "203.0.113.4");
    std::vector<std::string> esperadas = {"198.51.100.7", "2001:db8::1", "203.0.113.4"};
    EXPECT_EQ(extcall_lee_permitidos(wxString::FromUTF8(fichero.c_str())), esperadas);
}
