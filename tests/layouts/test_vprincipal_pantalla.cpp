// The main window on the screen: real key input, resizing, and screenshots of
// its pages with our artwork (saved beside the test results, not compared).
#include "layouts/recursos.h"
#include "tests/support/pantalla_prueba.h"
#include "tests/layouts/principal_prueba.h"

namespace {

const wxString recursos = PRALIX_RECURSOS;

class PantallaPrincipal : public TPruebaConVentana<TPrincipalPrueba> {
protected:
    void SetUp() override
    {
        TPruebaConVentana::SetUp();
        muestra(v);
    }
};

TEST_F(PantallaPrincipal, CamposDeRegistroConTecladoReal)
{
    v->notebookPrincipal->SetSelection(7);
    Pump(100);

    const char* cuarenta = "0123456789abcdefghij0123456789abcdefghij";
    teclea(v->usuario1, cuarenta);
    ASSERT_TRUE(espera_hasta([this] { return v->usuario1->GetValue().length() == 40; }, 5000))
        << v->usuario1->GetValue();
    EXPECT_EQ(v->usuario1->GetValue(), cuarenta);

    teclea(v->password1, "abcdefghijklmn");
    espera_hasta([this] { return v->password1->GetValue().length() >= 12; }, 5000);
    Pump(200);
    EXPECT_EQ(v->password1->GetValue(), "abcdefghijkl");

    // Enter in an account field activates "Registrar".
    v->llegadas.clear();
    teclea(v->usuario1, "x");
    wxUIActionSimulator().Char(WXK_RETURN);
    auto registrado = [this] {
        for (const TLlegada& l : v->llegadas)
            if (l.slot == 26)
                return true;
        return false;
    };
    ASSERT_TRUE(espera_hasta(registrado, 5000));
}

// The accelerators written after the tab of each menu label work as keys.
TEST_F(PantallaPrincipal, AceleradoresDelMenu)
{
    // From a field that no key handler takes: a handler that keeps a key
    // (as these overrides do) comes before the menu's accelerators.
    v->notebookPrincipal->SetSelection(7);
    teclea(v->usuario1, "");
    Pump(100);
    struct {
        int tecla;
        int modificadores;
        int slot; // -1: no handler
    } casos[] = {
        {WXK_F5, wxMOD_NONE, 30},
        {'O', wxMOD_CONTROL, 34},
        {WXK_F1, wxMOD_NONE, 35},
        {'A', wxMOD_CONTROL | wxMOD_ALT, 33},
        {'P', wxMOD_ALT, -1},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.tecla);
        v->llegadas.clear();
        wxUIActionSimulator().Char(c.tecla, c.modificadores);
        auto llego = [&] {
            for (const TLlegada& l : v->llegadas)
                if (l.slot == c.slot)
                    return true;
            return false;
        };
        if (c.slot >= 0) {
            ASSERT_TRUE(espera_hasta(llego, 3000));
        } else {
            // "Llamar como privado" has no handler: the key only ticks it.
            ASSERT_TRUE(espera_hasta([this] { return v->llamarComoPrivado->IsChecked(); }, 3000));
            Pump(100);
            for (const TLlegada& l : v->llegadas)
                EXPECT_EQ(l.tipo, wxEVT_KEY_DOWN);
        }
    }
    EXPECT_TRUE(v->modoAccesibilidad->IsChecked());
}

// The fonts of their own have taken effect on screen: no label is narrower than its text.
TEST_F(PantallaPrincipal, LasEtiquetasConFuentePropiaCabenEnPantalla)
{
    v->notebookPrincipal->SetSelection(5);
    Pump(200);
    for (wxWindow* w : std::initializer_list<wxWindow*>{v->totalMensajes, v->textoLinea1, v->textoPagina,
                                                        v->textoMensajesPorPagina})
        EXPECT_GE(w->GetSize().GetWidth(), w->GetTextExtent(w->GetLabel()).GetWidth()) << w->GetLabel();
}

TEST_F(PantallaPrincipal, FilasDeLineaYTeclasSuaveIgualesAlRedimensionar)
{
    for (wxSize tam : {wxSize(515, 715), wxSize(760, 900)}) {
        SCOPED_TRACE(tam.GetWidth());
        v->SetSize(tam);
        v->Layout();
        Pump(100);
        int alto = v->imagenLinea1->GetContainingSizer()->GetSize().GetHeight();
        EXPECT_GT(alto, 0);
        for (wxWindow* b : {v->imagenLinea2, v->imagenLinea3})
            EXPECT_NEAR(b->GetContainingSizer()->GetSize().GetHeight(), alto, 1);
        int ancho = v->botonSK1->GetSize().GetWidth();
        EXPECT_GT(ancho * 5, tam.GetWidth() / 2);
        for (wxWindow* b : {v->botonSK2, v->botonSK3, v->botonSK4, v->botonSK5})
            EXPECT_NEAR(b->GetSize().GetWidth(), ancho, 1);
    }
}

void pon_imagen(wxBitmapButton* b, const char* fichero)
{
    b->SetBitmapLabel(lay_carga_imagen(recursos + "imagenes/" + fichero));
}

TEST_F(PantallaPrincipal, CapturasDeLasPaginas)
{
    pon_imagen(v->imagenLinea1, "l1on.png");
    pon_imagen(v->imagenLinea2, "l2call.png");
    pon_imagen(v->imagenLinea3, "l3off.png");
    pon_imagen(v->imagenLlamar, "llamar.png");
    pon_imagen(v->imagenColgar, "colgar.png");
    const char* teclas[] = {"dial_1.png", "dial_2.png", "dial_3.png", "dial_4.png",   "dial_5.png", "dial_6.png",
                            "dial_7.png", "dial_8.png", "dial_9.png", "dial_est.png", "dial_0.png", "dial_alm.png"};
    for (int i = 0; i < 12; i++)
        pon_imagen(static_cast<wxBitmapButton*>(v->FindWindow(1003 + i)), teclas[i]);
    v->info_llamada->SetPage("<html><body><table><tr><td><img src=\"" + recursos +
                             "imagenes/l_saliente.png\"></td><td><img src=\"" + recursos +
                             "imagenes/nofoto.png\"></td><td><b>600 123 456</b><br>Llamando...</td></tr></table>"
                             "</body></html>");
    v->botonSK1->SetLabel(U8("Buzón"));
    v->botonSK2->SetLabel("Desviar");
    v->barraEstado->SetStatusText("Registrado");
    v->SetSize(515, 715);
    v->Layout();
    v->paginaTeclado->Layout();

    // The pointer on the status bar: inside the window (which keeps it active
    // on a bare X server) and away from every tool tip.
    wxUIActionSimulator().MouseMove(v->barraEstado->GetScreenRect().GetPosition() + wxPoint(200, 5));
    wxFileName::Mkdir(PRALIX_ARTEFACTOS, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    struct {
        int pagina;
        const char* nombre;
    } capturas[] = {{0, "principal_teclado.png"}, {1, "principal_teclado_acc.png"}, {5, "principal_buzon.png"}, {7, "principal_registro.png"}};
    for (const auto& c : capturas) {
        SCOPED_TRACE(c.nombre);
        v->notebookPrincipal->SetSelection(c.pagina);
        v->Refresh();
        Pump(1000);
        wxImage imagen = captura(v);
        ASSERT_TRUE(imagen.IsOk());
        const wxString fichero = wxString(PRALIX_ARTEFACTOS) + c.nombre;
        ASSERT_TRUE(imagen.SaveFile(fichero, wxBITMAP_TYPE_PNG));
        EXPECT_TRUE(wxFileName::FileExists(fichero));
        EXPECT_GT(colores(imagen), 20u);
    }
}

} // namespace
