// The status bar through a call as a user places it, against the local
// service's test numbers: "Llamando al ..." while the call is placed, then
// what is true once it is answered, fails or ends.
#include "tests/principal/telefono_ventana_prueba.h"

#include <string>

namespace {

class EstadoLlamada : public TTelefonoVentanaEco {
protected:
    // The phone dials numero from the keypad: the call's Call-ID.
    std::string MarcaYLlama(const std::string& numero)
    {
        Marca(numero);
        EXPECT_EQ(Numero(), numero);
        Click(principal->imagenLlamar);
        EXPECT_EQ(lineas[1].estado, TEL_LLAMANDO) << Estado();
        EXPECT_EQ(Estado(), "Llamando al " + numero);
        const std::string callid = lineas[1].callid;
        EXPECT_FALSE(callid.empty());
        DelTelefono("^INVITE sips:" + numero + "@", callid);
        return callid;
    }
    // The bar says texto within a bound, and no longer the call being placed.
    void EsperaTexto(const std::string& texto)
    {
        ASSERT_TRUE(Hasta([&] { return Estado() == texto; }, 10000)) << Estado();
        EXPECT_EQ(Estado().rfind("Llamando al", 0), std::string::npos) << Estado();
    }
};

} // namespace

TEST_F(EstadoLlamada, LaBarraSigueALaLlamada)
{
    EntraCon();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(EsperaEstado("Registrado con éxito")) << Estado();
    {
        SCOPED_TRACE("answered, then hung up by the user");
        const std::string callid = MarcaYLlama("900900900");
        ASSERT_TRUE(EsperaLinea(1, TEL_ESTABLECIDA_SALIENTE)) << Estado();
        EsperaTexto("Registrado con éxito");
        ASSERT_TRUE(Hasta([&] { return InfoLlamada().find("Conectada") != std::string::npos; })) << InfoLlamada();
        PulsaColgar();
        DelTelefono("^BYE ", callid);
        ASSERT_TRUE(EsperaLinea(1, TEL_DISPONIBLE));
        EsperaTexto("Registrado con éxito");
    }
    {
        SCOPED_TRACE("hung up by the user before the answer");
        MarcaYLlama("900900900");
        PulsaColgar();
        ASSERT_TRUE(EsperaLinea(1, TEL_DISPONIBLE));
        EsperaTexto("Registrado con éxito");
    }
    {
        SCOPED_TRACE("answered, then ended by the far end");
        const std::string callid = MarcaYLlama("900900900");
        ASSERT_TRUE(EsperaLinea(1, TEL_ESTABLECIDA_SALIENTE)) << Estado();
        EsperaTexto("Registrado con éxito");
        Manda(callid, "bye");
        ASSERT_TRUE(EsperaLinea(1, TEL_DISPONIBLE));
        EsperaTexto("900900900 cuelga");
    }
    {
        SCOPED_TRACE("busy");
        MarcaYLlama("900900901");
        ASSERT_TRUE(EsperaLinea(1, TEL_DISPONIBLE));
        EsperaTexto("900900901 Ocupado");
    }
    {
        // Last: the service calls back a little later.
        SCOPED_TRACE("unanswered");
        MarcaYLlama("900900902");
        // The call back may ring on the line before this looks: its own
        // text then stands in the bar.
        ASSERT_TRUE(Hasta([] { return lineas[1].estado != TEL_LLAMANDO; }, 20000)) << Estado();
        EXPECT_TRUE(Estado() == "900900902 no contesta" || Estado().rfind("Llamada entrante de ", 0) == 0)
            << Estado();
    }
}
