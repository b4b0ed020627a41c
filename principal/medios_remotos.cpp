// The far end's re-INVITE in an answered call (its hold, its resume, a new
// address): the call stays on its line, and the audio follows the new offer.
// The far end's refusal of this phone's own hold or resume: the line shows
// the hold as the session still has it.
#include "principal/control_llamadas.h"

#include "base/log.h"
#include "base/texto_wx.h"
#include "principal/lineas.h"
#include "sip/extern_cliente_sip.h"

namespace {

bool EnCurso(int estado)
{
    return estado == TEL_ESTABLECIDA_ENTRANTE || estado == TEL_ESTABLECIDA_SALIENTE ||
           estado == TEL_HOLD_ENTRANTE || estado == TEL_HOLD_SALIENTE;
}

// A far end on hold ("a=sendonly", "a=inactive", or the address 0.0.0.0,
// which the stack reads as "a=sendonly" and for which it keeps the call's
// address): this phone sends nothing until its next offer that receives.
bool NosRetiene(uint8_t modo)
{
    return modo == 2 || modo == 4;
}

} // namespace

void TControlLlamadas::MediosCambiados(int idx, const datos_llamada& lla)
{
    escribe_log("\nRES_PROGRAMA_REINVITE idx:%d modo:%d", idx, lla.rtp.modo);
    if (idx <= 0 || !EnCurso(lineas[idx].estado)) {
        RefrescarInterfaz();
        return;
    }
    TLinea& l = lineas[idx];
    const bool otro_destino = l.datos.rtp.otro_rtp_ip != lla.rtp.otro_rtp_ip ||
                              l.datos.rtp.otro_rtp_puerto != lla.rtp.otro_rtp_puerto ||
                              l.datos.rtp.codec != lla.rtp.codec;
    l.datos.rtp = lla.rtp;
    l.datos.interno = lla.interno;
    if (otro_destino && l.audio > 0) {
        // The engine takes its peer when a line starts: the line starts
        // again towards the new address.
        const int c = motor.audio_cierra(l.audio);
        const int a = motor.audio_comienza(lla.rtp.otro_rtp_ip, lla.rtp.otro_rtp_puerto, lla.rtp.nuestro_rtp_puerto,
                                           lla.rtp.codec, lla.interno);
        escribe_log("\naudio_cierra(%d) = %d, audio_comienza hacia el nuevo destino = %d", l.audio, c, a);
        if (a < 0)
            DarErrorAudio(a);
        l.audio = a;
    }
    const bool antes = l.retenida != 0;
    l.retenida = NosRetiene(lla.rtp.modo) ? 1 : 0;
    AudioSegunEspera(idx);
    if (antes != (l.retenida != 0)) {
        const wxString quien = texto_a_wx(l.numero, sizeof l.numero);
        vista.PonerEstado(quien + wxString::FromUTF8(l.retenida ? " ha puesto la llamada en espera"
                                                                : " ha retomado la llamada"));
    }
    RefrescarInterfaz();
}

// One state per audio line: this phone's own hold first; the mute and the
// far end's hold both send nothing and play what arrives.
void TControlLlamadas::AudioSegunEspera(int idx)
{
    const TLinea& l = lineas[idx];
    if (l.audio <= 0)
        return;
    const bool en_espera = l.estado == TEL_HOLD_ENTRANTE || l.estado == TEL_HOLD_SALIENTE;
    const int a = en_espera                ? motor.poner_hold(l.audio)
                  : l.mudo || l.retenida ? motor.poner_mute(l.audio)
                                           : motor.quitar_hold(l.audio);
    escribe_log("\naudio de la linea %d (retenida:%d mudo:%d espera:%d) = %d", idx, l.retenida, l.mudo,
                en_espera ? 1 : 0, a);
}

void TControlLlamadas::EsperaRechazada(int res, int idx)
{
    const bool retenida = res == RES_PROGRAMA_UNHOLD_RECHAZADO;
    escribe_log(retenida ? "\nRES_PROGRAMA_UNHOLD_RECHAZADO idx:%d" : "\nRES_PROGRAMA_HOLD_RECHAZADO idx:%d", idx);
    if (idx > 0 && EnCurso(lineas[idx].estado)) {
        TLinea& l = lineas[idx];
        const bool entrante = l.estado == TEL_ESTABLECIDA_ENTRANTE || l.estado == TEL_HOLD_ENTRANTE;
        const int estado = retenida ? (entrante ? TEL_HOLD_ENTRANTE : TEL_HOLD_SALIENTE)
                                    : (entrante ? TEL_ESTABLECIDA_ENTRANTE : TEL_ESTABLECIDA_SALIENTE);
        if (l.estado != estado) {
            l.estado = estado;
            AudioSegunEspera(idx);
        }
    }
    RefrescarInterfaz();
}
