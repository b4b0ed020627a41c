// The settings object: at once the advanced settings dialog and the one store
// from which the rest of the program takes its settings. It holds the current
// values from start-up, read once from the settings files, which are their
// persistent copy; the dialog's window and controls are built only when it is
// first shown, loaded from the values at each showing, and written back to the
// values and the files when the dialog is accepted.
#pragma once
#include "layouts/vconfiguracion.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CurlMascarasThread;

class TConfiguracion : public VConfiguracion {
public:
    // The single instance, built on the first call with padre as its parent;
    // later calls ignore the argument.
    static TConfiguracion* DameInstancia(wxWindow* padre);

    // The program builds it only through DameInstancia; tests build their own.
    // Until its window is built it is no child of padre: its owner deletes it.
    explicit TConfiguracion(wxWindow* padre);
    ~TConfiguracion() override;

    // Shows the dialog modally for the three accounts (null texts count as
    // empty) and returns wxID_OK or wxID_CANCEL. A cancel, by any path,
    // leaves the values as they were before the showing.
    int Mostrar(const char* usuario1, const char* password1, const char* usuario2, const char* password2,
                const char* usuario3, const char* password3);
    // Builds the dialog's window the first time and loads the values into its
    // controls; Mostrar does it before each showing.
    void PreparaDialogo();
    // The change-detection text of the controls: 30 fields, each followed by "|".
    wxString LeerConfig();

    int DameCalidadAudio();
    int DameJitter();
    int DameVolumen();
    int DameDispositivoEntrada();
    int DameDispositivoSalida();
    // The sound devices' lists and the stored choices among them, read
    // apart from the other files, once: by the first that needs them (the
    // two above, the dialog) or by the main window after its first paint.
    void LeeDispositivos();
    bool DispositivosLeidos() const { return dispositivos_leidos; }
    // Once the engine has read the device lists again (a sound server that
    // answered after the start): the entries are made anew and the stored
    // choices found in them by their text. True when they were; never while
    // the dialog shows.
    bool DispositivosReleidos();
    bool DameSonidoTeclado();
    bool DameCancelarEco();
    bool DameReduccionRuido();
    bool DameG722();
    bool DameNotificaciones();
    bool DameBorrarRegistro();
    bool DameAbrirContactoOutlook();
    bool DameAccederOutlook();
    bool DamePreferirOutlook();
    wxString DameServidor();
    wxString DameNombreUsuario(int n);

    static int VolumenDeIndice(int indice);
    static int IndiceDeVolumen(int valor);

    // The test SIP server's entry in the server list.
    bool HayServidorPruebas();
    void PonerServidorPruebas();
    void QuitarServidorPruebas();

    // Caller-ID masks.
    void LeerMascaras();
    void LeerMascarasPostCurl(int nuser);
    // Sets the chosen mask; false when the request failed.
    bool EstablecerMascara(int nuser);

    int primer_puerto;
    int tasa_refresco;
    std::string usuarios_voip[4];
    std::string passwords_voip[4];
    std::string mascara_actual[4];
    std::string ficheros_mascaras[4];
    wxString config_inicial;
    wxString config_final;
    bool leyendo_mascaras[4];
    wxChoice* choices_mascaras[4];
    bool modulo_teclado;
    bool modulo_contactos;
    bool modulo_historial;
    bool modulo_buzon;
    bool modulo_extensiones;

protected:
    void OnChoiceServ(wxCommandEvent& event) override;
    void OnFijarPuertos(wxCommandEvent& event) override;
    void OnCambiaPuerto(wxCommandEvent& event) override;
    void OnAccederOutlook(wxCommandEvent& event) override;
    void OnCambiaEtiquetas(wxCommandEvent& event) override;
    void OnAceptar(wxCommandEvent& event) override;
    void OnCancelar(wxCommandEvent& event) override;
    void OnThreadCompletion(wxCommandEvent& event);

private:
    // The values the controls show, as entries chosen (wxNOT_FOUND for none),
    // boxes ticked and texts; the module items are the module flags.
    struct TValores {
        bool sonido_teclado = true, cancelar_eco = true, reduccion_ruido = true, usar_hd = false;
        int calidad = 1, jitter = 1, volumen = 2;
        wxArrayString entradas_in, entradas_out;
        int dispositivo_in = 0, dispositivo_out = 0;
        wxArrayString servidores;
        int servidor = 0;
        bool fijar_puertos = false;
        wxString puerto_inicial, puerto_final;
        int tasa = 2;
        bool acceder_outlook = false, preferir_outlook = false, auto_outlook = false;
        int origen_nombres = 0;
        wxString nombres[3];
        bool notificaciones = false, borrar_registro = false;
    };

    void LeeFicheros();
    // Values to controls, and back.
    void Rellena();
    void TomaValores();
    void OnTecla(wxKeyEvent& event);
    void OnCerrar(wxCloseEvent& event);
    // Ends the joined fetch of a user.
    void TerminaHilo(int nuser);
    // Counts a failed write or removal of OnAceptar.
    void Guarda(bool hecho);

    // Per account 1..3: entry text -> masking number, and number -> entry text.
    std::map<wxString, std::string> mascaras_por_texto[4];
    std::map<std::string, wxString> mascaras_por_telefono[4];
    // Device list position of each choice entry (entry 0, the default, is -100).
    std::vector<int> posiciones_entrada, posiciones_salida;
    std::unique_ptr<CurlMascarasThread> hilos[4];
    std::atomic<bool> cerrando{false};
    bool dispositivos_leidos = false;
    // The engine's reading of the lists the entries come from, and the texts
    // of the devices chosen (from "dev_in.dat" and "dev_out.dat", then from
    // each accepted dialog; empty: the default).
    int listas_leidas = 0;
    wxString texto_dev_in, texto_dev_out;
    void LlenaDispositivos();
    TValores valores;
    wxWindow* padre_dialogo;
    int fallos_guardando = 0;

    static TConfiguracion* instancia;
};
