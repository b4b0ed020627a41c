// The eight pages of the main window's notebook. Their order is part of the
// contract: the main window removes positions 1, 3 and 4 (the accessible
// variants) and puts them back when accessibility mode changes.
#include "layouts/vprincipal.h"

#include "base/servicio.h"
#include "layouts/listas_web.h"

#include <wx/statbox.h>

#include <array>

namespace {

// The panel is a child of the notebook from the start but becomes a page only when the caller
// passes it to AddPage. wxTAB_TRAVERSAL lets the Tab key move among its controls.
wxPanel* nueva_pagina(wxWindow* padre)
{
    return new wxPanel(padre, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel");
}

// Wrap(-1) turns wrapping off, so the label stays on one line whatever its width.
wxStaticText* etiqueta(wxWindow* padre, const wxString& texto)
{
    auto* t = new wxStaticText(padre, wxID_ANY, texto);
    t->Wrap(-1);
    return t;
}

// A page's sizer: fitted to, or laid out in, the panel that holds it; a
// panel the notebook has not sized yet is fitted as one built with the frame.
// A panel filled after the notebook took it was noted to the toolkit, while
// empty, as taking the focus itself: its controls take it now, as those of
// a page built whole do when the notebook moves the focus into the page.
void termina_pagina(wxWindow* pagina, wxSizer* sizer, bool ajusta)
{
    if (!ajusta)
        pagina->SetCanFocus(false);
    // One short side is enough to choose fitting. With a minimum of 300 by 250, a panel of 480 by
    // 200 is fitted because its height falls short, while one of 480 by 400 keeps its size and has
    // its controls laid out inside it. The sizer must be complete by now, or its minimum would
    // come out too small.
    const wxSize tamano = pagina->GetSize(), minimo = sizer->GetMinSize();
    if (ajusta || tamano.x < minimo.x || tamano.y < minimo.y) {
        lay_termina(pagina, sizer);
        return;
    }
    // The panel owns the sizer from here on. Setting it places nothing by itself, and a panel that
    // keeps its size may get no size event to trigger it, hence the explicit Layout.
    pagina->SetSizer(sizer);
    pagina->Layout();
}

// One page per account, "Usuario 1" to "Usuario 3", each filled by one list.
template <class TLista>
wxChoicebook* libro_de_cuentas(wxWindow* pagina, wxSizer* sizer, std::array<wxPanel**, 3> paginas,
                               std::array<TLista**, 3> listas)
{
    // The book is created before its pages because they are its children. The callers pass the
    // addresses of their member pointers, and the loop stores the panel and list of account i
    // through them, so index 0 is "Usuario 1" and is the page selected at first.
    auto* libro = new wxChoicebook(pagina, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, wxEmptyString);
    for (int i = 0; i < 3; i++) {
        auto* p = new wxPanel(libro, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
        auto* s = new wxBoxSizer(wxVERTICAL);
        auto* lista = new TLista(p, wxID_ANY, wxDefaultPosition, wxDefaultSize);
        // Proportion 1 with wxEXPAND gives the list the whole panel, in height and in width.
        s->Add(lista, 1, wxEXPAND, 0);
        lay_termina(p, s);
        libro->AddPage(p, wxString::Format(U8("Usuario %d"), i + 1), i == 0);
        *paginas[i] = p;
        *listas[i] = lista;
    }
    // The book takes the height that the rest of the caller's sizer leaves free. It is returned so
    // that the caller can store it in its own member.
    sizer->Add(libro, 1, wxEXPAND, 5);
    return libro;
}

// The members of one variant of the voicemail page.
template <class TLista>
struct TBuzon {
    // The panel exists already and is passed by value; the members still to be set are passed as
    // references, so that llena_buzon writes straight into the window. The struct is filled by
    // position: a change in the order of these fields has to be made in both calls in LlenaBuzones
    // too, and the compiler does not notice two swapped fields of the same type, such as primera
    // and anterior.
    wxPanel* pagina;
    wxBoxSizer*& sizer;
    wxChoicebook*& libro;
    // Addresses stand here because an array cannot hold references.
    std::array<wxPanel**, 3> paginas;
    std::array<TLista**, 3> listas;
    wxBoxSizer*& pie;
    wxButton*& eliminar;
    wxStaticText*& total;
    wxStaticText*& textoPagina;
    wxChoice*& numeroPagina;
    wxStaticText*& totalPaginas;
    wxHyperlinkCtrl*& primera;
    wxStaticText*& separadorPrimera;
    wxHyperlinkCtrl*& anterior;
    wxStaticText*& separadorAnterior;
    wxHyperlinkCtrl*& siguiente;
    wxStaticText*& separadorSiguiente;
    wxHyperlinkCtrl*& ultima;
    wxChoice*& mensajesPorPagina;
    wxStaticText*& textoMensajesPorPagina;
};

// Builds one variant of the voicemail page from top to bottom: the account book, the row with the
// delete button and the total, and the paging row. Both variants come from this one body and
// differ just in the list class and the members they fill. Although m is const, its references
// still allow the members to be assigned. The order of creation is also the order in which Tab
// visits the controls.
template <class TLista>
void llena_buzon(const TBuzon<TLista>& m, bool ajusta)
{
    const int centrado = wxALL | wxALIGN_CENTER_VERTICAL;
    wxPanel* pagina = m.pagina;
    m.sizer = new wxBoxSizer(wxVERTICAL);
    m.libro = libro_de_cuentas<TLista>(pagina, m.sizer, m.paginas, m.listas);

    m.pie = new wxBoxSizer(wxHORIZONTAL);
    m.eliminar = new wxButton(pagina, wxID_ANY, U8("Eliminar seleccionados"));
    m.pie->Add(m.eliminar, 0, lay_flags(m.pie, wxALL | wxALIGN_CENTER_HORIZONTAL), 2);
    lay_estira(m.pie, 5);
    m.total = etiqueta(pagina, U8("Total: 0 mensaje(s)"));
    m.total->SetFont(lay_fuente(wxNORMAL_FONT->GetPointSize(), wxFONTWEIGHT_BOLD));
    m.pie->Add(m.total, 0, centrado, 2);
    m.sizer->Add(m.pie, 0, wxEXPAND, 5);

    auto* paginacion = new wxBoxSizer(wxHORIZONTAL);
    paginacion->Add(3, 0, 0, 0, 5);
    m.textoPagina = etiqueta(pagina, U8("Página"));
    m.textoPagina->SetFont(lay_fuente(8));
    paginacion->Add(m.textoPagina, 0, centrado, 1);
    wxString una_pagina[] = {"1"};
    // The choice starts with the single entry "1", matching the "de 1" label beside it. It is
    // selected explicitly because a new wxChoice has no selection. Its width is fixed at 40, while
    // -1 leaves the height to the toolkit.
    m.numeroPagina = new wxChoice(pagina, wxID_ANY, wxDefaultPosition, wxSize(40, -1), 1, una_pagina);
    m.numeroPagina->SetSelection(0);
    m.numeroPagina->SetFont(lay_fuente(8));
    paginacion->Add(m.numeroPagina, 0, centrado, 1);
    m.totalPaginas = etiqueta(pagina, U8("de 1"));
    m.totalPaginas->SetFont(lay_fuente(8));
    paginacion->Add(m.totalPaginas, 0, centrado, 1);
    lay_estira(paginacion, 2);

    // Drives the four links, which read "<< | < | > | >>". Here enlace is a reference to the
    // member, and separador is a pointer because the last link has no bar after it and needs a
    // null.
    struct {
        wxHyperlinkCtrl*& enlace;
        const char* texto;
        wxStaticText** separador;
    } enlaces[] = {
        {m.primera, "<<", &m.separadorPrimera},
        {m.anterior, "<", &m.separadorAnterior},
        {m.siguiente, ">", &m.separadorSiguiente},
        {m.ultima, ">>", nullptr},
    };
    for (auto& e : enlaces) {
        e.enlace = lay_enlace(pagina, e.texto);
        // With a single page there is nowhere to go, so the links start disabled.
        e.enlace->Enable(false);
        paginacion->Add(e.enlace, 0, centrado, 2);
        if (e.separador) {
            *e.separador = etiqueta(pagina, "|");
            paginacion->Add(*e.separador, 0, centrado, 2);
        }
    }
    lay_estira(paginacion, 2);

    // The entry at index i stands for 15 * (i + 1) messages: index 0, selected at the start, is 15
    // and index 2 is 45. Code that works from the index depends on this order.
    wxString por_pagina[] = {"15", "30", "45", "60", "75", "90"};
    m.mensajesPorPagina = new wxChoice(pagina, wxID_ANY, wxDefaultPosition, wxSize(40, -1), 6, por_pagina);
    m.mensajesPorPagina->SetSelection(0);
    m.mensajesPorPagina->SetFont(lay_fuente(8));
    paginacion->Add(m.mensajesPorPagina, 0, wxALL, 1);
    m.textoMensajesPorPagina = etiqueta(pagina, U8("mensajes/pág."));
    m.textoMensajesPorPagina->SetFont(lay_fuente(8));
    paginacion->Add(m.textoMensajesPorPagina, 0, centrado, 1);
    paginacion->Add(3, 0, 0, 0, 5);
    m.sizer->Add(paginacion, 0, wxEXPAND, 5);

    // Comes last because it measures the sizer, which by now holds all three parts.
    termina_pagina(pagina, m.sizer, ajusta);
}

} // namespace

// Creates the pages in notebook order: the accessible variants land at positions 1, 4 and 6, and
// Registro at 7. Taken out one after another they are found at 1, 3 and 4, because each removal
// moves the later pages down by one. With ocultas false the first seven panels go in empty, which
// keeps these positions valid before they are filled.
void VPrincipal::CreaPaginas(bool ocultas)
{
    CreaTeclado(ocultas);
    CreaTecladoAcc(ocultas);
    CreaContactos(ocultas);
    CreaHistoriales(ocultas);
    CreaBuzones(ocultas);
    CreaRegistro();
    if (ocultas) {
        ocultas_creadas = true;
        ConectaOcultas();
    }
}

// Fills the panels already in the notebook, so no page is added and no position changes. The
// argument false tells termina_pagina that the notebook may have sized the panel already.
void VPrincipal::CreaPaginasOcultas()
{
    if (ocultas_creadas)
        return;
    // Set before the filling, so that a call arriving meanwhile returns at once instead of
    // building the controls twice. PaginasOcultasCreadas therefore answers true while some members
    // are still null.
    ocultas_creadas = true;
    LlenaTeclado(false);
    LlenaTecladoAcc(false);
    LlenaContactos(false);
    LlenaHistoriales(false);
    LlenaBuzones(false);
    ConectaOcultas();
}

// The panel is filled before AddPage, so it has its fitted size when the notebook takes it. The
// last argument of AddPage makes this the selected page; the other pages pass false.
void VPrincipal::CreaTeclado(bool lleno)
{
    paginaTeclado = nueva_pagina(notebookPrincipal);
    if (lleno)
        LlenaTeclado(true);
    notebookPrincipal->AddPage(paginaTeclado, U8("Teclado"), true);
}

// Builds the picture keypad, with the do-not-disturb and capture buttons in a row below it.
void VPrincipal::LlenaTeclado(bool ajusta)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    lay_estira(sizer);

    gridTeclado = new wxGridSizer(4, 3, 0, 0);
    // The position in this array decides both the cell, as the grid fills row by row, and the
    // identifier. Index 0 gets 1003, index 9 gets 1012, which is ID_TECLA_ASTERISCO, and index 11
    // gets 1014, ID_TECLA_ALMOHADILLA. The array and the enum must keep the same order.
    wxBitmapButton** teclas[] = {&imagenTecla1, &imagenTecla2, &imagenTecla3, &imagenTecla4,
                                 &imagenTecla5, &imagenTecla6, &imagenTecla7, &imagenTecla8,
                                 &imagenTecla9, &imagenTeclaAsterisco, &imagenTecla0, &imagenTeclaAlmohadilla};
    for (int i = 0; i < 12; i++) {
        // The keys start with an empty bitmap, so the size worked out at the end of this method
        // counts no picture yet.
        auto* b = new wxBitmapButton(paginaTeclado, ID_TECLA1 + i, wxNullBitmap, wxDefaultPosition, wxDefaultSize,
                                     wxBORDER_NONE, wxDefaultValidator, "button");
        b->SetFont(lay_fuente(12, wxFONTWEIGHT_BOLD));
        gridTeclado->Add(b, 0, wxALL | wxALIGN_CENTER_VERTICAL | wxALIGN_CENTER_HORIZONTAL, 1);
        *teclas[i] = b;
    }
    sizer->Add(gridTeclado, 0, lay_flags(sizer, wxBOTTOM | wxALIGN_CENTER_HORIZONTAL), 5);

    auto* botones = new wxBoxSizer(wxHORIZONTAL);
    // The two buttons share what the 30-pixel margins leave. In a row 460 wide that is 400, so 200
    // for each, or 190 without its borders of 5 per side.
    botones->Add(30, 0, 0, 0, 5);
    botonNoMolestar = new wxButton(paginaTeclado, wxID_ANY, U8("No molestar"), wxDefaultPosition, wxSize(-1, 40));
    botones->Add(botonNoMolestar, 1, wxALL, 5);
    botonCapturar = new wxButton(paginaTeclado, wxID_ANY, U8("Capturar"), wxDefaultPosition, wxSize(-1, 40));
    botones->Add(botonCapturar, 1, wxALL, 5);
    botones->Add(30, 0, 0, 0, 5);
    sizer->Add(botones, 0, wxEXPAND, 5);
    lay_estira(sizer);

    termina_pagina(paginaTeclado, sizer, ajusta);
}

void VPrincipal::CreaTecladoAcc(bool lleno)
{
    paginaTecladoAcc = nueva_pagina(notebookPrincipal);
    if (lleno)
        LlenaTecladoAcc(true);
    notebookPrincipal->AddPage(paginaTecladoAcc, U8("Teclado"), false);
}

void VPrincipal::LlenaTecladoAcc(bool ajusta)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    lay_estira(sizer);

    // The twelve keys fill the first four of the five rows.
    gridTecladoAcc = new wxGridSizer(5, 3, 0, 0);
    // References to the members, so the loop both creates the keys and sets the pointers. The
    // order of the entries is the order on the grid.
    struct {
        wxButton*& tecla;
        const char* texto;
    } teclas[] = {
        {tecla1, "1"}, {tecla2, "2"}, {tecla3, "3"},         {tecla4, "4"}, {tecla5, "5"},
        {tecla6, "6"}, {tecla7, "7"}, {tecla8, "8"},         {tecla9, "9"}, {teclaAsterisco, "*"},
        {tecla0, "0"}, {teclaAlmohadilla, "#"},
    };
    for (auto& t : teclas) {
        // These keys get generated identifiers, so unlike the picture keys they cannot be told
        // apart by an offset from ID_TECLA1.
        t.tecla = new wxButton(paginaTecladoAcc, wxID_ANY, t.texto);
        t.tecla->SetFont(lay_fuente(18));
        // The first key has always had flags of its own; the layout keeps them.
        if (t.tecla == tecla1)
            gridTecladoAcc->Add(t.tecla, 0, wxALL | wxALIGN_CENTER_VERTICAL | wxALIGN_CENTER_HORIZONTAL, 1);
        else
            gridTecladoAcc->Add(t.tecla, 0, wxALL, 5);
    }
    sizer->Add(gridTecladoAcc, 0, lay_flags(sizer, wxBOTTOM | wxALIGN_CENTER_HORIZONTAL), 5);

    auto* botones = new wxBoxSizer(wxHORIZONTAL);
    botones->Add(30, 0, 0, 0, 5);
    botonNoMolestarAcc = new wxButton(paginaTecladoAcc, wxID_ANY, U8("No molestar"), wxDefaultPosition,
                                      wxSize(-1, 40));
    botones->Add(botonNoMolestarAcc, 1, wxALL, 5);
    botonCapturarAcc = new wxButton(paginaTecladoAcc, wxID_ANY, U8("Capturar"), wxDefaultPosition, wxSize(-1, 40));
    botones->Add(botonCapturarAcc, 1, wxALL, 5);
    botones->Add(30, 0, 0, 0, 5);
    sizer->Add(botones, 0, wxEXPAND, 5);
    lay_estira(sizer);

    termina_pagina(paginaTecladoAcc, sizer, ajusta);
}

void VPrincipal::CreaContactos(bool lleno)
{
    paginaContactos = nueva_pagina(notebookPrincipal);
    if (lleno)
        LlenaContactos(true);
    notebookPrincipal->AddPage(paginaContactos, U8("Contactos"), false);
}

// The book is left without pages here, and ConectaOcultas has no entry for it.
void VPrincipal::LlenaContactos(bool ajusta)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    libroContactos = new wxChoicebook(paginaContactos, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, wxEmptyString);
    sizer->Add(libroContactos, 1, wxEXPAND, 5);
    termina_pagina(paginaContactos, sizer, ajusta);
}

void VPrincipal::CreaHistoriales(bool llenos)
{
    // Both panels are created before either is filled because LlenaHistoriales fills the two
    // variants in one go. They are then added as neighbours, the HTML one first.
    paginaHistorial = nueva_pagina(notebookPrincipal);
    paginaHistorialAcc = nueva_pagina(notebookPrincipal);
    if (llenos)
        LlenaHistoriales(true);
    notebookPrincipal->AddPage(paginaHistorial, U8("Historial"), false);
    notebookPrincipal->AddPage(paginaHistorialAcc, U8("Historial"), false);
}

// The template argument picks the list class: THtmlHistorial for the HTML page and TListHistorial
// for the plain one. Each page needs its own sizer, since the panel takes ownership of it.
void VPrincipal::LlenaHistoriales(bool ajusta)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    libroHistorial = libro_de_cuentas<THtmlHistorial>(paginaHistorial, sizer,
                                                      {&paginaHistorial1, &paginaHistorial2, &paginaHistorial3},
                                                      {&historial1, &historial2, &historial3});
    termina_pagina(paginaHistorial, sizer, ajusta);

    auto* sizerAcc = new wxBoxSizer(wxVERTICAL);
    libroHistorialAcc = libro_de_cuentas<TListHistorial>(
        paginaHistorialAcc, sizerAcc, {&paginaHistorialAcc1, &paginaHistorialAcc2, &paginaHistorialAcc3},
        {&historialAcc1, &historialAcc2, &historialAcc3});
    termina_pagina(paginaHistorialAcc, sizerAcc, ajusta);
}

// Follows the same order as the history: two panels, one filling for both, then the HTML page
// before the plain one.
void VPrincipal::CreaBuzones(bool llenos)
{
    paginaBuzon = nueva_pagina(notebookPrincipal);
    paginaBuzonAcc = nueva_pagina(notebookPrincipal);
    if (llenos)
        LlenaBuzones(true);
    notebookPrincipal->AddPage(paginaBuzon, U8("Buzón"), false);
    notebookPrincipal->AddPage(paginaBuzonAcc, U8("Buzón"), false);
}

void VPrincipal::LlenaBuzones(bool ajusta)
{
    // The braces build a TBuzon by position, so the members must follow the order of its fields.
    llena_buzon<THtmlBuzon>({paginaBuzon, sizerBuzon, libroBuzon, {&paginaBuzon1, &paginaBuzon2, &paginaBuzon3},
                             {&buzon1, &buzon2, &buzon3}, sizerPieBuzon, botonEliminar, totalMensajes, textoPagina,
                             numeroPagina, totalPaginas, primera, separadorPrimera, anterior, separadorAnterior,
                             siguiente, separadorSiguiente, ultima, mensajesPorPagina, textoMensajesPorPagina},
                            ajusta);
    llena_buzon<TListBuzon>(
        {paginaBuzonAcc, sizerBuzonAcc, libroBuzonAcc, {&paginaBuzonAcc1, &paginaBuzonAcc2, &paginaBuzonAcc3},
         {&buzonAcc1, &buzonAcc2, &buzonAcc3}, sizerPieBuzonAcc, botonEliminarAcc, totalMensajesAcc, textoPaginaAcc,
         numeroPaginaAcc, totalPaginasAcc, primeraAcc, separadorPrimeraAcc, anteriorAcc, separadorAnteriorAcc,
         siguienteAcc, separadorSiguienteAcc, ultimaAcc, mensajesPorPaginaAcc, textoMensajesPorPaginaAcc},
        ajusta);
}

// This page is built whole in either mode, and its controls are wired by Conecta, not by
// ConectaOcultas.
void VPrincipal::CreaRegistro()
{
    paginaRegistro = nueva_pagina(notebookPrincipal);
    wxWindow* pagina = paginaRegistro;
    // The fields are children of the page and so siblings of the box; creating the box first keeps
    // it beneath them.
    auto* caja = new wxStaticBox(pagina, wxID_ANY, U8("Introduzca sus datos"), wxDefaultPosition, wxDefaultSize, 0,
                                 "groupBox");
    sizerRegistro = new wxStaticBoxSizer(caja, wxVERTICAL);
    sizerRegistro->Add(0, 20, 0, wxEXPAND, 5);

    // These two helpers make the fields for all three accounts, so a change to the tooltip or the
    // length limit applies to every account.
    auto usuario = [pagina] {
        auto* t = new wxTextCtrl(pagina, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                                 wxDefaultValidator, "text");
        t->SetToolTip(U8("Su número virtual o centralita.ext"));
        return t;
    };
    auto password = [pagina] {
        auto* t = new wxTextCtrl(pagina, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD,
                                 wxDefaultValidator, "text");
        // Typing stops at 12 characters.
        t->SetMaxLength(12);
        return t;
    };

    gridUsuario1 = new wxFlexGridSizer(2, 2, 0, 0);
    // Column 1 holds the text fields, so they take the spare width while the labels keep theirs.
    gridUsuario1->AddGrowableCol(1);
    gridUsuario1->AddGrowableRow(0);
    gridUsuario1->SetFlexibleDirection(wxBOTH);
    gridUsuario1->SetNonFlexibleGrowMode(wxFLEX_GROWMODE_ALL);
    textoUsuario1 = etiqueta(pagina, U8("Usuario:"));
    gridUsuario1->Add(textoUsuario1, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    usuario1 = usuario();
    gridUsuario1->Add(usuario1, 0, wxALL | wxEXPAND, 5);
    textoPassword1 = etiqueta(pagina, U8("Contraseña:"));
    gridUsuario1->Add(textoPassword1, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    password1 = password();
    gridUsuario1->Add(password1, 0, wxALL | wxEXPAND, 5);
    sizerRegistro->Add(gridUsuario1, 0, wxLEFT | wxRIGHT | wxEXPAND, 45);

    // Accounts 2 and 3 have a grid of their own, which can be treated apart from the first
    // account's.
    gridUsuarios23 = new wxFlexGridSizer(4, 2, 0, 0);
    gridUsuarios23->AddGrowableCol(1);
    gridUsuarios23->AddGrowableRow(0);
    gridUsuarios23->SetFlexibleDirection(wxBOTH);
    gridUsuarios23->SetNonFlexibleGrowMode(wxFLEX_GROWMODE_SPECIFIED);
    struct {
        wxStaticText*& texto;
        const char* etiqueta;
        wxTextCtrl*& campo;
        bool es_password;
    } filas[] = {
        {textoUsuario2, "Usuario:", usuario2, false},
        {textoPassword2, "Contraseña:", password2, true},
        {textoUsuario3, "Usuario:", usuario3, false},
        {textoPassword3, "Contraseña:", password3, true},
    };
    // Each row makes its label and then its field, so Tab goes from user 2 to password 2 and on to
    // user 3. es_password picks the helper: the row of password2 gets a masked field with the
    // length limit.
    for (auto& f : filas) {
        f.texto = etiqueta(pagina, U8(f.etiqueta));
        gridUsuarios23->Add(f.texto, 0, wxALL, 5);
        f.campo = f.es_password ? password() : usuario();
        gridUsuarios23->Add(f.campo, 0, wxALL | wxEXPAND, 5);
    }
    sizerRegistro->Add(gridUsuarios23, 0, wxLEFT | wxRIGHT | wxEXPAND, 45);
    sizerRegistro->Add(0, 10, 0, wxEXPAND, 5);

    auto* filaRegistrar = new wxBoxSizer(wxHORIZONTAL);
    masUsuarios = lay_enlace(pagina, U8("Más usuarios"));
    filaRegistrar->Add(masUsuarios, 0, wxLEFT | wxALIGN_CENTER_VERTICAL, 38);
    lay_estira(filaRegistrar, 5);
    botonRegistrar = new wxButton(pagina, wxID_ANY, U8("Registrar"));
    // The border of 45 plus the 5 of the row itself puts the button 50 from the edge, level with
    // the fields above, whose grid adds 45 to their own 5.
    filaRegistrar->Add(botonRegistrar, 0,
                       lay_flags(filaRegistrar, wxRIGHT | wxALIGN_CENTER_VERTICAL | wxALIGN_RIGHT), 45);
    sizerRegistro->Add(
        filaRegistrar, 1,
        lay_flags(sizerRegistro, wxLEFT | wxRIGHT | wxEXPAND | wxALIGN_CENTER_VERTICAL | wxALIGN_CENTER_HORIZONTAL), 5);
    sizerRegistro->Add(0, 20, 0, wxEXPAND, 5);

    lineaRegistro = new wxStaticLine(pagina, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL);
    sizerRegistro->Add(lineaRegistro, 0, wxALL | wxEXPAND, 5);
    sizerRegistro->Add(0, 20, 0, wxEXPAND, 5);

    // Sign-up and forgotten password open pages of the web-office brand's site;
    // the main window points them at the account's brand once signed in.
    const wxString sitio = "https://" + wxString::FromUTF8(servicio().web_tarvolintesk);
    auto* filaEnlaces = new wxBoxSizer(wxHORIZONTAL);
    altaCuenta = lay_enlace(pagina, U8("¿No tiene cuenta? Dese de alta"),
                            sitio + "/alta.php?q=1700&from=app&app=voip_pralix&source=desktop");
    filaEnlaces->Add(altaCuenta, 0, lay_flags(filaEnlaces, wxALL | wxALIGN_CENTER_HORIZONTAL), 0);
    // wxEXPAND stretches the vertical line to the height of the row.
    separadorAlta = new wxStaticLine(pagina, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_VERTICAL);
    filaEnlaces->Add(separadorAlta, 0, wxALL | wxEXPAND, 5);
    olvidoPassword = lay_enlace(pagina, U8("¿Olvidó su contraseña?"), sitio + "/login.php?olvido=1");
    filaEnlaces->Add(olvidoPassword, 0, lay_flags(filaEnlaces, wxALL | wxALIGN_CENTER_HORIZONTAL), 0);
    sizerRegistro->Add(filaEnlaces, 0, wxALIGN_CENTER_HORIZONTAL, 0);
    lay_estira(sizerRegistro, 5);

    // The page is finished before the notebook takes it, so it is fitted directly, without the
    // size check in termina_pagina.
    lay_termina(paginaRegistro, sizerRegistro);
    notebookPrincipal->AddPage(paginaRegistro, U8("Registro"), false);
    // Only once its page lies inside the frame can GTK make it the button that Enter activates.
    botonRegistrar->SetDefault();
}
