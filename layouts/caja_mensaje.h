// The phone's message boxes. Every box is one of these, so that its standard
// buttons read "Aceptar", "Cancelar", "Sí" and "No" whatever the desktop's
// locale, as every other text of the phone does.
#pragma once
#include "layouts/layout_base.h"

#include <wx/msgdlg.h>
// After wx/msgdlg.h, which it builds on.
#include <wx/generic/msgdlgg.h>

void lay_botones_en_espanol(wxMessageDialogBase* caja);

// The desktop's own box: its text is wrapped by the toolkit.
class TCajaMensaje : public wxMessageDialog {
public:
    TCajaMensaje(wxWindow* padre, const wxString& texto, const wxString& titulo, long estilo = wxOK | wxCENTRE)
        : wxMessageDialog(padre, texto, titulo, estilo)
    {
        lay_botones_en_espanol(this);
    }
};

// The toolkit's generic box, whose modal loop the program's exit can end.
// Its text is wrapped to a width that fits any screen: the generic box would
// put each line whole on one row.
class TCajaMensajeGenerica : public wxGenericMessageDialog {
public:
    // The widest row of text, in pixels.
    static constexpr int kAnchoTexto = 420;

    TCajaMensajeGenerica(wxWindow* padre, const wxString& texto, const wxString& titulo,
                         long estilo = wxOK | wxCENTRE)
        : wxGenericMessageDialog(padre, texto, titulo, estilo)
    {
        lay_botones_en_espanol(this);
        // A question without "Cancelar" would ignore Escape and its close
        // box; both answer "No", as they cancel any other dialog.
        if ((estilo & wxYES_NO) && !(estilo & wxCANCEL))
            SetEscapeId(wxID_NO);
        // Centred as every dialog is, at the size it has once shown and
        // framed: the toolkit's own centring takes it without the frame.
        lay_centra_al_mostrar(this);
    }

protected:
    // Called once the text's rows are built and before the box is measured.
    void AddMessageDialogDetails(wxSizer* sizer) override;
};
