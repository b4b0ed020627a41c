// The version check's one request, on a thread of its own: neither its name
// look-up nor its wait for the reply may hold the window, whose tick and
// signals go on meanwhile. Its end is posted to the window as a command
// event; the owner joins it then. Ending it early (the window going) takes
// at most one of the client's progress checks, a look-up included.
#pragma once
#include "base/cliente_http.h"

#include <wx/event.h>

#include <atomic>
#include <string>
#include <thread>

class TPeticionVersion {
public:
    // Starts the request at once; once it has ended, posts a command event
    // (wxEVT_COMMAND_ENTER, id evento, client data this object) to destino.
    TPeticionVersion(wxEvtHandler* destino, int evento, THttpPeticion peticion);
    // Cancels a request still running and joins it: nothing is posted after.
    ~TPeticionVersion();
    TPeticionVersion(const TPeticionVersion&) = delete;
    TPeticionVersion& operator=(const TPeticionVersion&) = delete;

    // Joins the thread, which has posted its event; then the reply is here.
    void Espera();
    const THttpResultado& Resultado() const { return resultado; }
    const std::string& Cuerpo() const { return cuerpo; }

private:
    std::atomic<bool> cancelada{false};
    THttpPeticion peticion;
    THttpResultado resultado;
    std::string cuerpo;
    std::thread hilo;
};
