// The installed pictures of the windows, below the resources folder.
#pragma once
#include <wx/bitmap.h>
#include <wx/string.h>

// Full path of a file below the resources folder ("imagenes/llamar.png"),
// with "." and ".." resolved.
wxString lay_recurso(const wxString& relativo);

// Loads an optional picture. A missing or unreadable file gives an invalid
// bitmap and a log line, never a message box (the toolkit's own error box would
// stop an unattended run).
wxBitmap lay_carga_imagen(const wxString& fichero, wxBitmapType tipo = wxBITMAP_TYPE_ANY);
