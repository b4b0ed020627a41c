// The built voip_pralix as a user starts it: a program folder of its own with
// "DEBUG" (so the daily log shows what happened), a private HOME, and the
// process ended by signals as a desktop ends it.
#pragma once
#include "tests/support/cliente_tcp.h"
#include "tests/support/home_temporal.h"
#include "tests/support/proceso.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

inline bool termino_bien(int estado)
{
    return estado != -1 && WIFEXITED(estado) && WEXITSTATUS(estado) == 0;
}

class Programa : public TPruebaConHome {
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        home.VersionCerrada();
        carpeta = home.Home() + "/programa-ñ/";
        fs::create_directories(carpeta);
        fs::copy_file(PRALIX_EXE, carpeta + "voip_pralix");
        fs::copy(PRALIX_RECURSOS "/icons", carpeta + "icons", fs::copy_options::recursive);
        home.Escribe(carpeta + "DEBUG", "");
        fichero_puerto = home.Preferencias() + "voip_pralix.puerto";
    }

    // errores: where its standard error goes ("" leaves it as this one's);
    // entorno: variables added to this process's own.
    std::unique_ptr<TProceso> Arranca(const std::string& errores = "",
                                      const std::map<std::string, std::string>& entorno = {})
    {
        std::map<std::string, std::string> todo = {{"TZ", "UTC"}};
        for (const auto& [k, v] : entorno)
            todo[k] = v;
        return std::make_unique<TProceso>(std::vector<std::string>{carpeta + "voip_pralix"}, todo, errores);
    }

    // Up: its guard answers on the port of its file, and the dial listener
    // listens. A start under ASan on a loaded machine may take long; the bound
    // only stops a start that never comes.
    bool Listo(int ms = 60000)
    {
        return espera_que([&] { return prueba_tcp::acepta(prueba_tcp::puerto_de_fichero(fichero_puerto)) && prueba_tcp::acepta(8778); }, ms);
    }

    std::string Log()
    {
        return lee_logs_diarios(carpeta);
    }

    bool EnElLog(const std::string& texto, int ms = 30000)
    {
        return espera_que([&] { return Log().find(texto) != std::string::npos; }, ms);
    }

    void Termina(TProceso& p)
    {
        p.Senal(SIGTERM);
        int estado = p.Espera(30000);
        EXPECT_TRUE(termino_bien(estado)) << "estado " << estado << "\n" << Log();
    }

    // A sanitizer's report in the standard error the program wrote to.
    static void SinInformeDeSanitizer(const std::string& fichero)
    {
        const std::string e = lee_fichero(fichero);
        for (const char* marca : {"Sanitizer", "runtime error:"})
            EXPECT_EQ(e.find(marca), std::string::npos) << e;
    }

    std::string carpeta, fichero_puerto;
};
