/*
 * Checks the start-up of the SIP client and the helpers that depend on it. fs_inicializa fills
 * global state (accounts, method names, own address, RTP port range) and gives 1, or -1 when the
 * accounts or the range cannot be used; fs_siguiente_puerto then walks that range, and
 * fs_genera_tag makes tags from the clock. A start may also come while calls are under way, so it
 * must spare what live slots in rios still need: their port and their Call-ID entry. Several port
 * tests bind real UDP sockets on the machine.
 */
#include "sip/funciones_sip.h"
#include "base/reserva_rtp.h"
#include "sip/procesa_sip.h"
#include "sip/rio.h"
#include "tests/sip/log_prueba.h"
#include "tests/sip/rango_libre_prueba.h"

#include "base/aleatorio.h"
#include "tests/support/reloj_prueba.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// The state tested is global, so it is cleared before each test and again after it, for whatever
// test runs next in the same program.
class FuncionesSip : public ::testing::Test {
protected:
    void SetUp() override { fs_reinicia_estado(); }
    void TearDown() override { fs_reinicia_estado(); }

    static int Inicia(const char* u1, const char* p1, const char* u2 = "", const char* p2 = "", const char* u3 = "",
                      const char* p3 = "", uint16_t primer = 40000, uint16_t ultimo = 40009,
                      const char* mac = "aa:bb:cc:dd:ee:ff")
    {
        return fs_inicializa("192.0.2.7", mac, u1, p1, u2, p2, u3, p3, primer, ultimo, "eth", "Linux");
    }
};

// A UDP socket bound to 0.0.0.0 and puerto (0: any); -1 when the bind fails.
int ocupa_puerto(uint16_t puerto, uint16_t* elegido = nullptr)
{
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in d;
    memset(&d, 0, sizeof d);
    d.sin_family = AF_INET;
    d.sin_port = htons(puerto);
    if (bind(s, reinterpret_cast<struct sockaddr*>(&d), sizeof d) != 0) {
        close(s);
        return -1;
    }
    // With puerto 0 the system picks the port, so the real number has to be read back from the
    // socket. The caller closes the socket returned.
    socklen_t largo = sizeof d;
    getsockname(s, reinterpret_cast<struct sockaddr*>(&d), &largo);
    if (elegido)
        *elegido = ntohs(d.sin_port);
    return s;
}

struct TCasoCuentas {
    const char* caso;
    const char* usuarios[3];
    const char* claves[3];
    int resultado;
    const char* filas[3];
    const char* filas_claves[3];
};

TEST_F(FuncionesSip, CuentasTomadasSegunNombreYClave)
{
    // A name of 9 to 14 characters with a password is taken. One of 8, or one without a password,
    // is passed over, and the start still succeeds if another row is good. One of 15 makes the
    // whole start fail and leaves the tables empty, even with a good first row. A password is cut
    // to 12 characters.
    const TCasoCuentas casos[] = {
        {"nueve caracteres y dos filas vacias", {"123456789", "", ""}, {"clave", "", ""}, 1,
         {"123456789", "", ""}, {"clave", "", ""}},
        {"filas nulas", {"123456789", nullptr, nullptr}, {"clave", nullptr, nullptr}, 1,
         {"123456789", "", ""}, {"clave", "", ""}},
        {"catorce se toma", {"", "12345678901234", ""}, {"", "x", ""}, 1, {"", "12345678901234", ""}, {"", "x", ""}},
        {"quince falla aunque otra valga", {"123456789", "", "123456789012345"}, {"a", "", "b"}, -1,
         {"", "", ""}, {"", "", ""}},
        {"ocho no se toma y no hay otra", {"12345678", "", ""}, {"clave", "", ""}, -1, {"", "", ""}, {"", "", ""}},
        {"ocho no se toma, la otra si", {"12345678", "", "987654321"}, {"a", "", "b"}, 1,
         {"", "", "987654321"}, {"", "", "b"}},
        {"sin clave no se toma", {"123456789", "987654321", ""}, {"", "b", ""}, 1, {"", "987654321", ""},
         {"", "b", ""}},
        {"clave de veinte queda en doce", {"123456789", "", ""}, {"abcdefghijklmnopqrst", "", ""}, 1,
         {"123456789", "", ""}, {"abcdefghijkl", "", ""}},
        {"tres cuentas", {"111111111", "222222222", "333333333"}, {"1", "2", "3"}, 1,
         {"111111111", "222222222", "333333333"}, {"1", "2", "3"}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        fs_reinicia_estado();
        EXPECT_EQ(Inicia(c.usuarios[0], c.claves[0], c.usuarios[1], c.claves[1], c.usuarios[2], c.claves[2]),
                  c.resultado);
        EXPECT_STREQ(usuarios[0], "");
        EXPECT_STREQ(passwords[0], "");
        for (int n = 1; n <= 3; n++) {
            EXPECT_STREQ(usuarios[n], c.filas[n - 1]) << "fila " << n;
            EXPECT_STREQ(passwords[n], c.filas_claves[n - 1]) << "fila " << n;
        }
    }
}

TEST_F(FuncionesSip, UnInicioBorraLasFilasDeOtroAnterior)
{
    ASSERT_EQ(Inicia("111111111", "1", "222222222", "2", "333333333", "3"), 1);
    // Only the second account is given this time: rows 1 and 3 must lose what the first start
    // wrote, or the old users would still be there.
    ASSERT_EQ(Inicia("", "", "444444444", "4"), 1);
    EXPECT_STREQ(usuarios[1], "");
    EXPECT_STREQ(passwords[1], "");
    EXPECT_STREQ(usuarios[2], "444444444");
    EXPECT_STREQ(usuarios[3], "");
    EXPECT_STREQ(passwords[3], "");
}

TEST_F(FuncionesSip, TablaDeMetodosLineaFinalYMd5)
{
    ASSERT_EQ(Inicia("123456789", "c"), 1);
    // The index is the method's number, so the order is part of the check. Numbers 16 to 22 carry
    // the name NOTIFY, like number 8, so a name does not lead back to a single number.
    const char* esperados[NUM_METODOS] = {"",        "REGISTER", "INVITE",  "BYE",    "ACK",       "PRACK",
                                          "UPDATE",  "OPTIONS",  "NOTIFY",  "CANCEL", "MESSAGE",   "INFO",
                                          "SUBSCRIBE", "REFER",  "RESPUESTA", "PUBLISH", "NOTIFY", "NOTIFY",
                                          "NOTIFY",  "NOTIFY",   "NOTIFY",  "NOTIFY", "NOTIFY"};
    for (int i = 0; i < NUM_METODOS; i++)
        EXPECT_STREQ(nombres_metodos[i], esperados[i]) << i;
    EXPECT_STREQ(crlf, "\r\n");
    ASSERT_NE(md5, nullptr);
    EXPECT_EQ(EVP_MD_get_size(md5), 16);
    EXPECT_STREQ(mi_ip, "192.0.2.7");
}

TEST_F(FuncionesSip, MacYUserAgent)
{
    // The colons are dropped only from a full address of six pairs, whose 17 characters become 12.
    struct {
        const char* mac;
        const char* en_user_agent;
    } casos[] = {
        {"aa:bb:cc:dd:ee:0f", "aabbccddee0f"},
        {"", ""},
        {"99:01:02:03:04:99", "990102030499"},
        {"aa:bb:cc", "aa:bb:cc"}, // too short to be six pairs: kept as given
        {"aabbccddeeff", "aabbccddeeff"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.mac);
        ASSERT_EQ(Inicia("123456789", "c", "", "", "", "", 40000, 40009, c.mac), 1);
        EXPECT_STREQ(mi_mac, c.en_user_agent);
        EXPECT_EQ(std::string(fs_dame_user_agent()),
                  std::string("User-Agent: Voip Pralix. Windows32 2.2.0 mac=") + c.en_user_agent + " red=eth Linux");
    }
}

TEST_F(FuncionesSip, TextosLargosSeCortan)
{
    // The texts are cut to 255 characters and the password to 12. The User-Agent joins three of
    // the cut texts and must still fit in TAM_USER_AGENT with its closing null.
    std::string largo(1000, 'x');
    ASSERT_EQ(fs_inicializa(largo.c_str(), largo.c_str(), "123456789", largo.c_str(), "", "", "", "", 40000, 40009,
                            largo.c_str(), largo.c_str()),
              1);
    EXPECT_EQ(strlen(mi_ip), 255u);
    EXPECT_EQ(strlen(mi_mac), 255u);
    EXPECT_EQ(strlen(red), 255u);
    EXPECT_EQ(strlen(sistema_operativo), 255u);
    EXPECT_EQ(strlen(passwords[1]), 12u);
    EXPECT_LT(strlen(fs_dame_user_agent()), static_cast<size_t>(TAM_USER_AGENT));
}

TEST_F(FuncionesSip, RangosDados)
{
    // Both ends count, so 40000 to 40009 is ten ports and 40000 to 40008 only nine. A 0 in primer
    // alone is refused; a random range is asked for with 0 in both.
    struct {
        uint16_t primer, ultimo;
        int resultado;
    } casos[] = {
        {40000, 40009, 1},
        {40000, 40008, -1}, // fewer than ten ports
        {40009, 40000, -1},
        {1000, 1009, -1}, // first port below 1024
        {1023, 1040, -1},
        {1024, 1033, 1},
        {65526, 65535, 1},
        {0, 40009, -1},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::to_string(c.primer) + "-" + std::to_string(c.ultimo));
        fs_reinicia_estado();
        EXPECT_EQ(Inicia("123456789", "c", "", "", "", "", c.primer, c.ultimo), c.resultado);
        if (c.resultado == 1) {
            EXPECT_EQ(primer_puerto_rtp, c.primer);
            EXPECT_EQ(ultimo_puerto_rtp, c.ultimo);
            EXPECT_EQ(puerto_rtp_actual, c.primer);
        } else {
            EXPECT_EQ(primer_puerto_rtp, 0);
        }
    }
}

TEST_F(FuncionesSip, UnRangoDadoNoSePruebaConBind)
{
    uint16_t p = 0;
    // The system chooses a port, the socket keeps it, and a range is made to start there. The
    // start accepts it all the same: a busy port in a given range is dealt with later, when
    // fs_siguiente_puerto reaches it.
    int s = ocupa_puerto(0, &p);
    ASSERT_GE(s, 0);
    ASSERT_LE(p, 65526);
    EXPECT_EQ(Inicia("123456789", "c", "", "", "", "", p, static_cast<uint16_t>(p + 9)), 1);
    EXPECT_EQ(primer_puerto_rtp, p);
    close(s);
}

TEST_F(FuncionesSip, RangoAleatorioDeDiezPuertosLibres)
{
    for (int i = 0; i < 20; i++) {
        ASSERT_EQ(Inicia("123456789", "c", "", "", "", "", 0, 0), 1);
        // Ranges begin at 30000 plus ten times a number from 0 to 999, so the last one is 39990 to
        // 39999.
        EXPECT_GE(primer_puerto_rtp, 30000);
        EXPECT_LE(primer_puerto_rtp, 39990);
        EXPECT_EQ(primer_puerto_rtp % 10, 0);
        EXPECT_EQ(ultimo_puerto_rtp, primer_puerto_rtp + 9);
    }
}

TEST_F(FuncionesSip, UnRangoOcupadoSeCambia)
{
    // The range the generator gives first, with one of its ports taken.
    srand(1234);
    const int primero = 30000 + 10 * fs_aleatorio(1000);
    int s = ocupa_puerto(static_cast<uint16_t>(primero + 4));
    if (s < 0)
        GTEST_SKIP() << "port " << primero + 4 << " is in use on this machine";
    // The same seed makes the generator repeat its draws, so fs_inicializa meets the range that
    // was just spoilt and has to move on to another.
    srand(1234);
    ASSERT_EQ(Inicia("123456789", "c", "", "", "", "", 0, 0), 1);
    EXPECT_NE(primer_puerto_rtp, primero);
    EXPECT_EQ(primer_puerto_rtp % 10, 0);
    close(s);
}

TEST_F(FuncionesSip, SiguientePuertoDaLaVuelta)
{
    // A range from 40000 on, and the last one below 65536.
    std::vector<uint16_t> rangos = {rango_rtp_libre(40000)};
    ASSERT_NE(rangos[0], 0);
    const bool alto_libre = rango_rtp_libre(65526) == 65526;
    if (alto_libre)
        rangos.push_back(65526);
    for (const uint16_t p : rangos) {
        SCOPED_TRACE(p);
        ASSERT_EQ(Inicia("123456789", "c", "", "", "", "", p, static_cast<uint16_t>(p + 9)), 1);
        // The position moves before a port is given, so p + 1 comes first and p itself only on the
        // tenth call. In the range that ends at 65535, a step past the end would wrap a uint16_t
        // to 0 instead of returning to 65526.
        for (int i = 1; i <= 9; i++)
            EXPECT_EQ(fs_siguiente_puerto(), p + i);
        EXPECT_EQ(fs_siguiente_puerto(), p);
        EXPECT_EQ(fs_siguiente_puerto(), p + 1);
    }
    if (!alto_libre)
        GTEST_SKIP() << "a port of 65526-65535 is in use on this machine: the wrap below 65536 was not tried";
}

// A port another program holds is passed over while one of the range binds.
TEST_F(FuncionesSip, SiguientePuertoSaltaElQueTieneOtroPrograma)
{
    const uint16_t p = rango_rtp_libre(40000);
    ASSERT_NE(p, 0);
    ASSERT_EQ(Inicia("123456789", "c", "", "", "", "", p, static_cast<uint16_t>(p + 9)), 1);
    // Taken after the start, so it is fs_siguiente_puerto that has to notice it: p + 2 is left out
    // and the turn goes on with p + 3.
    const int s = ocupa_puerto(static_cast<uint16_t>(p + 2));
    ASSERT_GE(s, 0);
    std::vector<int> puertos;
    for (int i = 0; i < 3; i++)
        puertos.push_back(fs_siguiente_puerto());
    EXPECT_EQ(puertos, (std::vector<int>{p + 1, p + 3, p + 4}));
    close(s);
}

// The port handed to an offer stays ours until the call's audio takes it; a
// new sign-in lets go of the ones no call under way offered.
TEST_F(FuncionesSip, ElPuertoOfrecidoQuedaTomado)
{
    const uint16_t p = rango_rtp_libre(40000);
    ASSERT_NE(p, 0);
    const uint16_t u = static_cast<uint16_t>(p + 9);
    ASSERT_EQ(Inicia("123456789", "c", "", "", "", "", p, u), 1);
    const uint16_t viva = fs_siguiente_puerto();
    const uint16_t muerta = fs_siguiente_puerto();
    ASSERT_EQ(viva, p + 1);
    ASSERT_EQ(muerta, p + 2);
    EXPECT_LT(ocupa_puerto(viva), 0);
    EXPECT_LT(ocupa_puerto(muerta), 0);
    // Marks only the first port as belonging to a call under way; the second has no slot, so the
    // next start must release it.
    rios[1].abierto = 2;
    rios[1].nuestro_rtp_puerto = viva;
    ASSERT_EQ(Inicia("123456789", "c", "", "", "", "", p, u), 1);
    EXPECT_LT(ocupa_puerto(viva), 0);
    const int s = ocupa_puerto(muerta);
    EXPECT_GE(s, 0);
    close(s);
    // Taking the reservation hands over the socket, which the caller then has to close.
    const int t = toma_reserva_rtp(viva);
    EXPECT_GE(t, 0);
    close(t);
}

// Ports held by slots that are not free are skipped; a freed slot's port is not held.
TEST_F(FuncionesSip, SiguientePuertoSaltaLosDeLasLlamadasVivas)
{
    TLogPrueba log;
    const uint16_t p = rango_rtp_libre(40000);
    ASSERT_NE(p, 0);
    ASSERT_EQ(Inicia("123456789", "c", "", "", "", "", p, static_cast<uint16_t>(p + 9)), 1);
    // A slot that is ending, 12, still holds its port; a free one, 0, does not. With p + 2 and p +
    // 3 held, the turn runs 1, 4 to 9, 0, 1 and then 4 again.
    rios[1].abierto = 2;
    rios[1].nuestro_rtp_puerto = static_cast<uint16_t>(p + 2);
    rios[2].abierto = 12;
    rios[2].nuestro_rtp_puerto = static_cast<uint16_t>(p + 3);
    rios[3].abierto = 0;
    rios[3].nuestro_rtp_puerto = static_cast<uint16_t>(p + 4);
    std::vector<int> puertos;
    for (int i = 0; i < 10; i++)
        puertos.push_back(fs_siguiente_puerto() - p);
    EXPECT_EQ(puertos, (std::vector<int>{1, 4, 5, 6, 7, 8, 9, 0, 1, 4}));

    for (int r = 1; r <= MAX_RIOS; r++) {
        // Ten slots take the ten ports, slot r holding p + r - 1. With none left the result is 0
        // and the log gets one line; freeing slot 7 gives back p + 6.
        rios[r].abierto = 1;
        rios[r].nuestro_rtp_puerto = static_cast<uint16_t>(p + r - 1);
    }
    EXPECT_FALSE(fs_hay_puerto_libre());
    EXPECT_EQ(fs_siguiente_puerto(), 0);
    EXPECT_EQ(log.Cuenta("todos los puertos RTP (" + std::to_string(p) + " a " + std::to_string(p + 9) +
                         ") estan en uso"),
              1u);
    rios[7].abierto = 0;
    EXPECT_TRUE(fs_hay_puerto_libre());
    EXPECT_EQ(fs_siguiente_puerto(), p + 6);
}

// A sign-in after a lost connection: the calls under way keep their entries.
TEST_F(FuncionesSip, UnNuevoInicioGuardaElMapaDeLasLlamadasVivas)
{
    ASSERT_EQ(Inicia("123456789", "c"), 1);
    // An entry survives only if its slot is not free and the slot's own Call-ID is the one mapped.
    // Slot 5 is in use, but by otra@h, so the entry for ajena@h goes.
    const struct {
        int rio, abierto;
        const char* callid_rio;
        const char* mapeado;
        bool sigue;
    } casos[] = {
        {2, 1, "viva@h", "viva@h", true},
        {3, 12, "cerrando@h", "cerrando@h", true},
        {4, 0, "libre@h", "libre@h", false},
        {5, 2, "otra@h", "ajena@h", false},
    };
    for (const auto& c : casos) {
        rios[c.rio].abierto = c.abierto;
        snprintf(rios[c.rio].callid, sizeof rios[c.rio].callid, "%s", c.callid_rio);
        ASSERT_EQ(fs_mapea_callid(c.mapeado, c.rio), 1);
    }
    ASSERT_EQ(Inicia("123456789", "c"), 1);
    for (const auto& c : casos) {
        // Starts at -1 to show that a failed search writes 0 into it.
        int r = -1;
        EXPECT_EQ(fs_ver_rios(c.mapeado, &r), c.sigue ? 1 : 0) << c.mapeado;
        EXPECT_EQ(r, c.sigue ? c.rio : 0) << c.mapeado;
    }
}

TEST_F(FuncionesSip, TagsDeOchoCaracteresConElTiempoDelante)
{
    // These are 32 characters, so each one can carry five bits and the four in front 20 bits,
    // which agrees with the period of 2^20 seconds checked below.
    const std::string permitidos = "0123456789ABCDEFGHIJKLMNPRSTUXYZ";
    TRelojPrueba reloj(1700000000000);
    std::string primera = fs_genera_tag();
    std::set<std::string> finales;
    for (int i = 0; i < 50; i++) {
        std::string t = fs_genera_tag();
        ASSERT_EQ(t.size(), 8u);
        for (char c : t)
            EXPECT_NE(permitidos.find(c), std::string::npos) << t;
        EXPECT_EQ(t.substr(0, 4), primera.substr(0, 4));
        finales.insert(t.substr(4));
    }
    EXPECT_GT(finales.size(), 40u);

    // The time part is the second modulo 2^20, so a second later it changes
    // and 2^20 seconds later it repeats.
    reloj.PonSegundos(1700000000 + 1);
    EXPECT_NE(std::string(fs_genera_tag()).substr(0, 4), primera.substr(0, 4));
    reloj.PonSegundos(1700000000 + 1048576);
    EXPECT_EQ(std::string(fs_genera_tag()).substr(0, 4), primera.substr(0, 4));
}

} // namespace
