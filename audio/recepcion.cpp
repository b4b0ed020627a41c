// The receive half of a cycle: RTP in, codec detection, the one-time check
// of the peer's address and packet time, decoding and received DTMF tones,
// the jitter buffer, the mix of the lines and playback.
#include "audio/motor.h"
#include "base/direcciones.h"
#include "base/log.h"
#include "base/reloj.h"

#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kCabecera = 12;
constexpr uint8_t kTipoEvento = 101;
constexpr int kUnidad = 16; // bytes of one jitter buffer unit

// Where the payload of a received datagram lies.
struct TCarga {
    const uint8_t* datos = nullptr;
    int bytes = 0;
    uint8_t tipo = 0;
};

// An RTP datagram's payload past its CSRC list and header extension, without
// its padding. False when it is not RTP version 2 or its header does not fit.
bool carga_rtp(const uint8_t* d, int total, TCarga& c)
{
    if (total < kCabecera || (d[0] >> 6) != 2)
        return false;
    int inicio = kCabecera + 4 * (d[0] & 0x0F);
    if (d[0] & 0x10) {
        if (total < inicio + 4)
            return false;
        inicio += 4 + 4 * ((d[inicio + 2] << 8) | d[inicio + 3]);
    }
    int fin = total;
    if (d[0] & 0x20) {
        const int relleno = d[total - 1];
        if (relleno == 0 || relleno > total - inicio)
            return false;
        fin -= relleno;
    }
    if (inicio > fin)
        return false;
    c.datos = d + inicio;
    c.bytes = fin - inicio;
    c.tipo = d[1] & 0x7F;
    return true;
}

bool es_g711(int codec)
{
    return codec == 0 || codec == 1 || codec == 8;
}

// A G.722 line decoding at 16 kHz plays its audio (and its tones) as it is.
bool a_16khz(const TLineaAudio& L)
{
    return L.codec == 9 && L.g722 && !L.g722->a_8khz();
}

// An RFC 2833 event the line plays as a tone.
bool es_evento(const TLineaAudio& L, const TCarga& c)
{
    if (c.bytes != 4 || c.datos[0] >= 16)
        return false;
    return L.codec == 19 ? c.datos[1] == 10 : c.tipo == kTipoEvento;
}

// Whether the line's decoder takes the datagram: only those count towards the
// check of the peer's address.
bool decodificable(const TLineaAudio& L, int total, bool rtp, const TCarga& c)
{
    if (L.codec == 19)
        return total >= 1 && total <= 52;
    if (!rtp)
        return false;
    if (es_g711(L.codec) || L.codec == 9)
        return c.bytes >= 1 && c.bytes <= 544;
    if (L.codec == 18)
        return c.bytes >= 1 && c.bytes <= 40;
    return false;
}

void traza(int n)
{
    TMotorAudio& m = motor_audio;
    const size_t largo = strlen(m.traza_rtp);
    snprintf(m.traza_rtp + largo, sizeof m.traza_rtp - largo, "*%d ", n);
    if (++m.llamadas_rtp % 40 == 0) {
        escribe_log("\n[AUDIO] %s", m.traza_rtp);
        m.traza_rtp[0] = '\0';
    }
}

// Packets that waited before the line's first cycle are never played.
void vacia_entrada(int l, int caracteres)
{
    TLineaAudio& L = cl[l];
    bool avisado = false;
    for (;;) {
        ssize_t r = recv(L.zocalo, L.recibido, sizeof L.recibido, MSG_DONTWAIT);
        if (r < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                escribe_log("\n[AUDIO] total = %d, asi que abortamos el vaciado", static_cast<int>(r));
            return;
        }
        if (!avisado)
            escribe_log("\n[AUDIO] como cl[%d].i == 0 y caracteres == %d, vaciamos la entrada", l, caracteres);
        avisado = true;
    }
}

// True when the datagram leaves the codec known (or still to detect, when it
// is an event that tells nothing).
bool detecta(int l, int total)
{
    TLineaAudio& L = cl[l];
    const int pt = total >= kCabecera ? L.recibido[1] & 0x7F : 0;
    escribe_log("\n[AUDIO] vamos a detectar el codec, total = %d, pt = %d", total, pt);
    if (total == 30) {
        L.codec = 19;
    } else {
        if (total < kCabecera || (L.recibido[0] >> 6) != 2 || pt == kTipoEvento)
            return false;
        L.codec = pt;
    }
    escribe_log("\n[AUDIO] detectamos codec = %d", L.codec);
    L.paquete[1] = audio_tipo_carga(L.codec);
    audio_crea_codecs(l, true);
    return true;
}

bool misma_direccion(const sockaddr_storage& a, const sockaddr_storage& b, socklen_t n)
{
    if (n == sizeof(sockaddr_in)) {
        const auto& x = reinterpret_cast<const sockaddr_in&>(a);
        const auto& y = reinterpret_cast<const sockaddr_in&>(b);
        return x.sin_addr.s_addr == y.sin_addr.s_addr && x.sin_port == y.sin_port;
    }
    const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
    const auto& y = reinterpret_cast<const sockaddr_in6&>(b);
    return memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0 && x.sin6_port == y.sin6_port;
}

void log_direccion(const char* cual, const sockaddr_storage& a)
{
    char texto[INET6_ADDRSTRLEN] = "";
    int puerto;
    if (a.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
        direccion_a_texto(AF_INET6, &v6.sin6_addr, texto, sizeof texto);
        puerto = ntohs(v6.sin6_port);
    } else {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
        direccion_a_texto(AF_INET, &v4.sin_addr, texto, sizeof texto);
        puerto = ntohs(v4.sin_port);
    }
    escribe_log(" %s %s:%d", cual, texto, puerto);
}

// The contador-th decodable datagram: its sender becomes the send address
// (symmetric RTP) and its length the peer's packet time.
void comprueba_par(int l, const sockaddr_storage& origen, socklen_t largo, int carga)
{
    TLineaAudio& L = cl[l];
    if (L.contador <= 0 || --L.contador > 0)
        return;
    if ((largo == sizeof(sockaddr_in) || largo == sizeof(sockaddr_in6)) &&
        !misma_direccion(origen, L.direccion_remota, largo)) {
        escribe_log("\n[AUDIO] ATENCION: cambiamos de direccion IP/puerto para salida jrtp (%d)", __LINE__);
        log_direccion("antes", L.direccion_remota);
        L.direccion_remota = origen;
        L.tamano_direccion = static_cast<int>(largo);
        L.version_ip = origen.ss_family;
        log_direccion("ahora", L.direccion_remota);
    }
    if (L.codec == 19)
        return;
    const int ms = es_g711(L.codec) || L.codec == 9 ? carga / 8 : carga;
    if (ms == 10 || ms == 20 || ms == 40 || ms == 50) {
        L.ptime = ms;
        escribe_log("\n[AUDIO] Cambiamos ptime a %d", ms);
    }
}

// A chunk of ptime ms of the event's tone. A held key keeps sounding: the
// chunk wraps to the tone's start.
int tono(TLineaAudio& L, uint8_t evento, int16_t* out, int capacidad)
{
    if (evento != L.ultimo_dtmf) {
        L.ultimo_dtmf = evento;
        L.pos_tono = 0;
    }
    const bool a16 = a_16khz(L);
    const int16_t* t = audio_tono_dtmf(evento, a16);
    const int largo = a16 ? DTMF_MUESTRAS_16K : DTMF_MUESTRAS_8K;
    const int muestras = std::min(L.ptime * (a16 ? 16 : 8), capacidad / 2);
    int pos = (L.pos_tono / 2) % largo;
    for (int k = 0; k < muestras; k++) {
        out[k] = t[pos];
        pos = (pos + 1) % largo;
    }
    L.pos_tono = pos * 2;
    L.g729_iniciado = 0;
    return muestras * 2;
}

// Decodes a datagram the line takes.
int decodifica(int l, const TCarga& c, int16_t* out, int capacidad)
{
    TLineaAudio& L = cl[l];
    if (es_evento(L, c))
        return tono(L, c.datos[0], out, capacidad);
    L.ultimo_dtmf = DTMF_NINGUNO;
    if (es_g711(L.codec)) {
        const int n = std::min(c.bytes, capacidad / 2);
        for (int k = 0; k < n; k++)
            out[k] = L.codec == 8 ? alaw_a_lineal(c.datos[k]) : ulaw_a_lineal(c.datos[k]);
        return 2 * n;
    }
    if (L.codec == 9) {
        if (!L.g722)
            return 0;
        const int por_byte = L.g722->a_8khz() ? 2 : 4;
        const int n = std::min(c.bytes, capacidad / por_byte);
        return 2 * L.g722->decodifica(c.datos, n, out);
    }
    if (!L.g729)
        return 0;
    const int tramas = std::min(c.bytes / G729_BYTES, capacidad / (2 * G729_MUESTRAS));
    for (int t = 0; t < tramas; t++) {
        // The first frame after the start or a tone goes in as an erasure.
        L.g729->decodifica(c.datos + t * G729_BYTES, L.g729_iniciado == 0, out + t * G729_MUESTRAS);
        L.g729_iniciado = 1;
    }
    return tramas * 2 * G729_MUESTRAS;
}

// One datagram of `total` bytes read into `recibido`: detection, the
// one-time check, decoding.
int procesa(int l, int total, const sockaddr_storage& origen, socklen_t largo, int16_t* out, int capacidad)
{
    TLineaAudio& L = cl[l];
    if (L.codec == CODEC_DETECTAR && !detecta(l, total))
        return 0;
    TCarga c;
    bool rtp = false;
    if (L.codec == 19) {
        // No header: the whole datagram is the payload.
        c.datos = L.recibido;
        c.bytes = total;
    } else {
        rtp = carga_rtp(L.recibido, total, c);
    }
    if (!decodificable(L, total, rtp, c))
        return 0;
    comprueba_par(l, origen, largo, c.bytes);
    return decodifica(l, c, out, capacidad);
}

void descarta_antiguas(TLineaAudio& L, int n)
{
    memmove(L.cola_voz, L.cola_voz + n, static_cast<size_t>(L.en_cola_voz - n) * 2);
    L.en_cola_voz -= n;
}

// The queue holds more than the largest datagram decodes to, even for a
// frame of 240 samples at 8 kHz: a datagram always fits whole.
static_assert(AUDIO_TAM_RECEPCION / 2 <= (AUDIO_TRAMAS_RETARDO + AUDIO_CICLOS_ATRASO) * 240,
              "a received datagram must fit the queue");

void pon_en_cola(TLineaAudio& L, const int16_t* muestras, int n, int tope)
{
    const int sobran = L.en_cola_voz + n - tope;
    if (sobran > 0) {
        escribe_log("\n[AUDIO] a la linea %d le llega mas de lo que cabe: quitamos las %d muestras mas antiguas",
                    static_cast<int>(&L - cl), sobran);
        descarta_antiguas(L, sobran);
    }
    memcpy(L.cola_voz + L.en_cola_voz, muestras, static_cast<size_t>(n) * 2);
    L.en_cola_voz += n;
}

// After a cycle's frame has gone: a backlog beyond the delay that outlasts
// the cycles a late engine owes is the peer running ahead of us (a faster
// clock, a burst from the network), and its oldest give way. One that the
// owed cycles play off was the engine's own lateness, and is kept, as is
// the depth that late answers to those cycles make.
void acota_retardo(TLineaAudio& L, int marco)
{
    const int retardo = (AUDIO_TRAMAS_RETARDO + L.avaladas) * marco;
    if (L.en_cola_voz <= retardo) {
        L.ciclos_sobre_retardo = 0;
        return;
    }
    if (++L.ciclos_sobre_retardo <= AUDIO_CICLOS_ATRASO)
        return;
    escribe_log("\n[AUDIO] la linea %d lleva %d ciclos con %d muestras esperando: quitamos las %d mas antiguas",
                static_cast<int>(&L - cl), AUDIO_CICLOS_ATRASO + 1, L.en_cola_voz, L.en_cola_voz - retardo);
    descarta_antiguas(L, L.en_cola_voz - retardo);
    L.ciclos_sobre_retardo = 0;
}

// Without a jitter buffer: reads everything waiting and hands out one frame
// at the decoder's rate. False when the frame holds last cycle's audio at
// the engine rate already, to be played once more as it is.
bool sin_jitter(int l, int16_t* frame)
{
    TLineaAudio& L = cl[l];
    const int marco = a_16khz(L) ? 480 : 240;
    int16_t llegado[AUDIO_TAM_RECEPCION / 2];
    int n;
    while ((n = recibe_rtp(l, llegado, sizeof llegado)) > 0) {
        L.llegado_resto += n / 2;
        pon_en_cola(L, llegado, n / 2, (AUDIO_TRAMAS_RETARDO + AUDIO_CICLOS_ATRASO) * marco);
    }
    if (L.en_cola_voz == 0) {
        // Nothing came: last cycle's frame once more, then silence.
        L.ciclos_sobre_retardo = 0;
        if (L.ciclos_sin_voz == 0)
            L.ciclos_sin_voz = 1;
        else
            memset(frame, 0, sizeof motor_audio.decodificado[l]);
        return false;
    }
    L.ciclos_sin_voz = 0;
    const int k = std::min(L.en_cola_voz, marco);
    memset(frame, 0, sizeof motor_audio.decodificado[l]);
    memcpy(frame, L.cola_voz, static_cast<size_t>(k) * 2);
    descarta_antiguas(L, k);
    acota_retardo(L, marco);
    return true;
}

void vacia_jitter(TLineaAudio& L)
{
    L.lleno = 0;
    L.rellenando = 1;
    L.buenos = 0;
}

// The whole frames the line read this cycle, against what the cycles before
// it owe. A peer that follows our clock (one that answers each of our
// packets) sends nothing while we stand still and answers the cycles we owe
// afterwards, late: what comes beyond a frame a cycle pays the cycles that
// found nothing first, and waits as a standing depth those cycles vouch
// for. Beyond them, what comes in a stall or the owed cycles after it is a
// backlog the delay would keep for the call.
void anota_llegadas(TLineaAudio& L, int llegadas, bool tras_paron)
{
    if (llegadas == 0) {
        L.debidas = std::min(L.debidas + 1, AUDIO_TRAMAS_RETARDO + AUDIO_CICLOS_ATRASO);
        return;
    }
    int de_mas = llegadas - 1;
    const int pagadas = std::min(de_mas, L.debidas);
    L.debidas -= pagadas;
    L.avaladas += pagadas;
    de_mas -= pagadas;
    // A cycle owed for a second with nothing paid is not coming (a packet
    // lost, a peer gone quiet): a loaded machine answers later than that.
    if (pagadas > 0 || L.debidas == 0)
        L.ciclos_sin_pago = 0;
    else if (++L.ciclos_sin_pago >= AUDIO_CICLOS_PAGO) {
        L.debidas--;
        L.ciclos_sin_pago = 0;
    }
    if (tras_paron)
        L.exceso += de_mas;
}

// What the frames shed now make up for, as the log says it.
const char* causa_exceso()
{
    return motor_audio.quita_racha ? "una racha de ciclos tardios" : "un paron";
}

// Once the cycles a late engine owes have played what they could, a stall's
// backlog still waiting goes, its oldest frame a cycle, down to the depth
// the line plays from: the queue without a jitter buffer holds less than a
// frame after its cycle, the jitter buffer less than its target. So does
// what a burst of late cycles left standing above the depth before it.
void recorta_exceso(TLineaAudio& L, int marco)
{
    if (L.exceso == 0 || motor_audio.ciclos_tras_paron <= AUDIO_CICLOS_ATRASO)
        return;
    if (ajustes_audio.jitter == 0 && L.en_cola_voz >= marco) {
        descarta_antiguas(L, marco);
    } else if (ajustes_audio.jitter != 0 && !L.rellenando && L.lleno >= std::max(L.jbase, marco)) {
        L.lleno -= marco;
        memmove(L.buffer_jitter, L.buffer_jitter + marco * kUnidad, static_cast<size_t>(L.lleno) * kUnidad);
    } else {
        L.exceso = 0;
        return;
    }
    L.exceso--;
    escribe_log("\n[AUDIO] tras %s quitamos la trama mas antigua de la linea %d (quedan %d)", causa_exceso(),
                static_cast<int>(&L - cl), ajustes_audio.jitter == 0 ? L.en_cola_voz : L.lleno);
}

// The whole frames the line holds after its cycle. A peer that answers our
// packets answers a cycle bunched after another with the next one, and the
// line keeps that frame for good (a late answer); so do the cycles of a
// burst whose packets came late. Once the burst has settled, what stands
// above the frames the line held before it is shed as a stall's backlog is.
void sigue_racha(TLineaAudio& L, int tramas, bool tras_paron)
{
    TMotorAudio& m = motor_audio;
    if (!m.en_racha) {
        if (!tras_paron && L.exceso == 0)
            L.lecturas_cola.anota(tramas);
        return;
    }
    if (m.ciclos_quietos == 0)
        return;
    L.minima_cola = L.minima_cola < 0 ? tramas : std::min(L.minima_cola, tramas);
    if (m.ciclos_quietos == AUDIO_CICLOS_TRAS_RACHA && L.minima_cola - L.hondura_cola > L.exceso) {
        L.exceso = L.minima_cola - L.hondura_cola;
        m.quita_racha = true;
    }
}

// One line's receive half. tras_paron: this cycle is a stall's or one of the
// cycles owed after it; debido: one of those owed cycles. True when the line
// played audio that came (not last cycle's once more, not silence).
bool recibe_linea(int l, bool tras_paron, bool debido)
{
    TLineaAudio& L = cl[l];
    int16_t* frame = motor_audio.decodificado[l];
    bool convierte = true;
    bool con_voz;
    int marco; // one frame: in samples without a jitter buffer, in its units with one
    if (ajustes_audio.jitter == 0) {
        // Going from a limit to none empties the buffer; back, it fills anew.
        if (L.lleno != 0 || L.rellenando != 1) {
            vacia_jitter(L);
            L.llegado_resto = 0;
        }
        marco = a_16khz(L) ? 480 : 240;
        con_voz = convierte = sin_jitter(l, frame);
    } else {
        if (L.en_cola_voz != 0 || L.ciclos_sin_voz != 0)
            L.llegado_resto = 0;
        L.en_cola_voz = 0;
        L.ciclos_sin_voz = 0;
        L.ciclos_sobre_retardo = 0;
        memset(frame, 0, sizeof motor_audio.decodificado[l]);
        int n = 0;
        marco = ajustes_audio.frecuencia == 16000 && L.codec == 9 ? 60 : 30;
        lee_jitter(l, reinterpret_cast<uint8_t*>(frame), &n, marco);
        con_voz = n > 0;
    }
    // The first cycle reads nothing that could have come by it.
    if (L.i > 0)
        anota_llegadas(L, L.llegado_resto / marco, tras_paron);
    L.llegado_resto %= marco;
    recorta_exceso(L, marco);
    if (con_voz && debido && L.avaladas > 0)
        L.avaladas--;
    const int tramas = (ajustes_audio.jitter == 0 ? L.en_cola_voz : L.lleno) / marco;
    L.avaladas = std::min(L.avaladas, tramas);
    sigue_racha(L, tramas, tras_paron);
    L.i++;
    if (L.estado == 1)
        memset(frame, 0, sizeof motor_audio.decodificado[l]);
    else if (L.codec != 9 && convierte)
        convierte_8_a_16(l, frame, ajustes_audio.bytes_trama);
    return con_voz;
}

// What the playback device holds before this cycle's frame, against the depth
// it held before the last stall (or burst of late cycles). The cycles owed after a stall give the device
// at once what they play, and it stays ahead of the loudspeaker for the call:
// during those cycles a frame with nothing new in it (the last frame once
// more, silence) is not given to a device already ahead, and once they are
// over, this cycle's frame (the oldest the engine holds) goes while the device
// holds more than half a frame above that depth, at most the frames those
// cycles gave it. Besides its queued audio a reading holds the rest of the
// period the device is holding a buffer for, which a stall moves: the device
// starts a period anew with the stall's frame, and the next cycle comes a
// little after it (a capture far behind counts its periods anew from there),
// so that every later frame finds a period just begun, and a whole frame
// more than before reads that little less than a frame above. Only whole
// frames can go: going while more than half a frame above leaves the device
// within half a frame of its depth either way, and one that had nothing in
// hand at each frame before the stall runs dry once, for less than half a
// frame, and starts its period with the next one, as it did then. False:
// drop it.
bool sostiene_salida(bool con_voz)
{
    TMotorAudio& m = motor_audio;
    const int tiene = m.salida->retardo_ms();
    if (tiene < 0)
        return true;
    // Nearer the depth without this frame than with it.
    const bool encima = m.hondura_salida_ms >= 0 && 2 * (tiene - m.hondura_salida_ms) > audio_trama_ms();
    if (m.ciclos_tras_paron <= AUDIO_CICLOS_ATRASO) {
        // What an owed cycle gives the device at once is all it may shed: a
        // surplus of its own thread running late drains by itself.
        if (con_voz && m.ciclos_tras_paron > 0)
            m.por_quitar_salida++;
        if (con_voz || !encima)
            return true;
        escribe_log("\n[AUDIO] tras un paron la salida tiene %d ms sobre %d: no le damos una trama sin voz", tiene,
                    m.hondura_salida_ms);
        return false;
    }
    // Once a burst of late cycles has settled, the device sheds as after a
    // stall the whole frames its least reading since stood above its depth
    // before the burst: a device that ran dry in the late cycles and was
    // then given the bunched ones at once stays that much ahead for good,
    // while its own thread running late lifts some readings only.
    if (m.en_racha && m.ciclos_quietos > 0) {
        m.minima_salida_ms = m.minima_salida_ms < 0 ? tiene : std::min(m.minima_salida_ms, tiene);
        if (m.ciclos_quietos == AUDIO_CICLOS_TRAS_RACHA && m.hondura_salida_ms >= 0) {
            const int tramas = (m.minima_salida_ms - m.hondura_salida_ms + audio_trama_ms() / 2) / audio_trama_ms();
            if (tramas > 0) {
                m.por_quitar_salida = std::max(m.por_quitar_salida, tramas);
                m.quita_racha = true;
            }
        }
    }
    if (m.por_quitar_salida > 0) {
        if (encima) {
            m.por_quitar_salida--;
            escribe_log("\n[AUDIO] tras %s la salida tiene %d ms sobre %d: no le damos esta trama", causa_exceso(),
                        tiene, m.hondura_salida_ms);
            return false;
        }
        m.por_quitar_salida = 0;
    }
    if (!m.en_racha)
        m.lecturas_salida.anota(tiene);
    return true;
}

// A cycle past a stall's, hueco ms after the one before. Cycles that fall
// more than half a frame behind the capture's periods, or run as far ahead
// of them, are a burst (late cycles under a stall's gap, then those the
// capture owes, bunched): it is followed from the depths the playback device
// and the lines held before it, until the cycles keep the capture's pace
// again. A pace that drifts from the frame (the capture's clock against
// ours) ends in a burst of cycles that keep it, which leaves nothing to shed.
void sigue_ritmo(int64_t hueco, int trama)
{
    TMotorAudio& m = motor_audio;
    m.desfase_ms += hueco - trama;
    if (!m.en_racha && 2 * std::abs(m.desfase_ms) > trama) {
        m.en_racha = true;
        // A burst during the shedding of a stall's keeps the depth of before the stall.
        if (m.por_quitar_salida == 0)
            m.hondura_salida_ms = m.lecturas_salida.mediana();
        m.minima_salida_ms = -1;
        for (int l = 1; l <= AUDIO_LINEAS; l++) {
            cl[l].hondura_cola = std::max(cl[l].lecturas_cola.mediana(), 0);
            cl[l].minima_cola = -1;
        }
        m.ciclos_quietos = 0;
    }
    if (!m.en_racha)
        return;
    if (std::abs(hueco - trama) > AUDIO_MS_RITMO) {
        m.ciclos_quietos = 0;
        m.minima_salida_ms = -1;
        for (int l = 1; l <= AUDIO_LINEAS; l++)
            cl[l].minima_cola = -1;
    } else if (++m.ciclos_quietos == AUDIO_CICLOS_TRAS_RACHA) {
        m.desfase_ms = 0;
    }
}

// con_voz: some line played audio that came this cycle.
void reproduce(bool con_voz)
{
    TMotorAudio& m = motor_audio;
    const TAjustesAudio& a = ajustes_audio;
    const int muestras = a.bytes_trama / 2;
    int16_t p[AUDIO_TAM_BUFFER / 2];
    for (int k = 0; k < muestras; k++) {
        int64_t suma = 0;
        for (int l = 1; l <= AUDIO_LINEAS; l++)
            if (cl[l].en_uso)
                suma += m.decodificado[l][k];
        // Truncating toward zero, as C's division does.
        p[k] = static_cast<int16_t>(std::clamp<int64_t>(suma * a.volumen / 10, -32767, 32767));
    }
    // The echo control takes what was queued as the far end with the next
    // cycle's capture: a frame dropped is silence to it, as it is to the
    // loudspeaker.
    memset(m.ultimo_reproducido, 0, static_cast<size_t>(a.bytes_trama));
    if (!m.salida || !sostiene_salida(con_voz))
        return; // dropped, as a frame with no free buffer is
    for (int k = 0; k < AUDIO_BUFFERS; k++) {
        if (m.ocupado_out[k])
            continue;
        if (m.f_out)
            fwrite(p, 1, static_cast<size_t>(a.bytes_trama), m.f_out);
        memcpy(m.datos_out[k], p, static_cast<size_t>(a.bytes_trama));
        m.buffers_out[k].longitud = static_cast<size_t>(a.bytes_trama);
        // Busy before the write: the device may say Hecho before escribe returns.
        m.ocupado_out[k] = true;
        if (m.salida->escribe(&m.buffers_out[k]) < 0)
            m.ocupado_out[k] = false;
        else
            memcpy(m.ultimo_reproducido, p, static_cast<size_t>(a.bytes_trama));
        return;
    }
    // No free buffer (the device has not given back what it holds): the
    // frame is dropped, neither played nor recorded, and said, as every
    // frame the engine drops is.
    escribe_log("\n[AUDIO] la salida no tiene buffer libre: quitamos esta trama");
}

} // namespace

void TLecturas::anota(int lectura)
{
    v[pos] = lectura;
    pos = (pos + 1) % AUDIO_LECTURAS_SALIDA;
    n = std::min(n + 1, AUDIO_LECTURAS_SALIDA);
}

// The median, which a late wake of either thread moves little.
int TLecturas::mediana() const
{
    if (n == 0)
        return -1;
    int copia[AUDIO_LECTURAS_SALIDA];
    std::copy(v, v + n, copia);
    int* medio = copia + n / 2;
    std::nth_element(copia, medio, copia + n);
    return *medio;
}

int recibe_rtp(int l, int16_t* out, int capacidad)
{
    TLineaAudio& L = cl[l];
    int n = 0;
    if (ioctl(L.zocalo, FIONREAD, &n) != 0)
        n = 0;
    traza(n);
    if (L.i == 0) {
        vacia_entrada(l, n);
        return 0;
    }
    // Every read is non-blocking; empty datagrams and those the line cannot
    // decode are read and dropped.
    for (;;) {
        sockaddr_storage origen{};
        socklen_t largo = sizeof origen;
        ssize_t r = recvfrom(L.zocalo, L.recibido, sizeof L.recibido, MSG_DONTWAIT,
                             reinterpret_cast<sockaddr*>(&origen), &largo);
        if (r < 0)
            return 0;
        if (r == 0)
            continue;
        const int bytes = procesa(l, static_cast<int>(r), origen, largo, out, capacidad);
        if (bytes > 0)
            return bytes;
    }
}

int lee_jitter(int l, uint8_t* out, int* out_len, int unidades)
{
    TLineaAudio& L = cl[l];
    const int limite = ajustes_audio.jitter;
    *out_len = 0;
    int resultado = 1;
    // A limit lowered during the call bounds the target and the fill.
    L.jbase = std::min(L.jbase, limite);
    L.lleno = std::min(L.lleno, limite);
    int16_t trozo[AUDIO_TAM_RECEPCION / 2];
    int bytes;
    while ((bytes = recibe_rtp(l, trozo, sizeof trozo)) / kUnidad > 0) {
        const int u = bytes / kUnidad;
        L.llegado_resto += u;
        if (L.lleno + u <= limite) {
            memcpy(L.buffer_jitter + L.lleno * kUnidad, trozo, static_cast<size_t>(u) * kUnidad);
            L.lleno += u;
        } else if (L.rellenando) {
            // Full before the target: the target cannot be reached, play.
            L.rellenando = 0;
            resultado = 2;
        }
    }
    if (L.rellenando && L.lleno >= L.jbase) {
        L.rellenando = 0;
        resultado = 2;
    }
    if (L.rellenando)
        return resultado;
    if (L.lleno < unidades) {
        L.rellenando = 1;
        L.buenos = 0;
        if (L.jbase < limite) {
            L.jbase += 10;
            escribe_log("\n[AUDIO] subimos jbase = %d (red mal)", L.jbase);
        }
        return -1;
    }
    const size_t n = static_cast<size_t>(unidades) * kUnidad;
    memcpy(out, L.buffer_jitter, n);
    *out_len = static_cast<int>(n);
    L.lleno -= unidades;
    memmove(L.buffer_jitter, L.buffer_jitter + n, static_cast<size_t>(L.lleno) * kUnidad);
    L.buenos++;
    if (L.buenos > 200 && L.jbase > 30) {
        L.buenos = 0;
        L.jbase -= 10;
        escribe_log("\n[AUDIO] bajamos jbase = %d (red bien)", L.jbase);
        L.lleno = std::min(L.lleno, unidades + L.jbase);
    }
    return resultado;
}

void audio_recibe_y_reproduce()
{
    TMotorAudio& m = motor_audio;
    const int64_t ahora = reloj_ms();
    const int64_t hueco = ahora - m.ultimo_ciclo_ms;
    const bool primero = m.ultimo_ciclo_ms == 0;
    m.ultimo_ciclo_ms = ahora;
    if (!primero && hueco >= AUDIO_MS_PARON) {
        m.ciclos_tras_paron = 0;
        m.paron_ms = ahora;
        m.debidos = 0;
        // A stall during the shedding of the last one keeps the depth of before it.
        if (m.por_quitar_salida == 0)
            m.hondura_salida_ms = m.lecturas_salida.mediana();
        m.por_quitar_salida = 0;
        // The stall's rule takes over from a burst being followed.
        m.desfase_ms = 0;
        m.en_racha = false;
        m.quita_racha = false;
    } else if (m.ciclos_tras_paron <= AUDIO_CICLOS_ATRASO) {
        m.ciclos_tras_paron++;
    }
    const bool tras_paron = m.ciclos_tras_paron <= AUDIO_CICLOS_ATRASO;
    const int trama = audio_trama_ms();
    if (!primero && !tras_paron)
        sigue_ritmo(hueco, trama);
    // A cycle that runs ahead of the time since the stall's is one the
    // capture owed.
    const int adelanto = m.ciclos_tras_paron - static_cast<int>((ahora - m.paron_ms + trama / 2) / trama);
    const bool debido = tras_paron && adelanto > m.debidos;
    if (debido)
        m.debidos = adelanto;
    bool con_voz = false;
    for (int l = 1; l <= AUDIO_LINEAS; l++)
        if (cl[l].en_uso && recibe_linea(l, tras_paron, debido))
            con_voz = true;
    reproduce(con_voz);
    if (m.en_racha && m.ciclos_quietos == AUDIO_CICLOS_TRAS_RACHA)
        m.en_racha = false;
}
