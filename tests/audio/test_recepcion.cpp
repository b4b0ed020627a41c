#include "tests/audio/recepcion_prueba.h"
#include "tests/support/proceso.h"

#include <cmath>

#include <functional>

namespace {

[[maybe_unused]] const bool alsa = alsa_prueba_instala();

TDatos evento(uint8_t e, int tipo = 101)
{
    return rtp_paquete(tipo, 1, 1, 1, TDatos{e, 0x0A, 0, 0});
}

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
        espera_llegada(1);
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
        espera_llegada(1);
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
    espera_llegada(1);
    ASSERT_TRUE(ciclo());
    ASSERT_TRUE(par.manda(voz(8, 100, 0x81)));
    espera_llegada(1);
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
            espera_llegada(1);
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

} // namespace
