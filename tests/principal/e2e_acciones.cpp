// The call actions over the real stack and engine against the local service:
// a call made, held, resumed and hung up; a call answered by the call
// button; "Desviar"; do-not-disturb; the server's hold order as a toggle.
#include "tests/principal/e2e_control_prueba.h"

#include "base/log.h"
#include "tests/support/tarjeta_prueba.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using json = nlohmann::json;

class AccionesE2E : public TControlE2E {
protected:
    // The orders carry the MAC address.
    TTarjetaPrueba tarjeta;

    void SetUp() override
    {
        TControlE2E::SetUp();
        if (HasFatalFailure())
            return;
        // ALSA looks for "~/.asoundrc" again once HOME has moved: this HOME's
        // is the test configuration's own, whose files stay for every test.
        std::filesystem::create_symlink(alsa_prueba_carpeta() + "/.asoundrc", home.Home() + "/.asoundrc");
        alsa_prueba_pon_microfono({});
        pon_nombre_base_log((home.Home() + "/DEBUG").c_str());
        // The test configuration's default devices, as the settings page picks them.
        motor.seleccionar_audio_dev_in(-100);
        motor.seleccionar_audio_dev_out(-100);
    }
    void TearDown() override
    {
        for (int l = 1; l <= 3; l++)
            motor.audio_cierra(l);
        // On a failure the audio engine's own lines say why.
        if (HasFailure())
            for (const auto& e : std::filesystem::directory_iterator(home.Home()))
                if (e.path().filename().string().rfind("DEBUG_log.", 0) == 0)
                    for (const auto& linea : Lineas(lee_fichero(e.path().string())))
                        if (linea.find("[AUDIO]") != std::string::npos)
                            std::printf("%s\n", linea.c_str());
        pon_nombre_base_log("");
        TControlE2E::TearDown();
    }

    static std::vector<std::string> Lineas(const std::string& texto)
    {
        std::vector<std::string> r;
        size_t i = 0;
        for (size_t j; (j = texto.find('\n', i)) != std::string::npos; i = j + 1)
            r.push_back(texto.substr(i, j - i));
        r.push_back(texto.substr(i));
        return r;
    }

    // The SDP of a message the phone sent.
    static std::string Sdp(const json& m) { return m.is_null() ? "" : m.value("cuerpo", ""); }

    // The service calls the phone; ticks until line 1 rings: the Call-ID.
    std::string Entrante(json opciones = json::object())
    {
        const std::string callid = LlamaAlTelefono(std::move(opciones));
        [&] { ASSERT_TRUE(Hasta([] { return lineas[1].estado == TEL_LLAMADA_ENTRANTE; })) << servicio.Salida(); }();
        return callid;
    }

    // The call button answers the ringing line 1; the service acknowledges.
    void Contesta(const std::string& callid)
    {
        linea_activa = 1;
        control->OnLlamarClick();
        const json ok = DelTelefono("^SIP/2.0 200 ", callid);
        EXPECT_NE(Sdp(ok).find("m=audio"), std::string::npos);
        Manda(callid, "ack");
        ASSERT_TRUE(Hasta([] { return lineas[1].estado == TEL_ESTABLECIDA_ENTRANTE; })) << servicio.Salida();
    }

    void Notify(const std::string& evento)
    {
        Orden("sip.manda", {{"usuario", kUsuarioE2E}, {"plantilla", "notify"}, {"valores", {{"evento", evento}}}});
    }
};

TEST_F(AccionesE2E, LlamadaHechaEsperaVueltaYCuelga)
{
    EntraYRegistra();
    vista.numero = "600111222";
    control->OnLlamarClick();
    ASSERT_EQ(lineas[1].estado, TEL_LLAMANDO) << vista.estado;
    const std::string callid = lineas[1].callid;
    ASSERT_FALSE(DelTelefono("^INVITE sips:600111222@", callid).is_null());

    Responde(callid, 180, {{"fiable", true}});
    DelTelefono("^PRACK ", callid);
    ASSERT_TRUE(Hasta([this] { return control->sonido_180.sonando; })) << "ring-back";

    Responde(callid, 200, {{"cuerpo", "sdp"}});
    ASSERT_TRUE(Hasta([] { return lineas[1].estado == TEL_ESTABLECIDA_SALIENTE; })) << servicio.Salida();
    DelTelefono("^ACK ", callid);
    EXPECT_GE(lineas[1].audio, 1) << "audio started";

    control->RefrescarInterfaz();
    ASSERT_EQ(vista.etiquetas_sk[3], "Espera");
    control->OnSK3();
    EXPECT_NE(Sdp(DelTelefono("^INVITE ", callid)).find("a=sendonly"), std::string::npos);
    EXPECT_EQ(lineas[1].estado, TEL_HOLD_SALIENTE);
    DelTelefono("^ACK ", callid);

    control->OnSK3();
    EXPECT_NE(Sdp(DelTelefono("^INVITE ", callid)).find("a=sendrecv"), std::string::npos);
    EXPECT_EQ(lineas[1].estado, TEL_ESTABLECIDA_SALIENTE);
    DelTelefono("^ACK ", callid);

    control->OnColgarClick();
    DelTelefono("^BYE ", callid);
    ASSERT_TRUE(Hasta([] { return lineas[1].estado == TEL_DISPONIBLE; })) << servicio.Salida();
}

TEST_F(AccionesE2E, EntranteContestadaConElBotonDeLlamar)
{
    EntraYRegistra();
    const std::string callid = Entrante();
    Contesta(callid);
    EXPECT_GE(lineas[1].audio, 1);
    Manda(callid, "bye");
    ASSERT_TRUE(Hasta([] { return lineas[1].estado == TEL_DISPONIBLE; })) << servicio.Salida();
    DelTelefono("^SIP/2.0 200 ", callid);
}

TEST_F(AccionesE2E, ConferenciaRecuperaLaRetenida)
{
    EntraYRegistra();
    const std::string primera = Entrante();
    Contesta(primera);

    // A second call: its line's button answers it and holds the first.
    const std::string segunda = LlamaAlTelefono();
    ASSERT_TRUE(Hasta([] { return lineas[2].estado == TEL_LLAMADA_ENTRANTE; })) << servicio.Salida();
    control->OnLinea(2);
    EXPECT_NE(Sdp(DelTelefono("^INVITE ", primera)).find("a=sendonly"), std::string::npos);
    DelTelefono("^SIP/2.0 200 ", segunda);
    Manda(segunda, "ack");
    ASSERT_TRUE(Hasta([] {
        return lineas[1].estado == TEL_HOLD_ENTRANTE && lineas[2].estado == TEL_ESTABLECIDA_ENTRANTE;
    })) << servicio.Salida();

    control->RefrescarInterfaz();
    ASSERT_EQ(vista.etiquetas_sk[5], "Conferencia");
    control->OnSK5();
    EXPECT_NE(Sdp(DelTelefono("^INVITE ", primera)).find("a=sendrecv"), std::string::npos);
    EXPECT_EQ(lineas[1].estado, TEL_ESTABLECIDA_ENTRANTE);
    EXPECT_EQ(lineas[2].estado, TEL_ESTABLECIDA_ENTRANTE);

    Manda(primera, "bye");
    Manda(segunda, "bye");
    ASSERT_TRUE(Hasta([] { return lineas[1].estado == TEL_DISPONIBLE && lineas[2].estado == TEL_DISPONIBLE; }))
        << servicio.Salida();
}

TEST_F(AccionesE2E, DesviarALaExtension)
{
    EntraYRegistra();
    const std::string callid = Entrante();
    linea_activa = 1;
    control->RefrescarInterfaz();
    ASSERT_EQ(vista.etiquetas_sk[2], "Desviar");
    vista.extension = 101;
    control->OnSK2();
    const json n = DelTelefono("^NOTIFY ");
    EXPECT_NE(Cabecera(n, "Event").find("desviar extension=101"), std::string::npos) << Cabecera(n, "Event");
    // The service logs the NOTIFY as it arrives and lists the order once it has read it.
    json ordenes;
    Hasta([&] { return !(ordenes = Orden("sip.ordenes_telefono")["ordenes"]).empty(); });
    ASSERT_EQ(ordenes.size(), 1u) << ordenes.dump();
    EXPECT_NE(ordenes[0].dump().find("desviar extension=101"), std::string::npos) << ordenes.dump();
    // The service ends the diverted call by itself.
    ASSERT_TRUE(Hasta([] { return lineas[1].estado == TEL_DISPONIBLE; })) << servicio.Salida();
}

// An order the service refuses is told in the status bar, with its reason.
TEST_F(AccionesE2E, OrdenRechazadaSeMuestra)
{
    EntraYRegistra();
    Orden("sip.rechaza_ordenes", {{"estado", 400}, {"razon", "Bad Event"}});
    const std::string callid = Entrante();
    linea_activa = 1;
    control->RefrescarInterfaz();
    vista.extension = 101;
    const struct {
        const char* tecla;
        std::function<void()> pulsa;
    } casos[] = {
        {"Buzón", [&] { control->OnSK1(); }},
        {"Desviar", [&] { control->OnSK2(); }},
        {"Dar comunicando", [&] { control->OnSK4(); }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.tecla);
        vista.estado.clear();
        c.pulsa();
        ASSERT_TRUE(Hasta([&] { return vista.estado == "El servicio ha rechazado la orden: 400 Bad Event"; }))
            << vista.estado;
    }
    EXPECT_TRUE(Orden("sip.ordenes_telefono")["ordenes"].empty());
    EXPECT_EQ(lineas[1].estado, TEL_LLAMADA_ENTRANTE) << "the call rings on";
}

TEST_F(AccionesE2E, DesviarCuandoElLlamanteYaColgoNoMandaNada)
{
    EntraYRegistra();
    const std::string callid = Entrante();
    linea_activa = 1;
    control->RefrescarInterfaz();
    ASSERT_EQ(vista.etiquetas_sk[2], "Desviar");
    // The caller gives up while the chooser is open; its modal loop ticks.
    vista.durante_extension = [&] {
        Manda(callid, "cancel");
        Hasta([] { return lineas[1].estado == TEL_DISPONIBLE; });
    };
    control->OnSK2();
    EXPECT_EQ(lineas[1].estado, TEL_DISPONIBLE);
    Ticks(200);
    EXPECT_TRUE(Orden("sip.ordenes_telefono")["ordenes"].empty());
}

TEST_F(AccionesE2E, NoMolestarContesta486)
{
    EntraYRegistra();
    vista.minutos = 15;
    control->OnDNDClick();
    ASSERT_TRUE(no_molestar);
    const std::string callid = LlamaAlTelefono();
    ASSERT_FALSE(DelTelefono("^SIP/2.0 486 ", callid).is_null());
    EXPECT_EQ(lineas[1].estado, TEL_DISPONIBLE);
}

TEST_F(AccionesE2E, OrdenHoldDelServidorAlterna)
{
    EntraYRegistra();
    const std::string callid = Entrante({{"ref", "51234"}});
    Contesta(callid);
    ASSERT_STREQ(lineas[1].ref, "51234");

    const std::string evento = std::string("Hold ref=51234 user=") + kUsuarioE2E + " ";
    Notify(evento);
    EXPECT_NE(Sdp(DelTelefono("^INVITE ", callid)).find("a=sendonly"), std::string::npos);
    ASSERT_TRUE(Hasta([] { return lineas[1].estado == TEL_HOLD_ENTRANTE; }));
    Notify(evento);
    EXPECT_NE(Sdp(DelTelefono("^INVITE ", callid)).find("a=sendrecv"), std::string::npos);
    ASSERT_TRUE(Hasta([] { return lineas[1].estado == TEL_ESTABLECIDA_ENTRANTE; }));

    control->OnColgarClick();
    DelTelefono("^BYE ", callid);
}

} // namespace
