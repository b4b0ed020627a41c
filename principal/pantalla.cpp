/*
 * Works out what the main window has to show, from plain tables and without touching any window.
 * CalcularPantalla picks the line in front and then fills one TPantalla with the line buttons, the
 * keys, the panel, the call buttons and the title; later steps overwrite earlier ones, so their
 * order matters. The present time comes in as an argument, so equal arguments give an equal
 * screen. Only CalcularPantallaActual reads the shared tables; the others work on what they are
 * given.
 */
#include "principal/pantalla.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// A zero-terminated field of a fixed buffer, never read past the buffer.
template <size_t N>
std::string campo(const char (&texto)[N])
{
    // A field filled to its last byte, with no terminator, gives all N characters.
    return std::string(texto, strnlen(texto, N));
}

std::string usuario_de_linea(const char (&usuarios)[NUM_USUARIOS + 1][128],
                             const int32_t (&linea_a_usuario)[NUM_LINEAS + 1], int n)
{
    // The account number is checked before it is used as an index; a line with no account (0) gets
    // an empty name.
    const int u = linea_a_usuario[n];
    if (u < 1 || u > NUM_USUARIOS)
        return std::string();
    return campo(usuarios[u]);
}

// A PBX extension signs in as "centralita.ext".
bool es_extension(const std::string& usuario)
{
    return !usuario.empty() && usuario.find('.') != std::string::npos;
}

// Held states are left out on purpose: CalcularPantalla uses this both to choose a line by itself
// and to count the calls of a conference.
bool en_llamada(int estado)
{
    return estado == TEL_LLAMADA_ENTRANTE || estado == TEL_ESTABLECIDA_ENTRANTE || estado == TEL_LLAMANDO ||
           estado == TEL_ESTABLECIDA_SALIENTE;
}

bool establecida_o_espera(int estado)
{
    return estado == TEL_ESTABLECIDA_ENTRANTE || estado == TEL_ESTABLECIDA_SALIENTE || estado == TEL_HOLD_ENTRANTE ||
           estado == TEL_HOLD_SALIENTE;
}

// tocar is set for a disabled key too, since switching a key off is as much a result as switching
// it on.
TTeclaPantalla tecla(bool habilitada, const char* etiqueta = "")
{
    TTeclaPantalla t;
    t.tocar = true;
    t.habilitada = habilitada;
    t.etiqueta = etiqueta;
    return t;
}

std::string prefijo(int n)
{
    return "L" + std::to_string(n) + ": ";
}

} // namespace

// A negative span counts as 0, so a clock set back or a time already past shows 0:00:00. For 3725
// seconds the parts are 1, 62 % 60 = 2 and 5, giving "1:02:05"; hours do not wrap into days.
std::string FormatoDuracion(int64_t segundos)
{
    if (segundos < 0)
        segundos = 0;
    char texto[48];
    snprintf(texto, sizeof texto, "%d:%02d:%02d", static_cast<int>(segundos / 3600),
             static_cast<int>(segundos / 60 % 60), static_cast<int>(segundos % 60));
    return texto;
}

TBotonLinea BotonLinea(int n, int estado, bool banda_ancha, const std::string& usuario)
{
    TBotonLinea b;
    const std::string base = prefijo(n) + usuario;
    if (estado == TEL_NO_REGISTRADO) {
        b.imagen = TImagenLinea::no_registrado;
        b.etiqueta = base + " NO";
    } else if (estado == TEL_DISPONIBLE) {
        b.imagen = TImagenLinea::libre;
        b.etiqueta = base;
    } else {
        b.imagen = banda_ancha ? TImagenLinea::hd : TImagenLinea::en_llamada;
        b.etiqueta = base + "*";
    }
    return b;
}

// Each call shows one look and flips parpadeo[n] for the next: from 0 the busy look comes first,
// then the free one. With n outside 1 to 3 it returns false before indexing and leaves the button
// as it was.
bool ParpadearBotonLinea(int n, uint8_t (&parpadeo)[NUM_LINEAS + 1], const std::string& usuario, TBotonLinea& boton)
{
    if (n < 1 || n > NUM_LINEAS)
        return false;
    if (parpadeo[n]) {
        boton.imagen = TImagenLinea::libre;
        boton.etiqueta = prefijo(n) + usuario;
        parpadeo[n] = 0;
    } else {
        boton.imagen = TImagenLinea::en_llamada;
        boton.etiqueta = prefijo(n) + usuario + "*";
        parpadeo[n] = 1;
    }
    return true;
}

// Lists the registered users in account order, each name once even when two accounts share it.
// Accounts "100", "200" and "100" give "Voip Pralix (100 | 200)"; with none registered the title
// has no brackets.
std::string TituloVentana(const char (&usuarios)[NUM_USUARIOS + 1][128], const uint8_t (&registrado)[NUM_USUARIOS + 1])
{
    std::vector<std::string> nombres;
    for (int u = 1; u <= NUM_USUARIOS; u++) {
        if (!registrado[u])
            continue;
        std::string nombre = campo(usuarios[u]);
        if (nombre.empty())
            continue;
        bool visto = false;
        for (const auto& n : nombres)
            visto = visto || n == nombre;
        if (!visto)
            nombres.push_back(nombre);
    }
    std::string titulo = "Voip Pralix";
    if (nombres.empty())
        return titulo;
    titulo += " (";
    for (size_t i = 0; i < nombres.size(); i++)
        titulo += (i ? " | " : "") + nombres[i];
    return titulo + ")";
}

// Both results are static, so the returned reference stays valid. A new label for a key in
// CalcularPantalla needs its entry here as well, or the two no longer agree.
const std::vector<std::string>& EtiquetasTeclaSK(int k)
{
    // As CalcularPantalla sets them.
    static const std::vector<std::string> etiquetas[6] = {
        {},
        {"Buzón"},
        {"Desviar"},
        {"Espera", "-Espera", "Dejar sonando"},
        {"Mudo", "-Mudo", "Dar comunicando"},
        {"Conferencia"},
    };
    static const std::vector<std::string> ninguna;
    return k >= 1 && k <= 5 ? etiquetas[k] : ninguna;
}

TPantalla CalcularPantalla(const TLinea (&lineas)[NUM_LINEAS + 1], int linea_activa, bool hay_numero,
                           const char (&usuarios)[NUM_USUARIOS + 1][128], const uint8_t (&registrado)[NUM_USUARIOS + 1],
                           const int32_t (&linea_a_usuario)[NUM_LINEAS + 1], bool no_molestar, int64_t fin_no_molestar,
                           int64_t ahora)
{
    TPantalla p;

    if (no_molestar) {
        p.poner_info_nomol = true;
        p.info_nomol = "No molestar";
        // An end time of 0 means no limit, so no countdown is added. With 90 seconds left the text
        // is "No molestar 0:01:30".
        if (fin_no_molestar > 0)
            p.info_nomol += " " + FormatoDuracion(fin_no_molestar - ahora);
    }

    // A stale value outside 1 to 3 counts as no active line.
    if (linea_activa < 1 || linea_activa > NUM_LINEAS)
        linea_activa = 0;
    // Held lines are never chosen: the user put them aside.
    if (linea_activa == 0)
        for (int n = 1; n <= NUM_LINEAS && linea_activa == 0; n++)
            if (en_llamada(lineas[n].estado))
                linea_activa = n;
    // The choice goes out in the result only: linea_activa is a copy here, so the shared variable
    // keeps its value.
    p.linea_activa = linea_activa;

    int registradas = 0;
    for (int n = 1; n <= NUM_LINEAS; n++) {
        // Taken from the call record whatever the line's state; BotonLinea ignores it for a line
        // that is free or not registered.
        p.banda_ancha[n] = lineas[n].datos.rtp.codec == CODEC_G722;
        p.botones[n] = BotonLinea(n, lineas[n].estado, p.banda_ancha[n], usuario_de_linea(usuarios, linea_a_usuario, n));
        if (lineas[n].estado != TEL_NO_REGISTRADO)
            registradas++;
    }
    p.sk[5] = tecla(registradas >= 1, "Conferencia");

    // Without a call that rings or goes on, keys 1 to 4 rest with the labels
    // of the first screen: a ringing call's never outlive it.
    static const char* const reposo[5] = {"", "Buzón", "Desviar", "Espera", "Mudo"};
    // Set before the switch below, which overwrites only what its state needs. A placed call still
    // unanswered changes none of them, so its keys 1 to 4 stay off.
    for (int k = 1; k <= 4; k++)
        p.sk[k] = tecla(false, reposo[k]);
    // With no active line the state reads as not registered, so the empty element 0 of the table
    // is never consulted.
    const int estado = linea_activa ? lineas[linea_activa].estado : TEL_NO_REGISTRADO;
    if (linea_activa) {
        const TLinea& l = lineas[linea_activa];
        // Transferring is offered only for an account that is a PBX extension; for any other the
        // key keeps its label but stays off.
        const bool ext = es_extension(usuario_de_linea(usuarios, linea_a_usuario, linea_activa));
        const char* espera = estado == TEL_HOLD_ENTRANTE || estado == TEL_HOLD_SALIENTE ? "-Espera" : "Espera";
        const char* mudo = l.mudo ? "-Mudo" : "Mudo";
        // All four start off, so each case below names only the keys it turns on or labels.
        p.llamar = p.colgar = p.llamar_texto = p.colgar_texto = tecla(false);
        switch (estado) {
        case TEL_LLAMADA_ENTRANTE:
            p.llamar = p.colgar = p.colgar_texto = tecla(true);
            p.llamar_texto = tecla(true, "Contestar");
            p.sk[1] = tecla(true, "Buzón");
            p.sk[2] = tecla(ext, "Desviar");
            p.sk[3] = tecla(true, "Dejar sonando");
            p.sk[4] = tecla(true, "Dar comunicando");
            break;
        case TEL_ESTABLECIDA_ENTRANTE:
        case TEL_HOLD_ENTRANTE:
        case TEL_ESTABLECIDA_SALIENTE:
        case TEL_HOLD_SALIENTE: {
            const bool entrante = estado == TEL_ESTABLECIDA_ENTRANTE || estado == TEL_HOLD_ENTRANTE;
            p.colgar = p.colgar_texto = tecla(true);
            // Off once the call is answered, but the label still tells which side began it.
            p.llamar_texto = tecla(false, entrante ? "Contestar" : "Llamar");
            p.sk[1] = tecla(true, "Buzón");
            p.sk[2] = tecla(ext, "Desviar");
            p.sk[3] = tecla(true, espera);
            p.sk[4] = tecla(true, mudo);
            break;
        }
        case TEL_LLAMANDO:
            p.colgar = p.colgar_texto = tecla(true);
            p.llamar_texto = tecla(false, "Llamar");
            break;
        default: // not registered, free, selected, or a value no state has: all off
            break;
        }

        TPanelPantalla& panel = p.panel;
        panel.nuser = linea_a_usuario[linea_activa];
        panel.numero_linea = campo(l.numero);
        const std::string quien = campo(l.quien);
        const std::string dnis = campo(l.dnis);
        const std::string extension = campo(l.ext);
        switch (estado) {
        case TEL_NO_REGISTRADO:
        case TEL_DISPONIBLE:
        case TEL_SELECCIONADA:
            panel.tocar = true;
            panel.foto = TFotoPanel::defecto;
            panel.estado = estado == TEL_NO_REGISTRADO ? "No registrado"
                           : estado == TEL_DISPONIBLE  ? "Disponible"
                                                       : "Seleccionada";
            break;
        case TEL_LLAMADA_ENTRANTE:
        case TEL_LLAMANDO:
            panel.tocar = true;
            panel.estado = estado == TEL_LLAMANDO ? "Llamando" : "Llamada entrante";
            panel.quien = quien;
            panel.dnis = dnis;
            panel.ext = extension;
            // Without a number the panel gets neither contact picture nor number, though state,
            // name and the other texts are still filled in.
            if (!panel.numero_linea.empty()) {
                panel.foto = TFotoPanel::contacto;
                panel.poner_numero = true;
                panel.numero = panel.numero_linea;
            }
            break;
        default:
            // A state value outside the known ones leaves the panel without tocar or any state
            // text set here.
            if (!establecida_o_espera(estado))
                break;
            {
                panel.tocar = true;
                const std::string reloj = FormatoDuracion(ahora - l.inicio);
                int en_curso = 0;
                std::string lista;
                for (int n = 1; n <= NUM_LINEAS; n++) {
                    if (!en_llamada(lineas[n].estado))
                        continue;
                    en_curso++;
                    const std::string numero = campo(lineas[n].numero);
                    // A line without a number still counts as a call but adds nothing to the list,
                    // so no stray comma appears: "600, 700".
                    if (!numero.empty())
                        lista += (lista.empty() ? "" : ", ") + numero;
                }
                panel.quien = quien;
                panel.dnis = dnis;
                panel.ext = extension;
                if (en_curso > 1) {
                    panel.estado = "Conferencia " + reloj;
                    if (!panel.numero_linea.empty()) {
                        panel.foto = TFotoPanel::conferencia;
                        panel.poner_numero = true;
                        panel.numero = lista;
                    }
                } else {
                    panel.estado = "Conectada " + reloj;
                    if (!panel.numero_linea.empty()) {
                        panel.foto = TFotoPanel::contacto;
                        panel.poner_numero = true;
                        panel.numero = panel.numero_linea;
                    }
                }
            }
            break;
        }
    }

    // A free screen: the call buttons follow the typed number.
    if (linea_activa == 0 || estado == TEL_DISPONIBLE || estado == TEL_SELECCIONADA) {
        // Overrides what the switch left for a free or selected line. An active line not yet
        // registered is not included, so its call buttons stay off even with a number typed.
        p.llamar = tecla(hay_numero);
        p.llamar_texto = tecla(hay_numero, "Llamar");
        p.colgar = p.colgar_texto = tecla(false);
    }

    p.titulo = TituloVentana(usuarios, registrado);
    return p;
}

// Reads the shared tables directly, so it must run on the GUI thread, the only one that changes
// them. fin_no_molestar and ahora must come from the same clock, in seconds, as their difference
// is the countdown.
TPantalla CalcularPantallaActual(bool hay_numero, int64_t fin_no_molestar, int64_t ahora)
{
    return CalcularPantalla(lineas, linea_activa, hay_numero, usuario_voip, registrado_ok, linea_a_usuario,
                            no_molestar != 0, fin_no_molestar, ahora);
}
