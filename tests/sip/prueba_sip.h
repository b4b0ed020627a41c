// Fixture of the SIP stack's receive side: a started stack with two
// configured users, a fixed clock, and a send sink that keeps every message.
#pragma once
#include "base/servicio.h"
#include "sip/funciones_sip.h"
#include "sip/parser_sip.h"
#include "sip/procesa_sip.h"
#include "sip/transporte_tls.h"
#include "tests/support/reloj_prueba.h"
#include "tests/support/servicio_prueba.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

constexpr char USUARIO_1[] = "600111111";
constexpr char USUARIO_2[] = "600222222";
constexpr int64_t AHORA_PRUEBA = 1800000000;  // seconds

// Lines joined by CR LF, the empty line, then the body (its lines joined the same way).
inline std::string mensaje_sip(std::initializer_list<std::string> lineas, std::initializer_list<std::string> cuerpo = {})
{
    std::string m;
    for (const auto& l : lineas)
        m += l + "\r\n";
    m += "\r\n";
    for (const auto& l : cuerpo)
        m += l + "\r\n";
    return m;
}

// The lines of a sent message, without their CR LF; the final empty line
// is the last element.
inline std::vector<std::string> lineas_de(const std::string& m)
{
    std::vector<std::string> r;
    size_t i = 0;
    while (i < m.size()) {
        size_t f = m.find("\r\n", i);
        if (f == std::string::npos) {
            r.push_back(m.substr(i));
            break;
        }
        r.push_back(m.substr(i, f - i));
        i = f + 2;
    }
    return r;
}

// A line equals its expected form, where "{TAG}" stands for the 8 characters
// of a new tag or branch and "{N}" for a random number (one or more digits).
inline bool linea_coincide(const std::string& linea, const std::string& esperada)
{
    static const std::string marca = "{TAG}";
    static const std::string numero = "{N}";
    size_t i = 0, j = 0;
    while (j < esperada.size()) {
        if (esperada.compare(j, numero.size(), numero) == 0) {
            const size_t antes = i;
            while (i < linea.size() && std::isdigit(static_cast<unsigned char>(linea[i])))
                i++;
            if (i == antes)
                return false;
            j += numero.size();
        } else if (esperada.compare(j, marca.size(), marca) == 0) {
            for (int k = 0; k < 8; k++, i++)
                if (i >= linea.size() || !(std::isdigit(static_cast<unsigned char>(linea[i])) ||
                                           std::isupper(static_cast<unsigned char>(linea[i]))))
                    return false;
            j += marca.size();
        } else {
            if (i >= linea.size() || linea[i] != esperada[j])
                return false;
            i++;
            j++;
        }
    }
    return i == linea.size();
}

inline void compara_lineas(const std::string& enviado, const std::vector<std::string>& esperadas)
{
    const auto lineas = lineas_de(enviado);
    ASSERT_EQ(lineas.size(), esperadas.size()) << enviado;
    for (size_t i = 0; i < lineas.size(); i++)
        EXPECT_TRUE(linea_coincide(lineas[i], esperadas[i]))
            << "line " << i << ": " << lineas[i] << "\n expected: " << esperadas[i];
}

class TPruebaSip : public ::testing::Test {
protected:
    TRelojPrueba reloj{AHORA_PRUEBA * 1000};
    std::vector<std::string> enviados;

    void SetUp() override
    {
        fs_reinicia_estado();
        PonServidor("127.0.0.1");
        ASSERT_EQ(Inicia(40000), 1);
        zPonerSumideroEnvio([this](const char* texto) {
            enviados.emplace_back(texto);
            return 0;
        });
    }
    // Signs the two accounts in, with the RTP range of ten from primer.
    static int Inicia(uint16_t primer)
    {
        return fs_inicializa("127.0.0.1", "aa:bb:cc:dd:ee:ff", USUARIO_1, "clave1", USUARIO_2, "clave2", "", "",
                             primer, static_cast<uint16_t>(primer + 9), "eth", "Linux");
    }
    void TearDown() override
    {
        fs_reinicia_estado();
        servicio_prueba_pon(servicio_por_defecto());
    }

    // The default SIP server host of the service configuration.
    static void PonServidor(const char* host)
    {
        TServicio s = servicio_por_defecto();
        s.servidor_sip = host;
        servicio_prueba_pon(s);
    }

    // Parses m as the dispatcher would.
    static int Parsea(const std::string& m)
    {
        memset(mensaje, 0, sizeof mensaje);
        snprintf(mensaje, sizeof mensaje, "%s", m.c_str());
        return fs_parsea_mensaje();
    }

    int Procesa(const std::string& m, int* rio)
    {
        return fs_procesa_mensaje(rio, m.c_str(), static_cast<int>(m.size()));
    }

    std::string PrimeraEnviada(size_t i = 0) const
    {
        return i < enviados.size() ? lineas_de(enviados[i])[0] : std::string();
    }
};
