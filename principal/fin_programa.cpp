#include "principal/fin_programa.h"

#include "base/log.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/modalhook.h>

#include <dlfcn.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

bool terminando = false;
// The box the end has asked to close, until its loop has returned.
wxDialog* acabando = nullptr;

void acaba_el_mas_interno();

class TVigiaModal : public wxModalDialogHook {
public:
    std::vector<wxDialog*> abiertos;

protected:
    int Enter(wxDialog* dialogo) override
    {
        // The generic message box's ShowModal calls its base's: one box, entered twice.
        if (!abiertos.empty() && abiertos.back() == dialogo)
            return wxID_NONE;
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
        if (i == abiertos.rend())
            return;
        abiertos.erase(std::next(i).base());
        // Its loop has returned: the one around it is the active one now.
        if (terminando && dialogo == acabando) {
            acabando = nullptr;
            acaba_el_mas_interno();
        }
    }
};

// gtk_dialog_response, taken from the toolkit's own GTK already in the
// process: no GTK header or library of ours for this one call.
// Only a GtkDialog is answered: a window of ours is a plain GtkWindow.
void responde_caja_nativa(wxDialog* d)
{
    using TRespuesta = void (*)(void* dialogo, int respuesta);
    using TTipo = unsigned long (*)();
    using TEsDe = int (*)(void* instancia, unsigned long tipo);
    static const auto responde = reinterpret_cast<TRespuesta>(dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
    static const auto tipo_dialogo = reinterpret_cast<TTipo>(dlsym(RTLD_DEFAULT, "gtk_dialog_get_type"));
    static const auto es_de = reinterpret_cast<TEsDe>(dlsym(RTLD_DEFAULT, "g_type_check_instance_is_a"));
    constexpr int kGtkCancelar = -6; // GTK_RESPONSE_CANCEL
    void* const caja = d->GetHandle();
    if (responde && tipo_dialogo && es_de && caja && es_de(caja, tipo_dialogo()))
        responde(caja, kGtkCancelar);
}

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

// GTK ends the innermost of its nested loops whichever loop is asked to end,
// and the toolkit ends only the active one: an outer box ended from inside an
// inner one would stay open, hidden, holding the end. So the boxes end one at
// a time, innermost first, each next once the loop of the one before has
// returned; the main loop last.
void acaba_el_mas_interno()
{
    if (!vigia || vigia->abiertos.empty()) {
        pide_fin_del_bucle(50);
        return;
    }
    wxDialog* d = vigia->abiertos.back();
    acabando = d;
    if (d->IsModal()) {
        escribe_log("\nCerramos el dialogo modal \"%s\" para salir",
                    static_cast<const char*>(d->GetTitle().utf8_str()));
        d->EndModal(wxID_CANCEL);
    } else {
        // A native box (GTK runs it itself, the toolkit's own included): its
        // loop ends with its answer, given as a cancel.
        escribe_log("\nDialogo nativo abierto al salir: \"%s\"",
                    static_cast<const char*>(d->GetTitle().utf8_str()));
        responde_caja_nativa(d);
    }
}

} // namespace

void VigilarDialogosModales()
{
    terminando = false;
    acabando = nullptr;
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
    // A box being closed goes on to the next one itself once it has.
    if (!acabando)
        acaba_el_mas_interno();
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
