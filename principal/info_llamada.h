// The call information panel: one HTML page for the normal view and its
// plain twin for the accessibility view, built from the panel's text fields.
// Every field is outside text (a caller picks his display name): it goes into
// the page escaped, and pictures go in as file: URLs, so that no field can add
// a link or make the page load another file.
#pragma once
#include <string>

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
