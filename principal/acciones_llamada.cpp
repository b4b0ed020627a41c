// The call button (answer or dial), the caller's name, the audio failure
// box, hang-up, the line buttons, the hold and unhold steps and the
// conference key.
#include "principal/control_llamadas.h"

#include "base/log.h"
#include "base/reloj.h"
#include "base/rutas.h"
#include "base/texto_wx.h"
#include "principal/lineas.h"
#include "principal/reglas.h"
#include "settings/ficheros_config.h"

#include <cstdio>
#include <string>

namespace {

// Markers and recordings of the preferences folder.
constexpr char kMarcaGrabar[] = "grabar.dat";
constexpr char kGrabacionIn[] = "in.dat";
constexpr char kGrabacionOut[] = "out.dat";

// The length the hold and unhold log lines print: the Call-ID buffer's.
constexpr long kTamCallid = sizeof(TLinea::callid);

bool EnLinea(int n) { return n >= 1 && n <= NUM_LINEAS; }

bool Establecida(int estado) { return estado == TEL_ESTABLECIDA_ENTRANTE || estado == TEL_ESTABLECIDA_SALIENTE; }

bool EnEspera(int estado) { return estado == TEL_HOLD_ENTRANTE || estado == TEL_HOLD_SALIENTE; }

void LogPasaAEspera(int n)
{
    escribe_log(lineas[n].estado == TEL_HOLD_ENTRANTE ? "\nPasamos la linea %d a HOLD_ENTRANTE"
                                                      : "\nPasamos la linea %d a HOLD_SALIENTE",
                n);
}

} // namespace

// Line n takes the user: every other call in progress goes on hold, and a
// line selected but not dialled is let go.
void TControlLlamadas::ApartarOtrasLineas(int n)
{
    for (int k = 1; k <= NUM_LINEAS; k++) {
        if (k == n)
            continue;
        if (Establecida(lineas[k].estado)) {
            if (PonerEnEspera(k))
                LogPasaAEspera(k);
        } else if (lineas[k].estado == TEL_SELECCIONADA) {
            PararRings();
            lineas[k].estado = TEL_DISPONIBLE;
        }
    }
}

// ------------------------------------------------------------ call button

void TControlLlamadas::Llamar(const char* numero)
{
    if (!numero)
        numero = "";
    escribe_log("\nLlamar: %s", numero);
    vista.PonerNumero(texto_a_wx(numero));
    OnLlamarClick();
}

void TControlLlamadas::LlamarPorPeticion(const char* numero)
{
    por_peticion = true;
    Llamar(numero);
    por_peticion = false;
}

void TControlLlamadas::RechazarMarcado(const wxString& texto)
{
    if (!por_peticion) {
        Avisar(kTituloCajaError, texto);
        return;
    }
    escribe_log("\nPeticion de llamada rechazada: %s", texto.utf8_str().data());
    vista.PonerEstado(texto);
}

void TControlLlamadas::OnLlamarClick()
{
    escribe_log("\n>> OnLlamarClick()");
    const wxString numero = ArreglarTelefono(vista.DameNumero());

    // Read at every press: once the marker has been seen the engine keeps
    // recording every later call, whatever happens to the file.
    const wxString carpeta = GetPreferencesPath();
    if (config_existe(carpeta, kMarcaGrabar)) {
        motor.grabar_en_fichero_in(config_ruta(carpeta, kGrabacionIn).utf8_str());
        motor.grabar_en_fichero_out(config_ruta(carpeta, kGrabacionOut).utf8_str());
    }
    const int canales = LeerCanalesIn(carpeta);
    if (canales > 0)
        motor.establecer_canales_in(canales);

    if (EnLinea(linea_activa) && lineas[linea_activa].estado == TEL_LLAMADA_ENTRANTE)
        Contestar(linea_activa);
    else
        Marcar(numero);
}

void TControlLlamadas::Contestar(int n)
{
    TLinea& l = lineas[n];
    escribe_log("\nEs una llamada entrante, contestamos");
    if (l.audio < 1) {
        escribe_log("\nempezamos audio: ip = %d, puerto = %d, nuestro_puerto = %d, codec = %d",
                    static_cast<int>(l.datos.rtp.otro_rtp_ip), l.datos.rtp.otro_rtp_puerto,
                    l.datos.rtp.nuestro_rtp_puerto, l.datos.rtp.codec);
        l.audio = motor.audio_comienza(l.datos.rtp.otro_rtp_ip, l.datos.rtp.otro_rtp_puerto,
                                       l.datos.rtp.nuestro_rtp_puerto, l.datos.rtp.codec, l.datos.interno);
        if (l.audio < 0)
            DarErrorAudio(l.audio);
        escribe_log("\nAUDIO-CONTESTAR --- lineas[%d].audio = %d", n, l.audio);
    }
    l.estado = TEL_ESTABLECIDA_ENTRANTE;
    l.inicio = reloj_ahora();
    // A refused answer comes from a call that is already ending; its own end
    // result frees the line, so the line shows the call answered meanwhile.
    const int r = motor.contesta(l.rio, l.datos.callid);
    escribe_log("\ncontesta Rio = %d, callid = '%s' = %d", l.rio, l.datos.callid, r);
    PararRings();
    vista.PonerEstado("Llamada entrante de " + texto_a_wx(l.datos.datos.ani, sizeof l.datos.datos.ani) + " " +
                      "contestada");
    ApartarOtrasLineas(n);
    // Another call still ringing is told by the short beep.
    SeguirRings();
    RefrescarInterfaz();
}

void TControlLlamadas::Marcar(const wxString& numero)
{
    if (!TelefonoValido(numero)) {
        RechazarMarcado(wxString::FromUTF8("El número que ha marcado es incorrecto"));
        return;
    }
    escribe_log("\nEs una llamada saliente, la realizamos");
    vista.PonerEstado(TextoLlamando(numero));

    int n = EnLinea(linea_activa) && lineas[linea_activa].estado < TEL_LLAMADA_ENTRANTE ? linea_activa
                                                                                         : EncontrarLineaLibre(0);
    if (n < 1) {
        vista.PonerEstado(wxString::FromUTF8(kTextoSinLineas));
        return;
    }
    TLinea& l = lineas[n];
    const bool tenia_tono = l.estado == TEL_SELECCIONADA;
    const std::string marcado = numero.utf8_string();
    char callid[128] = {};
    const int rio = motor.llama(linea_a_usuario[n], marcado.c_str(), vista.LlamarComoPrivado() ? 1 : 0, callid,
                                sizeof callid);
    callid[sizeof callid - 1] = '\0';
    l.rio = rio;
    l.estado = TEL_LLAMANDO;
    CopiarCampo(l.numero, marcado.c_str());
    const wxString nombre = BuscarNombreLlamante(l.numero, linea_a_usuario[n]);
    if (NombreContactoUsable(nombre)) {
        CopiarCampo(l.quien, nombre.utf8_str());
        escribe_log("\nquien = '%s'", l.quien);
    }
    linea_activa = n;
    escribe_log("\nPonemos la nueva llamada en la linea %d", n);
    if (rio < 0) {
        escribe_log("\nRio < 0 (Rio = %d)", rio);
        AcabarTextoLlamando(n);
        LimpiarLinea(n);
        linea_activa = 0;
        // No reply will ever come to stop the selected line's dial tone.
        if (tenia_tono)
            PararRings();
        RechazarMarcado(wxString::Format("ERROR (llama): %d\n", rio));
    } else {
        CopiarCampo(l.datos.callid, callid);
        CopiarCampo(l.callid, callid);
        escribe_log("\nllama Rio = %d, callid = '%s'", rio, l.callid);
    }
    RefrescarInterfaz();
}

void TControlLlamadas::AcabarTextoLlamando(int n)
{
    if (!EnLinea(n) || vista.DameEstado() != TextoLlamando(wxString::FromUTF8(lineas[n].numero)))
        return;
    const int u = linea_a_usuario[n];
    const bool registrado = u >= 1 && u <= NUM_USUARIOS && registrado_ok[u];
    vista.PonerEstado(wxString::FromUTF8(registrado ? kTextoRegistrado : kTextoRegistrandose));
}

// ----------------------------------------------------------- caller names

wxString TControlLlamadas::BuscarNombreLlamante(const char* numero, int nuser)
{
    if (!numero)
        numero = "";
    if (!vista.TienePanelContactos(nuser))
        return wxString();

    // The Outlook side (the external address book): the first contact under
    // the number, whose card may be opened. The card is a window of its own,
    // and this runs inside the tick for an incoming call, so it opens after
    // the current handler has returned.
    auto externo = [&]() {
        vista.ContarContactosOutlook(nuser, numero);
        const wxString nombre = vista.DameNombreContactoOutlook(nuser, numero, 0);
        if (!nombre.empty() && vista.AbrirContactoOutlookAlLlegar()) {
            IVistaLlamadas* v = &vista;
            const std::string n(numero);
            vista.CallAfter([v, nuser, n]() { v->AbrirContactoOutlook(nuser, n.c_str(), 0); });
        }
        return nombre;
    };

    const bool configuracion = vista.HayConfiguracion();
    const bool preferido = configuracion && vista.OutlookPreferido();
    if (preferido) {
        const wxString nombre = externo();
        if (!nombre.empty())
            return nombre;
    }
    const wxString nombre = vista.DameNombreTelefono(nuser, numero);
    if (!nombre.empty())
        return nombre;
    if (configuracion && !preferido)
        return externo();
    return wxString();
}

// ---------------------------------------------------------- audio failures

void TControlLlamadas::DarErrorAudio(int err)
{
    escribe_log("\nDarErrorAudio(err = %d)", err);
    TAvisoAudio aviso;
    if (!AvisoErrorAudio(err, aviso))
        return;
    // The box and what its answer opens wait until the current handler has
    // returned: the answer or the call that started the audio goes out first,
    // and no tick runs inside it (the caller may hang up meanwhile).
    const bool abre = aviso.abre_comentarios;
    AvisarDespues(kTituloErrorAudio, aviso.texto, aviso.si_no ? TBotonesMensaje::si_no : TBotonesMensaje::ok,
                  aviso.si_no ? TRespuestaMensaje::no : TRespuestaMensaje::ok, [this, abre](TRespuestaMensaje r) {
        if (!abre || r != TRespuestaMensaje::si)
            return;
        int registrados = 0;
        for (int u = 1; u <= NUM_USUARIOS; u++)
            registrados += registrado_ok[u] ? 1 : 0;
        const std::string url =
            DireccionComentarios(registrados, usuario_voip[1], dame_mac(), GetSistemaOperativo().utf8_string());
        escribe_log("\nurl = %s", url.c_str());
        navegador.Abrir(url);
    });
}

// ------------------------------------------------------------ hold steps

bool TControlLlamadas::PonerEnEspera(int n)
{
    if (!EnLinea(n) || !Establecida(lineas[n].estado))
        return false;
    TLinea& l = lineas[n];
    const int a = motor.poner_hold(l.audio);
    escribe_log("\nponer_hold(audio: %d) = %d", l.audio, a);
    const int s = motor.pon_hold(l.rio, l.callid);
    escribe_log("\npon_hold(rio: %d, callid: %s, sizeof: %ld) = %d", l.rio, l.callid, kTamCallid, s);
    // Only both halves together change the state; a half that failed is
    // only logged and the user presses again. A call whose audio never
    // started (no device) has no audio half: its state follows the
    // signalling, or every press would hold it again and none resume it.
    if ((a <= 0 && l.audio > 0) || s <= 0)
        return false;
    l.estado = l.estado == TEL_ESTABLECIDA_ENTRANTE ? TEL_HOLD_ENTRANTE : TEL_HOLD_SALIENTE;
    return true;
}

bool TControlLlamadas::QuitarDeEspera(int n, bool registra_audio)
{
    if (!EnLinea(n) || !EnEspera(lineas[n].estado))
        return false;
    TLinea& l = lineas[n];
    const int s = motor.quita_hold(l.rio, l.callid);
    escribe_log("\nquita_hold(rio: %d, callid: %s, sizeof: %ld) = %d", l.rio, l.callid, kTamCallid, s);
    // While the far end holds, the line answered recvonly: it stays silent
    // (and plays what arrives) until the far end resumes.
    const int a = l.retenida ? motor.poner_mute(l.audio) : motor.quitar_hold(l.audio);
    if (registra_audio)
        escribe_log(l.retenida ? "\nponer_mute(audio: %d) = %d" : "\nquitar_hold(audio: %d) = %d", l.audio, a);
    if ((a <= 0 && l.audio > 0) || s <= 0)
        return false;
    l.estado = l.estado == TEL_HOLD_ENTRANTE ? TEL_ESTABLECIDA_ENTRANTE : TEL_ESTABLECIDA_SALIENTE;
    return true;
}

// ---------------------------------------------------- hang-up and lines

void TControlLlamadas::OnColgarClick()
{
    escribe_log("\n>> OnColgarClick() - linea_activa = %d", linea_activa);
    if (EnLinea(linea_activa) && lineas[linea_activa].rio > 0) {
        ColgarLinea(linea_activa);
        escribe_log("\nPonemos linea_activa = 0");
        linea_activa = 0;
    }
    for (int k = 1; k <= NUM_LINEAS; k++) {
        const int e = lineas[k].estado;
        if (e == TEL_LLAMADA_ENTRANTE || e == TEL_ESTABLECIDA_ENTRANTE || e == TEL_LLAMANDO ||
            e == TEL_ESTABLECIDA_SALIENTE)
            ColgarLinea(k);
    }
}

void TControlLlamadas::OnLinea(int n)
{
    escribe_log("\n>> OnLinea%d", n);
    ActivarLinea(n);
}

void TControlLlamadas::ActivarLinea(int n)
{
    if (!EnLinea(n)) {
        escribe_log("\nActivarLinea(%d): linea fuera de rango (%d)", n, __LINE__);
        return;
    }
    if (lineas[n].estado == TEL_NO_REGISTRADO)
        return;
    vista.PonerNumero(wxString());
    if (lineas[n].numero[0])
        vista.PonerNumero(texto_a_wx(lineas[n].numero, sizeof lineas[n].numero));

    ApartarOtrasLineas(n);

    switch (lineas[n].estado) {
    case TEL_DISPONIBLE:
        lineas[n].estado = TEL_SELECCIONADA;
        linea_activa = n;
        EmpezarTonosDial();
        break;
    case TEL_HOLD_ENTRANTE:
    case TEL_HOLD_SALIENTE:
        if (QuitarDeEspera(n, true)) {
            escribe_log(lineas[n].estado == TEL_ESTABLECIDA_ENTRANTE ? "\nPasamos la linea %d a ESTABLECIDA_ENTRANTE"
                                                                     : "\nPasamos la linea %d a ESTABLECIDA_SALIENTE",
                        n);
            lineas[n].mudo = 0;
            linea_activa = n;
        }
        break;
    case TEL_LLAMADA_ENTRANTE:
        linea_activa = n;
        OnLlamarClick();
        break;
    case TEL_SELECCIONADA:
    case TEL_ESTABLECIDA_ENTRANTE:
    case TEL_LLAMANDO:
    case TEL_ESTABLECIDA_SALIENTE:
        PararRings();
        escribe_log("\nColgamos la linea %d", n);
        linea_activa = n;
        ColgarLinea(n);
        LimpiarLinea(n);
        linea_activa = 0;
        break;
    default:
        break;
    }
    RefrescarInterfaz();
    escribe_log("\nlinea_activa = %d", linea_activa);
}

// ------------------------------------------------------------- conference

void TControlLlamadas::OnSK5()
{
    escribe_log("\n>> OnSK5");
    if (vista.DameEtiquetaSK(5) != "Conferencia")
        return;
    int activas = 0, en_espera = 0;
    for (int k = 1; k <= NUM_LINEAS; k++) {
        const int e = lineas[k].estado;
        if (e == TEL_LLAMADA_ENTRANTE || e == TEL_ESTABLECIDA_ENTRANTE || e == TEL_LLAMANDO ||
            e == TEL_ESTABLECIDA_SALIENTE)
            activas++;
        else if (EnEspera(e))
            en_espera++;
    }
    escribe_log("\nLlamadas activas: %d", activas);
    escribe_log("\nLlamadas en espera: %d", en_espera);
    if (activas + en_espera < 2) {
        escribe_log("\nNo se puede establecer conferencia, le explicamos como hacerla");
        Avisar(wxString::FromUTF8("Atención"),
               wxString::FromUTF8("Para iniciar una multiconferencia, llame al primer participante y "
                                  "ponga la llamada en espera. Después, llame al segundo participante "
                                  "y entonces pulse el botón de conferencia. Repita el proceso si "
                                  "quiere añadir a un tercer participante."));
        return;
    }
    escribe_log("\nEstablecemos conferencia");
    for (int k = 1; k <= NUM_LINEAS; k++) {
        const TLinea& l = lineas[k];
        vista.PonerBotonLinea(k, BotonLinea(k, l.estado, l.datos.rtp.codec == CODEC_G722,
                                            usuario_voip[EnLinea(linea_a_usuario[k]) ? linea_a_usuario[k] : 0]));
        if (EnEspera(l.estado) && QuitarDeEspera(k, false))
            escribe_log(l.estado == TEL_ESTABLECIDA_ENTRANTE ? "\nPongo la linea activa %d a TEL_ESTABLECIDA_ENTRANTE"
                                                             : "\nPongo la linea activa %d a TEL_ESTABLECIDA_SALIENTE",
                        k);
    }
    RefrescarInterfaz();
}
