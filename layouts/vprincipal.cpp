/*
 * Builds the main window: the phone area on top, a notebook below it, a status bar and the menus.
 * Both constructors end in Construye, which fixes the order of the steps. The menus come from a
 * table, and the pairs of item and handler it yields go on to Conecta once all controls exist. The
 * Layout override keeps the least size of the frame in step with its content.
 */
#include "layouts/vprincipal.h"

#include <wx/settings.h>

VPrincipal::VPrincipal(wxWindow* padre, wxWindowID id, const wxString& titulo, const wxPoint& posicion,
                       const wxSize& tamano, long estilo)
    : wxFrame(padre, id, titulo, posicion, tamano, estilo)
{
    Construye(TPaginasOcultas::con_el_marco);
}

// Takes title, size and style from the class constants and leaves to the caller only when the
// hidden pages are made.
VPrincipal::VPrincipal(TPaginasOcultas ocultas, wxWindow* padre)
    : wxFrame(padre, wxID_ANY, kTitulo, wxDefaultPosition, wxSize(kAncho, kAlto), kEstilo)
{
    Construye(ocultas);
}

// The order matters: sizerPrincipal must exist before CreaZonaSuperior adds to it, the notebook
// before CreaPaginas, and controls and menu items before Conecta.
void VPrincipal::Construye(TPaginasOcultas ocultas)
{
    // Clears any size limits, so the minimum set by Layout is the one that counts.
    SetSizeHints(wxDefaultSize, wxDefaultSize);
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));

    sizerPrincipal = new wxBoxSizer(wxVERTICAL);
    CreaZonaSuperior();
    // A spacer 5 pixels high; proportion 0 keeps it from growing.
    sizerPrincipal->Add(0, 5, 0, wxEXPAND, 5);
    notebookPrincipal = new wxNotebook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "notebook");
    // The argument is true only for con_el_marco; any other value of ocultas leaves the hidden
    // pages out of this step.
    CreaPaginas(ocultas == TPaginasOcultas::con_el_marco);
    sizerPrincipal->Add(notebookPrincipal, 1, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 15);

    // Has to come before Layout, which finds no sizer and sets no minimum otherwise.
    SetSizer(sizerPrincipal);
    Layout();
    CreaBarraEstado();
    TMenusConManejador menus = CreaMenus();
    Centre(wxBOTH);
    Conecta(menus);
    lay_remide_al_mostrar(this);
    lay_mapea_con_su_marco(this);
}

// Works out the least size anew at each call, so it follows content that is shown or hidden and
// bars added since the last one. If the content needs 400 by 500 pixels and bars and frame add 16
// by 80, the minimum becomes 416 by 580.
bool VPrincipal::Layout()
{
    if (wxSizer* sizer = GetSizer()) {
        // The menu bar, the status bar and the frame come on top of the content.
        const wxSize minimo = ClientToWindowSize(sizer->GetMinSize());
        // Compares first, so a layout that changes nothing does not set the size limits again.
        if (minimo != GetMinSize())
            SetMinSize(minimo);
    }
    return wxFrame::Layout();
}

// Creates two versions of the line display, panelLineas with pictures and panelLineasAcc with
// plain buttons, and two of the call buttons. All of them sit in sizerTelefono, where a hidden one
// takes no room, so switching means showing one, hiding the other and laying out again.
void VPrincipal::CreaZonaSuperior()
{
    sizerSuperior = new wxBoxSizer(wxHORIZONTAL);
    sizerTelefono = new wxBoxSizer(wxVERTICAL);

    panelLineas = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    panelLineas->SetBackgroundColour(wxColour(255, 255, 255, 255));
    auto* sizerPanelLineas = new wxBoxSizer(wxHORIZONTAL);
    info_llamada = new wxHtmlWindow(panelLineas, wxID_ANY, wxDefaultPosition, wxSize(-1, 100),
                                    wxHW_SCROLLBAR_NEVER | wxBORDER_NONE, "htmlWindow");
    sizerPanelLineas->Add(info_llamada, 1, wxEXPAND, 0);

    auto* sizerLineas = new wxBoxSizer(wxVERTICAL);
    // The arrays hold the addresses of the members, so the loop can create the three rows and
    // still leave each control in its own member.
    wxStaticText** textos[] = {&textoLinea1, &textoLinea2, &textoLinea3};
    wxBitmapButton** botones[] = {&imagenLinea1, &imagenLinea2, &imagenLinea3};
    for (int i = 0; i < 3; i++) {
        auto* fila = new wxBoxSizer(wxHORIZONTAL);
        auto* texto = new wxStaticText(panelLineas, wxID_ANY, wxString::Format(U8("Linea %d"), i + 1));
        texto->Wrap(-1);
        texto->SetFont(lay_fuente(9, wxFONTWEIGHT_NORMAL, "Courier New"));
        fila->Add(texto, 0, lay_flags(fila, wxALL | wxALIGN_CENTER_VERTICAL | wxALIGN_RIGHT), 2);
        // The ids must be consecutive: the third button gets ID_LINEA1 + 2, and inserting another
        // id in between would break the match of id and line.
        auto* boton = new wxBitmapButton(panelLineas, ID_LINEA1 + i, wxNullBitmap, wxDefaultPosition,
                                         wxDefaultSize, wxBORDER_NONE, wxDefaultValidator, "button");
        fila->Add(boton, 0, lay_flags(fila, wxLEFT | wxALIGN_CENTER_VERTICAL | wxALIGN_RIGHT), 2);
        sizerLineas->Add(fila, 1, lay_flags(sizerLineas, wxEXPAND | wxALIGN_CENTER_VERTICAL | wxALIGN_RIGHT), 0);
        *textos[i] = texto;
        *botones[i] = boton;
    }
    sizerPanelLineas->Add(sizerLineas, 0, lay_flags(sizerPanelLineas, wxRIGHT | wxEXPAND | wxALIGN_RIGHT), 5);
    lay_termina(panelLineas, sizerPanelLineas);
    sizerTelefono->Add(panelLineas, 1, wxEXPAND, 5);

    panelLineasAcc = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    panelLineasAcc->SetBackgroundColour(wxColour(255, 255, 255, 255));
    // Starts hidden, so the panel with pictures is the one seen first.
    panelLineasAcc->Hide();
    auto* sizerPanelLineasAcc = new wxBoxSizer(wxHORIZONTAL);
    info_llamada_acc = new wxStaticText(panelLineasAcc, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                        wxSize(-1, 100), wxBORDER_SIMPLE);
    info_llamada_acc->Wrap(-1);
    info_llamada_acc->SetFont(lay_fuente(12));
    sizerPanelLineasAcc->Add(info_llamada_acc, 1, wxEXPAND, 0);
    auto* sizerBotonesL = new wxBoxSizer(wxVERTICAL);
    // These buttons have no fixed id, unlike the picture buttons, so they are told apart by their
    // pointers.
    wxButton** botonesL[] = {&botonL1, &botonL2, &botonL3};
    for (int i = 0; i < 3; i++) {
        *botonesL[i] = new wxButton(panelLineasAcc, wxID_ANY, wxString::Format("L%d", i + 1));
        sizerBotonesL->Add(*botonesL[i], 0, wxALL, 2);
    }
    sizerPanelLineasAcc->Add(sizerBotonesL, 0, wxALIGN_CENTER_VERTICAL, 10);
    lay_termina(panelLineasAcc, sizerPanelLineasAcc);
    sizerTelefono->Add(panelLineasAcc, 1, wxALL | wxEXPAND, 5);

    auto* sizerSK = new wxBoxSizer(wxHORIZONTAL);
    wxButton** teclasSK[] = {&botonSK1, &botonSK2, &botonSK3, &botonSK4, &botonSK5};
    for (wxButton** b : teclasSK) {
        *b = new wxButton(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(-1, 30));
        // The five share the row equally whatever their labels: a long one
        // is fitted to its key, not the key to it.
        (*b)->SetMinSize(wxSize(10, 30));
        // Proportion 1 with a least width of 10 gives equal keys: a row 500 pixels wide makes five
        // of 100. A larger minimum on one key would take width from the others.
        sizerSK->Add(*b, 1, lay_flags(sizerSK, wxALIGN_CENTER_HORIZONTAL), 2);
    }
    sizerTelefono->Add(sizerSK, 0, wxALL | wxEXPAND, 0);
    sizerTelefono->Add(0, 10, 0, wxEXPAND, 0);

    sizerLlamarImagen = new wxBoxSizer(wxHORIZONTAL);
    lay_estira(sizerLlamarImagen, 5);
    imagenLlamar = new wxBitmapButton(this, wxID_ANY, wxNullBitmap, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
    sizerLlamarImagen->Add(imagenLlamar, 0, 0, 0);
    // A fixed gap of 5 pixels between the two buttons.
    sizerLlamarImagen->Add(5, 0, 0, 0, 5);
    imagenColgar = new wxBitmapButton(this, wxID_ANY, wxNullBitmap, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
    sizerLlamarImagen->Add(imagenColgar, 0, 0, 0);
    lay_estira(sizerLlamarImagen, 5);
    sizerTelefono->Add(sizerLlamarImagen, 0,
                       lay_flags(sizerTelefono, wxEXPAND | wxALIGN_CENTER_VERTICAL | wxALIGN_CENTER_HORIZONTAL), 4);

    // The same two actions with text labels. Both rows are created visible; choosing one is left
    // to later code.
    sizerLlamarTexto = new wxBoxSizer(wxHORIZONTAL);
    lay_estira(sizerLlamarTexto, 5);
    botonLlamar = new wxButton(this, wxID_ANY, U8("Llamar"));
    sizerLlamarTexto->Add(botonLlamar, 0, wxALL, 5);
    sizerLlamarTexto->Add(5, 0, 0, 0, 5);
    botonColgar = new wxButton(this, wxID_ANY, U8("Colgar"));
    sizerLlamarTexto->Add(botonColgar, 0, wxALL, 5);
    lay_estira(sizerLlamarTexto, 5);
    sizerTelefono->Add(sizerLlamarTexto, 0, wxEXPAND, 4);

    sizerSuperior->Add(sizerTelefono, 1,
                       lay_flags(sizerSuperior, wxEXPAND | wxALIGN_CENTER_VERTICAL | wxALIGN_CENTER_HORIZONTAL), 5);
    // Proportion 0 keeps this area at the height it needs; when the window grows, the notebook
    // with proportion 1 takes the extra.
    sizerPrincipal->Add(sizerSuperior, 0, wxLEFT | wxRIGHT | wxTOP | wxEXPAND, 15);
}

void VPrincipal::CreaBarraEstado()
{
    barraEstado = CreateStatusBar(1, wxSTB_SIZEGRIP, wxID_ANY, "status_line");
    barraEstado->SetFont(lay_fuente(8));
}

// Turns each table row into a menu item, stores the item in its member if the row names one, and
// returns the items that have a handler. Nothing is connected here. Adding a command means adding
// a row, and its position among the rows of the same menu is its position on screen.
VPrincipal::TMenusConManejador VPrincipal::CreaMenus()
{
    // The values are indexes into menus[] below, so both must keep the same order.
    enum { ARCHIVO, EDITAR, OPCIONES, AYUDA };
    struct TFilaMenu {
        int menu;
        const char* texto; // null: separator
        const char* acelerador;
        int id;
        wxItemKind tipo;
        const char* ayuda;
        // Null when the item is not needed later; otherwise says which member of the window
        // receives it.
        wxMenuItem* VPrincipal::*miembro;
        // Null for separators and for "Llamar como privado", a check item that wxWidgets toggles
        // by itself and whose state can be read through its member.
        TManejadorMenu manejador;
    };
    static const TFilaMenu filas[] = {
        {ARCHIVO, "Salir", "Alt-F4", wxID_EXIT, wxITEM_NORMAL, nullptr, nullptr, &VPrincipal::OnMenuSalir},
        {EDITAR, "Pegar", "Ctrl-V", wxID_ANY, wxITEM_NORMAL, nullptr, nullptr, &VPrincipal::OnPegar},
        {OPCIONES, "Llamar como privado", "Alt-P", wxID_ANY, wxITEM_CHECK, nullptr, &VPrincipal::llamarComoPrivado,
         nullptr},
        {OPCIONES, "Olvidar datos del registro", nullptr, wxID_ANY, wxITEM_NORMAL, nullptr, nullptr,
         &VPrincipal::OnBorrarDatos},
        {OPCIONES, "Actualizar contactos, buzón e historial", "F5", wxID_ANY, wxITEM_NORMAL, nullptr, nullptr,
         &VPrincipal::OnActualizarApis},
        {OPCIONES, "Borrar caché de contactos", nullptr, wxID_ANY, wxITEM_NORMAL, nullptr, nullptr,
         &VPrincipal::OnBorrarCache},
        // The label stays as the product has always had it; on Linux it means the desktop's autostart.
        {OPCIONES, "Poner/quitar en el arranque de Windows", nullptr, wxID_ANY, wxITEM_NORMAL, nullptr,
         &VPrincipal::arranqueInicio, &VPrincipal::OnArranqueInicio},
        {OPCIONES, nullptr, nullptr, wxID_ANY, wxITEM_SEPARATOR, nullptr, &VPrincipal::separadorOpciones1, nullptr},
        {OPCIONES, "Modo Accesibilidad", "Ctrl-Alt-A", wxID_ANY, wxITEM_CHECK, nullptr, &VPrincipal::modoAccesibilidad,
         &VPrincipal::OnAccesibilidad},
        {OPCIONES, nullptr, nullptr, wxID_ANY, wxITEM_SEPARATOR, nullptr, &VPrincipal::separadorOpciones2, nullptr},
        {OPCIONES, "Configuración avanzada", "Ctrl-O", wxID_PREFERENCES, wxITEM_NORMAL,
         "Opciones avanzadas de audio, conexión, contactos y buzón", nullptr, &VPrincipal::OnConfiguracion},
        {AYUDA, "Wiki (Ayuda)", "F1", wxID_HELP, wxITEM_NORMAL, "Ayuda detallada sobre la aplicación", nullptr,
         &VPrincipal::OnWiki},
        {AYUDA, "Wiki API de Voip Pralix", nullptr, wxID_ANY, wxITEM_NORMAL,
         "Sobre la integración de Voip Pralix con otros sistemas", nullptr, &VPrincipal::OnWikiApi},
        {AYUDA, "Dejar comentarios", nullptr, wxID_ANY, wxITEM_NORMAL, nullptr, nullptr, &VPrincipal::OnSocial},
        {AYUDA, "Soporte Técnico", nullptr, wxID_ANY, wxITEM_NORMAL, nullptr, nullptr, &VPrincipal::OnSoporte},
        {AYUDA, "Ver mis direcciones IP y MAC", nullptr, wxID_ANY, wxITEM_NORMAL, nullptr, nullptr,
         &VPrincipal::OnVerMAC},
        {AYUDA, "Información sobre auriculares", nullptr, wxID_ANY, wxITEM_NORMAL, nullptr, nullptr,
         &VPrincipal::OnAuriculares},
        {AYUDA, nullptr, nullptr, wxID_ANY, wxITEM_SEPARATOR, nullptr, &VPrincipal::separadorAyuda, nullptr},
        {AYUDA, "Acerca de...", nullptr, wxID_ABOUT, wxITEM_NORMAL, nullptr, nullptr, &VPrincipal::OnAbout},
    };

    barraMenus = new wxMenuBar(wxMB_DOCKABLE);
    menuArchivo = new wxMenu();
    menuEditar = new wxMenu();
    menuOpciones = new wxMenu();
    menuAyuda = new wxMenu();
    wxMenu* menus[] = {menuArchivo, menuEditar, menuOpciones, menuAyuda};

    TMenusConManejador conManejador;
    for (const TFilaMenu& f : filas) {
        wxMenu* menu = menus[f.menu];
        wxMenuItem* item;
        // Tested before the text is used, as a separator has none. Its id, kind and help in the
        // table are not used.
        if (!f.texto) {
            item = menu->AppendSeparator();
        } else {
            wxString texto = U8(f.texto);
            // wxWidgets reads what follows the tab as the shortcut: "Pegar" and "Ctrl-V" become
            // one label that also sets up the key.
            if (f.acelerador)
                texto << "\t" << f.acelerador;
            item = new wxMenuItem(menu, f.id, texto, f.ayuda ? U8(f.ayuda) : wxString(), f.tipo);
            // From here on the menu owns the item. The pointers kept in members and in the
            // returned list are valid only as long as the menu keeps it.
            menu->Append(item);
        }
        if (f.miembro)
            this->*f.miembro = item;
        // Of the 19 rows 15 end up in the list; the three separators and the check item without a
        // handler do not.
        if (f.manejador)
            conManejador.emplace_back(item, f.manejador);
    }
    barraMenus->Append(menuArchivo, U8("&Archivo"));
    barraMenus->Append(menuEditar, U8("&Editar"));
    barraMenus->Append(menuOpciones, U8("&Opciones"));
    // The underlined letter is the y, since the A already opens "Archivo".
    barraMenus->Append(menuAyuda, U8("A&yuda"));
    // Hands the bar and its menus to the frame, which deletes them with itself.
    SetMenuBar(barraMenus);
    return conManejador;
}
