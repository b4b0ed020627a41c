/*
 * Builds the controls of a contacts panel, a contact picker dialog and a groups editor dialog.
 * Each window creates its controls as its own children, nests them in sizers, lays itself out and
 * finally connects the events to its virtual handlers, so a derived class reacts by overriding a
 * handler. The lists and the icon buttons start out empty. The dialogs are complete when their
 * constructors return, while the panel can put off its controls until ConstruyeControles is
 * called.
 */
#include "layouts/vcontactos.h"

#include "layouts/listas_contactos.h"

#include <wx/statbox.h>

namespace {

// Shared by the panel and the picker. The parent window owns the box; the caller still has to put
// it in a sizer and connect its text event.
wxSearchCtrl* buscador_nuevo(wxWindow* padre)
{
    auto* b = new wxSearchCtrl(padre, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0);
    b->ShowSearchButton(true);
    b->ShowCancelButton(true);
    // The toolkit's own hint is English; the window speaks Spanish.
    b->SetDescriptiveText(U8("Buscar..."));
    return b;
}

// The button starts with no picture and no border, so until a bitmap is set the tooltip is the
// only thing that tells what it does.
wxBitmapButton* boton_icono(wxWindow* padre, const char* ayuda)
{
    auto* b = new wxBitmapButton(padre, wxID_ANY, wxNullBitmap, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
    b->SetToolTip(U8(ayuda));
    return b;
}

} // namespace

// With controles false the control pointers stay null, so a derived class must call
// ConstruyeControles before it touches any of them.
VPanelContactos::VPanelContactos(wxWindow* padre, wxWindowID id, const wxPoint& posicion, const wxSize& tamano,
                                 long estilo, bool controles)
    : wxPanel(padre, id, posicion, tamano, estilo)
{
    if (controles)
        ConstruyeControles();
}

void VPanelContactos::ConstruyeControles()
{
    // sizerPanel doubles as the "already built" mark, because it is the first member set below.
    // Without this test a second call would create a second set of controls over the first.
    if (sizerPanel)
        return;
    sizerPanel = new wxBoxSizer(wxVERTICAL);

    auto* barra = new wxBoxSizer(wxHORIZONTAL);
    buscador = buscador_nuevo(this);
    // Proportion 1 gives the search box all the spare width; the two icon buttons, added with 0,
    // keep their own.
    barra->Add(buscador, 1, wxEXPAND | wxBOTTOM, 5);
    nuevoContacto = boton_icono(this, "Nuevo contacto");
    barra->Add(nuevoContacto, 0, wxEXPAND | wxTOP | wxBOTTOM | wxLEFT, 5);
    opciones = boton_icono(this, "Opciones");
    barra->Add(opciones, 0, wxEXPAND | wxTOP | wxBOTTOM | wxLEFT, 5);
    sizerPanel->Add(barra, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);

    // Read-only and without entries until the panel fills the groups: GTK then
    // reads the text back as empty.
    grupos = new wxComboBox(this, wxID_ANY, U8("Todos los contactos"), wxDefaultPosition, wxDefaultSize, 0, nullptr,
                            wxCB_READONLY);
    sizerPanel->Add(grupos, 0, wxEXPAND | wxBOTTOM | wxLEFT | wxRIGHT, 5);

    // Holds both the notice and the list from the start. It takes the panel's spare height through
    // its proportion of 1 below, but the list inside has proportion 0 and so gets only its minimum
    // height unless its sizer item is changed.
    sizerLista = new wxBoxSizer(wxVERTICAL);
    noHayContactos = new wxStaticText(this, wxID_ANY, U8("No hay contactos"));
    noHayContactos->Wrap(-1);
    sizerLista->Add(noHayContactos, 0, lay_flags(sizerLista, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL), 5);
    // A virtual list stores no rows: it is told how many there are and asks for each text when it
    // draws it. The sort flag therefore cannot order anything, and rows appear in the order of the
    // data behind them.
    listaContactos = new TListCtrlVirtual(
        this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
        wxLC_REPORT | wxLC_VIRTUAL | wxLC_NO_HEADER | wxLC_HRULES | wxLC_SORT_ASCENDING, wxDefaultValidator,
        "listCtrl");
    sizerLista->Add(listaContactos, 0, wxEXPAND, 4);
    sizerPanel->Add(sizerLista, 1, wxEXPAND, 5);

    // The panel now owns sizerPanel and the sizers nested in it; the public pointers are only for
    // rearranging them, not for deleting.
    SetSizer(sizerPanel);
    Layout();

    using V = VPanelContactos;
    // Connected last because the table copies the control pointers: a row made before its control
    // exists would carry null. The handlers are pointers to virtual members, so a call reaches the
    // derived override.
    conexiones.Conecta<V>(this, {
                                    {this, wxEVT_SIZE, &V::OnSize},
                                    {buscador, wxEVT_TEXT, &V::buscadorOnText},
                                    {nuevoContacto, wxEVT_BUTTON, &V::nuevoContactoOnButtonClick},
                                    {opciones, wxEVT_BUTTON, &V::opcionesOnButtonClick},
                                    {grupos, wxEVT_COMBOBOX, &V::gruposOnCombobox},
                                    {grupos, wxEVT_RIGHT_DOWN, &V::gruposOnRightDown},
                                    {listaContactos, wxEVT_KEY_DOWN, &V::listaContactosOnKeyDown},
                                });
}

VSelectContactos::VSelectContactos(wxWindow* padre, wxWindowID id, const wxString& titulo, const wxPoint& posicion,
                                   const wxSize& tamano, long estilo)
    : wxDialog(padre, id, titulo, posicion, tamano, estilo)
{
    SetSizeHints(wxDefaultSize, wxDefaultSize);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // The box is created before the controls it frames. They are its siblings, all children of the
    // dialog, and the creation order keeps the frame behind them.
    auto* marco = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, U8("Contactos")), wxVERTICAL);
    buscador = buscador_nuevo(this);
    marco->Add(buscador, 0, wxALL | wxEXPAND, 5);
    // Style 0 leaves the text editable, and "Grupo" is only the initial text, not an entry.
    // gruposOnCombobox hears of a choice from the list, not of typed text.
    grupos = new wxComboBox(this, wxID_ANY, U8("Grupo"), wxDefaultPosition, wxDefaultSize, 0, nullptr, 0);
    marco->Add(grupos, 0, wxALL | wxEXPAND, 5);
    listaContactos = new TListCtrlSelectVirtual(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                                wxLC_REPORT | wxLC_VIRTUAL | wxLC_HRULES | wxLC_SORT_ASCENDING,
                                                wxDefaultValidator, "listCtrl");
    marco->Add(listaContactos, 1, wxALL | wxEXPAND, 5);

    auto* botones = new wxBoxSizer(wxHORIZONTAL);
    ok = new wxButton(this, wxID_ANY, U8("Ok"));
    botones->Add(ok, 0, wxALL, 5);
    cancelar = new wxButton(this, wxID_ANY, U8("Cancelar"));
    botones->Add(cancelar, 0, wxALL, 5);
    marco->Add(botones, 0, lay_flags(marco, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL), 5);
    sizer->Add(marco, 1, wxALL | wxEXPAND, 5);

    SetSizer(sizer);
    Layout();
    Centre(wxBOTH);

    using V = VSelectContactos;
    conexiones.Conecta<V>(this, {
                                    {this, wxEVT_SIZE, &V::OnSize},
                                    {buscador, wxEVT_TEXT, &V::buscadorOnText},
                                    {grupos, wxEVT_COMBOBOX, &V::gruposOnCombobox},
                                    {ok, wxEVT_BUTTON, &V::okOnButtonClick},
                                    {cancelar, wxEVT_BUTTON, &V::cancelarOnButtonClick},
                                });
}

VEditarGrupos::VEditarGrupos(wxWindow* padre, wxWindowID id, const wxString& titulo, const wxPoint& posicion,
                             const wxSize& tamano, long estilo)
    : wxDialog(padre, id, titulo, posicion, tamano, estilo)
{
    SetSizeHints(wxDefaultSize, wxDefaultSize);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* listas = new wxBoxSizer(wxVERTICAL);
    // wxLB_SORT places each entry on insertion, so code that fills the list must check the index
    // Append returns, not the order in which it added the groups.
    grupos = new wxCheckListBox(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                                wxLB_SORT | wxLB_MULTIPLE);
    listas->Add(grupos, 1, wxEXPAND | wxTOP | wxLEFT | wxRIGHT, 5);
    gruposOriginales = new wxCheckListBox(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                                          wxLB_SORT | wxLB_MULTIPLE);
    // Sizers skip hidden windows, so this list takes no room. It has the same style as the visible
    // one, so the same names fall in the same order in both.
    gruposOriginales->Hide();
    listas->Add(gruposOriginales, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
    sizer->Add(listas, 1, wxEXPAND, 5);

    auto* pie = new wxBoxSizer(wxVERTICAL);
    guardar = new wxButton(this, wxID_ANY, U8("Guardar"));
    // The 5 adds no margin here, since no border side is among the flags.
    pie->Add(guardar, 0, lay_flags(pie, wxEXPAND | wxALIGN_CENTER_HORIZONTAL), 5);
    sizer->Add(pie, 0, wxEXPAND, 5);

    SetSizer(sizer);
    Layout();
    Centre(wxBOTH);
    lay_dialogo_de_escritorio(this);

    conexiones.Conecta<VEditarGrupos>(this, {{guardar, wxEVT_BUTTON, &VEditarGrupos::guardarOnButtonClick}});
}
