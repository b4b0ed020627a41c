// The pages the first screen does not show (both keypads, the contacts
// book, both views of the history and the voicemail) are filled after the
// window's first paint, and the extension choosers, the contacts panels and
// the settings' sound devices are built then; whatever reaches one of them
// before builds it first.
#include "contacts/panel_contactos.h"
#include "layouts/listas_web.h"
#include "principal/dialogos.h"
#include "settings/configuracion.h"
#include "tests/principal/ventana_prueba.h"
#include "tests/support/pantalla_prueba.h"

#include <wx/combobox.h>
#include <wx/notebook.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

struct CasoOculta {
    const char* nombre;
    std::function<void(TPrincipal*)> antes;
    std::function<void(TPrincipal*)> comprueba;
    // The path fills the pages itself; else it leaves what the filling takes.
    bool llena = true;
};

class PaginasOcultas : public TPruebaVentanaLimpia {
protected:
    // The window as the program's start builds it, before the main loop ran.
    void ConstruyeSinBucle()
    {
        auto m = std::make_unique<TMotorGuion>();
        motor = m.get();
        SIN_DIALOGOS({ principal = new TPrincipal(nullptr, std::move(m)); });
    }
    void TearDown() override
    {
        // What the start left waiting runs out before the window goes.
        if (principal) {
            EXPECT_TRUE(espera_arranque(principal));
        }
        TPruebaVentanaLimpia::TearDown();
    }
};

TEntradaBuzon Mensaje()
{
    TEntradaBuzon e;
    strcpy(e.fecha, "03/06/2024");
    strcpy(e.hora, "09:12:40");
    strcpy(e.llamante, "600222222");
    strcpy(e.fichero, "msg0001.mp3");
    e.nuser = 1;
    return e;
}

TLlamadaHistorial Llamada()
{
    TLlamadaHistorial h;
    h.inicio = 1717405960;
    h.duracion = 205;
    strcpy(h.numero, "600222222");
    h.nuser = 1;
    return h;
}

} // namespace

TEST_F(PaginasOcultas, SeLlenanTrasElPrimerDibujo)
{
    ConstruyeSinBucle();
    EXPECT_FALSE(principal->PaginasOcultasCreadas());
    EXPECT_EQ(principal->buzon1, nullptr);
    EXPECT_EQ(principal->imagenTecla1, nullptr);
    EXPECT_EQ(principal->libroContactos, nullptr);
    EXPECT_EQ(principal->paneles_contactos[1], nullptr);
    EXPECT_EQ(dialogo_extensiones[1], nullptr);
    ASSERT_NE(principal->configuracion, nullptr);
    EXPECT_FALSE(principal->configuracion->DispositivosLeidos());
    EXPECT_EQ(principal->GetSize(), wxSize(VPrincipal::kAncho, VPrincipal::kAlto));
    ASSERT_TRUE(espera_hasta(
        [&] {
            return principal->PaginasOcultasCreadas() && principal->paneles_contactos[3] && dialogo_extensiones[3] &&
                   principal->configuracion->DispositivosLeidos();
        },
        10000));
    // Filled into the panels the notebook already held, the books trimmed
    // to the first account as the constructor used to leave them.
    EXPECT_EQ(principal->libroBuzon->GetParent(), principal->paginaBuzon);
    EXPECT_EQ(principal->libroHistorialAcc->GetParent(), principal->paginaHistorialAcc);
    EXPECT_EQ(principal->tecla1->GetParent(), principal->paginaTecladoAcc);
    EXPECT_EQ(principal->imagenTecla1->GetParent(), principal->paginaTeclado);
    EXPECT_TRUE(principal->imagenTeclaAlmohadilla->GetBitmap().IsOk());
    EXPECT_EQ(principal->libroContactos->GetParent(), principal->paginaContactos);
    for (wxChoicebook* libro : {principal->libroHistorial, principal->libroHistorialAcc, principal->libroBuzon,
                                principal->libroBuzonAcc, principal->libroContactos})
        EXPECT_EQ(libro->GetPageCount(), 1u);
    EXPECT_EQ(principal->libroContactos->GetPage(0), principal->paneles_contactos[1]);
    EXPECT_EQ(principal->GetSize(), wxSize(VPrincipal::kAncho, VPrincipal::kAlto));
}

// The controls of the voicemail page with fonts of their own measure as
// those of the layout built whole and shown, once the toolkit has styled
// them (the accessible pages are out of the notebook until their view).
TEST_F(PaginasOcultas, SusTextosMidenComoLosDelMarcoEntero)
{
    auto* entero = new VPrincipal();
    muestra(entero);
    ConstruyeSinBucle();
    ASSERT_TRUE(espera_hasta([&] { return principal->PaginasOcultasCreadas(); }, 10000));
    const struct {
        const char* nombre;
        wxWindow* lleno;
        wxWindow* de_entero;
    } controles[] = {
        {"total", principal->totalMensajes, entero->totalMensajes},
        {"página", principal->numeroPagina, entero->numeroPagina},
        {"mensajes por página", principal->textoMensajesPorPagina, entero->textoMensajesPorPagina},
    };
    for (const auto& c : controles)
        ASSERT_TRUE(espera_hasta([&] { return c.lleno->GetBestSize() == c.de_entero->GetBestSize(); }, 5000))
            << c.nombre << ": " << c.lleno->GetBestSize().x << "x" << c.lleno->GetBestSize().y << " against "
            << c.de_entero->GetBestSize().x << "x" << c.de_entero->GetBestSize().y;
    entero->Destroy();
}

// Each path that reaches a hidden page before the first paint fills the
// pages first, and does what it did when they were built with the frame.
TEST_F(PaginasOcultas, LoQueLasAlcanzaAntesLasLlena)
{
    const CasoOculta casos[] = {
        {"respuesta del buzón",
         [](TPrincipal* p) {
             TLecturaWeb& l = p->web.buzones.lectura[1];
             l.legible = true;
             l.buzon.entradas = {Mensaje()};
             l.buzon.hay_total = true;
             l.buzon.total = 1;
             p->LeerBuzonesPostCurl(1);
         },
         [](TPrincipal* p) {
             EXPECT_EQ(p->buzon1->DameNumero(), 1u);
             EXPECT_EQ(p->buzonAcc1->DameNumero(), 1u);
             EXPECT_EQ(p->totalMensajes->GetLabel(), "Total: 1 mensaje(s)");
             EXPECT_EQ(p->totalMensajesAcc->GetLabel(), "Total: 1 mensaje(s)");
         }},
        {"respuesta del historial",
         [](TPrincipal* p) {
             TLecturaWeb& l = p->web.historial.lectura[1];
             l.legible = true;
             l.historial.llamadas = {Llamada()};
             p->LeerHistorialPostCurl(1);
         },
         [](TPrincipal* p) {
             EXPECT_EQ(p->historial1->DameNumero(), 1u);
             EXPECT_EQ(p->historialAcc1->DameNumero(), 1u);
         }},
        {"llamada terminada al historial", [](TPrincipal* p) { p->AgregarLlamadaHistorial(Llamada()); },
         [](TPrincipal* p) {
             EXPECT_EQ(p->historial1->DameNumero(), 1u);
             EXPECT_EQ(p->historialAcc1->DameNumero(), 1u);
         }},
        {"título de la cuenta", [](TPrincipal* p) { p->PonerTituloPaginaUsuario(0, "Demo Uno"); },
         [](TPrincipal* p) {
             for (wxChoicebook* libro :
                  {p->libroHistorial, p->libroHistorialAcc, p->libroBuzon, p->libroBuzonAcc, p->libroContactos})
                 EXPECT_EQ(libro->GetPageText(0), "Demo Uno");
         }},
        {"F5",
         [](TPrincipal* p) {
             wxCommandEvent e(wxEVT_MENU, p->GetMenuBar()->FindMenuItem(
                                              wxString::FromUTF8("Opciones"),
                                              wxString::FromUTF8("Actualizar contactos, buzón e historial")));
             e.SetEventObject(p);
             p->ProcessWindowEvent(e);
         },
         [](TPrincipal* p) { EXPECT_EQ(p->libroBuzon->GetPageCount(), 1u); }},
        {"pestaña del teclado", [](TPrincipal* p) { p->notebookPrincipal->SetSelection(0); },
         [](TPrincipal* p) {
             EXPECT_EQ(p->notebookPrincipal->GetCurrentPage(), p->paginaTeclado);
             EXPECT_EQ(p->imagenTecla5->GetParent(), p->paginaTeclado);
             EXPECT_TRUE(p->imagenTecla5->GetBitmap().IsOk());
         }},
        {"pestaña de contactos", [](TPrincipal* p) { p->notebookPrincipal->SetSelection(1); },
         [](TPrincipal* p) {
             EXPECT_EQ(p->notebookPrincipal->GetCurrentPage(), p->paginaContactos);
             ASSERT_NE(p->paneles_contactos[1], nullptr);
             EXPECT_EQ(p->libroContactos->GetPageCount(), 1u);
             EXPECT_EQ(p->libroContactos->GetCurrentPage(), p->paneles_contactos[1]);
         }},
        {"nombre de quien llama en sus contactos",
         [](TPrincipal* p) { EXPECT_EQ(p->DameNombreTelefono(1, "600222222"), ""); },
         [](TPrincipal* p) {
             ASSERT_NE(p->paneles_contactos[1], nullptr);
             EXPECT_EQ(p->libroContactos->GetPageCount(), 1u);
         }},
        {"no molestar", [](TPrincipal* p) { p->PonerEtiquetaNoMolestar("-No molestar"); },
         [](TPrincipal* p) { EXPECT_EQ(p->botonNoMolestar->GetLabel(), "-No molestar"); }},
        {"pestaña del buzón", [](TPrincipal* p) { p->notebookPrincipal->SetSelection(3); },
         [](TPrincipal* p) {
             EXPECT_EQ(p->notebookPrincipal->GetCurrentPage(), p->paginaBuzon);
             EXPECT_EQ(p->libroBuzon->GetParent(), p->paginaBuzon);
         }},
        {"vista accesible con el teclado delante",
         [](TPrincipal* p) {
             p->notebookPrincipal->SetSelection(0);
             p->ActivarAccesibilidad();
         },
         [](TPrincipal* p) {
             EXPECT_EQ(p->notebookPrincipal->GetCurrentPage(), p->paginaTecladoAcc);
             EXPECT_EQ(p->tecla1->GetParent(), p->paginaTecladoAcc);
         }},
        {"capturar apagado antes", [](TPrincipal* p) { p->HabilitarCapturar(false); },
         [](TPrincipal* p) {
             p->LlenarPaginasOcultas();
             EXPECT_FALSE(p->botonCapturar->IsEnabled());
             EXPECT_FALSE(p->botonCapturarAcc->IsEnabled());
         },
         false},
    };
    for (const CasoOculta& c : casos) {
        SCOPED_TRACE(c.nombre);
        ConstruyeSinBucle();
        ASSERT_FALSE(principal->PaginasOcultasCreadas());
        c.antes(principal);
        EXPECT_EQ(principal->PaginasOcultasCreadas(), c.llena);
        c.comprueba(principal);
        ASSERT_TRUE(espera_arranque(principal));
        Destruye();
        std::filesystem::remove(Preferencia("accesibilidad.dat"));
    }
}

// What is built after the first paint beside the pages, reached before it:
// built then, and it does what it did when the constructor built it.
TEST_F(PaginasOcultas, LoDemasSeCreaAlPedirloAntes)
{
    const struct {
        const char* nombre;
        std::function<void(TPrincipal*)> antes;
        std::function<void(TPrincipal*)> comprueba;
        // Once the first paint's builds have run, beside those.
        std::function<void(TPrincipal*)> despues = [](TPrincipal*) {};
    } casos[] = {
        {"extensiones de la web",
         [](TPrincipal* p) { p->AgregarExtensiones(1, {{"101", "Recepción"}, {"102", "Ventas"}}); },
         [](TPrincipal*) {
             ASSERT_NE(dialogo_extensiones[1], nullptr);
             wxComboBox* ext = dialogo_extensiones[1]->opciones;
             ASSERT_EQ(ext->GetCount(), 2u);
             EXPECT_EQ(ext->GetString(0), wxString::FromUTF8("Ext. 101 - Recepción"));
             EXPECT_EQ(dialogo_extensiones[2], nullptr);
         },
         [](TPrincipal*) { EXPECT_EQ(dialogo_extensiones[1]->opciones->GetCount(), 2u); }},
        {"extensiones vaciadas", [](TPrincipal* p) { p->BorrarExtensiones(1); },
         [](TPrincipal*) { EXPECT_EQ(dialogo_extensiones[1], nullptr); },
         [](TPrincipal*) { EXPECT_EQ(dialogo_extensiones[1]->opciones->GetCount(), 0u); }},
        {"dispositivos para el motor",
         [](TPrincipal* p) { EXPECT_EQ(p->configuracion->DameDispositivoSalida(), -100); },
         [](TPrincipal* p) { EXPECT_TRUE(p->configuracion->DispositivosLeidos()); }},
        {"ajustes abiertos", [](TPrincipal* p) { p->configuracion->PreparaDialogo(); },
         [](TPrincipal* p) {
             EXPECT_TRUE(p->configuracion->DispositivosLeidos());
             EXPECT_GE(p->configuracion->dispositivoEntrada->GetCount(), 1u);
             EXPECT_EQ(p->configuracion->dispositivoEntrada->GetSelection(), 0);
         }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        ConstruyeSinBucle();
        ASSERT_FALSE(principal->configuracion->DispositivosLeidos());
        c.antes(principal);
        c.comprueba(principal);
        // The first paint's builds leave what was built as it was.
        ASSERT_TRUE(espera_hasta([&] { return dialogo_extensiones[3] && principal->paneles_contactos[3]; }, 10000));
        c.despues(principal);
        ASSERT_TRUE(espera_arranque(principal));
        Destruye();
    }
}

// The notebook moves the focus from the keypad into the page brought in
// front: into a page filled after the first paint as into the page built
// whole, not onto the page's own panel.
TEST_F(PaginasOcultas, ElFocoEntraEnLaPaginaComoEnLaEntera)
{
    ConstruyeSinBucle();
    ASSERT_TRUE(espera_hasta([&] { return principal->paneles_contactos[3] != nullptr; }, 10000));
    principal->HabilitarPaginas();
    const auto foco = [](VPrincipal* v, wxWindow* pagina) -> std::string {
        v->notebookPrincipal->SetSelection(0);
        v->Raise();
        v->imagenTecla5->SetFocus();
        if (!espera_hasta([&] { return wxWindow::FindFocus() == v->imagenTecla5; }, 5000))
            return "the keypad never had it";
        v->notebookPrincipal->SetSelection(static_cast<size_t>(v->notebookPrincipal->FindPage(pagina)));
        espera_hasta([&] { return wxWindow::FindFocus() != v->imagenTecla5; }, 3000);
        const wxWindow* f = wxWindow::FindFocus();
        const struct {
            const wxWindow* w;
            const char* nombre;
        } conocidos[] = {
            {pagina, "the page's panel"},
            {v->libroContactos->GetChoiceCtrl(), "the contacts' chooser"},
            {v->libroHistorial->GetChoiceCtrl(), "the history's chooser"},
        };
        for (const auto& c : conocidos)
            if (f == c.w)
                return c.nombre;
        return f ? std::string(wxString(f->GetClassInfo()->GetClassName()).utf8_str()) : "none";
    };
    // Each window alone on the screen, the filled one first.
    const std::array<wxPanel* VPrincipal::*, 2> paginas = {&VPrincipal::paginaContactos, &VPrincipal::paginaHistorial};
    std::vector<std::string> llenas;
    for (auto pagina : paginas)
        llenas.push_back(foco(principal, principal->*pagina));
    principal->Hide();
    auto* entero = new VPrincipal();
    muestra(entero);
    for (size_t i = 0; i < paginas.size(); i++)
        EXPECT_EQ(llenas[i], foco(entero, entero->*paginas[i]));
    entero->Destroy();
}
