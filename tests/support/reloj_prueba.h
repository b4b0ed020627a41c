// Sets the program's clock for the life of the object.
#pragma once
#include <cstdint>
#include <ctime>

class TRelojPrueba {
public:
    explicit TRelojPrueba(int64_t ms_desde_epoch);
    ~TRelojPrueba();
    void Pon(int64_t ms);
    void PonSegundos(time_t s) { Pon(static_cast<int64_t>(s) * 1000); }
    void Avanza(int64_t ms);
};
