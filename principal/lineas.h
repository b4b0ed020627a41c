// The three call lines of the main window and the per-account tables the call
// handling shares. Lines and accounts are numbered 1 to 3; element 0 of every
// table is left empty, and 0 in a line, account or slot variable means none.
// Only the GUI thread reads and writes them.
#pragma once
#include "sip/rio.h"

#include <wx/string.h>

#include <cstddef>
#include <cstdint>

// Line states. The order matters: below 3 no call (0, 1, 2), above 1 in use,
// above 2 a call.
constexpr int32_t TEL_NO_REGISTRADO = 0;        // the account is not registered yet
constexpr int32_t TEL_DISPONIBLE = 1;           // free
constexpr int32_t TEL_SELECCIONADA = 2;         // free and chosen with its button; dial tone
constexpr int32_t TEL_LLAMADA_ENTRANTE = 3;     // an incoming call rings
constexpr int32_t TEL_ESTABLECIDA_ENTRANTE = 4; // an incoming call was answered
constexpr int32_t TEL_LLAMANDO = 5;             // a placed call not yet answered
constexpr int32_t TEL_ESTABLECIDA_SALIENTE = 6; // a placed call was answered
constexpr int32_t TEL_HOLD_ENTRANTE = 7;        // an answered incoming call on hold
constexpr int32_t TEL_HOLD_SALIENTE = 8;        // an answered placed call on hold

constexpr int NUM_LINEAS = 3;
constexpr int NUM_USUARIOS = 3;

struct TLinea {
    int32_t estado;    // TEL_*
    int32_t audio;     // audio line 1 to 3; 0 none; negative: audio_comienza's error, kept until cleared
    int32_t rio;       // call slot; 0 none; negative for a moment after a failed llama
    char callid[128];
    char numero[32];   // the other party; "Privado" for a withheld number
    char quien[128];   // the other party's name, may be empty
    int64_t inicio;    // answer time, seconds since the epoch; 0 before
    uint8_t mudo;      // 1 while this line's microphone is muted
    uint8_t retenida;  // 1 while the far end holds the call (its re-INVITE said so)
    char ref[32];      // the service's reference (only "5..." of 5 or more characters)
    char dnis[256];    // the number the caller dialled (9 or more characters)
    char ext[256];     // the extension text
    datos_llamada datos; // the call record that opened or last updated the call
};

extern TLinea lineas[NUM_LINEAS + 1];
extern int32_t linea_activa;                      // 1 to 3, or 0
extern int32_t linea_a_usuario[NUM_LINEAS + 1];   // the account owning each line
extern uint8_t no_molestar;                       // 1 while do-not-disturb is on

extern char usuario_voip[NUM_USUARIOS + 1][128];       // as signed in; empty: row unused
extern char password_voip[NUM_USUARIOS + 1][128];
extern char usuario_registrado[NUM_USUARIOS + 1][128]; // what the web fetchers last saw
extern uint8_t registrado_ok[NUM_USUARIOS + 1];        // 1 once the REGISTER was accepted
extern wxString nombre_definido[NUM_USUARIOS + 1];     // the name typed in the settings
extern char nombre_voip[NUM_USUARIOS + 1][512];        // the display name the service sent

class TDialogExtensiones;
// Each account's extension chooser; owned and deleted by the main window.
extern TDialogExtensiones* dialogo_extensiones[NUM_USUARIOS + 1];

// The first free line (TEL_DISPONIBLE), in the order 1, 2, 3, of account
// nuser (any account for 0); -1 when there is none, never 0.
int EncontrarLineaLibre(int nuser);
// The first line in use (state above TEL_DISPONIBLE) holding slot rio; 0 when
// none does.
int EncontrarLinea(int rio);
// Zeroes line n's record and leaves it TEL_DISPONIBLE; n outside 1 to 3 is
// logged and ignored.
void LimpiarLinea(int n);

// Copies origen (null: empty) into destino of tam bytes, always terminated.
// A text that does not fit is cut at the last whole UTF-8 character; bytes
// that are not UTF-8 are cut where they fall. Returns the bytes kept.
size_t CopiarAcotado(char* destino, size_t tam, const char* origen);
template <size_t N>
size_t CopiarCampo(char (&destino)[N], const char* origen)
{
    return CopiarAcotado(destino, N, origen);
}

// Everything above back to its start: every line TEL_NO_REGISTRADO and
// zeroed, no active line, the account tables empty, do-not-disturb off, the
// chooser pointers null (their owner deletes them first).
void ReiniciarTablasLineas();
