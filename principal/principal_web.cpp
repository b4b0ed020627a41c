// The web data of each account: the fetchers that start a worker per request,
// the completion dispatcher, the refresh timers and F5, the readers of the
// display name and the extensions, and the rule that titles and places an
// account's page in the page books.
#include "base/log.h"
#include "base/reloj.h"
#include "contacts/panel_contactos.h"
#include "principal/dialogos.h"
#include "principal/lineas.h"
#include "principal/principal.h"
#include "principal/reglas.h"
#include "settings/configuracion.h"
#include "webservices/extensiones.h"
#include "webservices/web_comun.h"

#include <algorithm>

namespace {

// Without a settings object the data is re-read every ten minutes.
constexpr int kPeriodoSinConfiguracion = 600000;

// The flag and recent-read tests of a fetcher, each refusal with its log text.
bool permitida(const TLecturasWeb& l, int nuser, const char* usuario, const char* ya, const char* poco)
{
    switch (l.Permitida(nuser, usuario_registrado[nuser], usuario)) {
    case TPermisoLectura::Si: return true;
    case TPermisoLectura::YaLeyendo: escribe_log("%s", ya); return false;
    case TPermisoLectura::HacePoco: escribe_log("%s", poco); return false;
    }
    // Reached only by a value outside the three cases, which counts as a refusal.
    return false;
}

// Building a std::string from a null pointer is undefined, so null becomes an empty string here.
std::string texto(const char* campo)
{
    return campo ? std::string(campo) : std::string();
}

} // namespace

// The lists must already exist, as they are used without a test. Each lookup captures its own n by
// value, so it keeps asking for its own account after the loop has ended.
void TPrincipal::PrepararListasWeb()
{
    // The history's pictures come from the account's contacts.
    for (int n = 1; n <= NUM_USUARIOS; n++)
        lista_historial[n]->PonBuscaFoto([this, n](const std::string& numero) {
            wxString ruta;
            // The result can be ignored: FotoContacto clears ruta first, so an account without a
            // contacts panel gives an empty path.
            FotoContacto(n, numero.c_str(), ruta);
            return ruta;
        });
}

int TPrincipal::PeriodoRefresco()
{
    if (!HayConfiguracion())
        return kPeriodoSinConfiguracion;
    // Minutes to milliseconds: a rate of 5 gives 300000. A negative rate becomes 0, which
    // LeerHistorialPostCurl takes as no automatic refresh.
    return std::max(0, configuracion->tasa_refresco) * 60000;
}

// Books and pages are paired by position, so paginas needs at least as many entries as libros: its
// iterator is not checked against the end.
void TPrincipal::PaginaCuenta(int nuser, const char* modulo, std::initializer_list<wxChoicebook*> libros,
                              std::initializer_list<wxWindow*> paginas)
{
    const wxString titulo = TituloCuenta(usuario_voip[nuser], nombre_definido[nuser], nombre_voip[nuser]);
    auto pagina = paginas.begin();
    bool primero = true;
    for (wxChoicebook* libro : libros) {
        // The step to the next page comes before the null test, so a skipped pair does not shift
        // the ones after it.
        wxWindow* p = *pagina++;
        if (!libro || !p)
            continue;
        // The book itself says whether the account's page is in it, so a
        // sign-in that takes pages out needs no list of its own.
        const int indice = libro->FindPage(p);
        if (indice != wxNOT_FOUND) {
            // A page already in the book only gets its title renewed, which makes it harmless to
            // call this after every read.
            libro->SetPageText(indice, titulo);
        } else if (static_cast<int>(libro->GetPageCount()) < nuser) {
            if (modulo && primero)
                escribe_log("\nadd opcion %s en el %s", usuario_voip[nuser], modulo);
            // The book holds fewer pages than the account's number, so position nuser - 1 may not
            // exist yet. Account 2 in an empty book is appended and lands at index 0.
            libro->AddPage(p, titulo, false);
        } else {
            if (modulo && primero)
                escribe_log("\ninsert opcion %s en el %s", usuario_voip[nuser], modulo);
            // Here the book has at least nuser pages, so the index is in range. If only account 2
            // is there, account 1 goes in at 0, in front of it.
            libro->InsertPage(nuser - 1, p, titulo, false);
        }
        // The books of one call show the same account, so only the first pair that is not skipped
        // is logged, and none when modulo is null.
        primero = false;
    }
}

// ------------------------------------------------------------------ fetchers

void TPrincipal::LeerHistorial(int nuser, const std::string& usuario, const std::string& password)
{
    escribe_log("\nLeerHistorial: nuser=%d, usuario=%s", nuser, usuario.c_str());
    if (!TEstadoWeb::UsuarioValido(nuser))
        return;
    // Without a settings object the module counts as on.
    if (HayConfiguracion() && !configuracion->modulo_historial) {
        escribe_log("\nLeerHistorial: interfaz de historial desactivada, salimos");
        return;
    }
    // Both refusals come before anything is touched, so a refused call leaves the lists enabled
    // and the timer as it was.
    if (!permitida(web.historial, nuser, usuario.c_str(), "\nLeerHistorial: ya estamos leyendo, asi que salimos",
                   "\nLeerHistorial: hace muy poco que lo leimos, asi que salimos"))
        return;
    LlenarPaginasOcultas();
    // Only until a first timestamp is kept does the loading row replace the contents; a later
    // refresh leaves the known calls in view.
    if (web.timestamp_historial[nuser] == 0) {
        lista_historial[nuser]->Vaciar();
        lista_historial[nuser]->PonerCargando();
        lista_historial[nuser]->Refresca();
        lista_historial_acc[nuser]->Vaciar();
        lista_historial_acc[nuser]->PonerCargando();
    }
    // They stay disabled until LeerHistorialPostCurl, or the failed start below, enables them
    // again.
    lista_historial[nuser]->Enable(false);
    lista_historial_acc[nuser]->Enable(false);
    // No tick should come while a request runs; LeerHistorialPostCurl starts the timer again once
    // the reply is dealt with.
    temporizador_historial[nuser]->Stop();

    // A negative result means there is nowhere to put the reply, so no worker is made and the
    // failure branch below runs.
    const int fd = web.historial.Prepara(nuser);
    bool en_marcha = false;
    if (fd >= 0)
        en_marcha = web.historial.Arranca(
            nuser, std::make_unique<CurlHistorialThread>(this, nuser, usuario, password, web.timestamp_historial[nuser],
                                                         motor->fs_dame_bd(nuser), fd, web.historial.fichero[nuser],
                                                         web.contador_historial[nuser], &web.cerrando));
    if (!en_marcha) {
        escribe_log("\nNo se pudo crear el hilo para leer el historial");
        // Nothing will come to enable them again.
        lista_historial[nuser]->Enable(true);
        lista_historial_acc[nuser]->Enable(true);
        return;
    }
    // Counts only the requests that started. The worker was built with the value from before this
    // step.
    web.contador_historial[nuser]++;
}

// Follows the steps of LeerHistorial for one page of messages, but puts in no loading row: the old
// messages stay in view, disabled, until the reply.
void TPrincipal::LeerBuzones(int nuser, const std::string& usuario, const std::string& password)
{
    // The log comes before the range check, so the page is looked up only for a valid account; for
    // any other it logs 0.
    escribe_log("\nLeerBuzones: usuario=%s, pagina=%d", usuario.c_str(),
                TEstadoWeb::UsuarioValido(nuser) ? web.pagina_buzon[nuser] : 0);
    if (!TEstadoWeb::UsuarioValido(nuser))
        return;
    if (HayConfiguracion() && !configuracion->modulo_buzon) {
        escribe_log("\nLeerBuzones: interfaz de buzon desactivada, salimos");
        return;
    }
    if (!permitida(web.buzones, nuser, usuario.c_str(),
                   "\nLeerBuzones: ya estamos leyendo los buzones, asi que salimos",
                   "\nLeerBuzones: hace muy poco que lo leimos, asi que salimos"))
        return;
    LlenarPaginasOcultas();
    temporizador_buzon[nuser]->Stop();
    lista_buzon[nuser]->Enable(false);
    lista_buzon_acc[nuser]->Enable(false);

    const int fd = web.buzones.Prepara(nuser);
    bool en_marcha = false;
    if (fd >= 0)
        en_marcha = web.buzones.Arranca(
            nuser, std::make_unique<CurlBuzonesThread>(this, nuser, usuario, password, web.pagina_buzon[nuser],
                                                       web.mensajes_por_pagina, fd, web.buzones.fichero[nuser],
                                                       web.contador_buzones[nuser], &web.cerrando));
    // Without a worker no completion event will arrive, so the lists disabled above are enabled
    // here.
    if (!en_marcha) {
        escribe_log("\nNo se pudo crear el hilo para leer buzones");
        lista_buzon[nuser]->Enable(true);
        lista_buzon_acc[nuser]->Enable(true);
        return;
    }
    web.contador_buzones[nuser]++;
}

// No list is disabled and no timer stopped for this request, so a failed start has nothing to undo
// and is only logged.
void TPrincipal::LeerExtensiones(int nuser, const std::string& usuario, const std::string& password)
{
    escribe_log("\nLeerExtensiones: nuser=%d, usuario=%s", nuser, usuario.c_str());
    if (!TEstadoWeb::UsuarioValido(nuser))
        return;
    if (HayConfiguracion() && !configuracion->modulo_extensiones) {
        escribe_log("\nLeerExtensiones: interfaz de extensiones desactivada, salimos");
        return;
    }
    if (!permitida(web.extensiones, nuser, usuario.c_str(), "\nLeerExtensiones: ya estamos leyendo, asi que salimos",
                   "\nLeerExtensiones: hace muy poco que lo leimos, asi que salimos"))
        return;
    const int fd = web.extensiones.Prepara(nuser);
    // The descriptor is tested first, so no worker is built when Prepara fails.
    if (fd < 0 || !web.extensiones.Arranca(nuser, std::make_unique<CurlExtensionesThread>(
                                                         this, nuser, usuario, password, fd,
                                                         web.extensiones.fichero[nuser], &web.cerrando)))
        escribe_log("\nNo se pudo crear el hilo para leer las extensiones");
}

// Takes the user and password from the account's own fields, not from arguments, and no module
// setting switches it off.
void TPrincipal::LeerNombreVoip(int nuser)
{
    escribe_log("\nLeerNombreVoip(nuser=%d)", nuser);
    if (!TEstadoWeb::UsuarioValido(nuser))
        return;
    if (!permitida(web.nombre_voip, nuser, usuario_voip[nuser], "\nLeerNombreVoip: ya estamos leyendo, asi que salimos",
                   "\nLeerNombreVoip: hace muy poco que lo leimos, asi que salimos"))
        return;
    const int fd = web.nombre_voip.Prepara(nuser);
    if (fd < 0 ||
        !web.nombre_voip.Arranca(nuser, std::make_unique<CurlNombreVoipThread>(
                                            this, nuser, texto(usuario_voip[nuser]), texto(password_voip[nuser]), fd,
                                            web.nombre_voip.fichero[nuser], &web.cerrando)))
        escribe_log("\nNo se pudo crear el hilo para leer el nombre");
}

// Starts no worker of its own: the panel makes the requests. That is why only the recent-read test
// applies here and not the flag that permitida checks.
void TPrincipal::LeerContactos(int nuser, const std::string& usuario, const std::string& password)
{
    escribe_log("\nLeerContactos(nuser=%d, usuario=%s)", nuser, usuario.c_str());
    if (!TEstadoWeb::UsuarioValido(nuser))
        return;
    if (HayConfiguracion() && !configuracion->modulo_contactos) {
        escribe_log("\nLeerContactos: interfaz de contactos desactivada, salimos");
        return;
    }
    if (web_leido_hace_poco(usuario_registrado[nuser], usuario_voip[nuser], web.ultima_lectura_contactos[nuser])) {
        escribe_log("\nLeerContactos: hace muy poco que lo mandamos a leer, asi que salimos");
        return;
    }
    escribe_log("\nPedimos los contactos de %s con nuser=%d", usuario.c_str(), nuser);
    // Panels may still be waiting to be built, and this has to happen before the array is read. An
    // account may have none even afterwards, hence the test that follows.
    CrearContactosPendientes();
    if (TPanelContactos* panel = paneles_contactos[nuser]) {
        // The page goes in before the account is handed over, because DarCuentaContactos ends by
        // building the controls of the panel in view. The null module name keeps PaginaCuenta from
        // logging.
        PaginaCuenta(nuser, nullptr, {libroContactos}, {panel});
        DarCuentaContactos(nuser, usuario, password);
    }
    // This is the time of the request, not of a reply: nothing here waits for the panel's outcome.
    web.ultima_lectura_contactos[nuser] = reloj_ahora();
}

// With the timestamp at zero, the next LeerHistorial shows the loading row again and its first
// readable reply replaces the lists instead of adding to them.
void TPrincipal::ReiniciarLecturas(int nuser)
{
    if (!TEstadoWeb::UsuarioValido(nuser))
        return;
    // A new sign-in: the history starts again from seven days back, and a
    // request still running no longer holds the next one back.
    web.timestamp_historial[nuser] = 0;
    web.historial.leyendo[nuser] = false;
    web.buzones.leyendo[nuser] = false;
}

// ------------------------------------------------------- completion, timers

void TPrincipal::OnThreadCompletion(wxCommandEvent& event)
{
    // The event carries the kind of request in its number and the account as text.
    const int tipo = event.GetInt();
    long n = 0;
    // Text that is no number becomes account 0, which the readers below turn away in their own
    // range check.
    if (!event.GetString().ToLong(&n))
        n = 0;
    escribe_log("\nOnThreadCompletion tipo=%d, nuser=%d", tipo, static_cast<int>(n));
    // Null when no set of reads belongs to this kind of event.
    TLecturasWeb* l = web.DeEvento(tipo);
    // The worker is joined here; a reply of one set aside is dropped.
    if (!l || !l->Termina(event))
        return;
    const int nuser = static_cast<int>(n);
    // The readers change controls, which they may do because wxWidgets runs this handler in the
    // GUI thread and not in the worker.
    switch (tipo) {
    case ::ID_HILO_BUZONES: LeerBuzonesPostCurl(nuser); break;
    case ::ID_HILO_HISTORIAL: LeerHistorialPostCurl(nuser); break;
    case ::ID_HILO_NOMBRE_VOIP: LeerNombreVoipPostCurl(nuser); break;
    case ::ID_HILO_EXTENSIONES: LeerExtensionesPostCurl(nuser); break;
    case ::ID_HILO_ACCION_BUZON: AccionBuzonPostCurl(nuser); break;
    default: break;
    }
}

void TPrincipal::OnBuzonTimer(wxTimerEvent& event)
{
    // The timers' ids run on from the base by account: base + 2 is account 2. Any id outside that
    // range is ignored.
    const int n = event.GetId() - ID_TIMER_BUZON;
    if (!TEstadoWeb::UsuarioValido(n))
        return;
    escribe_log("\nOnBuzonTimer: mandamos a actualizar los buzones del usuario %d", n);
    // LeerBuzones still applies its own tests, so a tick during a running or just finished read
    // does nothing but log.
    LeerBuzones(n, usuario_voip[n], password_voip[n]);
}

void TPrincipal::OnHistorialTimer(wxTimerEvent& event)
{
    const int n = event.GetId() - ID_TIMER_HISTORIAL;
    if (!TEstadoWeb::UsuarioValido(n))
        return;
    escribe_log("\nOnHistorialTimer: mandamos a actualizar el historial del usuario %d", n);
    // The timestamp of the last good reply goes with the request, so a periodic read continues
    // from there and its calls are added to those already listed.
    LeerHistorial(n, usuario_voip[n], password_voip[n]);
}

void TPrincipal::OnActualizarApis(wxCommandEvent&)
{
    escribe_log("\nOnActualizarApis");
    // Lists and panels must exist before the loop, which uses them for each account that has a
    // user.
    LlenarPaginasOcultas();
    CrearContactosPendientes();
    const int paginas = std::min<int>(NUM_USUARIOS, static_cast<int>(libroBuzon->GetPageCount()));
    for (int i = 1; i <= paginas; i++) {
        // A row never signed in has nothing to fetch.
        if (!usuario_voip[i][0])
            continue;
        // Has to come before the fetchers, as each of them refuses an account that was read a
        // short while ago.
        web.Olvida(i);
        // Without a settings object none of these three is read, although the fetchers alone would
        // allow it; the contacts panel below is still asked.
        if (HayConfiguracion()) {
            if (configuracion->modulo_buzon)
                LeerBuzones(i, usuario_voip[i], password_voip[i]);
            if (configuracion->modulo_historial)
                LeerHistorial(i, usuario_voip[i], password_voip[i]);
            if (configuracion->modulo_extensiones)
                LeerExtensiones(i, usuario_voip[i], password_voip[i]);
        }
        // The panel is asked directly and not through LeerContactos, so the recent-read test does
        // not hold it back and the account is not handed over again.
        if (TPanelContactos* panel = paneles_contactos[i]) {
            panel->reiniciarContadorPeticiones();
            panel->pedirCambios();
        }
    }
}

// ------------------------------------------------- display name, extensions

void TPrincipal::LeerNombreVoipPostCurl(int nuser)
{
    escribe_log("\nLeerNombreVoipPostCurl(nuser=%d)", nuser);
    if (!TEstadoWeb::UsuarioValido(nuser))
        return;
    const std::string& fichero = web.nombre_voip.fichero[nuser];
    escribe_log("\nfichero txt = %s", fichero.c_str());
    // Only a good reply names the account: an error page's first line is no
    // name. The worker has read it.
    const TLecturaWeb& leido = web.nombre_voip.lectura[nuser];
    // A failed request, an unreadable reply and an empty name all leave nombre_voip as it was.
    if (web.nombre_voip.fallo[nuser])
        escribe_log("\nLeerNombreVoipPostCurl: la peticion fallo, el nombre sigue como estaba");
    else if (!leido.legible)
        escribe_log("\nLeerNombreVoipPostCurl: no se pudo leer %s", fichero.c_str());
    else if (!leido.nombre.empty())
        CopiarCampo(nombre_voip[nuser], leido.nombre.c_str());
    web.nombre_voip.Leido(nuser);

    // Also runs after a failed read, with the name kept from an earlier one. A name defined by the
    // user wins: its lines are left alone.
    if (nombre_voip[nuser][0]) {
        for (int k = 1; k <= NUM_LINEAS; k++)
            if (linea_a_usuario[k] == nuser && nombre_definido[nuser].empty())
                PonerNombreUsuario(k, wxString::FromUTF8(nombre_voip[nuser]));
    }
    // Titles only: the readers of each module add the pages.
    LlenarPaginasOcultas();
    // Must come before the table below, which copies the panel's pointer: a panel built later
    // would be missed.
    CrearContactosPendientes();
    const wxString titulo = TituloCuenta(usuario_voip[nuser], nombre_definido[nuser], nombre_voip[nuser]);
    const struct {
        wxChoicebook* libro;
        wxWindow* pagina;
    } libros[] = {{libroHistorial, paginas_historial[nuser]},
                  {libroHistorialAcc, paginas_historial_acc[nuser]},
                  {libroBuzon, paginas_buzon[nuser]},
                  {libroBuzonAcc, paginas_buzon_acc[nuser]},
                  {libroContactos, paneles_contactos[nuser]}};
    for (const auto& l : libros) {
        if (!l.pagina)
            continue;
        // A page that is not in its book yet is left out; PaginaCuenta gives it the title when it
        // adds it.
        const int indice = l.libro->FindPage(l.pagina);
        if (indice != wxNOT_FOUND)
            l.libro->SetPageText(indice, titulo);
    }
}

void TPrincipal::LeerExtensionesPostCurl(int nuser)
{
    escribe_log("\nLeerExtensionesPostCurl(nuser=%d)", nuser);
    if (!TEstadoWeb::UsuarioValido(nuser))
        return;
    const int64_t inicio = reloj_ahora();
    // The old entries go before the outcome is known, so that a repeated read does not list an
    // extension twice. Unlike the display name, they are not kept when the read fails.
    BorrarExtensiones(nuser);
    const std::string& fichero = web.extensiones.fichero[nuser];
    escribe_log("\nfichero xml = %s", fichero.c_str());
    // Read by the worker.
    const TLecturaWeb& leido = web.extensiones.lectura[nuser];
    if (web.extensiones.fallo[nuser])
        escribe_log("\nLeerExtensionesPostCurl: la peticion fallo (%d)", __LINE__);
    else if (!leido.legible)
        escribe_log("\nError: No se pudo leer el XML (%d)", __LINE__);
    else
        AgregarExtensiones(nuser, leido.extensiones);
    // Done on every outcome. No timer is started here: the next read comes when LeerExtensiones is
    // called again.
    web.extensiones.Leido(nuser);
    escribe_log("\nsalimos de LeerExtensionesPostCurl(nuser=%d)", nuser);
    escribe_log("\ntiempo = %lld segundos (%d)", static_cast<long long>(reloj_ahora() - inicio), __LINE__);
}

void TPrincipal::AgregarExtensiones(int nuser, const std::vector<TExtensionWeb>& extensiones)
{
    // The account is checked first, so that DialogoExtensiones is never asked for one out of
    // range.
    if (TEstadoWeb::UsuarioValido(nuser))
        DialogoExtensiones(nuser)->InsertarExtensiones(extensiones);
}

// n is a line, not an account: LeerNombreVoipPostCurl calls this for each line that belongs to the
// account.
void TPrincipal::PonerNombreUsuario(int n, const wxString& nombre)
{
    if (n < 1 || n > NUM_LINEAS)
        return;
    // 13 characters, right-aligned; a longer name keeps its first 12.
    wxString texto = nombre.length() < 14 ? nombre : nombre.Left(12);
    // "Ana" gets ten spaces in front. A name of 14 characters is cut to 12 and gets one, so each
    // label ends up 13 long.
    if (texto.length() < 13)
        texto = wxString(' ', 13 - texto.length()) + texto;
    // The name as written: an "&" in it is no mnemonic.
    TextoLinea(n)->SetLabelText(texto);
    // The button repeats the padded name after its line number, as in "L2: " and the 13
    // characters.
    BotonTextoLinea(n)->SetLabelText(wxString::Format("L%d: ", n) + texto);
    // The new labels can differ in width from the old ones, so both line panels are laid out
    // again.
    panelLineas->Layout();
    panelLineasAcc->Layout();
}
