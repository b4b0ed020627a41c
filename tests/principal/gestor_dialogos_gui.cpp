// The main window's dialogs under a window manager: each dialog, opened
// twice, has its frame centred on the main window's frame, and every control
// inside the client window the server really gave it.
#include "contacts/editar_grupos.h"
#include "contacts/form_contactos.h"
#include "contacts/panel_contactos.h"
#include "contacts/tarjeta_externa.h"
#include "principal/control_llamadas.h"
#include "principal/lineas.h"
#include "tests/principal/gestor_prueba.h"
#include "tests/principal/ventana_gui_prueba.h"

#include <wx/bmpbuttn.h>
#include <wx/dcclient.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/statusbr.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

namespace {

int IdMenu(TPrincipal* p, const char* item)
{
    const int id = p->GetMenuBar()->FindMenuItem(U8("Ayuda"), U8(item));
    return id != wxNOT_FOUND ? id : p->GetMenuBar()->FindMenuItem(U8("Opciones"), U8(item));
}

void Menu(TPrincipal* p, int id)
{
    wxCommandEvent e(wxEVT_MENU, id);
    e.SetEventObject(p);
    p->ProcessWindowEvent(e);
}

TEST_F(DialogosConGestor, CadaDialogoSeAbreCentradoYEnteroDosVeces)
{
    TPrincipal* p = principal;
    // Modal ones: opened as the window opens them, checked inside their loop,
    // then ended.
    const struct {
        const char* caso;
        std::function<void()> abre;
    } modales[] = {
        {"About", [p] { Menu(p, wxID_ABOUT); }},
        {"settings", [p] { Menu(p, wxID_PREFERENCES); }},
        {"extension chooser", [p] { p->ElegirExtension(1); }},
        {"do not disturb", [p] { p->PedirMinutosNoMolestar(); }},
        {"headset advice", [p] { Menu(p, IdMenu(p, "Información sobre auriculares")); }},
        {"support", [p] { Menu(p, IdMenu(p, "Soporte Técnico")); }},
        {"yes/no question",
         [p] { p->MostrarMensaje(U8("Atención"), U8("¿Está seguro?"), TBotonesMensaje::si_no, TRespuestaMensaje::no); }},
        {"notice", [p] { p->MostrarMensaje(U8("Atención"), U8("Registrado con éxito"), TBotonesMensaje::ok, TRespuestaMensaje::ok); }},
    };
    for (int vez = 1; vez <= 2; vez++)
        for (const auto& c : modales) {
            SCOPED_TRACE(std::string(c.caso) + ", opening " + std::to_string(vez));
            CompruebaModal(c.abre);
            espera_hasta([p] { return dialogo_abierto(p) == nullptr; }, 3000);
        }

    // Modeless ones: the contact form and an external card.
    TPanelContactos* panel = principal->paneles_contactos[1];
    ASSERT_NE(panel, nullptr);
    TContacto contacto;
    contacto.id = 5;
    contacto.nombre = "Ana";
    contacto.apellidos = "Ruiz";
    ContactoExterno tarjeta;
    tarjeta.nombre = "Benito Gómez";
    tarjeta.telefonos[1] = "600333444";
    for (int vez = 1; vez <= 2; vez++) {
        {
            SCOPED_TRACE("contact form, opening " + std::to_string(vez));
            panel->verFormContacto(contacto);
            Comprueba(panel->formulario);
            panel->formulario->Hide();
        }
        {
            SCOPED_TRACE("contact card, opening " + std::to_string(vez));
            tarjeta_externa_funcion(panel)(tarjeta);
            wxTopLevelWindow* d = nullptr;
            espera_hasta([&] { return (d = dialogo_abierto(p)) != nullptr; }, 5000);
            Comprueba(d);
            if (d)
                d->Close();
        }
        espera_hasta([p] { return dialogo_abierto(p) == nullptr; }, 3000);
    }
}

TContacto ContactoDePrueba()
{
    TContacto c;
    c.id = 5;
    c.nombre = "Ana";
    c.apellidos = "Ruiz";
    return c;
}

// The first dialog or box of a run, each case in a process of its own (as
// ctest runs every test): nothing shown before it has taught the toolkit
// the window manager's frame, and the home holds no stored settings. Each
// is sized for what its content needs, then centred with its frame, before
// it is mapped: it never shows elsewhere or at another size.
const struct {
    const char* caso;
    void (*abre)(TPrincipal*);
    bool modal = true;
} kPrimeras[] = {
    {"settings", [](TPrincipal* p) { Menu(p, wxID_PREFERENCES); }},
    {"About", [](TPrincipal* p) { Menu(p, wxID_ABOUT); }},
    {"extension_chooser", [](TPrincipal* p) { p->ElegirExtension(1); }},
    {"headset_advice", [](TPrincipal* p) { Menu(p, IdMenu(p, "Información sobre auriculares")); }},
    {"support", [](TPrincipal* p) { Menu(p, IdMenu(p, "Soporte Técnico")); }},
    {"notice",
     [](TPrincipal* p) { p->MostrarMensaje(U8("Atención"), U8("Registrado con éxito"), TBotonesMensaje::ok, TRespuestaMensaje::ok); }},
    {"wrong_number",
     [](TPrincipal* p) {
         p->MostrarMensaje(U8("Error"), U8("El número que ha marcado es incorrecto"), TBotonesMensaje::ok,
                           TRespuestaMensaje::ok);
     }},
    {"question",
     [](TPrincipal* p) { p->MostrarMensaje(U8("Atención"), U8("¿Está seguro?"), TBotonesMensaje::si_no, TRespuestaMensaje::no); }},
    {"contact_form", [](TPrincipal* p) { p->paneles_contactos[1]->verFormContacto(ContactoDePrueba()); }, false},
    {"contact_card",
     [](TPrincipal* p) {
         ContactoExterno tarjeta;
         tarjeta.nombre = "Benito Gómez";
         tarjeta.telefonos[1] = "600333444";
         tarjeta_externa_funcion(p->paneles_contactos[1])(tarjeta);
     },
     false},
};

class PrimeraApertura : public DialogosConGestor, public testing::WithParamInterface<size_t> {
protected:
    PrimeraApertura() { desde_que_se_mapea = true; }

    // Opens the case's dialog and checks it (Comprueba), then closes it.
    void AbreYComprueba()
    {
        TPrincipal* p = principal;
        const auto& c = kPrimeras[GetParam()];
        if (c.modal) {
            CompruebaModal([p, &c] { c.abre(p); });
            return;
        }
        c.abre(p);
        wxTopLevelWindow* d = nullptr;
        espera_hasta([&] { return (d = dialogo_abierto(p)) != nullptr; }, 5000);
        Comprueba(d);
        if (d)
            d->Hide();
    }
};

TEST_P(PrimeraApertura, EnteraYCentrada)
{
    AbreYComprueba();
}

// The same dialogs once the window manager has resized the main window,
// shown where it placed itself: by a drag of its status bar's resize grip,
// at another client's request, then moved at a request. After each, the
// dialog opens centred on the window where the screen shows it.
class TrasRedimensionar : public PrimeraApertura {
protected:
    void Arranca() override
    {
        Construye();
        ASSERT_TRUE(espera_hasta([this] { return principal->IsShownOnScreen() && principal->IsActive(); }, 10000));
        Pump(300);
    }
};

TEST_P(TrasRedimensionar, CentradaSobreLaVentana)
{
    TPrincipal* p = principal;
    const struct {
        const char* caso;
        std::function<void(const TEnX&)> cambia;
    } cambios[] = {
        {"a drag of the resize grip, 50 px right and 40 up",
         [p](const TEnX&) {
             wxStatusBar* barra = p->GetStatusBar();
             ASSERT_NE(barra, nullptr);
             const wxPoint agarre = barra->GetScreenRect().GetBottomRight() - wxPoint(3, 3);
             wxUIActionSimulator raton;
             raton.MouseMove(agarre);
             espera_hasta([&] { return wxGetMousePosition() == agarre; }, 2000);
             raton.MouseDown();
             Pump(100);
             for (int paso = 1; paso <= 5; paso++) {
                 raton.MouseMove(agarre + wxPoint(10 * paso, -8 * paso));
                 Pump(50);
             }
             raton.MouseUp();
         }},
        {"another client's request, 60 px taller",
         [this](const TEnX& v) { servidor.PideTamano(v.id, v.cliente.GetSize() + wxSize(0, 60)); }},
        {"a move at another client's request",
         [this](const TEnX& v) { servidor.PideLugar(v.id, v.marco.GetPosition() - wxPoint(130, 70)); }},
    };
    for (const auto& c : cambios) {
        SCOPED_TRACE(c.caso);
        const std::optional<TEnX> antes = servidor.Busca(p->GetTitle());
        ASSERT_TRUE(antes);
        c.cambia(*antes);
        ASSERT_FALSE(HasFatalFailure());
        // Done once the screen shows the window otherwise and the toolkit
        // has it at that size.
        std::optional<TEnX> v;
        ASSERT_TRUE(espera_hasta(
            [&] {
                v = servidor.Busca(p->GetTitle());
                return v && v->marco != antes->marco && p->GetSize() == v->marco.GetSize();
            },
            5000))
            << "still " << texto(antes->marco);
        Pump(300);
        AbreYComprueba();
        ASSERT_FALSE(HasFatalFailure());
        espera_hasta([p] { return dialogo_abierto(p) == nullptr; }, 3000);
    }
}

INSTANTIATE_TEST_SUITE_P(, PrimeraApertura, testing::Range<size_t>(0, std::size(kPrimeras)),
                         [](const testing::TestParamInfo<size_t>& i) { return std::string(kPrimeras[i.param].caso); });
INSTANTIATE_TEST_SUITE_P(, TrasRedimensionar, testing::Range<size_t>(0, std::size(kPrimeras)),
                         [](const testing::TestParamInfo<size_t>& i) { return std::string(kPrimeras[i.param].caso); });

// The question before a contact is deleted, asked from the contact's card
// moved off the main window's centre: centred on the card at each opening.
TEST_F(DialogosConGestor, LaPreguntaDeEliminarSeCentraEnSuFicha)
{
    TPanelContactos* panel = principal->paneles_contactos[1];
    ASSERT_NE(panel, nullptr);
    panel->verFormContacto(ContactoDePrueba());
    TFormContactos* ficha = panel->formulario;
    ASSERT_NE(ficha, nullptr);
    Comprueba(ficha);
    ficha->Move(ficha->GetPosition() + wxPoint(-60, 50));
    for (int vez = 1; vez <= 2; vez++) {
        SCOPED_TRACE("opening " + std::to_string(vez));
        Pump(300);
        // Looked for on the screen, by its title, whatever box asks it;
        // answered as the user may, with Escape.
        bool vista = false;
        principal->CallAfter([&] {
            std::optional<TEnX> pregunta, de_ficha;
            auto mira = [&] {
                pregunta = servidor.Busca(U8("Eliminar"));
                de_ficha = servidor.Busca(ficha->GetTitle());
                return pregunta && de_ficha && pregunta->visible;
            };
            espera_hasta([&] { return mira() && descentrado(*pregunta, *de_ficha, pantalla).empty(); }, 5000);
            Pump(300);
            vista = mira();
            if (vista) {
                EXPECT_EQ(descentrado(*pregunta, *de_ficha, pantalla), "");
            }
            wxUIActionSimulator().Char(WXK_ESCAPE);
        });
        wxCommandEvent e(wxEVT_BUTTON, ficha->eliminar->GetId());
        e.SetEventObject(ficha->eliminar);
        ficha->eliminar->ProcessWindowEvent(e);
        ASSERT_TRUE(vista) << "no question";
        EXPECT_TRUE(ficha->IsShown()) << "the card went with the question unanswered";
    }
}

// Runs al_abrir inside the loop of each modal dialog shown while it lives.
class TEnCadaModal : public wxModalDialogHook {
public:
    TEnCadaModal() { Register(); }
    ~TEnCadaModal() override { Unregister(); }
    std::function<void(wxDialog*)> al_abrir;

protected:
    int Enter(wxDialog* dialogo) override
    {
        dialogo->CallAfter([this, dialogo] {
            if (al_abrir)
                al_abrir(dialogo);
        });
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}
};

// The program's first start in a fresh home, as the user meets it: the
// window shown by its own construction where it places itself, and the
// headset advice opening by itself once the version check has answered,
// while the window may still be waiting for the manager's frame extents.
class PrimerArranque : public DialogosConGestor {
protected:
    PrimerArranque() { desde_que_se_mapea = true; }
    void AntesDeConstruir() override { std::filesystem::remove(Preferencia("info_auriculares_mostrada.dat")); }
    void Arranca() override { principal = new TPrincipal(nullptr, std::make_unique<TMotorGuion>()); }

    TEnCadaModal modales;
};

TEST_F(PrimerArranque, LaVentanaSeMapeaASuTamanoYElAvisoCentradoEnElla)
{
    wxString visto;
    modales.al_abrir = [&](wxDialog* d) {
        visto = d->GetTitle();
        Comprueba(d);
        d->EndModal(wxID_CANCEL);
    };
    ASSERT_TRUE(espera_hasta([&] { return !visto.empty() && !dialogo_abierto(principal); }, 60000))
        << "no box at the first start";
    EXPECT_EQ(visto, U8("Información importante"));
    // The window was mapped at the place and size it ends with: not first at
    // its size without the frame, then shrunk.
    const std::optional<TEnX> enx = servidor.Busca(principal->GetTitle());
    ASSERT_TRUE(enx);
    EXPECT_EQ(mostrado_de_otro_modo(*enx), "") << "ending at " << texto(enx->marco);
}

// The narrow dialogs under openbox: the label of each title bar holds the
// title whole in openbox's title font (its configuration's bold 8-point
// sans), not cut to "Selecc...opción".
TEST_F(DialogosConGestor, LosTitulosSeVenEnteros)
{
    TPrincipal* p = principal;
    TFormContactos* ficha = nullptr;
    const struct {
        const char* caso;
        std::function<void()> abre;
        bool modal = true;
    } casos[] = {
        {"extension chooser", [p] { p->ElegirExtension(1); }},
        {"do not disturb", [p] { p->PedirMinutosNoMolestar(); }},
        {"groups editor",
         [&] {
             TPanelContactos* panel = p->paneles_contactos[1];
             panel->verFormContacto(ContactoDePrueba());
             ficha = panel->formulario;
             Comprueba(ficha);
             wxCommandEvent e(wxEVT_BUTTON, ficha->grupos->GetId());
             e.SetEventObject(ficha->grupos);
             ficha->grupos->ProcessWindowEvent(e);
         },
         false},
    };
    wxClientDC dc(p);
    dc.SetFont(wxFont(wxFontInfo(8).Bold().FaceName("sans")));
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        auto mira = [&](wxTopLevelWindow* d) {
            ASSERT_NE(d, nullptr);
            espera_hasta([&] { return d->IsActive(); }, 5000);
            Pump(300);
            const std::optional<TEnX> en_x = servidor.Busca(d->GetTitle());
            ASSERT_TRUE(en_x && en_x->visible);
            const int ancho = dc.GetTextExtent(d->GetTitle()).x, etiqueta = servidor.AnchoDeLaEtiqueta(en_x->id_marco);
            EXPECT_GE(etiqueta, ancho + 4) << "\"" << d->GetTitle() << "\", " << ancho << " px, in a label of "
                                            << etiqueta << " px (frame " << texto(en_x->marco) << ")";
        };
        if (c.modal) {
            bool visto = false;
            p->CallAfter([&] {
                wxTopLevelWindow* d = nullptr;
                espera_hasta([&] { return (d = dialogo_abierto(p)) != nullptr; }, 5000);
                visto = d != nullptr;
                mira(d);
                if (auto* dialogo = dynamic_cast<wxDialog*>(d); dialogo && dialogo->IsModal())
                    dialogo->EndModal(wxID_CANCEL);
            });
            c.abre();
            ASSERT_TRUE(visto);
            ASSERT_FALSE(HasFatalFailure());
            continue;
        }
        c.abre();
        wxTopLevelWindow* editor = ficha ? ficha->dameEditarGrupos() : nullptr;
        espera_hasta([&] { return editor && editor->IsShown(); }, 5000);
        mira(editor);
        if (ficha)
            ficha->Hide();
    }
}

// A call rings from a caller of the external address book, whose card opens
// by itself ("auto outlook = 1"): the card stands over the main window, and
// Enter, as the user presses it to answer, answers the call.
class TarjetaDelLlamante : public DialogosConGestor {
protected:
    void AntesDeConstruir() override
    {
        home.Escribe(Preferencia("contactos_externos.vcf"),
                     "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Benito Gómez\r\nTEL;TYPE=WORK:600 333 444\r\nEND:VCARD\r\n");
        home.Escribe(Preferencia("opciones.dat"), "acceder outlook = 1\npreferir outlook = 0\nauto outlook = 1\n");
    }
    void TearDown() override
    {
        DialogosConGestor::TearDown();
        telefonos_outlook.clear();
    }
};

TEST_F(TarjetaDelLlamante, EnterContestaConLaTarjetaAbierta)
{
    TPrincipal* p = principal;
    for (int n = 1; n <= NUM_LINEAS; n++)
        PonLinea(n, TEL_DISPONIBLE, "");
    PonLinea(1, TEL_LLAMADA_ENTRANTE, "600333444");
    linea_activa = 1;
    p->notebookPrincipal->SetSelection(0);
    p->RefrescarInterfaz();
    ASSERT_TRUE(espera_hasta([p] { return p->IsActive(); }, 3000));
    // As the incoming call is handled: the caller named, the card queued.
    EXPECT_EQ(p->Control().BuscarNombreLlamante("600333444", 1), U8("Benito Gómez"));
    wxWeakRef<TTarjetaExterna> tarjeta;
    std::optional<TEnX> en_x;
    ASSERT_TRUE(espera_hasta(
        [&] {
            for (wxWindow* w : wxTopLevelWindows)
                if (auto* t = dynamic_cast<TTarjetaExterna*>(w); t && t->IsShown())
                    tarjeta = t;
            en_x = tarjeta ? servidor.Busca(tarjeta->GetTitle()) : std::nullopt;
            return en_x && en_x->visible;
        },
        5000))
        << "no card";
    Pump(500);
    const wxRect principal_en_x = servidor.Busca(p->GetTitle())->marco;
    EXPECT_TRUE(en_x->marco.Intersects(principal_en_x)) << "the card away from the window";
    wxUIActionSimulator().Char(WXK_RETURN);
    EXPECT_TRUE(espera_hasta([] { return lineas[1].estado == TEL_ESTABLECIDA_ENTRANTE; }, 3000))
        << "the first Enter did not answer";
    Pump(200);
    EXPECT_TRUE(tarjeta && tarjeta->IsShown()) << "Enter closed the card";
    if (tarjeta)
        tarjeta->Close();
}

} // namespace
