// The call-handling rules that need neither a window nor the engine: how a
// typed number is cleaned and accepted, which account owns which line, the
// texts of call results, connection errors and notifications, the version
// reply, the web addresses of the help menu, the extension chooser's value
// and the main window's keys. The window applies what these decide.
//
// Texts shown to the user are wxString; narrow values of the line and
// account tables come in as they are stored (zero-terminated, UTF-8 or an
// old 8-bit encoding) and are read with texto_a_wx, except DNIS and
// extension, which the service sends as UTF-8. Narrow text constants and
// table texts here are UTF-8 (wxString::FromUTF8). Account tables are
// indexed 1 to 3; element 0 is not read.
#pragma once
#include "sip/tick_sip.h"

#include <wx/string.h>

#include <optional>
#include <string>

// ---------------------------------------------------------------- dialling

// The dial display's text as it is dialled: digits kept; a "*" at position
// 0 or 1 kept when the text begins with "*" (a service code); a "+" at
// position 0 becomes "00"; everything else dropped; "00" put in front of a
// result of 10 or more characters that begins neither with "00" nor "*".
wxString ArreglarTelefono(const wxString& numero);
// Whether a cleaned number may be dialled ("112", service codes, 9 digits,
// 10 or more beginning with "00" or "+"); each refusal is logged.
bool TelefonoValido(const wxString& numero);

// The capture channel count file of the preferences folder, read at every
// press of the call button.
inline constexpr char kFicheroCanalesIn[] = "canales_in.dat";
// The number at the start of a line (as the settings files read numbers),
// brought into 1 to 2.
int CanalesDeTexto(const wxString& linea);
// The count from the folder's "canales_in.dat": 1 or 2, or 0 when the file
// is absent or has no line (the engine's count is then left as it is).
int LeerCanalesIn(const wxString& carpeta);

// ---------------------------------------------------------- audio failures

// What the window shows for a failed audio start (audio_comienza's result).
struct TAvisoAudio {
    wxString texto;
    bool si_no = false;         // Yes/No buttons with "No" the default; else OK alone
    bool abre_comentarios = false; // "Yes" opens the comments page (DireccionComentarios)
};
inline constexpr char kTituloErrorAudio[] = "Error";
// False for a result of 0 or above (nothing to show). Every negative code
// has a text; -4 and -6 are never returned by our engine but keep theirs.
bool AvisoErrorAudio(int err, TAvisoAudio& aviso);

// ----------------------------------------------------- call results (calls)
//
// These take only what ISipEventos::ResultadoLlamada delivers: the call-slot
// machine's results. Its own -14 and -15 share their numbers with the
// connection codes below and are unknown results here.

enum class TClaseResultado {
    desconocido,   // logged as unknown; only a redraw
    fallida,       // -699 to -300 (the negated final status), and RES_PROGRAMA_SDP_INSERVIBLE
    entrante,      // 10: a new incoming call
    orden_llamar,  // 16: the service orders a dial
    orden_llamada, // 17, 18, 23 to 26: the service orders an action on a call
    terminada,     // 20, 21, 22, 27, 30
    sonando,       // 180, 183
    contestada,    // 200
    medios,        // 40: the far end's re-INVITE (its hold, resume, a new address)
    espera_rechazada, // 41, 42: this phone's hold or resume refused; the session as it was
};
TClaseResultado ClaseResultado(int res);

// The final status of a failed call, 300 to 699 (an unusable SDP in the
// answer is read as 488), or 0 when res is not a failed call.
int EstadoLlamadaFallida(int res);
// Status-bar text of a failed call to numero (the line's number); empty
// when res is not a failed call.
wxString TextoLlamadaFallida(int res, const char* numero);
// What the call information panel shows for a failed call: "Ocupado", or
// that the far end does not take calls (405).
const char* InfoLlamadaFallida(int res);

// A call that ended by the peer or by a slot timer.
struct TLlamadaTerminada {
    int res;
    const char* log;   // the code's log line
    const char* texto; // what follows the number and a blank (UTF-8)
};
// Null when res is not 20, 21, 22 or 30.
const TLlamadaTerminada* LlamadaTerminada(int res);
// Status-bar text: the kept record's caller number ani when not empty, else
// the line's numero, then " " and the code's text; empty for other codes.
wxString TextoLlamadaTerminada(int res, const char* ani, const char* numero);

// A server order on a call (17, 18, 23 to 26).
enum class TAccionOrden {
    ninguna,   // not an order on a call
    contestar, // made active, then the call button
    colgar,    // the line is hung up
    espera,    // made active, then soft key 3 (toggles hold)
    mudo,      // made active, then soft key 4 (toggles mute)
};
TAccionOrden AccionOrden(int res);
// The order's name for its log line ("RES_PROGRAMA_VIENE_HOLD_EN_NOTIFY"),
// null for other codes.
const char* NombreOrden(int res);

// The service data of a call taken into its line: the slot's value first,
// else the record's, each only when it qualifies (reference: 5 or more
// characters beginning with "5"; DNIS: 9 or more; extension: not empty).
// No value means the line's field is left as it is. The slot's qualifying
// values are logged whether or not a line holds the call.
struct TDatosServicio {
    std::optional<std::string> ref, dnis, ext;
};
TDatosServicio TomarDatosServicio(const char* ref_rio, const char* dnis_rio, const char* ext_rio,
                                  const char* ref_lla, const char* dnis_lla, const char* ext_lla);

// ------------------------------------------------------------ incoming calls

inline constexpr char kPrivado[] = "Privado";
inline constexpr char kTituloNotificacion[] = "Voip Pralix";
inline constexpr int kSegundosNotificacionLlamada = 10;
// The status bar's text, and the last part of the notification, of a call
// refused for lack of a line.
extern const char kTextoSinLineas[];

// The number a call is shown and stored under: "Privado" when the caller
// withholds it (cpr above 0), else ani.
std::string NumeroLlamante(const char* ani, int cpr);
// A contact's name is used for a call when it is not empty and shorter than
// 128 characters (it must fit the line's name field).
bool NombreContactoUsable(const wxString& nombre);
// The name an incoming call's line stores (UTF-8): the contact's when
// usable, else the caller's display name quien.
std::string NombreLlamante(const wxString& contacto, const char* quien);
// "Llamando al " + numero: the status-bar text of an outgoing call while it
// is placed.
wxString TextoLlamando(const wxString& numero);
// "Llamada entrante de " + numero + " - " + nombre (the status-bar text).
wxString TextoLlamadaEntrante(const char* numero, const char* nombre);
// The notification of a call on a line: texto, then " - Vía: " and the DNIS
// when dnis is not empty, then " - Ext: " and the extension when ext is not
// empty; "&", "<", ">" and '"' escaped for the notification service.
wxString NotificacionLlamadaEntrante(const wxString& texto, const char* dnis, const char* ext);
// The notification of a call refused for lack of a line: "Llamada entrante
// de " + the caller's number, the same DNIS and extension parts, then " - "
// and kTextoSinLineas; escaped.
wxString NotificacionSinLineas(const char* ani, int cpr, const char* dnis, const char* ext);

// ------------------------------------------------------- connection results
//
// These take only TTickSip::recibido, zRecibir's result.

struct TErrorConexion {
    int codigo;          // ERROR_Z_*
    const char* aviso;   // notification text (retry) or message-box text (end); null for -19
    const char* log;
    const char* estado;  // status-bar text; null when the program ends
    TAccionSip accion;   // the same as fs_tick reports for the code
};
// Null for any other value (a length, 0, or a negative code without a row).
const TErrorConexion* ErrorConexion(int recibido);
inline constexpr char kTituloNotificacionError[] = "Error en Voip Pralix";
inline constexpr char kTituloCajaError[] = "ERROR";
inline constexpr int kSegundosNotificacionConexion = 5;
inline constexpr int kSegundosEntreNotificacionesConexion = 30;
inline constexpr char kTextoRegistrandose[] = "Registrándose...";
inline constexpr char kTextoRegistrado[] = "Registrado con éxito";
// The notification of a retry code, escaped; empty when it has none.
wxString NotificacionErrorConexion(const TErrorConexion& e);

// ---------------------------------------------------- refused registration

inline constexpr int kSegundosNotificacionRegistro = 10;
// The first sign-in row looks like the account's web user and PIN rather
// than its VoIP account: r is -400, the user name has exactly 9 characters
// and begins with "6" to "9", the password has 4 or 5 characters, all digits.
bool PareceUsuarioYPin(int r, const wxString& usuario1, const wxString& password1);
// The notification of a refused REGISTER: the PIN advice, else "Usuario y/o
// contraseña incorrectos" for a refused password (r -401) or when texto (the
// stack's last log message) holds "400 Wrong User/Passwd", else texto
// itself; escaped.
wxString NotificacionRegistroRechazado(int r, const wxString& usuario1, const wxString& password1,
                                       const char* texto);

// The sign-up and forgotten-password pages of an account's brand
// (fs_dame_cual: 1 Brisanter, else Tarvolintesk), over HTTPS.
struct TEnlacesCuenta {
    std::string alta, olvido;
};
TEnlacesCuenta EnlacesCuenta(int cual);

// ----------------------------------------------------------------- sign-in

// Cuts a user name at the brand suffix (servicio().sufijo_brisanter first,
// else sufijo_tarvolintesk), logging it for row fila (1 to 3). True when cut.
bool QuitarSufijoMarca(int fila, wxString& usuario);
// The sign-in fields checked before anything is sent: filas rows shown (1 or
// 3); usuarios and passwords indexed 1 to 3. A name of 15 bytes or more in
// any filled field is refused, since the stack refuses the whole start for
// it. The refusal text for an "ERROR" box, or empty when accepted.
wxString ValidarEntrada(int filas, const wxString usuarios[4], const wxString passwords[4]);

// Which account owns each line, and which slots repeat a lower one and are
// cleared, from the account slots' names (1 to 3; null or "" is an empty
// slot; names compared byte for byte).
struct TReparto {
    int dueno[4] = {};       // lines 1 to 3
    bool limpiar[4] = {};    // slots 1 to 3 to clear (name and password zeroed)
};
TReparto RepartirLineas(const char* const usuarios[4]);
// An extension of a hosted PBX ("centralita.ext"): not empty, holds a ".".
bool UsuarioEsExtension(const char* usuario);

// ----------------------------------------------------------- version check

inline constexpr char kRutaVersion[] = "/cgi-bin/brisanter2/apiversion?producto=softphone";
inline constexpr int kSegundosVersion = 10;
// One digit per component; 15 digits at most per field (31 characters).
struct TRespuestaVersion {
    std::string ultima, minima;
};
// The reply's first 4095 bytes: the latest version from the digits at its
// start, the minimum from the digits right after its first white-space
// character. False (the check is skipped) for a redirect page or a reply
// without white space.
bool LeerRespuestaVersion(const std::string& cuerpo, TRespuestaVersion& v);
enum class TActualizacion {
    ninguna,
    ofrecida,    // a newer version exists
    obligatoria, // this version is below the minimum
};
// Byte-wise comparison with our version propia (VERSION_PRALIX of
// sip/funciones_sip.h), the minimum first.
TActualizacion CompararVersion(const TRespuestaVersion& v, const char* propia);
// The update package on the web-API host; ahora in seconds since 1970.
std::string DireccionPaquete(long long ahora);

// ------------------------------------------------------------ help pages

// fs_dame_cual of accounts 1 to 3: the Brisanter site when any is 1, else
// the Tarvolintesk site.
const std::string& SitioMarca(const int cual[4]);
std::string DireccionWiki(const int cual[4]);
std::string DireccionWikiApi(const int cual[4]);
std::string DireccionAuriculares(const int cual[4]);
// The comments page, always on the Brisanter site: account 1's user name
// when registrados (accounts with registrado_ok set) is not 0, else
// "unregistered"; the MAC text cut to 31 bytes with one trailing white-space
// character dropped; the OS text with blanks as "+". Values go in as they are.
std::string DireccionComentarios(int registrados, const char* usuario1, const char* mac, const std::string& so);

// An account's page title: "usuario - name" with the name defined in the
// settings, else the service's display name; the user name alone without
// either.
wxString TituloCuenta(const char* usuario, const wxString& nombre_definido, const char* nombre_voip);
// The name on a line's label: the defined name, else the display name, else
// the user name.
wxString NombreLinea(const char* usuario, const wxString& nombre_definido, const char* nombre_voip);

// -------------------------------------------------------- extension chooser

// The chooser's text as an extension number: -1 when empty; after "Ext. "
// when it begins so, else the whole text; leading white space and a sign
// allowed; 0 without digits; clamped to int.
int DameExtension(const wxString& texto);

// ---------------------------------------------------------------- keyboard

enum class TAccionTecla {
    pasa,            // nothing of ours
    llamar,          // the call button, when enabled
    colgar_y_borrar, // the hang-up button when enabled, then as borrar
    borrar,          // the dial display loses its last character
    tecla,           // the keypad button boton
};
struct TTeclaPrincipal {
    TAccionTecla accion = TAccionTecla::pasa;
    int boton = 0;     // keypad button id (layouts/vprincipal.h) for tecla
    bool sigue = true; // the key goes on to the focused control
};
// A key-down's key code and Unicode character (WXK_NONE when none). "#" and
// "*" count by either, since GTK reports the unshifted key's code.
TTeclaPrincipal AccionTecla(int codigo, int unicode);

// Pasted text as the dial display takes it: its first 4095 bytes, digits,
// and a "*" only as the first character kept.
std::string FiltrarPegado(const std::string& texto);
