// The 79 connections of the main window's layout: each source and event
// reaches exactly its handler, and nothing else is wired.
#include "layouts/listas_web.h"
#include "tests/layouts/principal_prueba.h"

#include <wx/choicebk.h>

#include <set>

namespace {

// Checks the main window's event wiring by sending synthetic events and reading back which handler
// recorded them. A table row pairs a source window and an event type with the expected slot; envia
// builds the matching event, and the window under test adds each arrival to llegadas, which is
// cleared before a row is sent. One test walks the wired table, another sends events that must
// reach no handler, and a third changes pages through the mailbox books themselves. The last uses
// plain VPrincipal, without the recording, to see events travel on to the frame and closing
// destroy the window.
struct TFila {
    const char* nombre;
    wxWindow* (*fuente)(TPrincipalPrueba*);
    wxEventType tipo;
    // Number recorded by the expected handler. Rows for unwired sources carry -1, which is not
    // compared with anything.
    int slot;
    const char* menu = nullptr; // menu rows: the item's text; the source is the frame
};

// Fills nombre and fuente in one go. The lambda captures nothing, so it converts to a plain
// function pointer, and the member is read only when a row runs; the table can therefore be built
// without a window.
#define M(miembro) #miembro, [](TPrincipalPrueba* v) -> wxWindow* { return v->miembro; }
#define MARCO "frame", [](TPrincipalPrueba* v) -> wxWindow* { return v; }

// Sends w the event of a connection row as the toolkit would deliver it.
void envia(wxWindow* w, wxEventType tipo, int id)
{
    // The event class has to fit the type: a handler receives a reference to its own event class,
    // so a plain wxCommandEvent sent as a key or close event would be read as something it is not.
    if (tipo == wxEVT_KEY_DOWN) {
        wxKeyEvent e(wxEVT_KEY_DOWN);
        e.SetEventObject(w);
        e.SetId(w->GetId());
        e.m_keyCode = 'A';
        w->HandleWindowEvent(e);
    } else if (tipo == wxEVT_HYPERLINK) {
        // This constructor sets the event object from w, so no SetEventObject is needed. The
        // browser is launched by the control's own click code, which is bypassed here, so the
        // address is not opened even if the event is skipped.
        wxHyperlinkEvent e(w, w->GetId(), "https://127.0.0.1/");
        w->HandleWindowEvent(e);
    } else if (tipo == wxEVT_HTML_LINK_CLICKED) {
        wxHtmlLinkEvent e(w->GetId(), wxHtmlLinkInfo("#linea1"));
        e.SetEventObject(w);
        w->HandleWindowEvent(e);
    } else if (tipo == wxEVT_CHOICEBOOK_PAGE_CHANGED) {
        // Reports a change from page 0 to page 1 without turning the page of the book.
        wxBookCtrlEvent e(tipo, w->GetId(), 1, 0);
        e.SetEventObject(w);
        w->HandleWindowEvent(e);
    } else if (tipo == wxEVT_CLOSE_WINDOW) {
        wxCloseEvent e(tipo, w->GetId());
        e.SetEventObject(w);
        e.SetCanVeto(true);
        w->HandleWindowEvent(e);
    } else if (tipo == wxEVT_ICONIZE) {
        wxIconizeEvent e(w->GetId(), true);
        e.SetEventObject(w);
        w->HandleWindowEvent(e);
    } else {
        // The only branch that uses the id argument. For a menu row w is the frame, so the id is
        // what tells one menu item from another.
        wxCommandEvent e(tipo, id);
        e.SetEventObject(w);
        w->HandleWindowEvent(e);
    }
}

// Several sources may share a slot: imagenLlamar and botonLlamar both expect 12, and the
// twenty-four dial keys all expect 14. A new connection in the layout needs a row here and new
// totals in the test below.
std::vector<TFila> tabla_de_conexiones()
{
    const wxEventType B = wxEVT_BUTTON, L = wxEVT_HYPERLINK, C = wxEVT_CHOICE,
                      P = wxEVT_CHOICEBOOK_PAGE_CHANGED, N = wxEVT_MENU;
    std::vector<TFila> t = {
        {MARCO, wxEVT_CLOSE_WINDOW, 0},
        {MARCO, wxEVT_ICONIZE, 1},
        {M(info_llamada), wxEVT_HTML_LINK_CLICKED, 3},
        {M(imagenLinea1), B, 4},
        {M(imagenLinea2), B, 5},
        {M(imagenLinea3), B, 6},
        {M(botonL1), B, 4},
        {M(botonL2), B, 5},
        {M(botonL3), B, 6},
        {M(botonSK1), B, 7},
        {M(botonSK2), B, 8},
        {M(botonSK3), B, 9},
        {M(botonSK4), B, 10},
        {M(botonSK5), B, 11},
        {M(imagenLlamar), B, 12},
        {M(imagenColgar), B, 13},
        {M(botonLlamar), B, 12},
        {M(botonColgar), B, 13},
        {M(imagenTecla1), B, 14},
        {M(imagenTecla2), B, 14},
        {M(imagenTecla3), B, 14},
        {M(imagenTecla4), B, 14},
        {M(imagenTecla5), B, 14},
        {M(imagenTecla6), B, 14},
        {M(imagenTecla7), B, 14},
        {M(imagenTecla8), B, 14},
        {M(imagenTecla9), B, 14},
        {M(imagenTeclaAsterisco), B, 14},
        {M(imagenTecla0), B, 14},
        {M(imagenTeclaAlmohadilla), B, 14},
        {M(botonNoMolestar), B, 15},
        {M(botonCapturar), B, 16},
        {M(tecla1), B, 14},
        {M(tecla2), B, 14},
        {M(tecla3), B, 14},
        {M(tecla4), B, 14},
        {M(tecla5), B, 14},
        {M(tecla6), B, 14},
        {M(tecla7), B, 14},
        {M(tecla8), B, 14},
        {M(tecla9), B, 14},
        {M(teclaAsterisco), B, 14},
        {M(tecla0), B, 14},
        {M(teclaAlmohadilla), B, 14},
        {M(botonNoMolestarAcc), B, 15},
        {M(botonCapturarAcc), B, 16},
        {M(libroBuzon), P, 17},
        {M(botonEliminar), B, 18},
        {M(numeroPagina), C, 19},
        {M(primera), L, 20},
        {M(anterior), L, 21},
        {M(siguiente), L, 22},
        {M(ultima), L, 23},
        {M(mensajesPorPagina), C, 24},
        {M(libroBuzonAcc), P, 17},
        {M(botonEliminarAcc), B, 18},
        {M(numeroPaginaAcc), C, 19},
        {M(primeraAcc), L, 20},
        {M(anteriorAcc), L, 21},
        {M(siguienteAcc), L, 22},
        {M(ultimaAcc), L, 23},
        {M(mensajesPorPaginaAcc), C, 24},
        {M(masUsuarios), L, 25},
        {M(botonRegistrar), B, 26},
        {MARCO, N, 27, "Salir"},
        {MARCO, N, 28, "Pegar"},
        {MARCO, N, 29, "Olvidar datos del registro"},
        {MARCO, N, 30, "Actualizar contactos, buzón e historial"},
        {MARCO, N, 31, "Borrar caché de contactos"},
        {MARCO, N, 32, "Poner/quitar en el arranque de Windows"},
        {MARCO, N, 33, "Modo Accesibilidad"},
        {MARCO, N, 34, "Configuración avanzada"},
        {MARCO, N, 35, "Wiki (Ayuda)"},
        {MARCO, N, 36, "Wiki API de Voip Pralix"},
        {MARCO, N, 37, "Dejar comentarios"},
        {MARCO, N, 38, "Soporte Técnico"},
        {MARCO, N, 39, "Ver mis direcciones IP y MAC"},
        {MARCO, N, 40, "Información sobre auriculares"},
        {MARCO, N, 41, "Acerca de..."},
    };
    return t;
}

using CableadoPrincipal = TPruebaConVentana<TPrincipalPrueba>;

TEST_F(CableadoPrincipal, CadaOrigenLlegaASuManejador)
{
    std::vector<TFila> tabla = tabla_de_conexiones();
    // Both totals matter: the rows prove that the listed connections work, and the window's own
    // count shows an extra connection that no row mentions.
    ASSERT_EQ(tabla.size(), 79u);
    EXPECT_EQ(v->Conexiones(), 79u);

    std::set<int> slots;
    for (const TFila& f : tabla) {
        SCOPED_TRACE(f.menu ? f.menu : f.nombre);
        wxWindow* w = f.fuente(v);
        ASSERT_NE(w, nullptr);
        int id = w->GetId();
        if (f.menu) {
            // The labels are UTF-8 bytes with accents, as in "Configuración avanzada", so they are
            // converted explicitly instead of through the current locale.
            wxMenuItem* item = item_de_menu(v, wxString::FromUTF8(f.menu));
            ASSERT_NE(item, nullptr);
            id = item->GetId();
        }
        v->llegadas.clear();
        envia(w, f.tipo, id);
        // Exactly one arrival rules out a source wired twice as well as one not wired. It must be
        // an ASSERT, since the next lines index llegadas[0].
        ASSERT_EQ(v->llegadas.size(), 1u);
        EXPECT_EQ(v->llegadas[0].slot, f.slot);
        EXPECT_EQ(v->llegadas[0].tipo, f.tipo);
        EXPECT_EQ(v->llegadas[0].objeto, w);
        slots.insert(f.slot);
    }
    // The slots seen are 0, 1 and 3 to 41, which makes 2 + 39 = 41 distinct handlers for 79 rows.
    EXPECT_EQ(slots.size(), 41u);
}

// Sources that the layout leaves alone: nothing is raised for them.
TEST_F(CableadoPrincipal, LoNoConectadoNoLlegaANada)
{
    const wxEventType B = wxEVT_BUTTON, K = wxEVT_KEY_DOWN, L = wxEVT_HYPERLINK, T = wxEVT_TEXT;
    std::vector<TFila> tabla = {
        {M(usuario1), K, -1},         {M(usuario1), T, -1},          {M(password1), K, -1},
        {M(usuario2), K, -1},         {M(password2), K, -1},         {M(usuario3), K, -1},
        {M(password3), K, -1},        {M(altaCuenta), L, -1},        {M(olvidoPassword), L, -1},
        {M(paginaRegistro), K, -1},   {M(textoUsuario1), K, -1},     {M(libroContactos), K, -1},
        {M(paginaContactos), K, -1},  {M(libroHistorial), K, -1},    {M(libroBuzon), K, -1},
        {M(paginaBuzon1), K, -1},     {M(paginaHistorial1), K, -1},  {M(panelLineas), K, -1},
        {M(panelLineasAcc), K, -1},   {M(textoLinea1), K, -1},       {M(textoPagina), K, -1},
        {M(totalPaginas), K, -1},     {M(textoMensajesPorPagina), K, -1}, {M(separadorPrimera), K, -1},
        {M(totalMensajes), K, -1},    {M(totalMensajesAcc), K, -1},  {M(numeroPagina), K, -1},
        {M(primera), K, -1},          {M(mensajesPorPagina), K, -1}, {M(masUsuarios), K, -1},
        {M(botonRegistrar), K, -1},   {M(textoLinea1), B, -1},
        // Keys are the main window's key hook's, no control's.
        {MARCO, K, -1},               {M(info_llamada), K, -1},      {M(imagenLinea1), K, -1},
        {M(botonSK1), K, -1},         {M(imagenLlamar), K, -1},      {M(notebookPrincipal), K, -1},
        {M(imagenTecla5), K, -1},     {M(tecla5), K, -1},            {M(historial1), K, -1},
        {M(buzonAcc1), K, -1},        {M(botonEliminar), K, -1},     {M(barraEstado), K, -1},
    };
    for (const TFila& f : tabla) {
        SCOPED_TRACE(f.nombre);
        v->llegadas.clear();
        // Command events climb to the parent windows, so the button event sent to textoLinea1 also
        // shows that no ancestor takes button events from just any child.
        envia(f.fuente(v), f.tipo, f.fuente(v)->GetId());
        // The streamed message is evaluated only on failure, when llegadas has at least one
        // element, so the index is valid.
        EXPECT_TRUE(v->llegadas.empty()) << "slot " << v->llegadas[0].slot;
    }

    // "Llamar como privado" only keeps its check state.
    v->llegadas.clear();
    envia(v, wxEVT_MENU, v->llamarComoPrivado->GetId());
    EXPECT_TRUE(v->llegadas.empty());

    // A page change of a history book raises nothing.
    v->libroHistorial->SetSelection(1);
    v->libroHistorialAcc->SetSelection(2);
    // Events still pending get their chance to arrive first; without this an empty llegadas would
    // prove less.
    Pump(10);
    EXPECT_TRUE(v->llegadas.empty());
}

TEST_F(CableadoPrincipal, CambiarDeCuentaEnElBuzonLlegaASuManejador)
{
    // SetSelection sends the page change event itself, unlike ChangeSelection, so here the event
    // comes from the real control and not from envia. Both books share slot 17, and only the event
    // object tells them apart.
    v->libroBuzon->SetSelection(1);
    v->libroBuzonAcc->SetSelection(2);
    Pump(10);
    ASSERT_EQ(v->llegadas.size(), 2u);
    EXPECT_EQ(v->llegadas[0].slot, 17);
    EXPECT_EQ(v->llegadas[0].objeto, v->libroBuzon);
    EXPECT_EQ(v->llegadas[1].slot, 17);
    EXPECT_EQ(v->llegadas[1].objeto, v->libroBuzonAcc);
}

// With the layout alone every wired event is skipped and goes on as if
// nothing were connected.
using PrincipalSolo = TPruebaConVentana<VPrincipal>;

TEST_F(PrincipalSolo, LosEventosSiguenSuCaminoYCerrarDestruye)
{
    std::vector<wxObject*> en_el_marco;
    // The buttons' handlers run first, and a button event climbs to the frame only if they skip
    // it. A handler that kept the click would leave its button out of en_el_marco.
    v->Bind(wxEVT_BUTTON, [&](wxCommandEvent& e) { en_el_marco.push_back(e.GetEventObject()); });
    Click(v->imagenLlamar);
    Click(v->tecla5);
    EXPECT_EQ(en_el_marco, (std::vector<wxObject*>{v->imagenLlamar, v->tecla5}));

    bool destruido = false;
    // Destroy events are command events and can climb from child windows, hence the comparison
    // with the frame. The pointer is copied into marco because v is set to null before the
    // destruction runs.
    v->Bind(wxEVT_DESTROY, [&destruido, marco = v](wxWindowDestroyEvent& e) {
        if (e.GetEventObject() == marco)
            destruido = true;
        e.Skip();
    });
    // Close returns true only if the event was handled and not vetoed. The skipped event reaches
    // the toolkit's default handler, which calls Destroy; a top-level window is then deleted
    // later, from the event loop, so Pump must run before destruido is checked.
    EXPECT_TRUE(v->Close());
    v = nullptr;
    Pump(50);
    EXPECT_TRUE(destruido);
}

} // namespace
