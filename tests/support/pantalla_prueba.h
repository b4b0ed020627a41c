// Helpers of the screen tests: showing a window, typing into it with XTEST and
// reading the screen back.
#pragma once
#include "tests/support/espera.h"
#include "tests/support/home_temporal.h"
#include "tests/support/wx_prueba.h"

#include <wx/filename.h>
#include <wx/image.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <cstdint>
#include <set>
#include <string>

// Shown un-minimised (a style may create it iconized), on top, laid out and
// focused: raised again once mapped, since with no window manager raising
// gives the X focus only to a mapped window, and only a focused window is
// drawn active.
inline void muestra(wxTopLevelWindow* v)
{
    v->Show();
    v->Iconize(false);
    v->Raise();
    espera_hasta([v] { return v->IsShownOnScreen(); }, 3000);
    Pump(100);
    v->Raise();
    Pump(200);
}

// Types with the toolkit's input simulator (XTEST) into a focused field.
inline void teclea(wxWindow* campo, const char* texto)
{
    wxUIActionSimulator simulador;
    campo->SetFocus();
    wxPoint centro = campo->GetScreenRect().GetPosition() + wxPoint(5, 5);
    simulador.MouseMove(centro);
    espera_hasta([campo] { return wxWindow::FindFocus() == campo; }, 2000);
    simulador.Text(texto);
}

// Reads an X window dump of xwd: a ZPixmap of 24 or 32 bits per pixel, as
// Xvfb's screen at depth 24 gives.
inline wxImage lee_xwd(const std::string& contenido)
{
    auto campo = [&](size_t i) -> uint32_t {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(contenido.data()) + 4 * i;
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    };
    if (contenido.size() < 100 || campo(1) != 7 || campo(2) != 2)
        return wxImage();
    const uint32_t cabecera = campo(0), ancho = campo(4), alto = campo(5), orden = campo(7), bits = campo(11),
                   por_linea = campo(12), mascaras[3] = {campo(14), campo(15), campo(16)}, colores = campo(19);
    const size_t inicio = cabecera + 12 * size_t(colores);
    if ((bits != 24 && bits != 32) || contenido.size() < inicio + size_t(por_linea) * alto)
        return wxImage();
    wxImage imagen(ancho, alto);
    unsigned char* destino = imagen.GetData();
    for (uint32_t y = 0; y < alto; y++)
        for (uint32_t x = 0; x < ancho; x++) {
            const unsigned char* p =
                reinterpret_cast<const unsigned char*>(contenido.data()) + inicio + y * size_t(por_linea) + x * (bits / 8);
            uint32_t pixel = 0;
            for (uint32_t b = 0; b < bits / 8; b++)
                pixel |= uint32_t(p[b]) << (orden == 0 ? 8 * b : bits - 8 - 8 * b);
            for (int c = 0; c < 3; c++) {
                uint32_t m = mascaras[c], v = pixel & m;
                while (m && !(m & 1)) {
                    m >>= 1;
                    v >>= 1;
                }
                *destino++ = static_cast<unsigned char>(m ? v * 255 / m : 0);
            }
        }
    return imagen;
}

// The window's rectangle as the screen shows it. The toolkit's screen DC
// keeps returning its first picture under GTK 3, so the X server's own dump
// is read instead.
inline wxImage captura(wxWindow* w)
{
    w->Update();
    Pump(100);
    const wxString volcado = wxFileName::CreateTempFileName("pralix_pantalla");
    // Kept in a variable: the argument vector points into it while xwd starts.
    const wxScopedCharBuffer ruta = volcado.utf8_str();
    const char* orden[] = {"xwd", "-root", "-silent", "-out", ruta.data(), nullptr};
    // The windows left enabled: switched off meanwhile, they would lose the
    // keyboard focus and the looks that go with it.
    long r = wxExecute(const_cast<char**>(orden), wxEXEC_SYNC | wxEXEC_NODISABLE);
    wxImage pantalla = lee_xwd(lee_fichero(volcado.utf8_string()));
    wxRemoveFile(volcado);
    if (r != 0 || !pantalla.IsOk())
        return wxImage();
    return pantalla.GetSubImage(w->GetScreenRect().Intersect(wxRect(pantalla.GetSize())));
}

// The number of distinct colours, counted up to 1000.
inline size_t colores(const wxImage& imagen)
{
    std::set<unsigned long> distintos;
    const unsigned char* p = imagen.GetData();
    for (int i = 0; i < imagen.GetWidth() * imagen.GetHeight() && distintos.size() < 1000; i++, p += 3)
        distintos.insert((p[0] << 16) | (p[1] << 8) | p[2]);
    return distintos.size();
}
