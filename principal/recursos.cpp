/*
 * Turns relative names into full paths, resources through lay_recurso and markers through
 * config_ruta, and holds the one definition of the three account sets.
 */
#include "principal/recursos.h"

#include "base/rutas.h"
#include "layouts/recursos.h"
#include "settings/ficheros_config.h"

std::set<int> cuentas_contactos;
std::set<int> cuentas_historial;
std::set<int> cuentas_buzon;

namespace recursos {

wxString Recurso(const char* relativo)
{
    return lay_recurso(wxString::FromUTF8(relativo));
}

std::string RecursoUtf8(const char* relativo)
{
    // Built on Recurso, so both forms name the same file.
    return Recurso(relativo).utf8_string();
}

wxString Marca(const char* nombre)
{
    return config_ruta(GetPreferencesPath(), nombre);
}

wxBitmap Imagen(const char* relativo, wxBitmapType tipo)
{
    return lay_carga_imagen(Recurso(relativo), tipo);
}

} // namespace recursos
