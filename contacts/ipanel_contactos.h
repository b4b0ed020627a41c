// What the contacts windows and the main window ask of one another.
//
// IAccionFormContactos: the main window's actions on a phone number (action
// 0 dials it). The main window defines them and carries them out; the
// contacts windows show them by label and icon.
//
// IPanelContactos: what the contact editor, the groups editor, the contact
// picker and the main window ask of an account's contacts panel.
#pragma once
#include "contacts/contacto.h"

#include <wx/string.h>

#include <cstdint>
#include <map>
#include <vector>

class TListCtrlVirtual;
class wxImageList;
struct TContactoSeleccion;

class IAccionFormContactos {
public:
    static constexpr int kMaxAcciones = 10;

    virtual ~IAccionFormContactos() = default;

    // Action n (0 to 9): its label and the full path of its icon; it starts
    // active. Another n is ignored.
    void ponerAccion(int n, const wxString& nombre, const wxString& icono)
    {
        if (!valida(n))
            return;
        nombres[n] = nombre;
        iconos[n] = icono;
        activas[n] = true;
    }
    bool accionActiva(int n) const { return valida(n) && activas[n]; }
    void activarAccion(int n, bool valor)
    {
        if (valida(n))
            activas[n] = valor;
    }
    wxString dameNombreAccion(int n) const { return valida(n) ? nombres[n] : wxString(); }
    wxString dameIconoAccion(int n) const { return valida(n) ? iconos[n] : wxString(); }

    // Carries out action n on numero (narrow text, zero-terminated).
    virtual void ejecutarAccion(int accion, const char* numero) = 0;
    virtual int numeroAcciones() = 0;

protected:
    static bool valida(int n) { return n >= 0 && n < kMaxAcciones; }

    wxString nombres[kMaxAcciones];
    wxString iconos[kMaxAcciones];
    bool activas[kMaxAcciones] = {};
};

// One group as the editors show it for one contact.
struct TGrupoContacto {
    int32_t gid = 0;
    wxString gnombre;
    bool pertenece = false;
};

class IPanelContactos {
public:
    virtual ~IPanelContactos() = default;

    virtual int dameIdGrupo(const wxString& nombre) = 0;                                        // 0
    virtual bool CrearHiloServicioWebContactos(int accion, const wxString& primero,
                                               const wxString& segundo) = 0;                    // 1
    virtual void ponerImagenContacto(const wxString& ruta, int32_t id) = 0;                     // 2
    virtual TMapaContactos dameContactos() = 0;                                                 // 3
    virtual wxString damePrincipal() = 0;                                                       // 4
    virtual wxString damePin() = 0;                                                             // 5
    virtual wxString dameBd() = 0;                                                              // 6
    virtual wxString dameTextoBusqueda() = 0;                                                   // 7
    virtual void ponerTextoBusqueda(const wxString& texto) = 0;                                 // 8
    virtual TListCtrlVirtual* dameLista() = 0;                                                  // 9
    virtual bool esVoip() = 0;                                                                  // 10
    virtual int numeroAcciones() = 0;                                                           // 11
    virtual int dameGrupoSeleccionado() = 0;                                                    // 12
    virtual void ejecutarAccion(int i, const char* numero) = 0;                                 // 13
    virtual wxString dameNombreAccion(int i) = 0;                                               // 14
    virtual wxString dameIconoAccion(int i) = 0;                                                // 15
    virtual int buscarContactos(const wxString& texto, bool soloContar, bool ignorarGrupo) = 0; // 16
    virtual void pedirCambios() = 0;                                                            // 17
    virtual void pedirLista() = 0;                                                              // 18
    virtual std::vector<TContactoSeleccion> dameListaSeleccion() = 0;                           // 19
    virtual wxImageList* dameImagenes() = 0;                                                    // 20
    virtual void filtrarPorGrupo(int32_t gid) = 0;                                              // 21
    virtual std::vector<TGrupo> dameGrupos() = 0;                                               // 22
    virtual bool accionActiva(int i) = 0;                                                       // 23
    virtual void activarAccion(int i, bool valor) = 0;                                          // 24
    virtual void mostrarPanel() = 0;                                                            // 25
    virtual std::vector<TGrupoContacto> dameGruposContacto(int32_t id) = 0;                     // 26
    virtual void verContactoActual() = 0;                                                       // 27
};
