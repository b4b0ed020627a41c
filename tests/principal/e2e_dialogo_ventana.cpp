// The far end's requests within a call and around it, as standard peers and
// PBXs send them: through the real window, the real stack and engine,
// against the local service, whose RTP echo counts what the phone sends.
// Each scenario runs on a call the phone placed and on one it received.
// Timing is decided on the program's clock, which the test moves itself.
#include "base/reloj.h"
#include "tests/principal/telefono_ventana_prueba.h"

#include <chrono>
#include <regex>
#include <string>
#include <vector>

namespace {

using json = nlohmann::json;

struct TSentido {
    const char* que;
    bool recibida;
};
const TSentido kSentidos[] = {{"received call", true}, {"placed call", false}};

class DialogoVentana : public TTelefonoVentana {
protected:
    bool RtpEco() const override { return true; }

    static bool Contiene(const std::string& texto, const std::string& parte)
    {
        return texto.find(parte) != std::string::npos;
    }
    static std::string Primera(const json& m) { return m.is_null() ? "" : m.value("primera_linea", ""); }
    static std::string Cuerpo(const json& m) { return m.is_null() ? "" : m.value("cuerpo", ""); }

    int Establecida(bool recibida) const { return recibida ? TEL_ESTABLECIDA_ENTRANTE : TEL_ESTABLECIDA_SALIENTE; }
    int EnEspera(bool recibida) const { return recibida ? TEL_HOLD_ENTRANTE : TEL_HOLD_SALIENTE; }

    // A call on line 1 up to the phone's 200 (received) or the far end's
    // (placed); with ack, acknowledged and established on both sides. Its
    // Call-ID.
    std::string Llamada(bool recibida, bool ack = true)
    {
        std::string callid;
        if (recibida) {
            callid = Entrante({{"llamante", "600444555"}});
            Pulsa(principal->imagenLlamar);
            EXPECT_FALSE(DelTelefono("^SIP/2.0 200 ", callid).is_null());
            if (ack)
                Manda(callid, "ack");
        } else {
            Marca("600999888");
            Click(principal->imagenLlamar);
            callid = lineas[1].callid;
            EXPECT_FALSE(DelTelefono("^INVITE sips:600999888@", callid).is_null());
            Responde(callid, 200, {{"cuerpo", "sdp"}});
            EXPECT_FALSE(DelTelefono("^ACK ", callid).is_null());
        }
        [&] { ASSERT_TRUE(EsperaLinea(1, Establecida(recibida))) << Estado(); }();
        return callid;
    }

    // The echo's count of the phone's RTP in the call.
    int Rtp(const std::string& callid)
    {
        const json e = Eco(callid);
        return e.empty() ? 0 : e[0].value("paquetes", 0);
    }
    // The phone sends speech now.
    bool Envia(const std::string& callid)
    {
        const int antes = Rtp(callid);
        return Hasta([&] { return Rtp(callid) > antes + 10; });
    }
    // The phone has stopped sending: nothing for 0.6 s of real time.
    bool NoEnvia(const std::string& callid)
    {
        return Hasta([&] {
            const json e = Eco(callid);
            const double ahora =
                std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
            return !e.empty() && ahora - e[0].value("ultimo", 0.0) > 0.6;
        });
    }

    // Every tick that may have sent something up to now has run: the phone
    // answered two requests sent one after the other (a tick answers one
    // message, then runs the call timers), and what it sent before the
    // second answer reached the service first.
    int sondeos = 0;
    void Sondea()
    {
        for (int i = 0; i < 2; i++) {
            const std::string id = "sondeo-" + std::to_string(++sondeos) + "@127.0.0.1";
            Orden("sip.manda", {{"usuario", kCuentasE2E[0].usuario}, {"callid", id}, {"plantilla", "options"}});
            ASSERT_TRUE(Enviado("^SIP/2.0 200 ", id)) << id;
        }
    }

    // The phone's 200s to the INVITE numbered cseq of the call.
    size_t Doscientos(const std::string& callid, int cseq)
    {
        size_t n = 0;
        for (const auto& m : Recibidos("SIP/2.0 200"))
            n += Cabecera(m, "Call-ID") == callid && Cabecera(m, "CSeq") == std::to_string(cseq) + " INVITE";
        return n;
    }
    static int NumeroCseq(const json& m) { return std::atoi(Cabecera(m, "CSeq").c_str()); }

    // The user hangs up line 1: its BYE, the line free, and the stack ready
    // for the next call.
    void Cuelga(const std::string& callid)
    {
        PulsaColgar();
        ASSERT_FALSE(DelTelefono("^BYE ", callid).is_null());
        ASSERT_TRUE(EsperaLinea(1, TEL_DISPONIBLE)) << Estado();
        PasaElDescansoDeLasLlamadas();
    }
};

// UPDATE (a session refresh, and an offer that holds and resumes the call),
// INFO and MESSAGE in a call are answered and the call goes on.
TEST_F(DialogoVentana, UpdateInfoYMessageSeContestanYLaLlamadaSigue)
{
    EntraCon();
    ASSERT_FALSE(HasFatalFailure());
    for (const auto& sentido : kSentidos) {
        SCOPED_TRACE(sentido.que);
        const std::string callid = Llamada(sentido.recibida);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(Envia(callid)) << Eco().dump();
        const std::string numero = sentido.recibida ? "600444555" : "600999888";

        const struct {
            const char* que;
            const char* plantilla;
            const char* metodo;
            json opciones;
            const char* respuesta;
            const char* sdp; // the direction the answer carries; null: no body
        } casos[] = {
            {"UPDATE without SDP: a session refresh", "update", "UPDATE", json::object(), "SIP/2.0 200 OK", nullptr},
            {"UPDATE that holds", "update", "UPDATE", {{"cuerpo", "sdp"}, {"direccion", "sendonly"}}, "SIP/2.0 200 OK",
             "a=recvonly"},
            {"UPDATE that resumes", "update", "UPDATE", {{"cuerpo", "sdp"}, {"direccion", "sendrecv"}},
             "SIP/2.0 200 OK", "a=sendrecv"},
            {"INFO without body", "info", "INFO", json::object(), "SIP/2.0 200 OK", nullptr},
            {"MESSAGE with text", "message", "MESSAGE", {{"cuerpo", "Hola"}, {"tipo", "text/plain"}},
             "SIP/2.0 200 OK", nullptr},
            {"INFO with a body the phone cannot use", "info", "INFO",
             {{"cuerpo", "Signal=5\r\nDuration=160\r\n"}, {"tipo", "application/dtmf-relay"}},
             "SIP/2.0 415 Unsupported Media Type", nullptr},
        };
        for (const auto& c : casos) {
            SCOPED_TRACE(c.que);
            Manda(callid, c.plantilla, c.opciones);
            const json r = DelTelefono("^SIP/2.0 ", callid);
            EXPECT_EQ(Primera(r), c.respuesta) << r.dump();
            EXPECT_TRUE(Contiene(Cabecera(r, "CSeq"), std::string(" ") + c.metodo)) << r.dump();
            if (c.sdp) {
                EXPECT_TRUE(Contiene(Cuerpo(r), std::string(c.sdp) + "\r\n")) << Cuerpo(r);
            } else {
                EXPECT_EQ(Cuerpo(r), "");
            }
            if (c.sdp && std::string(c.sdp) == "a=recvonly") {
                ASSERT_TRUE(NoEnvia(callid)) << Eco(callid).dump();
                ASSERT_TRUE(EsperaEstado(numero + " ha puesto la llamada en espera")) << Estado();
            } else {
                ASSERT_TRUE(Envia(callid)) << Eco(callid).dump();
            }
            EXPECT_EQ(lineas[1].estado, Establecida(sentido.recibida));
        }
        ASSERT_TRUE(EsperaEstado(numero + " ha retomado la llamada")) << Estado();
        Cuelga(callid);
    }
}

// A request for no dialog: a re-INVITE after the far end's BYE, an INVITE
// whose To tag names no dialog (no line rings), and outside any call the
// methods the phone does not take, refused with what it takes.
TEST_F(DialogoVentana, LoQueNoTieneDialogoSeRechaza)
{
    EntraCon();
    ASSERT_FALSE(HasFatalFailure());
    for (const auto& sentido : kSentidos) {
        SCOPED_TRACE(sentido.que);
        const std::string callid = Llamada(sentido.recibida);
        ASSERT_FALSE(HasFatalFailure());
        Manda(callid, "bye");
        ASSERT_FALSE(DelTelefono("^SIP/2.0 200 ", callid).is_null());
        ASSERT_TRUE(EsperaLinea(1, TEL_DISPONIBLE)) << Estado();
        Manda(callid, "reinvite", {{"cuerpo", "sdp"}, {"direccion", "sendonly"}});
        EXPECT_EQ(Primera(DelTelefono("^SIP/2.0 ", callid)), "SIP/2.0 481 Call/Transaction Does Not Exist");
        PasaElDescansoDeLasLlamadas();
    }
    {
        SCOPED_TRACE("an INVITE with a To tag of no dialog");
        const std::string plantilla = "INVITE sips:{usuario}@{dominio} SIP/2.0\nVia: {via}\nFrom: {from}\n"
                                      "To: <sips:{usuario}@{dominio}>;tag=ninguno1\nCall-ID: {callid}\n"
                                      "CSeq: {cseq} INVITE\nContact: {contact}\nMax-Forwards: 70";
        Orden("sip.manda", {{"usuario", kCuentasE2E[0].usuario},
                            {"callid", "sin-dialogo@127.0.0.1"},
                            {"plantilla", plantilla},
                            {"cuerpo", "sdp"}});
        EXPECT_EQ(Primera(DelTelefono("^SIP/2.0 ", "sin-dialogo@127.0.0.1")),
                  "SIP/2.0 481 Call/Transaction Does Not Exist");
        // The tick that answered would have rung a line.
        for (int n = 1; n <= 3; n++)
            EXPECT_EQ(lineas[n].estado, TEL_DISPONIBLE) << n;
    }
    // A method the phone does not take gets 405 and the methods it takes;
    // those of a call, which it takes, get 481 outside one.
    for (const char* plantilla : {"register", "update", "message", "info"}) {
        SCOPED_TRACE(std::string(plantilla) + " outside a call");
        const std::string id = std::string(plantilla) + "-fuera@127.0.0.1";
        Orden("sip.manda", {{"usuario", kCuentasE2E[0].usuario}, {"callid", id}, {"plantilla", plantilla}});
        const json r = DelTelefono("^SIP/2.0 ", id);
        if (std::string(plantilla) == "register") {
            EXPECT_EQ(Primera(r), "SIP/2.0 405 Method Not Allowed");
            EXPECT_EQ(Cabecera(r, "Allow"), "INVITE, ACK, BYE, CANCEL, PRACK, NOTIFY, OPTIONS, UPDATE, INFO, MESSAGE");
        } else {
            EXPECT_EQ(Primera(r), "SIP/2.0 481 Call/Transaction Does Not Exist");
        }
    }
}

// With the call's Call-ID, the tags of another dialog: a BYE, a re-INVITE,
// an UPDATE and an INFO are refused with 481 and the call goes on, speech
// and all. A CANCEL after the answer (of the call's INVITE, or right after
// the far end's re-INVITE) gets 200, one that names no INVITE of the far
// end's 481, and none ends the call.
TEST_F(DialogoVentana, OtroDialogoYCancelTardioNoCortanLaLlamada)
{
    EntraCon();
    ASSERT_FALSE(HasFatalFailure());
    const std::string k481 = "SIP/2.0 481 Call/Transaction Does Not Exist";
    const struct {
        const char* que;
        const char* from;
        const char* to;
    } kEtiquetas[] = {
        {"another From tag", "<sips:600444555@{dominio}>;tag=otra1", "{to}"},
        {"another To tag", "{from}", "<sips:{usuario}@{dominio}>;tag=otra2"},
    };
    for (const auto& sentido : kSentidos) {
        SCOPED_TRACE(sentido.que);
        const std::string callid = Llamada(sentido.recibida);
        ASSERT_FALSE(HasFatalFailure());
        for (const auto& e : kEtiquetas) {
            for (const std::string metodo : {"BYE", "INVITE", "UPDATE", "INFO"}) {
                SCOPED_TRACE(std::string(e.que) + ", " + metodo);
                const std::string plantilla = metodo + " {uri} SIP/2.0\nVia: {via}\nFrom: " + e.from + "\nTo: " +
                                              e.to + "\nCall-ID: {callid}\nCSeq: {cseq} " + metodo +
                                              "\nContact: {contact}\nMax-Forwards: 70";
                json extra = {{"callid", callid}, {"plantilla", plantilla}};
                if (metodo == "INVITE")
                    extra.update({{"cuerpo", "sdp"}, {"direccion", "sendonly"}});
                Orden("sip.manda", extra);
                EXPECT_EQ(Primera(DelTelefono("^SIP/2.0 ", callid)), k481);
            }
        }
        Manda(callid, "update");
        EXPECT_EQ(Primera(DelTelefono("^SIP/2.0 ", callid)), "SIP/2.0 200 OK");
        EXPECT_EQ(lineas[1].estado, Establecida(sentido.recibida));
        ASSERT_TRUE(Envia(callid)) << Eco(callid).dump();

        // The CANCEL of the call's INVITE: the far end's own in a received
        // call; in a placed one it names the phone's.
        const std::string tardio = std::string("CANCEL {uri} SIP/2.0\nVia: ") +
                                   (sentido.recibida ? "{via_invite}" : "{via}") +
                                   "\nFrom: {from}\nTo: {to_invite}\nCall-ID: {callid}\nCSeq: {cseq_invite} CANCEL"
                                   "\nMax-Forwards: 70";
        Orden("sip.manda", {{"callid", callid}, {"plantilla", tardio}});
        EXPECT_EQ(Primera(DelTelefono("^SIP/2.0 ", callid)), sentido.recibida ? "SIP/2.0 200 OK" : k481);
        // A PBX giving up on its re-INVITE at once.
        const json reinvite = Orden("sip.manda", {{"callid", callid}, {"plantilla", "reinvite"}, {"cuerpo", "sdp"}});
        const std::string texto = reinvite.value("texto", "");
        auto linea = [&](const std::string& nombre) {
            const size_t i = texto.find("\r\n" + nombre + ": ");
            return i == std::string::npos ? std::string() : texto.substr(i + 2, texto.find("\r\n", i + 2) - i - 2);
        };
        const std::string cseq = linea("CSeq").substr(6, linea("CSeq").find(' ', 6) - 6);
        const std::string cancel = "CANCEL {uri} SIP/2.0\n" + linea("Via") + "\nFrom: {from}\nTo: {to}\n"
                                   "Call-ID: {callid}\nCSeq: " + cseq + " CANCEL\nMax-Forwards: 70";
        Orden("sip.manda", {{"callid", callid}, {"plantilla", cancel}});
        const json a_reinvite = DelTelefono("^SIP/2.0 ", callid);
        EXPECT_EQ(Primera(a_reinvite), "SIP/2.0 200 OK");
        EXPECT_EQ(Cabecera(a_reinvite, "CSeq"), cseq + " INVITE");
        const json a_cancel = DelTelefono("^SIP/2.0 ", callid);
        EXPECT_EQ(Primera(a_cancel), "SIP/2.0 200 OK");
        EXPECT_EQ(Cabecera(a_cancel, "CSeq"), cseq + " CANCEL");

        Sondea();
        EXPECT_EQ(lineas[1].estado, Establecida(sentido.recibida));
        ASSERT_TRUE(Envia(callid)) << Eco(callid).dump();
        Manda(callid, "update");
        EXPECT_EQ(Primera(DelTelefono("^SIP/2.0 ", callid)), "SIP/2.0 200 OK");
        Cuelga(callid);
    }
}

// Crossing offers: the far end's re-INVITE while the phone's hold is
// pending gets 491 and the phone's hold goes through; the phone's resume
// refused with 491 is sent again after the wait it drew, and the call
// resumes.
TEST_F(DialogoVentana, LasOfertasCruzadasSeResuelven)
{
    EntraCon();
    ASSERT_FALSE(HasFatalFailure());
    for (const auto& sentido : kSentidos) {
        SCOPED_TRACE(sentido.que);
        const std::string callid = Llamada(sentido.recibida);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(Envia(callid)) << Eco().dump();

        Orden("sip.ajusta", {{"callid", callid}, {"al_reinvite", "nada"}});
        ASSERT_TRUE(PulsaSK("Espera"));
        EXPECT_TRUE(Contiene(Cuerpo(DelTelefono("^INVITE ", callid)), "a=sendonly"));
        Manda(callid, "reinvite", {{"cuerpo", "sdp"}, {"direccion", "sendrecv"}});
        EXPECT_EQ(Primera(DelTelefono("^SIP/2.0 ", callid)), "SIP/2.0 491 Request Pending");
        Orden("sip.ajusta", {{"callid", callid}, {"al_reinvite", "200"}});
        Orden("sip.responde", {{"callid", callid}, {"reinvite", true}});
        ASSERT_FALSE(DelTelefono("^ACK ", callid).is_null());
        ASSERT_TRUE(EsperaLinea(1, EnEspera(sentido.recibida))) << Estado();
        ASSERT_TRUE(NoEnvia(callid)) << Eco(callid).dump();

        Orden("sip.ajusta", {{"callid", callid}, {"al_reinvite", "491"}});
        const size_t desde = Log().size();
        ASSERT_TRUE(PulsaSK("-Espera"));
        const json primero = DelTelefono("^INVITE ", callid);
        EXPECT_TRUE(Contiene(Cuerpo(primero), "a=sendrecv"));
        ASSERT_FALSE(DelTelefono("^ACK ", callid).is_null()) << "the 491 is acknowledged";
        std::smatch m;
        std::string log;
        ASSERT_TRUE(Hasta([&] {
            log = Log().substr(desde);
            return std::regex_search(log, m, std::regex("491 al re-INVITE: lo reintentamos en (\\d+) ms"));
        })) << log;
        const int espera = std::stoi(m[1]);
        EXPECT_GE(espera, sentido.recibida ? 0 : 2100);
        EXPECT_LE(espera, sentido.recibida ? 2000 : 4000);
        reloj.Avanza(espera);
        const json otra = DelTelefono("^INVITE ", callid);
        EXPECT_TRUE(Contiene(Cuerpo(otra), "a=sendrecv"));
        EXPECT_GT(NumeroCseq(otra), NumeroCseq(primero));
        ASSERT_FALSE(DelTelefono("^ACK ", callid).is_null());
        ASSERT_TRUE(EsperaLinea(1, Establecida(sentido.recibida))) << Estado();
        ASSERT_TRUE(Envia(callid)) << Eco(callid).dump();

        Cuelga(callid);
    }
}

// A 200 whose ACK the far end withholds is sent again at 0.5, 1.5, 3.5,
// 7.5 s and then every 4 s, and not a millisecond before; at 32 s the phone
// hangs up with BYE and says why. The phone's 200 to a received call, and
// its 200 to the far end's re-INVITE in a placed call.
TEST_F(DialogoVentana, UnDoscientosSinAckSeRepiteYLaLlamadaSeCuelga)
{
    EntraCon();
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<int64_t> reenvios = {500, 1500, 3500, 7500, 11500, 15500, 19500, 23500, 27500, 31500};
    for (const auto& sentido : kSentidos) {
        SCOPED_TRACE(sentido.que);
        const std::string callid = Llamada(sentido.recibida, false);
        ASSERT_FALSE(HasFatalFailure());
        int cseq = 0;
        if (sentido.recibida) {
            const json dialogos = Dialogos();
            for (const auto& d : dialogos["dialogos"])
                if (d.value("callid", "") == callid)
                    cseq = d.value("cseq_invite", 0);
        } else {
            Manda(callid, "reinvite", {{"cuerpo", "sdp"}, {"sin_ack", true}});
            const json ok = DelTelefono("^SIP/2.0 200 ", callid);
            cseq = NumeroCseq(ok);
        }
        const int64_t inicio = reloj_ms();
        ASSERT_EQ(Doscientos(callid, cseq), 1u);
        for (size_t k = 0; k < reenvios.size(); k++) {
            SCOPED_TRACE(reenvios[k]);
            reloj.Pon(inicio + reenvios[k] - 1);
            Sondea();
            EXPECT_EQ(Doscientos(callid, cseq), k + 1) << "not before its time";
            reloj.Pon(inicio + reenvios[k]);
            ASSERT_TRUE(Hasta([&] { return Doscientos(callid, cseq) == k + 2; })) << Doscientos(callid, cseq);
            EXPECT_EQ(lineas[1].estado, Establecida(sentido.recibida));
        }
        reloj.Pon(inicio + 31999);
        Sondea();
        EXPECT_FALSE(Enviado("^BYE ", callid, 0)) << "not before 32 s";
        reloj.Pon(inicio + 32000);
        ASSERT_FALSE(DelTelefono("^BYE ", callid).is_null());
        ASSERT_TRUE(EsperaLinea(1, TEL_DISPONIBLE)) << Estado();
        ASSERT_TRUE(EsperaEstado("cuelga por no ACK")) << Estado();
        EXPECT_EQ(Doscientos(callid, cseq), reenvios.size() + 1);
        PasaElDescansoDeLasLlamadas();
    }
    {
        SCOPED_TRACE("acknowledged at once: never again");
        const std::string callid = Llamada(true);
        ASSERT_FALSE(HasFatalFailure());
        reloj.Avanza(40000);
        Sondea();
        size_t doscientos = 0;
        for (const auto& m : Recibidos("SIP/2.0 200"))
            doscientos += Cabecera(m, "Call-ID") == callid && Contiene(Cabecera(m, "CSeq"), " INVITE");
        EXPECT_EQ(doscientos, 1u);
        EXPECT_EQ(lineas[1].estado, TEL_ESTABLECIDA_ENTRANTE);
    }
}

// Line 1's 200 still waits for its ACK when the user answers a second call
// on line 2, which puts line 1 on hold: the hold's re-INVITE waits for that
// ACK, line 1's 200 goes on being sent again until it comes, and the hold,
// once answered, is not sent again. Without the ACK line 1 ends at 32 s as
// any unacknowledged call does, its hold never sent.
TEST_F(DialogoVentana, LaEsperaDeUnaLlamadaAguardaElAckDeSuDoscientos)
{
    EntraCon();
    ASSERT_FALSE(HasFatalFailure());
    auto invites = [&](const std::string& callid) {
        size_t n = 0;
        for (const auto& m : Recibidos("INVITE "))
            n += Cabecera(m, "Call-ID") == callid;
        return n;
    };
    for (const bool ack : {true, false}) {
        SCOPED_TRACE(ack ? "ACK late" : "ACK never");
        const std::string primera = Llamada(true, false);
        ASSERT_FALSE(HasFatalFailure());
        int cseq = 0;
        const json dialogos = Dialogos();
        for (const auto& d : dialogos["dialogos"])
            if (d.value("callid", "") == primera)
                cseq = d.value("cseq_invite", 0);
        const int64_t inicio = reloj_ms();

        const std::string segunda = Entrante({{"llamante", "600444666"}}, 2);
        PulsaLinea(2);
        ASSERT_FALSE(DelTelefono("^SIP/2.0 200 ", segunda).is_null());
        Manda(segunda, "ack");
        ASSERT_TRUE(EsperaLinea(2, TEL_ESTABLECIDA_ENTRANTE)) << Estado();
        ASSERT_TRUE(EsperaLinea(1, TEL_HOLD_ENTRANTE)) << Estado();
        for (const int64_t ms : {500, 1500}) {
            SCOPED_TRACE(ms);
            const size_t antes = Doscientos(primera, cseq);
            reloj.Pon(inicio + ms);
            ASSERT_TRUE(Hasta([&] { return Doscientos(primera, cseq) == antes + 1; })) << Doscientos(primera, cseq);
        }
        Sondea();
        EXPECT_EQ(invites(primera), 0u) << "a re-INVITE before the ACK";

        if (ack) {
            Manda(primera, "ack");
            const json hold = DelTelefono("^INVITE ", primera);
            EXPECT_TRUE(Contiene(Cuerpo(hold), "a=sendonly\r\n")) << Cuerpo(hold);
            ASSERT_FALSE(DelTelefono("^ACK ", primera).is_null());
            const size_t doscientos = Doscientos(primera, cseq);
            reloj.Avanza(40000);
            Sondea();
            EXPECT_EQ(invites(primera), 1u) << "the hold sent again after its answer";
            EXPECT_EQ(Doscientos(primera, cseq), doscientos) << "the 200 sent again after its ACK";
            EXPECT_EQ(lineas[1].estado, TEL_HOLD_ENTRANTE);
            Manda(primera, "bye");
            ASSERT_TRUE(EsperaLinea(1, TEL_DISPONIBLE)) << Estado();
        } else {
            reloj.Pon(inicio + 32000);
            ASSERT_FALSE(DelTelefono("^BYE ", primera).is_null());
            ASSERT_TRUE(EsperaLinea(1, TEL_DISPONIBLE)) << Estado();
            ASSERT_TRUE(EsperaEstado("cuelga por no ACK")) << Estado();
            reloj.Avanza(40000);
            Sondea();
            EXPECT_EQ(invites(primera), 0u) << "the hold of a call that ended";
        }
        EXPECT_EQ(lineas[2].estado, TEL_ESTABLECIDA_ENTRANTE);
        Manda(segunda, "bye");
        ASSERT_TRUE(EsperaLinea(2, TEL_DISPONIBLE)) << Estado();
        PasaElDescansoDeLasLlamadas();
    }
}

// The far end's final failure to the phone's hold: 408 and 481 say it has
// lost the dialog, and the phone ends the call with BYE and says so; 488
// leaves the call as it was, established with speech flowing, and the next
// hold goes through.
TEST_F(DialogoVentana, ElRechazoDeLaEsperaDelTelefono)
{
    EntraCon();
    ASSERT_FALSE(HasFatalFailure());
    for (const auto& sentido : kSentidos) {
        for (const int codigo : {408, 481, 488}) {
            SCOPED_TRACE(std::string(sentido.que) + ", " + std::to_string(codigo));
            const std::string callid = Llamada(sentido.recibida);
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_TRUE(Envia(callid)) << Eco().dump();
            Orden("sip.ajusta", {{"callid", callid}, {"al_reinvite", "nada"}});
            ASSERT_TRUE(PulsaSK("Espera"));
            const json hold = DelTelefono("^INVITE ", callid);
            EXPECT_TRUE(Contiene(Cuerpo(hold), "a=sendonly\r\n")) << Cuerpo(hold);
            ASSERT_TRUE(EsperaLinea(1, EnEspera(sentido.recibida))) << Estado();
            Orden("sip.responde", {{"callid", callid}, {"reinvite", true}, {"estado", codigo}});
            const json ack = DelTelefono("^ACK ", callid);
            ASSERT_FALSE(ack.is_null());
            EXPECT_EQ(NumeroCseq(ack), NumeroCseq(hold));
            if (codigo != 488) {
                const json bye = DelTelefono("^BYE ", callid);
                ASSERT_FALSE(bye.is_null());
                EXPECT_GT(NumeroCseq(bye), NumeroCseq(hold));
                ASSERT_TRUE(EsperaLinea(1, TEL_DISPONIBLE)) << Estado();
                ASSERT_TRUE(EsperaEstado("cuelga: la llamada ya no existe al otro lado")) << Estado();
                PasaElDescansoDeLasLlamadas();
                continue;
            }
            ASSERT_TRUE(EsperaLinea(1, Establecida(sentido.recibida))) << Estado();
            ASSERT_TRUE(Envia(callid)) << Eco(callid).dump();
            Orden("sip.ajusta", {{"callid", callid}, {"al_reinvite", "200"}});
            ASSERT_TRUE(PulsaSK("Espera"));
            EXPECT_TRUE(Contiene(Cuerpo(DelTelefono("^INVITE ", callid)), "a=sendonly\r\n"));
            ASSERT_FALSE(DelTelefono("^ACK ", callid).is_null());
            ASSERT_TRUE(EsperaLinea(1, EnEspera(sentido.recibida))) << Estado();
            ASSERT_TRUE(NoEnvia(callid)) << Eco(callid).dump();
            Cuelga(callid);
        }
    }
}

// The ACKs of the phone's own requests: none for a provisional answer to
// its re-INVITE (only its final answer takes one); one for the 408 that
// ends its cancelled INVITE, as for every failure; and a 405 to a call is
// shown as refused, not as a busy line.
TEST_F(DialogoVentana, ElTelefonoReconoceSoloLasRespuestasFinales)
{
    EntraCon();
    ASSERT_FALSE(HasFatalFailure());
    auto acks = [&](const std::string& callid, int cseq) {
        size_t n = 0;
        for (const auto& m : Recibidos("ACK"))
            n += Cabecera(m, "Call-ID") == callid && NumeroCseq(m) == cseq;
        return n;
    };
    {
        SCOPED_TRACE("100 Trying to the phone's hold");
        const std::string callid = Llamada(false);
        ASSERT_FALSE(HasFatalFailure());
        Orden("sip.ajusta", {{"callid", callid}, {"al_reinvite", "nada"}});
        ASSERT_TRUE(PulsaSK("Espera"));
        const int cseq = NumeroCseq(DelTelefono("^INVITE ", callid));
        Orden("sip.responde", {{"callid", callid}, {"reinvite", true}, {"estado", 100}});
        Sondea();
        EXPECT_EQ(acks(callid, cseq), 0u) << "no ACK for a provisional answer";
        Orden("sip.responde", {{"callid", callid}, {"reinvite", true}});
        ASSERT_FALSE(DelTelefono("^ACK ", callid).is_null());
        EXPECT_EQ(acks(callid, cseq), 1u);
        ASSERT_TRUE(EsperaLinea(1, TEL_HOLD_SALIENTE)) << Estado();
        Cuelga(callid);
    }
    {
        SCOPED_TRACE("408 to the cancelled INVITE");
        Marca("600999888");
        Click(principal->imagenLlamar);
        const std::string callid = lineas[1].callid;
        const int cseq = NumeroCseq(DelTelefono("^INVITE sips:600999888@", callid));
        Orden("sip.ajusta", {{"callid", callid}, {"al_cancel", "nada"}});
        Responde(callid, 180);
        ASSERT_TRUE(EsperaLinea(1, TEL_LLAMANDO)) << Estado();
        PulsaColgar();
        ASSERT_FALSE(DelTelefono("^CANCEL ", callid).is_null());
        Responde(callid, 408, {{"razon", "Request Timeout"}});
        ASSERT_FALSE(DelTelefono("^ACK ", callid).is_null()) << "the 408 is acknowledged";
        EXPECT_EQ(acks(callid, cseq), 1u);
        ASSERT_TRUE(EsperaLinea(1, TEL_DISPONIBLE)) << Estado();
        PasaElDescansoDeLasLlamadas();
    }
    {
        SCOPED_TRACE("405 to the INVITE");
        Marca("600999777");
        Click(principal->imagenLlamar);
        const std::string callid = lineas[1].callid;
        ASSERT_FALSE(DelTelefono("^INVITE sips:600999777@", callid).is_null());
        Responde(callid, 405, {{"razon", "Method Not Allowed"}});
        ASSERT_FALSE(DelTelefono("^ACK ", callid).is_null());
        ASSERT_TRUE(EsperaEstado("600999777 no admite la llamada")) << Estado();
        EXPECT_FALSE(Contiene(InfoLlamada(), "Ocupado")) << InfoLlamada();
        EXPECT_TRUE(Contiene(InfoLlamada(), "No admitida")) << InfoLlamada();
        ASSERT_TRUE(EsperaLinea(1, TEL_DISPONIBLE)) << Estado();
    }
}

} // namespace
