/*
 * Builds the rows of four list controls: call history and voicemail, each once as HTML table
 * markup and once as plain text. The owner hands over records, and each list keeps its own copies
 * in a vector. Adding to an HTML list changes only its data; Refresca must follow to set the item
 * count, after which wxWidgets calls OnGetItem for the rows it needs. The plain lists insert their
 * row text at once and have no such step. Record text passes through escapa before it joins
 * markup, and picture paths through lay_url_imagen.
 */
#include "layouts/listas_web.h"

#include "base/cliente_http.h"
#include "base/html.h"
#include "base/log.h"
#include "base/texto_wx.h"
#include "layouts/imagenes_html.h"
#include "layouts/recursos.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace {

// Indexed by tm_mon, which counts from 0: 0 gives "Ene" and 11 gives "Dic". Being fixed, the names
// do not change with the locale.
const char* const kMeses[12] = {"Ene", "Feb", "Mar", "Abr", "May", "Jun", "Jul", "Ago", "Sep", "Oct", "Nov", "Dic"};
const char* const kCargando = "Bajando historial de llamadas. Espere, por favor...";
// Names longer than this many characters show cut, followed by "...".
constexpr size_t kNombreCorto = 12;

// For literals with accents: building a wxString straight from a char pointer would decode it with
// the current locale, which need not be UTF-8.
wxString U8(const char* s)
{
    return wxString::FromUTF8(s);
}

// A picture as the list names it: read by our reader, never by the toolkit's.
wxString url_de(const wxString& ruta)
{
    return lay_url_imagen(ruta);
}

wxString recurso(const char* relativo)
{
    return url_de(lay_recurso(relativo));
}

// Outside text for the markup: shown as text, whatever it holds.
wxString escapa(const wxString& texto)
{
    return wxString::FromUTF8(html_escapa(std::string(texto.utf8_str())));
}

wxString texto(const char* campo, size_t tam)
{
    return texto_a_wx(campo, tam);
}

// Takes the size from the array itself, so a record's field cannot be passed with the wrong
// length. A plain pointer does not match this overload and needs an explicit size.
template <size_t N> wxString texto(const char (&campo)[N])
{
    return texto(campo, N);
}

// A name for a list row: cut on a character boundary, then escaped.
wxString nombre_corto(const wxString& nombre)
{
    // The cut comes before the escaping: the other way round it could split an entity such as
    // "&amp;" and count its letters as part of the name. With a limit of 12, "Maria Fernandez" (15
    // characters) becomes "Maria Fernan...".
    if (nombre.length() > kNombreCorto)
        return escapa(nombre.Left(kNombreCorto)) + "...";
    return escapa(nombre);
}

// Converts seconds since 1970 to local time. When localtime_r fails the result is all zeros, which
// the rows print as 0/Ene/1900 00:00:00 rather than as indeterminate values.
struct tm hora_local(int64_t inicio)
{
    struct tm t;
    memset(&t, 0, sizeof t);
    const time_t s = static_cast<time_t>(inicio);
    if (!localtime_r(&s, &t))
        memset(&t, 0, sizeof t);
    return t;
}

const char* mes(const struct tm& t)
{
    return t.tm_mon >= 0 && t.tm_mon < 12 ? kMeses[t.tm_mon] : "";
}

} // namespace

// Does nothing when there is no buffer or tam is 0, as there is then no room even for the
// terminator. Example: "año" is the bytes 61 C3 B1 6F; with tam 3 the cut falls at n = 2, on B1, a
// continuation byte (10xxxxxx), so n steps back to 1 and the result is "a".
void lay_copia_texto(char* destino, size_t tam, const std::string& texto)
{
    if (!destino || tam == 0)
        return;
    size_t n = std::min(texto.size(), tam - 1);
    // Back to the first byte of a character when the cut falls inside one.
    if (n < texto.size())
        while (n > 0 && (static_cast<unsigned char>(texto[n]) & 0xC0) == 0x80)
            n--;
    memcpy(destino, texto.data(), n);
    destino[n] = '\0';
}

// History, HTML form.

THtmlHistorial::THtmlHistorial(wxWindow* padre, wxWindowID id, const wxPoint& posicion, const wxSize& tamano)
    : wxHtmlListBox(padre, id, posicion, tamano, wxBORDER_SUNKEN, "htmlListBox")
{
    lay_instala_imagenes_html();
    // Kept as a file path, unlike the four icons below: DameFoto returns it alongside the
    // contacts' own paths, and OnGetItem turns whichever it gets into a URL.
    foto_defecto = lay_recurso("imagenes/nofoto.jpg");
    foto_entrante = recurso("icons/h_entrante.png");
    foto_saliente = recurso("icons/h_saliente.png");
    foto_perdida = recurso("icons/h_perdida.png");
    foto_reloj = recurso("icons/reloj.png");
}

// Only the stored entries change here; the control learns of them in Refresca. An empty ref never
// matches, so calls without a reference, and the loading and error rows, are added as new entries.
void THtmlHistorial::RegistrarLlamada(const TLlamadaHistorial& llamada)
{
    if (llamada.ref[0]) {
        for (TLlamadaHistorial& l : llamadas) {
            // Bounded by the field's size, so two references that fill all 32 bytes without a
            // terminator still compare within the array.
            if (strncmp(l.ref, llamada.ref, sizeof l.ref) == 0) {
                escribe_log("\nTHtmlHistorial::RegistrarLlamada, ref %.31s ya estaba", llamada.ref);
                l = llamada;
                return;
            }
        }
    }
    // One entry is added per call, so removing one from the back is enough to return to kMaximo.
    // The loading and error rows count towards that limit like calls.
    llamadas.insert(llamadas.begin(), llamada);
    if (llamadas.size() > kMaximo) {
        escribe_log("\nHemos superado el maximo de llamadas (%d), asi que quitamos una del fondo",
                    static_cast<int>(kMaximo));
        llamadas.pop_back();
    }
}

// The row is an ordinary entry with its own tipo, so it counts in DameNumero and DameLlamada
// returns it: a caller that wants a real call has to look at tipo.
void THtmlHistorial::PonerCargando()
{
    TLlamadaHistorial l;
    l.tipo = TLlamadaHistorial::kCargando;
    RegistrarLlamada(l);
}

void THtmlHistorial::PonerError(const std::string& texto)
{
    TLlamadaHistorial l;
    l.tipo = TLlamadaHistorial::kError;
    // The message borrows the caller's name field, so it is cut to 127 bytes.
    lay_copia_texto(l.quien, sizeof l.quien, texto);
    RegistrarLlamada(l);
}

bool THtmlHistorial::DameLlamada(size_t n, TLlamadaHistorial& llamada) const
{
    if (n >= llamadas.size())
        return false;
    llamada = llamadas[n];
    return true;
}

// Looks in the cache first and asks busca_foto only once per number. The default picture is cached
// too, so a number without a photo is not looked up again until Vaciar or PonBuscaFoto empties the
// cache. OnGetItem is const and calls this, hence the mutable map.
wxString THtmlHistorial::DameFoto(const std::string& numero) const
{
    if (numero.empty())
        return foto_defecto;
    const auto it = fotos.find(numero);
    if (it != fotos.end())
        return it->second;
    // Returned without being cached, so no default is left behind for the time when a lookup is
    // set.
    if (!busca_foto)
        return foto_defecto;
    wxString foto = busca_foto(numero);
    if (foto.empty())
        foto = foto_defecto;
    fotos[numero] = foto;
    return foto;
}

void THtmlHistorial::Vaciar()
{
    llamadas.clear();
    fotos.clear();
    SetItemCount(0);
}

void THtmlHistorial::Refresca()
{
    // The count goes first because ScrollToRow needs the row to exist. wxHtmlListBox also forgets
    // its parsed rows here, so an entry replaced in place is rendered anew even when the count
    // stays the same.
    SetItemCount(llamadas.size());
    SetSelection(wxNOT_FOUND);
    if (!llamadas.empty())
        ScrollToRow(0);
    Refresh();
}

void THtmlHistorial::PonBuscaFoto(TBuscaFoto busca)
{
    busca_foto = std::move(busca);
    // The cached pictures came from the previous lookup and would hide the answers of the new one.
    fotos.clear();
}

// Produces one row's markup from the entry at n: photo, name and number, then date, type icon and
// duration. The two message types return early, before any field of a call is read.
wxString THtmlHistorial::OnGetItem(size_t n) const
{
    if (n >= llamadas.size())
        return wxString();
    const TLlamadaHistorial& l = llamadas[n];
    if (l.tipo == TLlamadaHistorial::kCargando)
        return "<br><center><i>" + U8(kCargando) + "</i></center>";
    if (l.tipo == TLlamadaHistorial::kError)
        return "<br><center><i>" + escapa(texto(l.quien)) + "</i></center>";

    // strnlen stops at the end of the field, so a number that fills it with no terminator is still
    // read within bounds.
    const std::string numero(l.numero, strnlen(l.numero, sizeof l.numero));
    const wxString foto = url_de(DameFoto(numero));
    wxString r = "<table border=\"0\"><tr valign=\"top\"><td width=\"42\">";
    r += "<img align=\"top\" src=\"" + escapa(foto) + "\" width=\"30\" height=\"30\">";
    r += "</td><td width=\"125\"><b>";
    if (l.quien[0])
        r += nombre_corto(texto(l.quien)) + "<br>" + escapa(texto(l.numero));
    else
        r += escapa(texto(l.numero));
    r += "</b></td><td>";
    const struct tm t = hora_local(l.inicio);
    r += wxString::Format("%d/%s/%04d - %02d:%02d:%02d<br>", t.tm_mday, mes(t), t.tm_year + 1900, t.tm_hour,
                          t.tm_min, t.tm_sec);
    // Incoming and outgoing are tested by name; what remains at this point is drawn as missed.
    const wxString& tipo = l.tipo == TLlamadaHistorial::kEntrante   ? foto_entrante
                           : l.tipo == TLlamadaHistorial::kSaliente ? foto_saliente
                                                                    : foto_perdida;
    r += "<img align=\"top\" src=\"" + escapa(tipo) + "\" width=\"13\" height=\"13\">";
    r += " &nbsp;";
    r += "<img align=\"top\" src=\"" + escapa(foto_reloj) + "\" width=\"11\" height=\"12\">";
    r += "&nbsp;";
    // A negative duration counts as 0. Otherwise 3725 seconds gives 3725 / 3600 = 1, (3725 / 60) %
    // 60 = 2 and 3725 % 60 = 5, shown as 1:02:05.
    const int d = std::max(l.duracion, 0);
    r += wxString::Format("%d:%02d:%02d", d / 3600, (d / 60) % 60, d % 60);
    r += "</td></tr></table>";
    return r;
}

// History, plain form.

TListHistorial::TListHistorial(wxWindow* padre, wxWindowID id, const wxPoint& posicion, const wxSize& tamano)
    : wxListBox(padre, id, posicion, tamano, 0, nullptr, wxBORDER_SUNKEN | wxLB_SINGLE, wxDefaultValidator,
                "listBox")
{
}

void TListHistorial::RegistrarLlamada(const TLlamadaHistorial& llamada)
{
    if (llamada.ref[0]) {
        for (TLlamadaHistorial& l : llamadas) {
            if (strncmp(l.ref, llamada.ref, sizeof l.ref) == 0) {
                l = llamada;
                return;
            }
        }
    }
    // The entry and its row both go in at 0, which keeps row n and llamadas[n] together as long as
    // no message row has been inserted.
    llamadas.insert(llamadas.begin(), llamada);
    Insert(TextoFila(llamada), 0);
}

void TListHistorial::PonerCargando()
{
    // Rows without an entry shift the calls' rows by one against llamadas. Call Vaciar before
    // listing calls, so that a row number is again the index DameLlamada expects.
    Insert(U8(kCargando), 0);
}

void TListHistorial::PonerError(const std::string& texto)
{
    Insert(wxString::FromUTF8(texto), 0);
}

bool TListHistorial::DameLlamada(size_t n, TLlamadaHistorial& llamada) const
{
    if (n >= llamadas.size())
        return false;
    llamada = llamadas[n];
    return true;
}

void TListHistorial::Vaciar()
{
    // Clear removes every row, the message rows included, which llamadas knows nothing about.
    Clear();
    llamadas.clear();
}

// Nothing is escaped here: wxListBox shows its text literally, and entities would appear as typed.
wxString TListHistorial::TextoFila(const TLlamadaHistorial& l)
{
    wxString r;
    switch (l.tipo) {
    case TLlamadaHistorial::kEntrante: r = "Llamada entrante de "; break;
    case TLlamadaHistorial::kSaliente: r = "Llamada saliente a "; break;
    case TLlamadaHistorial::kPerdida: r = "Llamada perdida de "; break;
    default: break;
    }
    if (l.quien[0])
        r += texto(l.quien) + " " + texto(l.numero);
    else
        r += texto(l.numero);
    r += " ";
    const struct tm t = hora_local(l.inicio);
    r += wxString::Format("Fecha: %d/%s/%04d Hora: %02d:%02d:%02d", t.tm_mday, mes(t), t.tm_year + 1900, t.tm_hour,
                          t.tm_min, t.tm_sec);
    r += " " + U8("Duración") + ": ";
    // The largest unit needed picks the wording: 3725 seconds gives "1 horas, 02 minutos y 05
    // segundos", 125 gives "02 minutos y 05 segundos" and 5 gives "05 segundos". The middle form
    // needs no % 60 on the minutes, since d is below 3600 there.
    const int d = std::max(l.duracion, 0);
    if (d >= 3600)
        r += wxString::Format("%d horas, %02d minutos y %02d segundos", d / 3600, (d / 60) % 60, d % 60);
    else if (d >= 60)
        r += wxString::Format("%02d minutos y %02d segundos", d / 60, d % 60);
    else
        r += wxString::Format("%02d segundos", d);
    return r;
}

// Voicemail, HTML form.

// Several messages are deleted at once, hence the multiple selection.
THtmlBuzon::THtmlBuzon(wxWindow* padre, wxWindowID id, const wxPoint& posicion, const wxSize& tamano)
    : wxHtmlListBox(padre, id, posicion, tamano, wxBORDER_SUNKEN | wxLB_MULTIPLE, "htmlListBox")
{
    lay_instala_imagenes_html();
    foto_llamante = recurso("imagenes/nofoto.jpg");
    foto_reloj = recurso("icons/reloj.png");
    foto_escuchar = recurso("icons/btn_escuchar.png");
    foto_eliminar = recurso("icons/btn_eliminar.png");
}

void THtmlBuzon::AgregarEntrada(const TEntradaBuzon& entrada)
{
    // Once the list is full, further messages are ignored and the first ones stay, the reverse of
    // the history, which drops its oldest entry.
    if (entradas.size() < kMaximo)
        entradas.push_back(entrada);
}

bool THtmlBuzon::DameEntrada(size_t n, TEntradaBuzon& entrada) const
{
    if (n >= entradas.size())
        return false;
    entrada = entradas[n];
    return true;
}

void THtmlBuzon::PonerError(const std::string& texto)
{
    // The text stays in force until Vaciar: while error is set, OnGetItem shows it even if entries
    // are added afterwards.
    entradas.clear();
    error = wxString::FromUTF8(texto);
}

void THtmlBuzon::Vaciar()
{
    entradas.clear();
    error.clear();
    SetItemCount(0);
}

void THtmlBuzon::Refresca()
{
    // An error takes exactly one row, whatever entradas holds. The count must agree with
    // OnGetItem, which answers only row 0 in that case.
    SetItemCount(error.empty() ? entradas.size() : 1);
    DeselectAll();
    if (!entradas.empty())
        ScrollToRow(0);
    Refresh();
}

std::string THtmlBuzon::Enlace(const char* accion, const std::string& fichero)
{
    // The name is percent-encoded so that characters with a meaning in a link, such as "&" or "%",
    // come back unchanged from LeeEnlace.
    return std::string(accion) + "?fichero=" + http_escapa(fichero);
}

// Tries each known action's prefix and decodes what follows it. "eliminar?fichero=a%20b" gives
// "eliminar" and "a b", as %20 is 2 * 16 + 0 = 32, a space. An empty name is accepted; on false,
// accion and fichero are left untouched.
bool THtmlBuzon::LeeEnlace(const std::string& enlace, std::string& accion, std::string& fichero)
{
    static const char* const kAcciones[] = {"escuchar", "eliminar"};
    for (const char* a : kAcciones) {
        const std::string prefijo = std::string(a) + "?fichero=";
        if (enlace.compare(0, prefijo.size(), prefijo) != 0)
            continue;
        auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            return -1;
        };
        std::string r;
        for (size_t i = prefijo.size(); i < enlace.size(); i++) {
            const char c = enlace[i];
            // Both digits must exist and be hexadecimal; otherwise the "%" is copied as it stands,
            // so "50%" and "%zz" come through literally. A "+" is not turned into a space.
            if (c == '%' && i + 2 < enlace.size() && hex(enlace[i + 1]) >= 0 && hex(enlace[i + 2]) >= 0) {
                r += static_cast<char>(hex(enlace[i + 1]) * 16 + hex(enlace[i + 2]));
                i += 2;
            } else {
                r += c;
            }
        }
        accion = a;
        fichero = r;
        return true;
    }
    return false;
}

wxString THtmlBuzon::OnGetItem(size_t n) const
{
    if (!error.empty())
        return n == 0 ? "<br><center><i>" + escapa(error) + "</i></center>" : wxString();
    if (n >= entradas.size())
        return wxString();
    const TEntradaBuzon& e = entradas[n];
    // Messages not yet heard are set in bold. The tag is opened and closed separately inside each
    // cell so that it nests properly within the table.
    const bool nuevo = !e.escuchado;
    wxString r = "<table border=\"0\"><tr valign=\"top\"><td width=\"42\">";
    r += "<img align=\"top\" src=\"" + escapa(foto_llamante) + "\" width=\"30\" height=\"30\">";
    r += "</td><td width=\"120\">";
    if (nuevo)
        r += "<b>";
    if (e.nombre_llamante[0])
        r += nombre_corto(texto(e.nombre_llamante)) + "<br>" + escapa(texto(e.llamante));
    else
        r += escapa(texto(e.llamante));
    if (nuevo)
        r += "</b>";
    r += "</td><td>";
    if (nuevo)
        r += "<b>";
    r += escapa(texto(e.fecha)) + " - " + escapa(texto(e.hora)) + "<br>";
    r += "<img align=\"top\" src=\"" + escapa(foto_reloj) + "\" width=\"11\" height=\"12\">";
    r += "&nbsp;" + escapa(texto(e.duracion)) + "&nbsp;&nbsp;";
    const std::string fichero(e.fichero, strnlen(e.fichero, sizeof e.fichero));
    // Encoded twice for two readers: Enlace protects the name inside the link, and escapa protects
    // the link inside the href attribute. The HTML parser undoes the second, LeeEnlace the first.
    r += "<a href=\"" + escapa(wxString::FromUTF8(Enlace("escuchar", fichero))) + "\">";
    r += "<img alt=\"Escuchar\" align=\"top\" src=\"" + escapa(foto_escuchar) +
         "\" width=\"15\" height=\"15\" border=\"0\"></a>";
    r += "&nbsp;";
    r += "<a href=\"" + escapa(wxString::FromUTF8(Enlace("eliminar", fichero))) + "\">";
    r += "<img alt=\"Eliminar\" align=\"top\" src=\"" + escapa(foto_eliminar) +
         "\" width=\"15\" height=\"15\" border=\"0\"></a>";
    if (nuevo)
        r += "</b>";
    r += "</td></tr></table>";
    return r;
}

// Voicemail, plain form.

TListBuzon::TListBuzon(wxWindow* padre, wxWindowID id, const wxPoint& posicion, const wxSize& tamano)
    : wxListBox(padre, id, posicion, tamano, 0, nullptr, wxBORDER_SUNKEN | wxLB_MULTIPLE, wxDefaultValidator,
                "listBox")
{
}

void TListBuzon::AgregarEntrada(const TEntradaBuzon& entrada)
{
    // Stored and shown at the same position, so row n is entradas[n].
    entradas.push_back(entrada);
    Append(TextoFila(entrada));
}

bool TListBuzon::DameEntrada(size_t n, TEntradaBuzon& entrada) const
{
    if (n >= entradas.size())
        return false;
    entrada = entradas[n];
    return true;
}

void TListBuzon::PonerError(const std::string& texto)
{
    // The old page goes first, leaving the message as the only row and DameEntrada false for it.
    // Call Vaciar again before adding messages, or their rows would sit one below their entries.
    Vaciar();
    Append(wxString::FromUTF8(texto));
}

void TListBuzon::Vaciar()
{
    Clear();
    entradas.clear();
}

wxString TListBuzon::TextoFila(const TEntradaBuzon& e)
{
    return U8("Buzón de voz") + " " + texto(e.fecha) + " " + texto(e.hora) + " " + "Llamante: " + texto(e.llamante) +
           " " + U8("Duración") + ": " + texto(e.duracion);
}
