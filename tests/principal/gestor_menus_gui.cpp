// The main window's menus under a window manager, as a desktop user meets
// them: a menu opened with a real click takes the keys pressed while it is
// open, and the phone does not act on them as well.
#include "contacts/panel_contactos.h"
#include "principal/lineas.h"
#include "tests/principal/gestor_prueba.h"
#include "tests/principal/ventana_gui_prueba.h"

#include <dlfcn.h>
#include <wx/menu.h>
#include <wx/uiaction.h>

#include <string>

namespace {

// GTK's own view of a menu, taken from the toolkit's GTK.
struct TRectanguloGtk {
    int x, y, ancho, alto;
};

// Whether GTK shows the menu on the screen.
bool abierto(wxMenu* menu)
{
    using TMapeado = int (*)(void*);
    static const auto mapeado = reinterpret_cast<TMapeado>(dlsym(RTLD_DEFAULT, "gtk_widget_get_mapped"));
    return mapeado && mapeado(menu->m_menu);
}

// The middle of a menu's title in the menu bar, on the screen.
wxPoint titulo_en_pantalla(wxMenu* menu)
{
    using TLugar = void (*)(void*, TRectanguloGtk*);
    using TVentana = void* (*)(void*);
    using TOrigen = int (*)(void*, int*, int*);
    static const auto lugar = reinterpret_cast<TLugar>(dlsym(RTLD_DEFAULT, "gtk_widget_get_allocation"));
    static const auto ventana = reinterpret_cast<TVentana>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
    static const auto origen = reinterpret_cast<TOrigen>(dlsym(RTLD_DEFAULT, "gdk_window_get_origin"));
    if (!lugar || !ventana || !origen || !menu->m_owner)
        return wxDefaultPosition;
    TRectanguloGtk r{};
    lugar(menu->m_owner, &r);
    int x = 0, y = 0;
    origen(ventana(menu->m_owner), &x, &y);
    return {x + r.x + r.ancho / 2, y + r.y + r.alto / 2};
}

class MenusConGestor : public DialogosConGestor {
protected:
    // Line 1 in a call in the given state, the window active.
    void ConLlamada(int estado)
    {
        for (int n = 1; n <= NUM_LINEAS; n++)
            PonLinea(n, TEL_DISPONIBLE, "");
        PonLinea(1, estado, "900900900");
        linea_activa = 1;
        principal->notebookPrincipal->SetSelection(0);
        principal->RefrescarInterfaz();
        ASSERT_TRUE(espera_hasta([this] { return principal->IsActive(); }, 3000));
        Pump(200);
    }
    // The menu opened as the user opens it: a click on its title.
    void Abre(wxMenu* menu)
    {
        const wxPoint punto = titulo_en_pantalla(menu);
        ASSERT_NE(punto, wxDefaultPosition);
        ClicEn(punto);
        ASSERT_TRUE(espera_hasta([menu] { return abierto(menu); }, 3000)) << "the menu did not open";
        Pump(100);
    }
};

// With a call up, and with one ringing, each key pressed while a menu of the
// bar is open goes to the menu alone: no hang-up, no answer, no digit in the
// number, no tone, no call. Escape then closes the menu; with none open it hangs up
// as before.
TEST_F(MenusConGestor, UnaTeclaConElMenuAbiertoEsDelMenu)
{
    const struct {
        const char* caso;
        int estado;
        int tecla;
    } casos[] = {
        {"Escape, a call up", TEL_ESTABLECIDA_SALIENTE, WXK_ESCAPE},
        {"a digit, a call up", TEL_ESTABLECIDA_SALIENTE, '5'},
        {"Enter, a call up", TEL_ESTABLECIDA_SALIENTE, WXK_RETURN},
        {"Escape, a call ringing", TEL_LLAMADA_ENTRANTE, WXK_ESCAPE},
        {"Enter, a call ringing", TEL_LLAMADA_ENTRANTE, WXK_RETURN},
    };
    wxUIActionSimulator simulador;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        ConLlamada(c.estado);
        ASSERT_FALSE(HasFatalFailure());
        wxMenu* menu = principal->menuOpciones;
        Abre(menu);
        ASSERT_FALSE(HasFatalFailure());
        const size_t cortes = motor->cortes.size(), marcados = motor->marcados.size();
        const std::string dtmf = motor->dtmf;
        const wxString numero = principal->DameNumero();
        simulador.Char(c.tecla);
        if (c.tecla == WXK_ESCAPE) {
            EXPECT_TRUE(espera_hasta([menu] { return !abierto(menu); }, 3000)) << "Escape left the menu open";
        }
        Pump(300);
        EXPECT_EQ(motor->cortes.size(), cortes) << "the key hung up";
        EXPECT_EQ(lineas[1].estado, c.estado) << "the key changed the call";
        EXPECT_EQ(motor->marcados.size(), marcados) << "the key made a call";
        EXPECT_EQ(motor->dtmf, dtmf) << "the key was sent as a tone";
        EXPECT_EQ(principal->DameNumero(), numero) << "the key reached the number";
        if (abierto(menu)) {
            simulador.Char(WXK_ESCAPE);
            EXPECT_TRUE(espera_hasta([menu] { return !abierto(menu); }, 3000));
            Pump(300);
            EXPECT_EQ(motor->cortes.size(), cortes) << "the Escape that closed the menu hung up";
        }
        // The menu closed, the phone's keys are the phone's again.
        if (c.estado == TEL_ESTABLECIDA_SALIENTE) {
            simulador.Char(WXK_ESCAPE);
            EXPECT_TRUE(espera_hasta([&] { return motor->cortes.size() > cortes; }, 3000))
                << "Escape with no menu open did not hang up";
        }
        for (int n = 1; n <= NUM_LINEAS; n++)
            PonLinea(n, TEL_DISPONIBLE, "");
        principal->RefrescarInterfaz();
        Pump(100);
    }
}

// The same for a popup menu of a control of the window: the contacts'
// options, opened with a click on their button. The popup runs its own loop
// until it closes, so the keys are pressed from its opening: the key, then
// Escape to close it.
TEST_F(MenusConGestor, UnaTeclaConElMenuEmergenteAbiertoEsDelMenu)
{
    TPanelContactos* panel = principal->paneles_contactos[1];
    ASSERT_NE(panel, nullptr);
    wxWindow* pagina = panel;
    while (pagina->GetParent() && pagina->GetParent() != principal->notebookPrincipal)
        pagina = pagina->GetParent();
    const int indice = principal->notebookPrincipal->FindPage(pagina);
    ASSERT_NE(indice, wxNOT_FOUND);
    pagina->Enable(true);
    for (const int tecla : {static_cast<int>(WXK_ESCAPE), static_cast<int>('5')}) {
        SCOPED_TRACE(tecla == WXK_ESCAPE ? "Escape" : "a digit");
        ConLlamada(TEL_ESTABLECIDA_SALIENTE);
        ASSERT_FALSE(HasFatalFailure());
        principal->notebookPrincipal->SetSelection(indice);
        ASSERT_TRUE(espera_hasta([panel] { return panel->opciones->IsShownOnScreen(); }, 3000));
        Pump(200);
        const size_t cortes = motor->cortes.size();
        const std::string dtmf = motor->dtmf;
        const wxString numero = principal->DameNumero();
        bool visto = false;
        auto al_abrir = [&](wxMenuEvent& e) {
            e.Skip();
            if (visto)
                return;
            visto = true;
            wxUIActionSimulator simulador;
            simulador.Char(tecla);
            if (tecla != WXK_ESCAPE)
                simulador.Char(WXK_ESCAPE);
        };
        panel->menuOpciones->Bind(wxEVT_MENU_OPEN, al_abrir);
        ClicDeRaton(panel->opciones);
        EXPECT_TRUE(espera_hasta([&] { return visto && !abierto(panel->menuOpciones); }, 5000)) << "the popup";
        panel->menuOpciones->Unbind(wxEVT_MENU_OPEN, al_abrir);
        Pump(300);
        EXPECT_EQ(motor->cortes.size(), cortes) << "the key hung up";
        EXPECT_EQ(lineas[1].estado, TEL_ESTABLECIDA_SALIENTE) << "the key changed the call";
        EXPECT_EQ(motor->dtmf, dtmf) << "the key was sent as a tone";
        EXPECT_EQ(principal->DameNumero(), numero) << "the key reached the number";
        for (int n = 1; n <= NUM_LINEAS; n++)
            PonLinea(n, TEL_DISPONIBLE, "");
        principal->RefrescarInterfaz();
        Pump(100);
    }
}

} // namespace
