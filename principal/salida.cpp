// The menu exit, the one exit routine and the forgetting of the stored accounts.
#include "base/log.h"
#include "base/logins.h"
#include "principal/fin_programa.h"
#include "principal/lineas.h"
#include "principal/principal.h"
#include "principal/reglas.h"
#include "settings/configuracion.h"

void TPrincipal::OnMenuSalir(wxCommandEvent&)
{
    escribe_log("\nOnMenuSalir");
    SalirEnOrden("peticion del usuario");
}

void TPrincipal::SalirEnOrden(const char* motivo)
{
    // The calls end towards the service while the connection is still open.
    for (int n = 1; n <= NUM_LINEAS; n++)
        if (lineas[n].estado > TEL_DISPONIBLE) {
            escribe_log("\nMandamos a cortar la linea %d por cierre de la aplicacion", n);
            control->ColgarLinea(n);
        }
    int registrados = 0;
    for (int n = 1; n <= NUM_USUARIOS; n++)
        registrados += registrado_ok[n] ? 1 : 0;
    control->usuarios_registrados = registrados;
    // Unregisters and closes only while a registration is valid.
    if (registrados > 0)
        motor->fs_salir();
    escribe_log("\nSalimos de la aplicacion (%s)", motivo);
    Salir();
}

void TPrincipal::Salir()
{
    escribe_log("\nTPrincipal::Salir()");
    configuracion = TConfiguracion::DameInstancia(this);
    if (configuracion && configuracion->DameBorrarRegistro()) {
        escribe_log("\nborramos el registro al salir");
        TLogins logins;
        logins.Borrar();
    }
    // Nothing more reaches the stack: a tick before the loop has ended would
    // connect again after the sign-out.
    temporizador_principal->Stop();
    pide_salida();
    TerminarPrograma();
}

void TPrincipal::OnBorrarDatos(wxCommandEvent&)
{
    escribe_log("\nOnBorrarDatos");
    const TRespuestaMensaje r =
        MostrarMensaje(wxString::FromUTF8("Atención"),
                       wxString::FromUTF8("¿Está seguro que desea borrar los datos del registro?"),
                       TBotonesMensaje::si_no, TRespuestaMensaje::no);
    if (r != TRespuestaMensaje::si)
        return;
    escribe_log("\nSe borran los datos del registro");
    TLogins logins;
    logins.Borrar();
    // Slots, registrations and calls stay; only a sign-in from the rows stores again.
    for (wxTextCtrl* campo : {usuario1, password1, usuario2, password2, usuario3, password3})
        campo->ChangeValue(wxString());
    control->cuentas_entrada = TControlLlamadas::TCuentasEntrada();
}
