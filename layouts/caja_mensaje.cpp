/*
 * Puts Spanish labels on message boxes' buttons and wraps the generic box's text.
 */
#include "layouts/caja_mensaje.h"

#include <wx/stattext.h>

void lay_botones_en_espanol(wxMessageDialogBase* caja)
{
    caja->SetYesNoCancelLabels(U8("Sí"), U8("No"), U8("Cancelar"));
    caja->SetOKLabel(U8("Aceptar"));
}

void TCajaMensajeGenerica::AddMessageDialogDetails(wxSizer*)
{
    // Children that are not static text fail the cast and are skipped.
    for (wxWindow* hijo : GetChildren())
        if (auto* texto = dynamic_cast<wxStaticText*>(hijo))
            texto->Wrap(kAnchoTexto);
}
