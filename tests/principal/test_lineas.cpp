#include "principal/lineas.h"

#include "base/log.h"
#include "tests/support/home_temporal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

class Lineas : public TPruebaConHome {
protected:
    void SetUp() override
    {
        ReiniciarTablasLineas();
        base_log = home.Home() + "/DEBUG";
        pon_nombre_base_log(base_log.c_str());
    }
    void TearDown() override
    {
        pon_nombre_base_log("");
        ReiniciarTablasLineas();
    }

    // Lines 1 to 3 in these states, each owned by its account.
    static void Pon(int e1, int e2, int e3, int u1 = 1, int u2 = 2, int u3 = 3)
    {
        const int estados[] = {0, e1, e2, e3};
        const int usuarios[] = {0, u1, u2, u3};
        for (int n = 1; n <= 3; n++) {
            lineas[n].estado = estados[n];
            linea_a_usuario[n] = usuarios[n];
        }
    }

    std::string Log() const
    {
        return lee_logs_diarios(home.Home());
    }

    std::string base_log;
};

TEST_F(Lineas, LineaLibrePorCuenta)
{
    const int D = TEL_DISPONIBLE, S = TEL_SELECCIONADA, E = TEL_ESTABLECIDA_SALIENTE, N = TEL_NO_REGISTRADO;
    const struct {
        int e1, e2, e3;
        int u1, u2, u3;
        int nuser, esperada;
    } casos[] = {
        {D, D, D, 1, 2, 3, 0, 1},
        {E, D, D, 1, 2, 3, 0, 2},
        {D, D, D, 1, 2, 3, 3, 3},
        {D, D, D, 1, 1, 1, 2, -1},  // no line of account 2
        {E, D, D, 1, 1, 2, 1, 2},
        {S, D, N, 1, 1, 1, 1, 2},   // a selected line is not free
        {E, E, E, 1, 2, 3, 0, -1},  // all in use: -1, never 0
        {N, N, N, 1, 2, 3, 0, -1},
        {E, S, TEL_LLAMANDO, 1, 2, 3, 2, -1},
    };
    for (const auto& c : casos) {
        Pon(c.e1, c.e2, c.e3, c.u1, c.u2, c.u3);
        EXPECT_EQ(EncontrarLineaLibre(c.nuser), c.esperada)
            << c.e1 << c.e2 << c.e3 << " users " << c.u1 << c.u2 << c.u3 << " nuser " << c.nuser;
    }
}

TEST_F(Lineas, LineaDeUnRio)
{
    Pon(TEL_DISPONIBLE, TEL_SELECCIONADA, TEL_LLAMADA_ENTRANTE);
    lineas[1].rio = 4; // a free line's stale slot does not count
    lineas[2].rio = 4;
    lineas[3].rio = 7;
    EXPECT_EQ(EncontrarLinea(4), 2);
    EXPECT_EQ(EncontrarLinea(7), 3);
    EXPECT_EQ(EncontrarLinea(5), 0);
    lineas[2].estado = TEL_DISPONIBLE;
    EXPECT_EQ(EncontrarLinea(4), 0);
    // With two lines on one slot, the first in order.
    Pon(TEL_NO_REGISTRADO, TEL_HOLD_ENTRANTE, TEL_ESTABLECIDA_SALIENTE);
    lineas[3].rio = 4;
    EXPECT_EQ(EncontrarLinea(4), 2);
}

TEST_F(Lineas, TextosDelLog)
{
    Pon(TEL_ESTABLECIDA_ENTRANTE, TEL_DISPONIBLE, TEL_DISPONIBLE);
    lineas[1].rio = 3;
    EncontrarLineaLibre(2);
    EncontrarLinea(3);
    EncontrarLinea(9);
    const std::string log = Log();
    for (const char* texto :
         {"-- EncontrarLineaLibre(nuser=2)\n", "-- EncontrarLineaLibre() = 2\n", "-- EncontrarLinea(Rio: 3)\n",
          "-- rio=3 <--> lineas[1].estado = 4 && lineas[1].rio = 3\n", "-- EncontrarLinea(Rio: 3) = 1\n",
          "-- rio=9 <--> lineas[3].estado = 1 && lineas[3].rio = 0\n",
          "-- EncontrarLinea(Rio: 9) = 0 (NO LA ENCONTRAMOS)\n"})
        EXPECT_NE(log.find(texto), std::string::npos) << texto << "\n" << log;
    // The search for slot 3 stops at its line.
    EXPECT_EQ(log.find("rio=3 <--> lineas[2]"), std::string::npos);
}

TEST_F(Lineas, LimpiarDejaLaLineaLibreYVacia)
{
    TLinea& l = lineas[2];
    l.estado = TEL_ESTABLECIDA_SALIENTE;
    l.audio = -3;
    l.rio = 5;
    CopiarCampo(l.numero, "600111222");
    CopiarCampo(l.quien, "Ana");
    l.inicio = 1800000000;
    l.mudo = 1;
    l.datos.rtp.codec = 9;
    CopiarCampo(l.datos.dnis, "912345678");
    linea_a_usuario[2] = 2;
    LimpiarLinea(2);
    TLinea vacia;
    memset(&vacia, 0, sizeof vacia);
    vacia.estado = TEL_DISPONIBLE;
    EXPECT_EQ(memcmp(&l, &vacia, sizeof l), 0);
    EXPECT_EQ(linea_a_usuario[2], 2); // the owner is not part of the line
    // Outside 1 to 3: nothing is written.
    LimpiarLinea(0);
    LimpiarLinea(4);
    LimpiarLinea(-1);
    EXPECT_EQ(lineas[0].estado, TEL_NO_REGISTRADO);
    EXPECT_NE(Log().find("LimpiarLinea(4): linea fuera de rango"), std::string::npos);
}

TEST_F(Lineas, CopiasAcotadas)
{
    // A 40-character number is kept as 31 and its terminator.
    const std::string cuarenta(40, '7');
    EXPECT_EQ(CopiarCampo(lineas[1].numero, cuarenta.c_str()), 31u);
    EXPECT_EQ(std::string(lineas[1].numero), cuarenta.substr(0, 31));

    char b[8];
    const struct {
        const char* origen;
        const char* esperado;
    } casos[] = {
        {"", ""},
        {"1234567", "1234567"},         // exactly fits
        {"12345678", "1234567"},        // one byte too many
        {"123456\xC3\xA9", "123456"},   // "é" would be split: left out whole
        {"12345\xC3\xA9x", "12345\xC3\xA9"}, // "é" fits whole
        {"1234\xE2\x82\xAC" "9", "1234\xE2\x82\xAC"}, // "€" fits whole
        {"12345\xE2\x82\xAC", "12345"}, // "€" would be split after two bytes
        {"1234567\xF0\x9F\x98\x80", "1234567"},
        {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"Jos\xE9 Garc\xEDz", "Jos\xE9 Ga"}, // Latin-1: cut where it falls
        {"\x80\x80\x80\x80\x80\x80\x80\x80\x80", "\x80\x80\x80\x80\x80\x80\x80"}, // no lead byte: plain cut
    };
    for (const auto& c : casos) {
        memset(b, 'Z', sizeof b);
        CopiarAcotado(b, sizeof b, c.origen);
        EXPECT_STREQ(b, c.esperado) << c.origen;
    }
    CopiarAcotado(b, sizeof b, nullptr);
    EXPECT_STREQ(b, "");
    EXPECT_EQ(CopiarAcotado(b, 0, "x"), 0u);

    // An unterminated source as long as the buffer is not read past it.
    char sin_fin[8];
    memset(sin_fin, 'a', sizeof sin_fin);
    EXPECT_EQ(CopiarAcotado(b, sizeof b, sin_fin), 7u);
}

TEST_F(Lineas, ReinicioDeLasTablas)
{
    lineas[3].estado = TEL_LLAMANDO;
    linea_activa = 3;
    linea_a_usuario[1] = 1;
    no_molestar = 1;
    CopiarCampo(usuario_voip[2], "600222222");
    CopiarCampo(password_voip[2], "clave");
    CopiarCampo(usuario_registrado[2], "600222222");
    registrado_ok[2] = 1;
    nombre_definido[2] = wxString::FromUTF8("Recepción");
    CopiarCampo(nombre_voip[2], "Oficina");
    dialogo_extensiones[2] = reinterpret_cast<TDialogExtensiones*>(&lineas[0]);
    ReiniciarTablasLineas();
    EXPECT_EQ(lineas[3].estado, TEL_NO_REGISTRADO);
    EXPECT_EQ(linea_activa, 0);
    EXPECT_EQ(linea_a_usuario[1], 0);
    EXPECT_EQ(no_molestar, 0);
    EXPECT_STREQ(usuario_voip[2], "");
    EXPECT_STREQ(password_voip[2], "");
    EXPECT_STREQ(usuario_registrado[2], "");
    EXPECT_EQ(registrado_ok[2], 0);
    EXPECT_TRUE(nombre_definido[2].empty());
    EXPECT_STREQ(nombre_voip[2], "");
    EXPECT_EQ(dialogo_extensiones[2], nullptr);
}

} // namespace
