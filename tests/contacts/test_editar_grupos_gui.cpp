// The groups editor under Xvfb: its ticks from the panel's groups of one
// contact, one request per changed group on "Guardar" (recorded by a test
// panel, then sent for real to the local service), the not-editable state
// and a screenshot.
#include "contacts/editar_grupos.h"
#include "tests/contacts/panel_prueba.h"
#include "tests/support/pantalla_prueba.h"
#include "tests/support/servicio_local_prueba.h"
#include "tests/support/servicio_prueba.h"
#include "tests/support/wx_prueba.h"

#include <wx/filename.h>
#include <wx/frame.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using panel_prueba::TPanelPrueba;
using TAccion = TPanelPrueba::TAccion;

std::string u8(const wxString& s)
{
    return std::string(s.utf8_str());
}

struct TEntrada {
    std::string nombre, gid;
    bool marcada;
    bool operator==(const TEntrada& o) const { return nombre == o.nombre && gid == o.gid && marcada == o.marcada; }
};
std::ostream& operator<<(std::ostream& o, const TEntrada& e)
{
    return o << "{" << e.nombre << ", " << e.gid << ", " << e.marcada << "}";
}

std::vector<TEntrada> Entradas(wxCheckListBox* l)
{
    std::vector<TEntrada> r;
    for (unsigned int k = 0; k < l->GetCount(); k++) {
        auto* d = dynamic_cast<wxStringClientData*>(l->GetClientObject(k));
        r.push_back({u8(l->GetString(k)), d ? u8(d->GetData()) : "(nada)", l->IsChecked(k)});
    }
    return r;
}

// The entry of the group gid in the visible list.
unsigned int Indice(wxCheckListBox* l, const char* gid)
{
    for (unsigned int k = 0; k < l->GetCount(); k++) {
        auto* d = dynamic_cast<wxStringClientData*>(l->GetClientObject(k));
        if (d && d->GetData() == gid)
            return k;
    }
    ADD_FAILURE() << "no entry for group " << gid;
    return 0;
}

class EditarGrupos : public TPruebaConHome {
protected:
    void SetUp() override
    {
        marco = new wxFrame(nullptr, wxID_ANY, "Contacto", wxDefaultPosition, wxSize(300, 200));
        panel.Grupo(11, "Familia");
        panel.Grupo(12, "Amigos");
        panel.Grupo(13, "Trabajo");
        panel.Contacto(5, "Ana", "Ruiz", {{"600111222", "Móvil Principal"}}, {11, 12});
        panel.Contacto(6, "Benito", "", {});
        editor = new TEditarGrupos(marco, &panel);
    }
    void TearDown() override
    {
        marco->Destroy();
        Pump(20);
    }
    void Guardar() { Click(editor->guardar); }

    TPanelPrueba panel;
    wxFrame* marco = nullptr;
    TEditarGrupos* editor = nullptr;
};

TEST_F(EditarGrupos, ListaLosGruposPorNombreConLasMarcasDelContacto)
{
    EXPECT_EQ(editor->GetTitle(), "Editar grupos");
    editor->ponerGruposContacto(5, true);
    EXPECT_EQ(editor->dameIdContacto(), 5);
    const std::vector<TEntrada> esperado = {{"Amigos", "12", true}, {"Familia", "11", true}, {"Trabajo", "13", false}};
    EXPECT_EQ(Entradas(editor->grupos), esperado) << "never group 0";
    EXPECT_EQ(Entradas(editor->gruposOriginales), esperado);
    EXPECT_FALSE(editor->gruposOriginales->IsShown());
    EXPECT_TRUE(editor->grupos->IsEnabled());
    EXPECT_TRUE(editor->guardar->IsEnabled());

    // Filling again replaces every entry: another contact, one the panel
    // does not hold, and a panel with no group but 0.
    editor->ponerGruposContacto(6, true);
    EXPECT_EQ(Entradas(editor->grupos),
              (std::vector<TEntrada>{{"Amigos", "12", false}, {"Familia", "11", false}, {"Trabajo", "13", false}}));
    editor->ponerGruposContacto(99, true);
    EXPECT_EQ(Entradas(editor->grupos),
              (std::vector<TEntrada>{{"Amigos", "12", false}, {"Familia", "11", false}, {"Trabajo", "13", false}}));
    TPanelPrueba vacio;
    vacio.Contacto(5, "Ana", "", {});
    auto* solo = new TEditarGrupos(marco, &vacio);
    solo->ponerGruposContacto(5, true);
    EXPECT_EQ(solo->grupos->GetCount(), 0u);
    Click(solo->guardar);
    EXPECT_TRUE(vacio.acciones.empty());
    solo->Destroy();
}

// One request per changed group, in the order of the entries; a group
// ticked and unticked again, and an unchanged one, send nothing.
TEST_F(EditarGrupos, GuardarPideUnCambioPorGrupoCambiado)
{
    editor->ponerGruposContacto(5, true);
    editor->Show();
    editor->grupos->Check(Indice(editor->grupos, "11"), false);
    editor->grupos->Check(Indice(editor->grupos, "13"), true);
    Guardar();
    EXPECT_EQ(panel.acciones,
              (std::vector<TAccion>{{CT_QUITAR_GRUPO_ID, "5", "11"}, {CT_ASIGNAR_GRUPO_ID, "5", "13"}}));
    EXPECT_FALSE(editor->IsShown());

    panel.acciones.clear();
    editor->ponerGruposContacto(5, true);
    editor->grupos->Check(Indice(editor->grupos, "13"), true);
    editor->grupos->Check(Indice(editor->grupos, "13"), false);
    editor->Show();
    Guardar();
    EXPECT_TRUE(panel.acciones.empty());
    EXPECT_FALSE(editor->IsShown());

    // The state compared with is the last filling's, not the last save's.
    editor->ponerGruposContacto(6, true);
    editor->grupos->Check(Indice(editor->grupos, "12"), true);
    Guardar();
    Guardar();
    EXPECT_EQ(panel.acciones,
              (std::vector<TAccion>{{CT_ASIGNAR_GRUPO_ID, "6", "12"}, {CT_ASIGNAR_GRUPO_ID, "6", "12"}}));
}

// Two groups of one name are two entries; the id of each entry, not its
// place, says which group changed.
TEST_F(EditarGrupos, GruposDelMismoNombre)
{
    panel.Grupo(14, "Amigos");
    panel.datos.ContactosActuales[6].grupos_id = {0, 14};
    editor->ponerGruposContacto(6, true);
    ASSERT_EQ(editor->grupos->GetCount(), 4u);
    EXPECT_EQ(editor->grupos->GetString(0), "Amigos");
    EXPECT_EQ(editor->grupos->GetString(1), "Amigos");
    EXPECT_TRUE(editor->grupos->IsChecked(Indice(editor->grupos, "14")));
    EXPECT_FALSE(editor->grupos->IsChecked(Indice(editor->grupos, "12")));
    editor->grupos->Check(Indice(editor->grupos, "14"), false);
    Guardar();
    EXPECT_EQ(panel.acciones, (std::vector<TAccion>{{CT_QUITAR_GRUPO_ID, "6", "14"}}));
}

// Not editable: the list and "Guardar" are disabled, and nothing can be
// sent; filling it again editable enables both. Closing sends nothing.
TEST_F(EditarGrupos, NoEditableNoCambiaNada)
{
    editor->ponerGruposContacto(5, false);
    EXPECT_FALSE(editor->grupos->IsEnabled());
    EXPECT_FALSE(editor->guardar->IsEnabled());
    editor->grupos->Check(Indice(editor->grupos, "13"), true);
    Guardar();
    EXPECT_TRUE(panel.acciones.empty());

    editor->ponerGruposContacto(5, true);
    EXPECT_TRUE(editor->grupos->IsEnabled());
    EXPECT_TRUE(editor->guardar->IsEnabled());
    EXPECT_FALSE(editor->grupos->IsChecked(Indice(editor->grupos, "13")));

    muestra(editor);
    editor->grupos->Check(Indice(editor->grupos, "13"), true);
    editor->Close();
    EXPECT_FALSE(editor->IsShown());
    EXPECT_TRUE(panel.acciones.empty());
    Pump(50);
    EXPECT_NE(std::find(wxTopLevelWindows.begin(), wxTopLevelWindows.end(), editor), wxTopLevelWindows.end())
        << "closing keeps the dialog";
}

TEST_F(EditarGrupos, Captura)
{
    editor->ponerGruposContacto(5, true);
    muestra(editor);
    const wxImage imagen = captura(editor);
    wxFileName::Mkdir(PRALIX_ARTEFACTOS, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    imagen.SaveFile(wxString(PRALIX_ARTEFACTOS) + "editar_grupos.png", wxBITMAP_TYPE_PNG);
    EXPECT_TRUE(imagen.IsOk());
    EXPECT_GT(colores(imagen), 1u);
}

// The same through the contacts web service to the local service: the
// editor is filled from the service's own address book, and the service
// sees one request per changed group and changes the contact's groups.
class EditarGruposServicio : public TServicioDeSuite<TPruebaConHome> {
protected:
    static void SetUpTestSuite()
    {
        const json cuentas = json::parse(R"({
          "955400001": {"password": "claveG",
                        "grupos": [{"gid": 11, "gnombre": "Familia"}, {"gid": 12, "gnombre": "Amigos"},
                                   {"gid": 13, "gnombre": "Trabajo"}],
                        "contactos": [{"id": 5, "nombre": "Ana", "telefonos": [["600111222", "Móvil Principal"]],
                                       "grupos": [11, 12]}]}
        })");
        ArrancaServicio(cuentas);
    }
    static void TearDownTestSuite() { ParaServicio(); }
    void SetUp() override
    {
        ASSERT_TRUE(servicio && servicio->EnMarcha());
        ASSERT_EQ(servicio->Orden("reinicia")["ok"], true);
        servicio_prueba_pon(servicio->Servicio());
        contactos_pon_limites(10, 30);
        marco = new wxFrame(nullptr, wxID_ANY, "Contacto", wxDefaultPosition, wxSize(300, 200));
    }
    void TearDown() override
    {
        marco->Destroy();
        Pump(20);
        contactos_pon_limites(10, 120);
        servicio_prueba_pon(servicio_por_defecto());
    }
    // The group requests the service logged: (accion, id, gid).
    static std::vector<std::vector<std::string>> PeticionesDeGrupo()
    {
        std::vector<std::vector<std::string>> r;
        const json todas = servicio->Orden("web.peticiones", {{"ruta", "apicontactos2"}});
        for (const json& e : todas["peticiones"]) {
            std::map<std::string, std::string> campos;
            for (const json& c : e["campos"])
                campos.emplace(c[0], c[1]);
            if (campos["accion"] == "asignar_grupo_id" || campos["accion"] == "quitar_grupo_id")
                r.push_back({campos["accion"], campos["id"], campos["gid"]});
        }
        return r;
    }
    static json GruposDe(int id)
    {
        const json libreta = servicio->Orden("cuenta.lee", {{"usuario", "955400001"}})["cuenta"]["web"]["contactos"];
        for (const json& c : libreta["contactos"])
            if (c["id"] == id)
                return c["grupos"];
        return json();
    }

    wxFrame* marco = nullptr;
};
TEST_F(EditarGruposServicio, UnaPeticionPorGrupoCambiado)
{
    TPanelPrueba panel;
    panel.Envia("955400001", "claveG");
    ASSERT_TRUE(panel.CargaDelServicio());
    auto* editor = new TEditarGrupos(marco, &panel);
    editor->ponerGruposContacto(5, true);
    ASSERT_EQ(Entradas(editor->grupos),
              (std::vector<TEntrada>{{"Amigos", "12", true}, {"Familia", "11", true}, {"Trabajo", "13", false}}));

    editor->grupos->Check(Indice(editor->grupos, "11"), false);
    editor->grupos->Check(Indice(editor->grupos, "13"), true);
    Click(editor->guardar);
    EXPECT_EQ(PeticionesDeGrupo(), (std::vector<std::vector<std::string>>{{"quitar_grupo_id", "5", "11"},
                                                                         {"asignar_grupo_id", "5", "13"}}));
    for (const auto& r : panel.respuestas)
        EXPECT_TRUE(r->http.Ok()) << r->http.estado << " " << r->http.error;
    EXPECT_EQ(GruposDe(5), json::parse("[12, 13]"));

    // Filled again from the service: its ticks are the new ones, and saving
    // them unchanged asks nothing.
    ASSERT_TRUE(panel.CargaDelServicio());
    editor->ponerGruposContacto(5, true);
    EXPECT_EQ(Entradas(editor->grupos),
              (std::vector<TEntrada>{{"Amigos", "12", true}, {"Familia", "11", false}, {"Trabajo", "13", true}}));
    Click(editor->guardar);
    EXPECT_EQ(PeticionesDeGrupo().size(), 2u);
}

} // namespace
