// The contacts panel, the contact picker and the groups editor as built, and
// the panel's resizing.
#include "layouts/listas_contactos.h"
#include "tests/support/pantalla_prueba.h"
#include "tests/layouts/ventanas_prueba.h"

#include <wx/frame.h>

namespace {

// Checks the contacts panel, the contact picker and the groups editor right after construction,
// then whether a resize reaches the panel and its list. The fixture puts a test version of the
// panel in a frame whose sizer gives it all the space, so changing the frame's size changes the
// panel's. The picker and the editor are top-level windows, which their tests create and destroy
// themselves. The last test repeats the resize with a plain VPanelContactos to cover the base
// handler.
class Contactos : public ::testing::Test {
protected:
    void SetUp() override
    {
        marco = new wxFrame(nullptr, wxID_ANY, "contactos", wxDefaultPosition, wxSize(700, 450));
        panel = new TPanelContactosPrueba(marco);
        panel->pasa = true;
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        // Proportion 1 takes the full height and wxEXPAND the full width, so the panel follows the
        // frame in both directions.
        sizer->Add(panel, 1, wxEXPAND);
        marco->SetSizer(sizer);
    }
    void TearDown() override
    {
        // The panel is a child of the frame and goes with it, so it needs no call of its own.
        marco->Destroy();
        Pump(20);
    }
    wxFrame* marco = nullptr;
    TPanelContactosPrueba* panel = nullptr;
};

TEST_F(Contactos, PanelRecienHecho)
{
    EXPECT_EQ(panel->GetName(), "panel");
    EXPECT_TRUE(panel->HasFlag(wxTAB_TRAVERSAL));
    EXPECT_EQ(panel->GetSizer(), panel->sizerPanel);
    EXPECT_EQ(panel->buscador->GetValue(), "");

    const struct {
        wxBitmapButton* boton;
        const char* ayuda;
    } botones[] = {{panel->nuevoContacto, "Nuevo contacto"}, {panel->opciones, "Opciones"}};
    for (const auto& b : botones) {
        SCOPED_TRACE(b.ayuda);
        // The buttons have no picture yet, so the tooltip is what identifies them here.
        EXPECT_FALSE(b.boton->GetBitmapLabel().IsOk());
        EXPECT_EQ(b.boton->GetToolTipText(), b.ayuda);
        EXPECT_TRUE(b.boton->HasFlag(wxBORDER_NONE));
    }

    // Read-only and still without entries: GTK reads the given text back as
    // empty, since it is not one of the entries.
    EXPECT_TRUE(panel->grupos->HasFlag(wxCB_READONLY));
    EXPECT_EQ(panel->grupos->GetCount(), 0u);
    EXPECT_EQ(panel->grupos->GetValue(), "");

    // The hint is kept apart from the value: the search box shows this text while GetValue is
    // still empty.
    EXPECT_EQ(panel->buscador->GetDescriptiveText(), "Buscar...");
    EXPECT_EQ(panel->noHayContactos->GetLabel(), "No hay contactos");
    TListCtrlVirtual* lista = panel->listaContactos;
    EXPECT_EQ(lista->GetName(), "listCtrl");
    EXPECT_EQ(lista->GetParent(), panel);
    EXPECT_EQ(lista->GetItemCount(), 0);
    const long estilo = wxLC_REPORT | wxLC_VIRTUAL | wxLC_NO_HEADER | wxLC_HRULES | wxLC_SORT_ASCENDING;
    // Masking and then comparing requires all the listed styles at once, and still allows others
    // that the control adds.
    EXPECT_EQ(lista->GetWindowStyleFlag() & estilo, estilo);
    ASSERT_EQ(panel->sizerLista->GetItemCount(), 2u);
    // The cast is needed because a bare 0 could also mean a null window pointer in another GetItem
    // overload. The order matters as well: the message comes before the list.
    EXPECT_EQ(panel->sizerLista->GetItem(size_t(0))->GetWindow(), panel->noHayContactos);
    EXPECT_EQ(panel->sizerLista->GetItem(size_t(1))->GetWindow(), lista);
}

TEST(Selector, RecienHecho)
{
    auto* s = new VSelectContactos;
    EXPECT_EQ(s->GetTitle(), "Contactos");
    EXPECT_EQ(s->GetSize(), wxSize(454, 456));
    const long estilo = wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxSTAY_ON_TOP;
    EXPECT_EQ(s->GetWindowStyleFlag() & estilo, estilo);
    EXPECT_EQ(s->GetDefaultItem(), nullptr);
    // This combo box can be edited, so it keeps a text that is not among its entries, unlike the
    // read-only one in the panel.
    EXPECT_EQ(s->grupos->GetValue(), "Grupo");
    EXPECT_FALSE(s->grupos->HasFlag(wxCB_READONLY));
    EXPECT_EQ(s->grupos->GetCount(), 0u);
    EXPECT_EQ(s->ok->GetLabel(), "Ok");
    EXPECT_EQ(s->cancelar->GetLabel(), "Cancelar");
    TListCtrlSelectVirtual* lista = s->listaContactos;
    EXPECT_EQ(lista->GetName(), "listCtrl");
    EXPECT_EQ(lista->GetParent(), s);
    // The picker's list shows its column header, which the panel's list hides.
    EXPECT_FALSE(lista->HasFlag(wxLC_NO_HEADER));
    const long estilo_lista = wxLC_REPORT | wxLC_VIRTUAL | wxLC_HRULES | wxLC_SORT_ASCENDING;
    EXPECT_EQ(lista->GetWindowStyleFlag() & estilo_lista, estilo_lista);
    EXPECT_TRUE(lista->filas.empty());
    s->Destroy();
    Pump(20);
}

TEST(EditorDeGrupos, SoloSeVeUnaLista)
{
    auto* g = new VEditarGrupos;
    EXPECT_EQ(g->GetTitle(), "Editar grupos");
    EXPECT_EQ(g->GetSize(), wxSize(255, 300));
    EXPECT_TRUE(g->HasFlag(wxRESIZE_BORDER | wxSTAY_ON_TOP));
    EXPECT_EQ(g->GetDefaultItem(), nullptr);
    EXPECT_EQ(g->guardar->GetLabel(), "Guardar");
    // The visible and the hidden list must be built alike: empty, sorted and with multiple
    // selection.
    for (wxCheckListBox* l : {g->grupos, g->gruposOriginales}) {
        EXPECT_EQ(l->GetCount(), 0u);
        EXPECT_TRUE(l->HasFlag(wxLB_SORT));
        EXPECT_TRUE(l->HasFlag(wxLB_MULTIPLE));
    }
    // Sorted as the groups editor fills them.
    g->grupos->Append(U8("Trabajo"));
    // Added second but expected at index 0, which shows that the list sorts on insertion.
    g->grupos->Append(U8("Amigos"));
    EXPECT_EQ(g->grupos->GetString(0), "Amigos");

    muestra(g);
    g->Layout();
    Pump(50);
    EXPECT_TRUE(g->grupos->IsShownOnScreen());
    EXPECT_FALSE(g->gruposOriginales->IsShown());
    // Checked after the editor is shown and laid out, so neither step may reveal the second list.
    EXPECT_FALSE(g->gruposOriginales->IsShownOnScreen());
    g->Destroy();
    Pump(20);
}

TEST_F(Contactos, RedimensionarLlegaAOnSizeYColocaLaLista)
{
    muestra(marco);
    // Showing the frame can already cause size events; clearing them leaves only those of the
    // resize below.
    panel->llegadas.clear();
    marco->SetSize(900, 450);
    // Size events arrive through the event loop, so the test waits for one and does not look at
    // once.
    ASSERT_TRUE(espera_hasta([&] { return panel->Cuantas(0) > 0; }, 3000));
    // The frame began 700 wide, so a list wider than 800 can only come from the new size of 900.
    EXPECT_GT(panel->listaContactos->GetSize().x, 800);
}

// With the base handler the panel's sizer still lays out the children.
TEST(PanelSinOverride, RedimensionarColocaLaLista)
{
    auto* marco = new wxFrame(nullptr, wxID_ANY, "contactos", wxDefaultPosition, wxSize(500, 400));
    auto* panel = new VPanelContactos(marco);
    muestra(marco);
    const int antes = panel->listaContactos->GetSize().x;
    // Confirms the narrow start of about 500, so that passing 800 later proves a real change.
    EXPECT_LT(antes, 520);
    marco->SetSize(900, 400);
    ASSERT_TRUE(espera_hasta([&] { return panel->listaContactos->GetSize().x > 800; }, 3000))
        << antes << " -> " << panel->listaContactos->GetSize().x;
    // Equal widths mean that the list fills the panel from edge to edge, without a side margin.
    EXPECT_EQ(panel->listaContactos->GetSize().x, panel->GetClientSize().x);
    marco->Destroy();
    Pump(20);
}

} // namespace
