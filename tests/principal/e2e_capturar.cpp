// Pick-up over the real stack against the local service: an extension's
// account (its name holds ".") signed in beside a plain one takes a call
// ringing at extension 101 by dialling "**101" from its own line.
#include "tests/principal/e2e_control_prueba.h"

#include <string>
#include <vector>

namespace {

using json = nlohmann::json;

constexpr char kExtension[] = "1001.pralix";

class CapturarE2E : public TControlE2E {
protected:
    // Both accounts signed in and registered: line 1 the plain account's,
    // lines 2 and 3 the extension's.
    void EntranLasDos()
    {
        snprintf(usuario_voip[1], sizeof usuario_voip[1], "%s", kUsuarioE2E);
        snprintf(usuario_voip[2], sizeof usuario_voip[2], "%s", kExtension);
        linea_a_usuario[1] = 1;
        linea_a_usuario[2] = linea_a_usuario[3] = 2;
        vista.al_registrar = [this] { EXPECT_EQ(Entra({kUsuarioE2E, kExtension}), 1); };
        ASSERT_EQ(Entra({kUsuarioE2E, kExtension}), 1);
        ASSERT_TRUE(Hasta([] { return registrado_ok[1] == 1 && registrado_ok[2] == 1; })) << servicio.Salida();
    }
};

TEST_F(CapturarE2E, LaCuentaDeExtensionMarcaAsteriscosYLaExtension)
{
    ASSERT_GE(strlen(kExtension), 9u);
    ASSERT_LE(strlen(kExtension), 14u) << "the stack's limit for an account name";
    EntranLasDos();

    vista.extension = 101;
    control->OnCapturarClick();
    EXPECT_TRUE(vista.listas.empty()) << "one account offers pick-up: no choice";
    EXPECT_EQ(vista.extensiones_pedidas, std::vector<int>{2});
    ASSERT_EQ(linea_activa, 2);
    ASSERT_EQ(lineas[2].estado, TEL_LLAMANDO) << vista.estado;
    EXPECT_EQ(lineas[1].estado, TEL_DISPONIBLE);
    const std::string callid = lineas[2].callid;

    const json invite = DelTelefono("^INVITE sips:\\*\\*101@", callid);
    ASSERT_FALSE(invite.is_null());
    EXPECT_NE(Cabecera(invite, "From").find(std::string("<sips:") + kExtension + "@"), std::string::npos)
        << Cabecera(invite, "From");

    // Given up before anyone answers: the phone cancels, the line is free.
    control->OnColgarClick();
    ASSERT_FALSE(DelTelefono("^CANCEL ", callid).is_null());
    ASSERT_TRUE(Hasta([] { return lineas[2].estado == TEL_DISPONIBLE; })) << servicio.Salida();
}

} // namespace
