// Where things live and what machine this is.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <wx/string.h>

// Each folder ends with "/"; a non-empty result is kept for the run.
wxString GetExecutablePath();   // folder of the program file
wxString GetResourcesPath();    // "icons", "imagenes", "sonidos" and "rings" lie below it
wxString GetPreferencesPath();  // ~/.pralix/softphone/, with "imagenes" and "sonidos"
wxString GetContactosPath();    // ~/.pralix/contactos/
wxString GetTempPath();         // a private per-user folder under the system's temp folder

// A new empty temporary file prefijo + six random characters (0600) in the
// private temporary folder: its descriptor, or -1 with the reason logged.
int rutas_fichero_temporal(const char* prefijo, std::string& ruta);

// Whether an account name may become part of a file name: not empty, no "/",
// backslash or NUL, not beginning with ".". Names refused here would reach
// outside the folder or hide in it.
bool rutas_cuenta_valida(const wxString& cuenta);

// Makes the folder when missing and tells whether it is really ours: a
// directory, not a link, owned by us, and 0700 (looser bits are taken away).
bool rutas_carpeta_privada(const std::string& ruta);

// The version record the OS text is chosen from (276 bytes, as the product's
// support data has always carried it). Linux has no such query: all zero.
struct TVersionWindows {
    uint32_t tamano;
    uint32_t mayor;
    uint32_t menor;
    uint32_t build;
    uint32_t plataforma;
    char16_t service_pack[128];
};
static_assert(sizeof(TVersionWindows) == 276, "version record is 276 bytes");

TVersionWindows GetVersionWindows();
// The OS text for a version record; a failed query gives descripcion.
wxString TextoSistemaOperativo(const TVersionWindows& v, const wxString& descripcion);
wxString GetSistemaOperativo();

// MAC address text of this thread's buffer, valid until the thread's next call.
const char* dame_mac();

// The text used when no interface has an address: "99:%02d:%02d:%02d:%02d:99",
// random from a generator of its own seeded with semilla.
void dame_mac_respaldo(char* texto, size_t tam, time_t semilla);

// Forgets every kept folder and OS text, so that a test can point HOME elsewhere.
void rutas_olvida();
