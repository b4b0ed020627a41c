/*
 * Feeds byte sequences to zEncuadrar as a TLS connection would and checks how it cuts them into
 * SIP messages. The caller owns the waiting bytes and passes them in again on each call, so a
 * message may be spread over several reads and one read may hold several messages. A positive
 * result is the length of the message taken off the front, 0 means nothing to hand over yet, and
 * ERROR_Z_DESCONEXION means the stream can no longer be cut.
 */
#include "sip/encuadre.h"

#include "sip/transporte_tls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A SIP message of exactly 'largo' bytes (at least 60) with a body of 'cuerpo'
// bytes; cabecera_cl replaces the Content-Length line ("" leaves it out).
std::string mensaje(size_t largo, size_t cuerpo, const std::string* cabecera_cl = nullptr)
{
    std::string cl = cabecera_cl ? *cabecera_cl : "Content-Length: " + std::to_string(cuerpo) + "\r\n";
    std::string inicio = "NOTIFY sip:a@b SIP/2.0\r\nCall-ID: 1\r\n";
    std::string fin = cl + "\r\n" + std::string(cuerpo, 'c');
    // What is left after the fixed parts is filled by the X header. For mensaje(100, 5) they take
    // 67 bytes, so 33 'x' are added. The subtraction is unsigned, so largo must not be below fijo.
    size_t fijo = inicio.size() + fin.size() + std::string("X: \r\n").size();
    EXPECT_GE(largo, fijo);
    return inicio + "X: " + std::string(largo - fijo, 'x') + "\r\n" + fin;
}

// The empty line goes in by pointer because a null pointer would ask for the correct header.
std::string sin_cl(size_t largo)
{
    std::string vacia;
    return mensaje(largo, 0, &vacia);
}

std::string con_cl(size_t largo, const std::string& valor, size_t cuerpo = 0)
{
    std::string linea = "Content-Length: " + valor + "\r\n";
    return mensaje(largo, cuerpo, &linea);
}

struct TPaso {
    std::string leido;     // bytes of this read ("" : nothing new)
    int resultado;         // result of the pass
    std::string entregado; // text in the buffer
    std::string espera;    // waiting bytes afterwards
    // Keep-alive token the pass should report; null when the read was not one.
    const char* vivo = nullptr;
};

struct TCaso {
    const char* caso;
    std::string espera;
    std::vector<TPaso> pasos;
};

int largo(const std::string& s)
{
    return static_cast<int>(s.size());
}

TEST(Encuadre, SecuenciasDeLecturas)
{
    const std::string m1 = mensaje(300, 20), m2 = mensaje(250, 0), corto = mensaje(100, 5), justo = mensaje(101, 5);
    // 4,095 bytes is the longest message still delivered as text; 4,096 is the first that is only
    // counted.
    const std::string grande = mensaje(5000, 3000), maximo = mensaje(4095, 100), lleno = mensaje(4096, 100);
    const std::string sin = sin_cl(200);
    // The 60 'x' bring this to 119 bytes, past the 100 at which a complete message is held back. A
    // result of 0 would therefore point to the wrong header being read as a 7-byte body.
    const std::string falso = "NOTIFY sip:a SIP/2.0\r\nX-Content-Length: 7\r\nCall-ID: 1\r\n" + std::string(60, 'x') +
                              "\r\n\r\n";
    // In the refused long message, 4,096 of its 5,000 bytes wait after the first read. The second
    // read completes it and the result is still 5,000, with no text, so the next message starts at
    // the right byte.
    const std::vector<TCaso> casos = {
        {"two messages in one read: the second comes from the next call",
         "",
         {{m1 + m2, largo(m1), m1, m2}, {"", largo(m2), m2, ""}, {"", 0, "", ""}}},
        {"a message split over two reads",
         "",
         {{m1.substr(0, 120), 0, "", m1.substr(0, 120)}, {m1.substr(120), largo(m1), m1, ""}}},
        {"split inside the blank line",
         "",
         {{m1.substr(0, m1.find("\r\n\r\n") + 2), 0, "", m1.substr(0, m1.find("\r\n\r\n") + 2)},
          {m1.substr(m1.find("\r\n\r\n") + 2), largo(m1), m1, ""}}},
        {"keep-alive tokens, alone and among waiting bytes",
         m1.substr(0, 50),
         {{"ESTAVIVO", 0, "", m1.substr(0, 50), "ESTAVIVO"},
          {"VIVOSIGO", 0, "", m1.substr(0, 50), "VIVOSIGO"},
          {m1.substr(50), largo(m1), m1, ""}}},
        {"a longer read that begins like a token is data",
         "",
         {{"ESTAVIVOX", 0, "", "ESTAVIVOX"}, {"ESTAVIV", 0, "", "ESTAVIVOXESTAVIV"}}},
        {"a complete message of 100 bytes is held until more bytes follow",
         "",
         {{corto, 0, "", corto}, {"", 0, "", corto}, {m2, largo(corto), corto, m2}, {"", largo(m2), m2, ""}}},
        {"101 bytes are delivered at once", "", {{justo, largo(justo), justo, ""}}},
        {"a message of 4,095 bytes is delivered", "", {{maximo, 4095, maximo, ""}}},
        {"a message of 4,096 bytes comes with an empty buffer", "", {{lleno, 4096, "", ""}}},
        {"a long message is refused and the stream stays framed",
         "",
         {{grande.substr(0, 4096), 0, "", grande.substr(0, 4096)},
          {grande.substr(4096) + m2, largo(grande), "", m2},
          {"", largo(m2), m2, ""}}},
        {"no Content-Length counts as no body", "", {{sin + m2, largo(sin), sin, m2}, {"", largo(m2), m2, ""}}},
        {"a Content-Length only in the second message is not the first one's",
         "",
         {{sin + m1, largo(sin), sin, m1}, {"", largo(m1), m1, ""}}},
        {"a header that only ends in Content-Length is not it", "", {{falso, largo(falso), falso, ""}}},
        {"a negative Content-Length counts as no body",
         "",
         {{con_cl(150, "-5") + m2, 150, con_cl(150, "-5"), m2}}},
        {"a huge Content-Length cannot be framed",
         "",
         {{con_cl(150, "99999999999999999999999"), ERROR_Z_DESCONEXION, "", ""}}},
        {"a Content-Length past the ceiling cannot be framed",
         "",
         {{con_cl(150, std::to_string(MAX_ESPERA_SIP)), ERROR_Z_DESCONEXION, "", ""}}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        std::string espera = c.espera;
        for (size_t i = 0; i < c.pasos.size(); i++) {
            const TPaso& p = c.pasos[i];
            SCOPED_TRACE("read " + std::to_string(i + 1));
            // Filled with '#' so that a pass delivering nothing must itself write the closing
            // null; the comparison below reads the buffer as a C string.
            std::vector<char> buffer(TAM_MENSAJE_SIP, '#');
            TEncuadre r = zEncuadrar(espera, p.leido.data(), p.leido.size(), buffer.data(), buffer.size());
            EXPECT_EQ(r.resultado, p.resultado);
            EXPECT_EQ(std::string(buffer.data()), p.entregado);
            EXPECT_EQ(espera, p.espera);
            EXPECT_STREQ(r.vivo, p.vivo);
        }
    }
}

TEST(Encuadre, LasCabecerasSinFinNoCrecenSinLimite)
{
    std::string espera;
    const std::string bloque(4096, 'h');
    std::vector<char> buffer(TAM_MENSAJE_SIP);
    size_t leidos = 0;
    int r = 0;
    // No blank line ever arrives, so the headers stay incomplete. The second condition ends the
    // loop should zEncuadrar never give up.
    while (r == 0 && leidos <= 2 * MAX_ESPERA_SIP) {
        r = zEncuadrar(espera, bloque.data(), bloque.size(), buffer.data(), buffer.size()).resultado;
        leidos += bloque.size();
        ASSERT_LE(espera.size(), MAX_ESPERA_SIP);
    }
    EXPECT_EQ(r, ERROR_Z_DESCONEXION);
    EXPECT_GT(leidos, MAX_ESPERA_SIP);
    EXPECT_TRUE(espera.empty());
}

TEST(Encuadre, UnCuerpoGrandeDentroDelTopeSeRechazaEntero)
{
    const std::string m = mensaje(60000, 59000), siguiente = mensaje(200, 10);
    const std::string todo = m + siguiente;
    std::string espera;
    std::vector<char> buffer(TAM_MENSAJE_SIP);
    std::vector<int> resultados;
    // 60,200 bytes make 14 full reads and a last one of 2,856, which completes the first message
    // and brings the whole of the second.
    for (size_t i = 0; i < todo.size(); i += 4096) {
        size_t n = std::min<size_t>(4096, todo.size() - i);
        resultados.push_back(zEncuadrar(espera, todo.data() + i, n, buffer.data(), buffer.size()).resultado);
    }
    // The 15th read gave only the long message, so one more call without new bytes is needed to
    // get the 200 that wait.
    resultados.push_back(zEncuadrar(espera, nullptr, 0, buffer.data(), buffer.size()).resultado);
    EXPECT_EQ(resultados.back(), largo(siguiente));
    EXPECT_EQ(std::string(buffer.data()), siguiente);
    resultados.pop_back();
    EXPECT_EQ(resultados.back(), largo(m));
    resultados.pop_back();
    for (int r : resultados)
        EXPECT_EQ(r, 0);
}

} // namespace
