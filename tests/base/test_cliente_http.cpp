/*
 * Checks the HTTP client from the escaping of a single value up to a whole request. A
 * THttpPeticion holds the host, path, method and ordered fields; http_url and http_para_log turn
 * it into the URL to send and the masked line to log, and http_pide runs it and reports a curl
 * code. One test uses a real loopback socket, and it needs a process where libcurl is not loaded
 * yet, so it may start the program again.
 */
#include "base/cliente_http.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

TEST(ClienteHttp, EscapaCadaValor)
{
    // A "%" already in the value is escaped too, so "%25" goes out as "%2525", and "é" gives one
    // triplet for each of its two UTF-8 bytes. The last value is built with its length, 3, since a
    // plain literal would end at the zero byte.
    const struct {
        std::string valor, codificado;
    } casos[] = {
        {"", ""},
        {"955201347", "955201347"},
        {"voip_pralix_desktop", "voip_pralix_desktop"},
        {"00:1a:2b:3c:4d:5e", "00:1a:2b:3c:4d:5e"},
        {"2.2.0-x~y", "2.2.0-x~y"},
        {"a&b+c%25 é#", "a%26b%2Bc%2525%20%C3%A9%23"},
        {"x&accion=eliminar_todo", "x%26accion%3Deliminar_todo"},
        {"Smith & Sons", "Smith%20%26%20Sons"},
        {"/?@\n", "%2F%3F%40%0A"},
        {std::string("a\0b", 3), "a%00b"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(http_escapa(c.valor), c.codificado) << c.valor;
}

// Byte for byte what curl's own escaping gives, ":" apart.
TEST(ClienteHttp, EscapaComoCurl)
{
    std::string todos;
    for (int c = 0; c < 256; c++)
        todos += static_cast<char>(c);
    for (size_t i = 0; i < todos.size(); i++) {
        const std::string valor = todos.substr(i, 1);
        // The explicit length of 1 lets the zero byte through as "%00"; with a length of 0 curl
        // would call strlen. The result is curl's allocation, so it is copied before curl_free.
        char* e = curl_easy_escape(nullptr, valor.data(), static_cast<int>(valor.size()));
        ASSERT_NE(e, nullptr);
        const std::string de_curl = e == std::string("%3A") ? ":" : e;
        curl_free(e);
        EXPECT_EQ(http_escapa(valor), de_curl) << "byte " << i;
    }
}

bool curl_cargado()
{
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so asking does not
    // load it. That handle counts as a reference, which dlclose gives back.
    void* h = dlopen("libcurl.so.4", RTLD_NOLOAD | RTLD_LAZY);
    if (h)
        dlclose(h);
    return h != nullptr;
}

// libcurl and what it brings cost the start a tenth of its time: the program
// loads it with its first request, not before. Run in a process where an
// earlier test made a request, the test runs again in a new one.
TEST(ClienteHttp, LibcurlLlegaConLaPrimeraPeticion)
{
    constexpr const char* kNuevo = "PRALIX_PRUEBA_PROCESO_NUEVO";
    // The variable stops the recursion: the new process has it set and goes on to the checks even
    // if libcurl is loaded there, which then fails. The path uses this process's pid because
    // "self" would be the shell that system starts.
    if (curl_cargado() && !getenv(kNuevo)) {
        const std::string orden = std::string(kNuevo) + "=1 /proc/" + std::to_string(getpid()) +
                                  "/exe --gtest_filter=ClienteHttp.LibcurlLlegaConLaPrimeraPeticion > /dev/null";
        EXPECT_EQ(system(orden.c_str()), 0) << "el proceso nuevo fallo";
        return;
    }
    EXPECT_FALSE(curl_cargado()) << "libcurl cargado al arrancar";

    // Bound and not listening: a connection to it is refused at once.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    // The port stays 0, so bind picks a free one and getsockname writes it back into a. The socket
    // stays open until the request ends, so that no other process can take the port and answer.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), n), 0);
    ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &n), 0);
    THttpPeticion p;
    p.https = false;
    p.host = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    p.ruta = "/cgi-bin/brisanter2/apiversion";
    p.campos.Anade("password_voip", "se&cre t");
    // What the window builds of a request before it goes loads nothing.
    EXPECT_EQ(http_para_log(p), "GET http://" + p.host + p.ruta + "?password_voip=****");
    EXPECT_EQ(http_url(p), "http://" + p.host + p.ruta + "?password_voip=se%26cre%20t");
    EXPECT_FALSE(curl_cargado()) << "libcurl cargado al preparar una peticion";

    std::string cuerpo;
    const THttpResultado r = http_pide(p, cuerpo);
    close(s);
    EXPECT_EQ(r.codigo, CURLE_COULDNT_CONNECT) << r.error;
    EXPECT_FALSE(r.error.empty());
    EXPECT_TRUE(curl_cargado());
}

TEST(ClienteHttp, CamposEnOrdenYParaElLog)
{
    THttpCampos campos;
    campos.Anade("usuario_voip", "955201347");
    campos.Anade("password_voip", "se&cre t");
    campos.Anade("nota", "x&accion=eliminar_todo");
    campos.Anade("id", "");
    EXPECT_EQ(campos.Codifica(),
              "usuario_voip=955201347&password_voip=se%26cre%20t&nota=x%26accion%3Deliminar_todo&id=");
    EXPECT_EQ(campos.ParaLog(), "usuario_voip=955201347&password_voip=****&nota=x%26accion%3Deliminar_todo&id=");
    EXPECT_FALSE(campos.TieneFichero());
    campos.AnadeFichero("fichero", "/tmp/f.jpg", "foto.jpg", "multiform/data");
    EXPECT_TRUE(campos.TieneFichero());
    // The log shows a file by the name it is sent under, with its type in brackets.
    EXPECT_NE(campos.ParaLog().find("&fichero=foto.jpg[multiform/data]"), std::string::npos);
}

TEST(ClienteHttp, EnmascaraUrlsYCuerpos)
{
    // A field is masked only when its whole name matches: "pass" is hidden, but "passx", "mypass"
    // and "pass_voip" are not. An empty value becomes "****" as well, and a repeated field is
    // masked each time.
    const struct {
        std::string texto, esperado;
    } casos[] = {
        {"https://h/p?usuario_voip=1&password_voip=se%26cre%20t&mac=m", "https://h/p?usuario_voip=1&password_voip=****&mac=m"},
        {"principal=1&pass=x&accion=listar", "principal=1&pass=****&accion=listar"},
        {"a=1&password=", "a=1&password=****"},
        {"password=1&password=2", "password=****&password=****"},
        {"passx=1&mypass=2&pass_voip=3", "passx=1&mypass=2&pass_voip=3"},
        {"https://h/sin/consulta", "https://h/sin/consulta"},
        {"texto sin campos", "texto sin campos"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(http_enmascara(c.texto), c.esperado) << c.texto;
}

TEST(ClienteHttp, UrlYLineaDeLog)
{
    THttpPeticion p;
    p.host = "127.0.0.1:8443";
    p.ruta = "/cgi-bin/brisanter2/api_consumos";
    p.campos.Anade("usuario_voip", "u");
    p.campos.Anade("password_voip", "p w");
    EXPECT_EQ(http_url(p), "https://127.0.0.1:8443/cgi-bin/brisanter2/api_consumos?usuario_voip=u&password_voip=p%20w");
    EXPECT_EQ(http_para_log(p), "GET https://127.0.0.1:8443/cgi-bin/brisanter2/api_consumos?usuario_voip=u&password_voip=****");
    // With a POST the fields leave the URL, yet the log line still shows them after a "?", masked
    // as for a GET.
    p.metodo = THttpMetodo::PostUrl;
    p.https = false;
    EXPECT_EQ(http_url(p), "http://127.0.0.1:8443/cgi-bin/brisanter2/api_consumos");
    p.metodo = THttpMetodo::PostMultipart;
    EXPECT_EQ(http_para_log(p),
              "POST http://127.0.0.1:8443/cgi-bin/brisanter2/api_consumos?usuario_voip=u&password_voip=**** "
              "(multipart/form-data)");
}

// Refused before any connection: nothing listens on these hosts.
TEST(ClienteHttp, RechazaLoQueNoSePuedeEnviar)
{
    auto peticion = [](const std::string& host, const std::string& ruta) {
        THttpPeticion p;
        p.host = host;
        p.ruta = ruta;
        return p;
    };
    const struct {
        const char* nombre;
        THttpPeticion p;
        CURLcode codigo;
    } casos[] = {
        {"host con blanco", peticion("a b", "/x"), CURLE_URL_MALFORMAT},
        {"host con ruta", peticion("h.invalid/x", "/x"), CURLE_URL_MALFORMAT},
        {"host con usuario", peticion("u@h.invalid", "/x"), CURLE_URL_MALFORMAT},
        {"puerto 0", peticion("h.invalid:0", "/x"), CURLE_URL_MALFORMAT},
        {"ruta sin barra", peticion("h.invalid", "x"), CURLE_URL_MALFORMAT},
    };
    for (const auto& c : casos) {
        // The earlier content shows that a refused request still empties the body, so a caller
        // cannot take an old answer for a new one.
        std::string cuerpo = "previo";
        THttpResultado r = http_pide(c.p, cuerpo);
        EXPECT_EQ(r.codigo, c.codigo) << c.nombre;
        EXPECT_EQ(r.estado, 0) << c.nombre;
        EXPECT_EQ(cuerpo, "") << c.nombre;
    }

    THttpPeticion larga = peticion("h.invalid", "/x");
    // The value alone has the maximum length, so scheme, host and field name push the URL over it.
    larga.campos.Anade("v", std::string(kHttpUrlMaxima, 'a'));
    std::string cuerpo;
    EXPECT_EQ(http_pide(larga, cuerpo).codigo, CURLE_URL_MALFORMAT);

    THttpPeticion fichero_en_get = peticion("h.invalid", "/x");
    fichero_en_get.campos.AnadeFichero("f", "/dev/null", "f", "t");
    EXPECT_EQ(http_pide(fichero_en_get, cuerpo).codigo, CURLE_BAD_FUNCTION_ARGUMENT);
    EXPECT_EQ(http_pide(peticion("h.invalid", "/x"), -1).codigo, CURLE_WRITE_ERROR);
    THttpPeticion sin_limite = peticion("h.invalid", "/x");
    // Zero means no timeout to libcurl, so it is refused here instead of leaving a request without
    // a limit.
    sin_limite.limite_total_s = 0;
    EXPECT_EQ(http_pide(sin_limite, cuerpo).codigo, CURLE_BAD_FUNCTION_ARGUMENT);
}

} // namespace
