// The desktop opener, recorded: each element is the one argument it would get.
#pragma once
#include "base/navegador.h"

#include <string>
#include <vector>

class TNavegadorPrueba : public INavegador {
public:
    std::vector<std::string> abiertas;
    bool Abrir(const std::string& d, std::function<void()>) override
    {
        abiertas.push_back(d);
        return true;
    }
};
