// Dial-request listener: a local program connects to TCP port 8778 and writes
// a number; the main window dials it. Nothing is sent back. One request per
// connection: the text up to its line end, a zero byte, the peer's close or a
// few idle seconds, at most kPeticionExtcallMaxima bytes; the connection is
// closed after it. At most kConexionesExtcall connections are held at once.
#pragma once
#include "base/llamador.h"

#include <wx/event.h>
#include <wx/socket.h>
#include <wx/string.h>
#include <wx/timer.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

enum {
    ID_CLIENTE_EXTCALL = 23101,
    ID_SERVIDOR_EXTCALL = 23102,
};

constexpr unsigned short kPuertoExtcall = 8778;
// Longer texts are no number: refused without a dial.
constexpr size_t kPeticionExtcallMaxima = 64;
constexpr size_t kConexionesExtcall = 16;
// A connection that sends nothing for this long is closed; what it had sent
// is its request.
constexpr int64_t kMsInactivaExtcall = 3000;

// Whether a peer (numeric IPv4 or IPv6 text) may ask for a call: loopback
// (127.0.0.0/8, ::1, and their v4-mapped forms), one of the machine's own
// addresses, or one of the allowed list. IPv4 and its v4-mapped form are the
// same address everywhere.
bool extcall_peer_permitido(const std::string& peer, const std::vector<std::string>& propias,
                            const std::vector<std::string>& permitidas);

// The machine's own IPv4 and IPv6 addresses, as numeric text.
std::vector<std::string> extcall_direcciones_propias();

// The allowed list: one numeric address per line, blank lines and "#" lines
// skipped, anything else logged and skipped; no names are resolved. A missing
// file gives an empty list, and so does one that is not a regular file of at
// most 1 MiB (logged): then only this machine may dial.
std::vector<std::string> extcall_lee_permitidos(const wxString& fichero);

class TExternalCall : public wxEvtHandler {
public:
    // Without permitidas, the list is read from "llamadas_externas.txt" in the
    // preferences folder. A port that cannot be listened on is logged; the
    // object then just never dials.
    explicit TExternalCall(unsigned short puerto = kPuertoExtcall,
                           std::optional<std::vector<std::string>> permitidas = std::nullopt);
    ~TExternalCall() override;

    void PonerPrincipal(ILlamador* principal);

private:
    struct TConexion {
        std::string leido;
        int64_t ultima_ms = 0;
    };

    void OnEventoServidor(wxSocketEvent& evento);
    void OnEventoSocket(wxSocketEvent& evento);
    void OnTemporizador(wxTimerEvent& evento);
    // Takes what the connection has; true once its request is complete.
    bool Lee(wxSocketBase* c, TConexion& con);
    // Dials the request (if any) and closes the connection.
    void Termina(wxSocketBase* c);

    wxSocketServer* socket_servidor;
    ILlamador* principal = nullptr;
    std::vector<std::string> permitidas;
    // Open connections, closed with the listener so that none outlives it.
    std::map<wxSocketBase*, TConexion> conexiones;
    // The refusal of connections over the cap is logged once per spell.
    bool lleno_anotado = false;
    // Closes idle connections, and listens again after a failed accept.
    wxTimer temporizador;

    wxDECLARE_EVENT_TABLE();
};
