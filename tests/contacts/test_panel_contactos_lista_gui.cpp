// The contacts panel's list, search, group filter and commands under Xvfb
// against the local service: what the user types, picks in the menus and
// confirms in the dialogs, checked in the requests the service logged and
// in the service's own address book.
#include "base/rutas.h"
#include "contacts/ficheros_contactos.h"
#include "contacts/panel_contactos.h"
#include "layouts/listas_contactos.h"
#include "tests/support/espera.h"
#include "tests/support/home_temporal.h"
#include "tests/support/pantalla_prueba.h"
#include "tests/support/servicio_local_prueba.h"
#include "tests/support/servicio_prueba.h"
#include "tests/support/wx_prueba.h"

#include <wx/combobox.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/srchctrl.h>
#include <wx/textdlg.h>

#include <deque>
#include <set>

namespace {

using nlohmann::json;

// Account numbers that cuentas() registers with the service. The JSON there repeats kCuenta and
// its group ids as literals, so a change here has to be made in both places.
const char* const kCuenta = "955300011";
const char* const kFotos = "955300012";
const char* const kLectura = "955300013";

// Builds the accounts the service starts with. Most expected values in the tests below are read
// off this data, so adding a phone, a group or a member here changes counts and row orders further
// down.
json cuentas()
{
    // Groups 11 and 13 share the name Familia on purpose and 13 has no members, which lets the
    // tests tell a lookup by name from one by id. Contacts 21 and 23 hold the three phones between
    // them, and 25 belongs to no group.
    json c = json::parse(R"({
      "955300011": {"password": "claveL",
        "grupos": [{"gid": 11, "gnombre": "Familia"}, {"gid": 12, "gnombre": "Trabajo"},
                   {"gid": 13, "gnombre": "Familia"}],
        "contactos": [
          {"id": 21, "nombre": "José", "apellidos": "García", "grupos": [11],
           "telefonos": [["+34 600 111 222", "Móvil Principal"], ["955 44 33 22", "Tlf. Casa"]],
           "emails": [["jose@example.org", "Trabajo"]]},
          {"id": 22, "nombre": "JOSÉ", "apellidos": "Pérez", "grupos": [11, 12]},
          {"id": 23, "nombre": "josé", "apellidos": "López", "telefonos": [["611222333", "Móvil Casa"]]},
          {"id": 24, "nombre": "María", "apellidos": "López", "poblacion": "Sevilla", "grupos": [12]},
          {"id": 25, "nombre": "Günter", "apellidos": "Schmidt"}]}
    })");
    // Thirty contacts, ids 300 to 329, each flagged as having a photo, so that loading this
    // account queues thirty downloads.
    json muchos = json::array();
    for (int i = 0; i < 30; i++)
        muchos.push_back({{"id", 300 + i}, {"nombre", "Foto " + std::to_string(i)}, {"foto", true}});
    c[kFotos] = {{"password", "claveF"}, {"contactos", muchos}};
    c[kLectura] = json::parse(R"({"password": "claveR", "puede_cambiar": false,
        "grupos": [{"gid": 11, "gnombre": "Familia"}],
        "contactos": [{"id": 41, "nombre": "Rosa", "grupos": [11]}, {"id": 42, "nombre": "Ramón"}]})");
    return c;
}

// Answers the panel's dialogs without showing them: each one takes the next
// answer (an id and, for a text entry, the text typed) and is recorded.
class TDialogos : public wxModalDialogHook {
public:
    // What was recorded of one dialog. The message stays empty for dialogs that are not a
    // wxMessageDialog, such as the text entry for a group name.
    struct TVisto {
        std::string mensaje, titulo;
    };
    struct TRespuesta {
        int id;
        std::string texto;
    };
    // The hook works from construction to destruction, so a test declares it as a local before the
    // first command that may open a dialog.
    TDialogos() { Register(); }
    ~TDialogos() override { Unregister(); }
    void Responde(int id, const std::string& texto = "") { respuestas.push_back({id, texto}); }
    std::vector<TVisto> vistos;

protected:
    // wxWidgets calls this on entering a modal dialog. Any result other than wxID_NONE becomes the
    // result of ShowModal without the dialog being shown, so the test never blocks waiting for a
    // user.
    int Enter(wxDialog* d) override
    {
        std::string mensaje;
        if (auto* m = dynamic_cast<wxMessageDialog*>(d))
            mensaje = std::string(m->GetMessage().utf8_str());
        vistos.push_back({mensaje, std::string(d->GetTitle().utf8_str())});
        // A dialog nobody prepared an answer for is cancelled but still recorded, so the test can
        // notice it through vistos.
        if (respuestas.empty())
            return wxID_CANCEL;
        // Copied, not referenced, because the element is removed from the queue on the next line
        // and is still needed after that.
        const TRespuesta r = respuestas.front();
        respuestas.pop_front();
        // The caller reads the text from the dialog once ShowModal returns, so it has to be in
        // place before the id is handed back.
        if (auto* t = dynamic_cast<wxTextEntryDialog*>(d))
            t->SetValue(wxString::FromUTF8(r.texto));
        return r.id;
    }
    // Pure virtual in the base, so it needs a body even though there is nothing to do when a
    // dialog closes.
    void Exit(wxDialog*) override {}

private:
    // Answers are used in the order they were queued, one per dialog.
    std::deque<TRespuesta> respuestas;
};

// A list of its own with a source, to read the cells as the toolkit asks.
class TListaPrueba : public TListCtrlVirtual {
public:
    explicit TListaPrueba(wxWindow* padre)
        : TListCtrlVirtual(padre, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL,
                           wxDefaultValidator, "lista")
    {
    }
    using TListCtrlVirtual::OnGetItemImage;
    using TListCtrlVirtual::OnGetItemText;
};

// A source of two rows with text in column 0 alone. Its picture, 3, differs from the 0 used past
// the end, so a check can tell an answer of the source from the default.
class TFuentePrueba : public IFilasContactos {
public:
    wxString textoFila(long fila, long columna) const override
    {
        return fila < 2 && columna == 0 ? wxString::Format("fila %ld", fila) : wxString();
    }
    int imagenFila(long fila) const override { return fila < 2 ? 3 : 0; }
};

// One service process is shared by the suite, while the frame and the panel are made anew for each
// test. A test calls Carga() first, acts through Menu(), EligeGrupo() or Selecciona(), waits for
// the panel's threads to finish, and then compares the panel's rows with the requests and the
// address book on the service's side.
class PanelLista : public TServicioDeSuite<TPruebaConHome> {
protected:
    static void SetUpTestSuite() { ArrancaServicio(cuentas()); }
    static void TearDownTestSuite() { ParaServicio(); }
    void SetUp() override
    {
        ASSERT_TRUE(servicio && servicio->EnMarcha());
        // The tests delete contacts and create groups, yet they expect the full starting data, so
        // the shared service is reset before each of them.
        ASSERT_EQ(servicio->Orden("reinicia")["ok"], true);
        servicio_prueba_pon(servicio->Servicio());
        // These limits outlive the test, so TearDown() sets them again, with 120 as the second
        // value.
        contactos_pon_limites(10, 30);
        marco = new wxFrame(nullptr, wxID_ANY, "Contactos", wxDefaultPosition, wxSize(960, 420));
        marco->Show();
    }
    void TearDown() override
    {
        // The panel goes before the frame it was built on, while its parent is still alive.
        // Deleting a null pointer is harmless when a test made no panel.
        delete panel;
        panel = nullptr;
        marco->Destroy();
        // Destroy() on a frame only schedules the deletion; it happens when events are processed,
        // so the loop is run for a moment.
        Pump(50);
        contactos_pon_limites(10, 120);
    }
    // The panel of an account, loaded and with nothing in flight.
    TPanelContactos* Carga(const char* cuenta = kCuenta, const char* clave = "claveL", size_t contactos = 5)
    {
        // Built without an account, which ponerPrincipalPin() supplies once the view exists. That
        // starts the load at once instead of leaving it to the timer, the case covered by
        // ConCuentaYCacheCargaEnElPrimerTic.
        panel = new TPanelContactos(marco, marco, 0, "", "", true, 12, nullptr, false);
        panel->ponerOrigen("00:11:22:33:44:55", "voip_pralix_desktop", "2.2.0");
        panel->crearVista();
        panel->ponerPrincipalPin(cuenta, clave, 12, "", false);
        // Both conditions are needed: the rows can be in place while threads are still running,
        // and a late request would end up in the log of the test. It is EXPECT because gtest's
        // ASSERT macros need a function returning void.
        EXPECT_TRUE(Espera([&] { return panel->ContactosEnLista.size() == contactos && panel->HilosEnMarcha() == 0; }));
        marco->Layout();
        // The log is emptied after the load, so the tests can count from zero and a Total() of 0
        // means the action under test sent nothing.
        servicio->Orden("web.borra_peticiones");
        return panel;
    }
    static bool Espera(const std::function<bool()>& c, int ms = 20000) { return espera_hasta(c, ms); }
    // The requests of one action, each as its fields.
    static std::vector<std::map<std::string, std::string>> Peticiones(const std::string& accion)
    {
        // The log is read again on every call, so inside Espera() this follows requests as they
        // arrive.
        std::vector<std::map<std::string, std::string>> r;
        const json todas = servicio->Orden("web.peticiones", {{"ruta", "apicontactos2"}});
        for (const json& e : todas["peticiones"]) {
            std::map<std::string, std::string> campos;
            // Each field is a name and value pair. emplace keeps the first value if a name comes
            // twice.
            for (const json& c : e["campos"])
                campos.emplace(c[0], c[1]);
            // Indexing adds an empty accion to a request that had none, so such a request simply
            // fails to match.
            if (campos["accion"] == accion)
                r.push_back(campos);
        }
        return r;
    }
    // Unlike Peticiones(), this gives no route or action, which makes it the figure to use when
    // checking that nothing was sent.
    static size_t Total() { return servicio->Orden("web.peticiones")["total"].get<size_t>(); }
    // What the service itself holds for kCuenta, independent of the panel's copy. Tests on the
    // other accounts cannot use it.
    static json Libreta() { return servicio->Orden("cuenta.lee", {{"usuario", kCuenta}})["cuenta"]["web"]["contactos"]; }
    static json ContactoServicio(int id)
    {
        // Kept in a local because the loop runs over a part of it; iterating directly over a
        // member of the returned temporary would leave the loop with a destroyed object. An id
        // that is not found gives a null json.
        const json libreta = Libreta();
        for (const json& c : libreta["contactos"])
            if (c["id"] == id)
                return c;
        return nullptr;
    }
    // The ids in row order, for checks on sorting. FilasOrdenadas() gives the same ids as a set,
    // for checks where only membership matters.
    std::vector<int32_t> Filas() const
    {
        std::vector<int32_t> r;
        for (const TContacto& c : panel->ContactosEnLista)
            r.push_back(c.id);
        return r;
    }
    std::set<int32_t> FilasOrdenadas() const
    {
        const std::vector<int32_t> f = Filas();
        return std::set<int32_t>(f.begin(), f.end());
    }
    // Selects the rows of these contacts only.
    void Selecciona(std::initializer_list<int32_t> ids)
    {
        // SetItemState adds to the current selection, so that is cleared first. The position in
        // ContactosEnLista is also the row number in the list, and ids that the current search or
        // group hides are skipped.
        panel->seleccionarNinguno();
        for (size_t i = 0; i < panel->ContactosEnLista.size(); i++)
            for (int32_t id : ids)
                if (panel->ContactosEnLista[i].id == id)
                    panel->listaContactos->SetItemState(static_cast<long>(i), wxLIST_STATE_SELECTED,
                                                        wxLIST_STATE_SELECTED);
    }
    // Picks the filter's entry of a group as the user would.
    void EligeGrupo(int32_t gid)
    {
        // IdsGrupos runs parallel to the entries of the combo box, so the position of the gid is
        // the entry to select.
        for (size_t i = 0; i < panel->IdsGrupos.size(); i++)
            if (panel->IdsGrupos[i] == gid) {
                panel->grupos->SetSelection(static_cast<int>(i));
                // SetSelection does not send an event by itself, so the selection event is raised
                // separately to make the panel apply the filter.
                Click(panel->grupos, wxEVT_COMBOBOX);
                return;
            }
        // The failure is recorded without stopping the test, which goes on with the filter it had.
        ADD_FAILURE() << "no entry for group " << gid;
    }
    // Calls the handler directly with the event a menu pick would produce, so no popup has to be
    // opened. For the group submenus the id is a base plus the position of the entry.
    void Menu(void (TPanelContactos::*manejador)(wxCommandEvent&), int id)
    {
        wxCommandEvent e(wxEVT_MENU, id);
        (panel->*manejador)(e);
    }
    // The submenu's entries: their texts, in order.
    static std::vector<std::string> Submenu(wxMenu* menu, const char* titulo)
    {
        // GetItemLabelText drops mnemonics and accelerators, so the texts compare as the user
        // reads them. A title that is not in the menu gives an empty list.
        std::vector<std::string> r;
        for (wxMenuItem* i : menu->GetMenuItems())
            if (i->GetSubMenu() && i->GetItemLabelText() == wxString::FromUTF8(titulo))
                for (wxMenuItem* s : i->GetSubMenu()->GetMenuItems())
                    r.push_back(std::string(s->GetItemLabelText().utf8_str()));
        return r;
    }
    static std::vector<std::string> Entradas(wxMenu* menu)
    {
        std::vector<std::string> r;
        for (wxMenuItem* i : menu->GetMenuItems())
            r.push_back(std::string(i->GetItemLabelText().utf8_str()));
        return r;
    }

    // The panel is made by Carga() or by the test itself and deleted in TearDown(), so a test that
    // replaces it has to delete the previous one.
    wxFrame* marco = nullptr;
    TPanelContactos* panel = nullptr;
};
// Saves a picture of the window as a PNG artefact and tells whether something was drawn: a capture
// with a single colour counts as blank.
bool Guarda(wxWindow* w, const char* nombre)
{
    const wxImage imagen = captura(w);
    wxFileName::Mkdir(PRALIX_ARTEFACTOS, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    // The name is appended directly to the directory, so the macro has to end with a separator.
    imagen.SaveFile(wxString(PRALIX_ARTEFACTOS) + nombre + ".png", wxBITMAP_TYPE_PNG);
    return imagen.IsOk() && colores(imagen) > 1;
}

TEST_F(PanelLista, LaBusquedaYElFiltroDeGrupos)
{
    Carga();
    // Sorted by folded name, case aside.
    EXPECT_EQ(Filas(), (std::vector<int32_t>{25, 21, 23, 22, 24}));
    EXPECT_TRUE(panel->grupos->IsShown()) << "groups with members show the filter";

    // Typing in the box runs the search.
    panel->buscador->SetValue("jose");
    EXPECT_EQ(FilasOrdenadas(), (std::set<int32_t>{21, 22, 23}));
    // The typed name has no space between its two words and two spaces at the end. The trailing
    // spaces are dropped from the box, and the match succeeds although the contact's name and
    // surname are separate fields.
    panel->ponerTextoBusqueda(wxString::FromUTF8("MaríaLópez  "));
    EXPECT_EQ(panel->dameTextoBusqueda(), wxString::FromUTF8("MaríaLópez"));
    EXPECT_EQ(Filas(), (std::vector<int32_t>{24}));
    // The accent folding that lets jose find José does not extend to ü, so gunter misses Günter.
    panel->ponerTextoBusqueda("gunter");
    EXPECT_TRUE(Filas().empty());
    EXPECT_TRUE(panel->listaContactos->IsShown()) << "no match is an empty list, not the empty notice";
    // The digits come from 955 44 33 22, so phones are compared with their spaces ignored.
    panel->ponerTextoBusqueda("4433");
    EXPECT_EQ(Filas(), (std::vector<int32_t>{21}));
    panel->ponerTextoBusqueda("casa");
    EXPECT_TRUE(Filas().empty()) << "type labels are not searched";

    // A group chosen: the search shows its members only; counting looks at
    // every contact and leaves the rows alone.
    panel->ponerTextoBusqueda("jose");
    // Three contacts match jose, but 23 is not in group 11, so two rows remain. The counts below
    // still give 3 because they ignore the group.
    EligeGrupo(11);
    EXPECT_EQ(panel->dameGrupoSeleccionado(), 11);
    EXPECT_EQ(FilasOrdenadas(), (std::set<int32_t>{21, 22}));
    EXPECT_EQ(panel->buscarContactos("jose", true, false), 3);
    EXPECT_EQ(FilasOrdenadas(), (std::set<int32_t>{21, 22}));
    // The other flag alone gives the same count and also leaves the rows as they were.
    EXPECT_EQ(panel->buscarContactos("jose", false, true), 3);
    EXPECT_EQ(FilasOrdenadas(), (std::set<int32_t>{21, 22}));
    EXPECT_EQ(panel->listaContactos->GetItemCount(), 2);
    EXPECT_TRUE(Guarda(panel, "panel_busqueda_grupo"));

    // Group 0 shows every contact that matches the box.
    EligeGrupo(0);
    // The text jose is still in the box, so leaving the group brings back 23 but not 24 or 25.
    EXPECT_EQ(FilasOrdenadas(), (std::set<int32_t>{21, 22, 23}));
    panel->ponerTextoBusqueda("");
    EXPECT_EQ(Filas().size(), 5u);

    // The picker's rows: one per phone, in row order.
    const std::vector<TContactoSeleccion> sel = panel->dameListaSeleccion();
    // Contact 21 contributes two rows and 23 one; the contacts without a phone contribute none.
    ASSERT_EQ(sel.size(), 3u);
    EXPECT_EQ(sel[0].id, 21);
    EXPECT_EQ(sel[0].telefono.first, "+34 600 111 222");
    EXPECT_EQ(sel[1].telefono.second, "Tlf. Casa");
    EXPECT_EQ(sel[2].id, 23);
    // The panel adds group 0, the one with every contact, to the groups the service gave.
    EXPECT_EQ(sel[0].grupos_id, (std::set<int32_t>{0, 11}));
    EXPECT_EQ(Total(), 0u) << "searching asks the service nothing";
}

TEST_F(PanelLista, GruposPorNombreYDeUnContacto)
{
    Carga();
    struct {
        const char* nombre;
        int gid;
    } casos[] = {{"Familia", 11}, {"Trabajo", 12}, {"familia", -1}, {"Familia ", -1}, {"", -1},
                 {"Todos los contactos", 0}};
    // Names must match exactly, in case and spaces, and -1 means no such group. With two groups
    // called Familia the lookup gives 11, not 13.
    for (const auto& c : casos)
        EXPECT_EQ(panel->dameIdGrupo(wxString::FromUTF8(c.nombre)), c.gid) << c.nombre;

    auto pertenece = [&](int32_t id) {
        std::vector<std::pair<int32_t, bool>> r;
        for (const TGrupoContacto& g : panel->dameGruposContacto(id))
            r.emplace_back(g.gid, g.pertenece);
        return r;
    };
    using V = std::vector<std::pair<int32_t, bool>>;
    // The result covers the groups of the account, not just those of the contact, with a flag for
    // membership. Group 0 is left out here, although dameGrupos() counts it.
    EXPECT_EQ(pertenece(22), (V{{11, true}, {12, true}, {13, false}}));
    EXPECT_EQ(pertenece(25), (V{{11, false}, {12, false}, {13, false}}));
    EXPECT_EQ(pertenece(999), (V{{11, false}, {12, false}, {13, false}})) << "unknown contact";
    EXPECT_EQ(panel->dameGrupos().size(), 4u) << "group 0 included";
    EXPECT_EQ(panel->numeroAcciones(), 0) << "no action interface";
    // With no actions available the call must simply return; there is no result to check.
    panel->ejecutarAccion(0, "600111222");
}

TEST_F(PanelLista, LasFilasPasadoElFinal)
{
    Carga();
    TListCtrlVirtual* lista = panel->dameLista();
    ASSERT_EQ(lista->GetItemCount(), 5);
    EXPECT_EQ(lista->GetItemText(0), wxString::FromUTF8("Günter Schmidt"));
    EXPECT_EQ(lista->GetItemText(1), wxString::FromUTF8("José García"));

    // The list reads its cells from the source it was given; past the end
    // of the rows there is nothing.
    auto* propia = new TListaPrueba(marco);
    propia->InsertColumn(0, "");
    // The list must cope with being asked for cells before ponerContactos() has given it a source.
    EXPECT_EQ(propia->OnGetItemText(0, 0), "") << "no source yet";
    EXPECT_EQ(propia->OnGetItemImage(0), 0);
    TFuentePrueba fuente;
    propia->ponerContactos(&fuente);
    EXPECT_EQ(propia->OnGetItemText(1, 0), "fila 1");
    EXPECT_EQ(propia->OnGetItemText(1, 1), "");
    EXPECT_EQ(propia->OnGetItemText(2, 0), "");
    EXPECT_EQ(propia->OnGetItemImage(1), 3);
    EXPECT_EQ(propia->OnGetItemImage(2), 0);
    // The source is a local of this test, so the list is detached from it before being destroyed.
    propia->ponerContactos(nullptr);
    propia->Destroy();

    // The panel's source over its rows.
    const IFilasContactos& filas = panel->FilasLista();
    // Row 4 is the last of five, so 5 is the first index past the end. Negative rows are tried as
    // well, and both give an empty text and picture 0.
    EXPECT_EQ(filas.textoFila(4, 0), wxString::FromUTF8("María López"));
    EXPECT_EQ(filas.textoFila(4, 1), "");
    EXPECT_EQ(filas.textoFila(5, 0), "");
    EXPECT_EQ(filas.textoFila(-1, 0), "");
    EXPECT_EQ(filas.imagenFila(5), 0);
    EXPECT_EQ(filas.imagenFila(-1), 0);
    // Written straight into the row to force a value below zero, which would not be a usable index
    // in an image list.
    panel->ContactosEnLista[0].imagen = -4;
    EXPECT_EQ(filas.imagenFila(0), 0) << "a negative picture reads as the default";
}

TEST_F(PanelLista, CrearRenombrarYEliminarUnGrupo)
{
    Carga();
    TDialogos dialogos;
    // The name holds &, = and %, which have a meaning in encoded form data, plus an accent and
    // spaces. It has to arrive at the service exactly as typed.
    dialogos.Responde(wxID_OK, "Amigos & Cía =%");
    Menu(&TPanelContactos::menuOpcionesOnMenu, kOpcionNuevoGrupo);
    ASSERT_EQ(dialogos.vistos.size(), 1u);
    EXPECT_EQ(dialogos.vistos[0].titulo, "Nuevo grupo");
    // While the group is missing the lookup gives -1, so asking for more than 13, the highest gid
    // in the starting data, waits for the new one to appear.
    ASSERT_TRUE(Espera([&] { return panel->HilosEnMarcha() == 0 && panel->dameIdGrupo(wxString::FromUTF8("Amigos & Cía =%")) > 13; }));
    const int32_t gid = panel->dameIdGrupo(wxString::FromUTF8("Amigos & Cía =%"));
    ASSERT_EQ(Peticiones("insertar_grupo").size(), 1u);
    EXPECT_EQ(Peticiones("insertar_grupo")[0]["grupo"], "Amigos & Cía =%");
    bool en_servicio = false;
    const json libreta = Libreta();
    for (const json& g : libreta["grupos"])
        en_servicio |= g["gid"] == gid && g["gnombre"] == "Amigos & Cía =%";
    EXPECT_TRUE(en_servicio);

    // Groups 0 to 10 offer no menu; the new one does, also while the
    // filter is hidden (it has no members yet).
    EligeGrupo(0);
    EXPECT_FALSE(panel->puedeMenuGrupos());
    EligeGrupo(gid);
    EXPECT_TRUE(panel->puedeMenuGrupos());

    dialogos.Responde(wxID_OK, "Amigos");
    Menu(&TPanelContactos::menuGruposOnMenu, kGrupoCambiarNombre);
    // Finding the new name under the old gid shows that the group was renamed and not created
    // again.
    ASSERT_TRUE(Espera([&] { return panel->HilosEnMarcha() == 0 && panel->dameIdGrupo("Amigos") == gid; }));
    ASSERT_EQ(Peticiones("actualizar_nombre_grupo").size(), 1u);
    EXPECT_EQ(Peticiones("actualizar_nombre_grupo")[0]["gid"], std::to_string(gid));
    EXPECT_EQ(Peticiones("actualizar_nombre_grupo")[0]["nombre_grupo"], "Amigos");

    // Deleting asks first; Cancel sends nothing.
    const size_t antes = Total();
    dialogos.Responde(wxID_CANCEL);
    Menu(&TPanelContactos::menuGruposOnMenu, kGrupoEliminar);
    EXPECT_EQ(dialogos.vistos.back().titulo, "Eliminar Grupo");
    EXPECT_EQ(dialogos.vistos.back().mensaje, "¿Está seguro de eliminar el grupo?");
    // Time for a request sent by mistake to reach the log; checking at once could miss it.
    Pump(100);
    EXPECT_EQ(Total(), antes);
    dialogos.Responde(wxID_OK);
    Menu(&TPanelContactos::menuGruposOnMenu, kGrupoEliminar);
    ASSERT_TRUE(Espera([&] { return panel->HilosEnMarcha() == 0 && panel->dameIdGrupo("Amigos") == -1; }));
    EXPECT_EQ(Peticiones("eliminar_grupo").size(), 1u);
    const json despues = Libreta();
    for (const json& g : despues["grupos"])
        EXPECT_NE(g["gid"], gid);
    // The deleted group was the one selected, so the filter falls back to group 0.
    EXPECT_EQ(panel->dameGrupoSeleccionado(), 0);
}

TEST_F(PanelLista, AsignarYQuitarConElMenuDeLaLista)
{
    Carga();
    // One contact in Familia (11): assign offers the others, remove offers 11.
    Selecciona({21});
    // Rebuilds the menu and the two id lists for the current selection, so it has to be called
    // again after every change of selection and before a command that refers to an entry.
    ASSERT_TRUE(panel->rehacerMenuContactos());
    EXPECT_EQ(Entradas(panel->menuContactos)[0], "Ver");
    EXPECT_EQ(Entradas(panel->menuContactos)[1], "Editar");
    EXPECT_EQ(Entradas(panel->menuContactos)[2], "Eliminar");
    EXPECT_EQ(Submenu(panel->menuContactos, "Asignar a grupo"), (std::vector<std::string>{"Familia", "Trabajo"}));
    // Both Familia groups show the same label, and only the ids reveal that the one offered here
    // is 13. The entries go by name, so 13 comes before 12.
    EXPECT_EQ(panel->IdsGruposAsignar, (std::vector<int32_t>{13, 12}));
    EXPECT_EQ(Submenu(panel->menuContactos, "Quitar de grupo"), (std::vector<std::string>{"Familia"}));
    EXPECT_EQ(panel->IdsGruposQuitar, (std::vector<int32_t>{11}));

    // The command id is the base plus a position in IdsGruposAsignar: position 1 holds 12.
    Menu(&TPanelContactos::menuContactosOnMenu, kContactoAsignar + 1); // Trabajo
    ASSERT_TRUE(Espera([&] { return panel->HilosEnMarcha() == 0 && panel->datos.ContactosActuales.at(21).grupos_id.count(12); }));
    auto asignar = Peticiones("asignar_grupo_id");
    ASSERT_EQ(asignar.size(), 1u);
    EXPECT_EQ(asignar[0]["id"], "21");
    EXPECT_EQ(asignar[0]["gid"], "12");
    EXPECT_EQ(ContactoServicio(21)["grupos"], json::parse("[11, 12]"));

    // Two selected: both submenus list every group; one request per contact.
    Selecciona({21, 25});
    ASSERT_TRUE(panel->rehacerMenuContactos());
    EXPECT_EQ(Entradas(panel->menuContactos)[0], "Eliminar") << "neither Ver nor Editar for two";
    EXPECT_EQ(Submenu(panel->menuContactos, "Asignar a grupo").size(), 3u);
    EXPECT_EQ(Submenu(panel->menuContactos, "Quitar de grupo").size(), 3u);
    // Confirms the position used by the next command, since position 2 must stand for group 12.
    ASSERT_EQ(panel->IdsGruposQuitar[2], 12);
    Menu(&TPanelContactos::menuContactosOnMenu, kContactoQuitar + 2);
    // Contact 25 is not in group 12, yet a request is sent for it too, so two are expected.
    ASSERT_TRUE(Espera([&] { return panel->HilosEnMarcha() == 0 && Peticiones("quitar_grupo_id").size() == 2; }));
    std::set<std::string> quitados;
    for (auto& p : Peticiones("quitar_grupo_id")) {
        quitados.insert(p["id"]);
        EXPECT_EQ(p["gid"], "12");
    }
    EXPECT_EQ(quitados, (std::set<std::string>{"21", "25"}));
    EXPECT_EQ(ContactoServicio(21)["grupos"], json::parse("[11]"));
    EXPECT_FALSE(panel->datos.ContactosActuales.at(21).grupos_id.count(12));

    // Removing from the group shown takes the row out of the list.
    EligeGrupo(11);
    Selecciona({22});
    ASSERT_TRUE(panel->rehacerMenuContactos());
    // Contact 22 is in 11 and 12, so the base id without an offset means group 11, the one being
    // shown.
    ASSERT_EQ(panel->IdsGruposQuitar, (std::vector<int32_t>{11, 12}));
    Menu(&TPanelContactos::menuContactosOnMenu, kContactoQuitar);
    ASSERT_TRUE(Espera([&] { return panel->HilosEnMarcha() == 0 && FilasOrdenadas() == std::set<int32_t>{21}; }));

    // Nothing selected: no menu.
    panel->seleccionarNinguno();
    EXPECT_FALSE(panel->rehacerMenuContactos());
}

TEST_F(PanelLista, EliminarDosTrasConfirmar)
{
    Carga();
    TDialogos dialogos;
    Selecciona({23, 24});
    EXPECT_EQ(panel->dameSeleccionados().size(), 2u);
    dialogos.Responde(wxID_CANCEL);
    Menu(&TPanelContactos::menuContactosOnMenu, kContactoEliminar);
    ASSERT_EQ(dialogos.vistos.size(), 1u);
    EXPECT_EQ(dialogos.vistos[0].titulo, "Eliminar");
    EXPECT_EQ(dialogos.vistos[0].mensaje, "¿Está seguro de eliminar los contactos seleccionados?");
    Pump(100);
    EXPECT_EQ(Total(), 0u) << "Cancel sends nothing";

    dialogos.Responde(wxID_OK);
    Menu(&TPanelContactos::menuContactosOnMenu, kContactoEliminar);
    // Five contacts less the two deleted leaves three rows.
    ASSERT_TRUE(Espera([&] { return panel->HilosEnMarcha() == 0 && panel->ContactosEnLista.size() == 3; }));
    std::set<std::string> ids;
    for (auto& p : Peticiones("eliminar"))
        ids.insert(p["id"]);
    EXPECT_EQ(ids, (std::set<std::string>{"23", "24"}));
    EXPECT_TRUE(Peticiones("eliminar_todo").empty());
    // The service keeps a deleted contact and marks it in eliminado, so the record can still be
    // found and the mark checked.
    EXPECT_FALSE(ContactoServicio(23)["eliminado"].is_null());
    EXPECT_TRUE(ContactoServicio(21)["eliminado"].is_null());
    EXPECT_EQ(FilasOrdenadas(), (std::set<int32_t>{21, 22, 25}));
    EXPECT_TRUE(panel->dameSeleccionados().empty()) << "the selection went with its contacts";

    // One selected: the singular question.
    Selecciona({25});
    dialogos.Responde(wxID_CANCEL);
    Menu(&TPanelContactos::menuContactosOnMenu, kContactoEliminar);
    EXPECT_EQ(dialogos.vistos.back().mensaje, "¿Está seguro de eliminar el contacto?");
}

TEST_F(PanelLista, TodosSinFiltroVaciaYConFiltroUnoAUno)
{
    Carga();
    TDialogos dialogos;
    // Filtered: every shown row selected is not every contact.
    panel->ponerTextoBusqueda("jose");
    // Takes the three rows that match jose, out of five contacts, which is why the deletion below
    // must not turn into eliminar_todo.
    Menu(&TPanelContactos::menuOpcionesOnMenu, kOpcionSeleccionarTodos);
    EXPECT_EQ(panel->dameSeleccionados().size(), 3u);
    dialogos.Responde(wxID_OK);
    Menu(&TPanelContactos::menuContactosOnMenu, kContactoEliminar);
    ASSERT_TRUE(Espera([&] { return panel->HilosEnMarcha() == 0 && panel->datos.ContactosActuales.size() == 2; }));
    EXPECT_EQ(Peticiones("eliminar").size(), 3u);
    EXPECT_TRUE(Peticiones("eliminar_todo").empty());

    // Unfiltered, all selected: one request empties the address book.
    servicio->Orden("web.borra_peticiones");
    panel->ponerTextoBusqueda("");
    ASSERT_EQ(panel->ContactosEnLista.size(), 2u);
    Menu(&TPanelContactos::menuOpcionesOnMenu, kOpcionSeleccionarTodos);
    dialogos.Responde(wxID_OK);
    Menu(&TPanelContactos::menuContactosOnMenu, kContactoEliminar);
    ASSERT_TRUE(Espera([&] { return panel->HilosEnMarcha() == 0 && panel->datos.ContactosActuales.empty(); }));
    EXPECT_EQ(Peticiones("eliminar_todo").size(), 1u);
    EXPECT_TRUE(Peticiones("eliminar").empty());
    // The single request is the whole traffic; no listing follows it.
    EXPECT_EQ(Total(), 1u);
    const json libreta = Libreta();
    for (const json& c : libreta["contactos"])
        EXPECT_FALSE(c["eliminado"].is_null()) << c["id"];
}

TEST_F(PanelLista, LaTeclaSuprimirBorraUnoAUno)
{
    Carga();
    TDialogos dialogos;
    Menu(&TPanelContactos::menuOpcionesOnMenu, kOpcionSeleccionarTodos);
    dialogos.Responde(wxID_CANCEL);
    wxKeyEvent tecla(wxEVT_KEY_DOWN);
    tecla.m_keyCode = WXK_DELETE;
    // The key goes through the list's own event handler, as a real key press would. This route has
    // a dialog title of its own, Eliminar Contactos, where the menu uses Eliminar.
    panel->listaContactos->GetEventHandler()->ProcessEvent(tecla);
    ASSERT_EQ(dialogos.vistos.size(), 1u);
    EXPECT_EQ(dialogos.vistos[0].titulo, "Eliminar Contactos");
    EXPECT_EQ(dialogos.vistos[0].mensaje, "¿Está seguro de eliminar los contactos seleccionados?");
    Pump(100);
    EXPECT_EQ(Total(), 0u);

    // Every contact selected, and still one request each.
    dialogos.Responde(wxID_OK);
    panel->listaContactos->GetEventHandler()->ProcessEvent(tecla);
    ASSERT_TRUE(Espera([&] { return panel->HilosEnMarcha() == 0 && panel->datos.ContactosActuales.empty(); }));
    // The menu would send one eliminar_todo for this same selection; the key sends five separate
    // requests.
    EXPECT_EQ(Peticiones("eliminar").size(), 5u);
    EXPECT_TRUE(Peticiones("eliminar_todo").empty());
    EXPECT_EQ(panel->noHayContactos->GetLabel(), "No hay contactos");
}

// The rows' pictures come through the photo queue: typing while the
// downloads are held asks for none again.
TEST_F(PanelLista, TeclearNoVuelveAPedirLasFotos)
{
    // Delays every photo download by 0.2 seconds, so the typing below happens while photos are
    // still pending.
    servicio->Orden("web.fallo", {{"ruta", "apicontactos2"}, {"accion", "bajar_foto"}, {"tipo", "retraso"},
                                  {"segundos", 0.2}, {"n", 1000}});
    // Carga() is not used because it waits until no thread is running and then clears the log, and
    // both the pending downloads and their requests are what this test looks at.
    panel = new TPanelContactos(marco, marco, 0, "", "", true, 12, nullptr, false);
    panel->crearVista();
    panel->ponerPrincipalPin(kFotos, "claveF", 12, "", false);
    ASSERT_TRUE(Espera([&] { return panel->ContactosEnLista.size() == 30; }));
    for (const char* t : {"f", "fo", "foto", "foto 1", "", "foto 2", ""})
        panel->ponerTextoBusqueda(t);
    // A longer limit than usual, as thirty delayed downloads take about 6 seconds if they run one
    // after another.
    ASSERT_TRUE(Espera([&] { return panel->HilosEnMarcha() == 0 && panel->FotosEnCola() == 0; }, 60000));
    // A multiset keeps repeated ids. Thirty entries and thirty distinct ids together mean that
    // each photo was requested exactly once.
    std::multiset<std::string> ids;
    for (auto& p : Peticiones("bajar_foto"))
        ids.insert(p["id"]);
    EXPECT_EQ(ids.size(), 30u);
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 30u);
    // Each picture is placed in the rows' image list once.
    EXPECT_EQ(panel->dameImagenes()->GetImageCount(), 31);
    for (int i = 0; i < 3; i++)
        panel->ponerTextoBusqueda(i % 2 ? "foto" : "");
    EXPECT_EQ(panel->dameImagenes()->GetImageCount(), 31);
    // Above 0 means a picture of its own, since 0 is the default.
    EXPECT_GT(panel->ContactosEnLista[0].imagen, 0);
    EXPECT_EQ(Peticiones("bajar_foto").size(), 30u);
}

// Built with an account whose cache exists: the cache is read by the
// first tick, 1000 ms later, which also asks for the changes.
TEST_F(PanelLista, ConCuentaYCacheCargaEnElPrimerTic)
{
    // This first panel is here to leave the account's cache in the test's home; it is then deleted
    // so the second one starts from those files.
    Carga();
    delete panel;
    servicio->Orden("web.borra_peticiones");
    panel = new TPanelContactos(marco, marco, 0, kCuenta, "claveL", true, 12, nullptr, false);
    panel->crearVista();
    EXPECT_TRUE(panel->timerLock->IsRunning());
    ASSERT_TRUE(panel->timerSincronizacion->IsRunning());
    EXPECT_EQ(panel->timerSincronizacion->GetInterval(), kPrimeraCarga);
    // Nothing has been read or requested before the tick, even though the cache is already there.
    EXPECT_TRUE(panel->ContactosEnLista.empty());
    EXPECT_EQ(Total(), 0u);
    ASSERT_TRUE(Espera([&] { return panel->ContactosEnLista.size() == 5; }, 10000)) << "the tick came";
    EXPECT_EQ(panel->timerSincronizacion->GetInterval(), kPeriodoSincronizacion);
    EXPECT_EQ(Filas().front(), 25) << "sorted";
    EXPECT_TRUE(panel->grupos->IsShown());
    // One listing is expected, and the presence of the field actualizado in it is what marks it as
    // a request for changes.
    ASSERT_TRUE(Espera([&] { return panel->HilosEnMarcha() == 0 && Peticiones("listar").size() == 1; }));
    EXPECT_NE(Peticiones("listar")[0].count("actualizado"), 0u) << "a changes request";
}

TEST_F(PanelLista, AbrirUnContactoSoloConUnaFilaElegida)
{
    Carga();
    // Sends the activation straight to the handler without touching the selection, so Selecciona()
    // has to come first.
    auto activa = [&](int32_t id) {
        for (size_t i = 0; i < panel->ContactosEnLista.size(); i++)
            if (panel->ContactosEnLista[i].id == id) {
                wxListEvent e(wxEVT_LIST_ITEM_ACTIVATED, panel->listaContactos->GetId());
                e.m_itemIndex = static_cast<long>(i);
                panel->listaContactosOnItemActivated(e);
            }
    };
    Selecciona({22, 24});
    activa(22);
    EXPECT_EQ(panel->idContactoActual, -1) << "two selected: nothing opens";
    Selecciona({24});
    activa(24);
    EXPECT_EQ(panel->idContactoActual, 24);
    Selecciona({21});
    Menu(&TPanelContactos::menuContactosOnMenu, kContactoVer);
    EXPECT_EQ(panel->idContactoActual, 21);
    // Neither 999 nor -1 belongs to a contact, so 21 stays as the current one.
    panel->verContacto(999);
    panel->verContacto(-1);
    EXPECT_EQ(panel->idContactoActual, 21) << "an unknown id opens nothing";
}

TEST_F(PanelLista, SinPermisoDeCambiarSoloSeVe)
{
    Carga(kLectura, "claveR", 2);
    TDialogos dialogos;
    EXPECT_FALSE(panel->Editable());
    EXPECT_FALSE(panel->nuevoContacto->IsEnabled());
    Selecciona({41});
    ASSERT_TRUE(panel->rehacerMenuContactos());
    EXPECT_EQ(Entradas(panel->menuContactos), (std::vector<std::string>{"Ver"}));
    Selecciona({41, 42});
    // The call still succeeds for two contacts, but the menu is empty: Ver needs a single contact
    // and the rest need permission.
    ASSERT_TRUE(panel->rehacerMenuContactos());
    EXPECT_TRUE(Entradas(panel->menuContactos).empty());
    EligeGrupo(11);
    // Group 11 is above the range that never has a menu, so it is the missing permission that
    // refuses it here.
    EXPECT_FALSE(panel->puedeMenuGrupos());
    Menu(&TPanelContactos::menuOpcionesOnMenu, kOpcionNuevoGrupo);
    wxKeyEvent tecla(wxEVT_KEY_DOWN);
    tecla.m_keyCode = WXK_DELETE;
    panel->listaContactos->GetEventHandler()->ProcessEvent(tecla);
    // No answers were queued, yet nothing was recorded either: both commands stopped before asking
    // anything.
    EXPECT_TRUE(dialogos.vistos.empty());
    Pump(100);
    EXPECT_EQ(Total(), 0u);
}

} // namespace
