// The 250 ms tick: the stack's own tick, then what the window makes of its
// report, and each call result as the stack hands it over while it runs.
#include "audio/audio.h"
#include "base/log.h"
#include "base/reloj.h"
#include "base/rutas.h"
#include "base/servicio.h"
#include "base/soporte.h"
#include "base/texto_wx.h"
#include "principal/control_llamadas.h"
#include "principal/lineas.h"
#include "principal/pantalla.h"
#include "principal/reglas.h"
#include "sip/extern_cliente_sip.h"
#include "sip/parser_sip.h"

#include <cstring>
#include <utility>

namespace {

// A null pointer gives an empty string, so an optional text of an error entry can be passed on
// unchecked.
wxString utf8(const char* s)
{
    return wxString::FromUTF8(s ? s : "");
}

// Accounts count from 1. A line's entry in linea_a_usuario may fall outside the range, so it is
// tested here before it indexes usuario_voip or registrado_ok.
bool usuario_valido(int u)
{
    return u >= 1 && u <= NUM_USUARIOS;
}

// Line n's button drawn unregistered (a connection fault, a refusal).
TBotonLinea boton_no_registrado(int n)
{
    const int u = linea_a_usuario[n];
    return BotonLinea(n, TEL_NO_REGISTRADO, false, usuario_valido(u) ? usuario_voip[u] : "");
}

// The account name shown on line n's button, or an empty string when the line has no valid
// account.
std::string usuario_de_linea(int n)
{
    const int u = linea_a_usuario[n];
    // strnlen stops at the size of the array, so a name that fills the field with no terminator is
    // not read past its end.
    return usuario_valido(u) ? std::string(usuario_voip[u], strnlen(usuario_voip[u], sizeof usuario_voip[u]))
                             : std::string();
}

wxString TextoDispositivoPerdido(const char* cual, const TEstadoDispositivo& d)
{
    return wxString::FromUTF8("Error de audio: se ha perdido el dispositivo de ") + wxString::FromUTF8(cual) +
           " \"" + texto_a_wx(d.nombre, sizeof d.nombre) + "\" (" + texto_a_wx(d.error, sizeof d.error) + ")";
}

} // namespace

// Tick calls this on each pass, so it tells changes rather than states. The two mostrada flags
// remember what the previous pass saw, and the status bar is written when a device goes from
// present to lost. A device still lost on the next pass writes nothing, which leaves the bar free
// for other texts.
void TControlLlamadas::AvisarDispositivosPerdidos()
{
    // The check comes before the snapshot below, so a loss it finds is told in this same tick.
    motor.audio_vigila_dispositivos();
    const TEstadoDispositivos e = motor.audio_estado_dispositivos();
    // A call's devices that failed to open once its start had returned: the
    // box a failed start shows, one for each such call.
    for (; arranques_fallidos_vistos < e.arranques_fallidos; arranques_fallidos_vistos++)
        DarErrorAudio(e.error_arranque);
    wxString texto;
    // With the input lost on two passes running, the first finds the flag false and builds the
    // text; the second finds it true and leaves texto empty.
    if (e.captura.perdido && !captura_perdida_mostrada)
        texto = TextoDispositivoPerdido("entrada", e.captura);
    // Two devices lost in the same tick share one text, joined by " - ". An output lost later is
    // told alone, since the input's flag is already set by then.
    if (e.reproduccion.perdido && !reproduccion_perdida_mostrada)
        texto += (texto.empty() ? wxString() : wxString(" - ")) + TextoDispositivoPerdido("salida", e.reproduccion);
    // Taken before the flags are overwritten: it says whether a loss was already pending when this
    // pass began.
    const bool habia_perdida = captura_perdida_mostrada || reproduccion_perdida_mostrada;
    // Copied rather than just set, so a device that comes back lowers its flag and a later loss is
    // told again.
    captura_perdida_mostrada = e.captura.perdido;
    reproduccion_perdida_mostrada = e.reproduccion.perdido;
    if (!texto.empty()) {
        // The bar's text is saved at the first loss alone. If the output goes after the input, the
        // bar may hold the input's loss text, and saving that would later restore an error in
        // place of the normal text.
        if (!habia_perdida)
            estado_antes_de_perdida = vista.DameEstado();
        texto_perdida = texto;
        vista.PonerEstado(texto);
    } else if (habia_perdida && !e.captura.perdido && !e.reproduccion.perdido && vista.DameEstado() == texto_perdida) {
        // Reached once both devices are back and the bar still shows the loss text. A text written
        // in the meantime, a call's for instance, fails the comparison and stays.
        vista.PonerEstado(estado_antes_de_perdida);
    }
}

// ------------------------------------------------------------------ the tick

void TControlLlamadas::Tick()
{
    // A modal loop opened by something the tick runs delivers the timer
    // again: the stack's parse state and record are in use.
    if (en_tick)
        return;
    // Held until the last line of the tick. Besides stopping re-entry, it makes Avisar put off its
    // boxes, so a handler must not clear it.
    en_tick = true;
    // The handlers below set this when they have left the screen as it should stay; the idle
    // redraw and the blinking are then skipped for this tick.
    tick_acabado = false;
    // The default for results that come from expired slots rather than from a message. EventoSip
    // replaces it when the stack announces an event.
    evento_actual = EVENTO_TIEMPO;

    if (!versiones_ok) {
        escribe_log("\nSalimos porque versiones_ok == false");
        vista.Salir();
    }
    // Pending repaints only; a yield here would run this handler again.
    vista.ActualizarDibujado();

    // The call results arrive through ResultadoLlamada while this runs.
    const TTickSip t = motor.fs_tick(this);
    // Stored before the dispatch below, because RegistroRechazado takes its code and reason from
    // this copy and not from a parameter.
    ultimo_tick = t;

    // The sign of recibido picks the path: negative is a connection fault, positive a message, and
    // zero an idle tick, handled further down.
    if (t.recibido < 0) {
        ErrorConexion(t.recibido);
    } else if (t.recibido > 0) {
        // Events carry SIP statuses as negative numbers. -403 is a refusal even with rechazado at
        // 0, while -401 is left out because it is the server's normal request for credentials.
        // With no account refused or registered, -401 falls through to the last branch and just
        // redraws.
        if (t.rechazado > 0 || (t.evento <= -400 && t.evento >= -599 && t.evento != -401)) {
            RegistroRechazado(t.rechazado);
        } else if (t.registrado > 0) {
            RegistroAceptado(t.registrado, t.manda_printf);
        } else if (t.evento <= 0) {
            RefrescarInterfaz();
        }
    }
    // A sign-in's REGISTER, or one after a fault, says so; a renewal leaves
    // the bar as it is ("Registrado con éxito", a call's text).
    bool entrando = false;
    // Read after the dispatch above, so an account accepted in this very tick already has
    // registrado_ok set and does not bring the "registering" text back.
    for (int u = 1; u <= NUM_USUARIOS; u++)
        entrando = entrando || (t.pedido[u] && !registrado_ok[u]);
    if (entrando)
        vista.PonerEstado(wxString::FromUTF8(kTextoRegistrandose));
    // "Buzón", "Desviar" or "Dar comunicando" sent an order the service
    // would not carry out: the user is told, with the service's reason.
    if (t.orden_rechazada[0])
        vista.PonerEstado(wxString::FromUTF8("El servicio ha rechazado la orden: ") +
                          texto_a_wx(t.orden_rechazada, sizeof t.orden_rechazada));
    // Placed after the other status texts of the tick, so a newly lost device is what the bar ends
    // up showing.
    AvisarDispositivosPerdidos();

    if (!tick_acabado) {
        if (t.recibido == 0) {
            // Idle: the call timers move on, one redraw for every line.
            bool en_curso = false;
            // Looks for an established or held call on any line. With none there is no timer to
            // move, and the idle tick saves itself the redraw.
            for (int n = 1; n <= NUM_LINEAS; n++) {
                const int e = lineas[n].estado;
                en_curso = en_curso || e == TEL_ESTABLECIDA_ENTRANTE || e == TEL_ESTABLECIDA_SALIENTE ||
                           e == TEL_HOLD_ENTRANTE || e == TEL_HOLD_SALIENTE;
            }
            if (en_curso)
                RefrescarInterfaz();
        }
        // Blinking goes on whether or not a message arrived, but concerns just the lines that ring
        // or are on hold. ParpadearBotonLinea returns false when there is no button to draw on
        // this pass.
        for (int n = 1; n <= NUM_LINEAS; n++) {
            const int e = lineas[n].estado;
            if (e != TEL_LLAMADA_ENTRANTE && e != TEL_HOLD_ENTRANTE && e != TEL_HOLD_SALIENTE)
                continue;
            TBotonLinea boton;
            if (::ParpadearBotonLinea(n, parpadeo, usuario_de_linea(n), boton))
                vista.PonerBotonLinea(n, boton);
        }
    }
    en_tick = false;
}

// Shows a message box and hands the answer to despues. Outside a tick the box is modal and despues
// has run by the time this returns; inside a tick both happen later. Callers must therefore put
// what depends on the answer in despues, never after the call.
void TControlLlamadas::Avisar(const wxString& titulo, const wxString& texto, TBotonesMensaje botones,
                              TRespuestaMensaje defecto, std::function<void(TRespuestaMensaje)> despues)
{
    // A box opened here would run its own event loop while the stack's record is still in use, so
    // it is queued instead.
    if (en_tick) {
        AvisarDespues(titulo, texto, botones, defecto, std::move(despues));
        return;
    }
    const TRespuestaMensaje r = vista.MostrarMensaje(titulo, texto, botones, defecto);
    if (despues)
        despues(r);
}

void TControlLlamadas::AvisarDespues(const wxString& titulo, const wxString& texto, TBotonesMensaje botones,
                                     TRespuestaMensaje defecto, std::function<void(TRespuestaMensaje)> despues)
{
    // The lambda runs after this function has returned, so the texts and the callback are captured
    // by value. It also captures this, so the controller must still exist when the queued call
    // runs.
    vista.CallAfter([this, titulo, texto, botones, defecto, despues]() {
        const TRespuestaMensaje r = vista.MostrarMensaje(titulo, texto, botones, defecto);
        if (despues)
            despues(r);
    });
}

// Looks the code up in the table of connection errors and carries out the action of its entry:
// retry on the next ticks, end the program, sign in again, or nothing.
void TControlLlamadas::ErrorConexion(int codigo)
{
    // The :: picks the free function that searches the table; without it the name would mean this
    // method.
    const TErrorConexion* e = ::ErrorConexion(codigo);
    if (!e) {
        RefrescarInterfaz();
        return;
    }
    switch (e->accion) {
    case TAccionSip::reintenta: {
        const int64_t ahora = reloj_ahora();
        // The fault can come back on each tick, four times a second, so a notification needs more
        // than kSegundosEntreNotificacionesConexion seconds since the last one. The status bar and
        // the log below are not limited.
        if (ahora - ultima_notificacion > kSegundosEntreNotificacionesConexion) {
            notificador.Notificar(wxString::FromUTF8(kTituloNotificacionError), NotificacionErrorConexion(*e),
                                  TIconoNotificacion::informacion, kSegundosNotificacionConexion);
            // Stamped only when one is shown. Stamping on each fault would keep moving the wait
            // forward, and a lasting fault would never be told again.
            ultima_notificacion = ahora;
        }
        escribe_log("%s", e->log);
        vista.PonerEstado(utf8(e->estado));
        // With the flags down, the next acceptance of each account goes through the full sign-in
        // of RegistroAceptado, which enables the pages again, and not through its short renewal
        // path.
        for (int u = 1; u <= NUM_USUARIOS; u++)
            registrado_ok[u] = 0;
        vista.PonerInfoLlamada(wxString::FromUTF8(kTextoRegistrandose), wxString());
        vista.DeshabilitarPaginas();
        // The redraw paints each line by its state; the unregistered drawing
        // comes after it, so that it stays while the connection fails.
        RefrescarInterfaz();
        for (int n = 1; n <= NUM_LINEAS; n++)
            vista.PonerBotonLinea(n, boton_no_registrado(n));
        break;
    }
    case TAccionSip::termina:
        // The timers stop before the box is queued, so no new tick meets the same fault and queues
        // a second box while the first is open.
        vista.PararTemporizadorPrincipal();
        for (int u = 1; u <= NUM_USUARIOS; u++)
            vista.PararTemporizadoresUsuario(u);
        // The box waits for the tick to return; the program ends once it is closed.
        Avisar(wxString::FromUTF8(kTituloCajaError), utf8(e->aviso), TBotonesMensaje::ok, TRespuestaMensaje::ok,
               [this](TRespuestaMensaje) { vista.Salir(); });
        escribe_log("%s", e->log);
        RefrescarInterfaz();
        break;
    // Unlike a retry, which leaves the timers running so that the next tick tries again, this
    // stops them and hands over to Reconectar.
    case TAccionSip::reentra:
        for (int u = 1; u <= NUM_USUARIOS; u++)
            registrado_ok[u] = 0;
        vista.PonerInfoLlamada(wxString::FromUTF8(kTextoRegistrandose), wxString());
        for (int n = 1; n <= NUM_LINEAS; n++)
            vista.PonerBotonLinea(n, boton_no_registrado(n));
        vista.PararTemporizadorPrincipal();
        for (int u = 1; u <= NUM_USUARIOS; u++)
            vista.PararTemporizadoresUsuario(u);
        vista.PonerEstado(utf8(e->estado));
        escribe_log("%s", e->log);
        vista.DeshabilitarPaginas();
        RefrescarInterfaz();
        // Comes last, once the flags, timers, texts and buttons of the old session have been dealt
        // with.
        vista.Reconectar();
        // Keeps the rest of the tick from redrawing or blinking lines after the reconnection has
        // been asked for.
        tick_acabado = true;
        break;
    case TAccionSip::nada:
        RefrescarInterfaz();
        break;
    }
}

// Tick may come here because of the status alone, with u at 0. The reason is then still shown and
// notified, but no account is marked and no button changes.
void TControlLlamadas::RegistroRechazado(int u)
{
    const int r = ultimo_tick.evento;
    // The stack kept its "! REGISTER: <status> <reason>" before its own log
    // line cleared the logger's copy.
    char texto[sizeof ultimo_tick.texto_rechazo];
    CopiarAcotado(texto, sizeof texto, ultimo_tick.texto_rechazo);
    vista.PonerEstado(texto_a_wx(texto));
    if (usuario_valido(u)) {
        registrado_ok[u] = 0;
        vista.PararTemporizadoresUsuario(u);
    }
    const wxString aviso = NotificacionRegistroRechazado(r, vista.DameUsuarioFila(1), vista.DamePasswordFila(1), texto);
    notificador.Notificar(wxString::FromUTF8(kTituloNotificacionError), aviso, TIconoNotificacion::informacion,
                          kSegundosNotificacionRegistro);
    // The stamp is shared with ErrorConexion, so a connection fault that follows closely does not
    // add a second notification.
    ultima_notificacion = reloj_ahora();
    for (int n = 1; n <= NUM_LINEAS; n++)
        if (usuario_valido(u) && linea_a_usuario[n] == u)
            vista.PonerBotonLinea(n, boton_no_registrado(n));
    // Ends the screen work of this tick, so that the blinking does not paint over the buttons just
    // drawn.
    tick_acabado = true;
}

// Has two paths. A renewal is counted and redrawn, nothing more. A first acceptance enables the
// pages and the account's lines, clears those without a call, stores the logins and starts the
// reads of the account's web data. registrado_ok tells them apart, which is why the fault and
// refusal handlers must reset it.
void TControlLlamadas::RegistroAceptado(int u, bool manda_printf)
{
    if (!usuario_valido(u)) {
        escribe_log("\nRegistro de un usuario fuera de rango: %d (%d)", u, __LINE__);
        RefrescarInterfaz();
        return;
    }
    if (manda_printf) {
        // The stack has logged SIP_REGISTRADO_BIEN_MANDA_PRINTF; the support
        // log is ours to switch on.
        comprueba_clave_soporte(servicio().soporte_reto.c_str(), servicio().soporte_respuesta.c_str());
        char mac[64];
        CopiarAcotado(mac, sizeof mac, dame_mac());
        if (mac[0])
            pon_mac_log(mac);
    }
    escribe_log("\nRegistro OK OK OK OK ++++++++++");
    escribe_log("\nfs_dame_bd(%d) = %d", u, motor.fs_dame_bd(u));
    escribe_log("\nfs_dame_cuenta(%d) = %d", u, motor.fs_dame_cuenta(u));
    escribe_log("\nfs_dame_cual(%d) = %d", u, motor.fs_dame_cual(u));
    if (registrado_ok[u]) {
        // A renewal: the account stays registered, and what the user sees,
        // picked or typed, and what is stored stay as they are.
        escribe_log("\nRenovado el registro (nuser=%d)", u);
        // Renewals are counted too, so this is a number of acceptances and not of accounts signed
        // in.
        usuarios_registrados++;
        RefrescarInterfaz();
        return;
    }
    vista.HabilitarPaginas();
    vista.MostrarTeclado();

    escribe_log("\nrio[Rio].nuser = %d", u);
    usuarios_registrados++;
    registrado_ok[u] = 1;
    vista.LeerNombreVoip(u);

    // Several lines may belong to one account, so the whole table is walked instead of stopping at
    // the first match.
    for (int n = 1; n <= NUM_LINEAS; n++) {
        if (linea_a_usuario[n] != u)
            continue;
        escribe_log("\nActivamos Linea %d", n);
        vista.HabilitarLinea(n, true);
        // The display name read at an earlier sign-in of the account stays:
        // the fetch that follows may be refused as too recent.
        vista.PonerNombreUsuario(n, NombreLinea(usuario_voip[u], nombre_definido[u], nombre_voip[u]));
    }
    bool en_curso = false;
    for (int n = 1; n <= NUM_LINEAS; n++) {
        if (linea_a_usuario[n] != u)
            continue;
        // Leans on the order of the state values: those below TEL_LLAMADA_ENTRANTE are taken as
        // having no call and may be cleared. A new state must be placed on the right side of that
        // value.
        if (lineas[n].estado < TEL_LLAMADA_ENTRANTE) {
            // A selected line's dial tone would go on over a free line.
            if (lineas[n].estado == TEL_SELECCIONADA) {
                // PararRings silences the dial tone along with any ring, so SeguirRings follows to
                // bring back the ring of another line that has a call waiting.
                PararRings();
                SeguirRings();
            }
            LimpiarLinea(n);
            escribe_log("\nPonemos Linea %d a 0 y estado = disponible", n);
        } else {
            escribe_log("\nNo tocamos Linea %d porque debe de haber alguna llamada en curso", n);
            en_curso = true;
        }
    }
    // With a call on one of the account's lines, the texts on screen belong to that call and are
    // kept.
    if (!en_curso) {
        const wxString exito = wxString::FromUTF8(kTextoRegistrado);
        vista.PonerEstado(exito);
        vista.PonerInfoLlamada(exito, wxString());
        vista.PonerInfoAdicionalLlamada(wxString(), wxString());
    }

    // One extension among the accounts is enough to enable the button. The account just registered
    // is tried first, and the loop stops at the first match.
    bool capturar = UsuarioEsExtension(usuario_voip[u]);
    for (int k = 1; k <= NUM_USUARIOS && !capturar; k++)
        capturar = UsuarioEsExtension(usuario_voip[k]);
    escribe_log("%s", capturar ? "\nActivamos el boton capturar" : "\nDesactivamos el boton capturar");
    vista.HabilitarCapturar(capturar);
    vista.DarFoco();

    // The accounts this sign-in used, never rows being edited since.
    const TCuentasEntrada& entrada = cuentas_entrada;
    wxString usuarios[4], passwords[4];
    // With a single row there is nothing to gather from the lines: it goes to slot 1 whatever
    // their state.
    if (entrada.filas == 1) {
        usuarios[1] = entrada.usuario[1];
        passwords[1] = entrada.password[1];
    } else {
        int j = 1;
        for (int n = 1; n <= NUM_LINEAS; n++) {
            const int fila = linea_a_usuario[n];
            if (lineas[n].estado == TEL_NO_REGISTRADO || !usuario_valido(fila))
                continue;
            const wxString& nombre = entrada.usuario[fila];
            bool visto = false;
            // Compares names and not rows, so one account typed in two rows is stored once, with
            // the password of the row met first.
            for (int k = 1; k < j; k++)
                visto = visto || usuarios[k] == nombre;
            if (visto)
                continue;
            usuarios[j] = nombre;
            passwords[j] = entrada.password[fila];
            j++;
        }
    }
    // Slots that were not filled are passed as empty strings.
    vista.GuardarLogins(usuarios, passwords);

    vista.Actualizar();
    // The web data of the account that registered.
    const std::string usuario(usuario_voip[u], strnlen(usuario_voip[u], sizeof usuario_voip[u]));
    // Bounded like the name above it, for a password that fills its whole field.
    const std::string password(password_voip[u], strnlen(password_voip[u], sizeof password_voip[u]));
    vista.LeerContactos(u, usuario, password);
    vista.Actualizar();
    vista.ReiniciarLecturas(u);
    vista.LeerBuzones(u, usuario, password);
    vista.LeerHistorial(u, usuario, password);
    vista.LeerExtensiones(u, usuario, password);
    vista.Actualizar();

    const TEnlacesCuenta enlaces = EnlacesCuenta(motor.fs_dame_cual(u));
    vista.PonerEnlacesRegistro(utf8(enlaces.alta.c_str()), utf8(enlaces.olvido.c_str()));
    RefrescarInterfaz();
}

// ------------------------------------------------------------- call results

void TControlLlamadas::EventoSip(int evento, int /*rio*/)
{
    // Waits here for the next ResultadoLlamada, which takes it and puts EVENTO_TIEMPO back.
    evento_actual = evento;
}

// Runs inside fs_tick, so en_tick is set and any box raised through Avisar waits. It settles which
// slot and line the result concerns, stores the service data on that line, and then leaves the
// work to the handler for the result's class.
void TControlLlamadas::ResultadoLlamada(int res, int rio, const datos_llamada& lla)
{
    // Read before the reset below, or the log would show EVENTO_TIEMPO for each result.
    const int evento = evento_actual;
    // What follows in this tick comes from expired slots.
    evento_actual = EVENTO_TIEMPO;

    // A call refused for want of a slot has none; the record may still name
    // an earlier call's.
    if (rio < 1 && lla.rio >= 1 && lla.rio <= MAX_RIOS && res != RES_PROGRAMA_SIN_RIO)
        rio = lla.rio;
    // An idx of 0 means that no line holds this slot yet. LlamadaEntrante and Sonando then look
    // for a free line, while the handlers for the end or the answer of a call leave the lines
    // alone.
    const int idx = EncontrarLinea(rio);
    escribe_log("\nprograma => res:%d evento:%d Rio:%d idx:%d lla: { rio:%d callid:'%s' datos:{ usuario:'%s' "
                "quien:'%s' ani:'%s' cpr:%d } rtp: { codec:%d ptime:%d modo:%d otro_rtp_ip:%d otro_rtp_puerto:%d "
                "nuestro_rtp_puerto:%d } ref:%s }}",
                res, evento, rio, idx, lla.rio, lla.callid, lla.datos.usuario, lla.datos.quien, lla.datos.ani,
                lla.datos.cpr, lla.rtp.codec, lla.rtp.ptime, lla.rtp.modo, static_cast<int>(lla.rtp.otro_rtp_ip),
                lla.rtp.otro_rtp_puerto, lla.rtp.nuestro_rtp_puerto, lla.ref);

    const TDatosServicio d = TomarDatosServicio(motor.dame_ref_rio(rio), motor.dame_dnis_rio(rio),
                                                motor.dame_ext_rio(rio), lla.ref, lla.dnis, lla.ext);
    // Just the fields that came with a value are copied, so a result without them does not erase
    // what an earlier one left. OrdenServidor depends on this: it finds the call by the ref stored
    // here.
    if (idx > 0) {
        if (d.ref)
            CopiarCampo(lineas[idx].ref, d.ref->c_str());
        if (d.dnis)
            CopiarCampo(lineas[idx].dnis, d.dnis->c_str());
        if (d.ext)
            CopiarCampo(lineas[idx].ext, d.ext->c_str());
    }

    // Settled before the classes because there is no slot to work with. The two zeros lead
    // LlamadaEntrante down its path without a line, where it tells the user and hangs nothing up.
    if (res == RES_PROGRAMA_SIN_RIO) {
        // The stack has answered 486: the call is told, without a line.
        LlamadaEntrante(0, 0, lla);
        return;
    }
    switch (ClaseResultado(res)) {
    case TClaseResultado::fallida:
        LlamadaFallida(res, idx);
        break;
    case TClaseResultado::entrante:
        LlamadaEntrante(rio, idx, lla);
        break;
    case TClaseResultado::orden_llamar: {
        const char* usuario = motor.fs_dame_user_notify();
        // The name is printed and compared below, so a null becomes an empty string first.
        usuario = usuario ? usuario : "";
        escribe_log("\nRES_PROGRAMA_VIENE_LLAMADA_EN_NOTIFY, user=%s", usuario);
        for (int n = 1; n <= NUM_LINEAS; n++) {
            const int u = linea_a_usuario[n];
            const char* suyo = usuario_valido(u) ? usuario_voip[u] : "";
            escribe_log("\ni=%d, lineas[i].estado=%d, usuario_voip[linea_a_usuario[i]]=%s <--> user=%s", n,
                        lineas[n].estado, suyo, usuario);
            // Takes the first line of the named account that has no call. If there is none, the
            // order is dropped and nothing is dialled.
            if (lineas[n].estado < TEL_LLAMADA_ENTRANTE && usuario_valido(u) && strcmp(suyo, usuario) == 0) {
                escribe_log("\nEncontramos la linea %d", n);
                // Llamar is given a number but no line, so the line to use must be made active
                // first.
                linea_activa = n;
                const char* numero = motor.fs_dame_tel_notify();
                Llamar(numero ? numero : "");
                // Leaves the loop, not the switch: without it the next free line of the account
                // would dial the same number.
                break;
            }
        }
        break;
    }
    case TClaseResultado::orden_llamada:
        OrdenServidor(res);
        break;
    case TClaseResultado::terminada:
        LlamadaTerminada(res, idx);
        break;
    case TClaseResultado::sonando:
        Sonando(res, rio, idx, lla);
        break;
    case TClaseResultado::contestada:
        Contestado(idx, lla);
        break;
    case TClaseResultado::medios:
        MediosCambiados(idx, lla);
        break;
    case TClaseResultado::espera_rechazada:
        EsperaRechazada(res, idx);
        break;
    case TClaseResultado::desconocido:
        escribe_log("\nllega un %d desconocido", res);
        RefrescarInterfaz();
        break;
    }
}

// For a call that did not get through. The line's history entry, audio and text are dealt with
// while its data still stands, then it is cleared. With idx at 0 just the sounds and the screen
// change.
void TControlLlamadas::LlamadaFallida(int res, int idx)
{
    escribe_log("\n%d", res);
    if (idx > 0) {
        TLinea& l = lineas[idx];
        vista.RegistrarLlamadaHistorial(idx, false);
        const int a = motor.audio_cierra(l.audio);
        escribe_log("\nSeguimos tras el audio_cierra(%d) = %d (%d)", l.audio, a, __LINE__);
        // Built before LimpiarLinea, because it needs the number the line still holds.
        const wxString texto = TextoLlamadaFallida(res, l.numero);
        LimpiarLinea(idx);
        vista.PonerEstado(texto);
        vista.PonerNumero(wxString());
        vista.PonerInfoLlamada(wxString::FromUTF8(InfoLlamadaFallida(res)), wxString());
        vista.PonerInfoAdicionalLlamada(wxString(), wxString());
        if (linea_activa == idx)
            linea_activa = 0;
    }
    // Stops the ring-back of the failed call, and with it any other ring, which is why the next
    // step has to restart one.
    PararRings();
    // Another line rings: its ring goes on, in place of the busy tone that
    // would cut it.
    if (!SeguirRings())
        EmpezarTonosBusy();
    RefrescarInterfaz();
}

// Gives the call a line and makes it ring, unless there is no line for it or the user does not
// want to be disturbed. Both of those cases end early, before any ring starts.
void TControlLlamadas::LlamadaEntrante(int rio, int idx, const datos_llamada& lla)
{
    const int nuser = motor.dame_nuser_rio(rio);
    escribe_log("\nRES_PROGRAMA_VIENE_LLAMADA, Rio:%d, rio[Rio].nuser:%d", rio, nuser);
    // rio 0: the stack refused it for want of a slot and has answered it.
    if (idx == 0 && rio > 0)
        idx = EncontrarLineaLibre(nuser);
    if (idx <= 0) {
        // The stack still holds the call in its slot, so it has to be hung up here. With rio at 0
        // it has already been answered and there is nothing to cut.
        if (rio > 0) {
            const char* callid = motor.dame_callid_rio(rio);
            callid = callid ? callid : "";
            const int r = motor.corta(rio, callid);
            escribe_log("\ncorta(%d,'%s',%ld) = %d", rio, callid, 256L, r);
        }
        vista.PonerEstado(wxString::FromUTF8(kTextoSinLineas));
        if (vista.DameNotificaciones()) {
            escribe_log("Lanzamos notificacion...\n");
            notificador.Notificar(wxString::FromUTF8(kTituloNotificacion),
                                  NotificacionSinLineas(lla.datos.ani, lla.datos.cpr, lla.dnis, lla.ext),
                                  TIconoNotificacion::informacion, kSegundosNotificacionLlamada);
        }
        tick_acabado = true;
        return;
    }

    TLinea& l = lineas[idx];
    // The record is stored before the do-not-disturb test because ColgarLinea is given only the
    // line's index and works from what the line holds.
    l.datos = lla;
    l.rio = lla.rio;
    if (no_molestar) {
        // corta refuses an empty Call-ID: the call's own lets the 486 go out.
        CopiarCampo(l.callid, lla.callid);
        ColgarLinea(idx, false);
        tick_acabado = true;
        return;
    }
    CopiarCampo(l.callid, lla.callid);
    if (linea_activa == 0)
        linea_activa = idx;
    escribe_log("\n(200) idx = %d", idx);
    // Set before the ring starts and before the redraw, so both find the line already ringing.
    l.estado = TEL_LLAMADA_ENTRANTE;

    const std::string numero = NumeroLlamante(lla.datos.ani, lla.datos.cpr);
    CopiarCampo(l.numero, numero.c_str());
    vista.PonerNumero(texto_a_wx(l.numero, sizeof l.numero));
    EmpezarRings(idx);

    // A name found under the number for this line's account is combined with the one the caller
    // sent. The search uses l.numero, already in the form shown to the user.
    const std::string nombre = NombreLlamante(BuscarNombreLlamante(l.numero, linea_a_usuario[idx]), lla.datos.quien);
    CopiarCampo(l.quien, nombre.c_str());

    const wxString texto = TextoLlamadaEntrante(l.numero, l.quien);
    vista.PonerEstado(texto);
    bool notificada = false;
    if (vista.DameNotificaciones()) {
        escribe_log("Lanzamos notificacion...\n");
        notificada = notificador.Notificar(wxString::FromUTF8(kTituloNotificacion),
                                           NotificacionLlamadaEntrante(texto, lla.dnis, lla.ext),
                                           TIconoNotificacion::informacion, kSegundosNotificacionLlamada);
    }
    // With notifications off, or one that could not be shown, the window itself comes forward so
    // that the call is noticed.
    if (!notificada)
        vista.TraerAlFrente();
    escribe_log("\nllega llamada de ani = '%s', quien = '%s', callid = '%s'", lla.datos.ani, l.quien, l.callid);
    // The ringing line becomes the active one even if another was active. Until this point
    // linea_activa keeps its earlier value, including while EmpezarRings runs.
    linea_activa = idx;
    RefrescarInterfaz();
}

// Carries out an order from the service on a call in progress by driving the same handlers as the
// user's buttons. Those act on the active line, so it is switched before they are called.
void TControlLlamadas::OrdenServidor(int res)
{
    const char* referencia = motor.fs_dame_ref_notify();
    const char* usuario = motor.fs_dame_user_notify();
    referencia = referencia ? referencia : "";
    usuario = usuario ? usuario : "";
    escribe_log("\n%s, referencia=%s, user=%s", NombreOrden(res), referencia, usuario);
    int elegida = 0;
    for (int n = 1; n <= NUM_LINEAS && !elegida; n++) {
        const int u = linea_a_usuario[n];
        const char* suyo = usuario_valido(u) ? usuario_voip[u] : "";
        escribe_log("\ni=%d, lineas[i].ref=%s <--> referencia=%s, usuario_voip[linea_a_usuario[i]]=%s <--> user=%s", n,
                    lineas[n].ref, referencia, suyo, usuario);
        // Both must match: the reference names the call and the user its account. The loop
        // condition ends the search at the first line that fits.
        if (usuario_valido(u) && strcmp(lineas[n].ref, referencia) == 0 && strcmp(suyo, usuario) == 0)
            elegida = n;
    }
    // An order for a call that no line holds changes nothing but the redraw.
    if (!elegida) {
        RefrescarInterfaz();
        return;
    }
    escribe_log("\nEncontramos la linea %d", elegida);
    switch (AccionOrden(res)) {
    case TAccionOrden::contestar:
        linea_activa = elegida;
        OnLlamarClick();
        break;
    case TAccionOrden::colgar:
        ColgarLinea(elegida);
        // As every end of the active line's call.
        if (linea_activa == elegida)
            linea_activa = 0;
        RefrescarInterfaz();
        break;
    case TAccionOrden::espera:
        // The soft keys act by their labels: drawn for the order's line first.
        linea_activa = elegida;
        RefrescarInterfaz();
        OnSK3();
        break;
    case TAccionOrden::mudo:
        linea_activa = elegida;
        RefrescarInterfaz();
        OnSK4();
        break;
    case TAccionOrden::ninguna:
        RefrescarInterfaz();
        break;
    }
}

// For a call that ended. It follows the same order as LlamadaFallida, reading the line before
// clearing it, but plays no busy tone afterwards.
void TControlLlamadas::LlamadaTerminada(int res, int idx)
{
    // The free function again, not this method. It may return null for a result it does not know,
    // and the log then gets an empty text.
    const TLlamadaTerminada* t = ::LlamadaTerminada(res);
    escribe_log("%s", t ? t->log : "");
    if (idx > 0) {
        TLinea& l = lineas[idx];
        vista.RegistrarLlamadaHistorial(idx, false);
        const int a = motor.audio_cierra(l.audio);
        escribe_log("\nSeguimos tras el audio_cierra(%d) = %d (%d)", l.audio, a, __LINE__);
        // Uses the caller's and the dialled number, so it must be built before LimpiarLinea.
        const wxString texto = TextoLlamadaTerminada(res, l.datos.datos.ani, l.numero);
        vista.PonerEstado(texto);
        LimpiarLinea(idx);
        vista.PonerNumero(wxString());
        RefrescarInterfaz();
        if (linea_activa == idx)
            linea_activa = 0;
    }
    PararRings();
    // PararRings has just silenced everything, so a call still waiting on another line gets its
    // ring back.
    SeguirRings();
    RefrescarInterfaz();
}

// Handles the ringing replies to an outgoing call: a plain one leads to a locally made ring-back
// tone, one with sound opens the audio so that the other side's own tone is heard.
void TControlLlamadas::Sonando(int res, int rio, int idx, const datos_llamada& lla)
{
    escribe_log("%s", res == RES_PROGRAMA_LLAMANDO ? "\nRES_PROGRAMA_LLAMANDO" : "\nRES_PROGRAMA_LLAMANDO_CON_SONIDO");
    if (idx == 0) {
        const int nuser = motor.dame_nuser_rio(rio);
        const char* callid = motor.dame_callid_rio(rio);
        callid = callid ? callid : "";
        idx = EncontrarLineaLibre(nuser);
        // Without a line the user could neither see the call nor hang it up, so it is cut at once.
        if (idx <= 0) {
            const int r = motor.corta(rio, callid);
            escribe_log("\ncorta(%d,'%s',%ld) = %d", rio, callid, 256L, r);
            vista.PonerEstado(wxString::FromUTF8(kTextoSinLineas));
            tick_acabado = true;
            return;
        }
        // A ringing reply fills nothing of the record: the slot's own
        // Call-ID and account, so that a hang-up can cancel the call.
        TLinea& l = lineas[idx];
        CopiarCampo(l.callid, callid);
        l.datos.rio = rio;
        CopiarCampo(l.datos.callid, callid);
        if (usuario_valido(nuser))
            CopiarCampo(l.datos.datos.usuario, usuario_voip[nuser]);
    }
    TLinea& l = lineas[idx];
    // The other side may send several replies with sound. The first stores the audio's number in
    // l.audio, and the next ones find it other than 0 and do not open it twice.
    if (res == RES_PROGRAMA_LLAMANDO_CON_SONIDO && l.audio == 0) {
        PararRings();
        const int a = motor.audio_comienza(lla.rtp.otro_rtp_ip, lla.rtp.otro_rtp_puerto, lla.rtp.nuestro_rtp_puerto,
                                           lla.rtp.codec, lla.interno);
        if (a < 0)
            DarErrorAudio(a);
        // A negative result is stored as well. Being other than 0, it keeps later replies, and the
        // answer, from trying again and showing the same error.
        l.audio = a;
    }
    // While another line rings its ring goes on: the early media was
    // started over it, and no ring-back replaces it.
    if (res == RES_PROGRAMA_LLAMANDO_CON_SONIDO)
        SeguirRings();
    else if (res == RES_PROGRAMA_LLAMANDO && l.estado == TEL_LLAMANDO && !SeguirRings())
        EmpezarTonos180();
    // Set after the sound is chosen, because the test above must see the state the line had before
    // this reply.
    l.estado = TEL_LLAMANDO;
    escribe_log("\nAUDIO-180/183 --- lineas[%d].audio = %d", idx, l.audio);
    l.rio = rio;
    // Only what the machine filled for this result: a 183 its media.
    if (res == RES_PROGRAMA_LLAMANDO_CON_SONIDO) {
        l.datos.rtp = lla.rtp;
        l.datos.interno = lla.interno;
    }
    RefrescarInterfaz();
}

// Turns the line into an established outgoing call and opens its audio if that is still to be
// done. An answer with no line behind it just redraws.
void TControlLlamadas::Contestado(int idx, const datos_llamada& lla)
{
    escribe_log("\nRES_PROGRAMA_CONTESTADO");
    if (idx > 0) {
        TLinea& l = lineas[idx];
        // Ends the ring-back, which would otherwise go on over the conversation.
        PararRings();
        l.estado = TEL_ESTABLECIDA_SALIENTE;
        // The starting point of the call's duration: the moment of the answer, not of the
        // dialling.
        l.inicio = reloj_ahora();
        AcabarTextoLlamando(idx);
        // After a plain ringing reply the audio is still 0 and is opened here. After a reply with
        // sound Sonando has already opened it, so the audio and its media data stay as they are
        // and linea_activa is not moved.
        if (l.audio == 0) {
            // Only what the machine filled for a 200: media and service data.
            l.datos.rtp = lla.rtp;
            l.datos.interno = lla.interno;
            CopiarCampo(l.datos.ref, lla.ref);
            CopiarCampo(l.datos.dnis, lla.dnis);
            CopiarCampo(l.datos.ext, lla.ext);
            linea_activa = idx;
            escribe_log("\nempezamos audio: ip = %d, puerto = %d, nuestro_puerto = %d, codec = %d",
                        static_cast<int>(lla.rtp.otro_rtp_ip), lla.rtp.otro_rtp_puerto, lla.rtp.nuestro_rtp_puerto,
                        lla.rtp.codec);
            const int a = motor.audio_comienza(lla.rtp.otro_rtp_ip, lla.rtp.otro_rtp_puerto,
                                               lla.rtp.nuestro_rtp_puerto, lla.rtp.codec, lla.interno);
            if (a < 0)
                DarErrorAudio(a);
            l.audio = a;
            escribe_log("\nAUDIO-200_CONTESTADO --- lineas[%d].audio = %d", idx, l.audio);
        }
        // A line that rings meanwhile: its ring, or the short beep in a call.
        SeguirRings();
    }
    RefrescarInterfaz();
}
