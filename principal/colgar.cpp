// Hanging up one line: every end of a call frees its line this way.
#include "base/log.h"
#include "principal/control_llamadas.h"
#include "principal/lineas.h"

void TControlLlamadas::ColgarLinea(int n, bool borra_numero)
{
    if (n < 1 || n > NUM_LINEAS) {
        escribe_log("\nColgarLinea(%d): linea fuera de rango (%d)", n, __LINE__);
        return;
    }
    TLinea& l = lineas[n];
    // Also for a line without a call: the engine refuses it and sends nothing.
    const int r = motor.corta(l.rio, l.callid);
    escribe_log("\ncorta(%d,'%s',%ld) = %d", l.rio, l.callid, static_cast<long>(sizeof l.callid), r);
    vista.RegistrarLlamadaHistorial(n, false);
    if (l.audio > 0) {
        const int a = motor.audio_cierra(l.audio);
        escribe_log("\naudio_cierra(%d) = %d", l.audio, a);
        l.audio = 0;
    }
    PararRings();
    AcabarTextoLlamando(n);
    LimpiarLinea(n);
    SeguirRings();
    if (borra_numero)
        vista.PonerNumero(wxString());
    RefrescarInterfaz();
}
