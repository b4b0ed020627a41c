/*
 * Checks how audio lines start, share one pair of devices and close, on fake devices and on ALSA
 * ones opened through a spy factory. A test installs its factory with ola_pon_fabrica, adjusts
 * rate, devices or switches, and calls audio_comienza, which returns a line number or an error
 * code. It then reads the shared state (cl, trabajando, motor_audio, ajustes_audio), mostly under
 * audio_cerrojo, and lets go of that lock before calling audio_cierra. The rate survives a failed
 * start, so loops that need 16 kHz set it again for each case.
 */
#include "tests/audio/motor_prueba.h"

#include "base/reserva_rtp.h"
#include "tests/support/proceso.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace {

// Initialised before main runs, so the ALSA test setup is in place before a test lists or opens a
// device. Nothing reads the value, hence maybe_unused.
[[maybe_unused]] const bool alsa = alsa_prueba_instala();

// Position of an ALSA name in the engine's device list of one direction.
int posicion(bool entrada, const char* nombre)
{
    const auto lista = ola_lista_dispositivos(entrada);
    auto it = std::find_if(lista.begin(), lista.end(), [&](const auto& d) { return d.nombre_alsa == nombre; });
    // The index in the list is what the device selectors take; -1 means the name is not listed.
    return it == lista.end() ? -1 : static_cast<int>(it - lista.begin());
}

// A UDP socket holding a port of its own on every address.
struct TOcupaPuerto {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int puerto = 0;
    TOcupaPuerto()
    {
        // The port stays 0 from the initialiser, so the kernel picks a free one and getsockname
        // reads back which.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        puerto = ntohs(a.sin_port);
    }
    // Closing frees the port, so an object in an inner block is also a way to learn the number of
    // a free port.
    ~TOcupaPuerto() { close(fd); }
};

class Arranque : public TPruebaMotor {};

TEST_F(Arranque, TablaDeComienzos)
{
    struct TCaso {
        const char* nombre;
        uint32_t ip;
        uint16_t puerto, nuestro_puerto;
        int codec;
        int esperado;
        // Runs after the start and before the close, with audio_cerrojo already held by the loop.
        // It reads the state directly and must not take that mutex again, as a std::mutex is not
        // recursive.
        std::function<void(TPruebaMotor&)> comprueba;
    };
    // Lives until the end of the test, so its port is still taken when the table reaches the case
    // that asks for it.
    TOcupaPuerto ocupado;
    TCaso casos[] = {
        {"codec 3 se rechaza", ip_local(), 4000, 0, 3, ERROR_AUDIO_CODEC,
         [](TPruebaMotor& p) {
             EXPECT_NE(p.log().find("[AUDIO] codec 3 desconocido ("), std::string::npos);
             EXPECT_EQ(trabajando, 0);
         }},
        {"codec 157 es el byte bajo de -99: se detecta", ip_local(), 4000, 0, 157, 1,
         [](TPruebaMotor&) { EXPECT_EQ(cl[1].codec, CODEC_DETECTAR); }},
        {"codec 0x109 cuenta como G.722", ip_local(), 4000, 0, 0x109, 1,
         [](TPruebaMotor&) {
             // Only the low byte of the code counts: 0x109 is 265, and 265 - 256 = 9. In the same
             // way -99 + 256 = 157, the code of the case before.
             EXPECT_EQ(cl[1].codec, 9);
             EXPECT_TRUE(cl[1].g722);
         }},
        {"un puerto ocupado da -3 y deja la linea libre", ip_local(), 4000,
         static_cast<uint16_t>(ocupado.puerto), 0, ERROR_AUDIO_RED,
         [](TPruebaMotor& p) {
             // The failure comes after a line was picked, so the line has to be given back: not in
             // use, no socket, no bit in trabajando.
             EXPECT_EQ(cl[1].en_uso, 0);
             EXPECT_EQ(cl[1].zocalo, -1);
             EXPECT_EQ(trabajando, 0);
             const std::string l = p.log();
             EXPECT_NE(l.find("MALO MALO MALO"), std::string::npos);
             EXPECT_NE(l.find("[AUDIO] !zocalo ("), std::string::npos);
         }},
        {"ip 0 resuelve el servidor de medios y abre el zocalo", 0, 4000, 0, 8, 1,
         [](TPruebaMotor&) {
             // Our own port was passed as 0, so any port above 0 shows that the socket is open and
             // bound.
             EXPECT_GT(puerto_local(1), 0);
             const auto* r = reinterpret_cast<const sockaddr_in*>(&cl[1].direccion_remota);
             EXPECT_EQ(cl[1].version_ip, AF_INET);
             // inet_addr already gives network byte order, as sin_addr holds it, so neither side
             // is converted; the port below does need ntohs.
             EXPECT_EQ(r->sin_addr.s_addr, inet_addr("127.0.0.1"));
             EXPECT_EQ(ntohs(r->sin_port), 4000);
         }},
        {"puerto 0 manda al 80", ip_local(), 0, 0, 0, 1,
         [](TPruebaMotor&) {
             const auto* r = reinterpret_cast<const sockaddr_in*>(&cl[1].direccion_remota);
             EXPECT_EQ(ntohs(r->sin_port), 80);
             EXPECT_EQ(cl[1].tamano_direccion, static_cast<int>(sizeof(sockaddr_in)));
         }},
    };
    for (auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        ola_pon_fabrica(&falsa);
        // Counted before the start and compared after the close, so a socket left open shows up in
        // the failing cases as well as in the good ones.
        const int fds = descriptores();
        int r = audio_comienza(c.ip, c.puerto, c.nuestro_puerto, c.codec, 0);
        EXPECT_EQ(r, c.esperado);
        {
            std::lock_guard<std::mutex> lk(audio_cerrojo());
            c.comprueba(*this);
        }
        // Only a positive result is a line number; after an error there is no line to close.
        if (r > 0) {
            EXPECT_EQ(audio_cierra(r), 0);
        }
        EXPECT_EQ(descriptores(), fds);
    }
}

TEST_F(Arranque, UnServidorDeMediosIPv6SeUneEnDosPuntos)
{
    TServicio s = servicio_por_defecto();
    s.servidor_medios = "::1";
    servicio_prueba_pon(s);
    ola_pon_fabrica(&falsa);
    // Address 0 makes the start take the media server from the service set above, and that address
    // decides the family of the socket.
    ASSERT_EQ(audio_comienza(0, 4002, 0, 0, 0), 1);
    std::lock_guard<std::mutex> lk(audio_cerrojo());
    EXPECT_EQ(cl[1].version_ip, AF_INET6);
    EXPECT_EQ(cl[1].tamano_direccion, static_cast<int>(sizeof(sockaddr_in6)));
    sockaddr_in6 local{};
    socklen_t n = sizeof local;
    ASSERT_EQ(getsockname(cl[1].zocalo, reinterpret_cast<sockaddr*>(&local), &n), 0);
    EXPECT_EQ(local.sin6_family, AF_INET6);
    // The socket is bound to every local address, with a port chosen by the kernel because ours
    // was 0.
    EXPECT_TRUE(IN6_IS_ADDR_UNSPECIFIED(&local.sin6_addr));
    EXPECT_GT(ntohs(local.sin6_port), 0);
    const auto* r = reinterpret_cast<const sockaddr_in6*>(&cl[1].direccion_remota);
    EXPECT_TRUE(IN6_IS_ADDR_LOOPBACK(&r->sin6_addr));
    EXPECT_EQ(ntohs(r->sin6_port), 4002);
}

// The port the stack held since its offer: an IPv4 peer's line takes the
// very socket, an IPv6 one lets it go and binds the port anew.
TEST_F(Arranque, ElPuertoQueElOfrecimientoTieneTomadoPasaALaLinea)
{
    const struct {
        const char* medios;
        int familia;
    } casos[] = {{"127.0.0.1", AF_INET}, {"::1", AF_INET6}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.medios);
        TServicio s = servicio_por_defecto();
        s.servidor_medios = c.medios;
        servicio_prueba_pon(s);
        ola_pon_fabrica(&falsa);
        uint16_t puerto;
        {
            // Takes a free port only to learn its number; the block ends before reserva_rtp, which
            // needs the port free again.
            TOcupaPuerto libre;
            puerto = static_cast<uint16_t>(libre.puerto);
        }
        ASSERT_TRUE(reserva_rtp(puerto));
        // Counted with the reserved socket already open. IPv4 keeps that socket and IPv6 closes it
        // and opens another, so the count is the same after the start and one less after the
        // close.
        const int fds = descriptores();
        ASSERT_EQ(audio_comienza(0, 4002, puerto, 0, 0), 1);
        // The start has used up the reservation, so nothing is left to take for this port.
        EXPECT_EQ(toma_reserva_rtp(puerto), -1);
        {
            std::lock_guard<std::mutex> lk(audio_cerrojo());
            EXPECT_EQ(cl[1].version_ip, c.familia);
            EXPECT_EQ(puerto_local(1), puerto);
        }
        // One socket for the port, whichever it is.
        EXPECT_EQ(descriptores(), fds);
        EXPECT_EQ(audio_cierra(1), 0);
        EXPECT_EQ(descriptores(), fds - 1);
    }
}

TEST_F(Arranque, LaLineaSeLlenaComoSeDice)
{
    ola_pon_fabrica(&falsa);
    // The time stamp of the line starts from the clock in seconds, so it must fall between this
    // reading and one taken after the start.
    const time_t antes = time(nullptr);
    ASSERT_EQ(audio_comienza(ip_local(), 4000, 0, 1, 5), 1);
    std::lock_guard<std::mutex> lk(audio_cerrojo());
    const TLineaAudio& L = cl[1];
    EXPECT_EQ(L.en_uso, 1);
    EXPECT_EQ(L.codec, 1);
    EXPECT_EQ(L.contador, 5);
    EXPECT_EQ(L.ptime, 30);
    EXPECT_EQ(L.ultimo_dtmf, 255);
    EXPECT_EQ(L.jbase, 90);
    EXPECT_EQ(L.rellenando, 1);
    // The first sequence number varies from start to start, so only its range, 1 to 1000, can be
    // checked.
    EXPECT_GE(L.secuencia, 1);
    EXPECT_LE(L.secuencia, 1000);
    EXPECT_GE(L.marca_tiempo, static_cast<uint32_t>(antes));
    EXPECT_LE(L.marca_tiempo, static_cast<uint32_t>(time(nullptr)));
    // The first byte of an RTP header: version 2 in the top two bits, with no padding, no
    // extension and no contributing sources.
    EXPECT_EQ(L.paquete[0], 0x80);
    EXPECT_EQ(L.paquete[1], 0); // a u-law line of code 1 sends payload type 0
    // Bytes 8 to 11 of the header hold the SSRC, most significant first. Each is widened to
    // uint32_t before the shift, since a plain byte becomes an int and shifting it by 24 could
    // reach the sign bit.
    const uint32_t ssrc = (uint32_t{L.paquete[8]} << 24) | (uint32_t{L.paquete[9]} << 16) |
                          (uint32_t{L.paquete[10]} << 8) | L.paquete[11];
    EXPECT_GE(ssrc, 1u);
    EXPECT_LE(ssrc, 10000000u);
    EXPECT_TRUE(L.src_st_in && L.src_st_out);
}

TEST_F(Arranque, CuatroComienzosDanMenosUnoAlCuarto)
{
    ola_pon_fabrica(&falsa);
    for (int l = 1; l <= 3; l++)
        ASSERT_EQ(audio_comienza(ip_local(), 4000, 0, 8, 0), l);
    // One bit for each working line, line l at bit l - 1: 1 + 2 + 4 = 7, which the log also prints
    // in binary as 111.
    EXPECT_EQ(trabajando, 7);
    EXPECT_EQ(audio_comienza(ip_local(), 4000, 0, 8, 0), ERROR_AUDIO_RECURSOS);
    EXPECT_NE(log().find("[AUDIO] no hay linea disponible para el audio ("), std::string::npos);
    EXPECT_NE(log().find("[AUDIO] **************** trabajando = 7 [111]"), std::string::npos);
}

// A chosen device that cannot be found gives way to the default; here the
// default fails too.
TEST_F(Arranque, DispositivosQueFallanTrasReintentarA8KHz)
{
    // Must come before the table, which uses num_audio_devs_in to build a position past the end of
    // the list.
    leer_audio_devs();
    struct TCaso {
        const char* nombre;
        // The direction that a case does not test gets -100. A position of num_audio_devs_in + 3
        // is beyond the last valid index, num_audio_devs_in - 1.
        int dev_in, dev_out;
        int esperado;
        const char* fallo; // logged at 16 and again at 8 kHz
    } casos[] = {
        {"mic_missing", posicion(true, "mic_missing"), -100, ERROR_AUDIO_ENTRADA, "!waveInOpen"},
        {"speaker_missing", -100, posicion(false, "speaker_missing"), ERROR_AUDIO_SALIDA, "!waveOutOpen"},
        {"posicion fuera de la lista", num_audio_devs_in + 3, -100, ERROR_AUDIO_ENTRADA, "!waveInOpen"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        ASSERT_GE(c.dev_in, -100);
        ASSERT_GE(c.dev_out, -100);
        // The case before left the engine at 8 kHz. Both attempts, at 16 and then at 8, are
        // counted below, so each case has to begin at 16.
        pasa_a_16KHz();
        // Only the direction under test gets a default that cannot open. The other one may open,
        // and the zero in abiertos below shows that it was closed again.
        TFabricaOlasEspia espia;
        (c.esperado == ERROR_AUDIO_ENTRADA ? espia.defecto_entrada : espia.defecto_salida) = "no_card";
        ola_pon_fabrica(&espia);
        seleccionar_audio_dev_in(c.dev_in);
        seleccionar_audio_dev_out(c.dev_out);
        // The log keeps growing through the cases, so the counts are taken before the start and
        // only the difference is checked.
        const size_t antes = cuenta_apariciones(log(), c.fallo);
        const size_t al_defecto = cuenta_apariciones(log(), "abrimos el de defecto");
        EXPECT_EQ(audio_comienza(ip_local(), 4000, 0, 0, 0), c.esperado);
        EXPECT_EQ(cuenta_apariciones(log(), c.fallo) - antes, 2u);
        EXPECT_EQ(cuenta_apariciones(log(), "abrimos el de defecto") - al_defecto, 2u);
        EXPECT_EQ(espia.abiertos.load(), 0);
        std::lock_guard<std::mutex> lk(audio_cerrojo());
        EXPECT_EQ(trabajando, 0);
        EXPECT_EQ(cl[1].en_uso, 0);
        EXPECT_EQ(cl[1].zocalo, -1);
        EXPECT_FALSE(motor_audio.entrada || motor_audio.salida);
        EXPECT_EQ(ajustes_audio.frecuencia, 8000); // the fallback stays
        // 240 samples of two bytes, which is 30 ms of one channel at 8000 Hz.
        EXPECT_EQ(ajustes_audio.bytes_trama, 480);
        EXPECT_FALSE(motor_audio.procesador);
    }
}

// Devices that do not answer yet (a sound server hung): the start and the
// hang-up return at once, as the window's thread calls them; the devices
// come into place when they answer, those of a call hung up meanwhile are
// closed, and a failure is reported for the window with the start's code.
TEST_F(Arranque, LosDispositivosQueTardanNoDetienenElArranqueNiElCuelgue)
{
    enum Final { Abren, FallaLaCaptura, ColgadaAntes };
    const struct {
        const char* nombre;
        Final final;
        int llamadas; // started on the same devices before they answer
    } casos[] = {{"they open", Abren, 1},
                 {"capture fails", FallaLaCaptura, 1},
                 {"capture fails under two calls", FallaLaCaptura, 2},
                 {"hung up first", ColgadaAntes, 1}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Hides the fixture's factory of the same name, so each case begins with no openings
        // recorded and no device present.
        TFabricaOlasFalsa falsa;
        falsa.falla_entrada = c.final == FallaLaCaptura;
        ola_pon_fabrica(&falsa);
        // This wait applies only while the case runs; kEsperaPasos is set again before the final
        // closes.
        audio_pon_espera_dispositivos_ms(AUDIO_MS_ESPERA_DISPOSITIVOS);
        // The count of failed starts runs on from case to case, so the checks compare against this
        // value.
        const int fallidos = audio_estado_dispositivos().arranques_fallidos;
        // Has to come before the start: the openings stay pending until suelta(), and without that
        // the times measured here would prove nothing.
        falsa.retiene();
        const auto t = std::chrono::steady_clock::now();
        const int l = audio_comienza(ip_local(), 4000, 0, 0, 0);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t);
        // The line number is given out before the devices have answered, so a later failure can
        // only be learnt from audio_estado_dispositivos.
        EXPECT_EQ(l, 1);
        EXPECT_LT(ms.count(), 200) << "the start waited for the devices";
        const int l2 = c.llamadas == 2 ? audio_comienza(ip_local(), 4002, 0, 0, 0) : 0;
        if (c.llamadas == 2) {
            EXPECT_EQ(l2, 2);
        }
        if (c.final == ColgadaAntes) {
            const auto t2 = std::chrono::steady_clock::now();
            EXPECT_EQ(audio_cierra(l), 0);
            EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t2)
                          .count(),
                      200)
                << "the hang-up waited for the devices";
        }
        falsa.suelta();
        switch (c.final) {
        case Abren:
            // The devices appear some time after suelta(), so the checks poll for up to ten
            // seconds. This one must pass first, as the next uses the pointer that entrada()
            // returns.
            EXPECT_TRUE(espera_que([&] { return falsa.entrada() && falsa.salida(); }, 10000));
            EXPECT_TRUE(espera_que([&] { return falsa.entrada()->entrega_silencio(); }, 10000))
                << "capture queued and started";
            break;
        case FallaLaCaptura:
            // One failure for each call, as each start's failure would show its box.
            EXPECT_TRUE(espera_que(
                [&] { return audio_estado_dispositivos().arranques_fallidos == fallidos + c.llamadas; }, 10000))
                << audio_estado_dispositivos().arranques_fallidos - fallidos;
            EXPECT_EQ(audio_estado_dispositivos().error_arranque, ERROR_AUDIO_ENTRADA);
            EXPECT_FALSE(falsa.entrada() || falsa.salida());
            break;
        case ColgadaAntes:
            // The two recorded openings are part of the condition because both pointers are also
            // null before anything opens; without them it would hold too early.
            EXPECT_TRUE(espera_que([&] { return falsa.aperturas().size() == 2 && !falsa.entrada() && !falsa.salida(); },
                                   10000));
            // A call hung up before its devices came is not counted as a failed start.
            EXPECT_EQ(audio_estado_dispositivos().arranques_fallidos, fallidos);
            break;
        }
        audio_pon_espera_dispositivos_ms(kEsperaPasos);
        // The result is not checked: in the hung-up case the line is already closed, and closing a
        // line twice returns -1.
        audio_cierra(l);
        if (l2 > 0)
            audio_cierra(l2);
        EXPECT_FALSE(falsa.entrada() || falsa.salida());
        // The failing captures may have left the engine at 8 kHz, so the rate is put back for what
        // follows.
        pasa_a_16KHz();
    }
}

TEST_F(Arranque, CadaPosicionAbreSuNombre)
{
    EXPECT_GT(leer_audio_devs(), 0);
    const int k = posicion(true, "phone_test");
    ASSERT_GE(k, 0);
    // The position found in the engine's list must name the same device in audio_devs_in, since
    // callers choose by that index.
    EXPECT_STREQ(audio_devs_in[k], "phone_test");
    TFabricaOlasEspia espia;
    ola_pon_fabrica(&espia);
    seleccionar_audio_dev_in(k);
    seleccionar_audio_dev_out(posicion(false, "null"));
    ASSERT_EQ(audio_comienza(ip_local(), 4000, 0, 0, 0), 1);
    EXPECT_EQ(espia.abiertos.load(), 2);
    EXPECT_EQ(audio_cierra(1), 0);
    EXPECT_EQ(espia.abiertos.load(), 0);
}

TEST_F(Arranque, UnaCapturaQueRehusa16KHzTrabajaA8)
{
    falsa.hz_rechazadas = {16000};
    ola_pon_fabrica(&falsa);
    ASSERT_EQ(audio_comienza(ip_local(), 4000, 0, 9, 0), 1);
    // Each entry reads direction, device, rate and channels. Playback is opened at 16000 even
    // though capture refuses that rate, and then both are opened again at 8000, so the two
    // directions keep one rate.
    EXPECT_EQ(falsa.aperturas(), (std::vector<std::string>{"entrada default 16000 2", "salida default 16000 1",
                                                           "entrada default 8000 2", "salida default 8000 1"}));
    ASSERT_TRUE(falsa.entrada());
    // 480 bytes are 240 samples, or 120 stereo pairs: 15 ms at 8000 Hz.
    EXPECT_EQ(falsa.entrada()->bytes_periodo, 480u);
    EXPECT_EQ(falsa.entrada()->en_cola(), 10u);
    std::lock_guard<std::mutex> lk(audio_cerrojo());
    EXPECT_EQ(ajustes_audio.frecuencia, 8000);
    EXPECT_EQ(ajustes_audio.muestras_10ms, 80);
    // Echo and noise control made for 8 kHz take 8 kHz blocks.
    ASSERT_TRUE(motor_audio.procesador);
    EXPECT_EQ(motor_audio.procesador->hz(), 8000);
    EXPECT_TRUE(motor_audio.procesador->eco());
    EXPECT_TRUE(motor_audio.procesador->ruido());
    // Eighty samples, 10 ms at 8 kHz, the block size in muestras_10ms; those not listed are zero.
    int16_t bloque[80] = {1000, -1000, 500};
    EXPECT_EQ(motor_audio.procesador->lejano(bloque), 0);
    EXPECT_EQ(motor_audio.procesador->procesa(bloque, 10), 0);
    // And the G.722 states code one byte per 8 kHz sample.
    ASSERT_TRUE(cl[1].g722);
    EXPECT_TRUE(cl[1].g722->a_8khz());
    int16_t pcm[240] = {};
    uint8_t bytes[240];
    // In the usual 16 kHz form one byte stands for two samples, so 240 bytes would decode to 480.
    // Here 240 samples give 240 bytes and come back as 240.
    EXPECT_EQ(cl[1].g722->codifica(pcm, 240, bytes), 240);
    EXPECT_EQ(cl[1].g722->decodifica(bytes, 240, pcm), 240);
}

TEST_F(Arranque, UnArranqueFallidoDejaElProcesadorQueSeRehaceAOtraFrecuencia)
{
    falsa.falla_empieza = true;
    ola_pon_fabrica(&falsa);
    EXPECT_EQ(audio_comienza(ip_local(), 4000, 0, 0, 0), ERROR_AUDIO_ENTRADA);
    EXPECT_NE(log().find("[AUDIO] Error starting record! -- err=-5"), std::string::npos);
    // The devices had opened and only the start of recording failed, so both must be closed again.
    EXPECT_FALSE(falsa.entrada() || falsa.salida());
    {
        std::lock_guard<std::mutex> lk(audio_cerrojo());
        ASSERT_TRUE(motor_audio.procesador); // stays for later lines
        // Made for 16 kHz, so the start at 8 kHz below cannot use it and has to make another.
        EXPECT_EQ(motor_audio.procesador->hz(), 16000);
        EXPECT_EQ(cl[1].en_uso, 0);
    }
    falsa.falla_empieza = false;
    pasa_a_8KHz();
    ASSERT_EQ(audio_comienza(ip_local(), 4000, 0, 0, 0), 1);
    std::lock_guard<std::mutex> lk(audio_cerrojo());
    ASSERT_TRUE(motor_audio.procesador);
    EXPECT_EQ(motor_audio.procesador->hz(), 8000);
    // Ten milliseconds at 8 kHz; at 16 kHz the same time would take 160 samples.
    int16_t bloque[80] = {};
    EXPECT_EQ(motor_audio.procesador->lejano(bloque), 0);
}

TEST_F(Arranque, SinEcoNiRuidoNoHayProcesador)
{
    ola_pon_fabrica(&falsa);
    cancelar_eco(0);
    reducir_ruido(0);
    // The codec state of the line does not depend on the processor: G.729 is there although echo
    // and noise control are both off.
    ASSERT_EQ(audio_comienza(ip_local(), 4000, 0, 18, 0), 1);
    {
        std::lock_guard<std::mutex> lk(audio_cerrojo());
        EXPECT_FALSE(motor_audio.procesador);
        EXPECT_TRUE(cl[1].g729);
    }
    // A switch turned on takes effect at the next line's start.
    reducir_ruido(1);
    ASSERT_EQ(audio_comienza(ip_local(), 4000, 0, 8, 0), 2);
    {
        std::lock_guard<std::mutex> lk(audio_cerrojo());
        ASSERT_TRUE(motor_audio.procesador);
        EXPECT_TRUE(motor_audio.procesador->ruido());
        EXPECT_FALSE(motor_audio.procesador->eco());
    }
    // One turned off waits until the last line has closed.
    reducir_ruido(0);
    EXPECT_EQ(audio_cierra(1), 0);
    {
        std::lock_guard<std::mutex> lk(audio_cerrojo());
        ASSERT_TRUE(motor_audio.procesador);
        EXPECT_TRUE(motor_audio.procesador->ruido());
    }
    EXPECT_EQ(audio_cierra(2), 0);
    EXPECT_FALSE(motor_audio.procesador);
}

TEST_F(Arranque, CerrarLaLinea2DejaCorriendoLa1YLa3)
{
    ola_pon_fabrica(&falsa);
    for (int l = 1; l <= 3; l++)
        ASSERT_EQ(audio_comienza(ip_local(), 4000, 0, 9, 0), l);
    EXPECT_EQ(audio_cierra(2), 0);
    // A valid line that is not in use gives -1, while numbers outside 1 to 3, such as 4 and 0,
    // give -2.
    EXPECT_EQ(audio_cierra(2), -1);
    EXPECT_EQ(audio_cierra(4), -2);
    EXPECT_EQ(audio_cierra(0), -2);
    {
        std::lock_guard<std::mutex> lk(audio_cerrojo());
        EXPECT_EQ(trabajando, 5);
        EXPECT_EQ(cl[2].zocalo, -1);
        EXPECT_FALSE(cl[2].g722 || cl[2].src_st_in || cl[2].src_st_out);
        EXPECT_TRUE(cl[1].src_st_in && cl[3].src_st_out);
        EXPECT_TRUE(motor_audio.procesador);
    }
    ASSERT_TRUE(falsa.entrada());
    // Capture goes on: a full buffer is queued again.
    const size_t en_cola = falsa.entrada()->en_cola();
    EXPECT_TRUE(falsa.entrada()->entrega_silencio());
    EXPECT_EQ(falsa.entrada()->en_cola(), en_cola);
    EXPECT_NE(log().find("cerramos encoder y decoder del G722 (l=2)"), std::string::npos);

    EXPECT_EQ(audio_cierra(1), 0);
    EXPECT_TRUE(falsa.entrada());
    EXPECT_EQ(audio_cierra(3), 0);
    EXPECT_FALSE(falsa.entrada() || falsa.salida());
    std::lock_guard<std::mutex> lk(audio_cerrojo());
    EXPECT_EQ(trabajando, 0);
    EXPECT_FALSE(motor_audio.procesador);
    for (int l = 1; l <= 3; l++)
        EXPECT_FALSE(cl[l].src_st_in || cl[l].src_st_out || cl[l].g722) << l;
    const std::string l = log();
    EXPECT_NE(l.find("[AUDIO] OlaInCallback : WIM_CLOSE"), std::string::npos);
    EXPECT_NE(l.find("[AUDIO] OlaOutCallback : MM_WOM_CLOSE"), std::string::npos);
}

TEST_F(Arranque, ElDispositivoPorDefectoDaBuffersRitmadosHastaElCierre)
{
    TFabricaOlasEspia espia;
    ola_pon_fabrica(&espia);
    const auto apertura = std::chrono::steady_clock::now();
    ASSERT_EQ(audio_comienza(ip_local(), 4000, 0, 0, 0), 1);
    EXPECT_EQ(espia.abiertos.load(), 2);
    // Used only for the five-second limit of the loop, so that a device that delivers nothing
    // fails the count below instead of hanging the test.
    const auto inicio = std::chrono::steady_clock::now();
    // Stereo capture: each buffer of the frame length holds 15 ms.
    while (espia.buffers_llenos < 12 && std::chrono::steady_clock::now() - inicio < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(audio_cierra(1), 0);
    EXPECT_EQ(espia.abiertos.load(), 0);
    const auto llegadas = espia.llegadas();
    ASSERT_GE(llegadas.size(), 12u); // more than the ten queued: each came back and went again
    // Paced, not rushed: the twelfth buffer cannot be full before eleven
    // periods have passed since the open. (Measured from the open, not from
    // the first buffer: a period started late is caught up, so on a busy
    // machine the gaps between buffers may be shorter than a period.)
    EXPECT_GE(llegadas[11] - apertura, std::chrono::milliseconds(11 * 15));
    // Four periods of 15 ms: if capture were still running after the close, more buffers would
    // arrive in this time and change the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(espia.llegadas().size(), llegadas.size());
    EXPECT_EQ(espia.tras_parar.load(), 0);
    const std::string l = log();
    EXPECT_NE(l.find("[AUDIO] OlaInCallback : WIM_OPEN"), std::string::npos);
    EXPECT_NE(l.find("[AUDIO] OlaOutCallback : MM_WOM_OPEN"), std::string::npos);
}

} // namespace
