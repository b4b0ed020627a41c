/*
 * Pins down how the state of the phone lines becomes the picture the main window paints. The
 * fixture keeps a line table, the account tables, the do-not-disturb values and a fixed clock; a
 * test changes a few of them, Calcula passes the lot to CalcularPantalla, and the returned
 * TPantalla is compared field by field. Two tests step outside that path: Parpadeo drives the
 * blinking of one button through its own flags, and SobreLasTablasDelProceso writes the
 * process-wide tables, which it has to reset before and after use.
 */
#include "principal/pantalla.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The clock is an argument of the calculation, so a fixed instant makes each timer text exact;
// call starts and do-not-disturb ends are written as offsets from it.
constexpr int64_t AHORA = 1800000000;

// A line table, its account tables and the inputs of a repaint, all in one
// place so that each test states only what it changes.
class Pantalla : public ::testing::Test {
protected:
    // Runs before each test and is also called by hand inside the big table test, so it must
    // restore everything a combination changes there.
    void SetUp() override
    {
        // These arrays have no initialiser in the class; without the clearing, names, codecs and
        // registration marks would start with whatever the memory held.
        memset(lin, 0, sizeof lin);
        memset(usuarios, 0, sizeof usuarios);
        memset(registrado, 0, sizeof registrado);
        // Lines and accounts count from 1, so entry 0 of each table stays zeroed. Line n starts
        // free and belongs to account n.
        for (int n = 1; n <= 3; n++) {
            lin[n].estado = TEL_DISPONIBLE;
            a_usuario[n] = n;
        }
        Usuario(1, "600111111");
        Usuario(2, "600222222");
        Usuario(3, "600333333");
    }

    void Usuario(int u, const char* nombre) { CopiarCampo(usuarios[u], nombre); }

    // Sets only these four fields: mute, codec, dnis and ext keep what an earlier step left in the
    // line. The start is given as an age in seconds, so 65 becomes a call that began at AHORA -
    // 65.
    void Llamada(int n, int estado, const char* numero, const char* quien = "", int64_t hace = 0)
    {
        lin[n].estado = estado;
        CopiarCampo(lin[n].numero, numero);
        CopiarCampo(lin[n].quien, quien);
        lin[n].inicio = AHORA - hace;
    }

    // An activa of 0 means that no line is chosen, which leaves the choice to the calculation;
    // hay_numero tells whether a number has been typed.
    TPantalla Calcula(int activa, bool hay_numero = false)
    {
        return CalcularPantalla(lin, activa, hay_numero, usuarios, registrado, a_usuario, dnd, fin_dnd, AHORA);
    }

    TLinea lin[4];
    char usuarios[4][128];
    uint8_t registrado[4];
    // Account of each line; 0 is the value for a line whose account is unknown.
    int32_t a_usuario[4] = {};
    bool dnd = false;
    // End of do-not-disturb on the same clock as AHORA; zero or less means it has no end.
    int64_t fin_dnd = 0;
};

// What a key should show: not touched, or enabled/disabled with a label ("" keeps it).
struct Tecla {
    int on; // 0 off, 1 on, 2 on only for a PBX extension
    const char* etiqueta;
};

// Resolves the expected value 2 against the account: for an extension the key must be enabled, for
// a plain number disabled. The text in que is the only clue to which combination failed, as the
// callers loop.
void Compara(const TTeclaPantalla& t, const Tecla& e, bool extension, const std::string& que)
{
    EXPECT_TRUE(t.tocar) << que;
    EXPECT_EQ(t.habilitada, e.on == 1 || (e.on == 2 && extension)) << que;
    EXPECT_EQ(t.etiqueta, e.etiqueta) << que;
}

// Covers nine line states, each with both codecs, muted or not, and with a plain number or an
// extension as the account: 72 repaints.
TEST_F(Pantalla, TablaDeLaLineaActiva)
{
    // "HOLD" and "MUTE" stand for the hold and mute labels of the line.
    const struct {
        int estado;
        // Order of the columns in each row: call key, hang-up key, the text versions of both, then
        // soft keys 1 to 4. The fifth is the same in all rows and is checked apart.
        Tecla llamar, colgar, llamar_t, colgar_t, sk1, sk2, sk3, sk4;
        const char* panel; // the state text, without the timer
    } filas[] = {
        // Without a call that rings or goes on, the keys rest with the first screen's labels.
        {TEL_NO_REGISTRADO, {0, ""}, {0, ""}, {0, ""}, {0, ""}, {0, "Buzón"}, {0, "Desviar"}, {0, "Espera"},
         {0, "Mudo"}, "No registrado"},
        {TEL_DISPONIBLE, {1, ""}, {0, ""}, {1, "Llamar"}, {0, ""}, {0, "Buzón"}, {0, "Desviar"}, {0, "Espera"},
         {0, "Mudo"}, "Disponible"},
        {TEL_SELECCIONADA, {1, ""}, {0, ""}, {1, "Llamar"}, {0, ""}, {0, "Buzón"}, {0, "Desviar"}, {0, "Espera"},
         {0, "Mudo"}, "Seleccionada"},
        {TEL_LLAMADA_ENTRANTE, {1, ""}, {1, ""}, {1, "Contestar"}, {1, ""}, {1, "Buzón"}, {2, "Desviar"},
         {1, "Dejar sonando"}, {1, "Dar comunicando"}, "Llamada entrante"},
        {TEL_ESTABLECIDA_ENTRANTE, {0, ""}, {1, ""}, {0, "Contestar"}, {1, ""}, {1, "Buzón"}, {2, "Desviar"},
         {1, "HOLD"}, {1, "MUTE"}, "Conectada 1:02:03"},
        {TEL_LLAMANDO, {0, ""}, {1, ""}, {0, "Llamar"}, {1, ""}, {0, "Buzón"}, {0, "Desviar"}, {0, "Espera"},
         {0, "Mudo"}, "Llamando"},
        {TEL_ESTABLECIDA_SALIENTE, {0, ""}, {1, ""}, {0, "Llamar"}, {1, ""}, {1, "Buzón"}, {2, "Desviar"},
         {1, "HOLD"}, {1, "MUTE"}, "Conectada 1:02:03"},
        {TEL_HOLD_ENTRANTE, {0, ""}, {1, ""}, {0, "Contestar"}, {1, ""}, {1, "Buzón"}, {2, "Desviar"},
         {1, "HOLD"}, {1, "MUTE"}, "Conectada 1:02:03"},
        {TEL_HOLD_SALIENTE, {0, ""}, {1, ""}, {0, "Llamar"}, {1, ""}, {1, "Buzón"}, {2, "Desviar"}, {1, "HOLD"},
         {1, "MUTE"}, "Conectada 1:02:03"},
    };
    for (const auto& f : filas)
        for (bool hd : {false, true})
            for (bool mudo : {false, true})
                for (bool extension : {false, true}) {
                    // The whole loop is a single test to the framework, so the fixture is not
                    // renewed between combinations; without this the mute mark and codec of the
                    // previous one would linger.
                    SetUp();
                    Usuario(1, extension ? "centralita.101" : "600111111");
                    // 3723 seconds are 1 hour, 2 minutes and 3 seconds, hence the "1:02:03" in the
                    // rows of connected and held calls.
                    Llamada(1, f.estado, "911222333", "Ana", 3723);
                    // Codec 9 has to switch the wideband mark on and codec 8 has to leave it off.
                    lin[1].datos.rtp.codec = hd ? 9 : 8;
                    lin[1].mudo = mudo;
                    const std::string que = "estado " + std::to_string(f.estado) + (hd ? " hd" : "") +
                                            (mudo ? " mudo" : "") + (extension ? " ext" : "");
                    const TPantalla p = Calcula(1, true);
                    const bool espera = f.estado == TEL_HOLD_ENTRANTE || f.estado == TEL_HOLD_SALIENTE;
                    // Takes the key by value, so the placeholder in the row survives for the next
                    // combinations. A leading minus marks a function that is already on: a held
                    // line shows "-Espera", a muted one "-Mudo".
                    auto etiqueta = [&](Tecla t) {
                        if (std::string(t.etiqueta) == "HOLD")
                            t.etiqueta = espera ? "-Espera" : "Espera";
                        else if (std::string(t.etiqueta) == "MUTE")
                            t.etiqueta = mudo ? "-Mudo" : "Mudo";
                        return t;
                    };
                    EXPECT_EQ(p.linea_activa, 1) << que;
                    Compara(p.llamar, f.llamar, extension, que + " llamar");
                    Compara(p.colgar, f.colgar, extension, que + " colgar");
                    Compara(p.llamar_texto, f.llamar_t, extension, que + " llamar texto");
                    Compara(p.colgar_texto, f.colgar_t, extension, que + " colgar texto");
                    Compara(p.sk[1], f.sk1, extension, que + " sk1");
                    Compara(p.sk[2], f.sk2, extension, que + " sk2");
                    Compara(p.sk[3], etiqueta(f.sk3), extension, que + " sk3");
                    Compara(p.sk[4], etiqueta(f.sk4), extension, que + " sk4");
                    Compara(p.sk[5], {1, "Conferencia"}, extension, que + " sk5");
                    EXPECT_TRUE(p.panel.tocar) << que;
                    EXPECT_EQ(p.panel.estado, f.panel) << que;
                    EXPECT_EQ(p.panel.nuser, 1) << que;

                    // The line button follows the state and the codec.
                    const std::string nombre = std::string("L1: ") + (extension ? "centralita.101" : "600111111");
                    // The wideband mark follows the codec alone, even without a call; the button's
                    // picture below uses it only once the line is neither unregistered nor free.
                    EXPECT_EQ(p.banda_ancha[1], hd) << que;
                    if (f.estado == TEL_NO_REGISTRADO) {
                        EXPECT_EQ(p.botones[1].imagen, TImagenLinea::no_registrado) << que;
                        EXPECT_EQ(p.botones[1].etiqueta, nombre + " NO") << que;
                    } else if (f.estado == TEL_DISPONIBLE) {
                        EXPECT_EQ(p.botones[1].imagen, TImagenLinea::libre) << que;
                        EXPECT_EQ(p.botones[1].etiqueta, nombre) << que;
                    } else {
                        EXPECT_EQ(p.botones[1].imagen, hd ? TImagenLinea::hd : TImagenLinea::en_llamada) << que;
                        EXPECT_EQ(p.botones[1].etiqueta, nombre + "*") << que;
                    }
                }
}

TEST_F(Pantalla, PanelSegunElEstado)
{
    // A selected line has no call yet, but its button already looks busy and carries the star.
    Llamada(1, TEL_SELECCIONADA, "");
    TPantalla p = Calcula(1, true);
    EXPECT_EQ(p.panel.estado, "Seleccionada");
    EXPECT_EQ(p.panel.quien, "");
    EXPECT_EQ(p.panel.foto, TFotoPanel::defecto);
    EXPECT_FALSE(p.panel.poner_numero); // the number being typed stays
    EXPECT_EQ(p.botones[1].imagen, TImagenLinea::en_llamada);
    EXPECT_EQ(p.botones[1].etiqueta, "L1: 600111111*");

    Llamada(2, TEL_LLAMADA_ENTRANTE, "911222333", "Jos\xE9");
    // Llamada does not fill these two fields, so they are written straight into the line.
    CopiarCampo(lin[2].dnis, "910000001");
    CopiarCampo(lin[2].ext, "Recepción");
    p = Calcula(2);
    EXPECT_EQ(p.panel.estado, "Llamada entrante");
    EXPECT_EQ(p.panel.quien, "Jos\xE9"); // as the line holds it; the window converts
    EXPECT_EQ(p.panel.dnis, "910000001");
    EXPECT_EQ(p.panel.ext, "Recepción");
    EXPECT_EQ(p.panel.foto, TFotoPanel::contacto);
    EXPECT_EQ(p.panel.nuser, 2);
    // The line's own number and the text for the number field are separate values: they match for
    // a single call, while in a conference the second one lists several numbers.
    EXPECT_EQ(p.panel.numero_linea, "911222333");
    EXPECT_TRUE(p.panel.poner_numero);
    EXPECT_EQ(p.panel.numero, "911222333");

    // A call with no number yet touches neither the picture nor the number.
    Llamada(2, TEL_LLAMANDO, "");
    p = Calcula(2);
    EXPECT_EQ(p.panel.estado, "Llamando");
    EXPECT_EQ(p.panel.foto, TFotoPanel::ninguna);
    EXPECT_FALSE(p.panel.poner_numero);
}

TEST_F(Pantalla, TodoLibreSigueAlNumeroTecleado)
{
    for (bool numero : {true, false}) {
        const TPantalla p = Calcula(0, numero);
        EXPECT_EQ(p.linea_activa, 0);
        EXPECT_EQ(p.llamar.habilitada, numero);
        EXPECT_EQ(p.llamar_texto.habilitada, numero);
        EXPECT_EQ(p.llamar_texto.etiqueta, "Llamar");
        // Touched but disabled: tocar says that the repaint sets the key, habilitada says to what.
        // An untouched key would keep its former state.
        EXPECT_TRUE(p.colgar.tocar);
        EXPECT_FALSE(p.colgar.habilitada);
        EXPECT_FALSE(p.colgar_texto.habilitada);
        EXPECT_TRUE(p.sk[5].habilitada); // free lines count
        // With no active line (a call that rang has ended) the soft keys 1 to
        // 4 rest with the first screen's labels; the panel is left alone.
        const char* reposo[] = {"", "Buzón", "Desviar", "Espera", "Mudo"};
        for (int k = 1; k <= 4; k++)
            Compara(p.sk[k], {0, reposo[k]}, false, "sk" + std::to_string(k));
        EXPECT_FALSE(p.panel.tocar);
        EXPECT_FALSE(p.poner_info_nomol);
    }
}

TEST_F(Pantalla, SinCuentasRegistradasNoHayConferencia)
{
    for (int n = 1; n <= 3; n++)
        lin[n].estado = TEL_NO_REGISTRADO;
    TPantalla p = Calcula(0, true);
    EXPECT_TRUE(p.sk[5].tocar);
    EXPECT_FALSE(p.sk[5].habilitada);
    EXPECT_EQ(p.sk[5].etiqueta, "Conferencia");
    for (int n = 1; n <= 3; n++)
        EXPECT_EQ(p.botones[n].imagen, TImagenLinea::no_registrado);
    EXPECT_EQ(p.botones[3].etiqueta, "L3: 600333333 NO");
    // One registered line is enough to bring the conference key back.
    lin[3].estado = TEL_DISPONIBLE;
    EXPECT_TRUE(Calcula(0).sk[5].habilitada);
}

// Two lines in use at once: first the automatic choice, then the conference view as seen from a
// connected line.
TEST_F(Pantalla, LineaActivaElegidaYConferencia)
{
    Llamada(1, TEL_LLAMADA_ENTRANTE, "911000001", "Ana");
    Llamada(2, TEL_ESTABLECIDA_SALIENTE, "911000002", "Luis", 10);
    TPantalla p = Calcula(0);
    EXPECT_EQ(p.linea_activa, 1);
    EXPECT_EQ(p.panel.estado, "Llamada entrante");
    EXPECT_EQ(p.llamar_texto.etiqueta, "Contestar");

    p = Calcula(2);
    EXPECT_EQ(p.linea_activa, 2);
    EXPECT_EQ(p.panel.estado, "Conferencia 0:00:10");
    EXPECT_EQ(p.panel.quien, "Luis");
    EXPECT_EQ(p.panel.foto, TFotoPanel::conferencia);
    EXPECT_TRUE(p.panel.poner_numero);
    EXPECT_EQ(p.panel.numero, "911000001, 911000002");

    // Held lines and lines without a number stay out of the list.
    Llamada(3, TEL_HOLD_ENTRANTE, "911000003");
    Llamada(1, TEL_LLAMANDO, "");
    p = Calcula(2);
    EXPECT_EQ(p.panel.estado, "Conferencia 0:00:10");
    EXPECT_EQ(p.panel.numero, "911000002");
}

TEST_F(Pantalla, LasLineasEnEsperaNoSeEligen)
{
    Llamada(1, TEL_HOLD_SALIENTE, "911000001", "", 65);
    TPantalla p = Calcula(0);
    // A held line is skipped by the automatic choice even when it is the only one with a call.
    EXPECT_EQ(p.linea_activa, 0);
    EXPECT_FALSE(p.panel.tocar);

    // Chosen by the user, a held line alone is "Conectada" with its timer.
    p = Calcula(1);
    EXPECT_EQ(p.panel.estado, "Conectada 0:01:05");
    EXPECT_EQ(p.sk[3].etiqueta, "-Espera");
    EXPECT_EQ(p.panel.foto, TFotoPanel::contacto);
    EXPECT_EQ(p.panel.numero, "911000001");
    // A clock set back never shows a negative time.
    lin[1].inicio = AHORA + 100;
    EXPECT_EQ(Calcula(1).panel.estado, "Conectada 0:00:00");
    // A stale active line outside 1 to 3 counts as none.
    Llamada(2, TEL_LLAMANDO, "911000002");
    EXPECT_EQ(Calcula(7).linea_activa, 2);
}

// The notice has three forms: none when switched off, plain text when there is no end, and
// otherwise the time left, never below zero. Hours are not folded into days: 100 * 3600 + 61
// seconds read 100:01:01.
TEST_F(Pantalla, AvisoDeNoMolestar)
{
    const struct {
        bool dnd;
        int64_t fin;
        bool toca;
        const char* aviso;
    } casos[] = {
        {false, AHORA + 60, false, ""},
        {true, 0, true, "No molestar"},
        {true, -5, true, "No molestar"},
        {true, AHORA - 30, true, "No molestar 0:00:00"}, // past, not yet switched off
        {true, AHORA, true, "No molestar 0:00:00"},
        {true, AHORA + 59, true, "No molestar 0:00:59"},
        {true, AHORA + 6 * 3600, true, "No molestar 6:00:00"},
        {true, AHORA + 100 * 3600 + 61, true, "No molestar 100:01:01"},
    };
    for (const auto& c : casos) {
        dnd = c.dnd;
        fin_dnd = c.fin;
        const TPantalla p = Calcula(0);
        EXPECT_EQ(p.poner_info_nomol, c.toca) << c.fin;
        EXPECT_EQ(p.info_nomol, c.aviso) << c.fin;
    }
}

// The title lists the names of the registered accounts in index order, separated by bars, and has
// no parentheses when there are none.
TEST_F(Pantalla, Titulo)
{
    EXPECT_EQ(Calcula(0).titulo, "Voip Pralix");
    registrado[2] = 1;
    EXPECT_EQ(Calcula(0).titulo, "Voip Pralix (600222222)");
    registrado[1] = registrado[3] = 1;
    EXPECT_EQ(Calcula(0).titulo, "Voip Pralix (600111111 | 600222222 | 600333333)");
    Usuario(3, "600111111"); // the same account signed in twice: named once
    EXPECT_EQ(Calcula(0).titulo, "Voip Pralix (600111111 | 600222222)");
    // Repeats are dropped only among registered accounts: with account 1 signed out, the same name
    // comes from account 3 and moves to the end.
    registrado[1] = 0;
    EXPECT_EQ(Calcula(0).titulo, "Voip Pralix (600222222 | 600111111)");
}

TEST_F(Pantalla, LineaHDEnLaTercera)
{
    Usuario(3, "centralita.103");
    Llamada(3, TEL_ESTABLECIDA_ENTRANTE, "101");
    lin[3].datos.rtp.codec = CODEC_G722;
    const TPantalla p = Calcula(3);
    EXPECT_TRUE(p.banda_ancha[3]);
    EXPECT_EQ(p.botones[3].imagen, TImagenLinea::hd);
    EXPECT_EQ(p.botones[3].etiqueta, "L3: centralita.103*");
    EXPECT_TRUE(p.sk[2].habilitada); // an extension may transfer
    EXPECT_EQ(p.botones[1].imagen, TImagenLinea::libre);
    EXPECT_EQ(p.botones[1].etiqueta, "L1: 600111111");
    // A line whose account is unknown has no user name on its button.
    a_usuario[2] = 0;
    EXPECT_EQ(Calcula(3).botones[2].etiqueta, "L2: ");
}

// Each call flips the flag of its line and returns the matching look: 0 becomes 1 with the busy
// picture and the star, and the next call goes back to 0 and the free picture.
TEST_F(Pantalla, Parpadeo)
{
    uint8_t flags[4] = {};
    TBotonLinea b;
    ASSERT_TRUE(ParpadearBotonLinea(2, flags, "600222222", b));
    EXPECT_EQ(b.imagen, TImagenLinea::en_llamada);
    EXPECT_EQ(b.etiqueta, "L2: 600222222*");
    EXPECT_EQ(flags[2], 1);
    ASSERT_TRUE(ParpadearBotonLinea(2, flags, "600222222", b));
    EXPECT_EQ(b.imagen, TImagenLinea::libre);
    EXPECT_EQ(b.etiqueta, "L2: 600222222");
    EXPECT_EQ(flags[2], 0);
    EXPECT_EQ(flags[1] + flags[3], 0);
    // Just outside 1 to 3 on both sides. The refusal matters because flags has four entries and
    // index 4 or -1 would fall outside it.
    for (int malo : {0, 4, -1})
        EXPECT_FALSE(ParpadearBotonLinea(malo, flags, "x", b));
}

// The same calculation fed from the process-wide tables through CalcularPantallaActual, to prove
// that each table reaches its right place.
TEST_F(Pantalla, SobreLasTablasDelProceso)
{
    // These tables outlive a test, so they are reset here against leftovers and again at the end
    // for whatever runs next.
    ReiniciarTablasLineas();
    lineas[2].estado = TEL_LLAMANDO;
    linea_a_usuario[2] = 1;
    CopiarCampo(usuario_voip[1], "600111111");
    registrado_ok[1] = 1;
    no_molestar = 1;
    const TPantalla p = CalcularPantallaActual(false, 0, AHORA);
    EXPECT_EQ(p.linea_activa, 2);
    EXPECT_EQ(p.botones[2].etiqueta, "L2: 600111111*");
    EXPECT_EQ(p.titulo, "Voip Pralix (600111111)");
    EXPECT_EQ(p.info_nomol, "No molestar");
    ReiniciarTablasLineas();
}

} // namespace
