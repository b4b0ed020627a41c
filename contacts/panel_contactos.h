// One account's contacts panel: it loads the cache when it is given the
// account, keeps memory, cache and list in step with the contacts web service
// through worker threads it owns, and refreshes the account's lock. The
// decisions on each reply are TSincronizacionContactos'; the search and the
// order of the rows are busqueda_contactos'. This class adds the timers, the
// events, the photo queue, the list, its pictures and the menus. GUI thread
// only.
//
// panel_contactos.cpp: construction, account, requests and completions;
// panel_contactos_lista.cpp: the interface, the list, search, group filter
// and pictures; panel_contactos_menus.cpp: menus, deletion and the editor.
#pragma once
#include "contacts/datos_contactos.h"
#include "contacts/ipanel_contactos.h"
#include "contacts/servicio_web_contactos.h"
#include "contacts/sincronizacion_contactos.h"
#include "layouts/listas_contactos.h"
#include "layouts/vcontactos.h"

#include <wx/listctrl.h>
#include <wx/timer.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class INavegador;
class LectorOutlook;
class TFormContactos;
class wxImageList;
class wxMenu;

constexpr int kTimerSincronizacion = 1970; // 300000 ms: changes request
constexpr int kTimerLock = 1971;           // 60000 ms: lock refresh
constexpr int kPeriodoSincronizacion = 300000;
constexpr int kPeriodoLock = 60000;
// The first tick of a panel built with an account that has a cache.
constexpr int kPrimeraCarga = 1000;
// Picture downloads of one panel running at once.
constexpr size_t kFotosALaVez = 4;
// Other actions of one panel running at once; the rest wait their turn in
// order (a few hundred selected contacts deleted are as many actions).
constexpr size_t kAccionesALaVez = 4;

// Items of the options menu, the group menu and the list's context menu.
enum : int {
    kOpcionSeleccionarTodos = 0,
    kOpcionSeleccionarNinguno = 1,
    kOpcionActualizar = 2,
    kOpcionBorrarCache = 3,
    kOpcionVerGrupos = 4,
    kOpcionNuevoGrupo = 5,
    kGrupoCambiarNombre = 0,
    kGrupoEliminar = 1,
    kContactoVer = 0,
    kContactoEliminar = 1,
    kContactoEditar = 2,
    kContactoAsignar = 100,  // + entry of "Asignar a grupo"
    kContactoQuitar = 10000, // + entry of "Quitar de grupo"
};

class TPanelContactos : public IPanelContactos, public VPanelContactos {
public:
    TPanelContactos(wxWindow* principal_ventana, wxWindow* padre, int pagina, const wxString& usuario,
                    const wxString& password, bool es_voip, int bd, IAccionFormContactos* accion,
                    bool puede_outlook);
    // Cancels the running requests and joins their workers: no completion
    // outlives the panel. The lock is released when held.
    ~TPanelContactos() override;

    void ponerPrincipalPin(const wxString& principal, const wxString& password, int bd, const wxString& remitente,
                           bool modo_grupos);
    void ponerPrincipal(const wxString& principal);
    void ponerOrigen(const std::string& mac, const std::string& from, const std::string& version);
    void reiniciarContadorPeticiones() { contadorPeticiones = 0; }
    // The opener the editor uses for the addresses it shows (not owned).
    void ponerNavegador(INavegador* navegador);
    // Builds the controls, the menus and the list's columns the first time
    // the panel is to be seen, and shows in them what the store holds. Until
    // then the account's data, cache, requests and timers run without them.
    void crearVista();
    bool hayVista() const { return listaContactos != nullptr; }
    // The contact editor, built (with the panel's controls) the first time
    // a contact is opened or added.
    TFormContactos* dameFormulario();

    // ---- IPanelContactos ----
    int dameIdGrupo(const wxString& nombre) override;
    // Starts one action; false (and nothing started) without an account or
    // when the worker cannot start. A picture download goes through the queue.
    bool CrearHiloServicioWebContactos(int accion, const wxString& primero, const wxString& segundo) override;
    void ponerImagenContacto(const wxString& ruta, int32_t id) override;
    TMapaContactos dameContactos() override { return datos.ContactosActuales; }
    wxString damePrincipal() override { return datos.principal(); }
    wxString damePin() override { return password; }
    wxString dameBd() override { return datos.bd; }
    wxString dameTextoBusqueda() override;
    void ponerTextoBusqueda(const wxString& texto) override;
    TListCtrlVirtual* dameLista() override
    {
        crearVista();
        return listaContactos;
    }
    bool esVoip() override { return es_voip; }
    int numeroAcciones() override;
    int dameGrupoSeleccionado() override;
    void ejecutarAccion(int i, const char* numero) override;
    wxString dameNombreAccion(int i) override;
    wxString dameIconoAccion(int i) override;
    int buscarContactos(const wxString& texto, bool soloContar, bool ignorarGrupo) override;
    void pedirCambios() override { CrearHiloServicioWebContactos(CT_LISTAR_CAMBIOS, "", ""); }
    void pedirLista() override;
    std::vector<TContactoSeleccion> dameListaSeleccion() override;
    wxImageList* dameImagenes() override { return imagenes; }
    void filtrarPorGrupo(int32_t gid) override;
    std::vector<TGrupo> dameGrupos() override;
    bool accionActiva(int i) override;
    void activarAccion(int i, bool valor) override;
    void mostrarPanel() override;
    std::vector<TGrupoContacto> dameGruposContacto(int32_t id) override;
    void verContactoActual() override { verContacto(idContactoActual); }

    void OnThreadCompletion(wxCommandEvent& event);
    void OnTimerSincronizacion(wxTimerEvent& event);
    void OnTimerLock(wxTimerEvent& event);

    // ---- List ----
    // Reads the cache (unless memory was just read from it: leer false) and
    // fills the list from memory.
    void cargarListaEnMemoria(bool leer = true);
    // Appends the contact's row (when filtrar, only if it matches the search
    // box) unless the selected group lacks it; its picture is placed or asked
    // for first.
    void anadirContactoALista(const TContacto& c, bool filtrar);
    void mostrarSiHayContactos();
    void ordenarLista();
    void rehacerListaGrupos();
    void habilitarEdicion(bool permitido);
    // Puts the picture file ruta into the image list for the contact c (null:
    // none), or asks the photo queue for it when the file is missing.
    void ponerImagenEnLista(const wxString& ruta, const TContacto* c);

    // ---- Commands and menus ----
    void seleccionarTodos();
    void seleccionarNinguno();
    void verGrupos(bool mostrar);
    void nuevoGrupo();
    // The ids of the selected rows, in row order.
    std::vector<int32_t> dameSeleccionados();
    // Refills the context menu for the selected rows; false when none is
    // selected (no menu).
    bool rehacerMenuContactos();
    // Whether the group menu may be shown for the selected group.
    bool puedeMenuGrupos();
    void verFormContacto(const TContacto& contacto);
    void verContacto(int32_t id);
    // The external address book's card of the k-th entry under numero, shown
    // over the panel; nothing without such an entry or card.
    void abrirContactoExterno(const std::string& numero, int k);
    // The menu commands, also reached without the pop-up.
    void menuOpcionesOnMenu(wxCommandEvent& event);
    void menuGruposOnMenu(wxCommandEvent& event);
    void menuContactosOnMenu(wxCommandEvent& event);
    void listaContactosOnItemRightClick(wxListEvent& event);
    void listaContactosOnItemActivated(wxListEvent& event);
    // The Delete key's deletion, one request per selected row.
    void eliminarSeleccionadosTecla();

    TDatosContactos datos;
    std::vector<TContacto> ContactosEnLista;
    std::vector<int32_t> IdsGrupos;        // group of each entry of the filter
    std::vector<int32_t> IdsGruposAsignar; // entry k of "Asignar a grupo": item 100 + k
    std::vector<int32_t> IdsGruposQuitar;  // entry k of "Quitar de grupo": item 10000 + k
    wxMenu* menuOpciones = nullptr;
    wxMenu* menuGrupos = nullptr;
    wxMenu* menuContactos = nullptr;
    TFormContactos* formulario = nullptr;
    int32_t idContactoActual = -1;
    wxTimer* timerSincronizacion = nullptr;
    wxTimer* timerLock = nullptr;

    // For tests: threads at work (the requests, and the cache writer while
    // it has something to write), pictures waiting, and the account's generation.
    size_t HilosEnMarcha() { return hilos.size() + (datos.escrituraPendiente() ? 1 : 0); }
    size_t FotosEnCola() const { return cola_fotos.size(); }
    size_t FotosEnCurso() const { return fotos_en_curso; }
    size_t AccionesEnCola() const { return cola_acciones.size(); }
    size_t AccionesEnCurso() const { return acciones_en_curso; }
    uint64_t Generacion() const { return generacion; }
    const wxString& Principal() const { return datos.principal(); }
    bool Editable() const { return editable; }
    const IFilasContactos& FilasLista() const { return filas; }

protected:
    void buscadorOnText(wxCommandEvent& event) override;
    void nuevoContactoOnButtonClick(wxCommandEvent& event) override;
    void opcionesOnButtonClick(wxCommandEvent& event) override;
    void gruposOnCombobox(wxCommandEvent& event) override;
    void gruposOnRightDown(wxMouseEvent& event) override;
    void listaContactosOnKeyDown(wxKeyEvent& event) override;

private:
    // The list's rows are the panel's ContactosEnLista.
    class TFilas : public IFilasContactos {
    public:
        explicit TFilas(const std::vector<TContacto>& filas) : filas(filas) {}
        wxString textoFila(long fila, long columna) const override;
        int imagenFila(long fila) const override;

    private:
        const std::vector<TContacto>& filas;
    };

    bool Lanza(int accion, const wxString& primero, const wxString& segundo);
    void PideFoto(int32_t id);
    void SiguienteFoto();
    void SiguienteAccion();
    void Termina(const TResultadoContactos& r);
    void Aplica(const TResultadoContactos& r);
    void ComprobarLock();
    void QuitaDeLista(int32_t id);
    void OlvidaCuenta();
    void ConstruyeMenus();
    void ConstruyeImagenes();
    // The status text, kept for the notice that shows it once built.
    void PonEstado(const char* texto);
    // The search box's text and the group filter's chosen entry, as they
    // stand before the controls exist too.
    wxString TextoBusqueda() const;
    int SeleccionGrupo() const;
    // One request per selected contact, in row order (or CT_VACIAR when
    // they are every contact of the account and vaciar is allowed).
    void EliminaContactos(const std::vector<int32_t>& ids, bool vaciar);
    void CambiaGrupo(int accion, const std::vector<int32_t>& ids, int32_t gid);
    // The selection follows the contacts, not the row numbers, when the rows change.
    std::set<int32_t> SeleccionIds();
    void PonSeleccion(const std::set<int32_t>& ids);
    void OrdenaCon(const std::set<int32_t>& seleccion);
    // The picture step and the selected group's check of a row.
    bool AdmiteEnLista(const TContacto& c, bool filtrar);
    // The rows rebuilt, sorted, for a search; the count of matches.
    int Rehace(const wxString& texto, int32_t grupo, bool ignorarGrupo);

    TFilas filas{ContactosEnLista};
    wxWindow* ventana;
    wxWindow* libreta;
    int pagina;
    IAccionFormContactos* accionFormContactos;
    TSincronizacionContactos sync{datos};
    std::unique_ptr<LectorOutlook> lector;
    wxImageList* imagenes = nullptr;
    INavegador* navegador = nullptr;
    wxString estado = wxString::FromUTF8("No hay contactos");

    wxString password, remitente;
    bool es_voip = true, modo_grupos = false, editable = false;
    std::string mac, from, version;
    int contadorPeticiones = 0;

    std::atomic<bool> cancelado{false};
    uint64_t generacion = 0;
    uint64_t ultima_peticion = 0;
    std::map<uint64_t, std::unique_ptr<TServicioWebContactos>> hilos;
    std::deque<int32_t> cola_fotos;
    std::set<int32_t> fotos_pedidas;  // queued or running: asked once
    std::set<int32_t> fotos_fallidas; // not asked again until the next listing
    std::map<int32_t, int> imagen_de; // each contact keeps its entry of imagenes
    size_t fotos_en_curso = 0;
    struct TAccionPendiente {
        int accion;
        wxString primero, segundo;
    };
    std::deque<TAccionPendiente> cola_acciones;
    size_t acciones_en_curso = 0;
    bool listando = false; // a CT_LISTAR is on its way
    bool ocupado = false;  // a completion is being handled
};
