// The voicemail of each account: the reader of one page, the totals and page
// controls, paging, listening to a message and deleting one or several. The
// download and delete requests run in a worker, as the fetches do, so that
// the window and its telephony tick go on meanwhile.
#include "base/log.h"
#include "base/reloj.h"
#include "principal/lineas.h"
#include "principal/principal.h"
#include "settings/configuracion.h"
#include "webservices/buzon.h"
#include "webservices/web_comun.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

namespace {

// Both texts serve twice: AccionBuzon shows one in the status bar, and AccionBuzonPostCurl
// compares the bar with the same constant to learn whether its text is still there. A different
// wording in either place would leave the old status text unrestored.
const char* const kTextoDescargando = "Descargando buzón de voz...";
const char* const kTextoEliminando = "Eliminando buzón de voz...";

// Rows are taken for "Eliminar seleccionados" up to this many.
constexpr size_t kBorrarMaximo = 512;

// Zero-based index of the voicemail tab in notebookPrincipal, so the tab exists only when the
// notebook has at least four pages.
enum { PAGINA_BUZON_NOTEBOOK = 3 };

// Finds the account whose list sent an event, by comparing pointers. Accounts count from 1, so
// slot 0 is not looked at and 0 can mean "none of these lists". A template because the normal and
// the accessible lists are of different types; the array size in the parameter requires
// NUM_USUARIOS to stay below 4.
template <class TLista>
int usuario_de_lista(TLista* const (&listas)[4], const wxObject* objeto)
{
    for (int n = 1; n <= NUM_USUARIOS; n++)
        if (listas[n] && listas[n] == objeto)
            return n;
    return 0;
}

// Pages of the account's voicemail as the controls show them: at least one.
int paginas_de(int total, int mpp)
{
    return std::max(1, buzon_paginas(total, mpp));
}

} // namespace

// Account selected in the view the user is working with; the other view may have a different one
// selected.
int TPrincipal::UsuarioBuzon()
{
    return UsuarioBuzon(modo_accesibilidad);
}

// Account of the page selected in the given view, or 0 when there is none. The callers pass the
// result through UsuarioValido before they index any per-account array with it.
int TPrincipal::UsuarioBuzon(bool acc)
{
    // The page pointers compared below have to be in place before the search.
    LlenarPaginasOcultas();
    wxChoicebook* libro = acc ? libroBuzonAcc : libroBuzon;
    const int sel = libro->GetSelection();
    if (sel == wxNOT_FOUND)
        return 0;
    for (int n = 1; n <= NUM_USUARIOS; n++)
        if (libro->GetPage(sel) == (acc ? paginas_buzon_acc[n] : paginas_buzon[n]))
            return n;
    // The selected page is not registered for any account, so its position decides: selection 0
    // gives account 1, and a position past the last account gives 0.
    return sel + 1 <= NUM_USUARIOS ? sel + 1 : 0;
}

// Takes what the worker left in web.buzones for this account and turns it into rows, totals and
// page controls. The order matters: lists are emptied, the reading is taken out, the counts are
// stored, the slot is released with Leido, and only then are the controls redrawn and the timer
// started.
void TPrincipal::LeerBuzonesPostCurl(int nuser)
{
    escribe_log("\nLeerBuzonesPostCurl(nuser=%d)", nuser);
    if (!TEstadoWeb::UsuarioValido(nuser))
        return;
    const int64_t inicio = reloj_ahora();
    // A reply may come before the pages were filled.
    LlenarPaginasOcultas();

    lista_buzon[nuser]->Enable(true);
    lista_buzon_acc[nuser]->Enable(true);
    // Emptied before the outcome is known, so rows of the previous page never stay beside a new
    // page or an error text.
    lista_buzon[nuser]->Vaciar();
    lista_buzon[nuser]->Refresca();
    lista_buzon_acc[nuser]->Vaciar();
    PaginaCuenta(nuser, "buzon", {libroBuzon, libroBuzonAcc}, {paginas_buzon[nuser], paginas_buzon_acc[nuser]});
    escribe_log("\npaginas buzon = %ld", static_cast<long>(libroBuzon->GetPageCount()));

    const std::string& fichero = web.buzones.fichero[nuser];
    escribe_log("\nfichero xml = %s", fichero.c_str());
    // The worker has read the reply, its entries and total already bounded
    // by what was asked for: here the lists are only filled.
    TLecturaWeb& leido = web.buzones.lectura[nuser];
    // Moved out, not copied: leido.buzon must not be used after this, and r stays usable once the
    // slot has been released.
    const TRespuestaBuzon r = std::move(leido.buzon);
    // Stays false when the request failed, because the assignment inside the else-if condition is
    // then not reached. Testing !legible afterwards therefore covers both a failed request and an
    // unreadable reply.
    bool legible = false;
    std::string motivo;
    if (web.buzones.fallo[nuser]) {
        escribe_log("\nLeerBuzonesPostCurl: la peticion fallo, el buzon queda vacio (%d)", __LINE__);
        motivo = web.buzones.motivo[nuser];
    } else if (!(legible = leido.legible)) {
        escribe_log("\nError: No se pudo leer el XML (%d)", __LINE__);
        motivo = "respuesta ilegible";
    }
    // With the reason "respuesta ilegible" the row reads "No se pudo leer el buzón (respuesta
    // ilegible)"; with an empty reason the parentheses are left out.
    if (!legible) {
        // Not an empty voicemail: the list says that it could not be read, and why.
        const std::string texto = "No se pudo leer el buzón" + (motivo.empty() ? "" : " (" + motivo + ")");
        lista_buzon[nuser]->PonerError(texto);
        lista_buzon[nuser]->Refresca();
        lista_buzon_acc[nuser]->PonerError(texto);
    }
    // The list is drawn once for the whole reply.
    for (const TEntradaBuzon& e : r.entradas)
        RegistrarBuzonHistorial(e);
    if (!r.entradas.empty())
        lista_buzon[nuser]->Refresca();
    // A reply without the unread count leaves the last known one in place. The tab is shared by
    // the accounts, so its title takes the sum: counts of 2, 0 and 1 give 3.
    if (r.hay_no_escuchados) {
        web.no_escuchados[nuser] = r.no_escuchados;
        int suma = 0;
        for (int n = 1; n <= NUM_USUARIOS; n++)
            suma += web.no_escuchados[n];
        if (static_cast<int>(notebookPrincipal->GetPageCount()) > PAGINA_BUZON_NOTEBOOK)
            notebookPrincipal->SetPageText(PAGINA_BUZON_NOTEBOOK, wxString::FromUTF8(buzon_titulo_pestana(suma)));
    }
    if (r.hay_total)
        web.total_buzon[nuser] = r.total;

    // The failure flag, the reason and the reading have all been taken out by now; nothing below
    // needs the slot.
    web.buzones.Leido(nuser);
    // Has to follow the storing of the new total, from which the number of pages is worked out.
    EstablecerOpcionesBuzon();
    const int periodo = PeriodoRefresco();
    // An unreadable voicemail is tried again after the period, as is one read correctly. A reply
    // that was read but is not Correcta() does not start the timer here, and neither does a period
    // of 0 or less.
    if ((!legible || r.Correcta()) && periodo > 0)
        temporizador_buzon[nuser]->Start(periodo);
    escribe_log("\nsalimos de LeerBuzonesPostCurl(nuser=%d)", nuser);
    escribe_log("\ntiempo = %lld segundos (%d)", static_cast<long long>(reloj_ahora() - inicio), __LINE__);
}

// Adds one message to both lists of the account named in the entry itself. The entry is dropped
// without configuration, with the voicemail module off or with an invalid account. Nothing is
// redrawn here: the caller does that once after its loop.
void TPrincipal::RegistrarBuzonHistorial(const TEntradaBuzon& e)
{
    escribe_log("\nRegistrarBuzonHistorial");
    if (!HayConfiguracion() || !configuracion->modulo_buzon || !TEstadoWeb::UsuarioValido(e.nuser))
        return;
    LlenarPaginasOcultas();
    lista_buzon[e.nuser]->AgregarEntrada(e);
    lista_buzon_acc[e.nuser]->AgregarEntrada(e);
}

// Brings the labels, links and page choice of both views into line with the stored totals and
// page. Makes no request, so it can be called whenever the selection or the counts change.
void TPrincipal::EstablecerOpcionesBuzon()
{
    LlenarPaginasOcultas();
    for (const bool acc : {false, true}) {
        // Each view has its own selected account, so the two may show different figures. An
        // invalid account in one view skips only that view.
        const int n = UsuarioBuzon(acc);
        escribe_log("\nEstablecerOpcionesBuzon, nuser=%d%s", n, acc ? " (accesible)" : "");
        if (!TEstadoWeb::UsuarioValido(n))
            continue;
        (acc ? totalMensajesAcc : totalMensajes)
            ->SetLabel(wxString::Format("Total: %i mensaje(s)", web.total_buzon[n]));
        const int paginas = paginas_de(web.total_buzon[n], web.mensajes_por_pagina);
        // Page 1 of 1 disables all four links, page 1 of 3 leaves only next and last enabled, and
        // page 2 of 3 enables all four.
        const int pagina = web.pagina_buzon[n];
        (acc ? totalPaginasAcc : totalPaginas)->SetLabel(wxString::Format("de %i", paginas));
        (acc ? primeraAcc : primera)->Enable(pagina > 1);
        (acc ? anteriorAcc : anterior)->Enable(pagina > 1);
        (acc ? siguienteAcc : siguiente)->Enable(pagina < paginas);
        (acc ? ultimaAcc : ultima)->Enable(pagina < paginas);
        wxChoice* eleccion = acc ? numeroPaginaAcc : numeroPagina;
        // Built anew because the number of pages may have changed. Selecting by string sends no
        // choice event in wxWidgets, so this does not set off OnCambiarPagina.
        eleccion->Clear();
        for (int i = 1; i <= paginas; i++)
            eleccion->Append(wxString::Format("%i", i));
        eleccion->SetStringSelection(wxString::Format("%i", pagina));
        (acc ? paginaBuzonAcc : paginaBuzon)->Layout();
    }
}

// The newly selected account's stored figures are shown at once, without a new request.
void TPrincipal::OnBuzonCambiaCuenta(wxBookCtrlEvent& event)
{
    escribe_log("\nOnBuzonCambiaCuenta");
    EstablecerOpcionesBuzon();
    // Lets the event go on to its further handling after the controls are updated.
    event.Skip();
}

// ------------------------------------------------------------------ paging

// Each page change is the user's own request: the recent-read rule does not
// hold it back.

void TPrincipal::OnCambiarPagina(wxCommandEvent&)
{
    const int n = UsuarioBuzon();
    escribe_log("\nOnCambiarPagina, nuser=%d", n);
    if (!TEstadoWeb::UsuarioValido(n))
        return;
    const int pagina = web_entero(std::string((modo_accesibilidad ? numeroPaginaAcc : numeroPagina)
                                                  ->GetStringSelection()
                                                  .utf8_str()));
    // Pages count from 1; anything lower means that no usable choice was read.
    if (pagina < 1)
        return;
    // LeerBuzones is given no page number, so the new page must be stored before the call.
    web.pagina_buzon[n] = pagina;
    web.buzones.ultima_lectura[n] = 0;
    LeerBuzones(n, usuario_voip[n], password_voip[n]);
}

void TPrincipal::OnCambiarMPP(wxCommandEvent&)
{
    const int n = UsuarioBuzon();
    escribe_log("\nOnCambiarMPP, nuser=%d", n);
    if (!TEstadoWeb::UsuarioValido(n))
        return;
    const int mpp = web_entero(std::string((modo_accesibilidad ? mensajesPorPaginaAcc : mensajesPorPagina)
                                               ->GetStringSelection()
                                               .utf8_str()));
    if (mpp < 1)
        return;
    // One page size serves all the accounts, unlike the page number, which is kept for each. Only
    // the account on view is read again here.
    web.mensajes_por_pagina = mpp;
    // Both views offer the same choice.
    mensajesPorPagina->SetStringSelection(wxString::Format("%i", mpp));
    // Setting the selection from code sends no event, so this handler is not entered again.
    mensajesPorPaginaAcc->SetStringSelection(wxString::Format("%i", mpp));
    web.buzones.ultima_lectura[n] = 0;
    LeerBuzones(n, usuario_voip[n], password_voip[n]);
}

void TPrincipal::OnPrimera(wxHyperlinkEvent&)
{
    const int n = UsuarioBuzon();
    escribe_log("\nOnPrimera, nuser=%d", n);
    if (!TEstadoWeb::UsuarioValido(n))
        return;
    web.pagina_buzon[n] = 1;
    web.buzones.ultima_lectura[n] = 0;
    LeerBuzones(n, usuario_voip[n], password_voip[n]);
}

void TPrincipal::OnAnterior(wxHyperlinkEvent&)
{
    const int n = UsuarioBuzon();
    escribe_log("\nOnAnterior, nuser=%d", n);
    // On page 1 there is nothing before; from page 2 the decrement gives 1, so the page never
    // falls below the first.
    if (!TEstadoWeb::UsuarioValido(n) || web.pagina_buzon[n] < 2)
        return;
    web.pagina_buzon[n]--;
    web.buzones.ultima_lectura[n] = 0;
    LeerBuzones(n, usuario_voip[n], password_voip[n]);
}

void TPrincipal::OnSiguiente(wxHyperlinkEvent&)
{
    const int n = UsuarioBuzon();
    escribe_log("\nOnSiguiente, nuser=%d", n);
    // On page 3 of 3 the test is 3 < 4 and nothing happens; on page 2 of 3 it is 3 < 3, so the
    // page moves to 3.
    if (!TEstadoWeb::UsuarioValido(n) ||
        buzon_paginas(web.total_buzon[n], web.mensajes_por_pagina) < web.pagina_buzon[n] + 1)
        return;
    web.pagina_buzon[n]++;
    web.buzones.ultima_lectura[n] = 0;
    LeerBuzones(n, usuario_voip[n], password_voip[n]);
}

void TPrincipal::OnUltima(wxHyperlinkEvent&)
{
    const int n = UsuarioBuzon();
    escribe_log("\nOnUltima, nuser=%d", n);
    if (!TEstadoWeb::UsuarioValido(n))
        return;
    // The lower bound in paginas_de keeps this at 1 when the voicemail is empty.
    web.pagina_buzon[n] = paginas_de(web.total_buzon[n], web.mensajes_por_pagina);
    web.buzones.ultima_lectura[n] = 0;
    LeerBuzones(n, usuario_voip[n], password_voip[n]);
}

// ------------------------------------------------------ listen and delete

void TPrincipal::OnBuzonLinkClick(wxHtmlLinkEvent& event)
{
    // Not skipped: the list must not follow the link by itself.
    const std::string enlace(event.GetLinkInfo().GetHref().utf8_str());
    // The list that holds the link tells the account directly; the selected page is asked only
    // when the event comes from none of the lists.
    int n = usuario_de_lista(lista_buzon, event.GetEventObject());
    if (n == 0)
        n = UsuarioBuzon();
    escribe_log("\nOnBuzonLinkClick - uri = %s, nuser = %d", enlace.c_str(), n);
    std::string accion, fichero;
    // LeeEnlace fills the action and the file name from the link. A link it does not accept, or an
    // action other than the two below, has no effect.
    if (!TEstadoWeb::UsuarioValido(n) || !THtmlBuzon::LeeEnlace(enlace, accion, fichero))
        return;
    if (accion == "escuchar")
        EscucharBuzon(n, usuario_voip[n], password_voip[n], fichero, true);
    else if (accion == "eliminar")
        EliminarBuzones(n, usuario_voip[n], password_voip[n], {fichero});
}

// Deletes the selected messages of the account on view in a single request: collects the rows,
// asks the user, turns rows into file names and hands them over together.
void TPrincipal::OnBorrarBuzonDblClick(wxCommandEvent&)
{
    const int n = UsuarioBuzon();
    escribe_log("\nOnBorrarBuzonDblClick, nuser=%d", n);
    if (!TEstadoWeb::UsuarioValido(n))
        return;
    std::vector<size_t> filas;
    if (modo_accesibilidad) {
        wxArrayInt elegidas;
        lista_buzon_acc[n]->GetSelections(elegidas);
        for (int f : elegidas)
            if (static_cast<size_t>(f) < lista_buzon_acc[n]->DameNumero())
                filas.push_back(static_cast<size_t>(f));
        // GetSelections promises no order; sorting puts the rows in list order, which decides
        // which ones come first if the limit is reached.
        std::sort(filas.begin(), filas.end());
    } else {
        // The cookie holds the position of the walk: GetFirstSelected sets it and GetNextSelected
        // advances it, so the same variable must go to both.
        unsigned long galleta = 0;
        for (int f = lista_buzon[n]->GetFirstSelected(galleta); f != wxNOT_FOUND;
             f = lista_buzon[n]->GetNextSelected(galleta))
            if (static_cast<size_t>(f) < lista_buzon[n]->DameNumero())
                filas.push_back(static_cast<size_t>(f));
    }
    // Rows that hold a message only: the row that says the list could not be read is none.
    if (filas.empty())
        return;
    if (MostrarMensaje(wxString::FromUTF8("Atención"),
                       wxString::FromUTF8("¿Está seguro que desea borrar los mensajes de voz seleccionados?"),
                       TBotonesMensaje::si_no, TRespuestaMensaje::no) != TRespuestaMensaje::si)
        return;
    std::vector<std::string> ficheros;
    for (size_t f : filas) {
        // With 600 rows selected, the first 512 usable ones are sent and the rest stay in the
        // voicemail.
        if (ficheros.size() >= kBorrarMaximo)
            break;
        TEntradaBuzon e;
        const bool hay = modo_accesibilidad ? lista_buzon_acc[n]->DameEntrada(f, e) : lista_buzon[n]->DameEntrada(f, e);
        // A row without an entry is passed over, so that no empty file name reaches the request.
        if (!hay)
            continue;
        escribe_log("\npreseleccionamos fichero %d: %s", static_cast<int>(ficheros.size()), e.fichero);
        ficheros.emplace_back(e.fichero);
    }
    if (ficheros.empty())
        return;
    escribe_log("\nLlamamos a EliminarBuzones para nuser=%d", n);
    EliminarBuzones(n, usuario_voip[n], password_voip[n], ficheros);
}

// Downloads one message and opens it when the worker is done. releer says whether the voicemail is
// read again afterwards; OnBuzonDblClick leaves it at its default.
void TPrincipal::EscucharBuzon(int nuser, const std::string& usuario, const std::string& password,
                               const std::string& fichero, bool releer)
{
    escribe_log("\nEscucharBuzon: usuario=%s, fichero=%s", usuario.c_str(), fichero.c_str());
    AccionBuzon(nuser, usuario, password, true, {fichero}, releer);
}

// Asks for a new reading afterwards, as deleting changes the rows, the total and possibly the
// number of pages.
void TPrincipal::EliminarBuzones(int nuser, const std::string& usuario, const std::string& password,
                                 const std::vector<std::string>& ficheros)
{
    escribe_log("\nEliminarBuzones: usuario=%s, nficheros=%d", usuario.c_str(), static_cast<int>(ficheros.size()));
    AccionBuzon(nuser, usuario, password, false, ficheros, true);
}

// Starts the worker for a download or a delete; its result is handled in AccionBuzonPostCurl.
// Returns false when nothing was started: invalid account, no files, a request still running, or
// no file or thread to be had.
bool TPrincipal::AccionBuzon(int nuser, const std::string& usuario, const std::string& password, bool escuchar,
                             const std::vector<std::string>& ficheros, bool releer)
{
    if (!TEstadoWeb::UsuarioValido(nuser) || ficheros.empty())
        return false;
    TLecturasWeb& acciones = web.acciones_buzon;
    // Listening and deleting share one slot per account. A second request meanwhile is refused,
    // not queued.
    if (acciones.leyendo[nuser]) {
        escribe_log("\nAccionBuzon: ya hay una peticion del buzon en curso (nuser=%d)", nuser);
        return false;
    }
    const int fd = acciones.Prepara(nuser);
    // A negative descriptor ends the test at once, so no worker is created without its reply file.
    if (fd < 0 || !acciones.Arranca(nuser, std::make_unique<CurlAccionBuzonThread>(
                                               this, nuser, usuario, password,
                                               escuchar ? CurlAccionBuzonThread::TAccion::escuchar
                                                        : CurlAccionBuzonThread::TAccion::eliminar,
                                               ficheros, fd, acciones.fichero[nuser], &web.cerrando))) {
        escribe_log("\nNo se pudo crear el hilo del buzon");
        return false;
    }
    // Filled only after the worker has started, so a failed start leaves the earlier record and
    // the status bar alone.
    TEstadoWeb::TAccionBuzon& a = web.accion_buzon[nuser];
    a.escuchar = escuchar;
    a.releer = releer;
    // Saved before PonerEstado replaces it, since AccionBuzonPostCurl puts this text back.
    a.estado = std::string(barraEstado->GetStatusText(0).utf8_str());
    PonerEstado(wxString::FromUTF8(escuchar ? kTextoDescargando : kTextoEliminando));
    return true;
}

void TPrincipal::AccionBuzonPostCurl(int nuser)
{
    escribe_log("\nAccionBuzonPostCurl(nuser=%d)", nuser);
    if (!TEstadoWeb::UsuarioValido(nuser))
        return;
    // A copy, not a reference: once Leido has released the slot, a new action may overwrite the
    // record, for instance while the message box below is open. The failure flag is taken before
    // the release for the same reason.
    const TEstadoWeb::TAccionBuzon a = web.accion_buzon[nuser];
    const bool fallo = web.acciones_buzon.fallo[nuser];
    web.acciones_buzon.Leido(nuser);
    // Unless something else (a call) has been shown meanwhile.
    if (barraEstado->GetStatusText(0) == wxString::FromUTF8(a.escuchar ? kTextoDescargando : kTextoEliminando))
        PonerEstado(wxString::FromUTF8(a.estado));
    if (a.escuchar && !fallo) {
        const std::string ruta = buzon_ruta_descarga();
        escribe_log("\nEjecutamos: xdg-open %s", ruta.c_str());
        // Used in two ways: called directly when Abrir fails at once, or posted with CallAfter
        // when the failure shows up later, so that the message box opens from the event loop. It
        // is captured by copy because that may be after this method has returned.
        auto sin_programa = [this] {
            escribe_log("\nNo hay programa para abrir MP3");
            MostrarMensaje(wxString::FromUTF8("Atención"),
                           wxString::FromUTF8("No tiene un programa por defecto para abrir ficheros MP3. Por favor, "
                                              "instale un programa y asócielo a los ficheros MP3 (por ejemplo VLC, "
                                              "que puede descargar en https://www.videolan.org)"),
                           TBotonesMensaje::ok, TRespuestaMensaje::ok);
        };
        // The desktop's opener may find no program only once it has started.
        if (!navegador->Abrir(ruta, [this, sin_programa] { CallAfter(sin_programa); }))
            sin_programa();
    }
    // Also done after a failed action, so the list is refreshed from a new reading either way.
    if (a.releer) {
        web.buzones.ultima_lectura[nuser] = 0;
        LeerBuzones(nuser, usuario_voip[nuser], password_voip[nuser]);
    }
}

// --------------------------------------------------------- select, dial

void TPrincipal::OnBuzonSelect(wxCommandEvent& event)
{
    escribe_log("\nOnBuzonSelect");
    // Only the accessible list fills in the caller on selection; in the normal view the number is
    // taken on double click.
    if (modo_accesibilidad) {
        const int n = usuario_de_lista(lista_buzon_acc, event.GetEventObject());
        TEntradaBuzon e;
        // Both tests come before the lookup: n indexes the array, and a selection of wxNOT_FOUND
        // is negative.
        if (n > 0 && event.GetSelection() >= 0 && lista_buzon_acc[n]->DameEntrada(event.GetSelection(), e)) {
            PonerNumero(wxString::FromUTF8(e.llamante));
            PonerInfoLlamada("Disponible", wxString::FromUTF8(e.nombre_llamante));
            if (e.llamante[0] && e.nuser > 0)
                PonerFotoContacto(e.nuser, e.llamante);
        }
    }
    RefrescarInterfaz();
}

// A double click means something different in each view: the normal one calls the sender back, the
// accessible one plays the message.
void TPrincipal::OnBuzonDblClick(wxCommandEvent& event)
{
    escribe_log("\nOnBuzonDblClick");
    TEntradaBuzon e;
    const int fila = event.GetSelection();
    if (!modo_accesibilidad) {
        const int n = usuario_de_lista(lista_buzon, event.GetEventObject());
        if (n > 0 && fila >= 0 && lista_buzon[n]->DameEntrada(fila, e)) {
            PonerNumero(wxString::FromUTF8(e.llamante));
            PonerInfoLlamada("Disponible", wxString::FromUTF8(e.nombre_llamante));
            // A photo is looked for only when the message carries a caller's number and an
            // account.
            if (e.llamante[0] && e.nuser > 0)
                PonerFotoContacto(e.nuser, e.llamante);
        }
        // The event made here carries no number, so PonerNumero has to come first.
        wxCommandEvent llamar(wxEVT_BUTTON);
        OnLlamarClick(llamar);
    } else {
        const int n = usuario_de_lista(lista_buzon_acc, event.GetEventObject());
        // The entry's account can be checked only after DameEntrada has filled e, and must be
        // checked before it indexes the credentials.
        if (n > 0 && fila >= 0 && lista_buzon_acc[n]->DameEntrada(fila, e) && TEstadoWeb::UsuarioValido(e.nuser))
            EscucharBuzon(e.nuser, usuario_voip[e.nuser], password_voip[e.nuser], e.fichero);
    }
    RefrescarInterfaz();
}
