// The call panel's state line changed in place on a real HTML window: where
// the new words measure as the old ones the panel draws exactly the page a
// fresh parse of the new text draws, and wherever they may not it refuses
// and leaves the page as it was, for the page to be set again.
#include "principal/info_llamada.h"
#include "principal/lineas.h"
#include "tests/support/home_temporal.h"
#include "tests/support/wx_prueba.h"

#include <gtest/gtest.h>

#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/html/htmlcell.h>
#include <wx/html/htmlwin.h>
#include <wx/image.h>

#include <string>

namespace {

constexpr int kAncho = 400, kAlto = 100;

class InfoLlamadaEstado : public ::testing::Test {
protected:
    void SetUp() override
    {
        wxImage roja(56, 47);
        roja.SetRGB(wxRect(0, 0, 56, 47), 255, 0, 0);
        foto = home.Home() + "/foto.png";
        ASSERT_TRUE(roja.SaveFile(wxString::FromUTF8(foto), wxBITMAP_TYPE_PNG));
        rutas.saliente = foto;
        marco = new wxFrame(nullptr, wxID_ANY, "Info");
    }
    void TearDown() override
    {
        marco->Destroy();
        Pump(20);
    }

    // A panel as the main window's: its pictures and its state line handled.
    wxHtmlWindow* Panel()
    {
        auto* v = new wxHtmlWindow(marco, wxID_ANY, wxDefaultPosition, wxSize(kAncho, kAlto),
                                   wxHW_SCROLLBAR_NEVER | wxBORDER_NONE);
        v->SetBorders(5);
        TImagenesInfoLlamada::Instala(v);
        TLineaEstadoInfoLlamada::Instala(v);
        return v;
    }
    std::string Html(const TCamposInfoLlamada& c) const
    {
        return ConstruirInfoLlamada(c, TEL_ESTABLECIDA_SALIENTE, rutas).html;
    }

    THomeTemporal home;
    std::string foto;
    TRutasInfoLlamada rutas;
    wxFrame* marco = nullptr;
};

// What the panel draws, to the pixel.
wxImage pinta(wxHtmlWindow* v)
{
    wxBitmap bitmap(kAncho, kAlto);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        wxHtmlRenderingInfo info;
        wxDefaultHtmlRenderingStyle estilo(v);
        info.SetStyle(&estilo);
        v->GetInternalRepresentation()->Draw(dc, 0, 0, 0, kAlto, info);
    }
    return bitmap.ConvertToImage();
}

bool iguales(const wxImage& a, const wxImage& b)
{
    return a.GetSize() == b.GetSize() &&
           std::equal(a.GetData(), a.GetData() + a.GetWidth() * a.GetHeight() * 3, b.GetData());
}

// Pixels that differ from white: a drawing that shows nothing is no proof.
int pintados(const wxImage& a)
{
    int n = 0;
    for (int i = 0; i < a.GetWidth() * a.GetHeight() * 3; i++)
        n += a.GetData()[i] != 255;
    return n;
}

TEST_F(InfoLlamadaEstado, ElSegundoNuevoSeVeComoLaPaginaNueva)
{
    TCamposInfoLlamada base;
    base.numero = "911222333";
    base.foto = foto;
    base.quien = "Ana & Co";
    const struct {
        const char* nombre;
        const char* info; // the red line above the state
        const char* dnis;
        const char* antes;
        const char* despues;
    } casos[] = {
        {"un segundo", "", "", "Conectada 0:01:05", "Conectada 0:01:06"},
        {"diez segundos", "", "", "Conectada 0:00:09", "Conectada 0:00:10"},
        {"una hora", "", "", "Conectada 0:59:59", "Conectada 1:00:00"},
        {"con no molestar", "No molestar activado", "", "Conectada 0:01:05", "Conectada 0:01:06"},
        {"con la via", "", "910000001", "En espera 0:02:17", "En espera 0:02:18"},
        {"blancos dobles", "", "", "Conectada  0:01:05", "Conectada  0:01:06"},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.nombre);
        TCamposInfoLlamada c = base;
        c.info = k.info;
        c.dnis = k.dnis;
        c.estado = k.antes;
        wxHtmlWindow* cambiado = Panel();
        cambiado->SetPage(wxString::FromUTF8(Html(c)));
        const wxImage viejo = pinta(cambiado);
        c.estado = k.despues;
        ASSERT_TRUE(TLineaEstadoInfoLlamada::Cambia(cambiado, c.estado));

        wxHtmlWindow* nuevo = Panel();
        nuevo->SetPage(wxString::FromUTF8(Html(c)));
        const wxImage esperado = pinta(nuevo);
        EXPECT_GT(pintados(esperado), 56 * 47);
        EXPECT_FALSE(iguales(viejo, esperado));
        EXPECT_TRUE(iguales(pinta(cambiado), esperado));
        EXPECT_EQ(cambiado->ToText(), nuevo->ToText());
        EXPECT_NE(cambiado->ToText().Find(wxString::FromUTF8(k.despues).AfterLast(' ')), wxNOT_FOUND);

        // The mark itself changes nothing the page shows.
        wxHtmlWindow* sin_marca = Panel();
        wxString html = wxString::FromUTF8(Html(c));
        ASSERT_EQ(html.Replace("<estado>", ""), 1u);
        sin_marca->SetPage(html);
        EXPECT_TRUE(iguales(pinta(sin_marca), esperado));

        // And the next second again, on the changed line.
        c.estado = k.antes;
        ASSERT_TRUE(TLineaEstadoInfoLlamada::Cambia(cambiado, c.estado));
        EXPECT_TRUE(iguales(pinta(cambiado), viejo));
        for (wxHtmlWindow* v : {cambiado, nuevo, sin_marca})
            v->Destroy();
    }
}

TEST_F(InfoLlamadaEstado, LoQueNoMideComoAntesNoSeCambia)
{
    TCamposInfoLlamada c;
    c.numero = "911222333";
    c.foto = foto;
    c.quien = "Ana";
    const struct {
        const char* nombre;
        const char* antes;
        const char* despues;
        bool seleccion;
    } casos[] = {
        {"otras palabras", "Llamando al 911222333", "Conectada 0:00:00", false},
        {"otro ancho", "Disponible", "Ocupado", false},
        {"un blanco delante", "Conectada 0:01:05", " Conectada 0:01:06", false},
        {"vacio", "Conectada 0:01:05", "", false},
        {"con la pagina seleccionada", "Conectada 0:01:05", "Conectada 0:01:06", true},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.nombre);
        c.estado = k.antes;
        wxHtmlWindow* v = Panel();
        v->SetPage(wxString::FromUTF8(Html(c)));
        if (k.seleccion)
            v->SelectAll();
        const wxImage antes = pinta(v);
        const wxString texto = v->ToText();
        EXPECT_FALSE(TLineaEstadoInfoLlamada::Cambia(v, k.despues));
        EXPECT_TRUE(iguales(pinta(v), antes));
        EXPECT_EQ(v->ToText(), texto);
        v->Destroy();
    }

    // A page without the state line's mark.
    wxHtmlWindow* v = Panel();
    v->SetPage("<html><body>Conectada 0:01:05</body></html>");
    EXPECT_FALSE(TLineaEstadoInfoLlamada::Cambia(v, "Conectada 0:01:06"));
    EXPECT_EQ(v->ToText(), "Conectada 0:01:05");
    v->Destroy();
}

} // namespace
