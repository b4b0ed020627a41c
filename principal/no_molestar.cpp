// Do-not-disturb: switched on for a chosen time (ringing calls ended at
// once), off by the button or by the one-second timer at its end.
#include "principal/control_llamadas.h"

#include "base/log.h"
#include "base/reloj.h"
#include "principal/lineas.h"

void TControlLlamadas::OnDNDClick()
{
    escribe_log("\n>> OnDNDClick");
    if (no_molestar) {
        vista.PonerEtiquetaNoMolestar("No molestar");
        no_molestar = 0;
        vista.PonerInfoNoMol(wxString());
        vista.PararTemporizadorNoMolestar();
    } else {
        const int minutos = vista.PedirMinutosNoMolestar();
        if (minutos >= 0) {
            vista.PonerEtiquetaNoMolestar("-No molestar");
            fin_no_molestar = minutos == 0 ? 0 : static_cast<int64_t>(reloj_ahora()) + int64_t{minutos} * 60;
            vista.ArrancarTemporizadorNoMolestar();
            for (int k = 1; k <= NUM_LINEAS; k++) {
                if (lineas[k].estado != TEL_LLAMADA_ENTRANTE)
                    continue;
                escribe_log("\nMandamos a cortar la linea %d por NO MOLESTAR", k);
                ColgarLinea(k); // a ringing call is answered 486
                if (k == linea_activa)
                    linea_activa = 0;
            }
            no_molestar = 1;
        }
    }
    RefrescarInterfaz();
}

void TControlLlamadas::OnNoMolestarTimer()
{
    // A tick already queued when the button switched it off must not switch
    // it on again.
    if (no_molestar && fin_no_molestar > 0 && fin_no_molestar <= static_cast<int64_t>(reloj_ahora())) {
        fin_no_molestar = 0;
        OnDNDClick();
    }
    RefrescarInterfaz();
}
