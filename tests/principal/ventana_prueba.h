// The real main window under Xvfb over a scripted engine, in a private HOME.
#pragma once
#include "audio/audio.h"
#include "base/log.h"
#include "principal/interfaces.h"
#include "principal/lineas.h"
#include "principal/principal.h"
#include "tests/support/espera.h"
#include "tests/support/home_temporal.h"
#include "tests/support/pantalla_prueba.h"
#include "tests/support/wx_prueba.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/notebook.h>
#include <wx/testing.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Answers every engine call with success and notes the hang-ups.
class TMotorGuion final : public IMotorTelefonia {
public:
    struct TCorte {
        int rio;
        std::string callid;
    };
    std::vector<TCorte> cortes;
    std::function<void()> al_cortar;
    int frecuencia = 16000;
    int cual[4] = {};
    int bd[4] = {};

    // The reports of the next ticks, one each; then idle ticks.
    std::deque<TTickSip> ticks;
    int ticks_hechos = 0;
    std::vector<std::chrono::steady_clock::time_point> instantes_tick; // when each tick ran
    TTickSip fs_tick(ISipEventos*) override
    {
        ticks_hechos++;
        instantes_tick.push_back(std::chrono::steady_clock::now());
        if (ticks.empty())
            return TTickSip();
        const TTickSip t = ticks.front();
        ticks.pop_front();
        return t;
    }
    // Each sign-in's accounts and settings as the stack was given them.
    struct TEntrada {
        std::string usuario[4], password[4], servidor;
        int primer_puerto = 0;
    };
    std::vector<TEntrada> entradas;
    int resultado_entrar = 1;
    int salidas = 0;

    int fs_entrar(const TEntradaSip& e) override
    {
        TEntrada copia;
        for (int n = 1; n <= 3; n++) {
            copia.usuario[n] = e.usuario[n] ? e.usuario[n] : "";
            copia.password[n] = e.password[n] ? e.password[n] : "";
        }
        copia.servidor = e.servidor ? e.servidor : "";
        copia.primer_puerto = e.primer_puerto;
        entradas.push_back(copia);
        return resultado_entrar;
    }
    int fs_salir() override
    {
        salidas++;
        return 0;
    }
    std::vector<std::string> marcados; // every number dialled
    std::string dtmf;                  // every DTMF sent
    int llama(int, const char* numero, int, char*, size_t) override
    {
        marcados.push_back(numero ? numero : "");
        return 1;
    }
    int contesta(int, const char*) override { return 1; }
    int corta(int rio, const char* callid) override
    {
        cortes.push_back({rio, callid ? callid : ""});
        if (al_cortar)
            al_cortar();
        return 1;
    }
    int pon_hold(int, const char*) override { return 1; }
    int quita_hold(int, const char*) override { return 1; }
    int orden_albuzon(int) override { return 1; }
    int orden_nocontestar(int) override { return 1; }
    int orden_comunicar(int) override { return 1; }
    std::vector<int> desvios; // the extension of every divert order
    int orden_desviar(int, int extension) override
    {
        desvios.push_back(extension);
        return 1;
    }
    const char* dame_ref_rio(int) override { return ""; }
    const char* dame_dnis_rio(int) override { return ""; }
    const char* dame_ext_rio(int) override { return ""; }
    int dame_nuser_rio(int) override { return 1; }
    const char* dame_callid_rio(int) override { return ""; }
    const char* fs_dame_tel_notify() override { return ""; }
    const char* fs_dame_ref_notify() override { return ""; }
    const char* fs_dame_user_notify() override { return ""; }
    int fs_dame_bd(int n) override { return n >= 1 && n <= 3 ? bd[n] : 0; }
    int fs_dame_cuenta(int) override { return 0; }
    int fs_dame_cual(int n) override { return n >= 1 && n <= 3 ? cual[n] : 0; }
    // The last value each audio setting was given (absent: never given).
    std::map<std::string, int> ajustes;
    void fs_usar_g722(int v) override { ajustes["fs_usar_g722"] = v; }
    void fs_usar_solo_g711(int v) override { ajustes["fs_usar_solo_g711"] = v; }
    const char* zIP() override { return "127.0.0.1"; }
    const char* zMAC() override { return "02:00:00:00:00:01"; }
    int audio_comienza(uint32_t, uint16_t, uint16_t, int, int) override { return 1; }
    int audio_cierra(int) override { return 0; }
    int poner_hold(int) override { return 1; }
    int quitar_hold(int) override { return 1; }
    int poner_mute(int) override { return 1; }
    int quitar_mute(int) override { return 1; }
    int mandar_dtmf(char c) override
    {
        dtmf += c;
        return 1;
    }
    int grabar_en_fichero_in(const char*) override { return 0; }
    int grabar_en_fichero_out(const char*) override { return 0; }
    int establecer_canales_in(int) override { return 0; }
    int pasa_a_16KHz() override { return frecuencia = 16000; }
    int pasa_a_8KHz() override { return frecuencia = 8000; }
    int audio_frecuencia() override { return frecuencia; }
    int cancelar_eco(int v) override { return ajustes["cancelar_eco"] = v, 0; }
    int reducir_ruido(int v) override { return ajustes["reducir_ruido"] = v, 0; }
    int usar_jitter(int v) override { return ajustes["usar_jitter"] = v, 0; }
    int subir_volumen(int v) override { return ajustes["subir_volumen"] = v, 0; }
    int seleccionar_audio_dev_in(int v) override { return ajustes["seleccionar_audio_dev_in"] = v, 0; }
    int seleccionar_audio_dev_out(int v) override { return ajustes["seleccionar_audio_dev_out"] = v, 0; }
    TEstadoDispositivos audio_estado_dispositivos() override { return {}; }
    void audio_vigila_dispositivos() override {}
};

// The start's version check has answered and what waits for it has run:
// the automatic sign-in from the stored accounts, the headset advice's turn.
inline bool espera_arranque(TPrincipal* p, int ms = 60000)
{
    return espera_hasta([p] { return !p->ComprobandoVersion(); }, ms);
}

// No modal dialog may open while code runs: one would fail the test.
#define SIN_DIALOGOS(codigo)                                                                                           \
    {                                                                                                                  \
        wxTestingModalHook sin_dialogos(__FILE__, __LINE__, __WXFUNCTION__);                                           \
        codigo;                                                                                                        \
        sin_dialogos.CheckUnmetExpectations();                                                                         \
    }

class TPruebaVentana : public TPruebaConHome {
protected:
    void SetUp() override
    {
        home.VersionCerrada();
        pon_nombre_base_log((home.Home() + "/DEBUG").c_str());
    }
    void TearDown() override
    {
        Destruye();
        pon_nombre_base_log("");
    }

    std::string Preferencia(const char* nombre) const { return home.Preferencias() + nombre; }
    void AvisoVisto() const { home.Escribe(Preferencia("info_auriculares_mostrada.dat"), "\n"); }

    // The window over the scripted engine; nothing modal may open while it is built.
    TPrincipal* Construye()
    {
        auto m = std::make_unique<TMotorGuion>();
        motor = m.get();
        SIN_DIALOGOS({
            principal = new TPrincipal(nullptr, std::move(m));
            EXPECT_TRUE(espera_arranque(principal));
            Pump(200);
        });
        return principal;
    }
    void Destruye()
    {
        if (!principal)
            return;
        principal->Destroy();
        espera_hasta([] { return wxTopLevelWindows.IsEmpty(); }, 3000);
        principal = nullptr;
        motor = nullptr;
    }
    std::string Log() const
    {
        return lee_logs_diarios(home.Home());
    }

    TPrincipal* principal = nullptr;
    TMotorGuion* motor = nullptr;
};

// The window's tests that start from fresh line tables, the headset advice
// already seen (no box at the start), and leave the tables fresh.
class TPruebaVentanaLimpia : public TPruebaVentana {
protected:
    void SetUp() override
    {
        TPruebaVentana::SetUp();
        AvisoVisto();
        ReiniciarTablasLineas();
    }
    void TearDown() override
    {
        TPruebaVentana::TearDown();
        ReiniciarTablasLineas();
    }
};

// The dial keys typed with the focus where the test left it, on a control
// that takes no text: digits show in the dial display, Backspace takes the
// last one, Enter dials the number (on a control other than a button of the
// accessible view), and Escape hangs up the call it became.
inline void TeclasAlTelefono(TPrincipal* p, TMotorGuion* motor)
{
    wxUIActionSimulator simulador;
    p->PonerNumero("");
    p->RefrescarInterfaz();
    simulador.Text("58");
    ASSERT_TRUE(espera_hasta([&] { return p->DameNumero() == "58"; }, 3000))
        << p->DameNumero() << " (focus on "
        << (wxWindow::FindFocus() ? wxWindow::FindFocus()->GetClassInfo()->GetClassName() : L"nothing") << " in "
        << (wxWindow::FindFocus() ? wxGetTopLevelParent(wxWindow::FindFocus())->GetLabel() : wxString()) << ")";
    simulador.Char(WXK_BACK);
    ASSERT_TRUE(espera_hasta([&] { return p->DameNumero() == "5"; }, 3000)) << p->DameNumero();
    p->PonerNumero("");
    simulador.Text("900900901");
    ASSERT_TRUE(espera_hasta([&] { return p->DameNumero() == "900900901"; }, 3000)) << p->DameNumero();
    // A button of the accessible view takes Enter as its own press.
    if (p->modo_accesibilidad && dynamic_cast<wxButton*>(wxWindow::FindFocus()))
        return;
    const size_t marcados = motor->marcados.size();
    simulador.Char(WXK_RETURN);
    ASSERT_TRUE(espera_hasta([&] { return motor->marcados.size() > marcados; }, 3000));
    EXPECT_EQ(motor->marcados.back(), "900900901");
    // The far end answers; Escape ends the call.
    ASSERT_GT(linea_activa, 0);
    lineas[linea_activa].estado = TEL_ESTABLECIDA_SALIENTE;
    p->RefrescarInterfaz();
    const size_t cortes = motor->cortes.size();
    simulador.Char(WXK_ESCAPE);
    ASSERT_TRUE(espera_hasta([&] { return motor->cortes.size() > cortes; }, 3000)) << "the call stayed up";
}

// A real click of the mouse at a point of the screen.
inline void ClicEn(const wxPoint& punto)
{
    wxUIActionSimulator simulador;
    simulador.MouseMove(punto);
    espera_hasta([&] { return wxGetMousePosition() == punto; }, 2000);
    simulador.MouseClick();
}

// A real click of the mouse on w.
inline void ClicDeRaton(wxWindow* w)
{
    wxUIActionSimulator simulador;
    const wxRect r = w->GetScreenRect();
    simulador.MouseMove(r.GetPosition() + wxPoint(r.width / 2, r.height / 2));
    espera_hasta([&] { return w->GetScreenRect().Contains(wxGetMousePosition()); }, 2000);
    simulador.MouseClick();
}

// The screen point of the first pixel of w that looks like c (each channel
// within 40); wxDefaultPosition when none does.
inline wxPoint PuntoDeColor(wxWindow* w, const wxColour& c)
{
    const wxImage imagen = captura(w);
    auto cerca = [](int a, int b) { return a > b - 40 && a < b + 40; };
    for (int y = 0; y < imagen.GetHeight(); y++)
        for (int x = 0; x < imagen.GetWidth(); x++)
            if (cerca(imagen.GetRed(x, y), c.Red()) && cerca(imagen.GetGreen(x, y), c.Green()) &&
                cerca(imagen.GetBlue(x, y), c.Blue()))
                return w->GetScreenPosition() + wxPoint(x, y);
    return wxDefaultPosition;
}

// The tab of page i of nb: a point of the notebook where it is hit.
inline wxWindow* ClicEnPestana(wxNotebook* nb, int i)
{
    for (int y = 2; y < 60; y += 3)
        for (int x = 2; x < nb->GetSize().x; x += 4)
            if (nb->HitTest(wxPoint(x, y)) == i) {
                ClicEn(nb->ClientToScreen(wxPoint(x, y)));
                return nb;
            }
    ADD_FAILURE() << "no tab " << i;
    return nb;
}
