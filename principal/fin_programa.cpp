#include "principal/fin_programa.h"

#include "base/log.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/modalhook.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

bool terminando = false;

class TVigiaModal : public wxModalDialogHook {
public:
    std::vector<wxDialog*> abiertos;

protected:
    int Enter(wxDialog* dialogo) override
    {
        // Once the end is under way a new box would hold it: it is not shown.
        if (terminando) {
            escribe_log("\nNo abrimos el dialogo modal \"%s\": salimos",
                        static_cast<const char*>(dialogo->GetTitle().utf8_str()));
            return wxID_CANCEL;
        }
        escribe_log("\nAbrimos el dialogo modal \"%s\"", static_cast<const char*>(dialogo->GetTitle().utf8_str()));
        abiertos.push_back(dialogo);
        return wxID_NONE;
    }
    void Exit(wxDialog* dialogo) override
    {
        auto i = std::find(abiertos.rbegin(), abiertos.rend(), dialogo);
        if (i != abiertos.rend())
            abiertos.erase(std::next(i).base());
    }
};

std::unique_ptr<TVigiaModal> vigia;
bool salida = false;

// The main loop can be asked to end only while it is the active loop: a
// nested modal loop that has just been ended returns first, so the request
// waits for it (a bounded number of turns).
void pide_fin_del_bucle(int turnos)
{
    if (!wxTheApp)
        return;
    wxEventLoopBase* activo = wxEventLoopBase::GetActive();
    wxEventLoopBase* principal = wxTheApp->GetMainLoop();
    if (turnos > 0 && principal && activo && activo != principal) {
        wxTheApp->CallAfter([turnos] { pide_fin_del_bucle(turnos - 1); });
        return;
    }
    wxTheApp->ExitMainLoop();
}

} // namespace

void VigilarDialogosModales()
{
    terminando = false;
    if (vigia)
        return;
    vigia = std::make_unique<TVigiaModal>();
    vigia->Register();
}

void DejarDeVigilarDialogosModales()
{
    if (!vigia)
        return;
    vigia->Unregister();
    vigia.reset();
}

int DialogosModalesAbiertos()
{
    return vigia ? static_cast<int>(vigia->abiertos.size()) : 0;
}

bool TerminandoPrograma()
{
    return terminando;
}

void TerminarPrograma()
{
    terminando = true;
    if (vigia) {
        // A copy: ending one may run code that opens or closes another.
        const std::vector<wxDialog*> abiertos = vigia->abiertos;
        for (auto i = abiertos.rbegin(); i != abiertos.rend(); ++i) {
            wxDialog* d = *i;
            if (d->IsModal()) {
                escribe_log("\nCerramos el dialogo modal \"%s\" para salir",
                            static_cast<const char*>(d->GetTitle().utf8_str()));
                d->EndModal(wxID_CANCEL);
            } else {
                // A native box (GTK runs it itself): its own loop is not ours to end.
                escribe_log("\nDialogo nativo abierto al salir: \"%s\"",
                            static_cast<const char*>(d->GetTitle().utf8_str()));
            }
        }
    }
    pide_fin_del_bucle(50);
}

void pide_salida()
{
    salida = true;
}

bool salida_pedida()
{
    return salida;
}

void olvida_salida_pedida()
{
    salida = false;
}
