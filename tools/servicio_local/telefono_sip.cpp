// A phone in a terminal, for trying the local service by hand before the
// main window exists: it signs in with the accounts given, runs the stack's
// 250 ms tick, prints what each tick reports and signs out after the time
// given. The service and its CA come from "servicio.conf" as for the phone.
#include "base/log.h"
#include "base/servicio.h"
#include "sip/parser_sip.h"
#include "sip/registro_sip.h"
#include "sip/tick_sip.h"
#include "sip/transporte_tls.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

volatile std::sig_atomic_t fin = 0;

void para(int)
{
    fin = 1;
}

int uso()
{
    fprintf(stderr, "uso: telefono_sip [--puerto PUERTO] [--segundos N] USUARIO:CLAVE [USUARIO:CLAVE [USUARIO:CLAVE]]\n"
                    "  --puerto   puerto del servidor SIP (por omision %d, el del servicio)\n"
                    "  --segundos tiempo en marcha antes de darse de baja (por omision 20)\n"
                    "El servidor y su CA se leen de servicio.conf (servidor_sip, certificado_ca).\n",
            PUERTO_SIP);
    return 2;
}

const char* texto_accion(TAccionSip a)
{
    switch (a) {
    case TAccionSip::reintenta:
        return "se reintenta en el siguiente tick";
    case TAccionSip::reentra:
        return "conexion perdida: se entra de nuevo";
    case TAccionSip::termina:
        return "error de TLS o de certificado: se acaba";
    default:
        return "";
    }
}

} // namespace

int main(int argc, char** argv)
{
    int puerto = 0, segundos = 20;
    std::vector<std::string> usuarios, claves;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if ((a == "--puerto" || a == "--segundos") && i + 1 < argc) {
            (a == "--puerto" ? puerto : segundos) = atoi(argv[++i]);
        } else if (a.find(':') != std::string::npos && usuarios.size() < 3) {
            usuarios.push_back(a.substr(0, a.find(':')));
            claves.push_back(a.substr(a.find(':') + 1));
        } else {
            return uso();
        }
    }
    if (usuarios.empty() || puerto < 0 || puerto > 65535)
        return uso();
    signal(SIGINT, para);
    signal(SIGTERM, para);

    if (puerto > 0)
        zPonerPuertoConexion(puerto);
    TEntradaSip e;
    for (size_t i = 0; i < usuarios.size(); i++) {
        e.usuario[i + 1] = usuarios[i].c_str();
        e.password[i + 1] = claves[i].c_str();
    }
    printf("servidor SIP %s, puerto %d\n", servicio().servidor_sip.c_str(), puerto > 0 ? puerto : PUERTO_SIP);
    int r = fs_entrar(e);
    if (r < 0) {
        printf("no se pudo entrar: %d\n", r);
        return 1;
    }
    const auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(segundos);
    std::string estado;
    while (!fin && std::chrono::steady_clock::now() < hasta) {
        const TTickSip t = fs_tick(nullptr);
        for (int i = 0; i < t.pedidos; i++)
            printf("Registrándose...\n");
        if (t.registrado > 0 && static_cast<size_t>(t.registrado) <= usuarios.size())
            printf("usuario %d (%s) registrado: bd=%d cd=%d marca=%d%s\n", t.registrado, usuarios[t.registrado - 1].c_str(),
                   fs_dame_bd(t.registrado), fs_dame_cuenta(t.registrado), fs_dame_cual(t.registrado),
                   t.manda_printf ? ", el servidor pide el log de soporte" : "");
        if (t.rechazado)
            printf("usuario %d rechazado (%d): no se registra mas\n", t.rechazado, t.evento);
        if (t.vivos)
            printf("SIGOVIVO\n");
        // What the main window's status bar would show.
        char ultimo[256];
        copia_ultimo_mensaje_log(ultimo, sizeof ultimo);
        if (ultimo[0] && estado != ultimo) {
            estado = ultimo;
            printf("estado: %s\n", ultimo);
        }
        if (t.accion != TAccionSip::nada)
            printf("transporte %d: %s\n", t.recibido, texto_accion(t.accion));
        if (t.accion == TAccionSip::termina)
            return 1;
        if (t.accion == TAccionSip::reentra && fs_entrar(e) < 0)
            return 1;
        fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    printf("salimos: %d\n", fs_salir());
    return 0;
}
