// The far end holds a call and resumes it: through the real window, the
// real stack and engine, against the local service, whose RTP echo counts
// what the phone sends. The call stays up on its line throughout.
#include "tests/principal/telefono_ventana_prueba.h"
#include "tests/support/resolutor_mudo.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <utility>
#include <vector>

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
        return ReinviteCon(callid, o);
    }
    // The same with the re-INVITE's options o of sip.manda.
    json ReinviteCon(const std::string& callid, const json& o)
    {
        Manda(callid, "reinvite", o);
        const json r = DelTelefono("^SIP/2.0 ", callid);
        if (r.is_null())
            return json::object();
        EXPECT_TRUE(Contiene(Cabecera(r, "CSeq"), " INVITE")) << r.dump();
        // The service has acknowledged it.
        [&] {
            ASSERT_TRUE(Hasta([&] {
                const json d = Dialogo(callid);
                const json r = d.is_object() ? d.value("reinvite", json()) : json();
                return r.is_object() && !r.value("estado", json()).is_null();
            })) << Dialogos().dump();
        }();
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
            ASSERT_TRUE(EsperaEstado(numero + " ha puesto la llamada en espera")) << Estado();

            const json vuelta = Reinvite(callid, "sendrecv");
            EXPECT_TRUE(Contiene(vuelta.value("primera_linea", ""), "200")) << vuelta.dump();
            EXPECT_TRUE(Contiene(Sdp(vuelta), "a=sendrecv\r\n")) << Sdp(vuelta);
            EXPECT_TRUE(Habla(callid)) << Eco(callid).dump();
            ASSERT_TRUE(EsperaEstado(numero + " ha retomado la llamada")) << Estado();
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
            ASSERT_TRUE(Hasta([&] { return lineas[1].retenida == 0; })) << Estado();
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
        ASSERT_TRUE(EsperaLinea(1, TEL_DISPONIBLE));
        ASSERT_TRUE(Hasta([&] {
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
    ASSERT_FALSE(DelTelefono("^BYE ", callid).is_null());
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
    ASSERT_FALSE(DelTelefono("^SIP/2.0 200 ", callid).is_null());
    ASSERT_TRUE(EsperaEstado("600999888 cuelga")) << Estado();
    Terminada(callid, 0);
}

// The far end's offers, one after another in one call, each answered as
// RFC 3264 answers it: the hold of old (the address 0.0.0.0, still sent by
// many PBXs) holds the call without a look-up of the media host, and an
// offer with an address resumes it; "a=inactive" is answered inactive; a
// body of random bytes gets 488; while this phone holds the call its answer
// keeps the hold. Every SDP the phone sends in the call keeps the call's
// origin and raises its version by one.
class OfertasVentana : public RetencionVentana {
protected:
    // The origin of the phone's last SDP in the call: session and version.
    std::pair<long, long> origen{0, 0};
    void CompruebaOrigen(const std::string& sdp)
    {
        long sesion = 0, version = 0;
        ASSERT_EQ(sscanf(sdp.c_str(), "v=0\r\no=- %ld %ld IN IP4 ", &sesion, &version), 2) << sdp;
        if (origen.first != 0) {
            EXPECT_EQ(sesion, origen.first) << sdp;
            EXPECT_EQ(version, origen.second + 1) << sdp;
        }
        origen = {sesion, version};
    }

    // A body of bytes that is no SDP: no line end, no "=".
    static std::string BytesAlAzar()
    {
        std::mt19937 azar(58);
        std::string t;
        for (int i = 0; i < 200; i++) {
            const unsigned b = azar() % 256;
            if (b == '\r' || b == '\n' || b == '=' || b == 0)
                continue;
            // As latin-1 in the control channel's UTF-8.
            if (b < 0x80) {
                t += static_cast<char>(b);
            } else {
                t += static_cast<char>(0xC0 | (b >> 6));
                t += static_cast<char>(0x80 | (b & 0x3F));
            }
        }
        return t;
    }

    // The call on line 1 in estado, whose first SDP from the phone is sdp,
    // through every step; speech flows at its end.
    void Ofertas(const std::string& callid, int estado, const std::string& numero, const std::string& sdp)
    {
        const int en_espera = estado == TEL_ESTABLECIDA_ENTRANTE ? TEL_HOLD_ENTRANTE : TEL_HOLD_SALIENTE;
        const json cero = {{"cuerpo", "sdp"}, {"conexion", "0.0.0.0"}};
        const json habla = {{"cuerpo", "sdp"}};
        const json inactiva = {{"cuerpo", "sdp"}, {"direccion", "inactive"}};
        const json retiene = {{"cuerpo", "sdp"}, {"direccion", "sendonly"}};
        const struct {
            const char* que;
            const char* tecla; // the user's soft key first, or null
            json oferta;
            const char* respuesta;
            const char* direccion; // of the answer; null: no SDP
            bool hablando;         // the phone's RTP reaches the far end afterwards
            const char* estado;    // in the status bar afterwards, or null
        } pasos[] = {
            {"the hold of old", nullptr, cero, "SIP/2.0 200 ", "a=recvonly", false, " ha puesto la llamada en espera"},
            {"resumed at an address", nullptr, habla, "SIP/2.0 200 ", "a=sendrecv", true, " ha retomado la llamada"},
            {"inactive", nullptr, inactiva, "SIP/2.0 200 ", "a=inactive", false, " ha puesto la llamada en espera"},
            {"resumed", nullptr, habla, "SIP/2.0 200 ", "a=sendrecv", true, " ha retomado la llamada"},
            {"random bytes", nullptr, {{"cuerpo", BytesAlAzar()}}, "SIP/2.0 488 ", nullptr, true, nullptr},
            {"held here, speech offered", "Espera", habla, "SIP/2.0 200 ", "a=sendonly", false, nullptr},
            {"held here and there", nullptr, retiene, "SIP/2.0 200 ", "a=inactive", false, nullptr},
            {"held here, the hold of old", nullptr, cero, "SIP/2.0 200 ", "a=inactive", false, nullptr},
            {"resumed here, then there", "-Espera", habla, "SIP/2.0 200 ", "a=sendrecv", true,
             " ha retomado la llamada"},
        };
        CompruebaOrigen(sdp);
        ASSERT_TRUE(Habla(callid)) << Eco(callid).dump();
        for (const auto& p : pasos) {
            SCOPED_TRACE(p.que);
            if (p.tecla) {
                const bool espera = std::string(p.tecla) == "Espera";
                ASSERT_TRUE(PulsaSK(p.tecla));
                const json propio = DelTelefono("^INVITE ", callid);
                EXPECT_TRUE(Contiene(Sdp(propio), espera ? "a=sendonly\r\n" : "a=sendrecv\r\n")) << Sdp(propio);
                CompruebaOrigen(Sdp(propio));
                ASSERT_TRUE(EsperaLinea(1, espera ? en_espera : estado)) << Estado();
            }
            const json r = ReinviteCon(callid, p.oferta);
            EXPECT_TRUE(Contiene(r.value("primera_linea", ""), p.respuesta)) << r.dump();
            if (p.direccion) {
                EXPECT_TRUE(Contiene(Sdp(r), std::string(p.direccion) + "\r\n")) << Sdp(r);
                EXPECT_TRUE(Contiene(Sdp(r), "c=IN IP4 127.0.0.1\r\n")) << Sdp(r);
                EXPECT_EQ(Puerto(Sdp(r)), Puerto(sdp)) << "the call's own port";
                CompruebaOrigen(Sdp(r));
            } else {
                EXPECT_EQ(Sdp(r), "");
            }
            EXPECT_TRUE(p.hablando ? Habla(callid) : Callada(callid)) << Eco(callid).dump();
            if (p.estado) {
                ASSERT_TRUE(EsperaEstado(numero + p.estado)) << Estado();
            }
            EXPECT_TRUE(Contiene(InfoLlamada(), "Conectada")) << InfoLlamada();
        }
        EXPECT_EQ(lineas[1].estado, estado);
        EXPECT_GT(lineas[1].audio, 0) << "the line kept its audio";
        EXPECT_EQ(Log().find(servicio_por_defecto().servidor_medios), std::string::npos)
            << "the media host was looked up";
    }

    // The far end's first offer names no address: the line starts at once
    // and receives, sends nothing, and speaks once an offer names one.
    void SinDireccionYLuegoConElla(const std::string& callid, int estado, const std::string& sdp)
    {
        ASSERT_TRUE(EsperaLinea(1, estado)) << Estado();
        EXPECT_GT(lineas[1].audio, 0) << "no audio line";
        // The echo lists a call from its first datagram on.
        Pump(300);
        EXPECT_EQ(Paquetes(callid), 0) << Eco(callid).dump();
        const json r = Reinvite(callid, "sendrecv");
        EXPECT_TRUE(Contiene(r.value("primera_linea", ""), "SIP/2.0 200 ")) << r.dump();
        EXPECT_TRUE(Contiene(Sdp(r), "a=sendrecv\r\n")) << Sdp(r);
        EXPECT_EQ(Puerto(Sdp(r)), Puerto(sdp));
        EXPECT_TRUE(Habla(callid)) << Eco(callid).dump();
        EXPECT_EQ(lineas[1].estado, estado);
    }

    // A call of the service answered by the user, or one the user places
    // and the service answers, with the far end's SDP sdp: its Call-ID.
    std::string Recibida(json sdp = {{"cuerpo", "sdp"}})
    {
        json o = std::move(sdp);
        o["llamante"] = "600444555";
        const std::string callid = Entrante(o);
        Pulsa(principal->imagenLlamar);
        const json ok = DelTelefono("^SIP/2.0 200 ", callid);
        EXPECT_FALSE(ok.is_null());
        primer_sdp = Sdp(ok);
        Manda(callid, "ack");
        return callid;
    }
    std::string Hecha(json sdp = {{"cuerpo", "sdp"}})
    {
        Marca("600999888");
        Click(principal->imagenLlamar);
        const std::string callid = lineas[1].callid;
        const json invite = DelTelefono("^INVITE sips:600999888@", callid);
        EXPECT_FALSE(invite.is_null());
        primer_sdp = Sdp(invite);
        Responde(callid, 200, sdp);
        DelTelefono("^ACK ", callid);
        return callid;
    }
    std::string primer_sdp;

    // The lateness of the window's 250 ms tick, each against its period,
    // while cuerpo runs and for at least four periods: from the instants the
    // tick began.
    std::vector<std::chrono::steady_clock::time_point> instantes_tick;
    void AnotaTick(wxTimerEvent& e)
    {
        instantes_tick.push_back(std::chrono::steady_clock::now());
        e.Skip();
    }
    std::vector<long> RetrasosDelTick(const std::function<void()>& cuerpo)
    {
        const int id = principal->TemporizadorPrincipal().GetId();
        instantes_tick.clear();
        principal->Bind(wxEVT_TIMER, &OfertasVentana::AnotaTick, this, id);
        cuerpo();
        // A body quicker than four periods is watched on until four of them
        // have gone: a tick it held comes after it.
        Hasta([&] { return instantes_tick.size() >= 5; }, 10000);
        principal->Unbind(wxEVT_TIMER, &OfertasVentana::AnotaTick, this, id);
        std::vector<long> retrasos;
        const auto& t = instantes_tick;
        for (size_t i = 1; i < t.size(); i++) {
            const long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(t[i] - t[i - 1]).count());
            retrasos.push_back(std::max(0L, ms - 250));
        }
        return retrasos;
    }
    // The tick kept its time: typically within 50 ms, and never held for a
    // look-up (the mute resolver's 5 s); a loaded machine adds what it adds
    // here and there, told apart by the bound of the worst.
    static void AlDia(std::vector<long> retrasos)
    {
        ASSERT_GE(retrasos.size(), 4u) << "the tick did not run";
        std::string texto;
        for (long r : retrasos)
            texto += " " + std::to_string(r);
        std::sort(retrasos.begin(), retrasos.end());
        EXPECT_LE(retrasos[retrasos.size() / 2], 50) << "ms late:" << texto;
        EXPECT_LT(retrasos.back(), 1000) << "ms late:" << texto;
    }
};

TEST_F(OfertasVentana, LlamadaRecibidaYHecha)
{
    EntraCon();
    ASSERT_FALSE(HasFatalFailure());
    const struct {
        bool recibida;
        int estado;
        const char* numero;
    } llamadas[] = {{true, TEL_ESTABLECIDA_ENTRANTE, "600444555"}, {false, TEL_ESTABLECIDA_SALIENTE, "600999888"}};
    for (const auto& k : llamadas) {
        SCOPED_TRACE(k.recibida ? "received" : "placed");
        origen = {0, 0};
        const std::string callid = k.recibida ? Recibida() : Hecha();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(EsperaLinea(1, k.estado)) << Estado();
        Ofertas(callid, k.estado, k.numero, primer_sdp);
        ASSERT_FALSE(HasFatalFailure());
        PulsaColgar();
        ASSERT_FALSE(DelTelefono("^BYE ", callid).is_null());
        Terminada(callid, 1);
        PasaElDescansoDeLasLlamadas();
    }
}

TEST_F(OfertasVentana, PrimeraOfertaSinDireccion)
{
    const json cero = {{"cuerpo", "sdp"}, {"conexion", "0.0.0.0"}};
    EntraCon();
    ASSERT_FALSE(HasFatalFailure());
    for (const int estado : {TEL_ESTABLECIDA_ENTRANTE, TEL_ESTABLECIDA_SALIENTE}) {
        SCOPED_TRACE(estado == TEL_ESTABLECIDA_ENTRANTE ? "received" : "placed");
        const std::string callid = estado == TEL_ESTABLECIDA_ENTRANTE ? Recibida(cero) : Hecha(cero);
        ASSERT_FALSE(HasFatalFailure());
        SinDireccionYLuegoConElla(callid, estado, primer_sdp);
        ASSERT_FALSE(HasFatalFailure());
        PulsaColgar();
        Terminada(callid, 1);
        PasaElDescansoDeLasLlamadas();
    }
}

// The same under a resolver that never answers (its time-out 5 s): the
// window's tick keeps its time through the hold of old (no look-up at all)
// and through a call whose first offer names no address (the media host is
// looked up off the window's thread). The tests run in a process of their own.
TEST_F(OfertasVentana, ConUnResolutorQueNoContesta)
{
    const int r = pruebas_en_resolutor_mudo("OfertasVentana.DISABLED_*", 5);
    if (sin_resolutor_mudo(r))
        GTEST_SKIP() << kSinResolutorMudo << r << ")";
    EXPECT_EQ(r, 0) << "1: a test failed (its output is above); 90 and up: no namespace";
}

TEST_F(OfertasVentana, DISABLED_ElTickNoEsperaAlServidorDeMedios)
{
    const json cero = {{"cuerpo", "sdp"}, {"conexion", "0.0.0.0"}};
    EntraCon();
    ASSERT_FALSE(HasFatalFailure());
    std::string callid;
    AlDia(RetrasosDelTick([&] {
        callid = Recibida(cero);
        SinDireccionYLuegoConElla(callid, TEL_ESTABLECIDA_ENTRANTE, primer_sdp);
    }));
    ASSERT_FALSE(HasFatalFailure());
    AlDia(RetrasosDelTick([&] {
        const json r = ReinviteCon(callid, cero);
        EXPECT_TRUE(Contiene(Sdp(r), "a=recvonly\r\n")) << Sdp(r);
        EXPECT_TRUE(Callada(callid)) << Eco(callid).dump();
        const json vuelta = Reinvite(callid, "sendrecv");
        EXPECT_TRUE(Contiene(Sdp(vuelta), "a=sendrecv\r\n")) << Sdp(vuelta);
        EXPECT_TRUE(Habla(callid)) << Eco(callid).dump();
    }));
    PulsaColgar();
    Terminada(callid, 1);
}

} // namespace
