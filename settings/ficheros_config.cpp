/*
 * Turns small text files in a folder into typed settings and back. Reading goes from bytes to
 * decoded text to lines to numbers, and a missing or unreadable file yields a default instead of
 * an error. Writing builds the text first, puts it in a temporary beside the target and renames it
 * into place, so a reader sees the old contents or the new, not a half-written file. Some settings
 * are flags whose value is just the file's existence. The only changeable state is the replaceable
 * write call, which affects writing alone.
 */
#include "settings/ficheros_config.h"

#include "platform/lectura.h"
#include "base/log.h"
#include "base/restos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/filename.h>
#include <wx/strconv.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// The settings files are a few bytes each; a larger one is not read.
constexpr size_t kLecturaMaxima = 64 * 1024;

// Null means the system's write; config_pon_escritura changes it, and being atomic it can be set
// while another thread writes.
std::atomic<TEscrituraConfig> escritura_config{nullptr};

std::string utf8(const wxString& s)
{
    return std::string(s.utf8_str());
}

// The whole file; false when there is none or it cannot be read (logged):
// a FIFO, a device or a folder in its place, or a file past
// kLecturaMaxima, is a fault, and the default holds.
bool lee_bytes(const std::string& ruta, std::string& bytes)
{
    std::string motivo;
    const TLectura r = lee_acotado(ruta, kLecturaMaxima, bytes, motivo);
    // Only a faulty file is logged; one that is merely absent returns false silently, since that
    // is the normal case for an unchanged setting.
    if (r == TLectura::Mala)
        escribe_log("\n[CONFIG] No se pudo leer %s: %s; queda el valor por defecto (%d)", ruta.c_str(),
                    motivo.c_str(), __LINE__);
    return r == TLectura::Bien;
}

// The length is passed explicitly because the UTF-32 marks contain zero bytes, at which a string
// comparison would stop.
bool empieza(const std::string& bytes, const char* bom, size_t n)
{
    return bytes.size() >= n && memcmp(bytes.data(), bom, n) == 0;
}

// Decodes with conv; an empty result of non-empty bytes is a failure.
bool decodifica(const char* datos, size_t n, const wxMBConv& conv, wxString& texto)
{
    texto = n ? wxString(datos, conv, n) : wxString();
    return n == 0 || !texto.empty();
}

// Picks the encoding in three steps: a byte order mark, then strict UTF-8, then Latin-1.
bool texto_de(const std::string& bytes, wxString& texto)
{
    struct TBom {
        const char* bytes;
        size_t n;
        const wxMBConv* conv;
    };
    static const wxMBConvUTF32LE utf32le;
    static const wxMBConvUTF32BE utf32be;
    static const wxMBConvUTF16LE utf16le;
    static const wxMBConvUTF16BE utf16be;
    static const wxMBConvStrictUTF8 utf8_estricto;
    // UTF-32LE before UTF-16LE: its BOM begins with the other's.
    const TBom boms[] = {
        {"\xEF\xBB\xBF", 3, &utf8_estricto}, {"\xFF\xFE\x00\x00", 4, &utf32le}, {"\x00\x00\xFE\xFF", 4, &utf32be},
        {"\xFF\xFE", 2, &utf16le},           {"\xFE\xFF", 2, &utf16be},
    };
    // A mark settles the matter: if the rest does not decode in that encoding the result is false,
    // with no try at the others. The mark itself is not part of the text.
    for (const TBom& b : boms)
        if (empieza(bytes, b.bytes, b.n))
            return decodifica(bytes.data() + b.n, bytes.size() - b.n, *b.conv, texto);
    if (decodifica(bytes.data(), bytes.size(), utf8_estricto, texto))
        return true;
    // Latin-1 gives every byte a character, so it has to come last. A lone E9 byte before a line
    // end, invalid as UTF-8, becomes "é" here.
    return decodifica(bytes.data(), bytes.size(), wxConvISO8859_1, texto);
}

// Splits at "\n", "\r\n" or "\r"; a last line without an end counts.
bool parte_lineas(const wxString& texto, std::vector<wxString>& lineas)
{
    wxString actual;
    bool abierta = false; // a line has begun and not yet ended
    for (size_t i = 0; i < texto.length(); i++) {
        const wxUniChar c = texto[i];
        if (c == '\n' || c == '\r') {
            lineas.push_back(actual);
            actual.clear();
            abierta = false;
            if (c == '\r' && i + 1 < texto.length() && texto[i + 1] == '\n')
                i++;
        } else {
            actual += c;
            abierta = true;
        }
    }
    // "a\nb" and "a\nb\n" both give two lines, while "\n" gives one empty line and an empty text
    // none, hence false.
    if (abierta)
        lineas.push_back(actual);
    return !lineas.empty();
}

// Writes every byte through the write call in force.
bool escribe_todo(int fd, const std::string& bytes)
{
    // Loaded once, so a change of the call midway does not split one file between two writers.
    TEscrituraConfig escribe = escritura_config.load();
    size_t hecho = 0;
    while (hecho < bytes.size()) {
        ssize_t n = escribe ? escribe(fd, bytes.data() + hecho, bytes.size() - hecho)
                            : write(fd, bytes.data() + hecho, bytes.size() - hecho);
        // A signal interrupted the call before anything was written; the same bytes are tried
        // again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, so one is supplied for the caller's log;
            // retrying could loop forever.
            if (n == 0)
                errno = EIO;
            return false;
        }
        hecho += static_cast<size_t>(n);
    }
    return true;
}

// A rename is lasting only once the folder's own entry is on disk. This is best effort: the new
// file is already in place, so a failure here is not reported.
void sincroniza_carpeta(const std::string& ruta)
{
    const size_t barra = ruta.rfind('/');
    int fd = open(barra == std::string::npos ? "." : ruta.substr(0, barra + 1).c_str(),
                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

} // namespace

wxString config_ruta(const wxString& carpeta, const char* nombre)
{
    wxFileName f(carpeta, wxString::FromUTF8(nombre));
    f.Normalize(wxPATH_NORM_TILDE | wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
    return f.GetFullPath();
}

// The same decoding and splitting as for a file, on bytes already in memory and without logging.
bool config_lineas_de(const std::string& bytes, std::vector<wxString>& lineas)
{
    lineas.clear();
    wxString texto;
    return texto_de(bytes, texto) && parte_lineas(texto, lineas);
}

bool config_lee_lineas(const wxString& carpeta, const char* nombre, std::vector<wxString>& lineas)
{
    lineas.clear();
    const std::string ruta = utf8(config_ruta(carpeta, nombre));
    std::string bytes;
    if (!lee_bytes(ruta, bytes))
        return false;
    wxString texto;
    if (!texto_de(bytes, texto)) {
        escribe_log("\n[CONFIG] %s no se puede decodificar, se toma como ausente (%d)", ruta.c_str(), __LINE__);
        return false;
    }
    return parte_lineas(texto, lineas);
}

bool config_lee_texto(const wxString& carpeta, const char* nombre, wxString& texto)
{
    std::vector<wxString> lineas;
    if (!config_lee_lineas(carpeta, nombre, lineas))
        return false;
    // Index 0 exists because config_lee_lineas returns true only with at least one line.
    texto = lineas[0];
    return true;
}

// Looks only for the file, not its contents: an empty file exists here, though config_lee_lineas
// returns false for it.
bool config_existe(const wxString& carpeta, const char* nombre)
{
    return wxFileName::FileExists(config_ruta(carpeta, nombre));
}

// Text without leading digits gives 0 and still returns true; "12abc" gives 12. On overflow valor
// is the nearest limit of long and the result is false, so callers that ignore the result still
// get a number their range checks can handle.
bool config_numero(const wxString& texto, long& valor)
{
    const std::string s = utf8(texto);
    errno = 0;
    valor = strtol(s.c_str(), nullptr, 10);
    return errno != ERANGE;
}

bool config_puerto_valido(long puerto)
{
    return puerto >= 1024 && puerto <= 65525;
}

// Tells three cases apart: no file (presente false), a usable port (both true), and a bad one,
// such as 80, which leaves presente true and valido false and removes the file.
TPuertoLeido config_lee_puerto(const wxString& carpeta)
{
    TPuertoLeido r;
    wxString linea;
    if (!config_lee_texto(carpeta, kFicheroPuerto, linea))
        return r;
    r.presente = true;
    long p;
    config_numero(linea, p);
    if (config_puerto_valido(p)) {
        r.valido = true;
        r.puerto = static_cast<int>(p);
        return r;
    }
    // A bad value must not survive the next start.
    escribe_log("\n[CONFIG] %s no valido (%s), se borra (%d)", kFicheroPuerto,
                static_cast<const char*>(linea.utf8_str()), __LINE__);
    config_borra(carpeta, kFicheroPuerto);
    return r;
}

// Clamps to 0..30, then rounds up to a multiple of 5: 7 gives 11 / 5 * 5 = 10, 5 stays 5, and 45
// gives 30.
int config_tasa_de(long minutos)
{
    long t = minutos < 0 ? 0 : minutos > 30 ? 30 : minutos;
    return static_cast<int>((t + 4) / 5 * 5);
}

TTasaLeida config_lee_tasa(const wxString& carpeta)
{
    TTasaLeida r;
    wxString linea;
    if (!config_lee_texto(carpeta, kFicheroTasa, linea))
        return r;
    r.presente = true;
    config_numero(linea, r.leida);
    r.tasa = config_tasa_de(r.leida);
    // Set only when rounding changed a value inside the range, as 7 to 10; a clamped one, such as
    // 45 or -3, does not set it.
    r.arreglada = r.leida > 0 && r.leida < 30 && r.leida % 5 != 0;
    return r;
}

// No file gives 1, and a number other than 0 or 1 gives -1, so the caller can tell a bad value
// from the default.
int config_lee_calidad(const wxString& carpeta)
{
    wxString linea;
    if (!config_lee_texto(carpeta, kFicheroCalidad, linea))
        return 1;
    long n;
    config_numero(linea, n);
    return n == 0 || n == 1 ? static_cast<int>(n) : -1;
}

// Reduces any number to 0, 480 or 960; 100 and -1 both become 960.
int config_jitter_de(long valor)
{
    return valor == 0 ? 0 : valor == 480 ? 480 : 960;
}

int config_lee_jitter(const wxString& carpeta)
{
    wxString linea;
    if (!config_lee_texto(carpeta, kFicheroJitter, linea))
        return 480;
    long n;
    config_numero(linea, n);
    return config_jitter_de(n);
}

namespace {
// Indexed by the position of the choice; the bound 5 in the two functions below must follow its
// size.
const int kVolumenes[] = {30, 25, 20, 15, 10};
constexpr int kIndiceVolumenNormal = 2;
} // namespace

// An index out of range, including -1 for no selection, gives the normal volume, 20.
int config_volumen_de_indice(int indice)
{
    return indice >= 0 && indice < 5 ? kVolumenes[indice] : kVolumenes[kIndiceVolumenNormal];
}

int config_indice_de_volumen(int valor)
{
    for (int i = 0; i < 5; i++)
        if (kVolumenes[i] == valor)
            return i;
    return kIndiceVolumenNormal;
}

// The number is returned even when the table lacks it; config_indice_de_volumen then maps such a
// value to the normal entry.
int config_lee_volumen(const wxString& carpeta)
{
    wxString linea;
    if (!config_lee_texto(carpeta, kFicheroVolumen, linea))
        return kVolumenes[kIndiceVolumenNormal];
    long n;
    config_numero(linea, n);
    // A number outside int cannot be in the table.
    return n >= INT_MIN && n <= INT_MAX ? static_cast<int>(n) : 0;
}

TOpcionesOutlook config_lee_opciones(const wxString& carpeta)
{
    TOpcionesOutlook o;
    std::vector<wxString> lineas;
    if (!config_lee_lineas(carpeta, kFicheroOpciones, lineas))
        return o;
    // Right after "acceder outlook = ", "preferir outlook = " and "auto outlook = ".
    const struct {
        size_t columna;
        bool TOpcionesOutlook::*caja;
    } posiciones[] = {
        {18, &TOpcionesOutlook::acceder},
        {19, &TOpcionesOutlook::preferir},
        {15, &TOpcionesOutlook::automatico},
    };
    // Lines are known by position, not by their label, so the columns and the order must match
    // config_texto_opciones. A missing or too short line leaves its option at the default.
    for (size_t i = 0; i < 3 && i < lineas.size(); i++) {
        if (lineas[i].length() <= posiciones[i].columna)
            continue;
        long n;
        config_numero(lineas[i].Mid(posiciones[i].columna), n);
        o.*(posiciones[i].caja) = n == 1;
    }
    return o;
}

bool config_lee_tags(const wxString& carpeta, wxString nombres[3])
{
    std::vector<wxString> lineas;
    for (int i = 0; i < 3; i++)
        nombres[i].clear();
    // An empty file has no line and counts as absent.
    if (!config_lee_lineas(carpeta, kFicheroTags, lineas))
        return false;
    for (size_t i = 0; i < 3 && i < lineas.size(); i++)
        nombres[i] = lineas[i];
    return true;
}

bool config_escribe(const wxString& carpeta, const char* nombre, const std::string& bytes)
{
    const std::string ruta = utf8(config_ruta(carpeta, nombre));
    // In the target's own folder, because rename cannot cross file systems.
    std::string temporal = ruta + ".XXXXXX.tmp";
    // The 4 is the length of ".tmp", which follows the six letters to be replaced.
    int fd = mkostemps(temporal.data(), 4, O_CLOEXEC);
    if (fd < 0) {
        escribe_log("\n[CONFIG] No se pudo escribir %s: %s (%d)", ruta.c_str(), strerror(errno), __LINE__);
        return false;
    }
    // The data is synced before the rename; otherwise a crash could leave the final name on an
    // incomplete file.
    bool bien = fchmod(fd, 0600) == 0 && escribe_todo(fd, bytes) && fsync(fd) == 0;
    // Saved now, since close and unlink may overwrite errno before the log line uses it.
    int error = errno;
    if (close(fd) != 0 && bien) {
        bien = false;
        error = errno;
    }
    if (bien && rename(temporal.c_str(), ruta.c_str()) != 0) {
        bien = false;
        error = errno;
    }
    if (!bien) {
        unlink(temporal.c_str());
        escribe_log("\n[CONFIG] No se pudo escribir %s: %s (%d)", ruta.c_str(), strerror(error), __LINE__);
        return false;
    }
    sincroniza_carpeta(ruta);
    return true;
}

void config_quita_restos(const wxString& carpeta)
{
    static const char* const kNombres[] = {
        kFicheroPuerto,        kFicheroTasa,          kFicheroServidor,       kFicheroCalidad,
        kFicheroJitter,        kFicheroDevIn,         kFicheroDevOut,         kFicheroVolumen,
        kFicheroOpciones,      kFicheroTags,          kMarcaNoSonidoTeclado,  kMarcaNoCancelarEco,
        kMarcaNoReduccionRuido, kMarcaUsarHD,         kMarcaNotificaciones,   kMarcaBorrarRegistro,
        kMarcaNoContactos,     kMarcaNoHistorial,     kMarcaNoBuzon,          kMarcaNoExtensiones,
    };
    std::string c = utf8(config_ruta(carpeta, "x"));
    c.pop_back(); // the folder, with its "/"
    // The pattern of config_escribe's temporaries above.
    for (const char* n : kNombres)
        quita_restos(c, std::string(n) + ".", ".tmp");
}

bool config_borra(const wxString& carpeta, const char* nombre)
{
    const std::string ruta = utf8(config_ruta(carpeta, nombre));
    struct stat st;
    // lstat does not follow links, so a dangling link is still found and removed. Nothing there
    // counts as success, which lets a flag be cleared twice.
    if (lstat(ruta.c_str(), &st) != 0)
        return true;
    if (unlink(ruta.c_str()) != 0) {
        escribe_log("\n[CONFIG] No se pudo borrar %s: %s (%d)", ruta.c_str(), strerror(errno), __LINE__);
        return false;
    }
    return true;
}

bool config_pon_marca(const wxString& carpeta, const char* nombre, bool presente)
{
    return presente ? config_escribe(carpeta, nombre, kContenidoMarca) : config_borra(carpeta, nombre);
}

std::string config_texto_numero(long valor)
{
    return std::to_string(valor) + "\n";
}

std::string config_texto_opciones(const TOpcionesOutlook& o)
{
    return "acceder outlook = " + std::to_string(o.acceder ? 1 : 0) + "\npreferir outlook = " +
           std::to_string(o.preferir ? 1 : 0) + "\nauto outlook = " + std::to_string(o.automatico ? 1 : 0) + "\n";
}

std::string config_texto_tags(const wxString nombres[3])
{
    std::string r;
    for (int i = 0; i < 3; i++) {
        wxString n = nombres[i];
        // A line break inside a name would push the following names into the wrong positions on
        // reading. An empty name still writes its line for the same reason.
        n.Replace("\r", "");
        n.Replace("\n", "");
        r += utf8(n) + "\n";
    }
    return r;
}

void config_pon_escritura(TEscrituraConfig escritura)
{
    escritura_config = escritura;
}
