// The updater: a small dialog that downloads the update package and its
// signature file from the web-API host with a progress bar, proves the
// package was signed by the service's maker (verificacion.h), unpacks it
// into a private folder, starts the program it ends with and then ends the
// running phone through the exit function it was given. Any failure leaves
// the phone as it was: a message, the cursor back, and nothing left on disk.
#pragma once
#include "base/cliente_http.h"

#include <wx/dialog.h>
#include <wx/event.h>
#include <wx/thread.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class wxGauge;
class wxStaticText;

// Events of the download (wxEVT_COMMAND_ENTER) and the integers of the last.
enum {
    ID_HILO_PROGRESO = 13252, // integer: percentage 0 to 99
    ID_HILO_DESCARGA = 13234, // integer: DESCARGA_BIEN or DESCARGA_MAL
    DESCARGA_BIEN = 13234,
    DESCARGA_MAL = 13235,
};

// The package address split the way the HTTP client builds its URL from:
// only "https://" is taken, the host must pass servicio_host_valido, and each
// "k=v" of the query becomes one field, in order.
struct TDireccionPaquete {
    bool valida = false;
    std::string host;
    std::string ruta; // begins with "/"
    std::vector<std::pair<std::string, std::string>> campos;
};
TDireccionPaquete actualizador_parte_direccion(const std::string& url);

// The two requests: the package (10 s to connect, 30 minutes in all, and the
// client's own stall cut) and its signature file, the same path + ".sig"
// without the query.
THttpPeticion actualizador_peticion_paquete(const TDireccionPaquete& d);
THttpPeticion actualizador_peticion_firma(const TDireccionPaquete& d);

// The progress of the package: posts ID_HILO_PROGRESO with the percentage to
// destino once the total is known, only when it has grown past ultimo.
void progreso_descarga(wxEvtHandler* destino, int& ultimo, int64_t total, int64_t ahora);

// What a build without an update key says when an update is offered.
extern const char kMensajeSinClave[];

// Removes the private folders that earlier updates left in the preferences
// ("actualizacion/"): a finished update's stays while the program it started
// runs from it. Every folder but the one holding programa (the running
// program) goes. How many were removed.
int actualizador_quita_restos(const std::string& programa = "/proc/self/exe");

// The dialog's layout, written by hand: the text and a gauge of range 100.
class TActualizadorGUI : public wxDialog {
public:
    TActualizadorGUI(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                     long style);

protected:
    wxStaticText* texto;
    wxGauge* barra;
};

// Downloads the signature file into memory, then the package through the
// descriptor of the package file, and posts ID_HILO_DESCARGA to destino,
// whatever happened. Joinable: the dialog waits for it, and ends it early
// through cancelado.
class TServicioWebDescarga : public wxThread {
public:
    TServicioWebDescarga(wxEvtHandler* destino, const THttpPeticion& paquete, const THttpPeticion& firma, int fd,
                         const std::atomic<bool>* cancelado);

    // The signature file's text; read only after the thread was joined.
    const std::string& Firma() const { return firma; }

protected:
    ExitCode Entry() override;

private:
    wxEvtHandler* destino;
    THttpPeticion peticion_paquete;
    THttpPeticion peticion_firma;
    int fd;
    const std::atomic<bool>* cancelado;
    std::string firma;
    int ultimo = -1;
};

class TActualizador : public TActualizadorGUI {
public:
    // Shows itself and starts at once. salir ends the program once the new
    // version has been started (the main window's exit path).
    TActualizador(wxWindow* parent, const wxString& url, std::function<void()> salir);
    ~TActualizador() override;

    // The text after the last "/" up to the first "?" (or the end);
    // "actualizador.zip" when there is no "/".
    static wxString DameNombreFichero(const wxString& url);
    // Unpacks the archive held in zip into destino (an existing private
    // folder). Every entry is checked first: a name that is absolute, holds
    // a "." or ".." component or a backslash, a link, device or other entry
    // that is neither a file nor a folder, set-uid, set-gid or sticky bits
    // refuse the whole archive before anything is written. Folders are made
    // 0700, files keep only the owner's bits, and the last entry, which is
    // the one started, is 0700. Returns the last entry's name, or an empty
    // text when anything failed. nombre_zip names the archive in messages.
    static wxString ExtractZipFiles(const std::string& zip, const std::string& destino,
                                    const std::string& nombre_zip = "voip_pralix.zip");

    void OnProgreso(wxCommandEvent& event);
    void OnDescargaTerminada(wxCommandEvent& event);
    void MostrarMensaje(const wxString& texto, const wxString& titulo, bool error);

    // The private folder of this attempt ("" when none was made).
    const std::string& Carpeta() const { return carpeta; }

private:
    // Makes the private folder and the package file and starts the worker;
    // false when the download could not start (its failure is on its way).
    bool Prepara();
    void FallaYa();
    void OnCerrar(wxCloseEvent& event);
    void OnMostrar(wxShowEvent& event);
    // Hidden for good: the attempt is over.
    void Oculta();
    // Joins the worker; the signature file it fetched.
    std::string TerminaHilo();
    // Reads the package back through its descriptor, checks, unpacks and
    // starts it; false when anything failed.
    bool Instala(const std::string& firma);
    // Cursor back, package and private folder gone.
    void Limpia();

    wxString url;
    wxString fichero;
    std::function<void()> salir;
    std::string carpeta;
    std::string ruta_paquete;
    int fd = -1;
    std::unique_ptr<TServicioWebDescarga> hilo;
    std::atomic<bool> cancelado{false};
    bool cursor_ocupado = false;
    bool instalado = false;
    bool terminado = false;
    bool sin_clave = false; // this build trusts no key: nothing was downloaded
};
