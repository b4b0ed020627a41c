#include "tests/audio/ciclo_prueba.h"

#include <cmath>
#include <fstream>
#include <functional>

namespace {

[[maybe_unused]] const bool alsa = alsa_prueba_instala();

class Envio : public TPruebaCiclo {
protected:
    void SetUp() override
    {
        TPruebaCiclo::SetUp();
        pasa_a_8KHz(); // no rate conversion: every payload is exact
    }
};

TDatos ley(const std::vector<int16_t>& v, bool alaw)
{
    TDatos r;
    for (int16_t s : v)
        r.push_back(alaw ? lineal_a_alaw(s) : lineal_a_ulaw(s));
    return r;
}

std::vector<int16_t> decodifica_ulaw(const TDatos& d)
{
    std::vector<int16_t> r;
    for (uint8_t b : d)
        r.push_back(ulaw_a_lineal(b));
    return r;
}

std::vector<int16_t> suma(const std::vector<int16_t>& a, const std::vector<int16_t>& b)
{
    std::vector<int16_t> r(a.size());
    for (size_t k = 0; k < a.size(); k++)
        r[k] = static_cast<int16_t>(std::clamp(a[k] + b[k], -32767, 32767));
    return r;
}

uint16_t duracion(const TDatos& d)
{
    return static_cast<uint16_t>((d[14] << 8) | d[15]);
}

TEST_F(Envio, UnaLineaMandaSuCapturaConElTipoDeSuCodigo)
{
    const struct {
        int codec;
        int tipo;
        bool alaw;
    } casos[] = {{0, 0, false}, {1, 0, false}, {8, 8, true}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.codec);
        TParRtp par;
        ASSERT_EQ(abre(par, c.codec), 1);
        const auto voz = rampa(240, -3000, 25);
        ASSERT_TRUE(ciclo(voz));
        ASSERT_TRUE(ciclo(voz));
        ASSERT_TRUE(par.espera(2, 1000));
        const auto g = par.recibidos();
        ASSERT_EQ(g.size(), 2u);
        TCabeceraRtp h0, h1;
        ASSERT_TRUE(rtp_cabecera(g[0].datos, h0));
        ASSERT_TRUE(rtp_cabecera(g[1].datos, h1));
        EXPECT_EQ(g[0].datos.size(), 252u);
        EXPECT_EQ(h0.version, 2);
        EXPECT_EQ(h0.tipo, c.tipo);
        EXPECT_EQ(h1.secuencia, static_cast<uint16_t>(h0.secuencia + 1));
        EXPECT_EQ(h1.marca_tiempo, h0.marca_tiempo + 240);
        EXPECT_EQ(h1.ssrc, h0.ssrc);
        EXPECT_EQ(rtp_carga(g[0].datos), ley(voz, c.alaw));
        EXPECT_EQ(audio_cierra(1), 0);
    }
}

// Lines 1 and 2 talking: each sends the capture plus the other's audio of
// the last cycle; a held line sends nothing and adds nothing; a muted line
// sends nothing but is mixed and heard.
TEST_F(Envio, ConferenciaConRetencionYSilencio)
{
    TParRtp p1, p2;
    ASSERT_EQ(abre(p1, 0), 1);
    ASSERT_EQ(abre(p2, 0), 2);
    const auto voz = rampa(240, -1000, 10);
    ASSERT_TRUE(ciclo(voz)); // the first cycle drains
    ASSERT_TRUE(p1.espera(1, 1000) && p2.espera(1, 1000));

    // What each peer sends before cycle k, and the frame it decodes to.
    auto de_p1 = [](int k) { return rampa(240, 100 * k, 3); };
    auto de_p2 = [](int k) { return rampa(240, -100 * k, -2); };
    struct TPaso {
        const char* nombre;
        int estado2;       // 0 talking, 1 hold, 2 mute, set before the cycle
        bool manda2;       // line 2 sends this cycle
        int mezcla1_de;    // line 1's payload adds p2's frame of this cycle (0: none)
        int mezcla2_de;    // line 2's payload adds p1's frame of this cycle
        bool oido2;        // the played frame holds line 2's audio of this cycle
    } pasos[] = {
        {"ambas hablan, aun sin audio recibido", 0, true, 0, 0, true},
        {"cada una manda la del otro", 0, true, 2, 2, true},
        {"linea 2 retenida: no manda, su ultimo audio aun se mezcla", 1, false, 3, 0, false},
        {"linea 2 retenida: la 1 manda su captura sola", 1, false, 0, 0, false},
        {"linea 2 silenciada: no manda", 2, false, 0, 0, true},
        {"linea 2 silenciada: se mezcla y se oye", 2, false, 6, 0, true},
    };
    int k = 2;
    for (const auto& p : pasos) {
        SCOPED_TRACE(p.nombre);
        if (p.estado2 == 1)
            poner_hold(2);
        else if (p.estado2 == 2)
            poner_mute(2);
        else
            quitar_hold(2);
        const size_t n1 = p1.recibidos().size(), n2 = p2.recibidos().size();
        ASSERT_TRUE(p1.manda(rtp_paquete(0, 1, 1, 1, ley(de_p1(k), false))));
        ASSERT_TRUE(p2.manda(rtp_paquete(0, 1, 1, 2, ley(de_p2(k), false))));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(ciclo(voz));
        ASSERT_TRUE(p1.espera(n1 + 1, 1000));
        const auto r1 = p1.recibidos();
        ASSERT_EQ(r1.size(), n1 + 1);
        auto esperado1 = voz;
        if (p.mezcla1_de)
            esperado1 = suma(voz, decodifica_ulaw(ley(de_p2(p.mezcla1_de), false)));
        EXPECT_EQ(rtp_carga(r1.back().datos), ley(esperado1, false));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto r2 = p2.recibidos();
        ASSERT_EQ(r2.size(), n2 + (p.manda2 ? 1 : 0));
        if (p.manda2) {
            auto esperado2 = voz;
            if (p.mezcla2_de)
                esperado2 = suma(voz, decodifica_ulaw(ley(de_p1(p.mezcla2_de), false)));
            EXPECT_EQ(rtp_carga(r2.back().datos), ley(esperado2, false));
        }
        const auto oido1 = decodifica_ulaw(ley(de_p1(k), false));
        const auto oido = p.oido2 ? suma(oido1, decodifica_ulaw(ley(de_p2(k), false))) : oido1;
        EXPECT_EQ(trama_reproducida(static_cast<size_t>(k - 1), 240), oido);
        k++;
    }
}

TEST_F(Envio, SinCodecMandaPcmCrudoHastaDetectarlo)
{
    TParRtp par;
    ASSERT_EQ(abre(par, -99), 1);
    const auto voz = rampa(240, -7000, 57);
    ASSERT_TRUE(ciclo(voz));
    ASSERT_TRUE(par.espera(1, 1000));
    TDatos crudo(480);
    memcpy(crudo.data(), voz.data(), 480);
    EXPECT_EQ(par.recibidos()[0].datos, crudo);
    // The peer's A-law packet is detected in this cycle's receive half...
    ASSERT_TRUE(par.manda(rtp_paquete(8, 1, 1, 1, TDatos(240, 0xD5))));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(ciclo(voz));
    ASSERT_TRUE(par.espera(2, 1000));
    EXPECT_EQ(par.recibidos()[1].datos, crudo);
    // ... and the next one goes out as A-law.
    ASSERT_TRUE(ciclo(voz));
    ASSERT_TRUE(par.espera(3, 1000));
    const TDatos d = par.recibidos()[2].datos;
    TCabeceraRtp h;
    ASSERT_TRUE(rtp_cabecera(d, h));
    EXPECT_EQ(d.size(), 252u);
    EXPECT_EQ(h.tipo, 8);
    EXPECT_EQ(rtp_carga(d), ley(voz, true));
    EXPECT_NE(log().find("[AUDIO] detectamos codec = 8"), std::string::npos);
}

TEST_F(Envio, TrasTresCiclosRetenidaLaSecuenciaSigueYElTiempoSalta)
{
    TParRtp par;
    ASSERT_EQ(abre(par, 8), 1);
    ASSERT_TRUE(ciclo());
    ASSERT_TRUE(par.espera(1, 1000));
    poner_hold(1);
    for (int k = 0; k < 3; k++)
        ASSERT_TRUE(ciclo());
    quitar_hold(1);
    ASSERT_TRUE(ciclo());
    ASSERT_TRUE(par.espera(2, 1000));
    const auto g = par.recibidos();
    ASSERT_EQ(g.size(), 2u);
    TCabeceraRtp a, b;
    ASSERT_TRUE(rtp_cabecera(g[0].datos, a) && rtp_cabecera(g[1].datos, b));
    EXPECT_EQ(b.secuencia, static_cast<uint16_t>(a.secuencia + 1));
    EXPECT_EQ(b.marca_tiempo, a.marca_tiempo + 960);
}

// Stereo: a buffer holds 15 ms; two make the frame, of their left channel.
// The pairing starts again with the devices.
TEST_F(Envio, EstereoUnCicloPorCadaDosBuffers)
{
    establecer_canales_in(2);
    const std::string in = carpeta + "/in.dat";
    grabar_en_fichero_in(in.c_str());
    auto estereo = [](int inicio) {
        std::vector<int16_t> v(240);
        for (int k = 0; k < 120; k++) {
            v[2 * k] = static_cast<int16_t>(inicio + k);     // left
            v[2 * k + 1] = static_cast<int16_t>(-20000 + k); // right
        }
        return v;
    };
    TParRtp par;
    ASSERT_EQ(abre(par, 0), 1);
    ASSERT_TRUE(ciclo(estereo(5000))); // a half left over when the devices stop
    EXPECT_EQ(audio_cierra(1), 0);
    ASSERT_EQ(abre(par, 0), 1);
    std::vector<int16_t> izquierda;
    for (int b = 0; b < 4; b++) {
        ASSERT_TRUE(ciclo(estereo(1000 * b)));
        const auto e = estereo(1000 * b);
        for (int k = 0; k < 120; k++)
            izquierda.push_back(e[2 * k]);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        EXPECT_EQ(par.recibidos().size(), static_cast<size_t>((b + 1) / 2)) << b;
    }
    const auto g = par.recibidos();
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(rtp_carga(g[0].datos), ley(std::vector<int16_t>(izquierda.begin(), izquierda.begin() + 240), false));
    EXPECT_EQ(audio_cierra(1), 0);
    const std::string f = lee_fichero(in);
    ASSERT_EQ(f.size(), 960u);
    EXPECT_EQ(memcmp(f.data(), izquierda.data(), 960), 0);
}

// The delay the echo control is told, cycle by cycle, as the playback device
// reads: a reading that flickers by a ms or two from cycle to cycle (the
// phase of the device's period against our cycle) or jumps for a few cycles
// leaves it where it was; one that moves by more than a frame and stays
// there is followed once, a second later.
TEST_F(Envio, ElEcoOyeUnRetardoQueNoTiembla)
{
    cancelar_eco(1);
    const int tiembla[] = {0, 1, -1, 2, -2, 1, 0, -1};
    const struct {
        const char* nombre;
        std::function<int(int)> lectura; // the device's reading at each cycle
        std::vector<int> dichos;         // every delay told, in order, each once
        int cambia_en = -1;              // the cycle told the second one
    } casos[] = {
        {"tiembla", [&](int k) { return 20 + tiembla[k % 8]; }, {20}},
        {"salta unos ciclos", [&](int k) { return k >= 50 && k < 60 ? 140 : 20 + tiembla[k % 8]; }, {20}},
        {"se mueve 40 ms una vez", [&](int k) { return (k < 50 ? 20 : 60) + tiembla[k % 8]; }, {20, 59}, 82},
        {"no sabe", [](int) { return -1; }, {10}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        TParRtp par;
        ASSERT_EQ(abre(par, 8), 1);
        std::vector<int> dichos;
        int cambia_en = -1;
        for (int k = 0; k < 150; k++) {
            falsa.retardo_salida_ms = c.lectura(k);
            ASSERT_TRUE(ciclo());
            std::lock_guard<std::mutex> lk(audio_cerrojo());
            // As the echo control holds it, read back from the library.
            ASSERT_TRUE(motor_audio.procesador);
            const int dicho = motor_audio.procesador->retardo_dicho_ms();
            if (dichos.empty() || dichos.back() != dicho) {
                if (!dichos.empty())
                    cambia_en = k;
                dichos.push_back(dicho);
            }
        }
        EXPECT_EQ(dichos, c.dichos);
        if (c.cambia_en >= 0) {
            EXPECT_EQ(cambia_en, c.cambia_en);
        }
        EXPECT_EQ(audio_cierra(1), 0);
    }
    falsa.retardo_salida_ms = -1;
}

// Zero bytes are no silence in any of the codecs: G.711's 0x00 is near full
// scale, and G.722 and G.729 decode zeros to a loud burst.
TEST(CargaTrasDigito, LosCerosNoSonSilencio)
{
    EXPECT_EQ(ulaw_a_lineal(0x00), -32124);
    EXPECT_EQ(alaw_a_lineal(0x00), -5504);
    TG722 g722(false);
    int16_t pcm[1088];
    const uint8_t ceros[240] = {};
    double e722 = 0;
    for (int t = 0; t < 4; t++)
        for (int k = 0, n = g722.decodifica(ceros, 240, pcm); k < n; k++)
            e722 += double(pcm[k]) * pcm[k];
    EXPECT_GT(std::sqrt(e722 / (4 * 480)), 10000);
    TG729 g729;
    double e729 = 0;
    for (int t = 0; t < 12; t++) {
        g729.decodifica(ceros, false, pcm);
        for (int k = 0; k < 80; k++)
            e729 += double(pcm[k]) * pcm[k];
    }
    EXPECT_GT(std::sqrt(e729 / (12 * 80)), 300);
}

class Dtmf : public Envio {};

TEST_F(Dtmf, UnaLineaCuatroEventosCuatroSilenciosYVoz)
{
    const struct {
        int codec;
        uint8_t silencio;
    } casos[] = {{0, 0xFF}, {8, 0xD5}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.codec);
        TParRtp par;
        ASSERT_EQ(abre(par, c.codec), 1);
        const auto voz = rampa(240, 2000, 7);
        ASSERT_TRUE(ciclo(voz));
        ASSERT_EQ(mandar_dtmf('#'), 1);
        for (int k = 0; k < 9; k++)
            ASSERT_TRUE(ciclo(voz));
        ASSERT_TRUE(par.espera(10, 1000));
        const auto g = par.recibidos();
        ASSERT_EQ(g.size(), 10u);
        TCabeceraRtp antes;
        rtp_cabecera(g[0].datos, antes);
        for (int k = 1; k <= 9; k++) {
            SCOPED_TRACE(k);
            TCabeceraRtp h;
            ASSERT_TRUE(rtp_cabecera(g[k].datos, h));
            EXPECT_EQ(h.secuencia, static_cast<uint16_t>(antes.secuencia + k));
            EXPECT_EQ(h.marca_tiempo, antes.marca_tiempo + 240u * k);
            EXPECT_FALSE(h.marca);
            if (k <= 4) {
                ASSERT_EQ(g[k].datos.size(), 16u);
                EXPECT_EQ(h.tipo, 101);
                EXPECT_EQ(g[k].datos[12], 11);
                EXPECT_EQ(g[k].datos[13], 0x0A); // volume 10, no end bit
                EXPECT_EQ(duracion(g[k].datos), 240 * (k - 1));
            } else if (k <= 8) {
                EXPECT_EQ(h.tipo, c.codec == 8 ? 8 : 0);
                EXPECT_EQ(rtp_carga(g[k].datos), TDatos(240, c.silencio));
            } else {
                EXPECT_EQ(rtp_carga(g[k].datos), ley(voz, c.codec == 8));
            }
        }
        EXPECT_EQ(mandar_dtmf('1'), 1);
        EXPECT_NE(log().find("[AUDIO] [DTMF] 11"), std::string::npos);
        EXPECT_EQ(audio_cierra(1), 0);
    }
}

// Keys typed at a person's pace, on the program's clock (each cycle moves it
// by 30 ms): a key pressed while a digit sounds waits its turn, so every
// digit goes out in order, each as four event packets and four silent ones,
// the next one right after them or when its key is pressed, whichever is
// later. Each datagram is written as its digit ('?' for a wrong duration)
// or '-' for a voice packet.
TEST_F(Dtmf, CadaTeclaSaleEnOrdenAunqueSuene)
{
    const std::string teclas = "122#0";
    for (int intervalo_ms : {0, 150, 250, 400}) {
        SCOPED_TRACE(intervalo_ms);
        TParRtp par;
        ASSERT_EQ(abre(par, 0), 1);
        const int64_t inicio = reloj_ms();
        std::vector<int> tecleada; // the cycle before which each key went in
        int ciclos = 0;
        while (tecleada.size() < teclas.size() || ciclos < tecleada.back() + 8 * static_cast<int>(teclas.size()) + 1) {
            while (tecleada.size() < teclas.size() &&
                   reloj_ms() - inicio >= static_cast<int64_t>(tecleada.size()) * intervalo_ms) {
                EXPECT_EQ(mandar_dtmf(teclas[tecleada.size()]), 1) << "key " << tecleada.size();
                tecleada.push_back(ciclos);
            }
            ASSERT_TRUE(ciclo());
            ciclos++;
        }
        ASSERT_TRUE(par.espera(static_cast<size_t>(ciclos), 2000));
        const auto g = par.recibidos();
        ASSERT_EQ(g.size(), static_cast<size_t>(ciclos));
        std::string esperado(static_cast<size_t>(ciclos), '-'), visto;
        for (size_t k = 0, empieza = 0; k < teclas.size(); k++) {
            empieza = k == 0 ? tecleada[0] : std::max<size_t>(tecleada[k], empieza + 8);
            esperado.replace(empieza, 4, 4, teclas[k]);
        }
        int en_digito = 0;
        for (const TDatagrama& d : g) {
            TCabeceraRtp h;
            ASSERT_TRUE(rtp_cabecera(d.datos, h));
            if (h.tipo != 101) {
                EXPECT_EQ(d.datos.size(), 252u);
                visto += '-';
                en_digito = 0;
                continue;
            }
            ASSERT_EQ(d.datos.size(), 16u);
            const bool bien = d.datos[12] <= 11 && duracion(d.datos) == 240 * en_digito;
            visto += bien ? "0123456789*#"[d.datos[12]] : '?';
            en_digito = (en_digito + 1) % 4;
        }
        EXPECT_EQ(visto, esperado);
        EXPECT_EQ(motor_audio.en_cola_dtmf, 0);
        EXPECT_EQ(audio_cierra(1), 0);
    }
}

// The countdown is shared: the event packets go to the talking lines in line
// order, and every line counts its duration from the same start.
TEST_F(Dtmf, DosLineasSeReparten)
{
    // One peer for both lines: what it receives is in the order sent.
    TParRtp par;
    ASSERT_EQ(abre(par, 0), 1);
    ASSERT_EQ(abre(par, 8), 2);
    const uint16_t de1 = puerto_de(1), de2 = puerto_de(2);
    ASSERT_TRUE(ciclo());
    ASSERT_EQ(mandar_dtmf('7'), 1);
    for (int k = 0; k < 5; k++)
        ASSERT_TRUE(ciclo());
    ASSERT_TRUE(par.espera(12, 1000));
    const auto g = par.recibidos();
    ASSERT_EQ(g.size(), 12u);
    const struct {
        uint16_t linea;
        size_t tam;
        int duracion; // -1: not an event
        uint8_t silencio;
    } esperado[] = {
        {de1, 16, 0, 0},      {de2, 16, 0, 0},      {de1, 16, 240, 0},    {de2, 16, 240, 0},
        {de1, 252, -1, 0xFF}, {de2, 252, -1, 0xD5}, {de1, 252, -1, 0xFF}, {de2, 252, -1, 0xD5},
        {de1, 252, -1, 0xFF}, {de2, 252, -1, 0xD5},
    };
    for (size_t k = 0; k < std::size(esperado); k++) {
        SCOPED_TRACE(k);
        const TDatagrama& d = g[k + 2];
        EXPECT_EQ(d.puerto_origen, esperado[k].linea);
        ASSERT_EQ(d.datos.size(), esperado[k].tam);
        if (esperado[k].duracion >= 0) {
            EXPECT_EQ(d.datos[12], 7);
            EXPECT_EQ(duracion(d.datos), esperado[k].duracion);
        } else {
            EXPECT_EQ(rtp_carga(d.datos), TDatos(240, esperado[k].silencio));
        }
    }
}

// Without a header: four 4-byte events, then four frames of encoded silence.
TEST_F(Dtmf, G729SinCabecera)
{
    TParRtp par;
    ASSERT_EQ(abre(par, 19), 1);
    ASSERT_TRUE(ciclo(rampa(240, 0, 40)));
    ASSERT_EQ(mandar_dtmf('0'), 1);
    for (int k = 0; k < 9; k++)
        ASSERT_TRUE(ciclo(rampa(240, 0, 40)));
    ASSERT_TRUE(par.espera(10, 1000));
    const auto g = par.recibidos();
    ASSERT_EQ(g[0].datos.size(), 30u);
    TG729 dec;
    int16_t pcm[80];
    for (int k = 1; k <= 4; k++) {
        SCOPED_TRACE(k);
        ASSERT_EQ(g[k].datos.size(), 4u);
        EXPECT_EQ(g[k].datos[0], 0);
        EXPECT_EQ(g[k].datos[1], 10);
        EXPECT_EQ((g[k].datos[2] << 8) | g[k].datos[3], 240 * (k - 1));
    }
    double energia = 0;
    for (int k = 5; k <= 8; k++) {
        SCOPED_TRACE(k);
        ASSERT_EQ(g[k].datos.size(), 30u);
        EXPECT_NE(g[k].datos, TDatos(30, 0));
        for (int t = 0; t < 3; t++) {
            dec.decodifica(g[k].datos.data() + 10 * t, false, pcm);
            for (int s = 0; s < 80; s++)
                energia += double(pcm[s]) * pcm[s];
        }
    }
    EXPECT_LT(std::sqrt(energia / (12 * 80)), 100);
}

} // namespace
