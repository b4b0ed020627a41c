// The call-slot machine: every transition fed with a real message through
// the dispatcher (or with the slot timer), what it sends caught by the send
// sink, on a fixed clock.
#include "sip/extern_cliente_sip.h"

#include "sip/parser_sip.h"
#include "sip/procesa_sip.h"
#include "sip/registro_sip.h"
#include "sip/rio.h"
#include "tests/sip/log_prueba.h"
#include "tests/sip/prueba_sip.h"
#include "tests/sip/registro_prueba.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int64_t T = AHORA_PRUEBA;
constexpr int64_t kAbierto = T - 10;       // when the slot was opened
constexpr int64_t kAvisoPrevio = T + 1234; // a timer no transition sets
constexpr int64_t kMaximo = T + 100;       // the longest call time, not reached
constexpr char kCallid[] = "c1@10.0.0.9";
constexpr char kGuardado[] = "GUARDADO sips:600111111@pralix.example SIP/2.0";
constexpr char kSdp[] = "sdp";

const char* const kSdpOferta[] = {"v=0",       "o=- 1 1 IN IP4 10.0.0.7", "s=Interno", "c=IN IP4 10.0.0.7",
                                  "t=0 0",     "m=audio 30000 RTP/AVP 8 0 101", "a=rtpmap:8 PCMA/8000",
                                  "a=sendrecv"};

// The slot before the event.
enum TPrevio : unsigned {
    nada_previo = 0,
    maximo_vencido = 1,   // t_max lies a second back
    medios_previos = 2,   // peer media known from an earlier 183
    sin_guardado = 4,     // refused before any answer: nothing stored
};

struct TCaso {
    const char* que;
    int pos;
    int abierto;
    // The event: a request name, a status with the CSeq method it answers
    // ("200 INVITE"), or "tiempo" for the slot timer.
    const char* evento;
    bool sdp;
    bool rseq;
    unsigned previo;
    int reintentos;
    // Expected: the first line of each message sent, in order.
    std::vector<std::string> enviados;
    int pos_final;  // 0: freed
    int abierto_final;
    int resultado;
    int64_t aviso;
};

class MaquinaRio : public TPruebaSip {
protected:
    datos_llamada lla{};

    static bool Recibida(int abierto) { return abierto == 2 || abierto == 12; }

    // Slot 1 holding a call in the given position, its Call-ID mapped.
    static void PonRio(int pos, int abierto, unsigned previo, int reintentos)
    {
        rio& s = rios[1];
        s = rio{};
        s.abierto = abierto;
        s.pos = pos;
        s.nuser = 1;
        s.t_abierto = kAbierto;
        s.t_aviso = kAvisoPrevio;
        s.t_max = pos == POS_ENTRANTE_CONTESTADA || pos == POS_SALIENTE_CONTESTADA ? kMaximo : 0;
        if (previo & maximo_vencido)
            s.t_max = T - 1;
        s.reintentos = static_cast<uint8_t>(reintentos);
        snprintf(s.callid, sizeof s.callid, "%s", kCallid);
        if (Recibida(abierto)) {
            snprintf(s.peticion, sizeof s.peticion, "INVITE sips:600111111@pralix.example SIP/2.0");
            snprintf(s.from, sizeof s.from, "\"Ana\" <sips:600111222@pralix.example>;tag=f1");
            snprintf(s.to, sizeof s.to, "<sips:600111111@pralix.example>;tag=nuestro1");
            snprintf(s.contacto, sizeof s.contacto, "<sips:600111111@pralix.example>");
            snprintf(s.via[0], sizeof s.via[0], "SIP/2.0/TLS 10.0.0.9:5061;branch=z9hG4bKsrv1");
            s.cseq = s.cseq_invite = 101;
        } else {
            snprintf(s.peticion, sizeof s.peticion, "INVITE sips:600999888@pralix.example SIP/2.0");
            snprintf(s.from, sizeof s.from, "<sips:600111111@pralix.example>;tag=nuestro1");
            snprintf(s.to, sizeof s.to, "<sips:600999888@pralix.example>");
            snprintf(s.contacto, sizeof s.contacto, "<sips:600111111@127.0.0.1>");
            snprintf(s.via[0], sizeof s.via[0], "SIP/2.0/TCP 127.0.0.1:26080;branch=z9hG4bKrama1");
            s.cseq = s.cseq_invite = 7;
        }
        s.n_via = 1;
        if (!(previo & sin_guardado))
            snprintf(s.ultima_peticion, sizeof s.ultima_peticion, "%s\r\n\r\n", kGuardado);
        if (previo & medios_previos) {
            s.otro_rtp_ip = inet_addr("10.0.0.5");
            s.otro_rtp_puerto = 20000;
            s.codec = 8;
        }
        fs_mapea_callid(kCallid, 1);
    }

    // A request of the peer in the slot's dialog.
    static std::string Peticion(const std::string& metodo, bool recibida, bool sdp)
    {
        std::vector<std::string> lineas = {
            metodo + " sips:600111111@pralix.example SIP/2.0",
            "Via: SIP/2.0/TLS 10.0.0.9:5061;branch=z9hG4bKsrv2",
            recibida ? "From: \"Ana\" <sips:600111222@pralix.example>;tag=f1"
                     : "From: <sips:600999888@pralix.example>;tag=t9",
            recibida ? "To: <sips:600111111@pralix.example>;tag=nuestro1"
                     : "To: <sips:600111111@pralix.example>;tag=nuestro1",
            std::string("Call-ID: ") + kCallid,
            "CSeq: " + std::string(metodo == "ACK" || metodo == "CANCEL" ? "101 " : "102 ") + metodo,
        };
        if (metodo == "PRACK")
            lineas.push_back("RAck: 1 101 INVITE");
        return Mensaje(lineas, sdp);
    }

    // A response to this phone's request: status and the CSeq method.
    static std::string Respuesta(const std::string& evento, bool sdp, bool rseq)
    {
        const std::string codigo = evento.substr(0, evento.find(' '));
        const std::string metodo = evento.substr(evento.find(' ') + 1);
        std::vector<std::string> lineas = {
            "SIP/2.0 " + codigo + " Algo",
            "Via: SIP/2.0/TCP 127.0.0.1:26080;branch=z9hG4bKrama1",
            "From: <sips:600111111@pralix.example>;tag=nuestro1",
            std::string("To: <sips:600999888@pralix.example>") + (codigo == "100" ? "" : ";tag=t9"),
            std::string("Call-ID: ") + kCallid,
            "CSeq: " + std::string(metodo == "PRACK" ? "8 " : "7 ") + metodo,
        };
        if (rseq) {
            lineas.push_back("RSeq: 55");
            lineas.push_back("Require: 100rel");
        }
        return Mensaje(lineas, sdp);
    }

    static std::string Mensaje(std::vector<std::string> lineas, bool sdp)
    {
        std::string cuerpo;
        if (sdp) {
            for (const char* l : kSdpOferta)
                cuerpo += std::string(l) + "\r\n";
            lineas.push_back("Content-Type: application/sdp");
        }
        lineas.push_back("Content-Length: " + std::to_string(cuerpo.size()));
        std::string m;
        for (const auto& l : lineas)
            m += l + "\r\n";
        return m + "\r\n" + cuerpo;
    }

    // Feeds the event to slot 1 as the tick does: a message goes through
    // the dispatcher first.
    int Aplica(const TCaso& c)
    {
        const std::string ev = c.evento;
        if (ev == "tiempo")
            return procesa_evento_rio(EVENTO_TIEMPO, 1, lla);
        const std::string m = isdigit(static_cast<unsigned char>(ev[0])) ? Respuesta(ev, c.sdp, c.rseq)
                                                                         : Peticion(ev, Recibida(c.abierto), c.sdp);
        int r = -1;
        const int evento = Procesa(m, &r);
        EXPECT_GT(evento, 0) << m;
        EXPECT_EQ(r, 1);
        return procesa_evento_rio(evento, r, lla);
    }

    std::vector<std::string> PrimerasLineas() const
    {
        std::vector<std::string> r;
        for (size_t i = 0; i < enviados.size(); i++)
            r.push_back(PrimeraEnviada(i));
        return r;
    }
};

const TCaso kCasos[] = {
    // Ringing incoming call.
    {"ring time-out", POS_ENTRANTE, 2, "tiempo", false, false, 0, 0,
     {"SIP/2.0 480 Temporarily Unavailable"}, POS_CERRANDO, 12, -12, T + 5},
    {"PRACK stops the ring time-out", POS_ENTRANTE, 2, "PRACK", false, false, 0, 0, {"SIP/2.0 200 OK"}, POS_ENTRANTE, 2,
     0, 0},
    {"ACK while ringing", POS_ENTRANTE, 2, "ACK", false, false, 0, 0, {}, POS_ENTRANTE, 2, 0, kAvisoPrevio},
    {"caller cancels", POS_ENTRANTE, 2, "CANCEL", false, false, 0, 0,
     {"SIP/2.0 200 OK", "SIP/2.0 487 Request Terminated"}, POS_CERRANDO, 2, 20, T + 5},
    {"caller hangs up while ringing", POS_ENTRANTE, 2, "BYE", false, false, 0, 0,
     {"SIP/2.0 200 OK", "SIP/2.0 487 Request Terminated"}, POS_CERRANDO, 2, 20, T + 5},
    {"INFO while ringing keeps the call", POS_ENTRANTE, 2, "INFO", false, false, 0, 0, {"SIP/2.0 200 OK"},
     POS_ENTRANTE, 2, 0, kAvisoPrevio},
    {"UPDATE refresh while ringing", POS_ENTRANTE, 2, "UPDATE", false, false, 0, 0, {"SIP/2.0 200 OK"}, POS_ENTRANTE,
     2, 0, kAvisoPrevio},
    {"UPDATE offer before this phone answered the INVITE's", POS_ENTRANTE, 2, "UPDATE", true, false, 0, 0,
     {"SIP/2.0 500 Server Internal Error"}, POS_ENTRANTE, 2, 0, kAvisoPrevio},

    // Answered incoming call.
    {"ACK of our 200", POS_ENTRANTE_CONTESTADA, 2, "ACK", false, false, 0, 0, {}, POS_ENTRANTE_CONTESTADA, 2, 0,
     kMaximo},
    {"PRACK after the answer", POS_ENTRANTE_CONTESTADA, 2, "PRACK", false, false, 0, 0, {"SIP/2.0 200 OK"},
     POS_ENTRANTE_CONTESTADA, 2, 0, kAvisoPrevio},
    {"first resend of the unacknowledged 200", POS_ENTRANTE_CONTESTADA, 2, "tiempo", false, false, 0, 0, {kGuardado},
     POS_ENTRANTE_CONTESTADA, 2, 0, T + 5},
    {"sixth resend", POS_ENTRANTE_CONTESTADA, 2, "tiempo", false, false, 0, 5, {kGuardado}, POS_ENTRANTE_CONTESTADA, 2,
     0, T + 5},
    {"seventh run gives up", POS_ENTRANTE_CONTESTADA, 2, "tiempo", false, false, 0, 6, {}, 0, 0, 22, 0},
    {"200 to our re-INVITE", POS_ENTRANTE_CONTESTADA, 2, "200 INVITE", false, false, 0, 0,
     {"ACK sips:600111111@pralix.example SIP/2.0"}, POS_ENTRANTE_CONTESTADA, 2, 0, kAvisoPrevio},
    {"failure to our re-INVITE", POS_ENTRANTE_CONTESTADA, 2, "491 INVITE", false, false, 0, 0,
     {"ACK sips:600111111@pralix.example SIP/2.0"}, POS_ENTRANTE_CONTESTADA, 2, 0, kAvisoPrevio},
    {"peer hangs up", POS_ENTRANTE_CONTESTADA, 2, "BYE", false, false, 0, 0, {"SIP/2.0 200 OK"}, 0, 0, 20, 0},
    {"peer cancels late", POS_ENTRANTE_CONTESTADA, 2, "CANCEL", false, false, 0, 0, {"SIP/2.0 200 OK"}, 0, 0, 20, 0},
    {"peer re-INVITE keeps the call", POS_ENTRANTE_CONTESTADA, 2, "INVITE", true, false, 0, 0, {"SIP/2.0 200 OK"},
     POS_ENTRANTE_CONTESTADA, 2, RES_PROGRAMA_REINVITE, kAvisoPrevio},
    {"peer re-INVITE without an offer", POS_ENTRANTE_CONTESTADA, 2, "INVITE", false, false, 0, 0, {"SIP/2.0 200 OK"},
     POS_ENTRANTE_CONTESTADA, 2, 0, kAvisoPrevio},
    {"100 to our re-INVITE takes no ACK", POS_ENTRANTE_CONTESTADA, 2, "100 INVITE", false, false, 0, 0, {},
     POS_ENTRANTE_CONTESTADA, 2, 0, kAvisoPrevio},
    {"UPDATE session refresh", POS_ENTRANTE_CONTESTADA, 2, "UPDATE", false, false, 0, 0, {"SIP/2.0 200 OK"},
     POS_ENTRANTE_CONTESTADA, 2, 0, kAvisoPrevio},
    {"UPDATE with an offer", POS_ENTRANTE_CONTESTADA, 2, "UPDATE", true, false, 0, 0, {"SIP/2.0 200 OK"},
     POS_ENTRANTE_CONTESTADA, 2, RES_PROGRAMA_REINVITE, kAvisoPrevio},
    {"INFO in a call", POS_ENTRANTE_CONTESTADA, 2, "INFO", false, false, 0, 0, {"SIP/2.0 200 OK"},
     POS_ENTRANTE_CONTESTADA, 2, 0, kAvisoPrevio},
    {"INFO with a body the phone cannot use", POS_ENTRANTE_CONTESTADA, 2, "INFO", true, false, 0, 0,
     {"SIP/2.0 415 Unsupported Media Type"}, POS_ENTRANTE_CONTESTADA, 2, 0, kAvisoPrevio},
    {"MESSAGE in a call", POS_ENTRANTE_CONTESTADA, 2, "MESSAGE", false, false, 0, 0, {"SIP/2.0 200 OK"},
     POS_ENTRANTE_CONTESTADA, 2, 0, kAvisoPrevio},
    {"longest time past, any event", POS_ENTRANTE_CONTESTADA, 2, "ACK", false, false, maximo_vencido, 0,
     {"BYE sips:600111111@pralix.example SIP/2.0"}, POS_CERRANDO, 12, 21, T + 5},
    {"longest time past, its timer", POS_ENTRANTE_CONTESTADA, 2, "tiempo", false, false, maximo_vencido, 3,
     {"BYE sips:600111111@pralix.example SIP/2.0"}, POS_CERRANDO, 12, 21, T + 5},

    // Placed call, not answered.
    {"100 Trying", POS_SALIENTE, 1, "100 INVITE", false, false, 0, 3, {}, POS_SALIENTE, 1, 100, kAbierto + 60},
    {"180 reliable", POS_SALIENTE, 1, "180 INVITE", false, true, 0, 0, {"PRACK sips:600999888@pralix.example SIP/2.0"},
     POS_SALIENTE, 1, 180, kAbierto + 60},
    {"180 with SDP is early media", POS_SALIENTE, 1, "180 INVITE", true, true, 0, 0,
     {"PRACK sips:600999888@pralix.example SIP/2.0"}, POS_SALIENTE, 1, 183, kAbierto + 60},
    {"183 without SDP rings only, unreliable", POS_SALIENTE, 1, "183 INVITE", false, false, 0, 0, {}, POS_SALIENTE, 1,
     180, kAbierto + 60},
    {"183 with SDP", POS_SALIENTE, 1, "183 INVITE", true, true, 0, 0, {"PRACK sips:600999888@pralix.example SIP/2.0"},
     POS_SALIENTE, 1, 183, kAbierto + 60},
    {"181 reliable: its PRACK, no ACK", POS_SALIENTE, 1, "181 INVITE", false, true, 0, 0,
     {"PRACK sips:600999888@pralix.example SIP/2.0"}, POS_SALIENTE, 1, 0, kAvisoPrevio},
    {"182 unreliable: nothing", POS_SALIENTE, 1, "182 INVITE", false, false, 0, 0, {}, POS_SALIENTE, 1, 0,
     kAvisoPrevio},
    {"200 to our PRACK", POS_SALIENTE, 1, "200 PRACK", false, false, 0, 0, {}, POS_SALIENTE, 1, 0, kAvisoPrevio},
    {"200 with SDP", POS_SALIENTE, 1, "200 INVITE", true, false, 0, 0, {"ACK sips:600999888@pralix.example SIP/2.0"},
     POS_SALIENTE_CONTESTADA, 1, 200, T + 7200},
    {"200 without SDP keeps the early media", POS_SALIENTE, 1, "200 INVITE", false, false, medios_previos, 0,
     {"ACK sips:600999888@pralix.example SIP/2.0"}, POS_SALIENTE_CONTESTADA, 1, 200, T + 7200},
    {"200 without any media is hung up", POS_SALIENTE, 1, "200 INVITE", false, false, 0, 0,
     {"ACK sips:600999888@pralix.example SIP/2.0", "BYE sips:600999888@pralix.example SIP/2.0"}, POS_CERRANDO, 11,
     -200, T + 5},
    {"busy", POS_SALIENTE, 1, "486 INVITE", false, false, 0, 0, {"ACK sips:600999888@pralix.example SIP/2.0"}, 0, 0,
     -486, 0},
    {"not found", POS_SALIENTE, 1, "404 INVITE", false, false, 0, 0, {"ACK sips:600999888@pralix.example SIP/2.0"}, 0,
     0, -404, 0},
    {"no answer in time", POS_SALIENTE, 1, "tiempo", false, false, 0, 0,
     {"CANCEL sips:600999888@pralix.example SIP/2.0"}, POS_CERRANDO, 11, 30, T + 5},
    {"peer BYE before an answer", POS_SALIENTE, 1, "BYE", false, false, 0, 0, {}, POS_SALIENTE, 1, 0, kAvisoPrevio},
    {"MESSAGE before an answer", POS_SALIENTE, 1, "MESSAGE", false, false, 0, 0, {"SIP/2.0 200 OK"}, POS_SALIENTE, 1,
     0, kAvisoPrevio},
    {"UPDATE offer while ours is unanswered", POS_SALIENTE, 1, "UPDATE", true, false, 0, 0,
     {"SIP/2.0 491 Request Pending"}, POS_SALIENTE, 1, 0, kAvisoPrevio},

    // Placed call, answered.
    {"peer hangs up a placed call", POS_SALIENTE_CONTESTADA, 1, "BYE", false, false, 0, 0, {"SIP/2.0 200 OK"}, 0, 0,
     20, 0},
    {"CANCEL after the answer", POS_SALIENTE_CONTESTADA, 1, "CANCEL", false, false, 0, 0, {"SIP/2.0 200 OK"}, 0, 0, 20,
     0},
    {"ACK in a placed call", POS_SALIENTE_CONTESTADA, 1, "ACK", false, false, 0, 0, {}, POS_SALIENTE_CONTESTADA, 1, 0,
     kAvisoPrevio},
    {"PRACK in a placed call", POS_SALIENTE_CONTESTADA, 1, "PRACK", false, false, 0, 0, {"SIP/2.0 200 OK"},
     POS_SALIENTE_CONTESTADA, 1, 0, kAvisoPrevio},
    {"200 again, or to our hold", POS_SALIENTE_CONTESTADA, 1, "200 INVITE", true, false, 0, 0,
     {"ACK sips:600999888@pralix.example SIP/2.0"}, POS_SALIENTE_CONTESTADA, 1, 0, kAvisoPrevio},
    {"late 200 to a PRACK", POS_SALIENTE_CONTESTADA, 1, "200 PRACK", false, false, 0, 0, {}, POS_SALIENTE_CONTESTADA,
     1, 0, kAvisoPrevio},
    {"hold refused", POS_SALIENTE_CONTESTADA, 1, "491 INVITE", false, false, 0, 0,
     {"ACK sips:600999888@pralix.example SIP/2.0"}, POS_SALIENTE_CONTESTADA, 1, 0, kAvisoPrevio},
    {"longest time of a placed call", POS_SALIENTE_CONTESTADA, 1, "tiempo", false, false, 0, 0,
     {"BYE sips:600999888@pralix.example SIP/2.0"}, POS_CERRANDO, 11, 21, T + 5},
    {"peer re-INVITE in a placed call is answered", POS_SALIENTE_CONTESTADA, 1, "INVITE", true, false, 0, 0,
     {"SIP/2.0 200 OK"}, POS_SALIENTE_CONTESTADA, 1, RES_PROGRAMA_REINVITE, kAvisoPrevio},
    {"peer re-INVITE in a placed call without an offer", POS_SALIENTE_CONTESTADA, 1, "INVITE", false, false, 0, 0,
     {"SIP/2.0 200 OK"}, POS_SALIENTE_CONTESTADA, 1, 0, kAvisoPrevio},
    {"100 to our re-INVITE of a placed call", POS_SALIENTE_CONTESTADA, 1, "100 INVITE", false, false, 0, 0, {},
     POS_SALIENTE_CONTESTADA, 1, 0, kAvisoPrevio},
    {"UPDATE refresh of a placed call", POS_SALIENTE_CONTESTADA, 1, "UPDATE", false, false, 0, 0, {"SIP/2.0 200 OK"},
     POS_SALIENTE_CONTESTADA, 1, 0, kAvisoPrevio},
    {"UPDATE offer in a placed call", POS_SALIENTE_CONTESTADA, 1, "UPDATE", true, false, 0, 0, {"SIP/2.0 200 OK"},
     POS_SALIENTE_CONTESTADA, 1, RES_PROGRAMA_REINVITE, kAvisoPrevio},
    {"INFO in a placed call", POS_SALIENTE_CONTESTADA, 1, "INFO", false, false, 0, 0, {"SIP/2.0 200 OK"},
     POS_SALIENTE_CONTESTADA, 1, 0, kAvisoPrevio},

    // Ending.
    {"ACK closes", POS_CERRANDO, 12, "ACK", false, false, 0, 0, {}, 0, 0, 0, 0},
    {"an ACK of another INVITE leaves the ending call", POS_CERRANDO, 11, "ACK", false, false, 0, 0, {}, POS_CERRANDO,
     11, 0, kAvisoPrevio},
    {"487 to our CANCEL", POS_CERRANDO, 11, "487 INVITE", false, false, 0, 0,
     {"ACK sips:600999888@pralix.example SIP/2.0"}, 0, 0, 0, 0},
    {"200 to our CANCEL", POS_CERRANDO, 11, "200 CANCEL", false, false, 0, 0, {}, 0, 0, 0, 0},
    {"200 to our BYE", POS_CERRANDO, 11, "200 BYE", false, false, 0, 0, {}, 0, 0, 0, 0},
    {"a 200 crossing our CANCEL is hung up", POS_CERRANDO, 11, "200 INVITE", true, false, 0, 3,
     {"ACK sips:600999888@pralix.example SIP/2.0", "BYE sips:600999888@pralix.example SIP/2.0"}, POS_CERRANDO, 11, 0,
     T + 5},
    {"late 200 to our PRACK waits on", POS_CERRANDO, 11, "200 PRACK", false, false, 0, 0, {}, POS_CERRANDO, 11, 0,
     kAvisoPrevio},
    {"a failure of the INVITE is acknowledged and closes", POS_CERRANDO, 11, "480 INVITE", false, false, 0, 0,
     {"ACK sips:600999888@pralix.example SIP/2.0"}, 0, 0, 0, 0},
    {"BYE while a refused call ends", POS_CERRANDO, 12, "BYE", false, false, 0, 2,
     {"SIP/2.0 200 OK", "SIP/2.0 487 Request Terminated"}, POS_CERRANDO, 12, 0, T + 5},
    {"CANCEL while a refused call ends", POS_CERRANDO, 12, "CANCEL", false, false, 0, 0,
     {"SIP/2.0 200 OK", "SIP/2.0 487 Request Terminated"}, POS_CERRANDO, 12, 0, T + 5},
    {"BYE while a placed call ends", POS_CERRANDO, 11, "BYE", false, false, 0, 0, {"SIP/2.0 200 OK"}, 0, 0, 0, 0},
    {"first resend while ending", POS_CERRANDO, 11, "tiempo", false, false, 0, 0, {kGuardado}, POS_CERRANDO, 11, 0,
     T + 5},
    {"fourth resend", POS_CERRANDO, 11, "tiempo", false, false, 0, 3, {kGuardado}, POS_CERRANDO, 11, 0, T + 5},
    {"fifth run frees", POS_CERRANDO, 11, "tiempo", false, false, 0, 4, {}, 0, 0, 0, 0},
    {"a slot refused with 488 resends nothing", POS_CERRANDO, 12, "tiempo", false, false, sin_guardado, 0, {},
     POS_CERRANDO, 12, 0, T + 5},
    {"PRACK while ending", POS_CERRANDO, 12, "PRACK", false, false, 0, 0, {}, POS_CERRANDO, 12, 0, kAvisoPrevio},
};

TEST_F(MaquinaRio, Transiciones)
{
    for (const auto& c : kCasos) {
        SCOPED_TRACE(c.que);
        fs_limpia_rios();
        fs_limpia_mapa_callid();
        PonRio(c.pos, c.abierto, c.previo, c.reintentos);
        enviados.clear();
        EXPECT_EQ(Aplica(c), c.resultado);
        EXPECT_EQ(PrimerasLineas(), c.enviados);
        const rio& s = rios[1];
        EXPECT_EQ(s.pos, c.pos_final);
        EXPECT_EQ(s.abierto, c.abierto_final);
        EXPECT_EQ(s.t_aviso, c.aviso);
        if (c.pos_final == 0) {
            int r;
            EXPECT_EQ(fs_ver_rios(kCallid, &r), 0) << "a freed slot keeps no map entry";
        }
    }
}

// Slot 0: a new incoming INVITE, and the server's orders.
class MaquinaSinRio : public MaquinaRio {
protected:
    static std::string Invite(const std::string& from, bool sdp, const std::string& callid = "nueva@10.0.0.9",
                              std::vector<std::string> extra = {})
    {
        std::vector<std::string> lineas = {"INVITE sips:600111111@pralix.example SIP/2.0",
                                           "Via: SIP/2.0/TLS 10.0.0.9:5061;branch=z9hG4bKsrv1",
                                           "From: " + from,
                                           "To: <sips:600111111@pralix.example>",
                                           "Call-ID: " + callid,
                                           "CSeq: 101 INVITE",
                                           "Contact: <sips:servicio@10.0.0.9:5061>"};
        lineas.insert(lineas.end(), extra.begin(), extra.end());
        return Mensaje(lineas, sdp);
    }

    int Entra(const std::string& m, int* rio_nuevo = nullptr)
    {
        int r = -1;
        const int evento = Procesa(m, &r);
        EXPECT_EQ(evento, EVENTO_INVITE);
        EXPECT_EQ(r, 0);
        const int res = procesa_evento_rio(evento, r, lla);
        if (rio_nuevo)
            *rio_nuevo = lla.rio;
        return res;
    }
};

TEST_F(MaquinaSinRio, NuevaLlamada)
{
    int r = 0;
    EXPECT_EQ(Entra(Invite("\"Ana Ruiz\" <sips:600111222@pralix.example>;tag=f1", true, "nueva@10.0.0.9",
                           {"User-to-User: ref:51234", "User-to-User: dnis:911222333", "User-to-User: ext:201"}),
                    &r),
              RES_PROGRAMA_VIENE_LLAMADA);
    ASSERT_EQ(r, 1);
    EXPECT_EQ(PrimerasLineas(), (std::vector<std::string>{"SIP/2.0 100 Trying", "SIP/2.0 180 Ringing"}));
    // The 100 carries no To tag; the reliable 180 carries the slot's.
    EXPECT_EQ(cabecera(enviados[0], "To"), "<sips:600111111@pralix.example>");
    EXPECT_EQ(cabecera(enviados[1], "To"), "<sips:600111111@pralix.example>;tag=" + std::string(rios[1].tag));
    EXPECT_NE(cabecera(enviados[1], "RSeq"), "");
    EXPECT_EQ(cabecera(enviados[1], "Require"), "100rel");
    const rio& s = rios[1];
    EXPECT_EQ(s.pos, POS_ENTRANTE);
    EXPECT_EQ(s.abierto, 2);
    EXPECT_EQ(s.t_aviso, T + 60);
    // The second port advance of an incoming call.
    EXPECT_EQ(s.nuestro_rtp_puerto, 40002);

    EXPECT_EQ(lla.rio, 1);
    EXPECT_STREQ(lla.callid, "nueva@10.0.0.9");
    EXPECT_STREQ(lla.datos.usuario, "600111111");
    EXPECT_STREQ(lla.datos.quien, "Ana Ruiz");
    EXPECT_STREQ(lla.datos.ani, "600111222");
    EXPECT_EQ(lla.datos.cpr, 0);
    EXPECT_EQ(lla.rtp.codec, 8);
    EXPECT_EQ(lla.rtp.modo, 3);
    EXPECT_EQ(lla.rtp.otro_rtp_ip, inet_addr("10.0.0.7"));
    EXPECT_EQ(lla.rtp.otro_rtp_puerto, 30000);
    EXPECT_EQ(lla.rtp.nuestro_rtp_puerto, 40002);
    EXPECT_EQ(lla.interno, 5);
    EXPECT_STREQ(lla.ref, "51234");
    EXPECT_STREQ(lla.dnis, "911222333");
    EXPECT_STREQ(lla.ext, "201");
}

TEST_F(MaquinaSinRio, ElRegistroSeLimpiaYSeAcota)
{
    memset(&lla, 'x', sizeof lla);
    const std::string largo(200, 'k');
    int r = 0;
    EXPECT_EQ(Entra(Invite("<sips:600111222@pralix.example>;tag=f1", true, largo, {"Privacy: id"}), &r), 10);
    EXPECT_EQ(std::string(lla.callid), largo.substr(0, 127));
    EXPECT_STREQ(lla.datos.quien, "") << "no display name: the cleared record";
    EXPECT_EQ(lla.datos.cpr, 1);
    EXPECT_STREQ(lla.ref, "");
}

TEST_F(MaquinaSinRio, Rechazos)
{
    const struct {
        const char* que;
        std::string invite;
        std::vector<std::string> enviados;
        int resultado;
    } casos[] = {
        {"no SDP", Invite("<sips:600111222@pralix.example>;tag=f1", false), {"SIP/2.0 488 Not Accepted Here"}, -14},
        // The URI reader's 400 is the only final answer.
        {"caller unreadable", Invite("<tel:600111222>;tag=f1", true), {"SIP/2.0 400 Bad Request"}, -15},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.que);
        fs_limpia_rios();
        fs_limpia_mapa_callid();
        enviados.clear();
        EXPECT_EQ(Entra(c.invite), c.resultado);
        EXPECT_EQ(PrimerasLineas(), c.enviados);
        EXPECT_EQ(cabecera(enviados[0], "Contact"), "");
        const rio& s = rios[1];
        EXPECT_EQ(s.pos, POS_CERRANDO);
        EXPECT_EQ(s.abierto, 12);
        EXPECT_EQ(s.t_aviso, T + 5);
        EXPECT_STREQ(s.ultima_peticion, "");

        // Nothing to resend; the caller's ACK frees the slot.
        reloj.PonSegundos(T + 5);
        datos_llamada otro{};
        EXPECT_EQ(procesa_evento_rio(EVENTO_TIEMPO, dame_rio_vencido(), otro), 0);
        EXPECT_EQ(enviados.size(), 1u);
        int r = 0;
        const std::string ack = mensaje_sip({"ACK sips:600111111@pralix.example SIP/2.0",
                                             "Via: SIP/2.0/TLS 10.0.0.9:5061;branch=z9hG4bKsrv1",
                                             "From: <sips:600111222@pralix.example>;tag=f1",
                                             "To: <sips:600111111@pralix.example>;tag=x", "Call-ID: nueva@10.0.0.9",
                                             "CSeq: 101 ACK", "Content-Length: 0"});
        ASSERT_EQ(Procesa(ack, &r), EVENTO_ACK);
        EXPECT_EQ(procesa_evento_rio(EVENTO_ACK, r, otro), 0);
        EXPECT_EQ(rios[1].abierto, 0);
        reloj.PonSegundos(T);
    }
}

TEST_F(MaquinaSinRio, UnaCuartaLlamadaComunica)
{
    for (int r = 1; r <= 3; r++) {
        rios[r].abierto = r == 2 ? 2 : 1;
        rios[r].pos = r == 2 ? POS_ENTRANTE_CONTESTADA : POS_SALIENTE;
        rios[r].t_abierto = T;
    }
    // The record still holds the last call's slot: the refused call must not
    // seem to have one.
    lla.rio = 2;
    snprintf(lla.datos.quien, sizeof lla.datos.quien, "Antiguo");
    EXPECT_EQ(Entra(Invite("\"Ana Ruiz\" <sips:600111222@pralix.example>;tag=f1", true, "nueva@10.0.0.9",
                           {"User-to-User: dnis:911222333", "User-to-User: ext:201"})),
              RES_PROGRAMA_SIN_RIO);
    EXPECT_EQ(PrimerasLineas(), std::vector<std::string>{"SIP/2.0 486 Busy Here"});
    EXPECT_EQ(rios[4].abierto, 0);
    int r;
    EXPECT_EQ(fs_ver_rios("nueva@10.0.0.9", &r), 0);
    // Whose call it was, for the window's notice.
    EXPECT_EQ(lla.rio, 0);
    EXPECT_STREQ(lla.callid, "nueva@10.0.0.9");
    EXPECT_STREQ(lla.datos.usuario, "600111111");
    EXPECT_STREQ(lla.datos.ani, "600111222");
    EXPECT_STREQ(lla.datos.quien, "Ana Ruiz");
    EXPECT_EQ(lla.datos.cpr, 0);
    EXPECT_STREQ(lla.dnis, "911222333");
    EXPECT_STREQ(lla.ext, "201");
    EXPECT_EQ(lla.rtp.otro_rtp_puerto, 0);

    // A withheld number says so.
    enviados.clear();
    EXPECT_EQ(Entra(Invite("<sips:600111333@pralix.example>;tag=f2", true, "otra@10.0.0.9", {"Privacy: id"})),
              RES_PROGRAMA_SIN_RIO);
    EXPECT_STREQ(lla.datos.ani, "600111333");
    EXPECT_STREQ(lla.datos.quien, "");
    EXPECT_EQ(lla.datos.cpr, 1);
    EXPECT_STREQ(lla.dnis, "");

    // A caller that cannot be read gets the reader's 400 alone, never a 486 as well.
    enviados.clear();
    EXPECT_EQ(Entra(Invite("<tel:600111444>;tag=f3", true, "mala@10.0.0.9")), RES_PROGRAMA_LLAMANTE_MALO);
    EXPECT_EQ(PrimerasLineas(), std::vector<std::string>{"SIP/2.0 400 Bad Request"});
}

// Two calls under way and eight ending: every local RTP port is held, so a
// new call is refused as a fourth one, placed or received.
TEST_F(MaquinaSinRio, SinPuertoRtpLibreComoUnaCuartaLlamada)
{
    TLogPrueba log;
    for (int r = 1; r <= MAX_RIOS; r++) {
        rios[r].abierto = r <= 2 ? 2 : 12;
        rios[r].pos = r <= 2 ? POS_ENTRANTE_CONTESTADA : POS_CERRANDO;
        rios[r].t_abierto = T;
        rios[r].nuestro_rtp_puerto = static_cast<uint16_t>(primer_puerto_rtp + r - 1);
    }
    EXPECT_EQ(Entra(Invite("<sips:600111222@pralix.example>;tag=f1", true)), RES_PROGRAMA_SIN_RIO);
    EXPECT_EQ(PrimerasLineas(), std::vector<std::string>{"SIP/2.0 486 Busy Here"});
    registro_hasta[1] = T + 3600;
    char callid[128];
    EXPECT_EQ(llama(1, "612345678", 0, callid, sizeof callid), -15);
    EXPECT_EQ(log.Cuenta("No hay puerto RTP libre para otra llamada"), 2u);

    // One of them ends: its port is free again, and the call gets it.
    close_rio(5);
    rios[5].t_cerrado = T - 61;
    EXPECT_EQ(llama(1, "612345678", 0, callid, sizeof callid), 5);
    EXPECT_EQ(rios[5].nuestro_rtp_puerto, primer_puerto_rtp + 4);
}

TEST_F(MaquinaSinRio, OrdenesDelServidor)
{
    const struct {
        const char* evento;
        int resultado;
    } casos[] = {
        {"Llamada tel=600111222", RES_PROGRAMA_VIENE_LLAMADA_EN_NOTIFY},
        {"Contesta ref=51234", RES_PROGRAMA_VIENE_CONTESTA_EN_NOTIFY},
        {"Corta ref=51234", RES_PROGRAMA_VIENE_CORTA_EN_NOTIFY},
        {"Hold ref=51234", RES_PROGRAMA_VIENE_HOLD_EN_NOTIFY},
        {"Unhold ref=51234", RES_PROGRAMA_VIENE_UNHOLD_EN_NOTIFY},
        {"Mute ref=51234", RES_PROGRAMA_VIENE_MUTE_EN_NOTIFY},
        {"Unmute ref=51234", RES_PROGRAMA_VIENE_UNMUTE_EN_NOTIFY},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.evento);
        memset(&lla, 'x', sizeof lla);
        const datos_llamada antes = lla;
        int r = -1;
        const int evento = Procesa(mensaje_sip({"NOTIFY sips:600111111@pralix.example SIP/2.0",
                                                "Via: SIP/2.0/TLS 10.0.0.9:5061;branch=z9hG4bKn",
                                                "From: <sips:servidor@pralix.example>;tag=a",
                                                "To: <sips:600111111@pralix.example>", "Call-ID: orden@10.0.0.9",
                                                "CSeq: 5 NOTIFY",
                                                "Event: " + std::string(c.evento) + " user=600111111 ",
                                                "Content-Length: 0"}),
                                   &r);
        EXPECT_EQ(procesa_evento_rio(evento, r, lla), c.resultado);
        EXPECT_EQ(memcmp(&antes, &lla, sizeof lla), 0) << "an order leaves the record alone";
    }
}

TEST_F(MaquinaSinRio, RioFueraDeRangoYRioLibre)
{
    for (int r : {-1, 11, 1000})
        EXPECT_EQ(procesa_evento_rio(EVENTO_BYE, r, lla), RES_PROGRAMA_RIO_MALO);
    EXPECT_EQ(procesa_evento_rio(EVENTO_TIEMPO, 0, lla), 0);
    EXPECT_EQ(procesa_evento_rio(EVENTO_BYE, 4, lla), 0);
    rios[4].abierto = 1;
    rios[4].pos = 77;
    EXPECT_EQ(procesa_evento_rio(EVENTO_BYE, 4, lla), 0);
    EXPECT_TRUE(enviados.empty());
}

// What each result of a placed call fills in the record, and what it leaves.
TEST_F(MaquinaRio, RegistroDeUnaLlamadaHecha)
{
    PonRio(POS_SALIENTE, 1, 0, 0);
    memset(&lla, 'x', sizeof lla);
    int r;
    auto entrega = [&](const std::string& m) {
        const int e = Procesa(m, &r);
        return procesa_evento_rio(e, r, lla);
    };
    const std::string con_datos = Mensaje({"SIP/2.0 100 Trying", "Via: SIP/2.0/TCP 127.0.0.1:26080;branch=z9hG4bKrama1",
                                           "From: <sips:600111111@pralix.example>;tag=nuestro1",
                                           "To: <sips:600999888@pralix.example>", std::string("Call-ID: ") + kCallid,
                                           "CSeq: 7 INVITE", "User-to-User: ref:59999", "User-to-User: ext:7"},
                                          false);
    EXPECT_EQ(entrega(con_datos), RES_PROGRAMA_TRYING);
    EXPECT_STREQ(lla.ref, "59999");
    EXPECT_STREQ(lla.ext, "7");
    EXPECT_EQ(lla.rtp.codec, 'x') << "100 leaves the media alone";

    EXPECT_EQ(entrega(Respuesta("183 INVITE", true, true)), RES_PROGRAMA_LLAMANDO_CON_SONIDO);
    EXPECT_EQ(lla.rtp.codec, 8);
    EXPECT_EQ(lla.rtp.otro_rtp_puerto, 30000);
    EXPECT_EQ(lla.interno, 5);
    // The peer's tag is now the dialog's.
    EXPECT_STREQ(rios[1].to, "<sips:600999888@pralix.example>;tag=t9");

    memset(&lla, 'y', sizeof lla);
    EXPECT_EQ(entrega(Respuesta("200 INVITE", false, false)), RES_PROGRAMA_CONTESTADO);
    EXPECT_EQ(lla.rtp.otro_rtp_ip, inet_addr("10.0.0.7")) << "the media of the 183";
    EXPECT_EQ(lla.rtp.codec, 8);
    EXPECT_STREQ(lla.ref, "59999");
    EXPECT_EQ(lla.callid[0], 'y') << "200 fills no Call-ID";
}

// A 200 after an untagged 100 is the first to name the peer's tag: the BYE
// that ends it must carry it.
TEST_F(MaquinaRio, ElByeDeUnDosCientosLlevaLaEtiquetaDelOtro)
{
    for (const char* previo : {"tiempo", "100 INVITE"}) {
        SCOPED_TRACE(previo);
        fs_limpia_rios();
        fs_limpia_mapa_callid();
        PonRio(POS_SALIENTE, 1, 0, 0);
        int r;
        if (std::string(previo) == "100 INVITE") {
            procesa_evento_rio(Procesa(Respuesta(previo, false, false), &r), 1, lla);
        } else {
            EXPECT_EQ(procesa_evento_rio(EVENTO_TIEMPO, 1, lla), RES_PROGRAMA_NO_CONTESTA);
        }
        enviados.clear();
        // Unusable media in the 200 (or the 200 crosses our CANCEL).
        procesa_evento_rio(Procesa(Respuesta("200 INVITE", false, false), &r), 1, lla);
        ASSERT_EQ(enviados.size(), 2u);
        EXPECT_EQ(cabecera(enviados[1], "To"), "<sips:600999888@pralix.example>;tag=t9");
        EXPECT_EQ(cabecera(enviados[1], "Via"), "SIP/2.0/TCP 127.0.0.1:26080;branch=z9hG4bKrama1");
        EXPECT_EQ(cabecera(enviados[1], "CSeq"), "8 BYE");
        EXPECT_EQ(cabecera(enviados[0], "CSeq"), "7 ACK");
    }
}

// The peer's re-INVITE in an answered call, placed or received: answered
// with this phone's SDP on the call's port and codec, the direction answering
// the offer's and keeping this phone's own hold, the call left where it was;
// a body it cannot take gets 488 and changes nothing.
TEST_F(MaquinaRio, ElReinviteDelOtroMantieneLaLlamada)
{
    const std::string c = "c=IN IP4 10.0.0.5", m = "m=audio 20000 RTP/AVP 8 0 101";
    // The old hold names no address to send to.
    const std::string cero = "c=IN IP4 0.0.0.0";
    const struct {
        const char* que;
        std::vector<std::string> sdp;
        const char* respuesta; // the first line sent
        const char* direccion; // of the answer; null: no SDP in it
        int resultado;
        uint8_t modo;
        const char* ip;
        uint16_t puerto;
        uint8_t codec_antes = 8; // PCMA
        uint8_t codec = 8;
        bool en_espera = false; // this phone holds the call
    } casos[] = {
        {"hold", {"v=0", c, "t=0 0", m, "a=sendonly"}, "SIP/2.0 200 OK", "a=recvonly", RES_PROGRAMA_REINVITE, 2,
         "10.0.0.5", 20000},
        {"inactive", {"v=0", c, "t=0 0", m, "a=inactive"}, "SIP/2.0 200 OK", "a=inactive", RES_PROGRAMA_REINVITE, 4,
         "10.0.0.5", 20000},
        {"resume", {"v=0", c, "t=0 0", m, "a=sendrecv"}, "SIP/2.0 200 OK", "a=sendrecv", RES_PROGRAMA_REINVITE, 3,
         "10.0.0.5", 20000},
        {"no direction", {"v=0", c, "t=0 0", m}, "SIP/2.0 200 OK", "a=sendrecv", RES_PROGRAMA_REINVITE, 0, "10.0.0.5",
         20000},
        {"the peer receives only", {"v=0", c, "t=0 0", m, "a=recvonly"}, "SIP/2.0 200 OK", "a=sendonly",
         RES_PROGRAMA_REINVITE, 1, "10.0.0.5", 20000},
        {"a new address and port", {"v=0", "c=IN IP4 10.0.0.77", "t=0 0", "m=audio 24000 RTP/AVP 0 8 101"},
         "SIP/2.0 200 OK", "a=sendrecv", RES_PROGRAMA_REINVITE, 0, "10.0.0.77", 24000},
        // The call's codec stays while offered, whatever this phone prefers.
        {"the call's PCMU offered after PCMA", {"v=0", c, "t=0 0", m, "a=sendonly"}, "SIP/2.0 200 OK", "a=recvonly",
         RES_PROGRAMA_REINVITE, 2, "10.0.0.5", 20000, 1, 1},
        {"the call's codec no longer offered", {"v=0", c, "t=0 0", "m=audio 20000 RTP/AVP 8 101"}, "SIP/2.0 200 OK",
         "a=sendrecv", RES_PROGRAMA_REINVITE, 0, "10.0.0.5", 20000, 1, 8},
        // Held by the address 0.0.0.0: the call's peer stays, even where the
        // offer names another port.
        {"old hold", {"v=0", cero, "t=0 0", "m=audio 24000 RTP/AVP 8 0 101", "a=sendrecv"}, "SIP/2.0 200 OK",
         "a=recvonly", RES_PROGRAMA_REINVITE, 2, "10.0.0.5", 20000},
        {"old hold without direction", {"v=0", cero, "t=0 0", m}, "SIP/2.0 200 OK", "a=recvonly",
         RES_PROGRAMA_REINVITE, 2, "10.0.0.5", 20000},
        {"old hold, receiving only", {"v=0", cero, "t=0 0", m, "a=recvonly"}, "SIP/2.0 200 OK", "a=inactive",
         RES_PROGRAMA_REINVITE, 4, "10.0.0.5", 20000},
        // While this phone holds the call its answer holds it too.
        {"resume while held here", {"v=0", c, "t=0 0", m, "a=sendrecv"}, "SIP/2.0 200 OK", "a=sendonly",
         RES_PROGRAMA_REINVITE, 3, "10.0.0.5", 20000, 8, 8, true},
        {"receiving only while held here", {"v=0", c, "t=0 0", m, "a=recvonly"}, "SIP/2.0 200 OK", "a=sendonly",
         RES_PROGRAMA_REINVITE, 1, "10.0.0.5", 20000, 8, 8, true},
        {"hold while held here", {"v=0", c, "t=0 0", m, "a=sendonly"}, "SIP/2.0 200 OK", "a=inactive",
         RES_PROGRAMA_REINVITE, 2, "10.0.0.5", 20000, 8, 8, true},
        {"inactive while held here", {"v=0", c, "t=0 0", m, "a=inactive"}, "SIP/2.0 200 OK", "a=inactive",
         RES_PROGRAMA_REINVITE, 4, "10.0.0.5", 20000, 8, 8, true},
        {"no codec in common", {"v=0", "c=IN IP4 10.0.0.77", "t=0 0", "m=audio 24000 RTP/AVP 3 101", "a=sendonly"},
         "SIP/2.0 488 Not Accepted Here", nullptr, 0, 3, "10.0.0.5", 20000},
        {"not IPv4", {"v=0", "c=IN IP6 ::1", "t=0 0", m, "a=sendonly"}, "SIP/2.0 488 Not Accepted Here", nullptr, 0, 3,
         "10.0.0.5", 20000},
        // A body that is no SDP at all is no missing offer.
        {"random bytes", {"\x8f\x13\xa7Qz\x02\xe4;k\xb0\x7f\x91 \xc3\x1d\x04w"}, "SIP/2.0 488 Not Accepted Here",
         nullptr, 0, 3, "10.0.0.5", 20000},
    };
    for (int abierto : {2, 1}) {
        const int pos = abierto == 2 ? POS_ENTRANTE_CONTESTADA : POS_SALIENTE_CONTESTADA;
        for (const auto& k : casos) {
            SCOPED_TRACE(std::string(k.que) + (abierto == 2 ? ", received call" : ", placed call"));
            fs_limpia_rios();
            fs_limpia_mapa_callid();
            PonRio(pos, abierto, medios_previos, 0);
            rios[1].modo = 3;
            rios[1].codec = k.codec_antes;
            rios[1].nuestro_rtp_puerto = 40004;
            rios[1].en_espera = k.en_espera ? 1 : 0;
            std::vector<std::string> lineas = lineas_de(Peticion("INVITE", abierto == 2, false));
            lineas.resize(6); // the head, without Content-Length and the empty line
            std::string cuerpo;
            for (const auto& l : k.sdp)
                cuerpo += l + "\r\n";
            lineas.push_back("Content-Type: application/sdp");
            lineas.push_back("Content-Length: " + std::to_string(cuerpo.size()));
            std::string texto;
            for (const auto& l : lineas)
                texto += l + "\r\n";
            texto += "\r\n" + cuerpo;

            enviados.clear();
            memset(&lla, 'x', sizeof lla);
            int r = -1;
            const int evento = Procesa(texto, &r);
            ASSERT_EQ(evento, EVENTO_INVITE);
            EXPECT_EQ(procesa_evento_rio(evento, r, lla), k.resultado);
            ASSERT_EQ(enviados.size(), 1u);
            EXPECT_EQ(PrimeraEnviada(), k.respuesta);
            // The answer belongs to the re-INVITE's own transaction.
            EXPECT_EQ(cabecera(enviados[0], "CSeq"), "102 INVITE");
            EXPECT_EQ(cabecera(enviados[0], "Via"), "SIP/2.0/TLS 10.0.0.9:5061;branch=z9hG4bKsrv2");
            EXPECT_EQ(cabecera(enviados[0], "To"), "<sips:600111111@pralix.example>;tag=nuestro1");
            const std::string sdp = enviados[0].substr(enviados[0].find("\r\n\r\n") + 4);
            if (k.direccion) {
                // This phone's port, and the codec kept.
                const std::string medios = std::string("m=audio 40004 RTP/AVP ") + (k.codec == 1 ? "0" : "8") + " 101";
                EXPECT_NE(sdp.find(medios + "\r\n"), std::string::npos) << sdp;
                EXPECT_NE(sdp.find(std::string(k.direccion) + "\r\n"), std::string::npos) << sdp;
                EXPECT_EQ(cabecera(enviados[0], "Content-Length"), std::to_string(sdp.size()));
                EXPECT_EQ(lla.rtp.modo, k.modo);
                EXPECT_EQ(lla.rtp.otro_rtp_ip, inet_addr(k.ip));
                EXPECT_EQ(lla.rtp.otro_rtp_puerto, k.puerto);
                EXPECT_EQ(lla.rtp.codec, k.codec);
                EXPECT_EQ(lla.rtp.nuestro_rtp_puerto, 40004);
            } else {
                EXPECT_EQ(sdp, "");
                EXPECT_EQ(lla.rtp.codec, 'x') << "a refused offer tells the window nothing";
            }
            const rio& s = rios[1];
            EXPECT_EQ(s.pos, pos);
            EXPECT_EQ(s.abierto, abierto);
            EXPECT_EQ(s.modo, k.modo);
            EXPECT_EQ(s.otro_rtp_ip, inet_addr(k.ip));
            EXPECT_EQ(s.otro_rtp_puerto, k.puerto);
            EXPECT_EQ(s.codec, k.codec);
            // An accepted offer's 200 is kept, to be sent again until its
            // ACK; a refusal leaves the call's own last message.
            EXPECT_STREQ(s.ultima_peticion,
                         k.direccion ? enviados[0].c_str() : (std::string(kGuardado) + "\r\n\r\n").c_str());
            EXPECT_EQ(s.t_2xx_ms > 0, k.direccion != nullptr);

            // Its ACK stops the resending and changes nothing else; the
            // peer's BYE still ends the call.
            enviados.clear();
            std::string ack = Peticion("ACK", abierto == 2, false);
            ack.replace(ack.find("CSeq: 101 ACK"), 13, "CSeq: 102 ACK");
            int e = Procesa(ack, &r);
            EXPECT_EQ(procesa_evento_rio(e, r, lla), 0);
            EXPECT_EQ(rios[1].pos, pos);
            EXPECT_EQ(rios[1].t_2xx_ms, 0);
            e = Procesa(Peticion("BYE", abierto == 2, false), &r);
            EXPECT_EQ(procesa_evento_rio(e, r, lla), RES_PROGRAMA_LLAMADA_CORTADA);
            EXPECT_EQ(PrimerasLineas(), std::vector<std::string>{"SIP/2.0 200 OK"});
            EXPECT_EQ(rios[1].pos, 0);
        }
    }
}

// The CANCEL of a call that rang is the INVITE's: its To has no tag, even
// though the 180 gave one. The failure that ends the INVITE after the answer
// to the CANCEL (the slot already freed: 487, or 408 from a proxy that gave
// up) is acknowledged with the To it carried.
TEST_F(MaquinaRio, ElCancelLlevaElToDelInviteYEl487SeReconoce)
{
    for (const char* fallo : {"487 INVITE", "408 INVITE"}) {
        SCOPED_TRACE(fallo);
        fs_limpia_rios();
        fs_limpia_mapa_callid();
        PonRio(POS_SALIENTE, 1, 0, 0);
        snprintf(rios[1].user, sizeof rios[1].user, "600999888");
        snprintf(rios[1].uri_host, sizeof rios[1].uri_host, "pralix.example");
        auto entrega = [&](const std::string& m) {
            int r = -1;
            const int e = Procesa(m, &r);
            return r > 0 ? procesa_evento_rio(e, r, lla) : e;
        };
        ASSERT_EQ(entrega(Respuesta("180 INVITE", false, false)), RES_PROGRAMA_LLAMANDO);
        ASSERT_STREQ(rios[1].to, "<sips:600999888@pralix.example>;tag=t9");
        enviados.clear();
        EXPECT_EQ(corta(1, kCallid), 1);
        ASSERT_EQ(enviados.size(), 1u);
        EXPECT_EQ(PrimeraEnviada(), "CANCEL sips:600999888@pralix.example SIP/2.0");
        EXPECT_EQ(cabecera(enviados[0], "To"), "<sips:600999888@pralix.example>");
        EXPECT_EQ(cabecera(enviados[0], "CSeq"), "7 CANCEL");
        EXPECT_EQ(cabecera(enviados[0], "Via"), "SIP/2.0/TCP 127.0.0.1:26080;branch=z9hG4bKrama1");

        entrega(Respuesta("200 CANCEL", false, false));
        ASSERT_EQ(rios[1].pos, 0) << "the answer to the CANCEL frees the slot";
        enviados.clear();
        EXPECT_EQ(entrega(Respuesta(fallo, false, false)), 0);
        ASSERT_EQ(enviados.size(), 1u);
        EXPECT_EQ(PrimeraEnviada(), "ACK sips:600999888@pralix.example SIP/2.0");
        EXPECT_EQ(cabecera(enviados[0], "To"), "<sips:600999888@pralix.example>;tag=t9");
        EXPECT_EQ(cabecera(enviados[0], "CSeq"), "7 ACK");
        EXPECT_EQ(cabecera(enviados[0], "Via"), "SIP/2.0/TCP 127.0.0.1:26080;branch=z9hG4bKrama1");
    }
}

// The fine timers as the window's 250 ms tick runs them: the slot's due
// timers one after another.
class TemporizadoresFinos : public MaquinaRio {
protected:
    // Moves the clock to ms after T, a tick at a time from where it stands;
    // the times (ms after T) at which something was sent, and the results.
    struct TEnvio {
        int64_t ms;
        std::string primera;
        int resultado;
    };
    int64_t ahora_ms = 0;
    std::vector<TEnvio> Avanza(int64_t hasta_ms)
    {
        std::vector<TEnvio> vistos;
        while (ahora_ms < hasta_ms) {
            ahora_ms = std::min<int64_t>(ahora_ms + 250, hasta_ms);
            reloj.Pon(T * 1000 + ahora_ms);
            for (int i = 0; i < MAX_RIOS; i++) {
                const int r = dame_rio_vencido();
                if (r == 0)
                    break;
                enviados.clear();
                const int res = procesa_evento_rio(EVENTO_TIEMPO, r, lla);
                for (size_t k = 0; k < enviados.size(); k++)
                    vistos.push_back({ahora_ms, PrimeraEnviada(k), res});
            }
        }
        return vistos;
    }
    int Entrega(const std::string& m)
    {
        int r = -1;
        const int e = Procesa(m, &r);
        return r > 0 ? procesa_evento_rio(e, r, lla) : e;
    }
    // The far end's re-INVITE with an offer, CSeq 102.
    static std::string Reinvite(bool recibida) { return Peticion("INVITE", recibida, true); }
    std::string AckDe(bool recibida, int cseq)
    {
        std::string ack = Peticion("ACK", recibida, false);
        ack.replace(ack.find("CSeq: 101 ACK"), 13, "CSeq: " + std::to_string(cseq) + " ACK");
        return ack;
    }
};

// A 2xx whose ACK does not come is sent again at T1 (500 ms), its wait
// doubling up to T2 (4 s); 64 T1 (32 s) after it first went the call is
// hung up with BYE. Its ACK stops it at once. For this phone's answer to a
// received call and for its answer to a re-INVITE in a placed call.
TEST_F(TemporizadoresFinos, El200SinAckSeReenviaYLaLlamadaSeCuelga)
{
    const std::vector<int64_t> reenvios = {500, 1500, 3500, 7500, 11500, 15500, 19500, 23500, 27500, 31500};
    const struct {
        const char* que;
        int pos, abierto, cseq;
        const char* bye;
    } casos[] = {
        {"the answer to a received call", POS_ENTRANTE, 2, 101, "BYE sips:600111111@pralix.example SIP/2.0"},
        {"the answer to a re-INVITE of a placed call", POS_SALIENTE_CONTESTADA, 1, 102,
         "BYE sips:600999888@pralix.example SIP/2.0"},
    };
    for (const auto& c : casos) {
        for (bool con_ack : {false, true}) {
            SCOPED_TRACE(std::string(c.que) + (con_ack ? ", acknowledged" : ", never acknowledged"));
            fs_limpia_rios();
            fs_limpia_mapa_callid();
            ahora_ms = 0;
            reloj.Pon(T * 1000);
            PonRio(c.pos, c.abierto, 0, 0);
            rios[1].t_aviso = 0;
            rios[1].nuestro_rtp_puerto = 40004;
            enviados.clear();
            if (c.pos == POS_ENTRANTE) {
                rios[1].codec = 8;
                ASSERT_EQ(contesta(1, kCallid), 1);
            } else {
                ASSERT_EQ(Entrega(Reinvite(false)), RES_PROGRAMA_REINVITE);
            }
            ASSERT_EQ(PrimeraEnviada(), "SIP/2.0 200 OK");
            if (con_ack) {
                EXPECT_EQ(Entrega(AckDe(c.abierto == 2, c.cseq)), 0);
            }

            // Past 32 s with the ACK; to 32 s without it (then the BYE's own
            // timer takes over).
            const std::vector<TEnvio> vistos = Avanza(con_ack ? 40000 : 32000);
            std::vector<int64_t> momentos;
            for (const auto& v : vistos)
                if (v.primera == "SIP/2.0 200 OK")
                    momentos.push_back(v.ms);
            EXPECT_EQ(momentos, con_ack ? std::vector<int64_t>{} : reenvios);
            if (con_ack) {
                EXPECT_TRUE(vistos.empty());
                EXPECT_EQ(rios[1].pos, c.pos == POS_ENTRANTE ? POS_ENTRANTE_CONTESTADA : c.pos);
                continue;
            }
            ASSERT_EQ(vistos.size(), reenvios.size() + 1);
            EXPECT_EQ(vistos.back().ms, 32000);
            EXPECT_EQ(vistos.back().primera, c.bye);
            EXPECT_EQ(vistos.back().resultado, RES_PROGRAMA_LLAMADA_CORTADA_NO_ACK);
            EXPECT_EQ(rios[1].pos, POS_CERRANDO);
            EXPECT_EQ(rios[1].t_2xx_ms, 0);
            EXPECT_EQ(std::string(rios[1].ultima_peticion).substr(0, 4), "BYE ");
        }
    }
}

// Crossing offers: the far end's re-INVITE while this phone's own is
// outstanding gets 491; this phone's re-INVITE refused with 491 is sent
// again after RFC 3261's random wait, 2.1 to 4 s when this phone owns the
// Call-ID (its placed call), 0 to 2 s otherwise, in 10 ms steps.
TEST_F(TemporizadoresFinos, LasOfertasQueSeCruzanSeReintentan)
{
    const struct {
        const char* que;
        int pos, abierto;
        int64_t minimo, maximo;
    } casos[] = {
        {"placed call", POS_SALIENTE_CONTESTADA, 1, 2100, 4000},
        {"received call", POS_ENTRANTE_CONTESTADA, 2, 0, 2000},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.que);
        std::vector<int64_t> esperas;
        for (unsigned semilla = 1; semilla <= 40; semilla++) {
            fs_limpia_rios();
            fs_limpia_mapa_callid();
            ahora_ms = 0;
            reloj.Pon(T * 1000);
            PonRio(c.pos, c.abierto, 0, 0);
            rios[1].t_aviso = 0;
            rios[1].codec = 8;
            rios[1].nuestro_rtp_puerto = 40004;
            snprintf(rios[1].user, sizeof rios[1].user, "600999888");
            snprintf(rios[1].uri_host, sizeof rios[1].uri_host, "pralix.example");
            enviados.clear();
            ASSERT_EQ(pon_hold(1, kCallid), 1);
            ASSERT_EQ(PrimeraEnviada().substr(0, 7), "INVITE ");
            const std::string cseq = cabecera(enviados[0], "CSeq");
            if (semilla == 1) {
                enviados.clear();
                EXPECT_EQ(Entrega(Reinvite(c.abierto == 2)), 0);
                EXPECT_EQ(PrimerasLineas(), std::vector<std::string>{"SIP/2.0 491 Request Pending"});
            }
            // The 491 to ours: acknowledged, and no re-INVITE before the wait.
            srand(semilla);
            enviados.clear();
            std::string no = Respuesta("491 INVITE", false, false);
            no.replace(no.find("CSeq: 7 INVITE"), 14, "CSeq: " + cseq);
            EXPECT_EQ(Entrega(no), 0);
            EXPECT_EQ(PrimerasLineas(), std::vector<std::string>{"ACK " + std::string(rios[1].peticion).substr(7)});
            const int64_t espera = rios[1].t_reintento_ms - T * 1000;
            esperas.push_back(espera);
            EXPECT_GE(espera, c.minimo);
            EXPECT_LE(espera, c.maximo);
            EXPECT_EQ(espera % 10, 0);
            if (semilla > 3)
                continue;
            // Exactly at the wait, on a clock moved 1 ms at a time near it.
            reloj.Pon(T * 1000 + espera - 1);
            EXPECT_EQ(dame_rio_vencido(), 0);
            reloj.Pon(T * 1000 + espera);
            ASSERT_EQ(dame_rio_vencido(), 1);
            enviados.clear();
            EXPECT_EQ(procesa_evento_rio(EVENTO_TIEMPO, 1, lla), 0);
            ASSERT_EQ(enviados.size(), 1u);
            EXPECT_EQ(PrimeraEnviada(), "INVITE " + std::string(rios[1].peticion).substr(7));
            EXPECT_NE(enviados[0].find("a=sendonly\r\n"), std::string::npos) << "the hold again";
            EXPECT_NE(cabecera(enviados[0], "CSeq"), cseq) << "a new transaction";
            EXPECT_EQ(rios[1].reoferta, 1);
            // Its 200 ends the exchange: the far end's next offer is answered.
            std::string ok = Respuesta("200 INVITE", true, false);
            ok.replace(ok.find("CSeq: 7 INVITE"), 14, "CSeq: " + cabecera(enviados[0], "CSeq"));
            enviados.clear();
            Entrega(ok);
            EXPECT_EQ(PrimerasLineas().at(0).substr(0, 4), "ACK ");
            EXPECT_EQ(rios[1].reoferta, 0);
            enviados.clear();
            EXPECT_EQ(Entrega(Reinvite(c.abierto == 2)), RES_PROGRAMA_REINVITE);
            EXPECT_EQ(PrimeraEnviada(), "SIP/2.0 200 OK");
        }
        // The draws spread over the range, not one value.
        std::sort(esperas.begin(), esperas.end());
        EXPECT_LT(esperas.front() + 500, esperas.back());
    }
}

} // namespace
