// The caller-ID masks end to end: the settings dialog against the local
// service's web API over TLS on loopback, with the service's request log as
// the witness of what was sent.
#include "settings/mascaras.h"
#include "tests/support/pantalla_prueba.h"
#include "tests/settings/configuracion_prueba.h"
#include "tests/support/ca_prueba.h"
#include "tests/support/servicio_local_prueba.h"


namespace {

using nlohmann::json;

// The same constants fill the service's accounts in kCuentas and the dialog's arguments, so a
// changed user or password stays in step on both sides. The members point at string literals and
// can be copied freely.
struct TCuenta {
    const char* usuario;
    const char* password;
};
const TCuenta kCentral = {"955000001", "clave1"};     // actual listed, one mask without a label
const TCuenta kSinActual = {"955000002", "clave2"};   // actual not listed
const TCuenta kSinMascaras = {"955000003", "clave3"}; // no usable mask
const TCuenta kRepetidos = {"955000004", "clave4"};   // repeated elements
const TCuenta kAnidada = {"955000005", "clave5"};     // a mask one level down
const TCuenta kRaro = {"9550&0006", "p&a#s%+ 1"};     // values that need encoding
const TCuenta kNorte = {"955000007", "clave7"};       // the same number as kSur,
const TCuenta kSur = {"955000008", "clave8"};         // under another label

// A braced list of pairs that each start with a string becomes a JSON object. An empty number or
// label is kept as an empty string, which is how kSinMascaras and kCentral get their incomplete
// masks.
json mascara(const char* telefono, const char* etiqueta)
{
    return {{"telefono", telefono}, {"etiqueta", etiqueta}};
}

// The service's accounts, keyed by user. In kRepetidos one mask holds two numbers and two labels,
// and the last of each is expected: "933000004 - Almacen". kAnidada's current mask is the nested
// one, so its choice lists one entry and selects none.
const json kCuentas = {
    {kCentral.usuario,
     {{"password", kCentral.password},
      {"mascaras", {mascara("911000001", "Central"), mascara("911000003", "")}},
      {"mascara_actual", "911000003"}}},
    {kSinActual.usuario,
     {{"password", kSinActual.password},
      {"mascaras", {mascara("922000001", "Oficina"), mascara("922000002", "Tienda")}},
      {"mascara_actual", "922000009"}}},
    {kSinMascaras.usuario, {{"password", kSinMascaras.password}, {"mascaras", {mascara("", "Sin numero")}}}},
    {kRepetidos.usuario,
     {{"password", kRepetidos.password},
      {"mascaras", {{{"telefono", {"900000000", "933000004"}}, {"etiqueta", {"Vieja", "Almacen"}}}}},
      {"mascara_actual", "933000004"}}},
    {kAnidada.usuario,
     {{"password", kAnidada.password},
      {"mascaras", {mascara("944000005", "Visible")}},
      {"mascaras_anidadas", {mascara("944000099", "Oculta")}},
      {"mascara_actual", "944000099"}}},
    {kRaro.usuario,
     {{"password", kRaro.password},
      {"mascaras", {mascara("955000061", "Uno"), mascara("955000062", "Dos")}},
      {"mascara_actual", "955000061"}}},
    {kNorte.usuario,
     {{"password", kNorte.password}, {"mascaras", {mascara("977000000", "Norte")}}, {"mascara_actual", "977000000"}}},
    {kSur.usuario,
     {{"password", kSur.password}, {"mascaras", {mascara("977000000", "Sur")}}, {"mascara_actual", "977000000"}}},
};

// The texts of a choice in display order, as UTF-8, so that one comparison checks content, order
// and count.
std::vector<std::string> entradas(const wxChoice* c)
{
    std::vector<std::string> r;
    for (const wxString& s : c->GetStrings())
        r.push_back(std::string(s.utf8_str()));
    return r;
}

// One local service serves the whole suite, while the settings object is rebuilt for each test.
// Whatever a test changes in the service or in the limits therefore has to be put back by SetUp or
// TearDown.
class Mascaras : public TServicioDeSuite<TPruebaConfiguracion> {
protected:
    static void SetUpTestSuite() { ArrancaServicio(kCuentas); }
    static void TearDownTestSuite() { ParaServicio(); }

    void SetUp() override
    {
        // The base comes first because it sets the preferences folder that Pon writes to. It also
        // installs a service configuration whose web port has no listener, which the lines below
        // replace.
        TPruebaConfiguracion::SetUp();
        ASSERT_TRUE(servicio && servicio->EnMarcha());
        // The service outlives each test, so its request log has to start afresh here: the tests
        // compare exact numbers of requests.
        ASSERT_EQ(servicio->Orden("reinicia")["ok"], true);
        // The web-API host and its CA come from "servicio.conf", as in the demo.
        Pon("servicio.conf", "servidor_sip = sip.prueba.example\n"
                             "servidor_sip_pruebas = sip-pruebas.prueba.example\n"
                             "servidor_web = " +
                                 servicio->Host("web") + "\ncertificado_ca = " + servicio->Ca() + "\n");
        // The configuration goes through the real file reader. The file is given Ca(), and the
        // comparison with CaPem() proves that the certificate text itself was loaded before any
        // test depends on it.
        TServicio s = servicio_por_defecto();
        ASSERT_TRUE(servicio_lee_fichero(Ruta("servicio.conf"), s));
        ASSERT_EQ(s.certificado_ca, servicio->CaPem());
        servicio_prueba_pon(s);
        // The limits are not part of the settings object, so each test starts from these values
        // and may change them at any point, even with the dialog open.
        mascaras_pon_limites(10, 20);
        Nueva();
    }
    void TearDown() override
    {
        // Destroyed ahead of the base's own reset, so that the scan below sees what is left in the
        // temporary folder once the object is gone. There, rfind with position 0 can match only at
        // the start of a name, which makes it a prefix test.
        config.reset();
        mascaras_pon_limites(10, 20);
        // No reply file outlives its reading.
        for (const auto& e : std::filesystem::directory_iterator(std::string(GetTempPath().utf8_str())))
            EXPECT_NE(e.path().filename().string().rfind("mascaras", 0), 0u) << e.path();
        TPruebaConfiguracion::TearDown();
    }

    // How many replies the service is holding back at this moment. A count that has not dropped
    // after the client finished shows that the client gave up by itself and was not answered.
    static size_t Retenidas() { return servicio->Orden("web.retenidas")["retenidas"].size(); }

    // Takes its argument by value because it adds the path to it. Callers narrow the fault with
    // "usuario" or "accion". A failed ASSERT here leaves only this helper, and the test goes on.
    static void Fallo(json valores)
    {
        valores["ruta"] = "apimascaras";
        ASSERT_EQ(servicio->Orden("web.fallo", valores)["ok"], true);
    }
    // The masks requests the service has seen, each (method, fields).
    static std::vector<json> Peticiones()
    {
        const json respuesta = servicio->Orden("web.peticiones", {{"ruta", "apimascaras"}});
        std::vector<json> r;
        for (const json& e : respuesta["peticiones"])
            r.push_back(e);
        return r;
    }
    // Counts by adding booleans. The user is read as the value of the first field, so this depends
    // on requests sending usuario_voip first, an order that ValoresCodificados checks for both GET
    // and POST.
    static int Cuantas(const char* metodo, const char* usuario)
    {
        int n = 0;
        for (const json& e : Peticiones())
            n += e["metodo"] == metodo && e["campos"][0][1] == usuario;
        return n;
    }

    // True once no fetch is pending, whether it succeeded, failed or was never started for an
    // unused account. The flags are indexed by account number, 1 to 3.
    bool Leidas() const
    {
        return !config->leyendo_mascaras[1] && !config->leyendo_mascaras[2] && !config->leyendo_mascaras[3];
    }

    // Shows the dialog for up to three accounts; inside it, once every fetch
    // has ended, runs accion. The dialog is left open unless accion ends it.
    int MuestraLeidas(std::vector<TCuenta> cuentas, const std::function<void()>& accion = [] {})
    {
        // Pads to three accounts with empty users, so the indexes below are valid: {kCentral}
        // becomes kCentral and two blanks.
        cuentas.resize(3, {"", ""});
        return Muestra(
            [&] {
                // EXPECT and not ASSERT: after a timeout the failure is recorded and accion still
                // runs. Capturing by reference is sound because Muestra returns only when the
                // modal loop has ended.
                EXPECT_TRUE(espera_hasta([&] { return Leidas(); }, 30000));
                accion();
            },
            cuentas[0].usuario, cuentas[0].password, cuentas[1].usuario, cuentas[1].password, cuentas[2].usuario,
            cuentas[2].password);
    }

    // Runs cambia on the listed masks and then presses the accept button. The result is wxID_OK
    // when accepting closed the dialog and kSigueAbierto when it stayed open.
    int Acepta(std::vector<TCuenta> cuentas, const std::function<void()>& cambia,
               std::vector<TCajaVista>* cajas = nullptr)
    {
        // TCaja writes through this pointer, so there has to be a vector even when the caller
        // wants none. A caller that cares about the boxes must pass its own, since boxes kept here
        // are dropped unseen.
        std::vector<TCajaVista> propias;
        std::vector<TCajaVista>* vistas = cajas ? cajas : &propias;
        return MuestraLeidas(cuentas, [&] {
            cambia();
            // Up to two message boxes are answered with OK. Both are optional, so showing none
            // passes as well; a third would fail the test.
            wxTEST_DIALOG(Click(config->aceptar), TCaja(wxID_OK, vistas).Optional(),
                          TCaja(wxID_OK, vistas).Optional());
        });
    }

    static void Elige(wxChoice* c, const char* texto)
    {
        // The match is case-sensitive and the text must be the whole entry, label included. The
        // ASSERT stops before SetSelection, which would clear the choice if given wxNOT_FOUND.
        // SetSelection sends no selection event, so the dialog has to read the choice when it is
        // accepted.
        const int i = c->FindString(wxString::FromUTF8(texto), true);
        ASSERT_NE(i, wxNOT_FOUND) << texto;
        c->SetSelection(i);
    }
};
// The reply cases, one account each: what its choice shows and what is logged.
TEST_F(Mascaras, CasosDeRespuesta)
{
    // A null fallo means a normal reply, a null log means that no text is looked for, and -1 is
    // wxNOT_FOUND. The last row pairs a known user with a wrong password.
    const struct {
        const char* nombre;
        TCuenta cuenta;
        json fallo;
        std::vector<std::string> entradas;
        int seleccion;
        bool activa;
        const char* log;
    } casos[] = {
        {"actual en la lista, una sin etiqueta", kCentral, nullptr, {"911000001 - Central", "911000003"}, 1, true,
         "mascara actual = 911000003"},
        {"sin gzip", kCentral, {{"tipo", "sin_gzip"}}, {"911000001 - Central", "911000003"}, 1, true, nullptr},
        {"actual fuera de la lista", kSinActual, nullptr, {"922000001 - Oficina", "922000002 - Tienda"}, -1, true,
         "mascara actual = 922000009"},
        {"ninguna utilizable", kSinMascaras, nullptr, {}, -1, false, "etiqueta = Sin numero"},
        {"repetidos: gana el ultimo", kRepetidos, nullptr, {"933000004 - Almacen"}, 0, true, nullptr},
        {"anidada: no cuenta", kAnidada, nullptr, {"944000005 - Visible"}, -1, true, nullptr},
        {"no es XML", kCentral, {{"tipo", "no_xml"}}, {}, -1, false, "Error: No se pudo leer el XML (1084)"},
        {"error 1", {kCentral.usuario, "mala"}, nullptr, {}, -1, false, nullptr},
    };
    // The rows share one settings object, so each also checks that the previous list was replaced:
    // the row with no usable mask must end empty right after one that showed two entries.
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        ASSERT_EQ(servicio->Orden("reinicia")["ok"], true);
        if (!caso.fallo.is_null()) {
            json f = caso.fallo;
            f["usuario"] = caso.cuenta.usuario;
            Fallo(f);
        }
        // The log keeps growing across rows. Searching from this offset stops a row from passing
        // on a line written by an earlier one.
        const size_t desde = Log().size();
        EXPECT_EQ(MuestraLeidas({caso.cuenta}), kSigueAbierto);
        wxChoice* m = config->mascara1;
        EXPECT_EQ(entradas(m), caso.entradas);
        EXPECT_EQ(m->GetSelection(), caso.seleccion);
        EXPECT_EQ(m->IsEnabled(), caso.activa);
        if (caso.log) {
            EXPECT_NE(Log().find(caso.log, desde), std::string::npos) << caso.log;
        }
        const auto peticiones = Peticiones();
        ASSERT_EQ(peticiones.size(), 1u);
        // The flag is expected to be true except in the row without gzip. The null test has to
        // come first, because looking up "tipo" in a constant null value throws.
        EXPECT_EQ(peticiones[0]["gzip"], caso.fallo.is_null() || caso.fallo["tipo"] != "sin_gzip");
        // Nothing of a listing counts as a change.
        EXPECT_EQ(config->config_inicial, config->LeerConfig());
    }
}

// Awkward user names and passwords reach the service decoded exactly, with
// no field more, and the password never reaches the log.
TEST_F(Mascaras, ValoresCodificados)
{
    // Unencoded, the "&" in 9550&0006 would end the user at 9550 and start a stray field. In the
    // password, "#", "%" and "+" are special in a URL too.
    EXPECT_EQ(Acepta({kRaro}, [&] { Elige(config->mascara1, "955000062 - Dos"); }), wxID_OK);
    const auto peticiones = Peticiones();
    // One GET from listing the masks and one POST from accepting the change. The ASSERT protects
    // the indexing below.
    ASSERT_EQ(peticiones.size(), 2u);
    EXPECT_EQ(peticiones[0]["metodo"], "GET");
    // Builds an ordered array of name and value pairs, so the comparison fails on a missing, extra
    // or reordered field.
    auto campos = [](std::vector<std::pair<const char*, const char*>> pares) {
        json r = json::array();
        for (const auto& [clave, valor] : pares)
            r.push_back(json::array({clave, valor}));
        return r;
    };
    EXPECT_EQ(peticiones[0]["campos"], campos({{"usuario_voip", kRaro.usuario},
                                               {"password_voip", kRaro.password},
                                               {"from", "voip_pralix_desktop"}}));
    EXPECT_EQ(peticiones[1]["metodo"], "POST");
    EXPECT_EQ(peticiones[1]["campos"], campos({{"usuario_voip", kRaro.usuario},
                                               {"password_voip", kRaro.password},
                                               {"accion", "poner"},
                                               {"mascara", "955000062"}}));
    for (const json& p : peticiones)
        EXPECT_TRUE(p["orden"].is_null()) << p["orden"];
    EXPECT_EQ(servicio->Orden("cuenta.lee", {{"usuario", kRaro.usuario}})["cuenta"]["web"]["mascara_actual"],
              "955000062");
    const std::string log = Log();
    // The password is looked for both raw and percent-encoded, where %26 is "&" and %23 is "#".
    // The masked text expected below has nine x's, as many as this password has characters, so a
    // different password in kRaro may need a different text.
    EXPECT_EQ(log.find("p&a#s"), std::string::npos);
    EXPECT_EQ(log.find("p%26a%23s"), std::string::npos);
    EXPECT_NE(log.find("password_voip=xxxxxxxxx&from=voip_pralix_desktop"), std::string::npos);
    EXPECT_NE(log.find("password_voip=xxxxxxxxx&accion=poner&mascara=955000062"), std::string::npos);
    EXPECT_NE(log.find("EstablecerMascara: usuario=9550&0006 nueva_mascara=955000062"), std::string::npos);
}

TEST_F(Mascaras, SoloSeEnviaLaMascaraCambiada)
{
    // Account 1 is changed and put back, account 2 is really changed and account 3 is left alone.
    // Only a difference at the moment of accepting counts, not that the choice was touched.
    EXPECT_EQ(Acepta({kCentral, kRaro, kNorte},
                     [&] {
                         Elige(config->mascara1, "911000001 - Central");
                         Elige(config->mascara1, "911000003"); // back to the current one
                         Elige(config->mascara2, "955000062 - Dos");
                     }),
              wxID_OK);
    EXPECT_EQ(Cuantas("POST", kCentral.usuario), 0);
    EXPECT_EQ(Cuantas("POST", kRaro.usuario), 1);
    EXPECT_EQ(Cuantas("POST", kNorte.usuario), 0);
    // Shows that account 3 was listed, so its zero POSTs do not come from a fetch that never ran.
    EXPECT_EQ(Cuantas("GET", kNorte.usuario), 1);

    // The next showing lists the new mask as the current one.
    EXPECT_EQ(MuestraLeidas({kCentral, kRaro}), kSigueAbierto);
    EXPECT_EQ(config->mascara2->GetStringSelection(), "955000062 - Dos");
    EXPECT_EQ(config->mascara_actual[2], "955000062");
}

// A choice with nothing selected never sends a mask, even when another
// setting is accepted; nor do two accounts listing one number.
TEST_F(Mascaras, SinSeleccionNoSeEnvia)
{
    EXPECT_EQ(Acepta({kSinActual, kNorte, kSur},
                     [&] {
                         EXPECT_EQ(config->mascara1->GetSelection(), wxNOT_FOUND);
                         EXPECT_EQ(config->mascara2->GetStringSelection(), "977000000 - Norte");
                         EXPECT_EQ(config->mascara3->GetStringSelection(), "977000000 - Sur");
                         // An unrelated change takes accepting past its early exit for an
                         // unchanged configuration. The file checked below proves that the
                         // settings were really saved, which gives the zero POSTs their meaning.
                         config->usarHD->SetValue(true);
                     }),
              wxID_OK);
    EXPECT_TRUE(Existe("usar_hd.dat"));
    EXPECT_EQ(Cuantas("POST", kSinActual.usuario) + Cuantas("POST", kNorte.usuario) + Cuantas("POST", kSur.usuario),
              0);
}

TEST_F(Mascaras, LaListaQueLlegaNoEsUnCambio)
{
    // Taken before the dialog is shown, so a file written by the showing itself would be caught as
    // well as one written by accepting.
    const auto antes = Marcas();
    EXPECT_EQ(Acepta({kCentral, kSinActual}, [] {}), wxID_OK);
    EXPECT_EQ(Marcas(), antes);
    EXPECT_TRUE(EnLog("la config no ha cambiado, salimos"));
    EXPECT_EQ(Cuantas("POST", kCentral.usuario), 0);
}

TEST_F(Mascaras, MostrarOtraVezMientrasTardaUna)
{
    // The service holds user 2's reply until the dialog has been shown again.
    Fallo({{"tipo", "retraso"}, {"retenida", true}, {"usuario", kSinActual.usuario}});
    // Raised so that the held fetch does not give up before the test releases it. It has to be set
    // before the first showing, which starts that fetch.
    mascaras_pon_limites(10, 60);
    // Leaves account 2 out, as its reply is being held. For the same reason the test calls Muestra
    // directly: MuestraLeidas would wait for all three.
    auto listos = [&] { return !config->leyendo_mascaras[1] && !config->leyendo_mascaras[3]; };
    EXPECT_EQ(Muestra([&] { ASSERT_TRUE(espera_hasta(listos, 15000)); }, kCentral.usuario, kCentral.password,
                      kSinActual.usuario, kSinActual.password, kNorte.usuario, kNorte.password),
              kSigueAbierto);
    ASSERT_TRUE(config->leyendo_mascaras[2]);
    const size_t desde = Log().size();
    EXPECT_EQ(Muestra([&] { ASSERT_TRUE(espera_hasta([&] { return !config->leyendo_mascaras[1]; }, 15000)); },
                      kCentral.usuario, kCentral.password, kSinActual.usuario, kSinActual.password, kNorte.usuario,
                      kNorte.password),
              kSigueAbierto);
    EXPECT_NE(Log().find("LeerMascaras: ya estamos leyendo, asi que salimos", desde), std::string::npos);
    // The second showing asks for account 1 again, stops at account 2's pending fetch and does not
    // get to account 3. Hence two GETs for the first and one for the third.
    EXPECT_EQ(Cuantas("GET", kCentral.usuario), 2);
    EXPECT_EQ(Cuantas("GET", kNorte.usuario), 1);
    // User 3 keeps the list it had.
    EXPECT_EQ(entradas(config->mascara3), std::vector<std::string>{"977000000 - Norte"});
    EXPECT_TRUE(config->mascara3->IsEnabled());
    EXPECT_TRUE(config->leyendo_mascaras[2]);
    const json suelta = servicio->Orden("web.suelta");
    ASSERT_EQ(suelta["ok"], true) << suelta.dump();
    // The reply arrives with no dialog open and must still fill account 2's choice, since the
    // settings object outlives each showing.
    ASSERT_TRUE(espera_hasta([&] { return Leidas(); }, 60000));
    EXPECT_EQ(entradas(config->mascara2), (std::vector<std::string>{"922000001 - Oficina", "922000002 - Tienda"}));
}

// A named object because the table below holds pointers to CA texts, where null already means
// keeping the service's own CA.
const std::string kSinCa;

// A fetch that fails leaves the flag clear and the choice empty and disabled;
// the next showing fetches again.
TEST_F(Mascaras, LecturasQueFallan)
{
    // Short limits, so that the row with a held reply ends soon.
    mascaras_pon_limites(2, 2);
    const std::string ajena = certificados_prueba().ca_ajena.Raiz().certificado;
    const struct {
        const char* nombre;
        json fallo;
        const std::string* ca; // the CA trusted instead of the service's
    } casos[] = {
        {"500", {{"tipo", "500"}}, nullptr},
        {"conexion cortada", {{"tipo", "corte"}}, nullptr},
        {"respuesta tras el limite", {{"tipo", "retraso"}, {"retenida", true}}, nullptr},
        {"certificado de otra CA", nullptr, &ajena},
        {"sin CA no se fia de nadie", nullptr, &kSinCa},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        ASSERT_EQ(servicio->Orden("reinicia")["ok"], true);
        if (!caso.fallo.is_null())
            Fallo(caso.fallo);
        TServicio s = servicio_por_defecto();
        ASSERT_TRUE(servicio_lee_fichero(Ruta("servicio.conf"), s));
        // Kept to restore the working configuration for the second half of the row. The settings
        // object is not rebuilt, so the new CA has to take effect on the next fetch.
        const TServicio original = s;
        if (caso.ca)
            s.certificado_ca = *caso.ca;
        servicio_prueba_pon(s);
        EXPECT_EQ(MuestraLeidas({kCentral}), kSigueAbierto);
        // A held reply is given up by the fetch's own limit: still held now.
        if (caso.fallo.is_object() && caso.fallo.value("retenida", false)) {
            EXPECT_EQ(Retenidas(), 1u);
            servicio->Orden("web.suelta");
        }
        // A flag left set would make the next showing skip the fetch, as
        // MostrarOtraVezMientrasTardaUna shows.
        EXPECT_FALSE(config->leyendo_mascaras[1]);
        EXPECT_EQ(config->mascara1->GetCount(), 0u);
        EXPECT_FALSE(config->mascara1->IsEnabled());
        EXPECT_TRUE(config->mascara_actual[1].empty());

        servicio_prueba_pon(original);
        // The service is not reset here: a fault set without "n" is spent on one request, so this
        // fetch gets the normal reply with kCentral's two masks.
        EXPECT_EQ(MuestraLeidas({kCentral}), kSigueAbierto);
        EXPECT_EQ(config->mascara1->GetCount(), 2u);
        EXPECT_TRUE(config->mascara1->IsEnabled());
    }
}

TEST_F(Mascaras, PonerContraUnServicioLento)
{
    // Limited to "accion=poner", so the listing is answered normally and only the change is held.
    Fallo({{"tipo", "retraso"}, {"retenida", true}, {"accion", "poner"}});
    std::vector<TCajaVista> cajas;
    EXPECT_EQ(Acepta({kCentral},
                     [&] {
                         Elige(config->mascara1, "911000001 - Central");
                         // Shortened only after the listing has ended, so that just the change
                         // runs under the tight limits.
                         mascaras_pon_limites(1, 2);
                     },
                     &cajas),
              wxID_OK);
    // The change gave up by its own limit: the service still holds it.
    EXPECT_EQ(Retenidas(), 1u);
    servicio->Orden("web.suelta");
    // Exactly one box, though Acepta would let two through. The dialog still closes with wxID_OK
    // when the service did not take the mask.
    ASSERT_EQ(cajas.size(), 1u);
    EXPECT_EQ(cajas[0].mensaje, U8("No se pudo cambiar la máscara en el servicio"));
    // The service logs the request once it has answered, after its delay.
    ASSERT_TRUE(espera_hasta([&] { return Cuantas("POST", kCentral.usuario) == 1; }, 5000));
}

// Destroyed while three fetches wait on the service: it ends at once, and no
// event reaches it afterwards.
TEST_F(Mascaras, DestruidoConTresLecturasPendientes)
{
    // With "n" at 3 the fault covers the three accounts' fetches; without it, only one would be
    // held.
    Fallo({{"tipo", "retraso"}, {"retenida", true}, {"n", 3}});
    EXPECT_EQ(Muestra([&] { ASSERT_TRUE(espera_hasta([] { return Retenidas() == 3; }, 15000)); }, kCentral.usuario,
                      kCentral.password, kSinActual.usuario, kSinActual.password, kNorte.usuario, kNorte.password),
              kSigueAbierto);
    EXPECT_TRUE(config->leyendo_mascaras[1] && config->leyendo_mascaras[2] && config->leyendo_mascaras[3]);
    config.reset();
    // Gone without waiting for the replies: all three still held.
    EXPECT_EQ(Retenidas(), 3u);
    servicio->Orden("web.suelta");
    // The service must have let go of the replies before the events are pumped, so that a late
    // completion has its chance to arrive. With the object gone, the log is what can tell of it.
    ASSERT_TRUE(espera_hasta([] { return Retenidas() == 0; }, 15000));
    Pump(300);
    EXPECT_FALSE(EnLog("OnThreadCompletion"));
}

// What the two pages look like once the masks and the devices are in (saved
// beside the test results, not compared).
TEST_F(Mascaras, CapturaDeLasPaginas)
{
    wxFileName::Mkdir(PRALIX_ARTEFACTOS, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    EXPECT_EQ(MuestraLeidas({kCentral, kSinActual, kRepetidos},
                            [&] {
                                config->dispositivoEntrada->SetSelection(1);
                                const struct {
                                    int pagina;
                                    const char* fichero;
                                } paginas[] = {{4, "configuracion_mascaras.png"}, {1, "configuracion_dispositivos.png"}};
                                // The pages are captured inside the modal loop, while the dialog
                                // is on screen. Raise and Pump let each page come to the front and
                                // paint first, and the colour count rejects a blank image.
                                for (const auto& p : paginas) {
                                    config->notebook->SetSelection(p.pagina);
                                    config->Raise();
                                    Pump(300);
                                    wxImage im = captura(config.get());
                                    ASSERT_TRUE(im.IsOk());
                                    EXPECT_GT(colores(im), 1u);
                                    EXPECT_TRUE(im.SaveFile(wxString(PRALIX_ARTEFACTOS) + p.fichero,
                                                            wxBITMAP_TYPE_PNG));
                                }
                            }),
              kSigueAbierto);
}

} // namespace
