// Fixture of the call handling's end-to-end tests: the controller over the
// real stack and engine (TMotorReal) against the local service, with the
// recording view, notifier, browser and sounds, and the ALSA test devices.
// Its Tick is the window's timer: the controller's tick, then what it left
// for after.
#pragma once
#include "principal/control_llamadas.h"
#include "principal/lineas.h"
#include "sip/extern_cliente_sip.h"
#include "tests/principal/control_prueba.h"
#include "tests/sip/e2e_sip_prueba.h"
#include "tests/support/alsa_prueba.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

// The service's first account, the one these tests sign in with.
inline constexpr const char* kUsuarioE2E = "600111111";

[[maybe_unused]] inline const bool alsa_e2e_instalada = alsa_prueba_instala();

class TControlE2E : public TPruebaSipE2E {
protected:
    TMotorReal motor;
    TVistaPrueba vista;
    TNotificadorPrueba notificador;
    TNavegadorPrueba navegador;
    TSonidosPrueba sonidos;
    std::unique_ptr<TControlLlamadas> control;
    std::string usuario = kUsuarioE2E;

    void SetUp() override
    {
        TPruebaSipE2E::SetUp();
        if (HasFatalFailure())
            return;
        ReiniciarTablasLineas();
        control = std::make_unique<TControlLlamadas>(motor, vista, notificador, navegador);
        vista.control = control.get();
        sonidos.Conecta(*control);
        // The window's sign-in: its stack part as the sign-in runs it.
        vista.al_registrar = [this] { EXPECT_EQ(Entra({usuario}), 1); };
    }

    void TearDown() override
    {
        control.reset();
        ReiniciarTablasLineas();
        TPruebaSipE2E::TearDown();
    }

    // The sign-in's share of the tables for one account: all three lines its.
    void Cuenta(const std::string& u)
    {
        usuario = u;
        snprintf(usuario_voip[1], sizeof usuario_voip[1], "%s", u.c_str());
        vista.filas_usuario[1] = wxString::FromUTF8(u);
        vista.filas_password[1] = wxString::FromUTF8(PasswordDe(u));
        for (int n = 1; n <= NUM_LINEAS; n++)
            linea_a_usuario[n] = 1;
    }

    // The window's timer: the controller's tick, then what it left for after.
    TTickSip Tick() override
    {
        control->Tick();
        vista.EjecutarPendientes();
        ticks.push_back(control->ultimo_tick);
        return control->ultimo_tick;
    }

    // Ticks until cond holds, at most ms of real time.
    bool Hasta(const std::function<bool()>& cond, int ms = 5000)
    {
        TickHasta([&](const TTickSip&) { return cond(); }, ms);
        return cond();
    }

    void EntraYRegistra(const std::string& u = kUsuarioE2E)
    {
        Cuenta(u);
        ASSERT_EQ(Entra({u}), 1);
        ASSERT_TRUE(Hasta([] { return registrado_ok[1] == 1; })) << servicio.Salida();
    }
};

