// What the main window shows for the line table: the line buttons, the call
// and hang-up buttons, the soft keys, the call panel of the active line, the
// do-not-disturb notice and the title. Decided here without a window; the
// window only applies the result.
//
// Texts are narrow bytes as the line table holds them: the window converts
// them with texto_a_wx (UTF-8, else Latin-1), except dnis and ext of the
// panel, which are UTF-8. Our own words are UTF-8.
#pragma once
#include "principal/lineas.h"

#include <cstdint>
#include <string>
#include <vector>

// The picture of a line button; the window holds one of each per line, and
// one shared wideband picture.
enum class TImagenLinea {
    libre,         // "imagenes/l<n>on.png"
    no_registrado, // "imagenes/l<n>off.png"
    en_llamada,    // "imagenes/l<n>call.png"
    hd,            // "imagenes/hdcall.png"
};

// A line button as it should look: the picture button gets the image, the
// text button the label. When the picture shown is already this image the
// window touches neither.
struct TBotonLinea {
    TImagenLinea imagen = TImagenLinea::no_registrado;
    std::string etiqueta; // "L1: " + user name, + " NO" or "*"
};

// A soft key or a text button: when tocar is false the control is left as it
// is; an empty label keeps the label shown (a disabled key keeps its label).
struct TTeclaPantalla {
    bool tocar = false;
    bool habilitada = false;
    std::string etiqueta;
};

// The picture of the call panel.
enum class TFotoPanel {
    ninguna,     // not touched
    defecto,     // PonerFoto with "imagenes/nofoto.png"
    conferencia, // PonerFoto with "imagenes/conferencia.png"
    contacto,    // PonerFotoContacto(nuser, numero_linea)
};

// The panel calls for the active line; none when there is no active line.
struct TPanelPantalla {
    bool tocar = false;
    TFotoPanel foto = TFotoPanel::ninguna;
    int nuser = 0;              // the active line's account
    std::string numero_linea;   // the line's own number, for PonerFotoContacto
    std::string estado, quien;  // PonerInfoLlamada
    std::string dnis, ext;      // PonerInfoAdicionalLlamada (UTF-8)
    bool poner_numero = false;  // PonerNumero(numero); otherwise the typed number stays
    std::string numero;         // the line's number, or the conference list "n1, n2"
};

struct TPantalla {
    int linea_activa = 0; // the active line after the repaint (may have been chosen now)
    TBotonLinea botones[NUM_LINEAS + 1];
    bool banda_ancha[NUM_LINEAS + 1] = {}; // each line's call is G.722
    TTeclaPantalla llamar;          // picture call button (label unused)
    TTeclaPantalla colgar;          // picture hang-up button
    TTeclaPantalla llamar_texto;    // "Llamar" / "Contestar"
    TTeclaPantalla colgar_texto;    // "Colgar"
    TTeclaPantalla sk[6];           // soft keys 1 to 5; sk[0] unused
    TPanelPantalla panel;
    bool poner_info_nomol = false;  // PonerInfoNoMol(info_nomol); otherwise the notice stays
    std::string info_nomol;
    std::string titulo;             // "Voip Pralix" or "Voip Pralix (a | b)"
};

constexpr int CODEC_G722 = 9;

// The repaint decision. lineas, usuarios (usuario_voip), registrado and
// linea_a_usuario are the tables of principal/lineas.h; hay_numero: the
// panel's number is not empty; fin_no_molestar: do-not-disturb's end in
// seconds (0 or less: none); ahora: seconds since the epoch.
TPantalla CalcularPantalla(const TLinea (&lineas)[NUM_LINEAS + 1], int linea_activa, bool hay_numero,
                           const char (&usuarios)[NUM_USUARIOS + 1][128], const uint8_t (&registrado)[NUM_USUARIOS + 1],
                           const int32_t (&linea_a_usuario)[NUM_LINEAS + 1], bool no_molestar, int64_t fin_no_molestar,
                           int64_t ahora);
// The same over the process-wide tables.
TPantalla CalcularPantallaActual(bool hay_numero, int64_t fin_no_molestar, int64_t ahora);

// Every label soft key k (1 to 5) shows in some state, for the window to
// give each key room for its longest; empty outside 1 to 5.
const std::vector<std::string>& EtiquetasTeclaSK(int k);

// Line n's button (1 to 3) for a state and a wideband flag; usuario: the
// line's account's user name. Also drawn alone: unregistered after a
// connection fault, and by the conference key.
TBotonLinea BotonLinea(int n, int estado, bool banda_ancha, const std::string& usuario);

// One blink step of line n (1 to 3): with its flag set, the free image and
// the plain label, flag cleared; with it clear, the in-call image and "*",
// flag set. False (nothing changed) for another n.
bool ParpadearBotonLinea(int n, uint8_t (&parpadeo)[NUM_LINEAS + 1], const std::string& usuario, TBotonLinea& boton);

// "%d:%02d:%02d" of a number of seconds (negative counts as 0).
std::string FormatoDuracion(int64_t segundos);

// The title: "Voip Pralix", and " (" + the registered accounts' user names,
// each once, joined by " | " + ")" when there is any.
std::string TituloVentana(const char (&usuarios)[NUM_USUARIOS + 1][128], const uint8_t (&registrado)[NUM_USUARIOS + 1]);
