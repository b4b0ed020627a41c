/*
 * Builds the requests for an account's display name and its extensions, and reads their replies.
 * The name is plain text, cut to its first line by nombre_voip_de_texto; the extensions are XML,
 * walked by recorre for both the file and the memory reader. What a reply may hold is bounded
 * while reading, so an oversized one gives a shorter result and not an error.
 */
#include "webservices/extensiones.h"

#include "base/log.h"
#include "base/xml.h"
#include "webservices/web_comun.h"

#include <cctype>
#include <cstdio>

namespace {

// Takes over doc and frees it; the list is emptied first, so a failed read leaves none of the old
// extensions.
bool recorre(xmlDoc* doc, std::vector<TExtensionWeb>& extensiones)
{
    extensiones.clear();
    if (!doc)
        return false;
    const xmlNode* raiz = xmlDocGetRootElement(doc);
    size_t sobrantes = 0, cortados = 0;
    // Counts each text cut, for one log line at the end instead of one per entry. The limits are
    // in bytes: "12345" is too long for a number, whose maximum is 4.
    const auto campo = [&cortados](const xmlNode* c, size_t maximo) {
        std::string t = xml_texto(c);
        if (t.size() <= maximo)
            return t;
        cortados++;
        return web_corta(t, maximo);
    };
    for (const xmlNode* h = raiz ? raiz->children : nullptr; h; h = h->next) {
        if (!xml_es(h, "extension"))
            continue;
        // Tested before the children are read, so surplus entries cost little; those without a
        // number are counted among them too.
        if (extensiones.size() >= kExtensionesMaximas) {
            sobrantes++;
            continue;
        }
        TExtensionWeb e;
        for (const xmlNode* c = h->children; c; c = c->next) {
            if (xml_es(c, "numero"))
                e.numero = campo(c, kExtensionNumeroMaximo);
            else if (xml_es(c, "etiqueta"))
                e.etiqueta = campo(c, kExtensionEtiquetaMaxima);
        }
        // An entry with no number could not be dialled; it is dropped and takes no place under the
        // limit.
        if (!e.numero.empty())
            extensiones.push_back(std::move(e));
    }
    xmlFreeDoc(doc);
    if (sobrantes)
        escribe_log("\n[extensiones] la respuesta trae %zu extensiones de mas: se guardan las primeras %zu", sobrantes,
                    kExtensionesMaximas);
    if (cortados)
        escribe_log("\n[extensiones] %zu numeros o etiquetas mas largos de lo posible, cortados", cortados);
    return true;
}

} // namespace

THttpPeticion nombre_voip_peticion(const std::string& usuario, const std::string& password)
{
    THttpPeticion p = web_peticion("apinombrevoip", THttpMetodo::Get);
    p.campos.Anade("usuario_voip", usuario);
    p.campos.Anade("password_voip", password);
    p.campos.Anade("app", kOrigenWeb);
    p.campos.Anade("mac", web_mac());
    p.campos.Anade("version", kVersionWeb);
    return p;
}

// The origin goes in "from" here, but in "app" for nombre_voip_peticion.
THttpPeticion extensiones_peticion(const std::string& usuario, const std::string& password)
{
    THttpPeticion p = web_peticion("apiextensiones", THttpMetodo::Get);
    p.campos.Anade("usuario_voip", usuario);
    p.campos.Anade("password_voip", password);
    p.campos.Anade("from", kOrigenWeb);
    p.campos.Anade("mac", web_mac());
    p.campos.Anade("version", kVersionWeb);
    return p;
}

std::string nombre_voip_de_texto(const std::string& contenido)
{
    // With no line break find gives npos, and substr then takes the whole text.
    std::string linea = contenido.substr(0, contenido.find('\n'));
    linea = web_corta(linea, kNombreVoipMaximo);
    // Trimming comes after the cut, which may itself end on a space; it also removes the \r of a
    // \r\n line. The cast is needed because isspace is undefined for negative chars, as UTF-8
    // bytes can be.
    while (!linea.empty() && isspace(static_cast<unsigned char>(linea.back())))
        linea.pop_back();
    return linea;
}

// nombre is changed only on success; an empty file is a success that gives an empty name.
bool nombre_voip_lee_fichero(const std::string& ruta, std::string& nombre)
{
    FILE* f = fopen(ruta.c_str(), "rbe");
    if (!f)
        return false;
    // One line is all that counts: no more than that is read.
    char buffer[kNombreVoipMaximo + 1];
    const size_t n = fread(buffer, 1, sizeof buffer - 1, f);
    // Asked before fclose, after which the stream can no longer be queried.
    const bool bien = !ferror(f);
    fclose(f);
    if (!bien)
        return false;
    nombre = nombre_voip_de_texto(std::string(buffer, n));
    return true;
}

bool extensiones_lee_fichero(const std::string& ruta, std::vector<TExtensionWeb>& extensiones)
{
    return recorre(xml_lee_fichero(ruta), extensiones);
}

bool extensiones_lee_memoria(const char* datos, size_t n, std::vector<TExtensionWeb>& extensiones)
{
    return recorre(xml_lee_memoria(datos, n, "extensiones.xml"), extensiones);
}
