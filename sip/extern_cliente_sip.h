// Call control: the functions through which the main window places, answers,
// ends and holds calls on the call-slot table, and sends the server its orders.
#pragma once
#include <cstddef>

struct datos_llamada;

// Results of the call-slot machine for the main window. 0 is nothing to do;
// a negative value is a placed call's failure status (-486, -404, ...), or
// one of the codes below.
constexpr int RES_PROGRAMA_VIENE_LLAMADA = 10;            // a new incoming call; the record is filled
constexpr int RES_PROGRAMA_VIENE_LLAMADA_EN_NOTIFY = 16;  // the server orders to dial fs_dame_tel_notify
constexpr int RES_PROGRAMA_VIENE_CONTESTA_EN_NOTIFY = 17; // ... to answer the call fs_dame_ref_notify
constexpr int RES_PROGRAMA_VIENE_CORTA_EN_NOTIFY = 18;    // ... to hang it up
constexpr int RES_PROGRAMA_LLAMADA_CORTADA = 20;          // the peer hung up or cancelled
constexpr int RES_PROGRAMA_LLAMADA_CORTADA_MAXTIME = 21;  // the longest call time was reached
constexpr int RES_PROGRAMA_LLAMADA_CORTADA_NO_ACK = 22;   // an answered call whose 200 was never acknowledged
constexpr int RES_PROGRAMA_VIENE_HOLD_EN_NOTIFY = 23;     // the server orders hold, unhold, mute, unmute
constexpr int RES_PROGRAMA_VIENE_UNHOLD_EN_NOTIFY = 24;
constexpr int RES_PROGRAMA_VIENE_MUTE_EN_NOTIFY = 25;
constexpr int RES_PROGRAMA_VIENE_UNMUTE_EN_NOTIFY = 26;
constexpr int RES_PROGRAMA_LLAMADA_CORTADA_REINVITE = 27; // this phone's re-INVITE got 408 or 481: hung up
constexpr int RES_PROGRAMA_NO_CONTESTA = 30;              // a placed call got no answer in time: cancelled
constexpr int RES_PROGRAMA_REINVITE = 40;                 // the peer's re-INVITE was answered 200 (its hold,
                                                          // resume, new address): the record's media are new
// This phone's own re-INVITE refused (488, 500...): the session stays as it
// was, and the call is not held here (41), or is still held here (42).
constexpr int RES_PROGRAMA_HOLD_RECHAZADO = 41;
constexpr int RES_PROGRAMA_UNHOLD_RECHAZADO = 42;
constexpr int RES_PROGRAMA_TRYING = 100;
constexpr int RES_PROGRAMA_LLAMANDO = 180;                // ringing, without early media
constexpr int RES_PROGRAMA_LLAMANDO_CON_SONIDO = 183;     // ringing with early media
constexpr int RES_PROGRAMA_CONTESTADO = 200;
constexpr int RES_PROGRAMA_SDP_INSERVIBLE = -200;         // answered with an SDP that cannot be used: hung up
constexpr int RES_PROGRAMA_SIN_CONTESTAR = -12;           // an incoming call rang too long: refused with 480
constexpr int RES_PROGRAMA_SIN_RIO = -13;                 // an incoming INVITE found no slot: refused with 486
                                                          // (an unreadable caller: -15 instead)
constexpr int RES_PROGRAMA_SDP_MALO = -14;                // an incoming INVITE's SDP cannot be used: 488
constexpr int RES_PROGRAMA_LLAMANTE_MALO = -15;           // its caller data cannot be read (answered 400)
constexpr int RES_PROGRAMA_RIO_MALO = -1;                 // a slot outside 0 to 10

// Applies one event (a dispatcher code, or EVENTO_TIEMPO for a slot whose
// timer ran out) to slot rio (0 for none yet): sends what the call needs,
// moves the slot on, and fills lla by the result (10: all of it, the new
// slot in lla.rio; -13: all of it from the INVITE, with rio 0 and no media;
// 100: ref, dnis, ext; 183 and 40: the media; 200: the media, ref, dnis, ext).
// Reads the message just parsed.
int procesa_evento_rio(int evento, int rio, datos_llamada& lla);

// Local date and time "%04d-%02d-%02d_%02d-%02d-%02d_%s" with the Spanish
// weekday, in a static buffer; new Call-IDs begin with it.
char* dame_fecha_hora();

// A fresh slot 1 to 10 (cleared, abierto 1, opened now); -2 when three calls
// are under way, -1 when no slot is free. A freed slot rests 60 s; a call
// opened more than 21,600 s ago is freed here.
int open_rio();
// Frees slot rio: unmaps its Call-ID, stops its timer, keeps its other
// fields until it is opened again.
void close_rio(int rio);

// Places a call for user nuser (1 to 3) to numero; privado hides the
// caller's identity. The Call-ID goes into callid (tam bytes). The slot, or
// -12 not registered, -15 three calls under way, -11 no slot, -13 a number
// that cannot be dialled, -14 the INVITE was not sent.
int llama(int nuser, const char* numero, int privado, char* callid, size_t tam);
// Answers the ringing call of slot rio with 200 and the SDP answer. 1; -22
// bad slot, -23 the Call-ID does not fit, -24 ending, -21 not ringing.
int contesta(int rio, const char* callid);
// Ends the call of slot rio: 0 a ringing call refused (486), 1 BYE or CANCEL
// sent, 2 already ending; -32 bad slot, -33 the Call-ID does not fit, -31 no
// known position.
int corta(int rio, const char* callid);
// Hold and resume of an established call by re-INVITE, sent at once or, while
// the dialog's 2xx awaits its ACK or the last re-INVITE its answer, once they
// have come. 1 whatever the send gives; -42 bad slot, -43 the Call-ID does
// not fit, -44 ending, -41 not established.
int pon_hold(int rio, const char* callid);
int quita_hold(int rio, const char* callid);
// The first slot whose timer has run out, its timer switched off (a fine
// timer, in milliseconds, is moved on by the machine itself); 0 for none.
int dame_rio_vencido();

// Orders to the server about user n's ringing call: voicemail, let it ring,
// busy, divert to an extension. 1, or -1 for a bad user.
int orden_albuzon(int n);
int orden_nocontestar(int n);
int orden_comunicar(int n);
int orden_desviar(int n, int extension);

// The service data of slot rio (0 to 10); "" for any other slot.
const char* dame_ref_rio(int rio);
const char* dame_dnis_rio(int rio);
const char* dame_ext_rio(int rio);
// The user (1 to 3) and the Call-ID of slot rio (1 to 10), for a reply to a
// call no line of the window holds; 0 and "" for any other slot.
int dame_nuser_rio(int rio);
const char* dame_callid_rio(int rio);
