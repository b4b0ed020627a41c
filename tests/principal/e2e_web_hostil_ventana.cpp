// The real window's web data while the telephony runs: the workers read the
// replies, however long that takes, while a call rings and is answered; and
// what a misbehaving service sends stays within what the lists were asked for.
#include "tests/principal/telefono_ventana_prueba.h"
#include "tests/principal/respuestas_web_prueba.h"

#include "contacts/panel_contactos.h"
#include "contacts/xml_contactos.h"
#include "layouts/listas_web.h"
#include "principal/dialogos.h"
#include "webservices/buzon.h"
#include "webservices/extensiones.h"
#include "webservices/trabajadores_web.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace {

using json = nlohmann::json;

const char* const kAna = kCuentasE2E[0].usuario;

// Holds the reading of every good reply, on whichever thread reads it, until
// the test lets it go (or a bound of 60 s passes).
class TRetenLecturas {
public:
    TRetenLecturas()
    {
        web_pon_al_leer([this](int evento) { Reten(evento); });
    }
    ~TRetenLecturas()
    {
        Suelta();
        web_pon_al_leer(nullptr);
    }
    TRetenLecturas(const TRetenLecturas&) = delete;
    TRetenLecturas& operator=(const TRetenLecturas&) = delete;

    int Retenidas()
    {
        std::lock_guard<std::mutex> c(cerrojo);
        return retenidas;
    }
    void Suelta()
    {
        std::lock_guard<std::mutex> c(cerrojo);
        soltar = true;
        cambio.notify_all();
    }
    // Readings that were held until the test let them go, and those that
    // ran on the window's own thread (where a held one stops the window).
    int Soltadas()
    {
        std::lock_guard<std::mutex> c(cerrojo);
        return soltadas;
    }
    int EnLaVentana()
    {
        std::lock_guard<std::mutex> c(cerrojo);
        return en_la_ventana;
    }

private:
    void Reten(int)
    {
        std::unique_lock<std::mutex> c(cerrojo);
        retenidas++;
        if (wxIsMainThread())
            en_la_ventana++;
        if (cambio.wait_for(c, std::chrono::seconds(60), [this] { return soltar; }))
            soltadas++;
    }

    std::mutex cerrojo;
    std::condition_variable cambio;
    bool soltar = false;
    int retenidas = 0, soltadas = 0, en_la_ventana = 0;
};

class WebHostilVentana : public TTelefonoVentana {
protected:
    void TearDown() override
    {
        Orden("web.quita_fallos");
        TTelefonoVentana::TearDown();
    }
    void EsperaLecturas() { TTelefonoVentana::EsperaLecturas(60000); }
    // The service's reply to the next request of api.
    void Responde(const char* api, const std::string& cuerpo)
    {
        ASSERT_EQ(Orden("web.fallo",
                        {{"ruta", api}, {"tipo", "literal"}, {"cuerpo", cuerpo}, {"tipo_contenido", "text/xml"}})["ok"],
                  true);
    }
    void LeeHistorialYBuzon()
    {
        principal->web.historial.ultima_lectura[1] = 0;
        principal->web.buzones.ultima_lectura[1] = 0;
        principal->LeerHistorial(1, usuario_voip[1], password_voip[1]);
        principal->LeerBuzones(1, usuario_voip[1], password_voip[1]);
    }
    // The ringing call answered with the call button; the service hangs up.
    void ContestaYCuelga(const std::string& callid)
    {
        Pulsa(principal->imagenLlamar);
        ASSERT_FALSE(DelTelefono("^SIP/2.0 200 ", callid).is_null());
        Manda(callid, "ack");
        ASSERT_TRUE(EsperaLinea(1, TEL_ESTABLECIDA_ENTRANTE)) << Estado();
        Manda(callid, "bye");
        ASSERT_TRUE(EsperaLinea(1, TEL_DISPONIBLE)) << Estado();
    }
    // The service calls; the call rings, is answered and ends, all through
    // the window's tick.
    void LlamadaContestada(const char* llamante)
    {
        const std::string callid = Entrante({{"llamante", llamante}});
        ASSERT_TRUE(EsperaEstado(std::string("Llamada entrante de ") + llamante)) << Estado();
        ContestaYCuelga(callid);
    }
    // The service calls while what pide started is handled by the window:
    // the call's 180 comes within the bound (the window's tick is 250 ms,
    // a reply held it for seconds to minutes), and the call is answered.
    void SuenaMientras(const std::function<void()>& suelta, const char* llamante)
    {
        const std::string callid = LlamaAlTelefono({{"llamante", llamante}});
        const auto inicio = std::chrono::steady_clock::now();
        suelta();
        ASSERT_FALSE(DelTelefono("^SIP/2.0 180 ", callid, 3000).is_null())
            << "no 180 within 3 s: the window was held "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inicio).count()
            << " ms";
        ASSERT_TRUE(EsperaLinea(1, TEL_LLAMADA_ENTRANTE)) << Estado();
        ContestaYCuelga(callid);
        PasaElDescansoDeLasLlamadas();
    }
    static std::string Extensiones(int n, size_t largo_etiqueta = 8)
    {
        std::string r;
        for (int i = 0; i < n; i++)
            r += "<extension><numero>" + std::to_string(1000 + i % 9000) + "</numero><etiqueta>" +
                 std::string(largo_etiqueta, 'e') + "</etiqueta></extension>";
        return r;
    }
    // A listing of the contacts service: n contacts, the first named nombre.
    static std::string Contactos(int n, const std::string& nombre = "Ana")
    {
        std::string r = "<contactos><error>0</error><bd>12</bd><puede_cambiar>1</puede_cambiar>";
        for (int i = 1; i <= n; i++)
            r += "<contacto><id>" + std::to_string(i) + "</id><nombre>" + (i == 1 ? nombre : "z" + std::to_string(i)) +
                 "</nombre><apellidos>Pérez</apellidos><telefono><numero>6" + std::to_string(10000000 + i) +
                 "</numero><tipo>1</tipo></telefono></contacto>";
        return r + "<ult_modificado_timestamp>1700000000</ult_modificado_timestamp></contactos>";
    }
    static std::string Llamadas(int n)
    {
        std::string r;
        for (int i = 0; i < n; i++)
            r += "<llamada><fecha>01/06/2024</fecha><hora>10:00:00</hora><duracion>00:00:10</duracion>"
                 "<llamante>6009" +
                 std::to_string(10000 + i) + "</llamante><referencia>r" + std::to_string(i) +
                 "</referencia></llamada>";
        return r;
    }
};

} // namespace

// However long a reply takes to read, the window does not wait on it: the
// reading is held on its worker while a call rings and is answered.
TEST_F(WebHostilVentana, UnaLlamadaSeContestaMientrasSeLeeUnaRespuesta)
{
    EntraCon();
    ASSERT_FALSE(HasFatalFailure());
    EsperaLecturas();
    Responde("api_consumos", "<consumos>" + Llamadas(3) + "</consumos>");
    {
        TRetenLecturas reten;
        principal->web.historial.ultima_lectura[1] = 0;
        principal->LeerHistorial(1, kAna, PasswordDe(kAna));
        ASSERT_TRUE(Hasta([&] { return reten.Retenidas() == 1; }, 90000));
        LlamadaContestada("600444555");
        reten.Suelta();
        EsperaLecturas();
        EXPECT_EQ(reten.Soltadas(), 1) << "the reading was not held while the call rang";
        EXPECT_EQ(reten.EnLaVentana(), 0);
    }
    // And what it read is shown, above the call that ended before.
    EXPECT_EQ(principal->lista_historial[1]->DameNumero(), 4u);
    TLlamadaHistorial l;
    ASSERT_TRUE(principal->lista_historial[1]->DameLlamada(0, l));
    EXPECT_STREQ(l.ref, "r2");
    ASSERT_TRUE(principal->lista_historial[1]->DameLlamada(3, l));
    EXPECT_STREQ(l.numero, "600444555");
}

// A misbehaving service, while a call rings and is answered: the voicemail
// keeps the page asked for (15 rows) and offers no more than 1,000 pages; the
// history keeps its 50 rows and takes 1,000 calls of a reply; replies that
// cannot be read say so in each list.
TEST_F(WebHostilVentana, RespuestasHostilesMientrasSuenaUnaLlamada)
{
    EntraCon();
    ASSERT_FALSE(HasFatalFailure());
    EsperaLecturas();
    const size_t filas_antes = principal->lista_historial_acc[1]->GetCount();
    Responde("api_buzon", "<buzon><total>2147483647</total>" + entradas_buzon(5000) + "</buzon>");
    Responde("api_consumos", "<consumos><timestamp>1717000000</timestamp>" + Llamadas(5000) + "</consumos>");
    {
        TRetenLecturas reten;
        LeeHistorialYBuzon();
        ASSERT_TRUE(Hasta([&] { return reten.Retenidas() == 2; }, 90000));
        LlamadaContestada("600444555");
        reten.Suelta();
        EsperaLecturas();
        EXPECT_EQ(reten.Soltadas(), 2);
    }
    // What was made of 5,000 entries: the page asked for and the pages it can fill.
    EXPECT_EQ(principal->lista_buzon[1]->DameNumero(), 15u);
    EXPECT_EQ(principal->lista_buzon[1]->GetItemCount(), 15u);
    EXPECT_EQ(principal->lista_buzon_acc[1]->GetCount(), 15u);
    principal->EstablecerOpcionesBuzon();
    EXPECT_EQ(principal->totalPaginas->GetLabel(), "de 1000");
    EXPECT_EQ(principal->numeroPagina->GetCount(), static_cast<unsigned>(kBuzonPaginasMaximas));
    EXPECT_EQ(principal->lista_historial[1]->DameNumero(), THtmlHistorial::kMaximo);
    // The plain list grows with each reply (one more row: the call answered).
    EXPECT_LE(principal->lista_historial_acc[1]->GetCount(), filas_antes + kHistorialRespuestaMaxima + 1);
    // The newest part of the reply is the one kept.
    TLlamadaHistorial l;
    ASSERT_TRUE(principal->lista_historial[1]->DameLlamada(0, l));
    EXPECT_STREQ(l.ref, "r4999");
    PasaElDescansoDeLasLlamadas();

    // Replies that cannot be read, while another call rings.
    const std::string comentario =
        "<?xml version=\"1.0\"?><consumos><!--" + std::string(512 * 1024, '-') + "--></consumos>";
    ASSERT_EQ(Orden("web.fallo", {{"ruta", "api_buzon"}, {"tipo", "500"}})["ok"], true);
    Responde("api_consumos", comentario);
    principal->web.timestamp_historial[1] = 0;
    LeeHistorialYBuzon();
    LlamadaContestada("600444556");
    EsperaLecturas();
    // The error row, and the call if it ended after the reply was read.
    const THtmlHistorial* historial = principal->lista_historial[1];
    ASSERT_GE(historial->DameNumero(), 1u);
    TLlamadaHistorial h;
    ASSERT_TRUE(historial->DameLlamada(historial->DameNumero() - 1, h));
    EXPECT_EQ(h.tipo, TLlamadaHistorial::kError);
    EXPECT_STREQ(h.quien, "No se pudo leer el historial (respuesta ilegible)");
    EXPECT_EQ(principal->lista_buzon[1]->DameNumero(), 0u);
    EXPECT_EQ(principal->lista_buzon[1]->GetItemCount(), 1u);
    ASSERT_EQ(principal->lista_buzon_acc[1]->GetCount(), 1u);
    EXPECT_EQ(Texto(principal->lista_buzon_acc[1]->GetString(0)),
              "No se pudo leer el buzón (el servicio respondió 500)");
}

// Long replies handled while a call rings: the window keeps what it can show
// and fills it in one step, so the call's 180 goes out on time.
TEST_F(WebHostilVentana, RespuestasLargasMientrasSuenaUnaLlamada)
{
    EntraCon();
    ASSERT_FALSE(HasFatalFailure());
    EsperaLecturas();
    TDialogExtensiones* chooser = dialogo_extensiones[1];
    ASSERT_NE(chooser, nullptr);
    const struct {
        const char* nombre;
        std::string cuerpo;
        unsigned entradas;
        size_t largo_entrada;
    } casos[] = {
        {"20,000 extensions", "<extensiones>" + Extensiones(20000) + "</extensiones>", kExtensionesMaximas,
         std::string("Ext. 1000 - eeeeeeee").size()},
        {"labels and numbers of 1 MiB", "<extensiones><extension><numero>" + std::string(1 << 20, '7') +
                                            "</numero><etiqueta>" + std::string(1 << 20, 'x') +
                                            "</etiqueta></extension></extensiones>",
         1, std::string("Ext. 7777 - ").size() + kExtensionEtiquetaMaxima},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Responde("apiextensiones", c.cuerpo);
        TRetenLecturas reten;
        principal->web.extensiones.ultima_lectura[1] = 0;
        principal->LeerExtensiones(1, kAna, PasswordDe(kAna));
        ASSERT_TRUE(Hasta([&] { return reten.Retenidas() == 1; }, 90000));
        SuenaMientras([&] { reten.Suelta(); }, "600444555");
        EsperaLecturas();
        ASSERT_EQ(chooser->opciones->GetCount(), c.entradas);
        EXPECT_EQ(chooser->opciones->GetString(0).length(), c.largo_entrada);
    }
    const std::string log = Log();
    EXPECT_NE(log.find("la respuesta trae 19800 extensiones de mas: se guardan las primeras 200"), std::string::npos);
    EXPECT_NE(log.find("2 numeros o etiquetas mas largos de lo posible, cortados"), std::string::npos);
}

// Long contacts listings handled while a call rings: read on the request's
// worker, bounded there, and the list built from what was kept.
TEST_F(WebHostilVentana, ListasDeContactosLargasMientrasSuenaUnaLlamada)
{
    EntraCon();
    ASSERT_FALSE(HasFatalFailure());
    TPanelContactos* panel = principal->paneles_contactos[1];
    ASSERT_NE(panel, nullptr);
    const auto quieto = [&] { return panel->HilosEnMarcha() == 0 && panel->AccionesEnCola() == 0; };
    ASSERT_TRUE(Hasta(quieto, 30000));
    const struct {
        const char* nombre;
        std::string cuerpo;
        size_t contactos;
        size_t largo_nombre;
    } casos[] = {
        {"100,000 contacts", Contactos(100000), kContactosMaximos, std::string("Ana").size()},
        // As long as the service's control line takes.
        {"a name of 12 MiB", Contactos(3, std::string(12 << 20, 'n')), 3, kTextoContactoMaximo},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        ASSERT_EQ(Orden("web.fallo", {{"ruta", "apicontactos2"}, {"accion", "listar"}, {"tipo", "literal"},
                                      {"cuerpo", c.cuerpo}, {"tipo_contenido", "text/xml"}})["ok"],
                  true);
        panel->pedirLista();
        SuenaMientras([] {}, "600444557");
        ASSERT_TRUE(Hasta(quieto, 120000));
        EXPECT_EQ(panel->datos.ContactosActuales.size(), c.contactos);
        ASSERT_EQ(panel->ContactosEnLista.size(), c.contactos);
        const TContacto& primero = panel->datos.ContactosActuales.at(1);
        EXPECT_EQ(primero.nombre.utf8_str().length(), c.largo_nombre);
        // The first row shows the name as it was kept.
        const std::string fila = (c.contactos == 3 ? std::string(kTextoContactoMaximo, 'n') : "Ana") + " Pérez";
        EXPECT_EQ(Texto(panel->dameLista()->GetItemText(0)), fila);
    }
    const std::string log = Log();
    EXPECT_NE(log.find("el documento trae 90000 contactos de mas: se guardan los primeros 10000"), std::string::npos);
}
