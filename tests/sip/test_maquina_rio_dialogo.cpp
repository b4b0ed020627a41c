// The call-slot machine over whole exchanges of a call's dialog: what a
// placed call's answers fill in, the tags and transactions its BYE, CANCEL
// and ACK carry, the far end's re-INVITE, the fine timers of the
// unacknowledged 2xx and of the 491, and this phone's own re-INVITE: after
// the ACK of the dialog's 2xx, one at a time, and what its refusal leaves.
#include "sip/extern_cliente_sip.h"

#include "sip/parser_sip.h"
#include "sip/procesa_sip.h"
#include "sip/rio.h"
#include "tests/sip/maquina_rio_prueba.h"
#include "tests/sip/prueba_sip.h"
#include "tests/sip/registro_prueba.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace maquina_prueba;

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
        std::string mensaje;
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
                    vistos.push_back({ahora_ms, PrimeraEnviada(k), res, enviados[k]});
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
    std::string AckDe(bool recibida, int cseq, const std::string& callid = kCallid)
    {
        std::string ack = Peticion("ACK", recibida, false);
        ack.replace(ack.find("CSeq: 101 ACK"), 13, "CSeq: " + std::to_string(cseq) + " ACK");
        ack.replace(ack.find(kCallid), strlen(kCallid), callid);
        return ack;
    }
    // The far end's final answer to a request this phone sent, in its
    // transaction: its Via, From, To (with the far end's tag), Call-ID, CSeq.
    static std::string RespuestaA(const std::string& peticion, int codigo)
    {
        std::string to = cabecera(peticion, "To");
        if (to.find("tag=") == std::string::npos)
            to += ";tag=t9";
        return Mensaje({"SIP/2.0 " + std::to_string(codigo) + " Algo", "Via: " + cabecera(peticion, "Via"),
                        "From: " + cabecera(peticion, "From"), "To: " + to, "Call-ID: " + cabecera(peticion, "Call-ID"),
                        "CSeq: " + cabecera(peticion, "CSeq")},
                       codigo == 200 && cabecera(peticion, "CSeq").find("INVITE") != std::string::npos);
    }
    // Slot 1 answered in position pos, its timers off, ready for a re-INVITE.
    static void Contestada(int pos, int abierto)
    {
        PonRio(pos, abierto, medios_previos, 0);
        rio& s = rios[1];
        s.t_aviso = 0;
        s.modo = 3;
        s.nuestro_rtp_puerto = 40004;
        snprintf(s.user, sizeof s.user, "600999888");
        snprintf(s.uri_host, sizeof s.uri_host, "pralix.example");
    }
    static bool Retiene(const std::string& m) { return m.find("a=sendonly\r\n") != std::string::npos; }
    // From a clean stack with the clock at T: slot 1 answered, placed
    // (abierto 1) or received (2), and this phone's hold sent on it; the
    // hold's re-INVITE.
    std::string HoldEnCurso(int abierto)
    {
        fs_limpia_rios();
        fs_limpia_mapa_callid();
        ahora_ms = 0;
        reloj.Pon(T * 1000);
        Contestada(abierto == 1 ? POS_SALIENTE_CONTESTADA : POS_ENTRANTE_CONTESTADA, abierto);
        enviados.clear();
        std::string hold;
        [&] {
            ASSERT_EQ(pon_hold(1, kCallid), 1);
            ASSERT_EQ(enviados.size(), 1u);
            hold = enviados[0];
        }();
        return hold;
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

// Two received calls, the second answered while the first one's 200 still
// waits for its ACK: the window answers the second and holds the first. The
// hold's re-INVITE leaves only once the first call's ACK has come, and is
// never sent again after its final answer; the first 200 goes again until
// that ACK. Without an ACK the first call ends at 32 s, its hold never sent.
TEST_F(TemporizadoresFinos, ElReinviteEsperaAlAckDelDosCientos)
{
    const std::string segunda = "c2@10.0.0.9";
    const struct {
        const char* que;
        int64_t ack_ms; // -1: never
        std::vector<int64_t> reenvios;
    } casos[] = {
        {"ACK late", 2000, {500, 1500}},
        {"ACK never", -1, {500, 1500, 3500, 7500, 11500, 15500, 19500, 23500, 27500, 31500}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.que);
        fs_limpia_rios();
        fs_limpia_mapa_callid();
        ahora_ms = 0;
        reloj.Pon(T * 1000);
        PonRio(POS_ENTRANTE, 2, 0, 0);
        rios[1].t_aviso = 0;
        rios[1].codec = 8;
        rios[1].nuestro_rtp_puerto = 40004;
        rios[2] = rios[1];
        snprintf(rios[2].callid, sizeof rios[2].callid, "%s", segunda.c_str());
        rios[2].nuestro_rtp_puerto = 40006;
        fs_mapea_callid(segunda.c_str(), 2);

        enviados.clear();
        ASSERT_EQ(contesta(1, kCallid), 1);
        Avanza(250);
        // The second answered, the first held: only the second's 200 goes.
        enviados.clear();
        ASSERT_EQ(contesta(2, segunda.c_str()), 1);
        EXPECT_EQ(pon_hold(1, kCallid), 1);
        EXPECT_EQ(PrimerasLineas(), std::vector<std::string>{"SIP/2.0 200 OK"});
        EXPECT_EQ(cabecera(enviados[0], "Call-ID"), segunda);
        EXPECT_EQ(Entrega(AckDe(true, 101, segunda)), 0);

        const std::vector<TEnvio> vistos = Avanza(c.ack_ms > 0 ? c.ack_ms : 32000);
        std::vector<int64_t> momentos;
        for (const auto& v : vistos) {
            EXPECT_EQ(cabecera(v.mensaje, "Call-ID"), kCallid) << v.ms;
            EXPECT_NE(v.primera.substr(0, 7), "INVITE ") << "a re-INVITE before the ACK, at " << v.ms;
            if (v.primera == "SIP/2.0 200 OK")
                momentos.push_back(v.ms);
        }
        EXPECT_EQ(momentos, c.reenvios) << "the first call's 200, until its ACK";
        if (c.ack_ms < 0) {
            ASSERT_FALSE(vistos.empty());
            EXPECT_EQ(vistos.back().primera, "BYE sips:600111111@pralix.example SIP/2.0");
            EXPECT_EQ(vistos.back().resultado, RES_PROGRAMA_LLAMADA_CORTADA_NO_ACK);
            // Its BYE's answer ends it; the hold never went.
            Entrega(RespuestaA(vistos.back().mensaje, 200));
            for (const auto& v : Avanza(60000))
                EXPECT_NE(v.primera.substr(0, 7), "INVITE ") << v.ms;
            EXPECT_EQ(rios[1].pos, 0);
            continue;
        }

        // The ACK lets the hold go, at once.
        enviados.clear();
        EXPECT_EQ(Entrega(AckDe(true, 101)), 0);
        ASSERT_EQ(enviados.size(), 1u);
        const std::string reinvite = enviados[0];
        EXPECT_EQ(PrimeraEnviada(), "INVITE sips:600111111@pralix.example SIP/2.0");
        EXPECT_EQ(cabecera(reinvite, "Call-ID"), kCallid);
        EXPECT_TRUE(Retiene(reinvite)) << reinvite;
        // Its 200 is acknowledged; nothing of the call goes again after it.
        enviados.clear();
        EXPECT_EQ(Entrega(RespuestaA(reinvite, 200)), 0);
        EXPECT_EQ(PrimerasLineas(), std::vector<std::string>{"ACK sips:600111111@pralix.example SIP/2.0"});
        EXPECT_EQ(rios[1].en_espera, 1);
        EXPECT_EQ(Avanza(60000).size(), 0u);
        EXPECT_EQ(rios[1].pos, POS_ENTRANTE_CONTESTADA);
    }
}

// A hold or resume pressed while this phone's own re-INVITE waits for its
// final answer goes out only after that answer; one that ends the dialog
// takes it along.
TEST_F(TemporizadoresFinos, UnaEsperaPulsadaConUnReinvitePendienteLoSigue)
{
    const struct {
        int codigo; // the final answer to the hold
        bool sigue; // the resume goes out after it
    } casos[] = {{200, true}, {488, true}, {408, false}, {481, false}};
    for (int abierto : {1, 2}) {
        for (const auto& c : casos) {
            SCOPED_TRACE(std::to_string(c.codigo) + (abierto == 1 ? ", placed call" : ", received call"));
            const std::string hold = HoldEnCurso(abierto);
            ASSERT_FALSE(HasFatalFailure());
            enviados.clear();
            EXPECT_EQ(quita_hold(1, kCallid), 1);
            EXPECT_TRUE(enviados.empty()) << "a second offer while the first is out";

            Entrega(RespuestaA(hold, c.codigo));
            std::vector<std::string> invites;
            for (const auto& e : enviados)
                if (lineas_de(e)[0].substr(0, 7) == "INVITE ")
                    invites.push_back(e);
            EXPECT_EQ(PrimeraEnviada().substr(0, 4), "ACK ");
            ASSERT_EQ(invites.size(), c.sigue ? 1u : 0u);
            if (!c.sigue)
                continue;
            EXPECT_FALSE(Retiene(invites[0])) << invites[0];
            EXPECT_NE(invites[0].find("a=sendrecv\r\n"), std::string::npos);
            EXPECT_GT(std::stoi(cabecera(invites[0], "CSeq")), std::stoi(cabecera(hold, "CSeq")));
            enviados.clear();
            Entrega(RespuestaA(invites[0], 200));
            EXPECT_EQ(PrimerasLineas().size(), 1u) << "its ACK alone";
            EXPECT_EQ(rios[1].en_espera, 0);
            EXPECT_EQ(Avanza(40000).size(), 0u);
        }
    }
}

// This phone's re-INVITE that gets no answer at all (the connection that
// carried it lost, a far end gone) times out 64 T1 (32 s) after it went, as
// RFC 3261's INVITE transaction does, and the time-out is the 408 that ends
// the dialog; a provisional answer stops that timer, and then the final
// answer ends the exchange. The resume pressed meanwhile does not stay
// waiting for ever.
TEST_F(TemporizadoresFinos, UnReinviteSinNingunaRespuestaAcabaComoUn408)
{
    for (const bool provisional : {false, true}) {
        for (int abierto : {1, 2}) {
            SCOPED_TRACE(std::string(provisional ? "after a 100" : "no answer at all") +
                         (abierto == 1 ? ", placed call" : ", received call"));
            const std::string hold = HoldEnCurso(abierto);
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_EQ(quita_hold(1, kCallid), 1);
            if (provisional) {
                Avanza(1000);
                enviados.clear();
                EXPECT_EQ(Entrega(RespuestaA(hold, 100)), 0);
                EXPECT_TRUE(enviados.empty()) << "no ACK for a provisional answer";
            }
            const std::vector<TEnvio> antes = Avanza(31750);
            EXPECT_TRUE(antes.empty()) << antes.front().primera;
            const std::vector<TEnvio> vistos = Avanza(provisional ? 60000 : 32000);
            if (provisional) {
                EXPECT_TRUE(vistos.empty()) << vistos.front().primera;
                EXPECT_EQ(rios[1].reoferta, 1);
                enviados.clear();
                EXPECT_EQ(Entrega(RespuestaA(hold, 200)), 0);
                ASSERT_EQ(enviados.size(), 2u) << "its ACK, and the resume";
                EXPECT_FALSE(Retiene(enviados[1])) << enviados[1];
                continue;
            }
            ASSERT_EQ(vistos.size(), 1u);
            EXPECT_EQ(vistos[0].ms, 32000);
            EXPECT_EQ(vistos[0].primera.substr(0, 4), "BYE ");
            EXPECT_EQ(vistos[0].resultado, RES_PROGRAMA_LLAMADA_CORTADA_REINVITE);
            EXPECT_EQ(rios[1].pos, POS_CERRANDO);
            // The BYE's own retransmissions follow; never the hold nor the resume.
            for (const auto& v : Avanza(60000))
                EXPECT_NE(v.primera.substr(0, 7), "INVITE ") << v.ms;
        }
    }
}

// The far end's 200 to the call's first INVITE, sent again while the hold
// is out, is acknowledged and answers nothing else: the hold stays
// outstanding, and the resume pressed meanwhile waits for the hold's own
// answer.
TEST_F(TemporizadoresFinos, UnDoscientosRepetidoNoContestaAlReinvite)
{
    Contestada(POS_SALIENTE_CONTESTADA, 1);
    ASSERT_EQ(pon_hold(1, kCallid), 1);
    ASSERT_EQ(enviados.size(), 1u);
    const std::string hold = enviados[0];
    EXPECT_EQ(quita_hold(1, kCallid), 1);
    enviados.clear();
    EXPECT_EQ(Entrega(Respuesta("200 INVITE", true, false)), 0);
    EXPECT_EQ(PrimerasLineas(), std::vector<std::string>{"ACK sips:600999888@pralix.example SIP/2.0"});
    EXPECT_EQ(cabecera(enviados[0], "CSeq"), "7 ACK");
    EXPECT_EQ(rios[1].en_espera, 0);

    enviados.clear();
    EXPECT_EQ(Entrega(RespuestaA(hold, 200)), 0);
    ASSERT_EQ(PrimerasLineas(), (std::vector<std::string>{"ACK sips:600999888@pralix.example SIP/2.0",
                                                          "INVITE sips:600999888@pralix.example SIP/2.0"}));
    EXPECT_EQ(rios[1].en_espera, 1);
    EXPECT_FALSE(Retiene(enviados[1])) << "the resume";
}

// The final answer to this phone's hold or resume: 408 and 481 end the
// dialog (ACK, BYE, and the window told the call ended); any other failure
// leaves the session as it was before the re-INVITE, this phone's hold
// included, and tells the window whether the call is held.
TEST_F(TemporizadoresFinos, ElRechazoDelReinviteDejaLaLlamadaComoEstaba)
{
    const struct {
        const char* que;
        bool resume;      // the re-INVITE resumes a held call
        int codigo;
        int resultado;
        bool cuelga;      // ACK and BYE; else the ACK alone
        uint8_t en_espera; // afterwards
    } casos[] = {
        {"hold, 408", false, 408, RES_PROGRAMA_LLAMADA_CORTADA_REINVITE, true, 0},
        {"hold, 481", false, 481, RES_PROGRAMA_LLAMADA_CORTADA_REINVITE, true, 0},
        {"resume, 481", true, 481, RES_PROGRAMA_LLAMADA_CORTADA_REINVITE, true, 1},
        {"hold, 488", false, 488, RES_PROGRAMA_HOLD_RECHAZADO, false, 0},
        {"hold, 500", false, 500, RES_PROGRAMA_HOLD_RECHAZADO, false, 0},
        {"hold, 403", false, 403, RES_PROGRAMA_HOLD_RECHAZADO, false, 0},
        {"resume, 488", true, 488, RES_PROGRAMA_UNHOLD_RECHAZADO, false, 1},
        {"hold, 200", false, 200, 0, false, 1},
        {"resume, 200", true, 200, 0, false, 0},
    };
    for (int abierto : {1, 2}) {
        const int pos = abierto == 1 ? POS_SALIENTE_CONTESTADA : POS_ENTRANTE_CONTESTADA;
        const std::string uri = abierto == 1 ? "sips:600999888@pralix.example SIP/2.0"
                                             : "sips:600111111@pralix.example SIP/2.0";
        for (const auto& c : casos) {
            SCOPED_TRACE(std::string(c.que) + (abierto == 1 ? ", placed call" : ", received call"));
            fs_limpia_rios();
            fs_limpia_mapa_callid();
            ahora_ms = 0;
            reloj.Pon(T * 1000);
            Contestada(pos, abierto);
            rios[1].en_espera = c.resume ? 1 : 0;
            enviados.clear();
            ASSERT_EQ(c.resume ? quita_hold(1, kCallid) : pon_hold(1, kCallid), 1);
            ASSERT_EQ(enviados.size(), 1u);
            const std::string reinvite = enviados[0];
            EXPECT_EQ(Retiene(reinvite), !c.resume);

            enviados.clear();
            memset(&lla, 'x', sizeof lla);
            EXPECT_EQ(Entrega(RespuestaA(reinvite, c.codigo)), c.resultado);
            std::vector<std::string> esperadas = {"ACK " + uri};
            if (c.cuelga)
                esperadas.push_back("BYE " + uri);
            EXPECT_EQ(PrimerasLineas(), esperadas);
            EXPECT_EQ(cabecera(enviados[0], "CSeq"), std::to_string(std::stoi(cabecera(reinvite, "CSeq"))) + " ACK");
            EXPECT_EQ(rios[1].en_espera, c.en_espera);
            if (c.cuelga) {
                EXPECT_EQ(rios[1].pos, POS_CERRANDO);
                EXPECT_EQ(rios[1].abierto, abierto + 10);
                continue;
            }
            EXPECT_EQ(rios[1].pos, pos);
            EXPECT_EQ(rios[1].abierto, abierto);
            // The session as it stands: the far end's next offer is answered
            // with this phone's hold as it really is.
            enviados.clear();
            ASSERT_EQ(Entrega(Reinvite(abierto == 2)), RES_PROGRAMA_REINVITE);
            ASSERT_EQ(PrimeraEnviada(), "SIP/2.0 200 OK");
            EXPECT_EQ(Retiene(enviados[0]), c.en_espera == 1) << enviados[0];
        }
    }
}

} // namespace
