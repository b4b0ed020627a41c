// Every message the server could send, through the receive dispatcher, with
// a few live call slots so that the dialog paths run. Whatever comes in, the
// slot reported is a real one, every field of the parse record stays
// terminated, and every answer sent fits the send buffer.
#include "sip/funciones_sip.h"
#include "sip/parser_sip.h"
#include "sip/procesa_sip.h"
#include "sip/rio.h"
#include "sip/transporte_tls.h"
#include "tests/support/servicio_prueba.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

void exige(bool condicion)
{
    if (!condicion)
        __builtin_trap();
}

bool terminado(const char* campo, size_t tam)
{
    return strnlen(campo, tam) < tam;
}

void inicia()
{
    TServicio s = servicio_por_defecto();
    s.servidor_sip = "127.0.0.1";
    servicio_prueba_pon(s);
    fs_inicializa("127.0.0.1", "aa:bb:cc:dd:ee:ff", "600111111", "clave1", "600222222", "clave2", "", "", 40000,
                  40009, "eth", "Linux");
    zPonerSumideroEnvio([](const char* texto) {
        exige(strlen(texto) < TAM_ENVIO);
        return 0;
    });
}

// Slots 1 to 3 in the positions that decide the dialog paths.
void abre_rios()
{
    fs_limpia_mapa_callid();
    const int posiciones[] = {POS_ENTRANTE, POS_SALIENTE_CONTESTADA, POS_CERRANDO};
    for (int r = 1; r <= 3; r++) {
        memset(&rios[r], 0, sizeof rios[r]);
        rios[r].abierto = 1;
        rios[r].pos = posiciones[r - 1];
        snprintf(rios[r].callid, sizeof rios[r].callid, "%d@h", r);
        fs_mapea_callid(rios[r].callid, r);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n)
{
    static const bool iniciado = (inicia(), true);
    (void)iniciado;
    abre_rios();

    const std::string texto(reinterpret_cast<const char*>(datos), n);
    int rio = -1;
    const int resultado = fs_procesa_mensaje(&rio, texto.c_str(), static_cast<int>(n));
    exige(rio >= 0 && rio <= MAX_RIOS);
    exige(resultado <= EVENTO_UNMUTE || resultado == SIP_REGISTRADO_BIEN || resultado == SIP_REGISTRADO_BIEN_MANDA_PRINTF);

    exige(terminado(mensaje, sizeof mensaje));
    const TParseando& p = parseando;
    exige(p.n_via >= 0 && p.n_via <= MAX_VIA && p.n_contact >= 0 && p.n_contact <= MAX_CONTACT);
    exige(p.n_sdp >= 0 && p.n_sdp <= MAX_SDP);
    for (const char* campo : {p.primera_linea, p.callid, p.cseq, p.rseq, p.from, p.to, p.event, p.allow, p.dnis, p.ext})
        exige(terminado(campo, TAM_LINEA));
    exige(terminado(p.ref, sizeof p.ref));
    for (int i = 0; i < MAX_VIA; i++)
        exige(terminado(p.via[i], TAM_LINEA));
    for (int i = 0; i < MAX_SDP; i++)
        exige(terminado(p.sdp[i], TAM_LINEA));
    exige(strlen(fs_dame_tel_notify()) < 32 && strlen(fs_dame_ref_notify()) < 32 && strlen(fs_dame_user_notify()) < 64);
    return 0;
}
