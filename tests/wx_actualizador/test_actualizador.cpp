// The updater's pieces without a window: the file name and the split of the
// package address, and the unpacking of crafted zips into a private folder.
#include "tests/wx_actualizador/paquete_prueba.h"
#include "wx_actualizador/actualizador.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string u8(const wxString& s)
{
    return std::string(s.utf8_str());
}

TEST(Direccion, NombreDeFicheroYPartesDeLaDireccion)
{
    struct {
        const char* url;
        const char* nombre;
        bool valida;
        const char* host;
        const char* ruta;
        std::vector<std::pair<std::string, std::string>> campos;
    } casos[] = {
        {"https://api.example.net/brisanter2/private/voip_pralix/voip_pralix.zip?t=123", "voip_pralix.zip", true,
         "api.example.net", "/brisanter2/private/voip_pralix/voip_pralix.zip", {{"t", "123"}}},
        {"https://127.0.0.1:8443/a/b/paquete.zip", "paquete.zip", true, "127.0.0.1:8443", "/a/b/paquete.zip", {}},
        {"https://h.example/p.zip?t=1&x=2&&solo", "p.zip", true, "h.example", "/p.zip",
         {{"t", "1"}, {"x", "2"}, {"solo", ""}}},
        {"https://h.example/dir/instalador?t=5/6", "6", true, "h.example", "/dir/instalador", {{"t", "5/6"}}},
        {"voip_pralix.zip", "actualizador.zip", false, "", "", {}},
        {"http://api.example.net/voip_pralix.zip?t=1", "voip_pralix.zip", false, "", "", {}},
        {"https://mal host/voip_pralix.zip", "voip_pralix.zip", false, "", "", {}},
        {"https://h.example;rm -rf/voip_pralix.zip", "voip_pralix.zip", false, "", "", {}},
        {"https:///voip_pralix.zip", "voip_pralix.zip", false, "", "", {}},
        {"https://h.example:99999/voip_pralix.zip", "voip_pralix.zip", false, "", "", {}},
        {"https://h.example/p.zip#x", "p.zip#x", false, "", "", {}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(u8(TActualizador::DameNombreFichero(wxString::FromUTF8(c.url))), c.nombre);
        const TDireccionPaquete d = actualizador_parte_direccion(c.url);
        ASSERT_EQ(d.valida, c.valida);
        if (!c.valida)
            continue;
        EXPECT_EQ(d.host, c.host);
        EXPECT_EQ(d.ruta, c.ruta);
        EXPECT_EQ(d.campos, c.campos);
        // The client rebuilds the same address; the signature lies beside it.
        const THttpPeticion p = actualizador_peticion_paquete(d);
        const THttpPeticion f = actualizador_peticion_firma(d);
        EXPECT_EQ(http_url(f), "https://" + d.host + d.ruta + ".sig");
        EXPECT_EQ(p.limite_conexion_s, 10);
        EXPECT_EQ(p.limite_total_s, 1800);
        if (std::string(c.url).find("t=123") != std::string::npos) {
            EXPECT_EQ(http_url(p), c.url);
        }
    }
}

// The regular files and folders below a folder, with their permission bits.
std::map<std::string, unsigned> arbol(const std::string& raiz)
{
    std::map<std::string, unsigned> r;
    for (const auto& e : fs::recursive_directory_iterator(raiz)) {
        struct stat st;
        lstat(e.path().c_str(), &st);
        r[fs::relative(e.path(), raiz).string() + (S_ISDIR(st.st_mode) ? "/" : "")] = st.st_mode & 07777;
    }
    return r;
}

class Descomprime : public TPruebaConHome {
protected:
    void SetUp() override
    {
        destino = home.Home() + "/privada";
        ASSERT_EQ(mkdir(destino.c_str(), 0700), 0);
    }

    // Unpacks a zip made from entradas into destino.
    std::string Extrae(const json& entradas)
    {
        const std::string zip = home.Home() + "/p" + std::to_string(n++) + ".zip";
        EXPECT_TRUE(crea_zip(zip, entradas));
        return u8(TActualizador::ExtractZipFiles(lee_fichero(zip), destino));
    }

    std::string destino;
    int n = 0;
};

TEST_F(Descomprime, LaUltimaEntradaSeArrancaYLasDemasQuedanJuntoAElla)
{
    const json entradas = {
        {{"nombre", "datos/"}, {"tipo", "carpeta"}, {"modo", 0755}},
        {{"nombre", "datos/sub/leeme.txt"}, {"datos", "hola"}, {"modo", 0644}},
        {{"nombre", "lib/ayuda"}, {"datos", "#!/bin/sh\n"}, {"modo", 0777}},
        {{"nombre", "grande.bin"}, {"azar", 300000}},
        {{"nombre", "instala.sh"}, {"datos", "#!/bin/sh\nexit 0\n"}, {"modo", 0644}},
    };
    ASSERT_EQ(Extrae(entradas), "instala.sh");
    const std::map<std::string, unsigned> esperado = {
        {"datos/", 0700},     {"datos/sub/", 0700},   {"datos/sub/leeme.txt", 0600}, {"lib/", 0700},
        {"lib/ayuda", 0700},  {"grande.bin", 0600},   {"instala.sh", 0700},
    };
    EXPECT_EQ(arbol(destino), esperado);
    EXPECT_EQ(lee_fichero(destino + "/datos/sub/leeme.txt"), "hola");
    EXPECT_EQ(fs::file_size(destino + "/grande.bin"), 300000u);
}

TEST_F(Descomprime, LoQuePodriaSalirDeLaCarpetaRechazaElPaqueteEntero)
{
    const std::string fuera = home.Home() + "/fuera";
    const json bueno = {{"nombre", "antes.txt"}, {"datos", "x"}};
    const json ultimo = {{"nombre", "instala.sh"}, {"datos", "#!/bin/sh\n"}};
    struct {
        const char* caso;
        json entrada;
    } casos[] = {
        {"..", {{"nombre", "../fuera"}, {"datos", "x"}}},
        {".. dentro", {{"nombre", "a/../../fuera"}, {"datos", "x"}}},
        {"absoluta", {{"nombre", fuera}, {"datos", "x"}}},
        {"/etc", {{"nombre", "/etc/x"}, {"datos", "x"}}},
        {"enlace", {{"nombre", "enlace"}, {"tipo", "enlace"}, {"modo", 0777}, {"datos", fuera}}},
        {"dispositivo", {{"nombre", "disco"}, {"tipo", "dispositivo"}, {"datos", ""}}},
        {"set-uid", {{"nombre", "suid"}, {"modo", 04755}, {"datos", "x"}}},
        {"set-gid", {{"nombre", "sgid"}, {"modo", 02755}, {"datos", "x"}}},
        {"barra invertida", {{"nombre", "..\\fuera"}, {"datos", "x"}}},
        {"componente vacio", {{"nombre", "a//b"}, {"datos", "x"}}},
        {"punto", {{"nombre", "./b"}, {"datos", "x"}}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        // Wherever the bad entry stands, nothing at all is written.
        for (const json& lista : {json{bueno, c.entrada, ultimo}, json{bueno, c.entrada}}) {
            EXPECT_EQ(Extrae(lista), "");
            EXPECT_TRUE(arbol(destino).empty());
            EXPECT_FALSE(fs::exists(fs::symlink_status(fuera)));
        }
    }
    EXPECT_FALSE(fs::exists("/etc/x"));
}

TEST_F(Descomprime, UnArchivoRotoNoArrancaNada)
{
    // The last entry a folder: there is nothing to start.
    EXPECT_EQ(Extrae({{{"nombre", "a.txt"}, {"datos", "x"}}, {{"nombre", "d/"}, {"tipo", "carpeta"}}}), "");
    EXPECT_TRUE(arbol(destino).empty());
    // The same name twice is never overwritten.
    EXPECT_EQ(Extrae({{{"nombre", "a"}, {"datos", "1"}}, {{"nombre", "a"}, {"datos", "2"}}}), "");
    EXPECT_EQ(lee_fichero(destino + "/a"), "1");
    fs::remove(destino + "/a");

    // A byte of an entry's data changed: its CRC fails.
    const std::string zip = home.Home() + "/crc.zip";
    ASSERT_TRUE(crea_zip(zip, {{{"nombre", "instala.sh"}, {"datos", std::string(64, 'A')}, {"guardado", true}}}));
    std::string bytes = lee_fichero(zip);
    bytes[bytes.find(std::string(64, 'A')) + 10] = 'B';
    EXPECT_EQ(u8(TActualizador::ExtractZipFiles(bytes, destino)), "");
    // Not a zip, an empty one, and a zip cut short.
    EXPECT_EQ(u8(TActualizador::ExtractZipFiles("no es un zip", destino)), "");
    EXPECT_EQ(u8(TActualizador::ExtractZipFiles("", destino)), "");
    EXPECT_EQ(u8(TActualizador::ExtractZipFiles(lee_fichero(zip).substr(0, 60), destino)), "");
}

} // namespace
