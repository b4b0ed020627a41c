// The dialogs, the settings dialog, the contacts windows and the contact
// editor for the tests: every handler is overridden and records its slot, the
// event type and the event object. By default an event stops there; with
// pasa set it goes on as with the base handler.
#pragma once
#include "layouts/vconfiguracion.h"
#include "layouts/vcontactos.h"
#include "layouts/vdialogos.h"
#include "layouts/vformcontactos.h"
#include "tests/layouts/principal_prueba.h"
#include "tests/support/wx_prueba.h"

#include <functional>
#include <memory>
#include <vector>

// Records which handler of a window was reached, so that tests can check the wiring of dialogs and
// contact windows without running the real handlers. Each test class joins a layout class with
// TRegistro and overrides its handlers to call Anota, which stores the arrival, optionally skips
// the event and then calls al_llegar. Slot numbers are local to a class. envia_evento produces the
// events, and TVentana owns a window and destroys it through the toolkit.
class TRegistro {
public:
    std::vector<TLlegada> llegadas;
    bool pasa = false;
    // Called after each arrival, for tests that act on one (end a modal dialog).
    std::function<void(int slot)> al_llegar;

    // Adds the comparison as 0 or 1: with arrivals in slots 1, 4 and 1, Cuantas(1) gives 2 and
    // Cuantas(3) gives 0.
    int Cuantas(int slot) const
    {
        int n = 0;
        for (const TLlegada& l : llegadas)
            n += l.slot == slot;
        return n;
    }

protected:
    void Anota(int slot, wxEvent& e)
    {
        // The type and object are copied out because the event ends with its dispatch. The object
        // pointer is not owned and may outlive its window, so compare it but do not follow it
        // later.
        llegadas.push_back({slot, e.GetEventType(), e.GetEventObject()});
        if (pasa)
            e.Skip();
        // Runs last, so the callback already finds this arrival in llegadas. The test is needed
        // because calling an empty std::function throws.
        if (al_llegar)
            al_llegar(slot);
    }
};

// The override keyword ties each line to a virtual handler of the layout class: a changed name or
// event class stops compiling instead of silently recording nothing.
#define VENTANA_ANOTA(slot, nombre, Evento) \
    void nombre(Evento& e) override { Anota(slot, e); }
// Repeated in each class because conexiones belongs to the layout base and TRegistro does not know
// it. Its Cuantas() counts connections, not arrivals.
#define VENTANA_CONEXIONES \
    size_t Conexiones() const { return conexiones.Cuantas(); }

// While the layout base is being constructed, virtual calls still go to its own handlers, so
// events raised then are not recorded.
class TAboutPrueba : public VAbout, public TRegistro {
public:
    VENTANA_CONEXIONES
private:
    VENTANA_ANOTA(0, OnClose, wxCloseEvent)
    VENTANA_ANOTA(1, OnOkClick, wxCommandEvent)
};

class TDialogOpcionesPrueba : public VDialogOpciones, public TRegistro {
public:
    VENTANA_CONEXIONES
private:
    VENTANA_ANOTA(0, OnClose, wxCloseEvent)
    VENTANA_ANOTA(1, OnOkClick, wxCommandEvent)
};

class TDialogNoMolPrueba : public VDialogNoMol, public TRegistro {
public:
    VENTANA_CONEXIONES
private:
    VENTANA_ANOTA(0, OnClose, wxCloseEvent)
    VENTANA_ANOTA(1, OnPermanenteClick, wxCommandEvent)
    VENTANA_ANOTA(2, On6HorasClick, wxCommandEvent)
    VENTANA_ANOTA(3, On1HoraClick, wxCommandEvent)
    VENTANA_ANOTA(4, On30MinutosClick, wxCommandEvent)
    VENTANA_ANOTA(5, On15MinutosClick, wxCommandEvent)
    VENTANA_ANOTA(6, OnCancelarClick, wxCommandEvent)
};

class TAuricularesPrueba : public VAuriculares, public TRegistro {
public:
    VENTANA_CONEXIONES
private:
    VENTANA_ANOTA(0, OnClose, wxCloseEvent)
    VENTANA_ANOTA(1, OnCerrarClick, wxCommandEvent)
};

// Slot 0 is not the close event here, unlike in the dialogs above; no close handler is recorded.
class TConfiguracionPrueba : public VConfiguracion, public TRegistro {
public:
    VENTANA_CONEXIONES
private:
    VENTANA_ANOTA(0, OnChoiceServ, wxCommandEvent)
    VENTANA_ANOTA(1, OnFijarPuertos, wxCommandEvent)
    VENTANA_ANOTA(2, OnCambiaPuerto, wxCommandEvent)
    VENTANA_ANOTA(3, OnAccederOutlook, wxCommandEvent)
    VENTANA_ANOTA(4, OnCambiaEtiquetas, wxCommandEvent)
    VENTANA_ANOTA(5, OnAceptar, wxCommandEvent)
    VENTANA_ANOTA(6, OnCancelar, wxCommandEvent)
};

class TPanelContactosPrueba : public VPanelContactos, public TRegistro {
public:
    explicit TPanelContactosPrueba(wxWindow* padre) : VPanelContactos(padre) {}
    VENTANA_CONEXIONES
private:
    // A real resize lands here too, so slot 0 can hold arrivals the test did not send. Unless pasa
    // is set, the event stops before the toolkit's default size handling.
    VENTANA_ANOTA(0, OnSize, wxSizeEvent)
    VENTANA_ANOTA(1, buscadorOnText, wxCommandEvent)
    VENTANA_ANOTA(2, nuevoContactoOnButtonClick, wxCommandEvent)
    VENTANA_ANOTA(3, opcionesOnButtonClick, wxCommandEvent)
    VENTANA_ANOTA(4, gruposOnCombobox, wxCommandEvent)
    VENTANA_ANOTA(5, gruposOnRightDown, wxMouseEvent)
    VENTANA_ANOTA(6, listaContactosOnKeyDown, wxKeyEvent)
};

// The same handler name can have another number than in the panel: gruposOnCombobox is 2 here and
// 4 there.
class TSelectContactosPrueba : public VSelectContactos, public TRegistro {
public:
    VENTANA_CONEXIONES
private:
    VENTANA_ANOTA(0, OnSize, wxSizeEvent)
    VENTANA_ANOTA(1, buscadorOnText, wxCommandEvent)
    VENTANA_ANOTA(2, gruposOnCombobox, wxCommandEvent)
    VENTANA_ANOTA(3, okOnButtonClick, wxCommandEvent)
    VENTANA_ANOTA(4, cancelarOnButtonClick, wxCommandEvent)
};

class TEditarGruposPrueba : public VEditarGrupos, public TRegistro {
public:
    VENTANA_CONEXIONES
private:
    VENTANA_ANOTA(0, guardarOnButtonClick, wxCommandEvent)
};

// The photo and its button both report motion, as slots 5 and 8, so the slot separates what the
// event type cannot.
class TFormContactosPrueba : public VFormContactos, public TRegistro {
public:
    VENTANA_CONEXIONES
private:
    VENTANA_ANOTA(0, OnClose, wxCloseEvent)
    VENTANA_ANOTA(1, editarOnButtonClick, wxCommandEvent)
    VENTANA_ANOTA(2, gruposOnButtonClick, wxCommandEvent)
    VENTANA_ANOTA(3, eliminarOnButtonClick, wxCommandEvent)
    VENTANA_ANOTA(4, fotoOnEnterWindow, wxMouseEvent)
    VENTANA_ANOTA(5, fotoOnMotion, wxMouseEvent)
    VENTANA_ANOTA(6, modFotoOnButtonClick, wxCommandEvent)
    VENTANA_ANOTA(7, modFotoOnLeaveWindow, wxMouseEvent)
    VENTANA_ANOTA(8, modFotoOnMotion, wxMouseEvent)
    VENTANA_ANOTA(9, nombreOnText, wxCommandEvent)
    VENTANA_ANOTA(10, apellidosOnText, wxCommandEvent)
    VENTANA_ANOTA(11, mismoNombreOnHyperlink, wxHyperlinkEvent)
    VENTANA_ANOTA(12, mismoTelefonoOnHyperlink, wxHyperlinkEvent)
    VENTANA_ANOTA(13, mismoEmailOnHyperlink, wxHyperlinkEvent)
    VENTANA_ANOTA(14, guardarOnButtonClick, wxCommandEvent)
    VENTANA_ANOTA(15, cancelarOnButtonClick, wxCommandEvent)
};

#undef VENTANA_ANOTA
#undef VENTANA_CONEXIONES

// Sends w an event of the given type as the toolkit would deliver it to w.
// Returns whether a handler took it without skipping.
inline bool envia_evento(wxWindow* w, wxEventType tipo)
{
    // With pasa set, a close event goes on to the toolkit's default handling, which may close or
    // destroy the window.
    if (tipo == wxEVT_CLOSE_WINDOW) {
        wxCloseEvent e(tipo, w->GetId());
        e.SetEventObject(w);
        e.SetCanVeto(true);
        return w->HandleWindowEvent(e);
    }
    if (tipo == wxEVT_SIZE) {
        // Carries the current size, so the handler runs although nothing is resized.
        wxSizeEvent e(w->GetSize(), w->GetId());
        e.SetEventObject(w);
        return w->HandleWindowEvent(e);
    }
    if (tipo == wxEVT_KEY_DOWN) {
        wxKeyEvent e(tipo);
        e.SetEventObject(w);
        e.SetId(w->GetId());
        e.m_keyCode = WXK_DELETE;
        return w->HandleWindowEvent(e);
    }
    if (tipo == wxEVT_RIGHT_DOWN || tipo == wxEVT_ENTER_WINDOW || tipo == wxEVT_LEAVE_WINDOW ||
        tipo == wxEVT_MOTION) {
        wxMouseEvent e(tipo);
        e.SetEventObject(w);
        e.SetId(w->GetId());
        return w->HandleWindowEvent(e);
    }
    if (tipo == wxEVT_HYPERLINK) {
        wxHyperlinkEvent e(w, w->GetId(), "about:blank");
        return w->HandleWindowEvent(e);
    }
    // Everything else is sent as a command event with w's own id, so menu items, which need their
    // item's id, cannot be sent this way.
    wxCommandEvent e(tipo, w->GetId());
    e.SetEventObject(w);
    return w->HandleWindowEvent(e);
}

// A window destroyed, and its destruction run, when the test leaves it.
template <class T>
struct TDestruye {
    // Destroy replaces delete because a top-level window may still have events pending; its
    // deletion waits for the event loop, which Pump runs.
    void operator()(T* v) const
    {
        v->Destroy();
        Pump(20);
    }
};
// The window must still exist when the pointer goes. If a parent or a close has already destroyed
// it, call release() first, or Destroy runs on a dead object.
template <class T>
using TVentana = std::unique_ptr<T, TDestruye<T>>;
