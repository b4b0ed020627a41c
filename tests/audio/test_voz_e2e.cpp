// The engine end to end through the real ALSA layer: the private test
// device plays into played.raw and captures from mic.raw, paced; the far end
// is an RTP peer of our own, or a second engine in a process of its own.
// ffmpeg, sox and spandsp are the oracles.
#include "tests/audio/motor_prueba.h"
#include "tests/support/par_rtp.h"
#include "tests/support/proceso.h"
#include "tests/support/senal_prueba.h"

extern "C" {
#include <spandsp.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace {

[[maybe_unused]] const bool alsa = alsa_prueba_instala();

using std::chrono::milliseconds;

std::vector<int16_t> lee_muestras(const std::string& ruta)
{
    const std::string s = lee_fichero(ruta);
    std::vector<int16_t> v(s.size() / 2);
    memcpy(v.data(), s.data(), v.size() * 2);
    return v;
}

template <typename T>
void escribe(const std::string& ruta, const std::vector<T>& v)
{
    std::ofstream(ruta, std::ios::binary)
        .write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(T)));
}

// Runs an oracle (no shell); true when it ends well within 20 s.
bool ejecuta(const std::vector<std::string>& argv)
{
    TProceso p(argv);
    const int r = p.Espera(20000);
    return r != -1 && WIFEXITED(r) && WEXITSTATUS(r) == 0;
}

// Speech-like test audio: a few tones that move, never silent for long.
std::vector<int16_t> voz_de_prueba(int hz, double segundos, double semilla)
{
    std::vector<int16_t> v(static_cast<size_t>(hz * segundos));
    for (size_t n = 0; n < v.size(); n++) {
        const double t = double(n) / hz;
        const double f = 300 + 150 * std::sin(2 * M_PI * 1.3 * t + semilla);
        v[n] = static_cast<int16_t>(6000 * std::sin(2 * M_PI * f * t) + 2500 * std::sin(2 * M_PI * 1900 * t + semilla) +
                                    1500 * std::sin(2 * M_PI * 3100 * t));
    }
    return v;
}

// A pure tone.
std::vector<int16_t> tono(int hz, double f, double segundos, double amplitud)
{
    std::vector<int16_t> v(static_cast<size_t>(hz * segundos));
    for (size_t n = 0; n < v.size(); n++)
        v[n] = static_cast<int16_t>(amplitud * std::sin(2 * M_PI * f * n / hz));
    return v;
}

// The digits spandsp's receiver finds in 8 kHz audio.
std::string digitos(const std::vector<int16_t>& a8)
{
    dtmf_rx_state_t* rx = dtmf_rx_init(nullptr, nullptr, nullptr);
    for (size_t k = 0; k + 160 <= a8.size(); k += 160)
        dtmf_rx(rx, a8.data() + k, 160);
    char d[64] = {};
    dtmf_rx_get(rx, d, sizeof d - 1);
    dtmf_rx_free(rx);
    return d;
}

std::vector<int16_t> a_8khz(const std::vector<int16_t>& a16)
{
    std::vector<int16_t> r(a16.size() / 2);
    for (size_t k = 0; k < r.size(); k++)
        r[k] = a16[2 * k]; // the tones lie far below 4 kHz
    return r;
}

// How `esperado`, cut in frames, lies in `reproducido`.
struct TSeguimiento {
    size_t tramas = 0;    // its frames found in order
    int intercaladas = 0; // repeated or silent frames between them
    int quitadas = 0;     // its frames missing between them
    std::string corte;    // what stopped the search before its last frame
};

// Where `esperado` lies in `reproducido`: each of its frames in order,
// exactly, allowing repeated or silent frames in between (cycles to which
// nothing had come) and at most `quitables` of its frames missing (frames
// the engine logged as dropped). Stops at the first frame that is none of
// these.
TSeguimiento sigue_tramas(const std::vector<int16_t>& reproducido, const std::vector<int16_t>& esperado, size_t n,
                          int quitables)
{
    TSeguimiento r;
    const size_t tramas = esperado.size() / n;
    if (tramas == 0 || reproducido.size() < n)
        return r;
    auto trama_esperada = [&](size_t j) { return esperado.begin() + static_cast<long>(j * n); };
    size_t p = 0;
    while (p + n <= reproducido.size() &&
           !std::equal(trama_esperada(0), trama_esperada(1), reproducido.begin() + static_cast<long>(p)))
        p++;
    std::vector<int16_t> anterior;
    while (r.tramas < tramas && p + n <= reproducido.size()) {
        std::vector<int16_t> t(reproducido.begin() + static_cast<long>(p),
                               reproducido.begin() + static_cast<long>(p + n));
        size_t salto = 0;
        while (static_cast<int>(salto) <= quitables - r.quitadas && r.tramas + salto < tramas &&
               !std::equal(t.begin(), t.end(), trama_esperada(r.tramas + salto)))
            salto++;
        if (static_cast<int>(salto) <= quitables - r.quitadas && r.tramas + salto < tramas) {
            r.quitadas += static_cast<int>(salto);
            r.tramas += salto + 1;
        } else if (t == anterior || t == std::vector<int16_t>(n, 0)) {
            r.intercaladas++;
        } else {
            size_t j = 0;
            while (j < tramas && !std::equal(t.begin(), t.end(), trama_esperada(j)))
                j++;
            r.corte = "where frame " + std::to_string(r.tramas) + " was due, " +
                      (j < tramas ? "frame " + std::to_string(j) : "a frame of none of the peer's") +
                      " was played";
            return r;
        }
        anterior = t;
        p += n;
    }
    if (r.tramas < tramas)
        r.corte = "the playback ends where frame " + std::to_string(r.tramas) + " was due";
    return r;
}

// Whether the last of `esperado`'s frames has been played.
std::function<bool()> ultima_trama_oida(const std::vector<int16_t>& esperado, size_t n)
{
    return [&esperado, n] {
        const auto reproducido = lee_muestras(alsa_prueba_reproducido());
        const auto ultima = esperado.end() - static_cast<long>(std::min(n, esperado.size()));
        return std::search(reproducido.begin(), reproducido.end(), ultima, esperado.end()) != reproducido.end();
    };
}

// The peer's answers that went out only once the engine's next packet had
// come (within 3 ms, for a peer thread held between its last read and its
// send): the cycle each was meant for found nothing, and played its last
// frame once more or silence. A loaded machine makes them; a quiet one
// hardly ever.
int respuestas_tardias(const std::vector<TDatagrama>& llegados, const std::vector<TReloj::time_point>& envios)
{
    int n = 0;
    for (size_t k = 0; k < envios.size() && k + 1 < llegados.size(); k++)
        if (envios[k] + std::chrono::milliseconds(3) > llegados[k + 1].llegada)
            n++;
    return n;
}

// The frames the engine logged as shed after a stall or a burst of late
// cycles (a listener loses them, as the delay after either must come back)
// or as dropped for want of a free playback buffer (a device thread the
// machine held back for ten frames).
int quitadas_a_la_salida(const std::string& log)
{
    return static_cast<int>(cuenta_apariciones(log, "no le damos esta trama") +
                            cuenta_apariciones(log, "quitamos la trama mas antigua") +
                            cuenta_apariciones(log, "la salida no tiene buffer libre: quitamos esta trama"));
}

// The frames of n samples the engine logged as dropped from its queue, as
// more came at once than it keeps or a backlog outlasted its delay: a peer
// thread the machine held back answers many cycles at once.
int quitadas_de_la_cola(const std::string& log, size_t n)
{
    size_t muestras = 0;
    for (const char* que : {"mas de lo que cabe: quitamos las ", "muestras esperando: quitamos las "})
        for (size_t p = log.find(que); p != std::string::npos; p = log.find(que, p + 1))
            muestras += std::stoul(log.substr(p + strlen(que)));
    return static_cast<int>(muestras / n);
}

// The lines of a log that hold any of the words.
std::string lineas_con(const std::string& log, std::initializer_list<const char*> palabras)
{
    std::string r;
    std::istringstream lineas(log);
    for (std::string l; std::getline(lineas, l);) {
        auto en_la_linea = [&](const char* p) { return l.find(p) != std::string::npos; };
        if (std::any_of(palabras.begin(), palabras.end(), en_la_linea))
            r += "\n" + l;
    }
    return r;
}

class VozE2E : public TPruebaMotor {
protected:
    void SetUp() override
    {
        TPruebaMotor::SetUp();
        ola_pon_ritmo(RitmoOla::Forzado);
        establecer_canales_in(1);
        cancelar_eco(0);
        reducir_ruido(0);
        usar_jitter(0);
        subir_volumen(10);
    }
    void TearDown() override
    {
        TPruebaMotor::TearDown();
        ola_pon_ritmo(RitmoOla::Automatico);
    }

    static uint16_t puerto_linea(int l)
    {
        std::lock_guard<std::mutex> lk(audio_cerrojo());
        return static_cast<uint16_t>(puerto_local(l));
    }

    // Audio the engine has run since `desde` (a reading of ciclos()), in ms:
    // with mono capture one buffer is one 30 ms cycle. The tests' script
    // runs on this clock, which the paced devices keep whatever the load.
    static int ciclos()
    {
        std::lock_guard<std::mutex> lk(audio_cerrojo());
        return motor_audio.mensajes_in;
    }
    static int ms_de_audio(int desde) { return (ciclos() - desde + 32000) % 32000 * 30; }

    // A call against the peer: it answers each of the engine's packets 10 ms
    // later with the next of `salida`, until all have gone. The digit goes
    // once the engine has run digito_en ms of audio. With `oido`, the call
    // lasts until it holds (or 5 s more): the cycles owed after a stall come
    // at once, so a count of cycles alone can end the call before the last
    // answer was played.
    int llamada(TParRtp& par, int codec, std::vector<TDatos> salida, int digito_en = -1, char digito = 0,
                const std::function<bool()>& oido = nullptr)
    {
        const size_t n = salida.size();
        const int inicio = ciclos();
        const int l = audio_comienza(ip_local(), par.puerto(), 0, codec, 0);
        if (l < 1)
            return l;
        par.pon_destino(puerto_linea(l));
        par.responde(std::move(salida), std::chrono::microseconds(10000));
        if (digito) {
            espera_que([&] { return ms_de_audio(inicio) >= digito_en || par.envios().size() >= n; }, 15000);
            EXPECT_TRUE(espera_que([&] { return mandar_dtmf(digito) == 1; }, 5000));
        }
        espera_que([&] { return par.envios().size() >= n; }, 15000);
        // The last answer reaches the speaker within a few cycles.
        const int fin = ciclos();
        espera_que([&] { return ms_de_audio(fin) >= 210; }, 5000);
        if (oido)
            espera_que(oido, 5000);
        audio_cierra(l);
        par.para();
        return par.envios().size() == n ? l : -100;
    }

    // The peer's frames, `esperado`, all played in order and exactly: missing
    // only the frames the engine logged as shed after a stall, dropped at
    // playback or dropped from its queue since `desde` (the log's length before the call), with
    // repeated or silent frames in between only for the peer's late answers
    // (and a few of the devices' own start).
    void oye_al_par(TParRtp& par, const std::vector<int16_t>& esperado, size_t n, size_t desde)
    {
        const std::string registro = log();
        const std::string de_la_llamada = registro.substr(std::min(desde, registro.size()));
        const int de_la_cola = quitadas_de_la_cola(de_la_llamada, n);
        const int quitables = quitadas_a_la_salida(de_la_llamada) + de_la_cola;
        const TSeguimiento s = sigue_tramas(lee_muestras(alsa_prueba_reproducido()), esperado, n, quitables);
        const int tardias = respuestas_tardias(par.recibidos(), par.envios());
        // Each frame the queue dropped came with a late answer at least.
        EXPECT_LE(de_la_cola, tardias);
        EXPECT_EQ(s.tramas, esperado.size() / n)
            << s.corte << "; " << s.quitadas << " of " << quitables << " shed frames missing; the engine's drops:"
            << lineas_con(de_la_llamada, {"quitamos", "no le damos"});
        EXPECT_LE(s.intercaladas, tardias + 3) << tardias << " late answers";
        if (s.intercaladas || s.quitadas)
            std::cout << "[ NOTE     ] frames repeated: " << s.intercaladas << " (late answers: " << tardias
                      << "), missing: " << s.quitadas << " (shed, dropped at playback or from the queue: "
                      << quitables << ")\n";
    }

    static std::vector<TDatos> paquetes(int tipo, const std::vector<TDatos>& cargas)
    {
        std::vector<TDatos> r;
        for (size_t k = 0; k < cargas.size(); k++)
            r.push_back(rtp_paquete(tipo, static_cast<uint16_t>(500 + k), static_cast<uint32_t>(9000 + 240 * k),
                                    0x1234, cargas[k]));
        return r;
    }
};

TEST_F(VozE2E, G722A16KHzExactoComoFfmpeg)
{
    const auto mic = voz_de_prueba(16000, 4, 0.3);
    alsa_prueba_pon_microfono(mic);
    const std::string dir = carpeta;
    escribe(dir + "/mic_corto.raw", mic);

    // The peer's own G.722 stream, 60 packets.
    const auto suya = voz_de_prueba(16000, 1.8, 2.1);
    TG722 cod(false);
    std::vector<TDatos> cargas;
    TDatos flujo;
    for (size_t k = 0; k + 480 <= suya.size(); k += 480) {
        TDatos c(240);
        cod.codifica(suya.data() + k, 480, c.data());
        cargas.push_back(c);
        flujo.insert(flujo.end(), c.begin(), c.end());
    }
    escribe(dir + "/par.g722", flujo);

    ASSERT_TRUE(ejecuta({"/usr/bin/ffmpeg", "-v", "error", "-y", "-f", "g722", "-i", dir + "/par.g722", "-f", "s16le",
                         "-ac", "1", dir + "/par.raw"}));
    const auto esperado = lee_muestras(dir + "/par.raw");
    ASSERT_EQ(esperado.size(), 480 * cargas.size());

    TParRtp par;
    const size_t antes = log().size();
    ASSERT_GT(llamada(par, 9, paquetes(9, cargas), -1, 0, ultima_trama_oida(esperado, 480)), 0);

    const auto g = par.recibidos();
    ASSERT_GE(g.size(), cargas.size());
    TDatos enviado;
    TCabeceraRtp primera;
    ASSERT_TRUE(rtp_cabecera(g[0].datos, primera));
    for (size_t k = 0; k < g.size(); k++) {
        SCOPED_TRACE(k);
        TCabeceraRtp h;
        ASSERT_TRUE(rtp_cabecera(g[k].datos, h));
        ASSERT_EQ(g[k].datos.size(), 252u);
        EXPECT_EQ(h.version, 2);
        EXPECT_EQ(h.tipo, 9);
        EXPECT_EQ(h.secuencia, static_cast<uint16_t>(primera.secuencia + k));
        EXPECT_EQ(h.marca_tiempo, primera.marca_tiempo + 240 * k);
        EXPECT_EQ(h.ssrc, primera.ssrc);
        const TDatos c = rtp_carga(g[k].datos);
        enviado.insert(enviado.end(), c.begin(), c.end());
    }
    ASSERT_TRUE(ejecuta({"/usr/bin/ffmpeg", "-v", "error", "-y", "-f", "s16le", "-ar", "16000", "-ac", "1", "-i",
                         dir + "/mic_corto.raw", "-c:a", "g722", "-f", "g722", dir + "/mic.g722"}));
    TDatos oraculo;
    {
        const std::string s = lee_fichero(dir + "/mic.g722");
        oraculo.assign(s.begin(), s.end());
    }
    ASSERT_GE(oraculo.size(), enviado.size());
    EXPECT_TRUE(std::equal(enviado.begin(), enviado.end(), oraculo.begin())) << "the sent G.722 differs from ffmpeg's";

    oye_al_par(par, esperado, 480, antes);
}

TEST_F(VozE2E, G711A8KHzExactoComoSpandspYSox)
{
    const struct {
        int codec;
        const char* sox;
    } leyes[] = {{8, "a-law"}, {0, "u-law"}};
    pasa_a_8KHz();
    for (const auto& ley : leyes) {
        SCOPED_TRACE(ley.sox);
        const auto mic = voz_de_prueba(8000, 4, ley.codec);
        alsa_prueba_pon_microfono(mic);
        // The peer's payloads: every byte value, in an order that moves.
        std::vector<TDatos> cargas;
        TDatos flujo;
        for (int k = 0; k < 40; k++) {
            TDatos c(240);
            for (int n = 0; n < 240; n++)
                c[n] = static_cast<uint8_t>(n * 37 + k * 11);
            cargas.push_back(c);
            flujo.insert(flujo.end(), c.begin(), c.end());
        }
        const std::string dir = carpeta;
        escribe(dir + "/par.ley", flujo);
        ASSERT_TRUE(ejecuta({"/usr/bin/sox", "-D", "-t", "raw", "-r", "8000", "-c", "1", "-e", ley.sox, "-b", "8",
                             dir + "/par.ley", "-t", "raw", "-e", "signed", "-b", "16", dir + "/par.raw"}));
        const auto esperado = lee_muestras(dir + "/par.raw");
        ASSERT_EQ(esperado.size(), 240 * cargas.size());
        TParRtp par;
        const size_t antes = log().size();
        ASSERT_GT(llamada(par, ley.codec, paquetes(ley.codec, cargas), -1, 0, ultima_trama_oida(esperado, 240)), 0);

        const auto g = par.recibidos();
        ASSERT_GE(g.size(), cargas.size());
        for (size_t k = 0; k < g.size(); k++) {
            SCOPED_TRACE(k);
            ASSERT_EQ(g[k].datos.size(), 252u);
            const TDatos c = rtp_carga(g[k].datos);
            for (size_t n = 0; n < 240; n++) {
                const int16_t s = mic[k * 240 + n];
                ASSERT_EQ(c[n], ley.codec == 8 ? linear_to_alaw(s) : linear_to_ulaw(s)) << n;
            }
        }
        oye_al_par(par, esperado, 240, antes);
    }
}

// The peer sends '5' as events and then voice: the tone is played and found
// in played.raw, on G.711 and on G.722 at 16 kHz. The engine's own digit
// reaches the peer in the service's wire form.
TEST_F(VozE2E, DtmfEnAmbosSentidos)
{
    const struct {
        const char* nombre;
        int codec;
        int hz;
    } casos[] = {{"G.711 u-law a 8 kHz", 0, 8000}, {"G.722 a 16 kHz", 9, 16000}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        c.hz == 8000 ? pasa_a_8KHz() : pasa_a_16KHz();
        alsa_prueba_pon_microfono(tono(c.hz, 440, 3, 3000));
        std::vector<TDatos> salida;
        // Silence first, then '5' held for 240 ms, then silence again.
        TG722 cod(false);
        auto silencio = [&] {
            TDatos s(240, 0xFF);
            if (c.codec == 9) {
                int16_t cero[480] = {};
                cod.codifica(cero, 480, s.data());
            }
            return s;
        };
        for (int k = 0; k < 10; k++)
            salida.push_back(rtp_paquete(c.codec, static_cast<uint16_t>(k), 240u * k, 7, silencio()));
        for (int k = 0; k < 8; k++)
            salida.push_back(rtp_paquete(101, static_cast<uint16_t>(10 + k), 2400, 7,
                                         TDatos{5, 0x0A, static_cast<uint8_t>((240 * k) >> 8),
                                                static_cast<uint8_t>(240 * k)}));
        for (int k = 0; k < 20; k++)
            salida.push_back(rtp_paquete(c.codec, static_cast<uint16_t>(18 + k), 240u * (18 + k), 7, silencio()));
        TParRtp par;
        ASSERT_GT(llamada(par, c.codec, salida, 300, '9'), 0);

        const auto reproducido = lee_muestras(alsa_prueba_reproducido());
        EXPECT_EQ(digitos(c.hz == 8000 ? reproducido : a_8khz(reproducido)), "5");

        // The engine's '9': four events, then four datagrams of silence.
        const auto g = par.recibidos();
        size_t k = 0;
        while (k < g.size() && g[k].datos.size() != 16)
            k++;
        ASSERT_LE(k + 8, g.size());
        for (size_t e = 0; e < 4; e++) {
            SCOPED_TRACE(e);
            const TDatos& d = g[k + e].datos;
            ASSERT_EQ(d.size(), 16u);
            TCabeceraRtp h;
            rtp_cabecera(d, h);
            EXPECT_EQ(h.tipo, 101);
            EXPECT_EQ(d[12], 9);
            EXPECT_EQ(d[13], 0x0A);
            EXPECT_EQ((d[14] << 8) | d[15], static_cast<int>(240 * e));
        }
        for (size_t e = 4; e < 8; e++) {
            ASSERT_EQ(g[k + e].datos.size(), 252u);
            if (c.codec == 0) {
                EXPECT_EQ(rtp_carga(g[k + e].datos), TDatos(240, 0xFF));
            }
        }
    }
}

// Whether `oido` plays a tone of frequency f at the level of a sine of
// amplitude `amplitud`, steadily: its first 0.25 s window at that pitch must
// come within its first second, and every window of the second after the
// codec has settled (0.3 s) must keep pitch and level. `visto` tells what
// each window held.
bool tono_estable(const std::vector<int16_t>& oido, double f, double amplitud, std::string& visto)
{
    const size_t ventana = 4000, paso = 1600;
    const double nivel = amplitud / std::sqrt(2.0);
    auto mira = [&](size_t desde, double bajo, double alto) {
        const double r = rms(oido, desde, ventana);
        const double hz = frecuencia(oido, desde, ventana, 16000);
        visto += " [" + std::to_string(desde) + ": rms " + std::to_string(int(r)) + ", " + std::to_string(int(hz)) +
                 " Hz]";
        return desde + ventana <= oido.size() && r > nivel * bajo && r < nivel * alto &&
               std::fabs(hz - f) <= f * 0.03;
    };
    size_t inicio = 0;
    while (inicio <= 16000 && !mira(inicio, 0.3, 1.6))
        inicio += paso;
    if (inicio > 16000)
        return false;
    visto += " |";
    for (size_t desde = inicio + 4800; desde <= inicio + 4800 + 16000; desde += paso)
        if (!mira(desde, 0.6, 1.3))
            return false;
    return true;
}

// Two engines, the test's and the driver's, each with its own devices and
// files. One side's codec is detected from the other's packets; a pure tone
// goes through G.729A each way, and a digit each way.
//
// The driver's line starts first and ours once it runs; each side's script
// (tone, digit, end) follows its own engine's cycles, so a driver process
// that starts late on a loaded machine shifts nothing.
TEST_F(VozE2E, DosMotores)
{
    const struct {
        const char* nombre;
        int nuestro, suyo;
        int detectado; // the codec the detecting side ends with
    } casos[] = {{"18 contra -99", 18, -99, 18}, {"-99 contra 19", -99, 19, 19}};
    // bcg729 codes some pure tones unstably (440, 700, 750, 900 Hz among
    // them): from some phases of the encoder's first frame the level runs
    // away to several times the input for seconds, and ffmpeg's decoder reads
    // the same from the bitstream. 500 and 1000 Hz keep their level within
    // 15 % from any phase.
    const double nuestro_f = 500, suyo_f = 1000, amplitud = 8000;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const std::string otro = carpeta + "/otro_" + std::to_string(c.detectado) + (c.nuestro < 0 ? "d" : "");
        // Nothing of an earlier run of the test: its "listo" and "fin" would
        // start and end this one at once.
        std::filesystem::remove_all(otro);
        std::filesystem::create_directories(otro);
        alsa_prueba_escribe_configuracion(otro);
        // Each tone lasts 2.5 s of its sender's audio; the digits come at 2.7 s.
        std::vector<int16_t> mic_otro = tono(16000, suyo_f, 2.5, amplitud);
        mic_otro.resize(16000 * 20, 0);
        escribe(otro + "/mic.raw", mic_otro);
        alsa_prueba_pon_microfono(tono(16000, nuestro_f, 2.5, amplitud));

        // A port for each line, free a moment ago.
        uint16_t suyo_puerto, nuestro_puerto;
        {
            TParRtp sondeo_suyo, sondeo_nuestro;
            suyo_puerto = sondeo_suyo.puerto();
            nuestro_puerto = sondeo_nuestro.puerto();
        }
        TProceso conductor({PRALIX_CONDUCTOR_AUDIO, otro, std::to_string(suyo_puerto), std::to_string(nuestro_puerto),
                            std::to_string(c.suyo), "16000", "30000", "8", "2700"});
        ASSERT_TRUE(espera_que([&] { return std::filesystem::exists(otro + "/listo") || !conductor.Vivo(); }, 20000) &&
                    std::filesystem::exists(otro + "/listo"))
            << "the driver's line did not start";
        const int inicio = ciclos();
        const int l = audio_comienza(ip_local(), suyo_puerto, nuestro_puerto, c.nuestro, 0);
        ASSERT_EQ(l, 1);
        ASSERT_TRUE(espera_que([&] { return ms_de_audio(inicio) >= 2700; }, 20000));
        const int dtmf = mandar_dtmf('3');
        // Long enough for the driver to play our digit and us the driver's,
        // however late the driver's cycles run.
        ASSERT_TRUE(espera_que(
            [&] { return ms_de_audio(inicio) >= 3500 && std::filesystem::exists(otro + "/marcado"); }, 20000));
        const int marcado = ciclos();
        ASSERT_TRUE(espera_que([&] { return ms_de_audio(marcado) >= 600; }, 20000));
        std::ofstream(otro + "/fin").put('\n');
        const int estado = conductor.Espera(15000);
        audio_cierra(l);
        ASSERT_NE(estado, -1) << "the driver did not end";
        ASSERT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0) << WEXITSTATUS(estado);
        EXPECT_EQ(dtmf, 1);

        const std::string log_otro = [&] {
            return lee_logs_diarios(otro);
        }();
        const std::string detecta = "[AUDIO] detectamos codec = " + std::to_string(c.detectado);
        EXPECT_NE((c.nuestro < 0 ? log() : log_otro).find(detecta), std::string::npos);

        // Each side plays the other's tone at its pitch and level, steadily.
        const auto nuestro_oido = lee_muestras(alsa_prueba_reproducido());
        const auto suyo_oido = lee_muestras(otro + "/played.raw");
        const struct {
            const std::vector<int16_t>& oido;
            double f;
        } sentidos[] = {{nuestro_oido, suyo_f}, {suyo_oido, nuestro_f}};
        for (const auto& s : sentidos) {
            SCOPED_TRACE(s.f);
            std::string visto;
            EXPECT_TRUE(tono_estable(s.oido, s.f, amplitud, visto)) << visto;
        }
        EXPECT_EQ(digitos(a_8khz(nuestro_oido)), "8");
        EXPECT_EQ(digitos(a_8khz(suyo_oido)), "3");
    }
}

} // namespace
