#include "principal/info_llamada.h"

#include "base/html.h"
#include "base/log.h"
#include "layouts/recursos.h"
#include "principal/lineas.h"

#include <sys/stat.h>
#include <wx/artprov.h>
#include <wx/dc.h>
#include <wx/dcclient.h>
#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/html/htmlcell.h>
#include <wx/html/htmlwin.h>

#include <memory>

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

// One picture of the page, drawn as the toolkit's own <img> draws it (scaled
// to the cell by the DC, from the same place), so that the panel looks as it
// always did; without a picture, the missing-image symbol in a frame.
class TCeldaImagen final : public wxHtmlCell {
public:
    TCeldaImagen(const wxBitmap& bitmap, int ancho, int alto) : bitmap(bitmap), marco(!bitmap.IsOk())
    {
        if (marco)
            this->bitmap = wxArtProvider::GetBitmap(wxART_MISSING_IMAGE);
        m_Width = ancho >= 0 ? ancho : marco ? 29 : this->bitmap.GetWidth();
        m_Height = alto >= 0 ? alto : marco ? 31 : this->bitmap.GetHeight();
        SetCanLiveOnPagebreak(false);
    }

    void Draw(wxDC& dc, int x, int y, int, int, wxHtmlRenderingInfo&) override
    {
        if (marco) {
            dc.SetBrush(*wxTRANSPARENT_BRUSH);
            dc.SetPen(*wxBLACK_PEN);
            dc.DrawRectangle(x + m_PosX, y + m_PosY, m_Width, m_Height);
            x++;
            y++;
        }
        if (!bitmap.IsOk() || m_Width <= 0 || m_Height <= 0)
            return;
        const double ex = m_Width != bitmap.GetWidth() ? double(m_Width) / bitmap.GetWidth() : 1.0;
        const double ey = m_Height != bitmap.GetHeight() ? double(m_Height) / bitmap.GetHeight() : 1.0;
        double ux, uy;
        dc.GetUserScale(&ux, &uy);
        dc.SetUserScale(ux * ex, uy * ey);
        dc.DrawBitmap(bitmap, static_cast<int>((x + m_PosX) / ex), static_cast<int>((y + m_PosY) / ey), true);
        dc.SetUserScale(ux, uy);
    }

private:
    wxBitmap bitmap;
    bool marco;
};

// Where the state line's words begin, with the font they are measured in;
// it takes no room.
class TCeldaMarcaEstado final : public wxHtmlCell {
public:
    explicit TCeldaMarcaEstado(const wxFont& fuente) : fuente(fuente) {}
    const wxFont fuente;
};

const TCeldaMarcaEstado* busca_marca(const wxHtmlCell* celda)
{
    for (; celda; celda = celda->GetNext()) {
        if (const auto* marca = dynamic_cast<const TCeldaMarcaEstado*>(celda))
            return marca;
        if (const TCeldaMarcaEstado* marca = busca_marca(celda->GetFirstChild()))
            return marca;
    }
    return nullptr;
}

// A text's words as the toolkit's parser makes them: one word for each run
// of non-blanks with the blank after it, a run of blanks as one space, and a
// no-break space as a space inside its word. Empty for a text that starts
// with a blank, whose first word depends on the text before it.
std::vector<wxString> palabras_html(const wxString& texto)
{
    std::vector<wxString> r;
    wxString palabra;
    bool blanco = false;
    for (wxUniChar c : texto) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            if (r.empty() && palabra.empty())
                return {};
            if (!blanco) {
                palabra += ' ';
                r.push_back(palabra);
                palabra.clear();
            }
            blanco = true;
            continue;
        }
        blanco = false;
        palabra += c == 0xA0 ? wxUniChar(' ') : c;
    }
    if (!palabra.empty())
        r.push_back(palabra);
    return r;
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
    h += "<estado>" + html_escapa(c.estado) + "<br><font size=\"3\"><b>" + html_escapa(c.numero) + "</b></font>&nbsp;";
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

TImagenesInfoLlamada* TImagenesInfoLlamada::Instala(wxHtmlWindow* ventana)
{
    auto* imagenes = new TImagenesInfoLlamada;
    ventana->GetParser()->AddTagHandler(imagenes);
    return imagenes;
}

bool TImagenesInfoLlamada::HandleTag(const wxHtmlTag& tag)
{
    wxString src;
    if (!tag.GetParamAsString("SRC", &src))
        return false;
    int ancho = -1, alto = -1;
    tag.GetParamAsInt("WIDTH", &ancho);
    tag.GetParamAsInt("HEIGHT", &alto);
    const double escala = m_WParser->GetPixelScale();
    if (ancho >= 0)
        ancho = static_cast<int>(ancho * escala);
    if (alto >= 0)
        alto = static_cast<int>(alto * escala);
    // The page names its pictures by file: URLs only.
    const std::string ruta(wxFileSystem::URLToFileName(src).GetFullPath().utf8_str());
    const TImagen* imagen = src.StartsWith("file:") ? Imagen(ruta) : nullptr;
    wxHtmlCell* celda = new TCeldaImagen(imagen ? imagen->bitmap : wxNullBitmap, ancho, alto);
    m_WParser->ApplyStateToCell(celda);
    m_WParser->StopCollapsingSpaces();
    m_WParser->GetContainer()->InsertCell(celda);
    return false;
}

const TImagenesInfoLlamada::TImagen* TImagenesInfoLlamada::Imagen(const std::string& ruta)
{
    // Whatever is at the path is read once as it is (a FIFO or a device
    // refused by the bounded reader, with its log line), not at every page.
    struct stat st;
    if (stat(ruta.c_str(), &st) != 0)
        return nullptr;
    const TEstadoFichero estado(st);
    for (TImagen& i : imagenes)
        if (i.ruta == ruta && i.estado == estado) {
            i.en_pagina = true;
            return &i;
        }
    TImagen i;
    i.ruta = ruta;
    i.estado = estado;
    i.en_pagina = true;
    lecturas++;
    i.bitmap = lay_carga_imagen(wxString::FromUTF8(ruta.c_str()));
    imagenes.push_back(std::move(i));
    return &imagenes.back();
}

void TImagenesInfoLlamada::PaginaPuesta()
{
    std::vector<TImagen> vistas;
    for (TImagen& i : imagenes)
        if (i.en_pagina) {
            i.en_pagina = false;
            vistas.push_back(std::move(i));
        }
    imagenes = std::move(vistas);
}

TLineaEstadoInfoLlamada* TLineaEstadoInfoLlamada::Instala(wxHtmlWindow* ventana)
{
    auto* linea = new TLineaEstadoInfoLlamada;
    ventana->GetParser()->AddTagHandler(linea);
    return linea;
}

bool TLineaEstadoInfoLlamada::HandleTag(const wxHtmlTag&)
{
    m_WParser->GetContainer()->InsertCell(new TCeldaMarcaEstado(*m_WParser->CreateCurrentFont()));
    return false;
}

bool TLineaEstadoInfoLlamada::Cambia(wxHtmlWindow* ventana, const std::string& estado)
{
    // A selection holds cells of the page.
    if (!ventana->SelectionToText().empty())
        return false;
    const TCeldaMarcaEstado* marca = busca_marca(ventana->GetInternalRepresentation());
    if (!marca)
        return false;
    std::vector<wxHtmlCell*> viejas;
    for (wxHtmlCell* c = marca->GetNext(); c; c = c->GetNext())
        viejas.push_back(c);
    const std::vector<wxString> palabras = palabras_html(wxString::FromUTF8(estado));
    if (palabras.empty() || palabras.size() != viejas.size())
        return false;
    wxClientDC dc(ventana);
    dc.SetFont(marca->fuente);
    std::vector<std::unique_ptr<wxHtmlWordCell>> nuevas;
    for (size_t i = 0; i < palabras.size(); i++) {
        if (!dynamic_cast<wxHtmlWordCell*>(viejas[i]))
            return false;
        auto nueva = std::make_unique<wxHtmlWordCell>(palabras[i], dc);
        if (nueva->GetWidth() != viejas[i]->GetWidth() || nueva->GetHeight() != viejas[i]->GetHeight() ||
            nueva->GetDescent() != viejas[i]->GetDescent())
            return false;
        nueva->SetPos(viejas[i]->GetPosX(), viejas[i]->GetPosY());
        nuevas.push_back(std::move(nueva));
    }
    // Of the same size, at the same places: the line is laid out as it was.
    wxHtmlContainerCell* linea = marca->GetParent();
    for (wxHtmlCell* c : viejas) {
        linea->Detach(c);
        delete c;
    }
    wxHtmlWordCell* anterior = nullptr;
    for (auto& n : nuevas) {
        wxHtmlWordCell* palabra = n.release();
        linea->InsertCell(palabra);
        palabra->SetPreviousWord(anterior);
        anterior = palabra;
    }
    const wxPoint sitio = ventana->CalcScrolledPosition(linea->GetAbsPos());
    ventana->RefreshRect(wxRect(sitio, wxSize(linea->GetWidth(), linea->GetHeight())));
    return true;
}
