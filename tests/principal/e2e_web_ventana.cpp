// The main window's web data against the local service: history, voicemail,
// display name and extensions fetched by the window's own fetchers, read into
// its pages, paged, listened to and deleted; failures, F5, the local call at
// hang-up and closing with requests held.
#include "base/reloj.h"
#include "base/rutas.h"
#include "layouts/listas_web.h"
#include "principal/dialogos.h"
#include "principal/escritorio.h"
#include "principal/lineas.h"
#include "tests/principal/respuestas_web_prueba.h"
#include "tests/principal/ventana_prueba.h"
#include "tests/support/ca_prueba.h"
#include "tests/support/md5_prueba.h"
#include "tests/support/pantalla_prueba.h"
#include "tests/support/reloj_prueba.h"
#include "tests/support/servicio_local_prueba.h"
#include "tests/support/servicio_prueba.h"
#include "webservices/buzon.h"
#include "webservices/web_comun.h"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <wx/html/htmlwin.h>
#include <wx/hyperlink.h>
#include <wx/generic/msgdlgg.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

const char* const kAna = "600111111";
const char* const kAnaClave = "a&b+c"; // a password that needs encoding
const char* const kBeto = "600222222";
const char* const kBetoClave = "beto2";
const int64_t kAhora = 1717243200; // 1 June 2024 12:00 UTC
const char* const kNombreMalo = "<a href=\"eliminar?fichero=x\">";

json mensaje(const std::string& fichero, bool escuchado, int bytes = 2048, const char* nombre = "Carla")
{
    return {{"fecha", "01/06/2024"}, {"hora", "10:20:30"}, {"duracion", "00:00:42"}, {"bytes", bytes},
            {"llamante", "600999001"}, {"nombre_llamante", nombre}, {"llamado", kAna},
            {"fichero", fichero},      {"escuchado", escuchado}};
}

// Ana: 32 messages (three pages of 15), two unheard; Beto: one, unheard.
json cuentas()
{
    json buzon = json::array({mensaje("m1&x\".mp3", false, 2048, kNombreMalo), mensaje("m2.mp3", false),
                              mensaje("corto.mp3", true, 100)});
    for (int i = 3; i < 32; i++)
        buzon.push_back(mensaje("v" + std::to_string(i) + ".mp3", true));
    return {
        {kAna,
         {{"password", kAnaClave},
          {"nombre", "Ana García"},
          {"historial_timestamp", 1717000000},
          {"permite_identificador", 1},
          {"historial",
           {{{"fecha", "31/05/2024"}, {"hora", "09:00:00"}, {"duracion", "00:01:05"}, {"tipo", "entrante"},
             {"llamante", "600999001"}, {"nombre_llamante", "Carla"}, {"referencia", "51234"},
             {"_instante", kAhora - 86400}},
            {{"fecha", "01/06/2024"}, {"hora", "08:00:00"}, {"duracion", "00:00:00"}, {"llamante", "600999002"},
             {"_instante", kAhora - 4 * 3600}},
            {{"fecha", "01/05/2024"}, {"hora", "09:00:00"}, {"duracion", "00:00:10"}, {"llamante", "600999003"},
             {"_instante", kAhora - 31 * 86400}}}},
          {"buzon", buzon},
          {"extensiones",
           {{{"numero", "101"}, {"etiqueta", "Recepción"}}, {{"numero", "102"}, {"etiqueta", "Ventas"}}}}}},
        {kBeto, {{"password", kBetoClave}, {"nombre", "   "}, {"buzon", {mensaje("b1.mp3", false, 3000)}}}},
    };
}

// The opener of downloaded messages, noting what it was handed as it was.
class TNavegadorGraba final : public INavegador {
public:
    struct TAbierto {
        std::string ruta, md5;
        unsigned modo = 0;
    };
    std::vector<TAbierto> abiertos;
    bool puede = true;
    // When set, the file goes on to it (the desktop's own opener).
    std::unique_ptr<INavegador> real;

    bool Abrir(const std::string& d, std::function<void()> si_falla) override
    {
        TAbierto a{d, md5_hex(lee_fichero(d)), 0};
        struct stat st;
        if (lstat(d.c_str(), &st) == 0)
            a.modo = st.st_mode & 0777;
        abiertos.push_back(a);
        if (real)
            return real->Abrir(d, std::move(si_falla));
        return puede;
    }
};

// The main window's message box, closed at once with id; visto, when given,
// is set once it has shown.
class Caja : public wxExpectModalBase<wxGenericMessageDialog, Caja> {
public:
    explicit Caja(int id, bool* visto = nullptr) : id(id), visto(visto) {}

protected:
    int OnInvoked(wxGenericMessageDialog*) const override
    {
        if (visto)
            *visto = true;
        return id;
    }

private:
    int id;
    bool* visto;
};

class WebVentana : public TServicioDeSuite<TPruebaVentana> {
protected:
    static void SetUpTestSuite() { ArrancaServicio(cuentas()); }
    static void TearDownTestSuite() { ParaServicio(); }
    void SetUp() override
    {
        TPruebaVentana::SetUp();
        ASSERT_TRUE(servicio && servicio->EnMarcha());
        ASSERT_EQ(servicio->Orden("reinicia")["ok"], true);
        ASSERT_EQ(servicio->Orden("web.quita_fallos")["ok"], true);
        ASSERT_EQ(servicio->Orden("web.borra_peticiones")["ok"], true);
        rutas_olvida();
        // Not the service's version listener: its default reply offers an update.
        TServicio s = servicio->Servicio();
        s.servidor_version = kServicioVersionCerrado;
        servicio_prueba_pon(s);
        web_pon_limites(10, 60, 30);
        buzon_olvida_descarga();
        AvisoVisto();
    }
    void TearDown() override
    {
        TPruebaVentana::TearDown();
        web_pon_limites(10, 60, 30);
        buzon_olvida_descarga();
        servicio_prueba_pon(servicio_por_defecto());
    }

    // The window with the recording opener; accounts 1 (Ana) and 2 (Beto)
    // signed in as the sign-in leaves them, every line Ana's.
    TPrincipal* Ventana()
    {
        auto m = std::make_unique<TMotorGuion>();
        motor = m.get();
        auto b = std::make_unique<TNavegadorGraba>();
        navegador = b.get();
        SIN_DIALOGOS({
            principal = new TPrincipal(nullptr, std::move(m), std::move(b));
            EXPECT_TRUE(espera_arranque(principal));
            Pump(200);
        });
        Cuenta(1, kAna, kAnaClave);
        Cuenta(2, kBeto, kBetoClave);
        for (int k = 1; k <= NUM_LINEAS; k++)
            linea_a_usuario[k] = 1;
        principal->HabilitarPaginas();
        return principal;
    }
    static void Cuenta(int n, const char* usuario, const char* clave)
    {
        CopiarCampo(usuario_voip[n], usuario);
        CopiarCampo(password_voip[n], clave);
        CopiarCampo(usuario_registrado[n], usuario);
    }
    bool Leyendo() const
    {
        const TEstadoWeb& w = principal->web;
        for (int n = 1; n <= 3; n++)
            if (w.historial.leyendo[n] || w.buzones.leyendo[n] || w.nombre_voip.leyendo[n] ||
                w.extensiones.leyendo[n] || w.acciones_buzon.leyendo[n])
                return true;
        return false;
    }
    void EsperaLecturas()
    {
        ASSERT_TRUE(espera_hasta([this] { return !Leyendo(); }, 30000));
        Pump(50);
    }
    void LeeTodo(int n)
    {
        principal->LeerNombreVoip(n);
        principal->LeerBuzones(n, usuario_voip[n], password_voip[n]);
        principal->LeerHistorial(n, usuario_voip[n], password_voip[n]);
        principal->LeerExtensiones(n, usuario_voip[n], password_voip[n]);
        EsperaLecturas();
    }

    static std::vector<json> Peticiones(const char* api, const char* accion = nullptr)
    {
        const json respuesta = servicio->Orden("web.peticiones", {{"ruta", api}});
        std::vector<json> r;
        for (const json& e : respuesta["peticiones"])
            if (!accion || Campo(e, "accion") == accion)
                r.push_back(e);
        return r;
    }
    static std::string Campo(const json& peticion, const char* clave)
    {
        for (const json& c : peticion["campos"])
            if (c[0] == clave)
                return c[1];
        return "<falta>";
    }
    static json Buzon(const char* usuario)
    {
        return servicio->Orden("cuenta.lee", {{"usuario", usuario}})["cuenta"]["web"]["buzon"];
    }
    static void Fallo(json valores) { ASSERT_EQ(servicio->Orden("web.fallo", valores)["ok"], true) << valores; }

    // What the user does with the mouse, as the controls send it.
    void Enlace(wxHyperlinkCtrl* c)
    {
        wxHyperlinkEvent e(c, c->GetId(), c->GetURL());
        c->GetEventHandler()->ProcessEvent(e);
    }
    void PulsaEnlace(THtmlBuzon* lista, const char* accion, const std::string& fichero)
    {
        wxHtmlLinkInfo info(wxString::FromUTF8(THtmlBuzon::Enlace(accion, fichero)));
        wxHtmlLinkEvent e(lista->GetId(), info);
        e.SetEventObject(lista);
        lista->GetEventHandler()->ProcessEvent(e);
    }
    void Boton(wxButton* b)
    {
        wxCommandEvent e(wxEVT_BUTTON, b->GetId());
        e.SetEventObject(b);
        b->GetEventHandler()->ProcessEvent(e);
    }
    void MenuActualizar()
    {
        wxMenuBar* barra = principal->GetMenuBar();
        int id = wxNOT_FOUND;
        for (size_t i = 0; i < barra->GetMenuCount() && id == wxNOT_FOUND; i++)
            id = barra->FindMenuItem(barra->GetMenuLabelText(i),
                                     wxString::FromUTF8("Actualizar contactos, buzón e historial"));
        ASSERT_NE(id, wxNOT_FOUND);
        wxCommandEvent e(wxEVT_MENU, id);
        e.SetEventObject(principal);
        principal->ProcessWindowEvent(e);
    }
    void Captura(const char* nombre)
    {
        muestra(principal);
        principal->Refresh();
        principal->Update();
        Pump(200);
        const wxImage imagen = captura(principal);
        ASSERT_TRUE(imagen.IsOk()) << nombre;
        wxFileName::Mkdir(PRALIX_ARTEFACTOS, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
        const std::string ruta = std::string(PRALIX_ARTEFACTOS) + nombre;
        ASSERT_TRUE(imagen.SaveFile(ruta, wxBITMAP_TYPE_PNG)) << ruta;
        EXPECT_GT(colores(imagen), 1u) << nombre;
    }

    TNavegadorGraba* navegador = nullptr;
};
} // namespace

// As a user meets it: the pages fill from the service, the tab shows the
// unheard messages, the line label the display name, the chooser the
// extensions; paging to the last page; F5 fetches everything again.
TEST_F(WebVentana, PaginasSeLlenanYSePasanDePagina)
{
    TRelojPrueba reloj(kAhora * 1000);
    Ventana();
    motor->bd[1] = 10; // Ana's history lives on the alternative host
    LeeTodo(1);
    LeeTodo(2);

    // Every request in the service's form, the history of bd 10 on web_alt.
    for (const char* api : {"api_consumos", "api_buzon", "apinombrevoip", "apiextensiones"}) {
        const auto p = Peticiones(api);
        ASSERT_GE(p.size(), 1u) << api;
        for (const json& e : p)
            EXPECT_TRUE(e["orden"].is_null()) << api << ": " << e["orden"];
        EXPECT_EQ(Campo(p[0], "password_voip"), kAnaClave) << api;
        EXPECT_EQ(p[0]["oyente"], std::string(api) == "api_consumos" ? "web_alt" : "web") << api;
    }
    EXPECT_EQ(Campo(Peticiones("api_consumos")[0], "timestamp"), std::to_string(kAhora - 604800));
    EXPECT_EQ(principal->web.timestamp_historial[1], 1717000000);

    // History: the two calls of the last week, newest on top, in both views.
    THtmlHistorial* h = principal->lista_historial[1];
    TListHistorial* ha = principal->lista_historial_acc[1];
    ASSERT_EQ(h->DameNumero(), 2u);
    EXPECT_EQ(h->GetItemCount(), 2u);
    EXPECT_EQ(ha->DameNumero(), 2u);
    EXPECT_EQ(ha->GetCount(), 2u);
    TLlamadaHistorial l;
    ASSERT_TRUE(h->DameLlamada(0, l));
    EXPECT_STREQ(l.numero, "600999002");
    ASSERT_TRUE(h->DameLlamada(1, l));
    EXPECT_STREQ(l.quien, "Carla");
    EXPECT_EQ(l.duracion, 65);
    EXPECT_TRUE(h->IsEnabled());

    // Voicemail: the first 15 of 32, the totals and the tab (2 + 1 unheard).
    THtmlBuzon* b = principal->lista_buzon[1];
    EXPECT_EQ(b->DameNumero(), 15u);
    EXPECT_EQ(principal->lista_buzon_acc[1]->GetCount(), 15u);
    EXPECT_EQ(principal->lista_buzon[2]->DameNumero(), 1u);
    EXPECT_EQ(principal->notebookPrincipal->GetPageText(3), wxString::FromUTF8("Buzón (3)"));
    EXPECT_EQ(principal->totalMensajes->GetLabel(), "Total: 32 mensaje(s)");
    EXPECT_EQ(principal->totalPaginas->GetLabel(), "de 3");
    EXPECT_FALSE(principal->anterior->IsEnabled());
    EXPECT_TRUE(principal->siguiente->IsEnabled());
    // The accessible view, not in use, is told the same: switched to, it
    // shows the totals beside the list it was filled with.
    ASSERT_FALSE(principal->modo_accesibilidad);
    EXPECT_EQ(principal->totalMensajesAcc->GetLabel(), "Total: 32 mensaje(s)");
    EXPECT_EQ(principal->totalPaginasAcc->GetLabel(), "de 3");
    EXPECT_TRUE(principal->siguienteAcc->IsEnabled());

    // The display name on the lines and the titles; Beto's blank name keeps his user name.
    EXPECT_EQ(principal->botonL1->GetLabel(), wxString::FromUTF8("L1:    Ana García"));
    EXPECT_STREQ(nombre_voip[1], "Ana García");
    EXPECT_STREQ(nombre_voip[2], "");
    EXPECT_EQ(principal->libroHistorial->GetPageText(0), wxString::FromUTF8("600111111 - Ana García"));
    EXPECT_EQ(principal->libroBuzon->GetPageText(0), wxString::FromUTF8("600111111 - Ana García"));
    EXPECT_EQ(principal->libroBuzon->GetPageText(1), kBeto);

    // The extensions in Ana's chooser.
    wxComboBox* ext = dialogo_extensiones[1]->opciones;
    ASSERT_EQ(ext->GetCount(), 2u);
    EXPECT_EQ(ext->GetString(0), wxString::FromUTF8("Ext. 101 - Recepción"));
    EXPECT_EQ(ext->GetString(1), "Ext. 102 - Ventas");

    principal->notebookPrincipal->SetSelection(2);
    Captura("web_historial.png");
    principal->notebookPrincipal->SetSelection(3);
    Captura("web_buzon.png");

    // Paging: ">" asks for page 2, ">>" for the last, where ">" and ">>" go off.
    Enlace(principal->siguiente);
    EsperaLecturas();
    EXPECT_EQ(Campo(Peticiones("api_buzon").back(), "pagina"), "2");
    EXPECT_EQ(b->DameNumero(), 15u);
    Enlace(principal->ultima);
    EsperaLecturas();
    EXPECT_EQ(Campo(Peticiones("api_buzon").back(), "pagina"), "3");
    EXPECT_EQ(b->DameNumero(), 2u);
    EXPECT_EQ(principal->numeroPagina->GetStringSelection(), "3");
    EXPECT_FALSE(principal->siguiente->IsEnabled());
    EXPECT_FALSE(principal->ultima->IsEnabled());
    EXPECT_TRUE(principal->primera->IsEnabled());
    const size_t antes = Peticiones("api_buzon").size();
    Enlace(principal->siguiente); // past the last page: nothing is asked
    Pump(100);
    EXPECT_EQ(Peticiones("api_buzon").size(), antes);

    // The accessible view of the same pages.
    principal->ActivarAccesibilidad();
    principal->notebookPrincipal->SetSelection(2);
    Captura("web_historial_accesible.png");
    principal->notebookPrincipal->SetSelection(3);
    Captura("web_buzon_accesible.png");
    principal->DesactivarAccesibilidad();

    // F5, a moment after the reads: history, voicemail and extensions again, not the name.
    const size_t consumos = Peticiones("api_consumos").size(), buzon = Peticiones("api_buzon").size(),
                 extensiones = Peticiones("apiextensiones").size(), nombres = Peticiones("apinombrevoip").size();
    MenuActualizar();
    EsperaLecturas();
    EXPECT_EQ(Peticiones("api_consumos").size(), consumos + 2);
    EXPECT_EQ(Peticiones("api_buzon").size(), buzon + 2);
    EXPECT_EQ(Peticiones("apiextensiones").size(), extensiones + 2);
    EXPECT_EQ(Peticiones("apinombrevoip").size(), nombres);
    EXPECT_EQ(Campo(Peticiones("api_consumos").back(), "contador"), "0");
    EXPECT_EQ(ext->GetCount(), 2u);
}

// Listening: the file handed to the opener is the message of the account
// that listens, downloaded once per message; what the service lacks or a
// message too short to hold audio opens nothing and is asked again.
TEST_F(WebVentana, EscucharUnMensaje)
{
    Ventana();
    const json ana = Buzon(kAna), beto = Buzon(kBeto);
    const std::string md5_m2 = ana[1]["audio_md5"], md5_b1 = beto[0]["audio_md5"];
    const struct {
        const char* nombre;
        int nuser;
        const char* fichero;
        const std::string* md5; // null: nothing opened
        size_t descargas;       // download requests so far
    } pasos[] = {
        {"Ana escucha m2", 1, "m2.mp3", &md5_m2, 1},
        {"otra vez: sin peticion", 1, "m2.mp3", &md5_m2, 1},
        {"Beto escucha el suyo", 2, "b1.mp3", &md5_b1, 2},
        {"Ana otra vez: el suyo, no el de Beto", 1, "m2.mp3", &md5_m2, 3},
        {"uno que el servicio no tiene", 1, "no_existe.mp3", nullptr, 4},
        {"se vuelve a pedir", 1, "no_existe.mp3", nullptr, 5},
        {"100 bytes no son un mensaje", 1, "corto.mp3", nullptr, 6},
    };
    for (const auto& p : pasos) {
        SCOPED_TRACE(p.nombre);
        const size_t abiertos = navegador->abiertos.size();
        PulsaEnlace(principal->lista_buzon[p.nuser], "escuchar", p.fichero);
        EsperaLecturas();
        EXPECT_EQ(Peticiones("api_buzon", "descargar").size(), p.descargas);
        if (!p.md5) {
            EXPECT_EQ(navegador->abiertos.size(), abiertos);
            continue;
        }
        ASSERT_EQ(navegador->abiertos.size(), abiertos + 1);
        const auto& a = navegador->abiertos.back();
        EXPECT_EQ(a.ruta, buzon_ruta_descarga());
        EXPECT_EQ(a.md5, *p.md5);
        EXPECT_EQ(a.modo, 0600u);
    }
    // The listen is followed by a fresh list, which shows m2 heard now.
    EXPECT_EQ(Buzon(kAna)[1]["escuchado"], true);
    TEntradaBuzon e;
    ASSERT_TRUE(principal->lista_buzon[1]->DameEntrada(1, e));
    EXPECT_STREQ(e.fichero, "m2.mp3");
    EXPECT_TRUE(e.escuchado);
    EXPECT_EQ(principal->barraEstado->GetStatusText(0), "Voip Pralix iniciado");

    // With no program for the file the user is told so.
    navegador->puede = false;
    buzon_olvida_descarga();
    wxTEST_DIALOG(
        {
            principal->EscucharBuzon(1, kAna, kAnaClave, "m2.mp3");
            EsperaLecturas();
        },
        Caja(wxID_OK).Describe("sin programa para MP3"));

    // The desktop's opener starts, and then finds no program for the file
    // (xdg-open ends with 3): the user is told so too, once it has ended.
    const std::string carpeta = home.Home() + "/sin_reproductor";
    std::filesystem::create_directories(carpeta);
    const std::string xdg = carpeta + "/xdg-open";
    home.Escribe(xdg, "#!/bin/sh\necho \"$1\" > \"$(dirname \"$0\")/pedido\"\nexit 3\n");
    chmod(xdg.c_str(), 0755);
    const char* antes = getenv("PATH");
    const std::string path = antes ? antes : "/usr/bin:/bin";
    setenv("PATH", (carpeta + ":" + path).c_str(), 1);
    navegador->puede = true;
    navegador->real = CrearNavegadorEscritorio();
    buzon_olvida_descarga();
    bool visto = false;
    wxTEST_DIALOG(
        {
            principal->EscucharBuzon(1, kAna, kAnaClave, "m2.mp3");
            EsperaLecturas();
            espera_hasta([&] { return visto; }, 20000);
        },
        Caja(wxID_OK, &visto).Describe("el abridor no encuentra programa para MP3"));
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(lee_fichero(carpeta + "/pedido"), buzon_ruta_descarga() + "\n");
    navegador->real.reset();
    std::filesystem::remove(buzon_ruta_descarga());
}

// Deleting one message by its link (a name and a file name that look like
// markup stay text) and several by the button, after the question.
TEST_F(WebVentana, BorrarUnoYVarios)
{
    Ventana();
    principal->web.mensajes_por_pagina = 90;
    principal->LeerBuzones(1, kAna, kAnaClave);
    EsperaLecturas();
    THtmlBuzon* b = principal->lista_buzon[1];
    ASSERT_EQ(b->DameNumero(), 32u);
    // The caller name that looks like a link is kept as it came.
    TEntradaBuzon e;
    ASSERT_TRUE(b->DameEntrada(0, e));
    EXPECT_STREQ(e.nombre_llamante, kNombreMalo);

    PulsaEnlace(b, "eliminar", "m1&x\".mp3");
    EsperaLecturas();
    ASSERT_EQ(Peticiones("api_buzon", "borrar").size(), 1u);
    EXPECT_EQ(Campo(Peticiones("api_buzon", "borrar")[0], "fichero"), "m1&x\".mp3");
    EXPECT_EQ(Buzon(kAna).size(), 31u);
    ASSERT_EQ(b->DameNumero(), 31u);
    ASSERT_TRUE(b->DameEntrada(0, e));
    EXPECT_STREQ(e.fichero, "m2.mp3");

    // Nothing selected: no question, nothing asked.
    SIN_DIALOGOS(Boton(principal->botonEliminar));
    EXPECT_TRUE(Peticiones("api_buzon", "borrar_varios").empty());

    // Two selected; "No" keeps them, "Sí" deletes both.
    b->SetSelection(0);
    b->Select(2, true);
    wxTEST_DIALOG(Boton(principal->botonEliminar), Caja(wxID_NO));
    EXPECT_TRUE(Peticiones("api_buzon", "borrar_varios").empty());
    wxTEST_DIALOG(Boton(principal->botonEliminar), Caja(wxID_YES));
    EsperaLecturas();
    const auto varios = Peticiones("api_buzon", "borrar_varios");
    ASSERT_EQ(varios.size(), 1u);
    EXPECT_EQ(Campo(varios[0], "n"), "2");
    EXPECT_EQ(Campo(varios[0], "fichero0"), "m2.mp3");
    EXPECT_EQ(Campo(varios[0], "fichero1"), "v3.mp3");
    EXPECT_TRUE(varios[0]["orden"].is_null()) << varios[0]["orden"];
    EXPECT_EQ(Buzon(kAna).size(), 29u);
    EXPECT_EQ(b->DameNumero(), 29u);
    EXPECT_EQ(principal->totalMensajes->GetLabel(), "Total: 29 mensaje(s)");
}

// The reading rules and every way a request fails: each ends with the flag
// clear, the page as it was (with a log line) and the next fetch sent.
TEST_F(WebVentana, LecturasYFallos)
{
    TRelojPrueba reloj(kAhora * 1000);
    Ventana();
    LeeTodo(1);
    ASSERT_EQ(principal->lista_historial[1]->DameNumero(), 2u);
    const size_t consumos = Peticiones("api_consumos").size();

    // A moment later: refused; another account in the slot: fetched at once.
    reloj.Avanza(58000);
    principal->LeerHistorial(1, kAna, kAnaClave);
    EXPECT_NE(Log().find("LeerHistorial: hace muy poco que lo leimos"), std::string::npos);
    EXPECT_FALSE(principal->web.historial.leyendo[1]);
    CopiarCampo(usuario_registrado[1], "otra");
    principal->LeerHistorial(1, kAna, kAnaClave);
    EsperaLecturas();
    EXPECT_EQ(Peticiones("api_consumos").size(), consumos + 1);
    CopiarCampo(usuario_registrado[1], kAna);

    web_pon_limites(2, 2, 2);
    const struct {
        const char* nombre;
        const char* api;
        json fallo;
        const char* log;
    } casos[] = {
        {"500 del historial", "api_consumos", {{"tipo", "500"}}, "la peticion fallo, el historial sigue"},
        {"historial que no es XML", "api_consumos", {{"tipo", "no_xml"}}, "Error: No se pudo leer el XML"},
        {"500 del nombre", "apinombrevoip", {{"tipo", "500"}}, "la peticion fallo, el nombre sigue"},
        {"corte del historial", "api_consumos", {{"tipo", "corte"}}, "la peticion fallo, el historial sigue"},
        {"retraso del nombre mas alla del limite", "apinombrevoip", {{"tipo", "retraso"}, {"segundos", 6}},
         "la peticion fallo, el nombre sigue"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        reloj.Avanza(60000);
        ASSERT_EQ(servicio->Orden("web.quita_fallos")["ok"], true);
        json f = c.fallo;
        f["ruta"] = c.api;
        Fallo(f);
        const size_t antes = Peticiones(c.api).size();
        const size_t log_antes = Log().size();
        const size_t filas = principal->lista_historial[1]->DameNumero();
        if (std::string(c.api) == "api_consumos") {
            principal->LeerHistorial(1, kAna, kAnaClave);
            // While it runs, the timer's fetch changes nothing.
            wxTimer temporizador(principal, TPrincipal::ID_TIMER_HISTORIAL + 1);
            wxTimerEvent t(temporizador);
            principal->ProcessWindowEvent(t);
            EXPECT_NE(Log().find("LeerHistorial: ya estamos leyendo", log_antes), std::string::npos);
        } else {
            principal->LeerNombreVoip(1);
            principal->LeerNombreVoip(1);
            EXPECT_NE(Log().find("LeerNombreVoip: ya estamos leyendo", log_antes), std::string::npos);
        }
        EsperaLecturas();
        EXPECT_NE(Log().find(c.log, log_antes), std::string::npos);
        EXPECT_EQ(principal->lista_historial[1]->DameNumero(), filas);
        EXPECT_TRUE(principal->lista_historial[1]->IsEnabled());
        EXPECT_STREQ(nombre_voip[1], "Ana García");
        EXPECT_EQ(principal->botonL1->GetLabel(), wxString::FromUTF8("L1:    Ana García"));
        // The next read goes out and is read.
        ASSERT_EQ(servicio->Orden("web.quita_fallos")["ok"], true);
        reloj.Avanza(60000);
        if (std::string(c.api) == "api_consumos")
            principal->LeerHistorial(1, kAna, kAnaClave);
        else
            principal->LeerNombreVoip(1);
        EsperaLecturas();
        ASSERT_TRUE(espera_hasta([&] { return Peticiones(c.api).size() >= antes + 2; }, 15000));
    }
}

// Replies a misbehaving service sends: each read ends (within the wait's
// bound), the voicemail holds what was asked for and offers the pages its
// entries can fill, and a history or voicemail that could not be read says
// so and why.
TEST_F(WebVentana, RespuestasHostiles)
{
    TRelojPrueba reloj(kAhora * 1000);
    Ventana();
    const struct {
        const char* nombre;
        std::string cuerpo;
        size_t filas;
        const char* paginas;
        const char* total;
    } buzones[] = {
        {"un total de 2147483647 con una entrada", "<buzon><total>2147483647</total>" + entradas_buzon(1) + "</buzon>", 1,
         "de 1", "Total: 1 mensaje(s)"},
        {"un total de 2147483647 con la pagina llena", "<buzon><total>2147483647</total>" + entradas_buzon(15) + "</buzon>",
         15, "de 1000", "Total: 15000 mensaje(s)"},
        {"5000 entradas", "<buzon><total>5000</total>" + entradas_buzon(5000) + "</buzon>", 15, "de 334",
         "Total: 5000 mensaje(s)"},
    };
    for (const auto& c : buzones) {
        SCOPED_TRACE(c.nombre);
        ASSERT_EQ(servicio->Orden("web.quita_fallos")["ok"], true);
        Fallo({{"ruta", "api_buzon"}, {"tipo", "literal"}, {"cuerpo", c.cuerpo}, {"tipo_contenido", "text/xml"}});
        principal->web.buzones.ultima_lectura[1] = 0;
        principal->LeerBuzones(1, kAna, kAnaClave);
        EsperaLecturas();
        EXPECT_EQ(principal->lista_buzon[1]->DameNumero(), c.filas);
        EXPECT_EQ(principal->lista_buzon_acc[1]->GetCount(), c.filas);
        principal->EstablecerOpcionesBuzon();
        EXPECT_EQ(principal->totalPaginas->GetLabel(), c.paginas);
        EXPECT_EQ(principal->totalMensajes->GetLabel(), c.total);
        EXPECT_LE(principal->numeroPagina->GetCount(), static_cast<unsigned>(kBuzonPaginasMaximas));
    }

    const std::string comentario =
        "<?xml version=\"1.0\"?><consumos><!--" + std::string(512 * 1024, '-') + "--></consumos>";
    const struct {
        const char* nombre;
        json fallo;         // null: none
        bool ca_ajena;      // the phone trusts another CA
        const char* motivo; // what both lists say, after "No se pudo leer el ..."
    } fallidas[] = {
        {"500", {{"tipo", "500"}}, false, "el servicio respondió 500"},
        {"no es XML", {{"tipo", "no_xml"}}, false, "respuesta ilegible"},
        {"un comentario de 512 KiB de guiones",
         {{"tipo", "literal"}, {"cuerpo", comentario}, {"tipo_contenido", "text/xml"}},
         false,
         "respuesta ilegible"},
        {"un certificado de otra CA", nullptr, true, "certificado del servicio no válido"},
    };
    for (const auto& c : fallidas) {
        SCOPED_TRACE(c.nombre);
        ASSERT_EQ(servicio->Orden("web.quita_fallos")["ok"], true);
        if (!c.fallo.is_null()) {
            for (const char* api : {"api_consumos", "api_buzon"}) {
                json f = c.fallo;
                f["ruta"] = api;
                Fallo(f);
            }
        }
        TServicio s = servicio->Servicio();
        s.servidor_version = kServicioVersionCerrado;
        if (c.ca_ajena)
            s.certificado_ca = certificados_prueba().ca_ajena.Raiz().certificado;
        servicio_prueba_pon(s);
        principal->web.timestamp_historial[1] = 0;
        principal->web.historial.ultima_lectura[1] = 0;
        principal->web.buzones.ultima_lectura[1] = 0;
        principal->LeerHistorial(1, kAna, kAnaClave);
        principal->LeerBuzones(1, kAna, kAnaClave);
        EsperaLecturas();
        const std::string historial = std::string("No se pudo leer el historial (") + c.motivo + ")";
        TLlamadaHistorial h;
        ASSERT_EQ(principal->lista_historial[1]->DameNumero(), 1u);
        ASSERT_TRUE(principal->lista_historial[1]->DameLlamada(0, h));
        EXPECT_EQ(h.tipo, TLlamadaHistorial::kError);
        EXPECT_EQ(h.quien, historial);
        ASSERT_EQ(principal->lista_historial_acc[1]->GetCount(), 1u);
        EXPECT_EQ(principal->lista_historial_acc[1]->GetString(0), wxString::FromUTF8(historial));
        EXPECT_TRUE(principal->lista_historial[1]->IsEnabled());
        // The voicemail is no empty page either: it says the same, no message behind it.
        const std::string buzon = std::string("No se pudo leer el buzón (") + c.motivo + ")";
        THtmlBuzon* b = principal->lista_buzon[1];
        EXPECT_EQ(b->DameNumero(), 0u);
        EXPECT_EQ(b->GetItemCount(), 1u);
        ASSERT_EQ(principal->lista_buzon_acc[1]->GetCount(), 1u);
        EXPECT_EQ(principal->lista_buzon_acc[1]->GetString(0), wxString::FromUTF8(buzon));
        TEntradaBuzon e;
        EXPECT_FALSE(principal->lista_buzon_acc[1]->DameEntrada(0, e));
        EXPECT_TRUE(b->IsEnabled());
        // Selected, the row is no message to delete: no question is asked.
        b->SetSelection(0);
        SIN_DIALOGOS(Boton(principal->botonEliminar));
    }
    // A good reply takes the row away.
    ASSERT_EQ(servicio->Orden("web.quita_fallos")["ok"], true);
    TServicio s = servicio->Servicio();
    s.servidor_version = kServicioVersionCerrado;
    servicio_prueba_pon(s);
    principal->web.historial.ultima_lectura[1] = 0;
    principal->web.buzones.ultima_lectura[1] = 0;
    principal->LeerHistorial(1, kAna, kAnaClave);
    principal->LeerBuzones(1, kAna, kAnaClave);
    EsperaLecturas();
    EXPECT_EQ(principal->lista_historial[1]->DameNumero(), 2u);
    EXPECT_EQ(principal->lista_buzon[1]->DameNumero(), 15u);
    EXPECT_EQ(principal->lista_buzon[1]->GetItemCount(), 15u);
}

// A call of this phone enters the history at hang-up; the service's entry
// with the same reference later takes its place.
TEST_F(WebVentana, LlamadaLocalAlColgar)
{
    TRelojPrueba reloj(kAhora * 1000);
    Ventana();
    principal->web.timestamp_historial[1] = 1716000000; // read before: entries are added, not replaced
    TLinea& l = lineas[1];
    l.estado = TEL_ESTABLECIDA_ENTRANTE;
    l.rio = 1;
    CopiarCampo(l.callid, "callid-1");
    CopiarCampo(l.numero, "600999001");
    CopiarCampo(l.quien, "Local");
    CopiarCampo(l.ref, "51234");
    l.inicio = kAhora - 30;
    linea_activa = 1;
    principal->Control().ColgarLinea(1);
    THtmlHistorial* h = principal->lista_historial[1];
    ASSERT_EQ(h->DameNumero(), 1u);
    TLlamadaHistorial c;
    ASSERT_TRUE(h->DameLlamada(0, c));
    EXPECT_EQ(c.tipo, TLlamadaHistorial::kEntrante);
    EXPECT_EQ(c.duracion, 30);
    EXPECT_STREQ(c.quien, "Local");
    const wxString fila = principal->lista_historial_acc[1]->GetString(0);
    EXPECT_TRUE(fila.Contains("Local 600999001")) << fila;

    principal->LeerHistorial(1, kAna, kAnaClave);
    EsperaLecturas();
    ASSERT_EQ(h->DameNumero(), 2u);
    // In place, with the service's data; the plain row keeps its text.
    ASSERT_TRUE(h->DameLlamada(1, c));
    EXPECT_STREQ(c.ref, "51234");
    EXPECT_STREQ(c.quien, "Carla");
    EXPECT_EQ(c.duracion, 65);
    EXPECT_EQ(principal->lista_historial_acc[1]->GetString(1), fila);

    // Selecting a PBX extension's entry dials "*ext" from its own account,
    // "*" with the account and the extension from another.
    const struct {
        const char* numero;
        const char* marcado;
    } extensiones[] = {{"600111111.25", "*25"}, {"955201347.25", "*95520134725"}, {"600999001", "600999001"}};
    for (const auto& x : extensiones) {
        SCOPED_TRACE(x.numero);
        TLlamadaHistorial e;
        CopiarCampo(e.numero, x.numero);
        e.duracion = 5;
        e.nuser = 1;
        principal->AgregarLlamadaHistorial(e);
        wxCommandEvent sel(wxEVT_LISTBOX, h->GetId());
        sel.SetEventObject(h);
        sel.SetInt(0);
        h->GetEventHandler()->ProcessEvent(sel);
        EXPECT_EQ(principal->DameNumero(), x.marcado);
        ASSERT_TRUE(h->DameLlamada(0, c));
        EXPECT_STREQ(c.numero, x.numero) << "the listed entry keeps its number";
    }
}

// Closing while the service holds two requests: the window goes without
// waiting for their replies (both are still held when it is gone), and the
// replies that come afterwards are handled by nobody.
TEST_F(WebVentana, CierreConPeticionesRetenidas)
{
    Ventana();
    Fallo({{"ruta", "api_consumos"}, {"tipo", "retraso"}, {"retenida", true}});
    Fallo({{"ruta", "api_buzon"}, {"tipo", "retraso"}, {"retenida", true}});
    principal->LeerHistorial(1, kAna, kAnaClave);
    principal->LeerBuzones(2, kBeto, kBetoClave);
    const auto retenidas = [] { return servicio->Orden("web.retenidas")["retenidas"].size(); };
    ASSERT_TRUE(espera_hasta([&] { return retenidas() == 2; }, 10000));
    Destruye();
    EXPECT_EQ(retenidas(), 2u);
    servicio->Orden("web.suelta");
    ASSERT_TRUE(espera_hasta([&] { return retenidas() == 0; }, 10000));
    espera_hasta([] { return false; }, 300);
    EXPECT_EQ(Log().find("OnThreadCompletion"), std::string::npos);
}
