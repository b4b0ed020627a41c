// Voicemail actions of the real window while the telephony runs: listening
// to a message and deleting one wait on the service in a worker, so that a
// call that rings meanwhile is shown and answered.
#include "tests/principal/telefono_ventana_prueba.h"

#include "layouts/listas_web.h"
#include "webservices/buzon.h"
#include "webservices/web_comun.h"

#include <filesystem>
#include <string>

namespace {

using json = nlohmann::json;

const char* const kAna = kCuentasE2E[0].usuario;

class BuzonVentana : public TTelefonoVentana {
protected:
    // The service holds the request as long as the scenario needs: the
    // client's own limit must not end it first on a slow machine.
    void SetUp() override
    {
        TTelefonoVentana::SetUp();
        web_pon_limites(10, 60, 300);
    }
    void TearDown() override
    {
        web_pon_limites(10, 60, 30);
        servicio.Suelta();
        buzon_olvida_descarga();
        std::error_code ec;
        std::filesystem::remove(buzon_ruta_descarga(), ec);
        TTelefonoVentana::TearDown();
    }
    void PulsaEnlace(const char* accion, const std::string& fichero)
    {
        THtmlBuzon* lista = principal->lista_buzon[1];
        wxHtmlLinkInfo info(wxString::FromUTF8(THtmlBuzon::Enlace(accion, fichero)));
        wxHtmlLinkEvent e(lista->GetId(), info);
        e.SetEventObject(lista);
        lista->GetEventHandler()->ProcessEvent(e);
    }
    size_t Retenidas() { return Orden("web.retenidas")["retenidas"].size(); }
};

} // namespace

TEST_F(BuzonVentana, UnaLlamadaSuenaMientrasElServicioRetieneElBuzon)
{
    json mensaje = {{"fecha", "01/06/2024"}, {"hora", "10:20:30"}, {"duracion", "00:00:42"}, {"bytes", 2048},
                    {"llamante", "600999001"}, {"nombre_llamante", "Carla"}, {"llamado", kAna},
                    {"fichero", "m1.mp3"}, {"escuchado", false}};
    ASSERT_EQ(Orden("cuenta", {{"usuario", kAna}, {"buzon", json::array({mensaje})}})["ok"], true);
    EntraCon();
    ASSERT_FALSE(HasFatalFailure());
    EsperaLecturas();

    // A message the service lacks is listened to: nothing is opened then.
    const struct {
        const char* accion;
        const char* fichero;
        const char* estado; // shown while it waits
    } casos[] = {{"escuchar", "no_existe.mp3", "Descargando buzón de voz..."},
                 {"eliminar", "m1.mp3", "Eliminando buzón de voz..."}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.accion);
        ASSERT_EQ(Orden("web.fallo", {{"ruta", "api_buzon"}, {"tipo", "retraso"}, {"retenida", true}})["ok"], true);
        const size_t marca = Log().size();
        PulsaEnlace(c.accion, c.fichero);
        EXPECT_EQ(Estado(), c.estado);
        ASSERT_TRUE(Hasta([&] { return Retenidas() == 1; })) << servicio.Salida();

        // The window's tick goes on: the call rings, is answered and ends
        // while the request is still held.
        const std::string callid = Entrante({{"llamante", "600444555"}});
        ASSERT_TRUE(EsperaEstado("Llamada entrante de 600444555")) << Estado();
        Pulsa(principal->imagenLlamar);
        ASSERT_FALSE(DelTelefono("^SIP/2.0 200 ", callid).is_null());
        Manda(callid, "ack");
        ASSERT_TRUE(EsperaLinea(1, TEL_ESTABLECIDA_ENTRANTE)) << Estado();
        Manda(callid, "bye");
        ASSERT_TRUE(EsperaLinea(1, TEL_DISPONIBLE));
        EXPECT_EQ(Retenidas(), 1u);
        EXPECT_TRUE(principal->web.acciones_buzon.leyendo[1]);

        ASSERT_TRUE(servicio.Suelta());
        ASSERT_EQ(Orden("web.quita_fallos")["ok"], true);
        EsperaLecturas();
        // Done, and the list read again.
        EXPECT_NE(Log().find("AccionBuzonPostCurl(nuser=1)", marca), std::string::npos);
        EXPECT_NE(Log().find("LeerBuzonesPostCurl(nuser=1)", marca), std::string::npos);
        PasaElDescansoDeLasLlamadas();
    }
    EXPECT_EQ(Orden("cuenta.lee", {{"usuario", kAna}})["cuenta"]["web"]["buzon"].size(), 0u);
    EXPECT_EQ(principal->lista_buzon[1]->DameNumero(), 0u);
}
