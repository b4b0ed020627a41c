// The caller-ID masks of each account, listed and set through the service's
// web API ("apimascaras"): the reader of the list reply, the requests, and
// the worker thread that fetches one account's list. The settings object
// drives them (LeerMascaras, OnThreadCompletion, LeerMascarasPostCurl,
// EstablecerMascara).
#pragma once
#include "base/cliente_http.h"

#include <wx/event.h>
#include <wx/thread.h>

#include <atomic>
#include <string>
#include <vector>

// Identifier and integer of the completion event (wxEVT_COMMAND_ENTER). Its
// text is the user's number, its extra long 1 when the fetch failed.
constexpr int kEventoMascaras = 6543;

// One direct child of the list reply's root, in document order.
struct TElementoMascaras {
    bool actual = false;  // an <actual>; otherwise a <mascara>
    std::string telefono; // <mascara>: its last <telefono>; <actual>: its text
    std::string etiqueta; // <mascara>: its last <etiqueta>
};
// Reads a list reply, never from the network and without external
// entities. False when it is not well-formed XML.
bool mascaras_lee_fichero(const std::string& ruta, std::vector<TElementoMascaras>& elementos);
bool mascaras_lee_memoria(const char* datos, size_t n, std::vector<TElementoMascaras>& elementos);
// Whether a set reply is well-formed XML.
bool mascaras_xml_correcto(const std::string& ruta);

// The text of a mask's choice entry: "number - label", or the number alone.
std::string mascaras_entrada(const std::string& telefono, const std::string& etiqueta);

// The two requests, on the web-API host of the service configuration.
THttpPeticion mascaras_peticion_lista(const std::string& usuario, const std::string& password);
THttpPeticion mascaras_peticion_poner(const std::string& usuario, const std::string& password,
                                      const std::string& mascara);
// Both are bounded: 10 s to connect and 20 s in all. Tests shorten them.
void mascaras_pon_limites(long conexion_s, long total_s);

// Fetches one account's list into its temporary file, then posts the
// completion event to destino, whatever happened. Joinable: its owner waits
// for it, and may end it early through cancelado.
class CurlMascarasThread : public wxThread {
public:
    // fd: the open temporary file, which the thread closes.
    CurlMascarasThread(wxEvtHandler* destino, int nuser, const std::string& usuario, const std::string& password,
                       int fd, const std::string& fichero, const std::atomic<bool>* cancelado);
    ~CurlMascarasThread() override;

protected:
    ExitCode Entry() override;

private:
    void Termina(bool fallo);

    std::string usuario;
    std::string password;
    int nuser;
    int fd;
    std::string fichero;
    wxEvtHandler* destino;
    const std::atomic<bool>* cancelado;
};
