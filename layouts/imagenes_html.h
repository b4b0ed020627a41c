// The pictures an HTML view shows (the history and voicemail lists). The
// toolkit's own file: reader opens a picture with a blocking open and reads
// whatever is there, so a FIFO among the pictures would hold the window and
// a device would be read without end. The views name their pictures by
// "imagen:" URLs instead, which a reader of ours answers from memory: each
// file read like every stored file, within a bound, and checked to decode.
#pragma once
#include <wx/string.h>

#include <cstddef>

// A contact's photo, the largest picture a view names.
constexpr size_t kImagenHtmlMaxima = 16u << 20;

// The URL a view names the picture file ruta by (its full path,
// percent-escaped as the toolkit escapes file: URLs); "" for "".
wxString lay_url_imagen(const wxString& ruta);

// Makes the toolkit's HTML views read those URLs through our reader. Called
// by each view as it is built; the first call installs it for the process.
void lay_instala_imagenes_html();
