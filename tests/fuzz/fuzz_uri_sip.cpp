// The URI reader on any header line. The first byte chooses the header kind,
// the second whether the message being answered is a request or a response;
// the outputs always fit their 64 bytes, and a line that was read gives a
// known scheme.
#include "sip/funciones_sip.h"
#include "sip/parser_sip.h"
#include "sip/transporte_tls.h"
#include "tests/support/servicio_prueba.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

void exige(bool condicion)
{
    if (!condicion)
        __builtin_trap();
}

void inicia()
{
    servicio_prueba_pon(servicio_por_defecto());
    fs_inicializa("127.0.0.1", "", "600111111", "clave1", "", "", "", "", 40000, 40009, "eth", "Linux");
    zPonerSumideroEnvio([](const char* texto) {
        exige(strlen(texto) < TAM_ENVIO);
        return 0;
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n)
{
    static const bool iniciado = (inicia(), true);
    (void)iniciado;
    if (n < 2)
        return 0;
    const int tipo = datos[0] % 6;
    parseando.metodo = datos[1] & 1 ? EVENTO_RESPUESTA : EVENTO_INVITE;
    const std::string cabecera(reinterpret_cast<const char*>(datos + 2), n - 2);

    char usuario[64], host[64];
    memset(usuario, 'X', sizeof usuario);
    memset(host, 'X', sizeof host);
    int puerto = -1, esquema = -1;
    const int r = fs_parsea_uri(tipo, cabecera.c_str(), usuario, host, &puerto, &esquema);
    exige(r == 1 || r == -1);
    if (tipo >= 1 && tipo <= 4) {
        exige(strnlen(usuario, sizeof usuario) < sizeof usuario);
        exige(strnlen(host, sizeof host) < sizeof host);
        exige(r == -1 || esquema == 1 || esquema == 2 || esquema == 3);
    }
    return 0;
}
