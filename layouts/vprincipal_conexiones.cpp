// The main window's 79 connections, in the order they are made (and undone):
// the frame's own events, the controls in creation order, then the menu
// items; those of the hidden pages' controls whenever the pages are filled.
// Keys are no control's: the window's key hook takes them all.
#include "layouts/vprincipal.h"

#include "layouts/listas_web.h"

// Wires what exists once the frame is built: its own events, the upper area, the Registro page and
// the menu items. The table takes the control pointers as they stand, so this has to run after the
// methods that create those controls. The hidden pages' controls may still be null at that point,
// which is why they have a table of their own in ConectaOcultas. Every pair in menus needs a live
// item, since its identifier is read here.
void VPrincipal::Conecta(const TMenusConManejador& menus)
{
    using V = VPrincipal;
    // References to the wxWidgets event tags keep the tag's type, and with it the event class it
    // belongs to.
    const auto& boton = wxEVT_BUTTON;
    const auto& enlace = wxEVT_HYPERLINK;

    // The handlers are virtual, so a click runs the derived window's override where there is one.
    // A picture and its text twin share a handler: imagenLinea1 and botonL1 both end in OnLinea1.
    conexiones.Conecta<V>(this, {
        {this, wxEVT_CLOSE_WINDOW, &V::OnClose},
        {this, wxEVT_ICONIZE, &V::OnIconize},

        {info_llamada, wxEVT_HTML_LINK_CLICKED, &V::OnInfoLinkClick},
        {imagenLinea1, boton, &V::OnLinea1},
        {imagenLinea2, boton, &V::OnLinea2},
        {imagenLinea3, boton, &V::OnLinea3},
        {botonL1, boton, &V::OnLinea1},
        {botonL2, boton, &V::OnLinea2},
        {botonL3, boton, &V::OnLinea3},
        {botonSK1, boton, &V::OnSK1},
        {botonSK2, boton, &V::OnSK2},
        {botonSK3, boton, &V::OnSK3},
        {botonSK4, boton, &V::OnSK4},
        {botonSK5, boton, &V::OnSK5},
        {imagenLlamar, boton, &V::OnLlamarClick},
        {imagenColgar, boton, &V::OnColgarClick},
        {botonLlamar, boton, &V::OnLlamarClick},
        {botonColgar, boton, &V::OnColgarClick},

        {masUsuarios, enlace, &V::OnMasUsuariosClick},
        {botonRegistrar, boton, &V::OnRegistrarClick},

    });

    // Menu items are wired on the frame under the identifier each received.
    for (const auto& [item, manejador] : menus)
        conexiones.Conecta<V>(this, {{this, wxEVT_MENU, manejador, item->GetId()}});
}

// Runs after the five Llena methods, from CreaPaginas or CreaPaginasOcultas, because it reads the
// pointers they set. A second run would add the whole table again; ocultas_creadas keeps
// CreaPaginasOcultas from causing that.
void VPrincipal::ConectaOcultas()
{
    using V = VPrincipal;
    const auto& boton = wxEVT_BUTTON;
    const auto& enlace = wxEVT_HYPERLINK;
    const auto& eleccion = wxEVT_CHOICE;

    // Both keypads end in OnTeclaClick, which must tell the key from the event: picture keys carry
    // the fixed identifiers from ID_TECLA1 on, text keys a generated one and their label. The
    // voicemail books are complete by now, so page changes during their filling do not reach
    // OnBuzonCambiaCuenta.
    conexiones.Conecta<V>(this, {
        {imagenTecla1, boton, &V::OnTeclaClick},
        {imagenTecla2, boton, &V::OnTeclaClick},
        {imagenTecla3, boton, &V::OnTeclaClick},
        {imagenTecla4, boton, &V::OnTeclaClick},
        {imagenTecla5, boton, &V::OnTeclaClick},
        {imagenTecla6, boton, &V::OnTeclaClick},
        {imagenTecla7, boton, &V::OnTeclaClick},
        {imagenTecla8, boton, &V::OnTeclaClick},
        {imagenTecla9, boton, &V::OnTeclaClick},
        {imagenTeclaAsterisco, boton, &V::OnTeclaClick},
        {imagenTecla0, boton, &V::OnTeclaClick},
        {imagenTeclaAlmohadilla, boton, &V::OnTeclaClick},
        {botonNoMolestar, boton, &V::OnDNDClick},
        {botonCapturar, boton, &V::OnCapturarClick},

        {tecla1, boton, &V::OnTeclaClick},
        {tecla2, boton, &V::OnTeclaClick},
        {tecla3, boton, &V::OnTeclaClick},
        {tecla4, boton, &V::OnTeclaClick},
        {tecla5, boton, &V::OnTeclaClick},
        {tecla6, boton, &V::OnTeclaClick},
        {tecla7, boton, &V::OnTeclaClick},
        {tecla8, boton, &V::OnTeclaClick},
        {tecla9, boton, &V::OnTeclaClick},
        {teclaAsterisco, boton, &V::OnTeclaClick},
        {tecla0, boton, &V::OnTeclaClick},
        {teclaAlmohadilla, boton, &V::OnTeclaClick},
        {botonNoMolestarAcc, boton, &V::OnDNDClick},
        {botonCapturarAcc, boton, &V::OnCapturarClick},

        {libroBuzon, wxEVT_CHOICEBOOK_PAGE_CHANGED, &V::OnBuzonCambiaCuenta},
        {botonEliminar, boton, &V::OnBorrarBuzonDblClick},
        {numeroPagina, eleccion, &V::OnCambiarPagina},
        {primera, enlace, &V::OnPrimera},
        {anterior, enlace, &V::OnAnterior},
        {siguiente, enlace, &V::OnSiguiente},
        {ultima, enlace, &V::OnUltima},
        {mensajesPorPagina, eleccion, &V::OnCambiarMPP},

        {libroBuzonAcc, wxEVT_CHOICEBOOK_PAGE_CHANGED, &V::OnBuzonCambiaCuenta},
        {botonEliminarAcc, boton, &V::OnBorrarBuzonDblClick},
        {numeroPaginaAcc, eleccion, &V::OnCambiarPagina},
        {primeraAcc, enlace, &V::OnPrimera},
        {anteriorAcc, enlace, &V::OnAnterior},
        {siguienteAcc, enlace, &V::OnSiguiente},
        {ultimaAcc, enlace, &V::OnUltima},
        {mensajesPorPaginaAcc, eleccion, &V::OnCambiarMPP},
    });
}
