/*
 * Checks which texts count as a host with an optional port, and that the configuration keys for
 * web hosts apply that rule.
 */
#include "base/servicio.h"

#include <gtest/gtest.h>

namespace {

TEST(ServicioHosts, HostConPuertoOpcional)
{
    // Ports run from 1 to 65535, and a colon needs a port after it. IPv6 addresses go in brackets;
    // paths, queries, user names and blanks are refused.
    const struct {
        const char* host;
        bool valido;
    } casos[] = {
        {"api.pralix.invalid", true}, {"127.0.0.1", true},    {"127.0.0.1:8443", true}, {"h:65535", true},
        {"[::1]:443", true},          {"[::1]", true},        {"", false},              {":443", false},
        {"h:", false},                {"h:0", false},         {"h:65536", false},       {"h:44a", false},
        {"h/x", false},               {"u@h", false},         {"a b", false},           {"[::1", false},
        {"[]:1", false},              {"h:443:1", false},     {"h?x", false},           {"[::1]x", false},
    };
    for (const auto& c : casos)
        EXPECT_EQ(servicio_host_valido(c.host), c.valido) << c.host;
}

TEST(ServicioHosts, ClavesDeHostsWeb)
{
    TServicio s = servicio_por_defecto();
    EXPECT_EQ(s.servidor_version, "version.pralix.invalid");
    // The port is stored as part of the host text, not split off.
    EXPECT_EQ(servicio_aplica_texto("servidor_web = 127.0.0.1:8443\n"
                                    "servidor_web_alternativo = 127.0.0.1:8444\n"
                                    "servidor_version = 127.0.0.1:8080\n",
                                    s),
              0);
    EXPECT_EQ(s.servidor_web, "127.0.0.1:8443");
    EXPECT_EQ(s.servidor_web_alternativo, "127.0.0.1:8444");
    EXPECT_EQ(s.servidor_version, "127.0.0.1:8080");
    // A bad host is reported and the value stays.
    EXPECT_EQ(servicio_aplica_texto("servidor_web = https://x/\nservidor_version = h:0\n", s), 2);
    // The surviving value is the one from the first call, not the default: each call builds on
    // what the structure already holds.
    EXPECT_EQ(s.servidor_web, "127.0.0.1:8443");
    EXPECT_EQ(s.servidor_version, "127.0.0.1:8080");
}

} // namespace
