// A number picked from the history shows with its name; once the user edits
// it, the name (and the picture, DNIS and extension of that call) no longer
// belongs to the number shown, and goes.
#include "layouts/listas_web.h"
#include "principal/lineas.h"
#include "tests/principal/ventana_prueba.h"

#include <wx/html/htmlwin.h>

#include <functional>
#include <string>

namespace {

class NombreDelNumero : public TPruebaVentanaLimpia {
protected:
    // The panel's text without its markup, as UTF-8, so that the tests can search it with
    // std::string.
    std::string Info() const { return std::string(principal->info_llamada->ToText().utf8_str()); }
};

} // namespace

TEST_F(NombreDelNumero, UnNumeroEditadoPierdeElNombreDeLaFila)
{
    Construye();
    CopiarCampo(usuario_voip[1], "600111111");
    registrado_ok[1] = 1;
    for (int n = 1; n <= NUM_LINEAS; n++)
        linea_a_usuario[n] = 1;
    // The history list is used on page 2 and the keypad on page 0; both must be enabled to take
    // real input.
    wxNotebook* nb = principal->notebookPrincipal;
    for (int i = 0; i < 4; i++)
        nb->GetPage(i)->Enable(true);
    TLlamadaHistorial llamada;
    llamada.inicio = 1717400000;
    llamada.nuser = 1;
    CopiarCampo(llamada.numero, "934001122");
    CopiarCampo(llamada.quien, "Proveedor");
    CopiarCampo(llamada.dnis, "910000111");
    principal->libroHistorial->AddPage(principal->paginas_historial[1], "600111111", true);
    principal->lista_historial[1]->RegistrarLlamada(llamada);
    principal->lista_historial[1]->Refresca();
    muestra(principal);

    wxUIActionSimulator simulador;
    const struct {
        const char* nombre;
        std::function<void()> edita;
        const char* numero;
    } casos[] = {
        {"a digit typed", [&] { simulador.Char('7'); }, "9340011227"},
        {"Backspace", [&] { simulador.Char(WXK_BACK); }, "93400112"},
        {"Backspace, then a digit", [&] {
             // 934001122 loses its last digit and becomes 93400112, then the 7 makes it 934001127:
             // as long as the picked number, so comparing lengths would not notice the edit.
             simulador.Char(WXK_BACK);
             simulador.Char('7');
         }, "934001127"},
        {"the keypad's 7", [&] { ClicDeRaton(principal->imagenTecla7); }, "9340011227"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Each case starts with an empty number, a plain panel and no row selected, so a name
        // found later comes from this case's own click and not from the case before.
        principal->PonerNumero("");
        principal->PonerInfoLlamada("Disponible", "");
        principal->PonerInfoAdicionalLlamada("", "");
        principal->lista_historial[1]->SetSelection(wxNOT_FOUND);
        nb->SetSelection(2);
        Pump(100);
        // A point just inside the list's top left corner, which falls on its only row.
        ClicEn(principal->lista_historial[1]->GetScreenPosition() + wxPoint(30, 8));
        ASSERT_TRUE(espera_hasta([&] { return principal->DameNumero() == "934001122"; }, 3000))
            << principal->DameNumero();
        // The name has to be on the panel before the edit, or its absence afterwards would prove
        // nothing.
        ASSERT_NE(Info().find("Proveedor"), std::string::npos) << Info();
        // The keypad's key is clicked with the mouse, so its page has to be showing; the typed
        // cases stay on the history page.
        if (std::string(c.nombre) == "the keypad's 7") {
            nb->SetSelection(0);
            Pump(100);
        }
        c.edita();
        ASSERT_TRUE(espera_hasta([&] { return principal->DameNumero() == c.numero; }, 3000))
            << principal->DameNumero();
        // Lets pending events run after the number has changed, so that the panel is read once it
        // has caught up.
        Pump(50);
        EXPECT_EQ(Info().find("Proveedor"), std::string::npos) << Info();
        EXPECT_EQ(Info().find("910000111"), std::string::npos) << Info();
        // The edited number must still be shown: a panel that had merely been emptied would pass
        // the two checks above.
        EXPECT_NE(Info().find(c.numero), std::string::npos) << Info();
    }
}
