// The main window under a window manager, asked for a size smaller than its
// content: it keeps what its content needs, the soft keys and the line
// labels whole, inside the client window the server gave it and over
// nothing else.
#include "principal/lineas.h"
#include "tests/principal/gestor_prueba.h"

#include <wx/statbox.h>

#include <functional>
#include <string>

namespace {

std::string describe(const wxWindow* w)
{
    return wxString(w->GetClassInfo()->GetClassName()).utf8_string() + " \"" + w->GetLabel().utf8_string() +
           "\" at " + texto(w->GetRect());
}

// Every pair of shown controls with one parent that cover each other, one a
// line. A static box frames the controls beside it.
std::string solapados(const wxWindow* ventana)
{
    std::string r;
    std::vector<const wxWindow*> vistos;
    for (const wxWindow* hijo : ventana->GetChildren()) {
        if (hijo->IsTopLevel() || !hijo->IsShown())
            continue;
        if (!dynamic_cast<const wxStaticBox*>(hijo)) {
            for (const wxWindow* otro : vistos)
                if (otro->GetRect().Intersects(hijo->GetRect()))
                    r += describe(hijo) + " over " + describe(otro) + "\n";
            vistos.push_back(hijo);
        }
        r += solapados(hijo);
    }
    return r;
}

// Every control of the frame outside the client window the server gave it,
// or outside the frame's own client area (the status bar lies below it).
std::string fuera_de_la_ventana(const wxFrame* ventana, const TEnX& enx)
{
    std::string r;
    const wxRect cliente(wxPoint(0, 0), ventana->GetClientSize());
    for (const wxWindow* hijo : ventana->GetChildren()) {
        if (hijo->IsTopLevel() || !hijo->IsShown())
            continue;
        if (!enx.cliente.Contains(hijo->GetScreenRect()))
            r += describe(hijo) + " outside the client window " + texto(enx.cliente) + "\n";
        if (hijo != ventana->GetStatusBar() && !cliente.Contains(hijo->GetRect()))
            r += describe(hijo) + " outside the client area " + texto(cliente) + "\n";
        r += fuera_del_cliente(hijo);
    }
    return r;
}

// Whether the control's label fits whole in it, in its own font, with margen
// pixels of its frame beside it.
bool cabe(wxWindow* w, int margen)
{
    const wxFont f = w->GetFont();
    int ancho = 0, alto = 0;
    w->GetTextExtent(w->GetLabel(), &ancho, &alto, nullptr, nullptr, &f);
    return ancho + margen <= w->GetSize().x;
}

class VentanaConGestor : public DialogosConGestor {};

TEST_F(VentanaConGestor, NoSeEncogeMasQueSuContenido)
{
    TPrincipal* p = principal;
    for (int n = 1; n <= NUM_LINEAS; n++)
        p->PonerNombreUsuario(n, "Trece letrass");
    p->PonerEtiquetaSK(4, "Dar comunicando");
    const wxSize inicial = p->GetSize();
    const wxSize pequeno(300, 400);
    const struct {
        const char* caso;
        std::function<void(const TEnX&)> pide;
    } pedidos[] = {
        {"another client's request, through the window manager",
         [this, pequeno](const TEnX& v) { servidor.PideTamano(v.id, pequeno); }},
        {"the program's own", [p, pequeno](const TEnX&) { p->SetSize(pequeno); }},
    };
    for (const auto& c : pedidos) {
        SCOPED_TRACE(c.caso);
        std::optional<TEnX> en_x = servidor.Busca(p->GetTitle());
        ASSERT_TRUE(en_x);
        const wxSize antes = en_x->cliente.GetSize();
        c.pide(*en_x);
        // Answered once the server has another size for it and the toolkit
        // has laid it out at that size; a request refused outright changes
        // nothing.
        espera_hasta(
            [&] {
                en_x = servidor.Busca(p->GetTitle());
                return en_x && en_x->cliente.GetSize() != antes && p->GetClientSize() == en_x->cliente.GetSize();
            },
            3000);
        Pump(300);
        en_x = servidor.Busca(p->GetTitle());
        ASSERT_TRUE(en_x);
        EXPECT_EQ(fuera_de_la_ventana(p, *en_x), "");
        EXPECT_EQ(solapados(p), "");
        for (wxButton* b : {p->botonSK1, p->botonSK2, p->botonSK3, p->botonSK4, p->botonSK5})
            EXPECT_TRUE(cabe(b, 16)) << "soft key \"" << b->GetLabel() << "\" " << b->GetSize().x << " wide";
        for (wxStaticText* t : {p->textoLinea1, p->textoLinea2, p->textoLinea3})
            EXPECT_TRUE(cabe(t, 0)) << "line label \"" << t->GetLabel() << "\" " << t->GetSize().x << " wide";
        p->SetSize(inicial);
        espera_hasta([&] { return p->GetSize() == inicial; }, 3000);
        Pump(200);
    }
}

} // namespace
