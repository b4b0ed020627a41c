// The tick's dispatch over the real stack and engine against the local
// service: registration, a call that rings and is cancelled, a refused
// REGISTER, a lost connection, the longest call and the support log.
#include "base/log.h"
#include "base/servicio.h"
#include "base/soporte.h"
#include "principal/control_llamadas.h"
#include "principal/lineas.h"
#include "sip/extern_cliente_sip.h"
#include "sip/rio.h"
#include "tests/principal/e2e_control_prueba.h"
#include "tests/support/receptor_soporte.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace {

using json = nlohmann::json;

constexpr const char* kUsuario = kUsuarioE2E;

using DespachoE2E = TControlE2E;

TEST_F(DespachoE2E, RegistroDejaLasLineasLibres)
{
    EntraYRegistra();
    EXPECT_GE(Recibidos("REGISTER", kUsuario).size(), 2u) << "401 first, then 200";
    for (int n = 1; n <= NUM_LINEAS; n++)
        EXPECT_EQ(lineas[n].estado, TEL_DISPONIBLE) << n;
    EXPECT_EQ(vista.estado, "Registrado con éxito");
    EXPECT_EQ(control->usuarios_registrados, 1);
    EXPECT_TRUE(vista.paginas_habilitadas);
}

TEST_F(DespachoE2E, LlamadaQueSuenaYSeCancela)
{
    EntraYRegistra();
    const std::string callid = LlamaAlTelefono({{"nombre", "Ana Ruiz"}});
    ASSERT_TRUE(Hasta([] { return lineas[1].estado == TEL_LLAMADA_ENTRANTE; })) << servicio.Salida();
    EXPECT_TRUE(control->sonido_ring.sonando);
    EXPECT_EQ(sonidos.Reproducidos(), std::vector<std::string>{"ring.Reproducir(bucle)"});
    EXPECT_STREQ(lineas[1].callid, callid.c_str());
    EXPECT_STREQ(lineas[1].numero, "600111222");
    EXPECT_EQ(vista.estado, "Llamada entrante de 600111222 - Ana Ruiz");
    DelTelefono("^SIP/2.0 100 ", callid);
    const json ring = DelTelefono("^SIP/2.0 180 ", callid);
    EXPECT_EQ(Cabecera(ring, "Require"), "100rel");

    Manda(callid, "cancel");
    ASSERT_TRUE(Hasta([] { return lineas[1].estado == TEL_DISPONIBLE; })) << servicio.Salida();
    EXPECT_FALSE(control->sonido_ring.sonando);
    EXPECT_EQ(vista.estado, "600111222 cuelga");
    DelTelefono("^SIP/2.0 487 ", callid);
}

// The status bar shows the refusal's own text, also when another thread logs
// between the stack's message and the tick's copy of it.
TEST_F(DespachoE2E, RegistroRechazadoMuestraElTextoDelServicio)
{
    Cuenta(kUsuario);
    const json r = servicio.Orden("sip.variante",
                                  {{"usuario", kUsuario}, {"tipo", "rechazo"}, {"estado", 400},
                                   {"razon", "Wrong User/Passwd"}});
    if (!r.value("ok", false)) {
        if (r.dump().find("desconocida") != std::string::npos)
            GTEST_SKIP() << "this service has no \"rechazo\" variant: " << r.dump();
        FAIL() << r.dump();
    }
    // A web worker logs from its own thread after each of the stack's
    // messages, before the tick reads the refusal's back.
    struct TQuitaSeam {
        ~TQuitaSeam() { log_pon_tras_ultimo(nullptr); }
    } quita;
    log_pon_tras_ultimo([] { std::thread([] { escribe_log("\n[CurlHistorialThread 0x1] salimos de Entry()"); }).join(); });
    ASSERT_EQ(Entra({kUsuario}), 1);
    ASSERT_TRUE(Hasta([this] { return !notificador.avisos.empty(); })) << servicio.Salida();
    const std::string estado(vista.estado);
    EXPECT_NE(estado.find("! REGISTER: 400"), std::string::npos) << estado;
    EXPECT_NE(estado.find("Wrong User/Passwd"), std::string::npos) << estado;
    EXPECT_EQ(std::string(notificador.avisos.back().texto.utf8_str()), "Usuario y/o contraseña incorrectos");
    EXPECT_EQ(registrado_ok[1], 0);

    // No REGISTER again until the next sign-in, however long the clock runs.
    const size_t antes = Recibidos("REGISTER", kUsuario).size();
    for (int s = 0; s < 20; s++) {
        reloj.Avanza(1000);
        Tick();
    }
    Ticks(200);
    EXPECT_EQ(Recibidos("REGISTER", kUsuario).size(), antes);
}

TEST_F(DespachoE2E, ConexionPerdidaVuelveAEntrar)
{
    EntraYRegistra();
    CierraConexion(kUsuario);
    ASSERT_TRUE(Hasta([this] { return vista.registrar == 1; })) << servicio.Salida();
    EXPECT_EQ(vista.estado, "Se ha perdido la conexión SSL (disconnect)");
    EXPECT_EQ(registrado_ok[1], 0);
    ASSERT_TRUE(Hasta([] { return registrado_ok[1] == 1; })) << servicio.Salida();
    EXPECT_EQ(control->usuarios_registrados, 2);
}

// The machine ends a call at its longest time with a BYE of its own; the
// window only frees the line.
TEST_F(DespachoE2E, LlamadaHechaAlcanzaElTiempoMaximo)
{
    EntraYRegistra();
    char callid[128] = "";
    const int rio = llama(1, "600999888", 0, callid, sizeof callid);
    ASSERT_GT(rio, 0);
    // As dialling leaves the line.
    lineas[1].estado = TEL_LLAMANDO;
    lineas[1].rio = rio;
    snprintf(lineas[1].numero, sizeof lineas[1].numero, "600999888");
    snprintf(lineas[1].callid, sizeof lineas[1].callid, "%s", callid);
    snprintf(lineas[1].datos.callid, sizeof lineas[1].datos.callid, "%s", callid);
    linea_activa = 1;
    DelTelefono("^INVITE ", callid);
    Responde(callid, 200, {{"cuerpo", "sdp"}});
    ASSERT_TRUE(Hasta([] { return lineas[1].estado == TEL_ESTABLECIDA_SALIENTE; })) << servicio.Salida();
    DelTelefono("^ACK ", callid);

    reloj.Avanza(7201 * 1000);
    ASSERT_TRUE(Hasta([] { return lineas[1].estado == TEL_DISPONIBLE; })) << servicio.Salida();
    // The same tick sends the REGISTER that fell due meanwhile, and says so after.
    EXPECT_NE(std::find(vista.estados.begin(), vista.estados.end(),
                        std::string("600999888 cuelga por haber alcanzado el máximo tiempo de conversación")),
              vista.estados.end());
    DelTelefono("^BYE ", callid);
}

TEST_F(DespachoE2E, RegistroQuePideElRegistroRemoto)
{
    const std::string clave = "0123456789abcdefghijklmn";
    TReceptorSoporte receptor(clave);
    std::string hex;
    for (unsigned char c : clave) {
        char b[3];
        snprintf(b, sizeof b, "%02x", c);
        hex += b;
    }
    const std::string conf = home.Preferencias() + "servicio.conf";
    {
        std::ofstream f(conf, std::ios::app);
        f << "clave_soporte = " << hex << "\nservidor_soporte = 127.0.0.1\npuerto_soporte = " << receptor.Puerto()
          << "\n";
    }
    TServicio s = servicio_por_defecto();
    ASSERT_TRUE(servicio_lee_fichero(conf, s));
    servicio_prueba_pon(s);
    soporte_olvida();
    pon_mac_log("");

    EntraYRegistra(kCuentasE2E[1].usuario);
    // Lines are sent as they are logged, before the account counts as
    // registered; the receiver may still be reading them.
    bool registro = false;
    for (size_t n = 1; !registro && receptor.Espera(n); n++) {
        const std::string l = receptor.Lineas()[n - 1];
        registro = l.find("Registro OK OK OK OK") != std::string::npos && l.find("[MAC=") != std::string::npos;
    }
    EXPECT_TRUE(registro) << receptor.Cuantos() << " lines reached the support log";

    soporte_olvida();
    pon_mac_log("");
}

} // namespace
