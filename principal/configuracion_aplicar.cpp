// "Configuración avanzada" over the running phone: the dialog, then what an
// accepted change means for the timers, the audio, the names, the page
// modules and the SIP server.
#include "base/log.h"
#include "base/rutas.h"
#include "base/texto_wx.h"
#include "contacts/panel_contactos.h"
#include "principal/lineas.h"
#include "principal/principal.h"
#include "principal/reglas.h"
#include "settings/configuracion.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

std::string texto(const char* campo, size_t tam)
{
    return std::string(campo, strnlen(campo, tam));
}

} // namespace

void TPrincipal::OnConfiguracion(wxCommandEvent&)
{
    // 1, 2. What the dialog may change and the window must notice.
    escribe_log("\nOnConfiguracion");
    configuracion = TConfiguracion::DameInstancia(this);
    if (!configuracion)
        return;
    char servidor_antes[512];
    CopiarAcotado(servidor_antes, sizeof servidor_antes, configuracion->DameServidor().utf8_str());
    const bool contactos_antes = configuracion->modulo_contactos;
    const bool historial_antes = configuracion->modulo_historial;
    const bool buzon_antes = configuracion->modulo_buzon;
    const bool extensiones_antes = configuracion->modulo_extensiones;

    // 3. The dialog over the accounts' slots.
    const int r = configuracion->Mostrar(usuario_voip[1], password_voip[1], usuario_voip[2], password_voip[2],
                                         usuario_voip[3], password_voip[3]);
    if (r == wxID_OK) {
        // 4. User 1's refresh; the other users' timers follow their modules (9).
        const int periodo = configuracion->tasa_refresco * 60000;
        temporizador_buzon[1]->Stop();
        if (periodo > 0 && configuracion->modulo_buzon)
            temporizador_buzon[1]->Start(periodo, wxTIMER_CONTINUOUS);
        temporizador_historial[1]->Stop();
        if (periodo > 0 && configuracion->modulo_historial)
            temporizador_historial[1]->Start(periodo, wxTIMER_CONTINUOUS);

        // 5. Keypad sounds and audio, for the next call.
        control->sonido_teclado = configuracion->DameSonidoTeclado();
        motor->fs_usar_solo_g711(configuracion->DameCalidadAudio());
        motor->usar_jitter(configuracion->DameJitter());
        motor->cancelar_eco(configuracion->DameCancelarEco() ? 1 : 0);
        motor->reducir_ruido(configuracion->DameReduccionRuido() ? 1 : 0);
        motor->subir_volumen(configuracion->DameVolumen());
        motor->seleccionar_audio_dev_in(configuracion->DameDispositivoEntrada());
        motor->seleccionar_audio_dev_out(configuracion->DameDispositivoSalida());
        if (configuracion->DameG722()) {
            motor->pasa_a_16KHz();
            motor->fs_usar_g722(1);
        } else {
            motor->pasa_a_8KHz();
            motor->fs_usar_g722(0);
        }

        // 6. The names defined here, in the page selectors.
        for (int n = 1; n <= NUM_USUARIOS; n++) {
            nombre_definido[n] = configuracion->DameNombreUsuario(n);
            PonerTituloPaginaUsuario(n - 1, TituloCuenta(usuario_voip[n], nombre_definido[n], nombre_voip[n]));
        }

        // 7. And on the lines.
        for (int k = 1; k <= NUM_LINEAS; k++) {
            const int u = linea_a_usuario[k];
            if (u >= 1 && u <= NUM_USUARIOS)
                PonerNombreUsuario(k, NombreLinea(usuario_voip[u], nombre_definido[u], nombre_voip[u]));
        }

        // 8. The contacts module, built or taken down as the constructor does it.
        if (configuracion->modulo_contactos != contactos_antes) {
            if (configuracion->modulo_contactos) {
                escribe_log("\ninicializamos los contactos");
                puede_outlook = configuracion->DameAccederOutlook();
                CrearContactos();
                // The panels of the filled slots get their accounts at once.
                char mac[64];
                CopiarAcotado(mac, sizeof mac, dame_mac());
                for (int n = 1; n <= NUM_USUARIOS; n++) {
                    if (!paneles_contactos[n] || !usuario_voip[n][0])
                        continue;
                    paneles_contactos[n]->ponerOrigen(mac, "voip_pralix_desktop", "2.2.0");
                    paneles_contactos[n]->ponerPrincipalPin(texto_a_wx(usuario_voip[n], sizeof usuario_voip[n]),
                                                            texto_a_wx(password_voip[n], sizeof password_voip[n]),
                                                            motor->fs_dame_bd(n), wxString(), false);
                }
            } else {
                escribe_log("\ndestruimos los contactos");
                BorrarContactos();
            }
        }

        // 9. History and voicemail of every account.
        struct {
            bool antes, ahora;
            const char* nombre;
            std::unique_ptr<wxTimer>* temporizadores;
            void (TPrincipal::*leer)(int, const std::string&, const std::string&);
        } modulos[] = {
            {historial_antes, configuracion->modulo_historial, "historial", temporizador_historial,
             &TPrincipal::LeerHistorial},
            {buzon_antes, configuracion->modulo_buzon, "buzon", temporizador_buzon, &TPrincipal::LeerBuzones},
        };
        for (const auto& m : modulos) {
            if (m.antes == m.ahora)
                continue;
            for (int n = 1; n <= NUM_USUARIOS; n++) {
                if (m.ahora) {
                    if (periodo <= 0 || !usuario_voip[n][0])
                        continue;
                    escribe_log("\nactivamos %s_timer %d", m.nombre, n);
                    m.temporizadores[n]->Start(periodo, wxTIMER_CONTINUOUS);
                    (this->*m.leer)(n, texto(usuario_voip[n], sizeof usuario_voip[n]),
                                    texto(password_voip[n], sizeof password_voip[n]));
                } else {
                    escribe_log("\ndesactivamos %s_timer %d", m.nombre, n);
                    m.temporizadores[n]->Stop();
                }
            }
        }

        // 10. Extensions, then the pages of whatever changed.
        if (configuracion->modulo_extensiones != extensiones_antes) {
            for (int n = 1; n <= NUM_USUARIOS; n++) {
                if (!configuracion->modulo_extensiones)
                    BorrarExtensiones(n);
                else if (usuario_voip[n][0])
                    LeerExtensiones(n, texto(usuario_voip[n], sizeof usuario_voip[n]),
                                    texto(password_voip[n], sizeof password_voip[n]));
            }
        }
        if (configuracion->modulo_contactos != contactos_antes || configuracion->modulo_historial != historial_antes ||
            configuracion->modulo_buzon != buzon_antes || configuracion->modulo_extensiones != extensiones_antes) {
            RevisarModulos();
            // Pages are for registered accounts: before the first
            // registration a module switched on must not open its page.
            bool registrado = false;
            for (int n = 1; n <= NUM_USUARIOS; n++)
                registrado = registrado || registrado_ok[n];
            if (!registrado)
                DeshabilitarPaginas();
        }
    }

    // 11. Another server, accepted or not: sign in again there. Before the
    // first sign-in there is nothing to move: the next one takes it.
    char servidor_ahora[512];
    CopiarAcotado(servidor_ahora, sizeof servidor_ahora, configuracion->DameServidor().utf8_str());
    if (strcmp(servidor_antes, servidor_ahora) != 0) {
        escribe_log("\nHa cambiado el servidor a %s", servidor_ahora);
        if (!temporizador_principal->IsRunning())
            return;
        DeshabilitarPaginas();
        RefrescarInterfaz();
        Registrar();
    }
}
