#include "base/servicio.h"
#include "base/log.h"
#include "tests/support/home_temporal.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

const char* kPem =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBszCCAVmgAwIBAgIUQ2E=\n"
    "-----END CERTIFICATE-----\n";

struct TCaso {
    const char* nombre;
    std::string texto;
    int fallos;
    std::function<void(const TServicio&)> comprueba;
};

class ServicioConf : public TPruebaConHome {
protected:
    void SetUp() override
    {
        pon_nombre_base_log((home.Home() + "/DEBUG").c_str());
    }
    void TearDown() override { pon_nombre_base_log(""); }
    std::string Log()
    {
        char nombre[600];
        time_t t = time(nullptr);
        struct tm tm;
        localtime_r(&t, &tm);
        snprintf(nombre, sizeof nombre, "%s/DEBUG_log.%04d-%02d-%02d", home.Home().c_str(), tm.tm_year + 1900,
                 tm.tm_mon + 1, tm.tm_mday);
        return lee_fichero(nombre);
    }
};

TEST_F(ServicioConf, TablaDeTextos)
{
    const TServicio d = servicio_por_defecto();
    std::string ca_fichero = home.Escribe(home.Home() + "/ca.pem", kPem);
    const TCaso casos[] = {
        {"vacio", "", 0, [&](const TServicio& s) { EXPECT_EQ(s.servidor_sip, d.servidor_sip); }},
        {"comentarios y blancos", "# comentario\n\n   \n  # otro\n", 0,
         [&](const TServicio& s) { EXPECT_EQ(s.servidor_web, d.servidor_web); }},
        {"espacios alrededor del igual", "servidor_sip   =   127.0.0.1  \r\n", 0,
         [](const TServicio& s) { EXPECT_EQ(s.servidor_sip, "127.0.0.1"); }},
        {"sin espacios", "servidor_web=api.local.example\nweb_brisanter=www.b.example", 0,
         [](const TServicio& s) {
             EXPECT_EQ(s.servidor_web, "api.local.example");
             EXPECT_EQ(s.web_brisanter, "www.b.example");
         }},
        {"clave desconocida", "no_existe = 1\nservidor_medios = m.example", 1,
         [](const TServicio& s) { EXPECT_EQ(s.servidor_medios, "m.example"); }},
        {"linea sin igual", "servidor_sip 127.0.0.1", 1,
         [&](const TServicio& s) { EXPECT_EQ(s.servidor_sip, d.servidor_sip); }},
        {"clave hex valida", "clave_soporte = 000102030405060708090a0b0c0d0e0f1011121314151617", 0,
         [](const TServicio& s) {
             ASSERT_EQ(s.clave_soporte.size(), 24u);
             EXPECT_EQ(s.clave_soporte[23], '\x17');
         }},
        {"clave hex mala", "clave_soporte = 00zz", 1, [](const TServicio& s) { EXPECT_TRUE(s.clave_soporte.empty()); }},
        {"clave hex impar", "clave_soporte = 001", 1, [](const TServicio& s) { EXPECT_TRUE(s.clave_soporte.empty()); }},
        {"puerto", "puerto_soporte = 6000", 0, [](const TServicio& s) { EXPECT_EQ(s.puerto_soporte, 6000); }},
        {"puerto malo", "puerto_soporte = 70000\npuerto_soporte = abc", 2,
         [](const TServicio& s) { EXPECT_EQ(s.puerto_soporte, 5000); }},
        {"dominios", "dominios_sip = a.example, b.example ,c.example", 0,
         [](const TServicio& s) {
             EXPECT_EQ(s.dominios_sip, (std::vector<std::string>{"a.example", "b.example", "c.example"}));
         }},
        {"servidores alternativos", "servidores_alternativos = s.example, 127.0.0.2,127.0.0.3", 0,
         [](const TServicio& s) {
             EXPECT_EQ(s.servidores_alternativos, (std::vector<std::string>{"s.example", "127.0.0.2", "127.0.0.3"}));
         }},
        {"servidores alternativos, no tres", "servidores_alternativos = s.example, 127.0.0.2\n"
                                             "servidores_alternativos = a, b, c, d\nservidores_alternativos = ,",
         3, [&](const TServicio& s) { EXPECT_EQ(s.servidores_alternativos, d.servidores_alternativos); }},
        {"ca en fichero", "certificado_ca = " + ca_fichero, 0,
         [](const TServicio& s) { EXPECT_EQ(s.certificado_ca, kPem); }},
        {"ca ilegible", "certificado_ca = /no/existe.pem", 1,
         [](const TServicio& s) { EXPECT_TRUE(s.certificado_ca.empty()); }},
        {"ca en linea", std::string("certificado_ca = ") + kPem + "servidor_sip = x.example\n", 0,
         [](const TServicio& s) {
             EXPECT_EQ(s.certificado_ca, kPem);
             EXPECT_EQ(s.servidor_sip, "x.example");
         }},
        {"ca en linea, dos certificados", std::string("certificado_ca = ") + kPem + kPem, 0,
         [](const TServicio& s) { EXPECT_EQ(s.certificado_ca, std::string(kPem) + kPem); }},
        {"ca en linea sin final", "certificado_ca = -----BEGIN CERTIFICATE-----\nAAAA\n", 1,
         [](const TServicio& s) { EXPECT_TRUE(s.certificado_ca.empty()); }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        TServicio s = d;
        EXPECT_EQ(servicio_aplica_texto(c.texto, s), c.fallos);
        c.comprueba(s);
    }
}

TEST_F(ServicioConf, LosFallosSeAnotanConSuLinea)
{
    TServicio s = servicio_por_defecto();
    servicio_aplica_texto("# uno\nservidor_sip = a.example\nmal = 3\n", s);
    EXPECT_NE(Log().find("servicio.conf (linea 3): clave desconocida: mal"), std::string::npos) << Log();
}

TEST_F(ServicioConf, FicheroAusenteOPresente)
{
    TServicio s = servicio_por_defecto();
    EXPECT_FALSE(servicio_lee_fichero(home.Preferencias() + "servicio.conf", s));
    EXPECT_EQ(s.servidor_sip, servicio_por_defecto().servidor_sip);
    home.Escribe(home.Preferencias() + "servicio.conf", "servidor_sip = 127.0.0.1\n");
    EXPECT_TRUE(servicio_lee_fichero(home.Preferencias() + "servicio.conf", s));
    EXPECT_EQ(s.servidor_sip, "127.0.0.1");
}

TEST(ServicioDefecto, NingunHostRealNiSecreto)
{
    const TServicio d = servicio_por_defecto();
    for (const std::string& h : {d.servidor_sip, d.servidor_sip_pruebas, d.servidor_web, d.servidor_web_alternativo,
                                 d.servidor_medios, d.servidor_soporte})
        EXPECT_TRUE(h.size() > 8 && h.compare(h.size() - 8, 8, ".invalid") == 0) << h;
    EXPECT_TRUE(d.clave_soporte.empty());
    EXPECT_TRUE(d.certificado_ca.empty());
    EXPECT_EQ(d.puerto_soporte, 5000);
    EXPECT_EQ(d.dominios_sip.size(), 4u);
    ASSERT_EQ(d.servidores_alternativos.size(), 3u);
    EXPECT_EQ(d.servidores_alternativos[0], "sip2.pralix.example");
    for (size_t i = 1; i < 3; i++)
        EXPECT_EQ(d.servidores_alternativos[i].rfind("192.0.2.", 0), 0u) << d.servidores_alternativos[i];
    EXPECT_EQ(d.sufijo_brisanter, "@brisanter");
    EXPECT_EQ(d.sufijo_tarvolintesk, "@tarvolintesk");
}

} // namespace
