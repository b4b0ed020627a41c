// The stack's share of the owner's 250 ms tick, of its sign-in and of its
// sign-out: one received message handled, the registration schedule kept,
// the keep-alive sent, and what the owner must show or do reported back.
#pragma once
#include <cstdint>

struct datos_llamada;

// What the tick hands on: every event of a call with its slot, and what the
// call-slot machine made of it.
class ISipEventos {
public:
    virtual ~ISipEventos() = default;
    // A positive dispatcher result other than 32 and 33 (a request or a
    // response of a call, a server order) and its call slot (0: none yet),
    // before the call-slot machine runs.
    virtual void EventoSip(int /*evento*/, int /*rio*/) {}
    // Each result of the call-slot machine (RES_PROGRAMA_*, a negative
    // status, or 0) for a received message or a slot timer, with the slot
    // (a new incoming call's own) and the call record, which lives from one
    // tick to the next as the machine fills it.
    virtual void ResultadoLlamada(int resultado, int rio, const datos_llamada& lla) = 0;
};

// What the owner does after a tick that saw a connection result.
enum class TAccionSip {
    nada,       // nothing to show
    reintenta,  // -14, -15, -16, -18: show the trouble, the next tick tries again
    reentra,    // -19: the connection was lost: sign in again (fs_entrar)
    termina,    // -17, -20, -21: TLS set-up or certificate fault: the program ends
};

struct TTickSip {
    int recibido = 0;  // zRecibir's result: a length, 0, or an ERROR_Z_* code
    int evento = 0;    // the dispatcher's result for a received message, else 0
    int rio = 0;       // its call slot; for a new incoming call the slot opened
    int resultado = 0; // the call-slot machine's result for it
    int vencidos = 0;  // slot timers run
    int registrado = 0;     // user 1 to 3 whose REGISTER was accepted, else 0
    bool manda_printf = false; // ... and the server asks for the support log
    int rechazado = 0;      // user whose REGISTER was refused with 4xx/5xx (-401: its password): unregistered
    int reintento = 0;      // ... tried again in this many seconds (a registered user's refresh); 0: not
                            // until the next sign-in
    char texto_rechazo[256] = {}; // ... and the stack's own text of it ("! REGISTER: 403 ..."), for the status bar
    char orden_rechazada[128] = {}; // the service's "<status> <reason>" for a refused order, else empty
    int pedidos = 0;        // REGISTERs the schedule sent
    bool pedido[4] = {};    // ... by user 1 to 3: a user not yet registered is shown "Registrándose...",
                            // a renewal is not
    int vivos = 0;          // keep-alives sent
    TAccionSip accion = TAccionSip::nada;
};

// One tick, never waiting for the server: takes the next step of making the
// connection when there is none (nothing else runs until it is up), or
// receives and dispatches at most one message, runs the call-slot
// machine on a call event and then on every slot whose timer ran out,
// telling eventos (may be null) of each, then, when the connection is up,
// sends each due REGISTER and, after more than 30 s without a send while a
// registration is valid, one "SIGOVIVO".
TTickSip fs_tick(ISipEventos* eventos);

// The accounts and settings of a sign-in. Rows 1 to 3; a null text is empty.
struct TEntradaSip {
    const char* usuario[4] = {};
    const char* password[4] = {};
    const char* servidor = nullptr; // the server chosen in the settings; null or empty: the configured one
    int primer_puerto = 0;          // first local RTP port; outside 1024 to 65525: a random range
};

// The stack's part of a sign-in: when a REGISTER had been accepted since the
// program started, unregisters, resets and closes first; then starts the
// transport with the configured CA, sets the server and starts the stack
// with the local address, MAC, accounts, ports, "eth" and the OS text, so
// that the next tick registers every account. zInicial's negative result,
// else fs_inicializa's (1, or -1).
int fs_entrar(const TEntradaSip& entrada);

// The stack's part of the menu exit: when a user is registered, unregisters
// every user, waits up to 2 s for the server to answer each, and closes the
// connection. fs_desregistra's result, or 0 when
// no user was registered.
int fs_salir();

// A REGISTER was accepted since the program started (or since the last reset).
bool fs_hubo_registro();
// Forgets it; part of the stack's reset.
void fs_limpia_tick();
