/*
 * Runs one HTTP request on a worker thread, which an atomic flag cancels and a join ends before
 * the results are read.
 */
#include "principal/peticion_version.h"

TPeticionVersion::TPeticionVersion(wxEvtHandler* destino, int evento, THttpPeticion p) : peticion(std::move(p))
{
    peticion.cancelar = [this] { return cancelada.load(); };
    hilo = std::thread([this, destino, evento] {
        resultado = http_pide(peticion, cuerpo);
        auto* e = new wxCommandEvent(wxEVT_COMMAND_ENTER, evento);
        e->SetClientData(this);
        wxQueueEvent(destino, e);
    });
}

TPeticionVersion::~TPeticionVersion()
{
    cancelada = true;
    Espera();
}

void TPeticionVersion::Espera()
{
    // No longer joinable when the destructor follows an earlier Espera; a second join would throw.
    if (hilo.joinable())
        hilo.join();
}
