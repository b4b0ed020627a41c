// The call information panel: one HTML page for the normal view and its
// plain twin for the accessibility view, built from the panel's text fields.
// Every field is outside text (a caller picks his display name): it goes into
// the page escaped, and pictures go in as file: URLs, so that no field can add
// a link or make the page load another file.
#pragma once
#include "layouts/recursos.h"

#include <wx/bitmap.h>
#include <wx/html/winpars.h>

#include <string>
#include <vector>

class wxHtmlWindow;

// The panel's fields, UTF-8.
struct TCamposInfoLlamada {
    std::string numero; // typed or shown number; a conference's numbers joined by ", "
    std::string foto;   // full path of the picture
    std::string estado; // "Disponible", "Conectada 0:01:02", ...
    std::string quien;  // the other party's name
    std::string info;   // do-not-disturb notice, in red; empty when off
    std::string dnis;
    std::string ext;
};

// Full paths of the state strips and of the delete link's picture.
struct TRutasInfoLlamada {
    std::string ringing;  // "imagenes/l_ringing.png"
    std::string entrante; // "imagenes/l_entrante.png"
    std::string saliente; // "imagenes/l_saliente.png"
    std::string borrar;   // "imagenes/borrar.png"
};

struct TInfoLlamada {
    std::string html;  // for the HTML window
    std::string texto; // for the static text: set it with SetLabelText, so "&" stays a character
};

// estado_linea_activa: the active line's TEL_* state, or SIN_LINEA_ACTIVA.
constexpr int SIN_LINEA_ACTIVA = -1;
TInfoLlamada ConstruirInfoLlamada(const TCamposInfoLlamada& campos, int estado_linea_activa,
                                  const TRutasInfoLlamada& rutas);

// A full path as a file: URL, every unsafe byte percent-escaped; "" for "".
std::string UrlFichero(const std::string& ruta);

// The two panel setters log their arguments on their first call and on every
// fiftieth after it, since the painter calls them four times a second.
class TContadoresInfoLlamada {
public:
    // Log "PonerInfoLlamada(estado=..., quien=...)" when due; true when logged.
    bool InfoLlamada(const std::string& estado, const std::string& quien);
    // Log "PonerInfoAdicionalLlamada(dnis=..., ext=...)" when due.
    bool InfoAdicional(const std::string& dnis, const std::string& ext);

private:
    int info = 0;
    int adicional = 0;
};

// The panel's pictures, in place of the toolkit's own <img>: each is read from
// its file and decoded once, and kept while the pages show it and its file
// stays as it was. The page is set again every second while a call's
// duration counts, and reading and decoding the caller's photo each time took
// most of the window's time in a call. A picture that cannot be read shows
// the toolkit's missing-image symbol, as its <img> does.
class TImagenesInfoLlamada final : public wxHtmlWinTagHandler {
public:
    // Takes the <img> tags of the window's pages; the window's parser owns it.
    static TImagenesInfoLlamada* Instala(wxHtmlWindow* ventana);

    wxString GetSupportedTags() override { return "IMG"; }
    bool HandleTag(const wxHtmlTag& tag) override;

    // After a page is set: the pictures it no longer shows are let go.
    void PaginaPuesta();
    // Picture files read so far.
    int Lecturas() const { return lecturas; }

private:
    struct TImagen {
        std::string ruta;
        TEstadoFichero estado; // the file when read
        wxBitmap bitmap; // as decoded; not IsOk() when it did not decode
        bool en_pagina = false;
    };
    std::vector<TImagen> imagenes;
    int lecturas = 0;

    const TImagen* Imagen(const std::string& ruta);
};

// The state line of the panel's page, where a call's duration counts once a
// second: the page marks it with its <estado> tag, so that a new state whose
// words measure as the old ones take their places in the laid-out page, and
// the page is neither parsed nor laid out again for it.
class TLineaEstadoInfoLlamada final : public wxHtmlWinTagHandler {
public:
    // Takes the <estado> tags of the window's pages; the window's parser owns it.
    static TLineaEstadoInfoLlamada* Instala(wxHtmlWindow* ventana);

    wxString GetSupportedTags() override { return "ESTADO"; }
    bool HandleTag(const wxHtmlTag& tag) override;

    // The shown page's state line says `estado` (UTF-8), redrawn; false, with
    // the page untouched, where it cannot (no marked line, a selection on the
    // page, words of another number or size): the page is to be set again.
    static bool Cambia(wxHtmlWindow* ventana, const std::string& estado);
};
