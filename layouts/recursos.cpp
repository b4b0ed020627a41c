/*
 * Locates, checks and decodes the installed pictures, then puts them on buttons and windows. A
 * file goes from bounded bytes in memory, through a look at the size its header declares, to the
 * wxImage decoder, so an oversized PNG, JPEG or GIF is turned down before its pixels are
 * allocated. The bitmap and icon helpers build on that one path and treat a failure as "no
 * picture".
 */
#include "layouts/recursos.h"

#include "base/log.h"
#include "base/rutas.h"
#include "platform/lectura.h"

#include <wx/bmpbuttn.h>
#include <wx/filename.h>
#include <wx/icon.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/toplevel.h>

// MakeAbsolute leaves a path that is already absolute in its own folder; only relative ones are
// placed below the resources.
wxString lay_recurso(const wxString& relativo)
{
    wxFileName fichero(relativo);
    fichero.MakeAbsolute(GetResourcesPath());
    return fichero.GetFullPath();
}

namespace {

// Reads n bytes as a big-endian number: 01 02 gives 1 * 256 + 2 = 258. The caller must have
// checked that i + n lies within b.
unsigned long grande(const std::string& b, size_t i, size_t n)
{
    unsigned long v = 0;
    for (size_t k = 0; k < n; k++)
        v = (v << 8) | static_cast<unsigned char>(b[i + k]);
    return v;
}

} // namespace

bool lay_tamano_imagen(const std::string& b, unsigned long& ancho, unsigned long& alto)
{
    // The signature takes 8 bytes and the first chunk's length and type 8 more, so the width is at
    // 16 and the height at 20; 24 bytes are enough.
    if (b.size() >= 24 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 && b.compare(12, 4, "IHDR") == 0) {
        ancho = grande(b, 16, 4);
        alto = grande(b, 20, 4);
        return true;
    }
    if (b.size() >= 10 && (b.compare(0, 6, "GIF87a") == 0 || b.compare(0, 6, "GIF89a") == 0)) {
        // GIF stores its sizes low byte first, so grande does not serve here: 40 01 is 0x0140 =
        // 320.
        ancho = static_cast<unsigned char>(b[6]) | static_cast<unsigned char>(b[7]) << 8;
        alto = static_cast<unsigned char>(b[8]) | static_cast<unsigned char>(b[9]) << 8;
        return true;
    }
    if (b.size() < 4 || b.compare(0, 2, "\xff\xd8") != 0)
        return false;
    // JPEG: the segments up to the frame header (any SOF but DHT, JPG and DAC).
    for (size_t i = 2; i + 4 <= b.size();) {
        if (static_cast<unsigned char>(b[i]) != 0xFF)
            return false;
        const unsigned char m = static_cast<unsigned char>(b[i + 1]);
        // A marker may be preceded by extra FF fill bytes; step over one and look again.
        if (m == 0xFF) {
            i++;
            continue;
        }
        const size_t largo = grande(b, i + 2, 2);
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            // The frame header holds its length (2), the precision (1), the height (2) and the
            // width (2), hence at least 7. With the two marker bytes it ends at i + 9.
            if (largo < 7 || i + 9 > b.size())
                return false;
            alto = grande(b, i + 5, 2);
            ancho = grande(b, i + 7, 2);
            return true;
        }
        if (largo < 2)
            return false;
        // The length counts its own two bytes but not the marker's. A segment at 2 with length 16
        // is followed by one at 2 + 2 + 16 = 20.
        i += 2 + largo;
    }
    return false;
}

bool lay_lee_imagen(const wxString& fichero, wxImage& imagen, size_t maximo, wxBitmapType tipo, std::string* leidos)
{
    const std::string ruta(fichero.utf8_str());
    std::string bytes, motivo;
    const TLectura l = lee_acotado(ruta, maximo, bytes, motivo);
    if (l == TLectura::NoExiste) {
        escribe_log("[IMAGEN] no existe %s", ruta.c_str());
        return false;
    }
    if (l == TLectura::Mala) {
        escribe_log("[IMAGEN] no se puede leer %s: %s", ruta.c_str(), motivo.c_str());
        return false;
    }
    unsigned long ancho = 0, alto = 0;
    // The product is taken in 64 bits, which hold even two full 32-bit PNG sizes. 8192 x 4096 is
    // exactly the limit and passes.
    if (lay_tamano_imagen(bytes, ancho, alto) &&
        static_cast<unsigned long long>(ancho) * alto > kPixelesMaximos) {
        escribe_log("[IMAGEN] no se lee %s: %lux%lu pixeles, mas de %llu", ruta.c_str(), ancho, alto,
                    kPixelesMaximos);
        return false;
    }
    {
        // Silences wxWidgets' log only within this block. The stream reads straight from bytes
        // without a copy, so bytes must stay unchanged until the block ends.
        wxLogNull sin_cajas;
        wxMemoryInputStream memoria(bytes.data(), bytes.size());
        imagen.LoadFile(memoria, tipo);
    }
    if (!imagen.IsOk()) {
        escribe_log("[IMAGEN] no se puede leer %s", ruta.c_str());
        return false;
    }
    // Moved out only after a successful decode; on failure leidos keeps what it had.
    if (leidos)
        *leidos = std::move(bytes);
    return true;
}

wxBitmap lay_carga_imagen(const wxString& fichero, wxBitmapType tipo)
{
    wxImage imagen;
    return lay_lee_imagen(fichero, imagen, kImagenMaxima, tipo) ? wxBitmap(imagen) : wxBitmap();
}

void lay_pon_icono_telefono(wxTopLevelWindow* ventana)
{
    const wxBitmap imagen = lay_carga_imagen(lay_recurso("icons/voip.ico"), wxBITMAP_TYPE_ICO);
    wxIcon icono;
    if (imagen.IsOk())
        icono.CopyFromBitmap(imagen);
    // Without a usable picture the window keeps the icon it had.
    if (icono.IsOk())
        ventana->SetIcon(icono);
}

void lay_pon_imagen_boton(wxBitmapButton* boton, const wxBitmap& imagen)
{
    boton->SetBitmap(imagen);
    // Below 4 pixels either way there is no room for a rectangle set one pixel in. For 30 x 20,
    // the horizontal sides run from x = 1 to 28 at y = 1 and 18, and the vertical ones from y = 2
    // to 17 at x = 1 and 28.
    const wxSize tamano = imagen.IsOk() ? imagen.GetSize() : wxSize();
    if (tamano.x < 4 || tamano.y < 4)
        return;
    // A dotted rectangle one pixel inside the edge, its dots black and white
    // in turn so that it shows on any picture. A copy of the picture: it is
    // shared with other buttons.
    wxImage marcada = imagen.ConvertToImage();
    auto punto = [&marcada](int x, int y) {
        const unsigned char v = (x + y) % 2 ? 255 : 0;
        marcada.SetRGB(x, y, v, v, v);
        // On a transparent pixel the dot's colour alone would not show. SetAlpha may be called
        // only on an image that has an alpha channel.
        if (marcada.HasAlpha())
            marcada.SetAlpha(x, y, wxALPHA_OPAQUE);
    };
    for (int x = 1; x < tamano.x - 1; x++) {
        punto(x, 1);
        punto(x, tamano.y - 2);
    }
    for (int y = 2; y < tamano.y - 2; y++) {
        punto(1, y);
        punto(tamano.x - 2, y);
    }
    boton->SetBitmapFocus(wxBitmap(marcada));
}
