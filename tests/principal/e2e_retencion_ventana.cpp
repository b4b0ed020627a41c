// The far end holds a call and resumes it: through the real window, the
// real stack and engine, against the local service, whose RTP echo counts
// what the phone sends. The call stays up on its line throughout.
#include "tests/principal/telefono_ventana_prueba.h"

#include <chrono>
#include <string>

namespace {

using json = nlohmann::json;

class RetencionVentana : public TTelefonoVentana {
protected:
    bool RtpEco() const override { return true; }

    static std::string Sdp(const json& m) { return m.is_null() ? "" : m.value("cuerpo", ""); }
    static bool Contiene(const std::string& texto, const std::string& parte)
    {
        return texto.find(parte) != std::string::npos;
    }
    static std::string LineaMedios(const std::string& sdp)
    {
        const size_t i = sdp.find("m=audio ");
        return i == std::string::npos ? "" : sdp.substr(i, sdp.find("\r\n", i) - i);
    }
    // The phone's RTP port in an SDP of its own.
    static std::string Puerto(const std::string& sdp)
    {
        const std::string m = LineaMedios(sdp);
        return m.size() > 8 ? m.substr(8, m.find(' ', 8) - 8) : "";
    }

    // The far end's counter of the phone's RTP in the call.
    int Paquetes(const std::string& callid)
    {
        const json e = Eco(callid);
        return e.empty() ? 0 : e[0].value("paquetes", 0);
    }
    bool Habla(const std::string& callid)
    {
        const int antes = Paquetes(callid);
        return Hasta([&] { return Paquetes(callid) > antes + 10; });
    }
    // Nothing came from the phone for a while, and nothing comes on.
    bool Callada(const std::string& callid)
    {
        const bool quieta = Hasta([&] {
            const json e = Eco(callid);
            const double ahora =
                std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
            return !e.empty() && ahora - e[0].value("ultimo", 0.0) > 0.6;
        });
        const int antes = Paquetes(callid);
        Pump(300);
        return quieta && Paquetes(callid) == antes;
    }

    json Dialogo(const std::string& callid)
    {
        const json todos = Dialogos();
        for (const auto& d : todos.value("dialogos", json::array()))
            if (d.value("callid", "") == callid)
                return d;
        return nullptr;
    }

    // The service's re-INVITE with its SDP in direccion (or a body of its
    // own): the phone's answer.
    json Reinvite(const std::string& callid, json cuerpo)
    {
        json o = {{"cuerpo", "sdp"}};
        if (cuerpo.is_string() && cuerpo.get<std::string>().find("m=audio") != std::string::npos)
            o["cuerpo"] = cuerpo;
        else
            o["direccion"] = cuerpo;
        Manda(callid, "reinvite", o);
        const json r = DelTelefono("^SIP/2.0 ", callid);
        if (r.is_null())
            return json::object();
        EXPECT_TRUE(Contiene(Cabecera(r, "CSeq"), " INVITE")) << r.dump();
        // The service has acknowledged it.
        EXPECT_TRUE(Hasta([&] {
            const json d = Dialogo(callid);
            const json r = d.is_object() ? d.value("reinvite", json()) : json();
            return r.is_object() && !r.value("estado", json()).is_null();
        })) << Dialogos().dump();
        return r;
    }

    // Held, resumed, offered what it cannot take: the call stays up on line
    // 1 in estado, speech stops and starts again at the far end's counter.
    // sdp: the phone's first SDP of the call (the service offered PCMA).
    void RetieneYRetoma(const std::string& callid, int estado, const std::string& numero, const std::string& sdp)
    {
        ASSERT_TRUE(Habla(callid)) << Eco().dump();
        const std::string medios = "m=audio " + Puerto(sdp) + " RTP/AVP 8 101";
        for (const char* espera : {"sendonly", "inactive"}) {
            SCOPED_TRACE(espera);
            const json ok = Reinvite(callid, espera);
            EXPECT_TRUE(Contiene(ok.value("primera_linea", ""), "200")) << ok.dump();
            EXPECT_TRUE(Contiene(Sdp(ok), std::string(espera) == "inactive" ? "a=inactive\r\n" : "a=recvonly\r\n"))
                << Sdp(ok);
            EXPECT_EQ(LineaMedios(Sdp(ok)), medios) << "the same port and codec";
            EXPECT_TRUE(Callada(callid)) << Eco(callid).dump();
            EXPECT_EQ(lineas[1].estado, estado);
            EXPECT_TRUE(Contiene(InfoLlamada(), "Conectada")) << InfoLlamada();
            EXPECT_TRUE(EsperaEstado(numero + " ha puesto la llamada en espera")) << Estado();

            const json vuelta = Reinvite(callid, "sendrecv");
            EXPECT_TRUE(Contiene(vuelta.value("primera_linea", ""), "200")) << vuelta.dump();
            EXPECT_TRUE(Contiene(Sdp(vuelta), "a=sendrecv\r\n")) << Sdp(vuelta);
            EXPECT_TRUE(Habla(callid)) << Eco(callid).dump();
            EXPECT_TRUE(EsperaEstado(numero + " ha retomado la llamada")) << Estado();
            EXPECT_EQ(lineas[1].estado, estado);
        }
        {
            SCOPED_TRACE("no codec in common: 488, and the call goes on");
            const json no = Reinvite(callid, "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                                             "m=audio 30000 RTP/AVP 3\r\na=sendonly\r\n");
            EXPECT_TRUE(Contiene(no.value("primera_linea", ""), "488")) << no.dump();
            EXPECT_TRUE(Habla(callid)) << Eco(callid).dump();
            EXPECT_EQ(lineas[1].estado, estado);
            EXPECT_TRUE(Contiene(InfoLlamada(), "Conectada")) << InfoLlamada();
        }
    }

    // While the far end holds, neither the user's own hold and resume nor
    // their mute and unmute sends anything against the phone's recvonly; a
    // mute the user left on is kept when the far end resumes.
    void RetenidaSigueCallada(const std::string& callid, int estado)
    {
        const int en_espera = estado == TEL_ESTABLECIDA_ENTRANTE ? TEL_HOLD_ENTRANTE : TEL_HOLD_SALIENTE;
        Reinvite(callid, "sendonly");
        ASSERT_TRUE(Callada(callid)) << Eco(callid).dump();
        {
            SCOPED_TRACE("the user's own hold and resume");
            ASSERT_TRUE(PulsaSK("Espera"));
            EXPECT_TRUE(Contiene(Sdp(DelTelefono("^INVITE ", callid)), "a=sendonly"));
            ASSERT_TRUE(EsperaLinea(1, en_espera)) << Estado();
            ASSERT_TRUE(PulsaSK("-Espera"));
            EXPECT_TRUE(Contiene(Sdp(DelTelefono("^INVITE ", callid)), "a=sendrecv"));
            ASSERT_TRUE(EsperaLinea(1, estado)) << Estado();
            EXPECT_TRUE(Callada(callid)) << Eco(callid).dump();
        }
        {
            SCOPED_TRACE("the user's mute and unmute");
            ASSERT_TRUE(PulsaSK("Mudo"));
            ASSERT_TRUE(PulsaSK("-Mudo"));
            EXPECT_EQ(EtiquetaSK(4), "Mudo") << EtiquetasSK();
            EXPECT_EQ(lineas[1].mudo, 0);
            EXPECT_TRUE(Callada(callid)) << Eco(callid).dump();
        }
        {
            SCOPED_TRACE("muted when the far end resumes");
            ASSERT_TRUE(PulsaSK("Mudo"));
            Reinvite(callid, "sendrecv");
            EXPECT_TRUE(Hasta([&] { return lineas[1].retenida == 0; })) << Estado();
            EXPECT_EQ(EtiquetaSK(4), "-Mudo") << EtiquetasSK();
            EXPECT_TRUE(Callada(callid)) << Eco(callid).dump();
            ASSERT_TRUE(PulsaSK("-Mudo"));
            EXPECT_TRUE(Habla(callid)) << Eco(callid).dump();
        }
        EXPECT_EQ(lineas[1].estado, estado);
    }

    // The call is over on both sides: one BYE, no dialog left open.
    void Terminada(const std::string& callid, size_t byes_del_telefono)
    {
        EXPECT_TRUE(EsperaLinea(1, TEL_DISPONIBLE));
        EXPECT_TRUE(Hasta([&] {
            const json d = Dialogo(callid);
            return d.is_object() && d.value("estado", "") == "terminada";
        })) << Dialogos().dump();
        size_t byes = 0;
        for (const auto& m : Recibidos("BYE"))
            byes += Cabecera(m, "Call-ID") == callid;
        EXPECT_EQ(byes, byes_del_telefono);
        const json todos = Dialogos();
        for (const auto& d : todos.value("dialogos", json::array()))
            EXPECT_EQ(d.value("estado", ""), "terminada") << d.dump();
    }
};

TEST_F(RetencionVentana, LaLlamadaRecibidaSigueConectadaYElTelefonoCuelga)
{
    EntraCon();
    ASSERT_FALSE(HasFatalFailure());
    const std::string callid = Entrante({{"llamante", "600444555"}});
    Pulsa(principal->imagenLlamar);
    const json ok = DelTelefono("^SIP/2.0 200 ", callid);
    ASSERT_FALSE(ok.is_null());
    Manda(callid, "ack");
    ASSERT_TRUE(EsperaLinea(1, TEL_ESTABLECIDA_ENTRANTE)) << Estado();

    RetieneYRetoma(callid, TEL_ESTABLECIDA_ENTRANTE, "600444555", Sdp(ok));
    ASSERT_FALSE(HasFatalFailure());
    RetenidaSigueCallada(callid, TEL_ESTABLECIDA_ENTRANTE);
    ASSERT_FALSE(HasFatalFailure());
    PulsaColgar();
    EXPECT_FALSE(DelTelefono("^BYE ", callid).is_null());
    Terminada(callid, 1);
}

TEST_F(RetencionVentana, LaLlamadaHechaSigueConectadaYElOtroCuelga)
{
    EntraCon();
    ASSERT_FALSE(HasFatalFailure());
    Marca("600999888");
    Click(principal->imagenLlamar);
    const std::string callid = lineas[1].callid;
    const json invite = DelTelefono("^INVITE sips:600999888@", callid);
    ASSERT_FALSE(invite.is_null());
    Responde(callid, 200, {{"cuerpo", "sdp"}});
    ASSERT_TRUE(EsperaLinea(1, TEL_ESTABLECIDA_SALIENTE)) << Estado();
    DelTelefono("^ACK ", callid);

    RetieneYRetoma(callid, TEL_ESTABLECIDA_SALIENTE, "600999888", Sdp(invite));
    ASSERT_FALSE(HasFatalFailure());
    RetenidaSigueCallada(callid, TEL_ESTABLECIDA_SALIENTE);
    ASSERT_FALSE(HasFatalFailure());
    // Held again, the far end hangs up.
    Reinvite(callid, "sendonly");
    Manda(callid, "bye");
    EXPECT_FALSE(DelTelefono("^SIP/2.0 200 ", callid).is_null());
    EXPECT_TRUE(EsperaEstado("600999888 cuelga")) << Estado();
    Terminada(callid, 0);
}

} // namespace
