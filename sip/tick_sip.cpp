#include "sip/tick_sip.h"

#include "base/log.h"
#include "base/reloj.h"
#include "base/rutas.h"
#include "sip/extern_cliente_sip.h"
#include "sip/funciones_sip.h"
#include "sip/parser_sip.h"
#include "sip/procesa_sip.h"
#include "sip/registro_sip.h"
#include "sip/rio.h"
#include "sip/transporte_tls.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr int64_t kSilencioVivo = 30; // seconds without a send before a keep-alive
constexpr int kPuertoRtpMinimo = 1024;
constexpr int kPuertoRtpMaximo = 65525;
constexpr int kPlazoBajasMs = 2000; // the exit's wait for the answers to its un-REGISTERs

bool hubo_registro = false;
// The main window's call record: the machine fills parts of it by result.
datos_llamada lla;

TAccionSip accion_de(int error)
{
    switch (error) {
    case ERROR_Z_DESCONEXION:
        return TAccionSip::reentra;
    case ERROR_Z_SSL_SET_FD:
    case ERROR_Z_CERTIFICADO_NO_VERIFICADO:
    case ERROR_Z_SIN_CERTIFICADO:
        return TAccionSip::termina;
    default:
        return TAccionSip::reintenta;
    }
}

void atiende_mensaje(TTickSip& t, const char* texto, ISipEventos* eventos)
{
    t.evento = fs_procesa_mensaje(&t.rio, texto, t.recibido);
    fs_toma_orden_rechazada(t.orden_rechazada, sizeof t.orden_rechazada);
    const int nuser = rios[0].nuser;
    if (t.evento == SIP_REGISTRADO_BIEN || t.evento == SIP_REGISTRADO_BIEN_MANDA_PRINTF) {
        hubo_registro = true;
        t.registrado = nuser;
        t.manda_printf = t.evento == SIP_REGISTRADO_BIEN_MANDA_PRINTF;
        if (t.manda_printf)
            escribe_log("\nSIP_REGISTRADO_BIEN_MANDA_PRINTF");
    } else if (t.evento <= -400 && t.evento >= -599) {
        // A refusal (-401: of the password). The stack's text of it first:
        // the next log line clears it.
        copia_ultimo_mensaje_log(t.texto_rechazo, sizeof t.texto_rechazo);
        if (nuser >= 1 && nuser <= MAX_USUARIOS) {
            t.rechazado = nuser;
            t.reintento = fs_registro_rechazado(nuser, t.evento);
        }
        if (t.reintento > 0)
            escribe_log("\nError evento=%d, nuser=%d, reintentamos el registro en %d s", t.evento, nuser, t.reintento);
        else
            escribe_log("\nError evento=%d, nuser=%d, quitamos el proximo registro", t.evento, nuser);
    } else if (t.evento > 0) {
        if (eventos)
            eventos->EventoSip(t.evento, t.rio);
        t.resultado = procesa_evento_rio(t.evento, t.rio, lla);
        if (t.rio == 0 && t.resultado == RES_PROGRAMA_VIENE_LLAMADA)
            t.rio = lla.rio;
        if (eventos)
            eventos->ResultadoLlamada(t.resultado, t.rio, lla);
    }
}

// Each slot at most once a tick: a timer set again to now waits for the next.
void vencidos(TTickSip& t, ISipEventos* eventos)
{
    for (int i = 0; i < MAX_RIOS; i++) {
        const int r = dame_rio_vencido();
        if (r == 0)
            return;
        t.vencidos++;
        const int resultado = procesa_evento_rio(EVENTO_TIEMPO, r, lla);
        if (eventos)
            eventos->ResultadoLlamada(resultado, r, lla);
    }
}

// Users the stack took at its start; a name without a password is never
// registered and would be due at every tick.
void agenda(TTickSip& t)
{
    for (int n = 1; n <= MAX_USUARIOS; n++) {
        if (!usuarios[n][0])
            continue;
        const int64_t ahora = reloj_ahora();
        if (proximo_registro[n] > 0 && ahora >= proximo_registro[n]) {
            escribe_log("\nPedimos registro (nuser=%d)...", n);
            fs_registra(n);
            t.pedidos++;
            t.pedido[n] = true;
        } else if (ahora - ultimo_envio > kSilencioVivo && ahora < registro_hasta[n]) {
            zSigoVivo();
            t.vivos++;
        }
    }
}

// Closing with the server's answers unread resets the connection, and the
// server loses the requests it has not read yet: the un-REGISTERs of the
// exit are answered first, within a bound, so that a dead server does not
// hold the exit.
void espera_respuestas_register(int n)
{
    using namespace std::chrono;
    const auto fin = steady_clock::now() + milliseconds(kPlazoBajasMs);
    char buffer[TAM_MENSAJE_SIP];
    int respuestas = 0;
    while (respuestas < n && zConectado() && steady_clock::now() < fin) {
        const int r = zRecibir(buffer, sizeof buffer);
        if (r < 0)
            return;
        if (r == 0) {
            std::this_thread::sleep_for(milliseconds(10));
            continue;
        }
        if (strncmp(buffer, "SIP/2.0 ", 8) == 0 && strstr(buffer, " REGISTER\r\n"))
            respuestas++;
    }
    if (respuestas < n)
        escribe_log("\nSalimos con %d de %d bajas sin respuesta", n - respuestas, n);
}

} // namespace

TTickSip fs_tick(ISipEventos* eventos)
{
    TTickSip t;
    char buffer[TAM_MENSAJE_SIP];
    t.recibido = zRecibir(buffer, sizeof buffer);
    if (t.recibido < 0) {
        // Without a connection nothing can be sent: the schedule waits.
        t.accion = accion_de(t.recibido);
        return t;
    }
    // The connection is still being made: nothing can be sent yet.
    if (!zConectado())
        return t;
    // The local address is the connection's, known once it is up (sign-in
    // looks no name up): taken before any message names it.
    if (strcmp(mi_ip, zIP()) != 0) {
        escribe_log("\nLa IP local pasa de %s a %s", mi_ip, zIP());
        snprintf(mi_ip, sizeof mi_ip, "%s", zIP());
    }
    if (t.recibido > 0)
        atiende_mensaje(t, buffer, eventos);
    vencidos(t, eventos);
    agenda(t);
    return t;
}

int fs_entrar(const TEntradaSip& e)
{
    if (hubo_registro) {
        fs_desregistra();
        fs_reinicia_registro();
        zCerrar();
    }
    const int r = zInicial(nullptr);
    if (r < 0)
        return r;
    if (e.servidor && e.servidor[0])
        zPonerServidor(e.servidor);
    const bool rango = e.primer_puerto >= kPuertoRtpMinimo && e.primer_puerto <= kPuertoRtpMaximo;
    const uint16_t primer = rango ? static_cast<uint16_t>(e.primer_puerto) : 0;
    const uint16_t ultimo = rango ? static_cast<uint16_t>(e.primer_puerto + 9) : 0;
    const std::string so = GetSistemaOperativo().utf8_string();
    const char* ip = zIP();
    const char* mac = zMAC();
    return fs_inicializa(ip, mac, e.usuario[1], e.password[1], e.usuario[2], e.password[2], e.usuario[3],
                         e.password[3], primer, ultimo, "eth", so.c_str());
}

int fs_salir()
{
    const int64_t ahora = reloj_ahora();
    bool registrado = false;
    for (int n = 1; n <= MAX_USUARIOS; n++)
        registrado = registrado || registro_hasta[n] >= ahora;
    if (!registrado)
        return 0;
    int bajas = 0;
    for (int n = 1; n <= MAX_USUARIOS; n++)
        bajas += usuarios[n][0] ? 1 : 0;
    const int r = fs_desregistra();
    espera_respuestas_register(bajas);
    zCerrar();
    return r;
}

bool fs_hubo_registro()
{
    return hubo_registro;
}

void fs_limpia_tick()
{
    hubo_registro = false;
    memset(&lla, 0, sizeof lla);
}
