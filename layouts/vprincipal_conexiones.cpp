// The main window's 147 connections, in the order they are made (and undone):
// the frame's own events, the controls in creation order with a control's
// command event before its key-down, then the menu items.
#include "layouts/vprincipal.h"

#include "layouts/listas_web.h"

void VPrincipal::Conecta(const TMenusConManejador& menus)
{
    using V = VPrincipal;
    const auto& boton = wxEVT_BUTTON;
    const auto& tecla = wxEVT_KEY_DOWN;
    const auto& enlace = wxEVT_HYPERLINK;
    const auto& eleccion = wxEVT_CHOICE;

    conexiones.Conecta<V>(this, {
        {this, wxEVT_CLOSE_WINDOW, &V::OnClose},
        {this, wxEVT_ICONIZE, &V::OnIconize},
        {this, tecla, &V::OnTeclaPulsada},

        {info_llamada, wxEVT_HTML_LINK_CLICKED, &V::OnInfoLinkClick}, {info_llamada, tecla, &V::OnTeclaPulsada},
        {imagenLinea1, boton, &V::OnLinea1}, {imagenLinea1, tecla, &V::OnTeclaPulsada},
        {imagenLinea2, boton, &V::OnLinea2}, {imagenLinea2, tecla, &V::OnTeclaPulsada},
        {imagenLinea3, boton, &V::OnLinea3}, {imagenLinea3, tecla, &V::OnTeclaPulsada},
        {info_llamada_acc, tecla, &V::OnTeclaPulsada},
        {botonL1, boton, &V::OnLinea1}, {botonL1, tecla, &V::OnTeclaPulsada},
        {botonL2, boton, &V::OnLinea2}, {botonL2, tecla, &V::OnTeclaPulsada},
        {botonL3, boton, &V::OnLinea3}, {botonL3, tecla, &V::OnTeclaPulsada},
        {botonSK1, boton, &V::OnSK1}, {botonSK1, tecla, &V::OnTeclaPulsada},
        {botonSK2, boton, &V::OnSK2}, {botonSK2, tecla, &V::OnTeclaPulsada},
        {botonSK3, boton, &V::OnSK3}, {botonSK3, tecla, &V::OnTeclaPulsada},
        {botonSK4, boton, &V::OnSK4}, {botonSK4, tecla, &V::OnTeclaPulsada},
        {botonSK5, boton, &V::OnSK5}, {botonSK5, tecla, &V::OnTeclaPulsada},
        {imagenLlamar, boton, &V::OnLlamarClick}, {imagenLlamar, tecla, &V::OnTeclaPulsada},
        {imagenColgar, boton, &V::OnColgarClick}, {imagenColgar, tecla, &V::OnTeclaPulsada},
        {botonLlamar, boton, &V::OnLlamarClick}, {botonLlamar, tecla, &V::OnTeclaPulsada},
        {botonColgar, boton, &V::OnColgarClick}, {botonColgar, tecla, &V::OnTeclaPulsada},

        {notebookPrincipal, tecla, &V::OnTeclaPulsada},

        {paginaTeclado, tecla, &V::OnTeclaPulsada},
        {imagenTecla1, boton, &V::OnTeclaClick}, {imagenTecla1, tecla, &V::OnTeclaPulsada},
        {imagenTecla2, boton, &V::OnTeclaClick}, {imagenTecla2, tecla, &V::OnTeclaPulsada},
        {imagenTecla3, boton, &V::OnTeclaClick}, {imagenTecla3, tecla, &V::OnTeclaPulsada},
        {imagenTecla4, boton, &V::OnTeclaClick}, {imagenTecla4, tecla, &V::OnTeclaPulsada},
        {imagenTecla5, boton, &V::OnTeclaClick}, {imagenTecla5, tecla, &V::OnTeclaPulsada},
        {imagenTecla6, boton, &V::OnTeclaClick}, {imagenTecla6, tecla, &V::OnTeclaPulsada},
        {imagenTecla7, boton, &V::OnTeclaClick}, {imagenTecla7, tecla, &V::OnTeclaPulsada},
        {imagenTecla8, boton, &V::OnTeclaClick}, {imagenTecla8, tecla, &V::OnTeclaPulsada},
        {imagenTecla9, boton, &V::OnTeclaClick}, {imagenTecla9, tecla, &V::OnTeclaPulsada},
        {imagenTeclaAsterisco, boton, &V::OnTeclaClick}, {imagenTeclaAsterisco, tecla, &V::OnTeclaPulsada},
        {imagenTecla0, boton, &V::OnTeclaClick}, {imagenTecla0, tecla, &V::OnTeclaPulsada},
        {imagenTeclaAlmohadilla, boton, &V::OnTeclaClick}, {imagenTeclaAlmohadilla, tecla, &V::OnTeclaPulsada},
        {botonNoMolestar, boton, &V::OnDNDClick}, {botonNoMolestar, tecla, &V::OnTeclaPulsada},
        {botonCapturar, boton, &V::OnCapturarClick}, {botonCapturar, tecla, &V::OnTeclaPulsada},

        {paginaTecladoAcc, tecla, &V::OnTeclaPulsada},
        {tecla1, boton, &V::OnTeclaClick}, {tecla1, tecla, &V::OnTeclaPulsada},
        {tecla2, boton, &V::OnTeclaClick}, {tecla2, tecla, &V::OnTeclaPulsada},
        {tecla3, boton, &V::OnTeclaClick}, {tecla3, tecla, &V::OnTeclaPulsada},
        {tecla4, boton, &V::OnTeclaClick}, {tecla4, tecla, &V::OnTeclaPulsada},
        {tecla5, boton, &V::OnTeclaClick}, {tecla5, tecla, &V::OnTeclaPulsada},
        {tecla6, boton, &V::OnTeclaClick}, {tecla6, tecla, &V::OnTeclaPulsada},
        {tecla7, boton, &V::OnTeclaClick}, {tecla7, tecla, &V::OnTeclaPulsada},
        {tecla8, boton, &V::OnTeclaClick}, {tecla8, tecla, &V::OnTeclaPulsada},
        {tecla9, boton, &V::OnTeclaClick}, {tecla9, tecla, &V::OnTeclaPulsada},
        {teclaAsterisco, boton, &V::OnTeclaClick}, {teclaAsterisco, tecla, &V::OnTeclaPulsada},
        {tecla0, boton, &V::OnTeclaClick}, {tecla0, tecla, &V::OnTeclaPulsada},
        {teclaAlmohadilla, boton, &V::OnTeclaClick}, {teclaAlmohadilla, tecla, &V::OnTeclaPulsada},
        {botonNoMolestarAcc, boton, &V::OnDNDClick}, {botonNoMolestarAcc, tecla, &V::OnTeclaPulsada},
        {botonCapturarAcc, boton, &V::OnCapturarClick}, {botonCapturarAcc, tecla, &V::OnTeclaPulsada},

        {paginaHistorial, tecla, &V::OnTeclaPulsada},
        {historial1, tecla, &V::OnTeclaPulsada},
        {historial2, tecla, &V::OnTeclaPulsada},
        {historial3, tecla, &V::OnTeclaPulsada},
        {paginaHistorialAcc, tecla, &V::OnTeclaPulsada},
        {historialAcc1, tecla, &V::OnTeclaPulsada},
        {historialAcc2, tecla, &V::OnTeclaPulsada},
        {historialAcc3, tecla, &V::OnTeclaPulsada},

        {paginaBuzon, tecla, &V::OnTeclaPulsada},
        {libroBuzon, wxEVT_CHOICEBOOK_PAGE_CHANGED, &V::OnBuzonCambiaCuenta},
        {buzon1, tecla, &V::OnTeclaPulsada},
        {buzon2, tecla, &V::OnTeclaPulsada},
        {buzon3, tecla, &V::OnTeclaPulsada},
        {botonEliminar, boton, &V::OnBorrarBuzonDblClick}, {botonEliminar, tecla, &V::OnTeclaPulsada},
        {numeroPagina, eleccion, &V::OnCambiarPagina},
        {primera, enlace, &V::OnPrimera},
        {anterior, enlace, &V::OnAnterior},
        {siguiente, enlace, &V::OnSiguiente},
        {ultima, enlace, &V::OnUltima},
        {mensajesPorPagina, eleccion, &V::OnCambiarMPP},

        {paginaBuzonAcc, tecla, &V::OnTeclaPulsada},
        {libroBuzonAcc, wxEVT_CHOICEBOOK_PAGE_CHANGED, &V::OnBuzonCambiaCuenta},
        {buzonAcc1, tecla, &V::OnTeclaPulsada},
        {buzonAcc2, tecla, &V::OnTeclaPulsada},
        {buzonAcc3, tecla, &V::OnTeclaPulsada},
        {botonEliminarAcc, boton, &V::OnBorrarBuzonDblClick}, {botonEliminarAcc, tecla, &V::OnTeclaPulsada},
        {numeroPaginaAcc, eleccion, &V::OnCambiarPagina},
        {primeraAcc, enlace, &V::OnPrimera},
        {anteriorAcc, enlace, &V::OnAnterior},
        {siguienteAcc, enlace, &V::OnSiguiente},
        {ultimaAcc, enlace, &V::OnUltima},
        {mensajesPorPaginaAcc, eleccion, &V::OnCambiarMPP},

        {masUsuarios, enlace, &V::OnMasUsuariosClick},
        {botonRegistrar, boton, &V::OnRegistrarClick},

        {barraEstado, tecla, &V::OnTeclaPulsada},
    });

    // Menu items are wired on the frame under the identifier each received.
    for (const auto& [item, manejador] : menus)
        conexiones.Conecta<V>(this, {{this, wxEVT_MENU, manejador, item->GetId()}});
}
