// The HTTP client against the local service over real TLS on loopback.
#include "base/cliente_http.h"
#include "base/log.h"
#include "tests/support/home_temporal.h"
#include "tests/support/md5_prueba.h"
#include "tests/support/proceso.h"
#include "tests/support/servicio_local_prueba.h"
#include "tests/support/servicio_prueba.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509_vfy.h>

#include <fcntl.h>
#include <filesystem>
#include <set>
#include <unistd.h>

namespace {

using nlohmann::json;

// The password holds an ampersand and a space, so a request that sent it unencoded would split the
// field or break the query. The tests below rely on both characters.
const char* const kUsuario = "955201347";
const char* const kPassword = "se&cre t";
// Ends in a slash, as the tests append the API's name to it directly.
const char* const kRaiz = "/cgi-bin/brisanter2/";

// Accounts keyed by user name. The tests use the call from 600111222 in the history and the
// contact with id 11. json::array states that the one-entry lists are arrays instead of leaving it
// to how a nested brace list is read.
const json kCuentas = {
    {kUsuario,
     {{"password", kPassword},
      {"historial", json::array({{{"fecha", "01/02/2024"}, {"hora", "10:00:00"}, {"duracion", "00:01:05"},
                                  {"tipo", "entrante"}, {"llamante", "600111222"}}})},
      {"buzon", json::array({{{"fichero", "m1.mp3"}, {"bytes", 4000}}})},
      {"contactos", json::array({{{"id", 11}, {"nombre", "Ana"}}})}}},
};

// One local service is started for the whole suite and shared by its tests. Each test builds a
// THttpPeticion, sends it with http_pide and then checks two sides: the THttpResultado the client
// returns and the request as the service logged it. Orders to the service set up faults and
// packages. Since the service outlives a test, SetUp has to bring both it and the client's
// configuration back to a known state.
class ClienteHttpE2E : public TServicioDeSuite<TPruebaConHome> {
protected:
    static void SetUpTestSuite() { ArrancaServicio(kCuentas); }
    static void TearDownTestSuite() { ParaServicio(); }
    void SetUp() override
    {
        // The pointer is tested before it is used. A fatal failure in SetUp makes googletest skip
        // the test body, so the tests can use the service without checking it again.
        ASSERT_TRUE(servicio && servicio->EnMarcha());
        ASSERT_EQ(servicio->Orden("reinicia")["ok"], true);
        // Some tests point the client at another configuration and leave it in place; this puts
        // the suite's own back before the next one.
        servicio_prueba_pon(servicio->Servicio());
    }

    // A history request with the fields in the service's order.
    static THttpPeticion Historial(const std::string& mac = "00:1a:2b:3c:4d:5e")
    {
        // Returned by value, so each test can change the host, limits, hooks or fields of its own
        // copy. The order of the fields matters: the tests find password_voip at index 1 and mac
        // at index 6, and one compares the whole query as text.
        THttpPeticion p;
        p.host = servicio->Host("web");
        p.ruta = std::string(kRaiz) + "api_consumos";
        p.campos.Anade("usuario_voip", kUsuario);
        p.campos.Anade("password_voip", kPassword);
        p.campos.Anade("app", "historial");
        p.campos.Anade("tipo_salida", "xml");
        // A fixed time, so that the expected query can be written out as a literal.
        p.campos.Anade("timestamp", "1700000000");
        p.campos.Anade("from", "voip_pralix_desktop");
        p.campos.Anade("mac", mac);
        p.campos.Anade("version", "2.2.0");
        p.campos.Anade("contador", "0");
        return p;
    }
    // Asks the service again on each call, so the result is a snapshot. Callers that keep an entry
    // copy it out, as the returned json is a temporary.
    static json Peticiones() { return servicio->Orden("web.peticiones")["peticiones"]; }
    // ASSERT_EQ needs a function that returns void. If it fails it leaves only this helper: the
    // test is marked as failed but goes on.
    static void Fallo(json valores) { ASSERT_EQ(servicio->Orden("web.fallo", std::move(valores))["ok"], true); }
};
// Awkward values come back byte for byte through the service's standard
// decoding, by GET and by url-encoded POST; plain values are not touched.
TEST_F(ClienteHttpE2E, ValoresLleganIntactos)
{
    // Each value breaks a different shortcut: separators that would start a second field, a plus
    // that decodes to a space, a percent sequence that must not be decoded twice, one that is no
    // valid escape, line breaks, characters outside ASCII, and a lone space or nothing at all,
    // which must not be trimmed or dropped.
    const std::string valores[] = {"a&b+c%25 é#", "x&accion=eliminar_todo", "Smith & Sons", "100%", "a=b&c",
                                   "línea\r\nnueva", " ", "", "ñ€😀", "%zz%"};
    for (const std::string& v : valores) {
        // Emptied for each value, so that the log then holds exactly two entries: the GET at 0 and
        // the POST at 1.
        ASSERT_EQ(servicio->Orden("web.borra_peticiones")["ok"], true);
        std::string cuerpo;
        THttpResultado r = http_pide(Historial(v), cuerpo);
        ASSERT_TRUE(r.Ok()) << v << " " << r.codigo << " " << r.estado;

        THttpPeticion post;
        post.host = servicio->Host("web");
        post.ruta = std::string(kRaiz) + "api_buzon";
        post.metodo = THttpMetodo::PostUrl;
        post.campos.Anade("usuario_voip", kUsuario);
        post.campos.Anade("password_voip", kPassword);
        post.campos.Anade("fichero", v);
        post.campos.Anade("accion", "borrar");
        post.campos.Anade("version", "2.2.0");
        post.campos.Anade("mac", "00:1a:2b:3c:4d:5e");
        ASSERT_TRUE(http_pide(post, cuerpo).Ok()) << v;

        json log = Peticiones();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0]["metodo"], "GET");
        // A brace list of two strings makes a json array, not an object. The service logs its
        // fields as such pairs, which keeps their order visible.
        EXPECT_EQ(log[0]["campos"][6], json({"mac", v})) << v;
        EXPECT_EQ(log[0]["campos"][1], json({"password_voip", kPassword}));
        EXPECT_EQ(log[0]["orden"], nullptr) << log[0]["orden"];
        EXPECT_EQ(log[1]["metodo"], "POST");
        EXPECT_EQ(log[1]["tipo_contenido"], "application/x-www-form-urlencoded");
        EXPECT_EQ(log[1]["campos"][2], json({"fichero", v})) << v;
        EXPECT_EQ(log[1]["orden"], nullptr) << log[1]["orden"];
    }
    // Plain values go out exactly as the fields were written.
    std::string cuerpo;
    ASSERT_TRUE(http_pide(Historial(), cuerpo).Ok());
    // Fixes the encoding as well as the order: in the password the ampersand becomes %26 and the
    // space %20, not a plus, while the colons of the mac and the dots of the version stay as they
    // are.
    EXPECT_EQ(Peticiones().back()["consulta"],
              "usuario_voip=955201347&password_voip=se%26cre%20t&app=historial&tipo_salida=xml&timestamp=1700000000"
              "&from=voip_pralix_desktop&mac=00:1a:2b:3c:4d:5e&version=2.2.0&contador=0");
    EXPECT_NE(cuerpo.find("<llamante>600111222</llamante>"), std::string::npos);
}

TEST_F(ClienteHttpE2E, MultipartConFichero)
{
    // As 7 and 256 share no factor, i * 7 runs through all 256 byte values every 256 steps, so the
    // 3000 bytes include NUL, CR and LF. A body handled as text would be cut or altered.
    std::string foto;
    for (int i = 0; i < 3000; i++)
        foto += static_cast<char>(i * 7);
    // A tail that looks like the end of a multipart body, to show that the file's content is not
    // taken for a delimiter. The photo is now 3006 bytes long.
    foto += "\r\n--\r\n";
    const std::string ruta = home.Escribe(home.Home() + "/foto_elegida.jpg", foto);

    THttpPeticion p;
    p.host = servicio->Host("web");
    p.ruta = std::string(kRaiz) + "apicontactos2";
    p.metodo = THttpMetodo::PostMultipart;
    // A vector of pairs and not a map, which would sort the fields: the parts are checked by
    // position below.
    for (const auto& [k, v] : std::vector<std::pair<std::string, std::string>>{
             {"usuario_voip", kUsuario}, {"password_voip", kPassword}, {"accion", "subir_foto"},
             {"source", "contactos"}, {"formato", "escapar"}, {"id", "11"}})
        p.campos.Anade(k, v);
    // The name on disk, foto_elegida.jpg, differs from the name to send, so the check on the
    // logged part shows that the given name goes out and not the local one. The content type is
    // likewise expected exactly as given here.
    p.campos.AnadeFichero("fichero", ruta, "foto.jpg", "multiform/data");
    p.campos.Anade("listar", "1");
    std::string cuerpo;
    THttpResultado r = http_pide(p, cuerpo);
    ASSERT_TRUE(r.Ok()) << r.error;
    // The service's digest of what it received must match the one worked out here from the bytes
    // in memory, which proves the upload whole without comparing 3006 bytes by hand.
    EXPECT_NE(cuerpo.find("<md5>" + md5_hex(foto) + "</md5>"), std::string::npos) << cuerpo;

    json e = Peticiones().back();
    EXPECT_EQ(e["orden"], nullptr) << e["orden"];
    // Six plain fields, the file and listar make 8. The assertion is fatal because the checks
    // below index up to 7.
    ASSERT_EQ(e["partes"].size(), 8u);
    EXPECT_EQ(e["partes"][2]["nombre"], "accion");
    EXPECT_EQ(e["partes"][2]["valor"], "subir_foto");
    EXPECT_EQ(e["partes"][6]["nombre"], "fichero");
    EXPECT_EQ(e["partes"][6]["fichero"], "foto.jpg");
    EXPECT_EQ(e["partes"][6]["tipo"], "multiform/data");
    EXPECT_EQ(e["partes"][6]["md5"], md5_hex(foto));
    EXPECT_EQ(e["partes"][7]["nombre"], "listar");

    // The photo comes back whole, to a descriptor this time.
    THttpPeticion baja;
    baja.host = servicio->Host("web");
    baja.ruta = p.ruta;
    for (const auto& [k, v] : std::vector<std::pair<std::string, std::string>>{
             {"usuario_voip", kUsuario}, {"password_voip", kPassword}, {"accion", "bajar_foto"},
             {"source", "contactos"}, {"formato", "escapar"}, {"id", "11"}, {"size", "120"}, {"t", "1"}})
        baja.campos.Anade(k, v);
    const std::string destino = home.Home() + "/foto_11.jpg";
    // The test opens and closes the descriptor; http_pide is only lent it. It is closed before the
    // file is read back.
    int fd = open(destino.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    r = http_pide(baja, fd);
    close(fd);
    ASSERT_TRUE(r.Ok());
    EXPECT_EQ(r.longitud, static_cast<int64_t>(foto.size()));
    EXPECT_EQ(lee_fichero(destino), foto);
}

TEST_F(ClienteHttpE2E, GzipHostAlternativoYVersion)
{
    std::string cuerpo;
    THttpPeticion p = Historial();
    p.host = servicio->Host("web_alt");
    THttpResultado r = http_pide(p, cuerpo);
    ASSERT_TRUE(r.Ok());
    // The length reported must be that of the body handed to the caller, whatever encoding carried
    // it.
    EXPECT_EQ(r.longitud, static_cast<int64_t>(cuerpo.size()));
    // With a start position of 0, rfind can match only at the beginning, so this is a "starts
    // with" test.
    EXPECT_EQ(cuerpo.rfind("<?xml", 0), 0u);
    json e = Peticiones().back();
    // The reply alone would not tell which host answered; the listener named in the log does.
    EXPECT_EQ(e["oyente"], "web_alt");
    bool gzip = false;
    for (const auto& c : e["cabeceras"])
        gzip |= c[0] == "Accept-Encoding" && c[1].get<std::string>().find("gzip") != std::string::npos;
    EXPECT_TRUE(gzip) << e["cabeceras"];

    THttpPeticion v;
    // The version query goes over plain HTTP, with a header and a total time limit of its own.
    v.https = false;
    v.host = servicio->Host("version");
    v.ruta = std::string(kRaiz) + "apiversion";
    v.campos.Anade("producto", "softphone");
    v.cabeceras = {"Content-type: text/plain; charset=utf-8"};
    v.limite_total_s = 10;
    r = http_pide(v, cuerpo);
    ASSERT_TRUE(r.Ok());
    // The string still held the XML of the previous reply, so an exact match also shows that
    // http_pide replaces the body and does not append to it.
    EXPECT_EQ(cuerpo, "221 210");
}

TEST_F(ClienteHttpE2E, ProgresoDeUnaDescarga)
{
    // Four signature bytes and 200000 more give the 200004 checked below. It need not be a real
    // archive, as nothing here unpacks it.
    const std::string zip = home.Escribe(home.Home() + "/p.zip", "PK\x03\x04" + std::string(200000, 'z'));
    ASSERT_EQ(servicio->Orden("web.paquete", {{"zip", zip}})["ok"], true);
    THttpPeticion p;
    p.host = servicio->Host("web");
    p.ruta = "/brisanter2/private/voip_pralix/voip_pralix.zip";
    p.campos.Anade("t", "1700000000");
    int64_t ultimo_total = 0, ultimo = 0;
    // Captures the locals by reference, which is sound because the hook is used during http_pide,
    // while they are alive. Only the last call's numbers are kept.
    p.progreso = [&](int64_t total, int64_t ahora) {
        ultimo_total = total;
        ultimo = ahora;
    };
    std::string cuerpo;
    THttpResultado r = http_pide(p, cuerpo);
    ASSERT_TRUE(r.Ok());
    EXPECT_EQ(cuerpo.size(), 200004u);
    EXPECT_GT(ultimo_total, 0);
    // The last report must show the transfer complete. The two are compared with each other and
    // not with 200004, since a transfer can be smaller than the body it decodes to.
    EXPECT_EQ(ultimo, ultimo_total);
}

// A body past the bound fails the request, written to a file as kept in
// memory; gzip makes the 64 MiB of zeros a small transfer. A file holds no
// more than the bound, and a body of exactly the bound still arrives.
TEST_F(ClienteHttpE2E, CuerpoAcotadoEnMemoriaYEnFichero)
{
    const std::string zip = home.Home() + "/grande.zip";
    for (const bool en_fichero : {true, false}) {
        for (const size_t tam : {kHttpCuerpoMaximo + 1, kHttpCuerpoMaximo}) {
            // Leaves three cases: one byte too many to a file, exactly the bound to a file, and
            // one byte too many in memory.
            if (!en_fichero && tam == kHttpCuerpoMaximo)
                continue;
            SCOPED_TRACE(std::string(en_fichero ? "fichero " : "memoria ") + std::to_string(tam));
            home.Escribe(zip, "");
            // resize_file needs a file that exists, hence the empty one written first, and fills
            // the added length with zeros, so no buffer of that size is built here.
            std::filesystem::resize_file(zip, tam);
            ASSERT_EQ(servicio->Orden("web.paquete", {{"zip", zip}})["ok"], true);
            THttpPeticion p;
            p.host = servicio->Host("web");
            p.ruta = "/brisanter2/private/voip_pralix/voip_pralix.zip";
            THttpResultado r;
            if (en_fichero) {
                const std::string ruta = home.Home() + "/respuesta.tmp";
                const int fd = open(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                ASSERT_GE(fd, 0);
                r = http_pide(p, fd);
                close(fd);
                // Checked before the outcome, as it must hold for the refused body too: what was
                // written before the failure stays within the bound.
                EXPECT_LE(std::filesystem::file_size(ruta), kHttpCuerpoMaximo);
                if (tam == kHttpCuerpoMaximo) {
                    EXPECT_EQ(std::filesystem::file_size(ruta), tam);
                }
                std::filesystem::remove(ruta);
            } else {
                std::string cuerpo;
                r = http_pide(p, cuerpo);
                EXPECT_LE(cuerpo.size(), kHttpCuerpoMaximo);
            }
            if (tam > kHttpCuerpoMaximo) {
                // libcurl gives this code when the write callback refuses data. The client's own
                // error text, checked below, is what tells the bound from a full disk.
                EXPECT_EQ(r.codigo, CURLE_WRITE_ERROR);
                EXPECT_FALSE(r.Ok());
                EXPECT_EQ(r.error, "respuesta de mas de 64 MiB");
            } else {
                EXPECT_TRUE(r.Ok()) << r.error;
                EXPECT_EQ(r.longitud, static_cast<int64_t>(tam));
            }
        }
    }
    std::filesystem::remove(zip);
}

// A request waiting on a held reply ends on its cancel hook, while the
// service still holds the reply; a request that ignored the hook would end
// at its own 30 s limit instead.
TEST_F(ClienteHttpE2E, CanceladaDuranteLaEspera)
{
    Fallo({{"ruta", "api_consumos"}, {"tipo", "retraso"}, {"retenida", true}});
    THttpPeticion p = Historial();
    p.limite_total_s = 30;
    // Asks to cancel only once the service reports the request as held. The cancellation therefore
    // lands during the wait for the reply, without a sleep that a slow machine could upset.
    p.cancelar = [] { return servicio->Retenidas() == 1; };
    std::string cuerpo;
    THttpResultado r = http_pide(p, cuerpo);
    EXPECT_EQ(r.codigo, CURLE_ABORTED_BY_CALLBACK) << r.error;
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(servicio->Retenidas(), 1u) << "the reply came first";
    // Lets the held reply go, so that the shared service is not left with it when the next test
    // starts.
    EXPECT_TRUE(servicio->Suelta());
}

// Each failure gives a (curl code, status, length) of its own.
TEST_F(ClienteHttpE2E, FallosDistinguibles)
{
    struct TCaso {
        const char* fallo;
        CURLcode codigo;
        long estado;
        bool ok; // "curl OK and status 200": an empty body still needs its length looked at
    };
    // A reply held past the request's 1 s limit is a time-out. The others
    // come at once: with a limit of 30 s, a client that waited on any of them
    // (the rest of a cut body, say) would end in a time-out too.
    const TCaso casos[] = {
        {"500", CURLE_OK, 500, false},
        {"404", CURLE_OK, 404, false},
        {"vacio", CURLE_OK, 200, true},
        {"corte", CURLE_PARTIAL_FILE, 200, false},
        {"retraso", CURLE_OPERATION_TIMEDOUT, 0, false},
    };
    std::set<std::tuple<int, long, bool>> vistos;
    for (const TCaso& c : casos) {
        // Compared as a std::string, since == on two char pointers would compare addresses.
        const bool retraso = c.fallo == std::string("retraso");
        Fallo({{"ruta", "api_consumos"}, {"tipo", c.fallo}, {"retenida", retraso}});
        THttpPeticion p = Historial();
        p.limite_total_s = retraso ? 1 : 30;
        std::string cuerpo;
        THttpResultado r = http_pide(p, cuerpo);
        EXPECT_EQ(r.codigo, c.codigo) << c.fallo << " " << r.error;
        EXPECT_EQ(r.estado, c.estado) << c.fallo;
        EXPECT_EQ(r.Ok(), c.ok) << c.fallo;
        // The third member says whether a body came. An empty 200 has the same code and status as
        // a good reply, so only the length can set it apart.
        vistos.insert({r.codigo, r.estado, r.longitud > 0});
        // The held request is let go and its entry waited for before the log is counted.
        if (retraso && espera_que([] { return servicio->Retenidas() == 1; }, 10000)) {
            EXPECT_TRUE(servicio->Suelta());
        }
    }
    // A set drops duplicates, so two failures that looked alike to the caller would leave fewer
    // than five entries.
    EXPECT_EQ(vistos.size(), std::size(casos));

    // Too long a URL is refused and nothing reaches the service.
    const size_t antes = Peticiones().size();
    THttpPeticion larga = Historial();
    // The length of the URL so far plus that of the new field's name and signs. Filling up the
    // rest with letters that need no encoding, one byte each, brings the URL to exactly
    // kHttpUrlMaxima, the longest that is accepted.
    const size_t base = http_url(larga).size() + std::string("&relleno=").size();
    larga.campos.Anade("relleno", std::string(kHttpUrlMaxima - base, 'r'));
    ASSERT_EQ(http_url(larga).size(), kHttpUrlMaxima);
    std::string cuerpo;
    EXPECT_TRUE(http_pide(larga, cuerpo).Ok());
    // Even an empty field adds its separator, name and equals sign, "&x=", which takes the URL
    // past the limit.
    larga.campos.Anade("x", "");
    THttpResultado r = http_pide(larga, cuerpo);
    EXPECT_EQ(r.codigo, CURLE_URL_MALFORMAT);
    EXPECT_EQ(r.estado, 0);
    // One more than before: the URL of the greatest length arrived and the longer one did not.
    EXPECT_EQ(Peticiones().size(), antes + 1);
}

TEST_F(ClienteHttpE2E, SinCaNoSeConfiaEnNadie)
{
    // A local copy, so clearing the CA changes what the client is given and not the running
    // service.
    TServicio s = servicio->Servicio();
    s.certificado_ca.clear();
    servicio_prueba_pon(s);
    std::string cuerpo;
    THttpResultado r = http_pide(Historial(), cuerpo);
    EXPECT_EQ(r.codigo, CURLE_PEER_FAILED_VERIFICATION) << r.error;
    // No HTTP status at all: the connection ended in the TLS handshake, before any reply could be
    // read.
    EXPECT_EQ(r.estado, 0);
}

// Certificates the client must refuse: another CA, and a name other than 127.0.0.1.
TEST_F(ClienteHttpE2E, CertificadosMalos)
{
    // The chain's result tells the two apart: an unknown issuer, or a good
    // chain whose name does not match.
    const struct {
        const char* malo;
        bool emisor_desconocido;
    } casos[] = {{"otra-ca", true}, {"otro-nombre", false}};
    for (const auto& c : casos) {
        // A second service for each case, which lasts one turn of the loop; the suite's own keeps
        // its good certificate.
        TServicioLocal otro;
        ASSERT_TRUE(otro.Arranca({"--web-puerto", "0", "--certificado-malo", c.malo})) << otro.Salida();
        servicio_prueba_pon(otro.Servicio());
        THttpPeticion p = Historial();
        // Historial fills in the suite's host, so it has to be replaced or the request would go to
        // the good service.
        p.host = otro.Host("web");
        std::string cuerpo;
        THttpResultado r = http_pide(p, cuerpo);
        EXPECT_EQ(r.codigo, CURLE_PEER_FAILED_VERIFICATION) << c.malo << " " << r.error;
        EXPECT_EQ(r.estado, 0) << c.malo;
        // Compares two truths: the unknown issuer must give this very result, and the wrong name
        // must give some other one.
        EXPECT_EQ(r.verificacion == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, c.emisor_desconocido) << c.malo;
        // The request carries the user's password, so a refused certificate must mean that none of
        // it was sent.
        EXPECT_EQ(otro.Orden("web.peticiones")["peticiones"].size(), 0u) << c.malo;
    }
}

TEST_F(ClienteHttpE2E, ElLogNoMuestraLaPassword)
{
    pon_nombre_base_log((home.Home() + "/DEBUG").c_str());
    std::string cuerpo;
    ASSERT_TRUE(http_pide(Historial(), cuerpo).Ok());
    // A failed request is logged too, so the search below covers the lines of a good reply and of
    // a 500.
    Fallo({{"ruta", "api_consumos"}, {"tipo", "500"}});
    EXPECT_EQ(http_pide(Historial(), cuerpo).estado, 500);
    pon_nombre_base_log("");

    std::string log = lee_logs_diarios(home.Home());
    // Fatal, and ahead of the searches for the password: in an empty log those would all pass and
    // prove nothing.
    ASSERT_NE(log.find("password_voip=****"), std::string::npos) << log;
    EXPECT_NE(log.find("estado=500"), std::string::npos) << log;
    // The password plain and encoded, and pieces of it, so that a mask that stopped at the
    // ampersand or the space and left the rest would also be found.
    for (const char* secreto : {"se&cre t", "se%26cre", "cre%20t", "cre t"})
        EXPECT_EQ(log.find(secreto), std::string::npos) << secreto;
}

} // namespace
