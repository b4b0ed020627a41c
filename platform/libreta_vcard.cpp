// The vCard reader. The file is outside input: lines are bounded, unknown
// properties skipped, and the first malformed entry ends the reading with the
// cards before it kept.
#include "platform/libreta_vcard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// ASCII letters only and independent of the locale, so the bytes of UTF-8 sequences pass
// unchanged.
char mayuscula(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string en_mayusculas(std::string_view t)
{
    std::string r(t);
    for (char& c : r)
        c = mayuscula(c);
    return r;
}

// Only t is folded to upper case, so prefijo must be given in capitals.
bool empieza_por(std::string_view t, std::string_view prefijo)
{
    if (t.size() < prefijo.size())
        return false;
    for (size_t i = 0; i < prefijo.size(); i++)
        if (mayuscula(t[i]) != prefijo[i])
            return false;
    return true;
}

std::string_view recorta(std::string_view t)
{
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t'))
        t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t'))
        t.remove_suffix(1);
    return t;
}

struct TParametro {
    std::string clave; // upper case; empty for a bare 2.1 parameter ("TEL;WORK;VOICE:")
    std::string valor;
};

// valor is a view into the line given to parsea, so it is good only while that string lives
// unchanged; the name and the parameters are copies.
struct TPropiedad {
    std::string nombre; // upper case, without its group ("item1.TEL" is "TEL")
    std::vector<TParametro> parametros;
    std::string_view valor;
};

// The property's name alone: up to the first ';' or ':', group left out.
std::string nombre_de(std::string_view linea)
{
    // Works without a colon too, which matters for a line cut at the limit: siguiente still needs
    // its name to decide whether it may be skipped.
    const size_t fin = linea.find_first_of(";:");
    std::string_view n = linea.substr(0, fin);
    const size_t punto = n.rfind('.');
    if (punto != std::string_view::npos)
        n.remove_prefix(punto + 1);
    return en_mayusculas(recorta(n));
}

// Splits at sep outside double quotes.
std::vector<std::string_view> parte(std::string_view t, char sep)
{
    // The result has at least one piece, possibly empty, which is why parsea can take cabeza[0]
    // unchecked. Split at ';', the text TEL;X="a;b";HOME gives three pieces.
    std::vector<std::string_view> r;
    bool comillas = false;
    size_t inicio = 0;
    for (size_t i = 0; i < t.size(); i++) {
        if (t[i] == '"')
            comillas = !comillas;
        else if (t[i] == sep && !comillas) {
            r.push_back(t.substr(inicio, i - inicio));
            inicio = i + 1;
        }
    }
    r.push_back(t.substr(inicio));
    return r;
}

std::string sin_comillas(std::string_view t)
{
    t = recorta(t);
    std::string r;
    for (char c : t)
        if (c != '"')
            r += c;
    return r;
}

bool parsea(std::string_view linea, TPropiedad& p)
{
    // The value starts after the first colon outside quotes, as a quoted parameter may hold one:
    // TEL;X="a:b":123 has the value 123.
    bool comillas = false;
    size_t dos_puntos = std::string_view::npos;
    for (size_t i = 0; i < linea.size(); i++) {
        if (linea[i] == '"')
            comillas = !comillas;
        else if (linea[i] == ':' && !comillas) {
            dos_puntos = i;
            break;
        }
    }
    if (dos_puntos == std::string_view::npos)
        return false;
    const std::vector<std::string_view> cabeza = parte(linea.substr(0, dos_puntos), ';');
    p.nombre = nombre_de(cabeza[0]);
    p.parametros.clear();
    for (size_t i = 1; i < cabeza.size(); i++) {
        const size_t igual = cabeza[i].find('=');
        if (igual == std::string_view::npos)
            p.parametros.push_back({"", sin_comillas(cabeza[i])});
        else
            p.parametros.push_back(
                {en_mayusculas(recorta(cabeza[i].substr(0, igual))), sin_comillas(cabeza[i].substr(igual + 1))});
    }
    p.valor = linea.substr(dos_puntos + 1);
    return true;
}

bool es_quoted_printable(const TPropiedad& p)
{
    for (const TParametro& q : p.parametros)
        if ((q.clave.empty() || q.clave == "ENCODING") && en_mayusculas(q.valor) == "QUOTED-PRINTABLE")
            return true;
    return false;
}

int hexadecimal(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = mayuscula(c);
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string decodifica_qp(std::string_view t)
{
    std::string r;
    for (size_t i = 0; i < t.size(); i++) {
        int a, b;
        // An '=' without two hexadecimal digits after it is kept as it is. "=C3=B1" becomes the
        // bytes C3 B1, an ñ; i moves past the digits so that they are not copied as well.
        if (t[i] == '=' && i + 2 < t.size() && (a = hexadecimal(t[i + 1])) >= 0 && (b = hexadecimal(t[i + 2])) >= 0) {
            r += static_cast<char>(a * 16 + b);
            i += 2;
        } else
            r += t[i];
    }
    return r;
}

// The value's escapes undone ("\," "\;" "\\", a line break "\n" as a blank).
std::string sin_escapes(std::string_view t)
{
    std::string r;
    for (size_t i = 0; i < t.size(); i++) {
        if (t[i] == '\\' && i + 1 < t.size()) {
            const char c = t[++i];
            r += (c == 'n' || c == 'N') ? ' ' : c;
        } else
            r += t[i];
    }
    return r;
}

// A text for the card: UTF-8, control characters as blanks, trimmed, cut.
std::string limpia(const std::string& bytes, size_t max)
{
    // Conversion comes first because the cut relies on valid UTF-8; trimming before the cut keeps
    // leading blanks from using up the limit.
    std::string t = libreta_texto_utf8(bytes);
    for (char& c : t)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    std::string r(recorta(t));
    libreta_corta_utf8(r, max);
    // A cut may leave a blank at the end.
    r = std::string(recorta(r));
    return r;
}

// The components of a compound value, split at ';' not escaped.
std::vector<std::string> componentes(std::string_view t)
{
    // Escape pairs are copied whole and left for sin_escapes to undo after the split: "P\;A;Ana"
    // gives "P\;A" and "Ana".
    std::vector<std::string> r(1);
    for (size_t i = 0; i < t.size(); i++) {
        if (t[i] == '\\' && i + 1 < t.size()) {
            r.back() += t[i];
            r.back() += t[++i];
        } else if (t[i] == ';')
            r.emplace_back();
        else
            r.back() += t[i];
    }
    return r;
}

enum : unsigned {
    kWork = 1,
    kHome = 2,
    kCell = 4,
    kFax = 8,
    kCar = 16,
    kPref = 32,
    kRadio = 64,
};

// Gathers types from bare parameters and from TYPE lists, so TEL;WORK;FAX and TEL;TYPE=work,fax
// both give 1 | 8 = 9. Unknown types are ignored.
unsigned tipos(const TPropiedad& p)
{
    unsigned r = 0;
    for (const TParametro& q : p.parametros) {
        if (q.clave == "PREF") { // vCard 4.0's "PREF=1"
            r |= kPref;
            continue;
        }
        if (!q.clave.empty() && q.clave != "TYPE")
            continue;
        for (std::string_view v : parte(q.valor, ',')) {
            const std::string t = en_mayusculas(recorta(v));
            if (t == "WORK")
                r |= kWork;
            else if (t == "HOME")
                r |= kHome;
            else if (t == "CELL")
                r |= kCell;
            else if (t == "FAX")
                r |= kFax;
            else if (t == "CAR")
                r |= kCar;
            else if (t == "PREF")
                r |= kPref;
            else if (t == "X-EVOLUTION-RADIO" || t == "RADIO")
                r |= kRadio;
        }
    }
    return r;
}

// The order of the tests decides between several types: fax wins over the rest and PREF counts
// only when nothing else does. WORK with PREF goes to slot 1, HOME with FAX to slot 9.
int ranura(unsigned t)
{
    if (t & kFax)
        return (t & kHome) ? 9 : (t & kWork) ? 10 : 11;
    if (t & kCell)
        return 3;
    if (t & kRadio)
        return 4;
    if (t & kCar)
        return 5;
    if (t & kWork)
        return 1;
    if (t & kHome)
        return 2;
    if (t & kPref)
        return 6;
    return 8;
}

void pon_telefono(ContactoExterno& c, const TPropiedad& p, std::string valor)
{
    if (empieza_por(valor, "TEL:")) { // vCard 4.0's URI form; its parameters left out
        valor.erase(0, 4);
        valor = valor.substr(0, valor.find(';'));
    }
    const std::string telefono = limpia(valor, kMaxTelefonoExterno);
    if (telefono.empty())
        return;
    const int r = ranura(tipos(p));
    // Slots to try in order, 0 meaning no candidate. Work numbers try 1, 7 and 8, faxes their own
    // slot and then 11, the others their own and then 8. A filled slot is not overwritten, so a
    // number that finds its candidates taken is dropped.
    for (int s : {r, r == 1 ? 7 : 0, r >= 9 ? 11 : 8})
        if (s > 0 && c.telefonos[s].empty()) {
            c.telefonos[s] = telefono;
            return;
        }
}

// Reads the file into memory in abrir, then parses it card by card in siguiente, keeping a copy of
// each card given. busca searches those copies, so it finds only cards already read, and none
// after cerrar.
class TLibretaVcard final : public ILibretaExterna {
public:
    explicit TLibretaVcard(std::string r) : ruta(std::move(r)) {}
    const char* nombre() const override { return "vcard"; }
    bool abrir() override;
    bool siguiente(ContactoExterno& tarjeta) override;
    std::optional<ContactoExterno> busca(int indice_propiedad, const std::string& telefono,
                                         const std::string& nombre) override;
    void cerrar() override;

private:
    std::string ruta;
    std::string contenido;
    // Parses contenido through a view, so it must not be used once that string is changed or
    // freed.
    std::unique_ptr<TAnalizadorVcard> analizador;
    std::vector<ContactoExterno> tarjetas;
};

bool TLibretaVcard::abrir()
{
    // Not blocking: a FIFO put there in place of the file must not hold the GUI thread.
    const int fd = open(ruta.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        libreta_registra("\n[LIBRETA] no se abre %s: %s", ruta.c_str(), strerror(errno));
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        libreta_registra("\n[LIBRETA] %s no es un fichero normal", ruta.c_str());
        close(fd);
        return false;
    }
    contenido.clear();
    char bloque[65536];
    for (;;) {
        const ssize_t n = read(fd, bloque, sizeof bloque);
        if (n < 0 && errno == EINTR)
            continue;
        // A read error after a successful open keeps what was read: abrir still succeeds, and a
        // card cut short by it is then reported as malformed.
        if (n < 0) {
            libreta_registra("\n[LIBRETA] error leyendo %s: %s", ruta.c_str(), strerror(errno));
            break;
        }
        if (n == 0)
            break;
        // contenido never exceeds kMaxFicheroVcard, so this cannot wrap below zero. A file of
        // exactly that size gives no message, since the next read returns 0.
        const size_t cabe = kMaxFicheroVcard - contenido.size();
        contenido.append(bloque, std::min(static_cast<size_t>(n), cabe));
        if (static_cast<size_t>(n) > cabe) {
            libreta_registra("\n[LIBRETA] %s pasa de %zu bytes: se lee solo el principio", ruta.c_str(),
                             kMaxFicheroVcard);
            break;
        }
    }
    close(fd);
    libreta_registra("\n[LIBRETA] leyendo %s (%zu bytes)", ruta.c_str(), contenido.size());
    analizador = std::make_unique<TAnalizadorVcard>(contenido);
    tarjetas.clear();
    return true;
}

bool TLibretaVcard::siguiente(ContactoExterno& tarjeta)
{
    // Empty before abrir and again after the last card, so further calls just give false and the
    // closing log line is written once.
    if (!analizador)
        return false;
    if (analizador->siguiente(tarjeta)) {
        tarjetas.push_back(tarjeta);
        return true;
    }
    if (analizador->malformado())
        libreta_registra("\n[LIBRETA] %s: %s en la linea %d; se quedan las %zu tarjetas anteriores", ruta.c_str(),
                         analizador->motivo(), analizador->linea(), tarjetas.size());
    else
        libreta_registra("\n[LIBRETA] %s: %zu tarjetas", ruta.c_str(), tarjetas.size());
    // The text is no longer needed; the cards stay for busca.
    analizador.reset();
    std::string().swap(contenido);
    return false;
}

std::optional<ContactoExterno> TLibretaVcard::busca(int indice_propiedad, const std::string& telefono,
                                                    const std::string& nombre)
{
    if (indice_propiedad < 1 || indice_propiedad > kPropiedadesExternas)
        return std::nullopt;
    for (const ContactoExterno& c : tarjetas)
        if (c.telefonos[indice_propiedad] == telefono && c.nombre == nombre)
            return c;
    return std::nullopt;
}

void TLibretaVcard::cerrar()
{
    analizador.reset();
    std::string().swap(contenido);
    std::vector<ContactoExterno>().swap(tarjetas);
}

} // namespace

TAnalizadorVcard::TAnalizadorVcard(std::string_view t) : texto(t)
{
    // A leading byte order mark would become part of the first property's name and keep it from
    // matching BEGIN.
    if (texto.substr(0, 3) == "\xEF\xBB\xBF")
        texto.remove_prefix(3);
}

// Once set, error makes later calls to siguiente fail, so reading cannot resume in the middle of a
// broken card.
bool TAnalizadorVcard::falla(const char* por)
{
    error = por;
    linea_inicio = linea_logica;
    return false;
}

// Joins physical lines into one logical line; false means the end of the text. linea keeps at most
// kMaxLineaVcard bytes, and the excess is read past with larga set, so the next call starts at the
// right place.
bool TAnalizadorVcard::lee_linea(std::string& linea, bool& larga)
{
    linea.clear();
    larga = false;
    if (pos >= texto.size())
        return false;
    linea_logica = linea_actual + 1;
    int qp = -1; // whether the value is quoted-printable, once it matters
    for (;;) {
        const size_t fin = texto.find('\n', pos);
        std::string_view fisica = texto.substr(pos, fin == std::string_view::npos ? std::string_view::npos : fin - pos);
        pos = fin == std::string_view::npos ? texto.size() : fin + 1;
        linea_actual++;
        if (!fisica.empty() && fisica.back() == '\r')
            fisica.remove_suffix(1);
        // Taken before the cut, since a line too long for the limit must still be joined with its
        // continuation.
        const bool termina_en_igual = !fisica.empty() && fisica.back() == '=';
        const size_t cabe = kMaxLineaVcard - linea.size();
        const bool entera = fisica.size() <= cabe;
        if (!entera) {
            larga = true;
            fisica = fisica.substr(0, cabe);
        }
        linea += fisica;
        if (pos >= texto.size())
            break;
        // A quoted-printable value ending in "=" goes on in the next line as it stands.
        if (termina_en_igual) {
            // Decided once per logical line, from its head. Other values can end in "=" too, such
            // as base64 padding, and must not swallow the next property.
            if (qp < 0) {
                TPropiedad p;
                qp = parsea(linea, p) && es_quoted_printable(p);
            }
            if (qp) {
                // The "=" of a soft line break is not part of the value. After a cut it was never
                // appended, and pop_back would remove a character of the text.
                if (entera)
                    linea.pop_back();
                continue;
            }
        }
        // A line that begins with a blank or a tab continues the one before.
        if (texto[pos] == ' ' || texto[pos] == '\t') {
            // Only one blank is dropped; a second one belongs to the text.
            pos++;
            continue;
        }
        break;
    }
    return true;
}

// Builds the card in the local c and hands it over only at END:VCARD, so a false result leaves
// tarjeta untouched. Unused properties inside a card are skipped, while text outside one ends the
// reading.
bool TAnalizadorVcard::siguiente(ContactoExterno& tarjeta)
{
    if (error)
        return false;
    bool dentro = false;
    std::string linea, nombre_fn, nombre_n;
    bool larga;
    ContactoExterno c;
    while (lee_linea(linea, larga)) {
        if (recorta(linea).empty())
            continue;
        TPropiedad p;
        if (larga) {
            // A cut line ends the reading when it lies outside a card or carries a property used
            // here, as half a name or number would pass for a whole one.
            p.nombre = nombre_de(linea);
            if (!dentro || p.nombre == "BEGIN" || p.nombre == "END" || p.nombre == "FN" || p.nombre == "N" ||
                p.nombre == "TEL")
                return falla("linea demasiado larga");
            continue; // a photo or some other property of no use here
        }
        if (!parsea(linea, p))
            return falla(dentro ? "linea sin ':'" : "texto fuera de una tarjeta");
        // Inside a card, BEGIN or END with any other value counts as an unused property and leaves
        // the state alone.
        const bool tarjeta_vcard = en_mayusculas(recorta(p.valor)) == "VCARD";
        if (p.nombre == "BEGIN" && tarjeta_vcard) {
            if (dentro)
                return falla("BEGIN:VCARD dentro de una tarjeta");
            dentro = true;
            linea_inicio = linea_logica;
            continue;
        }
        if (!dentro)
            return falla("texto fuera de una tarjeta");
        if (p.nombre == "END" && tarjeta_vcard) {
            // N serves only when FN is absent or empty after cleaning. With neither, the card is
            // still given, with an empty name.
            c.nombre = nombre_fn.empty() ? nombre_n : nombre_fn;
            tarjeta = c;
            return true;
        }
        const std::string valor = es_quoted_printable(p) ? decodifica_qp(p.valor) : std::string(p.valor);
        if (p.nombre == "FN" && nombre_fn.empty())
            nombre_fn = limpia(sin_escapes(valor), kMaxNombreExterno);
        else if (p.nombre == "N" && nombre_n.empty()) {
            // Family; given; additional; prefixes; suffixes: shown as "given additional family".
            const std::vector<std::string> n = componentes(valor);
            // An N of Ruiz;Ana;Eva gives "Ana Eva Ruiz". Missing or blank components add nothing,
            // not even a separator.
            std::string junto;
            for (size_t i : {size_t(1), size_t(2), size_t(0)})
                if (i < n.size()) {
                    const std::string parte_n = sin_escapes(n[i]);
                    if (!recorta(parte_n).empty())
                        junto += (junto.empty() ? "" : " ") + std::string(recorta(parte_n));
                }
            nombre_n = limpia(junto, kMaxNombreExterno);
        } else if (p.nombre == "TEL")
            pon_telefono(c, p, sin_escapes(valor));
    }
    // Set directly and not through falla, which would replace linea_inicio with the last line
    // read.
    if (dentro)
        error = "tarjeta sin END:VCARD"; // reported at its BEGIN line
    return false;
}

std::unique_ptr<ILibretaExterna> libreta_vcard(const std::string& ruta)
{
    return std::make_unique<TLibretaVcard>(ruta);
}
