/*
 * Checks the folder functions against a real file system, plus the texts that name the operating
 * system and the network card. The fixture supplies a temporary home, so the folder tests compare
 * returned paths with it and then read type and mode back from disk. The program folder is tested
 * in a second process as well: the test copies its own binary, runs the copy and parses what it
 * prints. The remaining tests call functions with fixed inputs or compare results between threads.
 */
#include "base/rutas.h"
#include "tests/support/home_temporal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/utils.h>

#include <filesystem>
#include <regex>
#include <set>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Uses lstat, so a symbolic link reports itself and not its target. The mask 07777 keeps the
// set-id and sticky bits, so a comparison with 0700 also fails if one of those is on.
unsigned modo(const std::string& ruta)
{
    struct stat st;
    EXPECT_EQ(lstat(ruta.c_str(), &st), 0) << ruta;
    return st.st_mode & 07777;
}

// Gives UTF-8 bytes whatever the locale, so results compare byte for byte with std::string paths.
std::string u8(const wxString& s)
{
    return std::string(s.utf8_str());
}

TEST_F(TPruebaConHome, PreferenciasSeCreanUnaVezYPrivadas)
{
    std::string pref = u8(GetPreferencesPath());
    EXPECT_EQ(pref, home.Home() + "/.pralix/softphone/");
    // The parent folder is in the list too: each level has to be 0700, not just the last one.
    for (const char* c : {"/.pralix", "/.pralix/softphone", "/.pralix/softphone/imagenes", "/.pralix/softphone/sonidos"})
        EXPECT_EQ(modo(home.Home() + c), 0700u) << c;

    // Kept: removing the tree does not make the second call create it again.
    fs::remove_all(home.Home() + "/.pralix");
    EXPECT_EQ(u8(GetPreferencesPath()), pref);
    EXPECT_FALSE(fs::exists(home.Home() + "/.pralix"));
}

TEST_F(TPruebaConHome, ContactosSinSubcarpetas)
{
    EXPECT_EQ(u8(GetContactosPath()), home.Home() + "/.pralix/contactos/");
    EXPECT_EQ(modo(home.Home() + "/.pralix/contactos"), 0700u);
    // Unlike the preferences folder, which comes with imagenes and sonidos, this one has to start
    // with nothing inside.
    EXPECT_TRUE(fs::is_empty(home.Home() + "/.pralix/contactos"));
}

TEST_F(TPruebaConHome, TemporalPrivadaPorUsuario)
{
    std::string esperado = home.Home() + "/tmp/pralix-" + std::to_string(getuid()) + "/";
    EXPECT_EQ(u8(GetTempPath()), esperado);
    // The final slash is cut off because a path ending in a slash makes lstat follow a link in the
    // last component.
    EXPECT_EQ(modo(esperado.substr(0, esperado.size() - 1)), 0700u);
}

TEST_F(TPruebaConHome, TemporalQueEsUnEnlaceSeRechaza)
{
    std::string ajena = home.Home() + "/ajena";
    fs::create_directory(ajena);
    // The link points at an existing folder of the same user, so being a link is the sole reason
    // to reject it. It must be in place before GetTempPath runs; the answer then falls back to a
    // folder under the preferences.
    fs::create_directory_symlink(ajena, home.Home() + "/tmp/pralix-" + std::to_string(getuid()));
    EXPECT_EQ(u8(GetTempPath()), home.Home() + "/.pralix/softphone/tmp/");
    EXPECT_EQ(modo(home.Home() + "/.pralix/softphone/tmp"), 0700u);
}

TEST_F(TPruebaConHome, TemporalQueNoEsCarpetaSeRechaza)
{
    home.Escribe(home.Home() + "/tmp/pralix-" + std::to_string(getuid()), "x");
    EXPECT_EQ(u8(GetTempPath()), home.Home() + "/.pralix/softphone/tmp/");
}

TEST(Rutas, CarpetaDelProgramaTalCual)
{
    // Run a copy of this very binary from a folder with a non-ASCII name.
    char propio[4096];
    // readlink adds no terminator, so one byte of the buffer is held back for the zero written
    // below.
    ssize_t n = readlink("/proc/self/exe", propio, sizeof propio - 1);
    ASSERT_GT(n, 0);
    propio[n] = 0;
    // The +1 keeps the slash: for "/a/b/prog" the last slash is at offset 4, so five characters
    // remain, "/a/b/".
    std::string carpeta = std::string(propio, strrchr(propio, '/') - propio + 1);
    EXPECT_EQ(u8(GetExecutablePath()), carpeta);
    EXPECT_EQ(u8(GetResourcesPath()), carpeta);
}

TEST(Rutas, CarpetaConAcentos)
{
    // This branch runs in the child process. It prints its folder and returns before the copying
    // and popen below, which stops the copy from starting further copies.
    if (getenv("PRALIX_HIJO_RUTAS")) {
        printf("RUTA=%s\n", u8(GetExecutablePath()).c_str());
        return;
    }
    THomeTemporal h;
    std::string carpeta = h.Home() + "/prueba-ñ/";
    fs::create_directory(carpeta);
    fs::copy_file("/proc/self/exe", carpeta + "copia");
    fs::permissions(carpeta + "copia", fs::perms::owner_all);
    // The filter makes the child run this test alone, and the variable sends it into the early
    // branch.
    std::string orden = "PRALIX_HIJO_RUTAS=1 '" + carpeta +
                        "copia' --gtest_filter=Rutas.CarpetaConAcentos 2>/dev/null";
    FILE* p = popen(orden.c_str(), "r");
    ASSERT_TRUE(p);
    std::string salida;
    char buf[512];
    while (fgets(buf, sizeof buf, p))
        salida += buf;
    pclose(p);
    // The child's output also holds the test framework's own lines, so the RUTA line is searched
    // for. Including the newline proves that the path ends right after its slash.
    EXPECT_NE(salida.find("RUTA=" + carpeta + "\n"), std::string::npos) << salida;
}

TEST(SistemaOperativo, TablaDeVersiones)
{
    struct TCaso {
        uint32_t mayor, menor, build;
        const char* texto;
    } casos[] = {
        {10, 0, 19045, "Windows 10 (build 19045)"},
        {10, 0, 22631, "Windows 10 (build 22631)"}, // Windows 11 reports 10
        {6, 3, 9600, "Windows 8.1 (build 9600)"},
        {6, 2, 9200, "Windows 8 (build 9200)"},
        {6, 1, 7601, "Windows 7 (build 7601)"},
        {6, 0, 6002, "Windows Vista (build 6002)"},
        {5, 1, 2600, "Windows XP (build 2600)"},
        {6, 4, 9841, "Windows ??? Ma:6 Mi:4 (build 9841)"},
        {5, 2, 3790, "Windows ??? Ma:5 Mi:2 (build 3790)"},
        {0, 0, 0, "Linux de prueba"},
    };
    for (const auto& c : casos) {
        TVersionWindows v{};
        v.mayor = c.mayor;
        v.menor = c.menor;
        v.build = c.build;
        EXPECT_EQ(u8(TextoSistemaOperativo(v, "Linux de prueba")), c.texto);
    }
}

TEST(SistemaOperativo, EnLinuxEsLaDescripcionDelToolkit)
{
    TVersionWindows v = GetVersionWindows();
    EXPECT_EQ(v.mayor, 0u);
    EXPECT_EQ(GetSistemaOperativo(), wxGetOsDescription());
    EXPECT_FALSE(GetSistemaOperativo().empty());
}

TEST(Mac, FormaYBufferPorHilo)
{
    // Two shapes are allowed: six lowercase hex pairs, or the fallback with 99 at both ends and
    // four decimal pairs between.
    std::regex forma("^([0-9a-f]{2}(:[0-9a-f]{2}){5}|99(:[0-9]{2}){4}:99)$");
    const char* mio = dame_mac();
    std::string texto = mio;
    EXPECT_TRUE(std::regex_match(texto, forma)) << texto;
    const char* otro = nullptr;
    std::thread([&] { otro = dame_mac(); }).join();
    // Only the addresses are compared. The other thread has ended, so its buffer must not be read;
    // the cast to void pointers also keeps a failure message from printing it as text.
    EXPECT_NE(static_cast<const void*>(mio), static_cast<const void*>(otro));
    // Content comparison: the call in the other thread must have left this thread's text alone.
    EXPECT_EQ(texto, mio);
}

TEST(Mac, RespaldoSinInterfaces)
{
    std::regex forma("^99(:[0-9]{2}){4}:99$");
    std::set<std::string> vistos;
    // Ten consecutive seconds are tried and at least nine distinct texts are required, so one
    // coincidence is tolerated.
    for (time_t t = 1765000000; t < 1765000010; t++) {
        char texto[256];
        dame_mac_respaldo(texto, sizeof texto, t);
        EXPECT_TRUE(std::regex_match(texto, forma)) << texto;
        vistos.insert(texto);
    }
    // Different seconds give different texts.
    EXPECT_GE(vistos.size(), 9u);
}

} // namespace
