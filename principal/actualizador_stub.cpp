// No updater yet: the address of the package is only logged.
#include "principal/actualizador.h"

#include "base/log.h"

TActualizador::TActualizador(wxWindow*, const wxString& url)
{
    escribe_log("\nTActualizador: %s", static_cast<const char*>(url.utf8_str()));
}
