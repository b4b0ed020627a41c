// The one connection to the service's SIP server: TCP port 26080 secured with
// TLS, SIP messages back to back on it. Used from the GUI thread only; every
// call returns without waiting for the network, except sending. The
// connection is made step by step over the calls of zRecibir; the server's
// name is looked up on a thread of its own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

struct addrinfo;

// Results of zInicial.
constexpr int ERROR_ZINICIAL_WSASTARTUP = -10;     // the socket library did not start (never on Linux)
constexpr int ERROR_ZINICIAL_SSL_CTX_NEW = -11;    // the TLS context could not be made
constexpr int ERROR_ZINICIAL_SSL_CTX_NO_CERT = -12; // the CA certificate could not be loaded
constexpr int ERROR_ZINICIAL_SSL_NEW = -13;        // the TLS object could not be made

// Connection results of zRecibir and zEnviar.
constexpr int ERROR_Z_SOCKET = -14;                    // no address of the server accepted a connection
constexpr int ERROR_Z_DNS = -15;                       // the server's name did not resolve
constexpr int ERROR_Z_CONEXION = -16;                  // never produced; handled like -14
constexpr int ERROR_Z_SSL_SET_FD = -17;                // the socket could not be given to TLS
constexpr int ERROR_Z_SSL_CONNECT = -18;               // the TLS handshake failed
constexpr int ERROR_Z_DESCONEXION = -19;               // the connection was lost
constexpr int ERROR_Z_CERTIFICADO_NO_VERIFICADO = -20; // chain or host name not verified
constexpr int ERROR_Z_SIN_CERTIFICADO = -21;           // the server sent no certificate

// The port every SIP text names, and the one connected to.
constexpr int PUERTO_SIP = 26080;
// The caller's message buffer; a message this long or longer is never delivered.
constexpr int TAM_MENSAJE_SIP = 4096;

// Host name of the SIP server (at most 63 characters).
extern char servidor[64];
// Seconds: the last successful send, the last connection or zInicial.
extern int64_t ultimo_envio;

// Writes the configured CA certificate to a new file (mode 0600) of the
// private temporary folder and puts its path in ruta. 1, or -1 on failure.
int escribe_certificado_ca(char* ruta, size_t tam);

// Makes the TLS context with the CA certificate: the configured one when
// ca_path is null, else the PEM file at ca_path. 1, or -11 to -13. Does not connect.
int zInicial(const char* ca_path);
// Takes effect at the next connection.
void zPonerServidor(const char* host);
// Without a connection, takes the next step of making one (a look-up, a
// connect or a handshake that goes on, 0), and once it is up delivers at most one whole
// message into buffer (tam is TAM_MENSAJE_SIP), reading while bytes are
// ready until one is framed: its length, 0 when there is nothing to deliver,
// or an ERROR_Z_* code. A length of tam or more comes with an empty buffer:
// the message was too long. After a failed attempt the next one waits 1 s,
// then 2, 4, 8, 16 and at most 30 s (reset by a success, and by zInicial for
// the wait at hand); meanwhile the failure's code is given again at once.
int zRecibir(char* buffer, int tam);
// The TLS connection is up (the handshake done and the server verified).
bool zConectado();
// Writes the whole text: 0, or -19 after dropping the connection. An empty
// text writes nothing and gives 0.
int zEnviar(const char* texto);
// The keep-alive "SIGOVIVO".
int zSigoVivo();
// Ends the connection and frees the TLS state; only zInicial makes the module usable again.
void zCerrar();
// The local IPv4 address the last connection goes out from; before one, the
// route to the configured SIP server when it is written as an address, else
// "127.0.0.1". Never looks a name up.
const char* zIP();
// The MAC address "xx:xx:xx:xx:xx:xx", or "" when there is none.
const char* zMAC();

// Called whenever the module drops a lost connection (-19), so that the stack
// resets its registrations; nullptr: nobody is told.
void zPonerAvisoDesconexion(void (*aviso)());

// Test seams; none of them changes what the phone does.
// The sink takes every text zEnviar would write and gives zEnviar's result
// (0 renews ultimo_envio, -19 runs the lost-connection path); empty: the connection.
using TSumideroEnvio = std::function<int(const char* texto)>;
void zPonerSumideroEnvio(TSumideroEnvio sumidero);
// The port connected to; 0 puts back PUERTO_SIP. The texts keep PUERTO_SIP.
void zPonerPuertoConexion(int puerto);
// Looks up a server's name in place of getaddrinfo (called on the look-up's
// own thread, with getaddrinfo's arguments; what it gives is freed with
// freeaddrinfo); empty: getaddrinfo. Addresses written as such are never looked up.
using TResolutorSip =
    std::function<int(const char* host, const char* puerto, const struct addrinfo* pista, struct addrinfo** lista)>;
void zPonerResolutor(TResolutorSip resolutor);
// Drops the connection and the TLS state and puts every value and seam back
// to its start.
void zReiniciarEstado();
