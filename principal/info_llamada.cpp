#include "principal/info_llamada.h"

#include "base/html.h"
#include "base/log.h"
#include "principal/lineas.h"

#include <wx/filename.h>
#include <wx/filesys.h>

namespace {

constexpr int kCadaCuantas = 50;
constexpr size_t kNombreGrande = 28; // characters shown in the larger type

// Characters, not bytes: a name with accents is no longer than its letters.
size_t caracteres_utf8(const std::string& s)
{
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80)
            n++;
    return n;
}

std::string img(const std::string& ruta, const char* resto)
{
    return "<img src=\"" + html_escapa(UrlFichero(ruta)) + "\"" + resto;
}

// Which strip goes under the picture for the active line's state; null for none.
const std::string* tira(int estado, const TRutasInfoLlamada& rutas)
{
    switch (estado) {
    case TEL_LLAMADA_ENTRANTE:
        return &rutas.ringing;
    case TEL_ESTABLECIDA_ENTRANTE:
    case TEL_HOLD_ENTRANTE:
        return &rutas.entrante;
    case TEL_LLAMANDO:
    case TEL_ESTABLECIDA_SALIENTE:
    case TEL_HOLD_SALIENTE:
        return &rutas.saliente;
    default:
        return nullptr;
    }
}

void linea_texto(std::string& texto, const std::string& campo, const char* antes = "")
{
    if (!campo.empty())
        texto += antes + campo + "\n";
}

} // namespace

std::string UrlFichero(const std::string& ruta)
{
    if (ruta.empty())
        return std::string();
    const wxString url = wxFileSystem::FileNameToURL(wxFileName(wxString::FromUTF8(ruta.c_str())));
    return std::string(url.utf8_str());
}

TInfoLlamada ConstruirInfoLlamada(const TCamposInfoLlamada& c, int estado_linea_activa, const TRutasInfoLlamada& rutas)
{
    std::string h;
    h += "<html style=\"margin:0\"><body bgcolor=\"white\"><table border=\"0\"><tr valign=\"middle\">"
         "<td width=\"80\" valign=\"middle\" align=\"center\">";
    h += img(c.foto, " width=\"56\" height=\"47\" border=\"0\">");
    if (estado_linea_activa != SIN_LINEA_ACTIVA)
        if (const std::string* ruta = tira(estado_linea_activa, rutas))
            h += "<br>" + img(*ruta, " width=\"56\" height=\"9\" border=\"0\">");
    h += "</td><td>";
    if (!c.info.empty())
        h += "<font color=\"red\">" + html_escapa(c.info) + "</font><br>";
    h += html_escapa(c.estado) + "<br><font size=\"3\"><b>" + html_escapa(c.numero) + "</b></font>&nbsp;";
    // The delete link only while a number is typed and no call is on the active line.
    const bool sin_llamada = estado_linea_activa == SIN_LINEA_ACTIVA || estado_linea_activa == TEL_NO_REGISTRADO ||
                             estado_linea_activa == TEL_DISPONIBLE || estado_linea_activa == TEL_SELECCIONADA;
    if (!c.numero.empty() && sin_llamada)
        h += "<a href=\"borrar\">" + img(rutas.borrar, " width=\"20\" height=\"10\" border=\"0\"></a>");
    h += caracteres_utf8(c.quien) <= kNombreGrande ? "<br><font size=\"4\"><b>" : "<br><font size=\"3\"><b>";
    h += html_escapa(c.quien) + "</b></font>";
    if (!c.dnis.empty() || !c.ext.empty()) {
        h += "<br><font size=\"2\">";
        if (!c.dnis.empty()) {
            h += "Vía: " + html_escapa(c.dnis);
            if (!c.ext.empty())
                h += "<br>";
        }
        if (!c.ext.empty())
            h += "Ext: " + html_escapa(c.ext);
        h += "</font>";
    }
    h += "</td></tr></table></body></html>";

    std::string t;
    linea_texto(t, c.estado);
    linea_texto(t, c.numero);
    linea_texto(t, c.quien);
    linea_texto(t, c.dnis, "Vía: ");
    linea_texto(t, c.ext, "Ext: ");
    return {h, t};
}

bool TContadoresInfoLlamada::InfoLlamada(const std::string& estado, const std::string& quien)
{
    const bool toca = info == 0;
    if (toca)
        escribe_log("\nTPrincipal::PonerInfoLlamada(estado=%s, quien=%s) se ve 1/50", estado.c_str(), quien.c_str());
    info = (info + 1) % kCadaCuantas;
    return toca;
}

bool TContadoresInfoLlamada::InfoAdicional(const std::string& dnis, const std::string& ext)
{
    const bool toca = adicional == 0;
    if (toca)
        escribe_log("\nTPrincipal::PonerInfoAdicionalLlamada(dnis=%s, ext=%s) se ve 1/50", dnis.c_str(), ext.c_str());
    adicional = (adicional + 1) % kCadaCuantas;
    return toca;
}
