// The tick's dispatch over a scripted engine: the fixture its tests share,
// account 1 signed in.
#pragma once
#include "tests/principal/control_prueba.h"

constexpr char kUno[] = "600111111";
constexpr char kDos[] = "600222222";
constexpr char kTres[] = "600333333";

class Despacho : public TControlPrueba {
protected:
    void SetUp() override { Registradas({kUno}); }

    // A new incoming call on slot rio from ani, the slot belonging to nuser.
    void Entrante(int rio, const char* callid, const char* ani, int nuser = 1, const char* quien = "")
    {
        motor.rios_prueba[rio].nuser = nuser;
        motor.rios_prueba[rio].callid = callid;
        Resultado(RES_PROGRAMA_VIENE_LLAMADA, rio, Lla(rio, callid, ani, quien));
    }
};
