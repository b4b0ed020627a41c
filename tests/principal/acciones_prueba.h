// Fixture of the call actions' tests: the call handling over a scripted
// engine (each call recorded, each result set by the test), a view that
// records what it is asked and applies a repaint as the window does (soft
// key labels, the panel's number), recording sounds, notifier and browser,
// a private HOME for the marker files, the log in a file, and the clock.
#pragma once
#include "base/log.h"
#include "base/texto_wx.h"
#include "principal/control_llamadas.h"
#include "principal/lineas.h"
#include "tests/support/home_temporal.h"
#include "tests/support/reloj_prueba.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The engine: every call the handling makes, as "name(arg,...)", and the
// results the test chose. The audio lines keep one state each, as the audio
// engine does (audio/audio.h): a hold and a mute replace each other, and
// either "quitar" ends both.
class TMotorGuion final : public IMotorTelefonia {
public:
    // libre comes first, so the zero-initialised audio array starts with its lines free.
    enum TEstadoAudio { libre, activa, en_espera, muda };

    // Filled by Anota in the order of the calls. The getters, the rate changes and the audio
    // settings that just return their argument leave no entry here.
    std::vector<std::string> llamadas;
    // Results that the calls return until a test changes them. A positive r_llama also makes llama
    // write callid_nuevo into the caller's buffer.
    int r_llama = 3;
    std::string callid_nuevo = "saliente@pralix";
    int r_contesta = 1, r_corta = 0, r_pon_hold = 1, r_quita_hold = 1;
    int r_poner_hold = 1, r_quitar_hold = 1, r_poner_mute = 1, r_quitar_mute = 1;
    // r_audio_comienza has two uses: it is the returned value and, from 1 to 3, the index of the
    // audio line that becomes active. r_orden is shared by the four orden_ calls.
    int r_audio_comienza = 1, r_dtmf = 1, r_orden = 1;
    int frecuencia = 8000;
    std::string grabacion_in, grabacion_out; // what the engine keeps
    int canales_in = 0;
    // Lines are numbered 1 to 3; element 0 only keeps the index equal to the line number.
    TEstadoAudio audio[4] = {};

    // How many recorded calls begin with prefijo.
    int Cuenta(const std::string& prefijo) const
    {
        // Only the start of each entry is compared, so "orden_" counts the four kinds of order
        // together, while "corta(3," counts just the hang-ups of slot 3.
        int n = 0;
        for (const auto& c : llamadas)
            n += c.rfind(prefijo, 0) == 0 ? 1 : 0;
        return n;
    }
    // Compares the whole entry, arguments included, as in "audio_cierra(1)"; a bare name matches
    // nothing.
    bool Hizo(const std::string& llamada) const
    {
        for (const auto& c : llamadas)
            if (c == llamada)
                return true;
        return false;
    }
    // The calls whose names are in nombres, in order.
    std::vector<std::string> De(const std::vector<std::string>& nombres) const
    {
        // The recorded calls drive the outer loop, so the result keeps the order in which they
        // were made, not that of nombres. A name listed twice would return its calls twice.
        std::vector<std::string> r;
        for (const auto& c : llamadas)
            for (const auto& n : nombres)
                if (c.rfind(n + "(", 0) == 0)
                    r.push_back(c);
        return r;
    }

    // Ignores the event receiver and returns an empty report, so a tick over this engine delivers
    // no call results.
    TTickSip fs_tick(ISipEventos*) override { return {}; }
    int fs_entrar(const TEntradaSip&) override { return 1; }
    int fs_salir() override { return 0; }

    int llama(int nuser, const char* numero, int privado, char* callid, size_t tam) override
    {
        // The buffer size is recorded too, which lets a test check the room the caller offered for
        // the call id.
        Anota("llama", std::to_string(nuser) + "," + numero + "," + std::to_string(privado) + "," +
                           std::to_string(tam));
        // A refused call leaves the caller's buffer as it was. A long id is cut to tam - 1
        // characters and still terminated.
        if (r_llama > 0 && tam > 0)
            snprintf(callid, tam, "%s", callid_nuevo.c_str());
        return r_llama;
    }
    int contesta(int rio, const char* callid) override { return Anota("contesta", rio, callid, r_contesta); }
    int corta(int rio, const char* callid) override { return Anota("corta", rio, callid, r_corta); }
    int pon_hold(int rio, const char* callid) override { return Anota("pon_hold", rio, callid, r_pon_hold); }
    int quita_hold(int rio, const char* callid) override { return Anota("quita_hold", rio, callid, r_quita_hold); }
    int orden_albuzon(int n) override { return Anota("orden_albuzon", std::to_string(n), r_orden); }
    int orden_nocontestar(int n) override { return Anota("orden_nocontestar", std::to_string(n), r_orden); }
    int orden_comunicar(int n) override { return Anota("orden_comunicar", std::to_string(n), r_orden); }
    int orden_desviar(int n, int extension) override
    {
        return Anota("orden_desviar", std::to_string(n) + "," + std::to_string(extension), r_orden);
    }
    const char* dame_ref_rio(int) override { return ""; }
    const char* dame_dnis_rio(int) override { return ""; }
    const char* dame_ext_rio(int) override { return ""; }
    int dame_nuser_rio(int) override { return 0; }
    const char* dame_callid_rio(int) override { return ""; }
    const char* fs_dame_tel_notify() override { return ""; }
    const char* fs_dame_ref_notify() override { return ""; }
    const char* fs_dame_user_notify() override { return ""; }
    int fs_dame_bd(int) override { return 0; }
    int fs_dame_cuenta(int) override { return 0; }
    int fs_dame_cual(int) override { return 0; }
    void fs_usar_g722(int) override {}
    void fs_usar_solo_g711(int) override {}
    const char* zIP() override { return "127.0.0.1"; }
    const char* zMAC() override { return ""; }

    int audio_comienza(uint32_t ip, uint16_t puerto, uint16_t nuestro_puerto, int codec, int contador) override
    {
        // The address is written as a plain decimal number: 0x0100007f reads 16777343 in the
        // entry.
        Anota("audio_comienza", std::to_string(ip) + "," + std::to_string(puerto) + "," +
                                    std::to_string(nuestro_puerto) + "," + std::to_string(codec) + "," +
                                    std::to_string(contador));
        // A result outside 1 to 3 stands for a start that got no line, and no state changes.
        if (r_audio_comienza >= 1 && r_audio_comienza <= 3)
            audio[r_audio_comienza] = activa;
        return r_audio_comienza;
    }
    int audio_cierra(int l) override
    {
        // Recorded before the range check, so a close with a bad line number is visible as well.
        // Closing a line that is already free returns 0.
        Anota("audio_cierra", std::to_string(l));
        if (l < 1 || l > 3)
            return -2;
        audio[l] = libre;
        return 0;
    }
    // These four differ only in the state they lead to. As a line has a single state, quitar_mute
    // on a held line makes it active just as quitar_hold does.
    int poner_hold(int l) override { return CambiaAudio("poner_hold", l, en_espera, r_poner_hold); }
    int quitar_hold(int l) override { return CambiaAudio("quitar_hold", l, activa, r_quitar_hold); }
    int poner_mute(int l) override { return CambiaAudio("poner_mute", l, muda, r_poner_mute); }
    int quitar_mute(int l) override { return CambiaAudio("quitar_mute", l, activa, r_quitar_mute); }
    int mandar_dtmf(char c) override { return Anota("mandar_dtmf", std::string(1, c), r_dtmf); }
    int grabar_en_fichero_in(const char* fichero) override
    {
        Anota("grabar_en_fichero_in", fichero);
        // The new name replaces the old one, and the result is its length, so an empty name gives
        // 0.
        grabacion_in = fichero;
        return static_cast<int>(grabacion_in.size());
    }
    int grabar_en_fichero_out(const char* fichero) override
    {
        Anota("grabar_en_fichero_out", fichero);
        grabacion_out = fichero;
        return static_cast<int>(grabacion_out.size());
    }
    int establecer_canales_in(int ncanales) override
    {
        Anota("establecer_canales_in", std::to_string(ncanales));
        return canales_in = ncanales;
    }
    // The rate changes are not recorded; a test sees them in frecuencia, which audio_frecuencia
    // also reports.
    int pasa_a_16KHz() override { return frecuencia = 16000; }
    int pasa_a_8KHz() override { return frecuencia = 8000; }
    int audio_frecuencia() override { return frecuencia; }
    int cancelar_eco(int c) override { return c; }
    int reducir_ruido(int r) override { return r; }
    int usar_jitter(int j) override { return j; }
    int subir_volumen(int v) override { return v; }
    int seleccionar_audio_dev_in(int d) override { return d; }
    int seleccionar_audio_dev_out(int d) override { return d; }

private:
    // Returns r untouched so that a method can record its call and give its result in one
    // statement.
    int Anota(const char* nombre, const std::string& args, int r = 0)
    {
        llamadas.push_back(std::string(nombre) + "(" + args + ")");
        return r;
    }
    int Anota(const char* nombre, int rio, const char* callid, int r)
    {
        // Joins both arguments as "rio,callid" for the overload above. callid must not be null,
        // since it is appended to a std::string.
        return Anota(nombre, std::to_string(rio) + "," + callid, r);
    }
    int CambiaAudio(const char* nombre, int l, TEstadoAudio e, int r)
    {
        // The entry is made first, so refused changes are recorded too. Then a bad line gives -2
        // and a free one -1, whatever result the test chose.
        Anota(nombre, std::to_string(l));
        if (l < 1 || l > 3)
            return -2;
        if (audio[l] == libre)
            return -1;
        // With r at 0 or below the engine refuses and the line keeps its state. With r = 1,
        // poner_mute on a held line leaves it muda, and the hold is gone.
        if (r > 0)
            audio[l] = e;
        return r;
    }
};

// A message box as it was asked for.
struct TMensajePrueba {
    // Kept as UTF-8, so tests can compare them with ordinary string literals.
    std::string titulo, texto;
    TBotonesMensaje botones;
    TRespuestaMensaje defecto;
};

// The window: records, answers as the test says, and applies a repaint the
// way the window does for what these tests read back.
class TVistaPrueba final : public IVistaLlamadas {
public:
    std::vector<std::string> estados;   // status-bar texts
    wxString numero;                    // the dial display
    std::vector<std::string> numeros;   // every PonerNumero
    std::vector<std::pair<std::string, std::string>> info_llamada;
    std::vector<std::pair<std::string, std::string>> info_adicional;
    std::vector<std::string> info_nomol;
    // Whole copies, including the parts whose tocar is false and which therefore changed nothing
    // in the fields below.
    std::vector<TPantalla> pantallas;   // every repaint applied
    std::vector<std::pair<int, TBotonLinea>> botones; // PonerBotonLinea alone
    // Keys are numbered 1 to 5; element 0 is not used.
    wxString sk[6];                     // soft key labels
    wxString etiqueta_no_molestar = "No molestar";
    std::vector<TMensajePrueba> mensajes;
    // Given to every box until the test sets another answer; one value has to serve for several
    // boxes in a row.
    TRespuestaMensaje respuesta = TRespuestaMensaje::ok;
    // The one-choice list: what it offered, and the index it returns.
    std::vector<std::vector<std::string>> listas;
    std::string mensaje_lista, titulo_lista;
    // Returned as it is, without a check against the length of the list offered.
    int elegido = 0;
    // The extension chooser: the accounts it was shown for, its answer, and
    // something to run while it is open (the tick runs in its modal loop).
    std::vector<int> extensiones_pedidas;
    int extension = 101;
    std::function<void()> durante_extension;
    int minutos = -1;
    int dialogos_no_molestar = 0;
    bool temporizador_no_molestar = false;
    bool privado = false;
    bool llamar_habilitado = false, colgar_habilitado = false;
    std::vector<int> historial;         // RegistrarLlamadaHistorial's lines
    // Contacts: names of the account's panel and of the external reader.
    bool panel_contactos = true;
    bool configuracion = true;
    bool outlook_preferido = false;
    bool abrir_outlook = false;
    std::map<std::string, std::string> nombres_panel, nombres_outlook;
    std::vector<std::string> consultas;  // "panel:n", "cuenta:n", "outlook:n"
    std::vector<std::string> abiertos;   // external cards opened: "nuser:numero:indice"
    std::vector<std::function<void()>> pendientes; // CallAfter

    void Pendientes()
    {
        // The queue is moved out before it runs. A function that calls CallAfter then adds to the
        // new queue and waits for the next round, instead of growing the vector being walked.
        auto p = std::move(pendientes);
        pendientes.clear();
        for (auto& f : p)
            f();
    }

    void PonerEstado(const wxString& texto) override { estados.push_back(texto.utf8_string()); }
    void PonerNumero(const wxString& n) override
    {
        // numero keeps the latest text only, and numeros each one in order, those set by a repaint
        // included.
        numero = n;
        numeros.push_back(n.utf8_string());
    }
    wxString DameNumero() override { return numero; }
    void PonerFoto(int, const wxString&) override {}
    void PonerFotoContacto(int, const char*) override {}
    void PonerInfoLlamada(const wxString& estado, const wxString& quien) override
    {
        info_llamada.emplace_back(estado.utf8_string(), quien.utf8_string());
    }
    void PonerInfoAdicionalLlamada(const wxString& dnis, const wxString& ext) override
    {
        info_adicional.emplace_back(dnis.utf8_string(), ext.utf8_string());
    }
    void PonerInfoNoMol(const wxString& info) override { info_nomol.push_back(info.utf8_string()); }
    void AplicarPantalla(const TPantalla& p) override
    {
        pantallas.push_back(p);
        // A label changes only when the repaint touches the key and brings a text; an empty label
        // leaves the previous one in place.
        for (int k = 1; k <= 5; k++)
            if (p.sk[k].tocar && !p.sk[k].etiqueta.empty())
                sk[k] = wxString::FromUTF8(p.sk[k].etiqueta);
        // Goes through PonerNumero so that a number set by a repaint also reaches numeros.
        if (p.panel.tocar && p.panel.poner_numero)
            PonerNumero(texto_a_wx(p.panel.numero.c_str()));
        // A button that the repaint does not touch keeps its last state, which
        // BotonLlamarHabilitado and BotonColgarHabilitado then report.
        llamar_habilitado = p.llamar.tocar ? p.llamar.habilitada : llamar_habilitado;
        colgar_habilitado = p.colgar.tocar ? p.colgar.habilitada : colgar_habilitado;
    }
    void PonerBotonLinea(int n, const TBotonLinea& b) override { botones.emplace_back(n, b); }
    void HabilitarLinea(int, bool) override {}
    wxString DameEtiquetaSK(int k) override { return k >= 1 && k <= 5 ? sk[k] : wxString(); }
    void PonerEtiquetaSK(int k, const wxString& e) override
    {
        if (k >= 1 && k <= 5)
            sk[k] = e;
    }
    void PonerEtiquetaNoMolestar(const wxString& e) override { etiqueta_no_molestar = e; }
    bool BotonLlamarHabilitado() override { return llamar_habilitado; }
    bool BotonColgarHabilitado() override { return colgar_habilitado; }
    void HabilitarCapturar(bool) override {}
    void PonerEnlacesRegistro(const wxString&, const wxString&) override {}
    TRespuestaMensaje MostrarMensaje(const wxString& titulo, const wxString& texto, TBotonesMensaje b,
                                     TRespuestaMensaje defecto) override
    {
        // The box is recorded and answered at once; no modal loop runs.
        mensajes.push_back({titulo.utf8_string(), texto.utf8_string(), b, defecto});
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
        // Runs after the request is recorded and before extension is read, so the callback can
        // still change the answer, or alter the lines as a tick would during the dialog.
        if (durante_extension)
            durante_extension();
        return extension;
    }
    int PedirMinutosNoMolestar() override
    {
        dialogos_no_molestar++;
        return minutos;
    }
    void TraerAlFrente() override {}
    void DarFoco() override {}
    void Actualizar() override {}
    void HabilitarPaginas() override {}
    void DeshabilitarPaginas() override {}
    void MostrarTeclado() override {}
    wxString DameUsuarioFila(int) override { return wxString(); }
    wxString DamePasswordFila(int) override { return wxString(); }
    int NumeroFilasUsuarios() override { return 1; }
    bool LlamarComoPrivado() override { return privado; }
    void GuardarLogins(const wxString (&)[4], const wxString (&)[4]) override {}
    bool DameNotificaciones() override { return false; }
    bool DameSonidoTeclado() override { return true; }
    void PararTemporizadorPrincipal() override {}
    void ArrancarTemporizadoresUsuario(int) override {}
    void PararTemporizadoresUsuario(int) override {}
    // Only a flag: no timer runs, and a test that wants the timeout has to call its handler
    // itself.
    void ArrancarTemporizadorNoMolestar() override { temporizador_no_molestar = true; }
    void PararTemporizadorNoMolestar() override { temporizador_no_molestar = false; }
    void RegistrarLlamadaHistorial(int n, bool) override { historial.push_back(n); }
    void LeerNombreVoip(int) override {}
    void LeerContactos(int, const std::string&, const std::string&) override {}
    void LeerBuzones(int, const std::string&, const std::string&) override {}
    void LeerHistorial(int, const std::string&, const std::string&) override {}
    void LeerExtensiones(int, const std::string&, const std::string&) override {}
    void ReiniciarLecturas(int) override {}
    void PonerNombreUsuario(int, const wxString&) override {}
    bool TienePanelContactos(int) override { return panel_contactos; }
    wxString DameNombreTelefono(int, const char* n) override
    {
        // Noted before the search, so a failed lookup shows as well. The three kinds of query
        // share one list, which lets a test check the order in which the sources were asked.
        consultas.push_back(std::string("panel:") + n);
        return Busca(nombres_panel, n);
    }
    bool HayConfiguracion() override { return configuracion; }
    bool OutlookPreferido() override { return outlook_preferido; }
    bool AbrirContactoOutlookAlLlegar() override { return abrir_outlook; }
    int ContarContactosOutlook(int, const char* n) override
    {
        consultas.push_back(std::string("cuenta:") + n);
        // The map holds one name per number, so the count is 1 at most and cases with several
        // matches cannot be set up through it.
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
    void Registrar() override {}
    void Salir() override {}
    // Kept until the test calls Pendientes, which makes the moment of the deferred work explicit.
    void CallAfter(std::function<void()> f) override { pendientes.push_back(std::move(f)); }

private:
    static wxString Busca(const std::map<std::string, std::string>& m, const char* n)
    {
        auto i = m.find(n);
        // An unknown number gives an empty name. Both maps hold UTF-8, hence the conversion.
        return i == m.end() ? wxString() : wxString::FromUTF8(i->second);
    }
};

// A sound: what it was asked to do.
class TSonidoPrueba final : public ISonido {
public:
    // A looped start counts in both reproducido and bucles, a single one only in reproducido: one
    // of each leaves 2 and 1.
    int reproducido = 0, bucles = 0, detenciones = 0;
    // Reports success without opening anything, so tests need no sound files.
    bool Cargar(const std::string&) override { return true; }
    bool Cargado() const override { return true; }
    bool Reproducir(bool bucle) override
    {
        reproducido++;
        bucles += bucle ? 1 : 0;
        return true;
    }
    void DetenerTodos() override { detenciones++; }
};

// Keeps the text of each notice and reports it as shown; title, icon and duration are dropped, so
// they cannot be checked here.
class TNotificadorPrueba final : public INotificador {
public:
    std::vector<std::string> textos;
    bool Notificar(const wxString&, const wxString& texto, TIconoNotificacion, int) override
    {
        textos.push_back(texto.utf8_string());
        return true;
    }
};

// Records each address instead of opening it, and answers that it was opened.
class TNavegadorPrueba final : public INavegador {
public:
    std::vector<std::string> abiertas;
    bool Abrir(const std::string& d) override
    {
        abiertas.push_back(d);
        return true;
    }
};

// The call handling with all of the above. Accounts 1 to 3 are signed in
// and registered, line n owned by account n, every line free.
class TPruebaAcciones : public TPruebaConHome {
protected:
    static constexpr int64_t kAhora = 1700000000; // seconds

    // The clock takes milliseconds while kAhora is in seconds. The product, 1700000000000, needs
    // the 64-bit type of the constant.
    TPruebaAcciones() : reloj(kAhora * 1000) {}

    // Starts from reset tables because the lines and accounts are globals shared with other tests.
    // The log is then pointed into the private home before the controller is used.
    void SetUp() override
    {
        ReiniciarTablasLineas();
        base_log = home.Home() + "/DEBUG";
        pon_nombre_base_log(base_log.c_str());
        // The empty first element lets account n be read as usuarios[n].
        const char* usuarios[] = {"", "600111111", "600222222", "600333333"};
        for (int n = 1; n <= 3; n++) {
            snprintf(usuario_voip[n], sizeof usuario_voip[n], "%s", usuarios[n]);
            registrado_ok[n] = 1;
            linea_a_usuario[n] = n;
            LimpiarLinea(n);
        }
        // The order has to match that of the sonidos array: sonidos[3] must be the ring, or a test
        // would read the counters of another tone.
        TTonoLlamada* tonos[] = {&control.sonido_180, &control.sonido_busy, &control.sonido_tono,
                                 &control.sonido_ring, &control.sonido_beepbeep};
        for (int i = 0; i < 5; i++)
            tonos[i]->sonido = &sonidos[i];
        for (int t = 0; t < NUM_TECLAS; t++) {
            // Separate objects for the two rates, so a test can tell from the counters which set a
            // key press used.
            control.sonidos_dtmf_8k[t] = &teclas_8k[t];
            control.sonidos_dtmf_16k[t] = &teclas_16k[t];
        }
        // Comes last, so the refresh works on the signed-in accounts and free lines. Whatever it
        // records in the view is already there when the test body starts.
        control.RefrescarInterfaz();
    }
    void TearDown() override
    {
        // The log name and the line tables outlive the fixture; without this the next test would
        // inherit them.
        pon_nombre_base_log("");
        ReiniciarTablasLineas();
    }

    // A ringing incoming call on line n from ani, as the dispatch leaves it.
    static void Sonando(int n, const char* ani, int rio, const char* callid)
    {
        // Slot and call id go both into the line and into its call record, which must agree. No
        // audio line is set, as the call has not been answered.
        TLinea& l = lineas[n];
        l.estado = TEL_LLAMADA_ENTRANTE;
        l.rio = rio;
        snprintf(l.callid, sizeof l.callid, "%s", callid);
        snprintf(l.numero, sizeof l.numero, "%s", ani);
        l.datos.rio = rio;
        snprintf(l.datos.callid, sizeof l.datos.callid, "%s", callid);
        snprintf(l.datos.datos.ani, sizeof l.datos.datos.ani, "%s", ani);
        // Different values for each field, so swapped arguments show in the engine's entry: passed
        // in order they read "audio_comienza(16777343,40000,10000,8,".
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
        // Started one minute before the fixture's clock, so the call has lasted 60 seconds until
        // the test moves the time.
        l.inicio = kAhora - 60;
        snprintf(l.callid, sizeof l.callid, "%s", callid);
        snprintf(l.numero, sizeof l.numero, "%s", numero);
        // Only the call id of the record is set here; its slot and its rtp fields keep what they
        // had, unlike in Sonando.
        snprintf(l.datos.callid, sizeof l.datos.callid, "%s", callid);
        // Brings the engine into step with the line, since CambiaAudio refuses a free one with -1.
        // The two hold states give en_espera, any other state activa; with audio = 0 the engine is
        // left alone.
        if (audio >= 1 && audio <= 3)
            motor.audio[audio] = estado == TEL_HOLD_ENTRANTE || estado == TEL_HOLD_SALIENTE
                                     ? TMotorGuion::en_espera
                                     : TMotorGuion::activa;
    }
    void Estados(int e1, int e2, int e3)
    {
        // Sets nothing but the states; slots, call ids and audio lines stay as they were.
        lineas[1].estado = e1;
        lineas[2].estado = e2;
        lineas[3].estado = e3;
    }
    std::string Log() const
    {
        std::string r;
        // Joins every file whose name starts with "DEBUG_log.". The directory's order is
        // unspecified, so tests should look for a fragment rather than rely on the order between
        // files.
        for (const auto& e : std::filesystem::directory_iterator(home.Home()))
            if (e.path().filename().string().rfind("DEBUG_log.", 0) == 0)
                r += lee_fichero(e.path().string());
        return r;
    }
    // Reads the files again on each call, so it also sees lines written since the last check.
    bool Registrado(const std::string& trozo) const { return Log().find(trozo) != std::string::npos; }
    std::string Marca(const char* nombre, const std::string& contenido = "1\n") const
    {
        // The name is appended straight to the preferences path; no separator is added here.
        return home.Escribe(home.Preferencias() + nombre, contenido);
    }

    // Declared before control, like the sounds and keys below, because members are destroyed in
    // reverse order: the controller goes first, while the objects it refers to still exist.
    TRelojPrueba reloj;
    TMotorGuion motor;
    TVistaPrueba vista;
    TNotificadorPrueba notificador;
    TNavegadorPrueba navegador;
    TSonidoPrueba sonidos[5]; // 180, busy, dial tone, ring, beep
    TSonidoPrueba teclas_8k[NUM_TECLAS], teclas_16k[NUM_TECLAS];
    TControlLlamadas control{motor, vista, notificador, navegador};
    std::string base_log;
};
