/*
 * Checks how the far end's SDP is read and how the phone's own offers and answers are written.
 * After Parsea, procesa_sdp stores the address, port, codec and direction in a slot, and
 * fs_escribe_respuesta_sdp builds the answer from the codec and direction found there.
 * fs_escribe_oferta_sdp instead takes its codecs from the two global switches and draws a new
 * local port. Both writers return the length of the body or -1. Slots, switches and the port
 * counter outlive a call, so the tables clear the slots and set what they need for each row.
 */
#include "sip/sdp_sip.h"

#include "sip/rio.h"
#include "tests/sip/prueba_sip.h"
#include "tests/sip/rango_libre_prueba.h"

#include <arpa/inet.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

class Sdp : public TPruebaSip {
protected:
    // Parses an INVITE carrying the SDP lines cuerpo.
    void ParseaSdp(std::initializer_list<std::string> cuerpo)
    {
        // An empty cuerpo gives a message that announces SDP but carries none, the case
        // SinSdpORioFuera starts with.
        ASSERT_EQ(Parsea(mensaje_sip({"INVITE sips:600111111@pralix.example SIP/2.0", "Call-ID: s@10.0.0.9",
                                      "CSeq: 1 INVITE", "From: <sip:911222333@pralix.example>;tag=f",
                                      "To: <sip:600111111@pralix.example>",
                                      "Via: SIP/2.0/TCP 10.0.0.9:26080;branch=z9hG4bKv",
                                      "Content-Type: application/sdp"},
                                     cuerpo)),
                  EVENTO_INVITE);
    }

    static std::string Ip(uint32_t ip)
    {
        char texto[INET_ADDRSTRLEN] = "";
        struct in_addr a;
        a.s_addr = ip;
        inet_ntop(AF_INET, &a, texto, sizeof texto);
        return texto;
    }

    // The body just written: its length is the one returned and its lines
    // are the expected ones.
    static void ComparaCuerpo(const char* cuerpo, int largo, const std::vector<std::string>& esperadas)
    {
        ASSERT_EQ(largo, static_cast<int>(strlen(cuerpo)));
        // Guards the step back of two characters on the next line, which would otherwise start
        // before the buffer.
        ASSERT_GE(largo, 2);
        EXPECT_EQ(std::string(cuerpo + largo - 2), "\r\n");
        compara_lineas(cuerpo, esperadas);
        int origen = 0;
        ASSERT_EQ(sscanf(cuerpo, "v=0\r\no=- %d ", &origen), 1);
        EXPECT_GE(origen, 1);
        EXPECT_LE(origen, 99997);
    }
};

TEST_F(Sdp, LeeLaOfertaDelOtro)
{
    const std::string c = "c=IN IP4 10.1.2.3";
    const std::string v = "v=0", o = "o=- 1 1 IN IP4 10.1.2.3", s = "s=-", t = "t=0 0";
    struct Caso {
        const char* nombre;
        // The switches in force while the offer is read. With solo_g711 on, types 18 and 19 are
        // passed over; with g722 off, type 9 is.
        int solo_g711, g722;
        std::vector<std::string> sdp;
        // resultado is 1 when a codec was agreed and -1 otherwise. PCMU, payload type 0, is
        // recorded as codec 1, because 0 means that none was chosen. The phone's own preference
        // decides, not the order of the offer: "0 8 18" gives 18 with both switches off. interno
        // becomes 5 only if s=Interno comes before the connection line.
        int resultado, codec, modo, interno;
        // The slot is filled in steps, so a failure keeps what was read before it: a bad port
        // leaves the address in place, and a missing common codec leaves both address and port. A
        // bad address leaves everything at 0.
        const char* ip;
        // Valid from 1 to 65535; 0, 65536 and text end the reading with 0 stored. Only the first
        // media line is looked at, so a leading video line fails as well.
        int puerto;
    } casos[] = {
        // The port is no payload type: 8000 holds an "8" and a "0".
        {"puerto8000", 1, 1, {v, o, s, c, t, "m=audio 8000 RTP/AVP 0 101"}, 1, 1, 0, 0, "10.1.2.3", 8000},
        {"puerto8000SinG711", 0, 0, {v, o, s, c, t, "m=audio 8000 RTP/AVP 0 101"}, 1, 1, 0, 0, "10.1.2.3", 8000},
        {"g722Primero", 1, 1, {v, c, "m=audio 4000 RTP/AVP 18 9 8 0 101"}, 1, 9, 0, 0, "10.1.2.3", 4000},
        {"g722Apagado", 1, 0, {v, c, "m=audio 4000 RTP/AVP 18 9 8 0 101"}, 1, 8, 0, 0, "10.1.2.3", 4000},
        {"preferenciaPropia", 0, 0, {v, c, "m=audio 4000 RTP/AVP 0 8 18"}, 1, 18, 0, 0, "10.1.2.3", 4000},
        {"noRtpPrimero", 0, 1, {v, c, "m=audio 4000 RTP/AVP 0 9 18 19"}, 1, 19, 0, 0, "10.1.2.3", 4000},
        {"g722SinG729", 0, 1, {v, c, "m=audio 4000 RTP/AVP 0 8 9"}, 1, 9, 0, 0, "10.1.2.3", 4000},
        // 18 and 101 are neither 8, 0 nor 1.
        {"tokensEnteros", 1, 1, {v, c, "m=audio 4000 RTP/AVP 18 101"}, -1, 0, 0, 0, "10.1.2.3", 4000},
        {"sinCodecComun", 0, 0, {v, c, "m=audio 4000 RTP/AVP 3 101"}, -1, 0, 0, 0, "10.1.2.3", 4000},
        {"ipv6", 1, 1, {v, "c=IN IP6 2001:db8::1", "m=audio 4000 RTP/AVP 0"}, -1, 0, 0, 0, "0.0.0.0", 0},
        {"ipMala", 1, 1, {v, "c=IN IP4 999.1.2.3", "m=audio 4000 RTP/AVP 0"}, -1, 0, 0, 0, "0.0.0.0", 0},
        {"ipTexto", 1, 1, {v, "c=IN IP4 servidor", "m=audio 4000 RTP/AVP 0"}, -1, 0, 0, 0, "0.0.0.0", 0},
        {"sinConexion", 1, 1, {v, "m=audio 4000 RTP/AVP 0"}, -1, 0, 0, 0, "0.0.0.0", 0},
        {"puertoCero", 1, 1, {v, c, "m=audio 0 RTP/AVP 0"}, -1, 0, 0, 0, "10.1.2.3", 0},
        {"puertoGrande", 1, 1, {v, c, "m=audio 65536 RTP/AVP 0"}, -1, 0, 0, 0, "10.1.2.3", 0},
        {"puertoTexto", 1, 1, {v, c, "m=audio x4000 RTP/AVP 0"}, -1, 0, 0, 0, "10.1.2.3", 0},
        {"puertoMaximo", 1, 1, {v, c, "m=audio 65535 RTP/AVP 0"}, 1, 1, 0, 0, "10.1.2.3", 65535},
        {"videoPrimero", 1, 1, {v, c, "m=video 5000 RTP/AVP 31", "m=audio 4000 RTP/AVP 0"}, -1, 0, 0, 0, "10.1.2.3", 0},
        {"sinRtpAvp", 1, 1, {v, c, "m=audio 4000 UDP/TLS 0"}, -1, 0, 0, 0, "10.1.2.3", 4000},
        {"internoAntes", 1, 1, {v, "s=Interno", c, "m=audio 4000 RTP/AVP 8"}, 1, 8, 0, 5, "10.1.2.3", 4000},
        {"internoDespues", 1, 1, {v, c, "s=Interno", "m=audio 4000 RTP/AVP 8"}, 1, 8, 0, 0, "10.1.2.3", 4000},
        // Only the first connection line counts, also after the media line.
        {"conexionTrasMedios", 1, 1, {v, "m=audio 4000 RTP/AVP 8", "c=IN IP4 10.9.9.9", c}, 1, 8, 0, 0, "10.9.9.9",
         4000},
        {"ultimaDireccionGana", 1, 1, {v, c, "m=audio 4000 RTP/AVP 8", "a=sendonly", "a=sendrecv"}, 1, 8, 3, 0,
         "10.1.2.3", 4000},
        {"soloEnvia", 1, 1, {v, c, "m=audio 4000 RTP/AVP 8", "a=recvonly", "a=sendonly"}, 1, 8, 2, 0, "10.1.2.3",
         4000},
        {"soloRecibe", 1, 1, {v, c, "m=audio 4000 RTP/AVP 8", "a=recvonly"}, 1, 8, 1, 0, "10.1.2.3", 4000},
        {"inactivo", 1, 1, {v, c, "m=audio 4000 RTP/AVP 8", "a=sendrecv", "a=inactive"}, 1, 8, 4, 0, "10.1.2.3", 4000},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.nombre);
        fs_limpia_rios();
        // A leftover value, to show that procesa_sdp writes interno even when the offer has no
        // s=Interno.
        rios[3].interno = 9;
        fs_usar_solo_g711(k.solo_g711);
        fs_usar_g722(k.g722);
        std::string texto = "INVITE sips:600111111@pralix.example SIP/2.0\r\nCall-ID: s@h\r\nCSeq: 1 INVITE\r\n"
                            "Content-Type: application/sdp\r\n\r\n";
        for (const auto& l : k.sdp)
            texto += l + "\r\n";
        ASSERT_EQ(Parsea(texto), EVENTO_INVITE);
        EXPECT_EQ(procesa_sdp(3), k.resultado);
        EXPECT_EQ(rios[3].codec, k.codec);
        EXPECT_EQ(rios[3].modo, k.modo);
        EXPECT_EQ(rios[3].interno, k.interno);
        EXPECT_EQ(Ip(rios[3].otro_rtp_ip), k.ip);
        EXPECT_EQ(rios[3].otro_rtp_puerto, k.puerto);
    }
}

TEST_F(Sdp, SinSdpORioFuera)
{
    ParseaSdp({});
    EXPECT_EQ(procesa_sdp(1), -1);
    ParseaSdp({"v=0", "c=IN IP4 10.1.2.3", "m=audio 4000 RTP/AVP 0"});
    // The message is valid this time, so the slot number alone causes the failure. Slot 10, the
    // last one, accepts the same message two lines below.
    EXPECT_EQ(procesa_sdp(0), -1);
    EXPECT_EQ(procesa_sdp(11), -1);
    EXPECT_EQ(procesa_sdp(10), 1);
}

TEST_F(Sdp, OfertaPorInterruptores)
{
    const std::vector<std::string> cabeza = {"v=0", "o=- {N} 001 IN IP4 127.0.0.1", "s=VoipPralix",
                                             "c=IN IP4 127.0.0.1", "t=0 0"};
    const std::vector<std::string> g729 = {"a=rtpmap:19 G729-NORTP/8000", "a=rtpmap:18 G729/8000"};
    const std::vector<std::string> g722 = {"a=rtpmap:9 G722/8000"};
    const std::vector<std::string> cola = {"a=rtpmap:8 PCMA/8000", "a=rtpmap:0 PCMU/8000",
                                           "a=rtpmap:101 telephone-event/8000", "a=fmtp:101 0-15", "a=ptime:30"};
    struct Caso {
        int g722, solo_g711;
        const char* medios;
    } casos[] = {
        {1, 1, "m=audio %d RTP/AVP 9 8 0 101"},
        {1, 0, "m=audio %d RTP/AVP 19 18 9 8 0 101"},
        {0, 1, "m=audio %d RTP/AVP 8 0 101"},
        {0, 0, "m=audio %d RTP/AVP 19 18 8 0 101"},
    };
    // Four offers draw four ports: from a range no other program holds one of.
    const uint16_t libre = rango_rtp_libre();
    ASSERT_NE(libre, 0);
    ASSERT_EQ(Inicia(libre), 1);
    // The counter is raised before use, so the first offer gets libre + 1. From 42000 the four
    // rows would get 42001 to 42004.
    int puerto = libre;
    for (const auto& k : casos) {
        SCOPED_TRACE(k.medios);
        // Clearing the slot also forgets its session, so each row is the first body of a call and
        // has version 001.
        fs_limpia_rios();
        fs_usar_g722(k.g722);
        fs_usar_solo_g711(k.solo_g711);
        char cuerpo[TAM_SDP];
        const int largo = fs_escribe_oferta_sdp(2, false, cuerpo, sizeof cuerpo);
        // Every offer takes the next local port.
        EXPECT_EQ(rios[2].nuestro_rtp_puerto, ++puerto);
        char medios[64];
        snprintf(medios, sizeof medios, k.medios, puerto);
        // The body follows a fixed order: session lines, media line, one rtpmap for each type in
        // the order of the media line, and the direction last.
        std::vector<std::string> esperadas = cabeza;
        esperadas.push_back(medios);
        if (!k.solo_g711)
            esperadas.insert(esperadas.end(), g729.begin(), g729.end());
        if (k.g722)
            esperadas.insert(esperadas.end(), g722.begin(), g722.end());
        esperadas.insert(esperadas.end(), cola.begin(), cola.end());
        esperadas.push_back("a=sendrecv");
        ComparaCuerpo(cuerpo, largo, esperadas);
    }
}

TEST_F(Sdp, OfertaDeHoldYSinIp)
{
    // With no local address known, the loopback address goes into both the origin and the
    // connection line.
    mi_ip[0] = '\0';
    char cuerpo[TAM_SDP];
    // The second argument asks for a hold, which changes the direction to sendonly. This test sets
    // no switches, so the media line shows the fixture's: type 9 offered, 19 and 18 left out.
    const int largo = fs_escribe_oferta_sdp(1, true, cuerpo, sizeof cuerpo);
    ComparaCuerpo(cuerpo, largo,
                  {"v=0", "o=- {N} 001 IN IP4 127.0.0.1", "s=VoipPralix", "c=IN IP4 127.0.0.1", "t=0 0",
                   "m=audio 40001 RTP/AVP 9 8 0 101", "a=rtpmap:9 G722/8000", "a=rtpmap:8 PCMA/8000",
                   "a=rtpmap:0 PCMU/8000", "a=rtpmap:101 telephone-event/8000", "a=fmtp:101 0-15", "a=ptime:30",
                   "a=sendonly"});
    EXPECT_EQ(fs_escribe_oferta_sdp(0, false, cuerpo, sizeof cuerpo), -1);
}

TEST_F(Sdp, RespuestaPorCodec)
{
    struct Caso {
        // The slot's codec number is also the payload type, except for 1, which is written as type
        // 0, the reverse of what procesa_sdp stores.
        uint8_t codec;
        std::vector<std::string> medios;
    } casos[] = {
        {1, {"m=audio 40004 RTP/AVP 0 101", "a=rtpmap:0 PCMU/8000"}},
        {8, {"m=audio 40004 RTP/AVP 8 101", "a=rtpmap:8 PCMA/8000"}},
        {9, {"m=audio 40004 RTP/AVP 9 101", "a=rtpmap:9 G722/8000"}},
        {18, {"m=audio 40004 RTP/AVP 18 101", "a=rtpmap:18 G729/8000"}},
        {19, {"m=audio 40004 RTP/AVP 19 101", "a=rtpmap:19 G729-NoRTP/8000"}},
        // No codec chosen: only the telephone events.
        {0, {"m=audio 40004 RTP/AVP 101"}},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(static_cast<int>(k.codec));
        fs_limpia_rios();
        rios[6].codec = k.codec;
        rios[6].nuestro_rtp_puerto = 40004;
        char cuerpo[TAM_SDP];
        const int largo = fs_escribe_respuesta_sdp(6, cuerpo, sizeof cuerpo);
        std::vector<std::string> esperadas = {"v=0", "o=- {N} 001 IN IP4 127.0.0.1", "s=VoipPralix",
                                              "c=IN IP4 127.0.0.1", "t=0 0"};
        esperadas.insert(esperadas.end(), k.medios.begin(), k.medios.end());
        esperadas.insert(esperadas.end(),
                         {"a=rtpmap:101 telephone-event/8000", "a=fmtp:101 0-15", "a=ptime:30", "a=sendrecv"});
        ComparaCuerpo(cuerpo, largo, esperadas);
    }
    // The answer's port is the slot's own: nothing new is taken.
    EXPECT_EQ(puerto_rtp_actual, 40000);
}

// The answer's direction answers the offer's; while this phone holds the
// call it keeps the hold: it never offers to receive then.
TEST_F(Sdp, DireccionDeLaRespuesta)
{
    // The offer's direction is mirrored first, and a hold here then removes the receiving half.
    // For modo 2, sendonly, the mirror is recvonly; under a hold nothing is left of it, so the
    // answer is inactive. For modo 3 sendrecv becomes sendonly.
    const struct {
        uint8_t modo; // the offer's: 0 none, 3 sendrecv, 2 sendonly, 1 recvonly, 4 inactive
        bool en_espera;
        const char* respuesta;
    } casos[] = {
        {0, false, "a=sendrecv"}, {3, false, "a=sendrecv"}, {2, false, "a=recvonly"},
        {1, false, "a=sendonly"}, {4, false, "a=inactive"}, {0, true, "a=sendonly"},
        {3, true, "a=sendonly"},  {1, true, "a=sendonly"},  {2, true, "a=inactive"},
        {4, true, "a=inactive"},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(std::to_string(k.modo) + (k.en_espera ? " held here" : ""));
        fs_limpia_rios();
        rios[2].codec = 8;
        rios[2].modo = k.modo;
        rios[2].en_espera = k.en_espera ? 1 : 0;
        char cuerpo[TAM_SDP];
        ASSERT_GT(fs_escribe_respuesta_sdp(2, cuerpo, sizeof cuerpo), 0);
        EXPECT_EQ(lineas_de(cuerpo).back(), k.respuesta);
    }
    // The phone's own hold or resume offer changes no hold by being written:
    // only the far end's 2xx to it does, and a refused one leaves it.
    for (bool espera : {false, true}) {
        SCOPED_TRACE(espera ? "held here, resume offered" : "hold offered");
        char cuerpo[TAM_SDP];
        rios[2].modo = 3;
        rios[2].en_espera = espera ? 1 : 0;
        // The offer asks for the opposite of the current state, yet the answer written next must
        // still follow en_espera, which the offer left as it was.
        ASSERT_GT(fs_escribe_oferta_sdp(2, !espera, cuerpo, sizeof cuerpo), 0);
        ASSERT_GT(fs_escribe_respuesta_sdp(2, cuerpo, sizeof cuerpo), 0);
        EXPECT_EQ(lineas_de(cuerpo).back(), espera ? "a=sendonly" : "a=sendrecv");
    }
}

// One origin per call: every body of the call, offer or answer, keeps the
// session number and raises the version by one; another call draws its own.
TEST_F(Sdp, OrigenDeLaLlamada)
{
    // Writes one body and returns its session number and version; %d reads the padded 001 as 1.
    // EXPECT is used because a failing ASSERT returns no value and would not compile here.
    auto origen = [](int r, bool oferta) {
        char cuerpo[TAM_SDP];
        const int largo = oferta ? fs_escribe_oferta_sdp(r, false, cuerpo, sizeof cuerpo)
                                 : fs_escribe_respuesta_sdp(r, cuerpo, sizeof cuerpo);
        EXPECT_GT(largo, 0);
        int sesion = 0, version = 0;
        EXPECT_EQ(sscanf(cuerpo, "v=0\r\no=- %d %d IN IP4 ", &sesion, &version), 2) << cuerpo;
        return std::make_pair(sesion, version);
    };
    const auto primero = origen(1, true);
    EXPECT_GE(primero.first, 1);
    EXPECT_LE(primero.first, 99997);
    EXPECT_EQ(primero.second, 1);
    // Answers and offers share one counter, so these four bodies carry versions 2, 3, 4 and 5.
    const bool oferta[] = {false, false, true, false};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(origen(1, oferta[i]), std::make_pair(primero.first, i + 2)) << i;
    // Twenty calls, opened by an offer or an answer in turn. The numbers are drawn and may repeat,
    // so the test asks for more than 15 different ones instead of 20.
    std::set<int> sesiones;
    for (int i = 0; i < 20; i++) {
        fs_limpia_rios();
        sesiones.insert(origen(3, i % 2 == 0).first);
    }
    EXPECT_GT(sesiones.size(), 15u);
}

// A long local address still fits within the 1,023 characters of a body;
// a smaller buffer is never written past.
TEST_F(Sdp, CuerpoAcotado)
{
    // Fills the address to its full size with digits, leaving room for the terminator. It goes
    // into two lines of the body, so its length counts twice.
    memset(mi_ip, '1', sizeof mi_ip - 1);
    mi_ip[sizeof mi_ip - 1] = '\0';
    char cuerpo[TAM_SDP];
    const int largo = fs_escribe_oferta_sdp(1, false, cuerpo, sizeof cuerpo);
    ASSERT_GT(largo, 0);
    EXPECT_LE(largo, 1023);
    // Too short for the body. The writer returns -1 and leaves an empty string, so a caller never
    // finds half a body.
    char corto[200];
    EXPECT_EQ(fs_escribe_oferta_sdp(1, false, corto, sizeof corto), -1);
    EXPECT_STREQ(corto, "");
}

} // namespace
