// The call panel's pictures on a real HTML window: whatever a disk left in
// place of one, the page is set without waiting on it, the picture is read
// and logged once however often the page is set, and a good one is read.
#include "base/log.h"
#include "principal/info_llamada.h"
#include "tests/support/home_temporal.h"
#include "tests/support/texto_prueba.h"
#include "tests/support/wx_prueba.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <wx/frame.h>
#include <wx/html/htmlwin.h>
#include <wx/image.h>

#include <filesystem>
#include <functional>
#include <string>

namespace {

TEST(ImagenesInfoLlamada, UnaFotoQueNoEsUnFicheroSeAnotaUnaVez)
{
    THomeTemporal home;
    pon_nombre_base_log((home.Home() + "/DEBUG").c_str());
    auto* marco = new wxFrame(nullptr, wxID_ANY, "Info");
    auto* ventana = new wxHtmlWindow(marco, wxID_ANY, wxDefaultPosition, wxSize(400, 100));
    TImagenesInfoLlamada* imagenes = TImagenesInfoLlamada::Instala(ventana);
    const std::string buena = home.Home() + "/buena.png";
    wxImage roja(56, 47);
    roja.SetRGB(wxRect(0, 0, 56, 47), 255, 0, 0);
    ASSERT_TRUE(roja.SaveFile(wxString::FromUTF8(buena), wxBITMAP_TYPE_PNG));
    const struct {
        const char* nombre;
        std::function<void(const std::string&)> prepara;
        bool anotada; // a log line names it
    } casos[] = {
        {"tuberia", [](const std::string& r) { ASSERT_EQ(mkfifo(r.c_str(), 0600), 0); }, true},
        {"enlace a /dev/zero", [](const std::string& r) { std::filesystem::create_symlink("/dev/zero", r); }, true},
        {"carpeta", [](const std::string& r) { std::filesystem::create_directory(r); }, true},
        {"buena", [&](const std::string& r) { std::filesystem::copy_file(buena, r); }, false},
    };
    int n = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        TCamposInfoLlamada campos;
        campos.foto = home.Home() + "/foto_" + std::to_string(n++) + ".png";
        c.prepara(campos.foto);
        const int antes = imagenes->Lecturas();
        // Set again every second while a call counts its time.
        for (int vez = 0; vez < 3; vez++) {
            ventana->SetPage(wxString::FromUTF8(ConstruirInfoLlamada(campos, SIN_LINEA_ACTIVA, {}).html));
            imagenes->PaginaPuesta();
        }
        EXPECT_EQ(imagenes->Lecturas(), antes + 1);
        const std::string log = lee_logs_diarios(home.Home());
        EXPECT_EQ(cuenta_apariciones(log, "[IMAGEN] no se puede leer " + campos.foto), c.anotada ? 1u : 0u) << log;
    }
    marco->Destroy();
    Pump(20);
    pon_nombre_base_log("");
}

} // namespace
