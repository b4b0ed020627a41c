/*
 * Holds the main window's decisions as free functions that take plain values and give back a text,
 * an enum or a small struct, and touch no window. Call results go through EstadoLlamadaFallida
 * first, which separates refused calls by range, and the other codes are then looked up one by one
 * in a switch or a table. The sign-in half cleans and checks the typed rows and shares the three
 * lines among the accounts. The rest reads the version answer, builds web addresses from the hosts
 * in servicio(), and maps keys and pasted text to dialling. Account and line arrays are indexed
 * from 1, and entry 0 is not read.
 */
#include "principal/reglas.h"

#include "audio/audio.h"
#include "base/html.h"
#include "base/log.h"
#include "base/servicio.h"
#include "base/texto_wx.h"
#include "layouts/vprincipal.h"
#include "settings/ficheros_config.h"
#include "sip/extern_cliente_sip.h"
#include "sip/funciones_sip.h"
#include "sip/transporte_tls.h"

#include <wx/defs.h>

#include <climits>
#include <cstring>

namespace {

std::string utf8(const wxString& s)
{
    return std::string(s.utf8_str());
}

// Lets the callers below hand a possibly null pointer to strlen, strstr or std::string, which need
// a real string. The result is the same pointer or a literal, so there is nothing to free.
const char* o_vacio(const char* s)
{
    return s ? s : "";
}

bool es_digito(wxUniChar c)
{
    return c >= '0' && c <= '9';
}

// The six blanks of the C locale, compared directly: the result does not depend on the locale, and
// a negative char from UTF-8 text is harmless, which isspace does not promise.
bool es_blanco(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Text for the desktop's notification service, which may read markup.
wxString escapa(const wxString& s)
{
    // The escaping works on UTF-8 bytes, hence the way there and back.
    return wxString::FromUTF8(html_escapa(utf8(s)));
}

// The DNIS and extension parts of an incoming call's notification.
void anade_via_y_extension(wxString& s, const char* dnis, const char* ext)
{
    // A null or empty part leaves no trace in the text, not even its label.
    if (dnis && *dnis)
        s += wxString::FromUTF8(" - Vía: ") + wxString::FromUTF8(dnis);
    if (ext && *ext)
        s += " - Ext: " + wxString::FromUTF8(ext);
}

std::string https(const std::string& host, const char* ruta)
{
    return "https://" + host + ruta;
}

} // namespace

// ---------------------------------------------------------------- dialling

wxString ArreglarTelefono(const wxString& numero)
{
    // Leaves what can be dialled: digits, a leading "+" turned into "00", and stars at the start
    // of a service code. Blanks, hyphens and other signs fall away, so the result can be empty
    // even when the input is not.
    if (numero.empty())
        return wxString();
    const bool codigo = numero[0] == '*';
    if (codigo)
        escribe_log("\nTiene *");
    wxString r;
    // Position in the typed text, not in the result: a "+" counts only as the very first
    // character, and a star only in the first two places of a text that starts with one. So "**21"
    // stays whole, while "*21*5" becomes "*215".
    size_t i = 0;
    for (wxString::const_iterator c = numero.begin(); c != numero.end(); ++c, ++i) {
        if (es_digito(*c))
            r += *c;
        else if (codigo && *c == '*' && i <= 1)
            r += *c;
        else if (*c == '+' && i == 0)
            r += "00";
    }
    // Ten digits or more are taken as an international number without its prefix: "34911222333"
    // becomes "0034911222333", while nine digits stay as they are. The "00" test keeps a converted
    // "+" from getting a second prefix. What leaves here with ten characters or more therefore
    // meets TelefonoValido's rule for long numbers.
    if (r.length() >= 10 && !r.StartsWith("00") && !r.StartsWith("*"))
        r = "00" + r;
    escribe_log("\nTelefono arreglado: %s", utf8(r).c_str());
    return r;
}

// Judges the length and the opening characters; each refusal is logged with its reason. Nine
// characters pass, ten or more need "+" or "00" in front, and a star code needs at least one
// character after the star.
bool TelefonoValido(const wxString& numero)
{
    if (numero.empty()) {
        escribe_log("\nERROR: length < 1");
        return false;
    }
    // Must come before the length rule, which would refuse three characters.
    if (numero == "112")
        return true;
    if (numero[0] == '*') {
        if (numero.length() < 2) {
            escribe_log("\nERROR: * length < 2");
            return false;
        }
        return true;
    }
    if (numero.length() >= 9) {
        if (numero.length() >= 10 && !numero.StartsWith("+") && !numero.StartsWith("00")) {
            escribe_log("\nERROR: length > 9 y no empieza por 00 o +");
            return false;
        }
        return true;
    }
    escribe_log("\nERROR: length < 9");
    return false;
}

int CanalesDeTexto(const wxString& linea)
{
    long n = 0;
    config_numero(linea, n); // a number too long comes as the nearest limit
    // Clamped to 1 or 2 channels: 0 or a negative number gives 1, and 7 gives 2. The cast comes
    // after the clamp, so it cannot lose anything.
    return n < 1 ? 1 : n > 2 ? 2 : static_cast<int>(n);
}

int LeerCanalesIn(const wxString& carpeta)
{
    wxString linea;
    // 0 tells the caller that no setting could be read; a setting that was read gives 1 or 2.
    if (!config_lee_texto(carpeta, kFicheroCanalesIn, linea))
        return 0;
    return CanalesDeTexto(linea);
}

// ---------------------------------------------------------- audio failures

bool AvisoErrorAudio(int err, TAvisoAudio& aviso)
{
    // Zero and positive values are no failure, and aviso is then left as the caller had it.
    if (err >= 0)
        return false;
    static const struct {
        int codigo;
        const char* texto;
    } textos[] = {
        {ERROR_AUDIO_RECURSOS, "No hay recursos disponibles para el audio"},
        {ERROR_AUDIO_CODEC, "Codec incorrecto de audio"},
        {ERROR_AUDIO_RED, "No se pudo abrir una conexión de red para el audio"},
        {ERROR_AUDIO_SERVIDOR, "No se pudo unir a nuestro servidor de audio"},
        {ERROR_AUDIO_ECO, "No se pudo iniciar el cancelador de eco"},
        {ERROR_AUDIO_HARDWARE, "El hardware de sonido que está usando no es compatible con esta aplicación. "
                               "¿Desea abrir una incidencia para indicarnos qué hardware de sonido está utilizando?"},
        {ERROR_AUDIO_ENTRADA, "No se pudo iniciar el dispositivo de entrada de audio (micrófono)"},
        {ERROR_AUDIO_SALIDA, "No se pudo iniciar el dispositivo de salida de audio"},
    };
    // Starting from a fresh struct keeps nothing of an earlier failure. The unknown-error text
    // stays when the table has no row for the code.
    aviso = TAvisoAudio();
    aviso.texto = wxString::FromUTF8("Error desconocido en el audio");
    for (const auto& t : textos)
        if (t.codigo == err)
            aviso.texto = wxString::FromUTF8(t.texto);
    // Only the hardware text asks a question, so only that failure gets the yes/no box and the way
    // to the comments page. The two flags go together.
    aviso.si_no = aviso.abre_comentarios = err == ERROR_AUDIO_HARDWARE;
    return true;
}

// ----------------------------------------------------------- call results

int EstadoLlamadaFallida(int res)
{
    // Gives the SIP status of a refused call, or 0 when res is something else: -486 gives 486,
    // while -200 and -700 give 0. The other functions on failed calls rely on this test, so a
    // program code placed between -699 and -300 would be read as a refusal.
    if (res == RES_PROGRAMA_SDP_INSERVIBLE)
        return 488; // the machine hung up on an answer it cannot carry
    // Every final status but 2xx closes the slot, 3xx and 6xx included.
    return res >= -699 && res <= -300 ? -res : 0;
}

// Sorts a result code into the kind of event it stands for. A new code needs its case here, and
// also a row in LlamadaTerminada's table if it ends a call, or in orden's if it is an order on a
// call.
TClaseResultado ClaseResultado(int res)
{
    // Refusals are a whole range of values, which the switch could not list, so they are taken out
    // first.
    if (EstadoLlamadaFallida(res))
        return TClaseResultado::fallida;
    switch (res) {
    case RES_PROGRAMA_VIENE_LLAMADA:
        return TClaseResultado::entrante;
    case RES_PROGRAMA_VIENE_LLAMADA_EN_NOTIFY:
        return TClaseResultado::orden_llamar;
    case RES_PROGRAMA_VIENE_CONTESTA_EN_NOTIFY:
    case RES_PROGRAMA_VIENE_CORTA_EN_NOTIFY:
    case RES_PROGRAMA_VIENE_HOLD_EN_NOTIFY:
    case RES_PROGRAMA_VIENE_UNHOLD_EN_NOTIFY:
    case RES_PROGRAMA_VIENE_MUTE_EN_NOTIFY:
    case RES_PROGRAMA_VIENE_UNMUTE_EN_NOTIFY:
        return TClaseResultado::orden_llamada;
    case RES_PROGRAMA_LLAMADA_CORTADA:
    case RES_PROGRAMA_LLAMADA_CORTADA_MAXTIME:
    case RES_PROGRAMA_LLAMADA_CORTADA_NO_ACK:
    case RES_PROGRAMA_LLAMADA_CORTADA_REINVITE:
    case RES_PROGRAMA_NO_CONTESTA:
        return TClaseResultado::terminada;
    case RES_PROGRAMA_LLAMANDO:
    case RES_PROGRAMA_LLAMANDO_CON_SONIDO:
        return TClaseResultado::sonando;
    case RES_PROGRAMA_CONTESTADO:
        return TClaseResultado::contestada;
    case RES_PROGRAMA_REINVITE:
        return TClaseResultado::medios;
    case RES_PROGRAMA_HOLD_RECHAZADO:
    case RES_PROGRAMA_UNHOLD_RECHAZADO:
        return TClaseResultado::espera_rechazada;
    default:
        return TClaseResultado::desconocido;
    }
}

// The text for a refused call, or an empty one when res is no refusal. For the number "123", -486
// gives "123 Ocupado", -404 gives "No encontrado" without the number, and -603, which has no row,
// gives "123 no contesta".
wxString TextoLlamadaFallida(int res, const char* numero)
{
    const int estado = EstadoLlamadaFallida(res);
    if (!estado)
        return wxString();
    static const struct {
        int estado;
        bool con_numero; // the number and a blank come first
        const char* texto;
    } textos[] = {
        {500, false, "Error del servidor"},
        {488, false, "No aceptado aquí"},
        {487, true, "Petición intermedia"},
        {486, true, "Ocupado"},
        {484, false, "Incompleto"},
        {408, false, "Petición timeout"},
        {407, false, "Autentificación proxy"},
        {406, false, "No aceptado"},
        // The far end takes no calls at all: no busy line.
        {405, true, "no admite la llamada"},
        {404, false, "No encontrado"},
        {403, false, "Prohibido"},
        {402, false, "Pago requerido"},
        {401, false, "No autorizado"},
        {400, false, "Petición errónea"},
    };
    for (const auto& t : textos)
        if (t.estado == estado)
            return t.con_numero ? texto_a_wx(numero) + " " + wxString::FromUTF8(t.texto) : wxString::FromUTF8(t.texto);
    return texto_a_wx(numero) + " no contesta";
}

// Two short labels only: a status of 405 has its own, and whatever else is passed reads as busy,
// so callers should have established the failure first.
const char* InfoLlamadaFallida(int res)
{
    return EstadoLlamadaFallida(res) == 405 ? "No admitida" : "Ocupado";
}

// Finds the log line and the ending of the text for a finished call. The rows are the same five
// codes that ClaseResultado calls terminada; other codes give null. The pointer leads into a
// static table, so it stays valid and must not be freed.
const TLlamadaTerminada* LlamadaTerminada(int res)
{
    static const TLlamadaTerminada tabla[] = {
        {RES_PROGRAMA_LLAMADA_CORTADA, "\nRES_PROGRAMA_LLAMADA_CORTADA", "cuelga"},
        {RES_PROGRAMA_LLAMADA_CORTADA_MAXTIME, "\nRES_PROGRAMA_LLAMADA_CORTADA_MAXTIME",
         "cuelga por haber alcanzado el máximo tiempo de conversación"},
        {RES_PROGRAMA_LLAMADA_CORTADA_NO_ACK, "\nRES_PROGRAMA_LLAMADA_CORTADA_NO_ACK", "cuelga por no ACK"},
        {RES_PROGRAMA_LLAMADA_CORTADA_REINVITE, "\nRES_PROGRAMA_LLAMADA_CORTADA_REINVITE",
         "cuelga: la llamada ya no existe al otro lado"},
        {RES_PROGRAMA_NO_CONTESTA, "\nRES_PROGRAMA_NO_CONTESTA", "no contesta"},
    };
    for (const auto& t : tabla)
        if (t.res == res)
            return &t;
    return nullptr;
}

wxString TextoLlamadaTerminada(int res, const char* ani, const char* numero)
{
    const TLlamadaTerminada* t = LlamadaTerminada(res);
    if (!t)
        return wxString();
    // The caller's number wins when there is one; a null or empty ani falls back to numero.
    const char* quien = ani && *ani ? ani : numero;
    return texto_a_wx(quien) + " " + wxString::FromUTF8(t->texto);
}

namespace {

// Ties an order received in a NOTIFY to the action it asks for and to its name for the log.
struct TOrden {
    int res;
    TAccionOrden accion;
    const char* nombre;
};

// Covers the six codes that ClaseResultado calls orden_llamada. Hold and unhold share one action,
// as do mute and unmute, so a caller that needs the direction must look at the code itself.
const TOrden* orden(int res)
{
    static const TOrden tabla[] = {
        {RES_PROGRAMA_VIENE_CONTESTA_EN_NOTIFY, TAccionOrden::contestar, "RES_PROGRAMA_VIENE_CONTESTA_EN_NOTIFY"},
        {RES_PROGRAMA_VIENE_CORTA_EN_NOTIFY, TAccionOrden::colgar, "RES_PROGRAMA_VIENE_CORTA_EN_NOTIFY"},
        {RES_PROGRAMA_VIENE_HOLD_EN_NOTIFY, TAccionOrden::espera, "RES_PROGRAMA_VIENE_HOLD_EN_NOTIFY"},
        {RES_PROGRAMA_VIENE_UNHOLD_EN_NOTIFY, TAccionOrden::espera, "RES_PROGRAMA_VIENE_UNHOLD_EN_NOTIFY"},
        {RES_PROGRAMA_VIENE_MUTE_EN_NOTIFY, TAccionOrden::mudo, "RES_PROGRAMA_VIENE_MUTE_EN_NOTIFY"},
        {RES_PROGRAMA_VIENE_UNMUTE_EN_NOTIFY, TAccionOrden::mudo, "RES_PROGRAMA_VIENE_UNMUTE_EN_NOTIFY"},
    };
    for (const auto& o : tabla)
        if (o.res == res)
            return &o;
    return nullptr;
}

} // namespace

TAccionOrden AccionOrden(int res)
{
    const TOrden* o = orden(res);
    return o ? o->accion : TAccionOrden::ninguna;
}

const char* NombreOrden(int res)
{
    const TOrden* o = orden(res);
    return o ? o->nombre : nullptr;
}

// Picks reference, DNIS and extension one by one: the rio value if it passes its test, else the
// lla value if that passes, else the field stays as TDatosServicio starts it. The three can thus
// come from different sources: with a ref_rio of "123" and a ref_lla of "51234" the reference is
// "51234", whatever happens to the other two.
TDatosServicio TomarDatosServicio(const char* ref_rio, const char* dnis_rio, const char* ext_rio,
                                  const char* ref_lla, const char* dnis_lla, const char* ext_lla)
{
    // A reference needs five characters or more and a leading 5; a DNIS needs nine characters; an
    // extension only has to be there.
    auto ref_valida = [](const char* s) { return strlen(s) >= 5 && s[0] == '5'; };
    auto dnis_valido = [](const char* s) { return strlen(s) >= 9; };
    auto ext_valida = [](const char* s) { return *s != '\0'; };
    // Has to come before the tests, since they read the strings without looking for null.
    ref_rio = o_vacio(ref_rio), dnis_rio = o_vacio(dnis_rio), ext_rio = o_vacio(ext_rio);
    ref_lla = o_vacio(ref_lla), dnis_lla = o_vacio(dnis_lla), ext_lla = o_vacio(ext_lla);

    TDatosServicio d;
    if (ref_valida(ref_rio)) {
        escribe_log("\nref = %s", ref_rio);
        d.ref = ref_rio;
    } else if (ref_valida(ref_lla)) {
        d.ref = ref_lla;
    }
    if (dnis_valido(dnis_rio)) {
        escribe_log("\ndnis = %s", dnis_rio);
        d.dnis = dnis_rio;
    } else if (dnis_valido(dnis_lla)) {
        d.dnis = dnis_lla;
    }
    if (ext_valida(ext_rio)) {
        escribe_log("\next = %s", ext_rio);
        d.ext = ext_rio;
    } else if (ext_valida(ext_lla)) {
        d.ext = ext_lla;
    }
    return d;
}

// ----------------------------------------------------------- incoming calls

const char kTextoSinLineas[] = "No hay suficientes líneas para establecer la nueva llamada";

// A positive cpr hides the number behind kPrivado. A null ani gives an empty string.
std::string NumeroLlamante(const char* ani, int cpr)
{
    return cpr > 0 ? kPrivado : o_vacio(ani);
}

// The limit counts characters, not UTF-8 bytes: 127 is still usable, 128 is not.
bool NombreContactoUsable(const wxString& nombre)
{
    return !nombre.empty() && nombre.length() < 128;
}

// A contact name that is empty or too long is not cut but replaced by quien.
std::string NombreLlamante(const wxString& contacto, const char* quien)
{
    return NombreContactoUsable(contacto) ? utf8(contacto) : o_vacio(quien);
}

wxString TextoLlamando(const wxString& numero)
{
    return "Llamando al " + numero;
}

wxString TextoLlamadaEntrante(const char* numero, const char* nombre)
{
    return "Llamada entrante de " + texto_a_wx(numero) + " - " + texto_a_wx(nombre);
}

wxString NotificacionLlamadaEntrante(const wxString& texto, const char* dnis, const char* ext)
{
    wxString s = texto;
    anade_via_y_extension(s, dnis, ext);
    // Escaped once, after the parts are joined, so texto has to arrive unescaped.
    return escapa(s);
}

wxString NotificacionSinLineas(const char* ani, int cpr, const char* dnis, const char* ext)
{
    // The number goes through NumeroLlamante, so a private caller stays private in this
    // notification too.
    wxString s = "Llamada entrante de " + texto_a_wx(NumeroLlamante(ani, cpr).c_str());
    anade_via_y_extension(s, dnis, ext);
    s += " - " + wxString::FromUTF8(kTextoSinLineas);
    return escapa(s);
}

// ------------------------------------------------------- connection results

const TErrorConexion* ErrorConexion(int recibido)
{
    // One row per connection error, found by codigo. The action in the last column says how to go
    // on: try again, end the program, or sign in again, which is what a lost connection does. The
    // columns are filled by position and must keep the order of TErrorConexion's fields.
    static const TErrorConexion tabla[] = {
        {ERROR_Z_SOCKET,
         "No se pudo abrir una conexión de red para el SIP. Revise su conexión a Internet y compruebe que su IP "
         "no haya sido bloqueada.",
         "\nSocket mal. Reintentamos.",
         "No se pudo abrir una conexión de red para el SIP. Revise su conexión a Internet y compruebe que su IP "
         "no haya sido bloqueada.",
         TAccionSip::reintenta},
        {ERROR_Z_DNS, "Error de DNS: No se pudo resolver la dirección del servidor de SIP", "\nDNS mal. Reintentamos.",
         "Error de DNS: No se pudo resolver la dirección del servidor de SIP", TAccionSip::reintenta},
        {ERROR_Z_CONEXION, "No se pudo conectar al servidor de SIP", "\nNo se conecta. Reintentamos.",
         "No se pudo conectar al servidor de SIP", TAccionSip::reintenta},
        {ERROR_Z_SSL_CONNECT, "Error de inicialización del SSL (connect)", "\nSSL_CONNECT mal. Reintentamos.",
         "No se pudo conectar al servidor de SIP", TAccionSip::reintenta},
        {ERROR_Z_SSL_SET_FD, "Error de inicialización del SSL (set fd)", "\nSSL_SET_FD mal. Salimos.", nullptr,
         TAccionSip::termina},
        {ERROR_Z_CERTIFICADO_NO_VERIFICADO,
         "Error de inicialización del SSL (no se pudo verificar el certificado del cliente)",
         "\nError en el certificado, no se pudo verificar. Salimos.", nullptr, TAccionSip::termina},
        {ERROR_Z_SIN_CERTIFICADO, "Error de inicialización del SSL (no se pudo encontrar el certificado del cliente)",
         "\nError en el certificado, no existe. Salimos.", nullptr, TAccionSip::termina},
        {ERROR_Z_DESCONEXION, nullptr, "\nSSL_DISCONNECT mal.", "Se ha perdido la conexión SSL (disconnect)",
         TAccionSip::reentra},
    };
    for (const auto& e : tabla)
        if (e.codigo == recibido)
            return &e;
    return nullptr;
}

wxString NotificacionErrorConexion(const TErrorConexion& e)
{
    // Errors that end the program or sign in again give an empty text here, which means there is
    // nothing to notify.
    if (e.accion != TAccionSip::reintenta || !e.aviso)
        return wxString();
    return escapa(wxString::FromUTF8(e.aviso));
}

// ---------------------------------------------------- refused registration

bool PareceUsuarioYPin(int r, const wxString& usuario1, const wxString& password1)
{
    // Recognises account credentials typed in place of the VoIP ones: after a -400, a name of nine
    // characters starting with 6 to 9 and a password of four or five digits, such as "612345678"
    // with "1234". The length is tested before the first character is read, so an empty name is no
    // problem.
    if (r != -400 || usuario1.length() != 9 || usuario1[0] < '6' || usuario1[0] > '9')
        return false;
    if (password1.length() < 4 || password1.length() > 5)
        return false;
    for (wxUniChar c : password1)
        if (!es_digito(c))
            return false;
    return true;
}

wxString NotificacionRegistroRechazado(int r, const wxString& usuario1, const wxString& password1,
                                       const char* texto)
{
    // The hint about user and PIN is tried first because it is the more precise one; the same
    // refusal may also carry the wrong-password text. With neither, the server's own text is
    // shown.
    wxString s;
    if (PareceUsuarioYPin(r, usuario1, password1))
        s = wxString::FromUTF8("Error de autenticación. Por favor, recuerde que debe registrarse con su número "
                               "virtual o su extensión y su contraseña VoIP, no con su usuario y PIN de la cuenta.");
    else if (r == -401 || strstr(o_vacio(texto), "400 Wrong User/Passwd"))
        s = wxString::FromUTF8("Usuario y/o contraseña incorrectos");
    else
        s = texto_a_wx(texto);
    return escapa(s);
}

TEnlacesCuenta EnlacesCuenta(int cual)
{
    // Only 1 chooses the first site; 0 or any other value gets the second. Each pair holds the
    // sign-up address and then the one for a forgotten password.
    if (cual == 1)
        return {https(servicio().web_brisanter, "/alta.php?from=app&app=voip_pralix&source=desktop"),
                https(servicio().web_brisanter, "/login.php?olvido=1&from=app&app=voip_pralix&source=desktop")};
    return {https(servicio().web_tarvolintesk, "/alta.php?q=1700&from=app&app=voip_pralix&source=desktop"),
            https(servicio().web_tarvolintesk, "/login.php?olvido=1&from=app&app=voip_pralix&source=desktop")};
}

// ----------------------------------------------------------------- sign-in

bool QuitarSufijoMarca(int fila, wxString& usuario)
{
    // Cuts usuario in place and returns true only when something was cut, which tells Registrar to
    // write the name back into its field.
    if (usuario.empty())
        return false;
    size_t donde = wxString::npos;
    // The first suffix found decides, wherever it stands in the name; the second is looked for
    // only if the first is absent.
    for (const std::string* sufijo : {&servicio().sufijo_brisanter, &servicio().sufijo_tarvolintesk}) {
        // An empty suffix would cut every name to nothing.
        if (!sufijo->empty() && (donde = usuario.find(wxString::FromUTF8(*sufijo))) != wxString::npos)
            break;
    }
    if (donde == wxString::npos)
        return false;
    escribe_log("\nquitamos el @ del usuario %d: %s", fila, utf8(usuario).c_str());
    // Everything from the suffix on goes. With a suffix "@x", "1234@x" becomes "1234", and a name
    // that starts with the suffix ends up empty.
    usuario.Truncate(donde);
    escribe_log("\nusuario %d: %s", fila, utf8(usuario).c_str());
    return true;
}

// Returns the complaint to show, or an empty text when the rows are accepted. The arrays are read
// from 1 to 3. USUARIO_MAXIMO itself is already too long, while USUARIO_MINIMO is long enough.
wxString ValidarEntrada(int filas, const wxString usuarios[4], const wxString passwords[4])
{
    // Measured as the stack measures the names it is given: UTF-8 bytes.
    auto bytes = [](const wxString& s) { return strlen(s.utf8_str()); };
    const wxString usuario_mal = wxString::FromUTF8("Longitud de usuario incorrecta");
    const wxString password_mal = wxString::FromUTF8("Longitud de contraseña incorrecta");

    // Every filled field reaches the stack, the rows hidden too.
    for (int n = 1; n <= 3; n++)
        if (bytes(usuarios[n]) >= static_cast<size_t>(USUARIO_MAXIMO))
            return usuario_mal;
    // With a single visible row, only that row can satisfy the minimum; what the hidden ones hold
    // does not help.
    if (filas <= 1) {
        if (bytes(usuarios[1]) < static_cast<size_t>(USUARIO_MINIMO))
            return usuario_mal;
        if (passwords[1].empty())
            return password_mal;
        return wxString();
    }
    // With more rows it is enough that one name among the three reaches the minimum and one
    // password is filled, so rows may stay empty.
    bool alguno = false, clave = false;
    for (int n = 1; n <= 3; n++) {
        alguno = alguno || bytes(usuarios[n]) >= static_cast<size_t>(USUARIO_MINIMO);
        clave = clave || !passwords[n].empty();
    }
    if (!alguno)
        return usuario_mal;
    if (!clave)
        return password_mal;
    return wxString();
}

// Decides which account owns each line and which slots are repeats to be cleared. An owner is
// never a slot marked for clearing, so Registrar can clear first and assign the lines afterwards.
TReparto RepartirLineas(const char* const usuarios[4])
{
    TReparto r;
    bool lleno[4] = {};
    // A null pointer and an empty name both count as an empty slot.
    for (int n = 1; n <= 3; n++)
        lleno[n] = usuarios[n] && *usuarios[n];
    // Each filled slot that repeats a lower filled one: which one it repeats.
    int repite[4] = {};
    // The search stops at the lowest match. With three equal names, slot 3 repeats 1 and not 2,
    // which is itself about to be cleared.
    for (int n = 2; n <= 3; n++)
        for (int m = 1; m < n && !repite[n]; m++)
            if (lleno[n] && lleno[m] && strcmp(usuarios[n], usuarios[m]) == 0)
                repite[n] = m;

    // With all three filled, repeats still decide: "a", "b", "a" gives the lines to 1, 2, 1, and
    // "a", "a", "b" gives them to 1, 1, 3.
    if (lleno[1] && lleno[2] && lleno[3]) {
        // Line n goes to account n, or to the account its slot repeats.
        for (int n = 1; n <= 3; n++)
            r.dueno[n] = repite[n] ? repite[n] : n;
    } else {
        // The accounts left once empty slots and repeats are out. With two of them, each keeps the
        // line of its own number where it has one, and the lower account also takes the spare
        // line: 1 and 2 give 1, 2, 1, while 2 and 3 give 2, 2, 3.
        bool queda[4] = {};
        for (int n = 1; n <= 3; n++)
            queda[n] = lleno[n] && !repite[n];
        if (queda[1] && queda[2]) {
            r.dueno[1] = 1, r.dueno[2] = 2, r.dueno[3] = 1;
        } else if (queda[1] && queda[3]) {
            r.dueno[1] = 1, r.dueno[2] = 1, r.dueno[3] = 3;
        } else if (queda[2] && queda[3]) {
            r.dueno[1] = 2, r.dueno[2] = 2, r.dueno[3] = 3;
        } else {
            // A single account gets all three lines. If no slot is filled the owner is 1, so
            // linea_a_usuario still holds a valid index.
            const int unico = queda[2] ? 2 : queda[3] ? 3 : 1;
            r.dueno[1] = r.dueno[2] = r.dueno[3] = unico;
        }
    }
    for (int n = 1; n <= 3; n++)
        r.limpiar[n] = repite[n] != 0;
    return r;
}

bool UsuarioEsExtension(const char* usuario)
{
    return usuario && *usuario && strchr(usuario, '.');
}

// ----------------------------------------------------------- version check

namespace {

constexpr size_t kRespuestaVersionMaxima = 4095;
constexpr size_t kDigitosVersion = 15; // a 32-byte field holds 15 digits and their dots

// The dotted version of the digits from position i on.
std::string version_de(const std::string& t, size_t i)
{
    std::string v;
    // Every digit becomes a part of its own: "310" gives "3.1.0". The first character that is not
    // a digit ends the version, and if there is none the result is empty.
    for (size_t k = 0; i < t.size() && t[i] >= '0' && t[i] <= '9' && k < kDigitosVersion; i++, k++) {
        v += t[i];
        v += '.';
    }
    if (!v.empty())
        v.pop_back();
    return v;
}

} // namespace

// Reads an answer of two digit groups with a blank between them, the latest version and then the
// lowest one accepted: "310 300" gives "3.1.0" and "3.0.0". On false v is left untouched.
bool LeerRespuestaVersion(const std::string& cuerpo, TRespuestaVersion& v)
{
    std::string t = cuerpo.substr(0, kRespuestaVersionMaxima);
    t.resize(strnlen(t.c_str(), t.size())); // read as text: a zero byte ends it
    // A redirect page also contains blanks and would otherwise pass as an answer with two empty
    // versions.
    if (t.find("301 Moved Permanently") != std::string::npos)
        return false;
    size_t blanco = 0;
    while (blanco < t.size() && !es_blanco(t[blanco]))
        blanco++;
    // Without a blank there is no second version, so the answer is refused.
    if (blanco == t.size())
        return false;
    v.ultima = version_de(t, 0);
    // Reading starts right after the first blank, so a second blank there leaves minima empty.
    v.minima = version_de(t, blanco + 1);
    escribe_log("\nultima = %s, minima = %s", v.ultima.c_str(), v.minima.c_str());
    return true;
}

// Compares as text, which agrees with the numeric order because version_de gives parts of one
// digit; propia must have the same form. The minimum is tested first, since a program below it
// must update even though the latest version is higher too. Empty versions ask for nothing.
TActualizacion CompararVersion(const TRespuestaVersion& v, const char* propia)
{
    propia = o_vacio(propia);
    if (strcmp(v.minima.c_str(), propia) > 0)
        return TActualizacion::obligatoria;
    if (strcmp(v.ultima.c_str(), propia) > 0)
        return TActualizacion::ofrecida;
    return TActualizacion::ninguna;
}

std::string DireccionPaquete(long long ahora)
{
    // The value of ahora makes the address differ from one request to a later one, so an HTTP
    // cache treats them as separate.
    return https(servicio().servidor_web, "/brisanter2/private/voip_pralix/voip_pralix.zip?t=") +
           std::to_string(ahora);
}

// ------------------------------------------------------------ help pages

const std::string& SitioMarca(const int cual[4])
{
    // One account with 1 is enough to choose the first site; without any, the second is used. The
    // result refers to the string in servicio() and is no copy.
    for (int n = 1; n <= 3; n++)
        if (cual[n] == 1)
            return servicio().web_brisanter;
    return servicio().web_tarvolintesk;
}

std::string DireccionWiki(const int cual[4])
{
    return https(SitioMarca(cual), "/wiki/index.php/Softphone_Voip_para_PC");
}

std::string DireccionWikiApi(const int cual[4])
{
    return https(SitioMarca(cual), "/wiki/index.php/API_de_Voip_Pralix");
}

std::string DireccionAuriculares(const int cual[4])
{
    return https(SitioMarca(cual), "/wiki/index.php/Auriculares_para_VoIP");
}

std::string DireccionComentarios(int registrados, const char* usuario1, const char* mac, const std::string& so)
{
    // With nobody registered the name passed in is ignored and a fixed word goes in its place.
    const std::string usuario = registrados != 0 ? o_vacio(usuario1) : "unregistered";
    mac = o_vacio(mac);
    std::string m(mac, strnlen(mac, 31)); // the product's 32-byte copy
    // One blank at the end is dropped, such as a line break left from reading the value.
    if (!m.empty() && es_blanco(m.back()))
        m.pop_back();
    std::string software = so;
    // In a query "+" stands for a blank: "Windows 11" goes out as "Windows+11".
    for (char& c : software)
        if (c == ' ')
            c = '+';
    return https(servicio().web_brisanter, "/mobile/comentarios/?idioma=es&app=Voip+Pralix&mac=") + m +
           "&usuario=" + usuario + "&software=" + software + "&cual=1";
}

// The user always comes first, followed by the name the user defined or, failing that, the VoIP
// name: "200 - Ana". Without either it stands alone.
wxString TituloCuenta(const char* usuario, const wxString& nombre_definido, const char* nombre_voip)
{
    const wxString u = texto_a_wx(usuario);
    if (!nombre_definido.empty())
        return u + " - " + nombre_definido;
    if (nombre_voip && *nombre_voip)
        return u + " - " + texto_a_wx(nombre_voip);
    return u;
}

// Same preference as TituloCuenta but a single name, with the user as the last resort. A change in
// the preference belongs in both.
wxString NombreLinea(const char* usuario, const wxString& nombre_definido, const char* nombre_voip)
{
    if (!nombre_definido.empty())
        return nombre_definido;
    if (nombre_voip && *nombre_voip)
        return texto_a_wx(nombre_voip);
    return texto_a_wx(usuario);
}

// -------------------------------------------------------- extension chooser

int DameExtension(const wxString& texto)
{
    // -1 marks an empty choice.
    if (texto.empty())
        return -1;
    long n = 0;
    // "Ext. " is five characters long, so "Ext. 12" and "12" both give 12.
    config_numero(texto.StartsWith("Ext. ") ? texto.Mid(5) : texto, n);
    // long is wider than int on some platforms, so the value is held to the limits of int before
    // the cast.
    return n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : static_cast<int>(n);
}

// ---------------------------------------------------------------- keyboard

TTeclaPrincipal AccionTecla(int codigo, int unicode)
{
    auto tecla = [](int boton) { return TTeclaPrincipal{TAccionTecla::tecla, boton, false}; };
    // The typed character is looked at before the key code. On a layout where "#" is Shift+3 the
    // code can be that of the 3 key, which would dial a 3.
    if (unicode == '#')
        return tecla(ID_TECLA_ALMOHADILLA);
    if (unicode == '*')
        return tecla(ID_TECLA_ASTERISCO);
    switch (codigo) {
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
        return {TAccionTecla::llamar, 0, false};
    case WXK_ESCAPE:
        return {TAccionTecla::colgar_y_borrar, 0, true};
    case WXK_BACK:
    case WXK_DELETE:
        return {TAccionTecla::borrar, 0, true};
    case '#':
        return tecla(ID_TECLA_ALMOHADILLA);
    case '*':
    case WXK_NUMPAD_MULTIPLY:
        return tecla(ID_TECLA_ASTERISCO);
    case '0':
    case WXK_NUMPAD0:
        return tecla(ID_TECLA0);
    default:
        break;
    }
    // Counts on the ids from ID_TECLA1 to ID_TECLA9 being consecutive: "5" gives ID_TECLA1 + 4.
    // Zero has its own case above.
    if (codigo >= '1' && codigo <= '9')
        return tecla(ID_TECLA1 + (codigo - '1'));
    if (codigo >= WXK_NUMPAD1 && codigo <= WXK_NUMPAD9)
        return tecla(ID_TECLA1 + (codigo - WXK_NUMPAD1));
    // Other keys get a default TTeclaPrincipal.
    return {};
}

// Keeps the digits of a pasted text, and a star only while nothing has been kept yet: "(*21)"
// gives "*21". A "+" is dropped, so "+34 911-222-333" gives "34911222333", to which
// ArreglarTelefono adds "00".
std::string FiltrarPegado(const std::string& texto)
{
    // The limit counts the pasted bytes before filtering, separators included.
    const std::string t = texto.substr(0, 4095);
    std::string r;
    for (char c : t) {
        if (c == '\0')
            break;
        if ((c >= '0' && c <= '9') || (c == '*' && r.empty()))
            r += c;
    }
    return r;
}
