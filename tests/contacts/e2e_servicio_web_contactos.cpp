// The contacts web service's worker against the local service over TLS on
// loopback: each action's request as the service logged it (method, field
// order, parts), its effect on the service's own address book, the reply
// file (deciphered) and the completion's payload.
#include "contacts/ficheros_contactos.h"
#include "contacts/query_string.h"
#include "contacts/servicio_web_contactos.h"
#include "tests/contacts/servicio_contactos_prueba.h"
#include "tests/support/home_temporal.h"
#include "tests/support/proceso.h"
#include "tests/support/servicio_local_prueba.h"
#include "tests/support/servicio_prueba.h"

#include <gtest/gtest.h>
#include <sys/stat.h>


namespace {

using nlohmann::json;

// The ampersand, equals and percent signs in the password have meaning in a form body, so a
// request that sent it unescaped would reach the service with a different password or with extra
// fields.
const char* const kUsuario = "955100001";
const char* const kPassword = "p&a=s%1";
const char* const kUsuarioAlt = "955100002";

// The tests rely on these numbers: contact 5 belongs to group 11, and in LasCatorceAcciones the
// service then gives the first inserted contact id 11 and the first new group gid 12.
const json kCuentas = json::parse(R"({
  "955100001": {"password": "p&a=s%1",
                "grupos": [{"gid": 11, "gnombre": "Familia"}],
                "contactos": [{"id": 5, "nombre": "Ana", "apellidos": "Ruiz",
                               "telefonos": [["600111222", "Móvil Principal"]], "grupos": [11], "foto": true}]},
  "955100002": {"password": "clave2", "contactos_bd": "10"}
})");

// One service process is shared by the suite, so state left by one test is cleared in SetUp rather
// than by starting the service again.
class ServicioWebContactos : public TServicioDeSuite<TPruebaConHome> {
protected:
    static void SetUpTestSuite() { ArrancaServicio(kCuentas); }
    static void TearDownTestSuite() { ParaServicio(); }
    // The service must be known to run before the next lines use it. "reinicia" then undoes what
    // an earlier test did to the accounts, so each test starts from kCuentas.
    void SetUp() override
    {
        ASSERT_TRUE(servicio && servicio->EnMarcha());
        ASSERT_EQ(servicio->Orden("reinicia")["ok"], true);
        servicio_prueba_pon(servicio->Servicio());
        contactos_pon_limites(10, 30);
    }
    // The limits are set through a free function and outlive the fixture, so they are put back
    // here even when a test has shortened them.
    void TearDown() override { contactos_pon_limites(10, 120); }

    // The tests fill this by position, so the order of the fields is part of its use: {CT_LISTAR,
    // "", "", kUsuario, kPassword, "12", 0, 0, 3} sets contador to 3. A new field belongs at the
    // end, or those lists change meaning.
    struct TPide {
        int accion;
        wxString primero, segundo;
        const char* usuario = kUsuario;
        const char* password = kPassword;
        const char* bd = "12";
        int64_t modificado = 0, eliminado = 0;
        int contador = 0;
        bool es_voip = true;
    };
    // Runs one worker from start to completion and returns its payload. The result can be null
    // when no completion arrives. That is recorded with EXPECT because ASSERT cannot be used in a
    // function that returns a value, so callers that need the payload assert it themselves.
    std::shared_ptr<TResultadoContactos> Pide(const TPide& a)
    {
        TReceptor receptor;
        TServicioWebContactos hilo(&receptor, wxString::FromUTF8(a.usuario), wxString::FromUTF8(a.password), a.bd,
                                   false, "", a.es_voip, a.accion, a.primero, a.segundo, a.modificado, a.eliminado,
                                   nullptr, "00:11:22:33:44:55", "voip_pralix_desktop", "2.2.0", a.contador);
        EXPECT_EQ(hilo.Run(), wxTHREAD_NO_ERROR);
        auto r = receptor.Espera();
        // The thread is joined before hilo leaves scope. The receiver is declared first, so it is
        // destroyed after the worker that posts to it.
        hilo.Wait(wxTHREAD_WAIT_BLOCK);
        EXPECT_TRUE(r) << "no completion";
        return r;
    }
    // Returns the newest logged request for this path, or a null json when there is none. Call it
    // straight after the Pide it is meant to check, since a later request takes its place.
    static json Ultima()
    {
        const json p = servicio->Orden("web.peticiones", {{"ruta", "apicontactos2"}})["peticiones"];
        return p.empty() ? json() : p.back();
    }
    // The service logs the fields as an array of pairs and not as an object, which is what keeps
    // their order and lets a test compare it.
    static std::vector<std::string> Claves(const json& e)
    {
        std::vector<std::string> r;
        for (const json& c : e["campos"])
            r.push_back(c[0]);
        return r;
    }
    // The marker separates a field that was not sent from one sent empty: a full listing carries
    // an empty "id", while an insertion has no "id" at all. With a repeated field the first value
    // is returned.
    static std::string Valor(const json& e, const std::string& clave)
    {
        for (const json& c : e["campos"])
            if (c[0] == clave)
                return c[1];
        return "(ausente)";
    }
    static json Libreta(const char* usuario = kUsuario)
    {
        return servicio->Orden("cuenta.lee", {{"usuario", usuario}})["cuenta"]["web"]["contactos"];
    }
    // Returns a null json for an unknown id. A deleted contact stays in the service's book with
    // "eliminado" set, so a non-null "eliminado" shows both that the contact is there and that it
    // is marked.
    static json Contacto(int id)
    {
        const json libreta = Libreta();
        for (const json& c : libreta["contactos"])
            if (c["id"] == id)
                return c;
        return json();
    }
    static std::string Claro(const std::string& ruta)
    {
        std::string claro;
        EXPECT_TRUE(decryptFile(ruta, claro)) << ruta;
        return claro;
    }
};
// The contact query string of a record, as the editor would send it.
wxString Query(const char* nombre, const char* nota)
{
    // The tests also compare the payload's texto with this same output, so the record must give
    // the same string on each call.
    TContacto c;
    c.nombre = wxString::FromUTF8(nombre);
    c.nota = wxString::FromUTF8(nota);
    c.telefonos.push_back({"600999888", "7"});
    return escribirQueryString(c);
}

TEST_F(ServicioWebContactos, ListarPideLaListaYGuardaLaRespuestaCifrada)
{
    auto r = Pide({CT_LISTAR, "", "", kUsuario, kPassword, "12", 0, 0, 3});
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->http.Ok());
    EXPECT_TRUE(r->fichero_escrito);
    const json e = Ultima();
    EXPECT_EQ(e["metodo"], "GET");
    EXPECT_EQ(e["oyente"], "web");
    // The service's verdict on the field order is null when it has nothing to object to; otherwise
    // the failure message prints it.
    EXPECT_TRUE(e["orden"].is_null()) << e["orden"];
    // The whole list is compared, so a missing, additional or moved field fails the test.
    EXPECT_EQ(Claves(e), (std::vector<std::string>{"usuario_voip", "password_voip", "accion", "source", "formato",
                                                   "id", "contador", "mac", "from", "version"}));
    EXPECT_EQ(Valor(e, "password_voip"), kPassword);
    EXPECT_EQ(Valor(e, "id"), "");
    EXPECT_EQ(Valor(e, "contador"), "3");
    // The reply file: named for the account, 0600, only cipher text whose
    // plain text is the service's list.
    const std::string nombre = r->fichero.substr(r->fichero.rfind('/') + 1);
    // Searching backwards from position 0 can match only at the start, which makes this a test of
    // the prefix.
    EXPECT_EQ(nombre.rfind(std::string("respuesta_") + kUsuario + "_", 0), 0u) << nombre;
    struct stat st {};
    ASSERT_EQ(stat(r->fichero.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size % 16, 0);
    // The name must be absent from the raw bytes and present once deciphered. Either check alone
    // would also pass for some wrong files, such as an empty one here.
    EXPECT_EQ(lee_fichero(r->fichero).find("Ana"), std::string::npos);
    const std::string claro = Claro(r->fichero);
    EXPECT_NE(claro.find("Ana"), std::string::npos) << claro;
    // The caller owns the parsed document. xmlFreeDoc accepts null, so a failed read needs no
    // early return.
    xmlDoc* doc = leerXMLCifrado(r->fichero);
    EXPECT_NE(doc, nullptr);
    xmlFreeDoc(doc);
}

// Both marks are zero in the first request and must then be left out entirely, not sent as "0".
// The second request sets them and also checks that the action still travels as "listar".
TEST_F(ServicioWebContactos, ListarCambiosLlevaLasMarcasSoloCuandoHay)
{
    Pide({CT_LISTAR_CAMBIOS, "", ""});
    json e = Ultima();
    EXPECT_TRUE(e["orden"].is_null()) << e["orden"];
    EXPECT_EQ(Valor(e, "actualizado"), "(ausente)");
    EXPECT_EQ(Valor(e, "eliminados"), "(ausente)");
    Pide({CT_LISTAR_CAMBIOS, "", "", kUsuario, kPassword, "12", 1700000000, 1600000000, 1});
    e = Ultima();
    EXPECT_TRUE(e["orden"].is_null()) << e["orden"];
    EXPECT_EQ(Valor(e, "accion"), "listar");
    EXPECT_EQ(Valor(e, "actualizado"), "1700000000");
    EXPECT_EQ(Valor(e, "eliminados"), "1600000000");
    EXPECT_EQ(Valor(e, "contador"), "1");
}

// The account whose bd is exactly "10" goes to the alternative host; the
// old key names go out without es_voip.
TEST_F(ServicioWebContactos, HostAlternativoYNombresDeCuenta)
{
    // The comparison is on the exact text: "010" equals 10 as a number and "10 " equals it once
    // trimmed, yet both must stay on the usual host.
    struct {
        const char* bd;
        const char* oyente;
    } casos[] = {{"10", "web_alt"}, {"010", "web"}, {"10 ", "web"}, {"12", "web"}};
    for (const auto& c : casos) {
        Pide({CT_LISTAR, "", "", kUsuarioAlt, "clave2", c.bd});
        EXPECT_EQ(Ultima()["oyente"], c.oyente) << c.bd;
    }
    TPide a{CT_ELIMINAR, "5", ""};
    a.es_voip = false;
    auto r = Pide(a);
    const json e = Ultima();
    // These two names replace "usuario_voip" and "password_voip" in the same first two positions.
    EXPECT_EQ(Claves(e)[0], "principal");
    EXPECT_EQ(Claves(e)[1], "pass");
    EXPECT_TRUE(e["orden"].is_null()) << e["orden"];
    EXPECT_FALSE(Contacto(5)["eliminado"].is_null());
}

// The fourteen actions one after another on one address book, each request
// checked against the service's field order and its effect on the service.
TEST_F(ServicioWebContactos, LasCatorceAcciones)
{
    // The value holds "%$##", the separator of the contact query string, and "&accion=", which
    // would start a second field in a form body. Splitting or sending it unescaped would cut the
    // note after "50" or change the action.
    const char* const kRaro = "50%$##&accion=eliminar_todo%25 $$/etc/passwd";
    // Insert: no "id"; the contact fields follow "formato"; odd values arrive as typed.
    auto r = Pide({CT_INSERTAR, "", Query("Luis & Cía", kRaro)});
    ASSERT_TRUE(r && r->http.Ok());
    json e = Ultima();
    EXPECT_EQ(e["metodo"], "POST");
    EXPECT_TRUE(e["orden"].is_null()) << e["orden"];
    EXPECT_EQ(Valor(e, "id"), "(ausente)");
    // The five fields from the user to "formato" take positions 0 to 4, so the contact's own
    // fields start at 5.
    EXPECT_EQ(Claves(e)[5], "nombre");
    EXPECT_EQ(r->texto, Query("Luis & Cía", kRaro));
    EXPECT_TRUE(r->foto.empty());
    std::string claro = Claro(r->fichero);
    EXPECT_NE(claro.find("<error>0</error>"), std::string::npos) << claro;
    // The service chose id 11 for the new contact, and the steps below depend on it.
    json c = Contacto(11);
    ASSERT_FALSE(c.is_null()) << Libreta();
    EXPECT_EQ(c["nombre"], "Luis & Cía");
    EXPECT_EQ(c["nota"], kRaro);
    EXPECT_EQ(Libreta()["contactos"].size(), 2u) << "nothing else changed";

    // Update.
    r = Pide({CT_ACTUALIZAR, "11", Query("Luis", "=&%")});
    e = Ultima();
    EXPECT_TRUE(e["orden"].is_null()) << e["orden"];
    EXPECT_EQ(Valor(e, "id"), "11");
    EXPECT_EQ(r->id, 11);
    EXPECT_EQ(Contacto(11)["nota"], "=&%");

    // Photo download: a GET with size and a time in milliseconds; the file holds the picture as received.
    r = Pide({CT_BAJAR_FOTO, "5", ""});
    e = Ultima();
    EXPECT_EQ(e["metodo"], "GET");
    EXPECT_TRUE(e["orden"].is_null()) << e["orden"];
    EXPECT_EQ(Valor(e, "size"), "120");
    // A time in seconds multiplied by 1000 ends in three zeros: 1700000000 becomes 1700000000000.
    EXPECT_EQ(Valor(e, "t").substr(Valor(e, "t").size() - 3), "000");
    EXPECT_EQ(r->id, 5);
    // The picture is read without deciphering, unlike the XML replies. The two bytes are the start
    // of a JPEG.
    EXPECT_EQ(lee_fichero(r->fichero).substr(0, 2), "\xff\xd8");

    // Groups.
    r = Pide({CT_INSERTAR_GRUPO, "", "Amigos & co=1%"});
    e = Ultima();
    EXPECT_TRUE(e["orden"].is_null()) << e["orden"];
    EXPECT_EQ(Valor(e, "grupo"), "Amigos & co=1%");
    EXPECT_NE(Claro(r->fichero).find("12"), std::string::npos);
    EXPECT_EQ(Libreta()["grupos"].back()["gnombre"], "Amigos & co=1%");
    EXPECT_EQ(Libreta()["grupos"].back()["gid"], 12);

    // Here the contact goes first and the group second, and the payload's id is the contact.
    r = Pide({CT_ASIGNAR_GRUPO_ID, "11", "12"});
    EXPECT_TRUE(Ultima()["orden"].is_null()) << Ultima()["orden"];
    EXPECT_EQ(r->id, 11);
    EXPECT_EQ(r->texto, "12");
    EXPECT_EQ(Contacto(11)["grupos"], json({12}));

    r = Pide({CT_QUITAR_GRUPO_ID, "11", "12"});
    EXPECT_TRUE(Ultima()["orden"].is_null()) << Ultima()["orden"];
    EXPECT_EQ(Contacto(11)["grupos"], json::array());

    // For a rename the new name goes first and the gid second, so the payload's id comes from the
    // second argument.
    r = Pide({CT_ACTUALIZAR_NOMBRE_GRUPO, "Nuevo %$## nombre", "12"});
    EXPECT_TRUE(Ultima()["orden"].is_null()) << Ultima()["orden"];
    EXPECT_EQ(r->id, 12);
    EXPECT_EQ(r->texto, "Nuevo %$## nombre");
    EXPECT_EQ(Libreta()["grupos"].back()["gnombre"], "Nuevo %$## nombre");

    r = Pide({CT_ELIMINAR_GRUPO, "", "12"});
    EXPECT_TRUE(Ultima()["orden"].is_null()) << Ultima()["orden"];
    EXPECT_EQ(r->id, 12);
    // Deleting a group does not shorten the service's list: 11 and 12 are both still counted.
    EXPECT_EQ(Libreta()["grupos"].size(), 2u);

    // Photo upload: multipart with the picture part as the service has always received it.
    const std::string foto = home.Escribe(home.Home() + "/foto.jpg", lee_fichero(Pide({CT_BAJAR_FOTO, "5", ""})->fichero));
    // The uploaded file is contact 5's own picture, downloaded just before, which is why the two
    // md5 values must agree further down.
    r = Pide({CT_SUBIR_FOTO_ID, "11", wxString::FromUTF8(foto)});
    e = Ultima();
    EXPECT_EQ(e["metodo"], "POST");
    EXPECT_EQ(e["tipo_contenido"].get<std::string>().rfind("multipart/form-data", 0), 0u);
    EXPECT_TRUE(e["orden"].is_null()) << e["orden"];
    bool parte = false;
    for (const json& p : e["partes"])
        if (p["nombre"] == "fichero") {
            parte = true;
            EXPECT_EQ(p["fichero"], "foto.jpg");
            // This is the type of the part, not of the request, and the spelling is compared
            // literally.
            EXPECT_EQ(p["tipo"], "multiform/data");
        }
    EXPECT_TRUE(parte) << e["partes"];
    EXPECT_EQ(Contacto(11)["foto_md5"], Contacto(5)["foto_md5"]);
    EXPECT_NE(Claro(r->fichero).find("<md5>"), std::string::npos);

    r = Pide({CT_ELIMINAR_FOTO_ID, "11", ""});
    EXPECT_TRUE(Ultima()["orden"].is_null()) << Ultima()["orden"];
    EXPECT_TRUE(Contacto(11)["foto_md5"].is_null());

    r = Pide({CT_ELIMINAR, "11", ""});
    EXPECT_TRUE(Ultima()["orden"].is_null()) << Ultima()["orden"];
    EXPECT_EQ(r->id, 11);
    EXPECT_FALSE(Contacto(11)["eliminado"].is_null());
    // Contact 5 must still be unmarked here, or the check after CT_VACIAR would prove nothing.
    EXPECT_TRUE(Contacto(5)["eliminado"].is_null());

    r = Pide({CT_VACIAR, "", ""});
    e = Ultima();
    EXPECT_TRUE(e["orden"].is_null()) << e["orden"];
    EXPECT_EQ(Valor(e, "accion"), "eliminar_todo");
    EXPECT_FALSE(Contacto(5)["eliminado"].is_null());
}

// The picture to upload after an insertion travels in a field of its own.
TEST_F(ServicioWebContactos, LaFotoDeUnaInsercionVaEnSuCampo)
{
    // For an insertion the first argument is the photo's path and the second the query string. The
    // "$$" in the note must not be taken for a boundary between them.
    auto r = Pide({CT_INSERTAR, "/tmp/foto nueva.jpg", Query("Eva", "$$x")});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->foto, "/tmp/foto nueva.jpg");
    EXPECT_EQ(r->texto, Query("Eva", "$$x"));
    EXPECT_EQ(r->texto.Find("/tmp/foto"), wxNOT_FOUND);
}

// Failures still complete, and the payload says so.
TEST_F(ServicioWebContactos, LosFallosSeVenEnElResultado)
{
    ASSERT_EQ(servicio->Orden("web.fallo", {{"ruta", "apicontactos2"}, {"tipo", "500"}})["ok"], true);
    auto r = Pide({CT_LISTAR, "", ""});
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->http.Ok());
    EXPECT_EQ(r->http.estado, 500);

    // A reply held past the request's limit.
    ASSERT_EQ(servicio->Orden("web.fallo", {{"ruta", "apicontactos2"}, {"tipo", "retraso"}, {"retenida", true}})["ok"],
              true);
    // The short limit makes the worker give up on the held reply after about two seconds instead
    // of thirty.
    contactos_pon_limites(2, 2);
    r = Pide({CT_LISTAR, "", ""});
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->http.Ok());
    EXPECT_FALSE(r->fichero_escrito);
    EXPECT_EQ(lee_fichero(r->fichero), "");
    // The held request is let go and its entry waited for before the log is counted.
    if (espera_que([] { return servicio->Retenidas() == 1; }, 10000)) {
        EXPECT_TRUE(servicio->Suelta());
    }

    // No account: nothing is sent, and the completion says it failed.
    const int antes = servicio->Orden("web.peticiones")["total"];
    // The empty user stops the request before it is sent. The total is taken without a path
    // filter, so a request to any other path would be noticed too.
    r = Pide({CT_LISTAR, "", "", ""});
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->http.Ok());
    EXPECT_TRUE(r->fichero.empty());
    EXPECT_EQ(servicio->Orden("web.peticiones")["total"], antes);
}

// The owner's cancel ends a request whose reply the service holds, while it
// still holds it; a worker that ignored the cancel would end at the request's
// own 30 s limit instead.
TEST_F(ServicioWebContactos, CancelarTerminaLaPeticion)
{
    ASSERT_EQ(servicio->Orden("web.fallo", {{"ruta", "apicontactos2"}, {"tipo", "retraso"}, {"retenida", true}})["ok"],
              true);
    // The worker reads this flag from its own thread, so it is atomic and is declared before the
    // worker in order to outlive it.
    std::atomic<bool> cancelado{false};
    TReceptor receptor;
    TServicioWebContactos hilo(&receptor, kUsuario, kPassword, "12", false, "", true, CT_LISTAR, "", "", 0, 0,
                               nullptr, "", "", "", 0, 7, &cancelado);
    ASSERT_EQ(hilo.Run(), wxTHREAD_NO_ERROR);
    // Cancelling waits until the service holds the request; an earlier cancel might end the worker
    // before anything was sent. The outcome is only stored, because an ASSERT here would leave the
    // test with the thread still running.
    const bool retenida = espera_que([] { return servicio->Retenidas() == 1; }, 30000);
    cancelado = true;
    auto r = receptor.Espera(90);
    hilo.Wait(wxTHREAD_WAIT_BLOCK);
    ASSERT_TRUE(retenida) << "the request never reached the service";
    ASSERT_TRUE(r);
    EXPECT_EQ(r->generacion, 7u);
    // This is curl's code for a transfer stopped by the program's own callback, which tells the
    // cancel from a timeout.
    EXPECT_EQ(r->http.codigo, CURLE_ABORTED_BY_CALLBACK);
    EXPECT_EQ(servicio->Retenidas(), 1u) << "the reply came first";
    EXPECT_TRUE(servicio->Suelta());
}

} // namespace
