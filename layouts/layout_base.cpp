#include "layouts/layout_base.h"

#include "base/log.h"



namespace {

const int alineaciones = wxALIGN_CENTER_HORIZONTAL | wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALIGN_BOTTOM;

} // namespace

int lay_flags(wxSizer* destino, int flags)
{
    auto* caja = dynamic_cast<wxBoxSizer*>(destino);
    if (!caja)
        return flags;
    if (caja->GetOrientation() == wxHORIZONTAL)
        flags &= ~(wxALIGN_CENTER_HORIZONTAL | wxALIGN_RIGHT);
    else
        flags &= ~(wxALIGN_CENTER_VERTICAL | wxALIGN_BOTTOM);
    if ((flags & wxEXPAND) && !(flags & wxSHAPED))
        flags &= ~alineaciones;
    return flags;
}

wxFont lay_fuente(int puntos, wxFontWeight peso, const wxString& cara)
{
    return wxFont(puntos, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, peso, false, cara);
}

void lay_estira(wxSizer* sizer, int borde)
{
    sizer->Add(0, 0, 1, wxEXPAND, borde);
}

void lay_termina(wxWindow* panel, wxSizer* sizer)
{
    panel->SetSizer(sizer);
    panel->Layout();
    sizer->Fit(panel);
}

void TConexiones::Desconecta()
{
    for (const TRegistro& r : registros)
        if (!r.separa())
            escribe_log("[LAYOUT] la conexion del evento %d (id %d) ya no estaba en su origen %p", r.tipo, r.id,
                        static_cast<void*>(r.fuente));
    registros.clear();
}
