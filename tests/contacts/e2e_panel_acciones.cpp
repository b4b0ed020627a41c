// The contacts panel's actions end to end: each started through
// CrearHiloServicioWebContactos against the local service, and each checked
// in the panel's memory and list, in the deciphered cache file and in the
// service's own address book.
#include "contacts/query_string.h"
#include "tests/contacts/panel_contactos_prueba.h"
#include "tests/support/descriptores_prueba.h"
#include "tests/support/md5_prueba.h"
#include "tests/support/texto_prueba.h"

#include <openssl/evp.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using nlohmann::json;

// The '&', '=' and '%' in the password have a meaning in a query string, so a request that sent
// them raw would carry a different password and the loading done by Cargado would fail.
const char* const kU = "955400001";
const char* const kPass = "clave&=%1";

// Used by the bulk deletion test alone, which keeps its 300 contacts out of the lists that the kU
// tests count one by one.
const char* const kMuchos = "955400002";
constexpr int kCuantos = 300;

// The tests name these ids literally: contacts 5 and 6 and group 11 from the seed, then 11 for the
// first contact inserted and 12 for the first new group.
json cuentas()
{
    json c = json::parse(R"({
      "955400001": {"password": "clave&=%1", "grupos": [{"gid": 11, "gnombre": "Familia"}],
                    "contactos": [{"id": 5, "nombre": "Ana", "telefonos": [["600111222", "Móvil Principal"]],
                                   "grupos": [11], "foto": true},
                                  {"id": 6, "nombre": "Benito", "telefonos": [["600333444", "Tlf. Casa"]]}]}
    })");
    json muchos = json::array();
    // Ids run from 1 to kCuantos so that a test can delete them by counting, and contact 1 gets
    // 610000001, contact 300 gets 610000300. The explicit json::array calls matter: a braced pair
    // starting with a string, inside another pair of braces, would become an object instead of a
    // list of [number, type] pairs.
    for (int i = 1; i <= kCuantos; i++)
        muchos.push_back({{"id", i}, {"nombre", "Contacto " + std::to_string(i)},
                          {"telefonos", json::array({json::array({std::to_string(610000000 + i), "7"})})}});
    c[kMuchos] = {{"password", "clave2"}, {"contactos", muchos}};
    return c;
}

// Builds the contact's fields as the single string that the insert and update actions take. The
// default number belongs to no seeded contact, so looking it up afterwards can only find the
// contact the test created.
wxString Query(const char* nombre, const char* nota = "", const char* telefono = "611000000")
{
    TContacto c;
    c.nombre = wxString::FromUTF8(nombre);
    c.nota = wxString::FromUTF8(nota);
    c.telefonos.push_back({telefono, "7"});
    return escribirQueryString(c);
}

// Receives one worker's completion from its thread.
class TReceptorUno : public wxEvtHandler {
public:
    // QueueEvent hands over ownership of the event, hence the unique_ptr. Overriding it keeps the
    // event out of the application's own queue, so no event loop has to run for it to arrive. The
    // lock is needed because the worker calls this from its thread while the test waits in Espera.
    void QueueEvent(wxEvent* e) override
    {
        std::lock_guard<std::mutex> l(m);
        eventos.emplace_back(e);
        cv.notify_all();
    }
    // Returns null after 30 seconds without an event, or when the first one is not a
    // TEventoContactos. The event is not taken out of the queue, so a second call would return the
    // same result; this receiver suits one completion only.
    std::shared_ptr<TResultadoContactos> Espera()
    {
        std::unique_lock<std::mutex> l(m);
        // The predicate also covers a completion that came before the wait began, whose
        // notification nobody heard.
        if (!cv.wait_for(l, std::chrono::seconds(30), [&] { return !eventos.empty(); }))
            return nullptr;
        auto* c = dynamic_cast<TEventoContactos*>(eventos.front().get());
        return c ? c->Resultado() : nullptr;
    }

private:
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::unique_ptr<wxEvent>> eventos;
};

// One service runs for the whole suite, while each test makes its own panel. A typical test calls
// Cargado, starts an action, waits for it with Hecho and then compares the panel's data with Leida
// and DelServicio.
class PanelAcciones : public TPruebaPanelContactos {
protected:
    static void SetUpTestSuite() { ArrancaServicio(cuentas()); }
    static void TearDownTestSuite() { ParaServicio(); }

    // A panel given the account, with the seeded contacts loaded and Ana's photo placed.
    TPanelContactos* Cargado()
    {
        TPanelContactos* p = Panel();
        p->ponerPrincipalPin(kU, wxString::FromUTF8(kPass), 12, "", false);
        // These are EXPECT and not ASSERT because an ASSERT can only return from a void function.
        // After a failed load the test therefore goes on with the panel it is given.
        EXPECT_TRUE(Espera([&] { return p->ContactosEnLista.size() == 2 && Quieto(p); }));
        EXPECT_TRUE(Espera([] { return !lee_fichero(rutaFotoContacto(5)).empty(); }));
        EXPECT_FALSE(p->datos.bloqueado);
        // Has to come once the panel is quiet: the tests count requests exactly, and one left over
        // from the initial load would be added to theirs.
        servicio->Orden("web.borra_peticiones");
        return p;
    }
    // Both counts have to be zero, since a photo still queued is work to come even if no thread is
    // running. Actions waiting their turn are not included; a test that queues them must also
    // check AccionesEnCola.
    static bool Quieto(TPanelContactos* p) { return p->HilosEnMarcha() == 0 && p->FotosEnCola() == 0; }
    static bool Hecho(TPanelContactos* p) { return Espera([&] { return Quieto(p); }); }

    static json Libreta() { return servicio->Orden("cuenta.lee", {{"usuario", kU}})["cuenta"]["web"]["contactos"]; }
    // Gives a null json when the id is not in the book. A deleted contact is still found, with its
    // "eliminado" field set, so a result that is not null does not mean the contact is alive.
    static json DelServicio(int id)
    {
        // Kept in a local because the loop runs over a reference into it; looping over
        // Libreta()["contactos"] directly would leave that reference pointing into a destroyed
        // temporary.
        const json libreta = Libreta();
        for (const json& c : libreta["contactos"])
            if (c["id"] == id)
                return c;
        return json();
    }
    // Unlike a contact, a deleted group is expected to be gone from the book, so a null result is
    // how the tests recognise the deletion.
    static json GrupoDelServicio(int gid)
    {
        const json libreta = Libreta();
        for (const json& g : libreta["grupos"])
            if (g["gid"] == gid)
                return g;
        return json();
    }
    // The cache file read back as the store reads it.
    static std::unique_ptr<TDatosContactos> Leida()
    {
        auto d = std::make_unique<TDatosContactos>();
        // Each call reads the file again, so two calls in one test can see different states. A
        // failed read is reported here, yet the object is still returned and callers can
        // dereference it.
        EXPECT_TRUE(d->XMLToMapBytes(true, Cache(kU)));
        return d;
    }
    // Counts exact matches instead of just finding one, so an entry listed twice gives 2 and fails
    // the test. "Benito" does not match "Benito Pérez", which lets a test see that the old name
    // has gone.
    static size_t EnLista(TPanelContactos* p, const char* nombre)
    {
        size_t n = 0;
        for (const TContacto& c : p->ContactosEnLista)
            n += c.nombre == wxString::FromUTF8(nombre);
        return n;
    }
    // The service reports a request's fields as [name, value] pairs. The marker for a missing
    // field tells it apart from one sent empty; with a repeated name the first value wins.
    static std::string Valor(const json& e, const std::string& clave)
    {
        for (const json& c : e["campos"])
            if (c[0] == clave)
                return c[1];
        return "(ausente)";
    }
    // The insertion of nombre done by a worker of its own, as another client
    // would; its completion is not the panel's.
    static std::shared_ptr<TResultadoContactos> OtroCliente(TPanelContactos* p, const char* nombre)
    {
        // Declared before the thread so that it is destroyed after it: the worker posts its
        // completion here. The result is built with the panel's current Generacion(), as one test
        // later hands it to the panel as its own.
        TReceptorUno receptor;
        TServicioWebContactos hilo(&receptor, kU, wxString::FromUTF8(kPass), "12", false, "", true, CT_INSERTAR, "",
                                   Query(nombre), 0, 0, nullptr, "", "", "", 0, p->Generacion());
        EXPECT_EQ(hilo.Run(), wxTHREAD_NO_ERROR);
        std::shared_ptr<TResultadoContactos> r = receptor.Espera();
        // The thread object is on the stack and must have ended before it goes out of scope. The
        // blocking mode waits without dispatching events, so the panel handles nothing in the
        // meantime.
        hilo.Wait(wxTHREAD_WAIT_BLOCK);
        return r;
    }
    // A JPEG the service accepts: Ana's, as downloaded.
    std::string FotoParaSubir() const
    {
        // Needs Ana's photo on disk, so Cargado has to be called first.
        return home.Escribe(home.Home() + "/subir.jpg", lee_fichero(rutaFotoContacto(5)));
    }
};

// Insert without a photo: the note's "$$" and "&accion=..." stay text, nothing is uploaded.
TEST_F(PanelAcciones, InsertarSinFoto)
{
    // The "%25" shows a decoding too many: read once more it would turn into "%", and the
    // comparison with the service's note would fail.
    const char* const kNota = "$$/etc/passwd &accion=eliminar_todo %25=";
    TPanelContactos* p = Cargado();
    ASSERT_TRUE(p->CrearHiloServicioWebContactos(CT_INSERTAR, "", Query("Carmen", kNota)));
    ASSERT_TRUE(Hecho(p));

    const json pedidas = Peticiones("insertar");
    ASSERT_EQ(pedidas.size(), 1u);
    EXPECT_TRUE(pedidas[0]["orden"].is_null()) << pedidas[0]["orden"];
    EXPECT_EQ(Valor(pedidas[0], "id"), "(ausente)");
    EXPECT_TRUE(Peticiones("subir_foto").empty());
    // The insertion is the only request on this route, so the panel got the new contact into its
    // memory and list without asking for another listing.
    EXPECT_EQ(servicio->Orden("web.peticiones", {{"ruta", "apicontactos2"}})["total"], 1);

    const json nuevo = DelServicio(11);
    ASSERT_FALSE(nuevo.is_null()) << Libreta();
    EXPECT_EQ(nuevo["nombre"], "Carmen");
    EXPECT_TRUE(nuevo["foto_md5"].is_null());
    // Had the note's "&accion=eliminar_todo" been read as a field of its own, Ana would be marked
    // as deleted here.
    EXPECT_TRUE(DelServicio(5)["eliminado"].is_null()) << "nothing else was deleted";

    EXPECT_EQ(nuevo["nota"], kNota);
    ASSERT_EQ(p->datos.ContactosActuales.count(11), 1u);
    EXPECT_EQ(p->datos.ContactosActuales.at(11).nota, wxString::FromUTF8(kNota));
    EXPECT_EQ(EnLista(p, "Carmen"), 1u);
    // The lookup by number returns the name followed by a space, even for a contact that was given
    // nothing but a name.
    EXPECT_EQ(p->datos.dameNombreTelefono("611000000"), "Carmen ");
    auto cache = Leida();
    ASSERT_EQ(cache->ContactosActuales.count(11), 1u);
    EXPECT_EQ(cache->ContactosActuales.at(11).nombre, "Carmen");
    EXPECT_EQ(cache->ContactosActuales.size(), 3u);
}

// Insert with a photo: the path travels in its own field, the picture is
// uploaded for the new id and then downloaded as the service keeps it.
TEST_F(PanelAcciones, InsertarConFoto)
{
    TPanelContactos* p = Cargado();
    const std::string foto = FotoParaSubir();
    ASSERT_TRUE(p->CrearHiloServicioWebContactos(CT_INSERTAR, wxString::FromUTF8(foto), Query("Dario", "$$x")));
    // Quiet alone could be seen before the last step has started, so the wait also asks for the
    // download to be in the service's list of requests.
    ASSERT_TRUE(Espera([&] { return !Peticiones("bajar_foto").empty() && Quieto(p); }));

    const json subida = Peticiones("subir_foto");
    ASSERT_EQ(subida.size(), 1u);
    EXPECT_EQ(Valor(subida[0], "id"), "11");
    EXPECT_TRUE(subida[0]["orden"].is_null()) << subida[0]["orden"];
    EXPECT_EQ(Valor(Peticiones("insertar")[0], "nota"), "$$x");
    EXPECT_EQ(DelServicio(11)["foto_md5"], md5_hex(lee_fichero(foto)));
    EXPECT_EQ(Valor(Peticiones("bajar_foto")[0], "id"), "11");

    EXPECT_EQ(lee_fichero(rutaFotoContacto(11)), lee_fichero(foto));
    ASSERT_EQ(p->datos.ContactosActuales.count(11), 1u);
    // The contact's foto field holds the MD5 of the picture, not its path; the path is what
    // dameFotoTelefono returns.
    EXPECT_EQ(std::string(p->datos.ContactosActuales.at(11).foto.utf8_str()), md5_hex(lee_fichero(foto)));
    EXPECT_EQ(p->datos.dameFotoTelefono("611000000"), wxString::FromUTF8(rutaFotoContacto(11)));
    EXPECT_EQ(Leida()->ContactosActuales.count(11), 1u);
}

// Changes name, note and number together, so that every old value has to disappear from the list,
// the number lookup and the cache. The second argument depends on the action: a photo path when
// inserting, the contact's id when updating.
TEST_F(PanelAcciones, Actualizar)
{
    TPanelContactos* p = Cargado();
    ASSERT_TRUE(p->CrearHiloServicioWebContactos(CT_ACTUALIZAR, "6", Query("Benito Pérez", "a=b&c", "600333555")));
    ASSERT_TRUE(Hecho(p));
    const json pedidas = Peticiones("actualizar");
    ASSERT_EQ(pedidas.size(), 1u);
    EXPECT_TRUE(pedidas[0]["orden"].is_null()) << pedidas[0]["orden"];
    EXPECT_EQ(DelServicio(6)["nombre"], "Benito Pérez");
    EXPECT_EQ(DelServicio(6)["nota"], "a=b&c");

    EXPECT_EQ(p->datos.ContactosActuales.at(6).nombre, wxString::FromUTF8("Benito Pérez"));
    EXPECT_EQ(EnLista(p, "Benito Pérez"), 1u);
    EXPECT_EQ(EnLista(p, "Benito"), 0u);
    EXPECT_EQ(p->datos.dameNombreTelefono("600333555"), wxString::FromUTF8("Benito Pérez "));
    EXPECT_TRUE(p->datos.dameNombreTelefono("600333444").empty()) << "the old number is nobody's now";
    auto cache = Leida();
    EXPECT_EQ(cache->ContactosActuales.at(6).nombre, wxString::FromUTF8("Benito Pérez"));
    EXPECT_EQ(cache->ContactosActuales.at(6).telefonos.at(0).first, "600333555");
    // "Benito Pérez" contains "Benito" once, so a leftover old entry in the deciphered text would
    // raise the count to 2.
    EXPECT_EQ(cuenta_apariciones(Cache(kU), "Benito"), 1u);
}

// New group, rename, assign a contact, take it out, delete the group.
TEST_F(PanelAcciones, Grupos)
{
    TPanelContactos* p = Cargado();
    ASSERT_TRUE(p->CrearHiloServicioWebContactos(CT_INSERTAR_GRUPO, "", "Amigos & co"));
    ASSERT_TRUE(Hecho(p));
    ASSERT_EQ(GrupoDelServicio(12)["gnombre"], "Amigos & co");
    ASSERT_EQ(p->datos.GruposActuales.count(12), 1u);
    EXPECT_EQ(p->datos.GruposActuales.at(12).gnombre, "Amigos & co");
    EXPECT_EQ(Leida()->GruposActuales.at(12).gnombre, "Amigos & co");

    // For a rename the new name goes second and the group's id third. The assignments below put
    // the contact's id second and keep the group's third.
    ASSERT_TRUE(p->CrearHiloServicioWebContactos(CT_ACTUALIZAR_NOMBRE_GRUPO, "Amigos %$## viejos", "12"));
    ASSERT_TRUE(Hecho(p));
    EXPECT_EQ(GrupoDelServicio(12)["gnombre"], "Amigos %$## viejos");
    EXPECT_EQ(p->datos.GruposActuales.at(12).gnombre, "Amigos %$## viejos");
    EXPECT_EQ(Leida()->GruposActuales.at(12).gnombre, "Amigos %$## viejos");

    ASSERT_TRUE(p->CrearHiloServicioWebContactos(CT_ASIGNAR_GRUPO_ID, "6", "12"));
    ASSERT_TRUE(Hecho(p));
    EXPECT_EQ(DelServicio(6)["grupos"], json({12}));
    EXPECT_EQ(p->datos.ContactosActuales.at(6).grupos_id.count(12), 1u);
    EXPECT_EQ(Leida()->ContactosActuales.at(6).grupos_id.count(12), 1u);
    // The group filter now has a group with members to show.
    EXPECT_TRUE(p->grupos->IsShown());

    ASSERT_TRUE(p->CrearHiloServicioWebContactos(CT_QUITAR_GRUPO_ID, "6", "12"));
    ASSERT_TRUE(Hecho(p));
    // Taking out the last group leaves an empty list, not a null or missing field.
    EXPECT_EQ(DelServicio(6)["grupos"], json::array());
    EXPECT_EQ(p->datos.ContactosActuales.at(6).grupos_id.count(12), 0u);
    EXPECT_EQ(Leida()->ContactosActuales.at(6).grupos_id.count(12), 0u);

    ASSERT_TRUE(p->CrearHiloServicioWebContactos(CT_ELIMINAR_GRUPO, "", "12"));
    ASSERT_TRUE(Hecho(p));
    EXPECT_TRUE(GrupoDelServicio(12).is_null());
    EXPECT_EQ(p->datos.GruposActuales.count(12), 0u);
    EXPECT_EQ(Leida()->GruposActuales.count(12), 0u);
    EXPECT_EQ(Leida()->GruposActuales.count(11), 1u) << "the other group stays";
    EXPECT_EQ(p->ContactosEnLista.size(), 2u);

    // One POST for each of the five actions above: none was repeated and none was sent by another
    // method.
    for (const char* accion : {"insertar_grupo", "actualizar_nombre_grupo", "asignar_grupo_id", "quitar_grupo_id",
                               "eliminar_grupo"}) {
        const json e = Peticiones(accion);
        ASSERT_EQ(e.size(), 1u) << accion;
        EXPECT_TRUE(e[0]["orden"].is_null()) << accion << " " << e[0]["orden"];
        EXPECT_EQ(e[0]["metodo"], "POST") << accion;
    }
}

// A photo uploaded for a contact that had none, then deleted.
TEST_F(PanelAcciones, SubirYBorrarFoto)
{
    TPanelContactos* p = Cargado();
    const std::string foto = FotoParaSubir();
    // Without this the later check of the downloaded file could pass on a picture that was already
    // there.
    ASSERT_TRUE(lee_fichero(rutaFotoContacto(6)).empty());
    ASSERT_TRUE(p->CrearHiloServicioWebContactos(CT_SUBIR_FOTO_ID, "6", wxString::FromUTF8(foto)));
    ASSERT_TRUE(Espera([&] { return !Peticiones("bajar_foto").empty() && Quieto(p); }));
    const json subida = Peticiones("subir_foto");
    ASSERT_EQ(subida.size(), 1u);
    // Compares the start only, since a multipart content type goes on with its boundary.
    EXPECT_EQ(subida[0]["tipo_contenido"].get<std::string>().rfind("multipart/form-data", 0), 0u);
    EXPECT_EQ(DelServicio(6)["foto_md5"], md5_hex(lee_fichero(foto)));
    EXPECT_EQ(std::string(p->datos.ContactosActuales.at(6).foto.utf8_str()), md5_hex(lee_fichero(foto)));
    EXPECT_EQ(lee_fichero(rutaFotoContacto(6)), lee_fichero(foto));
    EXPECT_EQ(p->datos.dameFotoTelefono("600333444"), wxString::FromUTF8(rutaFotoContacto(6)));

    ASSERT_TRUE(p->CrearHiloServicioWebContactos(CT_ELIMINAR_FOTO_ID, "6", ""));
    ASSERT_TRUE(Hecho(p));
    EXPECT_TRUE(DelServicio(6)["foto_md5"].is_null());
    EXPECT_TRUE(p->datos.ContactosActuales.at(6).foto.empty());
    EXPECT_TRUE(lee_fichero(rutaFotoContacto(6)).empty());
    EXPECT_TRUE(p->datos.dameFotoTelefono("600333444").empty());
    EXPECT_TRUE(Leida()->ContactosActuales.at(6).foto.empty());
    EXPECT_FALSE(Leida()->ContactosActuales.at(5).foto.empty()) << "Ana keeps hers";
}

// Emptying the address book empties the cache too: a restart does not bring
// the contacts back.
TEST_F(PanelAcciones, VaciarReescribeLaCache)
{
    TPanelContactos* p = Cargado();
    ASSERT_TRUE(p->CrearHiloServicioWebContactos(CT_VACIAR, "", ""));
    ASSERT_TRUE(Hecho(p));
    ASSERT_EQ(Peticiones("eliminar_todo").size(), 1u);
    // The service keeps emptied contacts in its book and marks them, while the panel and the cache
    // drop them altogether.
    EXPECT_FALSE(DelServicio(5)["eliminado"].is_null());
    EXPECT_FALSE(DelServicio(6)["eliminado"].is_null());
    EXPECT_TRUE(p->datos.ContactosActuales.empty());
    EXPECT_TRUE(p->ContactosEnLista.empty());
    EXPECT_TRUE(lee_fichero(rutaFotoContacto(5)).empty());
    EXPECT_TRUE(Leida()->ContactosActuales.empty()) << Cache(kU);
    // Searches the deciphered text as well, because the parsed map could be empty while the file
    // still held the names.
    EXPECT_EQ(Cache(kU).find("Benito"), std::string::npos);

    // The next start reads the cache and asks for the changes since then.
    delete p;
    p = Panel();
    p->ponerPrincipalPin(kU, wxString::FromUTF8(kPass), 12, "", false);
    // Checked before any wait, so it sees what the cache provided and not the service's answer.
    EXPECT_TRUE(p->ContactosEnLista.empty());
    ASSERT_TRUE(Hecho(p));
    ASSERT_EQ(Peticiones("listar").size(), 1u);
    EXPECT_TRUE(p->ContactosEnLista.empty());
    EXPECT_TRUE(p->datos.ContactosActuales.empty());
    EXPECT_TRUE(Leida()->ContactosActuales.empty());
}

// An edit's cache write runs beside the window: while the write is held,
// the edit shows and a second action goes out and is handled.
std::mutex retencion_m;
// Serves both directions: the writer announces that it is held and the test announces the release.
// The flags and the thread id below are shared with the writing thread under retencion_m.
std::condition_variable retencion_cv;
bool retenida = false, suelta = false;
std::thread::id hilo_escritura;
// Write hook that blocks the calling thread until the test sets suelta. The wait ends by itself
// after 10 seconds, so a test that fails before releasing it does not hang the run. Once suelta is
// set, later writes pass straight through.
bool retiene_escritura(const std::string& temporal)
{
    // The cache's writes only ("contactos_<cuenta>.dat.XXXXXX"), not the lock's.
    if (temporal.find("/contactos_") == std::string::npos)
        return true;
    std::unique_lock<std::mutex> l(retencion_m);
    // Only the first held write records its thread; later ones must not replace the id the test is
    // about to compare.
    if (!retenida)
        hilo_escritura = std::this_thread::get_id();
    retenida = true;
    retencion_cv.notify_all();
    retencion_cv.wait_for(l, std::chrono::seconds(10), [] { return suelta; });
    return true;
}

TEST_F(PanelAcciones, LaCacheSeEscribeMientrasLaVentanaSigue)
{
    TPanelContactos* p = Cargado();
    // Reset before the hook is installed, while no writer is looking at the flags.
    retenida = suelta = false;
    contactos_pon_prueba_escritura(retiene_escritura);
    ASSERT_TRUE(p->CrearHiloServicioWebContactos(CT_ACTUALIZAR, "6", Query("Benito Bis", "", "600333444")));
    const auto esta_retenida = [] {
        std::lock_guard<std::mutex> l(retencion_m);
        return retenida;
    };
    // Both conditions are needed together: the edit is in the list while its write is still
    // blocked.
    ASSERT_TRUE(Espera([&] { return esta_retenida() && EnLista(p, "Benito Bis") == 1; }));
    EXPECT_NE(hilo_escritura, std::this_thread::get_id()) << "written on the window's thread";
    EXPECT_EQ(Cache(kU).find("Benito Bis"), std::string::npos) << "the held write is not on disk yet";
    ASSERT_TRUE(p->CrearHiloServicioWebContactos(CT_ACTUALIZAR, "5", Query("Ana Bis", "", "600111222")));
    // Waits for the actions alone, because the cache write is still held at this point; the full
    // wait with Hecho comes after the release.
    ASSERT_TRUE(Espera([&] { return EnLista(p, "Ana Bis") == 1 && p->AccionesEnCurso() == 0; }));
    {
        std::lock_guard<std::mutex> l(retencion_m);
        suelta = true;
    }
    retencion_cv.notify_all();
    ASSERT_TRUE(Hecho(p));
    contactos_pon_prueba_escritura(nullptr);
    auto cache = Leida();
    // The second edit was made while the first write was held, so finding both names shows that
    // the file caught up with the later change too.
    EXPECT_EQ(cache->ContactosActuales.at(6).nombre, "Benito Bis");
    EXPECT_EQ(cache->ContactosActuales.at(5).nombre, "Ana Bis");
}

// A group's deletion and a sync's merge rewrite the cache beside the window
// too: while the rewrite is held the window has applied the change, and the
// cache ends with it once the rewrite goes on.
TEST_F(PanelAcciones, ElBorradoDeGrupoYLaFusionSeEscribenFueraDeLaVentana)
{
    TPanelContactos* p = Cargado();
    // The cases run in order on the same panel and build on each other: the second one expects
    // group 11 to be gone already. An ASSERT inside a lanza lambda returns from the lambda only,
    // not from the test.
    const struct {
        const char* nombre;
        std::function<void()> lanza;
        std::function<bool()> aplicado;
        std::function<bool(const TDatosContactos&)> en_disco;
    } casos[] = {
        {"borrado de grupo", [&] { ASSERT_TRUE(p->CrearHiloServicioWebContactos(CT_ELIMINAR_GRUPO, "", "11")); },
         [&] { return p->datos.GruposActuales.count(11) == 0 && p->AccionesEnCurso() == 0; },
         [](const TDatosContactos& d) { return d.GruposActuales.count(11) == 0 && d.ContactosActuales.size() == 2; }},
        {"fusion de cambios",
         [&] {
             // Added by another client, so the panel knows nothing of Carmen until it asks for the
             // changes.
             auto r = OtroCliente(p, "Carmen");
             ASSERT_TRUE(r && r->http.Ok());
             ASSERT_TRUE(p->CrearHiloServicioWebContactos(CT_LISTAR_CAMBIOS, "", ""));
         },
         [&] { return EnLista(p, "Carmen") == 1 && p->AccionesEnCurso() == 0; },
         [](const TDatosContactos& d) {
             size_t carmen = 0;
             for (const auto& [id, c] : d.ContactosActuales)
                 carmen += c.nombre == "Carmen";
             // Three contacts are the two seeded ones plus Carmen, and the group deleted in the
             // first case must not come back with the merge.
             return carmen == 1 && d.ContactosActuales.size() == 3 && d.GruposActuales.count(11) == 0;
         }},
    };
    const auto esta_retenida = [] {
        std::lock_guard<std::mutex> l(retencion_m);
        return retenida;
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        retenida = suelta = false;
        contactos_pon_prueba_escritura(retiene_escritura);
        c.lanza();
        ASSERT_TRUE(Espera([&] { return esta_retenida() && c.aplicado(); }));
        EXPECT_NE(hilo_escritura, std::this_thread::get_id()) << "written on the window's thread";
        // The cache can be read during the hold because the pending write goes to a temporary
        // name; the file still has its previous content.
        EXPECT_FALSE(c.en_disco(*Leida())) << "the held write is not on disk yet";
        {
            std::lock_guard<std::mutex> l(retencion_m);
            suelta = true;
        }
        retencion_cv.notify_all();
        ASSERT_TRUE(Hecho(p));
        contactos_pon_prueba_escritura(nullptr);
        EXPECT_TRUE(c.en_disco(*Leida())) << Cache(kU);
    }
    EXPECT_EQ(p->datos.ContactosActuales.size(), 3u);
}

// Hundreds of selected contacts deleted at once, with few descriptors to
// spare: the actions wait their turn, every one ends, the key stays and
// the book is the service's.
TEST_F(PanelAcciones, CientosDeBorradosConPocosDescriptores)
{
    TPanelContactos* p = Panel();
    p->ponerPrincipalPin(kMuchos, "clave2", 12, "", false);
    ASSERT_TRUE(Espera([&] { return p->ContactosEnLista.size() == static_cast<size_t>(kCuantos) && Quieto(p); }, 60000));
    const std::string clave = home.Preferencias() + "contactos.key";
    const std::string llave = lee_fichero(clave);
    ASSERT_EQ(llave.size(), 16u);

    // Set after the initial load, so only the deletions run short of descriptors.
    TLimiteDescriptores limite(48);
    ASSERT_TRUE(limite.Puesto());
    // No events are pumped inside the loop, so all 300 requests pile up before the window handles
    // a completion. That makes the check on AccionesEnCurso right after it meaningful.
    for (int i = 1; i <= kCuantos; i++)
        p->CrearHiloServicioWebContactos(CT_ELIMINAR, wxString::Format("%d", i), "");
    EXPECT_LE(p->AccionesEnCurso(), kAccionesALaVez);
    // Quieto does not look at queued actions, hence the extra condition on AccionesEnCola.
    const bool hecho = Espera([&] { return Quieto(p) && p->AccionesEnCola() == 0; }, 240000);
    // Lifted before the ASSERT, so it is gone even if the test stops there, and the checks below
    // can open files normally.
    limite.Quita();
    ASSERT_TRUE(hecho);

    // The key file must have the same 16 bytes as before: a new key would leave a cache enciphered
    // with the old one unreadable.
    EXPECT_EQ(lee_fichero(clave), llave);
    EXPECT_EQ(Peticiones("eliminar", kMuchos).size(), static_cast<size_t>(kCuantos));
    const json libreta = servicio->Orden("cuenta.lee", {{"usuario", kMuchos}})["cuenta"]["web"]["contactos"];
    size_t vivos = 0;
    for (const json& c : libreta["contactos"])
        vivos += c["eliminado"].is_null();
    EXPECT_EQ(vivos, 0u);
    EXPECT_TRUE(p->datos.ContactosActuales.empty());
    EXPECT_TRUE(p->ContactosEnLista.empty());
    auto d = std::make_unique<TDatosContactos>();
    // Leida is tied to kU, so this account's cache is read directly.
    EXPECT_TRUE(d->XMLToMapBytes(true, Cache(kMuchos)));
    EXPECT_TRUE(d->ContactosActuales.empty()) << Cache(kMuchos).substr(0, 400);
}

// A completion that arrives while another is being handled (a nested event
// loop inside a handler would deliver it) is posted again and applied once.
TEST_F(PanelAcciones, LaQueLlegaOcupadoSeApilaYSeAplicaUnaVez)
{
    // The hook below captures nothing and reaches the panel and the event through these statics.
    // They outlive the test, so they are reset before use and the pointers cleared at the end.
    static TPanelContactos* panel = nullptr;
    static TEventoContactos* llega = nullptr;
    static bool entregada = false, aplicada_dentro = false;

    TPanelContactos* p = Cargado();
    // The insertion of "Carmen" by another worker, its completion kept for
    // the panel as if it were one of its requests.
    std::shared_ptr<TResultadoContactos> r = OtroCliente(p, "Carmen");
    ASSERT_TRUE(r && r->http.Ok());
    TEventoContactos evento(r);

    panel = p;
    llega = &evento;
    entregada = aplicada_dentro = false;
    // The photo a download stores on this thread delivers it.
    contactos_pon_prueba_escritura([](const std::string&) {
        // Delivers once and only on the window's thread, so a cache write on another thread does
        // not trigger it. The flag is set before the call, so a write made during the nested
        // handling cannot deliver the event again.
        if (!entregada && wxIsMainThread()) {
            entregada = true;
            panel->OnThreadCompletion(*llega);
            // Read as soon as the nested call returns: contact 11 must not be there yet, because
            // the outer completion is still being handled.
            aplicada_dentro = panel->datos.ContactosActuales.count(11) > 0;
        }
        return true;
    });
    ASSERT_TRUE(p->CrearHiloServicioWebContactos(CT_BAJAR_FOTO, "5", ""));
    ASSERT_TRUE(Espera([&] { return Quieto(p) && p->datos.ContactosActuales.count(11) > 0; }));
    // Keeps the event loop going after the contact has appeared, so that a second application
    // would have time to show up in the counts below.
    Pump(200);
    contactos_pon_prueba_escritura(nullptr);

    EXPECT_TRUE(entregada);
    EXPECT_FALSE(aplicada_dentro) << "handled inside the other's handling";
    EXPECT_FALSE(lee_fichero(rutaFotoContacto(5)).empty());
    EXPECT_EQ(EnLista(p, "Carmen"), 1u);
    EXPECT_EQ(cuenta_apariciones(Cache(kU), "Carmen"), 1u) << Cache(kU);
    EXPECT_EQ(Leida()->ContactosActuales.count(11), 1u);
    panel = nullptr;
    llega = nullptr;
}

} // namespace
