// Call slots: every call the SIP stack handles lives in one record of a
// fixed table; the call record is what the main window is told of a call.
#pragma once
#include <cstdint>

#include "sip/funciones_sip.h"

constexpr int MAX_RIOS = 10;  // slots 1 to 10; record 0 belongs to no call

// Positions of a call (the slot's pos).
constexpr int POS_ENTRANTE = 50;             // a received call is ringing
constexpr int POS_ENTRANTE_CONTESTADA = 60;  // a received call was answered here
constexpr int POS_SALIENTE = 150;            // a placed call, not yet answered
constexpr int POS_SALIENTE_CONTESTADA = 160; // a placed call was answered by the peer
constexpr int POS_CERRANDO = 999;            // waiting for the last answer or the timer

struct rio {
    int abierto;  // 0 free, 1 placed, 2 received, 11 placed and ending, 12 received and ending
    int pos;      // POS_*; 0 in a free slot
    char ani[32];
    char telefono[32];
    uint8_t privado;
    int64_t t_abierto;  // seconds
    int64_t t_max;
    int64_t t_aviso;  // the slot timer; 0 = off
    int64_t t_cerrado;
    // The fine timers, in milliseconds (0 = off): the next resend of a 2xx
    // not yet acknowledged, the retry of this phone's re-INVITE refused with
    // 491, and the time-out of that re-INVITE while no answer has come.
    int64_t t_2xx_ms;
    int64_t t_reintento_ms;
    int64_t t_reinvite_ms;
    int64_t fin_2xx_ms;   // the call is given up when the ACK has not come by then
    int intervalo_2xx_ms; // the wait before the next resend, doubled each time up to its cap
    int cseq_2xx;         // the CSeq number of the INVITE the 2xx answers: its ACK's
    uint8_t reoferta;     // this phone's re-INVITE awaits its final answer
    int flags_reoferta;   // ... and its fs_manda_invite flags, for a retry
    // A hold or resume asked for while the dialog's 2xx awaits its ACK or
    // this phone's own re-INVITE its answer: its fs_manda_invite flags, sent
    // once both have come; 0 none.
    int flags_pendiente;
    uint8_t reintentos;
    // The last message stored for retransmission; as large as the send
    // buffer, so that a retransmission is never a cut copy.
    char ultima_peticion[TAM_ENVIO];
    char user[64];
    int nuser;  // the configured user 1 to 3; 0 when none matched
    char uri_host[64];
    char peticion[256];
    char callid[256];
    char from[288];
    // As large as from: a To of 255 characters still takes ";tag=" and its tag.
    char to[288];
    char tag[32];
    int n_via;
    char via[10][256];
    char contacto[256];
    int cseq;
    int cseq_invite;
    int cseq_reinvite;
    int rseq;
    // The far end's last re-INVITE: its first Via and CSeq number, for a
    // CANCEL that names it.
    char via_reinvite_recibido[256];
    int cseq_reinvite_recibido;
    uint8_t codec;
    uint8_t ptime;
    uint8_t modo;  // 3 sendrecv, 2 sendonly, 1 recvonly, 4 inactive, 0 none
    uint8_t interno;
    uint32_t otro_rtp_ip;  // IPv4, network byte order
    uint16_t otro_rtp_puerto;
    uint16_t nuestro_rtp_puerto;
    // The origin of this phone's SDP in the call: the session number drawn
    // with its first body, and the version of its last one.
    int sdp_sesion;
    int sdp_version;
    uint8_t en_espera;  // 1 while this phone holds the call (the far end took its hold re-INVITE)
    uint8_t n_sdp;
    char sdp[32][256];
    char quien[131];
    char ref[32];
    char dnis[256];
    char ext[256];
};

extern rio rios[MAX_RIOS + 1];
// Clears every record.
void fs_limpia_rios();

// What the main window is told of a call.
struct datos_llamada {
    int rio;
    char callid[128];
    struct {
        char usuario[64];
        char quien[128];
        char ani[32];
        uint8_t cpr;
    } datos;
    struct {
        uint8_t codec;
        uint8_t ptime;
        uint8_t modo;
        uint32_t otro_rtp_ip;
        uint16_t otro_rtp_puerto;
        uint16_t nuestro_rtp_puerto;
    } rtp;
    uint8_t interno;
    char ref[32];
    char dnis[256];
    char ext[256];
};
