// The notebook's pages: enabled by the modules of the settings, the per-account
// page titles, and the switch between the picture view and the accessible one.
#include "base/log.h"
#include "base/rutas.h"
#include "principal/dialogos.h"
#include "principal/principal.h"
#include "principal/recursos.h"
#include "settings/configuracion.h"
#include "settings/ficheros_config.h"

namespace {

// The notebook's pages in the normal order.
enum { PAGINA_TECLADO, PAGINA_CONTACTOS, PAGINA_HISTORIAL, PAGINA_BUZON, PAGINA_REGISTRO };

// Only the upper bound is tested: callers pass indices from 0 up, and a page the notebook does not
// have is skipped.
void habilita_pagina(wxNotebook* notebook, int indice, bool si)
{
    if (indice < static_cast<int>(notebook->GetPageCount()))
        notebook->GetPage(indice)->Enable(si);
}

} // namespace

// Sets the four module pages both ways, on or off. The registration page is not in the table, so
// it keeps its state.
void TPrincipal::RevisarModulos()
{
    escribe_log("\nRevisarModulos() ");
    configuracion = TConfiguracion::DameInstancia(this);
    if (!configuracion)
        return;
    struct {
        int pagina;
        bool modulo;
        const char* nombre;
    } paginas[] = {
        {PAGINA_TECLADO, configuracion->modulo_teclado, "teclado"},
        {PAGINA_CONTACTOS, configuracion->modulo_contactos, "contactos"},
        {PAGINA_HISTORIAL, configuracion->modulo_historial, "historial"},
        {PAGINA_BUZON, configuracion->modulo_buzon, "buzon"},
    };
    for (const auto& p : paginas) {
        escribe_log("\n%s pagina %s", p.modulo ? "habilitamos" : "deshabilitamos", p.nombre);
        habilita_pagina(notebookPrincipal, p.pagina, p.modulo);
    }
}

// Unlike RevisarModulos it only switches pages on: one whose module is off is left as it is, so
// this undoes DeshabilitarPaginas without opening a page the settings exclude.
void TPrincipal::HabilitarPaginas()
{
    configuracion = TConfiguracion::DameInstancia(this);
    if (!configuracion)
        return;
    // The order must be that of the page enum, because the loop uses the same index for the module
    // and for the page.
    const bool modulos[] = {configuracion->modulo_teclado, configuracion->modulo_contactos,
                            configuracion->modulo_historial, configuracion->modulo_buzon};
    for (int i = 0; i < 4; i++)
        if (modulos[i])
            habilita_pagina(notebookPrincipal, i, true);
}

void TPrincipal::DeshabilitarPaginas()
{
    // Relies on the four module pages being consecutive in the enum; the registration page comes
    // after them and stays usable.
    for (int i = PAGINA_TECLADO; i <= PAGINA_BUZON; i++)
        habilita_pagina(notebookPrincipal, i, false);
}

void TPrincipal::MostrarTeclado()
{
    notebookPrincipal->SetSelection(PAGINA_TECLADO);
}

void TPrincipal::BorrarExtensiones(int n)
{
    if (n >= 1 && n <= NUM_USUARIOS && dialogo_extensiones[n])
        dialogo_extensiones[n]->Vaciar();
}

void TPrincipal::PonerTituloPaginaUsuario(int indice, const wxString& t)
{
    // These two calls come before the loop because a book that does not have page indice yet is
    // skipped, and its title would be lost.
    LlenarPaginasOcultas();
    CrearContactosPendientes();
    for (wxChoicebook* libro : {libroHistorial, libroHistorialAcc, libroBuzon, libroBuzonAcc, libroContactos})
        if (indice >= 0 && indice < static_cast<int>(libro->GetPageCount()))
            libro->SetPageText(indice, t);
}

// Swaps pages in place, each at its own index, so the page constants hold in both views. A page
// already in place is skipped, so asking for the current view again is harmless.
void TPrincipal::CambiaPaginas(bool accesible)
{
    // Adds up the unheard messages of all accounts: 2, 0 and 1 give "Buzón (3)", while a total of
    // 0 leaves the plain title.
    int sin_oir = 0;
    for (int n = 1; n <= NUM_USUARIOS; n++)
        sin_oir += web.no_escuchados[n];
    wxString buzon = wxString::FromUTF8("Buzón");
    if (sin_oir >= 1)
        buzon += wxString::Format(" (%i)", sin_oir);
    // Contacts and registration are not listed: their pages are the same in both views.
    struct {
        int indice;
        wxString titulo;
    } cambios[] = {{PAGINA_TECLADO, "Teclado"}, {PAGINA_HISTORIAL, "Historial"}, {PAGINA_BUZON, buzon}};

    // Read before the swap, since removing a page can move the selection.
    const int seleccionada = notebookPrincipal->GetSelection();
    for (const auto& c : cambios) {
        wxWindow* nueva = accesible ? pagina_accesible[c.indice] : pagina_normal[c.indice];
        wxWindow* vieja = notebookPrincipal->GetPage(c.indice);
        if (vieja == nueva)
            continue;
        vieja->Hide();
        // RemovePage takes the page out without destroying it, unlike DeletePage; the window is
        // needed again when the view changes back.
        notebookPrincipal->RemovePage(c.indice);
        nueva->Show();
        notebookPrincipal->InsertPage(c.indice, nueva, c.titulo, false);
    }
    // Set outside the loop too, because a skipped page would otherwise keep a title with the old
    // count.
    notebookPrincipal->SetPageText(PAGINA_BUZON, buzon);
    if (seleccionada != wxNOT_FOUND)
        notebookPrincipal->SetSelection(seleccionada);
    // The page in front may now be one not yet filled; while the window is
    // built and not shown, its first paint will fill it.
    if (IsShown() && EsPaginaOculta(notebookPrincipal->GetCurrentPage()))
        LlenarPaginasOcultas();

    // The line area and the call buttons of the view.
    sizerTelefono->Show(panelLineas, !accesible);
    sizerTelefono->Show(panelLineasAcc, accesible);
    sizerTelefono->Show(sizerLlamarImagen, !accesible);
    sizerTelefono->Show(sizerLlamarTexto, accesible);
    Layout();
    // Comes last because being enabled belongs to each page window: those just swapped in may not
    // match the modules yet.
    RevisarModulos();
}

// The marker file in the preferences folder records the choice. It is written only when absent,
// and a failed write is just logged: the view still changes for this session.
void TPrincipal::ActivarAccesibilidad()
{
    escribe_log("\nActivarAccesibilidad");
    modo_accesibilidad = true;
    modoAccesibilidad->Check(true);
    const wxString carpeta = GetPreferencesPath();
    if (!config_existe(carpeta, recursos::kMarcaAccesibilidad)) {
        escribe_log("\nCreo el fichero accesibilidad.dat");
        if (!config_escribe(carpeta, recursos::kMarcaAccesibilidad, kContenidoMarca))
            escribe_log("\nERROR: No se creo... (%d)", __LINE__);
    }
    CambiaPaginas(true);
}

// The reverse of ActivarAccesibilidad: the marker's absence stands for the normal view, so the
// file is removed rather than rewritten.
void TPrincipal::DesactivarAccesibilidad()
{
    escribe_log("\nDesactivarAccesibilidad");
    modo_accesibilidad = false;
    modoAccesibilidad->Check(false);
    const wxString carpeta = GetPreferencesPath();
    if (config_existe(carpeta, recursos::kMarcaAccesibilidad)) {
        escribe_log("\nBorro el fichero accesibilidad.dat");
        config_borra(carpeta, recursos::kMarcaAccesibilidad);
    }
    CambiaPaginas(false);
}
