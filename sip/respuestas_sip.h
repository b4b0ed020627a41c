// Responses, ACK and PRACK in the service's dialect, built in envio and sent
// whole with zEnviar.
#pragma once

struct rio;

// ACK of a non-2xx final response, PRACK, ACK of a 2xx: the request forms
// of fs_manda_respuesta.
constexpr int RESPUESTA_ACK = 1;
constexpr int RESPUESTA_PRACK = 2;
constexpr int RESPUESTA_ACK_200 = 3;

// The status line of codigo (a negative code stands for its absolute value)
// into linea: "SIP/2.0 %d %s" with the phrase of the table, or "SIP/2.0 %d "
// for a code without one. The INVITE builder spells 202 "Accepted".
void fs_linea_estado(char* linea, int tam, int codigo, bool para_invite);

// Answers the message just parsed, copying its Call-ID, CSeq, From, To and
// Via lines; rio 0 is no slot. codigo 1 to 3 are the request forms above,
// whose request URI comes from texto after its first blank; for any other
// code texto, when given, is the reason phrase. contacto, when not empty,
// goes in a Contact line. Returns zEnviar's result, or -1 when nothing was
// sent (a slot out of range, a message too long for envio, or a request
// without a Via, From, To, Call-ID or CSeq line read: logged, never answered).
// extra, when not empty, is one more header line ("Allow: ...").
int fs_manda_respuesta(int rio, int codigo, const char* contacto, const char* texto, const char* extra = nullptr);

// A response without body in slot rio's dialog (1 to 10), to the request of
// event code metodo; stored for retransmission before it is sent.
int fs_manda_respuesta_invite(int rio, int codigo, int metodo);

// 180, 183 or 200 with the SDP answer (fs_escribe_respuesta_sdp) in slot
// rio's dialog (1 to 10). Stored for retransmission before it is sent. Any
// other code is logged and nothing is sent (-1).
int fs_manda_respuesta_sdp(int rio, int codigo);

// 200 with the SDP answer (fs_escribe_respuesta_sdp) to the peer's re-INVITE
// or UPDATE just parsed in slot rio's dialog (1 to 10): its Call-ID, CSeq,
// From, To and Via lines, the slot's Contact. A re-INVITE's is stored, to be
// sent again until its ACK comes. -1 when nothing was sent.
int fs_manda_respuesta_reinvite(int rio);

// Copies the User-to-User values just parsed into slot rio, each only when it
// qualifies: a reference beginning with "5", a DNIS of 9 characters or more,
// any extension.
void fs_copia_user_to_user(int rio);
// The same into a slot record of the caller's own.
void fs_copia_user_to_user(rio& s);
