#include "principal/lineas.h"

#include "base/log.h"

#include <cstring>

TLinea lineas[NUM_LINEAS + 1];
int32_t linea_activa = 0;
int32_t linea_a_usuario[NUM_LINEAS + 1];
uint8_t no_molestar = 0;

char usuario_voip[NUM_USUARIOS + 1][128];
char password_voip[NUM_USUARIOS + 1][128];
char usuario_registrado[NUM_USUARIOS + 1][128];
uint8_t registrado_ok[NUM_USUARIOS + 1];
wxString nombre_definido[NUM_USUARIOS + 1];
char nombre_voip[NUM_USUARIOS + 1][512];
TDialogExtensiones* dialogo_extensiones[NUM_USUARIOS + 1];

int EncontrarLineaLibre(int nuser)
{
    escribe_log("\nEncontrarLineaLibre(nuser=%d)", nuser);
    for (int i = 1; i <= NUM_LINEAS; i++) {
        if (lineas[i].estado != TEL_DISPONIBLE)
            continue;
        if (nuser != 0 && linea_a_usuario[i] != nuser)
            continue;
        escribe_log("\nEncontrarLineaLibre() = %d", i);
        return i;
    }
    escribe_log("\nEncontrarLineaLibre() = -1");
    return -1;
}

int EncontrarLinea(int rio)
{
    escribe_log("\nEncontrarLinea(Rio: %d)", rio);
    for (int i = 1; i <= NUM_LINEAS; i++) {
        escribe_log("\nrio=%d <--> lineas[%d].estado = %d && lineas[%d].rio = %d", rio, i, lineas[i].estado, i,
                    lineas[i].rio);
        if (lineas[i].estado > TEL_DISPONIBLE && lineas[i].rio == rio) {
            escribe_log("\nEncontrarLinea(Rio: %d) = %d", rio, i);
            return i;
        }
    }
    escribe_log("\nEncontrarLinea(Rio: %d) = 0 (NO LA ENCONTRAMOS)", rio);
    return 0;
}

void LimpiarLinea(int n)
{
    if (n < 1 || n > NUM_LINEAS) {
        escribe_log("\nLimpiarLinea(%d): linea fuera de rango (%d)", n, __LINE__);
        return;
    }
    memset(&lineas[n], 0, sizeof lineas[n]);
    lineas[n].estado = TEL_DISPONIBLE;
}

size_t CopiarAcotado(char* destino, size_t tam, const char* origen)
{
    if (!destino || tam == 0)
        return 0;
    if (!origen) {
        destino[0] = '\0';
        return 0;
    }
    // Reads no further than one byte past what fits, so an unterminated
    // source of at least tam bytes is never overrun.
    size_t n = strnlen(origen, tam);
    if (n == tam) {
        n = tam - 1;
        // origen[n] is the first byte left out: while it continues a UTF-8
        // sequence, the sequence began inside what we keep. A sequence is at
        // most four bytes, so at most three are given back.
        size_t devueltos = 0;
        while (n > 0 && devueltos < 3 && (static_cast<unsigned char>(origen[n]) & 0xC0) == 0x80) {
            n--;
            devueltos++;
        }
        // Only a real lead byte (11xxxxxx) goes with its sequence; anything
        // else means the bytes were not UTF-8, and the plain cut stands.
        if (devueltos > 0 && (static_cast<unsigned char>(origen[n]) & 0xC0) != 0xC0)
            n += devueltos;
    }
    memmove(destino, origen, n);
    destino[n] = '\0';
    return n;
}

void ReiniciarTablasLineas()
{
    memset(lineas, 0, sizeof lineas);
    linea_activa = 0;
    memset(linea_a_usuario, 0, sizeof linea_a_usuario);
    no_molestar = 0;
    memset(usuario_voip, 0, sizeof usuario_voip);
    memset(password_voip, 0, sizeof password_voip);
    memset(usuario_registrado, 0, sizeof usuario_registrado);
    memset(registrado_ok, 0, sizeof registrado_ok);
    for (auto& nombre : nombre_definido)
        nombre.clear();
    memset(nombre_voip, 0, sizeof nombre_voip);
    for (auto& d : dialogo_extensiones)
        d = nullptr;
}
