#include "sip/sdp_sip.h"

#include "base/aleatorio.h"
#include "base/log.h"
#include "sip/escritor_sip.h"
#include "sip/funciones_sip.h"
#include "sip/parser_sip.h"
#include "sip/rio.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The offer's payload list by the codec switches.
struct TMediosOferta {
    bool g722;
    bool solo_g711;
    const char* lista;
};
const TMediosOferta kMediosOferta[] = {
    {true, true, "9 8 0 101"},
    {true, false, "19 18 9 8 0 101"},
    {false, true, "8 0 101"},
    {false, false, "19 18 8 0 101"},
};

// The codecs by the audio engine's code: payload type and the answer's map.
struct TCodec {
    int codigo;
    const char* payload;
    const char* rtpmap;
};
const TCodec kCodecs[] = {
    {19, "19", "a=rtpmap:19 G729-NoRTP/8000"},
    {18, "18", "a=rtpmap:18 G729/8000"},
    {9, "9", "a=rtpmap:9 G722/8000"},
    {8, "8", "a=rtpmap:8 PCMA/8000"},
    {1, "0", "a=rtpmap:0 PCMU/8000"},
};

// This phone's order of preference, not the offer's.
const int kPreferenciaG711[] = {9, 8, 1};
const int kPreferencia[] = {19, 18, 9, 8, 1};

const TCodec* codec_de(int codigo)
{
    for (const auto& c : kCodecs)
        if (c.codigo == codigo)
            return &c;
    return nullptr;
}

bool empieza(const char* texto, const char* prefijo)
{
    return strncmp(texto, prefijo, strlen(prefijo)) == 0;
}

bool es_blanco(char c)
{
    return c == ' ' || c == '\t';
}

// The payload type is one of the blank-separated tokens after "RTP/AVP":
// the port and other numbers of the line are not payload types.
bool lista_payload(const char* tras_transporte, const char* payload)
{
    const size_t n = strlen(payload);
    const char* p = tras_transporte;
    while (*p) {
        while (es_blanco(*p))
            p++;
        const char* fin = p;
        while (*fin && !es_blanco(*fin))
            fin++;
        if (static_cast<size_t>(fin - p) == n && strncmp(p, payload, n) == 0)
            return true;
        p = fin;
    }
    return false;
}

// The SDP lines of the message just parsed that were kept.
int lineas_sdp()
{
    return parseando.n_sdp < 0 ? 0 : parseando.n_sdp > MAX_SDP ? MAX_SDP : parseando.n_sdp;
}

// The first media line of the SDP just parsed (n lines), or null.
const char* linea_de_medios(int n)
{
    for (int i = 0; i < n; i++)
        if (parseando.sdp[i][0] == 'm')
            return parseando.sdp[i];
    return nullptr;
}

// The first lines 1 to 5 of both bodies. The origin's session number is
// drawn with the call's first body; each later one raises the version.
void escribe_cabeza(TEscritorSip& sdp, rio& s)
{
    const char* ip = fs_dame_mi_ip();
    if (s.sdp_sesion == 0) {
        s.sdp_sesion = 1 + fs_aleatorio(100000);
        s.sdp_version = 1;
    } else {
        s.sdp_version++;
    }
    sdp.Linea("v=0");
    sdp.Linea("o=- %d %03d IN IP4 %s", s.sdp_sesion, s.sdp_version, ip);
    sdp.Linea("s=VoipPralix");
    sdp.Linea("c=IN IP4 %s", ip);
    sdp.Linea("t=0 0");
}

// The answer's direction to an offer of direction modo.
const char* direccion_respuesta(uint8_t modo, bool en_espera)
{
    const bool el_otro_recibe = modo != 2 && modo != 4;
    if (en_espera)
        return el_otro_recibe ? "a=sendonly" : "a=inactive";
    switch (modo) {
    case 2:
        return "a=recvonly";
    case 1:
        return "a=sendonly";
    case 4:
        return "a=inactive";
    default:
        return "a=sendrecv";
    }
}

// The request just parsed carries a body (its Content-Length).
bool hay_cuerpo()
{
    return fs_lee_numero(fs_valor_cabecera(parseando.content_length, 15)) > 0;
}

void escribe_cola(TEscritorSip& sdp)
{
    sdp.Linea("a=rtpmap:101 telephone-event/8000");
    sdp.Linea("a=fmtp:101 0-15");
    sdp.Linea("a=ptime:30");
}

int largo_de(const TEscritorSip& sdp, const char* que)
{
    if (!sdp.Cabe()) {
        escribe_log("ERROR: %s no cabe en %zu bytes (%d)", que, TAM_SDP - 1, __LINE__);
        return -1;
    }
    return static_cast<int>(sdp.Largo());
}

bool rio_en_rango(int r)
{
    if (r >= 1 && r <= MAX_RIOS)
        return true;
    escribe_log("ERROR: river out of bounds (%d)", __LINE__);
    return false;
}

// Reads the port after "m=audio ": 1 to 65535, ended by a blank, "/" (a
// port count) or the line's end. 0 is a refused stream.
bool lee_puerto(const char* texto, uint16_t* puerto)
{
    char* fin = nullptr;
    if (*texto < '0' || *texto > '9')
        return false;
    const long v = strtol(texto, &fin, 10);
    if (v < 1 || v > 65535 || !(es_blanco(*fin) || *fin == '/' || *fin == '\0'))
        return false;
    *puerto = static_cast<uint16_t>(v);
    return true;
}

// Reads the IPv4 address from the connection line's 10th character, up to
// the first blank or "/".
bool lee_ip(const char* texto, uint32_t* ip)
{
    char direccion[INET_ADDRSTRLEN + 1];
    const size_t n = strcspn(texto, " \t/");
    if (n == 0 || n >= sizeof direccion)
        return false;
    memcpy(direccion, texto, n);
    direccion[n] = '\0';
    struct in_addr a;
    if (inet_pton(AF_INET, direccion, &a) != 1)
        return false;
    *ip = a.s_addr;
    return true;
}

} // namespace

int fs_escribe_oferta_sdp(int r, bool hold, char* cuerpo, size_t tam)
{
    if (!rio_en_rango(r))
        return -1;
    rio& s = rios[r];
    const bool g722 = usar_g722 > 0;
    const bool solo_g711 = usar_solo_g711 > 0;
    const char* lista = "";
    for (const auto& m : kMediosOferta)
        if (m.g722 == g722 && m.solo_g711 == solo_g711)
            lista = m.lista;
    // A re-INVITE of an answered call (hold, resume) offers the port its
    // audio is bound to; only a new call takes the next one.
    const bool contestada = s.pos == POS_ENTRANTE_CONTESTADA || s.pos == POS_SALIENTE_CONTESTADA;
    if (!contestada || s.nuestro_rtp_puerto == 0)
        s.nuestro_rtp_puerto = fs_siguiente_puerto();

    TEscritorSip sdp(cuerpo, tam < TAM_SDP ? tam : TAM_SDP);
    escribe_cabeza(sdp, s);
    sdp.Linea("m=audio %d RTP/AVP %s", s.nuestro_rtp_puerto, lista);
    if (!solo_g711) {
        sdp.Linea("a=rtpmap:19 G729-NORTP/8000");
        sdp.Linea("a=rtpmap:18 G729/8000");
    }
    if (g722)
        sdp.Linea("a=rtpmap:9 G722/8000");
    sdp.Linea("a=rtpmap:8 PCMA/8000");
    sdp.Linea("a=rtpmap:0 PCMU/8000");
    escribe_cola(sdp);
    sdp.Linea(hold ? "a=sendonly" : "a=sendrecv");
    return largo_de(sdp, "SDP oferta");
}

int fs_escribe_respuesta_sdp(int r, char* cuerpo, size_t tam)
{
    if (!rio_en_rango(r))
        return -1;
    rio& s = rios[r];
    const TCodec* c = codec_de(s.codec);

    TEscritorSip sdp(cuerpo, tam < TAM_SDP ? tam : TAM_SDP);
    escribe_cabeza(sdp, s);
    // Without a chosen codec only the telephone events are answered.
    if (c)
        sdp.Linea("m=audio %d RTP/AVP %s 101", s.nuestro_rtp_puerto, c->payload);
    else
        sdp.Linea("m=audio %d RTP/AVP 101", s.nuestro_rtp_puerto);
    if (c)
        sdp.Linea("%s", c->rtpmap);
    escribe_cola(sdp);
    sdp.Linea("%s", direccion_respuesta(s.modo, s.en_espera != 0));
    return largo_de(sdp, "SDP respuesta");
}

int procesa_sdp(int r)
{
    if (!rio_en_rango(r))
        return -1;
    rio& s = rios[r];
    const int n = lineas_sdp();
    if (n == 0) {
        escribe_log("ERROR: No hay sdp (%d)", __LINE__);
        return -1;
    }

    // "s=Interno" counts only before the first connection line; only that
    // first connection line counts, before or after the media line.
    s.interno = 0;
    const char* conexion = nullptr;
    for (int i = 0; i < n && !conexion; i++) {
        const char* l = parseando.sdp[i];
        if (empieza(l, "s=Interno"))
            s.interno = 5;
        if (l[0] == 'c')
            conexion = l;
    }
    if (!conexion || !empieza(conexion, "c=IN IP4") || !lee_ip(fs_valor_cabecera(conexion, 9), &s.otro_rtp_ip)) {
        escribe_log("ERROR: No es IP4 (%d)", __LINE__);
        return -1;
    }

    const char* medios = linea_de_medios(n);
    if (!medios || !empieza(medios, "m=audio")) {
        escribe_log("ERROR: No es audio (%d)", __LINE__);
        return -1;
    }
    if (!lee_puerto(fs_valor_cabecera(medios, 8), &s.otro_rtp_puerto)) {
        escribe_log("ERROR: Puerto RTP mal: %s (%d)", medios, __LINE__);
        return -1;
    }
    const char* transporte = strstr(medios, "RTP/AVP");
    if (!transporte) {
        escribe_log("ERROR: No es RTP/AVP (%d)", __LINE__);
        return -1;
    }
    const char* payloads = transporte + strlen("RTP/AVP");

    s.codec = 0;
    s.modo = 0;
    const bool solo_g711 = usar_solo_g711 > 0;
    const int* preferencia = solo_g711 ? kPreferenciaG711 : kPreferencia;
    const size_t cuantos = solo_g711 ? sizeof kPreferenciaG711 / sizeof(int) : sizeof kPreferencia / sizeof(int);
    for (size_t i = 0; i < cuantos && !s.codec; i++) {
        const int codigo = preferencia[i];
        if (codigo == 9 && usar_g722 <= 0)
            continue;
        if (lista_payload(payloads, codec_de(codigo)->payload))
            s.codec = static_cast<uint8_t>(codigo);
    }
    if (!s.codec) {
        if (solo_g711)
            escribe_log("ERROR: No usa ningun G711 (%d)", __LINE__);
        else
            escribe_log("ERROR: No usa G729a ni G711 (%d)", __LINE__);
        return -1;
    }

    for (int i = 0; i < n; i++) {
        const char* l = parseando.sdp[i];
        if (empieza(l, "a=sendrecv"))
            s.modo = 3;
        else if (empieza(l, "a=sendonly"))
            s.modo = 2;
        else if (empieza(l, "a=recvonly"))
            s.modo = 1;
        else if (empieza(l, "a=inactive"))
            s.modo = 4;
    }
    return 1;
}

int procesa_sdp_reoferta(int r)
{
    if (!rio_en_rango(r))
        return -1;
    rio& s = rios[r];
    if (lineas_sdp() == 0) {
        if (!hay_cuerpo())
            return 0;
        escribe_log("ERROR: el cuerpo no es un sdp (%d)", __LINE__);
        return -1;
    }
    const uint8_t codec = s.codec, modo = s.modo, interno = s.interno;
    const uint32_t ip = s.otro_rtp_ip;
    const uint16_t puerto = s.otro_rtp_puerto;
    if (procesa_sdp(r) < 0) {
        // Refused: the call goes on with the media it had.
        s.codec = codec;
        s.modo = modo;
        s.interno = interno;
        s.otro_rtp_ip = ip;
        s.otro_rtp_puerto = puerto;
        return -1;
    }
    if (s.otro_rtp_ip == 0) {
        // No address to send to: the far end holds the call. The line keeps
        // its peer, and nothing is looked up for it.
        s.otro_rtp_ip = ip;
        s.otro_rtp_puerto = puerto;
        s.modo = s.modo == 1 || s.modo == 4 ? 4 : 2;
        escribe_log("\nR:%d c=0.0.0.0: el otro retiene la llamada (modo %d)", r, s.modo);
    }
    // The codec the call speaks stays while the new offer still lists it:
    // the answer then changes nothing the audio was started with.
    const TCodec* actual = codec_de(codec);
    const char* medios = linea_de_medios(lineas_sdp());
    const char* transporte = medios ? strstr(medios, "RTP/AVP") : nullptr;
    if (actual && transporte && lista_payload(transporte + strlen("RTP/AVP"), actual->payload))
        s.codec = codec;
    return 1;
}
