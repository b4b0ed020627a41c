#include "sip/transporte_tls.h"

#include "sip/funciones_sip.h"
#include "tests/support/reloj_prueba.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

int avisos = 0;
void cuenta_aviso()
{
    avisos++;
}

class Transporte : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs_reinicia_estado();
        avisos = 0;
    }
    void TearDown() override { fs_reinicia_estado(); }
};

TEST_F(Transporte, ElSumideroRecibeCadaEnvioYDaSuResultado)
{
    TRelojPrueba reloj(1700000000000);
    std::vector<std::string> enviados;
    int resultado = 0;
    zPonerSumideroEnvio([&](const char* texto) {
        enviados.push_back(texto);
        return resultado;
    });
    zPonerAvisoDesconexion(cuenta_aviso);

    EXPECT_EQ(zEnviar("REGISTER sip:x SIP/2.0\r\n\r\n"), 0);
    EXPECT_EQ(ultimo_envio, 1700000000);
    EXPECT_EQ(zEnviar(""), 0); // nothing written for an empty text
    EXPECT_EQ(zEnviar(nullptr), 0);
    reloj.Avanza(40000);
    EXPECT_EQ(zSigoVivo(), 0);
    EXPECT_EQ(ultimo_envio, 1700000040);
    EXPECT_EQ(enviados, (std::vector<std::string>{"REGISTER sip:x SIP/2.0\r\n\r\n", "SIGOVIVO"}));
    EXPECT_EQ(avisos, 0);

    // A failed send keeps the time of the last good one and runs the lost-connection path.
    resultado = ERROR_Z_DESCONEXION;
    reloj.Avanza(5000);
    EXPECT_EQ(zEnviar("BYE"), ERROR_Z_DESCONEXION);
    EXPECT_EQ(ultimo_envio, 1700000040);
    EXPECT_EQ(avisos, 1);
}

TEST_F(Transporte, SinConexionUnEnvioEsUnaDesconexion)
{
    zPonerAvisoDesconexion(cuenta_aviso);
    EXPECT_EQ(zSigoVivo(), ERROR_Z_DESCONEXION);
    EXPECT_EQ(avisos, 1);
    EXPECT_EQ(zEnviar(""), 0);
    EXPECT_EQ(avisos, 1);
}

} // namespace
