// A contacts panel for the windows that reach one through IPanelContactos
// (the picker, the groups editor): real records and groups in a
// TDatosContactos, the rows that its search and group filter leave, in
// name order, and a record of every action asked of it. Given an account of
// the local service, it also sends each action for real with the contacts
// web service's worker and waits for the reply, so the service sees exactly
// the requests the window asked for.
#pragma once
#include "contacts/datos_contactos.h"
#include "contacts/ficheros_contactos.h"
#include "contacts/ipanel_contactos.h"
#include "contacts/servicio_web_contactos.h"
#include "layouts/listas_contactos.h"

#include <gtest/gtest.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/imaglist.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace panel_prueba {

// Receives the worker's completion from its thread.
class TRecogeRespuesta : public wxEvtHandler {
public:
    void QueueEvent(wxEvent* e) override
    {
        std::lock_guard<std::mutex> l(m);
        eventos.emplace_back(e);
    }
    std::shared_ptr<TResultadoContactos> Toma()
    {
        std::lock_guard<std::mutex> l(m);
        if (eventos.empty())
            return nullptr;
        std::unique_ptr<wxEvent> e = std::move(eventos.front());
        eventos.pop_front();
        auto* c = dynamic_cast<TEventoContactos*>(e.get());
        return c ? c->Resultado() : nullptr;
    }

private:
    std::mutex m;
    std::deque<std::unique_ptr<wxEvent>> eventos;
};

class TPanelPrueba : public IPanelContactos {
public:
    struct TAccion {
        int accion;
        wxString primero, segundo;
        bool operator==(const TAccion& o) const
        {
            return accion == o.accion && primero == o.primero && segundo == o.segundo;
        }
    };

    TPanelPrueba() : imagenes(24, 24, true)
    {
        // Picture 0 the default one, 1 a contact's own.
        for (const wxColour& color : {wxColour(200, 200, 200), wxColour(30, 120, 200)}) {
            wxBitmap b(24, 24);
            {
                wxMemoryDC dc(b);
                dc.SetBackground(wxBrush(color));
                dc.Clear();
            }
            imagenes.Add(b);
        }
    }

    // ---- Filling ----
    void Grupo(int32_t gid, const char* nombre) { datos.GruposActuales.emplace(gid, TGrupo{gid, W(nombre), 0, false}); }
    void Contacto(int32_t id, const char* nombre, const char* apellidos,
                  std::vector<std::pair<const char*, const char*>> telefonos, std::set<int32_t> grupos = {},
                  int32_t imagen = 0)
    {
        TContacto c;
        c.id = id;
        c.nombre = W(nombre);
        c.apellidos = W(apellidos);
        for (const auto& [numero, tipo] : telefonos)
            c.telefonos.push_back({W(numero), W(tipo)});
        c.grupos_id = std::move(grupos);
        c.grupos_id.insert(0);
        c.imagen = imagen;
        datos.ContactosActuales.emplace(id, c);
    }

    // ---- Sending for real ----
    // Each action also goes to the service of the current configuration for
    // this account; an empty account sends nothing.
    void Envia(const wxString& cuenta_, const wxString& clave_)
    {
        cuenta = cuenta_;
        clave = clave_;
    }
    // The account's address book as the service lists it now.
    bool CargaDelServicio()
    {
        if (!CrearHiloServicioWebContactos(CT_LISTAR, "", "") || respuestas.empty())
            return false;
        std::string claro;
        const auto& r = respuestas.back();
        if (!r->http.Ok() || !decryptFile(r->fichero, claro))
            return false;
        return datos.XMLToMapBytes(true, claro);
    }

    TDatosContactos datos;
    std::vector<TAccion> acciones;
    std::vector<std::shared_ptr<TResultadoContactos>> respuestas;
    std::vector<TContacto> enLista;
    wxString busqueda;
    int32_t grupo = 0;
    wxImageList imagenes;
    int busquedas = 0;

    // ---- IPanelContactos ----
    int dameIdGrupo(const wxString& nombre) override
    {
        for (const auto& [gid, g] : datos.GruposActuales)
            if (g.gnombre == nombre)
                return gid;
        return -1;
    }
    bool CrearHiloServicioWebContactos(int accion, const wxString& primero, const wxString& segundo) override
    {
        acciones.push_back({accion, primero, segundo});
        if (cuenta.empty())
            return true;
        TRecogeRespuesta recoge;
        TServicioWebContactos hilo(&recoge, cuenta, clave, "12", false, "", true, accion, primero, segundo, 0, 0,
                                   nullptr, "00:11:22:33:44:55", "voip_pralix_desktop", "2.2.0", contador++);
        if (hilo.Run() != wxTHREAD_NO_ERROR)
            return false;
        // Bounded by the transfer limits of every contacts request.
        hilo.Wait(wxTHREAD_WAIT_BLOCK);
        auto r = recoge.Toma();
        EXPECT_TRUE(r) << "no completion for " << accion;
        if (!r)
            return false;
        respuestas.push_back(r);
        return r->http.Ok();
    }
    void ponerImagenContacto(const wxString&, int32_t) override {}
    TMapaContactos dameContactos() override { return datos.ContactosActuales; }
    wxString damePrincipal() override { return cuenta; }
    wxString damePin() override { return clave; }
    wxString dameBd() override { return "12"; }
    wxString dameTextoBusqueda() override { return busqueda; }
    void ponerTextoBusqueda(const wxString& texto) override
    {
        wxString t = texto;
        busqueda = t.Trim(true);
        buscarContactos(busqueda, false, false);
    }
    TListCtrlVirtual* dameLista() override { return nullptr; }
    bool esVoip() override { return true; }
    int numeroAcciones() override { return 0; }
    int dameGrupoSeleccionado() override { return grupo; }
    void ejecutarAccion(int, const char*) override {}
    wxString dameNombreAccion(int) override { return wxString(); }
    wxString dameIconoAccion(int) override { return wxString(); }
    // Lower-case name, surnames and numbers joined, blanks removed: enough
    // for the windows under test, which only pass the text on.
    int buscarContactos(const wxString& texto, bool soloContar, bool ignorarGrupo) override
    {
        busquedas++;
        const wxString buscado = Prepara(texto);
        int cuenta_ = 0;
        if (!soloContar)
            enLista.clear();
        for (const auto& [id, c] : datos.ContactosActuales) {
            if (!ignorarGrupo && !c.grupos_id.count(grupo))
                continue;
            wxString todo = c.nombre + c.apellidos;
            for (const auto& t : c.telefonos)
                todo += t.first;
            if (!Prepara(todo).Contains(buscado))
                continue;
            cuenta_++;
            if (!soloContar)
                enLista.push_back(c);
        }
        std::stable_sort(enLista.begin(), enLista.end(), [](const TContacto& a, const TContacto& b) {
            return (a.nombre + " " + a.apellidos).CmpNoCase(b.nombre + " " + b.apellidos) < 0;
        });
        return cuenta_;
    }
    void pedirCambios() override { CrearHiloServicioWebContactos(CT_LISTAR_CAMBIOS, "", ""); }
    void pedirLista() override { CrearHiloServicioWebContactos(CT_LISTAR, "", ""); }
    std::vector<TContactoSeleccion> dameListaSeleccion() override
    {
        std::vector<TContactoSeleccion> r;
        for (const TContacto& c : enLista)
            for (const auto& t : c.telefonos)
                r.push_back({c.id, c.nombre, c.apellidos, t, c.foto, c.imagen, c.grupos_id});
        return r;
    }
    wxImageList* dameImagenes() override { return &imagenes; }
    void filtrarPorGrupo(int32_t gid) override
    {
        grupo = gid;
        buscarContactos(busqueda, false, false);
    }
    std::vector<TGrupo> dameGrupos() override
    {
        std::vector<TGrupo> r;
        for (const auto& [gid, g] : datos.GruposActuales)
            r.push_back(g);
        return r;
    }
    bool accionActiva(int) override { return false; }
    void activarAccion(int, bool) override {}
    void mostrarPanel() override {}
    std::vector<TGrupoContacto> dameGruposContacto(int32_t id) override
    {
        std::vector<TGrupoContacto> r;
        const auto c = datos.ContactosActuales.find(id);
        for (const auto& [gid, g] : datos.GruposActuales)
            if (gid != 0)
                r.push_back({gid, g.gnombre, c != datos.ContactosActuales.end() && c->second.grupos_id.count(gid) > 0});
        return r;
    }
    void verContactoActual() override {}

    static wxString W(const char* s) { return wxString::FromUTF8(s); }

private:
    static wxString Prepara(const wxString& s)
    {
        wxString r = s.Lower();
        r.Replace(" ", "");
        return r;
    }

    wxString cuenta, clave;
    int contador = 0;
};

} // namespace panel_prueba
