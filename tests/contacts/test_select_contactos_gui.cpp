// The contact picker under Xvfb over a panel of test records: one row per
// phone with the panel's search and group filter, the three sortable
// columns, the result of OK and Cancel in a modal showing, the columns after
// a resize, and a screenshot sorted by number.
#include "contacts/select_contactos.h"
#include "tests/contacts/panel_prueba.h"
#include "tests/support/pantalla_prueba.h"
#include "tests/support/servicio_prueba.h"
#include "tests/support/wx_prueba.h"

#include <wx/app.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using panel_prueba::TPanelPrueba;

std::string u8(const wxString& s)
{
    return std::string(s.utf8_str());
}

// The list with its two row callbacks open to the test.
class TListaAbierta : public TListCtrlSelectVirtual {
public:
    explicit TListaAbierta(wxWindow* padre)
        : TListCtrlSelectVirtual(padre, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL,
                                 wxDefaultValidator, "listCtrl")
    {
    }
    using TListCtrlSelectVirtual::OnGetItemImage;
    using TListCtrlSelectVirtual::OnGetItemText;
};

class SelectContactos : public TPruebaConHome {
protected:
    void SetUp() override
    {
        servicio_prueba_pon(servicio_por_defecto());
        marco = new wxFrame(nullptr, wxID_ANY, "principal", wxDefaultPosition, wxSize(300, 200));
        panel.Grupo(11, "Familia");
        panel.Contacto(1, "Álvaro", "Zamora",
                       {{"699887766", "Móvil Principal"},
                        {"+34 911 22 33 44", "Tlf. Trabajo"},
                        {"4321@VoIP", "Extensión"}});
        panel.Contacto(2, "alvaro", "Abad", {{"34600111222", "Tlf. Casa"}});
        panel.Contacto(3, "Berta", "", {});
        panel.Contacto(4, "Carmen", "Díaz", {{"988776655.12", "Fax"}}, {11}, 1);
    }
    void TearDown() override
    {
        marco->Destroy();
        Pump(20);
    }
    TSelectContactos* Selector(bool varios = false, wxChar separador = '\n')
    {
        return new TSelectContactos(marco, &panel, varios, separador);
    }
    // Column c of every row, in display order.
    static std::vector<std::string> Columna(TSelectContactos* s, int c)
    {
        std::vector<std::string> r;
        for (long i = 0; i < s->listaContactos->GetItemCount(); i++)
            r.push_back(u8(s->listaContactos->GetItemText(i, c)));
        return r;
    }
    // A click on a column heading, as the list reports it.
    static void ClicColumna(TSelectContactos* s, int c)
    {
        wxListEvent e(wxEVT_LIST_COL_CLICK, s->listaContactos->GetId());
        e.SetEventObject(s->listaContactos);
        e.SetColumn(c);
        s->listaContactos->GetEventHandler()->ProcessEvent(e);
    }
    static void Selecciona(TSelectContactos* s, std::initializer_list<long> filas)
    {
        for (long f : filas)
            s->listaContactos->SetItemState(f, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    }
    // Shows s modally and runs paso inside the modal loop; a loop that does
    // not end within 20 s is ended with wxID_ABORT.
    static int Modal(TSelectContactos* s, std::function<void()> paso)
    {
        wxTimer tope;
        tope.Bind(wxEVT_TIMER, [s](wxTimerEvent&) {
            if (s->IsModal())
                s->EndModal(wxID_ABORT);
        });
        tope.StartOnce(20000);
        wxTheApp->CallAfter([s, paso] {
            espera_hasta([s] { return s->IsShownOnScreen(); }, 5000);
            paso();
        });
        return s->ShowModal();
    }

    TPanelPrueba panel;
    wxFrame* marco = nullptr;
};

TEST_F(SelectContactos, UnaFilaPorTelefonoEnElOrdenDelPanel)
{
    TSelectContactos* s = Selector();
    EXPECT_EQ(s->GetTitle(), "Contactos");
    EXPECT_EQ(s->buscador->GetDescriptiveText(), "Buscar...");
    EXPECT_EQ(s->listaContactos->GetImageList(wxIMAGE_LIST_SMALL), &panel.imagenes);
    EXPECT_TRUE(s->listaContactos->HasFlag(wxLC_SINGLE_SEL));
    ASSERT_EQ(s->listaContactos->GetColumnCount(), 3);
    const char* titulos[] = {"Nombre", "Telefono", "Tipo"};
    for (int c = 0; c < 3; c++) {
        wxListItem col;
        col.SetMask(wxLIST_MASK_TEXT);
        s->listaContactos->GetColumn(c, col);
        EXPECT_EQ(col.GetText(), titulos[c]);
    }
    EXPECT_EQ(TSelectContactos::columnaOrden, 0);
    EXPECT_EQ(TSelectContactos::sentidoOrden, 1);

    // Built with the panel's (empty) search: every phone, none for Berta.
    ASSERT_EQ(s->filas.size(), 5u);
    EXPECT_EQ(s->listaContactos->GetItemCount(), 5);
    EXPECT_EQ(Columna(s, 0), (std::vector<std::string>{"alvaro Abad", "Carmen Díaz", "Álvaro Zamora",
                                                       "Álvaro Zamora", "Álvaro Zamora"}));
    EXPECT_EQ(Columna(s, 1), (std::vector<std::string>{"34600111222", "988776655.12", "699887766", "+34 911 22 33 44",
                                                       "4321@VoIP"}));
    EXPECT_EQ(Columna(s, 2),
              (std::vector<std::string>{"Tlf. Casa", "Fax", "Móvil Principal", "Tlf. Trabajo", "Extensión"}));
    for (size_t i = 2; i < 5; i++)
        EXPECT_EQ(s->filas[i].id, 1);
    EXPECT_EQ(s->filas[1].grupos_id, (std::set<int32_t>{0, 11}));
    // Each row shows its contact's picture.
    const int imagenes[] = {0, 1, 0, 0, 0};
    for (long i = 0; i < 5; i++) {
        wxListItem fila;
        fila.SetId(i);
        fila.SetMask(wxLIST_MASK_IMAGE);
        ASSERT_TRUE(s->listaContactos->GetItem(fila));
        EXPECT_EQ(fila.GetImage(), imagenes[i]) << i;
    }
    s->Destroy();
}

// The cells past the rows, or of a fourth column, are empty; a negative
// picture index shows the default picture.
TEST_F(SelectContactos, CeldasFueraDeLasFilas)
{
    auto* lista = new TListaAbierta(marco);
    EXPECT_EQ(lista->OnGetItemText(0, 0), "");
    EXPECT_EQ(lista->OnGetItemImage(0), 0);
    TContactoSeleccion f;
    f.nombre = "Ana";
    f.telefono = {"600", "Fax"};
    f.imagen = -3;
    TContactoSeleccion g = f;
    g.apellidos = "Ruiz";
    g.imagen = 7;
    lista->ponerLista({f, g});
    EXPECT_EQ(lista->OnGetItemText(0, 0), "Ana ");
    EXPECT_EQ(lista->OnGetItemText(1, 0), "Ana Ruiz");
    EXPECT_EQ(lista->OnGetItemText(1, 1), "600");
    EXPECT_EQ(lista->OnGetItemText(1, 2), "Fax");
    for (long c : {-1L, 3L, 100L})
        EXPECT_EQ(lista->OnGetItemText(0, c), "") << c;
    for (long r : {-1L, 2L, 1000L}) {
        EXPECT_EQ(lista->OnGetItemText(r, 0), "") << r;
        EXPECT_EQ(lista->OnGetItemImage(r), 0) << r;
    }
    EXPECT_EQ(lista->OnGetItemImage(0), 0);
    EXPECT_EQ(lista->OnGetItemImage(1), 7);
    // ponerLista replaces the whole copy.
    lista->ponerLista({g});
    EXPECT_EQ(lista->filas.size(), 1u);
    EXPECT_EQ(lista->OnGetItemText(1, 0), "");
}

// The picker's search is the panel's: it starts from the panel's text, and
// what is typed in it goes to the panel; the group box applies the panel's
// group filter.
TEST_F(SelectContactos, BuscaYFiltraConElPanel)
{
    panel.busqueda = "varo";
    TSelectContactos* s = Selector();
    EXPECT_EQ(s->buscador->GetValue(), "varo");
    EXPECT_EQ(s->listaContactos->GetItemCount(), 4);

    s->buscador->SetValue("carmen ");
    EXPECT_EQ(panel.busqueda, "carmen");
    EXPECT_EQ(Columna(s, 1), (std::vector<std::string>{"988776655.12"}));
    s->buscador->SetValue("");
    EXPECT_EQ(s->listaContactos->GetItemCount(), 5);

    panel.grupo = 11;
    Click(s->grupos, wxEVT_COMBOBOX);
    EXPECT_EQ(Columna(s, 0), (std::vector<std::string>{"Carmen Díaz"}));
    s->Destroy();
}

// Every click reverses the shared direction, whichever column it is on: the
// first one after construction sorts descending. Names fold accents and
// case, so the three Álvaro rows sort with "alvaro".
TEST_F(SelectContactos, OrdenaPorCadaColumnaEnLosDosSentidos)
{
    const std::vector<std::string> nombres = {"alvaro Abad", "Álvaro Zamora", "Álvaro Zamora", "Álvaro Zamora",
                                              "Carmen Díaz"};
    const std::vector<std::string> numeros = {"+34 911 22 33 44", "34600111222", "4321@VoIP", "699887766",
                                              "988776655.12"};
    const std::vector<std::string> tipos = {"Extensión", "Fax", "Móvil Principal", "Tlf. Casa", "Tlf. Trabajo"};
    const std::vector<std::string>* esperado[] = {&nombres, &numeros, &tipos};
    for (int c = 0; c < 3; c++) {
        SCOPED_TRACE(c);
        TSelectContactos* s = Selector();
        ClicColumna(s, c);
        EXPECT_EQ(TSelectContactos::columnaOrden, c);
        EXPECT_EQ(TSelectContactos::sentidoOrden, -1);
        EXPECT_EQ(Columna(s, c), std::vector<std::string>(esperado[c]->rbegin(), esperado[c]->rend()));
        ClicColumna(s, c);
        EXPECT_EQ(Columna(s, c), *esperado[c]);
        // The rows stay whole: each number keeps its type.
        EXPECT_EQ(s->listaContactos->GetItemCount(), 5);
        for (size_t i = 0; i < s->filas.size(); i++) {
            EXPECT_EQ(u8(s->listaContactos->GetItemText(long(i), 1)), u8(s->filas[i].telefono.first));
            EXPECT_EQ(u8(s->listaContactos->GetItemText(long(i), 2)), u8(s->filas[i].telefono.second));
        }
        ASSERT_EQ(s->listaContactos->GetColumnCount(), 3);
        s->Destroy();
    }

    // After two clicks on "Telefono", "Nombre" sorts descending; a column
    // outside the three changes neither the order nor the direction.
    TSelectContactos* s = Selector();
    ClicColumna(s, 1);
    ClicColumna(s, 1);
    ClicColumna(s, 0);
    EXPECT_EQ(Columna(s, 0), std::vector<std::string>(nombres.rbegin(), nombres.rend()));
    const std::vector<std::string> antes = Columna(s, 1);
    for (int fuera : {3, -1}) {
        ClicColumna(s, fuera);
        EXPECT_EQ(TSelectContactos::columnaOrden, fuera);
        EXPECT_EQ(TSelectContactos::sentidoOrden, -1);
        EXPECT_EQ(Columna(s, 1), antes);
    }
    // A new picker resets the shared state.
    s->Destroy();
    s = Selector();
    EXPECT_EQ(TSelectContactos::columnaOrden, 0);
    EXPECT_EQ(TSelectContactos::sentidoOrden, 1);
    s->Destroy();
}

// A real click on the "Telefono" heading reaches the sort.
TEST_F(SelectContactos, ClicDeVerdadEnLaCabecera)
{
    TSelectContactos* s = Selector();
    muestra(s);
    const wxRect r = s->listaContactos->GetScreenRect();
    wxUIActionSimulator raton;
    raton.MouseMove(r.GetPosition() + wxPoint(s->listaContactos->GetColumnWidth(0) + 15, 8));
    Pump(50);
    raton.MouseClick();
    ASSERT_TRUE(espera_hasta([] { return TSelectContactos::columnaOrden == 1; }, 5000));
    EXPECT_EQ(TSelectContactos::sentidoOrden, -1);
    EXPECT_EQ(u8(s->listaContactos->GetItemText(0, 1)), "988776655.12");
    s->Destroy();
}

// Several rows: each normalised number followed by the separator, in row
// order; the activation of a row is an OK too.
TEST_F(SelectContactos, OkDaLosNumerosNormalizadosConElSeparador)
{
    TSelectContactos* s = Selector(true, '\n');
    EXPECT_FALSE(s->listaContactos->HasFlag(wxLC_SINGLE_SEL));
    const int r = Modal(s, [s] {
        Selecciona(s, {3, 0});
        Click(s->ok);
    });
    EXPECT_EQ(r, wxID_OK);
    EXPECT_EQ(u8(s->telefonos), "0034600111222\n0034911223344\n");
    EXPECT_FALSE(s->IsShown());

    // Without a selection: an empty result, still OK.
    s->listaContactos->SetItemState(0, 0, wxLIST_STATE_SELECTED);
    s->listaContactos->SetItemState(3, 0, wxLIST_STATE_SELECTED);
    EXPECT_EQ(Modal(s, [s] { Click(s->ok); }), wxID_OK);
    EXPECT_EQ(s->telefonos, "");
    s->Destroy();

    // One row only: the number alone. A double click or Enter on it ends
    // with OK as well.
    s = Selector(false, ';');
    EXPECT_EQ(Modal(s, [s] {
                  Selecciona(s, {1});
                  wxListEvent e(wxEVT_LIST_ITEM_ACTIVATED, s->listaContactos->GetId());
                  e.SetEventObject(s->listaContactos);
                  e.SetIndex(1);
                  s->listaContactos->GetEventHandler()->ProcessEvent(e);
              }),
              wxID_OK);
    EXPECT_EQ(u8(s->telefonos), "988776655.12");
    s->Destroy();
}

// Cancel and the close box end with Cancel and keep the last result.
TEST_F(SelectContactos, CancelarConservaElValorAnterior)
{
    TSelectContactos* s = Selector();
    EXPECT_EQ(Modal(s, [s] {
                  Selecciona(s, {2});
                  Click(s->ok);
              }),
              wxID_OK);
    EXPECT_EQ(u8(s->telefonos), "699887766");
    EXPECT_EQ(Modal(s, [s] {
                  s->listaContactos->SetItemState(2, 0, wxLIST_STATE_SELECTED);
                  Selecciona(s, {0});
                  Click(s->cancelar);
              }),
              wxID_CANCEL);
    EXPECT_EQ(u8(s->telefonos), "699887766");
    EXPECT_EQ(Modal(s, [s] { s->Close(); }), wxID_CANCEL);
    EXPECT_EQ(u8(s->telefonos), "699887766");
    s->Destroy();
}

// The columns follow the list's width when the dialog is resized: half,
// a quarter and a quarter.
TEST_F(SelectContactos, LasColumnasSiguenAlTamano)
{
    TSelectContactos* s = Selector();
    muestra(s);
    for (const wxSize tamano : {wxSize(700, 500), wxSize(460, 420)}) {
        s->SetSize(tamano);
        ASSERT_TRUE(espera_hasta(
            [s] {
                const int ancho = s->listaContactos->GetSize().GetWidth();
                return ancho >= 100 && s->listaContactos->GetColumnWidth(0) == ancho * 2 / 4 &&
                       s->listaContactos->GetColumnWidth(1) == ancho / 4 &&
                       s->listaContactos->GetColumnWidth(2) == ancho / 4;
            },
            5000))
            << tamano.x << " list " << s->listaContactos->GetSize().GetWidth() << " col0 "
            << s->listaContactos->GetColumnWidth(0);
        EXPECT_FALSE(TSelectContactos::redimensionando);
    }
    s->Destroy();
}

// What a user sees after sorting by number, ascending, with a row chosen.
TEST_F(SelectContactos, CapturaOrdenadoPorNumero)
{
    TSelectContactos* s = Selector();
    muestra(s);
    ClicColumna(s, 1);
    ClicColumna(s, 1);
    Selecciona(s, {1});
    Pump(200);
    const wxImage imagen = captura(s);
    wxFileName::Mkdir(PRALIX_ARTEFACTOS, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    imagen.SaveFile(wxString(PRALIX_ARTEFACTOS) + "selector_por_numero.png", wxBITMAP_TYPE_PNG);
    EXPECT_TRUE(imagen.IsOk());
    EXPECT_GT(colores(imagen), 1u);
    s->Destroy();
}

} // namespace
