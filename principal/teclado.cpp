// The soft keys 1 to 4 (voicemail, divert, let ring, busy, hold, mute),
// pick-up, the keypad, the window's keys, paste and the delete link.
#include "principal/control_llamadas.h"

#include "base/log.h"
#include "base/texto_wx.h"
#include "layouts/vprincipal.h"
#include "principal/lineas.h"
#include "principal/reglas.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool EnLinea(int n) { return n >= 1 && n <= NUM_LINEAS; }

// The account of the active line; 0 without one.
int CuentaActiva() { return EnLinea(linea_activa) ? linea_a_usuario[linea_activa] : 0; }

bool Etiqueta(const wxString& etiqueta, const char* texto) { return etiqueta == wxString::FromUTF8(texto); }

// Reads the state the line already has, so the state must be changed before the call; whatever is
// not TEL_ESTABLECIDA_ENTRANTE is logged as outgoing.
void LogPongoEstablecida(int n)
{
    escribe_log(lineas[n].estado == TEL_ESTABLECIDA_ENTRANTE ? "\nPongo la linea activa %d a TEL_ESTABLECIDA_ENTRANTE"
                                                             : "\nPongo la linea activa %d a TEL_ESTABLECIDA_SALIENTE",
                n);
}

} // namespace

// Gives the key number OnTeclaClick takes: 0 to 9 for the digits, 10 for "*", 11 for "#", and -1,
// which OnTeclaClick refuses, for other ids. The ids of 1 to 9 must stay consecutive, since the
// digit comes from the distance: ID_TECLA1 + 4 gives 5.
int TeclaDeBoton(int id)
{
    if (id >= ID_TECLA1 && id < ID_TECLA1 + 9)
        return 1 + (id - ID_TECLA1);
    switch (id) {
    case ID_TECLA_ASTERISCO:
        return 10;
    case ID_TECLA0:
        return 0;
    case ID_TECLA_ALMOHADILLA:
        return 11;
    default:
        return -1;
    }
}

// -------------------------------------------------------------- soft keys

void TControlLlamadas::OnSK1()
{
    escribe_log("\n>> OnSK1");
    // The label on the key decides what a press means, so a press is ignored unless the key shows
    // the voicemail label at that moment.
    const wxString etiqueta = vista.DameEtiquetaSK(1);
    if (!EnLinea(linea_activa) || !Etiqueta(etiqueta, "Buzón"))
        return;
    const int r = motor.orden_albuzon(CuentaActiva());
    escribe_log("\norden_albuzon(%d) = %d", CuentaActiva(), r);
    RefrescarInterfaz();
}

void TControlLlamadas::OnSK2()
{
    escribe_log("\n>> OnSK2");
    const wxString etiqueta = vista.DameEtiquetaSK(2);
    if (!EnLinea(linea_activa) || !Etiqueta(etiqueta, "Desviar"))
        return;
    const int n = linea_activa;
    // rio and callid together identify the call; they are copied because the line's own fields can
    // change while the chooser is open.
    const int rio = lineas[n].rio;
    char callid[sizeof lineas[n].callid];
    memcpy(callid, lineas[n].callid, sizeof callid);
    const int extension = vista.ElegirExtension(CuentaActiva());
    if (extension < 0)
        return;
    // The tick runs inside the chooser's modal loop: the call may have ended
    // meanwhile, and another of the account may ring in its place, which the
    // account's order would divert instead.
    if (linea_activa != n || lineas[n].estado == TEL_DISPONIBLE || lineas[n].rio != rio ||
        strncmp(lineas[n].callid, callid, sizeof callid) != 0) {
        escribe_log("\nOnSK2: la llamada de la linea %d ya no esta; no se desvia nada", n);
        RefrescarInterfaz();
        return;
    }
    const int nuser = CuentaActiva();
    const int r = motor.orden_desviar(nuser, extension);
    escribe_log("\norden_desviar(%d, %d) = %d", nuser, extension, r);
    RefrescarInterfaz();
}

void TControlLlamadas::OnSK3()
{
    escribe_log("\n>> OnSK3");
    const wxString etiqueta = vista.DameEtiquetaSK(3);
    if (!EnLinea(linea_activa))
        return;
    const int n = linea_activa;
    if (Etiqueta(etiqueta, "Dejar sonando")) {
        const int r = motor.orden_nocontestar(CuentaActiva());
        escribe_log("\norden_nocontestar(%d) = %d", CuentaActiva(), r);
    } else if (Etiqueta(etiqueta, "Espera") || Etiqueta(etiqueta, "-Espera")) {
        // The line's state, not the label, chooses the direction: a held line is resumed and an
        // established one held. Other states get only the refresh, and the label changes only when
        // the helper reports success.
        const int e = lineas[n].estado;
        if (e == TEL_HOLD_ENTRANTE || e == TEL_HOLD_SALIENTE) {
            if (QuitarDeEspera(n, true)) {
                LogPongoEstablecida(n);
                lineas[n].mudo = 0;
                vista.PonerEtiquetaSK(3, "Espera");
            }
        } else if (e == TEL_ESTABLECIDA_ENTRANTE || e == TEL_ESTABLECIDA_SALIENTE) {
            if (PonerEnEspera(n)) {
                escribe_log(lineas[n].estado == TEL_HOLD_ENTRANTE ? "\nPongo la linea activa %d a TEL_HOLD_ENTRANTE"
                                                                  : "\nPongo la linea activa %d a TEL_HOLD_SALIENTE",
                            n);
                vista.PonerEtiquetaSK(3, "-Espera");
            }
        }
    } else {
        return;
    }
    RefrescarInterfaz();
}

void TControlLlamadas::OnSK4()
{
    escribe_log("\n>> OnSK4");
    const wxString etiqueta = vista.DameEtiquetaSK(4);
    if (!EnLinea(linea_activa))
        return;
    const int n = linea_activa;
    TLinea& l = lineas[n];
    if (Etiqueta(etiqueta, "Dar comunicando")) {
        const int r = motor.orden_comunicar(CuentaActiva());
        escribe_log("\norden_comunicar(%d) = %d", CuentaActiva(), r);
    } else if (Etiqueta(etiqueta, "Mudo") || Etiqueta(etiqueta, "-Mudo")) {
        if (l.mudo == 1) {
            // While the far end holds, the line stays silent: only the
            // user's mute goes, and the far end's resume sends again.
            escribe_log(l.retenida ? "\nquitar_mute(audio: %d): la llamada sigue retenida" : "\nquitar_mute(audio: %d)",
                        l.audio);
            // The order of the two conditions matters: with retenida set the engine is not called
            // at all. Otherwise flag and label change only on a result above 0, so after a failure
            // they still show the mute and the press can be repeated.
            if (l.retenida || motor.quitar_mute(l.audio) > 0) {
                l.mudo = 0;
                vista.PonerEtiquetaSK(4, "Mudo");
            }
        } else {
            escribe_log("\nponer_mute(audio: %d)", l.audio);
            if (motor.poner_mute(l.audio) > 0) {
                l.mudo = 1;
                vista.PonerEtiquetaSK(4, "-Mudo");
                // The engine keeps one state per audio line: the mute has
                // replaced the hold there, so the other side is taken off
                // hold too and hears the silence a muted line sends.
                if (l.estado == TEL_HOLD_ENTRANTE || l.estado == TEL_HOLD_SALIENTE) {
                    const int r = motor.quita_hold(l.rio, l.callid);
                    escribe_log("\nquita_hold(rio: %d, callid: %s, sizeof: %ld) = %d", l.rio, l.callid,
                                static_cast<long>(sizeof l.callid), r);
                    // The call's direction survives the change: incoming hold becomes incoming
                    // established, and outgoing likewise. It is set before the log call, which
                    // reads it.
                    l.estado = l.estado == TEL_HOLD_ENTRANTE ? TEL_ESTABLECIDA_ENTRANTE : TEL_ESTABLECIDA_SALIENTE;
                    LogPongoEstablecida(n);
                    vista.PonerEtiquetaSK(3, "Espera");
                }
            }
        }
    } else {
        return;
    }
    RefrescarInterfaz();
}

// ---------------------------------------------------------------- pick-up

void TControlLlamadas::OnCapturarClick()
{
    escribe_log("\n>> OnCapturarClick");
    std::vector<int> cuentas;
    std::vector<wxString> titulos;
    // cuentas and titulos grow in step, so the chooser's index leads back to the account: with
    // accounts 1 and 3 as extensions, index 1 gives cuentas[1], which is 3.
    for (int u = 1; u <= NUM_USUARIOS; u++) {
        if (!UsuarioEsExtension(usuario_voip[u]))
            continue;
        cuentas.push_back(u);
        titulos.push_back(TituloCuenta(usuario_voip[u], nombre_definido[u], nombre_voip[u]));
    }
    if (cuentas.empty())
        return;
    int nuser = cuentas[0];
    if (cuentas.size() > 1) {
        const int i = vista.ElegirUno(wxString::FromUTF8("Seleccione el usuario VoIP que capturará la llamada"),
                                      wxString::FromUTF8("Atención"), titulos);
        if (i < 0 || i >= static_cast<int>(cuentas.size()))
            return;
        nuser = cuentas[i];
    }
    const int extension = vista.ElegirExtension(nuser);
    if (extension < 0)
        return;
    // Takes the lowest line the account owns: the !n condition ends the loop at the first match,
    // and a remaining 0 means none.
    int n = 0;
    for (int k = 1; k <= NUM_LINEAS && !n; k++)
        if (linea_a_usuario[k] == nuser)
            n = k;
    if (!n) {
        escribe_log("\nOnCapturarClick: el usuario %d no tiene linea (%d)", nuser, __LINE__);
        return;
    }
    escribe_log("\nmandamos a recoger de la extension %d, linea %d, usuario %s", extension, n, usuario_voip[nuser]);
    // extension is not negative here, so two stars, at most 10 digits and the terminator fit;
    // extension 204 is dialled as "**204".
    char numero[32];
    snprintf(numero, sizeof numero, "**%d", extension);
    // Llamar receives only the number, so the account's line has to be made active first.
    linea_activa = n;
    Llamar(numero);
}

// ----------------------------------------------------------------- keypad

void TControlLlamadas::OnTeclaClick(int tecla)
{
    // Keeps the tone table lookups below within bounds and also catches the -1 of TeclaDeBoton.
    if (tecla < 0 || tecla >= NUM_TECLAS) {
        escribe_log("\nOnTeclaClick(%d): tecla fuera de rango (%d)", tecla, __LINE__);
        return;
    }
    char texto[8];
    if (tecla < 10)
        snprintf(texto, sizeof texto, "%d", tecla);
    else
        snprintf(texto, sizeof texto, "%s", tecla == 10 ? "*" : "#");
    // Without an active line the state counts as TEL_NO_REGISTRADO, so the key goes to the
    // display. Only an established call gets DTMF; while one rings or is on hold, the key edits
    // the number instead.
    const int e = EnLinea(linea_activa) ? lineas[linea_activa].estado : TEL_NO_REGISTRADO;
    if (e == TEL_ESTABLECIDA_ENTRANTE || e == TEL_ESTABLECIDA_SALIENTE) {
        escribe_log("\nMandamos DTMF %d ('%c')", tecla, texto[0]);
        const int r = motor.mandar_dtmf(texto[0]);
        escribe_log("\nmandar_dtmf retorna: %d", r);
    } else {
        vista.PonerNumero(vista.DameNumero() + texto);
        NumeroEditado();
        RefrescarInterfaz();
    }
    if (sonido_teclado) {
        PararRings();
        // The key tone is picked to match the engine's sampling rate: 16000 uses the 16k table,
        // any other value the 8k one. A null entry leaves the key silent.
        const bool hd = motor.audio_frecuencia() == 16000;
        ISonido* s = hd ? sonidos_dtmf_16k[tecla] : sonidos_dtmf_8k[tecla];
        escribe_log(hd ? "\nsonidos_dtmf_16k[%d]->Play()" : "\nsonidos_dtmf_8k[%d]->Play()", tecla);
        if (s)
            s->Reproducir(false);
    }
}

// Keys run the same handlers as the buttons, with call and hang-up only while their button is
// enabled. The return value tells the caller whether the focused control gets the key too.
bool TControlLlamadas::OnTeclaPulsada(int codigo, int unicode)
{
    escribe_log("\nOnTeclaPulsada");
    escribe_log("\ntecla = %d", codigo);
    const TTeclaPrincipal t = AccionTecla(codigo, unicode);
    switch (t.accion) {
    case TAccionTecla::llamar:
        if (vista.BotonLlamarHabilitado())
            OnLlamarClick();
        break;
    case TAccionTecla::colgar_y_borrar:
        if (vista.BotonColgarHabilitado())
            OnColgarClick();
        [[fallthrough]];
    case TAccionTecla::borrar: {
        const wxString numero = vista.DameNumero();
        // An empty display is left alone: length() - 1 would wrap round to the largest size, and
        // nothing was edited.
        if (!numero.empty()) {
            vista.PonerNumero(numero.Left(numero.length() - 1));
            NumeroEditado();
        }
        break;
    }
    case TAccionTecla::tecla:
        OnTeclaClick(TeclaDeBoton(t.boton));
        break;
    case TAccionTecla::pasa:
        break;
    }
    RefrescarInterfaz();
    return t.sigue;
}

void TControlLlamadas::OnPegar(const wxString& texto)
{
    // Cut before converting: the first 4095 characters hold the first 4095
    // bytes, all that the filter keeps.
    const std::string digitos = FiltrarPegado(texto.Left(4095).utf8_string());
    // Pasted text goes at the end of the number. The filter sees only the pasted part, so its
    // leading "*" survives even behind other digits: "6" with "*2 1" pasted becomes "6*21".
    vista.PonerNumero(vista.DameNumero() + wxString::FromUTF8(digitos));
    NumeroEditado();
    RefrescarInterfaz();
}

// Runs after the keypad, a deletion or a paste changed the display, since a name found for the old
// number no longer fits. From TEL_LLAMADA_ENTRANTE upwards the line has a call, whose name must
// stay; the test relies on the order of the state values.
void TControlLlamadas::NumeroEditado()
{
    if (!EnLinea(linea_activa) || lineas[linea_activa].estado < TEL_LLAMADA_ENTRANTE)
        vista.OlvidarNombreNumero();
}

void TControlLlamadas::OnInfoLinkClick(const wxString& destino)
{
    if (destino != "borrar")
        return;
    // With an empty display the information texts are left as they are, so only the refresh
    // follows.
    if (!vista.DameNumero().empty()) {
        vista.PonerNumero(wxString());
        vista.PonerInfoLlamada("Disponible", wxString());
        vista.PonerInfoAdicionalLlamada(wxString(), wxString());
    }
    RefrescarInterfaz();
}
