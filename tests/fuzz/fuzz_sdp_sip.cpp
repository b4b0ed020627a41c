// Every SDP a peer could send, through the reader: whatever comes in, a
// read that succeeds leaves a codec this phone offers, a usable port and a
// known direction, and the answer built from it fits its body buffer.
#include "sip/funciones_sip.h"
#include "sip/parser_sip.h"
#include "sip/rio.h"
#include "sip/sdp_sip.h"

#include <cstdint>
#include <cstring>

namespace {

void exige(bool condicion)
{
    if (!condicion)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n)
{
    static const bool iniciado = (fs_inicializa("127.0.0.1", "aa:bb:cc:dd:ee:ff", "600111111", "clave1", "", "", "",
                                                "", 40000, 40009, "eth", "Linux"),
                                  true);
    (void)iniciado;
    if (n == 0)
        return 0;
    // The first byte picks the codec switches.
    fs_usar_solo_g711(datos[0] & 1);
    fs_usar_g722((datos[0] >> 1) & 1);
    memset(mensaje, 0, sizeof mensaje);
    memcpy(mensaje, datos + 1, n - 1 < sizeof mensaje - 1 ? n - 1 : sizeof mensaje - 1);
    fs_parsea_mensaje();

    memset(&rios[1], 0, sizeof rios[1]);
    const int resultado = procesa_sdp(1);
    const rio& s = rios[1];
    exige(resultado == 1 || resultado == -1);
    exige(s.interno == 0 || s.interno == 5);
    if (resultado == 1) {
        const uint8_t c = s.codec;
        exige(c == 1 || c == 8 || c == 9 || c == 18 || c == 19);
        exige(!(usar_solo_g711 > 0 && (c == 18 || c == 19)));
        exige(!(usar_g722 <= 0 && c == 9));
        exige(s.otro_rtp_puerto != 0);
        exige(s.modo <= 4);
        char cuerpo[TAM_SDP];
        const int largo = fs_escribe_respuesta_sdp(1, cuerpo, sizeof cuerpo);
        exige(largo > 0 && static_cast<size_t>(largo) == strlen(cuerpo));
    }
    return 0;
}
