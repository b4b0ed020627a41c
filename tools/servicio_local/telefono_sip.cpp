// A phone in a terminal, for trying the local service (or another SIP
// server) by hand before the main window exists: it signs in with the
// accounts given, runs the stack's 250 ms tick, prints what each tick and
// each call reports, can dial a number once registered, answer what rings,
// hold and resume a call and hang up after a while (or once the far end has
// held it and resumed it), and signs out after the time given. The
// service and its CA come from "servicio.conf" as for the phone.
#include "base/log.h"
#include "base/reloj.h"
#include "base/servicio.h"
#include "sip/extern_cliente_sip.h"
#include "sip/parser_sip.h"
#include "sip/registro_sip.h"
#include "sip/rio.h"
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

// The handler may interrupt the program at any point, so it only sets this flag, of a type that
// can be written that way; the main loop reads it before each tick.
volatile std::sig_atomic_t fin = 0;

void para(int)
{
    fin = 1;
}

int uso()
{
    fprintf(stderr, "uso: telefono_sip [--puerto PUERTO] [--segundos N] [--llama NUMERO] [--contesta] [--cuelga N]\n"
                    "                  [--cuelga-salientes N] [--retiene N] [--cuelga-retomadas N]\n"
                    "                  [--cuelga-refrescadas N]\n"
                    "                  USUARIO:CLAVE [USUARIO:CLAVE [USUARIO:CLAVE]]\n"
                    "  --puerto   puerto del servidor SIP (por omision %d, el del servicio)\n"
                    "  --segundos tiempo en marcha antes de darse de baja (por omision 20)\n"
                    "  --llama    llama una vez a NUMERO con el primer usuario, al registrarse\n"
                    "  --contesta contesta cada llamada que entra\n"
                    "  --cuelga   cuelga cada llamada N segundos despues de establecerse\n"
                    "  --cuelga-salientes  lo mismo, solo las llamadas que hace: las que entran las cuelga el otro\n"
                    "  --retiene  pone en espera cada llamada que cuelga N segundos despues de establecerse y la\n"
                    "             recupera N segundos mas tarde\n"
                    "  --cuelga-retomadas  cuelga cada llamada N segundos despues de que el otro la retome tras\n"
                    "             retenerla\n"
                    "  --cuelga-refrescadas  cuelga cada llamada N segundos despues de un UPDATE del otro\n"
                    "El servidor y su CA se leen de servicio.conf (servidor_sip, certificado_ca).\n",
            PUERTO_SIP);
    return 2;
}

// What the main window would do with the calls, in its simplest form.
class TLlamadas : public ISipEventos {
public:
    bool contestar = false;
    int cuelga = -1;  // seconds after the call is established; -1: never
    bool solo_salientes = false; // a call that comes in is left to its caller to end
    int retiene = 0;  // seconds after the call is established until it is held, and then resumed; 0: never
    int cuelga_retomadas = -1; // seconds after the far end resumed a call it held; -1: never
    int cuelga_refrescadas = -1; // seconds after the far end's UPDATE (a session refresh); -1: never

    void EventoSip(int evento, int rio) override
    {
        // Lines are numbered from 1 to MAX_RIOS, and the number is checked before it indexes the
        // arrays below.
        if (evento != EVENTO_UPDATE || rio < 1 || rio > MAX_RIOS)
            return;
        printf("llamada %d: UPDATE del otro lado\n", rio);
        if (cuelga_refrescadas >= 0) {
            // The call id is copied because Revisa needs it later to hang up; the precision of 127
            // leaves room for the final zero.
            snprintf(callids[rio], sizeof callids[rio], "%.127s", rios[rio].callid);
            // Each further UPDATE moves the time forward, so the count runs from the last one.
            colgar[rio] = reloj_ahora() + cuelga_refrescadas;
        }
    }

    // Prints one line per result in pieces, which the printf at the end closes, and sets or clears
    // the times that Revisa acts on.
    void ResultadoLlamada(int resultado, int rio, const datos_llamada& lla) override
    {
        if (resultado == 0)
            return;
        printf("llamada %d: resultado %d", rio, resultado);
        if (resultado == RES_PROGRAMA_VIENE_LLAMADA) {
            printf(" (entra de %s \"%s\")", lla.datos.ani, lla.datos.quien);
            // Answers only when asked to, and counts the call as established only if contesta
            // returns 1. With solo_salientes no time is set, so the caller ends the call.
            if (contestar && contesta(rio, lla.callid) == 1) {
                printf(", contestada");
                if (!solo_salientes)
                    Establecida(rio, lla.callid);
            }
        } else if (resultado == RES_PROGRAMA_CONTESTADO) {
            printf(", establecida");
            Establecida(rio, rios[rio].callid);
        } else if (resultado == RES_PROGRAMA_REINVITE) {
            // The far end's hold ("a=sendonly", "a=inactive") and its resume.
            const bool retenida = lla.rtp.modo == 2 || lla.rtp.modo == 4;
            printf(", %s", retenida ? "el otro la retiene" : "el otro la retoma");
            if (rio >= 1 && rio <= MAX_RIOS) {
                // Only a resume that follows a hold starts the count; a re-INVITE that arrives
                // with no hold before it changes nothing.
                if (!retenida && retenida_por_otro[rio] && cuelga_retomadas >= 0) {
                    snprintf(callids[rio], sizeof callids[rio], "%.127s", rios[rio].callid);
                    colgar[rio] = reloj_ahora() + cuelga_retomadas;
                }
                // Stored after the test above, which needs the previous state to recognise a
                // resume.
                retenida_por_otro[rio] = retenida;
            }
        } else if (resultado == RES_PROGRAMA_LLAMADA_CORTADA || resultado < 0 ||
                   resultado == RES_PROGRAMA_LLAMADA_CORTADA_MAXTIME) {
            printf(", cortada");
            // Without this, a time left from the ended call would hang up or hold the next call on
            // the same line.
            colgar[rio] = retener[rio] = recuperar[rio] = 0;
            retenida_por_otro[rio] = false;
        }
        printf("\n");
    }

    // Holds, resumes and hangs up each call whose time has come.
    void Revisa()
    {
        const int64_t ahora = reloj_ahora();
        for (int r = 1; r <= MAX_RIOS; r++) {
            if (retener[r] != 0 && ahora >= retener[r]) {
                retener[r] = 0;
                printf("llamada %d: en espera (%d)\n", r, pon_hold(r, callids[r]));
            }
            if (recuperar[r] != 0 && ahora >= recuperar[r]) {
                recuperar[r] = 0;
                printf("llamada %d: recuperada (%d)\n", r, quita_hold(r, callids[r]));
            }
            // Zero means that no time is set, so it must be told apart from a time that has
            // already passed.
            if (colgar[r] == 0 || ahora < colgar[r])
                continue;
            // Hanging up also drops a pending hold or resume. With --cuelga 5 and --retiene 3 the
            // call is held at 3 s and ended at 5 s, so the resume due at 6 s never happens.
            colgar[r] = retener[r] = recuperar[r] = 0;
            retenida_por_otro[r] = false;
            printf("llamada %d: colgamos (%d)\n", r, corta(r, callids[r]));
        }
    }

private:
    void Establecida(int rio, const char* callid)
    {
        // With no hang-up time nothing is scheduled, the hold included, so --retiene only works
        // together with --cuelga or --cuelga-salientes.
        if (cuelga < 0 || rio < 1 || rio > MAX_RIOS)
            return;
        snprintf(callids[rio], sizeof callids[rio], "%s", callid);
        const int64_t ahora = reloj_ahora();
        colgar[rio] = ahora + cuelga;
        if (retiene > 0) {
            // Both times count from now: with --cuelga 10 and --retiene 3 the call is held at 3 s,
            // resumed at 6 s and ended at 10 s.
            retener[rio] = ahora + retiene;
            recuperar[rio] = ahora + 2 * retiene;
        }
    }

    // Times by line number, on the clock of reloj_ahora, with 0 for none. The extra element lets
    // the line number be the index; element 0 is not used.
    int64_t colgar[MAX_RIOS + 1] = {};
    int64_t retener[MAX_RIOS + 1] = {};
    int64_t recuperar[MAX_RIOS + 1] = {};
    bool retenida_por_otro[MAX_RIOS + 1] = {};
    char callids[MAX_RIOS + 1][128] = {};
};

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
    // Port 0 means that none was given, and the default of the stack stays.
    int puerto = 0, segundos = 20;
    std::string numero;
    TLlamadas llamadas;
    std::vector<std::string> usuarios, claves;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        // An option that comes last without its value fails this test and ends up in the usage
        // text, because it has no colon to pass for a user.
        if (a == "--retiene" && i + 1 < argc) {
            llamadas.retiene = atoi(argv[++i]);
        } else if ((a == "--puerto" || a == "--segundos") && i + 1 < argc) {
            (a == "--puerto" ? puerto : segundos) = atoi(argv[++i]);
        } else if (a == "--llama" && i + 1 < argc) {
            numero = argv[++i];
        } else if ((a == "--cuelga" || a == "--cuelga-salientes") && i + 1 < argc) {
            llamadas.cuelga = atoi(argv[++i]);
            // Both options write the same two fields, so when both are given the last one decides.
            llamadas.solo_salientes = a == "--cuelga-salientes";
        } else if (a == "--cuelga-retomadas" && i + 1 < argc) {
            llamadas.cuelga_retomadas = atoi(argv[++i]);
        } else if (a == "--cuelga-refrescadas" && i + 1 < argc) {
            llamadas.cuelga_refrescadas = atoi(argv[++i]);
        } else if (a == "--contesta") {
            llamadas.contestar = true;
        } else if (a.find(':') != std::string::npos && usuarios.size() < 3) {
            // Split at the first colon, so the password may contain others: "ana:a:b" gives the
            // user "ana" and the password "a:b". A fourth user falls through to the usage.
            usuarios.push_back(a.substr(0, a.find(':')));
            claves.push_back(a.substr(a.find(':') + 1));
        } else {
            return uso();
        }
    }
    if (usuarios.empty() || puerto < 0 || puerto > 65535)
        return uso();
    // Ctrl-C or a termination request only ends the loop, so the program still reaches the
    // sign-out.
    signal(SIGINT, para);
    signal(SIGTERM, para);

    if (puerto > 0)
        zPonerPuertoConexion(puerto);
    TEntradaSip e;
    for (size_t i = 0; i < usuarios.size(); i++) {
        // Accounts take positions from 1, the same numbers that the tick reports in registrado and
        // rechazado. The structure is kept because signing in again after a lost connection uses
        // it too.
        e.usuario[i + 1] = usuarios[i].c_str();
        e.password[i + 1] = claves[i].c_str();
    }
    printf("servidor SIP %s, puerto %d\n", servicio().servidor_sip.c_str(), puerto > 0 ? puerto : PUERTO_SIP);
    int r = fs_entrar(e);
    if (r < 0) {
        printf("no se pudo entrar: %d\n", r);
        return 1;
    }
    // The steady clock does not jump when the system time is changed. With 0 seconds the loop
    // never runs and the program goes straight to signing out.
    const auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(segundos);
    std::string estado;
    while (!fin && std::chrono::steady_clock::now() < hasta) {
        // The tick delivers events and results to llamadas, and Revisa comes right after it, so a
        // time of 0 seconds set during a tick is acted on in the same pass.
        const TTickSip t = fs_tick(&llamadas);
        llamadas.Revisa();
        for (int i = 0; i < t.pedidos; i++)
            printf("Registrándose...\n");
        // The position is checked against the accounts given before it indexes them, and the list
        // counts from 0, hence the subtraction.
        if (t.registrado > 0 && static_cast<size_t>(t.registrado) <= usuarios.size())
            printf("usuario %d (%s) registrado: bd=%d cd=%d marca=%d%s\n", t.registrado, usuarios[t.registrado - 1].c_str(),
                   fs_dame_bd(t.registrado), fs_dame_cuenta(t.registrado), fs_dame_cual(t.registrado),
                   t.manda_printf ? ", el servidor pide el log de soporte" : "");
        if (t.registrado == 1 && !numero.empty()) {
            char callid[128];
            printf("llamamos a %s: %d\n", numero.c_str(), llama(1, numero.c_str(), 0, callid, sizeof callid));
            // Cleared whatever llama returned, so a later registration of the first user does not
            // dial again.
            numero.clear();
        }
        // A positive reintento is the wait in seconds before another attempt; otherwise the
        // account is reported as given up.
        if (t.rechazado && t.reintento > 0)
            printf("usuario %d rechazado (%d): se reintenta en %d s\n", t.rechazado, t.evento, t.reintento);
        else if (t.rechazado)
            printf("usuario %d rechazado (%d): no se registra mas\n", t.rechazado, t.evento);
        if (t.vivos)
            printf("SIGOVIVO\n");
        // What the main window's status bar would show.
        char ultimo[256];
        copia_ultimo_mensaje_log(ultimo, sizeof ultimo);
        // Printed only when it changes; otherwise the same message would appear about four times a
        // second.
        if (ultimo[0] && estado != ultimo) {
            estado = ultimo;
            printf("estado: %s\n", ultimo);
        }
        if (t.accion != TAccionSip::nada)
            printf("transporte %d: %s\n", t.recibido, texto_accion(t.accion));
        if (t.accion == TAccionSip::termina)
            return 1;
        // Signs in again at once with the same accounts; if that fails the program ends with 1. A
        // plain retry needs nothing here, because the next pass of the loop is the next tick.
        if (t.accion == TAccionSip::reentra && fs_entrar(e) < 0)
            return 1;
        // Output sent to a file or a pipe is held in a buffer; flushing on each pass lets another
        // program follow it live.
        fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    printf("salimos: %d\n", fs_salir());
    return 0;
}
