// A main window for the tests: every one of the 41 handlers is overridden and
// records its slot, the event type and the event object, without skipping.
#pragma once
#include "layouts/vprincipal.h"
#include "tests/support/wx_prueba.h"

#include <gtest/gtest.h>

#include <wx/html/htmlwin.h>
#include <wx/hyperlink.h>

#include <vector>

// Keeps one handler call as plain data. The event itself is gone once its dispatch ends, so what a
// test wants to check later is copied out here.
struct TLlegada {
    int slot;
    wxEventType tipo;
    // Borrowed from the event, not owned; dereference it only while that object still lives.
    wxObject* objeto;
};

class TPrincipalPrueba : public VPrincipal {
public:
    TPrincipalPrueba() = default;
    // Grows in order of arrival and nothing here empties it, so a test interested in one action
    // clears it first or counts from its present size.
    std::vector<TLlegada> llegadas;
    size_t Conexiones() const { return conexiones.Cuantas(); }

private:
    // With no Skip() the event counts as handled: a command event climbs no further to parent
    // windows, and a close event leaves the window standing, since recording does not destroy it.
    void Anota(int slot, wxEvent& e) { llegadas.push_back({slot, e.GetEventType(), e.GetEventObject()}); }

// The slot is a number typed by hand, but override makes the build fail if a name or event class
// stops matching a virtual of the base.
#define PRUEBA_ANOTA(slot, nombre, Evento) \
    void nombre(Evento& e) override { Anota(slot, e); }
    // Slots run from 0 to 41 with 2 left out.
    PRUEBA_ANOTA(0, OnClose, wxCloseEvent)
    PRUEBA_ANOTA(1, OnIconize, wxIconizeEvent)
    PRUEBA_ANOTA(3, OnInfoLinkClick, wxHtmlLinkEvent)
    PRUEBA_ANOTA(4, OnLinea1, wxCommandEvent)
    PRUEBA_ANOTA(5, OnLinea2, wxCommandEvent)
    PRUEBA_ANOTA(6, OnLinea3, wxCommandEvent)
    PRUEBA_ANOTA(7, OnSK1, wxCommandEvent)
    PRUEBA_ANOTA(8, OnSK2, wxCommandEvent)
    PRUEBA_ANOTA(9, OnSK3, wxCommandEvent)
    PRUEBA_ANOTA(10, OnSK4, wxCommandEvent)
    PRUEBA_ANOTA(11, OnSK5, wxCommandEvent)
    PRUEBA_ANOTA(12, OnLlamarClick, wxCommandEvent)
    PRUEBA_ANOTA(13, OnColgarClick, wxCommandEvent)
    PRUEBA_ANOTA(14, OnTeclaClick, wxCommandEvent)
    PRUEBA_ANOTA(15, OnDNDClick, wxCommandEvent)
    PRUEBA_ANOTA(16, OnCapturarClick, wxCommandEvent)
    PRUEBA_ANOTA(17, OnBuzonCambiaCuenta, wxBookCtrlEvent)
    PRUEBA_ANOTA(18, OnBorrarBuzonDblClick, wxCommandEvent)
    PRUEBA_ANOTA(19, OnCambiarPagina, wxCommandEvent)
    PRUEBA_ANOTA(20, OnPrimera, wxHyperlinkEvent)
    PRUEBA_ANOTA(21, OnAnterior, wxHyperlinkEvent)
    PRUEBA_ANOTA(22, OnSiguiente, wxHyperlinkEvent)
    PRUEBA_ANOTA(23, OnUltima, wxHyperlinkEvent)
    PRUEBA_ANOTA(24, OnCambiarMPP, wxCommandEvent)
    PRUEBA_ANOTA(25, OnMasUsuariosClick, wxHyperlinkEvent)
    PRUEBA_ANOTA(26, OnRegistrarClick, wxCommandEvent)
    PRUEBA_ANOTA(27, OnMenuSalir, wxCommandEvent)
    PRUEBA_ANOTA(28, OnPegar, wxCommandEvent)
    PRUEBA_ANOTA(29, OnBorrarDatos, wxCommandEvent)
    PRUEBA_ANOTA(30, OnActualizarApis, wxCommandEvent)
    PRUEBA_ANOTA(31, OnBorrarCache, wxCommandEvent)
    PRUEBA_ANOTA(32, OnArranqueInicio, wxCommandEvent)
    PRUEBA_ANOTA(33, OnAccesibilidad, wxCommandEvent)
    PRUEBA_ANOTA(34, OnConfiguracion, wxCommandEvent)
    PRUEBA_ANOTA(35, OnWiki, wxCommandEvent)
    PRUEBA_ANOTA(36, OnWikiApi, wxCommandEvent)
    PRUEBA_ANOTA(37, OnSocial, wxCommandEvent)
    PRUEBA_ANOTA(38, OnSoporte, wxCommandEvent)
    PRUEBA_ANOTA(39, OnVerMAC, wxCommandEvent)
    PRUEBA_ANOTA(40, OnAuriculares, wxCommandEvent)
    PRUEBA_ANOTA(41, OnAbout, wxCommandEvent)
#undef PRUEBA_ANOTA
};

// Creates the window for one test and destroys it afterwards.
template <class TVentana>
class TPruebaConVentana : public ::testing::Test {
protected:
    void SetUp() override { v = new TVentana(); }
    void TearDown() override
    {
        // A test that destroys the window itself must set v to null, or this would call into a
        // deleted object.
        if (v)
            v->Destroy();
        // Destroy() only queues a top-level window for deletion, so the pump has to follow it.
        Pump(20);
    }
    TVentana* v = nullptr;
};

// The menu item with the given text (without accelerator), or null.
inline wxMenuItem* item_de_menu(VPrincipal* v, const wxString& texto)
{
    // Looks at the direct items of each menu, not inside submenus, and the first match in bar
    // order wins. An item labelled "&Salir\tCtrl+Q" is found as "Salir".
    for (size_t m = 0; m < v->barraMenus->GetMenuCount(); m++)
        for (wxMenuItem* item : v->barraMenus->GetMenu(m)->GetMenuItems())
            if (!item->IsSeparator() && item->GetItemLabelText() == texto)
                return item;
    return nullptr;
}
