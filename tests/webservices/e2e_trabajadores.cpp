// The four workers, the fetch state and the blocking voicemail requests
// against the local service's web API over TLS on loopback. A small owner
// plays the main window's part: it fetches as the window's fetchers do and
// takes what the worker read of each reply when its completion event arrives.
#include "base/rutas.h"
#include "tests/support/espera.h"
#include "tests/support/home_temporal.h"
#include "tests/support/md5_prueba.h"
#include "tests/support/reloj_prueba.h"
#include "tests/support/servicio_local_prueba.h"
#include "tests/support/servicio_prueba.h"
#include "webservices/buzon.h"
#include "webservices/estado_web.h"
#include "webservices/extensiones.h"
#include "webservices/historial.h"
#include "webservices/web_comun.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

const char* const kAna = "600111111";
const char* const kAnaClave = "a&b+c"; // a password that needs encoding
const char* const kBeto = "600222222";
const char* const kBetoClave = "beto2";
const int64_t kAhora = 1717243200; // 1 June 2024 12:00 UTC

// Builds one voicemail entry for the account table. The size matters to the download test, which
// expects the 100 bytes of corto.mp3 to be refused.
json mensaje(const char* fichero, bool escuchado, int bytes = 2048)
{
    return {{"fecha", "01/06/2024"}, {"hora", "10:20:30"}, {"duracion", "00:00:42"}, {"bytes", bytes},
            {"llamante", "600999001"}, {"nombre_llamante", "Carla"}, {"llamado", kAna},
            {"fichero", fichero},      {"escuchado", escuchado}};
}

// The numbers the tests expect come from this table. Ana has four messages, three of them unheard,
// and two calls, one day and 31 days before kAhora, so a window of seven days holds just one. A
// change here has to be matched in the tests.
const json kCuentas = {
    {kAna,
     {{"password", kAnaClave},
      {"nombre", "Ana García"},
      {"historial_timestamp", 1717000000},
      {"permite_identificador", 1},
      {"historial",
       {{{"fecha", "31/05/2024"}, {"hora", "09:00:00"}, {"duracion", "00:01:05"}, {"tipo", "entrante"},
         {"llamante", "600999001"}, {"nombre_llamante", "Carla"}, {"referencia", "r1"}, {"_instante", kAhora - 86400}},
        {{"fecha", "01/05/2024"}, {"hora", "09:00:00"}, {"duracion", "00:00:10"}, {"llamante", "600999002"},
         {"_instante", kAhora - 31 * 86400}}}},
      {"buzon", {mensaje("m1&x\".mp3", false), mensaje("m2.mp3", false), mensaje("m3.mp3", true),
                 mensaje("corto.mp3", false, 100)}},
      {"extensiones", {{{"numero", "101"}, {"etiqueta", "Recepción"}}, {{"numero", "102"}, {"etiqueta", "Ventas"}}}}}},
    {kBeto,
     {{"password", kBetoClave}, {"nombre", "   "}, {"buzon", {mensaje("b1.mp3", false, 3000)}}}},
};

// What the owner read from each reply.
struct TLeidos {
    int eventos = 0;
    // The first index is a TDueno::TTipo and the second the slot. Slots are numbered from 1, so
    // index 0 of the second stays unused.
    bool fallo[4][4] = {};
    std::string nombre[4];
    std::vector<TExtensionWeb> extensiones[4];
    TRespuestaBuzon buzon[4];
    TRespuestaHistorial historial[4];
    // Kept apart from fallo, because a request can end without failure and still bring a body that
    // cannot be read.
    bool legible[4][4] = {};
};

// Events that reach an owner after it is gone would land here.
int eventos_totales = 0;

// Owns the web state and is the event handler its workers report to. Pide() starts a worker for
// one kind of read in one slot, and OnThreadCompletion() later copies what was read into leidos,
// where the tests look. Reads of different kinds or slots can run at the same time.
class TDueno : public wxEvtHandler {
public:
    // The values index the table in Lecturas() and the arrays in TLeidos, so their order has to
    // agree with both.
    enum TTipo { kHistorial, kBuzones, kNombre, kExtensiones };

    TDueno() { Bind(wxEVT_COMMAND_ENTER, &TDueno::OnThreadCompletion, this); }

    // As the window's fetchers: the flag and the recent-read rule first,
    // then the reply file, then the worker.
    TPermisoLectura Pide(TTipo tipo, int n, const std::string& usuario, const std::string& password, int bd = 0)
    {
        TLecturasWeb& l = Lecturas(tipo);
        // Asked before Prepara() is called, so a refused fetch gets neither a reply file nor a
        // worker.
        const TPermisoLectura p = l.Permitida(n, registrado[n], usuario);
        if (p != TPermisoLectura::Si)
            return p;
        const int fd = l.Prepara(n);
        // Without a descriptor no worker is built, and the caller sees the same refusal as for a
        // read in progress.
        if (fd < 0)
            return TPermisoLectura::YaLeyendo;
        std::unique_ptr<TTrabajadorWeb> hilo;
        // All workers get the address of the same flag, so setting it once in web can reach every
        // one that is running.
        const std::atomic<bool>* c = &web.cerrando;
        switch (tipo) {
        case kHistorial:
            // Only this worker is given bd; the other kinds drop it. It also takes the timestamp
            // kept from the last readable reply that carried one.
            hilo = std::make_unique<CurlHistorialThread>(this, n, usuario, password, web.timestamp_historial[n], bd,
                                                         fd, l.fichero[n], web.contador_historial[n], c);
            break;
        case kBuzones:
            hilo = std::make_unique<CurlBuzonesThread>(this, n, usuario, password, web.pagina_buzon[n],
                                                       web.mensajes_por_pagina, fd, l.fichero[n],
                                                       web.contador_buzones[n], c);
            break;
        case kNombre:
            hilo = std::make_unique<CurlNombreVoipThread>(this, n, usuario, password, fd, l.fichero[n], c);
            break;
        case kExtensiones:
            hilo = std::make_unique<CurlExtensionesThread>(this, n, usuario, password, fd, l.fichero[n], c);
            break;
        }
        EXPECT_TRUE(l.Arranca(n, std::move(hilo)));
        // Raised after the worker was built with the earlier value: the first history request
        // carries contador 0 and the second 1.
        if (tipo == kHistorial)
            web.contador_historial[n]++;
        if (tipo == kBuzones)
            web.contador_buzones[n]++;
        return p;
    }

    TLecturasWeb& Lecturas(TTipo tipo)
    {
        TLecturasWeb* t[] = {&web.historial, &web.buzones, &web.nombre_voip, &web.extensiones};
        return *t[tipo];
    }
    bool Leyendo() const
    {
        for (int n = 1; n <= 3; n++)
            if (web.historial.leyendo[n] || web.buzones.leyendo[n] || web.nombre_voip.leyendo[n] ||
                web.extensiones.leyendo[n])
                return true;
        return false;
    }

    TEstadoWeb web;
    std::string registrado[4];
    TLeidos leidos;

private:
    void OnThreadCompletion(wxCommandEvent& e)
    {
        // Both counters rise before the event is judged, so one that is turned away below still
        // counts. That is what lets a test expect exactly 4 events, or none.
        eventos_totales++;
        leidos.eventos++;
        // The event's integer tells which of the four sets of reads it belongs to; a null answer
        // means none of them.
        TLecturasWeb* l = web.DeEvento(e.GetInt());
        if (!l || !l->Termina(e))
            return;
        // The event's text is the slot in decimal. It is parsed only once Termina() has accepted
        // the event, since stol throws on text that is not a number.
        const int n = static_cast<int>(std::stol(std::string(e.GetString().utf8_str())));
        const bool fallo = l->fallo[n];
        // The reverse of Lecturas(): from the address of the set back to its TTipo.
        const int t = l == &web.historial ? kHistorial : l == &web.buzones ? kBuzones : l == &web.nombre_voip ? kNombre : kExtensiones;
        leidos.fallo[t][n] = fallo;
        TLecturaWeb& leido = l->lectura[n];
        const bool legible = !fallo && leido.legible;
        if (legible) {
            switch (t) {
            case kHistorial:
                leidos.historial[n] = leido.historial;
                // A reply without a timestamp leaves the earlier one in place for the next
                // request.
                if (leido.historial.hay_timestamp)
                    web.timestamp_historial[n] = leido.historial.timestamp;
                break;
            case kBuzones: leidos.buzon[n] = leido.buzon; break;
            case kNombre:
                // An empty name does not replace the one already known.
                if (!leido.nombre.empty())
                    leidos.nombre[n] = leido.nombre;
                break;
            case kExtensiones: leidos.extensiones[n] = leido.extensiones; break;
            }
        }
        leidos.legible[t][n] = legible;
        // Comes last because leido refers to storage inside l, and everything wanted from it has
        // been copied by now.
        l->Leido(n);
    }
};

// One service runs for the whole suite, and each test begins with its accounts, planted failures
// and request log put back to the start. The client side is pointed at that service in SetUp() and
// returned to the default one in TearDown().
class Trabajadores : public TServicioDeSuite<TPruebaConHome> {
protected:
    static void SetUpTestSuite() { ArrancaServicio(kCuentas); }
    static void TearDownTestSuite() { ParaServicio(); }
    void SetUp() override
    {
        ASSERT_TRUE(servicio && servicio->EnMarcha());
        // The service outlives each test. Without these three orders a message deleted or a
        // failure planted by one test would reach the next, and the counts of requests would not
        // start from zero.
        ASSERT_EQ(servicio->Orden("reinicia")["ok"], true);
        ASSERT_EQ(servicio->Orden("web.quita_fallos")["ok"], true);
        ASSERT_EQ(servicio->Orden("web.borra_peticiones")["ok"], true);
        rutas_olvida();
        servicio_prueba_pon(servicio->Servicio());
        web_pon_limites(10, 60, 30);
        // A download remembered from an earlier test would be answered without a request and upset
        // the counts.
        buzon_olvida_descarga();
    }
    void TearDown() override
    {
        // FallosDejanLaSiguienteLectura lowers these limits to 2, so they are put back for
        // whatever runs next.
        web_pon_limites(10, 60, 30);
        buzon_olvida_descarga();
        // No reply file outlives its reading.
        for (const auto& e : std::filesystem::directory_iterator(std::string(GetTempPath().utf8_str()))) {
            const std::string f = e.path().filename().string();
            // rfind with position 0 matches only at the start of the name, so a name beginning
            // with historial gives 0 and fails. The download file buzon_de_voz.mp3 passes, as it
            // does not begin with buzones.
            for (const char* p : {"historial", "buzones", "extensiones", "nombre_voip"})
                EXPECT_NE(f.rfind(p, 0), 0u) << e.path();
        }
        servicio_prueba_pon(servicio_por_defecto());
    }

    // A failed assertion here leaves only this function; the test that called it goes on.
    static void Fallo(json valores) { ASSERT_EQ(servicio->Orden("web.fallo", valores)["ok"], true) << valores; }
    // Asks the service for its log anew on each call, so a result kept by a test does not grow
    // with later requests. The tests count on the oldest request coming first.
    static std::vector<json> Peticiones(const char* api)
    {
        const json respuesta = servicio->Orden("web.peticiones", {{"ruta", api}});
        std::vector<json> r;
        for (const json& e : respuesta["peticiones"])
            r.push_back(e);
        return r;
    }
    // Fields come as pairs of name and value, and the first match wins. The marker for an absent
    // field tells it apart from one sent empty.
    static std::string Campo(const json& peticion, const char* clave)
    {
        for (const json& c : peticion["campos"])
            if (c[0] == clave)
                return c[1];
        return "<falta>";
    }
    static json Cuenta(const char* usuario) { return servicio->Orden("cuenta.lee", {{"usuario", usuario}})["cuenta"]; }
};
} // namespace

TEST_F(Trabajadores, LasCuatroLecturasDeUnaCuenta)
{
    // The clock takes milliseconds and kAhora is in seconds.
    TRelojPrueba reloj(kAhora * 1000);
    TDueno d;
    // The slot is registered to the account being fetched, so the repeated fetches below are
    // judged by how recent the last read is.
    d.registrado[1] = kAna;
    for (auto t : {TDueno::kHistorial, TDueno::kBuzones, TDueno::kNombre, TDueno::kExtensiones})
        ASSERT_EQ(d.Pide(t, 1, kAna, kAnaClave), TPermisoLectura::Si);
    ASSERT_TRUE(espera_hasta([&] { return !d.Leyendo(); }, 30000));
    EXPECT_EQ(d.leidos.eventos, 4);

    EXPECT_EQ(d.leidos.nombre[1], "Ana García");
    ASSERT_EQ(d.leidos.extensiones[1].size(), 2u);
    EXPECT_EQ(d.leidos.extensiones[1][0].numero, "101");
    EXPECT_EQ(d.leidos.extensiones[1][0].etiqueta, "Recepción");
    EXPECT_EQ(d.leidos.extensiones[1][1].etiqueta, "Ventas");
    const TRespuestaBuzon& b = d.leidos.buzon[1];
    EXPECT_TRUE(b.Correcta());
    EXPECT_EQ(b.total, 4);
    EXPECT_EQ(b.no_escuchados, 3);
    ASSERT_EQ(b.entradas.size(), 4u);
    EXPECT_STREQ(b.entradas[0].fichero, "m1&x\".mp3");
    EXPECT_TRUE(b.entradas[2].escuchado);
    // Seven days back: the call of a month ago is not sent.
    const TRespuestaHistorial& h = d.leidos.historial[1];
    ASSERT_EQ(h.llamadas.size(), 1u);
    EXPECT_STREQ(h.llamadas[0].numero, "600999001");
    // "00:01:05" is 60 + 5 seconds.
    EXPECT_EQ(h.llamadas[0].duracion, 65);
    EXPECT_EQ(d.web.timestamp_historial[1], 1717000000);

    // Every request in the form the service expects, on the main host.
    for (const char* api : {"api_consumos", "api_buzon", "apinombrevoip", "apiextensiones"}) {
        const auto p = Peticiones(api);
        ASSERT_EQ(p.size(), 1u) << api;
        EXPECT_TRUE(p[0]["orden"].is_null()) << api << ": " << p[0]["orden"];
        EXPECT_EQ(p[0]["oyente"], "web") << api;
        EXPECT_EQ(p[0]["estado"], 200) << api;
        // The password has to arrive whole: sent without encoding, its & would end the field and
        // its + would be read as a space.
        EXPECT_EQ(Campo(p[0], "password_voip"), kAnaClave) << api;
    }
    // No timestamp was stored yet, so the request goes back 604800 seconds, which is 7 days of
    // 86400.
    EXPECT_EQ(Campo(Peticiones("api_consumos")[0], "timestamp"), std::to_string(kAhora - 604800));
    EXPECT_EQ(Campo(Peticiones("api_consumos")[0], "contador"), "0");
    EXPECT_EQ(Campo(Peticiones("api_buzon")[0], "pagina"), "1");
    EXPECT_EQ(Campo(Peticiones("api_buzon")[0], "mpp"), "15");

    // Read a moment ago: refused; once 59 s have gone, the reply's timestamp goes out.
    EXPECT_EQ(d.Pide(TDueno::kHistorial, 1, kAna, kAnaClave), TPermisoLectura::HacePoco);
    // The voicemail is asked for at 58 seconds and refused; one second more brings the clock to
    // 59, and the history is read again.
    reloj.Avanza(58000);
    EXPECT_EQ(d.Pide(TDueno::kBuzones, 1, kAna, kAnaClave), TPermisoLectura::HacePoco);
    reloj.Avanza(1000);
    ASSERT_EQ(d.Pide(TDueno::kHistorial, 1, kAna, kAnaClave), TPermisoLectura::Si);
    ASSERT_TRUE(espera_hasta([&] { return !d.Leyendo(); }, 30000));
    ASSERT_EQ(Peticiones("api_consumos").size(), 2u);
    EXPECT_EQ(Campo(Peticiones("api_consumos")[1], "timestamp"), "1717000000");
    EXPECT_EQ(Campo(Peticiones("api_consumos")[1], "contador"), "1");
}

// The same bd goes with three kinds of read, and only the history may reach the listener web_alt.
// The other two must stay on web.
TEST_F(Trabajadores, HistorialDeBd10AlHostAlternativo)
{
    TRelojPrueba reloj(kAhora * 1000);
    TDueno d;
    d.registrado[2] = kAna;
    ASSERT_EQ(d.Pide(TDueno::kHistorial, 2, kAna, kAnaClave, 10), TPermisoLectura::Si);
    ASSERT_EQ(d.Pide(TDueno::kBuzones, 2, kAna, kAnaClave, 10), TPermisoLectura::Si);
    ASSERT_EQ(d.Pide(TDueno::kExtensiones, 2, kAna, kAnaClave, 10), TPermisoLectura::Si);
    ASSERT_TRUE(espera_hasta([&] { return !d.Leyendo(); }, 30000));
    ASSERT_EQ(Peticiones("api_consumos").size(), 1u);
    EXPECT_EQ(Peticiones("api_consumos")[0]["oyente"], "web_alt");
    EXPECT_EQ(Peticiones("api_buzon")[0]["oyente"], "web");
    EXPECT_EQ(Peticiones("apiextensiones")[0]["oyente"], "web");
    EXPECT_EQ(d.leidos.historial[2].llamadas.size(), 1u);
}

// Every way a request can fail ends with its flag clear and the next fetch sent.
TEST_F(Trabajadores, FallosDejanLaSiguienteLectura)
{
    // Low limits keep the test short and make the 6 second delay in the table outlast them.
    web_pon_limites(2, 2, 2);
    const struct {
        const char* nombre;
        TDueno::TTipo tipo;
        const char* api;
        json fallo;
        // Whether the read must end as a failure. The last two cases are replies that arrive with
        // a useless body: they do not count as failures, yet must not disturb what was known.
        bool falla;
    } casos[] = {
        {"500 del nombre: se queda el anterior", TDueno::kNombre, "apinombrevoip", {{"tipo", "500"}}, true},
        {"500 del historial", TDueno::kHistorial, "api_consumos", {{"tipo", "500"}}, true},
        {"corte del buzon", TDueno::kBuzones, "api_buzon", {{"tipo", "corte"}}, true},
        {"retraso mas alla del limite", TDueno::kExtensiones, "apiextensiones", {{"tipo", "retraso"}, {"segundos", 6}},
         true},
        {"nombre en blanco: se queda el anterior", TDueno::kNombre, "apinombrevoip",
         {{"tipo", "literal"}, {"cuerpo", "  \r\n"}}, false},
        {"no es XML con 200", TDueno::kExtensiones, "apiextensiones", {{"tipo", "no_xml"}}, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        ASSERT_EQ(servicio->Orden("web.borra_peticiones")["ok"], true);
        // A new owner for each case, so no flag, counter or time of reading passes from one to the
        // next.
        TDueno d;
        d.leidos.nombre[1] = "Anterior";
        json f = c.fallo;
        f["ruta"] = c.api;
        f["usuario"] = kAna;
        // Planted for this account and this request only. The first fetch uses it up, and the
        // second, to the same place, has to be answered normally.
        Fallo(f);
        ASSERT_EQ(d.Pide(c.tipo, 1, kAna, kAnaClave), TPermisoLectura::Si);
        // While it runs, a timer's fetch changes nothing.
        EXPECT_EQ(d.Pide(c.tipo, 1, kAna, kAnaClave), TPermisoLectura::YaLeyendo);
        ASSERT_TRUE(espera_hasta([&] { return !d.Leyendo(); }, 30000));
        EXPECT_EQ(d.leidos.fallo[c.tipo][1], c.falla);
        // Checked for every kind of read, not just the name: a fetch that went wrong must leave
        // the name alone.
        EXPECT_EQ(d.leidos.nombre[1], "Anterior");
        EXPECT_EQ(d.leidos.extensiones[1].size(), 0u);
        // The account changed in the slot: fetched at once, and this time it answers.
        d.registrado[1] = "otra";
        ASSERT_EQ(d.Pide(c.tipo, 1, kAna, kAnaClave), TPermisoLectura::Si);
        ASSERT_TRUE(espera_hasta([&] { return !d.Leyendo(); }, 30000));
        EXPECT_FALSE(d.leidos.fallo[c.tipo][1]);
        EXPECT_TRUE(d.leidos.legible[c.tipo][1]);
        // A request held past the limit is logged by the service when it lets it go.
        ASSERT_TRUE(espera_hasta([&] { return Peticiones(c.api).size() == 2; }, 15000)) << Peticiones(c.api).size();
    }
}

// Closing while the service holds two requests: the owner goes without
// waiting for their replies (both still held when it is gone) and nothing is
// posted to it afterwards.
TEST_F(Trabajadores, CierreConDosPeticionesRetenidas)
{
    // A held request gets no reply until the order web.suelta, so the test decides when the
    // service lets go instead of racing against a delay.
    Fallo({{"ruta", "api_consumos"}, {"tipo", "retraso"}, {"retenida", true}});
    Fallo({{"ruta", "api_buzon"}, {"tipo", "retraso"}, {"retenida", true}});
    eventos_totales = 0;
    // On the heap, so that the owner can be destroyed in the middle of the test with its workers
    // still waiting.
    auto d = std::make_unique<TDueno>();
    ASSERT_EQ(d->Pide(TDueno::kHistorial, 1, kAna, kAnaClave), TPermisoLectura::Si);
    ASSERT_EQ(d->Pide(TDueno::kBuzones, 2, kBeto, kBetoClave), TPermisoLectura::Si);
    const auto retenidas = [] { return servicio->Orden("web.retenidas")["retenidas"].size(); };
    // Both requests must have reached the service before the owner goes; otherwise the test could
    // pass with nothing in flight.
    ASSERT_TRUE(espera_hasta([&] { return retenidas() == 2; }, 10000));
    d.reset();
    // Had the destructor waited for the replies, it could not have returned with both requests
    // still held.
    EXPECT_EQ(retenidas(), 2u);
    servicio->Orden("web.suelta");
    ASSERT_TRUE(espera_hasta([&] { return retenidas() == 0; }, 10000));
    // The condition is never true, so this spends the full 300 ms and gives a late event the time
    // to show up.
    espera_hasta([] { return false; }, 300);
    EXPECT_EQ(eventos_totales, 0);
    // The replies were never read, and their files are gone.
    for (const auto& e : std::filesystem::directory_iterator(std::string(GetTempPath().utf8_str())))
        EXPECT_EQ(e.path().filename().string().rfind("historial", 0), std::string::npos) << e.path();
}

// One download file and one key (user, file) for what it holds.
TEST_F(Trabajadores, EscucharDescargaUnaVezPorMensaje)
{
    const json ana = Cuenta(kAna)["web"]["buzon"];
    const json beto = Cuenta(kBeto)["web"]["buzon"];
    // Taken from the service's own account data before any download, to compare with the file
    // written to disk. Index 0 is m1 for Ana and b1 for Beto.
    const std::string md5_m1 = ana[0]["audio_md5"], md5_b1 = beto[0]["audio_md5"];
    const struct {
        const char* nombre;
        const char* usuario;
        const char* clave;
        const char* fichero;
        bool ok;
        bool ya_estaba;
        const std::string* md5;
        // A running total, so the steps depend on their order. The repeated m1 leaves it at 1,
        // Beto's message makes it 2, and Ana's m1 costs a third request because the one file now
        // holds his.
        size_t descargas; // requests so far
    } pasos[] = {
        {"Ana escucha m1", kAna, kAnaClave, "m1&x\".mp3", true, false, &md5_m1, 1},
        {"otra vez: sin peticion", kAna, kAnaClave, "m1&x\".mp3", true, true, &md5_m1, 1},
        {"Beto escucha el suyo", kBeto, kBetoClave, "b1.mp3", true, false, &md5_b1, 2},
        {"Ana otra vez: el suyo, no el de Beto", kAna, kAnaClave, "m1&x\".mp3", true, false, &md5_m1, 3},
        {"un mensaje que el servicio no tiene (404)", kAna, kAnaClave, "no_existe.mp3", false, false, nullptr, 4},
        {"se vuelve a pedir", kAna, kAnaClave, "no_existe.mp3", false, false, nullptr, 5},
        {"100 bytes no son un mensaje", kAna, kAnaClave, "corto.mp3", false, false, nullptr, 6},
        {"ni se recuerdan", kAna, kAnaClave, "corto.mp3", false, false, nullptr, 7},
    };
    for (const auto& p : pasos) {
        SCOPED_TRACE(p.nombre);
        const TDescargaBuzon d = buzon_descarga(p.usuario, p.clave, p.fichero);
        EXPECT_EQ(d.ok, p.ok);
        EXPECT_EQ(d.ya_estaba, p.ya_estaba);
        EXPECT_EQ(d.ruta, std::string(GetTempPath().utf8_str()) + "buzon_de_voz.mp3");
        struct stat st;
        if (p.ok) {
            // lstat does not follow links, so a link in place of the file would fail the next
            // check.
            ASSERT_EQ(lstat(d.ruta.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            EXPECT_EQ(md5_hex(lee_fichero(d.ruta)), *p.md5);
        } else {
            // A failed download must leave nothing at the path, not even the message an earlier
            // step had put there.
            EXPECT_NE(lstat(d.ruta.c_str(), &st), 0);
        }
        const auto descargas = Peticiones("api_buzon");
        // Stops the test on a wrong count, as back() below needs at least one entry.
        ASSERT_EQ(descargas.size(), p.descargas);
        EXPECT_TRUE(descargas.back()["orden"].is_null()) << descargas.back()["orden"];
        // Holds for the step without a request too, since the last one logged was for the same
        // message.
        EXPECT_EQ(Campo(descargas.back(), "fichero"), p.fichero);
    }
    // Listening marks the message heard.
    EXPECT_EQ(Cuenta(kAna)["web"]["buzon"][0]["escuchado"], true);
    // The check in TearDown() does not look for this file, and the next test could not create its
    // link while the path is taken.
    std::filesystem::remove(buzon_ruta_descarga());
}

TEST_F(Trabajadores, EscucharNoSigueUnEnlace)
{
    const std::string ruta = buzon_ruta_descarga();
    const std::string victima = home.Home() + "/victima";
    {
        std::ofstream f(victima);
        f << "no tocar";
    }
    // The link sits where the download is to be written, so a write that followed it would
    // overwrite victima.
    ASSERT_EQ(symlink(victima.c_str(), ruta.c_str()), 0);
    const TDescargaBuzon d = buzon_descarga(kAna, kAnaClave, "m2.mp3");
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(lee_fichero(victima), "no tocar");
    // The refusal has to come before the service is asked, since a download marks the message as
    // heard.
    EXPECT_TRUE(Peticiones("api_buzon").empty());
    // Removes the link itself, not the file it points to.
    std::filesystem::remove(ruta);
}

TEST_F(Trabajadores, BorrarUnoYVarios)
{
    THttpResultado r = buzon_borra(kAna, kAnaClave, "m1&x\".mp3");
    EXPECT_TRUE(r.Ok()) << r.error;
    r = buzon_borra_varios(kAna, kAnaClave, {"m2.mp3", "m3.mp3"});
    EXPECT_TRUE(r.Ok()) << r.error;
    const json buzon = Cuenta(kAna)["web"]["buzon"];
    // Four messages less one and then two leave a single one.
    ASSERT_EQ(buzon.size(), 1u);
    EXPECT_EQ(buzon[0]["fichero"], "corto.mp3");
    const auto p = Peticiones("api_buzon");
    // Deleting two messages together takes one request, so there are two in all.
    ASSERT_EQ(p.size(), 2u);
    for (const json& e : p)
        EXPECT_TRUE(e["orden"].is_null()) << e["orden"];
    EXPECT_EQ(Campo(p[0], "fichero"), "m1&x\".mp3");
    EXPECT_EQ(Campo(p[1], "n"), "2");
    // The names are numbered from 0, so fichero1 is the second of the two.
    EXPECT_EQ(Campo(p[1], "fichero1"), "m3.mp3");
    // Only the start is compared, because a multipart type goes on with its boundary.
    EXPECT_EQ(p[1]["tipo_contenido"].get<std::string>().rfind("multipart/form-data", 0), 0u);
}
