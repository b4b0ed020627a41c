/*
 * Checks the remote log, which sends log lines as encrypted datagrams to a support server for a
 * limited time. A matching challenge and response sets fin_log_remoto; until that second, the
 * logger also sends its lines out. The fixture points the configuration at a local receiver that
 * decrypts what arrives, replaces the clock with one moved by hand, and counts name resolutions.
 * The resolved address and socket are kept between lines, so tests call soporte_olvida to start
 * afresh. The last tests cover the challenge codes and the support id without any network.
 */
#include "base/log.h"
#include "base/reloj.h"
#include "base/servicio.h"
#include "base/soporte.h"
#include "tests/support/home_temporal.h"
#include "tests/support/receptor_soporte.h"
#include "tests/support/reloj_prueba.h"
#include "tests/support/servicio_prueba.h"

#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

namespace {

const std::string kClave = "0123456789abcdefghijklmn"; // 24 bytes

// Monday 2026-12-14 15:03:12 UTC.
constexpr int64_t kLunes = 1797260592;
// The date prefix that log lines carry at kLunes. It matches only in UTC, which the fixture's
// SetUp sets.
const std::string kFecha = "2026-12-14 15:03:12 Lunes";

std::atomic<int> resoluciones{0};

// Counts the resolutions. Names under ".invalid" never resolve; they are
// refused here so that no query leaves the machine.
int resolutor_prueba(const char* host, const char* puerto, const addrinfo* pistas, addrinfo** res)
{
    // Counted before the name is examined, so refused names count as attempts too.
    resoluciones++;
    const std::string h = host;
    if (h.size() >= 8 && h.compare(h.size() - 8, 8, ".invalid") == 0)
        return EAI_NONAME;
    return getaddrinfo(host, puerto, pistas, res);
}

// The listing itself holds a descriptor open and counts it. Each call includes that extra one, so
// only differences between two calls mean anything.
int descriptores_abiertos()
{
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)e;
        n++;
    }
    return n;
}

int64_t fin_actual()
{
    // The end time is shared with the threads that log, so it is read and written under the log's
    // lock.
    std::lock_guard<std::mutex> g(log_cerrojo());
    return fin_log_remoto;
}

void pon_fin(int64_t fin)
{
    std::lock_guard<std::mutex> g(log_cerrojo());
    fin_log_remoto = fin;
}

// Owns the receiver, the clock and the configuration for each test. The receiver is built first,
// and SetUp copies its port into the configuration.
class RegistroRemoto : public TPruebaConHome {
protected:
    TReceptorSoporte receptor{kClave};
    // The clock is set and advanced in milliseconds, while the end of the remote log is in
    // seconds.
    TRelojPrueba reloj{kLunes * 1000};
    TServicio conf;

    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
        conf = servicio_por_defecto();
        conf.servidor_soporte = "127.0.0.1";
        conf.puerto_soporte = receptor.Puerto();
        conf.clave_soporte = kClave;
        servicio_prueba_pon(conf);
        // Drops whatever an earlier test left set up, so this test resolves the address again with
        // the configuration just installed.
        soporte_olvida();
        soporte_pon_resolutor(resolutor_prueba);
        resoluciones = 0;
        // With no MAC set, lines carry no [MAC=...] tag and the expected texts stay short.
        pon_mac_log("");
    }
    void TearDown() override
    {
        soporte_olvida();
        soporte_pon_resolutor(nullptr);
        servicio_prueba_pon(servicio_por_defecto());
        pon_mac_log("");
    }
    // Switched on as the program does it, with the built-in pair.
    void Enciende()
    {
        // The built-in pair opens one hour, so a test that uses this must keep its clock within
        // 3600 seconds of kLunes.
        ASSERT_EQ(comprueba_clave_soporte(conf.soporte_reto.c_str(), conf.soporte_respuesta.c_str()), 1);
    }
    void Manda(const std::string& linea)
    {
        // mandar_extra is called with the log's lock already held. It sends the text as given,
        // with no date or line end added.
        std::lock_guard<std::mutex> g(log_cerrojo());
        mandar_extra(linea.c_str());
    }
    // Nothing beyond the first `antes` datagrams arrived before a line sent
    // now: on loopback, datagrams arrive in order.
    void NadaMasQue(size_t antes)
    {
        // Opens a ten-second window itself, so the mark goes out even when the test left the
        // remote log off.
        pon_fin(reloj_ahora() + 10);
        escribe_log("marca");
        ASSERT_TRUE(receptor.Espera(antes + 1));
        const auto d = receptor.Datagramas();
        ASSERT_EQ(d.size(), antes + 1);
        EXPECT_NE(d.back().texto.find(" -- marca\n"), std::string::npos);
    }
};

TEST_F(RegistroRemoto, UnDatagramaEnteroPorLinea)
{
    Enciende();
    // Lengths on both sides of the 16-byte block edge, and some far larger than a usual network
    // packet.
    const size_t largos[] = {1, 15, 16, 17, 4079, 4080, 6000, 8463};
    for (size_t i = 0; i < std::size(largos); i++)
        Manda(std::string(largos[i], static_cast<char>('a' + i)));
    ASSERT_TRUE(receptor.Espera(std::size(largos)));
    const auto d = receptor.Datagramas();
    ASSERT_EQ(d.size(), std::size(largos));
    for (size_t i = 0; i < std::size(largos); i++) {
        SCOPED_TRACE(largos[i]);
        // Padding always adds at least one byte, so an exact multiple grows by a whole block: 15
        // gives 16, 16 gives 32 and 4080 gives 4096.
        EXPECT_EQ(d[i].tamano, 16 * (largos[i] / 16 + 1));
        ASSERT_TRUE(d[i].descifrado);
        EXPECT_EQ(d[i].texto, std::string(largos[i], static_cast<char>('a' + i)));
    }
    // Eight lines, one resolution: the address is kept after the first line.
    EXPECT_EQ(resoluciones, 1);
}

TEST_F(RegistroRemoto, LasLineasDelLogger)
{
    Enciende();
    // escribe_log drops the leading newline and trailing blanks and ends the line with one
    // newline. escribe_log_ultimo removes newlines at the ends but keeps blanks and adds no
    // newline. Empty text leaves just the date and the dashes, and 9000 characters are cut to
    // 8191.
    escribe_log("\nLlamar: %s  \n", "600");
    escribe_log_ultimo("\n! REGISTER: %d %s\n\n", 403, "Forbidden");
    escribe_log_ultimo("%s", "con blancos  ");
    escribe_log("%s", "");
    escribe_log("%s", std::string(6000, 'x').c_str());
    escribe_log("%s", std::string(9000, 'y').c_str());
    // Set after the other lines so that only the last one carries the tag.
    pon_mac_log("00:1a:2b:3c:4d:5e");
    escribe_log("con mac");
    const std::vector<std::string> esperadas = {
        kFecha + " -- Llamar: 600\n",
        kFecha + " -- ! REGISTER: 403 Forbidden",
        kFecha + " -- con blancos  ",
        kFecha + " --\n",
        kFecha + " -- " + std::string(6000, 'x') + "\n",
        kFecha + " -- " + std::string(8191, 'y') + "\n",
        kFecha + " [MAC=00:1a:2b:3c:4d:5e] -- con mac\n",
    };
    ASSERT_TRUE(receptor.Espera(esperadas.size()));
    EXPECT_EQ(receptor.Lineas(), esperadas);
}

TEST_F(RegistroRemoto, ApagadoNoAbreSocketNiManda)
{
    const int antes = descriptores_abiertos();
    // Never switched on, ended a second ago, and ending this very second. The last one shows that
    // the end second is already outside the window.
    for (int64_t fin : {int64_t{0}, kLunes - 1, kLunes}) {
        pon_fin(fin);
        escribe_log("apagado");
        escribe_log_ultimo("apagado");
    }
    EXPECT_EQ(resoluciones, 0);
    EXPECT_EQ(descriptores_abiertos(), antes);
    NadaMasQue(0);
}

TEST_F(RegistroRemoto, NombreQueNoSeResuelveEsperaUnMinuto)
{
    conf.servidor_soporte = "soporte.pralix.invalid";
    servicio_prueba_pon(conf);
    Enciende();
    const std::string aviso =
        std::string("\nsoporte.pralix.invalid (line 185): ERROR - ") + gai_strerror(EAI_NONAME) + ".\n";

    testing::internal::CaptureStdout();
    escribe_log("uno");
    escribe_log("dos");
    // 59 seconds after the failure the wait still holds, so three lines cost one resolution and
    // one notice.
    reloj.Avanza(59000);
    escribe_log_ultimo("tres");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), aviso);
    EXPECT_EQ(resoluciones, 1);

    // Completes the 60 seconds: the next line tries again, fails, prints the notice once more and
    // starts another wait.
    reloj.Avanza(1000);
    testing::internal::CaptureStdout();
    escribe_log("cuatro");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), aviso);
    EXPECT_EQ(resoluciones, 2);

    // Once the name resolves, the next try after the minute sends.
    conf.servidor_soporte = "127.0.0.1";
    servicio_prueba_pon(conf);
    // Thirty seconds into the second wait. The corrected name alone does not bring the retry
    // forward, so "cinco" is not sent.
    reloj.Avanza(30000);
    escribe_log("cinco");
    EXPECT_EQ(resoluciones, 2);
    reloj.Avanza(30000);
    escribe_log("seis");
    EXPECT_EQ(resoluciones, 3);
    ASSERT_TRUE(receptor.Espera(1));
    // Only "seis" arrives, because lines logged during a wait are dropped, not queued. The clock
    // has moved 120 seconds in all, from 15:03:12 to 15:05:12.
    EXPECT_EQ(receptor.Lineas(), std::vector<std::string>{"2026-12-14 15:05:12 Lunes -- seis\n"});
}

TEST_F(RegistroRemoto, SinClaveNoHaceNada)
{
    const struct {
        // The key must be exactly 24 bytes: shorter and longer ones are refused as an empty one
        // is.
        const char* nombre;
        std::string clave;
    } casos[] = {{"vacia", ""}, {"de 16 bytes", kClave.substr(0, 16)}, {"de 32 bytes", kClave + "01234567"}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        soporte_olvida();
        conf.clave_soporte = c.clave;
        servicio_prueba_pon(conf);
        Enciende();
        resoluciones = 0;
        const int antes = descriptores_abiertos();
        testing::internal::CaptureStdout();
        // Three lines must give a single notice on standard output, and no resolution or socket.
        for (int i = 0; i < 3; i++)
            escribe_log("linea %d", i);
        const std::string salida = testing::internal::GetCapturedStdout();
        EXPECT_EQ(resoluciones, 0);
        EXPECT_EQ(descriptores_abiertos(), antes);
        EXPECT_EQ(std::count(salida.begin(), salida.end(), '\n'), 1) << salida;
        EXPECT_NE(salida.find("clave del registro remoto"), std::string::npos) << salida;
    }
    // With a good key back, the mark can be sent, and its being the only datagram proves that
    // nothing went out before.
    conf.clave_soporte = kClave;
    servicio_prueba_pon(conf);
    NadaMasQue(0);
}

// With fd 0 closed the socket may well be 0; it still counts as set up.
TEST_F(RegistroRemoto, ConLaEntradaEstandarCerrada)
{
    // Kept so that the real standard input can be put back; it is -1 if fd 0 was closed from the
    // start, and then there is nothing to restore.
    const int copia = dup(0);
    close(0);
    Enciende();
    escribe_log("uno");
    ASSERT_TRUE(receptor.Espera(1));
    struct stat st;
    // Confirms that the situation really arose: the system hands out the lowest free number, here
    // 0.
    const bool es_socket = fstat(0, &st) == 0 && S_ISSOCK(st.st_mode);
    // Compared with the count after two more lines. Code that took 0 for "no socket" would open
    // another one per line.
    const int abiertos = descriptores_abiertos();
    escribe_log("dos");
    escribe_log("tres");
    const bool llegaron = receptor.Espera(3);
    const int despues = descriptores_abiertos();
    soporte_olvida();
    if (copia >= 0) {
        dup2(copia, 0);
        close(copia);
    }
    // Checked after fd 0 is back in place, because a failing ASSERT leaves the test at once.
    ASSERT_TRUE(es_socket) << "the remote log's socket did not take fd 0";
    EXPECT_TRUE(llegaron);
    EXPECT_EQ(despues, abiertos);
    EXPECT_EQ(resoluciones, 1);
}

TEST_F(RegistroRemoto, VariosHilosLineasEnteras)
{
    Enciende();
    std::vector<std::thread> hilos;
    for (int h = 0; h < 4; h++)
        hilos.emplace_back([h] {
            for (int i = 0; i < 25; i++)
                escribe_log("hilo %d linea %d %s", h, i, "abcdefghijklmnopqrstuvwxyz");
        });
    for (auto& t : hilos)
        t.join();
    ASSERT_TRUE(receptor.Espera(100));
    const auto lineas = receptor.Lineas();
    // Every line differs in thread or number, so 100 distinct texts mean that none was lost,
    // repeated or mixed with another.
    EXPECT_EQ(std::set<std::string>(lineas.begin(), lineas.end()).size(), 100u);
    // Four threads race to send the first line, yet only one of them may resolve the address.
    EXPECT_EQ(resoluciones, 1);
}

// The support check: each derivation's period, and nothing after it.
TEST_F(RegistroRemoto, PeriodoDeCadaDerivacion)
{
    // One challenge has three valid responses, each with its own period: an hour, a day or three
    // days. Text after the digits is ignored, and a 32-digit number, too big for 64 bits, still
    // has a definite response.
    const struct {
        const char* reto;
        const char* respuesta;
        int64_t periodo;
    } casos[] = {
        {"12345", "180465", 3600},
        {"12345", "861405", 86400},
        {"12345", "983625", 259200},
        {"1", "000007", 3600},
        {"1", "100003", 86400},
        {"1", "300001", 259200},
        {"4242424242", "692969", 3600},
        {"142857 y algo", "999999", 3600},
        {"sin cifras", "000000", 3600},
        {"", "000000", 3600},
        {"99999999999999999999999999999999", "921999", 86400},
        {"5950562604422436001", "681447", 259200},
    };
    // The receiver keeps datagrams from all the rows, so the expected count grows by one per row.
    size_t dentro = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.reto) + " / " + c.respuesta);
        // Clears the end set by the previous row, so the value checked below comes from this call.
        pon_fin(0);
        reloj.PonSegundos(kLunes);
        ASSERT_EQ(comprueba_clave_soporte(c.reto, c.respuesta), 1);
        EXPECT_EQ(fin_actual(), kLunes + c.periodo);
        // The last second inside the period; for one hour that is 3599 seconds in, and the line is
        // sent. Two seconds later, at 3601, it must not be.
        reloj.PonSegundos(kLunes + c.periodo - 1);
        escribe_log("dentro");
        dentro++;
        reloj.PonSegundos(kLunes + c.periodo + 1);
        escribe_log("fuera");
        ASSERT_TRUE(receptor.Espera(dentro));
    }
    // The clock goes back to the start for the final mark, which must be the only datagram besides
    // the "dentro" lines.
    reloj.PonSegundos(kLunes);
    NadaMasQue(dentro);
    for (const auto& l : receptor.Lineas())
        EXPECT_EQ(l.find("fuera"), std::string::npos) << l;
}

// Needs only the test clock, since these tests check codes and never send a line.
class CodigosDeSoporte : public ::testing::Test {
protected:
    TRelojPrueba reloj{kLunes * 1000};
    void TearDown() override { soporte_olvida(); }
};

TEST_F(CodigosDeSoporte, RespuestasQueNoValen)
{
    // A response must be exactly the six digits, with no blanks around them. A blank before the
    // challenge spoils it too, and null pointers are refused.
    const struct {
        const char* reto;
        const char* respuesta;
    } casos[] = {
        {"12345", "18046"},   {"12345", "1804650"}, {"12345", "180465 "}, {"12345", " 180465"},
        {"12345", ""},        {"12345", "180466"},  {"12346", "180465"},  {nullptr, "000000"},
        {"12345", nullptr},   {" 12345", "180465"},
    };
    for (const auto& c : casos) {
        // The null check comes first because building a std::string from a null pointer is
        // undefined.
        SCOPED_TRACE(std::string(c.reto ? c.reto : "(null)") + " / " + (c.respuesta ? c.respuesta : "(null)"));
        // An arbitrary end time, which shows that a failed check neither shortens nor clears a
        // window already open.
        pon_fin(1234);
        EXPECT_EQ(comprueba_clave_soporte(c.reto, c.respuesta), -1);
        EXPECT_EQ(fin_actual(), 1234);
    }
}

TEST_F(CodigosDeSoporte, UnaCoincidenciaNuevaFijaElFinDeNuevo)
{
    ASSERT_EQ(comprueba_clave_soporte("12345", "983625"), 1);
    EXPECT_EQ(fin_actual(), kLunes + 259200);
    // Ten seconds pass before the second match. The new end counts from then and replaces the old
    // one even though it is earlier: 3610 seconds after kLunes instead of 259200.
    reloj.Avanza(10000);
    ASSERT_EQ(comprueba_clave_soporte("12345", "180465"), 1);
    EXPECT_EQ(fin_actual(), kLunes + 10 + 3600);
}

TEST_F(CodigosDeSoporte, ElParIncorporadoVale)
{
    const TServicio d = servicio_por_defecto();
    EXPECT_EQ(comprueba_clave_soporte(d.soporte_reto.c_str(), d.soporte_respuesta.c_str()), 1);
    EXPECT_EQ(fin_actual(), kLunes + 3600);
}

TEST_F(CodigosDeSoporte, IdDeSeisCifras)
{
    const struct {
        int64_t segundos;
        const char* id;
    } casos[] = {
        {0, "000000"},
        {1299708, "199072"},             // the largest reduced value
        {1765000000, "149882"},
        {1299709LL * 1358 + 1234567, "143652"}, // seven digits before the cut
    };
    for (const auto& c : casos) {
        reloj.PonSegundos(static_cast<time_t>(c.segundos));
        EXPECT_STREQ(dame_id_soporte(), c.id) << c.segundos;
    }
    // Around the seven-digit values: always six digits.
    for (int64_t s = 1299709LL * 1358 + 999990; s < 1299709LL * 1358 + 1001000; s++) {
        // The sweep covers 1010 consecutive seconds. Above the multiple of 1299709 they run from
        // 999990 to 1000999, crossing from six digits to seven at the eleventh step.
        reloj.PonSegundos(static_cast<time_t>(s));
        const std::string id = dame_id_soporte();
        ASSERT_EQ(id.size(), 6u) << s;
        ASSERT_EQ(id.find_first_not_of("0123456789"), std::string::npos) << id;
    }
}

} // namespace
