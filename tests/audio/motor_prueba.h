// Fixture of the engine's tests: default settings, the media host on
// loopback, the log in a file of its own, and every line closed afterwards.
// HOME stays the private ALSA folder, whose names the device lists need.
#pragma once
#include "audio/audio.h"
#include "audio/motor.h"
#include "base/log.h"
#include "base/servicio.h"
#include "tests/audio/olas_prueba.h"
#include "tests/support/alsa_prueba.h"
#include "tests/support/home_temporal.h"
#include "tests/support/servicio_prueba.h"
#include "tests/support/texto_prueba.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>

class TPruebaMotor : public ::testing::Test {
public:
    static constexpr int kEsperaPasos = 60000;

    void SetUp() override
    {
        TServicio s = servicio_por_defecto();
        s.servidor_medios = "127.0.0.1";
        servicio_prueba_pon(s);
        carpeta = alsa_prueba_carpeta() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(carpeta);
        base_log = carpeta + "/DEBUG";
        pon_nombre_base_log(base_log.c_str());
        pasa_a_16KHz();
        // The steps of a test see the devices a start or a stop dealt with.
        audio_pon_espera_dispositivos_ms(kEsperaPasos);
        cancelar_eco(1);
        reducir_ruido(1);
        usar_jitter(960);
        subir_volumen(20);
        // Lists an earlier test of this process read name devices of its own.
        num_audio_devs_in = num_audio_devs_out = 0;
        seleccionar_audio_dev_in(-100);
        seleccionar_audio_dev_out(-100);
        establecer_canales_in(2);
        grabar_en_fichero_in("");
        grabar_en_fichero_out("");
    }

    void TearDown() override
    {
        audio_pon_espera_dispositivos_ms(kEsperaPasos);
        for (int l = 1; l <= 3; l++)
            audio_cierra(l);
        ola_pon_fabrica(nullptr);
        pon_nombre_base_log("");
        pasa_a_16KHz();
    }

    // Everything logged so far in this test.
    std::string log() const
    {
        return lee_logs_diarios(carpeta);
    }

    static uint32_t ip_local() { return inet_addr("127.0.0.1"); }

    // Open descriptors of this process.
    static int descriptores()
    {
        int n = 0;
        DIR* d = opendir("/proc/self/fd");
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                n++;
        closedir(d);
        return n - 1; // the one opendir holds
    }

    // The local port a line's socket is bound to (called with the engine lock).
    static int puerto_local(int l)
    {
        sockaddr_storage a{};
        socklen_t n = sizeof a;
        if (cl[l].zocalo < 0 || getsockname(cl[l].zocalo, reinterpret_cast<sockaddr*>(&a), &n) != 0)
            return -1;
        return ntohs(a.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&a)->sin_port
                                            : reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
    }

    std::string carpeta;
    std::string base_log;
    // Outlives TearDown, which closes the lines still open on it.
    TFabricaOlasFalsa falsa;
};
