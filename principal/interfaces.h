// The seams of the call handling: the telephony engine as sip/ and audio/
// offer it, the main window, the desktop's notifications, the sounds and the
// browser. The call handling reaches the outside only through them, so that
// it runs and is tested without a window, a server or a sound card.
#pragma once
#include "base/navegador.h"
#include "platform/sonido.h"
#include "principal/pantalla.h"
#include "sip/tick_sip.h"

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TEstadoDispositivos; // audio/audio.h

// One virtual per engine function the call handling calls, with the engine's
// own name and signature.
class IMotorTelefonia {
public:
    virtual ~IMotorTelefonia() = default;

    // The stack's share of the tick, of the sign-in and of the exit (sip/tick_sip.h).
    virtual TTickSip fs_tick(ISipEventos* eventos) = 0;
    virtual int fs_entrar(const TEntradaSip& entrada) = 0;
    virtual int fs_salir() = 0;

    // Call control (sip/extern_cliente_sip.h).
    virtual int llama(int nuser, const char* numero, int privado, char* callid, size_t tam) = 0;
    virtual int contesta(int rio, const char* callid) = 0;
    virtual int corta(int rio, const char* callid) = 0;
    virtual int pon_hold(int rio, const char* callid) = 0;
    virtual int quita_hold(int rio, const char* callid) = 0;
    virtual int orden_albuzon(int n) = 0;
    virtual int orden_nocontestar(int n) = 0;
    virtual int orden_comunicar(int n) = 0;
    virtual int orden_desviar(int n, int extension) = 0;
    virtual const char* dame_ref_rio(int rio) = 0;
    virtual const char* dame_dnis_rio(int rio) = 0;
    virtual const char* dame_ext_rio(int rio) = 0;
    virtual int dame_nuser_rio(int rio) = 0;
    virtual const char* dame_callid_rio(int rio) = 0;

    // Orders and account values (sip/parser_sip.h, sip/funciones_sip.h,
    // sip/transporte_tls.h).
    virtual const char* fs_dame_tel_notify() = 0;
    virtual const char* fs_dame_ref_notify() = 0;
    virtual const char* fs_dame_user_notify() = 0;
    virtual int fs_dame_bd(int n) = 0;
    virtual int fs_dame_cuenta(int n) = 0;
    virtual int fs_dame_cual(int n) = 0;
    virtual void fs_usar_g722(int v) = 0;
    virtual void fs_usar_solo_g711(int v) = 0;
    virtual const char* zIP() = 0;
    virtual const char* zMAC() = 0;

    // Audio (audio/audio.h). contador: the call record's interno.
    virtual int audio_comienza(uint32_t ip, uint16_t puerto, uint16_t nuestro_puerto, int codec, int contador) = 0;
    virtual int audio_cierra(int l) = 0;
    virtual int poner_hold(int l) = 0;
    virtual int quitar_hold(int l) = 0;
    virtual int poner_mute(int l) = 0;
    virtual int quitar_mute(int l) = 0;
    virtual int mandar_dtmf(char c) = 0;
    virtual int grabar_en_fichero_in(const char* fichero) = 0;
    virtual int grabar_en_fichero_out(const char* fichero) = 0;
    virtual int establecer_canales_in(int ncanales) = 0;
    virtual int pasa_a_16KHz() = 0;
    virtual int pasa_a_8KHz() = 0;
    virtual int audio_frecuencia() = 0;
    virtual int cancelar_eco(int c) = 0;
    virtual int reducir_ruido(int r) = 0;
    virtual int usar_jitter(int j) = 0;
    virtual int subir_volumen(int v) = 0;
    virtual int seleccionar_audio_dev_in(int dev_in) = 0;
    virtual int seleccionar_audio_dev_out(int dev_out) = 0;
    // Capture and playback, each working or lost with its name and error.
    virtual TEstadoDispositivos audio_estado_dispositivos() = 0;
    // Has the engine's own thread open again, while a call lasts, what was
    // lost; returns at once.
    virtual void audio_vigila_dispositivos() = 0;
};

// The engine itself: each call goes to the function of the same name.
class TMotorReal final : public IMotorTelefonia {
public:
    TTickSip fs_tick(ISipEventos* eventos) override;
    int fs_entrar(const TEntradaSip& entrada) override;
    int fs_salir() override;
    int llama(int nuser, const char* numero, int privado, char* callid, size_t tam) override;
    int contesta(int rio, const char* callid) override;
    int corta(int rio, const char* callid) override;
    int pon_hold(int rio, const char* callid) override;
    int quita_hold(int rio, const char* callid) override;
    int orden_albuzon(int n) override;
    int orden_nocontestar(int n) override;
    int orden_comunicar(int n) override;
    int orden_desviar(int n, int extension) override;
    const char* dame_ref_rio(int rio) override;
    const char* dame_dnis_rio(int rio) override;
    const char* dame_ext_rio(int rio) override;
    int dame_nuser_rio(int rio) override;
    const char* dame_callid_rio(int rio) override;
    const char* fs_dame_tel_notify() override;
    const char* fs_dame_ref_notify() override;
    const char* fs_dame_user_notify() override;
    int fs_dame_bd(int n) override;
    int fs_dame_cuenta(int n) override;
    int fs_dame_cual(int n) override;
    void fs_usar_g722(int v) override;
    void fs_usar_solo_g711(int v) override;
    const char* zIP() override;
    const char* zMAC() override;
    int audio_comienza(uint32_t ip, uint16_t puerto, uint16_t nuestro_puerto, int codec, int contador) override;
    int audio_cierra(int l) override;
    int poner_hold(int l) override;
    int quitar_hold(int l) override;
    int poner_mute(int l) override;
    int quitar_mute(int l) override;
    int mandar_dtmf(char c) override;
    int grabar_en_fichero_in(const char* fichero) override;
    int grabar_en_fichero_out(const char* fichero) override;
    int establecer_canales_in(int ncanales) override;
    int pasa_a_16KHz() override;
    int pasa_a_8KHz() override;
    int audio_frecuencia() override;
    int cancelar_eco(int c) override;
    int reducir_ruido(int r) override;
    int usar_jitter(int j) override;
    int subir_volumen(int v) override;
    int seleccionar_audio_dev_in(int dev_in) override;
    int seleccionar_audio_dev_out(int dev_out) override;
    TEstadoDispositivos audio_estado_dispositivos() override;
    void audio_vigila_dispositivos() override;
};

// The buttons of a message box, and what the user pressed.
enum class TBotonesMensaje { ok, si_no };
enum class TRespuestaMensaje { ok, si, no, cancelar };

// What the call handling asks of the main window. Texts are the window's own
// (wxString); the call handling converts narrow texts before it calls.
class IVistaLlamadas {
public:
    virtual ~IVistaLlamadas() = default;

    // Status bar, field 0.
    virtual void PonerEstado(const wxString& texto) = 0;
    virtual wxString DameEstado() = 0;

    // The call information panel; each setter rebuilds it.
    virtual void PonerNumero(const wxString& numero) = 0;
    virtual wxString DameNumero() = 0;
    virtual void PonerFoto(int nuser, const wxString& ruta) = 0;
    // The photo of the contact of account nuser that owns numero (narrow, as
    // the line holds it); the default picture when none has one; nothing
    // when the account has no contacts panel.
    virtual void PonerFotoContacto(int nuser, const char* numero) = 0;
    virtual void PonerInfoLlamada(const wxString& estado, const wxString& quien) = 0;
    virtual void PonerInfoAdicionalLlamada(const wxString& dnis, const wxString& ext) = 0;
    virtual void PonerInfoNoMol(const wxString& info) = 0;
    // The dial display was edited on a free screen: the name, picture, DNIS
    // and extension shown for a number picked before belong to that number
    // and go; the state text stays.
    virtual void OlvidarNombreNumero() = 0;

    // The line display: everything a repaint decided, then the title.
    virtual void AplicarPantalla(const TPantalla& pantalla) = 0;
    // Line n's buttons alone (a connection fault, the conference key, a blink
    // step); an unchanged picture touches nothing.
    virtual void PonerBotonLinea(int n, const TBotonLinea& boton) = 0;
    // Line n's picture and text buttons enabled or not.
    virtual void HabilitarLinea(int n, bool habilitada) = 0;
    // The label of soft key k (1 to 5), read by its handler and set by it.
    virtual wxString DameEtiquetaSK(int k) = 0;
    virtual void PonerEtiquetaSK(int k, const wxString& etiqueta) = 0;
    // The picture keypad page's "No molestar" button (the text page's keeps its label).
    virtual void PonerEtiquetaNoMolestar(const wxString& etiqueta) = 0;
    // Whether the picture call and hang-up buttons are enabled now (Enter
    // and Escape act only then).
    virtual bool BotonLlamarHabilitado() = 0;
    virtual bool BotonColgarHabilitado() = 0;
    // Both "Capturar" buttons.
    virtual void HabilitarCapturar(bool habilitado) = 0;
    // The sign-up and forgotten-password links of the sign-in page.
    virtual void PonerEnlacesRegistro(const wxString& alta, const wxString& olvido) = 0;

    // A modal message box; defecto is the button pressed by Enter.
    virtual TRespuestaMensaje MostrarMensaje(const wxString& titulo, const wxString& texto, TBotonesMensaje botones,
                                             TRespuestaMensaje defecto) = 0;
    // A modal one-choice list (OK and Cancel): the chosen index, or -1.
    virtual int ElegirUno(const wxString& mensaje, const wxString& titulo, const std::vector<wxString>& opciones) = 0;
    // Account nuser's extension chooser, modal: the extension chosen with OK
    // (0 or above), or -1 for Cancel, the close box or no chooser.
    virtual int ElegirExtension(int nuser) = 0;
    // The do-not-disturb dialog, modal: its minutes (0 for no end) after OK, else -1.
    virtual int PedirMinutosNoMolestar() = 0;

    // Out from behind the tray icon, restored, focused and raised.
    virtual void TraerAlFrente() = 0;
    virtual void DarFoco() = 0;
    // Lets pending repaints happen.
    virtual void Actualizar() = 0;
    // The same, only when the line display or the call panel drew something
    // since the last time: a repaint forced for nothing is a round trip to
    // the display four times a second.
    virtual void ActualizarDibujado() = 0;
    // The keypad, contacts, history and voicemail pages of the modules that
    // are on; off again. MostrarTeclado selects the notebook's first page.
    virtual void HabilitarPaginas() = 0;
    virtual void DeshabilitarPaginas() = 0;
    virtual void MostrarTeclado() = 0;

    // The sign-in rows (1 to 3) as typed, the rows shown (1 or 3), and the
    // "Llamar como privado" check.
    virtual wxString DameUsuarioFila(int n) = 0;
    virtual wxString DamePasswordFila(int n) = 0;
    virtual int NumeroFilasUsuarios() = 0;
    virtual bool LlamarComoPrivado() = 0;
    // Rewrites "login.dat" with these rows (entries 1 to 3; empty ones allowed).
    virtual void GuardarLogins(const wxString (&usuarios)[4], const wxString (&passwords)[4]) = 0;

    // Settings the call handling reads.
    virtual bool DameNotificaciones() = 0;
    virtual bool DameSonidoTeclado() = 0;

    // Timers: the main tick, each account's voicemail and history refresh,
    // and the one-second do-not-disturb timer.
    virtual void PararTemporizadorPrincipal() = 0;
    virtual void ArrancarTemporizadoresUsuario(int nuser) = 0;
    virtual void PararTemporizadoresUsuario(int nuser) = 0;
    virtual void ArrancarTemporizadorNoMolestar() = 0;
    virtual void PararTemporizadorNoMolestar() = 0;

    // The web data of an account: history entry of line n's call (guarda:
    // also saved), the display name, contacts, voicemail, history,
    // extensions; PonerNombreUsuario shows a name on line n. ReiniciarLecturas
    // (a new sign-in) forgets the history timestamp and the history and
    // voicemail reading flags of an account.
    virtual void RegistrarLlamadaHistorial(int n, bool guarda) = 0;
    virtual void LeerNombreVoip(int nuser) = 0;
    virtual void LeerContactos(int nuser, const std::string& usuario, const std::string& password) = 0;
    virtual void LeerBuzones(int nuser, const std::string& usuario, const std::string& password) = 0;
    virtual void LeerHistorial(int nuser, const std::string& usuario, const std::string& password) = 0;
    virtual void LeerExtensiones(int nuser, const std::string& usuario, const std::string& password) = 0;
    virtual void ReiniciarLecturas(int nuser) = 0;
    virtual void PonerNombreUsuario(int n, const wxString& nombre) = 0;

    // Where BuscarNombreLlamante looks: the account's contacts panel (false:
    // the contacts module is off), its names, and the Outlook contacts under
    // the account's panel with the two settings about them.
    virtual bool TienePanelContactos(int nuser) = 0;
    virtual wxString DameNombreTelefono(int nuser, const char* numero) = 0;
    virtual bool HayConfiguracion() = 0;
    virtual bool OutlookPreferido() = 0;
    virtual bool AbrirContactoOutlookAlLlegar() = 0;
    virtual int ContarContactosOutlook(int nuser, const char* numero) = 0;
    virtual wxString DameNombreContactoOutlook(int nuser, const char* numero, int indice) = 0;
    virtual void AbrirContactoOutlook(int nuser, const char* numero, int indice) = 0;

    // The sign-in again after a lost connection (transport, stack, tick
    // timer), with the account slots of the lost one; and the end of the program.
    virtual void Reconectar() = 0;
    virtual void Salir() = 0;

    // Runs f on the GUI thread after the current handler (the tick) has returned.
    virtual void CallAfter(std::function<void()> f) = 0;
};

// The desktop's notifications.
enum class TIconoNotificacion { informacion, aviso, error };

class INotificador {
public:
    virtual ~INotificador() = default;
    // Shows texto under titulo for about segundos; false when it was not shown
    // (the caller then raises the window instead).
    virtual bool Notificar(const wxString& titulo, const wxString& texto, TIconoNotificacion icono, int segundos) = 0;
};
