// The main window's widget tree as freshly built: identifiers, pages, texts,
// menus, fonts and initial states.
#include "layouts/listas_web.h"
#include "tests/layouts/principal_prueba.h"
#include "tests/support/servicio_prueba.h"

#include <wx/settings.h>
#include <wx/stockitem.h>
#include <wx/statbox.h>

namespace {

using ArbolPrincipal = TPruebaConVentana<TPrincipalPrueba>;

TEST_F(ArbolPrincipal, IdentificadoresFijos)
{
    // The fifteen fixed identifiers: 1000 to 1002 for the lines and 1003 to 1014 for the picture
    // keys in grid order. Digits 1 to 9 come to 1002 plus the digit, but the digit 0 sits between
    // the asterisk and the hash, at grid position 10, and so has 1013.
    struct {
        wxWindow* w;
        int id;
    } fijos[] = {
        {v->imagenLinea1, 1000},         {v->imagenLinea2, 1001},         {v->imagenLinea3, 1002},
        {v->imagenTecla1, 1003},         {v->imagenTecla2, 1004},         {v->imagenTecla3, 1005},
        {v->imagenTecla4, 1006},         {v->imagenTecla5, 1007},         {v->imagenTecla6, 1008},
        {v->imagenTecla7, 1009},         {v->imagenTecla8, 1010},         {v->imagenTecla9, 1011},
        {v->imagenTeclaAsterisco, 1012}, {v->imagenTecla0, 1013},         {v->imagenTeclaAlmohadilla, 1014},
    };
    for (const auto& f : fijos) {
        EXPECT_EQ(f.w->GetId(), f.id);
        // The search starts at the main window and returns the first match, so finding this very
        // control shows that no window met earlier carries the same number.
        EXPECT_EQ(v->FindWindow(f.id), f.w);
    }
    // The picture keys lie row by row in the grid: 1 to 9, then *, 0, #.
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(v->gridTeclado->GetItem(i)->GetWindow()->GetId(), 1003 + i);

    // Everything else gets an identifier from the toolkit.
    wxWindow* otros[] = {v->info_llamada, v->botonL1, v->botonSK1, v->imagenLlamar, v->imagenColgar,
                         v->botonLlamar, v->notebookPrincipal, v->tecla1, v->botonRegistrar, v->usuario1,
                         v->barraEstado};
    // wxWidgets hands out negative identifiers when asked for wxID_ANY, so these cannot collide
    // with the fixed positive ones.
    for (wxWindow* w : otros)
        EXPECT_LT(w->GetId(), 0) << w->GetName();
}

TEST_F(ArbolPrincipal, OchoPaginasYLasQueQuedanAlQuitarLasAccesibles)
{
    wxNotebook* n = v->notebookPrincipal;
    // Three pages exist twice under the same title, an ordinary one and an accessible one, the
    // latter at indices 1, 4 and 6. Titles alone cannot tell them apart, so the page pointers are
    // compared too.
    const char* titulos[] = {"Teclado", "Teclado", "Contactos", "Historial", "Historial", "Buzón", "Buzón", "Registro"};
    wxWindow* paginas[] = {v->paginaTeclado,      v->paginaTecladoAcc, v->paginaContactos, v->paginaHistorial,
                           v->paginaHistorialAcc, v->paginaBuzon,      v->paginaBuzonAcc,  v->paginaRegistro};
    ASSERT_EQ(n->GetPageCount(), 8u);
    for (size_t i = 0; i < 8; i++) {
        EXPECT_EQ(n->GetPageText(i), wxString::FromUTF8(titulos[i])) << i;
        EXPECT_EQ(n->GetPage(i), paginas[i]) << i;
        EXPECT_EQ(paginas[i]->GetName(), "panel");
    }
    EXPECT_EQ(n->GetSelection(), 0);

    // Each removal moves the later pages down by one. The accessible pages start at 1, 4 and 6;
    // once the first is gone the second is at 3, and once that is gone the third is at 4.
    n->RemovePage(1);
    n->RemovePage(3);
    n->RemovePage(4);
    const char* quedan[] = {"Teclado", "Contactos", "Historial", "Buzón", "Registro"};
    wxWindow* quedan_paginas[] = {v->paginaTeclado, v->paginaContactos, v->paginaHistorial, v->paginaBuzon,
                                  v->paginaRegistro};
    ASSERT_EQ(n->GetPageCount(), 5u);
    for (size_t i = 0; i < 5; i++) {
        EXPECT_EQ(n->GetPageText(i), wxString::FromUTF8(quedan[i]));
        EXPECT_EQ(n->GetPage(i), quedan_paginas[i]);
    }
    // The removed pages stay alive, to be put back for accessibility mode.
    EXPECT_EQ(v->paginaTecladoAcc->GetParent(), n);
    n->InsertPage(1, v->paginaTecladoAcc, U8("Teclado"));
    n->InsertPage(3, v->paginaHistorialAcc, U8("Historial"));
    n->InsertPage(5, v->paginaBuzonAcc, U8("Buzón"));
    EXPECT_EQ(n->GetPageCount(), 8u);
}

TEST_F(ArbolPrincipal, Textos)
{
    // The texts are UTF-8 literals and are converted explicitly, so accents do not depend on the
    // locale. The group box is reached through its sizer, which is not a window itself; the last
    // row is the main window, whose label is its title.
    struct {
        wxWindow* w;
        const char* texto;
    } textos[] = {
        {v->textoLinea1, "Linea 1"},
        {v->textoLinea2, "Linea 2"},
        {v->textoLinea3, "Linea 3"},
        {v->info_llamada_acc, ""},
        {v->botonL1, "L1"},
        {v->botonL2, "L2"},
        {v->botonL3, "L3"},
        {v->botonSK1, ""},
        {v->botonSK5, ""},
        {v->botonLlamar, "Llamar"},
        {v->botonColgar, "Colgar"},
        {v->botonNoMolestar, "No molestar"},
        {v->botonCapturar, "Capturar"},
        {v->botonNoMolestarAcc, "No molestar"},
        {v->botonCapturarAcc, "Capturar"},
        {v->tecla1, "1"},
        {v->tecla9, "9"},
        {v->teclaAsterisco, "*"},
        {v->tecla0, "0"},
        {v->teclaAlmohadilla, "#"},
        {v->botonEliminar, "Eliminar seleccionados"},
        {v->totalMensajes, "Total: 0 mensaje(s)"},
        {v->textoPagina, "Página"},
        {v->totalPaginas, "de 1"},
        {v->primera, "<<"},
        {v->separadorPrimera, "|"},
        {v->anterior, "<"},
        {v->separadorAnterior, "|"},
        {v->siguiente, ">"},
        {v->separadorSiguiente, "|"},
        {v->ultima, ">>"},
        {v->textoMensajesPorPagina, "mensajes/pág."},
        {v->botonEliminarAcc, "Eliminar seleccionados"},
        {v->totalMensajesAcc, "Total: 0 mensaje(s)"},
        {v->textoPaginaAcc, "Página"},
        {v->totalPaginasAcc, "de 1"},
        {v->primeraAcc, "<<"},
        {v->ultimaAcc, ">>"},
        {v->textoMensajesPorPaginaAcc, "mensajes/pág."},
        {v->sizerRegistro->GetStaticBox(), "Introduzca sus datos"},
        {v->textoUsuario1, "Usuario:"},
        {v->textoPassword1, "Contraseña:"},
        {v->textoUsuario2, "Usuario:"},
        {v->textoPassword2, "Contraseña:"},
        {v->textoUsuario3, "Usuario:"},
        {v->textoPassword3, "Contraseña:"},
        {v->masUsuarios, "Más usuarios"},
        {v->botonRegistrar, "Registrar"},
        {v->altaCuenta, "¿No tiene cuenta? Dese de alta"},
        {v->olvidoPassword, "¿Olvidó su contraseña?"},
        {v, "Voip Pralix"},
    };
    for (const auto& t : textos)
        EXPECT_EQ(t.w->GetLabel(), wxString::FromUTF8(t.texto)) << t.texto;

    // The keys of the text keypad, row by row.
    const char* teclado[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "0", "#"};
    // The text keypad has to keep the order of the picture keypad, which IdentificadoresFijos
    // checks by number.
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(v->gridTecladoAcc->GetItem(i)->GetWindow()->GetLabel(), teclado[i]);

    wxChoicebook* libros[] = {v->libroHistorial, v->libroHistorialAcc, v->libroBuzon, v->libroBuzonAcc};
    for (wxChoicebook* libro : libros) {
        // ASSERT keeps the loop below within the book. The titles count from 1 while the pages
        // count from 0, so page 0 is Usuario 1.
        ASSERT_EQ(libro->GetPageCount(), 3u);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(libro->GetPageText(i), wxString::Format("Usuario %d", i + 1));
        EXPECT_EQ(libro->GetSelection(), 0);
    }
    EXPECT_EQ(v->libroContactos->GetPageCount(), 0u);

    for (wxChoice* c : {v->mensajesPorPagina, v->mensajesPorPaginaAcc}) {
        // The temporary array lasts only until the end of this statement, which is enough because
        // wxArrayString copies the strings. The 6 has to match the number of literals: 15 to 90 in
        // steps of 15.
        EXPECT_EQ(c->GetStrings(), (wxArrayString{6, std::array<const char*, 6>{"15", "30", "45", "60", "75", "90"}.data()}));
        EXPECT_EQ(c->GetSelection(), 0);
        EXPECT_EQ(c->GetSize().GetWidth(), 40);
    }
    for (wxChoice* c : {v->numeroPagina, v->numeroPaginaAcc}) {
        // One entry, in agreement with the text "de 1": before there are messages the pager still
        // has one page.
        ASSERT_EQ(c->GetCount(), 1u);
        EXPECT_EQ(c->GetString(0), "1");
        EXPECT_EQ(c->GetSelection(), 0);
        EXPECT_EQ(c->GetSize().GetWidth(), 40);
    }
}

TEST_F(ArbolPrincipal, Menus)
{
    const char* titulos[] = {"&Archivo", "&Editar", "&Opciones", "A&yuda"};
    ASSERT_EQ(v->barraMenus->GetMenuCount(), 4u);
    wxMenu* menus[] = {v->menuArchivo, v->menuEditar, v->menuOpciones, v->menuAyuda};
    for (size_t i = 0; i < 4; i++) {
        // GetMenuLabel keeps the ampersand that marks the access key, so the letter is checked
        // along with the title.
        EXPECT_EQ(v->barraMenus->GetMenuLabel(i), titulos[i]);
        EXPECT_EQ(v->barraMenus->GetMenu(i), menus[i]);
    }
    EXPECT_TRUE(v->barraMenus->HasFlag(wxMB_DOCKABLE));
    EXPECT_EQ(v->GetMenuBar(), v->barraMenus);

    // Stands for no accelerator in the table. It has the same value as wxACCEL_NORMAL, so the
    // flags cannot show whether an item has a key; codigo does.
    const int nada = 0;
    // One row for each item, separators included, in the order of its menu. miembro is the
    // window's own pointer to the item, or null where none is compared.
    struct {
        wxMenu* menu;
        const char* texto; // null: separator
        int teclas;
        int codigo;
        int id; // wxID_ANY: one from the toolkit
        wxItemKind tipo;
        const char* ayuda;
        wxMenuItem* miembro;
    } filas[] = {
        {v->menuArchivo, "Salir", wxACCEL_ALT, WXK_F4, wxID_EXIT, wxITEM_NORMAL, "", nullptr},
        {v->menuEditar, "Pegar", wxACCEL_CTRL, 'V', wxID_ANY, wxITEM_NORMAL, "", nullptr},
        {v->menuOpciones, "Llamar como privado", wxACCEL_ALT, 'P', wxID_ANY, wxITEM_CHECK, "", v->llamarComoPrivado},
        {v->menuOpciones, "Olvidar datos del registro", nada, 0, wxID_ANY, wxITEM_NORMAL, "", nullptr},
        {v->menuOpciones, "Actualizar contactos, buzón e historial", wxACCEL_NORMAL, WXK_F5, wxID_ANY, wxITEM_NORMAL,
         "", nullptr},
        {v->menuOpciones, "Borrar caché de contactos", nada, 0, wxID_ANY, wxITEM_NORMAL, "", nullptr},
        {v->menuOpciones, "Poner/quitar en el arranque de Windows", nada, 0, wxID_ANY, wxITEM_NORMAL, "",
         v->arranqueInicio},
        {v->menuOpciones, nullptr, 0, 0, wxID_SEPARATOR, wxITEM_SEPARATOR, "", v->separadorOpciones1},
        {v->menuOpciones, "Modo Accesibilidad", wxACCEL_CTRL | wxACCEL_ALT, 'A', wxID_ANY, wxITEM_CHECK, "",
         v->modoAccesibilidad},
        {v->menuOpciones, nullptr, 0, 0, wxID_SEPARATOR, wxITEM_SEPARATOR, "", v->separadorOpciones2},
        {v->menuOpciones, "Configuración avanzada", wxACCEL_CTRL, 'O', wxID_PREFERENCES, wxITEM_NORMAL,
         "Opciones avanzadas de audio, conexión, contactos y buzón", nullptr},
        {v->menuAyuda, "Wiki (Ayuda)", wxACCEL_NORMAL, WXK_F1, wxID_HELP, wxITEM_NORMAL,
         "Ayuda detallada sobre la aplicación", nullptr},
        {v->menuAyuda, "Wiki API de Voip Pralix", nada, 0, wxID_ANY, wxITEM_NORMAL,
         "Sobre la integración de Voip Pralix con otros sistemas", nullptr},
        {v->menuAyuda, "Dejar comentarios", nada, 0, wxID_ANY, wxITEM_NORMAL, "", nullptr},
        {v->menuAyuda, "Soporte Técnico", nada, 0, wxID_ANY, wxITEM_NORMAL, "", nullptr},
        {v->menuAyuda, "Ver mis direcciones IP y MAC", nada, 0, wxID_ANY, wxITEM_NORMAL, "", nullptr},
        {v->menuAyuda, "Información sobre auriculares", nada, 0, wxID_ANY, wxITEM_NORMAL, "", nullptr},
        {v->menuAyuda, nullptr, 0, 0, wxID_SEPARATOR, wxITEM_SEPARATOR, "", v->separadorAyuda},
        {v->menuAyuda, "Acerca de...", nada, 0, wxID_ABOUT, wxITEM_NORMAL, "", nullptr},
    };
    // Next position to check in each menu, indexed like menus. A row takes the position its menu
    // has reached, so rows of different menus could be mixed, but those of one menu must follow
    // its order.
    size_t posicion[4] = {0, 0, 0, 0};
    for (const auto& f : filas) {
        SCOPED_TRACE(f.texto ? f.texto : "separador");
        // Turns the menu pointer into its index. A row with a menu outside the four would give 4,
        // past the end of posicion.
        size_t m = std::find(std::begin(menus), std::end(menus), f.menu) - std::begin(menus);
        ASSERT_LT(posicion[m], f.menu->GetMenuItemCount());
        wxMenuItem* item = f.menu->FindItemByPosition(posicion[m]++);
        if (f.miembro) {
            EXPECT_EQ(item, f.miembro);
        }
        EXPECT_EQ(item->GetKind(), f.tipo);
        // A separator has no text, help or accelerator to compare, only its kind and its member.
        if (!f.texto)
            continue;
        EXPECT_EQ(item->GetItemLabelText(), wxString::FromUTF8(f.texto));
        // Without a help text of its own, a stock item shows the toolkit's.
        wxString ayuda = wxString::FromUTF8(f.ayuda);
        if (ayuda.empty() && wxIsStockID(f.id))
            ayuda = wxGetStockHelpString(f.id);
        EXPECT_EQ(item->GetHelp(), ayuda);
        // wxID_ANY is a request, not a value the item keeps: the toolkit replaces it with a
        // negative number of its own.
        if (f.id == wxID_ANY) {
            EXPECT_LT(item->GetId(), 0);
        } else {
            EXPECT_EQ(item->GetId(), f.id);
        }
        // GetAccel returns a new object that the caller has to delete, or null when the item has
        // none; the unique_ptr takes it over.
        std::unique_ptr<wxAcceleratorEntry> tecla(item->GetAccel());
        // The key code decides, not the flags: F5 and F1 are listed with flags of 0 and still need
        // an accelerator.
        if (f.codigo == 0) {
            EXPECT_FALSE(tecla);
        } else {
            ASSERT_TRUE(tecla);
            EXPECT_EQ(tecla->GetFlags(), f.teclas);
            EXPECT_EQ(tecla->GetKeyCode(), f.codigo);
        }
        if (f.tipo == wxITEM_CHECK) {
            EXPECT_FALSE(item->IsChecked());
        }
    }
    // Each item must have been used up by a row. With this table that makes 1, 1, 9 and 8; an item
    // added at the end of a menu without a row shows up here.
    for (size_t m = 0; m < 4; m++)
        EXPECT_EQ(posicion[m], menus[m]->GetMenuItemCount());
}

TEST_F(ArbolPrincipal, NombresYEstilos)
{
    struct {
        wxWindow* w;
        const char* nombre;
    } nombres[] = {
        {v->info_llamada, "htmlWindow"},    {v->imagenLinea1, "button"},     {v->imagenTecla0, "button"},
        {v->notebookPrincipal, "notebook"}, {v->barraEstado, "status_line"}, {v->historial1, "htmlListBox"},
        {v->historialAcc1, "listBox"},      {v->buzon3, "htmlListBox"},      {v->buzonAcc3, "listBox"},
        {v->usuario1, "text"},              {v->password3, "text"},          {v->sizerRegistro->GetStaticBox(), "groupBox"},
        {v->libroBuzon, ""},                {v->libroContactos, ""},         {v, "frame"},
    };
    for (const auto& n : nombres)
        EXPECT_EQ(n.w->GetName(), n.nombre) << n.nombre;

    EXPECT_TRUE(v->info_llamada->HasFlag(wxHW_SCROLLBAR_NEVER));
    EXPECT_EQ(v->info_llamada->GetSize().GetHeight(), 100);
    EXPECT_TRUE(v->info_llamada_acc->HasFlag(wxBORDER_SIMPLE));
    EXPECT_TRUE(v->imagenLinea1->HasFlag(wxBORDER_NONE));
    EXPECT_FALSE(v->imagenLinea1->GetBitmapLabel().IsOk());
    EXPECT_EQ(v->botonSK1->GetSize().GetHeight(), 30);
    EXPECT_EQ(v->botonNoMolestar->GetSize().GetHeight(), 40);

    // History lists take one row, voicemail lists several (deleted together).
    EXPECT_FALSE(v->historial1->HasMultipleSelection());
    EXPECT_TRUE(v->buzon1->HasMultipleSelection());
    EXPECT_FALSE(v->historialAcc1->HasMultipleSelection());
    EXPECT_TRUE(v->buzonAcc1->HasMultipleSelection());
    // GetBorder returns only the border bits of the style, so the whole value can be compared
    // instead of testing a flag.
    for (wxWindow* lista : std::initializer_list<wxWindow*>{v->historial2, v->historialAcc2, v->buzon2, v->buzonAcc2})
        EXPECT_EQ(lista->GetBorder(), wxBORDER_SUNKEN);
    EXPECT_EQ(v->historial1->GetItemCount(), 0u);
    EXPECT_EQ(v->buzonAcc1->GetCount(), 0u);

    for (wxTextCtrl* t : {v->usuario1, v->usuario2, v->usuario3}) {
        EXPECT_FALSE(t->HasFlag(wxTE_PASSWORD));
        ASSERT_TRUE(t->GetToolTip());
        EXPECT_EQ(t->GetToolTipText(), U8("Su número virtual o centralita.ext"));
        EXPECT_TRUE(t->IsEmpty());
    }
    for (wxTextCtrl* t : {v->password1, v->password2, v->password3}) {
        EXPECT_TRUE(t->HasFlag(wxTE_PASSWORD));
        EXPECT_FALSE(t->GetToolTip());
    }
}

TEST_F(ArbolPrincipal, Fuentes)
{
    // Sizes are in points. The two totals are expected at the size of the toolkit's normal font,
    // only bold, so that size is read at run time and may differ between systems.
    struct {
        wxWindow* w;
        int puntos;
        wxFontWeight peso;
        const char* cara; // null: any
    } fuentes[] = {
        {v->textoLinea1, 9, wxFONTWEIGHT_NORMAL, "Courier New"},
        {v->textoLinea3, 9, wxFONTWEIGHT_NORMAL, "Courier New"},
        {v->info_llamada_acc, 12, wxFONTWEIGHT_NORMAL, nullptr},
        {v->barraEstado, 8, wxFONTWEIGHT_NORMAL, nullptr},
        {v->imagenTecla1, 12, wxFONTWEIGHT_BOLD, nullptr},
        {v->imagenTeclaAlmohadilla, 12, wxFONTWEIGHT_BOLD, nullptr},
        {v->tecla1, 18, wxFONTWEIGHT_NORMAL, nullptr},
        {v->teclaAlmohadilla, 18, wxFONTWEIGHT_NORMAL, nullptr},
        {v->textoPagina, 8, wxFONTWEIGHT_NORMAL, nullptr},
        {v->numeroPagina, 8, wxFONTWEIGHT_NORMAL, nullptr},
        {v->totalPaginasAcc, 8, wxFONTWEIGHT_NORMAL, nullptr},
        {v->mensajesPorPagina, 8, wxFONTWEIGHT_NORMAL, nullptr},
        {v->textoMensajesPorPaginaAcc, 8, wxFONTWEIGHT_NORMAL, nullptr},
        {v->totalMensajes, wxNORMAL_FONT->GetPointSize(), wxFONTWEIGHT_BOLD, nullptr},
        {v->totalMensajesAcc, wxNORMAL_FONT->GetPointSize(), wxFONTWEIGHT_BOLD, nullptr},
    };
    for (const auto& f : fuentes) {
        SCOPED_TRACE(f.w->GetLabel());
        wxFont fuente = f.w->GetFont();
        EXPECT_EQ(fuente.GetPointSize(), f.puntos);
        EXPECT_EQ(fuente.GetWeight(), f.peso);
        EXPECT_EQ(fuente.GetStyle(), wxFONTSTYLE_NORMAL);
        // A face is compared only where the row names one; for the others it may depend on the
        // system.
        if (f.cara) {
            EXPECT_EQ(fuente.GetFaceName(), f.cara);
        }
    }
}

TEST_F(ArbolPrincipal, EstadoInicial)
{
    // Of the two line panels only one starts visible, whereas the text and picture versions of the
    // call button both do, as checked below.
    EXPECT_TRUE(v->panelLineas->IsShown());
    EXPECT_FALSE(v->panelLineasAcc->IsShown());
    EXPECT_EQ(v->panelLineas->GetBackgroundColour(), *wxWHITE);
    EXPECT_EQ(v->panelLineasAcc->GetBackgroundColour(), *wxWHITE);
    EXPECT_EQ(v->GetBackgroundColour(), wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    EXPECT_TRUE(v->botonLlamar->IsShown());
    EXPECT_TRUE(v->imagenLlamar->IsShown());
    // A nested sizer is not a window, so its visibility is asked of sizerRegistro, which contains
    // it.
    EXPECT_TRUE(v->sizerRegistro->IsShown(v->gridUsuarios23));

    // All eight page links start disabled, which agrees with the single page in numeroPagina and
    // numeroPaginaAcc.
    for (wxHyperlinkCtrl* e : {v->primera, v->anterior, v->siguiente, v->ultima, v->primeraAcc, v->anteriorAcc,
                               v->siguienteAcc, v->ultimaAcc}) {
        EXPECT_FALSE(e->IsEnabled());
        EXPECT_TRUE(e->GetURL().empty()) << e->GetURL();
    }
    EXPECT_TRUE(v->masUsuarios->IsEnabled());
    EXPECT_TRUE(v->masUsuarios->GetURL().empty());
    EXPECT_FALSE(v->llamarComoPrivado->IsChecked());
    EXPECT_FALSE(v->modoAccesibilidad->IsChecked());
    EXPECT_EQ(v->GetDefaultItem(), v->botonRegistrar);
    EXPECT_EQ(v->GetStatusBar(), v->barraEstado);
    EXPECT_EQ(v->barraEstado->GetFieldsCount(), 1);
    EXPECT_TRUE(v->barraEstado->GetStatusText(0).empty());
    EXPECT_TRUE(v->barraEstado->HasFlag(wxSTB_SIZEGRIP));
    EXPECT_EQ(v->GetSizer(), v->sizerPrincipal);
}

// The sign-in page's links lead to the web-office brand's site.
class EnlacesRegistro : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A full copy is kept for TearDown, and the test values go into a second copy, so the
        // other settings stay as they were.
        anterior = servicio();
        TServicio s = anterior;
        s.web_tarvolintesk = "oficina.prueba.example";
        // This host differs from the one above, so a link built from the wrong setting would fail
        // the comparison.
        s.web_brisanter = "telefonia.prueba.example";
        servicio_prueba_pon(s);
        // Built only now and not in a member initialiser: the test values have to be in place when
        // the window makes its links.
        v = new TPrincipalPrueba();
    }
    void TearDown() override
    {
        // The window goes first and then the settings are put back, so later tests in this process
        // find the values from before.
        v->Destroy();
        Pump(20);
        servicio_prueba_pon(anterior);
    }
    TServicio anterior;
    TPrincipalPrueba* v = nullptr;
};

TEST_F(EnlacesRegistro, ApuntanAlSitioDeLaMarca)
{
    // The whole address is compared, not just its host, so a change in the path or the query fails
    // too. The host has to be the value that SetUp gave to web_tarvolintesk.
    EXPECT_EQ(v->altaCuenta->GetURL(),
              "https://oficina.prueba.example/alta.php?q=1700&from=app&app=voip_pralix&source=desktop");
    EXPECT_EQ(v->olvidoPassword->GetURL(), "https://oficina.prueba.example/login.php?olvido=1");
}

} // namespace
