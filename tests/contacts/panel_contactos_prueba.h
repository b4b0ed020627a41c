// The fixture of the contacts panel's tests under Xvfb: the local service
// with the suite's accounts, a private HOME, a frame to hold the panels, and
// what the tests read back (the service's request log, the deciphered cache).
#pragma once
#include "contacts/ficheros_contactos.h"
#include "contacts/panel_contactos.h"
#include "tests/support/espera.h"
#include "tests/support/home_temporal.h"
#include "tests/support/servicio_local_prueba.h"
#include "tests/support/servicio_prueba.h"
#include "tests/support/wx_prueba.h"

#include <gtest/gtest.h>
#include <wx/frame.h>

#include <functional>
#include <map>
#include <string>

// Each suite starts its service from SetUpTestSuite and stops it from
// TearDownTestSuite.
class TPruebaPanelContactos : public TServicioDeSuite<TPruebaConHome> {
protected:

    void SetUp() override
    {
        ASSERT_TRUE(servicio && servicio->EnMarcha());
        ASSERT_EQ(servicio->Orden("reinicia")["ok"], true);
        servicio_prueba_pon(servicio->Servicio());
        contactos_pon_limites(10, 30);
        marco = new wxFrame(nullptr, wxID_ANY, "Contactos", wxDefaultPosition, wxSize(960, 420));
        marco->Show();
    }
    void TearDown() override
    {
        marco->Destroy();
        Pump(50);
        contactos_pon_limites(10, 120);
        contactos_pon_prueba_escritura(nullptr);
    }
    // A panel as the main window builds it: no account yet, the origin set;
    // with vista, also shown (its controls built), as its page once opened.
    TPanelContactos* Panel(bool vista = true)
    {
        auto* p = new TPanelContactos(marco, marco, 0, "", "", true, 12, nullptr, false);
        p->ponerOrigen("00:11:22:33:44:55", "voip_pralix_desktop", "2.2.0");
        if (vista)
            p->crearVista();
        return p;
    }
    static bool Espera(const std::function<bool()>& c, int ms = 20000) { return espera_hasta(c, ms); }
    // The contacts requests of one action (and account), in arrival order.
    static nlohmann::json Peticiones(const std::string& accion, const std::string& usuario = "")
    {
        nlohmann::json r = nlohmann::json::array();
        const nlohmann::json todas = servicio->Orden("web.peticiones", {{"ruta", "apicontactos2"}});
        for (const nlohmann::json& e : todas["peticiones"]) {
            std::map<std::string, std::string> campos;
            for (const nlohmann::json& c : e["campos"])
                campos.emplace(c[0], c[1]);
            if (campos["accion"] == accion && (usuario.empty() || campos["usuario_voip"] == usuario))
                r.push_back(e);
        }
        return r;
    }
    // The account's cache file, deciphered.
    static std::string Cache(const char* usuario)
    {
        std::string claro;
        decryptFile(rutaCacheContactos(usuario), claro);
        return claro;
    }

    wxFrame* marco = nullptr;
};
