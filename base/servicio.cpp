/*
 * Keeps one process-wide set of deployment values, starting from built-in defaults and then
 * overridden by the user's configuration text. The first call of servicio() reads the file through
 * servicio_lee_fichero, which hands the text to servicio_aplica_texto, and that sets the fields of
 * the shared TServicio line by line. A line that cannot be used goes to fallo, which logs it and
 * adds it to the list behind servicio_fallos(), and the lines after it are still tried. The
 * values, the fault list and the once flag are function-local statics, so they are built on first
 * use and last for the run.
 */
#include "base/servicio.h"

#include "platform/lectura.h"
#include "base/log.h"
#include "base/rutas.h"


#include <cctype>
#include <cstring>
#include <mutex>
#include <sstream>

// Read by tests/support through its setter; not part of the public header.
TServicio& servicio_estado_interno();
std::once_flag& servicio_leido_interno();

namespace {

// Narrows a half-open range from both ends, so a text of blanks alone ends with a equal to b and
// gives an empty string. The casts are needed because isspace is undefined for negative char
// values.
std::string recorta(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && isspace(static_cast<unsigned char>(s[a])))
        a++;
    while (b > a && isspace(static_cast<unsigned char>(s[b - 1])))
        b--;
    return s.substr(a, b - a);
}

// Fills bytes only once every pair has passed, so a refused text leaves it as it was: "0aFF" gives
// two bytes, while "0aF" and "0g" are refused. An empty text is accepted and gives no bytes. The
// length the cipher needs is not checked here but in mandar_extra.
bool hex_a_bytes(const std::string& hex, std::string& bytes)
{
    if (hex.size() % 2)
        return false;
    std::string r;
    for (size_t i = 0; i < hex.size(); i += 2) {
        // Testing both digits first keeps stoi from throwing, and from taking a pair such as "+f"
        // as a number.
        if (!isxdigit(static_cast<unsigned char>(hex[i])) || !isxdigit(static_cast<unsigned char>(hex[i + 1])))
            return false;
        r.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    bytes = r;
    return true;
}

// Blank items are dropped, so "a, ,b," gives just "a" and "b" and the callers count real entries.
std::vector<std::string> lista(const std::string& valor)
{
    std::vector<std::string> r;
    std::stringstream ss(valor);
    std::string item;
    while (std::getline(ss, item, ','))
        if (!(item = recorta(item)).empty())
            r.push_back(item);
    return r;
}

bool es_pem(const std::string& s)
{
    return s.rfind("-----BEGIN", 0) == 0;
}

// The keys of "servicio.conf" and the text field each one sets.
struct TClaveTexto {
    const char* clave;
    std::string TServicio::*campo;
};
const TClaveTexto kClavesTexto[] = {
    {"servidor_sip", &TServicio::servidor_sip},
    {"servidor_sip_pruebas", &TServicio::servidor_sip_pruebas},
    {"dominio_sip", &TServicio::dominio_sip},
    {"servidor_web", &TServicio::servidor_web},
    {"servidor_web_alternativo", &TServicio::servidor_web_alternativo},
    {"servidor_version", &TServicio::servidor_version},
    {"web_brisanter", &TServicio::web_brisanter},
    {"web_tarvolintesk", &TServicio::web_tarvolintesk},
    {"servidor_medios", &TServicio::servidor_medios},
    {"servidor_soporte", &TServicio::servidor_soporte},
    {"soporte_reto", &TServicio::soporte_reto},
    {"soporte_respuesta", &TServicio::soporte_respuesta},
    {"codigo_acceso_soporte", &TServicio::codigo_acceso_soporte},
    {"sufijo_brisanter", &TServicio::sufijo_brisanter},
    {"sufijo_tarvolintesk", &TServicio::sufijo_tarvolintesk},
};

// The settings' server list holds four entries: servidor_sip and these.
const size_t servidores_alternativos_cuantos = 3;

// Keys whose value the HTTP client joins into URLs as "host[:port]".
const char* const kClavesHost[] = {"servidor_web", "servidor_web_alternativo", "servidor_version"};

bool es_clave_host(const std::string& clave)
{
    for (const char* c : kClavesHost)
        if (clave == c)
            return true;
    return false;
}

// The longest value a host name, a key or a path can sensibly be.
constexpr size_t kValorMaximo = 1024;
// The longest piece of a bad line the log repeats.
constexpr size_t kDetalleMaximo = 80;

// Where the fault lines of the text being applied go (besides the log).
thread_local std::vector<std::string>* fallos_anotados = nullptr;

void fallo(int linea, const char* que, const std::string& detalle, int& fallos)
{
    std::string d = servicio_escapa(detalle.substr(0, kDetalleMaximo));
    if (detalle.size() > kDetalleMaximo)
        d += "...";
    char texto[256];
    if (linea > 0)
        snprintf(texto, sizeof texto, "[SERVICIO] servicio.conf (linea %d): %s: ", linea, que);
    else
        snprintf(texto, sizeof texto, "[SERVICIO] servicio.conf: %s: ", que);
    const std::string entero = texto + d;
    escribe_log_al_nombrar(entero.c_str());
    if (fallos_anotados)
        fallos_anotados->push_back(entero);
    fallos++;
}

} // namespace

// The support key, the CA certificate and the support access code are left empty here, so what
// depends on them stays off until the file gives a value.
TServicio servicio_por_defecto()
{
    TServicio s;
    s.servidor_sip = "sip.pralix.invalid";
    s.servidor_sip_pruebas = "sip-pruebas.pralix.invalid";
    s.servidores_alternativos = {"sip2.pralix.example", "192.0.2.10", "192.0.2.11"};
    s.dominios_sip = {"pralix.example", "sip.pralix.example", "brisanter.example", "tarvolintesk.example"};
    s.dominio_sip = "pralix.example";
    s.servidor_web = "api.pralix.invalid";
    s.servidor_web_alternativo = "api2.pralix.invalid";
    s.servidor_version = "version.pralix.invalid";
    s.web_brisanter = "www.brisanter.example";
    s.web_tarvolintesk = "www.tarvolintesk.example";
    s.servidor_medios = "media.pralix.invalid";
    s.servidor_soporte = "soporte.pralix.invalid";
    s.puerto_soporte = 5000;
    // A pair of the support check's first derivation: one hour of remote log.
    s.soporte_reto = "583201";
    // 583201 times the first multiplier, 7, is 4082407. Rotating positions 0, 4 and 2 turns that
    // into 4042807, and its first six characters are this answer. Changing one half of the pair
    // alone makes comprueba_clave_soporte refuse it.
    s.soporte_respuesta = "404280";
    s.sufijo_brisanter = "@brisanter";
    s.sufijo_tarvolintesk = "@tarvolintesk";
    return s;
}

int servicio_aplica_texto(const std::string& texto, TServicio& s)
{
    int fallos = 0;
    // Split beforehand because an inline certificate has to look ahead and move the index past the
    // lines it used.
    std::vector<std::string> lineas;
    {
        std::string l;
        std::stringstream ss(texto);
        while (std::getline(ss, l))
            lineas.push_back(l);
    }
    for (size_t i = 0; i < lineas.size(); i++) {
        // Taken before a PEM block can move i, so a fault in the block names the line that holds
        // its key.
        const int num = static_cast<int>(i + 1);
        // Trimming also removes the "\r" that getline leaves on files with CRLF line ends.
        std::string l = recorta(lineas[i]);
        if (l.empty() || l[0] == '#')
            continue;
        // Only the first "=" separates, so "a = b=c" gives the value "b=c".
        size_t igual = l.find('=');
        if (igual == std::string::npos) {
            fallo(num, "linea sin '='", l, fallos);
            continue;
        }
        std::string clave = recorta(l.substr(0, igual));
        std::string valor = recorta(l.substr(igual + 1));
        if (valor.size() > kValorMaximo) {
            fallo(num, "valor demasiado largo", clave, fallos);
            continue;
        }

        // Comes before the table below, which stores what it is given. An empty value fails here
        // too, so these hosts cannot be blanked, while the other text keys accept an empty value.
        if (es_clave_host(clave) && !servicio_host_valido(valor)) {
            fallo(num, "host no valido", valor, fallos);
            continue;
        }
        bool hecho = false;
        for (const auto& c : kClavesTexto)
            if (clave == c.clave) {
                s.*(c.campo) = valor;
                hecho = true;
            }
        if (hecho)
            continue;

        if (clave == "dominios_sip") {
            auto d = lista(valor);
            if (d.empty())
                fallo(num, "lista de dominios vacia", clave, fallos);
            else
                s.dominios_sip = d;
        } else if (clave == "servidores_alternativos") {
            auto d = lista(valor);
            // lista has dropped blank items, so "a,,b" counts as two and is refused. Settings rely
            // on a list of four with servidor_sip in front.
            if (d.size() != servidores_alternativos_cuantos)
                fallo(num, "hacen falta tres servidores", valor, fallos);
            else
                s.servidores_alternativos = d;
        } else if (clave == "puerto_soporte") {
            char* fin = nullptr;
            long p = strtol(valor.c_str(), &fin, 10);
            // A leftover character refuses "5000x", and a number too large for long comes back as
            // the largest one, which the range test refuses.
            if (valor.empty() || *fin || p < 1 || p > 65535)
                fallo(num, "puerto no valido", valor, fallos);
            else
                s.puerto_soporte = static_cast<int>(p);
        } else if (clave == "clave_soporte") {
            std::string bytes;
            // The fault carries the setting's name instead of its value, which keeps a mistyped
            // key out of the log.
            if (!hex_a_bytes(valor, bytes))
                fallo(num, "clave en hexadecimal no valida", clave, fallos);
            else
                s.clave_soporte = bytes;
        } else if (clave == "certificado_ca") {
            if (es_pem(valor)) {
                // Inline PEM: the block runs on until its last END line.
                std::string pem = valor + "\n";
                size_t j = i + 1;
                // True at once when the whole certificate stands on the key's own line.
                bool cerrado = valor.find("-----END") != std::string::npos;
                for (; j < lineas.size(); j++) {
                    std::string sig = recorta(lineas[j]);
                    // After an END line only another BEGIN line directly below carries the chain
                    // on. Any other line, even a blank one, goes back to the outer loop.
                    if (cerrado && !es_pem(sig))
                        break;
                    pem += sig + "\n";
                    if (sig.rfind("-----END", 0) == 0)
                        cerrado = true;
                    else if (es_pem(sig))
                        cerrado = false;
                }
                // The outer loop adds one, so it resumes at line j, the first that is not part of
                // the block.
                i = j - 1;
                if (!cerrado)
                    fallo(num, "certificado PEM sin final", clave, fallos);
                else
                    s.certificado_ca = pem;
            } else if (valor.empty()) {
                s.certificado_ca.clear();
            } else {
                std::string contenido, motivo;
                // Any other value is taken as a path. Trimming serves the PEM test only: the
                // file's text is stored as it was read.
                const TLectura r = lee_acotado(valor, servicio_tam_maximo, contenido, motivo);
                if (r == TLectura::NoExiste)
                    fallo(num, "no existe el certificado", valor, fallos);
                else if (r == TLectura::Mala)
                    fallo(num, ("no se puede leer el certificado (" + motivo + ")").c_str(), valor, fallos);
                else if (!es_pem(recorta(contenido)))
                    fallo(num, "el certificado no es PEM", valor, fallos);
                else
                    s.certificado_ca = contenido;
            }
        } else {
            fallo(num, "clave desconocida", clave, fallos);
        }
    }
    return fallos;
}

// Finds where the name ends, then accepts either nothing more or a port. For "[::1]:8443" the
// bracket is at 4, the name ends at 5, and "8443" is checked as the port. Only the characters of
// the name are tested, not whether it is a well-formed address.
bool servicio_host_valido(const std::string& host)
{
    size_t fin_nombre;
    if (!host.empty() && host[0] == '[') {
        fin_nombre = host.find(']');
        // A closing bracket at position 1 means "[]", with no address inside.
        if (fin_nombre == std::string::npos || fin_nombre < 2)
            return false;
        for (size_t i = 1; i < fin_nombre; i++)
            if (!isxdigit(static_cast<unsigned char>(host[i])) && host[i] != ':' && host[i] != '.')
                return false;
        fin_nombre++;
    } else {
        // An IPv6 address without brackets fails from here on: "fe80::1" leaves ":1" as its port,
        // which is not all digits.
        fin_nombre = host.find(':');
        if (fin_nombre == std::string::npos)
            fin_nombre = host.size();
        if (fin_nombre == 0)
            return false;
        for (size_t i = 0; i < fin_nombre; i++)
            if (!isalnum(static_cast<unsigned char>(host[i])) && host[i] != '-' && host[i] != '.')
                return false;
    }
    if (fin_nombre == host.size())
        return true;
    if (host[fin_nombre] != ':')
        return false;
    const std::string puerto = host.substr(fin_nombre + 1);
    // Five digits at most keep stoi within the range of int.
    if (puerto.empty() || puerto.size() > 5)
        return false;
    for (char ch : puerto)
        if (!isdigit(static_cast<unsigned char>(ch)))
            return false;
    const int n = std::stoi(puerto);
    return n >= 1 && n <= 65535;
}

TServicio& servicio_estado_interno()
{
    static TServicio s = servicio_por_defecto();
    return s;
}

std::once_flag& servicio_leido_interno()
{
    static std::once_flag leido;
    return leido;
}

std::vector<std::string>& servicio_fallos_interno()
{
    static std::vector<std::string> f;
    return f;
}

// Returns true for a file that exists but could not be read, so the result does not say that its
// values were applied.
bool servicio_lee_fichero(const std::string& nombre, TServicio& s, std::vector<std::string>* fallos)
{
    std::string contenido, motivo;
    const TLectura r = lee_acotado(nombre, servicio_tam_maximo, contenido, motivo);
    if (r == TLectura::NoExiste)
        return false;
    // Lets fallo reach the caller's list without passing it through every call. It is per thread,
    // and is cleared below because the list belongs to the caller.
    fallos_anotados = fallos;
    if (r == TLectura::Mala) {
        int n = 0;
        fallo(0, ("no se puede leer (" + motivo + "); quedan los valores por defecto").c_str(), nombre, n);
    } else
        servicio_aplica_texto(contenido, s);
    fallos_anotados = nullptr;
    return true;
}

std::string servicio_escapa(const std::string& bytes)
{
    std::string r;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f)
            r += static_cast<char>(c);
        else {
            char hex[5];
            // c is unsigned, so a byte such as 0xe9 prints as two digits, and four characters with
            // the final zero fill hex exactly.
            snprintf(hex, sizeof hex, "\\x%02x", c);
            r += hex;
        }
    }
    return r;
}

// Threads that arrive during the first read wait for it to end. That read may log, and the log's
// sink, mandar_extra, calls servicio() itself, so the read must be over before the remote log is
// switched on. comprueba_clave_soporte calls this first for that reason.
const TServicio& servicio()
{
    std::call_once(servicio_leido_interno(), [] {
        servicio_lee_fichero(std::string(GetPreferencesPath().utf8_str()) + "servicio.conf",
                             servicio_estado_interno(), &servicio_fallos_interno());
    });
    return servicio_estado_interno();
}

const std::vector<std::string>& servicio_fallos()
{
    // Makes sure the read has happened; otherwise the list would be empty simply because nothing
    // had been read.
    servicio();
    return servicio_fallos_interno();
}
