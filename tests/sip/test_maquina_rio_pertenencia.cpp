// What a received request may do to a call, by the dialog and transaction it
// names: the tags of another dialog, a CANCEL after the answer or of no
// transaction, an extension the phone lacks, the far end's BYE crossing
// this phone's, and the one list of methods every Allow gives.
#include "sip/extern_cliente_sip.h"

#include "sip/parser_sip.h"
#include "sip/peticiones_sip.h"
#include "sip/procesa_sip.h"
#include "sip/registro_sip.h"
#include "sip/rio.h"
#include "tests/sip/maquina_rio_prueba.h"
#include "tests/sip/prueba_sip.h"
#include "tests/sip/registro_prueba.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace maquina_prueba;

constexpr char k481[] = "SIP/2.0 481 Call/Transaction Does Not Exist";
constexpr char kAllow[] = "INVITE, ACK, BYE, CANCEL, PRACK, NOTIFY, OPTIONS, UPDATE, INFO, MESSAGE";

// A call answered, received (slot 1 in position 60) or placed (160, the
// peer's tag t9 taken from its 200).
struct TSentido {
    const char* que;
    int pos;
    int abierto;
};
constexpr TSentido kSentidos[] = {
    {"received call", POS_ENTRANTE_CONTESTADA, 2},
    {"placed call", POS_SALIENTE_CONTESTADA, 1},
};

class Pertenencia : public MaquinaRio {
protected:
    void Contestada(const TSentido& s)
    {
        fs_limpia_rios();
        fs_limpia_mapa_callid();
        PonRio(s.pos, s.abierto, medios_previos, 0);
        if (!Recibida(s.abierto))
            snprintf(rios[1].to, sizeof rios[1].to, "<sips:600999888@pralix.example>;tag=t9");
        enviados.clear();
    }

    // Dispatches m and, when it reaches the slot, applies it as the tick does.
    int Entrega(const std::string& m, int* evento = nullptr)
    {
        int r = -1;
        const int e = Procesa(m, &r);
        if (evento)
            *evento = e;
        return e > 0 ? procesa_evento_rio(e, r, lla) : e;
    }

    // The peer's request with one header line replaced.
    static std::string Cambia(std::string m, const std::string& viejo, const std::string& nuevo)
    {
        const size_t i = m.find(viejo);
        EXPECT_NE(i, std::string::npos) << viejo;
        if (i != std::string::npos)
            m.replace(i, viejo.size(), nuevo);
        return m;
    }

    // The call is as it was: in its position, mapped, its media taken.
    static void SigueViva(const TSentido& s)
    {
        EXPECT_EQ(rios[1].pos, s.pos);
        EXPECT_EQ(rios[1].abierto, s.abierto);
        int r = 0;
        EXPECT_EQ(fs_ver_rios(kCallid, &r), 1);
        EXPECT_EQ(r, 1);
        EXPECT_EQ(rios[1].otro_rtp_puerto, 20000) << "the session is the one it had";
    }

    // An UPDATE refresh with the dialog's own tags is answered 200.
    void UnUpdateSigueValiendo(const TSentido& s)
    {
        enviados.clear();
        int evento = 0;
        EXPECT_EQ(Entrega(Peticion("UPDATE", Recibida(s.abierto), false), &evento), 0);
        EXPECT_EQ(evento, EVENTO_UPDATE);
        EXPECT_EQ(PrimerasLineas(), std::vector<std::string>{"SIP/2.0 200 OK"});
    }
};

// A request with the call's Call-ID and the tags of another dialog (another
// leg of a forked call, a far end that lost it) is refused with 481 and
// changes nothing: the BYE does not end the call, the re-INVITE does not move
// it; an ACK is dropped. The dialog's own requests go on as before.
TEST_F(Pertenencia, UnaPeticionConLasEtiquetasDeOtroDialogoNoTocaLaLlamada)
{
    const struct {
        const char* que;
        bool from;  // the From tag is another; else the To tag
    } kEtiquetas[] = {{"another From tag", true}, {"another To tag", false}};
    const struct {
        const char* metodo;
        bool sdp;
    } kMetodos[] = {{"BYE", false}, {"INVITE", true}, {"UPDATE", true}, {"INFO", false}, {"PRACK", false},
                    {"ACK", false},  {"MESSAGE", false}};
    for (const auto& s : kSentidos) {
        for (const auto& e : kEtiquetas) {
            for (const auto& m : kMetodos) {
                SCOPED_TRACE(std::string(s.que) + ", " + e.que + ", " + m.metodo);
                Contestada(s);
                std::string p = Peticion(m.metodo, Recibida(s.abierto), m.sdp);
                if (e.from)
                    p = Cambia(p, Recibida(s.abierto) ? ";tag=f1\r\n" : ";tag=t9\r\n", ";tag=otra7\r\n");
                else
                    p = Cambia(p, ";tag=nuestro1\r\n", ";tag=otra7\r\n");
                int evento = -1;
                EXPECT_EQ(Entrega(p, &evento), 0);
                EXPECT_EQ(evento, 0) << "nothing reaches the call";
                const bool ack = std::string(m.metodo) == "ACK";
                EXPECT_EQ(PrimerasLineas(), ack ? std::vector<std::string>{} : std::vector<std::string>{k481});
                SigueViva(s);
                UnUpdateSigueValiendo(s);
            }
        }
    }
}

// The 200 makes the dialog: when legs of a forked call rang with tags of
// their own, the leg that answered is the call, and a BYE of another one is
// refused.
TEST_F(Pertenencia, LaPiernaQueContestaEsLaLlamada)
{
    PonRio(POS_SALIENTE, 1, 0, 0);
    const std::string otra = Cambia(Respuesta("180 INVITE", false, false), ";tag=t9", ";tag=pierna2");
    EXPECT_EQ(Entrega(otra), RES_PROGRAMA_LLAMANDO);
    EXPECT_EQ(Entrega(Respuesta("200 INVITE", true, false)), RES_PROGRAMA_CONTESTADO);
    EXPECT_STREQ(rios[1].to, "<sips:600999888@pralix.example>;tag=t9");

    enviados.clear();
    std::string bye = Cambia(Peticion("BYE", false, false), ";tag=t9\r\n", ";tag=pierna2\r\n");
    EXPECT_EQ(Entrega(bye), 0);
    EXPECT_EQ(PrimerasLineas(), std::vector<std::string>{k481});
    EXPECT_EQ(rios[1].pos, POS_SALIENTE_CONTESTADA);

    enviados.clear();
    EXPECT_EQ(Entrega(Peticion("BYE", false, false)), RES_PROGRAMA_LLAMADA_CORTADA);
    EXPECT_EQ(PrimerasLineas(), std::vector<std::string>{"SIP/2.0 200 OK"});
}

// A CANCEL acts only on an INVITE still unanswered: after the 200 of the
// call's INVITE, or right after the far end's re-INVITE was answered, it
// gets 200 and the call goes on with its session; a CANCEL that names no
// INVITE of the far end's (another branch or CSeq, or a placed call's own
// INVITE) gets 481.
TEST_F(Pertenencia, UnCancelTardioNoTerminaLaLlamada)
{
    const struct {
        const char* que;
        bool reinvite;  // the far end's re-INVITE comes first, CSeq 102 on branch srv2
        const char* cseq;  // the CANCEL's
        const char* rama;
        const char* recibida;  // the answer in a received call
        const char* saliente;  // in a placed call, which has no INVITE 101 of the far end
    } kCasos[] = {
        {"CANCEL of the call's INVITE after its 200 and ACK", false, "101", "srv1", "SIP/2.0 200 OK", k481},
        {"CANCEL of the re-INVITE just answered", true, "102", "srv2", "SIP/2.0 200 OK", "SIP/2.0 200 OK"},
        {"CANCEL of another branch", true, "102", "srv9", k481, k481},
        {"CANCEL of another CSeq", true, "103", "srv2", k481, k481},
    };
    for (const auto& s : kSentidos) {
        for (const auto& c : kCasos) {
            SCOPED_TRACE(std::string(s.que) + ", " + c.que);
            Contestada(s);
            if (c.reinvite) {
                const std::string reinvite = Cambia(Peticion("INVITE", Recibida(s.abierto), true),
                                                    "m=audio 30000", "m=audio 20000");
                EXPECT_EQ(Entrega(reinvite), RES_PROGRAMA_REINVITE);
                ASSERT_EQ(PrimerasLineas(), std::vector<std::string>{"SIP/2.0 200 OK"});
                enviados.clear();
            }
            std::string cancel = Cambia(Peticion("CANCEL", Recibida(s.abierto), false), "CSeq: 101 CANCEL",
                                        std::string("CSeq: ") + c.cseq + " CANCEL");
            cancel = Cambia(cancel, "branch=z9hG4bKsrv1", std::string("branch=z9hG4bK") + c.rama);
            EXPECT_EQ(Entrega(cancel), 0);
            EXPECT_EQ(PrimerasLineas(), std::vector<std::string>{Recibida(s.abierto) ? c.recibida : c.saliente})
                << "no 487, no BYE";
            SigueViva(s);
            UnUpdateSigueValiendo(s);
        }
    }
}

// While the call rings, the caller's CANCEL of its INVITE ends it; one of
// another transaction is refused and the call rings on.
TEST_F(Pertenencia, UnCancelDeOtraTransaccionNoCuelgaLaQueSuena)
{
    PonRio(POS_ENTRANTE, 2, 0, 0);
    enviados.clear();
    EXPECT_EQ(Entrega(Cambia(Peticion("CANCEL", true, false), "branch=z9hG4bKsrv1", "branch=z9hG4bKsrv9")), 0);
    EXPECT_EQ(PrimerasLineas(), std::vector<std::string>{k481});
    EXPECT_EQ(rios[1].pos, POS_ENTRANTE);

    enviados.clear();
    EXPECT_EQ(Entrega(Peticion("CANCEL", true, false)), RES_PROGRAMA_LLAMADA_CORTADA);
    EXPECT_EQ(PrimerasLineas(), (std::vector<std::string>{"SIP/2.0 200 OK", "SIP/2.0 487 Request Terminated"}));
}

// Require of an extension the phone lacks: 420 naming them, before a new
// call rings or a re-INVITE touches the call; 100rel, which it supports,
// lets both through.
TEST_F(Pertenencia, UnRequireQueNoSoportaDa420)
{
    const struct {
        const char* require;
        const char* unsupported;  // "": taken
    } kCasos[] = {
        {"foo", "foo"},
        {"timer", "timer"},
        {"precondition", "precondition"},
        {"100rel", ""},
        {"100rel, timer,foo", "timer, foo"},
    };
    for (const auto& c : kCasos) {
        {
            SCOPED_TRACE(std::string("INVITE, Require: ") + c.require);
            fs_limpia_rios();
            fs_limpia_mapa_callid();
            enviados.clear();
            const std::string invite =
                Mensaje({"INVITE sips:600111111@pralix.example SIP/2.0",
                         "Via: SIP/2.0/TLS 10.0.0.9:5061;branch=z9hG4bKsrv1",
                         "From: \"Ana\" <sips:600111222@pralix.example>;tag=f1", "To: <sips:600111111@pralix.example>",
                         "Call-ID: nueva@10.0.0.9", "CSeq: 101 INVITE", "Contact: <sips:servicio@10.0.0.9:5061>",
                         std::string("Require: ") + c.require},
                        true);
            const int res = Entrega(invite);
            if (*c.unsupported) {
                EXPECT_EQ(res, 0);
                EXPECT_EQ(PrimerasLineas(), std::vector<std::string>{"SIP/2.0 420 Bad Extension"});
                EXPECT_EQ(cabecera(enviados.at(0), "Unsupported"), c.unsupported);
                int r;
                EXPECT_EQ(fs_ver_rios("nueva@10.0.0.9", &r), 0) << "no slot was opened";
            } else {
                EXPECT_EQ(res, RES_PROGRAMA_VIENE_LLAMADA);
                EXPECT_EQ(PrimerasLineas(), (std::vector<std::string>{"SIP/2.0 100 Trying", "SIP/2.0 180 Ringing"}));
            }
        }
        for (const auto& s : kSentidos) {
            SCOPED_TRACE(std::string(s.que) + ", re-INVITE, Require: " + c.require);
            Contestada(s);
            const std::string reinvite =
                Cambia(Peticion("INVITE", Recibida(s.abierto), true), "Content-Type:",
                       std::string("Require: ") + c.require + "\r\nContent-Type:");
            const int res = Entrega(reinvite);
            if (*c.unsupported) {
                EXPECT_EQ(res, 0);
                EXPECT_EQ(PrimerasLineas(), std::vector<std::string>{"SIP/2.0 420 Bad Extension"});
                EXPECT_EQ(cabecera(enviados.at(0), "Unsupported"), c.unsupported);
                EXPECT_EQ(rios[1].t_2xx_ms, 0) << "no 200 waits for its ACK";
                SigueViva(s);
            } else {
                EXPECT_EQ(res, RES_PROGRAMA_REINVITE);
                EXPECT_EQ(PrimerasLineas(), std::vector<std::string>{"SIP/2.0 200 OK"});
            }
        }
    }
}

// The far end's BYE crossing this phone's: 200, and no second final answer
// to the INVITE the phone answered; what goes again until the end is the
// BYE, never a 487.
TEST_F(Pertenencia, ByesQueSeCruzan)
{
    for (const auto& s : kSentidos) {
        SCOPED_TRACE(s.que);
        Contestada(s);
        ASSERT_EQ(corta(1, kCallid), 1);
        ASSERT_EQ(PrimerasLineas().size(), 1u);
        const std::string bye = PrimerasLineas()[0];
        EXPECT_EQ(bye.substr(0, 4), "BYE ");
        enviados.clear();
        EXPECT_EQ(Entrega(Peticion("BYE", Recibida(s.abierto), false)), 0);
        EXPECT_EQ(PrimerasLineas(), std::vector<std::string>{"SIP/2.0 200 OK"});
        if (Recibida(s.abierto)) {
            // Still waiting for the answer to its BYE, which it sends again.
            EXPECT_EQ(rios[1].pos, POS_CERRANDO);
            enviados.clear();
            reloj.Pon((T + 5) * 1000);
            for (int i = 0; i < 5; i++) {
                const int r = dame_rio_vencido();
                if (r == 0)
                    break;
                procesa_evento_rio(EVENTO_TIEMPO, r, lla);
                reloj.Pon((T + 10 + 5 * i) * 1000);
            }
            for (const auto& l : PrimerasLineas())
                EXPECT_EQ(l, bye);
            EXPECT_FALSE(PrimerasLineas().empty());
        } else {
            EXPECT_EQ(rios[1].pos, 0);
        }
    }
}

// While the phone's BYE is out, the far end's re-INVITE finds the dialog
// over: 481, and the call goes on ending, its BYE the one sent again.
TEST_F(Pertenencia, UnReinviteConElByeFueraDa481)
{
    for (const auto& s : kSentidos) {
        SCOPED_TRACE(s.que);
        Contestada(s);
        ASSERT_EQ(corta(1, kCallid), 1);
        const std::string bye = PrimerasLineas().at(0);
        enviados.clear();
        int evento = -1;
        EXPECT_EQ(Entrega(Peticion("INVITE", Recibida(s.abierto), true), &evento), 0);
        EXPECT_EQ(evento, 0);
        EXPECT_EQ(PrimerasLineas(), std::vector<std::string>{k481});
        EXPECT_EQ(rios[1].pos, POS_CERRANDO);
        enviados.clear();
        reloj.Pon((T + 5) * 1000);
        ASSERT_EQ(dame_rio_vencido(), 1);
        procesa_evento_rio(EVENTO_TIEMPO, 1, lla);
        EXPECT_EQ(PrimerasLineas(), std::vector<std::string>{bye});
        reloj.Pon(T * 1000);
    }
}

// One list of methods in every Allow: of a 405, of the phone's INVITE (a new
// call and a re-INVITE), of its REGISTER and of its 200 to OPTIONS, in and
// out of a call; that 200 also tells what bodies and extensions it takes.
TEST_F(Pertenencia, UnaSolaListaDeMetodos)
{
    std::vector<std::pair<std::string, std::string>> vistos;  // (what, the message)
    auto toma = [&](const std::string& que) {
        ASSERT_FALSE(enviados.empty()) << que;
        vistos.emplace_back(que, enviados.back());
        enviados.clear();
    };
    Contestada(kSentidos[0]);
    EXPECT_EQ(Procesa(Mensaje({"SUBSCRIBE sips:600111111@pralix.example SIP/2.0",
                               "Via: SIP/2.0/TLS 10.0.0.9:5061;branch=z9hG4bKs1", "From: <sips:s@pralix.example>;tag=a",
                               "To: <sips:600111111@pralix.example>", "Call-ID: sub@10.0.0.9", "CSeq: 1 SUBSCRIBE"},
                              false),
                      nullptr),
              0);
    toma("405 to SUBSCRIBE");
    EXPECT_EQ(pon_hold(1, kCallid), 1);
    toma("re-INVITE");
    registro_hasta[1] = T + 3600;
    ASSERT_GT(llama(1, "600999777", 0, nullptr, 0), 0);
    toma("INVITE");
    fs_registra(1);
    toma("REGISTER");

    const struct {
        const char* que;
        std::string mensaje;
    } kOptions[] = {
        {"200 to OPTIONS outside a call",
         Mensaje({"OPTIONS sips:600111111@pralix.example SIP/2.0", "Via: SIP/2.0/TLS 10.0.0.9:5061;branch=z9hG4bKo1",
                  "From: <sips:s@pralix.example>;tag=a", "To: <sips:600111111@pralix.example>",
                  "Call-ID: op@10.0.0.9", "CSeq: 1 OPTIONS"},
                 false)},
        // Sent to the phone's Contact, an address that names no service domain.
        {"200 to OPTIONS in a call",
         Cambia(Peticion("OPTIONS", true, false), "OPTIONS sips:600111111@pralix.example",
                "OPTIONS sips:600111111@127.0.0.1")},
    };
    for (const auto& o : kOptions) {
        SCOPED_TRACE(o.que);
        EXPECT_EQ(Procesa(o.mensaje, nullptr), 0);
        ASSERT_EQ(PrimeraEnviada(), "SIP/2.0 200 OK");
        EXPECT_EQ(cabecera(enviados[0], "Accept"), "application/sdp");
        EXPECT_EQ(cabecera(enviados[0], "Supported"), "100rel");
        toma(o.que);
    }
    for (const auto& [que, m] : vistos)
        EXPECT_EQ(cabecera(m, "Allow"), kAllow) << que << "\n" << m;
}

// UPDATE, INFO and MESSAGE belong to a call: outside one they are refused
// with 481, not with a 405 whose Allow names them.
TEST_F(Pertenencia, LoQueEsDeUnaLlamadaFueraDeEllaDa481)
{
    for (const char* metodo : {"UPDATE", "INFO", "MESSAGE"}) {
        SCOPED_TRACE(metodo);
        enviados.clear();
        EXPECT_EQ(Procesa(Mensaje({std::string(metodo) + " sips:600111111@pralix.example SIP/2.0",
                                   "Via: SIP/2.0/TLS 10.0.0.9:5061;branch=z9hG4bKu1",
                                   "From: <sips:s@pralix.example>;tag=a", "To: <sips:600111111@pralix.example>",
                                   "Call-ID: fuera@10.0.0.9", std::string("CSeq: 1 ") + metodo},
                                  false),
                          nullptr),
                  0);
        EXPECT_EQ(PrimerasLineas(), std::vector<std::string>{k481});
    }
}

} // namespace
