// The soft keys of the real window: every label the keys can show, in every
// state of the active line, reads whole on its key, and the five keys share
// one font.
#include "principal/lineas.h"
#include "tests/principal/ventana_prueba.h"
#include "tests/support/pantalla_prueba.h"

#include <wx/tokenzr.h>

#include <set>
#include <string>

namespace {

// GTK's padding and border around a button's label, each side (the theme's
// 8 and 1 px across, 4 and 1 px down).
constexpr int kRellenoAncho = 9;
constexpr int kRellenoAlto = 5;

class TeclasSK : public TPruebaVentanaLimpia {
protected:
    void SetUp() override
    {
        TPruebaVentanaLimpia::SetUp();
        Construye();
        muestra(principal);
    }

    // Where key k's label does not fit it: "" when every line of it does.
    static std::string NoCabe(wxButton* b)
    {
        const wxFont fuente = b->GetFont();
        const wxSize cliente = b->GetClientSize();
        int alto = 0;
        std::string r;
        wxStringTokenizer lineas(b->GetLabel(), "\n", wxTOKEN_RET_EMPTY_ALL);
        while (lineas.HasMoreTokens()) {
            const wxString linea = lineas.GetNextToken();
            int w = 0, h = 0;
            b->GetTextExtent(linea, &w, &h, nullptr, nullptr, &fuente);
            alto += h;
            if (w + 2 * kRellenoAncho > cliente.x)
                r += "\"" + linea.utf8_string() + "\" " + std::to_string(w) + " px wide on a key of " +
                     std::to_string(cliente.x) + "\n";
        }
        if (alto + 2 * kRellenoAlto > cliente.y)
            r += std::to_string(alto) + " px of lines on a key " + std::to_string(cliente.y) + " high\n";
        return r;
    }
};

TEST_F(TeclasSK, CadaEtiquetaSeLeeEnteraEnLaFuenteDeTodas)
{
    const wxSize tamano = principal->GetSize();
    std::set<std::string> vistas;
    for (int estado = TEL_NO_REGISTRADO; estado <= TEL_HOLD_SALIENTE; estado++)
        for (uint8_t mudo : {0, 1}) {
            lineas[1].estado = estado;
            lineas[1].mudo = mudo;
            linea_activa = 1;
            principal->RefrescarInterfaz();
            Pump(50);
            wxButton* const teclas[] = {principal->botonSK1, principal->botonSK2, principal->botonSK3,
                                        principal->botonSK4, principal->botonSK5};
            const wxFont comun = teclas[0]->GetFont();
            for (int k = 1; k <= 5; k++) {
                wxButton* b = teclas[k - 1];
                SCOPED_TRACE("state " + std::to_string(estado) + ", mute " + std::to_string(mudo) + ", key " +
                             std::to_string(k) + " \"" + b->GetLabel().utf8_string() + "\"");
                vistas.insert(b->GetLabel().utf8_string());
                EXPECT_EQ(NoCabe(b), "");
                EXPECT_EQ(b->GetFont(), comun) << b->GetFont().GetNativeFontInfoUserDesc() << " against "
                                               << comun.GetNativeFontInfoUserDesc();
                // Inside the window, beside the next key, never over it.
                EXPECT_TRUE(principal->GetClientRect().Contains(principal->ScreenToClient(b->GetScreenPosition())) &&
                            principal->GetClientRect().Contains(
                                principal->ScreenToClient(b->GetScreenRect().GetBottomRight())));
                if (k < 5) {
                    EXPECT_LT(b->GetRect().GetRight(), teclas[k]->GetRect().GetLeft());
                }
            }
        }
    // The table's long labels were among them; the window kept its size.
    for (const char* larga : {"Dar comunicando", "Dejar sonando", "Conferencia"}) {
        bool vista = false;
        for (const std::string& v : vistas) {
            wxString s = wxString::FromUTF8(v);
            s.Replace("\n", " ");
            vista = vista || s == wxString::FromUTF8(larga);
        }
        EXPECT_TRUE(vista) << larga;
    }
    EXPECT_EQ(principal->GetSize(), tamano);
}

} // namespace
