// The groups editor under a window manager, opened from a contact's card of
// the main window's contacts panel against the local service: centred on the
// card at each opening, closed by Escape, and gone with the card when its
// contact is deleted, so nothing is left that could assign a group to it.
#include "contacts/editar_grupos.h"
#include "contacts/form_contactos.h"
#include "contacts/panel_contactos.h"
#include "principal/lineas.h"
#include "tests/principal/cajas_prueba.h"
#include "tests/principal/gestor_prueba.h"
#include "tests/support/servicio_local_prueba.h"
#include "tests/support/servicio_prueba.h"

#include <wx/bmpbuttn.h>
#include <wx/checklst.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>
#include <wx/uiaction.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <string>

namespace {

using nlohmann::json;

const char* const kU = "955700001";
const char* const kPass = "clave7";

class GruposConGestor : public TServicioDeSuite<DialogosConGestor> {
protected:
    static void SetUpTestSuite()
    {
        ArrancaServicio(json::parse(R"({
          "955700001": {"password": "clave7",
                        "grupos": [{"gid": 11, "gnombre": "Familia"}, {"gid": 12, "gnombre": "Trabajo"}],
                        "contactos": [{"id": 5, "nombre": "Ana", "apellidos": "Ruiz",
                                       "telefonos": [["600111222", "Móvil Principal"]], "grupos": [11]}]}
        })"));
    }
    static void TearDownTestSuite() { ParaServicio(); }
    void AntesDeConstruir() override
    {
        ASSERT_TRUE(servicio && servicio->EnMarcha());
        ASSERT_EQ(servicio->Orden("reinicia")["ok"], true);
        // Not the service's version listener: its default reply offers an update.
        TServicio s = servicio->Servicio();
        s.servidor_version = kServicioVersionCerrado;
        servicio_prueba_pon(s);
        contactos_pon_limites(10, 30);
    }
    void TearDown() override
    {
        DialogosConGestor::TearDown();
        contactos_pon_limites(10, 120);
    }

    // The account signed in as the registration leaves it, its contacts read.
    TPanelContactos* Entra()
    {
        CopiarCampo(usuario_voip[1], kU);
        CopiarCampo(password_voip[1], kPass);
        registrado_ok[1] = 1;
        principal->DarCuentaContactos(1, kU, kPass);
        TPanelContactos* p = principal->paneles_contactos[1];
        EXPECT_TRUE(espera_hasta([&] { return p->ContactosEnLista.size() == 1 && Quieto(p); }, 20000));
        return p;
    }
    static bool Quieto(TPanelContactos* p) { return p->HilosEnMarcha() == 0 && p->FotosEnCola() == 0; }

    // The assignments the service was asked for.
    static int Asignaciones()
    {
        int n = 0;
        const json todas = servicio->Orden("web.peticiones", {{"ruta", "apicontactos2"}});
        for (const json& e : todas["peticiones"])
            for (const json& c : e["campos"])
                n += c[0] == "accion" && c[1] == "asignar_grupo_id";
        return n;
    }

    static void Pulsa(wxWindow* boton)
    {
        wxCommandEvent e(wxEVT_BUTTON, boton->GetId());
        e.SetEventObject(boton);
        boton->ProcessWindowEvent(e);
    }
};

TEST_F(GruposConGestor, CentradoSobreLaFichaSeCierraConEscapeYSeVaConSuContacto)
{
    TPanelContactos* panel = Entra();
    ASSERT_EQ(panel->datos.ContactosActuales.count(5), 1u);
    panel->verFormContacto(panel->datos.ContactosActuales.at(5));
    TFormContactos* ficha = panel->formulario;
    ASSERT_NE(ficha, nullptr);
    Comprueba(ficha);
    TEditarGrupos* editor = ficha->dameEditarGrupos();

    for (int vez = 1; vez <= 2; vez++) {
        SCOPED_TRACE("opening " + std::to_string(vez));
        Pulsa(ficha->grupos);
        Comprueba(editor, ficha);
        // The phone's icon in both title bars, as in the main window's.
        for (wxTopLevelWindow* w : {static_cast<wxTopLevelWindow*>(ficha), static_cast<wxTopLevelWindow*>(editor)}) {
            const std::optional<TEnX> en_x = servidor.Busca(w->GetTitle());
            EXPECT_TRUE(en_x && en_x->icono) << "no icon on \"" << w->GetTitle() << "\"";
        }
        wxUIActionSimulator().Char(WXK_ESCAPE);
        ASSERT_TRUE(espera_hasta([&] { return !editor->IsShown(); }, 3000)) << "Escape left it open";
        EXPECT_TRUE(ficha->IsShown());
        // Its card elsewhere: the next opening follows it.
        ficha->Move(ficha->GetPosition() + wxPoint(70, 40));
    }

    // Open with a group ticked, and the contact deleted from the card.
    Pulsa(ficha->grupos);
    Comprueba(editor, ficha);
    const int trabajo = editor->grupos->FindString("Trabajo");
    ASSERT_NE(trabajo, wxNOT_FOUND);
    editor->grupos->Check(static_cast<unsigned int>(trabajo));
    {
        const DevuelveId<wxGenericMessageDialog> si(wxID_OK);
        wxTestingModalHook gancho(__FILE__, __LINE__, __WXFUNCTION__);
        gancho.AddExpectation(si);
        Pulsa(ficha->eliminar);
        gancho.CheckUnmetExpectations();
    }
    ASSERT_TRUE(espera_hasta([&] { return panel->datos.ContactosActuales.count(5) == 0 && Quieto(panel); }, 20000));
    EXPECT_FALSE(ficha->IsShown());

    // Whatever "Editar grupos" is left on the screen, its "Guardar" is pressed.
    Pump(100);
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<TEditarGrupos*>(w); d && d->IsShown()) {
            ADD_FAILURE() << "the groups editor outlived its contact";
            Pulsa(d->guardar);
        }
    ASSERT_TRUE(espera_hasta([&] { return Quieto(panel); }, 20000));
    EXPECT_EQ(Asignaciones(), 0);
}

// The card moved while the window manager lags behind (stopped here, as a
// busy machine may hold it): the editor opened then is centred where the
// card is going, not where the server still shows it.
TEST_F(GruposConGestor, CentradoSobreLaFichaQueElGestorAunNoHaMovido)
{
    TPanelContactos* panel = Entra();
    ASSERT_EQ(panel->datos.ContactosActuales.count(5), 1u);
    panel->verFormContacto(panel->datos.ContactosActuales.at(5));
    TFormContactos* ficha = panel->formulario;
    ASSERT_NE(ficha, nullptr);
    Comprueba(ficha);
    TEditarGrupos* editor = ficha->dameEditarGrupos();
    Pulsa(ficha->grupos);
    Comprueba(editor, ficha);
    wxUIActionSimulator().Char(WXK_ESCAPE);
    ASSERT_TRUE(espera_hasta([&] { return !editor->IsShown(); }, 3000)) << "Escape left it open";
    const pid_t gestor = servidor.PidDelGestor();
    ASSERT_GT(gestor, 0) << "the window manager does not tell its process";
    ASSERT_EQ(kill(gestor, SIGSTOP), 0);
    ficha->Move(ficha->GetPosition() + wxPoint(70, 40));
    Pulsa(ficha->grupos);
    Pump(300);
    ASSERT_EQ(kill(gestor, SIGCONT), 0);
    Comprueba(editor, ficha);
}

// Escape closes a contact's card in its viewing mode however it came back
// to it: just opened, after "Guardar" on the edited contact, after
// "Cancelar". Each button is clicked as the user clicks it, so it holds the
// focus as the page it stands on is put away.
TEST_F(GruposConGestor, EscapeCierraLaFichaTrasGuardarOCancelar)
{
    TPanelContactos* panel = Entra();
    ASSERT_EQ(panel->datos.ContactosActuales.count(5), 1u);
    int editados = 0;
    const struct {
        const char* caso;
        std::function<void(TFormContactos*)> antes;
    } casos[] = {
        {"just opened", [](TFormContactos*) {}},
        {"after Guardar",
         [&](TFormContactos* ficha) {
             ClicDeRaton(ficha->editar);
             ASSERT_TRUE(espera_hasta([&] { return ficha->panelEditar->IsShown(); }, 3000));
             const wxString nombre = wxString::Format("Ana%d", ++editados);
             ficha->nombre->ChangeValue(nombre);
             ClicDeRaton(ficha->guardar);
             ASSERT_TRUE(espera_hasta(
                 [&] {
                     return Quieto(panel) && panel->datos.ContactosActuales.count(5) &&
                            panel->datos.ContactosActuales.at(5).nombre == nombre &&
                            ficha->panelVer->IsShown();
                 },
                 20000))
                 << "not saved";
         }},
        {"after Cancelar",
         [](TFormContactos* ficha) {
             ClicDeRaton(ficha->editar);
             ASSERT_TRUE(espera_hasta([&] { return ficha->panelEditar->IsShown(); }, 3000));
             ClicDeRaton(ficha->cancelar);
             ASSERT_TRUE(espera_hasta([&] { return ficha->panelVer->IsShown(); }, 3000));
         }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        panel->verFormContacto(panel->datos.ContactosActuales.at(5));
        TFormContactos* ficha = panel->formulario;
        ASSERT_NE(ficha, nullptr);
        Comprueba(ficha);
        c.antes(ficha);
        ASSERT_FALSE(HasFatalFailure());
        Pump(200);
        ASSERT_TRUE(ficha->IsShown() && ficha->IsActive());
        wxUIActionSimulator().Char(WXK_ESCAPE);
        ASSERT_TRUE(espera_hasta([&] { return !ficha->IsShown(); }, 3000)) << "Escape left the card open";
        ficha->Hide();
        Pump(200);
    }
}

} // namespace
