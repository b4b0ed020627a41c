// The program's log written, for the life of the object, into a private
// folder of its own, so that a test can read what was logged.
#pragma once
#include "base/log.h"
#include "tests/support/texto_prueba.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class TLogPrueba {
public:
    TLogPrueba()
    {
        char plantilla[] = "/tmp/pralix-log-XXXXXX";
        if (mkdtemp(plantilla))
            carpeta = plantilla;
        pon_nombre_base_log((carpeta + "/DEBUG").c_str());
    }
    ~TLogPrueba()
    {
        pon_nombre_base_log("");
        std::error_code e;
        std::filesystem::remove_all(carpeta, e);
    }
    TLogPrueba(const TLogPrueba&) = delete;
    TLogPrueba& operator=(const TLogPrueba&) = delete;

    // Everything logged so far (every day's file).
    std::string Texto() const
    {
        std::string r;
        std::error_code e;
        for (const auto& f : std::filesystem::directory_iterator(carpeta, e)) {
            if (f.path().filename().string().rfind("DEBUG_log.", 0) != 0)
                continue;
            std::ifstream in(f.path());
            std::stringstream s;
            s << in.rdbuf();
            r += s.str();
        }
        return r;
    }

    size_t Cuenta(const std::string& trozo) const { return cuenta_apariciones(Texto(), trozo); }

private:
    std::string carpeta;
};
