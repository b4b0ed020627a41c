// The settings files of the preferences folder: their names, how each one is
// read, and the exact bytes each one is written with. Every function takes
// the folder, so that the rules hold for any folder.
//
// Text files are written as UTF-8 without a BOM and hold their value on the
// first line; markers hold "1\n" and count by their presence. Files are
// written whole or not at all (a temporary file in the same folder, synced
// and renamed over the name), so a crash or a full disk never leaves an
// empty or partial setting behind.
#pragma once
#include <sys/types.h>
#include <wx/string.h>

#include <string>
#include <vector>

// One-value files.
inline constexpr char kFicheroPuerto[] = "puerto.txt";
inline constexpr char kFicheroTasa[] = "tasa.txt";
inline constexpr char kFicheroServidor[] = "servidor.txt";
inline constexpr char kFicheroCalidad[] = "q_sonido.dat";
inline constexpr char kFicheroJitter[] = "jitter_buffer.dat";
inline constexpr char kFicheroDevIn[] = "dev_in.dat";
inline constexpr char kFicheroDevOut[] = "dev_out.dat";
inline constexpr char kFicheroVolumen[] = "volumen.dat";
inline constexpr char kFicheroOpciones[] = "opciones.dat";
inline constexpr char kFicheroTags[] = "tags.dat";
// Markers.
inline constexpr char kMarcaNoSonidoTeclado[] = "no_sonido_teclado.dat";
inline constexpr char kMarcaNoCancelarEco[] = "no_cancelar_eco.dat";
inline constexpr char kMarcaNoReduccionRuido[] = "no_reduccion_ruido.dat";
inline constexpr char kMarcaUsarHD[] = "usar_hd.dat";
inline constexpr char kMarcaNotificaciones[] = "usar_notificaciones.dat";
inline constexpr char kMarcaBorrarRegistro[] = "borrar_registro_al_salir.dat";
inline constexpr char kMarcaNoContactos[] = "nocontactos.dat";
inline constexpr char kMarcaNoHistorial[] = "nohistorial.dat";
inline constexpr char kMarcaNoBuzon[] = "nobuzon.dat";
inline constexpr char kMarcaNoExtensiones[] = "noextensiones.dat";
inline constexpr char kMarcaNoTeclado[] = "noteclado.dat"; // only read: nothing here writes it

inline constexpr char kContenidoMarca[] = "1\n";

// Absolute path of a file of the folder ("~" expanded, "." and ".." resolved).
wxString config_ruta(const wxString& carpeta, const char* nombre);

// Reading.

// The lines of the bytes of a text file: a BOM selects UTF-8, UTF-16 or
// UTF-32; without one the bytes are UTF-8, or Latin-1 when they are not
// valid UTF-8. Lines end at "\n", "\r\n" or "\r"; a last line without an end
// counts. False when there is no line at all, or the bytes do not decode in
// the encoding their BOM names.
bool config_lineas_de(const std::string& bytes, std::vector<wxString>& lineas);
// The same for a file; an absent or unreadable file, or one that is not a
// regular file (never waited on), has no line.
bool config_lee_lineas(const wxString& carpeta, const char* nombre, std::vector<wxString>& lineas);
// The first line of a one-value file.
bool config_lee_texto(const wxString& carpeta, const char* nombre, wxString& texto);
bool config_existe(const wxString& carpeta, const char* nombre);

// The number at the start of a text: blanks skipped, an optional sign, then
// decimal digits up to the first other character; no digits give 0. False,
// with the nearest limit of long in valor, when the number does not fit.
bool config_numero(const wxString& texto, long& valor);

// "puerto.txt": the first port of the fixed RTP range, 1024 to 65525. A file
// with any other value (a number too long to fit included) is removed while
// it is read.
struct TPuertoLeido {
    bool presente = false;
    bool valido = false;
    int puerto = 0;
};
bool config_puerto_valido(long puerto);
TPuertoLeido config_lee_puerto(const wxString& carpeta);

// "tasa.txt": minutes between voicemail refreshes, brought into 0..30 and up
// to a multiple of 5; 10 without the file.
struct TTasaLeida {
    bool presente = false;
    long leida = 0; // the number as read
    int tasa = 10;
    bool arreglada = false; // raised to the next multiple of 5
};
int config_tasa_de(long minutos);
TTasaLeida config_lee_tasa(const wxString& carpeta);

// "q_sonido.dat": the quality entry, 0 or 1; any other number is -1 (no
// entry); 1 without the file.
int config_lee_calidad(const wxString& carpeta);

// "jitter_buffer.dat": 0, 480, or 960 for any other number; 480 without the file.
int config_jitter_de(long valor);
int config_lee_jitter(const wxString& carpeta);

// The volume table: entries 0 to 4 stand for 30, 25, 20, 15, 10.
int config_volumen_de_indice(int indice); // anything else: 20
int config_indice_de_volumen(int valor);  // anything else: entry 2
// "volumen.dat": the value as stored (20 without the file).
int config_lee_volumen(const wxString& carpeta);

// "opciones.dat", read by position: the numbers that start at character 18
// of line 1, 19 of line 2 and 15 of line 3; a box is ticked only by a 1.
struct TOpcionesOutlook {
    bool acceder = false;
    bool preferir = false;
    bool automatico = false;
};
TOpcionesOutlook config_lee_opciones(const wxString& carpeta);

// "tags.dat": true when present, with lines 1 to 3 in nombres (a missing
// line gives an empty name).
bool config_lee_tags(const wxString& carpeta, wxString nombres[3]);

// Writing. Each failure is logged with the path and the reason.

// Writes the bytes as the whole file, atomically, mode 0600.
bool config_escribe(const wxString& carpeta, const char* nombre, const std::string& bytes);
// Removes the temporaries config_escribe left in the folder when it was
// killed before its rename ("<name>.XXXXXX.tmp" of every settings file).
// Called at start-up.
void config_quita_restos(const wxString& carpeta);
// Removes the file when it exists.
bool config_borra(const wxString& carpeta, const char* nombre);
// A marker: written when presente, removed otherwise.
bool config_pon_marca(const wxString& carpeta, const char* nombre, bool presente);

// The exact contents.
std::string config_texto_numero(long valor); // "%i\n"
std::string config_texto_opciones(const TOpcionesOutlook& o);
// "%s\n%s\n%s\n"; line breaks inside a name are dropped, so the names keep
// their lines.
std::string config_texto_tags(const wxString nombres[3]);

// The write call the files go through; null puts write(2) back. Tests make
// it fail part way.
using TEscrituraConfig = ssize_t (*)(int fd, const void* datos, size_t n);
void config_pon_escritura(TEscrituraConfig escritura);
