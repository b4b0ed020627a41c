/*
 * Recomputes the whole screen from the current call state at each repaint, then hands it to the
 * window.
 */
#include "principal/control_llamadas.h"

#include "base/reloj.h"
#include "principal/lineas.h"
#include "principal/pantalla.h"

TControlLlamadas::TControlLlamadas(IMotorTelefonia& m, IVistaLlamadas& v, INotificador& n, INavegador& b)
    : motor(m), vista(v), notificador(n), navegador(b)
{
}

void TControlLlamadas::RefrescarInterfaz()
{
    const TPantalla pantalla = CalcularPantallaActual(!vista.DameNumero().empty(), fin_no_molestar, reloj_ahora());
    // Overwrites whatever a handler set just before, even 0, so read linea_activa again after a
    // repaint.
    linea_activa = pantalla.linea_activa;
    vista.AplicarPantalla(pantalla);
}
