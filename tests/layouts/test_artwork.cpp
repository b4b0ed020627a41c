// The installed pictures, and loading pictures that may be missing or broken.
#include "layouts/recursos.h"
#include "base/log.h"
#include "base/rutas.h"
#include "tests/support/home_temporal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/iconbndl.h>
#include <wx/image.h>

#include <filesystem>
#include <string>

namespace {

// Names are joined on with no separator, so this path has to end in a slash.
const wxString recursos = PRALIX_RECURSOS;

TEST(Artwork, CadaFicheroCargaConTamano)
{
    // Kept by hand: a picture added to the folder is not checked here until it is named in this
    // list.
    const char* ficheros[] = {
        "icons/voip.png",          "icons/teclado.png",        "imagenes/l1on.png",     "imagenes/l2on.png",
        "imagenes/l3on.png",       "imagenes/l1off.png",       "imagenes/l2off.png",    "imagenes/l3off.png",
        "imagenes/l1call.png",     "imagenes/l2call.png",      "imagenes/l3call.png",   "imagenes/hdcall.png",
        "imagenes/hdon.png",       "imagenes/hdoff.png",       "imagenes/l_ringing.png", "imagenes/l_entrante.png",
        "imagenes/l_saliente.png", "imagenes/nofoto.png",      "imagenes/conferencia.png", "imagenes/llamar.png",
        "imagenes/colgar.png",     "imagenes/borrar.png",      "imagenes/dial_1.png",   "imagenes/dial_2.png",
        "imagenes/dial_3.png",     "imagenes/dial_4.png",      "imagenes/dial_5.png",   "imagenes/dial_6.png",
        "imagenes/dial_7.png",     "imagenes/dial_8.png",      "imagenes/dial_9.png",   "imagenes/dial_0.png",
        "imagenes/dial_est.png",   "imagenes/dial_alm.png",
    };
    for (const char* f : ficheros) {
        wxBitmap b = lay_carga_imagen(recursos + f);
        // ASSERT rather than EXPECT, because an invalid bitmap has no size to ask for; the test
        // ends at the first bad file and f names it.
        ASSERT_TRUE(b.IsOk()) << f;
        EXPECT_GT(b.GetWidth(), 0) << f;
        EXPECT_GT(b.GetHeight(), 0) << f;
    }

    wxBitmap borrar = lay_carga_imagen(recursos + "imagenes/borrar.png");
    EXPECT_EQ(borrar.GetSize(), wxSize(20, 10));

    // Every line-button state has the one size, so the rows never jump.
    const wxSize tam = lay_carga_imagen(recursos + "imagenes/l1on.png").GetSize();
    // l1on gives the reference size, so it is left out of this list.
    for (const char* f : {"l2on", "l3on", "l1off", "l2off", "l3off", "l1call", "l2call", "l3call", "hdcall", "hdon",
                          "hdoff"})
        EXPECT_EQ(lay_carga_imagen(recursos + "imagenes/" + f + ".png").GetSize(), tam) << f;
}

TEST(Artwork, ElIconoTieneSusDosTamanos)
{
    const wxString ico = recursos + "icons/voip.ico";
    EXPECT_EQ(wxImage::GetImageCount(ico, wxBITMAP_TYPE_ICO), 2);
    wxBitmap b = lay_carga_imagen(ico, wxBITMAP_TYPE_ICO);
    ASSERT_TRUE(b.IsOk());

    // Index 0 is the first picture stored in the file, so this also fixes their order: the 16 by
    // 16 one has to come first.
    wxImage pequena(ico, wxBITMAP_TYPE_ICO, 0);
    ASSERT_TRUE(pequena.IsOk());
    EXPECT_EQ(pequena.GetSize(), wxSize(16, 16));
    // Transparent corners (the AND mask and the alpha agree), an opaque middle.
    ASSERT_TRUE(pequena.HasAlpha());
    // Alpha runs from 0, clear, to 255, opaque; pixel (8, 8) lies at the middle of a 16 by 16
    // picture.
    EXPECT_EQ(pequena.GetAlpha(0, 0), 0);
    EXPECT_EQ(pequena.GetAlpha(8, 8), 255);

    wxIconBundle iconos(ico, wxBITMAP_TYPE_ICO);
    EXPECT_EQ(iconos.GetIconCount(), 2u);
    // FALLBACK_NONE gives an icon only on an exact size match, so one size cannot stand in for the
    // other.
    EXPECT_EQ(iconos.GetIcon(wxSize(16, 16), wxIconBundle::FALLBACK_NONE).GetWidth(), 16);
    EXPECT_EQ(iconos.GetIcon(wxSize(32, 32), wxIconBundle::FALLBACK_NONE).GetWidth(), 32);
}

// The log goes to the day's file beside "DEBUG" in the temporary HOME.
class CargaImagen : public TPruebaConHome {
protected:
    void SetUp() override { pon_nombre_base_log((home.Home() + "/DEBUG").c_str()); }
    // Sets the name again so that the path of this test's home does not stay in place for later
    // tests.
    void TearDown() override { pon_nombre_base_log(""); }
    std::string Log() const
    {
        return lee_logs_diarios(home.Home());
    }
};

TEST_F(CargaImagen, UnFicheroQueFaltaOEstaRotoSeAnotaSinCaja)
{
    // Begins with the eight-byte PNG signature and goes on as plain text, so it looks like a PNG
    // at first and cannot be decoded as one.
    const std::string roto = home.Escribe(home.Home() + "/imagenes/roto.png", "\x89PNG\r\n\x1a\nesto no es una imagen");
    // A FIFO with no writer and a link to an endless device answer at once;
    // a file past the bound is not read into memory.
    const std::string fifo = home.Home() + "/imagenes/fifo.png", cero = home.Home() + "/imagenes/cero.png",
                      grande = home.Escribe(home.Home() + "/imagenes/grande.png", "\x89PNG\r\n\x1a\n");
    // These calls create no folders: imagenes has to exist by now, and the Escribe calls above
    // have already put files in it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", cero.c_str()), 0);
    // Stretches the file to one byte past the limit, the smallest size over it. The cast comes
    // before the + 1, so the sum is done in off_t.
    ASSERT_EQ(truncate(grande.c_str(), static_cast<off_t>(kImagenMaxima) + 1), 0);
    struct {
        std::string fichero;
        // A % marks where the path goes; with none, the path is appended at the end.
        std::string anotado;
    } casos[] = {
        {home.Home() + "/no_existe.png", "[IMAGEN] no existe "},
        {roto, "[IMAGEN] no se puede leer "},
        {fifo, "[IMAGEN] no se puede leer %: no es un fichero normal"},
        {cero, "[IMAGEN] no se puede leer %: no es un fichero normal"},
        {home.Home() + "/imagenes", "[IMAGEN] no se puede leer %: no es un fichero normal"},
        {grande, "[IMAGEN] no se puede leer %: mas de "},
    };
    // Not const, because replace() below rewrites the case's own text.
    for (auto& c : casos) {
        wxBitmap b = lay_carga_imagen(wxString::FromUTF8(c.fichero));
        EXPECT_FALSE(b.IsOk()) << c.fichero;
        const size_t marca = c.anotado.find('%');
        const std::string linea = marca == std::string::npos ? c.anotado + c.fichero
                                                             : c.anotado.replace(marca, 1, c.fichero);
        // The log may still hold lines from earlier cases, but each line searched for contains its
        // own path, so an older one cannot satisfy it. Only this piece has to appear: whatever
        // follows "mas de " is not compared.
        EXPECT_NE(Log().find(linea), std::string::npos) << linea << "\n" << Log();
    }
}

TEST(Recursos, LaRutaEstaBajoLaCarpetaDeRecursos)
{
    EXPECT_EQ(lay_recurso("imagenes/llamar.png"), GetResourcesPath() + "imagenes/llamar.png");
    // The leading "./" is dropped and "icons/.." cancels out, which leaves "icons/voip.ico".
    EXPECT_EQ(lay_recurso("./icons/../icons/voip.ico"), GetResourcesPath() + "icons/voip.ico");
}

} // namespace
