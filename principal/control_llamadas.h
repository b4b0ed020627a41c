// The call handling of the main window: the 250 ms tick's dispatch of what
// the stack reports, and every call action on the three lines (dial, answer,
// hang up, hold, mute, conference, transfer, pick-up, keypad, do-not-disturb,
// tones). It works on the tables of principal/lineas.h and reaches the engine,
// the window, the notifications, the sounds and the browser only through the
// seams of principal/interfaces.h. GUI thread only.
#pragma once
#include "principal/interfaces.h"

#include <cstdint>
#include <functional>
#include <string>

// One of the five call-progress sounds: loaded from the file of the engine's
// current rate, reloaded when it is stopped.
struct TTonoLlamada {
    ISonido* sonido = nullptr; // owned by the window
    std::string fichero_8k;    // full paths
    std::string fichero_16k;
    bool sonando = false;      // set when started, cleared only by PararRings
};

constexpr int NUM_TECLAS = 12; // DTMF values 0 to 9, 10 "*", 11 "#"
// The DTMF value of a picture keypad button (ids 1003 to 1014 of
// layouts/vprincipal.h); -1 for any other id.
int TeclaDeBoton(int id);

class TControlLlamadas : public ISipEventos {
public:
    TControlLlamadas(IMotorTelefonia& motor, IVistaLlamadas& vista, INotificador& notificador,
                     INavegador& navegador);
    ~TControlLlamadas() override = default;
    TControlLlamadas(const TControlLlamadas&) = delete;
    TControlLlamadas& operator=(const TControlLlamadas&) = delete;

    // The body of OnPrincipalTimer: the program's main loop.
    void Tick();
    // Each result of the call-slot machine, from the stack's tick.
    void ResultadoLlamada(int resultado, int rio, const datos_llamada& lla) override;
    // The event a received message gave, before its result arrives.
    void EventoSip(int evento, int rio) override;
    // True while Tick runs (a handler it called may be asking).
    bool EnTick() const { return en_tick; }
    // Every message box of the call handling: shown at once outside a tick;
    // inside one, queued through the view's CallAfter and shown, in order,
    // after the tick has returned. despues (may be empty) gets the answer.
    void Avisar(const wxString& titulo, const wxString& texto, TBotonesMensaje botones = TBotonesMensaje::ok,
                TRespuestaMensaje defecto = TRespuestaMensaje::ok,
                std::function<void(TRespuestaMensaje)> despues = {});
    // The same box always after the current handler has returned.
    void AvisarDespues(const wxString& titulo, const wxString& texto, TBotonesMensaje botones,
                       TRespuestaMensaje defecto, std::function<void(TRespuestaMensaje)> despues);

    // Placing and answering.
    void Llamar(const char* numero);
    // The same for a local program's request: a number that cannot be
    // dialled is logged and shown in the status bar, never in a box, so
    // that requests cannot stack windows.
    void LlamarPorPeticion(const char* numero);
    void OnLlamarClick();
    wxString BuscarNombreLlamante(const char* numero, int nuser);
    void DarErrorAudio(int err);

    // Hang-up, hold, line switching and conference.
    // borra_numero false: the dial display keeps what the user typed (a call
    // refused by do-not-disturb was never shown).
    void ColgarLinea(int n, bool borra_numero = true);
    void OnColgarClick();
    void ActivarLinea(int n);
    // The line buttons' handler: logs ">> OnLinea<n>" and runs ActivarLinea.
    void OnLinea(int n);
    // The hold and unhold steps of line n; true when both the engine and the
    // call slot accepted and the state changed. registra_audio: log the
    // audio half of the unhold (the conference key does not).
    bool PonerEnEspera(int n);
    bool QuitarDeEspera(int n, bool registra_audio);
    // Every other call in progress on hold, a selected line let go.
    void ApartarOtrasLineas(int n);

    // Soft keys, pick-up, keypad, delete link.
    void OnSK1();
    void OnSK2();
    void OnSK3();
    void OnSK4();
    void OnSK5();
    void OnCapturarClick();
    // tecla: the DTMF value 0 to 9, 10 for "*", 11 for "#".
    void OnTeclaClick(int tecla);
    void OnInfoLinkClick(const wxString& destino);
    // A key-down of the window: codigo and unicode as wxKeyEvent gives them.
    // True when the key goes on to the focused control (the window Skip()s).
    bool OnTeclaPulsada(int codigo, int unicode);
    // The clipboard's text, as the window read it.
    void OnPegar(const wxString& texto);

    // Do-not-disturb.
    void OnDNDClick();
    void OnNoMolestarTimer();

    // Tones and rings.
    void PararRings();
    void EmpezarTonos180();
    void EmpezarTonosBusy();
    void EmpezarTonosDial();
    void EmpezarRings(int n);
    // After the tones stopped (a call ended, failed, rang or was answered):
    // the ring again while another line still rings; a ring that sounds goes
    // on as it is. True when a line rings.
    bool SeguirRings();

    // The repaint: decides the screen for the line table and hands it to
    // the window; the active line may be chosen here.
    void RefrescarInterfaz();

    // State the window sets and reads.
    TTonoLlamada sonido_180;      // ring-back, looped
    TTonoLlamada sonido_busy;     // busy, once
    TTonoLlamada sonido_tono;     // dial tone, looped
    TTonoLlamada sonido_ring;     // ringing, looped
    TTonoLlamada sonido_beepbeep; // call waiting, once
    ISonido* sonidos_dtmf_8k[NUM_TECLAS] = {};  // keypad sounds, owned by the window
    ISonido* sonidos_dtmf_16k[NUM_TECLAS] = {};
    bool sonido_teclado = true;   // keypad sounds on
    bool versiones_ok = true;     // false: a required update was refused; the next tick ends the program
    int usuarios_registrados = 0; // accepted registrations since start
    int64_t fin_no_molestar = 0;  // seconds; 0: no end
    int64_t ultima_notificacion = 0;
    uint8_t parpadeo[NUM_LINEAS + 1] = {}; // blink flags of the line buttons
    TTickSip ultimo_tick;         // the stack's report of the last tick
    // What a sign-in from the rows ("Registrar", the stored accounts at
    // start, a new server) entered, by row, and the rows shown: what its
    // acceptance stores. A sign-in again after a lost connection keeps it,
    // whatever the rows hold meanwhile; forgetting the stored accounts
    // empties it.
    struct TCuentasEntrada {
        wxString usuario[NUM_USUARIOS + 1];
        wxString password[NUM_USUARIOS + 1];
        int filas = 1;
    };
    TCuentasEntrada cuentas_entrada;

private:
    // The dispatch of one tick's reports.
    void ErrorConexion(int codigo);
    void RegistroRechazado(int u);
    void RegistroAceptado(int u, bool manda_printf);
    void LlamadaFallida(int res, int idx);
    void LlamadaEntrante(int rio, int idx, const datos_llamada& lla);
    void OrdenServidor(int res);
    void LlamadaTerminada(int res, int idx);
    void Sonando(int res, int rio, int idx, const datos_llamada& lla);
    void Contestado(int idx, const datos_llamada& lla);
    void MediosCambiados(int idx, const datos_llamada& lla);
    void EsperaRechazada(int res, int idx);
    void AudioSegunEspera(int idx);
    void Contestar(int n);
    void Marcar(const wxString& numero);
    // The status bar's "Llamando al ..." of line n's call gives way to the
    // account's registration once the call is answered or over; any other
    // text shown since stays.
    void AcabarTextoLlamando(int n);
    // The user edited the dial display: on a free screen the name of a
    // number picked before no longer belongs to it.
    void NumeroEditado();
    // Why a dial was refused: a box, or the status bar for a local request.
    void RechazarMarcado(const wxString& texto);
    // Starts a tone unless it plays; bucle: looped.
    void EmpezarTono(TTonoLlamada& tono, const char* nombre, bool bucle);
    // A sound device the engine gave up on is opened again while the call
    // lasts; the loss shows in the status bar once, and again only after the
    // engine has reported it working in between. When the sound is back the
    // bar shows again what it showed before, unless something else has been
    // shown meanwhile.
    void AvisarDispositivosPerdidos();

    // The two things a tick keeps while it runs: that it runs (a nested tick
    // returns at once), and that a result ended it early (no redraw, no blink).
    bool en_tick = false;
    bool tick_acabado = false;
    bool por_peticion = false; // the dial is a local program's request
    int evento_actual = 0; // the received message's event; EVENTO_TIEMPO for expired slots
    bool captura_perdida_mostrada = false;      // the lost devices already shown
    bool reproduccion_perdida_mostrada = false;
    int arranques_fallidos_vistos = 0; // the engine's late start failures already told
    wxString estado_antes_de_perdida; // the bar before the loss was shown
    wxString texto_perdida;           // what the bar was given for it

    IMotorTelefonia& motor;
    IVistaLlamadas& vista;
    INotificador& notificador;
    INavegador& navegador;
};
