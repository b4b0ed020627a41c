// A device lost during a call is opened again while the call lasts: at once,
// then every AUDIO_MS_REABRIR of the program's clock, on the device chosen
// or, when that one is gone, the default; speech then flows both ways again.
// One that cannot mend (its sound server gone) is lost at its first failure.
#include "tests/audio/ciclo_prueba.h"

#include <cerrno>
#include <vector>

namespace {

class Reapertura : public TPruebaCiclo {
protected:
    // The headset's two devices listed and chosen, as a user keeps them.
    void EligeElCasco()
    {
        falsa.dispositivos_entrada = {{"Micro del casco", "casco_in"}};
        falsa.dispositivos_salida = {{"Auriculares del casco", "casco_out"}};
        seleccionar_audio_dev_in(0);
        seleccionar_audio_dev_out(0);
    }
    // The open device of one direction fails until the engine gives it up.
    bool pierde(bool entrada, int err)
    {
        auto falla = [&] {
            return entrada ? falsa.entrada() && falsa.entrada()->falla(err)
                           : falsa.salida() && falsa.salida()->falla(err);
        };
        if (!falla())
            return false;
        reloj.Avanza(AUDIO_MS_PERDIDO);
        return falla() && perdido(entrada);
    }
    static bool perdido(bool entrada)
    {
        const TEstadoDispositivos e = audio_estado_dispositivos();
        return (entrada ? e.captura : e.reproduccion).perdido;
    }
    // Opens tried of the chosen device of one direction.
    size_t aperturas(bool entrada)
    {
        size_t n = 0;
        for (const auto& a : falsa.aperturas())
            n += a.rfind(entrada ? "entrada casco_in " : "salida casco_out ", 0) == 0;
        return n;
    }
    // One cycle with the peer's voice waiting: true when it went out to the
    // peer and what came from it was played.
    bool voz_en_ambos_sentidos(TParRtp& par)
    {
        const size_t enviados = par.recibidos().size();
        const size_t sonado = reproducido().size();
        secuencia++;
        if (!manda_y_espera(par, rtp_paquete(8, secuencia, secuencia * 240u, 7, TDatos(240, 0x80))) || !ciclo())
            return false;
        const auto r = reproducido();
        bool suena = false;
        for (size_t k = sonado; k < r.size(); k++)
            suena = suena || r[k] != 0;
        return suena && espera_que([&] { return par.recibidos().size() > enviados; }, 5000);
    }
    uint16_t secuencia = 0;
};

TEST_F(Reapertura, LoPerdidoSeAbreDeNuevoAPasoFijoHastaQueVuelveYLaVozSigue)
{
    EligeElCasco();
    const struct {
        const char* nombre;
        bool entrada;
        int err;
    } casos[] = {{"captura", true, -ENODEV}, {"reproduccion", false, -EIO}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        TParRtp par;
        const int l = abre(par, 8);
        ASSERT_EQ(l, 1);
        ASSERT_TRUE(ciclo()); // the first cycle clears what waited before it
        ASSERT_TRUE(voz_en_ambos_sentidos(par));
        ASSERT_TRUE(pierde(c.entrada, c.err));
        bool& sin_dispositivo = c.entrada ? falsa.falla_entrada : falsa.falla_salida;
        sin_dispositivo = true;
        const size_t antes = aperturas(c.entrada);
        const size_t otra = aperturas(!c.entrada);
        const size_t dichas = cuenta_apariciones(log(), "no se puede abrir de nuevo");
        const size_t al_defecto = cuenta_apariciones(log(), "no esta: abrimos el de defecto");

        // At once, then not again before AUDIO_MS_REABRIR has passed.
        EXPECT_EQ(audio_revisa_dispositivos(), 0);
        EXPECT_EQ(aperturas(c.entrada), antes + 1);
        EXPECT_EQ(aperturas(!c.entrada), otra) << "the working device is left alone";
        reloj.Avanza(AUDIO_MS_REABRIR - 1);
        EXPECT_EQ(audio_revisa_dispositivos(), 0);
        EXPECT_EQ(aperturas(c.entrada), antes + 1);
        reloj.Avanza(1);
        EXPECT_EQ(audio_revisa_dispositivos(), 0);
        EXPECT_EQ(aperturas(c.entrada), antes + 2);
        EXPECT_TRUE(perdido(c.entrada));
        EXPECT_EQ(cuenta_apariciones(log(), "no se puede abrir de nuevo"), dichas + 1) << "said once per loss";
        EXPECT_EQ(cuenta_apariciones(log(), "no esta: abrimos el de defecto"), al_defecto + 1)
            << "the fall-back to the default, said once per loss";

        // Back: the chosen device opens, the report goes, speech resumes.
        sin_dispositivo = false;
        reloj.Avanza(AUDIO_MS_REABRIR);
        EXPECT_EQ(audio_revisa_dispositivos(), 1);
        EXPECT_FALSE(perdido(c.entrada));
        EXPECT_EQ(falsa.aperturas().back(),
                  std::string(c.entrada ? "entrada casco_in 16000 1" : "salida casco_out 16000 1"));
        const std::string texto = log();
        EXPECT_NE(texto.find(c.entrada ? "dispositivo de captura \"Micro del casco\" abierto de nuevo"
                                       : "dispositivo de salida \"Auriculares del casco\" abierto de nuevo"),
                  std::string::npos)
            << texto;
        EXPECT_TRUE(voz_en_ambos_sentidos(par));
        EXPECT_TRUE(voz_en_ambos_sentidos(par));
        EXPECT_EQ(audio_revisa_dispositivos(), 0) << "nothing more to open";

        // Lost again and the call ends: nothing is opened after it.
        ASSERT_TRUE(pierde(c.entrada, c.err));
        EXPECT_EQ(audio_cierra(l), 0);
        const size_t tras = falsa.aperturas().size();
        reloj.Avanza(AUDIO_MS_REABRIR);
        EXPECT_EQ(audio_revisa_dispositivos(), 0);
        EXPECT_EQ(falsa.aperturas().size(), tras);
    }
}

// A device that stays lost for 15 s while every try fails in ALSA (its
// default's card, or its sound server, gone), ALSA saying why each time: the
// log says the loss, the fall-back tried, ALSA's reasons and the return once
// each, not at every try.
TEST_F(Reapertura, UnaPerdidaQueDuraSeDiceUnaVez)
{
    EligeElCasco();
    const struct {
        const char* nombre;
        std::vector<bool> perdidos; // entrada
    } casos[] = {{"captura", {true}}, {"reproduccion", {false}}, {"las dos", {false, true}}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        TParRtp par;
        const int l = abre(par, 8);
        ASSERT_EQ(l, 1);
        ASSERT_TRUE(ciclo());
        const std::string antes = log();
        auto nuevas = [&](const char* linea) {
            return cuenta_apariciones(log(), linea) - cuenta_apariciones(antes, linea);
        };
        for (bool entrada : c.perdidos)
            ASSERT_TRUE(pierde(entrada, -ENODEV));
        falsa.falla_por_alsa = true;
        EXPECT_EQ(audio_revisa_dispositivos(), 0);
        const size_t de_alsa = nuevas("[AUDIO] ALSA ");
        EXPECT_GT(de_alsa, 0u) << "ALSA says why at the first try\n" << log();
        for (int k = 0; k < 15000 / AUDIO_MS_REABRIR; k++) {
            reloj.Avanza(AUDIO_MS_REABRIR);
            EXPECT_EQ(audio_revisa_dispositivos(), 0);
        }
        const size_t n = c.perdidos.size();
        EXPECT_EQ(nuevas("[AUDIO] ALSA "), de_alsa) << "ALSA's reasons again at later tries";
        EXPECT_EQ(nuevas(" perdido ("), n);
        EXPECT_EQ(nuevas("no esta: abrimos el de defecto"), n);
        EXPECT_EQ(nuevas("no se puede abrir de nuevo"), n);

        falsa.falla_por_alsa = false;
        reloj.Avanza(AUDIO_MS_REABRIR);
        EXPECT_EQ(audio_revisa_dispositivos(), static_cast<int>(n));
        EXPECT_EQ(nuevas("abierto de nuevo"), n);
        EXPECT_EQ(nuevas("[AUDIO] ALSA "), de_alsa);
        EXPECT_EQ(audio_cierra(l), 0);
    }
}

// A device whose sound server has gone says it cannot mend: it is lost at
// its first failure, with no time gone by, and opened again at the next
// check, however soon after its last reopen it went. One that may mend is
// still waited for.
TEST_F(Reapertura, UnoQueNoPuedeRemediarseSePierdeEnSeguidaYSeAbreEnSeguida)
{
    const struct {
        const char* nombre;
        bool entrada;
        int err;
    } casos[] = {{"captura", true, -EIO}, {"reproduccion", false, -ENODEV}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        TParRtp par;
        const int l = abre(par, 8);
        ASSERT_EQ(l, 1);
        ASSERT_TRUE(ciclo());
        ASSERT_TRUE(voz_en_ambos_sentidos(par));
        auto falla = [&](bool sin_remedio) {
            return c.entrada ? falsa.entrada()->falla(c.err, sin_remedio) : falsa.salida()->falla(c.err, sin_remedio);
        };
        ASSERT_TRUE(falla(false));
        ASSERT_TRUE(falla(false));
        EXPECT_FALSE(perdido(c.entrada)) << "one that may mend is waited for";
        // Twice in a row, the second right after the first reopen.
        for (int vez = 0; vez < 2; vez++) {
            SCOPED_TRACE(vez);
            ASSERT_TRUE(falla(true));
            EXPECT_TRUE(perdido(c.entrada));
            EXPECT_EQ(audio_revisa_dispositivos(), 1);
            EXPECT_FALSE(perdido(c.entrada));
            EXPECT_TRUE(voz_en_ambos_sentidos(par));
        }
        EXPECT_EQ(audio_cierra(l), 0);
    }
}

// A chosen device that is gone, at the call's start or when a lost one is
// opened again, gives way to the default with a log line.
TEST_F(Reapertura, UnDispositivoElegidoQueNoEstaDejaPasoAlDeDefecto)
{
    const struct {
        const char* nombre;
        int dev;                    // the position chosen, for both directions
        bool ausente;               // ALSA finds no device of its name
        bool al_reabrir;            // gone only once the call has lost it
        const char* linea;          // what the log says
    } casos[] = {
        {"fuera de la lista", 3, false, false, "(fuera de la lista) no esta: abrimos el de defecto"},
        {"abrirlo no lo encuentra", 0, true, false, "(Casco) no esta: abrimos el de defecto"},
        {"se va durante la llamada", 0, true, true, "(Casco) no esta: abrimos el de defecto"},
    };
    falsa.dispositivos_entrada = {{"Casco", "casco"}};
    falsa.dispositivos_salida = {{"Casco", "casco"}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        seleccionar_audio_dev_in(c.dev);
        seleccionar_audio_dev_out(c.dev);
        falsa.ausentes.clear();
        if (c.ausente && !c.al_reabrir)
            falsa.ausentes.insert("casco");
        const size_t lineas = cuenta_apariciones(log(), c.linea);
        TParRtp par;
        const int l = abre(par, 8);
        ASSERT_EQ(l, 1);
        ASSERT_TRUE(ciclo());
        if (c.al_reabrir) {
            EXPECT_EQ(falsa.entrada()->nombre, "casco");
            falsa.ausentes.insert("casco");
            ASSERT_TRUE(pierde(false, -ENODEV));
            EXPECT_EQ(audio_revisa_dispositivos(), 1);
            EXPECT_EQ(cuenta_apariciones(log(), c.linea), lineas + 1) << log();
            EXPECT_EQ(falsa.salida()->nombre, "default");
            EXPECT_EQ(falsa.entrada()->nombre, "casco") << "the working one stays";
        } else {
            EXPECT_EQ(cuenta_apariciones(log(), c.linea), lineas + 2) << log();
            EXPECT_EQ(falsa.entrada()->nombre, "default");
            EXPECT_EQ(falsa.salida()->nombre, "default");
        }
        EXPECT_TRUE(voz_en_ambos_sentidos(par));
        EXPECT_EQ(audio_cierra(l), 0);
    }
}

} // namespace
