// Do-not-disturb: the dialog's answer, ringing calls ended, the end time
// reached through the one-second timer.
#include "tests/principal/control_prueba.h"

namespace {

using NoMolestar = TPruebaAcciones;

TEST_F(NoMolestar, CancelarLoDejaApagado)
{
    // The dialog's answer is in minutes: -1 stands for cancelled, 0 for no end time, and a
    // positive value for a duration.
    vista.minutos = -1;
    control.OnDNDClick();
    EXPECT_EQ(vista.dialogos_no_molestar, 1);
    EXPECT_EQ(no_molestar, 0);
    EXPECT_EQ(vista.etiqueta_no_molestar, "No molestar");
    EXPECT_FALSE(vista.temporizador_no_molestar);
    EXPECT_FALSE(vista.pantalla.poner_info_nomol);
}

TEST_F(NoMolestar, QuinceMinutos)
{
    // A ringing, a held and an established call together, so that the engine calls checked below
    // show which of them get ended.
    Sonando(1, "600999888", 7, "r@x");
    EnLlamada(2, TEL_HOLD_SALIENTE, "900900900", 4, "h@x", 1);
    EnLlamada(3, TEL_ESTABLECIDA_ENTRANTE, "600112233", 5, "e@x", 2);
    linea_activa = 1;
    vista.minutos = 15;

    control.OnDNDClick();

    EXPECT_EQ(no_molestar, 1);
    EXPECT_EQ(vista.etiqueta_no_molestar, "-No molestar");
    EXPECT_TRUE(vista.temporizador_no_molestar);
    // The end is an absolute time in seconds: 15 * 60 = 900 after kAhora.
    EXPECT_EQ(control.fin_no_molestar, kAhora + 900);
    // Only the ringing call ends (486 through corta with its Call-ID).
    EXPECT_EQ(motor.De({"corta", "pon_hold", "quita_hold"}), std::vector<std::string>{"corta(7,r@x)"});
    EXPECT_EQ(lineas[1].estado, TEL_DISPONIBLE);
    EXPECT_EQ(lineas[2].estado, TEL_HOLD_SALIENTE);
    EXPECT_EQ(lineas[3].estado, TEL_ESTABLECIDA_ENTRANTE);
    // The active line was the one cut, so it must be left; which value replaces it is not fixed
    // here.
    EXPECT_NE(linea_activa, 1);
    ASSERT_TRUE(Registrado("Mandamos a cortar la linea 1 por NO MOLESTAR"));
    EXPECT_EQ(vista.pantalla.info_nomol, "No molestar 0:15:00");

    // One second before the end: 900 - 899 = 1 second left, shown as 0:00:01 and still on.
    reloj.PonSegundos(kAhora + 899);
    control.OnNoMolestarTimer();
    EXPECT_EQ(no_molestar, 1);
    EXPECT_EQ(vista.pantalla.info_nomol, "No molestar 0:00:01");

    // The end itself counts as reached: at exactly kAhora + 900 the tick switches the mode off and
    // puts the end time back to 0.
    reloj.PonSegundos(kAhora + 900);
    control.OnNoMolestarTimer();
    EXPECT_EQ(no_molestar, 0);
    EXPECT_EQ(control.fin_no_molestar, 0);
    EXPECT_EQ(vista.etiqueta_no_molestar, "No molestar");
    EXPECT_EQ(vista.infos_nomol.back(), "");
    EXPECT_FALSE(vista.temporizador_no_molestar);
    EXPECT_EQ(vista.dialogos_no_molestar, 1); // switched off without asking

    // A timer tick already queued does not switch it on again.
    control.OnNoMolestarTimer();
    EXPECT_EQ(no_molestar, 0);
    EXPECT_EQ(vista.dialogos_no_molestar, 1);
}

TEST_F(NoMolestar, PermanenteHastaElBoton)
{
    vista.minutos = 0;
    control.OnDNDClick();
    EXPECT_EQ(no_molestar, 1);
    EXPECT_EQ(control.fin_no_molestar, 0);
    EXPECT_EQ(vista.pantalla.info_nomol, "No molestar");

    // An end time of 0 means none, so a tick a week later must not take it for a moment already
    // past.
    reloj.PonSegundos(kAhora + 7 * 24 * 3600);
    control.OnNoMolestarTimer();
    EXPECT_EQ(no_molestar, 1);

    // A click while the mode is on switches it off without asking, so the dialog count stays at
    // the 1 of the first click.
    control.OnDNDClick();
    EXPECT_EQ(no_molestar, 0);
    EXPECT_EQ(vista.etiqueta_no_molestar, "No molestar");
    EXPECT_EQ(vista.infos_nomol.back(), "");
    EXPECT_FALSE(vista.temporizador_no_molestar);
    EXPECT_EQ(vista.dialogos_no_molestar, 1);
}

} // namespace
