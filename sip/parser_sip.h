// The SIP parser: reads the last received message, line by line, into one
// record that everything reacting to the message reads. It also keeps the
// server's last order and the provider values of each user's registration.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sip/transporte_tls.h"

// Event codes of a message; the dispatcher and the call-slot machine use the
// same numbers.
constexpr int EVENTO_REGISTER = 1;
constexpr int EVENTO_INVITE = 2;
constexpr int EVENTO_BYE = 3;
constexpr int EVENTO_ACK = 4;
constexpr int EVENTO_PRACK = 5;
constexpr int EVENTO_UPDATE = 6;
constexpr int EVENTO_OPTIONS = 7;
constexpr int EVENTO_NOTIFY = 8;
constexpr int EVENTO_CANCEL = 9;
constexpr int EVENTO_MESSAGE = 10;
constexpr int EVENTO_INFO = 11;
constexpr int EVENTO_SUBSCRIBE = 12;
constexpr int EVENTO_REFER = 13;
constexpr int EVENTO_RESPUESTA = 14;
constexpr int EVENTO_PUBLISH = 15;
constexpr int EVENTO_LLAMADA = 16;
constexpr int EVENTO_CONTESTA = 17;
constexpr int EVENTO_CORTA = 18;
constexpr int EVENTO_HOLD = 19;
constexpr int EVENTO_UNHOLD = 20;
constexpr int EVENTO_MUTE = 21;
constexpr int EVENTO_UNMUTE = 22;
// A call slot's timer ran out; never produced by the parser.
constexpr int EVENTO_TIEMPO = 100;

constexpr size_t TAM_LINEA = 256;
constexpr int MAX_VIA = 10;
constexpr int MAX_CONTACT = 10;
constexpr int MAX_SDP = 32;

// The message being parsed, zero-terminated.
extern char mensaje[TAM_MENSAJE_SIP];

// The last message received. Header lines are kept whole, name included,
// cut to 255 characters.
struct TParseando {
    int metodo;  // EVENTO_*; 0 when the first line was not recognised
    int codigo;  // status code of a response
    char primera_linea[TAM_LINEA];
    char callid[TAM_LINEA];  // the value starts at its 10th character
    char cseq[TAM_LINEA];    // the number starts at its 6th character
    char rseq[TAM_LINEA];
    char from[TAM_LINEA];
    char to[TAM_LINEA];
    int n_via;
    char via[MAX_VIA][TAM_LINEA];
    int n_contact;
    char contact[MAX_CONTACT][TAM_LINEA];
    char expires[TAM_LINEA];  // the value starts at its 9th character
    char user_agent[TAM_LINEA];
    char event[TAM_LINEA];
    char allow[TAM_LINEA];
    char allow_events[TAM_LINEA];
    char max_forwards[TAM_LINEA];
    char warning[TAM_LINEA];
    char subject[TAM_LINEA];
    char supported[TAM_LINEA];
    char require[TAM_LINEA];
    char www_authenticate[TAM_LINEA];
    char content_length[TAM_LINEA];
    char content_type[TAM_LINEA];
    int8_t n_sdp;
    char sdp[MAX_SDP][TAM_LINEA];  // lines whose second character is "="
    char privacy[TAM_LINEA];
    char p_preferred_identity[TAM_LINEA];
    char server[TAM_LINEA];
    char p_src_ip[TAM_LINEA];
    char refer_to[TAM_LINEA];
    char ref[32];  // the values of the "User-to-User:" lines only
    char dnis[TAM_LINEA];
    char ext[TAM_LINEA];
};
extern TParseando parseando;

// Parses mensaje into parseando. Returns the event code (1 to 22); 0 for a
// message under 10 characters or an unrecognised first line; -1 when the
// parse stopped at a line it cannot read within the first three lines, or
// for a status line without a status 100 to 699 (logged; metodo stays 0).
int fs_parsea_mensaje();

// Reads the user, host, port and scheme (1 sip, 2 sip with transport=tcp,
// 3 sips) of a To (tipo 1), From (2), Contact (3) or P-Preferred-Identity (4)
// line; tipo 4 gives the user only. usuario and host must hold 64 bytes.
// Returns 1, or -1 for a line it cannot use: a request is then answered 400.
int fs_parsea_uri(int tipo, const char* cabecera, char* usuario, char* host, int* puerto, int* esquema);

// The text of a header line from its (salto + 1)th character on: the value
// after the name ("" when the line is shorter).
const char* fs_valor_cabecera(const char* linea, size_t salto);

// The decimal number at the start of texto, clamped to int; 0 when there is none.
int fs_lee_numero(const char* texto);

// The configured user (1 to 3) whose name equals usuario, both of 9
// characters or more; 0 when none is.
int fs_busca_usuario(const char* usuario);

// The server's last order.
const char* fs_dame_tel_notify();
const char* fs_dame_ref_notify();
const char* fs_dame_user_notify();

// Provider values of user n (0 to 3) from its last "Authentication-Info:";
// 0 for any other n.
int fs_dame_bd(int n);
int fs_dame_cuenta(int n);
int fs_dame_cual(int n);

const char* fs_dame_to();
int fs_dame_codigo();
// The response just parsed answers a PRACK.
bool fs_es_prack();

// Forgets the message, the last order and every provider value.
void fs_limpia_parser();
