// Call control: the functions through which the main window places, answers,
// ends and holds calls on the call-slot table, and sends the server its orders.
#pragma once
#include <cstddef>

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
// Hold and resume of an established call by re-INVITE. 1 whatever the send
// gives; -42 bad slot, -43 the Call-ID does not fit, -44 ending, -41 not
// established.
int pon_hold(int rio, const char* callid);
int quita_hold(int rio, const char* callid);
// The first slot whose timer has run out, its timer switched off; 0 for none.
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
