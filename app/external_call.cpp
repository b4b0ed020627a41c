/*
 * Accepts TCP connections that carry a number to dial and hands each finished request to an
 * ILlamador. OnEventoServidor checks the peer and the connection cap, then enters the socket in
 * the conexiones map, which tells the other handlers whether a socket is still live.
 * OnEventoSocket gathers bytes through Lee; Termina takes the entry out, closes the socket and
 * dials. OnTemporizador ends idle connections and resumes listening after a failed accept.
 * Addresses are compared as 16 bytes, so their spelling does not matter. Nothing is dialled until
 * PonerPrincipal has supplied a caller.
 */
#include "app/external_call.h"

#include "base/log.h"
#include "base/reloj.h"
#include "base/rutas.h"
#include "platform/lectura.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <sstream>

namespace {

// Period of the idle check.
constexpr int kMsTemporizador = 500;

using TBytesIp = std::array<unsigned char, 16>;

// IPv6 form of an address; IPv4 becomes ::ffff:a.b.c.d. A zone ("%eth0") is
// dropped.
bool a_bytes(const std::string& texto, TBytesIp& b)
{
    std::string t = texto.substr(0, texto.find('%'));
    in_addr v4;
    in6_addr v6;
    b.fill(0);
    if (inet_pton(AF_INET, t.c_str(), &v4) == 1) {
        b[10] = b[11] = 0xff;
        memcpy(&b[12], &v4, 4);
        return true;
    }
    if (inet_pton(AF_INET6, t.c_str(), &v6) == 1) {
        memcpy(b.data(), &v6, 16);
        return true;
    }
    return false;
}

bool es_loopback(const TBytesIp& b)
{
    static const TBytesIp kUno = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    bool v4 = std::all_of(b.begin(), b.begin() + 10, [](unsigned char c) { return c == 0; }) && b[10] == 0xff &&
              b[11] == 0xff;
    return b == kUno || (v4 && b[12] == 127);
}

bool en_lista(const TBytesIp& b, const std::vector<std::string>& lista)
{
    for (const auto& t : lista) {
        TBytesIp otra;
        if (a_bytes(t, otra) && otra == b)
            return true;
    }
    return false;
}

std::string texto_ip(const sockaddr* sa)
{
    char texto[INET6_ADDRSTRLEN] = {};
    if (sa->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, texto, sizeof texto);
    else if (sa->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, texto, sizeof texto);
    return texto;
}

// A failed getpeername gives an empty text, which a_bytes cannot parse, so extcall_peer_permitido
// refuses that peer.
std::string texto_peer(int fd)
{
    sockaddr_storage d{};
    socklen_t tam = sizeof d;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&d), &tam) != 0)
        return std::string();
    return texto_ip(reinterpret_cast<sockaddr*>(&d));
}

// Children started later (file opener, browser, updater) must not keep our
// sockets open after we exit.
void pon_cloexec(wxSOCKET_T fd)
{
    int flags = fcntl(fd, F_GETFD);
    if (flags >= 0)
        fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

std::string recorta(const std::string& s)
{
    const char* blancos = " \t\r\n";
    size_t a = s.find_first_not_of(blancos);
    if (a == std::string::npos)
        return std::string();
    return s.substr(a, s.find_last_not_of(blancos) - a + 1);
}

} // namespace

bool extcall_peer_permitido(const std::string& peer, const std::vector<std::string>& propias,
                            const std::vector<std::string>& permitidas)
{
    TBytesIp b;
    if (!a_bytes(peer, b))
        return false;
    return es_loopback(b) || en_lista(b, propias) || en_lista(b, permitidas);
}

std::vector<std::string> extcall_direcciones_propias()
{
    std::vector<std::string> r;
    ifaddrs* lista = nullptr;
    if (getifaddrs(&lista) != 0)
        return r;
    // getifaddrs may list an interface without an address, so the pointer is tested before its
    // family is read.
    for (ifaddrs* i = lista; i; i = i->ifa_next)
        if (i->ifa_addr && (i->ifa_addr->sa_family == AF_INET || i->ifa_addr->sa_family == AF_INET6))
            r.push_back(texto_ip(i->ifa_addr));
    freeifaddrs(lista);
    return r;
}

std::vector<std::string> extcall_lee_permitidos(const wxString& fichero)
{
    // A list of addresses is a few lines; anything larger is not one.
    constexpr size_t kPermitidosMaximo = 1024 * 1024;
    std::vector<std::string> r;
    const std::string nombre(fichero.utf8_str());
    std::string contenido, motivo;
    const TLectura l = lee_acotado(nombre, kPermitidosMaximo, contenido, motivo);
    if (l == TLectura::Mala)
        escribe_log("[EXTCALL] no se puede leer %s: %s; solo se aceptan llamadas de esta maquina (%d)",
                    nombre.c_str(), motivo.c_str(), __LINE__);
    std::istringstream f(contenido);
    std::string linea, primera;
    int malas = 0, linea_primera = 0;
    // n counts blank and comment lines as well, so the number logged for the first bad line is the
    // one a text editor shows.
    for (int n = 1; std::getline(f, linea); n++) {
        std::string t = recorta(linea);
        if (t.empty() || t[0] == '#')
            continue;
        TBytesIp b;
        if (!a_bytes(t, b)) {
            // One line for the whole file: a damaged one must not flood the log.
            if (malas++ == 0) {
                primera = t;
                linea_primera = n;
            }
            continue;
        }
        // The text is kept as written; a_bytes has only validated it here, and en_lista converts
        // it again for each peer.
        r.push_back(t);
    }
    if (malas)
        escribe_log("[EXTCALL] %s: %d lineas no son una direccion numerica (la primera, linea %d: %.64s) (%d)",
                    nombre.c_str(), malas, linea_primera, primera.c_str(), __LINE__);
    return r;
}

wxBEGIN_EVENT_TABLE(TExternalCall, wxEvtHandler)
    EVT_SOCKET(ID_CLIENTE_EXTCALL, TExternalCall::OnEventoSocket)
    EVT_SOCKET(ID_SERVIDOR_EXTCALL, TExternalCall::OnEventoServidor)
wxEND_EVENT_TABLE()

TExternalCall::TExternalCall(unsigned short puerto, std::optional<std::vector<std::string>> lista)
    : permitidas(lista ? std::move(*lista) : extcall_lee_permitidos(GetPreferencesPath() + "llamadas_externas.txt")),
      temporizador(this)
{
    Bind(wxEVT_TIMER, &TExternalCall::OnTemporizador, this);
    wxIPV4address direccion;
    direccion.AnyAddress();
    direccion.Service(puerto);
    // Without reuse, a restart after a crash finds the port in TIME_WAIT.
    socket_servidor = new wxSocketServer(direccion, wxSOCKET_REUSEADDR);
    wxSocketBase::Initialize();
    // The failed socket object is kept: the destructor still destroys it, and OnTemporizador asks
    // IsOk before using it.
    if (!socket_servidor->IsOk()) {
        escribe_log("[EXTCALL] no se puede escuchar en el puerto %d (%d)", puerto, __LINE__);
        return;
    }
    pon_cloexec(socket_servidor->GetSocket());
    socket_servidor->SetEventHandler(*this, ID_SERVIDOR_EXTCALL);
    socket_servidor->SetNotify(wxSOCKET_CONNECTION_FLAG);
    socket_servidor->Notify(true);
}

// Connections still open are dropped without dialling what they had sent. Shutdown balances the
// Initialize of the constructor.
TExternalCall::~TExternalCall()
{
    temporizador.Stop();
    for (auto& c : conexiones)
        c.first->Destroy();
    conexiones.clear();
    socket_servidor->Destroy();
    wxSocketBase::Shutdown();
}

// The caller is not owned here. While it is null, requests are still read, logged and closed, but
// not dialled.
void TExternalCall::PonerPrincipal(ILlamador* p)
{
    principal = p;
}

void TExternalCall::OnEventoServidor(wxSocketEvent&)
{
    // The false makes Accept return at once instead of waiting, as this runs on the event loop.
    wxSocketBase* c = socket_servidor->Accept(false);
    if (!c) {
        // Out of descriptors, most likely: the pending connection would wake
        // us again at once, so listening pauses until the next check.
        escribe_log("[EXTCALL] no se pudo aceptar una conexion (%d)", __LINE__);
        socket_servidor->Notify(false);
        temporizador.Start(kMsTemporizador);
        return;
    }
    pon_cloexec(c->GetSocket());
    std::string peer = texto_peer(static_cast<int>(c->GetSocket()));
    // The machine's addresses are listed anew for each connection, so an interface that came up
    // after the start is recognised. The permitted list, in contrast, stays as it was at
    // construction.
    if (!extcall_peer_permitido(peer, extcall_direcciones_propias(), permitidas)) {
        escribe_log("[EXTCALL] conexion rechazada de %s (%d)", peer.c_str(), __LINE__);
        c->Destroy();
        return;
    }
    if (conexiones.size() >= kConexionesExtcall) {
        if (!lleno_anotado)
            escribe_log("[EXTCALL] %d conexiones abiertas, se cierran las nuevas (%d)",
                        static_cast<int>(conexiones.size()), __LINE__);
        lleno_anotado = true;
        c->Destroy();
        return;
    }
    // A read inside a handler must never run a nested event loop.
    c->SetFlags(wxSOCKET_NOWAIT);
    c->SetEventHandler(*this, ID_CLIENTE_EXTCALL);
    c->SetNotify(wxSOCKET_INPUT_FLAG | wxSOCKET_LOST_FLAG);
    c->Notify(true);
    // This creates the map entry. The idle time counts from the accept, so a client that never
    // writes is closed as well.
    conexiones[c].ultima_ms = reloj_ms();
    // A running timer is left alone: restarting it at every accept would let a stream of new
    // connections keep putting off the idle check.
    if (!temporizador.IsRunning())
        temporizador.Start(kMsTemporizador);
}

bool TExternalCall::Lee(wxSocketBase* c, TConexion& con)
{
    // One byte past the longest request tells a long one apart.
    char buffer[kPeticionExtcallMaxima + 1];
    // This cannot reach zero: a connection holding 65 bytes is already complete and Termina has
    // removed it. With 60 bytes held, at most 5 more are taken.
    const size_t falta = sizeof buffer - con.leido.size();
    c->Read(buffer, static_cast<wxUint32>(falta));
    const size_t n = c->LastReadCount();
    if (n > 0) {
        con.leido.append(buffer, n);
        con.ultima_ms = reloj_ms();
    }
    // The length 2 is needed because the zero byte would otherwise end the string and only the
    // line end would be searched for.
    return con.leido.size() > kPeticionExtcallMaxima || con.leido.find_first_of(std::string("\n\0", 2)) !=
                                                              std::string::npos;
}

void TExternalCall::Termina(wxSocketBase* c)
{
    auto i = conexiones.find(c);
    if (i == conexiones.end())
        return;
    // The text is moved out before the erase destroys it, and the entry goes before the dial: an
    // event for this socket that arrives while Llamar runs finds nothing in the map and is
    // ignored. Callers must not use their iterator or TConexion reference afterwards.
    std::string texto = std::move(i->second.leido);
    conexiones.erase(i);
    c->Destroy();
    if (conexiones.size() < kConexionesExtcall)
        lleno_anotado = false;

    // The text ends at its first zero byte; a line end stays with it, as the
    // main window cleans the number it dials.
    const size_t fin = texto.find_first_of(std::string("\n\0", 2));
    if (fin != std::string::npos)
        texto.resize(texto[fin] == '\n' ? fin + 1 : fin);
    // A kept line end counts towards the limit and a zero byte does not: 64 digits and a zero are
    // dialled, 64 digits and a line end make 65 bytes and are refused.
    if (texto.size() > kPeticionExtcallMaxima) {
        escribe_log("\n[EXTCALL] peticion de mas de %d bytes, no se marca", static_cast<int>(kPeticionExtcallMaxima));
        return;
    }
    escribe_log("\n[EXTCALL] Nos piden un llamar con llamado: %s", texto.c_str());
    if (principal && !texto.empty())
        principal->Llamar(texto.c_str());
}

void TExternalCall::OnEventoSocket(wxSocketEvent& evento)
{
    wxSocketBase* c = evento.GetSocket();
    auto i = conexiones.find(c);
    // A notice of a connection already closed.
    if (i == conexiones.end())
        return;
    switch (evento.GetSocketEvent()) {
    case wxSOCKET_INPUT:
        if (Lee(c, i->second))
            Termina(c);
        break;
    case wxSOCKET_LOST:
        // What the peer sent before closing is still to be read.
        Lee(c, i->second);
        // The close itself ends the request, so "600" sent without a line end is dialled here.
        Termina(c);
        break;
    default:
        break;
    }
}

void TExternalCall::OnTemporizador(wxTimerEvent&)
{
    if (socket_servidor->IsOk())
        socket_servidor->Notify(true);
    // A last-read time later than now also counts as idle, so a clock that steps back cannot keep
    // a connection open.
    const int64_t ahora = reloj_ms();
    // The idle ones are collected first because Termina erases from conexiones, which would
    // invalidate the loop over it. Termina also dials: "600" without a line end goes out at the
    // first tick after 3000 ms of silence.
    std::vector<wxSocketBase*> inactivas;
    for (const auto& c : conexiones)
        if (ahora - c.second.ultima_ms >= kMsInactivaExtcall || ahora < c.second.ultima_ms)
            inactivas.push_back(c.first);
    for (wxSocketBase* c : inactivas)
        Termina(c);
    // After a failed accept with no connections open, a single tick is enough: listening is back
    // on and the timer can stop.
    if (conexiones.empty())
        temporizador.Stop();
}
