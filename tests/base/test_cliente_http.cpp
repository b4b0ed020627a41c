#include "base/cliente_http.h"

#include <gtest/gtest.h>

namespace {

TEST(ClienteHttp, EscapaCadaValor)
{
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
    EXPECT_NE(campos.ParaLog().find("&fichero=foto.jpg[multiform/data]"), std::string::npos);
}

TEST(ClienteHttp, EnmascaraUrlsYCuerpos)
{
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
        std::string cuerpo = "previo";
        THttpResultado r = http_pide(c.p, cuerpo);
        EXPECT_EQ(r.codigo, c.codigo) << c.nombre;
        EXPECT_EQ(r.estado, 0) << c.nombre;
        EXPECT_EQ(cuerpo, "") << c.nombre;
    }

    THttpPeticion larga = peticion("h.invalid", "/x");
    larga.campos.Anade("v", std::string(kHttpUrlMaxima, 'a'));
    std::string cuerpo;
    EXPECT_EQ(http_pide(larga, cuerpo).codigo, CURLE_URL_MALFORMAT);

    THttpPeticion fichero_en_get = peticion("h.invalid", "/x");
    fichero_en_get.campos.AnadeFichero("f", "/dev/null", "f", "t");
    EXPECT_EQ(http_pide(fichero_en_get, cuerpo).codigo, CURLE_BAD_FUNCTION_ARGUMENT);
    EXPECT_EQ(http_pide(peticion("h.invalid", "/x"), -1).codigo, CURLE_WRITE_ERROR);
    THttpPeticion sin_limite = peticion("h.invalid", "/x");
    sin_limite.limite_total_s = 0;
    EXPECT_EQ(http_pide(sin_limite, cuerpo).codigo, CURLE_BAD_FUNCTION_ARGUMENT);
}

} // namespace
