// The server's orders in a NOTIFY (answer, hang up, hold, unhold, mute,
// unmute, dial) reach the call actions through the tick: each must leave the
// same engine calls, line and labels as the user's own key on that line.
#include "tests/principal/control_prueba.h"

#include "sip/extern_cliente_sip.h"

namespace {

using Ordenes = TPruebaAcciones;

constexpr char kRef[] = "51234";

enum TInicio { suena, hablando, retenida, muda };

// Line 1 (account 1, reference kRef) as the case starts, line 1 active.
void Prepara(TInicio inicio, TMotorPrueba& motor)
{
    TLinea& l = lineas[1];
    if (inicio == suena) {
        l.estado = TEL_LLAMADA_ENTRANTE;
        l.rio = 4;
        snprintf(l.callid, sizeof l.callid, "c@x");
        snprintf(l.numero, sizeof l.numero, "600999888");
        l.datos.rio = 4;
        snprintf(l.datos.callid, sizeof l.datos.callid, "c@x");
        snprintf(l.datos.datos.ani, sizeof l.datos.datos.ani, "600999888");
        l.datos.rtp.otro_rtp_ip = 0x0100007f;
        l.datos.rtp.otro_rtp_puerto = 40000;
        l.datos.rtp.nuestro_rtp_puerto = 10000;
        l.datos.rtp.codec = 8;
    } else {
        l.estado = inicio == retenida ? TEL_HOLD_ENTRANTE : TEL_ESTABLECIDA_ENTRANTE;
        l.rio = 4;
        l.audio = 1;
        snprintf(l.callid, sizeof l.callid, "c@x");
        snprintf(l.numero, sizeof l.numero, "600999888");
        snprintf(l.datos.callid, sizeof l.datos.callid, "c@x");
        motor.audio[1] = inicio == retenida ? TMotorPrueba::en_espera
                         : inicio == muda   ? TMotorPrueba::muda
                                            : TMotorPrueba::activa;
        l.mudo = inicio == muda ? 1 : 0;
    }
    snprintf(l.ref, sizeof l.ref, "%s", kRef);
    linea_activa = 1;
}

TEST_F(Ordenes, LasOrdenesDelServidorHacenLoQueLaTecla)
{
    const std::vector<std::string> acciones = {"llama",      "contesta",    "corta",      "pon_hold",
                                               "quita_hold", "poner_hold",  "quitar_hold", "poner_mute",
                                               "quitar_mute", "audio_comienza", "audio_cierra"};
    const struct {
        const char* caso;
        int res;
        TInicio inicio;
        void (TControlLlamadas::*tecla)();
        std::vector<std::string> llamadas; // the engine's action calls, in order
        int estado1, mudo1;                // line 1 afterwards
        const char* sk3;                   // its hold key's label afterwards
    } casos[] = {
        {"contesta la que suena", RES_PROGRAMA_VIENE_CONTESTA_EN_NOTIFY, suena, &TControlLlamadas::OnLlamarClick,
         {"audio_comienza(16777343,40000,10000,8,0)", "contesta(4,c@x)"}, TEL_ESTABLECIDA_ENTRANTE, 0, "Espera"},
        {"contesta sin que suene marca", RES_PROGRAMA_VIENE_CONTESTA_EN_NOTIFY, hablando,
         &TControlLlamadas::OnLlamarClick, {"llama(2,600222333,0,128)"}, TEL_ESTABLECIDA_ENTRANTE, 0, nullptr},
        {"corta", RES_PROGRAMA_VIENE_CORTA_EN_NOTIFY, hablando, &TControlLlamadas::OnColgarClick,
         {"corta(4,c@x)", "audio_cierra(1)"}, TEL_DISPONIBLE, 0, nullptr},
        {"hold retiene", RES_PROGRAMA_VIENE_HOLD_EN_NOTIFY, hablando, &TControlLlamadas::OnSK3,
         {"poner_hold(1)", "pon_hold(4,c@x)"}, TEL_HOLD_ENTRANTE, 0, "-Espera"},
        {"hold sobre retenida recupera", RES_PROGRAMA_VIENE_HOLD_EN_NOTIFY, retenida, &TControlLlamadas::OnSK3,
         {"quita_hold(4,c@x)", "quitar_hold(1)"}, TEL_ESTABLECIDA_ENTRANTE, 0, "Espera"},
        {"unhold recupera", RES_PROGRAMA_VIENE_UNHOLD_EN_NOTIFY, retenida, &TControlLlamadas::OnSK3,
         {"quita_hold(4,c@x)", "quitar_hold(1)"}, TEL_ESTABLECIDA_ENTRANTE, 0, "Espera"},
        {"unhold sobre activa retiene", RES_PROGRAMA_VIENE_UNHOLD_EN_NOTIFY, hablando, &TControlLlamadas::OnSK3,
         {"poner_hold(1)", "pon_hold(4,c@x)"}, TEL_HOLD_ENTRANTE, 0, "-Espera"},
        {"mute", RES_PROGRAMA_VIENE_MUTE_EN_NOTIFY, hablando, &TControlLlamadas::OnSK4, {"poner_mute(1)"},
         TEL_ESTABLECIDA_ENTRANTE, 1, nullptr},
        {"mute sobre muda lo quita", RES_PROGRAMA_VIENE_MUTE_EN_NOTIFY, muda, &TControlLlamadas::OnSK4,
         {"quitar_mute(1)"}, TEL_ESTABLECIDA_ENTRANTE, 0, nullptr},
        {"unmute", RES_PROGRAMA_VIENE_UNMUTE_EN_NOTIFY, muda, &TControlLlamadas::OnSK4, {"quitar_mute(1)"},
         TEL_ESTABLECIDA_ENTRANTE, 0, nullptr},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        // The user's key on the line...
        SetUp();
        motor = TMotorPrueba();
        Prepara(c.inicio, motor);
        control.RefrescarInterfaz(); // the soft keys act by their labels
        vista.numero = "600222333";  // typed during the call
        (control.*c.tecla)();
        const std::vector<std::string> por_tecla = motor.De(acciones);
        const int estado_tecla = lineas[1].estado, mudo_tecla = lineas[1].mudo;
        const wxString sk3_tecla = vista.etiquetas_sk[3];

        // ... and the server's order for it, with another line active.
        SetUp();
        motor = TMotorPrueba();
        Prepara(c.inicio, motor);
        linea_activa = 0;
        control.RefrescarInterfaz();
        vista.numero = "600222333";
        motor.ref_notify = kRef;
        motor.user_notify = usuario_voip[1];
        Resultado(c.res, 0);
        vista.EjecutarPendientes();

        EXPECT_EQ(motor.De(acciones), c.llamadas);
        EXPECT_EQ(motor.De(acciones), por_tecla);
        EXPECT_EQ(lineas[1].estado, c.estado1);
        EXPECT_EQ(lineas[1].estado, estado_tecla);
        EXPECT_EQ(lineas[1].mudo, c.mudo1);
        EXPECT_EQ(lineas[1].mudo, mudo_tecla);
        if (c.sk3) {
            EXPECT_EQ(vista.etiquetas_sk[3], c.sk3);
            EXPECT_EQ(vista.etiquetas_sk[3], sk3_tecla);
        }
    }
}

TEST_F(Ordenes, OrdenDeLlamarMarcaComoElBotonDeLlamar)
{
    // The user types the number and presses the call button on line 1...
    linea_activa = 1;
    lineas[1].estado = TEL_SELECCIONADA;
    vista.numero = "600222333";
    control.OnLlamarClick();
    const std::vector<std::string> por_boton = motor.De({"llama"});
    ASSERT_EQ(por_boton, std::vector<std::string>{"llama(1,600222333,0,128)"});

    // ... the server orders the same number for account 1 with nothing typed.
    SetUp();
    motor = TMotorPrueba();
    vista.numero = "";
    motor.user_notify = usuario_voip[1];
    motor.tel_notify = "600222333";
    Resultado(RES_PROGRAMA_VIENE_LLAMADA_EN_NOTIFY, 0);
    vista.EjecutarPendientes();
    EXPECT_EQ(motor.De({"llama"}), por_boton);
    EXPECT_EQ(lineas[1].estado, TEL_LLAMANDO);
    EXPECT_EQ(linea_activa, 1);

    // An order for an account that is not signed in dials nothing.
    SetUp();
    motor = TMotorPrueba();
    motor.user_notify = "699999999";
    Resultado(RES_PROGRAMA_VIENE_LLAMADA_EN_NOTIFY, 0);
    EXPECT_TRUE(motor.De({"llama"}).empty());
}

} // namespace
