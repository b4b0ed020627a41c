// What the call handling asks of the window (IVistaLlamadas): the status
// bar, boxes and choosers, the sign-in fields, the settings it reads and the
// timers.
#include "base/log.h"
#include "base/logins.h"
#include "layouts/caja_mensaje.h"
#include "principal/dialogos.h"
#include "principal/principal.h"
#include "principal/systray.h"
#include "settings/configuracion.h"

#include <wx/choicdlg.h>

void TPrincipal::PonerEstado(const wxString& texto)
{
    barraEstado->SetStatusText(texto, 0);
}

wxString TPrincipal::DameEstado()
{
    return barraEstado->GetStatusText(0);
}

void TPrincipal::PonerEnlacesRegistro(const wxString& alta, const wxString& olvido)
{
    altaCuenta->SetURL(alta);
    olvidoPassword->SetURL(olvido);
}

// The default answer only counts for a yes/no box, where anything but no puts the default on Yes;
// a plain OK box ignores it.
TRespuestaMensaje TPrincipal::MostrarMensaje(const wxString& titulo_caja, const wxString& texto,
                                             TBotonesMensaje botones, TRespuestaMensaje defecto)
{
    // The generic box runs the toolkit's own modal loop, which the exit can end.
    long estilo = wxICON_INFORMATION | wxOK;
    if (botones == TBotonesMensaje::si_no)
        estilo = wxICON_QUESTION | wxYES_NO | (defecto == TRespuestaMensaje::no ? wxNO_DEFAULT : wxYES_DEFAULT);
    TCajaMensajeGenerica caja(this, texto, titulo_caja, estilo);
    switch (caja.ShowModal()) {
    case wxID_OK:
        return TRespuestaMensaje::ok;
    case wxID_YES:
        return TRespuestaMensaje::si;
    case wxID_NO:
        return TRespuestaMensaje::no;
    // A loop ended with any other code is neither a yes nor a no, and the caller can tell it
    // apart.
    default:
        return TRespuestaMensaje::cancelar;
    }
}

// Returns the position in opciones, counted from 0, or -1 when the dialog is dismissed.
int TPrincipal::ElegirUno(const wxString& mensaje, const wxString& titulo_caja, const std::vector<wxString>& opciones)
{
    wxArrayString lista;
    for (const wxString& o : opciones)
        lista.Add(o);
    wxSingleChoiceDialog dialogo(this, mensaje, titulo_caja, lista);
    if (dialogo.ShowModal() != wxID_OK)
        return -1;
    return dialogo.GetSelection();
}

// A missing dialog, a dismissed one and a negative extension all come back as -1, so callers have
// one value to test.
int TPrincipal::ElegirExtension(int nuser)
{
    TDialogExtensiones* dialogo = DialogoExtensiones(nuser);
    if (!dialogo || dialogo->ShowModal() != wxID_OK)
        return -1;
    const int extension = dialogo->DameExtension();
    return extension >= 0 ? extension : -1;
}

int TPrincipal::PedirMinutosNoMolestar()
{
    TDialogNoMol* dialogo = TDialogNoMol::DameInstancia(this);
    if (!dialogo)
        return -1;
    // Cleared before each showing, so an OK that sets no minutes gives -1 and not a number left
    // from earlier.
    dialogo->minutos = -1;
    if (dialogo->ShowModal() != wxID_OK || dialogo->minutos < 0)
        return -1;
    return dialogo->minutos;
}

void TPrincipal::TraerAlFrente()
{
    if (systray && systray->IsIconInstalled())
        systray->RemoveIcon();
    Iconize(false);
    Show();
    SetFocus();
    lay_trae_al_frente(this);
}

void TPrincipal::DarFoco()
{
    SetFocus();
}

// The flag goes down before the repaint, so a request made while painting stays pending for the
// next ActualizarDibujado. The overload that takes an address is unrelated: it opens the updater.
void TPrincipal::Actualizar()
{
    dibujo_pendiente = false;
    Update();
}

void TPrincipal::ActualizarDibujado()
{
    if (dibujo_pendiente)
        Actualizar();
}

wxString TPrincipal::DameUsuarioFila(int n)
{
    // The null at index 0 lets rows be numbered from 1; the range test keeps it from being
    // dereferenced.
    wxTextCtrl* campos[] = {nullptr, usuario1, usuario2, usuario3};
    return n >= 1 && n <= 3 ? campos[n]->GetValue() : wxString();
}

wxString TPrincipal::DamePasswordFila(int n)
{
    wxTextCtrl* campos[] = {nullptr, password1, password2, password3};
    return n >= 1 && n <= 3 ? campos[n]->GetValue() : wxString();
}

bool TPrincipal::LlamarComoPrivado()
{
    return llamarComoPrivado->IsChecked();
}

bool TPrincipal::BotonLlamarHabilitado()
{
    return imagenLlamar->IsEnabled();
}

bool TPrincipal::BotonColgarHabilitado()
{
    return imagenColgar->IsEnabled();
}

void TPrincipal::GuardarLogins(const wxString (&usuarios)[4], const wxString (&passwords)[4])
{
    // Rows 1 to 3 move to positions 0 to 2; element 0 of the arrays received is ignored.
    const wxString u[3] = {usuarios[1], usuarios[2], usuarios[3]};
    const wxString p[3] = {passwords[1], passwords[2], passwords[3]};
    TLogins logins;
    logins.Guardar(u, p);
}

// Asks for the instance at every call, since the settings object clears its own pointer when
// destroyed. Code here should call this before using configuracion, as the member may be unset or
// out of date.
bool TPrincipal::HayConfiguracion()
{
    configuracion = TConfiguracion::DameInstancia(this);
    return configuracion != nullptr;
}

bool TPrincipal::DameNotificaciones()
{
    return HayConfiguracion() && configuracion->DameNotificaciones();
}

bool TPrincipal::DameSonidoTeclado()
{
    // Keyboard sounds stay on without settings, while the other switches read here fall back to
    // off.
    return HayConfiguracion() ? configuracion->DameSonidoTeclado() : true;
}

bool TPrincipal::OutlookPreferido()
{
    return HayConfiguracion() && configuracion->DamePreferirOutlook();
}

bool TPrincipal::AbrirContactoOutlookAlLlegar()
{
    return HayConfiguracion() && configuracion->DameAbrirContactoOutlook();
}

// ------------------------------------------------------------------ timers

void TPrincipal::PararTemporizadorPrincipal()
{
    temporizador_principal->Stop();
}

void TPrincipal::ArrancarTemporizadoresUsuario(int nuser)
{
    if (nuser < 1 || nuser > NUM_USUARIOS || !HayConfiguracion())
        return;
    // Minutes to milliseconds: a rate of 10 gives 600000. A rate of 0 starts no timer.
    const int periodo = configuracion->tasa_refresco * 60000;
    if (periodo <= 0)
        return;
    if (configuracion->modulo_buzon)
        temporizador_buzon[nuser]->Start(periodo);
    if (configuracion->modulo_historial)
        temporizador_historial[nuser]->Start(periodo);
}

// Both timers are stopped whatever the module flags say, because a module may have been switched
// off after its timer was started.
void TPrincipal::PararTemporizadoresUsuario(int nuser)
{
    if (nuser < 1 || nuser > NUM_USUARIOS)
        return;
    temporizador_buzon[nuser]->Stop();
    temporizador_historial[nuser]->Stop();
}

void TPrincipal::ArrancarTemporizadorNoMolestar()
{
    temporizador_no_molestar->Start(1000);
}

void TPrincipal::PararTemporizadorNoMolestar()
{
    temporizador_no_molestar->Stop();
}
