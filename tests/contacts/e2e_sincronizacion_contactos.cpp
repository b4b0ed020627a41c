// What the panel does with each reply, against the local service and its
// faults: every reply that is not a whole, good document leaves memory and
// the cache file (deciphered and compared) as they were.
#include "base/log.h"
#include "base/rutas.h"
#include "contacts/ficheros_contactos.h"
#include "contacts/query_string.h"
#include "contacts/sincronizacion_contactos.h"
#include "tests/contacts/servicio_contactos_prueba.h"
#include "tests/support/home_temporal.h"
#include "tests/support/texto_prueba.h"
#include "tests/support/servicio_local_prueba.h"
#include "tests/support/servicio_prueba.h"

#include <sys/stat.h>

#include <mutex>
#include <vector>

namespace {

using nlohmann::json;

const char* const kUsuario = "955200001";
const char* const kPassword = "clave1";

// Contact 5 has a group and a photo and contact 6 has neither, so 6 serves for deletions and for
// the reply to a missing photo.
const json kCuentas = json::parse(R"({
  "955200001": {"password": "clave1",
                "grupos": [{"gid": 11, "gnombre": "Familia"}],
                "contactos": [{"id": 5, "nombre": "Ana", "telefonos": [["600111222", "Móvil Principal"]],
                               "grupos": [11], "foto": true},
                              {"id": 6, "nombre": "Benito", "telefonos": [["600333444", "Tlf. Casa"]]}]}
})");

// The fixture pairs the contact data, in memory and in the cache file, with the synchroniser that
// applies replies to it. A test gets a reply with Pide, hands it to one of the aplicar methods and
// then compares both copies.
class SincronizacionContactos : public TServicioDeSuite<TPruebaConHome> {
protected:
    static void SetUpTestSuite() { ArrancaServicio(kCuentas); }
    static void TearDownTestSuite() { ParaServicio(); }
    // The account must be set before the lock is checked, and the data must exist before the
    // synchroniser is built on it. A lock that is already taken ends the test here.
    void SetUp() override
    {
        ASSERT_TRUE(servicio && servicio->EnMarcha());
        ASSERT_EQ(servicio->Orden("reinicia")["ok"], true);
        servicio_prueba_pon(servicio->Servicio());
        pon_nombre_base_log((home.Home() + "/DEBUG").c_str());
        contactos_pon_limites(10, 30);
        datos = std::make_unique<TDatosContactos>();
        datos->ponerPrincipal(kUsuario);
        datos->comprobarLock();
        ASSERT_FALSE(datos->bloqueado);
        sync = std::make_unique<TSincronizacionContactos>(*datos);
    }
    // The write hook and the limits are global, so they are restored even if a failed ASSERT cut a
    // test short. The synchroniser goes before the data it works on.
    void TearDown() override
    {
        contactos_pon_prueba_escritura(nullptr);
        contactos_pon_limites(10, 120);
        sync.reset();
        datos.reset();
        pon_nombre_base_log("");
    }
    std::string Log() const { return lee_logs_diarios(home.Home()); }

    // The time stamps come from the data as it stands now, so a changes request asks for what is
    // newer than the last reply applied. A missing completion yields an empty result instead of
    // null, which lets callers dereference the return value directly.
    std::shared_ptr<TResultadoContactos> Pide(int accion, const wxString& primero = "", const wxString& segundo = "")
    {
        TReceptor receptor;
        TServicioWebContactos hilo(&receptor, kUsuario, kPassword, "12", false, "", true, accion, primero, segundo,
                                   datos->ult_modificado_timestamp, datos->ult_eliminado_timestamp, nullptr, "", "",
                                   "", 0);
        EXPECT_EQ(hilo.Run(), wxTHREAD_NO_ERROR);
        auto r = receptor.Espera();
        hilo.Wait(wxTHREAD_WAIT_BLOCK);
        EXPECT_TRUE(r) << "no completion";
        return r ? r : std::make_shared<TResultadoContactos>();
    }
    // Arms a fault for the contacts path. Tests arm one per request and then expect the following
    // request to be answered normally, so arm it just before the request it is meant for. An
    // "accion" entry names the action it applies to.
    static void Fallo(json f)
    {
        f["ruta"] = "apicontactos2";
        ASSERT_EQ(servicio->Orden("web.fallo", f)["ok"], true) << f;
    }
    // Cache writes finish in the background, so this waits for them before reading. The result of
    // deciphering is ignored, and a missing cache file then reads as an empty string.
    std::string Cache() const
    {
        datos->esperaEscrituras();
        std::string claro;
        decryptFile(datos->ficheroCache(), claro);
        return claro;
    }
    // A first good listing: the cache and memory hold the seeded contacts.
    void Lista()
    {
        // The flag starts false so that the check below shows the good reply turned it on.
        bool sinc = false;
        ASSERT_TRUE(sync->aplicarListar(*Pide(CT_LISTAR), sinc));
        ASSERT_TRUE(sinc);
        ASSERT_EQ(datos->ContactosActuales.size(), 2u);
        ASSERT_NE(Cache().find("Benito"), std::string::npos);
    }
    // A contact added by another client.
    void OtroCliente(const char* nombre)
    {
        // The reply is never applied to the data, so the service knows the new contact while
        // memory and the cache do not.
        TContacto c;
        c.nombre = nombre;
        c.telefonos.push_back({"611000000", "7"});
        ASSERT_TRUE(Pide(CT_INSERTAR, "", escribirQueryString(c))->http.Ok());
    }

    std::unique_ptr<TDatosContactos> datos;
    std::unique_ptr<TSincronizacionContactos> sync;
};
// Carmen is added on the service first, so an accepted listing would change both the contact count
// and the cache. Without that difference, a reply wrongly applied could leave everything looking
// the same.
TEST_F(SincronizacionContactos, UnaListaQueNoLlegaEnteraNoTocaLaCache)
{
    Lista();
    OtroCliente("Carmen");
    const std::string antes = Cache();
    // A null fault marks the last case, where the service answers well but the reply file is
    // removed before it is applied.
    struct {
        json fallo;
        const char* que;
    } casos[] = {
        {{{"tipo", "500"}}, "500"},
        {{{"tipo", "vacio"}}, "empty body"},
        {{{"tipo", "xml_truncado"}}, "cut XML"},
        {{{"tipo", "no_xml"}}, "plain text"},
        {{{"tipo", "corte"}}, "connection cut"},
        {{{"tipo", "retraso"}, {"segundos", 4}}, "past the time limit"},
        {{{"tipo", "literal"}, {"cuerpo", "<html><body>Error</body>"}, {"tipo_contenido", "text/html"}},
         "HTML that is not XML"},
        {{{"tipo", "literal"},
          {"cuerpo", "<html><body><p>Servicio en mantenimiento</p></body></html>"},
          {"tipo_contenido", "text/html"}},
         "well-formed HTML"},
        {{{"tipo", "literal"},
          {"cuerpo", "<?xml version=\"1.0\"?><respuesta><bd>12</bd><ult_modificado_timestamp>9</ult_modificado_timestamp>"
                     "</respuesta>"},
          {"tipo_contenido", "text/xml"}},
         "XML of another root"},
        {json(), "reply file gone"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.que);
        if (!c.fallo.is_null())
            Fallo(c.fallo);
        // Two seconds is less than the four of the delayed case, so that reply runs out of time.
        // The usual limits return right after the request.
        contactos_pon_limites(2, 2);
        auto r = Pide(CT_LISTAR);
        contactos_pon_limites(10, 30);
        if (c.fallo.is_null())
            unlink(r->fichero.c_str());
        // The flag starts true and must stay so: a reply that cannot be used does not stop the
        // sync timer.
        bool sinc = true;
        EXPECT_FALSE(sync->aplicarListar(*r, sinc));
        EXPECT_TRUE(sinc);
        EXPECT_EQ(Cache(), antes);
        EXPECT_EQ(datos->ContactosActuales.size(), 2u);
        struct stat st {};
        // The reply file goes away on failure too, so refused replies do not pile up.
        EXPECT_NE(stat(r->fichero.c_str(), &st), 0) << "the reply is deleted";
    }
    // The two well-formed documents are refused for their root element, and the log names the root
    // it found.
    EXPECT_NE(Log().find("no es una lista de contactos (raiz 'html')"), std::string::npos);
    EXPECT_NE(Log().find("no es una lista de contactos (raiz 'respuesta')"), std::string::npos);

    // A changes reply of another root merges nothing either, and its stamp is not taken.
    const int64_t sello = datos->ult_modificado_timestamp;
    // The second body is built to leave traces if it were merged: contact 7 would raise the count
    // to three, and the stamp would become 9.
    for (const char* cuerpo : {"<html><body>Mantenimiento</body></html>",
                               "<respuesta><contacto><id>7</id><nombre>Intruso</nombre></contacto>"
                               "<ult_modificado_timestamp>9</ult_modificado_timestamp></respuesta>"}) {
        SCOPED_TRACE(cuerpo);
        Fallo({{"tipo", "literal"}, {"cuerpo", cuerpo}, {"tipo_contenido", "text/xml"}});
        bool sinc = true;
        TCambiosContactos cambios;
        EXPECT_FALSE(sync->aplicarCambios(*Pide(CT_LISTAR_CAMBIOS), sinc, cambios));
        EXPECT_EQ(Cache(), antes);
        EXPECT_EQ(datos->ContactosActuales.size(), 2u);
        EXPECT_EQ(datos->ult_modificado_timestamp, sello);
    }
    // With the faults gone, the next listing brings the new contact.
    servicio->Orden("web.quita_fallos");
    // The listing now brings Ana, Benito and Carmen, which also shows that the refused replies did
    // not block later ones.
    bool sinc = true;
    EXPECT_TRUE(sync->aplicarListar(*Pide(CT_LISTAR), sinc));
    EXPECT_EQ(datos->ContactosActuales.size(), 3u);
    EXPECT_NE(Cache().find("Carmen"), std::string::npos);
}

// A well-formed reply without "error" counts as good, as it always has.
TEST_F(SincronizacionContactos, UnDocumentoSinErrorCuentaComoBueno)
{
    Lista();
    Fallo({{"tipo", "literal"},
           {"cuerpo", "<?xml version=\"1.0\"?><contactos><bd>12</bd></contactos>"},
           {"tipo_contenido", "text/xml"}});
    bool sinc = false;
    EXPECT_TRUE(sync->aplicarListar(*Pide(CT_LISTAR), sinc));
    // A full listing replaces what is in memory, so a "contactos" document with no contacts in it
    // leaves none. The root is what separates this reply from the refused ones.
    EXPECT_TRUE(datos->ContactosActuales.empty());
    EXPECT_EQ(Cache().find("Benito"), std::string::npos);
}

// A changes reply that leaves out the groups must be read as no news about them, not as an empty
// set of groups. Group 11 is checked in memory and, by its name, in the cache.
TEST_F(SincronizacionContactos, CambiosSinGruposConservanLosGrupos)
{
    Lista();
    ASSERT_TRUE(datos->GruposActuales.count(11));
    OtroCliente("Carmen");
    Fallo({{"tipo", "sin_grupos_id"}, {"accion", "listar"}});
    bool sinc = true;
    TCambiosContactos cambios;
    ASSERT_TRUE(sync->aplicarCambios(*Pide(CT_LISTAR_CAMBIOS), sinc, cambios));
    EXPECT_EQ(cambios.nuevos.size(), 1u);
    // This flag says the merge was handed to the writer; the Cache call below is what waits for
    // the file.
    EXPECT_TRUE(cambios.escrito);
    EXPECT_TRUE(datos->GruposActuales.count(11));
    EXPECT_NE(Cache().find("Familia"), std::string::npos);
    EXPECT_NE(Cache().find("Carmen"), std::string::npos);
    // An unreadable changes reply changes nothing at all.
    const std::string antes = Cache();
    Fallo({{"tipo", "no_xml"}});
    TCambiosContactos nada;
    EXPECT_FALSE(sync->aplicarCambios(*Pide(CT_LISTAR_CAMBIOS), sinc, nada));
    EXPECT_EQ(Cache(), antes);
    // The count is two although the account seeds only group 11, so it is not meant to match
    // kCuentas.
    EXPECT_EQ(datos->GruposActuales.size(), 2u);
}

// A deletion takes effect locally only once the service has confirmed it. Otherwise the contact
// would vanish here while the service still had it.
TEST_F(SincronizacionContactos, UnBorradoRechazadoNoQuitaNada)
{
    Lista();
    // A status reply rewrites the cache's time stamps in place: start from that form.
    ASSERT_TRUE(datos->actualizarTimestampsXML());
    const std::string antes = Cache();
    // The three refusals reach the code by different routes: a well-formed document that reports
    // an error, a reply with no body, and a failed HTTP status.
    for (const char* tipo : {"error_xml", "vacio", "500"}) {
        SCOPED_TRACE(tipo);
        Fallo({{"tipo", tipo}, {"accion", "eliminar"}});
        bool sinc = true;
        EXPECT_FALSE(sync->aplicarEliminar(*Pide(CT_ELIMINAR, "6"), sinc));
        EXPECT_TRUE(datos->ContactosActuales.count(6));
        EXPECT_EQ(Cache(), antes);
    }
    // An empty reply to the request that deletes everything must keep both contacts, just as with
    // a single deletion.
    Fallo({{"tipo", "vacio"}, {"accion", "eliminar_todo"}});
    bool sinc = true;
    EXPECT_FALSE(sync->aplicarVaciar(*Pide(CT_VACIAR), sinc));
    EXPECT_EQ(datos->ContactosActuales.size(), 2u);
    EXPECT_EQ(Cache(), antes);
    // A good one removes it from memory, the index and the cache.
    EXPECT_TRUE(sync->aplicarEliminar(*Pide(CT_ELIMINAR, "6"), sinc));
    EXPECT_FALSE(datos->ContactosActuales.count(6));
    // An unknown number gives -1. The other contact's number is checked as well, so removing one
    // entry must not disturb the rest of the index.
    EXPECT_EQ(datos->dameIdTelefono("600333444"), -1);
    EXPECT_EQ(datos->dameIdTelefono("600111222"), 5);
    EXPECT_EQ(Cache().find("Benito"), std::string::npos);
}

// Emptying the address book empties the cache too: a restart does not bring it back.
TEST_F(SincronizacionContactos, VaciarVaciaLaCache)
{
    Lista();
    // The test writes its own file at the photo's path so that emptying the book has something to
    // delete.
    const std::string foto = rutaFotoContacto(5);
    ASSERT_TRUE(escribirFicheroContactos(foto, "x"));
    bool sinc = true;
    ASSERT_TRUE(sync->aplicarVaciar(*Pide(CT_VACIAR), sinc));
    EXPECT_TRUE(datos->ContactosActuales.empty());
    struct stat st {};
    EXPECT_NE(stat(foto.c_str(), &st), 0);
    datos.reset();
    TDatosContactos nuevo;
    nuevo.ponerPrincipal(kUsuario);
    // The new object is filled from the cache file alone, with no request to the service, so what
    // it holds is what a restart would show.
    ASSERT_TRUE(nuevo.XMLToMap(true, ""));
    EXPECT_TRUE(nuevo.ContactosActuales.empty());
    EXPECT_TRUE(nuevo.GruposActuales.count(11)) << "groups stay";
}

// A crash between the merge and the write: the cache keeps its old time
// stamps, so after a restart the changes request brings the contact back.
TEST_F(SincronizacionContactos, UnFalloAlEscribirNoPierdeCambios)
{
    Lista();
    OtroCliente("Carmen");
    // A hook that returns false makes the write fail, so the merge stays in memory and does not
    // reach the cache.
    contactos_pon_prueba_escritura([](const std::string&) { return false; });
    bool sinc = true;
    TCambiosContactos cambios;
    ASSERT_TRUE(sync->aplicarCambios(*Pide(CT_LISTAR_CAMBIOS), sinc, cambios));
    EXPECT_TRUE(cambios.escrito) << "handed to the writer";
    // The pending write must finish while the hook is still in place; removing the hook first
    // could let the write succeed.
    datos->esperaEscrituras();
    contactos_pon_prueba_escritura(nullptr);
    EXPECT_EQ(Cache().find("Carmen"), std::string::npos);

    // Restart.
    sync.reset();
    datos = std::make_unique<TDatosContactos>();
    datos->ponerPrincipal(kUsuario);
    datos->comprobarLock();
    ASSERT_FALSE(datos->bloqueado);
    // Loading the cache also brings back its old time stamps, and Pide sends those in the next
    // changes request. That is why Carmen comes again as new.
    ASSERT_TRUE(datos->XMLToMap(true, ""));
    sync = std::make_unique<TSincronizacionContactos>(*datos);
    TCambiosContactos otra;
    ASSERT_TRUE(sync->aplicarCambios(*Pide(CT_LISTAR_CAMBIOS), sinc, otra));
    EXPECT_EQ(otra.nuevos.size(), 1u);
    EXPECT_EQ(datos->ContactosActuales.size(), 3u);
    EXPECT_NE(Cache().find("Carmen"), std::string::npos);
}

// The sync timer follows the reply's elements in their order.
TEST_F(SincronizacionContactos, SinPermisosParaElTemporizador)
{
    // The timer flag must end false with error 1 and with error 0, while the error flag follows
    // the number. Lack of permission is therefore reported apart from an error.
    struct {
        int error;
        bool queda;
    } casos[] = {{1, false}, {0, false}};
    for (const auto& c : casos) {
        Fallo({{"tipo", "sin_permisos"}, {"error", c.error}});
        bool sinc = true;
        const TEstadoRespuesta e = sync->leerEstado(*Pide(CT_LISTAR), sinc);
        EXPECT_TRUE(e.sin_permisos);
        EXPECT_EQ(sinc, c.queda);
        EXPECT_EQ(e.error, c.error == 1);
    }
    // A later good reply starts it again.
    bool sinc = false;
    // The flag starts false, as the replies above leave it, and an ordinary good reply to another
    // action is enough to set it.
    EXPECT_FALSE(sync->leerEstado(*Pide(CT_ELIMINAR, "6"), sinc).error);
    EXPECT_TRUE(sinc);
}

// The HTML body is sent with status 500 and again with 200. The second case shows that a good
// status is not enough: the content has to be a picture before it is kept. An empty return value
// means nothing was stored.
TEST_F(SincronizacionContactos, SoloSeGuardaUnaFotoBuena)
{
    const std::string foto = rutaFotoContacto(5);
    for (int estado : {500, 200}) {
        SCOPED_TRACE(estado);
        Fallo({{"tipo", "foto_html"}, {"estado", estado}});
        auto r = Pide(CT_BAJAR_FOTO, "5");
        EXPECT_EQ(sync->aplicarBajarFoto(*r), "");
        struct stat st {};
        EXPECT_NE(stat(foto.c_str(), &st), 0);
        EXPECT_NE(stat(r->fichero.c_str(), &st), 0);
    }
    auto r = Pide(CT_BAJAR_FOTO, "5");
    // On success the return value is the path where the photo is kept, here the one computed for
    // contact 5.
    EXPECT_EQ(sync->aplicarBajarFoto(*r), foto);
    struct stat st {};
    ASSERT_EQ(stat(foto.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(lee_fichero(foto).substr(0, 2), "\xff\xd8");
    // A contact without a photo answers with a status document: nothing kept.
    std::remove(foto.c_str());
    EXPECT_EQ(sync->aplicarBajarFoto(*Pide(CT_BAJAR_FOTO, "6")), "");
    EXPECT_NE(stat(rutaFotoContacto(6).c_str(), &st), 0);
}

// Each write of the cache, deciphered, as the writer made it.
std::mutex escrituras_m;
// The hook appends under the mutex because writes run in the background. The test reads the list
// only after waiting for the pending writes.
std::vector<std::string> escrituras_vistas;
// The hook gets the path of the temporary file and can decipher it before it becomes the cache.
// Returning true lets the write go on, unlike the failing hook used earlier.
bool anota_escritura(const std::string& temporal)
{
    std::string claro;
    decryptFile(temporal, claro);
    std::lock_guard<std::mutex> l(escrituras_m);
    escrituras_vistas.push_back(claro);
    return true;
}

// An edit and the time stamps its reply brings reach the cache in one
// rewrite: a process killed at any moment leaves a cache with the change,
// or with the old stamps, so that the next changes request asks again.
TEST_F(SincronizacionContactos, UnaEdicionEsUnaSolaEscritura)
{
    Lista();
    // The closing "<" makes the match exact: without it a stamp of 17 would also be found inside
    // 170.
    const std::string sello_viejo = "<ult_modificado_timestamp>" + std::to_string(datos->ult_modificado_timestamp) + "<";
    ASSERT_NE(Cache().find(sello_viejo), std::string::npos) << Cache();
    // The id is the one the prepared reply will carry: 7 for a contact the cache does not have
    // yet, and 6 for one it does.
    const struct {
        int accion;
        const char* primero;
        const char* nombre;
        int id;
    } casos[] = {{CT_INSERTAR, "", "Carmen", 7}, {CT_ACTUALIZAR, "6", "Benito Bis", 6}};
    int64_t sello = datos->ult_modificado_timestamp;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Each round moves the stamp forward by 1000, so finding it in the cache proves that this
        // round's reply was written.
        sello += 1000;
        // The reply is literal, so the id and the stamp are fixed by the test and not by the
        // service's own book.
        Fallo({{"tipo", "literal"},
               {"cuerpo", "<?xml version=\"1.0\"?><respuesta><error>0</error><id>" + std::to_string(c.id) +
                              "</id><ult_modificado_timestamp>" + std::to_string(sello) +
                              "</ult_modificado_timestamp></respuesta>"},
               {"tipo_contenido", "text/xml"}});
        TContacto nuevo;
        nuevo.nombre = c.nombre;
        auto r = Pide(c.accion, c.primero, escribirQueryString(nuevo));
        // The list is emptied before the hook goes in, so the count covers only the writes made by
        // this one reply.
        escrituras_vistas.clear();
        contactos_pon_prueba_escritura(anota_escritura);
        bool sinc = true;
        if (c.accion == CT_INSERTAR) {
            EXPECT_EQ(sync->aplicarInsertar(*r, sinc), c.id);
        } else {
            EXPECT_TRUE(sync->aplicarActualizar(*r, sinc));
        }
        // The wait comes before both the count and the removal of the hook; otherwise a late write
        // could be missed.
        datos->esperaEscrituras();
        contactos_pon_prueba_escritura(nullptr);
        EXPECT_EQ(escrituras_vistas.size(), 1u);
        // The forbidden state is a new stamp without the edit, because the next changes request
        // would then skip it. In the second round the first reply has already replaced the old
        // stamp, so only the name can satisfy this.
        for (const std::string& e : escrituras_vistas)
            EXPECT_TRUE(e.find(c.nombre) != std::string::npos || e.find(sello_viejo) != std::string::npos) << e;
        EXPECT_NE(Cache().find(c.nombre), std::string::npos);
        EXPECT_NE(Cache().find("<ult_modificado_timestamp>" + std::to_string(sello) + "<"), std::string::npos);
    }
    // Ana, Benito Bis and Carmen make three: the insertion added an element and the update
    // replaced one instead of adding another.
    EXPECT_EQ(cuenta_apariciones(Cache(), "<contacto>"), 3u) << Cache();
}

TEST_F(SincronizacionContactos, CambiosDeMemoria)
{
    Lista();
    // Names and values alternate with "%$##" between them. This string reads as nombre Eva,
    // telefono1 699000000, tipo_telefono1 7 and num_telefonos 1.
    const wxString q = "nombre%$##Eva%$##telefono1%$##699000000%$##tipo_telefono1%$##7%$##num_telefonos%$##1%$##";
    // A negative id is refused, so a failed insertion cannot leave an entry in memory.
    EXPECT_FALSE(sync->insertarContactoRAM(-1, q));
    EXPECT_TRUE(sync->insertarContactoRAM(20, q));
    EXPECT_EQ(datos->dameIdTelefono("699000000"), 20);
    // The string names no group, and such a contact is placed in group 0.
    EXPECT_TRUE(datos->ContactosActuales.at(20).grupos_id.count(0));
    EXPECT_FALSE(sync->modificarContactoRAM(99, q));
    // The string carries neither the image nor the groups, so the update must keep both from the
    // existing record. The value 3 is set here only to be recognised afterwards.
    datos->ContactosActuales.at(5).imagen = 3;
    EXPECT_TRUE(sync->modificarContactoRAM(5, q));
    EXPECT_EQ(datos->ContactosActuales.at(5).nombre, "Eva");
    EXPECT_EQ(datos->ContactosActuales.at(5).imagen, 3);
    EXPECT_TRUE(datos->ContactosActuales.at(5).grupos_id.count(11));
    // A gid already in use and a negative one are both refused; 30 is free and is accepted.
    EXPECT_FALSE(sync->insertarGrupoRAM(11, "Otra"));
    EXPECT_FALSE(sync->insertarGrupoRAM(-1, "Otra"));
    EXPECT_TRUE(sync->insertarGrupoRAM(30, "Otra"));
    // Groups 0 and 9 cannot be renamed, and 31 is refused because nothing inserted it. Only 30,
    // added above, takes the new name.
    for (int gid : {0, 9})
        EXPECT_FALSE(sync->actualizarNombreGrupoRAM(gid, "X"));
    EXPECT_FALSE(sync->actualizarNombreGrupoRAM(31, "X"));
    EXPECT_TRUE(sync->actualizarNombreGrupoRAM(30, "X"));
    EXPECT_EQ(datos->GruposActuales.at(30).gnombre, "X");
}

} // namespace
