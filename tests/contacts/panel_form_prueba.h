// A contacts panel for the editor's tests: it holds its contacts in a map,
// counts search matches as the real panel does, records every call the
// editor makes and fills the editor with the real loading sequence. Sent
// for real, a recorded action goes to the local service through the
// contacts web service's worker.
#pragma once
#include "base/navegador.h"
#include "base/rutas.h"
#include "contacts/busqueda_contactos.h"
#include "contacts/form_contactos.h"
#include "contacts/ipanel_contactos.h"
#include "contacts/query_string.h"
#include "contacts/servicio_web_contactos.h"
#include "layouts/listas_contactos.h"
#include "tests/contacts/receptor_contactos.h"
#include "tests/support/navegador_prueba.h"

#include <gtest/gtest.h>
#include <wx/filename.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace form_prueba {

// One call to CrearHiloServicioWebContactos with its arguments as the editor gave them, enough for
// Envia to send the same action later.
struct TPeticion {
    int accion;
    wxString primero, segundo;
};

// The arguments of one buscarContactos call. The flags are kept as passed, even though soloContar
// does not alter the count that is returned.
struct TBusqueda {
    wxString texto;
    bool soloContar, ignorarGrupo;
};

// The main window's actions on a number, recorded.
class TAccionesPrueba : public IAccionFormContactos {
public:
    explicit TAccionesPrueba(int n) : n(n) {}
    std::vector<std::pair<int, std::string>> ejecutadas;
    // The number is copied into a std::string, so the record does not depend on the caller's
    // buffer; numero must not be null.
    void ejecutarAccion(int accion, const char* numero) override { ejecutadas.emplace_back(accion, numero); }
    int numeroAcciones() override { return n; }

private:
    int n;
};

// A test sets form before calling verFormContacto or nuevoContacto, which use it unchecked.
// acciones may stay null: the panel then reports no actions and ignores requests to run one.
class TPanelPrueba : public IPanelContactos {
public:
    TMapaContactos contactos;
    std::vector<TPeticion> peticiones;
    std::vector<TBusqueda> busquedas;
    std::vector<wxString> textosBusqueda;
    std::vector<TGrupoContacto> gruposContacto;
    IAccionFormContactos* acciones = nullptr;
    TFormContactos* form = nullptr;
    // Id of the last contact opened by verFormContacto, which verContactoActual looks up again; -1
    // until one is opened.
    int32_t idActual = -1;
    int mostrado = 0;
    bool puedeCambiar = true;
    bool restriccion = false;
    // The account the recorded actions are sent for.
    wxString usuario, password;

    // The panel's opening of a contact, in the editor's loading order.
    void verFormContacto(const TContacto& c)
    {
        // Noted first so that verContactoActual can reopen this contact from the map.
        idActual = c.id;
        form->ponerModoVer();
        // Clearing comes before the setters and the anadir calls, so that it cannot wipe what they
        // load.
        form->limpiarFormulario(false);
        form->setId(c.id);
        form->setRestriccionGrupos(restriccion);
        form->setNombre(c.nombre);
        form->setApellidos(c.apellidos);
        form->setDireccion(c.domicilio);
        form->setCodigoPostal(c.cp);
        form->setPoblacion(c.poblacion);
        form->setProvincia(c.provincia);
        form->setPais(c.pais);
        form->setPuesto(c.puesto);
        form->setOrganizacion(c.organizacion);
        form->setNotas(c.nota);
        // The picture is found by the contact's id alone: id 7 looks for foto_7.jpg in the
        // contacts folder, and the default picture stands in when that file is not readable.
        const wxString foto = GetContactosPath() + wxString::Format("foto_%d.jpg", c.id);
        form->setFoto(wxFileName::IsFileReadable(foto) ? foto : TFormContactos::rutaFotoPorDefecto());
        // A contact without phones still gets one blank row with a default label. E-mails and
        // extras follow the same rule, so each section starts with at least one row.
        if (c.telefonos.empty())
            form->anadirTelefono("", "Tlf. Principal");
        for (const auto& [n, t] : c.telefonos)
            form->anadirTelefono(n, t);
        if (c.emails.empty())
            form->anadirEmail("", "Trabajo");
        for (const auto& [d, t] : c.emails)
            form->anadirEmail(d, t);
        if (c.extras.empty())
            form->anadirExtra("", "");
        for (const auto& [a, b] : c.extras)
            form->anadirExtra(a, b);
        form->mostrarSecciones();
        form->setSoloLectura(c.readonly);
        // Two separate conditions reach the editor: readonly comes from the contact, puedeCambiar
        // from the panel and so applies to whichever contact is opened.
        form->setPuedeCambiar(puedeCambiar);
        form->Show();
    }
    // Starts the editor on a blank contact with one empty row per section. idActual is left alone,
    // so verContactoActual still goes back to the contact opened before.
    void nuevoContacto()
    {
        form->limpiarFormulario(true);
        form->setPuedeCambiar(puedeCambiar);
        form->anadirTelefono("", "Tlf. Principal");
        form->anadirEmail("", "Trabajo");
        form->anadirExtra("", "");
        form->Show();
        form->Layout();
    }

    // Sends one recorded action to the service at once and gives its completion.
    std::shared_ptr<TResultadoContactos> Envia(const TPeticion& p)
    {
        // Declared before the worker, so it is destroyed after it and outlives any event the
        // worker queues.
        TReceptor receptor;
        TServicioWebContactos hilo(&receptor, usuario, password, "12", false, "", true, p.accion, p.primero,
                                   p.segundo, 0, 0, nullptr, "00:11:22:33:44:55", "voip_pralix_desktop", "2.2.0",
                                   0);
        EXPECT_EQ(hilo.Run(), wxTHREAD_NO_ERROR);
        // The completion is taken straight from the receiver's own queue, so no event loop has to
        // run here. A null result means none arrived in time or the event was of another kind.
        auto r = receptor.Espera();
        // The worker is a local object, so its thread must be joined before the function returns.
        hilo.Wait(wxTHREAD_WAIT_BLOCK);
        EXPECT_TRUE(r) << "no completion";
        EXPECT_TRUE(r && r->http.Ok()) << (r ? r->http.estado : -1);
        return r;
    }

    // ---- IPanelContactos ----
    int dameIdGrupo(const wxString&) override { return -1; }
    // Only records the action and reports it as started. Nothing reaches the service until a test
    // passes the record to Envia.
    bool CrearHiloServicioWebContactos(int accion, const wxString& primero, const wxString& segundo) override
    {
        peticiones.push_back({accion, primero, segundo});
        return true;
    }
    void ponerImagenContacto(const wxString&, int32_t) override {}
    TMapaContactos dameContactos() override { return contactos; }
    wxString damePrincipal() override { return usuario; }
    wxString damePin() override { return password; }
    wxString dameBd() override { return "12"; }
    wxString dameTextoBusqueda() override { return textosBusqueda.empty() ? wxString() : textosBusqueda.back(); }
    void ponerTextoBusqueda(const wxString& texto) override { textosBusqueda.push_back(texto); }
    TListCtrlVirtual* dameLista() override { return nullptr; }
    bool esVoip() override { return true; }
    int numeroAcciones() override { return acciones ? acciones->numeroAcciones() : 0; }
    int dameGrupoSeleccionado() override { return 0; }
    void ejecutarAccion(int i, const char* numero) override
    {
        if (acciones)
            acciones->ejecutarAccion(i, numero);
    }
    wxString dameNombreAccion(int i) override { return acciones ? acciones->dameNombreAccion(i) : wxString(); }
    wxString dameIconoAccion(int i) override { return acciones ? acciones->dameIconoAccion(i) : wxString(); }
    // Records the search, then counts with no group selected (-1) and in count-only mode. The
    // empty callback is therefore never needed, and the result is the number of matches whatever
    // soloContar says.
    int buscarContactos(const wxString& texto, bool soloContar, bool ignorarGrupo) override
    {
        busquedas.push_back({texto, soloContar, ignorarGrupo});
        // Counted among every contact, as the real panel counts.
        return buscarEnContactos(contactos, texto, -1, true, ignorarGrupo, {});
    }
    void pedirCambios() override {}
    void pedirLista() override {}
    std::vector<TContactoSeleccion> dameListaSeleccion() override { return {}; }
    wxImageList* dameImagenes() override { return nullptr; }
    void filtrarPorGrupo(int32_t) override {}
    std::vector<TGrupo> dameGrupos() override { return {}; }
    bool accionActiva(int i) override { return acciones && acciones->accionActiva(i); }
    void activarAccion(int i, bool valor) override
    {
        if (acciones)
            acciones->activarAccion(i, valor);
    }
    void mostrarPanel() override { mostrado++; }
    std::vector<TGrupoContacto> dameGruposContacto(int32_t) override { return gruposContacto; }
    // Reads the contact from the map again, so changes a test made to contactos show up in the
    // editor. Does nothing when the id is -1 or no longer in the map.
    void verContactoActual() override
    {
        auto it = contactos.find(idActual);
        if (it != contactos.end())
            verFormContacto(it->second);
    }
};

} // namespace form_prueba
