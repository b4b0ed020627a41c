// The SIP stack: a procedural module with static tables, run on the GUI
// thread. This part holds its start and the identity every message carries.
#pragma once
#include <openssl/evp.h>

#include <cstdint>

constexpr char VERSION_PRALIX[] = "2.2.0";

constexpr int MAX_USUARIOS = 3;       // users 1 to 3; row 0 stays empty
constexpr int TAM_USUARIO = 32;       // names at most 31 characters
constexpr int LONGITUD_PASSWORD = 12; // only the first 12 characters of a password are kept
constexpr int USUARIO_MINIMO = 9;     // a shorter name is not an account
constexpr int USUARIO_MAXIMO = 15;    // a name this long or longer fails the start
constexpr int NUM_METODOS = 23;       // indexed by the event codes
constexpr int TAM_TEXTO_SIP = 256;
constexpr int TAM_ENVIO = 4096;
constexpr int TAM_TAG = 9;            // 8 characters and the zero
constexpr int TAM_USER_AGENT = 250;

// The methods this phone answers, the one list every Allow it sends gives,
// and the extensions it supports.
constexpr char LINEA_ALLOW[] = "Allow: INVITE, ACK, BYE, CANCEL, PRACK, NOTIFY, OPTIONS, UPDATE, INFO, MESSAGE";
constexpr char LINEA_SUPPORTED[] = "Supported: 100rel";

// Name of each event code, for logs and the CSeq of some responses.
extern char nombres_metodos[NUM_METODOS][32];
// Carriage return and line feed: every line of a message ends with it.
extern char crlf[3];
// MD5 of the TLS library, for digest authentication.
extern const EVP_MD* md5;

extern char usuarios[MAX_USUARIOS + 1][TAM_USUARIO];
extern char passwords[MAX_USUARIOS + 1][TAM_USUARIO];

// Identity of the User-Agent line and of the Via, Contact and SDP.
extern char mi_ip[TAM_TEXTO_SIP];
extern char mi_mac[TAM_TEXTO_SIP]; // twelve digits when given as six colon pairs
extern char red[TAM_TEXTO_SIP];
extern char sistema_operativo[TAM_TEXTO_SIP];

// Local RTP ports: ten or more, handed out in turn.
extern uint16_t primer_puerto_rtp;
extern uint16_t ultimo_puerto_rtp;
extern uint16_t puerto_rtp_actual;

// Codec switches of the SDP offer and of the choice of the peer's codec.
extern int usar_solo_g711; // > 0: no G.729
extern int usar_g722;      // > 0: G.722 offered and accepted

// Every builder writes one whole message here and hands it to zEnviar.
extern char envio[TAM_ENVIO];

// Starts the stack with up to three accounts (a name of 9 to 14 characters
// with a non-empty password), the local address and MAC, the RTP range
// (primer and ultimo both 0: a free random range of ten ports), the network
// kind and the OS text. 1, or -1 on any failure.
int fs_inicializa(const char* ip, const char* mac, const char* usuario1, const char* password1,
                  const char* usuario2, const char* password2, const char* usuario3, const char* password3,
                  uint16_t primer, uint16_t ultimo, const char* tipo_red, const char* so);

// A new 8-character tag or branch token in a static buffer that the next call
// overwrites: four characters from the time in seconds, four random ones.
const char* fs_genera_tag();
// The whole User-Agent line without its line end, in a static buffer.
const char* fs_dame_user_agent();
// mi_ip, written "127.0.0.1" first when it is empty: the address every Via,
// Contact, Call-ID and SDP of a call names.
const char* fs_dame_mi_ip();
// The next local RTP port after the last one handed out, wrapping to the
// first, skipping every port a slot that is not free holds; 0 (logged) when
// all of them are held.
uint16_t fs_siguiente_puerto();
// A slot that is not free holds puerto as its local RTP port.
bool fs_puerto_en_uso(uint16_t puerto);
// Some port of the range is held by no slot that is not free.
bool fs_hay_puerto_libre();

void fs_usar_solo_g711(int v);
void fs_usar_g722(int v);

// Puts the whole stack, transport included, back to its state before the
// first start, so that each test begins clean.
void fs_reinicia_estado();
