// The main window's tests: the window with account 1 signed in, and the
// lines they set by hand.
#pragma once
#include "principal/lineas.h"
#include "tests/principal/ventana_prueba.h"

#include <cstdint>
#include <cstdio>

// A line in a call for the painter: account 1's user, the line's own number.
inline void PonLinea(int n, int estado, const char* numero, const char* quien = "", int64_t inicio = 0)
{
    lineas[n].estado = estado;
    lineas[n].rio = n;
    snprintf(lineas[n].callid, sizeof lineas[n].callid, "callid-%d", n);
    CopiarCampo(lineas[n].numero, numero);
    CopiarCampo(lineas[n].quien, quien);
    lineas[n].inicio = inicio;
}

class Ventana : public TPruebaVentana {
protected:
    // The window with account 1 signed in and its first four pages usable.
    wxNotebook* ConLaCuenta1()
    {
        AvisoVisto();
        Construye();
        CopiarCampo(usuario_voip[1], "600111111");
        registrado_ok[1] = 1;
        wxNotebook* nb = principal->notebookPrincipal;
        for (int i = 0; i < 4; i++)
            nb->GetPage(i)->Enable(true);
        return nb;
    }
};

// Every line free and of account 1.
inline void lineas_libres_de_la_cuenta_1()
{
    for (int n = 1; n <= 3; n++) {
        LimpiarLinea(n);
        linea_a_usuario[n] = 1;
    }
}
