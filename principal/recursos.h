// The main window's installed files: pictures and icons, keypad sounds, tones
// and rings below the resources folder, and its two markers in the
// preferences folder. Names are relative with "/"; the window makes them
// absolute when it is built, so the program finds them from any directory.
#pragma once
#include "principal/lineas.h"

#include <wx/bitmap.h>
#include <wx/string.h>

#include <set>

namespace recursos {

inline constexpr char kIcono[] = "icons/voip.ico";
inline constexpr char kIconoTeclado[] = "icons/teclado.png";

// Line buttons, index 1 to 3.
inline constexpr const char* kLineaLibre[NUM_LINEAS + 1] = {nullptr, "imagenes/l1on.png", "imagenes/l2on.png",
                                                          "imagenes/l3on.png"};
inline constexpr const char* kLineaNoRegistrada[NUM_LINEAS + 1] = {nullptr, "imagenes/l1off.png",
                                                                 "imagenes/l2off.png", "imagenes/l3off.png"};
inline constexpr const char* kLineaEnLlamada[NUM_LINEAS + 1] = {nullptr, "imagenes/l1call.png",
                                                              "imagenes/l2call.png", "imagenes/l3call.png"};
inline constexpr char kLineaHD[] = "imagenes/hdcall.png";
inline constexpr char kHDSi[] = "imagenes/hdon.png";
inline constexpr char kHDNo[] = "imagenes/hdoff.png";

// The call information panel.
inline constexpr char kTiraSonando[] = "imagenes/l_ringing.png";
inline constexpr char kTiraEntrante[] = "imagenes/l_entrante.png";
inline constexpr char kTiraSaliente[] = "imagenes/l_saliente.png";
inline constexpr char kSinFoto[] = "imagenes/nofoto.png";
inline constexpr char kConferencia[] = "imagenes/conferencia.png";
inline constexpr char kBorrar[] = "imagenes/borrar.png";

inline constexpr char kLlamar[] = "imagenes/llamar.png";
inline constexpr char kColgar[] = "imagenes/colgar.png";
inline constexpr char kAuriculares[] = "imagenes/auriculares.jpg";

// Picture keypad, in the order 1 to 9, "*", 0, "#" (the layout's buttons).
inline constexpr const char* kTeclas[12] = {
    "imagenes/dial_1.png", "imagenes/dial_2.png", "imagenes/dial_3.png",   "imagenes/dial_4.png",
    "imagenes/dial_5.png", "imagenes/dial_6.png", "imagenes/dial_7.png",   "imagenes/dial_8.png",
    "imagenes/dial_9.png", "imagenes/dial_est.png", "imagenes/dial_0.png", "imagenes/dial_alm.png",
};

// Keypad sounds by DTMF value: 0 to 9, 10 "*", 11 "#".
inline constexpr const char* kDtmf8k[12] = {
    "sonidos/DTMF_00_8k.wav", "sonidos/DTMF_01_8k.wav", "sonidos/DTMF_02_8k.wav",   "sonidos/DTMF_03_8k.wav",
    "sonidos/DTMF_04_8k.wav", "sonidos/DTMF_05_8k.wav", "sonidos/DTMF_06_8k.wav",   "sonidos/DTMF_07_8k.wav",
    "sonidos/DTMF_08_8k.wav", "sonidos/DTMF_09_8k.wav", "sonidos/DTMF_STAR_8k.wav", "sonidos/DTMF_POUND_8k.wav",
};
inline constexpr const char* kDtmf16k[12] = {
    "sonidos/DTMF_00_16k.wav", "sonidos/DTMF_01_16k.wav", "sonidos/DTMF_02_16k.wav",
    "sonidos/DTMF_03_16k.wav", "sonidos/DTMF_04_16k.wav", "sonidos/DTMF_05_16k.wav",
    "sonidos/DTMF_06_16k.wav", "sonidos/DTMF_07_16k.wav", "sonidos/DTMF_08_16k.wav",
    "sonidos/DTMF_09_16k.wav", "sonidos/DTMF_STAR_16k.wav", "sonidos/DTMF_POUND_16k.wav",
};

// Tones and rings.
inline constexpr char kTono8k[] = "rings/tono_8k.wav";
inline constexpr char kTono16k[] = "rings/tono_16k.wav";
inline constexpr char kOcupado8k[] = "rings/ocupado_8k.wav";
inline constexpr char kOcupado16k[] = "rings/ocupado_16k.wav";
inline constexpr char kMarcar8k[] = "rings/marcar_8k.wav";
inline constexpr char kMarcar16k[] = "rings/marcar_16k.wav";
inline constexpr char kClasico8k[] = "rings/clasico_8k.wav";
inline constexpr char kClasico16k[] = "rings/clasico_16k.wav";
inline constexpr char kBeepBeep8k[] = "rings/beepbeep_8k.wav";
inline constexpr char kBeepBeep16k[] = "rings/beepbeep_16k.wav";

// Markers of the preferences folder: only their presence counts.
inline constexpr char kMarcaAccesibilidad[] = "accesibilidad.dat";
inline constexpr char kMarcaAuriculares[] = "info_auriculares_mostrada.dat";

// Full path below the resources folder.
wxString Recurso(const char* relativo);
// The same as narrow UTF-8, for the sound player.
std::string RecursoUtf8(const char* relativo);
// Full path of a marker of the preferences folder.
wxString Marca(const char* nombre);
// A picture below the resources folder; invalid (and logged) when missing or broken.
wxBitmap Imagen(const char* relativo, wxBitmapType tipo = wxBITMAP_TYPE_PNG);

} // namespace recursos

// The accounts (1 to 3) that currently have a page in each per-account page
// book of the main window.
extern std::set<int> cuentas_contactos;
extern std::set<int> cuentas_historial;
extern std::set<int> cuentas_buzon;
