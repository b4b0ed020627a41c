#include "tests/audio/recepcion_prueba.h"
#include "tests/support/proceso.h"

#include <cmath>

namespace {

[[maybe_unused]] const bool alsa = alsa_prueba_instala();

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
        espera_llegada(1);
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
