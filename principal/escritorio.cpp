#include "principal/escritorio.h"

#include "base/log.h"

#include <wx/notifmsg.h>
#include <wx/filefn.h>
#include <wx/utils.h>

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
        return mensaje.Show(segundos);
    }

private:
    wxWindow* padre;
};

class TNavegadorEscritorio final : public INavegador {
public:
    bool Abrir(const std::string& direccion) override
    {
        if (direccion.empty())
            return false;
        wxPathList caminos;
        caminos.AddEnvList("PATH");
        if (caminos.FindAbsoluteValidPath("xdg-open").empty()) {
            escribe_log("\nNo hay xdg-open: no se abre %s", direccion.c_str());
            return false;
        }
        // The address is one argument of its own: nothing in it reaches a shell.
        const char* orden[] = {"xdg-open", direccion.c_str(), nullptr};
        long pid = wxExecute(const_cast<char**>(orden), wxEXEC_ASYNC | wxEXEC_HIDE_CONSOLE);
        if (pid <= 0) {
            escribe_log("\nNo se pudo abrir %s con xdg-open", direccion.c_str());
            return false;
        }
        return true;
    }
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
