// The call-slot machine's tests: slot 1 set in a given position, the peer's
// requests and answers in its dialog built and fed through the dispatcher (or
// the slot timer), what it sends caught by the send sink, on a fixed clock.
#pragma once
#include "sip/extern_cliente_sip.h"
#include "sip/procesa_sip.h"
#include "sip/rio.h"
#include "tests/sip/prueba_sip.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

namespace maquina_prueba {

inline constexpr int64_t T = AHORA_PRUEBA;
inline constexpr int64_t kAbierto = T - 10;       // when the slot was opened
inline constexpr int64_t kAvisoPrevio = T + 1234; // a timer no transition sets
inline constexpr int64_t kMaximo = T + 100;       // the longest call time, not reached
inline constexpr char kCallid[] = "c1@10.0.0.9";
inline constexpr char kGuardado[] = "GUARDADO sips:600111111@pralix.example SIP/2.0";

inline constexpr const char* kSdpOferta[] = {"v=0",
                                             "o=- 1 1 IN IP4 10.0.0.7",
                                             "s=Interno",
                                             "c=IN IP4 10.0.0.7",
                                             "t=0 0",
                                             "m=audio 30000 RTP/AVP 8 0 101",
                                             "a=rtpmap:8 PCMA/8000",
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
            // A CANCEL belongs to the INVITE's transaction: its branch.
            std::string("Via: SIP/2.0/TLS 10.0.0.9:5061;branch=z9hG4bK") + (metodo == "CANCEL" ? "srv1" : "srv2"),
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

} // namespace maquina_prueba
