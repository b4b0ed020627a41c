// The settings object: at once the advanced settings dialog and the one store
// from which the rest of the program takes its settings. Its controls hold
// the current values; the settings files are the persistent copy, read once
// when it is built and written when the dialog is accepted.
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
    explicit TConfiguracion(wxWindow* padre);
    ~TConfiguracion() override;

    // Shows the dialog modally for the three accounts (null texts count as
    // empty) and returns wxID_OK or wxID_CANCEL. A cancel, by any path,
    // brings the controls back to what they held before the showing.
    int Mostrar(const char* usuario1, const char* password1, const char* usuario2, const char* password2,
                const char* usuario3, const char* password3);
    // The change-detection text: 30 fields, each followed by "|".
    wxString LeerConfig();

    int DameCalidadAudio();
    int DameJitter();
    int DameVolumen();
    int DameDispositivoEntrada();
    int DameDispositivoSalida();
    bool DameSonidoTeclado();
    bool DameCancelarEco();
    bool DameReduccionRuido();
    bool DameG722();
    bool DameNotificaciones();
    bool DameBorrarRegistro();
    bool DameAbrirContactoOutlook();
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
    struct TFoto;

    void LeeFicheros();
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
    std::unique_ptr<TFoto> foto;
    int fallos_guardando = 0;

    static TConfiguracion* instancia;
};
