// Requests sent in a call's dialog, and the slot's copy of its last message
// for retransmission.
#pragma once

// Keeps envio as slot rio's last message (1 to 10).
void fs_guarda_peticion(int rio);
// Sends slot rio's last message again: zEnviar's result, or 0 when the slot
// has none (nothing is sent), -1 for a slot out of range.
int fs_reenvia(int rio);
