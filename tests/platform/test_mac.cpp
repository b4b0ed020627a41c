/*
 * Checks that plataforma_elige_mac writes the first address in list order that is six bytes long,
 * not all zero and not from a loopback, and that plataforma_interfaces flags a loopback on the
 * machine running the tests.
 */
#include "platform/mac.h"

#include <gtest/gtest.h>

namespace {

TInterfazRed itf(const char* nombre, bool lo, std::vector<unsigned char> d)
{
    TInterfazRed i;
    i.nombre = nombre;
    i.loopback = lo;
    i.direccion = std::move(d);
    return i;
}

TEST(EligeMac, TablaDeInterfaces)
{
    // The tail of b, 0 and 1, must come out as "00:01", so hex without zero padding fails the
    // comparison.
    const std::vector<unsigned char> cero(6, 0), a{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}, b{0xde, 0xad, 0xbe, 0xef, 0, 1};
    struct TCaso {
        const char* nombre;
        std::vector<TInterfazRed> lista;
        const char* esperado; // nullptr: none usable
    } casos[] = {
        {"vacia", {}, nullptr},
        {"solo loopback", {itf("lo", true, cero)}, nullptr},
        {"loopback con direccion se salta", {itf("lo", true, a), itf("eth0", false, b)}, "de:ad:be:ef:00:01"},
        {"ceros se saltan", {itf("dummy0", false, cero), itf("eth0", false, a)}, "00:1a:2b:3c:4d:5e"},
        {"se guarda el orden", {itf("eth1", false, b), itf("eth0", false, a)}, "de:ad:be:ef:00:01"},
        {"direccion de otro tamano", {itf("ib0", false, std::vector<unsigned char>(20, 7)), itf("eth0", false, a)},
         "00:1a:2b:3c:4d:5e"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Filled beforehand to show that a false return leaves the caller's buffer as it was.
        char texto[256] = "sin tocar";
        bool r = plataforma_elige_mac(c.lista, texto, sizeof texto);
        if (c.esperado) {
            EXPECT_TRUE(r);
            EXPECT_STREQ(texto, c.esperado);
        } else {
            EXPECT_FALSE(r);
            EXPECT_STREQ(texto, "sin tocar");
        }
    }
}

TEST(EligeMac, InterfacesDeEstaMaquina)
{
    // Loopback always exists and is flagged as such.
    bool hay_lo = false;
    // Only the flag is checked, since the other interfaces differ between machines.
    for (const auto& i : plataforma_interfaces())
        hay_lo |= i.loopback;
    EXPECT_TRUE(hay_lo);
}

} // namespace
