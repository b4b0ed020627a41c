// The shared pattern of the window layouts, the V... classes. A layout builds
// its window's widget tree and wires every event the window reacts to to one
// virtual handler of its own, whose body only skips the event; the hand-written
// window derives from it and overrides the handlers it needs.
//
// Wiring: a layout lists its connections as a table of TCable rows (source,
// event type, handler, and for menu items the item's identifier), in this
// order: the window's own events, the controls in creation order (a control's
// command event before its key, mouse or window events), the menu items in
// menu order. TConexiones binds them to the layout object and unbinds the same
// rows, in the same order, when the layout's members are destroyed: after the
// derived class is gone and before the toolkit base destroys the children, so
// no late event reaches a half-destroyed object.
#pragma once
#include <wx/event.h>
#include <wx/font.h>
#include <wx/sizer.h>
#include <wx/string.h>
#include <wx/textctrl.h>

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <vector>

class wxHyperlinkCtrl;
class wxTopLevelWindow;

// Every Spanish literal goes through U8: a narrow literal given to wxString is
// read in the C locale that wxWidgets keeps, and a non-ASCII one becomes empty.
inline wxString U8(const char* texto)
{
    return wxString::FromUTF8(texto);
}

// The flags for an item added to destino, less those that wxWidgets ignores
// there and asserts on: in a box sizer, an alignment along the sizer's own
// direction, and any alignment together with wxEXPAND (without wxSHAPED).
// Dropping them leaves the layout exactly as it is.
int lay_flags(wxSizer* destino, int flags);

// A font of the given size with the default family and normal style.
wxFont lay_fuente(int puntos, wxFontWeight peso = wxFONTWEIGHT_NORMAL, const wxString& cara = wxEmptyString);

// A 0 x 0 spacer that takes the free room (proportion 1, wxEXPAND).
void lay_estira(wxSizer* sizer, int borde = 0);

// A link with wxHL_DEFAULT_STYLE. An empty address stays empty (the toolkit
// would otherwise take the label as the address).
wxHyperlinkCtrl* lay_enlace(wxWindow* padre, const wxString& texto, const wxString& url = wxEmptyString);

// Finishes an inner panel or book page: sets its sizer, lays it out and fits it.
void lay_termina(wxWindow* panel, wxSizer* sizer);

// Grows a window whose given size leaves part of its content outside (GTK's
// controls are larger than those the sizes were chosen for) to its sizer's
// minimum; a window that fits keeps its size.
void lay_crece_hasta_el_minimo(wxWindow* ventana);

// GTK 3 applies a control's own font only in the first style pass after its
// window is shown, so the text sizes measured while building are those of the
// default font (a bold label comes out clipped). The first time the window is
// shown, once that pass has run, the controls with a font other than their
// parent's are measured again and the window is laid out anew. Layouts that
// set fonts call it at the end of their constructor.
void lay_remide_al_mostrar(wxWindow* ventana);
// The same pass now, for controls added to a window already shown, once
// the style pass over them has run.
void lay_remide(wxWindow* ventana);

// Each time the window is shown it is moved to the centre of the top-level
// window its parent belongs to, inside that window's screen (the screen's
// centre without one), at the size it then has, and again at each size it
// takes until it is active at the size its content asks for (the window
// manager frames it meanwhile); a size reported without the frame is taken
// with the frame it had last time (the frame of the windows seen before, or
// of its own window, the first time). Before each showing too, as a modal
// dialog enters ShowModal, its controls are measured as GTK measures them
// once shown, the window is given the size its content asks for and centred
// with its frame, so that the window manager maps it there at that size (at
// its first showing, when the toolkit first waits for the manager's frame
// extents, just before the mapping).
void lay_centra_al_mostrar(wxTopLevelWindow* ventana);
// The same placing for a window of lay_centra_al_mostrar shown modeless,
// called just before its Show.
void lay_coloca_antes_de_mostrar(wxTopLevelWindow* ventana);

// A top-level window the toolkit shows only once the window manager has told
// its frame extents (its first showing) is mapped at the place and size it
// was given, frame included, rather than first at that size without the
// frame (the toolkit's guess when none is known yet) and shrunk after; a
// dialog is centred on that place and size until the toolkit reports the
// window there.
void lay_mapea_con_su_marco(wxTopLevelWindow* ventana);
// Raise, but for a window still waiting for its frame extents: raising it
// would have GTK map it at once, at the size guessed with no frame.
void lay_trae_al_frente(wxTopLevelWindow* ventana);

// Gives a window at least the width its title bar needs to show its title
// whole: the title in the bold of the window's font (the desktop's usual
// title font) beside the frame's icon and its three buttons. Its sizer's
// minimum, so that the size the window is given for its content keeps it.
void lay_ancho_para_su_titulo(wxTopLevelWindow* ventana);

// A dialog as a desktop user expects it: Escape closes it as its close box
// does (its close handler runs, as for its close or cancel button), and
// each time it is shown it is centred (lay_centra_al_mostrar).
void lay_dialogo_de_escritorio(wxTopLevelWindow* ventana);

// A one-line text field measured at the height GTK asks for it. wxGTK adds
// to a field's height the offset of its text inside the height it was last
// given, so the field measures taller once laid out at what it measured: a
// window sized before its mapping would grow once mapped (the allocation at
// the new size comes with the mapping).
class TCampoTexto : public wxTextCtrl {
public:
    TCampoTexto(wxWindow* padre, wxWindowID id, const wxString& valor = wxEmptyString,
                const wxPoint& lugar = wxDefaultPosition, const wxSize& tamano = wxDefaultSize, long estilo = 0);

protected:
    wxSize DoGetBestSize() const override;
};

// One row of a wiring table of layout V: the source, the event type and the
// virtual handler (a pointer to the virtual member, so the call reaches the
// override). Menu items are wired on the frame under the item's identifier.
template <class V>
class TCable {
public:
    template <typename Tipo, typename Clase, typename Evento>
    TCable(wxEvtHandler* fuente, const Tipo& tipo, void (Clase::*manejador)(Evento&), int id = wxID_ANY)
        : fuente(fuente), tipo(tipo), id(id),
          accion([fuente, tipo, manejador, id](V* objeto, bool conectar) {
              if (!conectar)
                  return fuente->Unbind(tipo, manejador, objeto, id);
              fuente->Bind(tipo, manejador, objeto, id);
              return true;
          })
    {
    }

    wxEvtHandler* fuente;
    wxEventType tipo;
    int id;
    // Binds (true) or unbinds (false) the row for one layout object.
    std::function<bool(V*, bool)> accion;
};

// The connections a layout object has made.
class TConexiones {
public:
    TConexiones() = default;
    ~TConexiones() { Desconecta(); }
    TConexiones(const TConexiones&) = delete;
    TConexiones& operator=(const TConexiones&) = delete;

    // Binds each row to objeto, in table order, and keeps it.
    template <class V>
    void Conecta(V* objeto, std::initializer_list<TCable<V>> tabla)
    {
        for (const TCable<V>& fila : tabla) {
            fila.accion(objeto, true);
            registros.push_back({fila.fuente, fila.tipo, fila.id, [objeto, accion = fila.accion] {
                                     return accion(objeto, false);
                                 }});
        }
    }

    // Unbinds every kept row, in the order it was bound; a row that no longer
    // matches a binding is logged.
    void Desconecta();

    size_t Cuantas() const { return registros.size(); }

private:
    struct TRegistro {
        wxEvtHandler* fuente;
        wxEventType tipo;
        int id;
        std::function<bool()> separa;
    };
    std::vector<TRegistro> registros;
};
