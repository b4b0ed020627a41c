// The installed pictures of the windows, below the resources folder.
#pragma once
#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/string.h>

#include <cstddef>

// The largest installed picture read: the biggest of ours is a few KiB.
constexpr size_t kImagenMaxima = 4u << 20;

// Full path of a file below the resources folder ("imagenes/llamar.png"),
// with "." and ".." resolved.
wxString lay_recurso(const wxString& relativo);

// Decodes a picture file into imagen. The file is read like every stored
// file (never waiting on a FIFO or a device, a regular file of at most
// maximo bytes) and decoded from memory; the toolkit's own messages are
// silenced. False, with a log line, when it is missing, is no such file or
// does not decode.
bool lay_lee_imagen(const wxString& fichero, wxImage& imagen, size_t maximo = kImagenMaxima,
                    wxBitmapType tipo = wxBITMAP_TYPE_ANY);

// Loads an optional picture. A missing or unreadable file gives an invalid
// bitmap and a log line, never a message box (the toolkit's own error box would
// stop an unattended run).
wxBitmap lay_carga_imagen(const wxString& fichero, wxBitmapType tipo = wxBITMAP_TYPE_ANY);
