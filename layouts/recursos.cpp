#include "layouts/recursos.h"

#include "base/log.h"
#include "base/rutas.h"

#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>

wxString lay_recurso(const wxString& relativo)
{
    wxFileName fichero(relativo);
    fichero.MakeAbsolute(GetResourcesPath());
    return fichero.GetFullPath();
}

wxBitmap lay_carga_imagen(const wxString& fichero, wxBitmapType tipo)
{
    if (!wxFileName::FileExists(fichero)) {
        escribe_log("[IMAGEN] no existe %s", static_cast<const char*>(fichero.utf8_str()));
        return wxBitmap();
    }
    wxImage imagen;
    {
        wxLogNull sin_cajas;
        imagen.LoadFile(fichero, tipo);
    }
    if (!imagen.IsOk()) {
        escribe_log("[IMAGEN] no se puede leer %s", static_cast<const char*>(fichero.utf8_str()));
        return wxBitmap();
    }
    return wxBitmap(imagen);
}
