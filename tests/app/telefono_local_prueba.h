// The built program as a phone pointed at the local service: what a test
// that signs in writes into the private HOME before the first start.
#pragma once
#include "base/logins.h"
#include "tests/support/alsa_prueba.h"
#include "tests/support/ca_prueba.h"
#include "tests/support/home_temporal.h"
#include "tests/support/servicio_local_prueba.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

// The account the service knows and login.dat holds.
constexpr char kUsuario[] = "600111111";
constexpr char kPassword[] = "clave1";

// The TLS files; servicio started with the account, its SIP on
// 127.0.0.1:26080 (the port the phone connects to) and its web listeners,
// answering for dominios, with opciones added; servicio.conf pointed at it;
// the account stored; the headset advice seen before (at a first start it
// waits for a click); the private ALSA devices. A failure is fatal to the
// caller's SetUp.
inline void programa_apunta_al_servicio(const THomeTemporal& home, TServicioLocal& servicio,
                                        const std::string& dominios, const std::vector<std::string>& opciones = {})
{
    TFicherosTlsPrueba tls;
    ASSERT_TRUE(escribe_ficheros_tls(home.Home(), tls));
    const nlohmann::json cuentas = {
        {kUsuario, {{"password", kPassword}, {"bd", 7}, {"cd", 1234}, {"marca", "brisanter"}}}};
    std::vector<std::string> todas = {"--sip-puerto", "26080",   "--cert",     tls.certificado,
                                      "--clave",      tls.clave, "--dominios", dominios};
    todas.insert(todas.end(), opciones.begin(), opciones.end());
    todas.insert(todas.end(), kServicioLocalWeb.begin(), kServicioLocalWeb.end());
    ASSERT_TRUE(servicio.Arranca(todas, cuentas)) << servicio.Salida();

    const std::string pref = home.Preferencias();
    home.Escribe(pref + "servicio.conf", "servidor_sip = 127.0.0.1\ncertificado_ca = " + tls.ca +
                                             "\ndominios_sip = " + dominios +
                                             "\ndominio_sip = pralix.example\nservidor_web = " +
                                             servicio.Host("web") + "\nservidor_web_alternativo = " +
                                             servicio.Host("web_alt") + "\n");
    const wxString usuarios[3] = {kUsuario, "", ""}, passwords[3] = {kPassword, "", ""};
    TLogins().Guardar(usuarios, passwords);
    ASSERT_TRUE(std::filesystem::exists(pref + "login.dat"));
    home.Escribe(pref + "info_auriculares_mostrada.dat", "\n");
    alsa_prueba_escribe_configuracion(home.Home());
}
