// The contacts panel's commands: the options menu, the group menu, the
// list's context menu with its group submenus, deletion, the Delete key and
// opening the editor. Every change is a request to the web service; the
// panel's data change only when its reply comes.
#include "contacts/ficheros_contactos.h"
#include "contacts/form_contactos.h"
#include "contacts/panel_contactos.h"

#include "base/log.h"
#include "layouts/caja_mensaje.h"
#include "layouts/recursos.h"
#include "platform/lector_outlook.h"

#include <wx/combobox.h>
#include <wx/menu.h>
#include <wx/textdlg.h>

#include <algorithm>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string u8s(const wxString& s)
{
    return std::string(s.utf8_str());
}

// Requests to the web service carry their arguments as text, so ids are written in decimal.
wxString num(int32_t n)
{
    return wxString::Format("%d", n);
}

// "name gid" entries, sorted by their text, into a submenu and the id list.
wxMenu* submenu(std::vector<wxString> etiquetas, int primero, std::vector<int32_t>& ids)
{
    // The whole label is compared, number included. Groups with the same name are thus ordered by
    // the digits of their gid as text: "Club 12" comes before "Club 3".
    std::sort(etiquetas.begin(), etiquetas.end(), [](const wxString& a, const wxString& b) { return a.compare(b) < 0; });
    auto* menu = new wxMenu;
    for (size_t k = 0; k < etiquetas.size(); k++) {
        const wxString& e = etiquetas[k];
        // The last blank separates the name from the gid, so names may contain blanks: "Mis amigos
        // 15" gives "Mis amigos" and 15. The caller builds the labels with that blank.
        const size_t blanco = e.rfind(' ');
        long gid = -1;
        e.substr(blanco + 1).ToLong(&gid);
        // Item primero + k stands for ids[k], which is how menuContactosOnMenu finds the group
        // again. ids must therefore be empty on entry.
        menu->Append(primero + static_cast<int>(k), e.substr(0, blanco), "");
        ids.push_back(static_cast<int32_t>(gid));
    }
    // The menu is handed over as a raw pointer; AppendSubMenu makes the context menu its owner.
    return menu;
}

// Asked without opening it: a FIFO in a photo's place must not hold the
// window (the editor reads the picture itself, bounded).
bool legible(const std::string& ruta)
{
    struct stat st {};
    return !ruta.empty() && stat(ruta.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(ruta.c_str(), R_OK) == 0;
}

} // namespace

// ---- Options menu ----

void TPanelContactos::opcionesOnButtonClick(wxCommandEvent&)
{
    // The mouse position comes in screen coordinates, while PopupMenu expects those of the panel.
    PopupMenu(menuOpciones, ScreenToClient(wxGetMousePosition()));
}

void TPanelContactos::menuOpcionesOnMenu(wxCommandEvent& event)
{
    escribe_log("%s:%d %d", "TPanelContactos::menuOpcionesOnMenu", __LINE__, event.GetId());
    switch (event.GetId()) {
    case kOpcionSeleccionarTodos: seleccionarTodos(); break;
    case kOpcionSeleccionarNinguno: seleccionarNinguno(); break;
    case kOpcionActualizar: pedirCambios(); break;
    case kOpcionBorrarCache: pedirLista(); break;
    case kOpcionVerGrupos:
        crearVista();
        // wxWidgets has already toggled the item when the event arrives, so IsChecked gives the
        // state the user asked for.
        verGrupos(menuOpciones->IsChecked(kOpcionVerGrupos));
        break;
    case kOpcionNuevoGrupo: nuevoGrupo(); break;
    default: break;
    }
}

void TPanelContactos::seleccionarTodos()
{
    // An empty list has no rows to mark, so it is left alone; otherwise -1 reaches all the rows of
    // the virtual list in one call.
    if (listaContactos && listaContactos->GetItemCount() > 0)
        listaContactos->SetItemState(-1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
}

void TPanelContactos::seleccionarNinguno()
{
    if (listaContactos && listaContactos->GetItemCount() > 0)
        listaContactos->SetItemState(-1, 0, wxLIST_STATE_SELECTED);
}

// Shows or hides the group filter and keeps the menu's tick in step when the call does not come
// from the menu. Check sends no event, so this does not call itself again. Hiding the filter keeps
// its chosen group, which goes on restricting the rows.
void TPanelContactos::verGrupos(bool mostrar)
{
    crearVista();
    grupos->Show(mostrar);
    menuOpciones->Check(kOpcionVerGrupos, mostrar);
    Layout();
}

void TPanelContactos::nuevoGrupo()
{
    if (!datos.puede_cambiar)
        return;
    wxTextEntryDialog d(this, wxString::FromUTF8("Introduzca el nombre del grupo:"), wxString::FromUTF8("Nuevo grupo"),
                        "", wxOK | wxCANCEL | wxCENTRE);
    // The name goes as typed, also empty: the service decides.
    if (d.ShowModal() == wxID_OK)
        CrearHiloServicioWebContactos(CT_INSERTAR_GRUPO, "", d.GetValue());
}

// ---- Group menu ----

bool TPanelContactos::puedeMenuGrupos()
{
    // Groups 0 to 10 are the service's own: neither renamed nor deleted here.
    return datos.puede_cambiar && SeleccionGrupo() != wxNOT_FOUND && dameGrupoSeleccionado() > 10;
}

void TPanelContactos::gruposOnRightDown(wxMouseEvent& event)
{
    if (!puedeMenuGrupos()) {
        // Without a menu of our own to show, the event goes on to the control's normal handling.
        event.Skip();
        return;
    }
    PopupMenu(menuGrupos, ScreenToClient(wxGetMousePosition()));
}

void TPanelContactos::menuGruposOnMenu(wxCommandEvent& event)
{
    // Asked again at the moment of the command, since a reply may have changed the chosen group or
    // the permission after the menu was opened.
    if (!puedeMenuGrupos())
        return;
    // Read before the dialogs. The request then names the group the question was about, even if
    // the filter changes while the dialog is open.
    const int32_t gid = dameGrupoSeleccionado();
    if (event.GetId() == kGrupoCambiarNombre) {
        auto g = datos.GruposActuales.find(gid);
        if (g == datos.GruposActuales.end())
            return;
        wxTextEntryDialog d(nullptr, wxString::FromUTF8("Inserte el nombre nuevo para el grupo:"),
                            wxString::FromUTF8("Cambiar nombre"), g->second.gnombre, wxOK | wxCANCEL | wxCENTRE);
        // Here the new name goes first and the gid last. The request for a new group in nuevoGrupo
        // has no gid and carries the name last, so the two must not be mixed up.
        if (d.ShowModal() == wxID_OK)
            CrearHiloServicioWebContactos(CT_ACTUALIZAR_NOMBRE_GRUPO, d.GetValue(), num(gid));
    } else if (event.GetId() == kGrupoEliminar) {
        TCajaMensaje d(nullptr, wxString::FromUTF8("¿Está seguro de eliminar el grupo?"),
                       wxString::FromUTF8("Eliminar Grupo"), wxOK | wxCANCEL | wxICON_QUESTION);
        if (d.ShowModal() == wxID_OK)
            CrearHiloServicioWebContactos(CT_ELIMINAR_GRUPO, "", num(gid));
    }
}

// ---- Context menu of the list ----

std::vector<int32_t> TPanelContactos::dameSeleccionados()
{
    // Gives the ids in row order, so the first one belongs to the topmost selected row.
    // SeleccionIds gives the same contacts as a set, ordered by id.
    std::vector<int32_t> r;
    if (!listaContactos)
        return r; // no list, nothing chosen in it
    long i = -1;
    while ((i = listaContactos->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) != -1)
        if (static_cast<size_t>(i) < ContactosEnLista.size())
            r.push_back(ContactosEnLista[static_cast<size_t>(i)].id);
    escribe_log("%s:%d no hay mas seleccionado", "TPanelContactos::dameSeleccionados", __LINE__);
    return r;
}

// Builds the context menu afresh from the selection and the user's permission, and returns false
// when nothing is selected. A true result can still leave it empty: with several contacts and no
// right to change them there is nothing to offer, so listaContactosOnItemRightClick also checks
// the number of items.
bool TPanelContactos::rehacerMenuContactos()
{
    crearVista();
    // Destroy frees the item together with its submenu; Delete would leave the submenu allocated.
    // Position 0 is taken each time because the rest move up.
    while (menuContactos->GetMenuItemCount() > 0)
        menuContactos->Destroy(menuContactos->FindItemByPosition(0));
    const std::vector<int32_t> ids = dameSeleccionados();
    if (ids.empty())
        return false;
    if (ids.size() == 1)
        menuContactos->Append(kContactoVer, wxString::FromUTF8("Ver"), "");
    if (!datos.puede_cambiar)
        return true;
    if (ids.size() == 1)
        menuContactos->Append(kContactoEditar, wxString::FromUTF8("Editar"), "");
    menuContactos->Append(kContactoEliminar, wxString::FromUTF8("Eliminar"), "");

    // The submenus about to be built number their items from the start of these vectors, so ids
    // left from an earlier menu would shift the groups.
    IdsGruposAsignar.clear();
    IdsGruposQuitar.clear();
    // Counts, for each group, how many of the selected contacts belong to it. With one contact
    // selected, the presence of a gid is enough to know that it is a member.
    std::map<int32_t, size_t> miembros;
    for (int32_t id : ids) {
        auto c = datos.ContactosActuales.find(id);
        if (c != datos.ContactosActuales.end())
            for (int32_t g : c->second.grupos_id)
                miembros[g]++;
    }
    std::vector<wxString> asignar, quitar;
    for (const auto& [gid, g] : datos.GruposActuales) {
        if (gid == 0)
            continue;
        const wxString etiqueta = g.gnombre + " " + num(gid);
        // With several contacts some may be members and others not, so the group is offered in
        // both submenus. For a single contact in 12, with groups 0, 12 and 15, 12 goes to "Quitar
        // de grupo", 15 to "Asignar a grupo" and 0 to neither.
        if (ids.size() >= 2) {
            asignar.push_back(etiqueta);
            quitar.push_back(etiqueta);
        } else if (miembros.count(gid)) {
            quitar.push_back(etiqueta);
        } else {
            asignar.push_back(etiqueta);
        }
    }
    if (!asignar.empty()) {
        wxMenu* m = submenu(asignar, kContactoAsignar, IdsGruposAsignar);
        // Bound on the submenu itself, so the binding disappears with it at the next rebuild and
        // handlers do not pile up.
        m->Bind(wxEVT_MENU, &TPanelContactos::menuContactosOnMenu, this);
        menuContactos->AppendSubMenu(m, wxString::FromUTF8("Asignar a grupo"));
    }
    if (!quitar.empty()) {
        wxMenu* m = submenu(quitar, kContactoQuitar, IdsGruposQuitar);
        m->Bind(wxEVT_MENU, &TPanelContactos::menuContactosOnMenu, this);
        menuContactos->AppendSubMenu(m, wxString::FromUTF8("Quitar de grupo"));
    }
    return true;
}

void TPanelContactos::listaContactosOnItemRightClick(wxListEvent&)
{
    if (rehacerMenuContactos() && menuContactos->GetMenuItemCount() > 0)
        PopupMenu(menuContactos, ScreenToClient(wxGetMousePosition()));
}

void TPanelContactos::menuContactosOnMenu(wxCommandEvent& event)
{
    const int item = event.GetId();
    escribe_log("%s:%d id=%d", "TPanelContactos::menuContactosOnMenu", __LINE__, item);
    // The selection is read again when the command arrives; the menu kept no ids of contacts, only
    // those of the groups.
    const std::vector<int32_t> ids = dameSeleccionados();
    if (ids.empty())
        return;
    if (item == kContactoVer) {
        // "Ver" and "Editar" are added for a single selection, so the first id is the contact
        // meant.
        verContacto(ids[0]);
    } else if (item == kContactoEditar) {
        verContacto(ids[0]);
        // Must follow verContacto, because verFormContacto puts the editor in view mode and would
        // undo the change.
        dameFormulario()->ponerModoEditar();
    } else if (item == kContactoEliminar) {
        // The editor is hidden before the question and stays hidden if the user cancels.
        if (formulario)
            formulario->Hide();
        TCajaMensaje d(this,
                       wxString::FromUTF8(ids.size() == 1 ? "¿Está seguro de eliminar el contacto?"
                                                          : "¿Está seguro de eliminar los contactos seleccionados?"),
                       wxString::FromUTF8("Eliminar"), wxOK | wxCANCEL | wxICON_QUESTION);
        if (d.ShowModal() == wxID_OK)
            EliminaContactos(ids, true);
    } else if (item >= kContactoAsignar && item < kContactoQuitar) {
        // Undoes the numbering of submenu: the third group of the menu has item kContactoAsignar +
        // 2, so k is 2. This relies on the assign items staying below kContactoQuitar.
        const size_t k = static_cast<size_t>(item - kContactoAsignar);
        if (k < IdsGruposAsignar.size())
            CambiaGrupo(CT_ASIGNAR_GRUPO_ID, ids, IdsGruposAsignar[k]);
    } else if (item >= kContactoQuitar) {
        // This branch has no upper limit on the item number, so the size check below is what
        // rejects an unrelated one.
        const size_t k = static_cast<size_t>(item - kContactoQuitar);
        if (k < IdsGruposQuitar.size())
            CambiaGrupo(CT_QUITAR_GRUPO_ID, ids, IdsGruposQuitar[k]);
    }
}

// Asks the service to delete the given contacts. vaciar allows the single emptying request: the
// context menu passes true and the Delete key false, so the key sends one request per contact even
// when all are selected.
void TPanelContactos::EliminaContactos(const std::vector<int32_t>& ids, bool vaciar)
{
    // Emptying the address book in one request only when the selection holds
    // every contact of the account (a filtered list never does).
    if (vaciar && !datos.ContactosActuales.empty()) {
        const std::set<int32_t> elegidos(ids.begin(), ids.end());
        bool todos = true;
        // Membership is checked id by id instead of comparing sizes, which could match by chance
        // if the selection and the account differ. In an account with 1, 2 and 3, choosing 1 and 3
        // stops at 2 and sends two deletions; choosing all three sends one CT_VACIAR.
        for (const auto& [id, c] : datos.ContactosActuales)
            if (!elegidos.count(id)) {
                todos = false;
                break;
            }
        if (todos) {
            CrearHiloServicioWebContactos(CT_VACIAR, "", "");
            return;
        }
    }
    for (int32_t id : ids)
        CrearHiloServicioWebContactos(CT_ELIMINAR, num(id), "");
}

// Serves both assigning and removing, which differ just in accion. There is one request per
// contact, with the contact's id first and the group's second, so some may succeed and others
// fail.
void TPanelContactos::CambiaGrupo(int accion, const std::vector<int32_t>& ids, int32_t gid)
{
    for (int32_t id : ids)
        CrearHiloServicioWebContactos(accion, num(id), num(gid));
}

void TPanelContactos::listaContactosOnItemActivated(wxListEvent& event)
{
    const long fila = event.GetIndex();
    // Activation with several rows selected opens nothing, as there would be no single contact to
    // show. The index is checked against the rows because it comes from the control.
    if (dameSeleccionados().size() != 1 || fila < 0 || static_cast<size_t>(fila) >= ContactosEnLista.size())
        return;
    const TContacto c = ContactosEnLista[static_cast<size_t>(fila)];
    verFormContacto(c);
}

void TPanelContactos::listaContactosOnKeyDown(wxKeyEvent& event)
{
    if (event.GetKeyCode() != WXK_DELETE) {
        // Skipping lets the list handle its own keys, such as the arrows. The Delete key is
        // consumed even when the user may not change contacts.
        event.Skip();
        return;
    }
    if (datos.puede_cambiar)
        eliminarSeleccionadosTecla();
}

void TPanelContactos::eliminarSeleccionadosTecla()
{
    // Taken before the question, so what gets deleted is what was selected when the key was
    // pressed, even if the rows change while the dialog is open.
    const std::vector<int32_t> ids = dameSeleccionados();
    // Nothing selected: nothing to ask about.
    if (ids.empty())
        return;
    TCajaMensaje d(nullptr, wxString::FromUTF8("¿Está seguro de eliminar los contactos seleccionados?"),
                   wxString::FromUTF8("Eliminar Contactos"), wxOK | wxCANCEL | wxICON_QUESTION);
    if (d.ShowModal() == wxID_OK)
        EliminaContactos(ids, false);
}

// ---- The editor ----

void TPanelContactos::nuevoContactoOnButtonClick(wxCommandEvent&)
{
    // editable is the value stored by habilitarEdicion, which also enables or disables the button.
    if (!editable)
        return;
    // dameFormulario comes first because the lines below use formulario directly. The form is
    // cleared before the blank telephone, email and extra entries are added, so that a new contact
    // starts with one of each.
    dameFormulario()->limpiarFormulario(true);
    formulario->anadirTelefono("", wxString::FromUTF8("Tlf. Principal"));
    formulario->anadirEmail("", wxString::FromUTF8("Trabajo"));
    formulario->anadirExtra("", "");
    lay_coloca_antes_de_mostrar(formulario);
    formulario->Show();
    formulario->Raise();
    formulario->Layout();
    Layout();
}

void TPanelContactos::abrirContactoExterno(const std::string& numero, int k)
{
    // Without a reader the request is ignored.
    if (lector)
        lector->AbrirContactoOutlook(numero, k);
}

// Fills the editor from one contact and shows it in view mode. The order counts: the form must
// exist, then be cleared of the previous contact, then filled, and it is positioned before it
// becomes visible.
void TPanelContactos::verFormContacto(const TContacto& contacto)
{
    dameFormulario();
    const TContacto c = contacto; // the editor's calls may change the rows
    // Remembers which contact the editor is showing.
    idContactoActual = c.id;
    formulario->ponerModoVer();
    formulario->limpiarFormulario(false);
    formulario->setId(c.id);
    formulario->setRestriccionGrupos(datos.restriccion_grupos);
    formulario->setNombre(c.nombre);
    formulario->setApellidos(c.apellidos);
    formulario->setDireccion(c.domicilio);
    formulario->setCodigoPostal(c.cp);
    formulario->setPoblacion(c.poblacion);
    formulario->setProvincia(c.provincia);
    formulario->setPais(c.pais);
    formulario->setPuesto(c.puesto);
    formulario->setOrganizacion(c.organizacion);
    formulario->setNotas(c.nota);
    // The path is worked out from the id, not from c.foto. If nothing readable is there, the
    // default picture is set, so the photo of the contact shown before does not remain.
    const std::string foto = rutaFotoContacto(c.id);
    if (legible(foto)) {
        escribe_log("%s:%d foto=%s", "TPanelContactos::verFormContacto", __LINE__, foto.c_str());
        formulario->setFoto(wxString::FromUTF8(foto));
    } else {
        const wxString defecto = lay_recurso("icons/default.png");
        escribe_log("%s:%d foto invalida=%s", "TPanelContactos::verFormContacto", __LINE__, u8s(defecto).c_str());
        formulario->setFoto(defecto);
    }
    // An empty list still gets one blank entry with its usual label, so there is a field to show.
    // The loop that follows then adds nothing; emails and extras work the same way.
    if (c.telefonos.empty())
        formulario->anadirTelefono("", wxString::FromUTF8("Tlf. Principal"));
    for (const TParTextos& t : c.telefonos)
        formulario->anadirTelefono(t.first, t.second);
    if (c.emails.empty())
        formulario->anadirEmail("", wxString::FromUTF8("Trabajo"));
    for (const TParTextos& e : c.emails)
        formulario->anadirEmail(e.first, e.second);
    if (c.extras.empty())
        formulario->anadirExtra("", "");
    for (const TParTextos& e : c.extras)
        formulario->anadirExtra(e.first, e.second);
    formulario->mostrarSecciones();
    formulario->setSoloLectura(c.readonly);
    lay_coloca_antes_de_mostrar(formulario);
    formulario->Show();
    formulario->Raise();
    listaContactos->Layout();
    Layout();
}

void TPanelContactos::verContacto(int32_t id)
{
    if (id < 0)
        return;
    // Looks in the account's contacts and not in the rows, so a contact hidden by the search or
    // the group filter can be opened too. An unknown or negative id does nothing.
    auto c = datos.ContactosActuales.find(id);
    if (c == datos.ContactosActuales.end())
        return;
    // A copy is passed, so the contact survives if the stored entry is replaced while the editor
    // is being prepared.
    verFormContacto(TContacto(c->second));
}
