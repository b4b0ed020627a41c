// Placeholder until the groups editor lands: it only shows itself empty.
#include "contacts/editar_grupos.h"

TEditarGrupos::TEditarGrupos(wxWindow* padre, IPanelContactos* panel) : VEditarGrupos(padre), panel(panel) {}

void TEditarGrupos::ponerGruposContacto(int32_t, bool editable)
{
    (void)panel;
    guardar->Enable(editable);
}
