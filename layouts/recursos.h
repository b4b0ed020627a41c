// The installed pictures of the windows, below the resources folder.
#pragma once
#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/string.h>

#include <sys/stat.h>

#include <cstddef>
#include <string>

// The largest installed picture read: the biggest of ours is a few KiB.
constexpr size_t kImagenMaxima = 4u << 20;
// The most pixels a picture may decode to: a few KiB of PNG or JPEG can
// name a picture of gigabytes. Well above any camera's photo.
constexpr unsigned long long kPixelesMaximos = 32ull << 20;

// Full path of a file below the resources folder ("imagenes/llamar.png"),
// with "." and ".." resolved.
wxString lay_recurso(const wxString& relativo);

// Decodes a picture file into imagen. The file is read like every stored
// file (never waiting on a FIFO or a device, a regular file of at most
// maximo bytes) and decoded from memory; the toolkit's own messages are
// silenced. A PNG, JPEG or GIF whose header gives more than kPixelesMaximos
// is not decoded. False, with a log line, when it is missing, is no such
// file, is too large or does not decode. leidos, when given, gets the
// file's bytes.
bool lay_lee_imagen(const wxString& fichero, wxImage& imagen, size_t maximo = kImagenMaxima,
                    wxBitmapType tipo = wxBITMAP_TYPE_ANY, std::string* leidos = nullptr);

// A file as it was when read (which file, its kind, modification time and
// size), for a picture kept read until the file changes.
struct TEstadoFichero {
    dev_t dispositivo = 0;
    ino_t nodo = 0;
    mode_t modo = 0;
    time_t segundos = 0;
    long nanos = 0;
    off_t tamano = 0;

    TEstadoFichero() = default;
    explicit TEstadoFichero(const struct stat& st)
        : dispositivo(st.st_dev), nodo(st.st_ino), modo(st.st_mode), segundos(st.st_mtim.tv_sec),
          nanos(st.st_mtim.tv_nsec), tamano(st.st_size)
    {
    }
    bool operator==(const TEstadoFichero& o) const
    {
        return dispositivo == o.dispositivo && nodo == o.nodo && modo == o.modo && segundos == o.segundos &&
               nanos == o.nanos && tamano == o.tamano;
    }
};

// The size a PNG, JPEG or GIF header gives; false for any other bytes.
bool lay_tamano_imagen(const std::string& bytes, unsigned long& ancho, unsigned long& alto);

// Loads an optional picture. A missing or unreadable file gives an invalid
// bitmap and a log line, never a message box (the toolkit's own error box would
// stop an unattended run).
wxBitmap lay_carga_imagen(const wxString& fichero, wxBitmapType tipo = wxBITMAP_TYPE_ANY);

class wxBitmapButton;
class wxTopLevelWindow;

// Puts imagen on a picture button, and for the time the button holds the
// keyboard focus the same picture with a dotted focus rectangle inside its
// edge: on a button without a border GTK's own mark, where the theme draws
// one at all, is too faint to see on the picture.
void lay_pon_imagen_boton(wxBitmapButton* boton, const wxBitmap& imagen);

// Gives a window the phone's icon in its title bar, the main window's own.
void lay_pon_icono_telefono(wxTopLevelWindow* ventana);
