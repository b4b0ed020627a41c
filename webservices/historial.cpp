/*
 * Asks for an account's call history and turns the XML reply into calls. recorre walks the root's
 * children and passes each "llamada" element to llamada, which works out direction, number, start
 * and length. Both go through the elements once and decide with what they have seen so far, so the
 * order of elements in the reply matters. Only the last calls of a long reply are kept.
 */
#include "webservices/historial.h"

#include "base/log.h"
#include "base/reloj.h"
#include "base/xml.h"
#include "webservices/web_comun.h"

#include <cstring>
#include <ctime>

namespace {

// The working buffers' widths, less their terminator.
constexpr size_t kCorto = 31;
constexpr size_t kTipo = 127;
constexpr size_t kAcceso = 127;
constexpr size_t kExtension = 255;

// Texts gathered while a call's elements go by: some are judged against later ones or extended by
// them, and are only converted or copied once all have been seen.
struct TLeyendo {
    std::string fecha, hora, duracion, tipo, acceso, extension;
};

// Tells the account's own end of a call from the other party: the text must contain both the user
// and an '@'. A bare number is therefore not own. An empty user is ruled out first, since find
// would match it in any text.
bool es_propia(const std::string& texto, const std::string& usuario)
{
    return !usuario.empty() && texto.find(usuario) != std::string::npos && texto.find('@') != std::string::npos;
}

// " (name)" after a text that stays below its width.
void anade_nombre(std::string& texto, const std::string& nombre, size_t ancho)
{
    if (texto.empty())
        return;
    // All or nothing, so a name is never cut halfway. With a width of 128, a 120-byte text takes a
    // 4-byte name (127 in all), while a 5-byte name leaves it as it was.
    const std::string r = texto + " (" + nombre + ")";
    if (r.size() < ancho)
        texto = r;
}

// Day/month/year and hours:minutes:seconds at their fixed places; a text
// too short for them, or a value no clock shows, gives nothing.
bool instante(const std::string& fecha, const std::string& hora, int64_t& inicio)
{
    // Numbers are read at places 0, 3 and 6, as in 05/03/2024 and 14:07:09; the separators are not
    // looked at.
    int dia, mes, anio, h, m, s;
    if (!web_decimal_en(fecha, 0, dia) || !web_decimal_en(fecha, 3, mes) || !web_decimal_en(fecha, 6, anio) ||
        !web_decimal_en(hora, 0, h) || !web_decimal_en(hora, 3, m) || !web_decimal_en(hora, 6, s))
        return false;
    // Second 60 is let through for leap seconds.
    if (anio < 1900 || anio > 9999 || mes < 1 || mes > 12 || dia < 1 || dia > 31 || h < 0 || h > 23 || m < 0 ||
        m > 59 || s < 0 || s > 60)
        return false;
    struct tm t;
    memset(&t, 0, sizeof t);
    t.tm_mday = dia;
    t.tm_mon = mes - 1;
    t.tm_year = anio - 1900;
    t.tm_hour = h;
    t.tm_min = m;
    t.tm_sec = s;
    // Lets mktime find out whether summer time applied on that date; the text is taken as local
    // time.
    t.tm_isdst = -1;
    const time_t v = mktime(&t);
    if (v == static_cast<time_t>(-1))
        return false;
    inicio = v;
    return true;
}

// "01:02:03" gives 3600 + 120 + 3 = 3723. Any other length fails and leaves segundos alone.
bool duracion(const std::string& texto, int& segundos)
{
    int h, m, s;
    if (texto.size() != 8 || !web_decimal_en(texto, 0, h) || !web_decimal_en(texto, 3, m) ||
        !web_decimal_en(texto, 6, s))
        return false;
    segundos = h * 3600 + m * 60 + s;
    return true;
}

// Builds one call in a single pass. "tipo" has to come before "acceso", "duracion" before
// "llamante", and the numbers before the names, for each to have its effect.
TLlamadaHistorial llamada(const xmlNode* e, const std::string& usuario, int nuser, bool permite)
{
    TLlamadaHistorial l;
    l.nuser = nuser;
    TLeyendo v;
    for (const xmlNode* c = e->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        const std::string t = xml_texto(c);
        if (xml_es(c, "fecha")) {
            v.fecha = web_corta(t, kCorto);
        } else if (xml_es(c, "hora")) {
            v.hora = web_corta(t, kCorto);
        } else if (xml_es(c, "duracion")) {
            v.duracion = web_corta(t, kCorto);
        } else if (xml_es(c, "tipo")) {
            v.tipo = web_corta(t, kTipo);
        } else if (xml_es(c, "referencia")) {
            lay_copia_texto(l.ref, sizeof l.ref, t);
        } else if (xml_es(c, "acceso")) {
            // Outgoing calls take no access text. "VoIP" leaves it empty, and then anade_nombre
            // adds no name to it either.
            if (v.tipo.find("saliente") == std::string::npos)
                v.acceso = t == "VoIP" ? std::string() : web_corta(t, kAcceso);
        } else if (xml_es(c, "nombre_acceso")) {
            anade_nombre(v.acceso, t, kAcceso + 1);
        } else if (xml_es(c, "extension")) {
            v.extension = web_corta(t, kExtension);
        } else if (xml_es(c, "nombre_extension")) {
            anade_nombre(v.extension, t, kExtension + 1);
        } else if (xml_es(c, "llamante")) {
            // The end that is not the account's own gives the number and the direction. If both
            // ends are foreign, the one that comes later in the reply wins.
            if (!es_propia(t, usuario)) {
                lay_copia_texto(l.numero, sizeof l.numero, t);
                // Compared as text, so the duration must already have been read; one not yet seen
                // counts as answered.
                l.tipo = v.duracion == "00:00:00" ? TLlamadaHistorial::kPerdida : TLlamadaHistorial::kEntrante;
            }
        } else if (xml_es(c, "llamado")) {
            if (!es_propia(t, usuario)) {
                lay_copia_texto(l.numero, sizeof l.numero, t);
                l.tipo = TLlamadaHistorial::kSaliente;
            }
        } else if (xml_es(c, "nombre_llamante")) {
            // A name is used only from the side that gave the number, which keeps the account's
            // own name out of quien.
            if (l.tipo == TLlamadaHistorial::kEntrante || l.tipo == TLlamadaHistorial::kPerdida)
                lay_copia_texto(l.quien, sizeof l.quien, t);
        } else if (xml_es(c, "nombre_llamado")) {
            if (l.tipo == TLlamadaHistorial::kSaliente)
                lay_copia_texto(l.quien, sizeof l.quien, t);
        }
    }
    // Logged only when both texts came and could not be read; a missing one passes silently.
    if (!v.fecha.empty() && !v.hora.empty() && !instante(v.fecha, v.hora, l.inicio))
        escribe_log("\nLeerHistorialPostCurl: fecha u hora ilegibles: \"%s\" \"%s\"", v.fecha.c_str(), v.hora.c_str());
    if (!duracion(v.duracion, l.duracion))
        l.duracion = 0;
    // Access and extension are read in any case but handed over only if the reply permits it.
    if (permite) {
        if (!v.acceso.empty())
            lay_copia_texto(l.dnis, sizeof l.dnis, v.acceso);
        if (!v.extension.empty())
            lay_copia_texto(l.ext, sizeof l.ext, v.extension);
    }
    return l;
}

// Takes over doc and frees it; r is reset even when there is none.
bool recorre(xmlDoc* doc, const std::string& usuario, int nuser, TRespuestaHistorial& r, size_t maximo)
{
    r = TRespuestaHistorial();
    if (!doc)
        return false;
    // Holds for the calls after "permite_identificador", not for those before it, and once true it
    // stays true.
    bool permite = false;
    const xmlNode* raiz = xmlDocGetRootElement(doc);
    for (const xmlNode* h = raiz ? raiz->children : nullptr; h; h = h->next) {
        if (xml_es(h, "error")) {
            r.hay_error = true;
            r.error = web_entero(xml_texto(h));
            escribe_log("\nerror=%d", r.error);
        } else if (xml_es(h, "timestamp")) {
            r.hay_timestamp = true;
            r.timestamp = web_entero32(xml_texto(h));
            escribe_log("\nsiguiente timestamp=%lld", static_cast<long long>(r.timestamp));
        } else if (xml_es(h, "permite_identificador")) {
            const int v = web_entero(xml_texto(h));
            if (v > 0)
                permite = true;
            escribe_log("\npermite_identificador=%d", v);
        } else if (xml_es(h, "llamada")) {
            r.llamadas.push_back(llamada(h, usuario, nuser, permite));
            // The oldest go in batches, so that memory stays within twice the cap.
            if (r.llamadas.size() / 2 >= maximo)
                r.llamadas.erase(r.llamadas.begin(),
                                 r.llamadas.end() - static_cast<std::ptrdiff_t>(maximo));
        }
    }
    // Trims what the batches left. With maximo 100 and 250 calls, the 200th leaves 100, the rest
    // bring it to 150, and this keeps calls 151 to 250.
    if (r.llamadas.size() > maximo)
        r.llamadas.erase(r.llamadas.begin(), r.llamadas.end() - static_cast<std::ptrdiff_t>(maximo));
    xmlFreeDoc(doc);
    return true;
}

} // namespace

THttpPeticion historial_peticion(const std::string& usuario, const std::string& password, int64_t timestamp, int bd,
                                 int contador)
{
    // Without an earlier timestamp the history starts kHistorialPrimeraVez before now.
    if (timestamp <= 0)
        timestamp = static_cast<int64_t>(reloj_ahora()) - kHistorialPrimeraVez;
    THttpPeticion p = web_peticion("api_consumos", THttpMetodo::Get, bd == 10);
    p.campos.Anade("usuario_voip", usuario);
    p.campos.Anade("password_voip", password);
    p.campos.Anade("app", "historial");
    p.campos.Anade("tipo_salida", "xml");
    p.campos.Anade("timestamp", std::to_string(static_cast<long long>(timestamp)));
    p.campos.Anade("from", kOrigenWeb);
    p.campos.Anade("mac", web_mac());
    p.campos.Anade("version", kVersionWeb);
    p.campos.Anade("contador", std::to_string(contador));
    return p;
}

bool historial_lee_fichero(const std::string& ruta, const std::string& usuario, int nuser, TRespuestaHistorial& r,
                           size_t maximo)
{
    return recorre(xml_lee_fichero(ruta), usuario, nuser, r, maximo);
}

bool historial_lee_memoria(const char* datos, size_t n, const std::string& usuario, int nuser,
                           TRespuestaHistorial& r, size_t maximo)
{
    return recorre(xml_lee_memoria(datos, n, "historial.xml"), usuario, nuser, r, maximo);
}

// A call between two own ends gets no number from llamada, so it is listed only if it lasted some
// time.
bool historial_se_lista(const TLlamadaHistorial& llamada)
{
    return llamada.numero[0] != '\0' || llamada.duracion != 0;
}
