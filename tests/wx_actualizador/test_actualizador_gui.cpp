// The updater dialog end to end under Xvfb against the local service: the
// signed package downloads with progress, is checked, unpacked and started,
// and the exit function runs; every failure leaves nothing behind.
#include "base/log.h"
#include "base/rutas.h"
#include "tests/support/pantalla_prueba.h"
#include "tests/support/servicio_local_prueba.h"
#include "tests/support/servicio_prueba.h"
#include "tests/wx_actualizador/paquete_prueba.h"
#include "wx_actualizador/actualizador.h"
#include "wx_actualizador/verificacion.h"

#include <sys/stat.h>

#include <wx/app.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include <cstdio>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const char kRutaPaquete[] = "/brisanter2/private/voip_pralix/voip_pralix.zip";
const char kErrorDescarga[] = "Error al descargar el fichero";
const char kErrorDescomprimir[] = "ERROR: No se pudo descomprimir el fichero descargado.";
// The package's reply held until released, for 45 s at most: less than the
// 60 s after which the client cuts a stalled transfer by itself, so that a
// client that waited for the reply would find the hold over.
const nlohmann::json kPaqueteRetenido = {
    {"ruta", kRutaPaquete}, {"tipo", "retraso"}, {"retenida", true}, {"segundos", 45}};

// Every message box shown, answered with OK.
class TCajas : public wxModalDialogHook {
public:
    struct TVista {
        std::string mensaje, titulo;
        long estilo;
    };
    TCajas() { Register(); }
    ~TCajas() override { Unregister(); }
    std::vector<TVista> vistas;

protected:
    int Enter(wxDialog* d) override
    {
        auto* m = dynamic_cast<wxMessageDialog*>(d);
        vistas.push_back({m ? std::string(m->GetMessage().utf8_str()) : "?", std::string(d->GetTitle().utf8_str()),
                          m ? m->GetMessageDialogStyle() : 0});
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}
};

// Counts the updater's events that reach any handler.
class TFiltroEventos : public wxEventFilter {
public:
    TFiltroEventos() { wxEvtHandler::AddFilter(this); }
    ~TFiltroEventos() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent& e) override
    {
        if (e.GetEventType() == wxEVT_COMMAND_ENTER && (e.GetId() == ID_HILO_DESCARGA || e.GetId() == ID_HILO_PROGRESO))
            vistos++;
        return Event_Skip;
    }
    int vistos = 0;
};

class Actualizador : public TServicioDeSuite<TPruebaConHome> {
protected:
    static void SetUpTestSuite() { ArrancaServicio(); }
    static void TearDownTestSuite() { ParaServicio(); }

    void SetUp() override
    {
        ASSERT_TRUE(servicio && servicio->EnMarcha());
        ASSERT_EQ(servicio->Orden("reinicia")["ok"], true);
        servicio_prueba_pon(servicio->Servicio());
        pon_nombre_base_log((home.Home() + "/DEBUG").c_str());
        preferencias = home.Preferencias();
        marca = home.Home() + "/marca";
        zip = Paquete("voip_pralix.zip", marca);
        firma = zip + ".sig";
        if (ClavePrivada().empty()) {
            // No test key: a key of the test's own, which this build does not trust.
            const std::string otra = home.Home() + "/otra.pem";
            ASSERT_EQ(firma_paquete({"genera", otra, home.Home() + "/otra.pub"}), 0);
            ASSERT_EQ(firma_paquete({"firma", otra, zip, kProductoActualizacion, "2.3.0"}), 0);
        } else {
            ASSERT_EQ(firma_paquete({"firma", ClavePrivada(), zip, kProductoActualizacion, "2.3.0"}), 0);
        }
        Sirve(zip, firma);
    }
    void TearDown() override
    {
        dialogo.reset();
        Pump(10);
        pon_nombre_base_log("");
    }

    static std::string ClavePrivada()
    {
        return std::string(clave_actualizacion()).empty() ? std::string() : clave_privada_de_prueba();
    }

    // A package whose last entry is a script that writes its working folder
    // into the marker file; a large entry before it gives the bar steps.
    std::string Paquete(const std::string& nombre, const std::string& marcador)
    {
        const std::string ruta = home.Home() + "/" + nombre;
        const json entradas = {
            {{"nombre", "datos/leeme.txt"}, {"datos", "nueva version"}},
            {{"nombre", "relleno.bin"}, {"azar", 3 << 20}, {"guardado", true}},
            {{"nombre", "instala.sh"},
             {"datos", "#!/bin/sh\npwd > '" + marcador + ".tmp' && mv '" + marcador + ".tmp' '" + marcador + "'\n"},
             {"modo", 0755}},
        };
        EXPECT_TRUE(crea_zip(ruta, entradas));
        return ruta;
    }

    static void Sirve(const std::string& zip, const std::string& sig)
    {
        ASSERT_EQ(servicio->Orden("web.paquete", {{"zip", zip}, {"sig", sig}})["ok"], true);
    }

    static std::string Url()
    {
        return "https://" + servicio->Host("web") + kRutaPaquete + "?t=" + std::to_string(time(nullptr));
    }

    TActualizador* Abre(const std::string& url)
    {
        dialogo.reset(new TActualizador(nullptr, wxString::FromUTF8(url), [this] { salidas++; }));
        return dialogo.get();
    }

    // The folders of the attempts left in the preferences.
    std::vector<std::string> Restos() const
    {
        std::vector<std::string> r;
        const std::string base = preferencias + "actualizacion";
        if (fs::exists(base))
            for (const auto& e : fs::directory_iterator(base))
                r.push_back(e.path().string());
        return r;
    }

    static bool Peticion(const std::string& ruta)
    {
        return !servicio->Orden("web.peticiones", {{"ruta", ruta}})["peticiones"].empty();
    }

    static unsigned Modo(const std::string& ruta)
    {
        struct stat st;
        return lstat(ruta.c_str(), &st) == 0 ? st.st_mode & 07777 : 01000000;
    }

    std::unique_ptr<TActualizador> dialogo;
    std::string preferencias, marca, zip, firma;
    int salidas = 0;
};

TEST_F(Actualizador, DescargaVerificaDescomprimeArrancaYSale)
{
    if (ClavePrivada().empty()) {
        GTEST_SKIP() << "this build trusts no update key (PRALIX_CLAVE_ACTUALIZACION_PRUEBA off): no package can "
                        "be signed for it";
    }
    TCajas cajas;
    std::vector<int> progreso;
    TActualizador* d = Abre(Url());
    d->Bind(
        wxEVT_COMMAND_ENTER,
        [&progreso](wxCommandEvent& e) {
            progreso.push_back(e.GetInt());
            e.Skip();
        },
        ID_HILO_PROGRESO);
    EXPECT_TRUE(wxIsBusy());
    ASSERT_TRUE(espera_hasta([&] { return salidas > 0 || !cajas.vistas.empty(); }, 60000));
    EXPECT_TRUE(cajas.vistas.empty()) << cajas.vistas[0].mensaje;
    EXPECT_EQ(salidas, 1);
    ASSERT_TRUE(espera_hasta([&] { return fs::exists(marca); }, 20000));
    // Started by its absolute path inside the attempt's private folder.
    const std::string carpeta = d->Carpeta();
    EXPECT_EQ(lee_fichero(marca), fs::canonical(carpeta).string() + "\n");
    EXPECT_EQ(fs::path(carpeta).parent_path().string(), preferencias + "actualizacion");
    EXPECT_EQ(Modo(preferencias + "actualizacion"), 0700u);
    EXPECT_EQ(Modo(carpeta), 0700u);
    EXPECT_EQ(Modo(carpeta + "/voip_pralix.zip"), 0600u);
    EXPECT_EQ(Modo(carpeta + "/instala.sh"), 0700u);
    EXPECT_EQ(Modo(carpeta + "/datos"), 0700u);
    EXPECT_EQ(Modo(carpeta + "/datos/leeme.txt"), 0600u);
    EXPECT_EQ(lee_fichero(carpeta + "/datos/leeme.txt"), "nueva version");

    ASSERT_FALSE(progreso.empty());
    for (size_t i = 0; i < progreso.size(); i++) {
        EXPECT_GE(progreso[i], 0);
        EXPECT_LE(progreso[i], 99);
        if (i > 0) {
            EXPECT_GE(progreso[i], progreso[i - 1]);
        }
    }
    // The program ends now; the cursor goes with the dialog.
    dialogo.reset();
    EXPECT_FALSE(wxIsBusy());

    // The folder stays while the program it started runs from it, and goes
    // at the next start of a program that runs from elsewhere.
    const std::string viejo = preferencias + "actualizacion/q1w2e3";
    fs::create_directories(viejo + "/datos");
    home.Escribe(viejo + "/datos/leeme.txt", "de otra vez");
    EXPECT_EQ(actualizador_quita_restos(carpeta + "/instala.sh"), 1);
    EXPECT_EQ(Restos(), std::vector<std::string>{carpeta});
    EXPECT_EQ(actualizador_quita_restos(), 1);
    EXPECT_TRUE(Restos().empty());
    EXPECT_TRUE(fs::is_directory(preferencias + "actualizacion"));
}

// A build that trusts no key says so and downloads nothing: no package
// could pass its check.
TEST_F(Actualizador, SinClaveNoSeInstalaNada)
{
    ASSERT_EQ(servicio->Orden("web.borra_peticiones")["ok"], true);
    actualizador_pon_clave_prueba("");
    TCajas cajas;
    TActualizador* d = Abre(Url());
    const bool vista = espera_hasta([&] { return !cajas.vistas.empty(); }, 60000);
    actualizador_pon_clave_prueba(nullptr);
    ASSERT_TRUE(vista);
    ASSERT_EQ(cajas.vistas.size(), 1u);
    EXPECT_EQ(cajas.vistas[0].mensaje, "Esta versión del programa no instala actualizaciones.");
    EXPECT_EQ(cajas.vistas[0].titulo, "Atención");
    EXPECT_FALSE(cajas.vistas[0].estilo & wxICON_ERROR);
    EXPECT_FALSE(Peticion(kRutaPaquete + std::string(".sig")));
    EXPECT_FALSE(Peticion(kRutaPaquete));
    EXPECT_TRUE(Restos().empty());
    EXPECT_EQ(salidas, 0);
    EXPECT_FALSE(wxIsBusy());
    Pump(200);
    EXPECT_FALSE(d->IsShown());
}

TEST_F(Actualizador, CadaFalloDejaElTelefonoComoEstaba)
{
    const std::string otro = Paquete("otro.zip", home.Home() + "/marca_otra");
    struct {
        const char* caso;
        std::string url;
        std::string zip, sig;
        const char* mensaje;
        const char* titulo;
        bool pide;
    } casos[] = {
        {"sin firma (404)", Url(), zip, home.Home() + "/no_hay.sig", kErrorDescarga, "Error", true},
        {"sin paquete (404)", Url(), home.Home() + "/no_hay.zip", firma, kErrorDescarga, "Error", true},
        {"otro paquete con esta firma", Url(), otro, firma, kErrorDescomprimir, "Atención", true},
        {"http", "http://" + servicio->Host("web") + kRutaPaquete + "?t=1", zip, firma, kErrorDescarga, "Error",
         false},
        {"host malo", std::string("https://mal host") + kRutaPaquete, zip, firma, kErrorDescarga, "Error", false},
        {"sin puerto que escuche", std::string("https://127.0.0.1:1") + kRutaPaquete, zip, firma, kErrorDescarga,
         "Error", false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        Sirve(c.zip, c.sig);
        ASSERT_EQ(servicio->Orden("web.borra_peticiones")["ok"], true);
        TCajas cajas;
        TActualizador* d = Abre(c.url);
        ASSERT_TRUE(espera_hasta([&] { return !cajas.vistas.empty(); }, 60000));
        ASSERT_EQ(cajas.vistas.size(), 1u);
        EXPECT_EQ(cajas.vistas[0].mensaje, c.mensaje);
        EXPECT_EQ(cajas.vistas[0].titulo, c.titulo);
        EXPECT_TRUE(cajas.vistas[0].estilo & wxICON_ERROR);
        EXPECT_FALSE(wxIsBusy());
        EXPECT_FALSE(d->IsShown());
        // Nor does it come back when the toolkit maps it late.
        Pump(200);
        EXPECT_FALSE(d->IsShown());
        EXPECT_TRUE(Restos().empty());
        EXPECT_EQ(salidas, 0);
        EXPECT_EQ(Peticion(kRutaPaquete + std::string(".sig")), c.pide);
        dialogo.reset();
    }
    EXPECT_FALSE(fs::exists(marca));
    EXPECT_FALSE(fs::exists(home.Home() + "/marca_otra"));
}

TEST_F(Actualizador, CerrarDuranteLaDescargaNoDejaNadaNiRecibeEventos)
{
    ASSERT_EQ(servicio->Orden("web.fallo", kPaqueteRetenido)["ok"], true);
    TActualizador* d = Abre(Url());
    ASSERT_TRUE(espera_hasta([] { return servicio->Retenidas() == 1; }, 20000));
    muestra(d);

    // The dialog while the package is on its way.
    const wxImage imagen = captura(d);
    ASSERT_TRUE(imagen.IsOk());
    fs::create_directories(PRALIX_ARTEFACTOS);
    imagen.SaveFile(PRALIX_ARTEFACTOS "actualizador.png", wxBITMAP_TYPE_PNG);
    EXPECT_GT(colores(imagen), 1u);
    EXPECT_TRUE(wxIsBusy());
    EXPECT_EQ(Restos().size(), 1u);

    // The worker is told to stop and joined: the held reply is not waited
    // for, so the dialog is gone while the service still holds it.
    TFiltroEventos filtro;
    dialogo.reset();
    EXPECT_EQ(servicio->Retenidas(), 1u) << "the dialog waited for the package's reply";
    EXPECT_TRUE(servicio->Suelta());
    Pump(1500);
    EXPECT_EQ(filtro.vistos, 0);
    EXPECT_FALSE(wxIsBusy());
    EXPECT_TRUE(Restos().empty());
    EXPECT_EQ(salidas, 0);
}

TEST_F(Actualizador, CerrarLaVentanaAbandonaLaActualizacionSinMensaje)
{
    ASSERT_EQ(servicio->Orden("web.fallo", kPaqueteRetenido)["ok"], true);
    TCajas cajas;
    TActualizador* d = Abre(Url());
    ASSERT_TRUE(espera_hasta([] { return servicio->Retenidas() == 1; }, 20000));
    d->Close();
    ASSERT_TRUE(espera_hasta([&] { return Restos().empty() && !wxIsBusy(); }, 60000));
    EXPECT_EQ(servicio->Retenidas(), 1u) << "the attempt waited for the package's reply";
    EXPECT_TRUE(servicio->Suelta());
    EXPECT_FALSE(d->IsShown());
    EXPECT_TRUE(cajas.vistas.empty());
    EXPECT_EQ(salidas, 0);
}

TEST_F(Actualizador, CambiarElPaquetePorSuNombreTrasLaDescargaNoCambiaNada)
{
    if (ClavePrivada().empty())
        GTEST_SKIP() << "this build trusts no test key";
    const std::string marca_mala = home.Home() + "/marca_mala";
    const std::string malo = Paquete("malo.zip", marca_mala);
    TCajas cajas;
    TActualizador* d = Abre(Url());
    bool cambiado = false;
    // Runs before the dialog's own handler: between the download and the check.
    d->Bind(
        wxEVT_COMMAND_ENTER,
        [&](wxCommandEvent& e) {
            const std::string nombre = d->Carpeta() + "/voip_pralix.zip";
            cambiado = salidas == 0 && fs::exists(nombre) && rename(malo.c_str(), nombre.c_str()) == 0;
            e.Skip();
        },
        ID_HILO_DESCARGA);
    ASSERT_TRUE(espera_hasta([&] { return salidas > 0 || !cajas.vistas.empty(); }, 60000));
    ASSERT_TRUE(cambiado);
    EXPECT_TRUE(cajas.vistas.empty());
    EXPECT_EQ(salidas, 1);
    ASSERT_TRUE(espera_hasta([&] { return fs::exists(marca); }, 20000));
    EXPECT_FALSE(fs::exists(marca_mala));
    EXPECT_EQ(lee_fichero(d->Carpeta() + "/instala.sh").find("marca_mala"), std::string::npos);
}

} // namespace
