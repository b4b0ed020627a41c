/*
 * Implements the small dialogs on top of their layout base classes, whose event handlers are
 * overridden here. Handlers finish through termina_con or CerrarDialogoConCancelar, which end a
 * modal loop with a result or just hide the window. TDialogNoMol and TAuriculares keep one
 * reusable instance each, so whatever one showing leaves behind is still there at the next.
 * TAuriculares also remembers between runs, through a marker file, whether it should appear
 * unasked.
 */
#include "principal/dialogos.h"

#include "base/log.h"
#include "base/rutas.h"
#include "layouts/recursos.h"
#include "principal/interfaces.h"
#include "principal/recursos.h"
#include "principal/reglas.h"
#include "settings/ficheros_config.h"

#include <wx/datetime.h>
#include <wx/icon.h>
#include <wx/image.h>

#include <algorithm>

void CerrarDialogoConCancelar(wxDialog* dialogo)
{
    // EndModal may only be called on a running modal dialog; hiding keeps the object alive for its
    // owner.
    if (dialogo->IsModal())
        dialogo->EndModal(wxID_CANCEL);
    else
        dialogo->Hide();
}

namespace {

// The result reaches the caller only through ShowModal: when the dialog is not modal, codigo is
// dropped.
void termina_con(wxDialog* dialogo, int codigo)
{
    if (dialogo->IsModal())
        dialogo->EndModal(codigo);
    else
        dialogo->Hide();
}

} // namespace

// ------------------------------------------------------------------ TAbout

TAbout::TAbout(wxWindow* padre) : VAbout(padre)
{
    wxImage icono;
    if (lay_lee_imagen(recursos::Recurso(recursos::kIcono), icono, kImagenMaxima, wxBITMAP_TYPE_ICO)) {
        // The file's first picture may be larger than the box's 16 x 16.
        if (icono.GetWidth() != 16 || icono.GetHeight() != 16)
            icono.Rescale(16, 16, wxIMAGE_QUALITY_HIGH);
        logo->SetBitmap(wxBitmap(icono));
    } else {
        escribe_log("\nTAbout: no se pudo cargar %s", recursos::RecursoUtf8(recursos::kIcono).c_str());
    }
    // The year is read from the clock at each construction.
    textoVersion->SetLabel(wxString::Format(U8("Voip Pralix %s - © %d Pralix"), "2.2.0",
                                            wxDateTime::Now().GetYear()));
    // The new label can differ in width from the one first laid out.
    Layout();
}

void TAbout::OnClose(wxCloseEvent&)
{
    termina_con(this, wxID_OK);
}

void TAbout::OnOkClick(wxCommandEvent&)
{
    termina_con(this, wxID_OK);
}

// ------------------------------------------------------ TDialogExtensiones

TDialogExtensiones::TDialogExtensiones(wxWindow* padre) : VDialogOpciones(padre)
{
    lay_ancho_para_su_titulo(this);
    // The char hook event comes before the focused control handles the key, so Enter is caught
    // wherever the focus is.
    conexiones_propias.Conecta<TDialogExtensiones>(this, {{this, wxEVT_CHAR_HOOK, &TDialogExtensiones::OnTecla}});
}

void TDialogExtensiones::OnTecla(wxKeyEvent& event)
{
    const int tecla = event.GetKeyCode();
    if (tecla == WXK_RETURN || tecla == WXK_NUMPAD_ENTER) {
        // A made-up click lets Enter share the check in OnOkClick.
        wxCommandEvent ok(wxEVT_BUTTON, this->ok->GetId());
        OnOkClick(ok);
        // Returning without Skip consumes the key, so no control acts on it a second time.
        return;
    }
    // With text already in the field, or an empty list, Down is left to the control.
    if ((tecla == WXK_DOWN || tecla == WXK_NUMPAD_DOWN) && opciones->GetValue().empty() && !opciones->IsListEmpty()) {
        opciones->SetSelection(0);
        return;
    }
    // Without Skip, ordinary typing, Tab and Escape would stop at this handler.
    event.Skip();
}

void TDialogExtensiones::Vaciar()
{
    opciones->Clear();
}

void TDialogExtensiones::InsertarExtensiones(const std::vector<TExtensionWeb>& extensiones)
{
    wxArrayString entradas;
    entradas.reserve(extensiones.size());
    for (const TExtensionWeb& e : extensiones)
        entradas.push_back("Ext. " + wxString::FromUTF8(e.numero) + " - " + wxString::FromUTF8(e.etiqueta));
    if (!entradas.empty())
        opciones->Append(entradas);
}

int TDialogExtensiones::DameExtension()
{
    // The :: selects the free function that takes the text; the bare name would find this method.
    return ::DameExtension(opciones->GetValue());
}

void TDialogExtensiones::OnClose(wxCloseEvent&)
{
    CerrarDialogoConCancelar(this);
}

void TDialogExtensiones::OnOkClick(wxCommandEvent&)
{
    // Only a negative result, an empty text, keeps the dialog open. Text without digits gives 0
    // and is accepted, so the caller must deal with 0.
    if (DameExtension() < 0)
        return;
    termina_con(this, wxID_OK);
}

// ------------------------------------------------------------ TDialogNoMol

TDialogNoMol* TDialogNoMol::instancia = nullptr;

TDialogNoMol* TDialogNoMol::DameInstancia(wxWindow* padre)
{
    if (!instancia)
        instancia = new TDialogNoMol(padre);
    return instancia;
}

TDialogNoMol::TDialogNoMol(wxWindow* padre) : VDialogNoMol(padre)
{
    lay_ancho_para_su_titulo(this);
}

TDialogNoMol::~TDialogNoMol()
{
    if (instancia == this)
        instancia = nullptr;
}

// Stores the choice before the loop ends, so it is ready when ShowModal returns. Zero counts as a
// choice: 0 and 360 end with wxID_OK, -1 with wxID_CANCEL.
void TDialogNoMol::Termina(int m)
{
    minutos = m;
    termina_con(this, m < 0 ? wxID_CANCEL : wxID_OK);
}

void TDialogNoMol::OnClose(wxCloseEvent&)
{
    // The instance is reused, so a 60 chosen earlier would otherwise survive a cancelled showing.
    minutos = -1;
    CerrarDialogoConCancelar(this);
}

void TDialogNoMol::OnPermanenteClick(wxCommandEvent&)
{
    Termina(0);
}

void TDialogNoMol::On6HorasClick(wxCommandEvent&)
{
    // Six hours in minutes: 6 x 60.
    Termina(360);
}

void TDialogNoMol::On1HoraClick(wxCommandEvent&)
{
    Termina(60);
}

void TDialogNoMol::On30MinutosClick(wxCommandEvent&)
{
    Termina(30);
}

void TDialogNoMol::On15MinutosClick(wxCommandEvent&)
{
    Termina(15);
}

void TDialogNoMol::OnCancelarClick(wxCommandEvent&)
{
    Termina(-1);
}

// ------------------------------------------------------------ TAuriculares

TAuriculares* TAuriculares::instancia = nullptr;

TAuriculares* TAuriculares::DameInstancia(wxWindow* padre, IMotorTelefonia* motor)
{
    // Both padre and motor matter only on the creating call; a motor passed later is ignored.
    if (!instancia) {
        escribe_log("\nCreamos TAuriculares");
        instancia = new TAuriculares(padre, motor);
    }
    return instancia;
}

TAuriculares::TAuriculares(wxWindow* padre, IMotorTelefonia* motor) : VAuriculares(padre), motor(motor)
{
    escribe_log("\nTAuriculares::TAuriculares");
    const wxString imagen = recursos::Recurso(recursos::kAuriculares);
    escribe_log("\niauriculares = %s", static_cast<const char*>(imagen.utf8_str()));
    wxBitmap bitmap = lay_carga_imagen(imagen, wxBITMAP_TYPE_JPEG);
    if (bitmap.IsOk())
        imagenAuriculares->SetBitmap(bitmap);
    // Comes after the picture is set, as its size can change the room left for the text.
    AjustaTexto();
}

TAuriculares::~TAuriculares()
{
    if (instancia == this)
        instancia = nullptr;
}

void TAuriculares::AjustaTexto()
{
    // Let the sizer give the text the room it has, then wrap it to that room.
    textoAuriculares->SetMinSize(wxSize(1, -1));
    Layout();
    // A width under 50 is not taken as real room. The client width less 30 replaces it, with 50 as
    // the floor: 400 gives 370, 60 gives 50.
    int ancho = textoAuriculares->GetSize().x;
    if (ancho < 50)
        ancho = std::max(50, GetClientSize().x - 30);
    textoAuriculares->Wrap(ancho);
    // The height read next must be that of the wrapped text, not a cached one.
    textoAuriculares->InvalidateBestSize();
    textoAuriculares->SetMinSize(wxSize(ancho, textoAuriculares->GetBestSize().y));
    Layout();
    // The wrapped text is taller, so the dialog may now be smaller than its contents need.
    lay_crece_hasta_el_minimo(this);
}

int TAuriculares::Mostrar(bool siempre)
{
    if (!siempre && config_existe(GetPreferencesPath(), recursos::kMarcaAuriculares))
        return wxID_NONE;
    // Indexes 1 to 3 are the accounts and 0 stays unused; without a motor all remain zero.
    int cual[4] = {};
    if (motor)
        for (int n = 1; n <= 3; n++)
            cual[n] = motor->fs_dame_cual(n);
    // Set again at each showing, since the brands may have changed while the instance lived.
    enlaceWiki->SetURL(wxString::FromUTF8(DireccionAuriculares(cual)));
    return ShowModal();
}

void TAuriculares::Cerrar()
{
    const wxString carpeta = GetPreferencesPath();
    // Only the marker's existence counts, so it is written when missing and deleted when the box
    // is unticked.
    if (noVolverAMostrar->GetValue()) {
        if (!config_existe(carpeta, recursos::kMarcaAuriculares))
            config_escribe(carpeta, recursos::kMarcaAuriculares, "\n");
    } else if (config_existe(carpeta, recursos::kMarcaAuriculares)) {
        config_borra(carpeta, recursos::kMarcaAuriculares);
    }
    termina_con(this, wxID_OK);
}

void TAuriculares::OnClose(wxCloseEvent&)
{
    Cerrar();
}

void TAuriculares::OnCerrarClick(wxCommandEvent&)
{
    Cerrar();
}
