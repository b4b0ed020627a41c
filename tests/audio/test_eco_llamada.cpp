// Echo control as a call runs it: the far end comes over RTP, plays on the
// fake playback device, and comes back into the capture delayed and filtered,
// as a loudspeaker and a room give it back to the microphone; what the phone
// sends is decoded and measured.
#include "tests/audio/ciclo_prueba.h"

#include <cmath>
#include <iostream>
#include <random>

namespace {

[[maybe_unused]] const bool alsa = alsa_prueba_instala();

constexpr double kSegundoCiclo = 0.03;
constexpr double kCercaHz = 1000, kCercaAmplitud = 2300; // the user's voice: 1,626 rms
// The playback device holds 40 ms before the loudspeaker (and says so); a
// frame plays a cycle after it went, so the microphone hears it 70 ms after.
constexpr int kAltavozMs = 40;
constexpr double kEcoMs = 30 + kAltavozMs;

// The far end's speech-like sound: syllables of 120 to 320 ms parted by 40 to
// 160 ms of silence, each a vowel (two formants) on a gliding pitch of 100 to
// 220 Hz, its harmonics up to 3.8 kHz.
std::vector<double> habla(int hz, size_t n, unsigned semilla)
{
    const double formantes[][2] = {{700, 1200}, {450, 1900}, {300, 2300}, {500, 900}, {320, 800}};
    std::mt19937 azar(semilla);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<double> v(n, 0.0);
    size_t t = 0;
    while (t < n) {
        const size_t largo = static_cast<size_t>(hz * (0.12 + 0.2 * u(azar)));
        const auto& f = formantes[azar() % 5];
        const double f0 = 100 + 120 * u(azar), deriva = (u(azar) - 0.5) * 60;
        const double nivel = 5000 + 5000 * u(azar);
        double fase = 0;
        for (size_t k = 0; k < largo && t + k < n; k++) {
            const double x = double(k) / double(largo);
            fase += 2 * M_PI * (f0 + deriva * x) / hz;
            const double envolvente = std::sin(M_PI * x);
            double s = 0;
            for (int h = 1; h * (f0 + deriva) < std::min(3800.0, hz / 2.0 - 200); h++) {
                const double fh = h * (f0 + deriva * x);
                const double a = 1 / (1 + std::pow((fh - f[0]) / 90, 2)) + 0.5 / (1 + std::pow((fh - f[1]) / 140, 2));
                s += a * std::sin(h * fase);
            }
            v[t + k] = nivel * envolvente * s / 2.5;
        }
        t += largo + static_cast<size_t>(hz * (0.04 + 0.12 * u(azar)));
    }
    return v;
}

struct TCaso {
    const char* nombre;
    int hz;
    int codec;
    bool tono; // a steady 440 Hz far end; else speech-like
};

// The capture's and the sent signal's samples, on one clock at the engine's rate.
struct TGrabacion {
    std::vector<double> captura, enviado;
    bool completa = false; // every cycle ran and sent its datagram
};

class EcoEnLlamada : public TPruebaCiclo {
protected:
    // A call of `segundos`: the far end plays between desde and hasta (s),
    // the user speaks while `cerca` says so.
    TGrabacion llamada(const TCaso& c, bool eco, double segundos, double desde, double hasta,
                       const std::function<bool(double)>& cerca)
    {
        TGrabacion g;
        c.hz == 8000 ? pasa_a_8KHz() : pasa_a_16KHz();
        cancelar_eco(eco);
        falsa.retardo_salida_ms = kAltavozMs;
        const size_t n = static_cast<size_t>(c.hz) * 3 / 100;
        const int ciclos = static_cast<int>(segundos / kSegundoCiclo);
        const auto voz_lejana = habla(c.hz, n * static_cast<size_t>(ciclos), 42);
        TParRtp par;
        if (abre(par, c.codec) != 1) {
            ADD_FAILURE() << "the line did not start";
            return g;
        }
        TG722 cod(false), dec(false);
        double filtro = 0;
        const size_t eco_muestras = static_cast<size_t>(kEcoMs * c.hz / 1000);
        for (int k = 0; k < ciclos; k++) {
            // The far end's packet of this cycle, played by it.
            std::vector<int16_t> lejano(n, 0);
            for (size_t i = 0; i < n; i++) {
                const size_t t = static_cast<size_t>(k) * n + i;
                const double s = double(t) / c.hz;
                if (s >= desde && s < hasta)
                    lejano[i] = static_cast<int16_t>(c.tono ? 8000 * std::sin(2 * M_PI * 440 * s) : voz_lejana[t]);
            }
            TDatos carga(240);
            if (c.codec == 9)
                cod.codifica(lejano.data(), 480, carga.data());
            else
                for (size_t i = 0; i < n; i++)
                    carga[i] = lineal_a_ulaw(lejano[i]);
            if (!manda_y_espera(par, rtp_paquete(c.codec, static_cast<uint16_t>(k), 240u * k, 5, carga))) {
                ADD_FAILURE() << "packet " << k << " did not arrive";
                return g;
            }
            // The capture: the user, and what went to the loudspeaker kEcoMs
            // before, through a low-pass room.
            const auto p = reproducido();
            if (p.size() != static_cast<size_t>(k) * n) {
                ADD_FAILURE() << "cycle " << k << " found " << p.size() << " samples played";
                return g;
            }
            std::vector<int16_t> captura(n);
            for (size_t i = 0; i < n; i++) {
                const size_t t = static_cast<size_t>(k) * n + i;
                const double s = double(t) / c.hz;
                const double x = t >= eco_muestras && t - eco_muestras < p.size() ? p[t - eco_muestras] : 0;
                filtro = 0.55 * x + 0.45 * filtro;
                const double v = 0.5 * filtro + (cerca(s) ? kCercaAmplitud * std::sin(2 * M_PI * kCercaHz * s) : 0);
                captura[i] = static_cast<int16_t>(std::lround(v));
                g.captura.push_back(captura[i]);
            }
            const auto llegados = ciclo(captura) ? par.recoge(2000) : std::vector<TDatagrama>{};
            if (llegados.size() != 1) {
                ADD_FAILURE() << "cycle " << k << " sent " << llegados.size() << " datagrams";
                return g;
            }
            const TDatos enviado = rtp_carga(llegados[0].datos);
            std::vector<int16_t> pcm(n);
            if (c.codec == 9)
                dec.decodifica(enviado.data(), static_cast<int>(enviado.size()), pcm.data());
            else
                for (size_t i = 0; i < n && i < enviado.size(); i++)
                    pcm[i] = ulaw_a_lineal(enviado[i]);
            g.enviado.insert(g.enviado.end(), pcm.begin(), pcm.end());
        }
        g.completa = audio_cierra(1) == 0;
        return g;
    }
};

// The rms of the 1 kHz component of samples [a s, b s) (Goertzel).
double nivel_cerca(const std::vector<double>& x, int hz, double a, double b)
{
    const size_t i0 = static_cast<size_t>(a * hz), i1 = std::min(x.size(), static_cast<size_t>(b * hz));
    const double w = 2 * M_PI * kCercaHz / hz;
    double re = 0, im = 0;
    for (size_t i = i0; i < i1; i++) {
        re += x[i] * std::cos(w * double(i));
        im += x[i] * std::sin(w * double(i));
    }
    const double n = double(i1 - i0);
    return std::sqrt(2 * (re * re + im * im)) / n;
}

double potencia(const std::vector<double>& x, int hz, double a, double b)
{
    const size_t i0 = static_cast<size_t>(a * hz), i1 = std::min(x.size(), static_cast<size_t>(b * hz));
    double e = 0;
    for (size_t i = i0; i < i1; i++)
        e += x[i] * x[i];
    return e / double(i1 - i0);
}

double db(double x)
{
    return 10 * std::log10(std::max(x, 1e-9));
}

// The user speaks for 7 s; the far end plays from 1 s to 5 s. With a steady
// far sound the user's voice comes through within 12 dB of its level with
// echo control off from a second after the far end started; with either far
// end, from half a second after it stopped. Then a call with the far end
// alone: after 3 s at least 20 dB of its echo are gone.
TEST_F(EcoEnLlamada, VozCercanaYEcoQuitado)
{
    const TCaso casos[] = {
        {"8 kHz PCMU, tono", 8000, 0, true},
        {"8 kHz PCMU, habla", 8000, 0, false},
        {"16 kHz G.722, tono", 16000, 9, true},
        {"16 kHz G.722, habla", 16000, 9, false},
    };
    constexpr double kVentana = 0.3;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const auto siempre = [](double) { return true; };
        const auto sin_eco = llamada(c, false, 7, 1, 5, siempre);
        const auto con_eco = llamada(c, true, 7, 1, 5, siempre);
        ASSERT_TRUE(sin_eco.completa && con_eco.completa);
        double peor_durante = 1e9, peor_despues = 1e9;
        for (double a = 0; a + kVentana <= 7 + 1e-9; a += kVentana) {
            const double perdida =
                db(std::pow(nivel_cerca(con_eco.enviado, c.hz, a, a + kVentana), 2)) -
                db(std::pow(nivel_cerca(sin_eco.enviado, c.hz, a, a + kVentana), 2));
            if (c.tono && a >= 2 && a + kVentana <= 5)
                peor_durante = std::min(peor_durante, perdida);
            if (a >= 5.5)
                peor_despues = std::min(peor_despues, perdida);
        }
        if (c.tono) {
            EXPECT_GE(peor_durante, -12) << "dB of the user's voice, far end playing";
        }
        EXPECT_GE(peor_despues, -12) << "dB of the user's voice, far end gone";

        const auto solo = llamada(c, true, 4.5, 0, 4.5, [](double) { return false; });
        ASSERT_TRUE(solo.completa);
        const double erle = db(potencia(solo.captura, c.hz, 3, 4.5)) - db(potencia(solo.enviado, c.hz, 3, 4.5));
        EXPECT_GE(erle, 20) << "dB of echo removed";
        std::cout << "[ NOTE     ] " << c.nombre << ": the user's voice "
                  << (c.tono ? std::to_string(peor_durante) + " dB while the far end plays, " : std::string())
                  << peor_despues << " dB after it; " << erle << " dB of echo removed\n";
    }
}

} // namespace
