/*
 * Provides the desktop implementations of INotificador and INavegador, handed out through two
 * factories that give the caller ownership. Notifications are shown directly and report success at
 * once. Opening an address has two stages: Abrir says whether xdg-open was started, and a process
 * object waits for its exit code and reports a later failure through a callback.
 */
#include "principal/escritorio.h"

#include "base/log.h"

#include <wx/notifmsg.h>
#include <wx/filefn.h>
#include <wx/process.h>
#include <wx/utils.h>

#include <functional>
#include <string>

namespace {

class TNotificadorEscritorio final : public INotificador {
public:
    explicit TNotificadorEscritorio(wxWindow* padre) : padre(padre) {}

    bool Notificar(const wxString& titulo, const wxString& texto, TIconoNotificacion icono, int segundos) override
    {
        int flags = wxICON_INFORMATION;
        if (icono == TIconoNotificacion::aviso)
            flags = wxICON_WARNING;
        else if (icono == TIconoNotificacion::error)
            flags = wxICON_ERROR;
        // The texts come escaped from the call handling (the service reads markup).
        wxNotificationMessage mensaje(titulo, texto, padre, flags);
        // The notification stays on screen after this local object is destroyed.
        return mensaje.Show(segundos);
    }

private:
    // Borrowed, not owned: the window must outlive the notifier's use of it.
    wxWindow* padre;
};

class TNavegadorEscritorio final : public INavegador {
public:
    bool Abrir(const std::string& direccion, std::function<void()> si_falla) override
    {
        if (direccion.empty())
            return false;
        wxPathList caminos;
        caminos.AddEnvList("PATH");
        // Checked beforehand so that a missing program gives an immediate false; si_falla is not
        // called then.
        if (caminos.FindAbsoluteValidPath("xdg-open").empty()) {
            escribe_log("\nNo hay xdg-open: no se abre %s", direccion.c_str());
            return false;
        }
        // The address is one argument of its own: nothing in it reaches a shell.
        const char* orden[] = {"xdg-open", direccion.c_str(), nullptr};
        // On the heap because it must outlive this call; once started, it deletes itself in
        // OnTerminate.
        auto* proceso = new TAperturaXdg(direccion, std::move(si_falla));
        long pid = wxExecute(const_cast<char**>(orden), wxEXEC_ASYNC | wxEXEC_HIDE_CONSOLE, proceso);
        if (pid <= 0) {
            escribe_log("\nNo se pudo abrir %s con xdg-open", direccion.c_str());
            // No process started, so OnTerminate will not run and the object must be freed here.
            delete proceso;
            return false;
        }
        // Means only that xdg-open started; its failure arrives later through si_falla.
        return true;
    }

private:
    // xdg-open ends at once when it finds no program for the address (3) or
    // the program fails to start (4): that is the opening's real outcome.
    class TAperturaXdg final : public wxProcess {
    public:
        TAperturaXdg(std::string direccion, std::function<void()> si_falla)
            : direccion(std::move(direccion)), si_falla(std::move(si_falla))
        {
        }
        // Replaces the base handler, so it must free the object itself, as its last step because
        // the members are used until then.
        void OnTerminate(int, int estado) override
        {
            if (estado != 0) {
                escribe_log("\nxdg-open no pudo abrir %s (termina con %d)", direccion.c_str(), estado);
                if (si_falla)
                    si_falla();
            }
            delete this;
        }

    private:
        // Own copies, since the caller's arguments may be gone when the process ends.
        const std::string direccion;
        const std::function<void()> si_falla;
    };
};

} // namespace

std::unique_ptr<INotificador> CrearNotificadorEscritorio(wxWindow* padre)
{
    return std::make_unique<TNotificadorEscritorio>(padre);
}

std::unique_ptr<INavegador> CrearNavegadorEscritorio()
{
    return std::make_unique<TNavegadorEscritorio>();
}
