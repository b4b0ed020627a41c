// What the contacts windows ask of the main window: an action on a phone
// number (dialling it). The main window defines its actions and carries
// them out; the contacts windows show them by label and icon.
#pragma once
#include <wx/string.h>

class IAccionFormContactos {
public:
    static constexpr int kMaxAcciones = 10;

    virtual ~IAccionFormContactos() = default;

    // Action n (0 to 9): its label and the full path of its icon. Another n
    // is ignored.
    void ponerAccion(int n, const wxString& nombre, const wxString& icono)
    {
        if (n < 0 || n >= kMaxAcciones)
            return;
        nombres[n] = nombre;
        iconos[n] = icono;
    }

    // Carries out action n on numero (narrow text, zero-terminated).
    virtual void ejecutarAccion(int accion, const char* numero) = 0;
    virtual int numeroAcciones() = 0;

protected:
    wxString nombres[kMaxAcciones];
    wxString iconos[kMaxAcciones];
};
