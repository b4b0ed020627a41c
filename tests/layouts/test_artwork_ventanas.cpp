// The pictures of the dialogs, the settings, the contacts windows and the
// history and voicemail lists: each loads in the format it is loaded in.
#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/log.h>

namespace {

const wxString recursos = PRALIX_RECURSOS;

wxImage carga(const char* fichero, wxBitmapType tipo)
{
    // A broken file must fail the test, not open the toolkit's error box.
    wxLogNull sin_cajas;
    return wxImage(recursos + fichero, tipo);
}

TEST(ArtworkVentanas, CadaFicheroCargaEnSuFormato)
{
    const struct {
        const char* fichero;
        wxBitmapType tipo;
    } ficheros[] = {
        {"icons/ajustes_microfono.png", wxBITMAP_TYPE_PNG}, {"icons/ajustes_altavoz.png", wxBITMAP_TYPE_PNG},
        {"imagenes/auriculares.jpg", wxBITMAP_TYPE_JPEG},   {"icons/nuevo_contacto.png", wxBITMAP_TYPE_PNG},
        {"icons/opciones.png", wxBITMAP_TYPE_PNG},          {"icons/default.png", wxBITMAP_TYPE_PNG},
        {"icons/lapiz.png", wxBITMAP_TYPE_PNG},             {"icons/grupos.png", wxBITMAP_TYPE_PNG},
        {"icons/basura.png", wxBITMAP_TYPE_PNG},            {"icons/telefono.png", wxBITMAP_TYPE_PNG},
        {"icons/sobre.png", wxBITMAP_TYPE_PNG},             {"icons/localizacion.png", wxBITMAP_TYPE_PNG},
        {"icons/empresa.png", wxBITMAP_TYPE_PNG},           {"icons/rectangulo.png", wxBITMAP_TYPE_PNG},
        {"icons/nota.png", wxBITMAP_TYPE_PNG},              {"icons/mas.png", wxBITMAP_TYPE_PNG},
        {"icons/cruz.png", wxBITMAP_TYPE_PNG},              {"imagenes/nofoto.jpg", wxBITMAP_TYPE_JPEG},
        {"icons/h_entrante.png", wxBITMAP_TYPE_PNG},        {"icons/h_saliente.png", wxBITMAP_TYPE_PNG},
        {"icons/h_perdida.png", wxBITMAP_TYPE_PNG},         {"icons/reloj.png", wxBITMAP_TYPE_PNG},
        {"icons/btn_escuchar.png", wxBITMAP_TYPE_PNG},      {"icons/btn_eliminar.png", wxBITMAP_TYPE_PNG},
    };
    for (const auto& f : ficheros) {
        SCOPED_TRACE(f.fichero);
        wxImage im = carga(f.fichero, f.tipo);
        ASSERT_TRUE(im.IsOk());
        EXPECT_GT(im.GetWidth(), 0);
        EXPECT_GT(im.GetHeight(), 0);
    }
}

TEST(ArtworkVentanas, TamanosQueLasVentanasEsperan)
{
    // The photo placeholder is shown at 120 x 120 at most: it is never enlarged.
    wxImage defecto = carga("icons/default.png", wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(defecto.IsOk());
    EXPECT_GE(defecto.GetWidth(), 120);
    EXPECT_EQ(defecto.GetWidth(), defecto.GetHeight());

    // The six section icons line up in one column on both pages.
    const wxSize seccion = carga("icons/telefono.png", wxBITMAP_TYPE_PNG).GetSize();
    for (const char* f : {"icons/sobre.png", "icons/localizacion.png", "icons/empresa.png", "icons/rectangulo.png",
                          "icons/nota.png"})
        EXPECT_EQ(carga(f, wxBITMAP_TYPE_PNG).GetSize(), seccion) << f;
    EXPECT_EQ(carga("icons/mas.png", wxBITMAP_TYPE_PNG).GetSize(), carga("icons/cruz.png", wxBITMAP_TYPE_PNG).GetSize());

    // The headset picture sits on the advice's white background.
    wxImage auriculares = carga("imagenes/auriculares.jpg", wxBITMAP_TYPE_JPEG);
    ASSERT_TRUE(auriculares.IsOk());
    EXPECT_LE(auriculares.GetWidth(), 480);
    EXPECT_GT(auriculares.GetRed(2, 2), 245);
    EXPECT_GT(auriculares.GetGreen(2, 2), 245);
    EXPECT_GT(auriculares.GetBlue(2, 2), 245);
}

} // namespace
