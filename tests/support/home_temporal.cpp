/*
 * Moves the process into a fresh directory by pointing HOME and TMPDIR at it, and puts both
 * variables back when the object goes. rutas_olvida follows each change of the two. The extra
 * servicio.conf lines are kept in the object, and Escribe adds them each time that file is written
 * through it.
 */
#include "tests/support/home_temporal.h"

#include "base/rutas.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

THomeTemporal::THomeTemporal()
{
    std::string plantilla = (std::filesystem::temp_directory_path() / "pralix-prueba-XXXXXX").string();
    // mkdtemp replaces the X's in place, so plantilla holds the real path only after it succeeds.
    if (!mkdtemp(plantilla.data()))
        throw std::runtime_error("mkdtemp");
    home = plantilla;
    std::filesystem::create_directory(home + "/tmp");
    if (const char* h = getenv("HOME")) {
        habia_home = true;
        home_anterior = h;
    }
    if (const char* t = getenv("TMPDIR")) {
        habia_tmpdir = true;
        tmpdir_anterior = t;
    }
    setenv("HOME", home.c_str(), 1);
    setenv("TMPDIR", (home + "/tmp").c_str(), 1);
    rutas_olvida();
}

THomeTemporal::~THomeTemporal()
{
    if (habia_home)
        setenv("HOME", home_anterior.c_str(), 1);
    else
        unsetenv("HOME");
    if (habia_tmpdir)
        setenv("TMPDIR", tmpdir_anterior.c_str(), 1);
    else
        unsetenv("TMPDIR");
    rutas_olvida();
    std::error_code ec;
    // A test may have taken permissions off the folder, which would stop its removal. The
    // error_code forms keep the destructor from throwing.
    std::filesystem::permissions(home, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(home, ec);
}

std::string THomeTemporal::Preferencias() const
{
    return std::string(GetPreferencesPath().utf8_str());
}

const char kServicioVersionCerrado[] = "servidor_version = 127.0.0.1:1\n";

std::string THomeTemporal::Escribe(const std::string& ruta, const std::string& contenido) const
{
    std::filesystem::create_directories(std::filesystem::path(ruta).parent_path());
    std::ofstream f(ruta, std::ios::binary);
    f << contenido;
    // The path is compared as text, so only this exact spelling gets the extra lines. Contents "a
    // = 1" without a newline get one first, or the first extra line would join them.
    if (!lineas_servicio.empty() && ruta == Preferencias() + "servicio.conf") {
        if (!contenido.empty() && contenido.back() != '\n')
            f << '\n';
        f << lineas_servicio;
    }
    return ruta;
}

void THomeTemporal::VersionCerrada()
{
    PonLineasServicio(kServicioVersionCerrado);
}

void THomeTemporal::VersionEn(const std::string& host)
{
    PonLineasServicio("servidor_version = " + host + "\n");
}

void THomeTemporal::PonLineasServicio(const std::string& lineas)
{
    lineas_servicio = lineas;
    const std::string conf = Preferencias() + "servicio.conf";
    // lineas_servicio must be set by now, because Escribe reads it. The old contents are read
    // before Escribe empties the file, and a missing file counts as empty.
    Escribe(conf, lee_fichero(conf));
}

std::string lee_fichero(const std::string& ruta)
{
    std::ifstream f(ruta, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string lee_logs_diarios(const std::string& carpeta)
{
    std::vector<std::string> nombres;
    std::error_code e;
    // With the error_code, a folder that does not open gives an empty result, not an exception.
    for (const auto& f : std::filesystem::directory_iterator(carpeta, e))
        if (f.path().filename().string().rfind("DEBUG_log.", 0) == 0)
            nombres.push_back(f.path().string());
    // Directory iteration has no set order, so the names decide it.
    std::sort(nombres.begin(), nombres.end());
    std::string todo;
    for (const std::string& n : nombres)
        todo += lee_fichero(n);
    return todo;
}
