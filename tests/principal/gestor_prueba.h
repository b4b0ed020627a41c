// The windows under a window manager, as a desktop user meets them: openbox
// manages the test's own X server (pantalla_propia --gestor). A dialog's
// frame, as the X server holds it, is checked centred on its window's frame,
// and every control inside the client window the server really gave it.
#pragma once
#include "tests/principal/ventana_prueba.h"
#include "tests/support/pantalla_prueba.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>
#include <wx/display.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>


inline constexpr int kHolgura = 3; // pixels a centre may be off

// A managed window of this process as the X server holds it: the window
// manager's frame around it and its own client window, both on the screen.
struct TEnX {
    wxRect marco, cliente;
    unsigned long id = 0, id_marco = 0; // its client and frame X windows
    bool visible = false;
    bool icono = false; // an icon for its title bar (_NET_WM_ICON)
};

class TServidorX {
public:
    TServidorX() : x(XOpenDisplay(nullptr)) {}
    ~TServidorX()
    {
        if (x)
            XCloseDisplay(x);
    }
    TServidorX(const TServidorX&) = delete;
    TServidorX& operator=(const TServidorX&) = delete;

    bool Gestionado() const { return x && !Propiedad(DefaultRootWindow(x), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty(); }

    // The window titled titulo among those the manager lists for this process.
    std::optional<TEnX> Busca(const wxString& titulo) const
    {
        const Window raiz = DefaultRootWindow(x);
        for (unsigned long w : Propiedad(raiz, "_NET_CLIENT_LIST", XA_WINDOW)) {
            const std::vector<unsigned long> pid = Propiedad(w, "_NET_WM_PID", XA_CARDINAL);
            if (pid.empty() || pid[0] != static_cast<unsigned long>(getpid()) || Titulo(w) != titulo.utf8_string())
                continue;
            TEnX r;
            r.id = w;
            XWindowAttributes a;
            Window hijo;
            int cx = 0, cy = 0;
            if (!XGetWindowAttributes(x, w, &a) || !XTranslateCoordinates(x, w, raiz, 0, 0, &cx, &cy, &hijo))
                return std::nullopt;
            r.cliente = wxRect(cx, cy, a.width, a.height);
            r.visible = a.map_state == IsViewable;
            r.icono = !Propiedad(w, "_NET_WM_ICON", XA_CARDINAL).empty();
            // The frame: the client's ancestor just below the root.
            Window marco = w;
            for (;;) {
                Window raiz_de, padre, *hijos = nullptr;
                unsigned n = 0;
                if (!XQueryTree(x, marco, &raiz_de, &padre, &hijos, &n))
                    return std::nullopt;
                if (hijos)
                    XFree(hijos);
                if (padre == raiz)
                    break;
                marco = padre;
            }
            XWindowAttributes m;
            if (!XGetWindowAttributes(x, marco, &m))
                return std::nullopt;
            r.marco = wxRect(m.x, m.y, m.width + 2 * m.border_width, m.height + 2 * m.border_width);
            r.id_marco = marco;
            return r;
        }
        return std::nullopt;
    }

    // Asks the server to resize client window id, as another client may:
    // the window manager answers the request.
    void PideTamano(unsigned long id, const wxSize& tamano) const
    {
        XResizeWindow(x, id, tamano.x, tamano.y);
        XFlush(x);
    }
    // The same for a move of client window id to lugar.
    void PideLugar(unsigned long id, const wxPoint& lugar) const
    {
        XMoveWindow(x, id, lugar.x, lugar.y);
        XFlush(x);
    }

    // The window manager's process, as openbox tells it on the root window:
    // 0 if it does not.
    pid_t PidDelGestor() const
    {
        const std::vector<unsigned long> pid = Propiedad(DefaultRootWindow(x), "_OPENBOX_PID", XA_CARDINAL);
        return pid.empty() ? 0 : static_cast<pid_t>(pid[0]);
    }

    // The width of the title's label in the window manager's frame marco:
    // the widest window of its title bar (openbox draws each of its parts,
    // the label among the buttons, in a window of its own); 0 for none.
    int AnchoDeLaEtiqueta(unsigned long marco) const
    {
        int ancho = 0;
        for (Window parte : Hijas(marco))
            for (Window w : Hijas(parte)) {
                XWindowAttributes a, p;
                if (XGetWindowAttributes(x, w, &a) && XGetWindowAttributes(x, parte, &p) && a.map_state == IsViewable &&
                    p.y + a.y < 40 && a.height < 40)
                    ancho = std::max(ancho, a.width);
            }
        return ancho;
    }

private:
    std::vector<Window> Hijas(Window w) const
    {
        Window raiz_de, padre, *hijos = nullptr;
        unsigned n = 0;
        std::vector<Window> r;
        if (XQueryTree(x, w, &raiz_de, &padre, &hijos, &n) && hijos)
            r.assign(hijos, hijos + n);
        if (hijos)
            XFree(hijos);
        return r;
    }
    std::vector<unsigned long> Propiedad(Window w, const char* nombre, Atom tipo) const
    {
        Atom real;
        int formato = 0;
        unsigned long n = 0, resto = 0;
        unsigned char* datos = nullptr;
        std::vector<unsigned long> r;
        if (XGetWindowProperty(x, w, XInternAtom(x, nombre, False), 0, 4096, False, tipo, &real, &formato, &n, &resto,
                               &datos) == Success &&
            datos && formato == 32)
            r.assign(reinterpret_cast<unsigned long*>(datos), reinterpret_cast<unsigned long*>(datos) + n);
        if (datos)
            XFree(datos);
        return r;
    }
    std::string Titulo(Window w) const
    {
        Atom real;
        int formato = 0;
        unsigned long n = 0, resto = 0;
        unsigned char* datos = nullptr;
        std::string r;
        if (XGetWindowProperty(x, w, XInternAtom(x, "_NET_WM_NAME", False), 0, 1024, False,
                               XInternAtom(x, "UTF8_STRING", False), &real, &formato, &n, &resto, &datos) == Success &&
            datos && formato == 8)
            r.assign(reinterpret_cast<char*>(datos), n);
        if (datos)
            XFree(datos);
        return r;
    }

    Display* x;
};

// Every place and size the window manager's frames take, as the X server
// reports them to a connection of its own from the moment it is built: what
// the screen showed between two looks of a test.
class TVigiaMarcos {
public:
    TVigiaMarcos() : x(XOpenDisplay(nullptr))
    {
        if (!x)
            return;
        XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
        XSync(x, False);
    }
    ~TVigiaMarcos()
    {
        if (x)
            XCloseDisplay(x);
    }
    TVigiaMarcos(const TVigiaMarcos&) = delete;
    TVigiaMarcos& operator=(const TVigiaMarcos&) = delete;

    // The rectangles frame marco showed from its first mapping until now, in order.
    std::vector<wxRect> Mostrados(unsigned long marco)
    {
        if (!x)
            return {};
        XSync(x, False);
        while (XPending(x)) {
            XEvent e;
            XNextEvent(x, &e);
            eventos.push_back(e);
        }
        std::vector<wxRect> r;
        wxRect ahora;
        bool mapeado = false;
        auto con_borde = [](const auto& v) {
            return wxRect(v.x, v.y, v.width + 2 * v.border_width, v.height + 2 * v.border_width);
        };
        for (const XEvent& e : eventos) {
            if (e.type == CreateNotify && e.xcreatewindow.window == marco)
                ahora = con_borde(e.xcreatewindow);
            else if (e.type == ConfigureNotify && e.xconfigure.window == marco)
                ahora = con_borde(e.xconfigure);
            else if (e.type == MapNotify && e.xmap.window == marco)
                mapeado = true;
            else
                continue;
            if (mapeado && (r.empty() || r.back() != ahora))
                r.push_back(ahora);
        }
        return r;
    }

private:
    Display* x;
    std::vector<XEvent> eventos;
};

inline std::string texto(const wxRect& r)
{
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

// Where the frame stands against the window's frame centred on the main
// window's (inside the screen): "" when within kHolgura, else both.
inline std::string descentrado(const TEnX& d, const TEnX& principal, const wxRect& pantalla)
{
    wxRect esperado = d.marco.CentreIn(principal.marco);
    esperado.x = std::max(pantalla.x, std::min(esperado.x, pantalla.GetRight() + 1 - esperado.width));
    esperado.y = std::max(pantalla.y, std::min(esperado.y, pantalla.GetBottom() + 1 - esperado.height));
    if (std::abs(esperado.x - d.marco.x) <= kHolgura && std::abs(esperado.y - d.marco.y) <= kHolgura)
        return "";
    return "frame at " + texto(d.marco) + ", centred " + texto(esperado) + " over the window's " +
           texto(principal.marco);
}

// Every control of the dialog outside the client window the server gave it.
inline std::string fuera_de_lo_dado(wxTopLevelWindow* d, const TEnX& enx)
{
    std::string r;
    if (d->GetClientSize() != enx.cliente.GetSize())
        r += "client " + texto(enx.cliente) + " where the toolkit lays out " + std::to_string(d->GetClientSize().x) +
             "x" + std::to_string(d->GetClientSize().y) + "\n";
    const wxRect dado(wxPoint(0, 0), enx.cliente.GetSize());
    for (wxWindow* hijo : d->GetChildren())
        if (!hijo->IsTopLevel() && hijo->IsShown() && !dado.Contains(hijo->GetRect()))
            r += wxString(hijo->GetClassInfo()->GetClassName()).utf8_string() + " \"" + hijo->GetLabel().utf8_string() +
                 "\" at " + texto(hijo->GetRect()) + "\n";
    return r + fuera_del_cliente(d);
}

inline wxTopLevelWindow* dialogo_abierto(TPrincipal* p)
{
    for (wxWindow* w : wxTopLevelWindows)
        if (w != p && w->IsShown() && !w->IsBeingDeleted())
            return dynamic_cast<wxTopLevelWindow*>(w);
    return nullptr;
}

class DialogosConGestor : public TPruebaVentanaLimpia {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(servidor.Gestionado()) << "no window manager on the test's X server";
        TPruebaVentanaLimpia::SetUp();
        AntesDeConstruir();
        if (HasFatalFailure())
            return;
        Arranca();
        pantalla = wxDisplay(principal).GetClientArea();
    }

    // What a fixture sets up before the window is built.
    virtual void AntesDeConstruir() {}
    // Builds the window and shows it where the dialogs are checked on it.
    virtual void Arranca()
    {
        Construye();
        principal->Move(500, 250);
        muestra(principal);
    }

    // With d shown: waits until the manager has framed and mapped it and it
    // is active and centred on sobre (the main window by default), then
    // checks it stays centred and whole.
    void Comprueba(wxTopLevelWindow* d, wxTopLevelWindow* sobre = nullptr)
    {
        ASSERT_NE(d, nullptr);
        if (!sobre)
            sobre = principal;
        std::optional<TEnX> en_x, de_principal;
        auto mira = [&] {
            en_x = servidor.Busca(d->GetTitle());
            de_principal = servidor.Busca(sobre->GetTitle());
            return en_x && de_principal && en_x->visible;
        };
        espera_hasta([&] { return mira() && d->IsActive() && descentrado(*en_x, *de_principal, pantalla).empty(); },
                     5000);
        Pump(300);
        ASSERT_TRUE(mira()) << "\"" << d->GetTitle() << "\" not shown by the window manager";
        EXPECT_EQ(descentrado(*en_x, *de_principal, pantalla), "");
        EXPECT_TRUE(pantalla.Contains(en_x->marco)) << texto(en_x->marco);
        EXPECT_EQ(fuera_de_lo_dado(d, *en_x), "");
        if (!desde_que_se_mapea)
            return;
        // Nor did it show anywhere else, or at another size, since it was
        // mapped: the first rectangle on the screen is the one it ends with.
        EXPECT_EQ(mostrado_de_otro_modo(*en_x), "") << "ending at " << texto(en_x->marco);
    }

    // Each rectangle a window's frame showed since it was mapped other than
    // the one it has now: empty for one mapped once where it ends.
    std::string mostrado_de_otro_modo(const TEnX& en_x)
    {
        std::string mostrado;
        for (const wxRect& r : vigia.Mostrados(en_x.id_marco))
            if (r != en_x.marco)
                mostrado += "shown at " + texto(r) + "\n";
        return mostrado;
    }

    // Opens a modal dialog as abre does, checks it (Comprueba) inside its
    // loop, then ends it.
    void CompruebaModal(const std::function<void()>& abre)
    {
        bool visto = false;
        principal->CallAfter([&] {
            wxTopLevelWindow* d = nullptr;
            espera_hasta([&] { return (d = dialogo_abierto(principal)) != nullptr; }, 5000);
            visto = d != nullptr;
            Comprueba(d);
            if (auto* dialogo = dynamic_cast<wxDialog*>(d); dialogo && dialogo->IsModal())
                dialogo->EndModal(wxID_CANCEL);
        });
        abre();
        EXPECT_TRUE(visto);
    }

    TServidorX servidor;
    TVigiaMarcos vigia;
    // Comprueba also checks every place and size the frame took since it was mapped.
    bool desde_que_se_mapea = false;
    wxRect pantalla;
};
