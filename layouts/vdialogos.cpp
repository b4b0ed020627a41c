/*
 * Builds four small dialogs: the product and version information, a choice from a drop-down list,
 * a choice among fixed durations and a notice about headsets. Each constructor creates the
 * controls, arranges them in sizers, centres the dialog and only then connects the events to
 * member handlers. The buttons use wxID_ANY, so wxDialog's built-in treatment of OK and Cancel
 * buttons does not apply, and what a click does is left to the connected handler.
 */
#include "layouts/vdialogos.h"

#include "base/servicio.h"

#include <wx/statbox.h>

namespace {

// The version number is written again as the first heading of historial_versiones. They are
// separate literals, so a new version has to change both.
const char* const linea_producto = "Voip Pralix 2.2.0 - © Pralix";

// Newest version first: "[date] number", then one "- change" line each.
const char* const historial_versiones =
    "[15/10/2026] 2.2.0\n"
    "- Llamadas en calidad HD entre extensiones internas (beta).\n"
    "- Notificaciones para las llamadas entrantes.\n"
    "- Nombres propios para cada usuario en la configuración.\n"
    "[02/06/2026] 2.1.3\n"
    "- Corregido el corte del audio al recuperar una llamada en espera.\n"
    "- Sincronización de contactos más rápida.\n"
    "[20/01/2026] 2.1.0\n"
    "- Contactos con grupos, fotos y búsqueda.\n"
    "- Hasta tres cuentas a la vez.\n"
    "[11/09/2025] 2.0.0\n"
    "- Conexión cifrada con el servidor.\n"
    "- Buzón de voz e historial de llamadas.";

} // namespace

VAbout::VAbout(wxWindow* padre, wxWindowID id, const wxString& titulo, const wxPoint& posicion,
               const wxSize& tamano, long estilo)
    : wxDialog(padre, id, titulo, posicion, tamano, estilo)
{
    SetSizeHints(wxDefaultSize, wxDefaultSize);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // The box has no title and serves just as a frame around the logo and the version line.
    auto* marco = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, wxEmptyString), wxHORIZONTAL);
    // Created without a picture; setting one later changes the size it needs, so the dialog must
    // be laid out again after that.
    logo = new wxStaticBitmap(this, wxID_ANY, wxNullBitmap);
    marco->Add(logo, 0, wxALL, 5);
    textoVersion = new wxStaticText(this, wxID_ANY, U8(linea_producto));
    textoVersion->Wrap(-1);
    marco->Add(textoVersion, 0, wxALL, 5);
    sizer->Add(marco, 0, wxALL | wxEXPAND, 5);

    // Read-only, but the text can still be selected and copied. With proportion 1 below it takes
    // the height the other rows leave, and a longer history scrolls instead of enlarging the
    // dialog.
    cambios = new wxTextCtrl(this, wxID_ANY, U8(historial_versiones), wxDefaultPosition, wxDefaultSize,
                             wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH);
    sizer->Add(cambios, 1, wxALL | wxEXPAND, 5);

    ok = new wxButton(this, wxID_ANY, "OK");
    // The default button answers the Enter key.
    ok->SetDefault();
    sizer->Add(ok, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);

    SetSizer(sizer);
    Layout();
    Centre(wxBOTH);
    lay_dialogo_de_escritorio(this);

    // The window's own close event is connected as well as the button, so the title bar's close
    // control goes through OnClose and not through OnOkClick.
    conexiones.Conecta<VAbout>(this, {
                                         {this, wxEVT_CLOSE_WINDOW, &VAbout::OnClose},
                                         {ok, wxEVT_BUTTON, &VAbout::OnOkClick},
                                     });
}

VDialogOpciones::VDialogOpciones(wxWindow* padre, wxWindowID id, const wxString& titulo, const wxPoint& posicion,
                                 const wxSize& tamano, long estilo)
    : wxDialog(padre, id, titulo, posicion, tamano, estilo)
{
    SetSizeHints(wxDefaultSize, wxDefaultSize);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // Without wxCB_READONLY the user can type text that matches no entry, so the selection index
    // may be wxNOT_FOUND while the text is not empty. The box starts with neither text nor
    // entries.
    opciones = new wxComboBox(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                              wxCB_DROPDOWN);
    sizer->Add(opciones, 0, wxALL | wxEXPAND, 5);
    ok = new wxButton(this, wxID_ANY, "OK");
    ok->SetDefault();
    sizer->Add(ok, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);

    SetSizer(sizer);
    Layout();
    Centre(wxBOTH);
    lay_dialogo_de_escritorio(this);

    conexiones.Conecta<VDialogOpciones>(this, {
                                                  {this, wxEVT_CLOSE_WINDOW, &VDialogOpciones::OnClose},
                                                  {ok, wxEVT_BUTTON, &VDialogOpciones::OnOkClick},
                                              });
}

VDialogNoMol::VDialogNoMol(wxWindow* padre, wxWindowID id, const wxString& titulo, const wxPoint& posicion,
                           const wxSize& tamano, long estilo)
    : wxDialog(padre, id, titulo, posicion, tamano, estilo)
{
    SetSizeHints(wxDefaultSize, wxDefaultSize);

    // Pairs a button member with its label. A pointer to member names the field, not a button, so
    // the one static table serves every instance of the dialog.
    struct TBoton {
        wxButton* VDialogNoMol::*miembro;
        const char* texto;
    };
    // The row order is the order from top to bottom and also the Tab order, since the buttons are
    // created in it. A new button needs a member, a row here and a row in the connection table at
    // the end.
    static const TBoton botones[] = {
        {&VDialogNoMol::permanente, "Permanente"},       {&VDialogNoMol::seisHoras, "6 horas"},
        {&VDialogNoMol::unaHora, "1 hora"},              {&VDialogNoMol::treintaMinutos, "30 minutos"},
        {&VDialogNoMol::quinceMinutos, "15 minutos"},    {&VDialogNoMol::cancelar, "Cancelar"},
    };
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    for (const TBoton& b : botones) {
        // Fills the member named by the row: the first pass sets permanente, the last sets
        // cancelar. Until its pass has run, a member must not be used.
        this->*b.miembro = new wxButton(this, wxID_ANY, U8(b.texto));
        // permanente was assigned just above in this same pass, so it can be used already. It
        // becomes the choice made by Enter.
        if (b.miembro == &VDialogNoMol::permanente)
            permanente->SetDefault();
        // "Cancelar" also asks to be centred, which wxEXPAND already does.
        sizer->Add(this->*b.miembro, 0,
                   lay_flags(sizer, b.miembro == &VDialogNoMol::cancelar
                                        ? wxALL | wxEXPAND | wxALIGN_CENTER_HORIZONTAL
                                        : wxALL | wxEXPAND),
                   5);
    }

    SetSizer(sizer);
    Layout();
    // Six GTK buttons do not fit the given height: "Cancelar" would be cut off.
    lay_crece_hasta_el_minimo(this);
    // Centring follows the growth on purpose: centred first, the dialog would then grow away from
    // the middle.
    Centre(wxBOTH);
    lay_dialogo_de_escritorio(this);

    using V = VDialogNoMol;
    // Each duration has its own handler, so the handler reached already tells the time chosen and
    // no identifiers need comparing.
    conexiones.Conecta<V>(this, {
                                    {this, wxEVT_CLOSE_WINDOW, &V::OnClose},
                                    {permanente, wxEVT_BUTTON, &V::OnPermanenteClick},
                                    {seisHoras, wxEVT_BUTTON, &V::On6HorasClick},
                                    {unaHora, wxEVT_BUTTON, &V::On1HoraClick},
                                    {treintaMinutos, wxEVT_BUTTON, &V::On30MinutosClick},
                                    {quinceMinutos, wxEVT_BUTTON, &V::On15MinutosClick},
                                    {cancelar, wxEVT_BUTTON, &V::OnCancelarClick},
                                });
}

VAuriculares::VAuriculares(wxWindow* padre, wxWindowID id, const wxString& titulo, const wxPoint& posicion,
                           const wxSize& tamano, long estilo)
    : wxDialog(padre, id, titulo, posicion, tamano, estilo)
{
    // Opaque white, set on the dialog, the text and the picture alike, so that the text and the
    // picture do not stand out as patches of another colour.
    const wxColour blanco(255, 255, 255, 255);
    SetSizeHints(wxDefaultSize, wxDefaultSize);
    SetBackgroundColour(blanco);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* marco =
        new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, U8("Información sobre los auriculares")), wxVERTICAL);

    textoAuriculares = new wxStaticText(
        this, wxID_ANY,
        U8("Esta aplicación está pensada para su uso con auriculares con micrófono incorporado, ya sean con conexión "
           "USB o con doble clavija minijack de 3.5 mm.\n"
           "En MacOS X es obligatorio usar auriculares con micrófono con conexión USB (o un convertidor de doble "
           "clavija minijack a USB). No sirven los auriculares del móvil.\n"
           "Recomendamos los Plantronics Audio 622 USB."),
        wxDefaultPosition, wxSize(500, 70), 0);
    // A width of -1 means no automatic wrapping; the line breaks written in the text divide it
    // into three paragraphs.
    textoAuriculares->Wrap(-1);
    textoAuriculares->SetBackgroundColour(blanco);
    marco->Add(textoAuriculares, 0, wxALL | wxEXPAND, 5);

    imagenAuriculares = new wxStaticBitmap(this, wxID_ANY, wxNullBitmap);
    imagenAuriculares->SetBackgroundColour(blanco);
    // The picture has proportion 1 inside the frame, and the frame has 1 inside the dialog, so
    // spare height ends up around the picture and not between the text and the link.
    marco->Add(imagenAuriculares, 1, wxALL | wxEXPAND, 5);

    // The headset page of the web-office brand's site.
    enlaceWiki = new wxGenericHyperlinkCtrl(
        this, wxID_ANY, U8("Más información en el wiki"),
        "https://" + wxString::FromUTF8(servicio().web_tarvolintesk) + "/wiki/index.php/Auriculares_para_VoIP",
        wxDefaultPosition, wxDefaultSize, wxHL_DEFAULT_STYLE);
    // The link needs no row in the connection table: the control opens its address in the browser
    // by itself. The host is read from servicio() once, during construction, so a later change
    // there does not reach an open dialog.
    marco->Add(enlaceWiki, 0, wxALL, 5);
    sizer->Add(marco, 1, wxEXPAND, 5);

    noVolverAMostrar = new wxCheckBox(this, wxID_ANY, U8("No volver a mostrar esta información"));
    // Ticked from the start: a user who closes the notice without touching the box has chosen not
    // to see it again, and must untick it to keep seeing it.
    noVolverAMostrar->SetValue(true);
    sizer->Add(noVolverAMostrar, 0, wxALIGN_CENTER_HORIZONTAL, 5);

    cerrar = new wxButton(this, wxID_ANY, U8("Cerrar"));
    cerrar->SetDefault();
    sizer->Add(cerrar, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 2);

    SetSizer(sizer);
    Layout();
    Centre(wxBOTH);
    lay_dialogo_de_escritorio(this);

    // The check box has no handler of its own, so its value has to be read from the control while
    // the dialog still exists, whichever of these two ways it is closed.
    conexiones.Conecta<VAuriculares>(this, {
                                               {this, wxEVT_CLOSE_WINDOW, &VAuriculares::OnClose},
                                               {cerrar, wxEVT_BUTTON, &VAuriculares::OnCerrarClick},
                                           });
}
