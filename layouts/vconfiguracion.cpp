/*
 * Builds the settings dialog: a notebook with seven pages above the accept and cancel buttons,
 * with the starting value of each control. Crea runs one builder per page, and each of these gets
 * an empty panel and sizer from NuevaPagina, fills them and hands them to TerminaPagina, which
 * adds the tab. The controls are kept in member pointers, so the event handlers can be connected
 * only once every page exists. Repeated rows come from small tables of pointers to those members.
 */
#include "layouts/vconfiguracion.h"

#include "base/servicio.h"

#include <wx/statbox.h>

#include <initializer_list>

namespace {

// Turns UTF-8 literals into a list, keeping their order. That order matters: the choices below
// select their starting entry by position.
wxArrayString entradas(std::initializer_list<const char*> textos)
{
    wxArrayString r;
    for (const char* t : textos)
        r.Add(U8(t));
    return r;
}

// seleccion is a position counted from 0, so adding or moving an entry in a list means checking
// the number passed with it.
wxChoice* eleccion(wxWindow* padre, const wxArrayString& lista, int seleccion)
{
    auto* c = new wxChoice(padre, wxID_ANY, wxDefaultPosition, wxDefaultSize, lista, 0);
    c->SetSelection(seleccion);
    return c;
}

wxStaticText* etiqueta(wxWindow* padre, const char* texto)
{
    auto* t = new wxStaticText(padre, wxID_ANY, U8(texto));
    // A width of -1 means no wrapping: the label stays on one line.
    t->Wrap(-1);
    return t;
}

// A row: the label, then the field taking the rest of the width.
wxBoxSizer* fila(wxStaticText* texto, wxWindow* campo)
{
    // The proportions 0 and 1 do the work: the label keeps its own width and the field stretches.
    // The caller must add the row with wxEXPAND, or there is no spare width to take.
    auto* f = new wxBoxSizer(wxHORIZONTAL);
    f->Add(texto, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    f->Add(campo, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    return f;
}

// A box on a page; added with no border sides, so its border has no effect.
wxStaticBoxSizer* caja(wxWindow* pagina, const char* titulo, int orientacion)
{
    return new wxStaticBoxSizer(new wxStaticBox(pagina, wxID_ANY, U8(titulo)), orientacion);
}

} // namespace

VConfiguracion::VConfiguracion(wxWindow* padre, wxWindowID id, const wxString& titulo, const wxPoint& posicion,
                               const wxSize& tamano, long estilo)
{
    // The base is default-constructed, so there is no native window until Crea calls
    // wxDialog::Create; no child control can be made before that.
    Crea(padre, id, titulo, posicion, tamano, estilo);
}

// The default server comes first and the alternatives follow in their configured order.
// CreaConexion relies on this when it selects entry 0.
wxArrayString VConfiguracion::Servidores()
{
    wxArrayString servidores;
    servidores.Add(wxString::FromUTF8(servicio().servidor_sip));
    for (const std::string& s : servicio().servidores_alternativos)
        servidores.Add(wxString::FromUTF8(s));
    return servidores;
}

// The order of steps matters: the window, then the notebook, the pages, the buttons, the final
// size and last of all the events. wxWidgets destroys the child windows with the dialog, so the
// member pointers are not to be deleted.
void VConfiguracion::Crea(wxWindow* padre, wxWindowID id, const wxString& titulo, const wxPoint& posicion,
                          const wxSize& tamano, long estilo)
{
    wxDialog::Create(padre, id, titulo, posicion, tamano, estilo);
    SetSizeHints(wxDefaultSize, wxDefaultSize);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // The pages are created as children of the notebook, so it has to exist before the first
    // builder runs.
    notebook = new wxNotebook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0);
    // The order of these calls is the order of the tabs, and the first one is the page shown on
    // opening.
    CreaAudio();
    CreaDispositivos();
    CreaConexion();
    CreaVisualizacion();
    CreaOficinaVirtual();
    CreaContactos();
    CreaEtiquetas();
    // Proportion 1 gives the notebook the spare height; the row of buttons, added with 0, keeps
    // its own.
    sizer->Add(notebook, 1, wxALL | wxEXPAND, 5);

    auto* botones = new wxBoxSizer(wxHORIZONTAL);
    aceptar = new wxButton(this, wxID_ANY, U8("Aceptar"));
    botones->Add(aceptar, 0, wxALL, 5);
    cancelar = new wxButton(this, wxID_ANY, U8("Cancelar"));
    // Enter cancels: accepting rewrites the settings files.
    cancelar->SetDefault();
    botones->Add(cancelar, 0, wxALL, 5);
    sizer->Add(botones, 0, lay_flags(sizer, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL), 5);

    // From here the dialog owns the sizer tree and deletes it.
    SetSizer(sizer);
    Layout();
    // GTK's rows are taller than those the given size was chosen for: the
    // last row of "Audio" would be cut off.
    lay_crece_hasta_el_minimo(this);
    // Centred only now that the size is final; done earlier, growing the dialog would leave it off
    // centre.
    Centre(wxBOTH);

    using V = VConfiguracion;
    // Connected last for two reasons: the table reads the member pointers, which the builders
    // above have to fill first, and values set during construction cannot then reach a handler.
    conexiones.Conecta<V>(this, {
                                    {servidor, wxEVT_CHOICE, &V::OnChoiceServ},
                                    {fijarPuertos, wxEVT_CHECKBOX, &V::OnFijarPuertos},
                                    {puertoInicial, wxEVT_TEXT, &V::OnCambiaPuerto},
                                    {usarNotificaciones, wxEVT_CHECKBOX, &V::OnAccederOutlook},
                                    {accederOutlook, wxEVT_CHECKBOX, &V::OnAccederOutlook},
                                    {origenNombres, wxEVT_RADIOBOX, &V::OnCambiaEtiquetas},
                                    {aceptar, wxEVT_BUTTON, &V::OnAceptar},
                                    {cancelar, wxEVT_BUTTON, &V::OnCancelar},
                                });
}

// Hands back two things: the panel as the result and its empty sizer through the reference. The
// panel is already a child of the notebook but is not a tab until TerminaPagina adds it, so each
// builder must end with that call.
wxPanel* VConfiguracion::NuevaPagina(wxBoxSizer*& sizer)
{
    sizer = new wxBoxSizer(wxVERTICAL);
    // wxTAB_TRAVERSAL lets the Tab key move between the controls of the page.
    return new wxPanel(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
}

void VConfiguracion::TerminaPagina(wxPanel* pagina, wxBoxSizer* sizer, const wxString& titulo)
{
    // Called with the page already filled.
    lay_termina(pagina, sizer);
    // Only the first page is selected: the dialog opens on "Audio".
    notebook->AddPage(pagina, titulo, notebook->GetPageCount() == 0);
}

// Sets the starting values of the page. The ones marked as recommended in their labels are the
// ones selected, so a change of default also means a change of label.
void VConfiguracion::CreaAudio()
{
    wxBoxSizer* sizer;
    wxPanel* p = panelAudio = NuevaPagina(sizer);

    avisoAudio = new wxStaticText(p, wxID_ANY,
                                  U8("Estas opciones pueden modificar la calidad de sus conversaciones.\n"
                                     "Si no está seguro, mantenga los valores recomendados."));
    // Wrapped at 420 pixels: unwrapped, the longest line would set the page's minimum width, and
    // through it the dialog's.
    avisoAudio->Wrap(420);
    sizer->Add(avisoAudio, 0, wxALL, 5);

    sonidoTeclado = new wxCheckBox(p, wxID_ANY, U8("Sonidos del teclado numérico"));
    sonidoTeclado->SetValue(true);
    sizer->Add(sonidoTeclado, 0, lay_flags(sizer, wxALL | wxALIGN_CENTER_VERTICAL), 2);
    cancelarEco = new wxCheckBox(p, wxID_ANY, U8("Cancelar eco (recomendado)"));
    cancelarEco->SetValue(true);
    sizer->Add(cancelarEco, 0, wxALL, 2);
    reduccionRuido = new wxCheckBox(p, wxID_ANY, U8("Reducción de ruido (recomendado)"));
    reduccionRuido->SetValue(true);
    sizer->Add(reduccionRuido, 0, wxALL, 2);
    // The only check box of this page left without SetValue, so it starts unchecked.
    usarHD = new wxCheckBox(p, wxID_ANY, U8("Usar calidad HD en llamadas internas (beta)"));
    sizer->Add(usarHD, 0, wxALL, 2);

    textoCalidad = etiqueta(p, "Calidad de audio:");
    // Entry 1, "Normal (recomendada)".
    calidadAudio = eleccion(p, entradas({"Reducida (poco ancho de banda)", "Normal (recomendada)"}), 1);
    sizer->Add(fila(textoCalidad, calidadAudio), 0, wxALL | wxEXPAND, 0);

    textoJitter = etiqueta(p, "Jitter buffer:");
    jitterBuffer =
        eleccion(p, entradas({"Usar buffer máximo", "Usar buffer medio (recomendado)", "No usar"}), 1);
    sizer->Add(fila(textoJitter, jitterBuffer), 0, wxALL | wxEXPAND, 0);

    textoVolumen = etiqueta(p, "Volumen:");
    // The list runs from loudest to quietest, so a higher position means a lower volume; 2 is
    // "Normal", the middle of the five.
    volumen = eleccion(p, entradas({"Máximo", "Alto", "Normal", "Bajo", "Mínimo"}), 2);
    sizer->Add(fila(textoVolumen, volumen), 0, wxALL | wxEXPAND, 0);

    TerminaPagina(p, sizer, U8("Audio"));
}

// Builds two rows of the same shape, an icon and a choice, from a table. Each choice starts with a
// single entry, the default device, already selected.
void VConfiguracion::CreaDispositivos()
{
    wxBoxSizer* sizer;
    wxPanel* p = panelDispositivos = NuevaPagina(sizer);

    avisoDispositivos = new wxStaticText(
        p, wxID_ANY,
        U8("Se recomienda dejar estas opciones a los valores por defecto, y usar los dispositivos y el mezclador de "
           "sonido de su sistema operativo. Úselas solo en caso de que quiera que el audio del VoIP no entre y salga "
           "por el dispositivo por defecto."));
    avisoDispositivos->Wrap(420);
    sizer->Add(avisoDispositivos, 0, wxALL, 5);

    // Pointers to members name a field of the class and not of one object, so a single static
    // table serves every dialog. Another device row needs its two members and one line here.
    struct TDispositivo {
        wxStaticBitmap* VConfiguracion::*icono;
        wxChoice* VConfiguracion::*eleccion;
        const char* defecto;
    };
    static const TDispositivo dispositivos[] = {
        {&VConfiguracion::iconoEntrada, &VConfiguracion::dispositivoEntrada, "Dispositivo de entrada por defecto"},
        {&VConfiguracion::iconoSalida, &VConfiguracion::dispositivoSalida, "Dispositivo de salida por defecto"},
    };
    for (const TDispositivo& d : dispositivos) {
        auto* f = new wxBoxSizer(wxHORIZONTAL);
        // The dot binds tighter than ->*, so this reads as this->*(d.icono): the member the table
        // names, in this dialog. The bitmap is empty for now.
        this->*d.icono = new wxStaticBitmap(p, wxID_ANY, wxNullBitmap);
        f->Add(this->*d.icono, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
        this->*d.eleccion = eleccion(p, entradas({d.defecto}), 0);
        f->Add(this->*d.eleccion, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
        sizer->Add(f, 0, wxEXPAND, 5);
    }

    TerminaPagina(p, sizer, U8("Disp. de sonido"));
}

// Builds three boxes: server, port range and registry. The controls are children of the page, and
// the boxes' sizers only place them.
void VConfiguracion::CreaConexion()
{
    wxBoxSizer* sizer;
    wxPanel* p = panelConexion = NuevaPagina(sizer);

    wxStaticBoxSizer* cajaServidor = caja(p, "Servidor (se recomienda no cambiar)", wxHORIZONTAL);
    textoServidor = etiqueta(p, "Seleccione servidor:");
    cajaServidor->Add(textoServidor, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    // The first entry is the SIP server the phone registers with by default.
    servidor = eleccion(p, Servidores(), 0);
    cajaServidor->Add(servidor, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    sizer->Add(cajaServidor, 0, wxEXPAND, 5);

    wxStaticBoxSizer* cajaPuertos = caja(p, "Rango de puertos", wxHORIZONTAL);
    fijarPuertos = new wxCheckBox(p, wxID_ANY, U8("Fijar puertos: "));
    cajaPuertos->Add(fijarPuertos, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    puertoInicial = new wxTextCtrl(p, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(50, -1), 0);
    // Five characters are enough for the highest port, 65535. This limits the length only; letters
    // and larger numbers can still be typed.
    puertoInicial->SetMaxLength(5);
    // Disabled to match fijarPuertos, which starts unchecked; the two starting states have to be
    // changed together.
    puertoInicial->Enable(false);
    cajaPuertos->Add(puertoInicial, 0, wxALIGN_CENTER_VERTICAL, 5);
    separadorPuertos = etiqueta(p, ":");
    cajaPuertos->Add(separadorPuertos, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    // The last port follows from the first; it is never typed.
    puertoFinal = new wxTextCtrl(p, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(50, -1), wxTE_READONLY);
    puertoFinal->SetMaxLength(5);
    puertoFinal->Enable(false);
    cajaPuertos->Add(puertoFinal, 0, wxALIGN_CENTER_VERTICAL, 5);
    sizer->Add(cajaPuertos, 0, wxEXPAND, 5);

    wxStaticBoxSizer* cajaRegistro = caja(p, "Registro", wxHORIZONTAL);
    borrarRegistro = new wxCheckBox(p, wxID_ANY, U8("Borrar el registro al cerrar la aplicación"));
    cajaRegistro->Add(borrarRegistro, 0, wxALL, 5);
    sizer->Add(cajaRegistro, 0, wxEXPAND, 5);

    TerminaPagina(p, sizer, U8("Conexión"));
}

// Two boxes: the notification option keeps its natural height, and the module list, with
// proportion 1 both in its box and on the page, takes the rest.
void VConfiguracion::CreaVisualizacion()
{
    wxBoxSizer* sizer;
    wxPanel* p = panelVisualizacion = NuevaPagina(sizer);

    cajaLlamada = caja(p, "Cuando llega una llamada", wxVERTICAL);
    usarNotificaciones =
        new wxCheckBox(p, wxID_ANY, U8("Usar notificaciones para mostrar nuevas llamadas (menos invasivo)"));
    cajaLlamada->Add(usarNotificaciones, 0, wxALL, 2);
    sizer->Add(cajaLlamada, 0, wxEXPAND, 5);

    wxStaticBoxSizer* cajaModulos = caja(p, "Módulos", wxVERTICAL);
    // No entry is checked here. A module is known by its position, from 0 for "Contactos" to 3 for
    // "Extensiones", so a new one belongs at the end if the others are to keep theirs.
    modulos = new wxCheckListBox(p, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                 entradas({"Contactos", "Historial", "Buzón", "Extensiones"}), 0);
    cajaModulos->Add(modulos, 1, wxALL | wxEXPAND, 2);
    sizer->Add(cajaModulos, 1, wxEXPAND, 5);

    TerminaPagina(p, sizer, U8("Visualización"));
}

void VConfiguracion::CreaOficinaVirtual()
{
    wxBoxSizer* sizer;
    wxPanel* p = panelOficinaVirtual = NuevaPagina(sizer);

    // One line per user: the box title, and the members that receive the label and the choice.
    // Title and members must belong to the same user, as nothing else ties a mask to its number.
    struct TMascara {
        const char* titulo;
        wxStaticText* VConfiguracion::*texto;
        wxChoice* VConfiguracion::*eleccion;
    };
    static const TMascara mascaras[] = {
        {"Máscara del usuario 1", &VConfiguracion::textoMascara1, &VConfiguracion::mascara1},
        {"Máscara del usuario 2", &VConfiguracion::textoMascara2, &VConfiguracion::mascara2},
        {"Máscara del usuario 3", &VConfiguracion::textoMascara3, &VConfiguracion::mascara3},
    };
    for (const TMascara& m : mascaras) {
        wxStaticBoxSizer* c = caja(p, m.titulo, wxHORIZONTAL);
        this->*m.texto = etiqueta(p, "Seleccione máscara:");
        c->Add(this->*m.texto, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
        // Empty until the masks of the account arrive; selecting 0 selects nothing.
        this->*m.eleccion = eleccion(p, wxArrayString(), 0);
        c->Add(this->*m.eleccion, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
        sizer->Add(c, 0, wxEXPAND, 5);
    }

    wxStaticBoxSizer* cajaBuzones = caja(p, "Buzones de voz", wxHORIZONTAL);
    textoRefresco = etiqueta(p, "Frecuencia de refresco:");
    cajaBuzones->Add(textoRefresco, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    // The positions go up in steps of five minutes, with 0 for no refresh: position n stands for 5
    // * n minutes, so the starting 2 is "10 minutos" and the last, 6, is "30 minutos".
    tasaRefresco = eleccion(p,
                            entradas({"No refrescar", "5 minutos", "10 minutos", "15 minutos", "20 minutos",
                                      "25 minutos", "30 minutos"}),
                            2);
    cajaBuzones->Add(tasaRefresco, 1, wxALL | wxEXPAND, 5);
    sizer->Add(cajaBuzones, 0, wxEXPAND, 5);

    TerminaPagina(p, sizer, U8("Oficina Virtual"));
}

void VConfiguracion::CreaContactos()
{
    wxBoxSizer* sizer;
    wxPanel* p = panelContactos = NuevaPagina(sizer);

    // Kept as the product has them: on Linux they switch the external address book.
    cajaOutlook = caja(p, "Integración con Microsoft Outlook", wxVERTICAL);
    accederOutlook = new wxCheckBox(p, wxID_ANY, U8("Acceder a los contactos del Outlook"));
    cajaOutlook->Add(accederOutlook, 0, wxALL, 2);
    preferirOutlook =
        new wxCheckBox(p, wxID_ANY, U8("Los contactos del Outlook tendrán preferencia sobre los de la cuenta"));
    cajaOutlook->Add(preferirOutlook, 0, wxALL, 2);
    // Never shown; it keeps the value the settings read and write.
    autoOutlook = new wxCheckBox(
        p, wxID_ANY, U8("Abrir automáticamente el contacto en el Outlook cuando llegue una llamada"));
    autoOutlook->Hide();
    // A sizer gives a hidden window no space, so the box closes up around the two visible options.
    cajaOutlook->Add(autoOutlook, 0, wxALL, 2);
    sizer->Add(cajaOutlook, 0, wxEXPAND, 5);

    TerminaPagina(p, sizer, U8("Contactos"));
}

// Offers two sources for the user names, and one field per user for names typed here. The starting
// states agree: entry 0 takes the names from the web, so the labels and fields begin disabled.
void VConfiguracion::CreaEtiquetas()
{
    wxBoxSizer* sizer;
    wxPanel* p = panelEtiquetas = NuevaPagina(sizer);

    // With wxRA_SPECIFY_COLS the 1 is the number of columns, so the two options stand one above
    // the other.
    origenNombres = new wxRadioBox(p, wxID_ANY, U8("Nombres de los usuarios"), wxDefaultPosition, wxDefaultSize,
                                   entradas({"Usar las etiquetas definidas en la web", "Usar los nombres definidos aquí"}),
                                   1, wxRA_SPECIFY_COLS);
    origenNombres->SetSelection(0);
    sizer->Add(origenNombres, 0, wxALL | wxEXPAND, 5);
    // An empty gap 15 pixels high between the options and the fields.
    sizer->Add(0, 15, 0, wxEXPAND, 5);

    struct TNombre {
        const char* texto;
        wxStaticText* VConfiguracion::*etiqueta;
        wxTextCtrl* VConfiguracion::*campo;
    };
    static const TNombre nombres[] = {
        {"Nombre usuario 1:", &VConfiguracion::textoNombre1, &VConfiguracion::nombreUsuario1},
        {"Nombre usuario 2:", &VConfiguracion::textoNombre2, &VConfiguracion::nombreUsuario2},
        {"Nombre usuario 3:", &VConfiguracion::textoNombre3, &VConfiguracion::nombreUsuario3},
    };
    for (const TNombre& n : nombres) {
        // Stored in the member and in a local at once; the local saves repeating the
        // member-pointer syntax below.
        wxStaticText* t = this->*n.etiqueta = etiqueta(p, n.texto);
        t->Enable(false);
        wxTextCtrl* c = this->*n.campo = new wxTextCtrl(p, wxID_ANY, wxEmptyString);
        // Limits what can be typed to 13 characters; it does not shorten a text set by the
        // program.
        c->SetMaxLength(13);
        c->Enable(false);
        sizer->Add(fila(t, c), 0, wxEXPAND, 5);
    }

    TerminaPagina(p, sizer, U8("Etiquetas"));
}
