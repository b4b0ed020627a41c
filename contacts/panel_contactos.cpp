/*
 * Runs one account's contacts panel: it keeps the account's store, sends requests to the contacts
 * service on threads and carries the replies into the store, the list and the editor. A request
 * enters through CrearHiloServicioWebContactos, waits in one of two queues (photos apart from the
 * rest) and is started by Lanza. Its completion reaches OnThreadCompletion, where Termina frees
 * the slot and Aplica makes the changes. The generation number, raised when the account changes,
 * marks stale replies. The controls and the editor are built on demand, so listaContactos and
 * formulario may be null when a timer or a reply arrives.
 */
#include "contacts/panel_contactos.h"

#include "base/aleatorio.h"
#include "base/log.h"
#include "contacts/ficheros_contactos.h"
#include "contacts/form_contactos.h"
#include "contacts/tarjeta_externa.h"
#include "layouts/listas_contactos.h"
#include "layouts/recursos.h"
#include "platform/lector_outlook.h"

#include <wx/combobox.h>
#include <wx/imaglist.h>
#include <wx/menu.h>
#include <wx/srchctrl.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <algorithm>
#include <sys/stat.h>

namespace {

const char* const kClase = "TPanelContactos";

std::string u8s(const wxString& s)
{
    return std::string(s.utf8_str());
}

bool existe(const std::string& ruta)
{
    struct stat st {};
    return !ruta.empty() && stat(ruta.c_str(), &st) == 0;
}

} // namespace

// Without a user name the panel stays idle until ponerPrincipal. With one, the lock is checked
// first, as the next step depends on it: with no cache and the lock free the full list is
// requested, with no cache and another holder OnTimerLock waits for either to change, and an
// existing cache is left to the first tick of timerSincronizacion.
TPanelContactos::TPanelContactos(wxWindow* principal_ventana, wxWindow* padre, int pagina, const wxString& usuario,
                                 const wxString& password, bool es_voip, int bd, IAccionFormContactos* accion,
                                 bool puede_outlook)
    : VPanelContactos(padre, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, false),
      ventana(principal_ventana), libreta(padre), pagina(pagina), accionFormContactos(accion), password(password),
      es_voip(es_voip)
{
    // The controls, the menus and the editor wait for crearVista: the
    // account's store, its timers and its requests work without them.
    fs_aleatorio_siembra();
    escribe_log("%s::%s:%d (usuario=%s, password=xxxxxx, es_voip=%d, bd=%d, puede_outlook=%d)", kClase, kClase,
                __LINE__, u8s(usuario).c_str(), es_voip ? 1 : 0, bd, puede_outlook ? 1 : 0);
    wxBeginBusyCursor();
    datos.bd = wxString::Format("%d", bd);

    ConstruyeImagenes();
    timerSincronizacion = new wxTimer(this, kTimerSincronizacion);
    timerLock = new wxTimer(this, kTimerLock);
    Bind(wxEVT_COMMAND_ENTER, &TPanelContactos::OnThreadCompletion, this, kEventoContactos);
    Bind(wxEVT_TIMER, &TPanelContactos::OnTimerSincronizacion, this, kTimerSincronizacion);
    Bind(wxEVT_TIMER, &TPanelContactos::OnTimerLock, this, kTimerLock);
    lector = crea_lector_outlook(puede_outlook, this);
    if (!usuario.empty()) {
        // The cache, when there is one, is loaded by the first tick, once the
        // main window is up.
        datos.ponerPrincipal(usuario);
        escribe_log("%s::%s:%d set principal = %s", kClase, kClase, __LINE__, u8s(usuario).c_str());
        ComprobarLock();
        timerLock->Start(kPeriodoLock);
        if (!existe(datos.ficheroCache())) {
            if (!datos.bloqueado)
                pedirLista();
            PonEstado("Cargando contactos...");
        } else {
            timerSincronizacion->Start(kPrimeraCarga);
        }
    }
    Layout();
    wxEndBusyCursor();
    escribe_log("%s::%s:%d this = %p", kClase, kClase, __LINE__, static_cast<void*>(this));
}

// A second call does nothing, as listaContactos marks that the view exists. Replies may have
// filled the store before the first call, so the method ends by copying the current state into the
// new controls.
void TPanelContactos::crearVista()
{
    if (listaContactos)
        return;
    escribe_log("%s::crearVista:%d (principal=%s)", kClase, __LINE__, u8s(datos.principal()).c_str());
    wxBusyCursor ocupado_cursor;
    ConstruyeControles();
    listaContactos->InsertColumn(0, "", wxLIST_FORMAT_LEFT, 3000);
    grupos->Hide();
    const wxBitmap nuevo = lay_carga_imagen(lay_recurso("icons/nuevo_contacto.png"));
    if (nuevo.IsOk())
        nuevoContacto->SetBitmap(nuevo, wxLEFT);
    const wxBitmap opcion = lay_carga_imagen(lay_recurso("icons/opciones.png"));
    if (opcion.IsOk()) {
        escribe_log("%s::%s:%d Hay imagen de opciones", kClase, kClase, __LINE__);
        opciones->SetBitmap(opcion, wxLEFT);
    }
    listaContactos->Hide();
    ConstruyeMenus();
    // SetImageList leaves ownership with the caller, so the panel deletes imagenes itself after
    // detaching it in the destructor.
    listaContactos->SetImageList(imagenes, wxIMAGE_LIST_SMALL);
    listaContactos->ponerContactos(&filas);
    listaContactos->Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, &TPanelContactos::listaContactosOnItemRightClick, this);
    listaContactos->Bind(wxEVT_LIST_ITEM_ACTIVATED, &TPanelContactos::listaContactosOnItemActivated, this);
    // What the store holds now: its rows (kept sorted), groups, status text
    // and whether editing is allowed.
    noHayContactos->SetLabel(estado);
    listaContactos->SetItemCount(static_cast<long>(ContactosEnLista.size()));
    nuevoContacto->Enable(editable);
    rehacerListaGrupos();
    mostrarSiHayContactos();
    listaContactos->Refresh();
    Layout();
}

// Created on first use, with the editing permission as it stands at that moment. While formulario
// is null, OlvidaCuenta and the photo replies leave the editor out.
TFormContactos* TPanelContactos::dameFormulario()
{
    crearVista();
    if (!formulario) {
        formulario = new TFormContactos(this, this);
        formulario->ponerNavegador(navegador);
        formulario->setPuedeCambiar(editable);
    }
    return formulario;
}

// The text is also kept in estado because the label may not exist yet; crearVista copies it there
// later.
void TPanelContactos::PonEstado(const char* texto)
{
    estado = wxString::FromUTF8(texto);
    if (noHayContactos)
        noHayContactos->SetLabel(estado);
}

void TPanelContactos::ConstruyeMenus()
{
    menuGrupos = new wxMenu;
    menuContactos = new wxMenu;
    menuOpciones = new wxMenu;
    menuGrupos->Append(kGrupoCambiarNombre, wxString::FromUTF8("Cambiar nombre"), "");
    menuGrupos->Append(kGrupoEliminar, wxString::FromUTF8("Eliminar"), "");
    menuOpciones->Append(kOpcionSeleccionarTodos, wxString::FromUTF8("Seleccionar todos"), "");
    menuOpciones->Append(kOpcionSeleccionarNinguno, wxString::FromUTF8("Seleccionar ninguno"), "");
    menuOpciones->AppendSeparator();
    menuOpciones->Append(kOpcionNuevoGrupo, wxString::FromUTF8("Nuevo grupo"), "");
    menuOpciones->AppendCheckItem(kOpcionVerGrupos, wxString::FromUTF8("Ver grupos"), "");
    menuOpciones->AppendSeparator();
    menuOpciones->Append(kOpcionActualizar, wxString::FromUTF8("Actualizar"), "");
    menuOpciones->Append(kOpcionBorrarCache, wxString::FromUTF8("Borrar caché"), "");
    // Connected once: each menu's commands reach its own handler.
    menuOpciones->Bind(wxEVT_MENU, &TPanelContactos::menuOpcionesOnMenu, this);
    menuGrupos->Bind(wxEVT_MENU, &TPanelContactos::menuGruposOnMenu, this);
    menuContactos->Bind(wxEVT_MENU, &TPanelContactos::menuContactosOnMenu, this);
}

// Built in the constructor, not in crearVista: OlvidaCuenta cuts the list back to entry 0 without
// a null test, even when no view was ever made.
void TPanelContactos::ConstruyeImagenes()
{
    imagenes = new wxImageList(24, 24, true);
    wxImage defecto;
    const wxBitmap b = lay_carga_imagen(lay_recurso("icons/default.png"));
    if (b.IsOk())
        defecto = b.ConvertToImage().Scale(24, 24, wxIMAGE_QUALITY_HIGH);
    else {
        // Entry 0 must exist: rows without a picture show it.
        defecto = wxImage(24, 24);
        defecto.SetRGB(wxRect(0, 0, 24, 24), 255, 255, 255);
    }
    imagenes->Add(wxBitmap(defecto));
}

// The order matters. Completions are unbound first, so that none is handled by a half-dismantled
// panel; the editor goes while the panel it points to is still whole; the list lets go of the
// images before they are deleted; and cancelado is raised before the waits, so that running
// requests can end early.
TPanelContactos::~TPanelContactos()
{
    escribe_log("%s::~%s:%d Se destruye TPanelContactos", kClase, kClase, __LINE__);
    if (listaContactos) {
        listaContactos->Unbind(wxEVT_LIST_ITEM_ACTIVATED, &TPanelContactos::listaContactosOnItemActivated, this);
        listaContactos->Unbind(wxEVT_LIST_ITEM_RIGHT_CLICK, &TPanelContactos::listaContactosOnItemRightClick,
                               this);
    }
    Unbind(wxEVT_COMMAND_ENTER, &TPanelContactos::OnThreadCompletion, this, kEventoContactos);
    if (formulario) {
        formulario->limpiarFormulario(false);
        delete formulario;
        formulario = nullptr;
    }
    if (listaContactos) {
        listaContactos->ponerContactos(nullptr);
        listaContactos->SetImageList(nullptr, wxIMAGE_LIST_SMALL);
    }
    delete imagenes;
    imagenes = nullptr;
    timerSincronizacion->Stop();
    timerLock->Stop();
    delete timerSincronizacion;
    delete timerLock;
    // Every request reads the flag about once a second; a download waiting
    // for its turn never starts.
    cancelado = true;
    cola_fotos.clear();
    cola_acciones.clear();
    // The threads hold the address of this panel and of cancelado, so none may outlive it.
    // wxTHREAD_WAIT_BLOCK dispatches no events during the wait, and each wxEndBusyCursor matches
    // the begin made in Lanza.
    for (auto& [n, hilo] : hilos) {
        hilo->Wait(wxTHREAD_WAIT_BLOCK);
        wxEndBusyCursor();
    }
    hilos.clear();
    lector.reset();
    delete menuOpciones;
    delete menuGrupos;
    delete menuContactos;
    // The store's destructor releases the lock when this panel holds it.
}

// The password and the other values are set before ponerPrincipal, which may start a request at
// once: Lanza hands them to the thread as they stand then.
void TPanelContactos::ponerPrincipalPin(const wxString& principal, const wxString& password, int bd,
                                        const wxString& remitente, bool modo_grupos)
{
    escribe_log("%s::ponerPrincipalPin:%d (p=%s, pi=xxxxx, bd=%d, ...)", kClase, __LINE__, u8s(principal).c_str(),
                bd);
    this->password = password;
    this->remitente = remitente;
    this->modo_grupos = modo_grupos;
    datos.bd = wxString::Format("%d", bd);
    ponerPrincipal(principal);
}

// Runs while the store still has the old name. Running requests are not stopped here: they keep
// their slots until Termina, and their replies then fail the generation test.
void TPanelContactos::OlvidaCuenta()
{
    // Nothing of the old account stays: its completions are dropped by
    // their generation, and its lock is released by the store.
    generacion++;
    datos.ContactosActuales.clear();
    datos.ContactosCambios.clear();
    datos.GruposActuales.clear();
    datos.GruposCambios.clear();
    datos.GruposActuales.emplace(0, TGrupo{0, wxString::FromUTF8(kGrupoTodos), 0, false});
    datos.cache_telefonos.clear();
    datos.ult_modificado_timestamp = datos.ult_eliminado_timestamp = 0;
    ContactosEnLista.clear();
    if (listaContactos)
        listaContactos->SetItemCount(0);
    cola_fotos.clear();
    cola_acciones.clear();
    fotos_pedidas.clear();
    fotos_fallidas.clear();
    imagen_de.clear();
    while (imagenes->GetImageCount() > 1)
        imagenes->Remove(imagenes->GetImageCount() - 1);
    idContactoActual = -1;
    if (formulario)
        formulario->Hide();
    rehacerListaGrupos();
    // A listing of the old account may still be out, but it must not hold back the first one of
    // the new account.
    listando = false;
    timerSincronizacion->Stop();
}

// Signing in again under the same name keeps what is in memory; a different name empties it first.
// With an empty name nothing is requested, and OnTimerLock returns at once on any later tick.
void TPanelContactos::ponerPrincipal(const wxString& principal)
{
    escribe_log("%s::ponerPrincipal:%d (principal=%s)", kClase, __LINE__, u8s(principal).c_str());
    if (principal != datos.principal())
        OlvidaCuenta();
    datos.ponerPrincipal(principal);
    if (principal.empty())
        return;
    ComprobarLock();
    timerLock->Start(kPeriodoLock);
    if (!existe(datos.ficheroCache())) {
        // The same account again (a new sign-in) while its listing is out:
        // that reply becomes the cache, a second one would only repeat it.
        if (!datos.bloqueado && !listando)
            pedirLista();
        PonEstado("Cargando contactos...");
        return;
    }
    // Loaded before pedirCambios, because Lanza puts the store's two timestamps into the request.
    cargarListaEnMemoria();
    pedirCambios();
    rehacerListaGrupos();
    ordenarLista();
}

void TPanelContactos::ponerOrigen(const std::string& mac, const std::string& from, const std::string& version)
{
    escribe_log("TPanelContactos::ponerOrigen:%d (mac=%s, from=%s, version=%s)", __LINE__, mac.c_str(), from.c_str(),
                version.c_str());
    // Each value keeps at most its first 127 bytes: one of 200 loses the last 73, a shorter one
    // stays whole.
    this->mac = mac.substr(0, 127);
    this->from = from.substr(0, 127);
    this->version = version.substr(0, 127);
}

void TPanelContactos::pedirLista()
{
    if (CrearHiloServicioWebContactos(CT_LISTAR, "", ""))
        PonEstado("Cargando contactos...");
}

// True means accepted, not started: the request may wait in its queue, and it is dropped there if
// its thread cannot be started.
bool TPanelContactos::CrearHiloServicioWebContactos(int accion, const wxString& primero, const wxString& segundo)
{
    escribe_log("%s::CrearHiloServicioWebContactos:%d CrearHiloServicioWebContactos(accion=%d, primero=%s, "
                "segundo=%s)",
                kClase, __LINE__, accion, u8s(primero).c_str(), u8s(segundo).c_str());
    // Refused before the cursor changes: no completion would ever end it.
    if (datos.principal().empty() || cancelado) {
        escribe_log_ultimo("%s::CrearHiloServicioWebContactos:%d sin cuenta: no se pide nada", kClase, __LINE__);
        return false;
    }
    // Photos have their own queue and limit, so a long run of downloads does not hold up the other
    // actions. The id must be a whole number from 1 up: "12" goes on, "0" and "12a" are refused.
    if (accion == CT_BAJAR_FOTO) {
        long id = 0;
        if (!primero.ToLong(&id) || id < 1)
            return false;
        PideFoto(static_cast<int32_t>(id));
        return true;
    }
    cola_acciones.push_back({accion, primero, segundo});
    // Set on queueing, not on starting, so that a listing still waiting its turn already keeps
    // OnTimerLock and ponerPrincipal from asking for another.
    if (accion == CT_LISTAR)
        listando = true;
    SiguienteAccion();
    return true;
}

// Starts queued actions in order while slots remain. One that cannot start takes no slot and is
// not retried; if it was a listing, listando is cleared so that the lock timer can ask again.
void TPanelContactos::SiguienteAccion()
{
    while (acciones_en_curso < kAccionesALaVez && !cola_acciones.empty()) {
        const TAccionPendiente a = cola_acciones.front();
        cola_acciones.pop_front();
        if (Lanza(a.accion, a.primero, a.segundo))
            acciones_en_curso++;
        else if (a.accion == CT_LISTAR)
            listando = false;
    }
}

// Starts one thread with the account's data as of now. When the start fails, the cursor is
// restored, hilo is destroyed on return and the caller counts no slot.
bool TPanelContactos::Lanza(int accion, const wxString& primero, const wxString& segundo)
{
    const bool lista = accion == CT_LISTAR || accion == CT_LISTAR_CAMBIOS;
    auto hilo = std::make_unique<TServicioWebContactos>(
        this, datos.principal(), password, datos.bd, modo_grupos, remitente, es_voip, accion, primero, segundo,
        datos.ult_modificado_timestamp, datos.ult_eliminado_timestamp, nullptr, mac, from, version,
        lista ? contadorPeticiones : 0, generacion, &cancelado);
    // Termina finds the thread by this number, so it is set before Run: a reply can be ready at
    // any moment after that. A failed start just skips a number.
    hilo->numero_peticion = ++ultima_peticion;
    wxBeginBusyCursor();
    if (hilo->Run() != wxTHREAD_NO_ERROR) {
        escribe_log_ultimo("%s::CrearHiloServicioWebContactos:%d No se pudo crear el hilo", kClase, __LINE__);
        wxEndBusyCursor();
        return false;
    }
    if (lista)
        contadorPeticiones++;
    // The reply may already be queued, but it is handled only once control returns to the event
    // loop, so Termina finds the entry.
    hilos[ultima_peticion] = std::move(hilo);
    return true;
}

// An id stays in fotos_pedidas until its reply, so asking twice for contact 7 downloads its photo
// once. The insert both tests and marks: its second value is false for an id already there.
void TPanelContactos::PideFoto(int32_t id)
{
    if (fotos_fallidas.count(id) || !fotos_pedidas.insert(id).second)
        return; // queued or running already, or failed since the last listing
    cola_fotos.push_back(id);
    SiguienteFoto();
}

// Works like SiguienteAccion with a count of its own. An id whose thread cannot start leaves
// fotos_pedidas, or PideFoto would go on turning it away.
void TPanelContactos::SiguienteFoto()
{
    while (fotos_en_curso < kFotosALaVez && !cola_fotos.empty()) {
        const int32_t id = cola_fotos.front();
        cola_fotos.pop_front();
        if (Lanza(CT_BAJAR_FOTO, wxString::Format("%d", id), ""))
            fotos_en_curso++;
        else
            fotos_pedidas.erase(id);
    }
}

// Stale completions are counted out too, since their threads, cursors and slots are real. Only
// fotos_pedidas and listando depend on the generation: after a change of account they describe the
// new one, where the same id may be out for another contact.
void TPanelContactos::Termina(const TResultadoContactos& r)
{
    auto h = hilos.find(r.peticion);
    if (h != hilos.end()) {
        // The thread may still be finishing after it posted its reply, so it is joined before
        // erase destroys the object.
        h->second->Wait(wxTHREAD_WAIT_BLOCK);
        hilos.erase(h);
        wxEndBusyCursor();
    }
    // A download of an earlier account held its slot until now, whatever
    // its generation: the limit is on what runs against the service.
    if (r.accion == CT_BAJAR_FOTO) {
        fotos_en_curso = fotos_en_curso > 0 ? fotos_en_curso - 1 : 0;
        if (r.generacion == generacion)
            fotos_pedidas.erase(static_cast<int32_t>(r.id));
    } else {
        acciones_en_curso = acciones_en_curso > 0 ? acciones_en_curso - 1 : 0;
    }
    if (r.accion == CT_LISTAR && r.generacion == generacion)
        listando = false;
}

// Termina frees the slot, Aplica changes the store and the view, and only then is the next request
// taken from the queue, so that it carries the timestamps as Aplica left them.
void TPanelContactos::OnThreadCompletion(wxCommandEvent& event)
{
    auto* e = dynamic_cast<TEventoContactos*>(&event);
    if (!e || !e->Resultado())
        return;
    // Never two completions at once; one that comes while another is being
    // handled waits its turn in the queue.
    if (ocupado) {
        wxQueueEvent(this, e->Clone());
        return;
    }
    const TResultadoContactos& r = *e->Resultado();
    escribe_log("%s::OnThreadCompletion:%d OnThreadCompletion(event=%d)", kClase, __LINE__, r.accion);
    ocupado = true;
    Termina(r);
    // The account name alone is not enough: going from A to B and back to A gives the same name,
    // but generacion has grown by 2, so replies from the first A are still dropped.
    if (r.generacion != generacion || r.cuenta != datos.principal()) {
        escribe_log("%s::OnThreadCompletion:%d respuesta de otra cuenta (%s): se descarta", kClase, __LINE__,
                    u8s(r.cuenta).c_str());
        borrarFicheroContactos(r.fichero);
    } else {
        // The cache edits of this reply: one rewrite, off this thread.
        datos.abreLote();
        Aplica(r);
        datos.cierraLote();
    }
    if (r.accion == CT_BAJAR_FOTO)
        SiguienteFoto();
    else
        SiguienteAccion();
    mostrarSiHayContactos();
    ocupado = false;
}

// The sync calls receive the timer's state in sinc and may change it; the timer itself is touched
// once, at the end, if the value differs from antes.
void TPanelContactos::Aplica(const TResultadoContactos& r)
{
    bool sinc = timerSincronizacion->IsRunning();
    const bool antes = sinc;
    // Within this method the name hides the member estado, the status text; PonEstado still writes
    // the member.
    TEstadoRespuesta estado;
    const int32_t id = static_cast<int32_t>(r.id);
    switch (r.accion) {
    case CT_LISTAR:
        if (sync.aplicarListar(r, sinc)) {
            cargarListaEnMemoria(false);
            rehacerListaGrupos();
            ordenarLista();
        }
        ComprobarLock();
        break;
    case CT_LISTAR_CAMBIOS: {
        TCambiosContactos cambios;
        if (sync.aplicarCambios(r, sinc, cambios)) {
            if (cambios.recargado) {
                cargarListaEnMemoria(false);
            } else {
                // Every id in nuevos and modificados must already be in ContactosActuales, since
                // at() throws otherwise. A modified contact loses its old row before the new one
                // is added, so that the two do not stand side by side.
                for (int32_t i : cambios.eliminados)
                    QuitaDeLista(i);
                for (int32_t i : cambios.nuevos)
                    anadirContactoALista(datos.ContactosActuales.at(i), true);
                for (int32_t i : cambios.modificados) {
                    QuitaDeLista(i);
                    anadirContactoALista(datos.ContactosActuales.at(i), true);
                }
                for (int32_t i : cambios.fotos)
                    PideFoto(i);
            }
            rehacerListaGrupos();
            ordenarLista();
        }
        ComprobarLock();
        break;
    }
    // The contact's id comes with this reply, so a photo chosen while the contact was new, carried
    // in r.foto, can be uploaded only now. That upload's reply then asks for the download that
    // brings the photo to the list and the editor.
    case CT_INSERTAR: {
        const int32_t nuevo = sync.aplicarInsertar(r, sinc);
        if (nuevo < 1)
            break;
        anadirContactoALista(datos.ContactosActuales.at(nuevo), true);
        verFormContacto(datos.ContactosActuales.at(nuevo));
        rehacerListaGrupos();
        ordenarLista();
        if (!r.foto.empty())
            CrearHiloServicioWebContactos(CT_SUBIR_FOTO_ID, wxString::Format("%d", nuevo), r.foto);
        break;
    }
    case CT_ELIMINAR:
        if (sync.aplicarEliminar(r, sinc)) {
            QuitaDeLista(id);
            rehacerListaGrupos();
            ordenarLista();
        }
        break;
    case CT_ACTUALIZAR:
        if (!sync.aplicarActualizar(r, sinc))
            break;
        QuitaDeLista(id);
        anadirContactoALista(datos.ContactosActuales.at(id), true);
        verFormContacto(datos.ContactosActuales.at(id));
        rehacerListaGrupos();
        ordenarLista();
        break;
    // An empty path means a failed download: the id goes into fotos_fallidas, and PideFoto refuses
    // it while it stays there.
    case CT_BAJAR_FOTO: {
        const std::string ruta = sync.aplicarBajarFoto(r);
        if (ruta.empty()) {
            fotos_fallidas.insert(id);
            break;
        }
        // The contact may have been deleted while its photo was on the way; a null pointer is
        // passed then.
        auto c = datos.ContactosActuales.find(id);
        ponerImagenEnLista(wxString::FromUTF8(ruta), c == datos.ContactosActuales.end() ? nullptr : &c->second);
        // The editor shows the picture when it shows this contact.
        if (formulario)
            formulario->setFotoPosterior(wxString::FromUTF8(ruta), wxString::Format("%d", id));
        break;
    }
    case CT_INSERTAR_GRUPO:
        estado = sync.leerEstado(r, sinc);
        if (!estado.error && sync.insertarGrupoRAM(estado.id, estado.gnombre)) {
            datos.insertarGrupoXML(datos.GruposActuales.at(estado.id));
            rehacerListaGrupos();
        }
        Layout();
        break;
    case CT_ELIMINAR_GRUPO:
        if (sync.leerEstado(r, sinc).error)
            break;
        // The cache decides: the group leaves memory only if it was found there. The list then
        // goes back to group 0, since the group being shown may be the one that is gone.
        if (datos.quitarGrupoXML(id)) {
            datos.GruposActuales.erase(id);
            rehacerListaGrupos();
            filtrarPorGrupo(0);
        } else {
            escribe_log_ultimo("%s::OnThreadCompletion:%d No se encuentra el grupo a borrar con id = %d en XML",
                               kClase, __LINE__, id);
        }
        break;
    // Here r.id is the contact and r.texto the group's number as text. The cache edit is made in
    // either case, the one in memory only when the contact is still there.
    case CT_ASIGNAR_GRUPO_ID:
    case CT_QUITAR_GRUPO_ID: {
        if (sync.leerEstado(r, sinc).error)
            break;
        long gid = 0;
        r.texto.ToLong(&gid);
        auto c = datos.ContactosActuales.find(id);
        if (r.accion == CT_ASIGNAR_GRUPO_ID) {
            datos.asignarGrupoIdXML(id, static_cast<int32_t>(gid));
            if (c != datos.ContactosActuales.end())
                c->second.grupos_id.insert(static_cast<int32_t>(gid));
        } else {
            datos.quitarGrupoIdXML(id, static_cast<int32_t>(gid));
            if (c != datos.ContactosActuales.end())
                c->second.grupos_id.erase(static_cast<int32_t>(gid));
            else
                escribe_log_ultimo("%s::OnThreadCompletion:%d El contacto buscado no esta en ContactosActuales",
                                   kClase, __LINE__);
        }
        rehacerListaGrupos();
        // The rows of the group shown, with the change.
        if (SeleccionGrupo() != 0)
            filtrarPorGrupo(dameGrupoSeleccionado());
        break;
    }
    // The uploaded file does not serve as the local copy: the photo is fetched from the service,
    // and the CT_BAJAR_FOTO reply updates the list and the editor.
    case CT_SUBIR_FOTO_ID:
        if (!sync.leerEstadoSubirFoto(r, id).error && id >= 1)
            CrearHiloServicioWebContactos(CT_BAJAR_FOTO, wxString::Format("%d", id), "");
        break;
    case CT_ELIMINAR_FOTO_ID: {
        if (sync.leerEstado(r, sinc).error)
            break;
        datos.quitarFotoXML(id);
        borrarFicheroContactos(rutaFotoContacto(id));
        // Only the link from the contact to its picture goes. The picture stays in imagenes,
        // because removing an entry shifts the index of those after it, and rows refer to pictures
        // by index.
        imagen_de.erase(id);
        auto c = datos.ContactosActuales.find(id);
        if (c == datos.ContactosActuales.end()) {
            escribe_log_ultimo("%s::OnThreadCompletion:%d El contacto con la id = %d no existe", kClase, __LINE__,
                               id);
        } else {
            c->second.imagen = 0;
            c->second.foto.clear();
        }
        // ContactosEnLista holds its own copies of the contacts, so the row needs the same change
        // as the stored record.
        for (TContacto& f : ContactosEnLista)
            if (f.id == id)
                f.imagen = 0;
        break;
    }
    case CT_VACIAR:
        if (sync.aplicarVaciar(r, sinc)) {
            ContactosEnLista.clear();
            if (listaContactos)
                listaContactos->SetItemCount(0);
            rehacerListaGrupos();
        }
        break;
    case CT_ACTUALIZAR_NOMBRE_GRUPO:
        if (sync.leerEstado(r, sinc).error)
            break;
        // Renamed in memory first, so that the cache is given the record with the new name.
        if (sync.actualizarNombreGrupoRAM(id, r.texto)) {
            datos.actualizarNombreGrupoXML(datos.GruposActuales.at(id));
            rehacerListaGrupos();
        } else {
            escribe_log_ultimo("%s::OnThreadCompletion:%d No se puede actualizar el nombre del grupo con gid=%d",
                               kClase, __LINE__, id);
        }
        break;
    default: borrarFicheroContactos(r.fichero); break;
    }
    // Touched only on a change: Start on a running timer begins its period anew, so a run of
    // replies would keep putting off the next check.
    if (sinc != antes) {
        if (sinc)
            timerSincronizacion->Start(kPeriodoSincronizacion);
        else
            timerSincronizacion->Stop();
    }
    // The flag is cleared once the text is shown, so that later replies do not show it again.
    if (sync.sin_permisos) {
        PonEstado("No tiene permisos para ver los contactos.");
        sync.sin_permisos = false;
    }
}

void TPanelContactos::ComprobarLock()
{
    datos.comprobarLock();
    habilitarEdicion(true);
}

void TPanelContactos::OnTimerSincronizacion(wxTimerEvent&)
{
    if (datos.principal().empty())
        return;
    // The interval tells the ticks apart: the constructor starts the timer with kPrimeraCarga,
    // Aplica with kPeriodoSincronizacion. The two must differ, or this branch would never load the
    // cache.
    if (timerSincronizacion->GetInterval() != kPeriodoSincronizacion) {
        // The first tick of a panel built with an account: its cache.
        cargarListaEnMemoria();
        pedirCambios();
        rehacerListaGrupos();
        ordenarLista();
        return;
    }
    pedirCambios();
    timerSincronizacion->Start(kPeriodoSincronizacion);
}

void TPanelContactos::OnTimerLock(wxTimerEvent&)
{
    if (datos.principal().empty())
        return;
    ComprobarLock();
    // Waiting for another holder: once the lock is ours and there is still
    // no cache, ask for the list; once the cache appears, load it.
    const bool hay_cache = existe(datos.ficheroCache());
    // listando covers a listing still queued as well as one running, so a tick during a slow reply
    // does not ask again.
    if (!hay_cache && !datos.bloqueado && !listando)
        pedirLista();
    else if (hay_cache && !timerSincronizacion->IsRunning() && ContactosEnLista.empty() &&
             datos.ContactosActuales.empty()) {
        // Reached only with nothing in memory and no synchronisation running, so an account
        // already loaded is not read again on each tick.
        cargarListaEnMemoria();
        rehacerListaGrupos();
        ordenarLista();
    }
    timerLock->Start(kPeriodoLock);
}

