// What the call-slot machine's two halves share: the placing, answering and
// ending of calls (extern_cliente_sip.cpp) and the far end's requests and
// answers inside an answered call (extern_cliente_dialogo.cpp).
#pragma once
#include "sip/rio.h"

#include <cstdint>

namespace control_rio {

constexpr int64_t kEsperaRespuesta = 5;  // a provisional answer must come within

// Of extern_cliente_sip.cpp, on the message just parsed.
void llena_medios(const rio& s, datos_llamada& lla);
void responde(int r, int codigo);
void ack_de(int r, int codigo);
bool cseq_de_invite();
int numero_cseq();
int cuelga(int r, int abierto, int resultado);

// Of extern_cliente_dialogo.cpp: this phone's re-INVITE (hold, resume),
// and the fine timers (the 2xx sent again, the re-INVITE tried again after
// a 491).
void manda_reinvite(int r, int flags);
void para_finos(rio& s);
void espera_ack(rio& s, int cseq);
bool fino_vencido(const rio& s, int64_t ahora_ms);
int tiempo_fino(int r, datos_llamada& lla);

// Its transitions of an answered call, and of the offers made before the answer.
int contestada_ack(int r, datos_llamada& lla);
int saliente_contestada_ack(int r, datos_llamada& lla);
int contestada_tiempo(int r, datos_llamada& lla);
int respuesta_en_dialogo(int r, datos_llamada& lla);
int saliente_contestada_respuesta(int r, datos_llamada& lla);
int reinvite_del_otro(int r, datos_llamada& lla);
int update_del_otro(int r, datos_llamada& lla);
int update_temprano(int r, datos_llamada& lla);
int info_o_mensaje(int r, datos_llamada& lla);

} // namespace control_rio
