/*
 * Checks how configuration text becomes a TServicio: the text is applied over a copy of the
 * defaults, good lines replace fields, and bad lines are counted and logged while the old value
 * stays. Most cases call servicio_aplica_texto directly; others go through servicio_lee_fichero,
 * whose result tells whether something exists at the path, not whether its content was good. The
 * fixture names the daily log inside the temporary home, so the faults can be read back from it.
 * Further tests cover size limits, escaping of odd bytes and faults raised before the log has a
 * name.
 */
#include "base/servicio.h"
#include "base/log.h"
#include "tests/support/home_temporal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

// Ends in a newline, so another key or a second certificate can be appended directly, and the
// equality checks require line ends to be kept.
const char* kPem =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBszCCAVmgAwIBAgIUQ2E=\n"
    "-----END CERTIFICATE-----\n";

// One row of the table: the text to apply, how many faults it must return, and a check run on the
// result.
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
    // The base name outlives the fixture object, so it is cleared to keep later tests from logging
    // into this temporary home.
    void TearDown() override { pon_nombre_base_log(""); }
    // Rebuilds today's file name on each call, in local time. tm_year counts from 1900 and tm_mon
    // from 0, so 126 and 2 give "2026-03".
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
    // The lambdas below capture this by reference. Comparing with it shows that a rejected or
    // absent line left the default in place.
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
             // The second line has no newline at its end and must still be applied.
             EXPECT_EQ(s.servidor_web, "api.local.example");
             EXPECT_EQ(s.web_brisanter, "www.b.example");
         }},
        {"clave desconocida", "no_existe = 1\nservidor_medios = m.example", 1,
         [](const TServicio& s) { EXPECT_EQ(s.servidor_medios, "m.example"); }},
        {"linea sin igual", "servidor_sip 127.0.0.1", 1,
         [&](const TServicio& s) { EXPECT_EQ(s.servidor_sip, d.servidor_sip); }},
        {"clave hex valida", "clave_soporte = 000102030405060708090a0b0c0d0e0f1011121314151617", 0,
         [](const TServicio& s) {
             // The 48 hex digits make 24 bytes, and the last pair, 17, becomes byte 0x17. The size
             // is asserted first because index 23 is read next.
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
             // Blanks on either side of a comma are dropped: " b.example " is stored as
             // "b.example".
             EXPECT_EQ(s.dominios_sip, (std::vector<std::string>{"a.example", "b.example", "c.example"}));
         }},
        {"servidores alternativos", "servidores_alternativos = s.example, 127.0.0.2,127.0.0.3", 0,
         [](const TServicio& s) {
             // The list is taken only with exactly three entries. The next case gives two, four
             // and then a lone comma, which makes three faults and leaves the default list.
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
             // An inline certificate starts on the key's own line and runs on to its END line.
             // Reading then returns to ordinary keys, which the servidor_sip after it proves.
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
        // A fresh copy for each row, so no value carries over from the one before.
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
    // An absent file gives false and leaves the structure untouched, so the program can run on its
    // defaults.
    EXPECT_FALSE(servicio_lee_fichero(home.Preferencias() + "servicio.conf", s));
    EXPECT_EQ(s.servidor_sip, servicio_por_defecto().servidor_sip);
    home.Escribe(home.Preferencias() + "servicio.conf", "servidor_sip = 127.0.0.1\n");
    EXPECT_TRUE(servicio_lee_fichero(home.Preferencias() + "servicio.conf", s));
    EXPECT_EQ(s.servidor_sip, "127.0.0.1");
}

TEST(ServicioDefecto, NingunHostRealNiSecreto)
{
    const TServicio d = servicio_por_defecto();
    // The size test comes first: it demands something before the eight-character suffix and keeps
    // the subtraction from wrapping below zero.
    for (const std::string& h : {d.servidor_sip, d.servidor_sip_pruebas, d.servidor_web, d.servidor_web_alternativo,
                                 d.servidor_medios, d.servidor_soporte})
        EXPECT_TRUE(h.size() > 8 && h.compare(h.size() - 8, 8, ".invalid") == 0) << h;
    EXPECT_TRUE(d.clave_soporte.empty());
    EXPECT_TRUE(d.certificado_ca.empty());
    EXPECT_EQ(d.puerto_soporte, 5000);
    EXPECT_EQ(d.dominios_sip.size(), 4u);
    ASSERT_EQ(d.servidores_alternativos.size(), 3u);
    EXPECT_EQ(d.servidores_alternativos[0], "sip2.pralix.example");
    // rfind with position 0 is a prefix test. 192.0.2.x is the range reserved for documentation,
    // so these defaults reach no real machine.
    for (size_t i = 1; i < 3; i++)
        EXPECT_EQ(d.servidores_alternativos[i].rfind("192.0.2.", 0), 0u) << d.servidores_alternativos[i];
    EXPECT_EQ(d.sufijo_brisanter, "@brisanter");
    EXPECT_EQ(d.sufijo_tarvolintesk, "@tarvolintesk");
}

} // namespace

namespace {

// A CA path must name a regular PEM file of at most 1 MiB: anything else is a
// fault of its line, read no further, and the value stays.
TEST_F(ServicioConf, CertificadosQueNoSonUnFicheroNormal)
{
    // Nobody writes to this pipe, so a reader that opened it in the ordinary blocking way would
    // hang the test.
    const std::string fifo = home.Home() + "/tuberia";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Begins with valid PEM text, which leaves its size as the reason for refusing it.
    const std::string grande =
        home.Escribe(home.Home() + "/grande.pem", std::string(kPem) + std::string(2 * 1024 * 1024, 'A'));
    // Padded with newlines to exactly servicio_tam_maximo bytes, to show below that the limit
    // itself is still accepted.
    const std::string justo = home.Escribe(home.Home() + "/justo.pem",
                                           std::string(kPem) + std::string(servicio_tam_maximo - strlen(kPem), '\n'));
    struct {
        const char* ruta;
        const char* motivo;
    } casos[] = {
        {"/dev/zero", "no es un fichero normal"},
        {"/tmp", "no es un fichero normal"},
        {fifo.c_str(), "no es un fichero normal"},
        {grande.c_str(), "mas de 1048576 bytes"},
        {"/no/existe.pem", "no existe el certificado"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.ruta);
        TServicio s = servicio_por_defecto();
        // A marker value: a failed load must neither clear nor replace what was there.
        s.certificado_ca = "anterior";
        EXPECT_EQ(servicio_aplica_texto("\ncertificado_ca = " + std::string(c.ruta) + "\n", s), 1);
        EXPECT_EQ(s.certificado_ca, "anterior");
        const std::string l = Log();
        EXPECT_NE(l.find("servicio.conf (linea 2): "), std::string::npos) << l;
        EXPECT_NE(l.find(c.motivo), std::string::npos) << l;
    }
    TServicio s = servicio_por_defecto();
    EXPECT_EQ(servicio_aplica_texto("certificado_ca = " + justo, s), 0);
    EXPECT_EQ(s.certificado_ca.size(), servicio_tam_maximo);
}

TEST_F(ServicioConf, ElFicheroMismoAcotado)
{
    const std::string conf = home.Preferencias() + "servicio.conf";
    // The first line is valid, but the file exceeds the limit by that line's 25 bytes. It must be
    // refused whole, not cut at the limit, so servidor_sip keeps its default.
    home.Escribe(conf, "servidor_sip = x.example\n" + std::string(servicio_tam_maximo, '#'));
    TServicio s = servicio_por_defecto();
    std::vector<std::string> fallos;
    // True although nothing was applied: the file exists, and the problem is told through the
    // fault list.
    EXPECT_TRUE(servicio_lee_fichero(conf, s, &fallos));
    EXPECT_EQ(s.servidor_sip, servicio_por_defecto().servidor_sip);
    ASSERT_EQ(fallos.size(), 1u);
    EXPECT_NE(fallos[0].find("mas de 1048576 bytes"), std::string::npos) << fallos[0];

    // The same path now becomes a folder, which also counts as present but unreadable as
    // configuration.
    std::filesystem::remove(conf);
    std::filesystem::create_directory(conf);
    // Emptied so that the size check below counts only the second read.
    fallos.clear();
    EXPECT_TRUE(servicio_lee_fichero(conf, s, &fallos));
    ASSERT_EQ(fallos.size(), 1u);
    EXPECT_NE(fallos[0].find("no es un fichero normal"), std::string::npos) << fallos[0];
}

// Values no host, key or path can be are faults; the bytes of a bad line
// reach the log escaped, never raw.
TEST_F(ServicioConf, ValoresLargosYBytesEscapados)
{
    TServicio s = servicio_por_defecto();
    std::vector<std::string> fallos;
    const std::string conf = home.Escribe(home.Preferencias() + "servicio.conf",
                                          "servidor_sip = " + std::string(1025, 'a') + "\nsufijo_brisanter = " +
                                              std::string(1024, 'b') + "\nclave\x01\xff = 1\nmal\x7f\n");
    ASSERT_TRUE(servicio_lee_fichero(conf, s, &fallos));
    EXPECT_EQ(s.servidor_sip, servicio_por_defecto().servidor_sip);
    EXPECT_EQ(s.sufijo_brisanter, std::string(1024, 'b'));
    ASSERT_EQ(fallos.size(), 3u);
    EXPECT_EQ(fallos[0], "[SERVICIO] servicio.conf (linea 1): valor demasiado largo: servidor_sip");
    EXPECT_EQ(fallos[1], "[SERVICIO] servicio.conf (linea 3): clave desconocida: clave\\x01\\xff");
    EXPECT_EQ(fallos[2], "[SERVICIO] servicio.conf (linea 4): linea sin '=': mal\\x7f");
    const std::string l = Log();
    EXPECT_NE(l.find("clave desconocida: clave\\x01\\xff"), std::string::npos) << l;
    EXPECT_EQ(l.find('\x01'), std::string::npos);
    EXPECT_EQ(l.find('\xff'), std::string::npos);
    // The length 5 is given explicitly because the text contains a zero byte, where the plain
    // constructor would stop. The tilde, 0x7e, is printable and stays; 0x7f above is escaped.
    EXPECT_EQ(servicio_escapa(std::string("a\0\x1f~\x80", 5)), "a\\x00\\x1f~\\x80");
}

// Faults found before the daily file is named reach it once it is.
TEST_F(ServicioConf, FallosAnterioresAlLogLleganAlNombrarlo)
{
    // SetUp has already named the log, so the name is taken away to recreate the start of the
    // program.
    pon_nombre_base_log("");
    TServicio s = servicio_por_defecto();
    servicio_aplica_texto("\n\nrara = 1\n", s);
    EXPECT_EQ(Log(), "");
    pon_nombre_base_log((home.Home() + "/DEBUG").c_str());
    EXPECT_NE(Log().find("servicio.conf (linea 3): clave desconocida: rara"), std::string::npos) << Log();
    // Clearing and naming again must not write the held faults a second time.
    pon_nombre_base_log("");
    pon_nombre_base_log((home.Home() + "/DEBUG").c_str());
    const std::string l = Log();
    // Equal first and last positions mean a single occurrence; the search above has already shown
    // that there is one.
    EXPECT_EQ(l.find("rara"), l.rfind("rara")) << "written once";
}

} // namespace
