// One account's contacts panel: it loads the cache when it is given the
// account, keeps memory, cache and list in step with the contacts web service
// through worker threads it owns, and refreshes the account's lock. The
// decisions on each reply are TSincronizacionContactos'; this class adds the
// timers, the events, the photo queue and the list. GUI thread only.
#pragma once
#include "contacts/datos_contactos.h"
#include "contacts/ipanel_contactos.h"
#include "contacts/servicio_web_contactos.h"
#include "contacts/sincronizacion_contactos.h"
#include "layouts/vcontactos.h"

#include <wx/timer.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <vector>

class LectorOutlook;
class wxNotebook;

constexpr int kTimerSincronizacion = 1970; // 300000 ms: changes request
constexpr int kTimerLock = 1971;           // 60000 ms: lock refresh
constexpr int kPeriodoSincronizacion = 300000;
constexpr int kPeriodoLock = 60000;
// Picture downloads of one panel running at once.
constexpr size_t kFotosALaVez = 4;

class TPanelContactos : public VPanelContactos {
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

    // Starts one action; false (and nothing started) without an account or
    // when the worker cannot start. A picture download goes through the queue.
    bool CrearHiloServicioWebContactos(int accion, const wxString& primero, const wxString& segundo);
    void pedirCambios() { CrearHiloServicioWebContactos(CT_LISTAR_CAMBIOS, "", ""); }
    void pedirLista();

    void OnThreadCompletion(wxCommandEvent& event);
    void OnTimerSincronizacion(wxTimerEvent& event);
    void OnTimerLock(wxTimerEvent& event);

    // ---- List ----
    void cargarListaEnMemoria();
    void anadirContactoALista(const TContacto& c, bool nuevo);
    void mostrarSiHayContactos();
    void ordenarLista();
    void filtrarPorGrupo(int32_t gid);
    void rehacerListaGrupos();
    void habilitarEdicion(bool si);

    TDatosContactos datos;
    std::vector<TContacto> ContactosEnLista;
    wxTimer* timerSincronizacion = nullptr;
    wxTimer* timerLock = nullptr;

    // For tests: requests running, pictures waiting, and the account's generation.
    size_t HilosEnMarcha() const { return hilos.size(); }
    size_t FotosEnCola() const { return cola_fotos.size(); }
    size_t FotosEnCurso() const { return fotos_en_curso; }
    uint64_t Generacion() const { return generacion; }
    const wxString& Principal() const { return datos.principal(); }

private:
    bool Lanza(int accion, const wxString& primero, const wxString& segundo);
    void PideFoto(int32_t id);
    void SiguienteFoto();
    void Termina(const TResultadoContactos& r);
    void Aplica(const TResultadoContactos& r);
    void ComprobarLock();
    void QuitaDeLista(int32_t id);
    void OlvidaCuenta();

    wxWindow* ventana;
    wxWindow* libreta;
    int pagina;
    IAccionFormContactos* accionFormContactos;
    TSincronizacionContactos sync{datos};
    std::unique_ptr<LectorOutlook> lector;

    wxString password, remitente;
    bool es_voip = true, modo_grupos = false, editable = false;
    std::string mac, from, version;
    int contadorPeticiones = 0;
    int32_t grupo_filtrado = 0;

    std::atomic<bool> cancelado{false};
    uint64_t generacion = 0;
    uint64_t ultima_peticion = 0;
    std::map<uint64_t, std::unique_ptr<TServicioWebContactos>> hilos;
    std::deque<int32_t> cola_fotos;
    std::set<int32_t> fotos_pedidas; // queued or running: asked once
    size_t fotos_en_curso = 0;
    bool listando = false; // a CT_LISTAR is on its way
    bool ocupado = false;  // a completion is being handled
};
