#include "layouts/layout_base.h"

#include "base/log.h"

#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/hyperlink.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <map>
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

// Pixels a window on the screen is left off its centre rather than moved:
// the frame extents the window manager gives before the mapping may differ
// that much from the frame it then draws (a fixed-size window loses the
// resize handle), and moving a window already in sight by so little only
// makes it jump.
constexpr int kSinMover = 3;

// The window manager's frame around a top-level window (its share of the
// window's size) where the toolkit does not know it yet: the one last seen
// around a window placed here or, before any, the frame of the window it
// belongs to, less that window's menu, tool and status bars.
wxSize& marco_visto()
{
    static wxSize m;
    return m;
}

wxSize marco_supuesto(wxTopLevelWindow* ventana)
{
    if (marco_visto().x > 0 && marco_visto().y > 0)
        return marco_visto();
    auto* padre = ventana->GetParent() ? wxDynamicCast(wxGetTopLevelParent(ventana->GetParent()), wxFrame) : nullptr;
    if (!padre || !padre->IsShown())
        return wxSize();
    wxSize m = padre->GetSize() - padre->GetClientSize();
    for (wxWindow* barra : {static_cast<wxWindow*>(padre->GetMenuBar()), static_cast<wxWindow*>(padre->GetToolBar()),
                            static_cast<wxWindow*>(padre->GetStatusBar())})
        if (barra && barra->IsShown())
            m.y -= barra->GetSize().y;
    return m.x > 0 && m.y > 0 ? m : wxSize();
}

// The place and size given to each window lay_mapea_con_su_marco maps, frame
// included, from its first size with the frame known until the toolkit
// reports it as the screen shows it. Meanwhile the toolkit gives it the size
// GTK allocates it before the mapping (the size it was realized at, 2 x 1),
// kept until the allocation that follows the mapping, and the place it asked
// for less the frame's border and title bar, until the manager tells where
// it framed it: a dialog centred on that would be far off.
std::map<const wxWindow*, wxRect>& por_enmarcar()
{
    static std::map<const wxWindow*, wxRect> m;
    return m;
}

// The toolkit's place for each window followed by sigue_al_gestor, as it
// stood once the toolkit had read the manager's last word on where the
// window is. Another place since then is one the program moved it to, the
// manager yet to frame it there.
std::map<const wxWindow*, wxPoint>& tras_el_gestor()
{
    static std::map<const wxWindow*, wxPoint> m;
    return m;
}

// Connected after the toolkit's own handler, so run once it has read the
// event (GTK's, run last, ends the signal).
gboolean al_configurarse(GtkWidget*, GdkEventConfigure*, gpointer ventana)
{
    const auto* w = static_cast<const wxWindow*>(ventana);
    tras_el_gestor()[w] = w->GetPosition();
    return FALSE;
}

// Follows where the manager last put the window, from now on.
void sigue_al_gestor(wxTopLevelWindow* ventana)
{
    GtkWidget* widget = ventana->GetHandle();
    if (!widget || !tras_el_gestor().emplace(ventana, ventana->GetPosition()).second)
        return;
    g_signal_connect(widget, "configure-event", G_CALLBACK(al_configurarse), ventana);
    ventana->Bind(wxEVT_DESTROY, [ventana](wxWindowDestroyEvent& e) {
        e.Skip();
        if (e.GetEventObject() == ventana)
            tras_el_gestor().erase(ventana);
    });
}

// Where the window is on the screen, frame included, or will be once the
// manager has done what it was asked. Once it is mapped, the frame the
// manager drew, as GDK reads it from the server: once the manager has
// resized the window at another client's request, the toolkit takes for the
// window's place that of its client window, the frame's border and title bar
// inside it (383,174 for 382,154), and keeps that error through the moves
// that follow. Moved by the program since the manager last told where it is,
// the window is where it was asked to go: the server shows it where it was
// until the manager, on a busy machine maybe much later, moves the frame.
wxRect en_pantalla(const wxWindow* ventana)
{
    const auto dado = por_enmarcar().find(ventana);
    if (dado != por_enmarcar().end())
        return dado->second;
    GtkWidget* widget = ventana->GetHandle();
    GdkWindow* gdk = widget && gtk_widget_get_mapped(widget) ? gtk_widget_get_window(widget) : nullptr;
    if (!gdk)
        return ventana->GetScreenRect();
    GdkRectangle marco;
    gdk_window_get_frame_extents(gdk, &marco);
    wxRect r(marco.x, marco.y, marco.width, marco.height);
    const auto visto = tras_el_gestor().find(ventana);
    if (visto != tras_el_gestor().end() && visto->second != ventana->GetPosition())
        r.SetPosition(ventana->GetPosition());
    return r;
}

// Moves a top-level window of the given size (its frame included) to the
// centre of the window its parent belongs to, inside that window's screen;
// one on the screen already stays put within holgura pixels of it.
void centra_con_tamano(wxTopLevelWindow* ventana, const wxSize& tamano, int holgura)
{
    // On the window it belongs to (a form built by a panel has the panel as
    // its parent), inside that window's screen.
    wxWindow* padre = ventana->GetParent() ? wxGetTopLevelParent(ventana->GetParent()) : nullptr;
    const wxRect pantalla = wxDisplay(padre ? padre : ventana).GetClientArea();
    const wxRect sobre = padre && padre->IsShown() ? en_pantalla(padre) : pantalla;
    wxRect r = wxRect(ventana->GetPosition(), tamano).CentreIn(sobre);
    r.x = std::max(pantalla.x, std::min(r.x, pantalla.GetRight() + 1 - r.width));
    r.y = std::max(pantalla.y, std::min(r.y, pantalla.GetBottom() + 1 - r.height));
    const wxPoint ahora = ventana->GetPosition();
    if (std::abs(r.x - ahora.x) > holgura || std::abs(r.y - ahora.y) > holgura)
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

// Measures the window as remide_y_crece does, before it is shown. GTK gives
// a window the user cannot resize the size its content asks for once it is
// mapped, whatever size it was given: such a window is given that size now.
void a_su_medida(wxTopLevelWindow* ventana)
{
    remide_y_crece(ventana);
    wxSizer* sizer = ventana->GetSizer();
    if (!sizer || ventana->HasFlag(wxRESIZE_BORDER) || ventana->GetClientSize() == sizer->GetMinSize())
        return;
    ventana->SetClientSize(sizer->GetMinSize());
    ventana->Layout();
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

// Until a control is realized GTK measures it without what realizing gives
// it (an entry or a combo box comes out smaller), and a font the toolkit set
// on it counts only from the next style pass, which GTK runs as it maps the
// window: measured before, the window would grow once on the screen. So
// every control is realized and its style computed anew first.
void prepara_controles(wxWindow* w)
{
    for (wxWindow* hijo : w->GetChildren()) {
        if (hijo->IsTopLevel())
            continue;
        if (GtkWidget* widget = hijo->GetHandle()) {
            gtk_widget_realize(widget);
            // Deprecated, but the one call that has the style computed now,
            // the font the toolkit set included (gtk_widget_reset_style
            // leaves that to the next pass).
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            gtk_style_context_invalidate(gtk_widget_get_style_context(widget));
            G_GNUC_END_IGNORE_DEPRECATIONS
        }
        prepara_controles(hijo);
    }
}

// The GDK window of a top-level window GTK has realized and not yet mapped;
// null for one not realized or already mapped.
GdkWindow* sin_mapear(wxTopLevelWindow* ventana)
{
    GtkWidget* widget = ventana->GetHandle();
    GdkWindow* gdk = widget ? gtk_widget_get_window(widget) : nullptr;
    return gdk && !gtk_widget_get_mapped(widget) ? gdk : nullptr;
}

// The window's size inside the manager's frame, as the toolkit gives it to GTK.
wxSize dentro_del_marco(wxTopLevelWindow* ventana)
{
    wxSize dentro;
    ventana->GTKDoGetSize(&dentro.x, &dentro.y);
    return dentro;
}

// A window GTK has realized and not yet mapped (the toolkit waited for the
// frame extents) would be mapped where it was realized and at the size it
// had then (0,0, or the size the toolkit gave it with no frame known),
// whatever it was moved or sized to meanwhile: its GDK window is taken to
// its place and to its size inside the frame.
void lleva_a_su_sitio(wxTopLevelWindow* ventana)
{
    GdkWindow* gdk = sin_mapear(ventana);
    if (!gdk)
        return;
    const wxSize dentro = dentro_del_marco(ventana);
    gdk_window_move_resize(gdk, ventana->GetPosition().x, ventana->GetPosition().y, dentro.x, dentro.y);
}

// Sizes the window for its content, as the toolkit measures it once shown,
// and centres it (centra), all before it is mapped there.
void coloca_sin_mapear(wxTopLevelWindow* ventana, const std::function<void()>& centra)
{
    // Not again from the size events its own sizing sends.
    static bool colocando = false;
    if (colocando)
        return;
    colocando = true;
    prepara_controles(ventana);
    a_su_medida(ventana);
    centra();
    lleva_a_su_sitio(ventana);
    colocando = false;
}

// Shown for the toolkit, still waiting for the manager's frame extents to be
// shown by GTK and mapped.
bool espera_al_marco(wxTopLevelWindow* ventana)
{
    GtkWidget* widget = ventana->GetHandle();
    return ventana->IsShown() && widget && !gtk_widget_get_visible(widget);
}

// What places each window of lay_centra_al_mostrar before it is shown.
std::map<wxTopLevelWindow*, std::function<void()>>& colocaciones()
{
    static std::map<wxTopLevelWindow*, std::function<void()>> c;
    return c;
}

// A modal dialog is placed as it enters ShowModal, before the toolkit shows it.
class TColocaAlEntrar : public wxModalDialogHook {
protected:
    int Enter(wxDialog* dialogo) override
    {
        lay_coloca_antes_de_mostrar(dialogo);
        return wxID_NONE;
    }
};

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
    // Dialogs are centred on it in turn.
    sigue_al_gestor(ventana);
    // Under a window manager the toolkit knows the window's size only once
    // the manager has framed it. At its first showing the toolkit may show it
    // at a 2 x 1 placeholder and give it its own size later, after it is
    // active; a window shown again is reported without its frame (the
    // manager took the frame away when it was hidden) until it is framed
    // again. So it is centred at each size it takes until it is active at its
    // own size, and a size without the frame is given the frame it had.
    struct TColocacion {
        bool colocando = false;
        bool mostrada = false; // told of its showing since it was last hidden
        wxSize marco; // the frame's share of the size, as last seen
    };
    auto estado = std::make_shared<TColocacion>();
    auto centra = [ventana, estado] {
        // Not at a placeholder: the window keeps its place until its own size.
        if (!a_su_tamano(ventana))
            return;
        const wxSize tamano = ventana->GetSize();
        const wxSize visto = tamano - ventana->GetClientSize();
        const wxSize marco = estado->marco.x > 0 ? estado->marco : marco_supuesto(ventana);
        const wxSize falta(std::max(0, marco.x - visto.x), std::max(0, marco.y - visto.y));
        centra_con_tamano(ventana, tamano + falta, estado->mostrada ? kSinMover : 0);
        if (!ventana->IsActive())
            return;
        if (visto.x > 0 && visto.y > 0)
            estado->marco = marco_visto() = visto;
        estado->colocando = false;
    };
    ventana->Bind(wxEVT_SHOW, [ventana, estado, centra](wxShowEvent& e) {
        e.Skip();
        estado->colocando = e.IsShown();
        estado->mostrada = e.IsShown();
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
    ventana->Bind(wxEVT_SIZE, [ventana, estado, centra](wxSizeEvent& e) {
        e.Skip();
        if (estado->colocando) {
            centra();
            return;
        }
        // Shown, realized and still to be mapped: the toolkit has the frame
        // extents the manager gave and maps the window next.
        if (ventana->IsShown() && !estado->mostrada && sin_mapear(ventana))
            coloca_sin_mapear(ventana, centra);
    });
    ventana->Bind(wxEVT_ACTIVATE, [estado, centra](wxActivateEvent& e) {
        e.Skip();
        if (e.GetActive() && estado->colocando)
            centra();
    });
    // Sized first, then centred, while still hidden: the window manager maps
    // it there and at that size.
    static TColocaAlEntrar al_entrar;
    static const bool registrado = (al_entrar.Register(), true);
    (void)registrado;
    colocaciones()[ventana] = [ventana, centra] {
        // With no frame known nor to suppose, the toolkit is left to ask the
        // manager for it first (realizing the window now would keep it from
        // asking): the window is placed then, just before its mapping.
        if (ventana->GetSize() == ventana->GetClientSize() && marco_supuesto(ventana) == wxSize())
            return;
        coloca_sin_mapear(ventana, centra);
    };
    ventana->Bind(wxEVT_DESTROY, [ventana](wxWindowDestroyEvent& e) {
        e.Skip();
        if (e.GetEventObject() == ventana)
            colocaciones().erase(ventana);
    });
}

void lay_mapea_con_su_marco(wxTopLevelWindow* ventana)
{
    sigue_al_gestor(ventana);
    auto pendiente = std::make_shared<bool>(true);
    ventana->Bind(wxEVT_SIZE, [ventana, pendiente](wxSizeEvent& e) {
        e.Skip();
        if (!*pendiente || !espera_al_marco(ventana))
            return;
        // The first size with the frame: the one the toolkit wants on the
        // screen.
        if (dentro_del_marco(ventana) == ventana->GetSize())
            return;
        *pendiente = false;
        por_enmarcar()[ventana] = ventana->GetRect();
        lleva_a_su_sitio(ventana);
    });
    // Until the toolkit reports it as the screen shows it: its size caught
    // up with its GDK window's, and its place told by the manager (it is
    // active, or its GDK window stands inside the frame).
    auto enmarcada = [ventana](wxEvent& e) {
        e.Skip();
        const auto dado = por_enmarcar().find(ventana);
        GtkWidget* widget = ventana->GetHandle();
        GdkWindow* gdk = widget ? gtk_widget_get_window(widget) : nullptr;
        if (dado == por_enmarcar().end() || !gdk || !gtk_widget_get_mapped(widget))
            return;
        const wxSize dentro = dentro_del_marco(ventana);
        wxPoint cliente;
        gdk_window_get_position(gdk, &cliente.x, &cliente.y);
        const wxPoint en_el_marco =
            dado->second.GetPosition() + wxPoint(ventana->m_decorSize.left, ventana->m_decorSize.top);
        if (dentro == wxSize(gdk_window_get_width(gdk), gdk_window_get_height(gdk)) &&
            (ventana->IsActive() || cliente == en_el_marco))
            por_enmarcar().erase(dado);
    };
    ventana->Bind(wxEVT_SIZE, enmarcada);
    ventana->Bind(wxEVT_MOVE, enmarcada);
    ventana->Bind(wxEVT_ACTIVATE, enmarcada);
    ventana->Bind(wxEVT_SHOW, [ventana](wxShowEvent& e) {
        e.Skip();
        if (!e.IsShown())
            por_enmarcar().erase(ventana);
    });
    ventana->Bind(wxEVT_DESTROY, [ventana](wxWindowDestroyEvent& e) {
        e.Skip();
        if (e.GetEventObject() == ventana)
            por_enmarcar().erase(ventana);
    });
}

void lay_trae_al_frente(wxTopLevelWindow* ventana)
{
    // GTK would show a window the toolkit still keeps for its frame extents
    // now, at the size supposed with no frame; the manager puts it in front
    // once it is mapped.
    if (!espera_al_marco(ventana))
        ventana->Raise();
}

void lay_coloca_antes_de_mostrar(wxTopLevelWindow* ventana)
{
    const auto c = colocaciones().find(ventana);
    // Not a window still to be built (the generic box builds itself in ShowModal).
    if (c != colocaciones().end() && ventana->GetHandle() && !ventana->IsShown())
        c->second();
}

void lay_ancho_para_su_titulo(wxTopLevelWindow* ventana)
{
    wxSizer* sizer = ventana->GetSizer();
    if (!sizer)
        return;
    const wxFont negrita = ventana->GetFont().Bold();
    int ancho = 0, alto = 0;
    ventana->GetTextExtent(ventana->GetTitle(), &ancho, &alto, nullptr, nullptr, &negrita);
    // Each of the frame's icon and buttons about a square of the title
    // bar's height, with the bar's margins.
    const int minimo = ancho + 4 * (alto + 8) + 16;
    sizer->SetMinSize(wxSize(minimo, 0));
    ventana->SetMinClientSize(wxSize(minimo, -1));
    lay_crece_hasta_el_minimo(ventana);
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

TCampoTexto::TCampoTexto(wxWindow* padre, wxWindowID id, const wxString& valor, const wxPoint& lugar,
                         const wxSize& tamano, long estilo)
    : wxTextCtrl(padre, id, valor, lugar, tamano, estilo)
{
    // Built as a plain wxTextCtrl, it took that measure as its initial size.
    InvalidateBestSize();
    SetInitialSize(tamano);
}

wxSize TCampoTexto::DoGetBestSize() const
{
    const wxSize medido = wxTextCtrl::DoGetBestSize();
    return IsSingleLine() ? wxSize(medido.x, GTKGetPreferredSize(m_widget).y) : medido;
}

void TConexiones::Desconecta()
{
    for (const TRegistro& r : registros)
        if (!r.separa())
            escribe_log("[LAYOUT] la conexion del evento %d (id %d) ya no estaba en su origen %p", r.tipo, r.id,
                        static_cast<void*>(r.fuente));
    registros.clear();
}
