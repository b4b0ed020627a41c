// The contacts panel's interface and list: the rows the list draws, the
// search, the group filter, the order, the pictures of the rows and the
// slots that the editor, the groups editor, the picker and the main window
// call.
#include "contacts/busqueda_contactos.h"
#include "contacts/ficheros_contactos.h"
#include "contacts/form_contactos.h"
#include "contacts/panel_contactos.h"
#include "layouts/recursos.h"

#include "base/log.h"

#include <wx/bookctrl.h>
#include <wx/combobox.h>
#include <wx/imaglist.h>
#include <wx/menu.h>
#include <wx/srchctrl.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <sys/stat.h>

namespace {

// Returns an owning string, so c_str() on the result stays valid until the end of the call it is
// passed to, as in the log line of ponerImagenEnLista.
std::string u8s(const wxString& s)
{
    return std::string(s.utf8_str());
}

// True for regular files alone: a directory, a FIFO or an empty path gives false. stat follows
// symbolic links, so a link to a regular file passes.
bool existeFichero(const wxString& ruta)
{
    struct stat st {};
    return !ruta.empty() && stat(ruta.utf8_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

// ---- The rows the list draws ----

wxString TPanelContactos::TFilas::textoFila(long fila, long columna) const
{
    // A row out of range yields empty text instead of an access past the end, so a repaint that
    // asks for a row already removed draws a blank. The list has a single column, number 0.
    if (fila < 0 || static_cast<size_t>(fila) >= filas.size() || columna != 0)
        return wxString();
    const TContacto& c = filas[static_cast<size_t>(fila)];
    // The blank is added even when one part is empty: name "Ana" with no surname gives "Ana " with
    // a trailing space.
    return c.nombre + " " + c.apellidos;
}

int TPanelContactos::TFilas::imagenFila(long fila) const
{
    if (fila < 0 || static_cast<size_t>(fila) >= filas.size())
        return 0;
    // A negative imagen falls back to entry 0 of the image list, the default picture.
    return std::max(filas[static_cast<size_t>(fila)].imagen, 0);
}

// ---- IPanelContactos ----

int TPanelContactos::dameIdGrupo(const wxString& nombre)
{
    // The comparison is exact, including case. When two groups share a name, the first one in the
    // map's order wins; -1 means that no group has it.
    for (const auto& [gid, g] : datos.GruposActuales)
        if (g.gnombre == nombre)
            return gid;
    return -1;
}

// An id that is not in ContactosActuales is passed on as a null pointer, which ponerImagenEnLista
// logs and ignores.
void TPanelContactos::ponerImagenContacto(const wxString& ruta, int32_t id)
{
    auto c = datos.ContactosActuales.find(id);
    ponerImagenEnLista(ruta, c == datos.ContactosActuales.end() ? nullptr : &c->second);
}

wxString TPanelContactos::dameTextoBusqueda()
{
    return TextoBusqueda();
}

wxString TPanelContactos::TextoBusqueda() const
{
    // Nothing was typed before the search box existed.
    return buscador ? buscador->GetValue() : wxString();
}

int TPanelContactos::SeleccionGrupo() const
{
    // Before the group filter exists its entry 0 stands chosen, as the
    // filter starts: group 0, every contact.
    if (grupos)
        return grupos->GetSelection();
    return IdsGrupos.empty() ? wxNOT_FOUND : 0;
}

void TPanelContactos::ponerTextoBusqueda(const wxString& texto)
{
    // The picker and the editor search through the panel's box.
    crearVista();
    // Trailing blanks are dropped from a copy, so the caller's text is untouched and "ana "
    // searches the same as "ana".
    wxString t = texto;
    t.Trim(true);
    // One search for the new text, whether or not the box's text changes.
    buscador->ChangeValue(t);
    // ChangeValue sends no text event, so buscadorOnText does not run and the search has to be
    // started from here.
    buscarContactos(t, false, false);
}

int TPanelContactos::numeroAcciones()
{
    return accionFormContactos ? accionFormContactos->numeroAcciones() : 0;
}

// Returns 0 both for group 0 and when nothing is chosen or the entry has no id. Callers that must
// tell these apart, such as buscarContactos and AdmiteEnLista, ask SeleccionGrupo first.
int TPanelContactos::dameGrupoSeleccionado()
{
    const int sel = SeleccionGrupo();
    if (sel == wxNOT_FOUND || static_cast<size_t>(sel) >= IdsGrupos.size())
        return 0;
    return IdsGrupos[static_cast<size_t>(sel)];
}

void TPanelContactos::ejecutarAccion(int i, const char* numero)
{
    // A null number is dropped here, before it reaches the editor's actions.
    if (accionFormContactos && numero)
        accionFormContactos->ejecutarAccion(i, numero);
}

wxString TPanelContactos::dameNombreAccion(int i)
{
    return accionFormContactos ? accionFormContactos->dameNombreAccion(i) : wxString();
}

wxString TPanelContactos::dameIconoAccion(int i)
{
    return accionFormContactos ? accionFormContactos->dameIconoAccion(i) : wxString();
}

bool TPanelContactos::accionActiva(int i)
{
    return accionFormContactos && accionFormContactos->accionActiva(i);
}

void TPanelContactos::activarAccion(int i, bool valor)
{
    if (accionFormContactos)
        accionFormContactos->activarAccion(i, valor);
}

int TPanelContactos::buscarContactos(const wxString& texto, bool soloContar, bool ignorarGrupo)
{
    // With nothing chosen in the filter the group is passed as -1, not as the 0 that
    // dameGrupoSeleccionado would give.
    const int32_t grupo = SeleccionGrupo() == wxNOT_FOUND ? -1 : dameGrupoSeleccionado();
    // Counting goes through the contacts alone and leaves ContactosEnLista, the selection and the
    // list control as they were. The other path replaces the rows.
    if (soloContar)
        return buscarEnContactos(datos.ContactosActuales, texto, grupo, true, ignorarGrupo, nullptr);
    return Rehace(texto, grupo, ignorarGrupo);
}

// Rebuilds ContactosEnLista from the account's contacts and brings the list control into step. It
// also works before the control exists: the rows are then filled and the number of matches
// returned, with nothing to draw.
int TPanelContactos::Rehace(const wxString& texto, int32_t grupo, bool ignorarGrupo)
{
    // The rows come sorted: ordenarLista would change nothing.
    const std::set<int32_t> seleccion = SeleccionIds();
    // AdmiteEnLista is called with false because the text is already handed to filasBusqueda. It
    // adds the group test and, as a side effect, places or requests pictures, so it may write
    // imagen in ContactosActuales during this pass.
    const int n = filasBusqueda(datos.ContactosActuales, texto, grupo, ignorarGrupo,
                                [this](const TContacto& c) { return AdmiteEnLista(c, false); }, ContactosEnLista);
    if (listaContactos) {
        listaContactos->SetItemCount(static_cast<long>(ContactosEnLista.size()));
        // The control remembers selected positions, not contacts. If contact 7 was selected at row
        // 4 and the new search moves it to row 1, row 1 must be selected; ids that no longer have
        // a row are dropped.
        PonSeleccion(seleccion);
        listaContactos->Refresh();
        Layout();
    }
    return n;
}

// Gives one entry per telephone of the contacts now in the rows, whatever is selected in the
// control. A contact with two numbers appears twice, and one without numbers does not appear.
std::vector<TContactoSeleccion> TPanelContactos::dameListaSeleccion()
{
    std::vector<TContactoSeleccion> r;
    for (const TContacto& c : ContactosEnLista)
        for (const TParTextos& t : c.telefonos) {
            TContactoSeleccion s;
            s.id = c.id;
            s.nombre = c.nombre;
            s.apellidos = c.apellidos;
            s.telefono = t;
            s.foto = c.foto;
            s.imagen = c.imagen;
            s.grupos_id = c.grupos_id;
            r.push_back(std::move(s));
        }
    return r;
}

void TPanelContactos::filtrarPorGrupo(int32_t gid)
{
    // A negative gid empties the rows. This differs from AdmiteEnLista, where -1 lifts the group
    // restriction.
    if (gid < 0) {
        ContactosEnLista.clear();
        if (listaContactos)
            listaContactos->SetItemCount(0);
        return;
    }
    // The members of gid that match the search box.
    Rehace(TextoBusqueda(), gid, false);
}

// Copies the groups in the map's order, with group 0 if it is there; dameGruposContacto leaves
// that one out.
std::vector<TGrupo> TPanelContactos::dameGrupos()
{
    std::vector<TGrupo> r;
    for (const auto& [gid, g] : datos.GruposActuales)
        r.push_back(g);
    return r;
}

void TPanelContactos::mostrarPanel()
{
    crearVista();
    // A negative pagina means there is no page to bring forward. The window may also not be a
    // book, or have fewer pages, so both are tested before SetSelection, which needs a valid
    // index.
    if (pagina >= 0)
        if (auto* libro = dynamic_cast<wxBookCtrlBase*>(libreta))
            if (static_cast<size_t>(pagina) < libro->GetPageCount())
                libro->SetSelection(static_cast<size_t>(pagina));
    if (auto* v = dynamic_cast<wxTopLevelWindow*>(ventana)) {
        // Show alone does not restore a minimised window, hence Iconize(false) before it is raised
        // and given the focus.
        v->Show();
        v->Iconize(false);
        v->Raise();
        v->SetFocus();
    }
}

// Lists the groups other than 0 with a mark for membership. With groups 0, 12 and 15 and a contact
// in 12, the result is 12 marked and 15 unmarked. An id that is not known, such as that of a
// contact not yet saved, gets the same groups, all unmarked.
std::vector<TGrupoContacto> TPanelContactos::dameGruposContacto(int32_t id)
{
    escribe_log("%s:%d ", "TPanelContactos::dameGruposContacto", __LINE__);
    const auto c = datos.ContactosActuales.find(id);
    std::vector<TGrupoContacto> r;
    for (const auto& [gid, g] : datos.GruposActuales) {
        if (gid == 0)
            continue;
        r.push_back({gid, g.gnombre, c != datos.ContactosActuales.end() && c->second.grupos_id.count(gid) > 0});
    }
    return r;
}

void TPanelContactos::ponerNavegador(INavegador* n)
{
    navegador = n;
    if (formulario)
        formulario->ponerNavegador(n);
}

// ---- Handlers ----

void TPanelContactos::buscadorOnText(wxCommandEvent&)
{
    buscarContactos(buscador->GetValue(), false, false);
}

void TPanelContactos::gruposOnCombobox(wxCommandEvent&)
{
    // The rebuild puts the old selection back on the contacts that are still listed, so it is
    // cleared afterwards: a change of group starts with nothing selected.
    filtrarPorGrupo(dameGrupoSeleccionado());
    seleccionarNinguno();
}

// ---- The list ----

void TPanelContactos::cargarListaEnMemoria(bool leer)
{
    escribe_log("TPanelContactos::cargarListaEnMemoria()");
    // Read before the rows are rebuilt, because SeleccionIds turns row positions into ids through
    // the current ContactosEnLista.
    const std::set<int32_t> seleccion = SeleccionIds();
    if (leer)
        datos.XMLToMap(true, wxString::FromUTF8(datos.ficheroCache()));
    // A new listing: pictures that failed may be asked for again.
    fotos_fallidas.clear();
    // An entry with 0 records that no picture was found, and AdmiteEnLista would go on trusting
    // it. Those are removed and real indexes kept: {5:0, 8:3} becomes {8:3}, so contact 5 is
    // looked up again while 8 keeps its picture. The iterator continues from what erase returns,
    // as the erased one is no longer valid.
    for (auto i = imagen_de.begin(); i != imagen_de.end();)
        i = i->second == 0 ? imagen_de.erase(i) : std::next(i);
    PonEstado(datos.ContactosActuales.empty() ? "No hay contactos" : "Cargando contactos...");
    if (!datos.ContactosActuales.empty())
        mostrarSiHayContactos();
    escribe_log("TPanelContactos::cargarListaEnMemoria(): empezamos a meter los contactos en la GUI");
    // The group argument is -1, so the chosen group is applied through AdmiteEnLista. This must
    // follow the clearing above, since AdmiteEnLista consults both fotos_fallidas and imagen_de.
    filasBusqueda(datos.ContactosActuales, TextoBusqueda(), -1, false,
                  [this](const TContacto& c) { return AdmiteEnLista(c, false); }, ContactosEnLista);
    if (listaContactos) {
        listaContactos->SetItemCount(static_cast<long>(ContactosEnLista.size()));
        // The selection is put back on the contacts it was on.
        PonSeleccion(seleccion);
    }
    escribe_log("TPanelContactos::cargarListaEnMemoria(): activamos timer y salimos");
    // Starting the timer also marks the first listing as done: mostrarSiHayContactos checks that
    // it is running before it says that there are no contacts. A timer already running begins its
    // period again.
    timerSincronizacion->Start(kPeriodoSincronizacion);
}

// Appends at the end without sorting and without looking for a row with the same id; ordering is
// left to ordenarLista.
void TPanelContactos::anadirContactoALista(const TContacto& c, bool filtrar)
{
    if (!AdmiteEnLista(c, filtrar))
        return;
    auto actual = datos.ContactosActuales.find(c.id);
    // The stored contact is preferred to the caller's copy because AdmiteEnLista may just have
    // written its imagen, which c would not show.
    ContactosEnLista.push_back(actual != datos.ContactosActuales.end() ? actual->second : c);
    if (listaContactos)
        listaContactos->SetItemCount(static_cast<long>(ContactosEnLista.size()));
}

// Decides whether a contact gets a row, and settles its picture on the way. The picture comes
// before the group test, so a contact outside the chosen group still has its picture placed or
// requested.
bool TPanelContactos::AdmiteEnLista(const TContacto& c, bool filtrar)
{
    if (filtrar && !contactoCoincide(c, prepararBusqueda(TextoBusqueda())))
        return false;
    // A contact whose picture is placed keeps it, and one whose picture is
    // on its way waits for it: rebuilding the rows at each keystroke neither
    // reads the file again nor looks for it again.
    auto actual = datos.ContactosActuales.find(c.id);
    if (actual != datos.ContactosActuales.end() && actual->second.imagen == 0) {
        auto ya = imagen_de.find(c.id);
        if (ya != imagen_de.end())
            actual->second.imagen = ya->second;
        else if (!fotos_pedidas.count(c.id) && !fotos_fallidas.count(c.id))
            ponerImagenEnLista(wxString::FromUTF8(rutaFotoContacto(c.id)), &actual->second);
    }
    if (SeleccionGrupo() != wxNOT_FOUND) {
        const int32_t g = dameGrupoSeleccionado();
        // Group 0 is tested like any other: a contact passes only if its grupos_id holds 0. The
        // value -1 alone skips the test.
        if (g != -1 && !c.grupos_id.count(g))
            return false;
    }
    return true;
}

void TPanelContactos::QuitaDeLista(int32_t id)
{
    auto f = std::find_if(ContactosEnLista.begin(), ContactosEnLista.end(),
                          [id](const TContacto& c) { return c.id == id; });
    if (f == ContactosEnLista.end())
        return;
    // Taken before the erase, while positions and ids still agree. With rows 10, 20, 30 and 30
    // selected at row 2, removing 20 moves it to row 1; without restoring by id the control would
    // keep position 2, now past the end.
    std::set<int32_t> seleccion = SeleccionIds();
    seleccion.erase(id);
    ContactosEnLista.erase(f);
    if (listaContactos) {
        listaContactos->SetItemCount(static_cast<long>(ContactosEnLista.size()));
        PonSeleccion(seleccion);
    }
}

void TPanelContactos::mostrarSiHayContactos()
{
    escribe_log("%s:%d (this=0x%p)", "TPanelContactos::mostrarSiHayContactos", __LINE__, static_cast<void*>(this));
    const bool hay = !datos.ContactosActuales.empty();
    // Before the first listing the text tells what is awaited ("Cargando
    // contactos...", the permission notice): it stays.
    if (!hay && !listando && !timerSincronizacion->IsRunning() && datos.principal().empty())
        return;
    if (!listaContactos) {
        // The text the list's notice will show once it is built.
        if (!hay && timerSincronizacion->IsRunning())
            PonEstado("No hay contactos");
        return;
    }
    if (hay) {
        escribe_log("%s:%d mostrar", "TPanelContactos::mostrarSiHayContactos", __LINE__);
        if (!listaContactos->IsShown()) {
            noHayContactos->Hide();
            listaContactos->Show();
        }
    } else {
        escribe_log("%s:%d ocultar", "TPanelContactos::mostrarSiHayContactos", __LINE__);
        if (listaContactos->IsShown()) {
            noHayContactos->Show();
            listaContactos->Hide();
        }
        if (timerSincronizacion->IsRunning())
            PonEstado("No hay contactos");
    }
    // The shown one takes the room.
    sizerLista->Detach(noHayContactos);
    sizerLista->Detach(listaContactos);
    if (hay)
        sizerLista->Add(listaContactos, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    else
        sizerLista->Add(noHayContactos, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    sizerLista->Layout();
    Layout();
    escribe_log("%s:%d (this=0x%p) FIN", "TPanelContactos::mostrarSiHayContactos", __LINE__,
                static_cast<void*>(this));
}

// Translates selected row positions into contact ids, which survive sorting and filtering. Call it
// before ContactosEnLista changes: afterwards the same positions stand for other contacts. Without
// a list the set is empty.
std::set<int32_t> TPanelContactos::SeleccionIds()
{
    std::set<int32_t> r;
    if (!listaContactos)
        return r;
    long i = -1;
    while ((i = listaContactos->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) != -1)
        if (static_cast<size_t>(i) < ContactosEnLista.size())
            r.insert(ContactosEnLista[static_cast<size_t>(i)].id);
    return r;
}

void TPanelContactos::PonSeleccion(const std::set<int32_t>& ids)
{
    if (!listaContactos)
        return;
    // In a virtual list, item -1 addresses all the rows at once. The old selection has to go
    // first, since the loop below adds rows and never deselects one.
    if (listaContactos->GetItemCount() > 0)
        listaContactos->SetItemState(-1, 0, wxLIST_STATE_SELECTED);
    if (ids.empty())
        return;
    for (size_t i = 0; i < ContactosEnLista.size(); i++)
        if (ids.count(ContactosEnLista[i].id))
            listaContactos->SetItemState(static_cast<long>(i), wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
}

void TPanelContactos::ordenarLista()
{
    // The argument is evaluated before the sort. If row 0 held contact 9 and the sort puts 4
    // there, reading the selection later would select 4.
    OrdenaCon(SeleccionIds());
}

// Takes the selection as ids so that a caller which has already changed the rows can pass the one
// it saved earlier.
void TPanelContactos::OrdenaCon(const std::set<int32_t>& seleccion)
{
    ordenarContactos(ContactosEnLista);
    if (!listaContactos)
        return;
    listaContactos->SetItemCount(static_cast<long>(ContactosEnLista.size()));
    PonSeleccion(seleccion);
    listaContactos->Refresh();
    Layout();
}

void TPanelContactos::rehacerListaGrupos()
{
    wxBusyCursor ocupado_cursor;
    // The chosen gid is saved before the filter is emptied, because Clear drops the selection and
    // the positions may change.
    const int32_t antes = dameGrupoSeleccionado();
    const TListaGrupos filas_grupos = datos.rehacerListaGrupos(antes);
    // IdsGrupos runs parallel to the filter's entries: position k in one is position k in the
    // other. Both are filled from the same entradas, and dameGrupoSeleccionado depends on that
    // order.
    IdsGrupos.clear();
    for (const TEntradaGrupo& f : filas_grupos.entradas)
        IdsGrupos.push_back(f.gid);
    if (grupos) {
        grupos->Clear();
        for (const TEntradaGrupo& f : filas_grupos.entradas)
            grupos->Append(f.texto);
        // SetSelection sends no event, so gruposOnCombobox does not run and the rows are not
        // filtered again here.
        if (grupos->GetCount() > 0)
            grupos->SetSelection(static_cast<int>(filas_grupos.seleccion));
        grupos->Show(filas_grupos.ver_grupos);
        menuOpciones->Check(kOpcionVerGrupos, filas_grupos.ver_grupos);
    }
    // No group has members: every contact is shown. The rows already are
    // when group 0 was the one shown.
    if (!filas_grupos.ver_grupos && antes != 0) {
        // The filter is hidden by now, so the user could not undo a group restriction left on the
        // rows.
        filtrarPorGrupo(0);
        seleccionarNinguno();
    }
    Layout();
}

void TPanelContactos::habilitarEdicion(bool permitido)
{
    // Permission is one of four conditions, and the result is stored. It must be worked out again
    // when modo_grupos, bloqueado or puede_cambiar changes, as nuevoContactoOnButtonClick reads
    // just the stored value.
    editable = permitido && !modo_grupos && !datos.bloqueado && datos.puede_cambiar;
    if (nuevoContacto)
        nuevoContacto->Enable(editable);
    if (formulario)
        formulario->setPuedeCambiar(editable);
}

// Loads the contact's photo, shrinks it and gives it an entry in the image list, then records the
// index in imagen_de, in the stored contact and in its row. If the file is absent it asks the
// service for the photo or notes that there is none. A null contact is logged and ignored.
void TPanelContactos::ponerImagenEnLista(const wxString& ruta, const TContacto* c)
{
    if (!c) {
        escribe_log_ultimo("%s:%d No se puede poner una foto de un contacto que no existe",
                           "TPanelContactos::ponerImagenEnLista", __LINE__);
        return;
    }
    const int32_t id = c->id;
    if (!existeFichero(ruta)) {
        // The queue drops an id already asked for. Without a photo on the
        // service nothing will come but through a reply, which places it.
        if (!c->foto.empty())
            CrearHiloServicioWebContactos(CT_BAJAR_FOTO, wxString::Format("%d", id), "");
        else
            imagen_de.emplace(id, std::max(c->imagen, 0));
        return;
    }
    wxImage imagen;
    if (!lay_lee_imagen(ruta, imagen, kFotoContactoMaxima)) {
        escribe_log("%s:%d La foto esta mal %s", "TPanelContactos::ponerImagenEnLista", __LINE__,
                    u8s(ruta).c_str());
        // Not read again at every keystroke; the next listing tries again.
        imagen_de.emplace(id, std::max(c->imagen, 0));
        // emplace does not overwrite, so an index already recorded for this contact survives a
        // file that cannot be read.
        return;
    }
    // The result is 24 by 24 whatever the shape: a 640 by 480 photo is squeezed, not cropped.
    const wxBitmap pequena(imagen.Scale(24, 24, wxIMAGE_QUALITY_HIGH));
    int indice = c->imagen;
    // The caller's contact may be a copy with imagen still 0. Looking in imagen_de then finds the
    // entry it already owns, so a new photo replaces the old one and the image list does not grow.
    if (indice <= 0) {
        auto ya = imagen_de.find(id);
        indice = ya != imagen_de.end() ? ya->second : 0;
    }
    // With 5 pictures, indexes 1 to 4 are replaced in place; 0 or an index of 5 and above leads to
    // a new entry.
    if (indice > 0 && indice < imagenes->GetImageCount()) {
        if (!imagenes->Replace(indice, pequena))
            escribe_log_ultimo("%s:%d Fallo sustituyendo la nueva imagen", "TPanelContactos::ponerImagenEnLista",
                               __LINE__);
    } else {
        // Entry 0, the default picture, is never replaced.
        indice = imagenes->Add(pequena);
        // A failed Add leaves before anything is recorded, so no contact ends up with a negative
        // index.
        if (indice < 0)
            return;
    }
    imagen_de[id] = indice;
    auto actual = datos.ContactosActuales.find(id);
    if (actual != datos.ContactosActuales.end())
        actual->second.imagen = indice;
    // The rows are copies of the stored contacts, so the index has to be written here too or the
    // list would go on drawing the old picture. An id has one row at most, hence the break.
    for (size_t i = 0; i < ContactosEnLista.size(); i++)
        if (ContactosEnLista[i].id == id) {
            ContactosEnLista[i].imagen = indice;
            if (listaContactos)
                listaContactos->RefreshItem(static_cast<long>(i));
            break;
        }
}
