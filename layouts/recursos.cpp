#include "layouts/recursos.h"

#include "base/log.h"
#include "base/rutas.h"
#include "platform/lectura.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/mstream.h>

wxString lay_recurso(const wxString& relativo)
{
    wxFileName fichero(relativo);
    fichero.MakeAbsolute(GetResourcesPath());
    return fichero.GetFullPath();
}

bool lay_lee_imagen(const wxString& fichero, wxImage& imagen, size_t maximo, wxBitmapType tipo)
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
    {
        wxLogNull sin_cajas;
        wxMemoryInputStream memoria(bytes.data(), bytes.size());
        imagen.LoadFile(memoria, tipo);
    }
    if (!imagen.IsOk()) {
        escribe_log("[IMAGEN] no se puede leer %s", ruta.c_str());
        return false;
    }
    return true;
}

wxBitmap lay_carga_imagen(const wxString& fichero, wxBitmapType tipo)
{
    wxImage imagen;
    return lay_lee_imagen(fichero, imagen, kImagenMaxima, tipo) ? wxBitmap(imagen) : wxBitmap();
}
