#include "base/log.h"
#include "base/logins.h"
#include "principal/fin_programa.h"
#include "principal/principal.h"
#include "settings/configuracion.h"

void TPrincipal::Salir()
{
    escribe_log("\nTPrincipal::Salir()");
    configuracion = TConfiguracion::DameInstancia(this);
    if (configuracion && configuracion->DameBorrarRegistro()) {
        escribe_log("\nborramos el registro al salir");
        TLogins logins;
        logins.Borrar();
    }
    TerminarPrograma();
}
