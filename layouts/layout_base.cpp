#include "layouts/layout_base.h"

#include "base/log.h"

#include <wx/display.h>
#include <wx/hyperlink.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include <algorithm>
#include <memory>

namespace {

const int alineaciones = wxALIGN_CENTER_HORIZONTAL | wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALIGN_BOTTOM;

// Forgets the measured size of every window with a font other than its parent's.
void olvida_tamanos(wxWindow* w)
{
    for (wxWindow* hijo : w->GetChildren()) {
        olvida_tamanos(hijo);
        if (hijo->GetFont() != w->GetFont())
            hijo->InvalidateBestSize();
    }
}

void redistribuye(wxWindow* w)
{
    if (w->GetSizer())
        w->Layout();
    for (wxWindow* hijo : w->GetChildren())
        redistribuye(hijo);
}

// Moves a top-level window of the given size (its frame included) to the
// centre of the window its parent belongs to, inside that window's screen.
void centra_con_tamano(wxTopLevelWindow* ventana, const wxSize& tamano)
{
    // On the window it belongs to (a form built by a panel has the panel as
    // its parent), inside that window's screen.
    wxWindow* padre = ventana->GetParent() ? wxGetTopLevelParent(ventana->GetParent()) : nullptr;
    const wxRect pantalla = wxDisplay(padre ? padre : ventana).GetClientArea();
    const wxRect sobre = padre && padre->IsShown() ? padre->GetScreenRect() : pantalla;
    wxRect r = wxRect(ventana->GetPosition(), tamano).CentreIn(sobre);
    r.x = std::max(pantalla.x, std::min(r.x, pantalla.GetRight() + 1 - r.width));
    r.y = std::max(pantalla.y, std::min(r.y, pantalla.GetBottom() + 1 - r.height));
    if (r.GetPosition() != ventana->GetPosition())
        ventana->Move(r.GetPosition());
}

// Measures every control of the window again and grows the window to what
// its content then needs; true when it grew. A window built before the
// toolkit's style pass over it (the first of a kind, built while another
// dialog ran modally) keeps sizes measured with what GTK knew then.
bool remide_y_crece(wxWindow* ventana)
{
    std::function<void(wxWindow*)> olvida = [&olvida](wxWindow* w) {
        for (wxWindow* hijo : w->GetChildren())
            if (!hijo->IsTopLevel()) {
                olvida(hijo);
                hijo->InvalidateBestSize();
            }
    };
    olvida(ventana);
    redistribuye(ventana);
    const wxSize antes = ventana->GetClientSize();
    lay_crece_hasta_el_minimo(ventana);
    return ventana->GetClientSize() != antes;
}

// Whether the window has the size its content asks for, not a placeholder.
bool a_su_tamano(wxWindow* ventana)
{
    wxSizer* sizer = ventana->GetSizer();
    if (!sizer)
        return true;
    const wxSize cliente = ventana->GetClientSize(), minimo = sizer->GetMinSize();
    return cliente.x >= minimo.x && cliente.y >= minimo.y;
}

} // namespace

int lay_flags(wxSizer* destino, int flags)
{
    auto* caja = dynamic_cast<wxBoxSizer*>(destino);
    if (!caja)
        return flags;
    if (caja->GetOrientation() == wxHORIZONTAL)
        flags &= ~(wxALIGN_CENTER_HORIZONTAL | wxALIGN_RIGHT);
    else
        flags &= ~(wxALIGN_CENTER_VERTICAL | wxALIGN_BOTTOM);
    if ((flags & wxEXPAND) && !(flags & wxSHAPED))
        flags &= ~alineaciones;
    return flags;
}

wxFont lay_fuente(int puntos, wxFontWeight peso, const wxString& cara)
{
    return wxFont(puntos, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, peso, false, cara);
}

void lay_estira(wxSizer* sizer, int borde)
{
    sizer->Add(0, 0, 1, wxEXPAND, borde);
}

wxHyperlinkCtrl* lay_enlace(wxWindow* padre, const wxString& texto, const wxString& url)
{
    auto* enlace =
        new wxHyperlinkCtrl(padre, wxID_ANY, texto, url, wxDefaultPosition, wxDefaultSize, wxHL_DEFAULT_STYLE);
    if (url.empty())
        enlace->SetURL(url);
    return enlace;
}

void lay_termina(wxWindow* panel, wxSizer* sizer)
{
    panel->SetSizer(sizer);
    panel->Layout();
    sizer->Fit(panel);
}

void lay_crece_hasta_el_minimo(wxWindow* ventana)
{
    wxSizer* sizer = ventana->GetSizer();
    if (!sizer)
        return;
    const wxSize cliente = ventana->GetClientSize();
    const wxSize minimo = sizer->GetMinSize();
    if (minimo.x > cliente.x || minimo.y > cliente.y) {
        ventana->SetClientSize(cliente.x > minimo.x ? cliente.x : minimo.x, cliente.y > minimo.y ? cliente.y : minimo.y);
        ventana->Layout();
    }
}

void lay_remide_al_mostrar(wxWindow* ventana)
{
    auto pendiente = std::make_shared<bool>(true);
    ventana->Bind(wxEVT_SHOW, [ventana, pendiente](wxShowEvent& e) {
        e.Skip();
        if (!e.IsShown() || !*pendiente)
            return;
        *pendiente = false;
        // Queued: it runs after the toolkit's own pass over the shown window.
        ventana->CallAfter([ventana] { lay_remide(ventana); });
    });
}

void lay_remide(wxWindow* ventana)
{
    olvida_tamanos(ventana);
    redistribuye(ventana);
}

void lay_centra_al_mostrar(wxTopLevelWindow* ventana)
{
    // Under a window manager the toolkit knows the window's size only once
    // the manager has framed it. At its first showing the toolkit may show it
    // at a 2 x 1 placeholder and give it its own size later, after it is
    // active; a window shown again is reported without its frame (the
    // manager took the frame away when it was hidden) until it is framed
    // again. So it is centred at each size it takes until it is active at its
    // own size, and a size without the frame is given the frame it had.
    struct TColocacion {
        bool colocando = false;
        wxSize marco; // the frame's share of the size, as last seen
    };
    auto estado = std::make_shared<TColocacion>();
    auto centra = [ventana, estado] {
        const wxSize tamano = ventana->GetSize();
        const wxSize visto = tamano - ventana->GetClientSize();
        centra_con_tamano(ventana, tamano + wxSize(std::max(0, estado->marco.x - visto.x),
                                                   std::max(0, estado->marco.y - visto.y)));
        if (!ventana->IsActive())
            return;
        if (visto.x > 0 && visto.y > 0)
            estado->marco = visto;
        if (a_su_tamano(ventana))
            estado->colocando = false;
    };
    ventana->Bind(wxEVT_SHOW, [ventana, estado, centra](wxShowEvent& e) {
        e.Skip();
        estado->colocando = e.IsShown();
        if (!e.IsShown())
            return;
        centra();
        // Sized first, then centred: once the toolkit's pass over the shown
        // window has run, at the size its content really needs.
        ventana->CallAfter([ventana, centra] {
            if (ventana->IsShown() && remide_y_crece(ventana))
                centra();
        });
    });
    ventana->Bind(wxEVT_SIZE, [estado, centra](wxSizeEvent& e) {
        e.Skip();
        if (estado->colocando)
            centra();
    });
    ventana->Bind(wxEVT_ACTIVATE, [estado, centra](wxActivateEvent& e) {
        e.Skip();
        if (e.GetActive() && estado->colocando)
            centra();
    });
}

void lay_dialogo_de_escritorio(wxTopLevelWindow* ventana)
{
    ventana->Bind(wxEVT_CHAR_HOOK, [ventana](wxKeyEvent& e) {
        if (e.GetKeyCode() == WXK_ESCAPE && e.GetModifiers() == wxMOD_NONE) {
            ventana->Close();
            return;
        }
        e.Skip();
    });
    // Its size and its window's place are those of the moment it is shown,
    // not those it was built with.
    lay_centra_al_mostrar(ventana);
}

void TConexiones::Desconecta()
{
    for (const TRegistro& r : registros)
        if (!r.separa())
            escribe_log("[LAYOUT] la conexion del evento %d (id %d) ya no estaba en su origen %p", r.tipo, r.id,
                        static_cast<void*>(r.fuente));
    registros.clear();
}
