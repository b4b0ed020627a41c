// Shared pieces of the settings object's tests: a private HOME with a known
// service configuration and device list, the log of the test, the folder's
// files, and driving the dialog inside its modal loop.
#pragma once
#include "base/log.h"
#include "base/rutas.h"
#include "platform/ola.h"
#include "settings/configuracion.h"
#include "tests/support/espera.h"
#include "tests/support/home_temporal.h"
#include "tests/support/servicio_prueba.h"
#include "tests/support/wx_prueba.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <wx/msgdlg.h>
#include <wx/testing.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The device names the audio layer enumerates, in place of ALSA's.
class TFabricaNombres : public IFabricaOlas {
public:
    std::vector<std::string> entradas = {"Micro USB", "Micro interno"};
    std::vector<std::string> salidas = {"Altavoz USB", "Auriculares"};
    int listas_pedidas = 0;
    // A sound server answers: set once the lists above are its own.
    std::atomic<bool> contesta{false};

    std::unique_ptr<IOlaEntrada> crea_entrada() override { return nullptr; }
    bool servidor_contesta() override { return contesta; }
    std::unique_ptr<IOlaSalida> crea_salida() override { return nullptr; }
    std::vector<TDispositivoOla> lista_dispositivos(bool entrada) override
    {
        listas_pedidas++;
        std::vector<TDispositivoOla> r;
        for (const std::string& n : entrada ? entradas : salidas)
            r.push_back({n, "null"});
        return r;
    }
};

// Every getter and value member, to compare two states of the settings.
inline std::vector<std::string> valores_de(TConfiguracion& c)
{
    std::vector<std::string> r;
    for (int v : {c.DameCalidadAudio(), c.DameJitter(), c.DameVolumen(), c.DameDispositivoEntrada(),
                  c.DameDispositivoSalida(), int(c.DameSonidoTeclado()), int(c.DameCancelarEco()),
                  int(c.DameReduccionRuido()), int(c.DameG722()), int(c.DameNotificaciones()),
                  int(c.DameBorrarRegistro()), int(c.DameAbrirContactoOutlook()), int(c.DameAccederOutlook()),
                  int(c.DamePreferirOutlook()), c.primer_puerto, c.tasa_refresco, int(c.modulo_teclado),
                  int(c.modulo_contactos), int(c.modulo_historial), int(c.modulo_buzon), int(c.modulo_extensiones),
                  int(c.HayServidorPruebas())})
        r.push_back(std::to_string(v));
    for (const wxString& s :
         {c.DameServidor(), c.DameNombreUsuario(1), c.DameNombreUsuario(2), c.DameNombreUsuario(3)})
        r.push_back(std::string(s.utf8_str()));
    return r;
}

// A message box as it was shown, and the answer given.
struct TCajaVista {
    wxString mensaje;
    wxString titulo;
    long estilo;
};

class TCaja : public wxExpectModalBase<wxMessageDialog, TCaja> {
public:
    TCaja(int respuesta, std::vector<TCajaVista>* vistas) : respuesta(respuesta), vistas(vistas) {}

protected:
    int OnInvoked(wxMessageDialog* d) const override
    {
        vistas->push_back({d->GetMessage(), d->GetCaption(), d->GetMessageDialogStyle()});
        return respuesta;
    }

private:
    int respuesta;
    std::vector<TCajaVista>* vistas;
};

// The end code of a dialog that a test left open.
constexpr int kSigueAbierto = 4321;

class TPruebaConfiguracion : public TPruebaConHome {
protected:
    void SetUp() override
    {
        pon_nombre_base_log((home.Home() + "/DEBUG").c_str());
        TServicio s = servicio_por_defecto();
        s.servidor_sip = "sip.prueba.example";
        s.servidores_alternativos = {"sip2.prueba.example", "192.0.2.10", "192.0.2.11"};
        s.servidor_sip_pruebas = "sip-pruebas.prueba.example";
        // Masks fetched here find nobody listening on loopback.
        s.servidor_web = "127.0.0.1:1";
        servicio_prueba_pon(s);
        ola_pon_fabrica(&fabrica);
        preferencias = home.Preferencias();
    }
    void TearDown() override
    {
        config.reset();
        Pump(10);
        ola_pon_fabrica(nullptr);
        pon_nombre_base_log("");
    }

    TConfiguracion& Nueva()
    {
        config.reset();
        config = std::make_unique<TConfiguracion>(nullptr);
        return *config;
    }

    std::string Ruta(const std::string& nombre) const { return preferencias + nombre; }
    void Pon(const std::string& nombre, const std::string& contenido) const { home.Escribe(Ruta(nombre), contenido); }
    bool Existe(const std::string& nombre) const { return std::filesystem::exists(Ruta(nombre)); }

    // The regular files of the preferences folder and their contents.
    std::map<std::string, std::string> Ficheros() const
    {
        std::map<std::string, std::string> r;
        for (const auto& e : std::filesystem::directory_iterator(preferencias))
            if (e.is_regular_file())
                r[e.path().filename().string()] = lee_fichero(e.path().string());
        return r;
    }
    // Names and modification times, to tell that nothing was written.
    std::map<std::string, long long> Marcas() const
    {
        std::map<std::string, long long> r;
        for (const auto& e : std::filesystem::directory_iterator(preferencias)) {
            struct stat st;
            stat(e.path().c_str(), &st);
            r[e.path().filename().string()] = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
        }
        return r;
    }

    // Everything logged so far.
    std::string Log() const
    {
        return lee_logs_diarios(home.Home());
    }
    bool EnLog(const std::string& texto) const { return Log().find(texto) != std::string::npos; }

    // Shows the dialog for the accounts and runs accion inside its modal
    // loop; a dialog still open afterwards ends with kSigueAbierto.
    int Muestra(const std::function<void()>& accion, const char* u1 = "", const char* p1 = "", const char* u2 = "",
                const char* p2 = "", const char* u3 = "", const char* p3 = "")
    {
        TConfiguracion& c = *config;
        c.CallAfter([&c, accion] {
            accion();
            if (c.IsModal())
                c.EndModal(kSigueAbierto);
        });
        return c.Mostrar(u1, p1, u2, p2, u3, p3);
    }

    TFabricaNombres fabrica;
    std::unique_ptr<TConfiguracion> config;
    std::string preferencias;
};
