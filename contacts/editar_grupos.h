// The groups editor of one contact: which of the account's groups the
// contact belongs to, changed through the panel's group actions.
#pragma once
#include "layouts/vcontactos.h"

#include <cstdint>

class IPanelContactos;

class TEditarGrupos : public VEditarGrupos {
public:
    TEditarGrupos(wxWindow* padre, IPanelContactos* panel);

    // Fills the lists with the account's groups, ticking those of contact id.
    void ponerGruposContacto(int32_t id, bool editable);

private:
    IPanelContactos* panel;
};
