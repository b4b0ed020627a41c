// The groups editor: the small dialog in which the user ticks the groups one
// contact belongs to. The contact editor owns one, fills it for the contact
// it shows and shows it without making it modal, and hides it with itself or
// when it shows another contact; "Guardar" asks the contacts
// web service, through the panel, for one change per group whose tick
// changed, and the panel updates the contact when the replies come. GUI
// thread only.
#pragma once
#include "contacts/ipanel_contactos.h"
#include "layouts/vcontactos.h"

#include <cstdint>

class TEditarGrupos : public VEditarGrupos {
public:
    TEditarGrupos(wxWindow* padre, IPanelContactos* panel);
    ~TEditarGrupos() override;

    // Lists every group but group 0 by name, ticked where the contact is a
    // member, and keeps those ticks as the state "Guardar" compares with.
    // Not editable: the list and "Guardar" are disabled.
    void ponerGruposContacto(int32_t id, bool editable);

    int32_t dameIdContacto() const { return idContacto; }

protected:
    void guardarOnButtonClick(wxCommandEvent& event) override;

private:
    void OnCerrar(wxCloseEvent& event);

    IPanelContactos* panel; // not owned
    int32_t idContacto = 0;
    bool editable = false;
};
