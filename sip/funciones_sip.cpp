#include "sip/funciones_sip.h"

#include "base/aleatorio.h"
#include "base/log.h"
#include "base/reloj.h"
#include "base/reserva_rtp.h"
#include "sip/digest_sip.h"
#include "sip/parser_sip.h"
#include "sip/procesa_sip.h"
#include "sip/registro_sip.h"
#include "sip/rio.h"
#include "sip/tick_sip.h"
#include "sip/transporte_tls.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

char nombres_metodos[NUM_METODOS][32];
char crlf[3];
const EVP_MD* md5 = nullptr;
char usuarios[MAX_USUARIOS + 1][TAM_USUARIO];
char passwords[MAX_USUARIOS + 1][TAM_USUARIO];
char mi_ip[TAM_TEXTO_SIP];
char mi_mac[TAM_TEXTO_SIP];
char red[TAM_TEXTO_SIP];
char sistema_operativo[TAM_TEXTO_SIP];
uint16_t primer_puerto_rtp = 0;
uint16_t ultimo_puerto_rtp = 0;
uint16_t puerto_rtp_actual = 0;
int usar_solo_g711 = 1;
int usar_g722 = 1;
char envio[TAM_ENVIO];

namespace {

// Indexed by the event codes; 16 to 22 are the server's NOTIFY events.
const char* const kMetodos[NUM_METODOS] = {
    "",       "REGISTER", "INVITE",  "BYE",  "ACK",       "PRACK", "UPDATE",    "OPTIONS",
    "NOTIFY", "CANCEL",   "MESSAGE", "INFO", "SUBSCRIBE", "REFER", "RESPUESTA", "PUBLISH",
    "NOTIFY", "NOTIFY",   "NOTIFY",  "NOTIFY", "NOTIFY",  "NOTIFY", "NOTIFY",
};

// Each a permutation of the digits and the letters without O, Q, V and W.
const char kAlfabetos[4][33] = {
    "U9JAX57M0E8FNPLDRT6GSIB3H21ZC4YK",
    "C2AFNEYG0JPB8XK6L5MRIZUSD94TH173",
    "YCN40H3JST68D1LKEAFGZI2UPM5R79BX",
    "KSDZ3C4UG705A6XHP91YT8N2ERIFJBML",
};

constexpr int kRangoRtpBase = 30000;
constexpr int kRangosRtp = 1000;
constexpr int kPuertosPorRango = 10;
constexpr int kIntentosRango = 12;
constexpr int kPuertoMinimo = 1024;

char tag[TAM_TAG];
char user_agent[TAM_USER_AGENT];

// Copies at most tam - 1 characters; a null text gives "".
void copia(char* destino, size_t tam, const char* origen)
{
    snprintf(destino, tam, "%s", origen ? origen : "");
}

size_t longitud(const char* s)
{
    return s ? strlen(s) : 0;
}

// Writes four base-32 digits of the 20-bit v, the i-th through the i-th alphabet.
void escribe_base32(char* destino, int v)
{
    destino[0] = kAlfabetos[0][(v / 32768) % 32];
    destino[1] = kAlfabetos[1][(v % 32768) / 1024];
    destino[2] = kAlfabetos[2][(v % 1024) / 32];
    destino[3] = kAlfabetos[3][v % 32];
}

// True when every port of the range binds on 0.0.0.0.
bool rango_libre(int primer, int ultimo)
{
    for (int p = primer; p <= ultimo; p++) {
        int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (s < 0)
            continue;
        struct sockaddr_in dir;
        memset(&dir, 0, sizeof dir);
        dir.sin_family = AF_INET;
        dir.sin_addr.s_addr = htonl(INADDR_ANY);
        dir.sin_port = htons(static_cast<uint16_t>(p));
        if (bind(s, reinterpret_cast<struct sockaddr*>(&dir), sizeof dir) == 0) {
            escribe_log("\n[TEST AUDIO] puerto: %d OK (%d)", p, __LINE__);
            close(s);
            continue;
        }
        int e = errno;
        close(s);
        escribe_log("\n[TEST AUDIO] puerto: %d !bind err:%d %s (%d)", p, e, strerror(e), __LINE__);
        return false;
    }
    return true;
}

// A random range of ten ports at 30000 + 10k; one that does not bind is
// replaced, and the last one tried is kept whatever its test gave.
void elige_rango_rtp(int& primer, int& ultimo)
{
    for (int intento = 1; intento <= kIntentosRango; intento++) {
        primer = kRangoRtpBase + kPuertosPorRango * fs_aleatorio(kRangosRtp);
        ultimo = primer + kPuertosPorRango - 1;
        escribe_log("\nPrimer puerto: %d ultimo puerto: %d (%d)", primer, ultimo, __LINE__);
        if (rango_libre(primer, ultimo))
            return;
    }
}

} // namespace

int fs_inicializa(const char* ip, const char* mac, const char* usuario1, const char* password1,
                  const char* usuario2, const char* password2, const char* usuario3, const char* password3,
                  uint16_t primer, uint16_t ultimo, const char* tipo_red, const char* so)
{
    for (int i = 0; i < NUM_METODOS; i++)
        copia(nombres_metodos[i], sizeof nombres_metodos[i], kMetodos[i]);
    snprintf(crlf, sizeof crlf, "%c%c", 13, 10);
    // A lost connection ends every registration and schedules it again.
    zPonerAvisoDesconexion(fs_reinicia_registro);

    md5 = EVP_get_digestbyname("md5");
    if (!md5) {
        escribe_log("Unknown message digest %s %d\n", "funciones_sip.cpp", __LINE__);
        return -1;
    }

    // A sign-in after a lost connection keeps the calls under way: the far
    // end's BYE or re-INVITE must still find them.
    fs_limpia_mapa_callid_libres();

    // Rows a start leaves unfilled must not keep an earlier account.
    memset(usuarios, 0, sizeof usuarios);
    memset(passwords, 0, sizeof passwords);

    const char* nombres[MAX_USUARIOS + 1] = {nullptr, usuario1, usuario2, usuario3};
    const char* claves[MAX_USUARIOS + 1] = {nullptr, password1, password2, password3};
    for (int n = 1; n <= MAX_USUARIOS; n++)
        if (longitud(nombres[n]) >= USUARIO_MAXIMO) {
            escribe_log_ultimo("ERROR: !user (%d)", __LINE__);
            return -1;
        }

    copia(mi_ip, sizeof mi_ip, ip);

    int tomados = 0;
    for (int n = 1; n <= MAX_USUARIOS; n++) {
        if (longitud(nombres[n]) < USUARIO_MINIMO || longitud(claves[n]) == 0)
            continue;
        copia(usuarios[n], sizeof usuarios[n], nombres[n]);
        snprintf(passwords[n], sizeof passwords[n], "%.*s", LONGITUD_PASSWORD, claves[n]);
        tomados++;
    }
    if (tomados == 0) {
        escribe_log_ultimo("ERROR: !user (%d)", __LINE__);
        return -1;
    }

    if (longitud(mac) >= 17 && mac[2] == ':' && mac[5] == ':') {
        char digitos[13];
        for (int i = 0; i < 6; i++) {
            digitos[2 * i] = mac[3 * i];
            digitos[2 * i + 1] = mac[3 * i + 1];
        }
        digitos[12] = '\0';
        copia(mi_mac, sizeof mi_mac, digitos);
    } else {
        copia(mi_mac, sizeof mi_mac, mac);
    }
    copia(red, sizeof red, tipo_red);
    copia(sistema_operativo, sizeof sistema_operativo, so);

    // Ports held for offers that never reached their audio are let go; a
    // call under way keeps the one it offered.
    suelta_reservas_rtp(fs_puerto_en_uso);
    int p = primer, u = ultimo;
    if (p != 0 || u != 0) {
        if (u - p < kPuertosPorRango - 1) {
            escribe_log_ultimo("ERROR: no espacio entre puertos (%d)", __LINE__);
            return -1;
        }
    } else {
        elige_rango_rtp(p, u);
    }
    if (p < kPuertoMinimo) {
        escribe_log_ultimo("ERROR: Primer puerto muy bajo (%d)", __LINE__);
        return -1;
    }
    primer_puerto_rtp = static_cast<uint16_t>(p);
    ultimo_puerto_rtp = static_cast<uint16_t>(u);
    puerto_rtp_actual = primer_puerto_rtp;
    escribe_log("PAASSAA %d %d %d", primer_puerto_rtp, ultimo_puerto_rtp, puerto_rtp_actual);

    // Every account name is due at once, so that the next tick registers it;
    // a refusal before its first 200 ends its schedule.
    const int64_t ahora = reloj_ahora();
    for (int n = 1; n <= MAX_USUARIOS; n++) {
        espera_reintento[n] = 0;
        if (longitud(nombres[n]) >= USUARIO_MINIMO)
            proximo_registro[n] = ahora;
    }
    return 1;
}

const char* fs_genera_tag()
{
    int t = static_cast<int>(reloj_ahora() % 1048576);
    int r = 1 + fs_aleatorio(1000000);
    escribe_base32(tag, t);
    escribe_base32(tag + 4, r);
    tag[8] = '\0';
    return tag;
}

const char* fs_dame_user_agent()
{
    // "Windows32" stays: the service may read it.
    std::string linea = std::string("User-Agent: Voip Pralix. Windows32 ") + VERSION_PRALIX + " mac=" + mi_mac +
                        " red=" + red + " " + sistema_operativo;
    copia(user_agent, sizeof user_agent, linea.c_str());
    return user_agent;
}

const char* fs_dame_mi_ip()
{
    if (!mi_ip[0])
        copia(mi_ip, sizeof mi_ip, "127.0.0.1");
    return mi_ip;
}

bool fs_puerto_en_uso(uint16_t puerto)
{
    if (puerto == 0)
        return false;
    for (int r = 1; r <= MAX_RIOS; r++)
        if (rios[r].abierto != 0 && rios[r].nuestro_rtp_puerto == puerto)
            return true;
    return false;
}

bool fs_hay_puerto_libre()
{
    if (primer_puerto_rtp == 0)
        return true;
    for (int p = primer_puerto_rtp; p <= ultimo_puerto_rtp; p++)
        if (!fs_puerto_en_uso(static_cast<uint16_t>(p)))
            return true;
    return false;
}

uint16_t fs_siguiente_puerto()
{
    // A port a live call's audio is bound to is never handed out again. A
    // port another program took since the range was chosen would leave the
    // call without audio: one we can hold until the audio opens comes first,
    // and only when none binds is a port merely not ours handed out.
    const int puertos = ultimo_puerto_rtp - primer_puerto_rtp + 1;
    for (const bool probar : {true, false}) {
        int siguiente = puerto_rtp_actual;
        for (int i = 0; i < puertos; i++) {
            siguiente++;
            if (siguiente > ultimo_puerto_rtp)
                siguiente = primer_puerto_rtp;
            if (!fs_puerto_en_uso(static_cast<uint16_t>(siguiente)) &&
                (!probar || reserva_rtp(static_cast<uint16_t>(siguiente)))) {
                puerto_rtp_actual = static_cast<uint16_t>(siguiente);
                return puerto_rtp_actual;
            }
        }
    }
    escribe_log("ERROR: todos los puertos RTP (%d a %d) estan en uso (%d)", primer_puerto_rtp, ultimo_puerto_rtp,
                __LINE__);
    return 0;
}

void fs_usar_solo_g711(int v)
{
    usar_solo_g711 = v;
}

void fs_usar_g722(int v)
{
    escribe_log("\nfs_usar_g722(%d)", v);
    usar_g722 = v;
}

void fs_reinicia_estado()
{
    memset(nombres_metodos, 0, sizeof nombres_metodos);
    memset(crlf, 0, sizeof crlf);
    md5 = nullptr;
    memset(usuarios, 0, sizeof usuarios);
    memset(passwords, 0, sizeof passwords);
    memset(mi_ip, 0, sizeof mi_ip);
    memset(mi_mac, 0, sizeof mi_mac);
    memset(red, 0, sizeof red);
    memset(sistema_operativo, 0, sizeof sistema_operativo);
    primer_puerto_rtp = ultimo_puerto_rtp = puerto_rtp_actual = 0;
    suelta_reservas_rtp();
    usar_solo_g711 = 1;
    usar_g722 = 1;
    memset(envio, 0, sizeof envio);
    memset(tag, 0, sizeof tag);
    memset(user_agent, 0, sizeof user_agent);
    fs_limpia_parser();
    fs_limpia_mapa_callid();
    fs_limpia_rios();
    fs_limpia_estado_registro();
    fs_limpia_estado_digest();
    fs_limpia_tick();
    zReiniciarEstado();
}
