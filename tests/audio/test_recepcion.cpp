#include "tests/audio/ciclo_prueba.h"
#include "tests/support/proceso.h"

#include <poll.h>
#include <sys/socket.h>

#include <cmath>

#include <functional>

namespace {

[[maybe_unused]] const bool alsa = alsa_prueba_instala();

TDatos voz(int tipo, size_t bytes, uint8_t relleno = 0x55)
{
    return rtp_paquete(tipo, 1, 1, 1, TDatos(bytes, relleno));
}

TDatos evento(uint8_t e, int tipo = 101)
{
    return rtp_paquete(tipo, 1, 1, 1, TDatos{e, 0x0A, 0, 0});
}

class Recepcion : public TPruebaCiclo {
protected:
    // Waits until something is queued on the line's socket.
    static void espera_llegada(int l)
    {
        pollfd p{cl[l].zocalo, POLLIN, 0};
        poll(&p, 1, 500);
    }

    // recibe_rtp as the cycle calls it, past the line's first cycle.
    static int recibe(int l, int16_t* out, int capacidad, bool primera = false)
    {
        std::lock_guard<std::mutex> lk(audio_cerrojo());
        cl[l].i = primera ? 0 : 1;
        espera_llegada(l);
        return recibe_rtp(l, out, capacidad);
    }

    static uint16_t puerto_remoto(int l)
    {
        std::lock_guard<std::mutex> lk(audio_cerrojo());
        return ntohs(reinterpret_cast<const sockaddr_in&>(cl[l].direccion_remota).sin_port);
    }

    template <typename T>
    static int campo(T TLineaAudio::*f, int l = 1)
    {
        std::lock_guard<std::mutex> lk(audio_cerrojo());
        return cl[l].*f;
    }
};

std::vector<int16_t> alaw(const TDatos& d)
{
    std::vector<int16_t> r;
    for (uint8_t b : d)
        r.push_back(alaw_a_lineal(b));
    return r;
}

TEST_F(Recepcion, TablaDeDatagramas)
{
    // CSRC count 2, a one-word extension and 4 bytes of padding around a
    // payload of 100 A-law bytes.
    TDatos carga(100);
    for (size_t k = 0; k < carga.size(); k++)
        carga[k] = static_cast<uint8_t>(k * 7);
    TDatos completo = {0xB2, 8, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    completo.insert(completo.end(), {9, 9, 9, 9, 8, 8, 8, 8});     // CSRC
    completo.insert(completo.end(), {0xBE, 0xDE, 0, 1, 7, 7, 7, 7}); // extension
    completo.insert(completo.end(), carga.begin(), carga.end());
    completo.insert(completo.end(), {0, 0, 0, 4}); // padding

    TDatos v1 = voz(0, 240);
    v1[0] = 0x40; // version 1
    const int16_t* tono5 = audio_tono_dtmf(5, false);
    const int16_t* tono5_16 = audio_tono_dtmf(5, true);

    struct TPaso {
        std::vector<TDatos> datagramas;
        int capacidad;
        int bytes;
        int codec;
        int ultimo_dtmf;
        std::vector<int16_t> salida; // checked when given
        bool primera = false;
    };
    struct TCaso {
        const char* nombre;
        int codec;
        std::vector<TPaso> pasos;
    } casos[] = {
        {"30 bytes detectan G.729 sin cabecera", -99, {{{TDatos(30, 0x11)}, 2176, 480, 19, 255, {}}}},
        {"un evento no detecta; la voz A-law si",
         -99,
         {{{evento(1)}, 2176, 0, -99, 255, {}}, {{voz(8, 240)}, 2176, 480, 8, 255, {}}}},
        {"evento y voz en u-law",
         0,
         {{{evento(5)}, 2176, 480, 0, 5, std::vector<int16_t>(tono5, tono5 + 240)},
          {{evento(5)}, 2176, 480, 0, 5, std::vector<int16_t>(tono5 + 240, tono5 + 480)},
          {{voz(0, 240)}, 2176, 480, 0, 255, {}},
          {{evento(5, 0)}, 2176, 8, 0, 255, {}}}}, // type 0: four samples of voice
        {"G.722 de 544 bytes a 16 kHz cabe en la capacidad",
         9,
         {{{voz(9, 544)}, 2176, 2176, 9, 255, {}}, {{voz(9, 544)}, 2048, 2048, 9, 255, {}}}},
        {"un tono en G.722 a 16 kHz sale de la tabla de 16 kHz",
         9,
         {{{evento(5)}, 2176, 960, 9, 5, std::vector<int16_t>(tono5_16, tono5_16 + 480)}}},
        {"un datagrama vacio no tapa la voz que le sigue", 8, {{{TDatos(), voz(8, 240)}, 2176, 480, 8, 255, {}}}},
        {"version distinta de 2 se descarta", 8, {{{v1}, 2176, 0, 8, 255, {}}}},
        {"CSRC, extension y relleno", 8, {{{completo}, 2176, 200, 8, 255, alaw(carga)}}},
        {"G.729 de 32 bytes da tres tramas", 18, {{{voz(18, 32)}, 2176, 480, 18, 255, {}}}},
        {"lo que espera antes del primer ciclo se vacia",
         8,
         {{{voz(8, 240), voz(8, 160), voz(8, 80)}, 2176, 0, 8, 255, {}, true}, {{}, 2176, 0, 8, 255, {}}}},
    };
    for (auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        TParRtp par;
        ASSERT_EQ(abre(par, c.codec), 1);
        const uint16_t remoto = puerto_remoto(1);
        for (size_t p = 0; p < c.pasos.size(); p++) {
            SCOPED_TRACE(p);
            const TPaso& paso = c.pasos[p];
            for (const auto& d : paso.datagramas)
                ASSERT_TRUE(par.manda(d));
            std::vector<int16_t> salida(1200, 0x7777); // the tail shows any overrun
            EXPECT_EQ(recibe(1, salida.data(), paso.capacidad, paso.primera), paso.bytes);
            for (size_t k = static_cast<size_t>(paso.bytes) / 2; k < salida.size(); k++)
                ASSERT_EQ(salida[k], 0x7777) << k;
            EXPECT_EQ(campo(&TLineaAudio::codec), paso.codec);
            EXPECT_EQ(campo(&TLineaAudio::ultimo_dtmf), paso.ultimo_dtmf);
            EXPECT_EQ(puerto_remoto(1), remoto);
            if (!paso.salida.empty()) {
                EXPECT_EQ(std::vector<int16_t>(salida.begin(), salida.begin() + static_cast<long>(paso.salida.size())),
                          paso.salida);
            }
        }
        EXPECT_EQ(audio_cierra(1), 0);
    }
    const std::string l = log();
    EXPECT_NE(l.find("[AUDIO] vamos a detectar el codec, total = 30, pt = 17"), std::string::npos);
    EXPECT_NE(l.find("[AUDIO] abrimos encoder y decoder del G729 (l=1)"), std::string::npos);
    EXPECT_NE(l.find("vaciamos la entrada"), std::string::npos);
}

// Symmetric RTP: the contador-th datagram the line can decode, from anyone,
// moves the send address once.
TEST_F(Recepcion, DireccionSimetrica)
{
    TDatos basura = voz(0, 240);
    basura[0] = 0x00;
    struct TEnvio {
        int par; // 0 the address given at the start, 1 and 2 others
        TDatos datos;
        int remoto_tras; // the peer whose port is the send address after it
    };
    struct TCaso {
        const char* nombre;
        int contador;
        std::vector<TEnvio> envios;
    } casos[] = {
        {"el quinto paquete valido de otro mueve la direccion",
         5,
         {{1, voz(0, 240), 0}, {1, voz(0, 240), 0}, {1, voz(0, 240), 0}, {1, voz(0, 240), 0}, {1, voz(0, 240), 1}}},
        {"un quinto datagrama basura no cuenta; el siguiente valido si",
         5,
         {{1, voz(0, 240), 0},
          {1, voz(0, 240), 0},
          {1, voz(0, 240), 0},
          {1, voz(0, 240), 0},
          {1, basura, 0},
          {1, TDatos(3, 1), 0},
          {2, evento(3), 2}}},
        {"un cambio posterior no se sigue",
         5,
         {{1, voz(0, 240), 0},
          {1, voz(0, 240), 0},
          {1, voz(0, 240), 0},
          {1, voz(0, 240), 0},
          {1, voz(0, 240), 1},
          {2, voz(0, 240), 1},
          {2, voz(0, 240), 1}}},
        {"contador 0 nunca la mueve",
         0,
         {{1, voz(0, 240), 0}, {1, voz(0, 240), 0}, {1, voz(0, 240), 0}, {1, voz(0, 240), 0}, {1, voz(0, 240), 0},
          {1, voz(0, 240), 0}}},
    };
    for (auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        TParRtp pares[3];
        ASSERT_EQ(abre(pares[0], 0, c.contador), 1);
        const uint16_t local = puerto_de(1);
        for (auto& p : pares)
            p.pon_destino(local);
        for (size_t k = 0; k < c.envios.size(); k++) {
            SCOPED_TRACE(k);
            ASSERT_TRUE(pares[c.envios[k].par].manda(c.envios[k].datos));
            int16_t salida[1088];
            recibe(1, salida, sizeof salida);
            EXPECT_EQ(puerto_remoto(1), pares[c.envios[k].remoto_tras].puerto());
        }
        // From the next cycle the line sends there.
        ASSERT_TRUE(ciclo());
        const int destino = c.envios.back().remoto_tras;
        EXPECT_TRUE(pares[destino].espera(1, 1000));
        EXPECT_EQ(audio_cierra(1), 0);
    }
    EXPECT_NE(log().find("[AUDIO] ATENCION: cambiamos de direccion IP/puerto para salida jrtp"), std::string::npos);
}

// 20 ms packets set ptime 20; a held key then plays 20 ms chunks that run
// on through the tone's end without a gap.
TEST_F(Recepcion, Ptime20YUnTonoSostenido)
{
    TParRtp par;
    ASSERT_EQ(abre(par, 8, 5), 1);
    int16_t salida[1088];
    for (int k = 0; k < 5; k++) {
        ASSERT_TRUE(par.manda(voz(8, 160)));
        EXPECT_EQ(recibe(1, salida, sizeof salida), 320);
    }
    EXPECT_EQ(campo(&TLineaAudio::ptime), 20);
    EXPECT_NE(log().find("[AUDIO] Cambiamos ptime a 20"), std::string::npos);
    const int16_t* tono = audio_tono_dtmf(5, false);
    std::vector<int16_t> sonado;
    for (int k = 0; k < 20; k++) {
        ASSERT_TRUE(par.manda(evento(5)));
        ASSERT_EQ(recibe(1, salida, sizeof salida), 320) << k;
        sonado.insert(sonado.end(), salida, salida + 160);
    }
    for (size_t n = 0; n < sonado.size(); n++)
        ASSERT_EQ(sonado[n], tono[n % 1200]) << n;
}

TEST(TonosDtmf, TablaDe16TeclasConSuCaida)
{
    // Key 5 at sample 1: 770 and 1336 Hz; A-D use the 1,633 Hz column.
    const double w = 2 * M_PI / 8000;
    EXPECT_EQ(audio_tono_dtmf(5, false)[1], std::lround(8192 * (std::sin(770 * w) + std::sin(1336 * w))));
    EXPECT_EQ(audio_tono_dtmf(13, false)[1], std::lround(8192 * (std::sin(770 * w) + std::sin(1633 * w))));
    EXPECT_EQ(audio_tono_dtmf(5, true)[1],
              std::lround(8192 * (std::sin(770 * w / 2) + std::sin(1336 * w / 2))));
    // The fade: the last sample is a twentieth (a fortieth) of full.
    for (int e = 0; e < 16; e++) {
        const int16_t* t8 = audio_tono_dtmf(e, false);
        const int16_t* t16 = audio_tono_dtmf(e, true);
        EXPECT_LE(std::abs(t8[1199]), 16384 / 20 + 1) << e;
        EXPECT_LE(std::abs(t16[2399]), 16384 / 40 + 1) << e;
    }
}

class Jitter : public Recepcion {};

// lee_jitter step by step: the packets that arrive before each call (240
// A-law bytes, 30 units each, unless said), then the result and the state.
TEST_F(Jitter, Traza)
{
    struct TPaso {
        int paquetes;
        int resultado, lleno, jbase, rellenando;
        std::function<void()> antes = nullptr;
        int bytes = 240;
    };
    struct TCaso {
        const char* nombre;
        int limite;
        std::vector<TPaso> pasos;
        std::function<void()> comprueba = nullptr;
    };
    auto pon = [](int TLineaAudio::*f, int v) {
        return [f, v] {
            std::lock_guard<std::mutex> lk(audio_cerrojo());
            cl[1].*f = v;
        };
    };
    TCaso casos[] = {
        {"se llena hasta 90 y toca",
         960,
         {{1, 1, 30, 90, 1}, {1, 1, 60, 90, 1}, {1, 2, 60, 90, 0}, {1, 1, 60, 90, 0}}},
        {"un vacio sube jbase de 90 a 100",
         480,
         {{3, 2, 60, 90, 0}, {0, 1, 30, 90, 0}, {0, 1, 0, 90, 0}, {0, -1, 0, 100, 1}}},
        {"201 tramas buenas la bajan a 90 y tiran lo que sobra", 480, {}},
        {"bajar el limite de 960 a 480 con jbase 600",
         960,
         {{19, 1, 570, 600, 1, pon(&TLineaAudio::jbase, 600)},
          {0, 2, 450, 480, 0, [] { usar_jitter(480); }}}},
        {"un buffer lleno acaba el llenado",
         480,
         {{20, 2, 445, 480, 0, pon(&TLineaAudio::jbase, 480), 200}}},
    };
    // Case 3: an underrun takes the target to 100; refilled with 60 units to
    // spare, 201 good frames bring it back to 90 and keep 30 + 90.
    auto& c3 = casos[2].pasos;
    c3 = {{3, 2, 60, 90, 0}, {0, 1, 30, 90, 0}, {0, 1, 0, 90, 0}, {0, -1, 0, 100, 1}, {4, 2, 90, 100, 0},
          {3, 1, 150, 100, 0}};
    for (int k = 0; k < 198; k++)
        c3.push_back({1, 1, 150, 100, 0});
    c3.push_back({1, 1, 120, 90, 0});

    for (auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        usar_jitter(c.limite);
        TParRtp par;
        ASSERT_EQ(abre(par, 8), 1);
        for (size_t p = 0; p < c.pasos.size(); p++) {
            SCOPED_TRACE(p);
            const TPaso& paso = c.pasos[p];
            if (paso.antes)
                paso.antes();
            for (int k = 0; k < paso.paquetes; k++)
                ASSERT_TRUE(par.manda(voz(8, static_cast<size_t>(paso.bytes), static_cast<uint8_t>(p))));
            std::lock_guard<std::mutex> lk(audio_cerrojo());
            TLineaAudio& L = cl[1];
            L.i = 1;
            if (paso.paquetes)
                espera_llegada(1);
            uint8_t out[960];
            int n = -1;
            EXPECT_EQ(lee_jitter(1, out, &n, 30), paso.resultado);
            EXPECT_EQ(n, paso.resultado == -1 || (paso.resultado == 1 && L.rellenando) ? 0 : 480);
            EXPECT_EQ(L.lleno, paso.lleno);
            EXPECT_EQ(L.jbase, paso.jbase);
            EXPECT_EQ(L.rellenando, paso.rellenando);
        }
        EXPECT_EQ(audio_cierra(1), 0);
    }
    const std::string l = log();
    EXPECT_NE(l.find("[AUDIO] subimos jbase = 100 (red mal)"), std::string::npos);
    EXPECT_NE(l.find("[AUDIO] bajamos jbase = 90 (red bien)"), std::string::npos);
}

// The frames handed out are the packets' audio, in order.
TEST_F(Jitter, EntregaLoQueLlegoEnOrden)
{
    usar_jitter(480);
    pasa_a_8KHz();
    TParRtp par;
    ASSERT_EQ(abre(par, 8), 1);
    ASSERT_TRUE(ciclo());
    for (int k = 0; k < 12; k++) {
        ASSERT_TRUE(par.manda(voz(8, 240, static_cast<uint8_t>(0x80 + k))));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(ciclo());
    }
    // Filling until 90 units: the first packet plays at the third cycle.
    for (int k = 0; k < 10; k++)
        EXPECT_EQ(trama_reproducida(static_cast<size_t>(k + 3), 240), alaw(TDatos(240, 0x80 + k))) << k;
}

// The limit set to 0 empties the buffer and plays what comes at once; set
// again, the buffer fills anew before it plays.
TEST_F(Jitter, LimiteACeroYVuelta)
{
    usar_jitter(480);
    pasa_a_8KHz();
    TParRtp par;
    ASSERT_EQ(abre(par, 8), 1);
    ASSERT_TRUE(ciclo());
    auto paso = [&](uint8_t b) {
        par.manda(voz(8, 240, b));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return ciclo();
    };
    for (int k = 0; k < 4; k++)
        ASSERT_TRUE(paso(0x90));
    EXPECT_EQ(campo(&TLineaAudio::rellenando), 0);
    EXPECT_GT(campo(&TLineaAudio::lleno), 0);
    usar_jitter(0);
    ASSERT_TRUE(paso(0xA0));
    EXPECT_EQ(campo(&TLineaAudio::lleno), 0);
    EXPECT_EQ(campo(&TLineaAudio::rellenando), 1);
    EXPECT_EQ(trama_reproducida(5, 240), alaw(TDatos(240, 0xA0)));
    usar_jitter(480);
    ASSERT_TRUE(paso(0xB0));
    EXPECT_EQ(campo(&TLineaAudio::lleno), 30);
    EXPECT_EQ(campo(&TLineaAudio::rellenando), 1);
    EXPECT_EQ(trama_reproducida(6, 240), std::vector<int16_t>(240, 0));
}

class SinJitter : public Recepcion {
protected:
    void SetUp() override
    {
        Recepcion::SetUp();
        pasa_a_8KHz();
    }
};

// 20 ms packets against 30 ms cycles for 10 s of simulated time: what plays
// follows what was sent within two frames, from start to end.
TEST_F(SinJitter, PaquetesDe20msNoAcumulanRetardo)
{
    TParRtp par;
    ASSERT_EQ(abre(par, 8), 1);
    ASSERT_TRUE(ciclo());
    int enviados = 0;
    std::vector<int> retraso;
    for (int c = 1; c <= 333; c++) {
        // Every packet due by this cycle's time; packet k carries byte k.
        for (; enviados * 20 <= c * 30; enviados++)
            ASSERT_TRUE(par.manda(voz(8, 160, static_cast<uint8_t>(enviados))));
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        ASSERT_TRUE(ciclo());
        const auto t = trama_reproducida(static_cast<size_t>(c), 240);
        ASSERT_EQ(t.size(), 240u);
        // The packet of the frame's last sample, against the newest sent.
        const int16_t ultimo = t.back();
        int k = -1;
        for (int b = 0; b < 256; b++)
            if (alaw_a_lineal(static_cast<uint8_t>(b)) == ultimo)
                k = b;
        ASSERT_GE(k, 0) << c;
        retraso.push_back((enviados - 1 - k + 256) % 256);
    }
    const int peor = *std::max_element(retraso.begin(), retraso.end());
    EXPECT_LE(peor * 160, 2 * 240 + 160) << "packets behind: " << peor;
    EXPECT_LE(*std::max_element(retraso.end() - 50, retraso.end()), peor);
}

TEST_F(SinJitter, UnPaqueteCortoNoDejaColaVieja)
{
    TParRtp par;
    ASSERT_EQ(abre(par, 8), 1);
    ASSERT_TRUE(ciclo());
    ASSERT_TRUE(par.manda(voz(8, 240, 0x80)));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(ciclo());
    ASSERT_TRUE(par.manda(voz(8, 100, 0x81)));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(ciclo());
    auto esperado = alaw(TDatos(100, 0x81));
    esperado.resize(240, 0);
    EXPECT_EQ(trama_reproducida(2, 240), esperado);
}

// The engine ran late while the peer kept its clock: the packets that waited
// are played by the cycles the capture ring then gives at once, every one in
// order. A backlog beyond two frames that outlasts those cycles is the peer
// running ahead, and only the frames beyond the delay give way.
TEST_F(SinJitter, LoLlegadoConElMotorTardeSuenaYElAdelantoSeRecorta)
{
    const struct {
        const char* nombre;
        int esperando; // packets waiting at the late cycle
        int ciclos;    // cycles then run, each with a packet more after the first
        std::vector<int> suenan; // packet of each frame played from the late cycle on
    } casos[] = {
        {"cuatro tarde, cuatro ciclos seguidos", 4, 4, {0, 1, 2, 3}},
        {"seis tarde, se ponen al dia", 6, 6, {0, 1, 2, 3, 4, 5}},
        // Five frames ahead for good: after the owed cycles the oldest go,
        // and two frames stay.
        {"cinco de adelanto que no se van", 5, 8, {0, 1, 2, 3, 4, 7, 8, 9}},
        // More at once than the queue keeps: the oldest go, and say so.
        {"ocho de golpe", 8, 6, {2, 3, 4, 5, 6, 7}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        TParRtp par;
        ASSERT_EQ(abre(par, 8), 1);
        ASSERT_TRUE(ciclo());
        int enviado = 0;
        for (; enviado < c.esperando; enviado++)
            ASSERT_TRUE(manda_y_espera(par, voz(8, 240, static_cast<uint8_t>(0x80 + enviado))));
        const bool adelanto = c.ciclos > c.esperando;
        for (int k = 0; k < c.ciclos; k++) {
            ASSERT_TRUE(ciclo());
            if (adelanto) {
                ASSERT_TRUE(manda_y_espera(par, voz(8, 240, static_cast<uint8_t>(0x80 + enviado++))));
            }
        }
        for (size_t k = 0; k < c.suenan.size(); k++)
            EXPECT_EQ(trama_reproducida(1 + k, 240), alaw(TDatos(240, static_cast<uint8_t>(0x80 + c.suenan[k]))))
                << k;
        EXPECT_EQ(audio_cierra(1), 0);
        const int sobran = c.esperando - (AUDIO_TRAMAS_RETARDO + AUDIO_CICLOS_ATRASO);
        EXPECT_EQ(cuenta_apariciones(log(), "mas de lo que cabe: quitamos las 240 muestras"),
                  static_cast<size_t>(std::max(sobran, 0)));
    }
}

// The engine stood still in the middle of a call. What came meanwhile, beyond
// a frame, is a backlog: once the cycles the capture owes are over it goes,
// its oldest frame a cycle, until less than a frame waits and each packet
// plays in the cycle it came by, as before. A peer that follows our clock
// sends nothing while we stand still and answers the owed cycles late: its
// answers are all played, in order, however deep they stand.
TEST_F(SinJitter, TrasUnParonSeVaElAtrasoYNoLoQueSeDebia)
{
    const struct {
        const char* nombre;
        int esperando; // packets waiting at the stall's cycle
        int debidos;   // cycles the capture then gives at once
        int luego;     // packets that come before the next cycle
        std::vector<int> suenan; // packet of each frame from the stall's cycle on
    } casos[] = {
        // Six waiting, no owed cycles: five frames of backlog; after four
        // cycles the queue's bound keeps two, and those go one a cycle.
        {"seis tras 180 ms", 6, 0, 0, {0, 1, 2, 3, 4, 8, 10, 12, 13, 14, 15, 16}},
        // The answer to our last packet, then four owed cycles with nothing,
        // then the answers to them: four frames stand, none is lost.
        {"un par que nos sigue", 1, 4, 4, {0, -1, -2, -2, -2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        TParRtp par;
        ASSERT_EQ(abre(par, 8), 1);
        ASSERT_TRUE(ciclo());
        int enviado = 0;
        auto manda = [&] {
            return manda_y_espera(par, voz(8, 240, static_cast<uint8_t>(0x80 + enviado++)));
        };
        // A steady call first: each packet comes by its cycle.
        for (int k = 0; k < 3; k++) {
            ASSERT_TRUE(manda());
            ASSERT_TRUE(ciclo());
        }
        enviado = 0;
        const size_t desde = reproducido().size() / 240;
        for (int k = 0; k < c.esperando; k++)
            ASSERT_TRUE(manda());
        ASSERT_TRUE(ciclo_tras_paron(180, c.debidos));
        for (int k = 0; k < c.luego; k++)
            ASSERT_TRUE(manda());
        while (reproducido().size() / 240 < desde + c.suenan.size()) {
            ASSERT_TRUE(manda());
            ASSERT_TRUE(ciclo());
        }
        const std::vector<int16_t> silencio(240, 0);
        for (size_t k = 0; k < c.suenan.size(); k++) {
            SCOPED_TRACE(k);
            const int p = c.suenan[k];
            // -1: the last frame once more; -2: silence.
            EXPECT_EQ(trama_reproducida(desde + k, 240),
                      p == -2 ? silencio
                              : alaw(TDatos(240, static_cast<uint8_t>(0x80 + (p == -1 ? c.suenan[k - 1] : p)))));
        }
        EXPECT_EQ(audio_cierra(1), 0);
    }
}

// When nothing comes: the last frame once more, as it played, then silence.
TEST_F(SinJitter, ElSilencioRepiteUnaVezYCalla)
{
    for (int hz : {8000, 16000}) {
        SCOPED_TRACE(hz);
        hz == 8000 ? pasa_a_8KHz() : pasa_a_16KHz();
        const size_t n = static_cast<size_t>(hz) * 30 / 1000;
        TParRtp par;
        ASSERT_EQ(abre(par, 0), 1);
        ASSERT_TRUE(ciclo());
        for (int k = 0; k < 3; k++) {
            ASSERT_TRUE(par.manda(voz(0, 240, static_cast<uint8_t>(0x10 + k))));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ASSERT_TRUE(ciclo());
        }
        ASSERT_TRUE(ciclo());
        ASSERT_TRUE(ciclo());
        ASSERT_TRUE(ciclo());
        const auto ultima = trama_reproducida(3, n);
        EXPECT_NE(ultima, std::vector<int16_t>(n, 0));
        EXPECT_EQ(trama_reproducida(4, n), ultima);
        EXPECT_EQ(trama_reproducida(5, n), std::vector<int16_t>(n, 0));
        EXPECT_EQ(trama_reproducida(6, n), std::vector<int16_t>(n, 0));
        EXPECT_EQ(audio_cierra(1), 0);
    }
}

class Reproduccion : public Recepcion {
protected:
    void SetUp() override
    {
        Recepcion::SetUp();
        pasa_a_8KHz();
    }
};

TEST_F(Reproduccion, VolumenLimiteYRetencion)
{
    struct TCaso {
        const char* nombre;
        int volumen;
        uint8_t byte;
        bool retenida;
        int16_t esperado;
    } casos[] = {
        {"volumen 20 dobla", 20, 0x9A, false, static_cast<int16_t>(2 * alaw_a_lineal(0x9A))},
        {"volumen 15 trunca hacia cero", 15, 0x1A, false, static_cast<int16_t>(alaw_a_lineal(0x1A) * 15 / 10)},
        {"limite positivo", 20, 0xAA, false, 32767},
        {"limite negativo", 20, 0x2A, false, -32767},
        {"una linea retenida calla", 20, 0xAA, true, 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        subir_volumen(c.volumen);
        TParRtp par;
        ASSERT_EQ(abre(par, 8), 1);
        if (c.retenida)
            poner_hold(1);
        ASSERT_TRUE(ciclo());
        ASSERT_TRUE(par.manda(voz(8, 240, c.byte)));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(ciclo());
        EXPECT_EQ(trama_reproducida(1, 240), std::vector<int16_t>(240, c.esperado));
        EXPECT_EQ(audio_cierra(1), 0);
    }
}

// A call on the test's clock against a playback device paced as the layer
// paces one: the peer's packet k (240 A-law bytes of its own) comes at
// 30k - 5 ms, the capture's cycles every 30 ms from 0. A stall: the cycle
// after the one at `en` comes `hueco` ms later, followed by the cycles the
// capture then owes, `espacio` ms apart (it catches up in a burst, as fast
// as the engine runs them, keeping its times), or, when it was more than
// four periods behind, by one cycle as the stall's ends, from which it
// counts its periods anew, as the device layer does. Packets may be lost on
// the way. A burst: cycles that come late, each under a stall's gap, and
// then bunched as the engine catches up.
class Paron : public Reproduccion {
protected:
    static constexpr int kPaquetes = 110;
    static constexpr int64_t kLlegada = -5;
    static constexpr int64_t kMediaTrama = 15;

    struct TGuion {
        int64_t en = -1; // -1: no stall
        int64_t hueco = 0;
        int64_t espacio = 0;
        std::vector<int> perdidos;
        // A burst with no stall in it: from cycle `desde` on, how late each
        // cycle comes after the end of its capture period.
        int desde = 0;
        std::vector<int64_t> tardes;
        // The peer answers each of our packets 2 ms after the cycle that sent
        // it, in place of keeping a clock of its own.
        bool eco = false;
    };

    // Each packet's delay, from the first cycle after its coming to the
    // device taking its frame (-1: never taken). What it waited for that
    // cycle is the capture's phase against the peer, which a capture that
    // counts its periods anew moves, and is left out.
    std::vector<int64_t> llamada(const TGuion& g)
    {
        TParRtp par;
        const int64_t base = reloj_ms();
        std::vector<int64_t> ciclos;
        // Past the last packet, for what the jitter buffer holds.
        const int64_t fin = 30 * (kPaquetes + 10);
        for (int64_t t = 0; t <= fin; t += 30) {
            if (g.en >= 0 && t > g.en) {
                const int64_t paron = g.en + g.hueco, atras = g.hueco - 30;
                const bool de_nuevo = atras > 150;
                const int64_t debidos = de_nuevo ? 1 : atras / 30;
                for (int64_t k = 0; k <= debidos; k++)
                    ciclos.push_back(paron + k * g.espacio);
                t = de_nuevo ? ciclos.back() + 30 : g.en + 30 * (debidos + 2);
                while (t <= ciclos.back())
                    t += 30;
                for (; t <= fin; t += 30)
                    ciclos.push_back(t);
                break;
            }
            ciclos.push_back(t);
        }
        for (size_t k = 0; k < g.tardes.size(); k++)
            ciclos[static_cast<size_t>(g.desde) + k] += g.tardes[k];
        for (size_t k = 1; k < ciclos.size() && !g.tardes.empty(); k++)
            EXPECT_LT(ciclos[k] - ciclos[k - 1], AUDIO_MS_PARON) << "a burst must hold no stall, cycle " << k;
        auto llegada = [&](int k) { return g.eco ? ciclos[static_cast<size_t>(k)] + 2 : 30 * k + kLlegada; };
        reloj.Pon(base - 30);
        EXPECT_EQ(abre(par, 8), 1);
        size_t c = 0;
        for (int k = 0; k < kPaquetes || c < ciclos.size();) {
            const int64_t llega = llegada(k);
            if (k < kPaquetes && (c == ciclos.size() || llega <= ciclos[c])) {
                reloj.Pon(base + llega);
                if (std::find(g.perdidos.begin(), g.perdidos.end(), k) == g.perdidos.end()) {
                    EXPECT_TRUE(manda_y_espera(par, voz(8, 240, byte_de(k))));
                }
                k++;
            } else {
                reloj.Pon(base + ciclos[c++]);
                EXPECT_TRUE(falsa.entrada()->entrega(nullptr, 0));
            }
        }
        std::vector<int64_t> retardos(kPaquetes, -1);
        for (const auto& toma : falsa.salida()->tomas())
            for (int k = 0; k < kPaquetes; k++)
                if (toma.muestra == alaw_a_lineal(byte_de(k)) && retardos[k] < 0)
                    retardos[k] = toma.ms - base - *std::lower_bound(ciclos.begin(), ciclos.end(), llegada(k));
        EXPECT_EQ(audio_cierra(1), 0);
        return retardos;
    }

    static uint8_t byte_de(int k) { return static_cast<uint8_t>(k + 1); }
};

// After a stall of any length and at any phase against the device's period,
// with and without a jitter buffer, and whether the owed cycles come at once
// or as slowly as a loaded machine runs them, and whether packets were lost
// just before (the cycles that found nothing then vouch for late packets, as
// a peer that follows our clock sends them), the delay from a packet's
// coming to the device taking its frame is back within half a frame of what
// it was before: the engine sheds whole frames, and the nearest they can
// bring the delay back is that, so that the spread of a real machine's
// wake-ups cannot carry what is left over a frame. With no stall, every
// packet plays and the delay never moves.
TEST_F(Paron, ElRetardoVuelveTrasCadaParon)
{
    falsa.periodo_salida_ms = 30;
    for (const int jitter : {0, 960}) {
        usar_jitter(jitter);
        for (const int arranque : {0, 10, 25}) {
            falsa.arranque_salida_ms = arranque;
            SCOPED_TRACE("jitter " + std::to_string(jitter) + ", the device takes its first frame " +
                         std::to_string(arranque) + " ms after it is written");
            const auto sin = llamada({});
            // The jitter buffer fills before it plays.
            const int desde = jitter ? 6 : 1;
            for (int k = desde; k + 1 < kPaquetes; k++)
                ASSERT_EQ(sin[static_cast<size_t>(k)], sin[static_cast<size_t>(desde)]) << "no stall, packet " << k;
            const int64_t sin_paron = sin[static_cast<size_t>(desde)];
            for (const int paron : {60, 120, 240, 500}) {
                const struct {
                    int fase, espacio;
                    std::vector<int> perdidos;
                } formas[] = {{0, 0, {}},  {10, 0, {}}, {20, 0, {}},
                               {0, 1, {}},  // each cycle takes a millisecond
                               {0, 15, {}}, {10, 12, {}}, {0, 0, {25, 27}}};
                for (const auto& f : formas) {
                    SCOPED_TRACE(std::to_string(paron) + " ms stall, " + std::to_string(f.fase) +
                                 " ms into a period, owed cycles " + std::to_string(f.espacio) + " ms apart, " +
                                 std::to_string(f.perdidos.size()) + " packets lost before");
                    TGuion g;
                    g.en = 30 * 40;
                    g.hueco = paron + f.fase;
                    g.espacio = f.espacio;
                    g.perdidos = f.perdidos;
                    const auto r = llamada(g);
                    const int64_t antes = r[33];
                    for (int k = 29; k < 34; k++)
                        ASSERT_EQ(r[static_cast<size_t>(k)], antes) << "before the stall, packet " << k;
                    // A jitter buffer that lost packets plays from less than
                    // its target until a stall's packets fill it back to it.
                    const bool rellenado = jitter && !f.perdidos.empty();
                    if (!rellenado) {
                        ASSERT_EQ(antes, sin_paron);
                    }
                    int medidos = 0;
                    for (int k = 0; k + 1 < kPaquetes; k++) {
                        if (30 * k + kLlegada < g.en + g.hueco + 1000)
                            continue;
                        const int64_t ms = r[static_cast<size_t>(k)];
                        EXPECT_NE(ms, -1) << "packet " << k << " not played";
                        if (rellenado) {
                            EXPECT_TRUE(std::abs(ms - antes) <= kMediaTrama ||
                                        std::abs(ms - sin_paron) <= kMediaTrama)
                                << "packet " << k << ": " << ms << " ms, " << antes << " before, " << sin_paron
                                << " at the target";
                        } else {
                            EXPECT_LE(std::abs(ms - antes), kMediaTrama)
                                << "packet " << k << ": " << ms << " ms, " << antes << " before";
                        }
                        medidos++;
                    }
                    EXPECT_GE(medidos, 15);
                }
            }
        }
    }
    falsa.periodo_salida_ms = 0;
    falsa.arranque_salida_ms = 0;
}

// Bursts of cycles that come late and then bunched, none of them a stall,
// with and without a jitter buffer, against a peer with a clock of its own
// and one that answers each of our packets (as the demo's echo does, so that
// a cycle bunched after another finds nothing and the answer comes with the
// next one): a second after the burst every packet's delay is back within
// half a frame of what it was before, each frame given up for that is
// logged, and a call without bursts gives up nothing.
TEST_F(Paron, ElRetardoVuelveTrasUnaRachaDeCiclosTardios)
{
    auto veces = [](std::vector<int64_t> v, int n) {
        std::vector<int64_t> r;
        for (int k = 0; k < n; k++)
            r.insert(r.end(), v.begin(), v.end());
        return r;
    };
    const struct {
        const char* nombre;
        std::vector<int64_t> tardes;
    } rachas[] = {
        {"each 15 ms later than the last, then at once", {15, 30, 45, 16, 2}},
        {"40 ms late, caught up 20 ms apart", {10, 20, 30, 40, 30, 20, 10}},
        {"in pairs, for 20 cycles", veces({29, 0}, 10)},
        {"up to 100 ms late and back at once, three times", veces({25, 50, 75, 100, 71, 42, 13}, 3)},
        {"late now and then", {20, 0, 25, 50, 21, 0, 10, 35, 6, 0, 28, 55, 26, 0}},
    };
    falsa.periodo_salida_ms = 30;
    const char* kRacha = "tras una racha de ciclos tardios";
    for (const int jitter : {0, 960}) {
        usar_jitter(jitter);
        for (const bool eco : {false, true}) {
            for (const int arranque : {0, 10, 25}) {
                falsa.arranque_salida_ms = arranque;
                SCOPED_TRACE("jitter " + std::to_string(jitter) + (eco ? ", a peer that answers us" : ", a peer of its own clock") +
                             ", the device takes its first frame " + std::to_string(arranque) + " ms after it is written");
                // The jitter buffer fills before it plays.
                const int desde = jitter ? 6 : 2;
                size_t log_antes = log().size();
                TGuion sin;
                sin.eco = eco;
                const auto r_sin = llamada(sin);
                for (int k = desde; k + 1 < kPaquetes; k++)
                    ASSERT_EQ(r_sin[static_cast<size_t>(k)], r_sin[static_cast<size_t>(desde)]) << "no burst, packet " << k;
                EXPECT_EQ(cuenta_apariciones(log().substr(log_antes), "quitamos"), 0u);
                EXPECT_EQ(cuenta_apariciones(log().substr(log_antes), "no le damos"), 0u);
                for (const auto& racha : rachas) {
                    SCOPED_TRACE(racha.nombre);
                    TGuion g;
                    g.eco = eco;
                    g.desde = 36;
                    g.tardes = racha.tardes;
                    log_antes = log().size();
                    const auto r = llamada(g);
                    const std::string dicho = log().substr(log_antes);
                    const int64_t antes = r_sin[static_cast<size_t>(desde)];
                    for (int k = 24; k < 32; k++)
                        EXPECT_EQ(r[static_cast<size_t>(k)], antes) << "before the burst, packet " << k;
                    const int64_t fin = 30 * (g.desde + static_cast<int64_t>(g.tardes.size()));
                    int medidos = 0, peor = -1;
                    for (int k = 0; k + 1 < kPaquetes; k++) {
                        if (30 * k < fin + 1000)
                            continue;
                        const int64_t ms = r[static_cast<size_t>(k)];
                        if (peor < 0 || ms == -1 || std::abs(ms - antes) > std::abs(r[static_cast<size_t>(peor)] - antes))
                            peor = k;
                        medidos++;
                    }
                    EXPECT_GE(medidos, 15);
                    const int64_t ms = r[static_cast<size_t>(peor)];
                    EXPECT_TRUE(ms != -1 && std::abs(ms - antes) <= kMediaTrama)
                        << "worst packet after the burst, " << peor << ": " << ms << " ms, " << antes << " before";
                    // Every packet given up is said.
                    size_t perdidos = 0;
                    for (int k = desde; k + 1 < kPaquetes; k++)
                        perdidos += r[static_cast<size_t>(k)] == -1;
                    EXPECT_EQ(cuenta_apariciones(dicho, kRacha), perdidos) << dicho;
                }
            }
        }
    }
    falsa.periodo_salida_ms = 0;
    falsa.arranque_salida_ms = 0;
}

// A peer that follows our clock sends nothing while we stand still and
// answers the owed cycles late: those cycles have nothing new to play (the
// last frame once more, then silence), and a device already ahead is not
// given them, so that its answers, when they come, are all played and none
// has to be shed to bring the device back. After a stall of more than four
// periods the one owed cycle comes just after the stall's, while the device
// holds all but that little of the stall's frame.
TEST_F(Paron, LosCiclosDebidosSinVozNoAdelantanLaSalida)
{
    falsa.periodo_salida_ms = 30;
    const struct {
        int64_t paron;
        int debidos;
        int64_t espacio;
    } casos[] = {{120, 3, 0}, {240, 1, 1}};
    for (const auto& c : casos) {
        SCOPED_TRACE(std::to_string(c.paron) + " ms stall, " + std::to_string(c.debidos) + " owed cycles " +
                     std::to_string(c.espacio) + " ms apart");
        TParRtp par;
        ASSERT_EQ(abre(par, 8), 1);
        int k = 0;
        for (; k < 20; k++) {
            ASSERT_TRUE(ciclo());
            ASSERT_TRUE(manda_y_espera(par, voz(8, 240, byte_de(k))));
        }
        const size_t antes = reproducido().size() / 240;
        ASSERT_TRUE(ciclo_tras_paron(c.paron, c.debidos, c.espacio));
        EXPECT_EQ(reproducido().size() / 240, antes + 1) << "the owed cycles gave the device frames with nothing new";
        // The answers to the stall's cycle and the owed ones, at once, then one a cycle.
        for (int n = 0; n <= c.debidos; n++, k++)
            ASSERT_TRUE(manda_y_espera(par, voz(8, 240, byte_de(k))));
        for (; k < 40; k++) {
            ASSERT_TRUE(ciclo());
            ASSERT_TRUE(manda_y_espera(par, voz(8, 240, byte_de(k))));
        }
        for (int n = 0; n < 8; n++)
            ASSERT_TRUE(ciclo());
        std::vector<bool> tomado(40, false);
        for (const auto& t : falsa.salida()->tomas())
            for (int p = 0; p < 40; p++)
                if (t.muestra == alaw_a_lineal(byte_de(p)))
                    tomado[static_cast<size_t>(p)] = true;
        for (int p = 0; p < 40; p++)
            EXPECT_TRUE(tomado[static_cast<size_t>(p)]) << "packet " << p << " not played";
        EXPECT_EQ(audio_cierra(1), 0);
    }
    falsa.periodo_salida_ms = 0;
}

// A frame the device is not given after a stall is not handed to the echo
// control as far-end audio: what it takes next cycle is what was queued.
TEST_F(Paron, UnaTramaQuitadaNoVaAlEcoComoLejana)
{
    falsa.periodo_salida_ms = 30;
    TParRtp par;
    ASSERT_EQ(abre(par, 8), 1);
    int k = 0;
    for (; k < 20; k++) {
        ASSERT_TRUE(manda_y_espera(par, voz(8, 240, byte_de(k))));
        ASSERT_TRUE(ciclo());
    }
    // Four packets in a 120 ms stall, three owed cycles: three frames ahead.
    for (int n = 0; n < 4; n++, k++)
        ASSERT_TRUE(manda_y_espera(par, voz(8, 240, byte_de(k))));
    ASSERT_TRUE(ciclo_tras_paron(120, 3));
    int quitadas = 0;
    for (int ciclos = 0; ciclos < 10; ciclos++, k++) {
        const size_t antes = reproducido().size();
        ASSERT_TRUE(manda_y_espera(par, voz(8, 240, byte_de(k))));
        ASSERT_TRUE(ciclo());
        std::vector<int16_t> lejana(240);
        {
            std::lock_guard<std::mutex> lk(audio_cerrojo());
            memcpy(lejana.data(), motor_audio.ultimo_reproducido, 480);
        }
        if (reproducido().size() == antes) {
            quitadas++;
            EXPECT_EQ(lejana, std::vector<int16_t>(240, 0)) << "cycle " << ciclos;
        } else {
            EXPECT_EQ(lejana, trama_reproducida(antes / 240, 240)) << "cycle " << ciclos;
        }
    }
    EXPECT_GE(quitadas, 1);
    EXPECT_EQ(audio_cierra(1), 0);
    falsa.periodo_salida_ms = 0;
}

// The busy flag is set before the write: a device that says Hecho at once
// leaves the buffer free, every cycle. With none free the frame is dropped,
// neither played nor recorded.
TEST_F(Reproduccion, BuffersOcupadosYLibres)
{
    const std::string out = carpeta + "/out.dat";
    grabar_en_fichero_out(out.c_str());
    TParRtp par;
    ASSERT_EQ(abre(par, 8), 1);
    for (int k = 0; k < 15; k++)
        ASSERT_TRUE(ciclo());
    EXPECT_EQ(reproducido().size(), 15u * 240);
    {
        std::lock_guard<std::mutex> lk(audio_cerrojo());
        for (int k = 0; k < AUDIO_BUFFERS; k++)
            EXPECT_FALSE(motor_audio.ocupado_out[k]) << k;
    }
    falsa.hecho_inmediato = false;
    const size_t antes = log().size();
    for (int k = 0; k < 12; k++)
        ASSERT_TRUE(ciclo());
    EXPECT_EQ(reproducido().size(), 25u * 240);
    // The two frames with no buffer are said, each.
    EXPECT_EQ(cuenta_apariciones(log().substr(antes), "la salida no tiene buffer libre: quitamos esta trama"), 2u);
    falsa.salida()->reproduce();
    ASSERT_TRUE(ciclo());
    EXPECT_EQ(reproducido().size(), 26u * 240);
    EXPECT_EQ(audio_cierra(1), 0);
    EXPECT_EQ(lee_fichero(out).size(), 26u * 480);
}

} // namespace
