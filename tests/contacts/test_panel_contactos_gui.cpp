// The contacts panel against the local service under Xvfb: loading at
// sign-in, the lock between two instances, switching accounts, the photo
// queue and destruction with requests in flight.
#include "base/log.h"
#include "base/rutas.h"
#include "tests/contacts/panel_contactos_prueba.h"
#include "tests/support/pantalla_prueba.h"
#include "tests/support/reloj_prueba.h"

#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/stattext.h>

#include <filesystem>
#include <regex>
#include <set>

namespace {

using nlohmann::json;

const char* const kA = "955300001";
const char* const kB = "955300002";

json cuentas()
{
    json c = json::parse(R"({
      "955300001": {"password": "claveA", "grupos": [{"gid": 11, "gnombre": "Familia"}],
                    "contactos": [{"id": 5, "nombre": "Ana", "telefonos": [["600111222", "Móvil Principal"]],
                                   "grupos": [11], "foto": true},
                                  {"id": 6, "nombre": "Benito", "telefonos": [["600333444", "Tlf. Casa"]]}]},
      "955300002": {"password": "claveB", "contactos": [{"id": 7, "nombre": "Berta"}]}
    })");
    // Many contacts with a photo, for the download queue.
    json muchos = json::array();
    for (int i = 0; i < 200; i++)
        muchos.push_back({{"id", 100 + i}, {"nombre", "Foto " + std::to_string(i)}, {"foto", true}});
    c["955300003"] = {{"password", "claveC"}, {"contactos", muchos}};
    return c;
}

class PanelContactos : public TPruebaPanelContactos {
protected:
    static void SetUpTestSuite() { ArrancaServicio(cuentas()); }
    static void TearDownTestSuite() { ParaServicio(); }
};

// Saves what the panel shows; true when it shows more than one colour.
bool Guarda(wxWindow* w, const char* nombre)
{
    const wxImage imagen = captura(w);
    wxFileName::Mkdir(PRALIX_ARTEFACTOS, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    imagen.SaveFile(wxString(PRALIX_ARTEFACTOS) + nombre + ".png", wxBITMAP_TYPE_PNG);
    return imagen.IsOk() && colores(imagen) > 1;
}

TEST_F(PanelContactos, SinCuentaNoPideNada)
{
    TPanelContactos* p = Panel();
    Pump(200);
    EXPECT_FALSE(p->timerSincronizacion->IsRunning());
    EXPECT_FALSE(p->timerLock->IsRunning());
    EXPECT_FALSE(p->CrearHiloServicioWebContactos(CT_VACIAR, "", ""));
    EXPECT_EQ(p->HilosEnMarcha(), 0u);
    EXPECT_FALSE(wxIsBusy());
    EXPECT_EQ(servicio->Orden("web.peticiones")["total"], 0);
}

// The origin every request of the panel carries is in the log, as given.
TEST_F(PanelContactos, ElOrigenQuedaEnElLog)
{
    pon_nombre_base_log((home.Home() + "/DEBUG").c_str());
    Panel();
    pon_nombre_base_log("");
    std::string log = lee_logs_diarios(home.Home());
    EXPECT_TRUE(std::regex_search(log, std::regex("TPanelContactos::ponerOrigen:[0-9]+ \\(mac=00:11:22:33:44:55, "
                                                  "from=voip_pralix_desktop, version=2\\.2\\.0\\)\n")))
        << log;
}

TEST_F(PanelContactos, AlDarLaCuentaCargaLaListaYLuegoLaCache)
{
    TPanelContactos* p = Panel();
    p->ponerPrincipalPin(kA, "claveA", 12, "", false);
    EXPECT_TRUE(p->timerLock->IsRunning()) << "the lock is refreshed from the start";
    EXPECT_EQ(p->noHayContactos->GetLabel(), "Cargando contactos...");
    EXPECT_TRUE(Guarda(p, "cargando"));
    ASSERT_TRUE(Espera([&] { return p->ContactosEnLista.size() == 2 && p->HilosEnMarcha() == 0; }));
    EXPECT_TRUE(p->timerSincronizacion->IsRunning());
    EXPECT_EQ(p->timerSincronizacion->GetInterval(), kPeriodoSincronizacion);
    EXPECT_NE(Cache(kA).find("Benito"), std::string::npos);
    EXPECT_EQ(p->ContactosEnLista[0].nombre, "Ana");
    // The photo of Ana was fetched once and placed for the list.
    ASSERT_TRUE(Espera([] { return !lee_fichero(rutaFotoContacto(5)).empty(); }));
    EXPECT_EQ(Peticiones("bajar_foto").size(), 1u);
    EXPECT_FALSE(wxIsBusy());
    EXPECT_TRUE(Guarda(p, "panel"));
    delete p;

    // Next start: the cache is shown at once and changes are asked for.
    servicio->Orden("web.borra_peticiones");
    p = Panel();
    p->ponerPrincipalPin(kA, "claveA", 12, "", false);
    EXPECT_EQ(p->ContactosEnLista.size(), 2u);
    ASSERT_TRUE(Espera([&] { return p->HilosEnMarcha() == 0; }));
    const json cambios = Peticiones("listar");
    ASSERT_EQ(cambios.size(), 1u);
    EXPECT_TRUE(cambios[0]["orden"].is_null()) << cambios[0]["orden"];
    EXPECT_NE(cambios[0]["consulta"].get<std::string>().find("actualizado="), std::string::npos);
}

TEST_F(PanelContactos, UnaListaQueFallaNoBorraLaCache)
{
    TPanelContactos* p = Panel();
    p->ponerPrincipalPin(kA, "claveA", 12, "", false);
    ASSERT_TRUE(Espera([&] { return p->ContactosEnLista.size() == 2 && p->HilosEnMarcha() == 0; }));
    const std::string antes = Cache(kA);
    for (const char* tipo : {"vacio", "no_xml", "500"}) {
        servicio->Orden("web.fallo", {{"ruta", "apicontactos2"}, {"accion", "listar"}, {"tipo", tipo}});
        ASSERT_TRUE(p->CrearHiloServicioWebContactos(CT_LISTAR, "", ""));
        ASSERT_TRUE(Espera([&] { return p->HilosEnMarcha() == 0; }));
        EXPECT_EQ(Cache(kA), antes) << tipo;
        EXPECT_EQ(p->ContactosEnLista.size(), 2u) << tipo;
    }
}

TEST_F(PanelContactos, SinPermisosLoDiceYParaLaSincronizacion)
{
    TPanelContactos* p = Panel();
    servicio->Orden("web.fallo", {{"ruta", "apicontactos2"}, {"tipo", "sin_permisos"}});
    p->ponerPrincipalPin(kA, "claveA", 12, "", false);
    ASSERT_TRUE(Espera([&] { return p->HilosEnMarcha() == 0; }));
    EXPECT_FALSE(p->timerSincronizacion->IsRunning());
    EXPECT_EQ(p->noHayContactos->GetLabel(), "No tiene permisos para ver los contactos.");
    EXPECT_TRUE(Guarda(p, "sin_permisos"));
}

// A panel never shown: the sign-in's sync fills the store, writes the cache
// and fetches the pictures without any control; the first opening then shows
// what the store reached (held listing, refused permission, synced rows).
TEST_F(PanelContactos, SinVistaSincronizaYAlAbrirseMuestraLoQueHay)
{
    const struct {
        const char* caso;
        json fallo;
        const char* texto; // the notice, when the list is not shown
    } casos[] = {
        {"lista retenida",
         {{"ruta", "apicontactos2"}, {"accion", "listar"}, {"tipo", "retraso"}, {"retenida", true}, {"segundos", 60}},
         "Cargando contactos..."},
        {"sin permisos", {{"ruta", "apicontactos2"}, {"tipo", "sin_permisos"}},
         "No tiene permisos para ver los contactos."},
        {"sincronizado", nullptr, nullptr},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        ASSERT_EQ(servicio->Orden("reinicia")["ok"], true);
        std::filesystem::remove(rutaCacheContactos(kA));
        std::filesystem::remove(rutaFotoContacto(5));
        if (!c.fallo.is_null())
            servicio->Orden("web.fallo", c.fallo);
        TPanelContactos* p = Panel(false);
        p->ponerPrincipalPin(kA, "claveA", 12, "", false);
        if (c.fallo.contains("retenida"))
            ASSERT_TRUE(Espera([] { return servicio->Orden("web.retenidas")["retenidas"].size() == 1; }));
        else
            ASSERT_TRUE(Espera([&] { return p->HilosEnMarcha() == 0 && p->FotosEnCola() == 0; }));
        EXPECT_FALSE(p->hayVista());
        EXPECT_EQ(p->formulario, nullptr);
        if (!c.texto) {
            EXPECT_NE(Cache(kA).find("Benito"), std::string::npos);
            EXPECT_EQ(p->datos.dameNombreTelefono("600333444"), "Benito ");
            EXPECT_FALSE(lee_fichero(rutaFotoContacto(5)).empty()) << "Ana's picture fetched";
            EXPECT_EQ(p->dameImagenes()->GetImageCount(), 2);
            EXPECT_TRUE(p->timerSincronizacion->IsRunning());
        }

        p->crearVista();
        ASSERT_TRUE(p->hayVista());
        if (c.texto) {
            EXPECT_FALSE(p->listaContactos->IsShown());
            EXPECT_TRUE(p->noHayContactos->IsShown());
            EXPECT_EQ(p->noHayContactos->GetLabel(), wxString::FromUTF8(c.texto));
        } else {
            EXPECT_TRUE(p->listaContactos->IsShown());
            ASSERT_EQ(p->listaContactos->GetItemCount(), 2);
            EXPECT_EQ(p->listaContactos->GetItemText(0), "Ana ");
            EXPECT_EQ(p->dameLista()->GetImageList(wxIMAGE_LIST_SMALL), p->dameImagenes());
            EXPECT_TRUE(p->grupos->IsShown()) << "Familia has a member";
            EXPECT_EQ(p->nuevoContacto->IsEnabled(), p->Editable());
            EXPECT_TRUE(Guarda(p, "abierto_tras_sincronizar"));
        }
        p->crearVista();
        EXPECT_EQ(p->listaContactos->GetColumnCount(), 1) << "built once";
        servicio->Orden("web.suelta");
        delete p;
    }
}

// A reply for the old account never reaches the new one.
TEST_F(PanelContactos, CambiarDeCuentaDescartaLasRespuestasViejas)
{
    servicio->Orden("web.fallo",
                    {{"ruta", "apicontactos2"}, {"usuario", kA}, {"tipo", "retraso"}, {"segundos", 2}});
    TPanelContactos* p = Panel();
    p->ponerPrincipalPin(kA, "claveA", 12, "", false);
    // A's listing is on its way, held by the service for 2 s (which logs it
    // only as it answers): the switch comes before the reply.
    ASSERT_EQ(p->HilosEnMarcha(), 1u);
    p->ponerPrincipalPin(kB, "claveB", 12, "", false);
    ASSERT_TRUE(Espera([&] { return p->HilosEnMarcha() == 0; }, 30000));
    EXPECT_EQ(Peticiones("listar", kA).size(), 1u) << "A's reply came, and was dropped";
    EXPECT_EQ(p->Principal(), kB);
    ASSERT_EQ(p->ContactosEnLista.size(), 1u);
    EXPECT_EQ(p->ContactosEnLista[0].nombre, "Berta");
    EXPECT_EQ(Cache(kB).find("Ana"), std::string::npos);
    EXPECT_TRUE(lee_fichero(rutaCacheContactos(kA)).empty()) << "A's reply was dropped, not stored";
    for (const auto& f : std::filesystem::directory_iterator(std::string(GetContactosPath().utf8_str())))
        EXPECT_NE(f.path().filename().string().rfind("respuesta_", 0), 0u) << f.path();
}

// The same account given again (a new sign-in) while its first listing is
// still out: that listing goes on and no second one is sent.
TEST_F(PanelContactos, LaMismaCuentaConLaListaEnCaminoNoLaPideOtraVez)
{
    servicio->Orden("web.fallo", {{"ruta", "apicontactos2"},
                                  {"accion", "listar"},
                                  {"usuario", kA},
                                  {"tipo", "retraso"},
                                  {"retenida", true},
                                  {"segundos", 60}});
    TPanelContactos* p = Panel();
    p->ponerPrincipalPin(kA, "claveA", 12, "", false);
    ASSERT_TRUE(Espera([] { return servicio->Orden("web.retenidas")["retenidas"].size() == 1; }));
    p->ponerPrincipalPin(kA, "claveA", 12, "", false);
    EXPECT_EQ(p->HilosEnMarcha(), 1u);
    EXPECT_EQ(p->noHayContactos->GetLabel(), "Cargando contactos...");
    servicio->Orden("web.suelta");
    ASSERT_TRUE(Espera([&] { return p->ContactosEnLista.size() == 2 && p->HilosEnMarcha() == 0; }));
    EXPECT_EQ(Peticiones("listar", kA).size(), 1u);
    EXPECT_NE(Cache(kA).find("Benito"), std::string::npos);
}

TEST_F(PanelContactos, LaColaDeFotosPideCadaUnaUnaVezYNuncaMasDeCuatro)
{
    servicio->Orden("web.fallo",
                    {{"ruta", "apicontactos2"}, {"accion", "bajar_foto"}, {"tipo", "retraso"}, {"segundos", 0.05},
                     {"n", 1000}});
    TPanelContactos* p = Panel();
    p->ponerPrincipalPin("955300003", "claveC", 12, "", false);
    ASSERT_TRUE(Espera([&] { return p->ContactosEnLista.size() == 200; }));
    EXPECT_LE(p->FotosEnCurso(), kFotosALaVez);
    // Asking again for the queued or running ones changes nothing; only a
    // photo already placed (none is handled during this loop) is asked again.
    size_t hechas = 0;
    for (int i = 0; i < 200; i++) {
        hechas += !lee_fichero(rutaFotoContacto(100 + i)).empty();
        p->CrearHiloServicioWebContactos(CT_BAJAR_FOTO, wxString::Format("%d", 100 + i), "");
    }
    ASSERT_TRUE(Espera([&] { return p->HilosEnMarcha() == 0 && p->FotosEnCola() == 0; }, 120000));
    const json fotos = Peticiones("bajar_foto");
    EXPECT_EQ(fotos.size(), 200u + hechas);
    std::set<std::string> ids;
    for (const json& e : fotos) {
        EXPECT_LE(e["en_curso"].get<int>(), 4);
        ids.insert(e["consulta"].get<std::string>());
    }
    for (int i = 0; i < 200; i += 37)
        EXPECT_FALSE(lee_fichero(rutaFotoContacto(100 + i)).empty()) << i;
}

// Downloads of the old account still running at a switch keep their slots
// until they end, and give them back then: the new account's photos are
// fetched, and never more than four at once against the service.
TEST_F(PanelContactos, LasFotosDeLaCuentaViejaDevuelvenSuHuecoAlTerminar)
{
    servicio->Orden("web.fallo", {{"ruta", "apicontactos2"},
                                  {"accion", "bajar_foto"},
                                  {"usuario", "955300003"},
                                  {"tipo", "retraso"},
                                  {"retenida", true},
                                  {"segundos", 60},
                                  {"n", 1000}});
    TPanelContactos* p = Panel();
    p->ponerPrincipalPin("955300003", "claveC", 12, "", false);
    const auto retenidas = [] { return servicio->Orden("web.retenidas")["retenidas"].size(); };
    ASSERT_TRUE(Espera([&] { return retenidas() == kFotosALaVez; }));
    // Away, back and away again while the four are held: every switch finds
    // them still running.
    const std::pair<const char*, const char*> vueltas[] = {{kB, "claveB"}, {"955300003", "claveC"}, {kA, "claveA"}};
    for (const auto& [cuenta, clave] : vueltas) {
        p->ponerPrincipalPin(cuenta, clave, 12, "", false);
        ASSERT_TRUE(Espera([&] { return p->HilosEnMarcha() == kFotosALaVez; })) << cuenta;
    }
    ASSERT_TRUE(Espera([&] { return p->ContactosEnLista.size() == 2; }));
    EXPECT_EQ(p->FotosEnCola(), 1u) << "Ana's photo waits for a free slot";
    servicio->Orden("web.suelta");
    ASSERT_TRUE(Espera([] { return !lee_fichero(rutaFotoContacto(5)).empty(); }));
    ASSERT_TRUE(Espera([&] { return p->HilosEnMarcha() == 0; }));
    EXPECT_EQ(p->FotosEnCurso(), 0u);
    EXPECT_EQ(Peticiones("bajar_foto", kA).size(), 1u);
    for (const json& e : Peticiones("bajar_foto"))
        EXPECT_LE(e["en_curso"].get<int>(), 4) << e["consulta"];
    // The old account's pictures were dropped with their replies.
    EXPECT_TRUE(lee_fichero(rutaFotoContacto(100)).empty());
}

TEST_F(PanelContactos, UnaFotoQueEsUnaPaginaNoSeGuardaYSeVuelveAPedir)
{
    servicio->Orden("web.fallo", {{"ruta", "apicontactos2"}, {"accion", "bajar_foto"}, {"tipo", "foto_html"}});
    TPanelContactos* p = Panel();
    p->ponerPrincipalPin(kA, "claveA", 12, "", false);
    ASSERT_TRUE(Espera([&] { return p->ContactosEnLista.size() == 2 && p->HilosEnMarcha() == 0; }));
    EXPECT_TRUE(lee_fichero(rutaFotoContacto(5)).empty());
    ASSERT_TRUE(p->CrearHiloServicioWebContactos(CT_LISTAR, "", ""));
    ASSERT_TRUE(Espera([&] { return Peticiones("bajar_foto").size() == 2 && p->HilosEnMarcha() == 0; }));
    EXPECT_FALSE(lee_fichero(rutaFotoContacto(5)).empty());
}

// Two instances' panels on one folder: only one ever holds the lock, the
// other reads the cache and never writes it, and takes over once the
// holder has stopped refreshing for more than 120 s.
TEST_F(PanelContactos, DosInstanciasYUnSoloDuenoDelLock)
{
    TRelojPrueba reloj(static_cast<int64_t>(time(nullptr)) * 1000);
    TPanelContactos* uno = Panel();
    uno->ponerPrincipalPin(kA, "claveA", 12, "", false);
    ASSERT_TRUE(Espera([&] { return uno->ContactosEnLista.size() == 2 && uno->HilosEnMarcha() == 0; }));
    ASSERT_FALSE(uno->datos.bloqueado);
    TPanelContactos* dos = Panel();
    dos->ponerPrincipalPin(kA, "claveA", 12, "", false);
    EXPECT_TRUE(dos->datos.bloqueado);
    EXPECT_EQ(dos->ContactosEnLista.size(), 2u) << "it reads the holder's cache";
    ASSERT_TRUE(Espera([&] { return dos->HilosEnMarcha() == 0; }));
    const std::string cache = lee_fichero(rutaCacheContactos(kA));
    for (int i = 0; i < 4; i++) {
        reloj.Avanza(60000);
        wxTimerEvent e1(*uno->timerLock), e2(*dos->timerLock);
        uno->OnTimerLock(e1);
        dos->OnTimerLock(e2);
        EXPECT_FALSE(uno->datos.bloqueado);
        EXPECT_TRUE(dos->datos.bloqueado);
    }
    dos->pedirCambios();
    ASSERT_TRUE(Espera([&] { return dos->HilosEnMarcha() == 0; }));
    EXPECT_EQ(lee_fichero(rutaCacheContactos(kA)), cache) << "the other never writes the cache";

    // The holder stops refreshing (as a process that died would), and the
    // cache is gone: the other takes over and asks for the whole list.
    uno->timerLock->Stop();
    ASSERT_EQ(std::remove(rutaCacheContactos(kA).c_str()), 0);
    servicio->Orden("web.borra_peticiones");
    reloj.Avanza(121000);
    wxTimerEvent e(*dos->timerLock);
    dos->OnTimerLock(e);
    EXPECT_FALSE(dos->datos.bloqueado);
    ASSERT_TRUE(Espera([&] { return dos->HilosEnMarcha() == 0 && !Peticiones("listar").empty(); }));
    EXPECT_NE(Cache(kA).find("Benito"), std::string::npos);
    // The old holder's panel goes without deleting the lock it lost.
    delete uno;
    EXPECT_FALSE(lee_fichero(rutaLockContactos(kA)).empty());
}

// Destruction with requests held by the service: the panel goes without
// waiting for their replies (all still held when it is gone), and nothing
// arrives afterwards (ASan watches).
TEST_F(PanelContactos, DestruirConPeticionesEnVuelo)
{
    TPanelContactos* p = Panel();
    p->ponerPrincipalPin(kA, "claveA", 12, "", false);
    ASSERT_TRUE(Espera([&] { return p->ContactosEnLista.size() == 2 && p->HilosEnMarcha() == 0; }));
    servicio->Orden("web.fallo", {{"ruta", "apicontactos2"}, {"tipo", "retraso"}, {"retenida", true}, {"n", 5}});
    ASSERT_TRUE(p->CrearHiloServicioWebContactos(CT_LISTAR, "", ""));
    ASSERT_TRUE(p->CrearHiloServicioWebContactos(CT_BAJAR_FOTO, "5", ""));
    ASSERT_TRUE(p->CrearHiloServicioWebContactos(CT_BAJAR_FOTO, "6", ""));
    ASSERT_EQ(p->HilosEnMarcha(), 3u);
    const auto retenidas = [&] { return servicio->Orden("web.retenidas")["retenidas"].size(); };
    ASSERT_TRUE(Espera([&] { return retenidas() == 3; }));
    delete p;
    EXPECT_EQ(retenidas(), 3u);
    servicio->Orden("web.suelta");
    ASSERT_TRUE(Espera([&] { return retenidas() == 0; }));
    EXPECT_FALSE(wxIsBusy());
    Pump(300);
    // The lock is released with the panel.
    EXPECT_TRUE(lee_fichero(rutaLockContactos(kA)).empty());
}

} // namespace
