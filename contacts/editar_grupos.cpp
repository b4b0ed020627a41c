#include "contacts/editar_grupos.h"

#include "base/log.h"
#include "contacts/servicio_web_contactos.h"
#include "layouts/recursos.h"

#include <wx/clntdata.h>

#include <map>
#include <string>

namespace {

// The group id an entry carries as its decimal text; -1 when it has none.
long gidDe(wxCheckListBox* lista, unsigned int k)
{
    const auto* dato = dynamic_cast<wxStringClientData*>(lista->GetClientObject(k));
    long gid = -1;
    if (!dato || !dato->GetData().ToLong(&gid))
        return -1;
    return gid;
}

} // namespace

TEditarGrupos::TEditarGrupos(wxWindow* padre, IPanelContactos* panel)
    : VEditarGrupos(padre, wxID_ANY, U8("Editar grupos"), wxDefaultPosition, wxSize(255, 300),
                    wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxSTAY_ON_TOP),
      panel(panel)
{
    // Closing only hides it: nothing is sent.
    Bind(wxEVT_CLOSE_WINDOW, &TEditarGrupos::OnCerrar, this);
    lay_pon_icono_telefono(this);
    lay_ancho_para_su_titulo(this);
}

TEditarGrupos::~TEditarGrupos()
{
    Unbind(wxEVT_CLOSE_WINDOW, &TEditarGrupos::OnCerrar, this);
    grupos->Clear();
    gruposOriginales->Clear();
}

void TEditarGrupos::ponerGruposContacto(int32_t id, bool editable_)
{
    escribe_log("%s(%d) id=%d\n", "TEditarGrupos::ponerGruposContacto", __LINE__, id);
    idContacto = id;
    editable = editable_;
    guardar->Enable(editable);
    grupos->Enable(editable);
    grupos->Clear();
    gruposOriginales->Clear();
    if (panel)
        for (const TGrupoContacto& g : panel->dameGruposContacto(id)) {
            if (g.gid == 0)
                continue;
            const wxString texto_id = wxString::Format("%d", g.gid);
            // Both lists are sorted: each gives the position it put the entry at.
            const int k = grupos->Append(g.gnombre, new wxStringClientData(texto_id));
            const int k0 = gruposOriginales->Append(g.gnombre, new wxStringClientData(texto_id));
            if (g.pertenece) {
                grupos->Check(static_cast<unsigned int>(k));
                gruposOriginales->Check(static_cast<unsigned int>(k0));
            }
        }
    Layout();
}

void TEditarGrupos::guardarOnButtonClick(wxCommandEvent&)
{
    // The ticks of the filling, by group id: two groups of the same name may
    // sit in either order in a sorted list, their ids tell them apart.
    std::map<long, bool> inicial;
    for (unsigned int k = 0; k < gruposOriginales->GetCount(); k++)
        inicial.emplace(gidDe(gruposOriginales, k), gruposOriginales->IsChecked(k));

    const wxString contacto = wxString::Format("%d", idContacto);
    for (unsigned int k = 0; editable && panel && k < grupos->GetCount(); k++) {
        const long gid = gidDe(grupos, k);
        const auto it = inicial.find(gid);
        if (gid < 0 || it == inicial.end())
            continue;
        const bool ahora = grupos->IsChecked(k);
        if (ahora == it->second)
            continue;
        const int accion = ahora ? CT_ASIGNAR_GRUPO_ID : CT_QUITAR_GRUPO_ID;
        escribe_log("%s:%d %s (id=%d, gid=%ld)\n", "TEditarGrupos::guardarOnButtonClick", __LINE__,
                    ahora ? "CT_ASIGNAR_GRUPO_ID" : "CT_QUITAR_GRUPO_ID", idContacto, gid);
        if (!panel->CrearHiloServicioWebContactos(accion, contacto, wxString::Format("%ld", gid)))
            escribe_log_ultimo("%s:%d No se pudo pedir el cambio del grupo %ld\n",
                               "TEditarGrupos::guardarOnButtonClick", __LINE__, gid);
    }
    Hide();
}

void TEditarGrupos::OnCerrar(wxCloseEvent&)
{
    Hide();
}
