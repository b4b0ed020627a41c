// The test's view of its X server: the top-level windows of a process, their
// titles and state, and the tray.
#pragma once
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <sys/types.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

// The test's own connection to its X server. Windows come and go while it
// looks: errors on a window that has just gone are ignored, not fatal.
class TPantallaX {
public:
    TPantallaX() : d(XOpenDisplay(nullptr))
    {
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        // Every top-level window mapped from now on is told to this connection.
        if (d)
            XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    }
    ~TPantallaX()
    {
        if (d)
            XCloseDisplay(d);
    }
    TPantallaX(const TPantallaX&) = delete;
    TPantallaX& operator=(const TPantallaX&) = delete;

    bool Abierta() const { return d != nullptr; }

    // The top-level window of the process pid whose title begins with titulo; 0 when none.
    Window VentanaDe(pid_t pid, const std::string& titulo)
    {
        XSync(d, False);
        Window encontrada = 0;
        for (Window w : Hijas(DefaultRootWindow(d)))
            if (Pid(w) == pid && Titulo(w).rfind(titulo, 0) == 0)
                encontrada = w;
        return encontrada;
    }

    // The top-level windows of the process pid that are shown.
    int VisiblesDe(pid_t pid)
    {
        XSync(d, False);
        int n = 0;
        for (Window w : Hijas(DefaultRootWindow(d)))
            if (Pid(w) == pid && Visible(w))
                n++;
        return n;
    }

    bool Visible(Window w)
    {
        XWindowAttributes a;
        return w && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
    }

    // The titles of every top-level window of pid mapped since this
    // connection opened, as far as the events read so far tell, and of those
    // shown now: a box shown and gone between two looks is seen too.
    std::vector<std::string> TitulosVistos(pid_t pid)
    {
        XSync(d, False);
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == MapNotify)
                Anota(e.xmap.window);
        }
        for (Window w : Hijas(DefaultRootWindow(d)))
            if (Visible(w))
                Anota(w);
        std::vector<std::string> r;
        for (const auto& [p, t] : vistos)
            if (p == pid)
                r.push_back(t);
        return r;
    }

    // Asks the window to close, as a window manager's close box does.
    void Cierra(Window w)
    {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, w, False, NoEventMask, &e);
        XFlush(d);
    }

    // Whether a tray has taken the selection of this screen's system tray.
    bool HayBandeja()
    {
        const std::string nombre = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(d));
        return XGetSelectionOwner(d, XInternAtom(d, nombre.c_str(), False)) != None;
    }

    // Icons docked in the windows of the process bandeja: embedded windows
    // (they carry _XEMBED_INFO) shown inside its top-level windows.
    int IconosEn(pid_t bandeja)
    {
        XSync(d, False);
        int n = 0;
        for (Window w : Hijas(DefaultRootWindow(d)))
            if (Pid(w) == bandeja)
                n += Empotradas(w);
        return n;
    }

private:
    void Anota(Window w)
    {
        const pid_t pid = Pid(w);
        if (pid > 0)
            vistos.insert({pid, Titulo(w)});
    }

    std::vector<Window> Hijas(Window w)
    {
        Window raiz, padre, *hijas = nullptr;
        unsigned n = 0;
        std::vector<Window> r;
        if (XQueryTree(d, w, &raiz, &padre, &hijas, &n) && hijas) {
            r.assign(hijas, hijas + n);
            XFree(hijas);
        }
        return r;
    }

    int Empotradas(Window w)
    {
        int n = 0;
        for (Window h : Hijas(w)) {
            if (Tiene(h, "_XEMBED_INFO") && Visible(h))
                n++;
            n += Empotradas(h);
        }
        return n;
    }

    bool Tiene(Window w, const char* propiedad)
    {
        Atom tipo;
        int formato;
        unsigned long n, resto;
        unsigned char* datos = nullptr;
        const bool hay = XGetWindowProperty(d, w, XInternAtom(d, propiedad, False), 0, 1, False, AnyPropertyType,
                                            &tipo, &formato, &n, &resto, &datos) == Success &&
                         tipo != None;
        if (datos)
            XFree(datos);
        return hay;
    }

    pid_t Pid(Window w)
    {
        Atom tipo;
        int formato;
        unsigned long n, resto;
        unsigned char* datos = nullptr;
        pid_t pid = 0;
        if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &tipo,
                               &formato, &n, &resto, &datos) == Success &&
            datos && n == 1 && formato == 32)
            pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(datos));
        if (datos)
            XFree(datos);
        return pid;
    }

    std::string Titulo(Window w)
    {
        Atom tipo;
        int formato;
        unsigned long n, resto;
        unsigned char* datos = nullptr;
        std::string t;
        if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False,
                               XInternAtom(d, "UTF8_STRING", False), &tipo, &formato, &n, &resto,
                               &datos) == Success &&
            datos)
            t.assign(reinterpret_cast<char*>(datos), n);
        if (datos)
            XFree(datos);
        return t;
    }

    Display* d;
    std::set<std::pair<pid_t, std::string>> vistos;
};
