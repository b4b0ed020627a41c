// Fixture of the call handling without a window, a server or a sound card:
// a scripted engine behind IMotorTelefonia (each tick a written TTickSip and
// the call results delivered while it runs), a view that records what it is
// asked, recording sounds, notifier and browser, and the program clock.
//
//   TControlPrueba f;           // a TEST_F base: tables reset, clock set
//   f.Registradas({"600111111"}); // accounts signed in and lines free
//   f.motor.Encola(TickRecibido(), {{10, 3, Lla(3, "cid-1", "600111222")}});
//   f.control.Tick();
//   EXPECT_EQ(f.vista.estado, "Llamada entrante de 600111222 - ");
//
// TPruebaAcciones adds a private HOME for the marker files and the log, with
// three accounts signed in, line n owned by account n.
#pragma once
#include "audio/audio.h"
#include "base/log.h"
#include "base/texto_wx.h"
#include "principal/control_llamadas.h"
#include "principal/lineas.h"
#include "sip/extern_cliente_sip.h"
#include "sip/parser_sip.h"
#include "tests/support/home_temporal.h"
#include "tests/support/navegador_prueba.h"
#include "tests/support/reloj_prueba.h"
#include "tests/support/servicio_prueba.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

// ------------------------------------------------------------------ engine

// One call result the scripted tick hands to ResultadoLlamada.
struct TResultadoGuion {
    int resultado = 0;
    int rio = 0;
    datos_llamada lla{};
    int evento = EVENTO_TIEMPO; // told through EventoSip first unless EVENTO_TIEMPO
};

// One tick of the script: its report, the results delivered while it runs,
// and something to do inside it (after the results).
struct TTickGuion {
    TTickSip tick;
    std::vector<TResultadoGuion> resultados;
    std::function<void()> durante;
};

// A call record as the machine fills it for a new incoming call.
inline datos_llamada Lla(int rio, const char* callid = "", const char* ani = "", const char* quien = "",
                         uint8_t cpr = 0)
{
    datos_llamada d{};
    d.rio = rio;
    snprintf(d.callid, sizeof d.callid, "%s", callid);
    snprintf(d.datos.ani, sizeof d.datos.ani, "%s", ani);
    snprintf(d.datos.quien, sizeof d.datos.quien, "%s", quien);
    d.datos.cpr = cpr;
    return d;
}

// Reports of common ticks.
inline TTickSip TickRecibido(int evento = 1)
{
    TTickSip t;
    t.recibido = 400;
    t.evento = evento;
    return t;
}
inline TTickSip TickVacio()
{
    return TTickSip{};
}
inline TTickSip TickConexion(int codigo)
{
    TTickSip t;
    t.recibido = codigo;
    switch (codigo) {
    case -19:
        t.accion = TAccionSip::reentra;
        break;
    case -17:
    case -20:
    case -21:
        t.accion = TAccionSip::termina;
        break;
    default:
        t.accion = TAccionSip::reintenta;
    }
    return t;
}
inline TTickSip TickRegistrado(int nuser, bool manda_printf = false)
{
    TTickSip t = TickRecibido(manda_printf ? 33 : 32);
    t.registrado = nuser;
    t.manda_printf = manda_printf;
    return t;
}
inline TTickSip TickRechazado(int nuser, int evento, const char* texto)
{
    TTickSip t = TickRecibido(evento);
    t.rechazado = nuser;
    snprintf(t.texto_rechazo, sizeof t.texto_rechazo, "%s", texto);
    return t;
}

// What a slot holds for the getters the call handling reads.
struct TRioPrueba {
    std::string ref, dnis, ext, callid;
    int nuser = 0;
};

// The engine: every call but the getters recorded as "nombre(args)", the
// results the test chose, and the audio lines with one state each, as the
// audio engine keeps them (audio/audio.h): a hold and a mute replace each
// other, and either "quitar" ends both.
class TMotorPrueba : public IMotorTelefonia {
public:
    enum TEstadoAudio { libre, activa, en_espera, muda };

    std::deque<TTickGuion> guion; // consumed one per fs_tick; an empty script gives an idle tick
    std::map<int, TRioPrueba> rios_prueba;
    std::vector<std::string> llamadas;
    int ticks = 0;
    int frecuencia = 8000;
    // Results of the calls that change something; llama gives callid_nuevo.
    int r_llama = 3;
    std::string callid_nuevo = "saliente@pralix";
    int r_contesta = 1, r_corta = 1, r_pon_hold = 1, r_quita_hold = 1;
    int r_poner_hold = 1, r_quitar_hold = 1, r_poner_mute = 1, r_quitar_mute = 1;
    int r_audio_comienza = 1, r_dtmf = 1, r_orden = 1;
    std::string grabacion_in, grabacion_out; // what the engine keeps
    int canales_in = 0;
    TEstadoAudio audio[4] = {};
    std::string tel_notify, ref_notify, user_notify;
    int bd[4] = {}, cuenta[4] = {}, cual[4] = {};
    TEstadoDispositivos dispositivos{}; // what audio_estado_dispositivos reports

    void Encola(const TTickSip& t, std::vector<TResultadoGuion> r = {}, std::function<void()> durante = {})
    {
        guion.push_back({t, std::move(r), std::move(durante)});
    }
    // How many recorded calls begin with prefijo ("corta(", "audio_comienza").
    int Cuenta(const std::string& prefijo) const
    {
        int n = 0;
        for (const auto& l : llamadas)
            n += l.compare(0, prefijo.size(), prefijo) == 0;
        return n;
    }
    bool Hubo(const std::string& llamada) const
    {
        for (const auto& l : llamadas)
            if (l == llamada)
                return true;
        return false;
    }
    bool Hizo(const std::string& llamada) const { return Hubo(llamada); }
    // The calls whose names are in nombres, in order.
    std::vector<std::string> De(const std::vector<std::string>& nombres) const
    {
        std::vector<std::string> r;
        for (const auto& c : llamadas)
            for (const auto& n : nombres)
                if (c.rfind(n + "(", 0) == 0)
                    r.push_back(c);
        return r;
    }

    TTickSip fs_tick(ISipEventos* eventos) override
    {
        ticks++;
        if (guion.empty())
            return TTickSip{};
        TTickGuion g = std::move(guion.front());
        guion.pop_front();
        for (const auto& r : g.resultados) {
            if (eventos && r.evento != EVENTO_TIEMPO)
                eventos->EventoSip(r.evento, r.rio);
            if (eventos)
                eventos->ResultadoLlamada(r.resultado, r.rio, r.lla);
        }
        if (g.durante)
            g.durante();
        return g.tick;
    }
    int fs_entrar(const TEntradaSip&) override { return Anota("fs_entrar()", 1); }
    int fs_salir() override { return Anota("fs_salir()", 0); }

    int llama(int nuser, const char* numero, int privado, char* callid, size_t tam) override
    {
        Anota("llama(" + std::to_string(nuser) + "," + numero + "," + std::to_string(privado) + "," +
                  std::to_string(tam) + ")",
              0);
        if (r_llama > 0 && callid && tam > 0)
            snprintf(callid, tam, "%s", callid_nuevo.c_str());
        return r_llama;
    }
    int contesta(int rio, const char* callid) override { return Anota(Texto("contesta", rio, callid), r_contesta); }
    int corta(int rio, const char* callid) override { return Anota(Texto("corta", rio, callid), r_corta); }
    int pon_hold(int rio, const char* callid) override { return Anota(Texto("pon_hold", rio, callid), r_pon_hold); }
    int quita_hold(int rio, const char* callid) override
    {
        return Anota(Texto("quita_hold", rio, callid), r_quita_hold);
    }
    int orden_albuzon(int n) override { return Anota(Uno("orden_albuzon", n), r_orden); }
    int orden_nocontestar(int n) override { return Anota(Uno("orden_nocontestar", n), r_orden); }
    int orden_comunicar(int n) override { return Anota(Uno("orden_comunicar", n), r_orden); }
    int orden_desviar(int n, int e) override
    {
        return Anota("orden_desviar(" + std::to_string(n) + "," + std::to_string(e) + ")", r_orden);
    }
    const char* dame_ref_rio(int rio) override { return Rio(rio).ref.c_str(); }
    const char* dame_dnis_rio(int rio) override { return Rio(rio).dnis.c_str(); }
    const char* dame_ext_rio(int rio) override { return Rio(rio).ext.c_str(); }
    int dame_nuser_rio(int rio) override { return Rio(rio).nuser; }
    const char* dame_callid_rio(int rio) override { return Rio(rio).callid.c_str(); }
    const char* fs_dame_tel_notify() override { return tel_notify.c_str(); }
    const char* fs_dame_ref_notify() override { return ref_notify.c_str(); }
    const char* fs_dame_user_notify() override { return user_notify.c_str(); }
    int fs_dame_bd(int n) override { return n >= 1 && n <= 3 ? bd[n] : 0; }
    int fs_dame_cuenta(int n) override { return n >= 1 && n <= 3 ? cuenta[n] : 0; }
    int fs_dame_cual(int n) override { return n >= 1 && n <= 3 ? cual[n] : 0; }
    void fs_usar_g722(int v) override { Anota(Uno("fs_usar_g722", v), 0); }
    void fs_usar_solo_g711(int v) override { Anota(Uno("fs_usar_solo_g711", v), 0); }
    const char* zIP() override { return "127.0.0.1"; }
    const char* zMAC() override { return "02:00:00:00:00:01"; }

    int audio_comienza(uint32_t ip, uint16_t puerto, uint16_t nuestro, int codec, int contador) override
    {
        Anota("audio_comienza(" + std::to_string(ip) + "," + std::to_string(puerto) + "," + std::to_string(nuestro) +
                  "," + std::to_string(codec) + "," + std::to_string(contador) + ")",
              0);
        if (r_audio_comienza >= 1 && r_audio_comienza <= 3)
            audio[r_audio_comienza] = activa;
        return r_audio_comienza;
    }
    int audio_cierra(int l) override
    {
        Anota(Uno("audio_cierra", l), 0);
        if (l < 1 || l > 3)
            return -2;
        audio[l] = libre;
        return 0;
    }
    int poner_hold(int l) override { return CambiaAudio("poner_hold", l, en_espera, r_poner_hold); }
    int quitar_hold(int l) override { return CambiaAudio("quitar_hold", l, activa, r_quitar_hold); }
    int poner_mute(int l) override { return CambiaAudio("poner_mute", l, muda, r_poner_mute); }
    int quitar_mute(int l) override { return CambiaAudio("quitar_mute", l, activa, r_quitar_mute); }
    int mandar_dtmf(char c) override { return Anota(std::string("mandar_dtmf(") + c + ")", r_dtmf); }
    int grabar_en_fichero_in(const char* f) override
    {
        Anota(std::string("grabar_en_fichero_in(") + f + ")", 0);
        grabacion_in = f;
        return static_cast<int>(grabacion_in.size());
    }
    int grabar_en_fichero_out(const char* f) override
    {
        Anota(std::string("grabar_en_fichero_out(") + f + ")", 0);
        grabacion_out = f;
        return static_cast<int>(grabacion_out.size());
    }
    int establecer_canales_in(int n) override { return Anota(Uno("establecer_canales_in", n), canales_in = n); }
    int pasa_a_16KHz() override { return frecuencia = 16000; }
    int pasa_a_8KHz() override { return frecuencia = 8000; }
    int audio_frecuencia() override { return frecuencia; }
    int cancelar_eco(int c) override { return Anota(Uno("cancelar_eco", c), c); }
    int reducir_ruido(int r) override { return Anota(Uno("reducir_ruido", r), r); }
    int usar_jitter(int j) override { return Anota(Uno("usar_jitter", j), j); }
    int subir_volumen(int v) override { return Anota(Uno("subir_volumen", v), v); }
    int seleccionar_audio_dev_in(int d) override { return Anota(Uno("seleccionar_audio_dev_in", d), d); }
    int seleccionar_audio_dev_out(int d) override { return Anota(Uno("seleccionar_audio_dev_out", d), d); }
    TEstadoDispositivos audio_estado_dispositivos() override { return dispositivos; }
    void audio_vigila_dispositivos() override { revisiones++; }
    int revisiones = 0; // calls of audio_vigila_dispositivos

    // The engine gives up on capture (entrada) or playback, or has opened them anew.
    void PierdeDispositivo(bool entrada, const char* nombre, const char* error)
    {
        TEstadoDispositivo& d = entrada ? dispositivos.captura : dispositivos.reproduccion;
        d.perdido = true;
        snprintf(d.nombre, sizeof d.nombre, "%s", nombre);
        snprintf(d.error, sizeof d.error, "%s", error);
    }
    void RecuperaDispositivos() { dispositivos = TEstadoDispositivos{}; }

private:
    int Anota(const std::string& llamada, int r)
    {
        llamadas.push_back(llamada);
        return r;
    }
    static std::string Texto(const char* f, int rio, const char* callid)
    {
        return std::string(f) + "(" + std::to_string(rio) + "," + (callid ? callid : "(null)") + ")";
    }
    static std::string Uno(const char* f, int v) { return std::string(f) + "(" + std::to_string(v) + ")"; }
    // A line the engine does not run refuses (-1), as the audio engine does.
    int CambiaAudio(const char* nombre, int l, TEstadoAudio e, int r)
    {
        Anota(Uno(nombre, l), 0);
        if (l < 1 || l > 3)
            return -2;
        if (audio[l] == libre)
            return -1;
        if (r > 0)
            audio[l] = e;
        return r;
    }
    const TRioPrueba& Rio(int rio)
    {
        return rios_prueba[rio]; // an unknown slot reads as empty
    }
};

// -------------------------------------------------------------------- view

// A message box as it was asked for (its texts in UTF-8), and whether a
// tick was running then.
struct TMensajePrueba {
    std::string titulo, texto;
    TBotonesMensaje botones;
    TRespuestaMensaje defecto;
    bool en_tick;
};

// A history entry asked for: the line's number and state at that moment.
struct THistorialPrueba {
    int n;
    bool guarda;
    std::string numero;
    int estado;
};

class TVistaPrueba : public IVistaLlamadas {
public:
    TControlLlamadas* control = nullptr; // for en_tick in the recorded boxes

    std::vector<std::string> estados; // every status-bar text (UTF-8), in order
    std::string estado;               // the last one
    wxString numero;
    std::vector<std::string> numeros; // every PonerNumero
    wxString info_estado, info_quien, info_dnis, info_ext, info_nomol;
    std::vector<std::pair<std::string, std::string>> info_llamada, info_adicional; // every one
    std::vector<std::string> infos_nomol;
    int pantallas = 0; // AplicarPantalla calls
    TPantalla pantalla; // the last one
    wxString etiquetas_sk[6];
    TBotonLinea botones[NUM_LINEAS + 1];
    std::vector<int> botones_puestos; // lines given to PonerBotonLinea, in order
    std::vector<std::pair<int, TBotonLinea>> botones_linea; // ... and what each got
    bool llamar_habilitado = false, colgar_habilitado = false;
    bool linea_habilitada[NUM_LINEAS + 1] = {};
    bool capturar = false;
    int capturar_puesto = 0;
    wxString alta, olvido;
    wxString etiqueta_no_molestar = "No molestar"; // as the window starts

    std::vector<TMensajePrueba> mensajes;
    TRespuestaMensaje respuesta = TRespuestaMensaje::ok;
    std::function<void()> al_mostrar;   // runs inside each box
    std::vector<std::function<void()>> pendientes; // CallAfter queue
    int ejecutados = 0;

    // The one-choice list: what it offered, and the index it returns.
    std::vector<std::vector<std::string>> listas;
    std::string mensaje_lista, titulo_lista;
    int elegido = 0;
    // The extension chooser: the accounts it was shown for, its answer, and
    // something to run while it is open (the tick runs in its modal loop).
    std::vector<int> extensiones_pedidas;
    int extension = 101;
    std::function<void()> durante_extension;
    int minutos = -1;
    int dialogos_no_molestar = 0;
    int al_frente = 0, foco = 0, actualizado = 0, paginas = 0, teclado = 0;
    bool paginas_habilitadas = false;
    wxString filas_usuario[4], filas_password[4];
    int filas = 1;
    bool privado = false;
    wxString guardados_usuario[4], guardados_password[4];
    int logins_guardados = 0;
    bool notificaciones = true, sonido_teclado = true;

    int temporizador_principal_parado = 0, temporizador_no_molestar = 0;
    bool temporizadores_usuario[4] = {true, true, true, true};

    std::vector<THistorialPrueba> historial;
    std::vector<std::string> lecturas; // "LeerHistorial(1,user)", "ReiniciarLecturas(1)", ...
    wxString nombre_linea[NUM_LINEAS + 1];

    // Contacts: names (UTF-8) of the account's panel and of the external reader.
    bool panel_contactos = true;
    bool configuracion = true;
    bool outlook_preferido = false;
    bool abrir_outlook = false;
    std::map<std::string, std::string> nombres_panel, nombres_outlook;
    std::vector<std::string> consultas; // "panel:n", "cuenta:n", "outlook:n"
    std::vector<std::string> abiertos;  // external cards opened: "nuser:numero:indice"
    int registrar = 0, salir = 0;
    int pantallas_al_registrar = -1; // repaints done when Registrar was called
    std::function<void()> al_registrar; // what Registrar does besides counting (the sign-in)

    // Runs what CallAfter queued, in order (what the toolkit does once the
    // tick has returned), until nothing is left.
    void EjecutarPendientes()
    {
        while (!pendientes.empty()) {
            auto f = std::move(pendientes.front());
            pendientes.erase(pendientes.begin());
            ejecutados++;
            f();
        }
    }

    // Runs one round of what CallAfter queued (what queued meanwhile waits).
    void Pendientes()
    {
        auto p = std::move(pendientes);
        pendientes.clear();
        for (auto& f : p) {
            ejecutados++;
            f();
        }
    }

    void PonerEstado(const wxString& t) override
    {
        estado = t.utf8_string();
        estados.push_back(estado);
    }
    wxString DameEstado() override { return wxString::FromUTF8(estado); }
    void PonerNumero(const wxString& n) override
    {
        numero = n;
        numeros.push_back(n.utf8_string());
    }
    wxString DameNumero() override { return numero; }
    void PonerFoto(int, const wxString&) override {}
    void PonerFotoContacto(int, const char*) override {}
    void PonerInfoLlamada(const wxString& e, const wxString& q) override
    {
        info_estado = e;
        info_quien = q;
        info_llamada.emplace_back(e.utf8_string(), q.utf8_string());
    }
    void PonerInfoAdicionalLlamada(const wxString& d, const wxString& e) override
    {
        info_dnis = d;
        info_ext = e;
        info_adicional.emplace_back(d.utf8_string(), e.utf8_string());
    }
    int nombres_olvidados = 0;
    void OlvidarNombreNumero() override
    {
        nombres_olvidados++;
        info_quien.clear();
        info_dnis.clear();
        info_ext.clear();
    }
    void PonerInfoNoMol(const wxString& i) override
    {
        info_nomol = i;
        infos_nomol.push_back(i.utf8_string());
    }
    void AplicarPantalla(const TPantalla& p) override
    {
        pantallas++;
        pantalla = p;
        for (int k = 1; k <= 5; k++)
            if (p.sk[k].tocar && !p.sk[k].etiqueta.empty())
                etiquetas_sk[k] = wxString::FromUTF8(p.sk[k].etiqueta);
        for (int n = 1; n <= NUM_LINEAS; n++)
            botones[n] = p.botones[n];
        // What the window does with the panel and the two call buttons.
        if (p.panel.tocar && p.panel.poner_numero)
            PonerNumero(texto_a_wx(p.panel.numero.c_str()));
        llamar_habilitado = p.llamar.tocar ? p.llamar.habilitada : llamar_habilitado;
        colgar_habilitado = p.colgar.tocar ? p.colgar.habilitada : colgar_habilitado;
    }
    void PonerBotonLinea(int n, const TBotonLinea& b) override
    {
        if (n >= 1 && n <= NUM_LINEAS)
            botones[n] = b;
        botones_puestos.push_back(n);
        botones_linea.emplace_back(n, b);
    }
    void HabilitarLinea(int n, bool h) override
    {
        if (n >= 1 && n <= NUM_LINEAS)
            linea_habilitada[n] = h;
    }
    wxString DameEtiquetaSK(int k) override { return k >= 1 && k <= 5 ? etiquetas_sk[k] : wxString(); }
    void PonerEtiquetaSK(int k, const wxString& e) override
    {
        if (k >= 1 && k <= 5)
            etiquetas_sk[k] = e;
    }
    void PonerEtiquetaNoMolestar(const wxString& e) override { etiqueta_no_molestar = e; }
    bool BotonLlamarHabilitado() override { return llamar_habilitado; }
    bool BotonColgarHabilitado() override { return colgar_habilitado; }
    void HabilitarCapturar(bool h) override
    {
        capturar = h;
        capturar_puesto++;
    }
    void PonerEnlacesRegistro(const wxString& a, const wxString& o) override
    {
        alta = a;
        olvido = o;
    }
    TRespuestaMensaje MostrarMensaje(const wxString& t, const wxString& x, TBotonesMensaje b,
                                     TRespuestaMensaje defecto) override
    {
        mensajes.push_back({t.utf8_string(), x.utf8_string(), b, defecto, control && control->EnTick()});
        if (al_mostrar)
            al_mostrar();
        return respuesta;
    }
    int ElegirUno(const wxString& mensaje, const wxString& titulo, const std::vector<wxString>& opciones) override
    {
        mensaje_lista = mensaje.utf8_string();
        titulo_lista = titulo.utf8_string();
        std::vector<std::string> o;
        for (const auto& e : opciones)
            o.push_back(e.utf8_string());
        listas.push_back(o);
        return elegido;
    }
    int ElegirExtension(int nuser) override
    {
        extensiones_pedidas.push_back(nuser);
        if (durante_extension)
            durante_extension();
        return extension;
    }
    int PedirMinutosNoMolestar() override
    {
        dialogos_no_molestar++;
        return minutos;
    }
    void TraerAlFrente() override { al_frente++; }
    void DarFoco() override { foco++; }
    void Actualizar() override { actualizado++; }
    void ActualizarDibujado() override { actualizado++; }
    void HabilitarPaginas() override
    {
        paginas++;
        paginas_habilitadas = true;
    }
    void DeshabilitarPaginas() override { paginas_habilitadas = false; }
    void MostrarTeclado() override { teclado++; }
    wxString DameUsuarioFila(int n) override { return n >= 1 && n <= 3 ? filas_usuario[n] : wxString(); }
    wxString DamePasswordFila(int n) override { return n >= 1 && n <= 3 ? filas_password[n] : wxString(); }
    int NumeroFilasUsuarios() override { return filas; }
    bool LlamarComoPrivado() override { return privado; }
    void GuardarLogins(const wxString (&u)[4], const wxString (&p)[4]) override
    {
        logins_guardados++;
        for (int i = 0; i < 4; i++) {
            guardados_usuario[i] = u[i];
            guardados_password[i] = p[i];
        }
    }
    bool DameNotificaciones() override { return notificaciones; }
    bool DameSonidoTeclado() override { return sonido_teclado; }
    void PararTemporizadorPrincipal() override { temporizador_principal_parado++; }
    void ArrancarTemporizadoresUsuario(int n) override
    {
        if (n >= 1 && n <= 3)
            temporizadores_usuario[n] = true;
    }
    void PararTemporizadoresUsuario(int n) override
    {
        if (n >= 1 && n <= 3)
            temporizadores_usuario[n] = false;
    }
    void ArrancarTemporizadorNoMolestar() override { temporizador_no_molestar = 1; }
    void PararTemporizadorNoMolestar() override { temporizador_no_molestar = 0; }
    void RegistrarLlamadaHistorial(int n, bool guarda) override
    {
        const bool ok = n >= 1 && n <= NUM_LINEAS;
        historial.push_back({n, guarda, ok ? lineas[n].numero : "", ok ? lineas[n].estado : -1});
    }
    void LeerNombreVoip(int n) override { lecturas.push_back("LeerNombreVoip(" + std::to_string(n) + ")"); }
    void LeerContactos(int n, const std::string& u, const std::string& p) override { Lee("LeerContactos", n, u, p); }
    void LeerBuzones(int n, const std::string& u, const std::string& p) override { Lee("LeerBuzones", n, u, p); }
    void LeerHistorial(int n, const std::string& u, const std::string& p) override { Lee("LeerHistorial", n, u, p); }
    void LeerExtensiones(int n, const std::string& u, const std::string& p) override
    {
        Lee("LeerExtensiones", n, u, p);
    }
    void ReiniciarLecturas(int n) override { lecturas.push_back("ReiniciarLecturas(" + std::to_string(n) + ")"); }
    void PonerNombreUsuario(int n, const wxString& nombre) override
    {
        if (n >= 1 && n <= NUM_LINEAS)
            nombre_linea[n] = nombre;
    }
    bool TienePanelContactos(int) override { return panel_contactos; }
    wxString DameNombreTelefono(int, const char* n) override
    {
        consultas.push_back(std::string("panel:") + n);
        return Busca(nombres_panel, n);
    }
    bool HayConfiguracion() override { return configuracion; }
    bool OutlookPreferido() override { return outlook_preferido; }
    bool AbrirContactoOutlookAlLlegar() override { return abrir_outlook; }
    int ContarContactosOutlook(int, const char* n) override
    {
        consultas.push_back(std::string("cuenta:") + n);
        return nombres_outlook.count(n) ? 1 : 0;
    }
    wxString DameNombreContactoOutlook(int, const char* n, int) override
    {
        consultas.push_back(std::string("outlook:") + n);
        return Busca(nombres_outlook, n);
    }
    void AbrirContactoOutlook(int nuser, const char* n, int indice) override
    {
        abiertos.push_back(std::to_string(nuser) + ":" + n + ":" + std::to_string(indice));
    }
    void Reconectar() override
    {
        registrar++;
        pantallas_al_registrar = pantallas;
        if (al_registrar)
            al_registrar();
    }
    void Salir() override { salir++; }
    void CallAfter(std::function<void()> f) override { pendientes.push_back(std::move(f)); }

private:
    static wxString Busca(const std::map<std::string, std::string>& m, const char* n)
    {
        auto i = m.find(n);
        return i == m.end() ? wxString() : wxString::FromUTF8(i->second);
    }
    void Lee(const char* que, int n, const std::string& u, const std::string& p)
    {
        lecturas.push_back(std::string(que) + "(" + std::to_string(n) + "," + u + "," + p + ")");
    }
};

// ---------------------------------------------- notifier, browser, sounds

struct TNotificacionPrueba {
    wxString titulo, texto;
    TIconoNotificacion icono;
    int segundos;
};

class TNotificadorPrueba : public INotificador {
public:
    std::vector<TNotificacionPrueba> avisos;
    bool mostrada = true; // what Notificar answers
    bool Notificar(const wxString& t, const wxString& x, TIconoNotificacion i, int s) override
    {
        avisos.push_back({t, x, i, s});
        return mostrada;
    }
};

// A sound that counts what is done to it and, when given one, writes it into
// a journal shared by all: "nombre.Cargar(fichero)", "nombre.Reproducir(bucle)"
// / "(una)", "nombre.DetenerTodos". One without a journal reads as loaded.
class TSonidoPrueba : public ISonido {
public:
    int reproducido = 0, bucles = 0, detenciones = 0;

    TSonidoPrueba() = default;
    TSonidoPrueba(std::string n, std::vector<std::string>& d) : nombre(std::move(n)), diario(&d) {}
    bool Cargar(const std::string& ruta) override
    {
        Anota(".Cargar(" + ruta + ")");
        cargado = true;
        return true;
    }
    bool Cargado() const override { return cargado; }
    bool Reproducir(bool bucle) override
    {
        reproducido++;
        bucles += bucle ? 1 : 0;
        Anota(bucle ? ".Reproducir(bucle)" : ".Reproducir(una)");
        return true;
    }
    void DetenerTodos() override
    {
        detenciones++;
        Anota(".DetenerTodos");
    }

private:
    void Anota(const std::string& que)
    {
        if (diario)
            diario->push_back(nombre + que);
    }
    std::string nombre;
    std::vector<std::string>* diario = nullptr;
    bool cargado = diario == nullptr;
};

// The five call-progress sounds with their file names ("tono_8k.wav", ...)
// wired into a controller.
class TSonidosPrueba {
public:
    std::vector<std::string> diario;
    TSonidoPrueba s180{"180", diario}, busy{"busy", diario}, tono{"tono", diario}, ring{"ring", diario},
        beepbeep{"beepbeep", diario};

    void Conecta(TControlLlamadas& c)
    {
        Pon(c.sonido_180, s180, "tono");
        Pon(c.sonido_busy, busy, "ocupado");
        Pon(c.sonido_tono, tono, "marcar");
        Pon(c.sonido_ring, ring, "clasico");
        Pon(c.sonido_beepbeep, beepbeep, "beepbeep");
    }
    // The journal's entries that start a sound ("ring.Reproducir(bucle)").
    std::vector<std::string> Reproducidos() const { return Con(".Reproducir"); }
    std::vector<std::string> Con(const std::string& parte) const
    {
        std::vector<std::string> r;
        for (const auto& d : diario)
            if (d.find(parte) != std::string::npos)
                r.push_back(d);
        return r;
    }

private:
    static void Pon(TTonoLlamada& t, TSonidoPrueba& s, const std::string& base)
    {
        t.sonido = &s;
        t.fichero_8k = base + "_8k.wav";
        t.fichero_16k = base + "_16k.wav";
    }
};

// ---------------------------------------------------------------- fixture

// Everything wired to one controller, over reset line tables and a clock
// set to a fixed second.
class TControlPrueba : public ::testing::Test {
protected:
    static constexpr int64_t kAhora = 1700000000; // seconds
    TRelojPrueba reloj{kAhora * 1000};
    TMotorPrueba motor;
    TVistaPrueba vista;
    TNotificadorPrueba notificador;
    TNavegadorPrueba navegador;
    TSonidosPrueba sonidos;
    TSonidoPrueba teclas_8k[NUM_TECLAS], teclas_16k[NUM_TECLAS];
    TControlLlamadas control{motor, vista, notificador, navegador};

    TControlPrueba()
    {
        // The built-in values, never a "servicio.conf" of the real home.
        servicio_prueba_pon(servicio_por_defecto());
        ReiniciarTablasLineas();
        vista.control = &control;
        sonidos.Conecta(control);
        for (int t = 0; t < NUM_TECLAS; t++) {
            control.sonidos_dtmf_8k[t] = &teclas_8k[t];
            control.sonidos_dtmf_16k[t] = &teclas_16k[t];
        }
    }
    ~TControlPrueba() override { ReiniciarTablasLineas(); }

    // Accounts 1.. signed in with these names (and their sign-in rows), the
    // lines shared out as the sign-in does for one account (all three to
    // it) or three (one each), every line free and every account registered.
    void Registradas(const std::vector<std::string>& usuarios)
    {
        for (size_t i = 0; i < usuarios.size() && i < 3; i++) {
            const int u = static_cast<int>(i) + 1;
            snprintf(usuario_voip[u], sizeof usuario_voip[u], "%s", usuarios[i].c_str());
            snprintf(password_voip[u], sizeof password_voip[u], "clave%d", u);
            registrado_ok[u] = 1;
            vista.filas_usuario[u] = wxString::FromUTF8(usuarios[i]);
            vista.filas_password[u] = wxString::Format("clave%d", u);
            control.cuentas_entrada.usuario[u] = vista.filas_usuario[u];
            control.cuentas_entrada.password[u] = vista.filas_password[u];
        }
        vista.filas = usuarios.size() > 1 ? 3 : 1;
        control.cuentas_entrada.filas = vista.filas;
        for (int n = 1; n <= NUM_LINEAS; n++) {
            linea_a_usuario[n] = usuarios.size() >= 3 ? n : usuarios.size() == 2 ? (n == 2 ? 2 : 1) : 1;
            LimpiarLinea(n);
        }
    }

    // Line n holds a call in state estado on slot rio, its sound on audio line audio.
    void PonLinea(int n, int estado, int rio, const char* callid, const char* numero, int audio = 0)
    {
        if (audio >= 1 && audio <= 3)
            motor.audio[audio] = TMotorPrueba::activa;
        lineas[n].estado = estado;
        lineas[n].rio = rio;
        lineas[n].audio = audio;
        snprintf(lineas[n].callid, sizeof lineas[n].callid, "%s", callid);
        snprintf(lineas[n].datos.callid, sizeof lineas[n].datos.callid, "%s", callid);
        lineas[n].datos.rio = rio;
        snprintf(lineas[n].numero, sizeof lineas[n].numero, "%s", numero);
    }

    // One tick with this report and these results.
    void Tick(const TTickSip& t, std::vector<TResultadoGuion> r = {})
    {
        motor.Encola(t, std::move(r));
        control.Tick();
    }
    // One tick that receives a message whose result is res for slot rio.
    void Resultado(int res, int rio, const datos_llamada& lla = datos_llamada{})
    {
        Tick(TickRecibido(), {{res, rio, lla, 1}});
    }

    static std::string U(const wxString& s) { return std::string(s.utf8_str()); }
    static std::string U(const std::string& s) { return s; }
};

// The call actions' base: a private HOME for the marker files and the log
// file in it, accounts 1 to 3 signed in and registered, line n owned by
// account n, every line free.
class TPruebaAcciones : public TControlPrueba {
protected:
    void SetUp() override
    {
        ReiniciarTablasLineas();
        base_log = home.Home() + "/DEBUG";
        pon_nombre_base_log(base_log.c_str());
        const char* usuarios[] = {"", "600111111", "600222222", "600333333"};
        for (int n = 1; n <= 3; n++) {
            snprintf(usuario_voip[n], sizeof usuario_voip[n], "%s", usuarios[n]);
            registrado_ok[n] = 1;
            linea_a_usuario[n] = n;
            LimpiarLinea(n);
        }
        control.RefrescarInterfaz();
    }
    void TearDown() override
    {
        pon_nombre_base_log("");
        ReiniciarTablasLineas();
    }

    // A ringing incoming call on line n from ani, as the dispatch leaves it.
    static void Sonando(int n, const char* ani, int rio, const char* callid)
    {
        TLinea& l = lineas[n];
        l.estado = TEL_LLAMADA_ENTRANTE;
        l.rio = rio;
        snprintf(l.callid, sizeof l.callid, "%s", callid);
        snprintf(l.numero, sizeof l.numero, "%s", ani);
        l.datos.rio = rio;
        snprintf(l.datos.callid, sizeof l.datos.callid, "%s", callid);
        snprintf(l.datos.datos.ani, sizeof l.datos.datos.ani, "%s", ani);
        l.datos.rtp.otro_rtp_ip = 0x0100007f;
        l.datos.rtp.otro_rtp_puerto = 40000;
        l.datos.rtp.nuestro_rtp_puerto = 10000;
        l.datos.rtp.codec = 8;
        l.datos.interno = 1;
    }
    // An answered call on line n in state estado with audio line audio.
    void EnLlamada(int n, int estado, const char* numero, int rio, const char* callid, int audio)
    {
        TLinea& l = lineas[n];
        l.estado = estado;
        l.rio = rio;
        l.audio = audio;
        l.inicio = kAhora - 60;
        snprintf(l.callid, sizeof l.callid, "%s", callid);
        snprintf(l.numero, sizeof l.numero, "%s", numero);
        snprintf(l.datos.callid, sizeof l.datos.callid, "%s", callid);
        if (audio >= 1 && audio <= 3)
            motor.audio[audio] = estado == TEL_HOLD_ENTRANTE || estado == TEL_HOLD_SALIENTE
                                     ? TMotorPrueba::en_espera
                                     : TMotorPrueba::activa;
    }
    static void Estados(int e1, int e2, int e3)
    {
        lineas[1].estado = e1;
        lineas[2].estado = e2;
        lineas[3].estado = e3;
    }
    std::string Log() const
    {
        return lee_logs_diarios(home.Home());
    }
    bool Registrado(const std::string& trozo) const { return Log().find(trozo) != std::string::npos; }
    std::string Marca(const char* nombre, const std::string& contenido = "1\n") const
    {
        return home.Escribe(home.Preferencias() + nombre, contenido);
    }

    THomeTemporal home;
    std::string base_log;
};
