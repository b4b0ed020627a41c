/*
 * Checks what the engine's setting and line-state functions return and what they leave in the
 * shared globals ajustes_audio, motor_audio and cl. The tests run on fake devices, so a start
 * opens no sound card; the last one switches to ALSA's own device list. Plain settings can change
 * with no call up, while hold, mute and digits need a line that audio_comienza has started. Two of
 * the tests therefore check the refusals on a free line first, then start a line and follow its
 * state from call to call, so the order of their steps matters.
 */
#include "tests/audio/motor_prueba.h"

#include <cstring>
#include <string>

namespace {

class Ajustes : public TPruebaMotor {
protected:
    // The fake factory goes in after the base set-up and before any start, because the devices are
    // opened through whichever factory is installed by then.
    void SetUp() override
    {
        TPruebaMotor::SetUp();
        ola_pon_fabrica(&falsa);
    }
    // Reads the state under the engine's lock and lets it go on return, so the engine function a
    // test calls next can take the lock itself.
    static int estado(int l)
    {
        std::lock_guard<std::mutex> lk(audio_cerrojo());
        return cl[l].estado;
    }
};

TEST_F(Ajustes, LimiteDelJitter)
{
    // The request is rounded down to a multiple of 480 and held between 0 and 960: 959 gives 480,
    // 5000 gives 960 and -1 gives 0. The return value and the stored one must agree.
    const struct {
        int pedido, limite;
    } casos[] = {{0, 0}, {479, 0}, {480, 480}, {959, 480}, {960, 960}, {5000, 960}, {-1, 0}};
    for (const auto& c : casos) {
        EXPECT_EQ(usar_jitter(c.pedido), c.limite) << c.pedido;
        EXPECT_EQ(ajustes_audio.jitter, c.limite) << c.pedido;
    }
}

TEST_F(Ajustes, FrecuenciasYValoresGuardados)
{
    EXPECT_EQ(pasa_a_8KHz(), 8000);
    EXPECT_EQ(ajustes_audio.nFrames_in, 8000);
    EXPECT_EQ(ajustes_audio.nFrames_out, 8000);
    // A frame is 30 ms of 16-bit samples: at 8 kHz that is 240 samples, or 480 bytes, and at 16
    // kHz twice as much. Both sizes must follow the rate, as must the 10 ms count.
    EXPECT_EQ(ajustes_audio.bytes_trama, 480);
    EXPECT_EQ(ajustes_audio.muestras_10ms, 80);
    EXPECT_EQ(pasa_a_16KHz(), 16000);
    EXPECT_EQ(ajustes_audio.bytes_trama, 960);
    EXPECT_EQ(ajustes_audio.muestras_10ms, 160);
    // From here on each setter hands back the value it was given, the negative device number
    // included.
    EXPECT_EQ(subir_volumen(35), 35);
    EXPECT_EQ(ajustes_audio.volumen, 35);
    EXPECT_EQ(establecer_canales_in(1), 1);
    EXPECT_EQ(seleccionar_audio_dev_in(3), 3);
    EXPECT_EQ(seleccionar_audio_dev_out(-100), -100);
    EXPECT_EQ(cancelar_eco(0), 0);
    EXPECT_EQ(reducir_ruido(0), 0);
}

TEST_F(Ajustes, LaFrecuenciaLeidaSigueAlMotor)
{
    // The rate in force before any request is 16 kHz.
    EXPECT_EQ(audio_frecuencia(), 16000);
    pasa_a_8KHz();
    EXPECT_EQ(audio_frecuencia(), 8000);
    pasa_a_16KHz();
    EXPECT_EQ(audio_frecuencia(), 16000);
    // Devices that refuse 16 kHz: the engine drops to 8 kHz on its own, and
    // stays there after the call, although the owner last asked for 16 kHz.
    falsa.hz_rechazadas = {16000};
    ASSERT_EQ(audio_comienza(ip_local(), 4000, 0, 8, 0), 1);
    EXPECT_EQ(audio_frecuencia(), 8000);
    EXPECT_EQ(audio_cierra(1), 0);
    EXPECT_EQ(audio_frecuencia(), 8000);
}

TEST_F(Ajustes, RutasDeGrabacion)
{
    // The longest path accepted has 4,095 characters. One more gives -1, and the stored string is
    // still 4,095 long, so it stays terminated. The lengths on both sides of that limit are the
    // cases that catch an error of one.
    const struct {
        size_t largo;
        int resultado;
        size_t guardado;
    } casos[] = {{0, 0, 0}, {12, 12, 12}, {4095, 4095, 4095}, {4096, -1, 4095}, {9000, -1, 4095}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.largo);
        const std::string ruta(c.largo, 'a');
        EXPECT_EQ(grabar_en_fichero_in(ruta.c_str()), c.resultado);
        EXPECT_EQ(strlen(ajustes_audio.fichero_in), c.guardado);
        EXPECT_EQ(grabar_en_fichero_out(ruta.c_str()), c.resultado);
        EXPECT_EQ(strlen(ajustes_audio.fichero_out), c.guardado);
    }
    // A null path is accepted like an empty one and returns 0.
    EXPECT_EQ(grabar_en_fichero_in(nullptr), 0);
}

TEST_F(Ajustes, HoldMuteYSeleccion)
{
    const struct {
        int (*f)(int);
        const char* nombre;
    } funciones[] = {{poner_hold, "poner_hold"}, {quitar_hold, "quitar_hold"}, {poner_mute, "poner_mute"},
                     {quitar_mute, "quitar_mute"}, {audio_selecciona, "audio_selecciona"}};
    for (const auto& f : funciones) {
        SCOPED_TRACE(f.nombre);
        EXPECT_EQ(f.f(0), -2);
        EXPECT_EQ(f.f(4), -2);
        EXPECT_EQ(f.f(1), -1); // line free
    }
    ASSERT_EQ(audio_comienza(ip_local(), 4000, 0, 0, 0), 1);
    ASSERT_EQ(audio_comienza(ip_local(), 4000, 0, 0, 0), 2);
    const struct {
        int (*f)(int);
        int antes, despues;
    } cambios[] = {
        {poner_hold, 0, 1}, {quitar_mute, 1, 0}, // quitar_mute ends a hold
        {poner_mute, 0, 2}, {quitar_hold, 2, 0}, // quitar_hold ends a mute
        {poner_mute, 0, 2}, {poner_hold, 2, 1},  {quitar_hold, 1, 0},
    };
    for (const auto& c : cambios) {
        ASSERT_EQ(estado(2), c.antes);
        EXPECT_EQ(c.f(2), 1);
        EXPECT_EQ(estado(2), c.despues);
    }
    EXPECT_EQ(estado(1), 0);
    EXPECT_EQ(audio_selecciona(2), 3);
    EXPECT_NE(log().find("[AUDIO] ..:: poner_hold(l: 2) ::.."), std::string::npos);
    // The address is logged as the plain integer it is passed as: the loopback bytes read in
    // little-endian order, 127 + 1 * 16777216 = 16777343.
    EXPECT_NE(log().find("[AUDIO] ..:: audio_comienza(ip: 16777343, puerto: 4000, nuestro_puerto: 0, codec: 0, "
                         "contador: 0) ::.."),
              std::string::npos);
}

TEST_F(Ajustes, DigitosDtmf)
{
    EXPECT_EQ(mandar_dtmf('#'), -1); // no line works
    ASSERT_EQ(audio_comienza(ip_local(), 4000, 0, 0, 0), 1);
    // The first digit is sent at once; those after it wait their turn.
    const struct {
        char c;
        int resultado;
        int en_cola; // afterwards
    } pasos[] = {
        {'#', 1, 0}, {'#', 1, 1}, {'A', -4, 1}, {'\0', -4, 1}, {'1', 1, 2},
    };
    // The digit being sent stays 11 with its count at 4 through all five rows, since later keys
    // only join the queue. Refused characters return -4 and leave the queue's length alone, so the
    // final '1' takes it from 1 to 2.
    for (const auto& p : pasos) {
        SCOPED_TRACE(p.c);
        EXPECT_EQ(mandar_dtmf(p.c), p.resultado);
        EXPECT_EQ(motor_audio.dtmf_pendiente, 11);
        EXPECT_EQ(motor_audio.cuenta_dtmf, 4);
        EXPECT_EQ(motor_audio.en_cola_dtmf, p.en_cola);
    }
    // The queue holds event numbers, not characters, in the order the keys came: the second '#' as
    // 11, then '1' as 1.
    EXPECT_EQ(motor_audio.cola_dtmf[0], 11);
    EXPECT_EQ(motor_audio.cola_dtmf[1], 1);
    // A full queue refuses the next key and keeps what it holds.
    while (motor_audio.en_cola_dtmf < DTMF_COLA)
        ASSERT_EQ(mandar_dtmf('9'), 1);
    // A full queue has its own result, -3, and the last place still holds the 9 from the loop
    // above.
    EXPECT_EQ(mandar_dtmf('5'), -3);
    EXPECT_EQ(motor_audio.en_cola_dtmf, DTMF_COLA);
    EXPECT_EQ(motor_audio.cola_dtmf[DTMF_COLA - 1], 9);
    // Each key gives its event once nothing is being sent.
    const struct {
        char c;
        int evento;
    } teclas[] = {{'0', 0}, {'5', 5}, {'9', 9}, {'*', 10}, {'#', 11}};
    for (const auto& t : teclas) {
        {
            // Clearing the count and the queue makes the engine look idle, so the next key becomes
            // the pending event instead of queueing. The inner block releases the lock before
            // mandar_dtmf is called, because a std::mutex can't be taken twice by one thread.
            std::lock_guard<std::mutex> lk(audio_cerrojo());
            motor_audio.cuenta_dtmf = 0;
            motor_audio.en_cola_dtmf = 0;
        }
        EXPECT_EQ(mandar_dtmf(t.c), 1) << t.c;
        EXPECT_EQ(motor_audio.dtmf_pendiente, t.evento) << t.c;
    }
    EXPECT_EQ(audio_cierra(1), 0);
    EXPECT_EQ(mandar_dtmf('1'), -1);
}

TEST_F(Ajustes, UnDigitoPendienteNoPasaALaLlamadaSiguiente)
{
    ASSERT_EQ(audio_comienza(ip_local(), 4000, 0, 0, 0), 1);
    // The hold comes before the digits so that they are accepted yet not sent, which leaves one
    // pending and one queued when the line closes.
    ASSERT_EQ(poner_hold(1), 1);
    // A held line sends nothing, so the digits stay pending...
    EXPECT_EQ(mandar_dtmf('7'), 1);
    EXPECT_EQ(mandar_dtmf('8'), 1);
    EXPECT_EQ(audio_cierra(1), 0);
    // ...and the last close forgets them.
    EXPECT_EQ(motor_audio.dtmf_pendiente, DTMF_NINGUNO);
    EXPECT_EQ(motor_audio.cuenta_dtmf, 0);
    EXPECT_EQ(motor_audio.en_cola_dtmf, 0);
    ASSERT_EQ(audio_comienza(ip_local(), 4000, 0, 0, 0), 1);
    // A digit left over from the first call would push this one into the queue. Finding it
    // pending, with the queue empty, shows that the new call starts clean.
    EXPECT_EQ(mandar_dtmf('2'), 1);
    EXPECT_EQ(motor_audio.dtmf_pendiente, 2);
    EXPECT_EQ(motor_audio.en_cola_dtmf, 0);
}

TEST_F(Ajustes, ListasDeDispositivos)
{
    // The list is made six devices longer than the table of names, to reach the positions past its
    // end.
    falsa.dispositivos_entrada.clear();
    for (int i = 0; i < 1030; i++)
        falsa.dispositivos_entrada.push_back({"Microfono " + std::to_string(i), "hw:" + std::to_string(i)});
    falsa.dispositivos_salida = {{"Altavoz \xC3\xA1", "altavoz"}};
    // Only the first 1,024 names are stored, and the count is of those.
    EXPECT_EQ(leer_audio_devs(), 1024 + 1);
    EXPECT_EQ(num_audio_devs_in, 1024);
    EXPECT_EQ(num_audio_devs_out, 1);
    EXPECT_STREQ(audio_devs_in[0], "Microfono 0");
    EXPECT_STREQ(audio_devs_in[1023], "Microfono 1023");
    EXPECT_STREQ(audio_devs_out[0], "Altavoz \xC3\xA1");
    const std::string l = log();
    // Devices beyond the stored names are still logged, up to the last one, number 1029.
    EXPECT_NE(l.find("[AUDIO] [IN] info_in.szPname = Microfono 1029, info_in.dwFormats = 0x0, info_in.wChannels = 0, "
                     "ID = 1029"),
              std::string::npos);
    EXPECT_NE(l.find("[AUDIO] [OUT] info_out.szPname = Altavoz \xC3\xA1, info_out.dwFormats = 0x0, "
                     "info_out.wChannels = 0, ID = 0"),
              std::string::npos);

    // A position maps to its ALSA name when the device opens.
    seleccionar_audio_dev_in(1027);
    // Position 1027 has no stored name, yet it opens the right device, so the position is looked
    // up in the factory's list and not in audio_devs_in.
    ASSERT_EQ(audio_comienza(ip_local(), 4000, 0, 0, 0), 1);
    EXPECT_EQ(falsa.entrada()->nombre, "hw:1027");
    // This test picks no output, and the device opened is then "default".
    EXPECT_EQ(falsa.salida()->nombre, "default");
}

TEST_F(Ajustes, ListasDeAlsa)
{
    // A null factory brings back the real ALSA list, so this test depends on an ALSA configuration
    // that defines the three names looked for below.
    ola_pon_fabrica(nullptr);
    EXPECT_GT(leer_audio_devs(), 0);
    bool phone_test = false, tap_in = false, tap_out = false;
    for (int i = 0; i < num_audio_devs_in; i++) {
        EXPECT_NE(audio_devs_in[i][0], '\0') << i;
        phone_test |= strcmp(audio_devs_in[i], "phone_test") == 0;
        tap_in |= strcmp(audio_devs_in[i], "tap_in") == 0;
    }
    for (int i = 0; i < num_audio_devs_out; i++)
        tap_out |= strcmp(audio_devs_out[i], "tap_out") == 0;
    EXPECT_TRUE(phone_test && tap_in && tap_out);
}

} // namespace
