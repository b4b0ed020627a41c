// The sign-in: the account rows become the account slots and the owners of
// the three lines, the stack starts with them, and the tick begins. The
// stack's half (unregistering first, the CA, the server, the port range,
// fs_inicializa) is fs_entrar of sip/tick_sip.h.
#include "base/log.h"
#include "base/rutas.h"
#include "base/servicio.h"
#include "principal/lineas.h"
#include "principal/principal.h"
#include "principal/reglas.h"
#include "settings/configuracion.h"
#include "sip/transporte_tls.h"

#include <cstring>
#include <iterator>

namespace {

// zInicial's failures: the box's text and the log line; the last row
// stands for any other negative value.
struct TFalloInicio {
    int codigo;
    const char* texto;
    const char* log;
};
const TFalloInicio kFallosInicio[] = {
    {ERROR_ZINICIAL_WSASTARTUP, "Error de inicialización de red en Windows", "\nERROR_ZINICIAL_WSASTARTUP: Salimos."},
    {ERROR_ZINICIAL_SSL_CTX_NEW, "Error de inicialización del SSL (ctx new)", "\nERROR_ZINICIAL_SSL_CTX_NEW: Salimos."},
    {ERROR_ZINICIAL_SSL_CTX_NO_CERT, "No se pudo validar el certificado SSL del cliente",
     "\nERROR_ZINICIAL_SSL_CTX_NO_CERT: Salimos."},
    {ERROR_ZINICIAL_SSL_NEW, "Error de inicialización del SSL (new)", "\nERROR_ZINICIAL_SSL_NEW: Salimos."},
    {0, "Error desconocido de inicialización", "\nERROR DESCONOCIDO: Salimos."},
};

const TFalloInicio& fallo_inicio(int r)
{
    for (const TFalloInicio& f : kFallosInicio)
        if (f.codigo == r)
            return f;
    return kFallosInicio[std::size(kFallosInicio) - 1];
}

// fs_inicializa's own failure (the only one fs_entrar has besides zInicial's).
constexpr int kFalloInicializa = -1;

} // namespace

void TPrincipal::OnRegistrarClick(wxCommandEvent&)
{
    escribe_log("\nOnRegistrarClick");
    Registrar();
}

void TPrincipal::Reconectar()
{
    Registrar(true);
}

void TPrincipal::Registrar(bool con_cuentas)
{
    // 1. The six fields. A lost connection signs in again with the accounts
    // it had, whatever the fields hold meanwhile: they read as emptied.
    escribe_log(con_cuentas ? "\nRegistrar con las cuentas de la conexion perdida" : "\nRegistrar");
    wxTextCtrl* campos_usuario[4] = {nullptr, usuario1, usuario2, usuario3};
    wxTextCtrl* campos_password[4] = {nullptr, password1, password2, password3};
    wxString usuarios[4], passwords[4];
    for (int n = 1; n <= NUM_USUARIOS && !con_cuentas; n++) {
        usuarios[n] = campos_usuario[n]->GetValue();
        passwords[n] = campos_password[n]->GetValue();
    }

    // 2. The brand suffix goes, from the field too.
    for (int n = 1; n <= NUM_USUARIOS; n++)
        if (QuitarSufijoMarca(n, usuarios[n]))
            campos_usuario[n]->ChangeValue(usuarios[n]);

    // 3. Refused rows change nothing. With every field emptied ("Olvidar
    // datos del registro") the slots still hold the accounts: a sign-in
    // again after a lost connection or a new server goes on with them.
    bool campos_vacios = true, slots_llenos = false;
    for (int n = 1; n <= NUM_USUARIOS; n++) {
        campos_vacios = campos_vacios && usuarios[n].empty() && passwords[n].empty();
        slots_llenos = slots_llenos || usuario_voip[n][0];
    }
    if (!(campos_vacios && slots_llenos)) {
        const wxString rechazo = ValidarEntrada(NumeroFilasUsuarios(), usuarios, passwords);
        if (!rechazo.empty()) {
            control->Avisar(wxString::FromUTF8(kTituloCajaError), rechazo);
            return;
        }
    }

    // What its acceptance stores: the rows as entered here. A sign-in again
    // keeps what the last one entered.
    if (!con_cuentas) {
        TControlLlamadas::TCuentasEntrada& c = control->cuentas_entrada;
        for (int n = 1; n <= NUM_USUARIOS; n++) {
            c.usuario[n] = usuarios[n];
            c.password[n] = passwords[n];
        }
        c.filas = NumeroFilasUsuarios();
    }

    // 5. Only user 1's pages until the others register again.
    QuitarPaginasHistorial();
    QuitarPaginasBuzon();
    QuitarPaginasContactos();
    Update();

    // 10. The slots of the filled rows; an empty row keeps its slot.
    for (int n = 1; n <= NUM_USUARIOS; n++) {
        if (usuarios[n].empty())
            continue;
        CopiarCampo(usuario_registrado[n], usuario_voip[n]);
        CopiarCampo(usuario_voip[n], usuarios[n].utf8_str());
        CopiarCampo(password_voip[n], passwords[n].utf8_str());
        // The display name is the account's: another one has none until its own is read.
        if (strcmp(usuario_registrado[n], usuario_voip[n]) != 0)
            memset(nombre_voip[n], 0, sizeof nombre_voip[n]);
    }

    // 11. Line owners; a slot repeating a lower one is cleared.
    const char* const nombres[4] = {nullptr, usuario_voip[1], usuario_voip[2], usuario_voip[3]};
    const TReparto reparto = RepartirLineas(nombres);
    for (int n = 1; n <= NUM_USUARIOS; n++)
        if (reparto.limpiar[n]) {
            memset(usuario_voip[n], 0, sizeof usuario_voip[n]);
            memset(password_voip[n], 0, sizeof password_voip[n]);
        }
    for (int k = 1; k <= NUM_LINEAS; k++)
        linea_a_usuario[k] = reparto.dueno[k];

    // 12. Names only: passwords never reach the log.
    for (int n = 1; n <= NUM_USUARIOS; n++)
        escribe_log("\nUsuario %d: %s", n, usuario_voip[n]);
    for (int k = 1; k <= NUM_LINEAS; k++)
        escribe_log("\nLinea %d -> usuario %d: %s", k, linea_a_usuario[k], usuario_voip[linea_a_usuario[k]]);

    // 13. Keypad sounds, and what the stack takes from the settings.
    configuracion = TConfiguracion::DameInstancia(this);
    TEntradaSip entrada;
    char servidor[512] = {};
    if (configuracion) {
        control->sonido_teclado = configuracion->DameSonidoTeclado();
        CopiarAcotado(servidor, sizeof servidor, configuracion->DameServidor().utf8_str());
        entrada.primer_puerto = configuracion->primer_puerto;
    }
    entrada.servidor = servidor;
    escribe_log("\nEl servidor es %s", servidor[0] ? servidor : servicio().servidor_sip.c_str());
    escribe_log("\nOS = %s", static_cast<const char*>(GetSistemaOperativo().utf8_str()));

    // 4, 6 to 8, 13's ports, 14, 15: the stack's part.
    for (int n = 1; n <= NUM_USUARIOS; n++) {
        entrada.usuario[n] = usuario_voip[n];
        entrada.password[n] = password_voip[n];
    }
    // Every account starts afresh: its next acceptance is a sign-in, not a renewal.
    for (int n = 1; n <= NUM_USUARIOS; n++)
        registrado_ok[n] = 0;
    const int r = motor->fs_entrar(entrada);
    Update();

    // 9. The transport did not start: the program ends.
    if (r < 0 && r != kFalloInicializa) {
        temporizador_principal->Stop();
        for (int n = 1; n <= NUM_USUARIOS; n++)
            PararTemporizadoresUsuario(n);
        const TFalloInicio* f = &fallo_inicio(r);
        // Inside a tick (a lost connection signs in again) the box waits for
        // the tick to return; the end follows the box either way.
        control->Avisar(wxString::FromUTF8(kTituloCajaError), wxString::FromUTF8(f->texto), TBotonesMensaje::ok,
                        TRespuestaMensaje::ok, [this, f](TRespuestaMensaje) {
                            escribe_log("%s", f->log);
                            Salir();
                        });
        return;
    }
    if (r == kFalloInicializa)
        escribe_log("\nRegistrar: la pila SIP no arranco con estas cuentas (fs_inicializa = %d)", r);

    // 16. Audio settings for the next call.
    if (configuracion) {
        motor->fs_usar_solo_g711(configuracion->DameCalidadAudio());
        motor->cancelar_eco(configuracion->DameCancelarEco() ? 1 : 0);
        motor->reducir_ruido(configuracion->DameReduccionRuido() ? 1 : 0);
        motor->usar_jitter(configuracion->DameJitter());
        motor->subir_volumen(configuracion->DameVolumen());
        motor->seleccionar_audio_dev_in(configuracion->DameDispositivoEntrada());
        motor->seleccionar_audio_dev_out(configuracion->DameDispositivoSalida());
    }

    // 17. The tick: connection and REGISTER happen on its first runs. The
    // first runs as soon as the loop is back, not a whole period later;
    // inside a tick it waits for that tick to end.
    Update();
    temporizador_principal->Start(250, wxTIMER_CONTINUOUS);
    CallAfter([this] {
        if (temporizador_principal->IsRunning())
            control->Tick();
    });
}
