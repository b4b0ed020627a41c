// The wiring of the nine other layouts, in one table: each source and event
// reaches exactly its handler, and the events left unwired reach none.
#include "layouts/listas_contactos.h"
#include "tests/layouts/ventanas_prueba.h"

#include <wx/frame.h>

namespace {

// Checks the wiring of nine windows by sending synthetic events to their sources and reading what
// the window's recording subclass noted. The fixture builds eight of the windows in member
// initialisers and the panel in SetUp, because the panel needs a parent frame first. The first
// test walks a table of TFila rows through envia_evento and compares the slot, type and source
// found in llegadas. The second compares the number of connections, which also shows a missing or
// repeated one. The last uses a plain VFormContactos to see that events still travel on when no
// handler is overridden.
class ConexionesVentanas : public ::testing::Test {
protected:
    void SetUp() override
    {
        marco = new wxFrame(nullptr, wxID_ANY, "panel");
        panel = new TPanelContactosPrueba(marco);
    }
    void TearDown() override
    {
        // panel is not in the list: marco is its parent and deletes it, so destroying both would
        // free it twice. The list's type is spelled out because the pointers have different
        // classes and none could be deduced.
        for (wxWindow* w : std::initializer_list<wxWindow*>{about, opciones, nomol, auriculares, config, marco,
                                                            select, grupos, form})
            w->Destroy();
        // wxWidgets puts off deleting a destroyed top-level window until the event loop is idle,
        // so the loop gets a turn here, before another test builds its own windows.
        Pump(20);
    }

    TAboutPrueba* about = new TAboutPrueba;
    TDialogOpcionesPrueba* opciones = new TDialogOpcionesPrueba;
    TDialogNoMolPrueba* nomol = new TDialogNoMolPrueba;
    TAuricularesPrueba* auriculares = new TAuricularesPrueba;
    TConfiguracionPrueba* config = new TConfiguracionPrueba;
    wxFrame* marco = nullptr;
    TPanelContactosPrueba* panel = nullptr;
    TSelectContactosPrueba* select = new TSelectContactosPrueba;
    TEditarGruposPrueba* grupos = new TEditarGruposPrueba;
    TFormContactosPrueba* form = new TFormContactosPrueba;
};

struct TFila {
    const char* nombre;
    // Where the arrival is recorded: the window under test, also when the event starts at one of
    // its controls. Slots are numbered from 0 within each window, so a slot means nothing without
    // its registro.
    TRegistro* registro;
    wxWindow* fuente;
    wxEventType tipo;
    int slot; // -1: nothing may arrive
};

TEST_F(ConexionesVentanas, CadaOrigenLlegaASuManejador)
{
    const wxEventType boton = wxEVT_BUTTON, cierre = wxEVT_CLOSE_WINDOW, casilla = wxEVT_CHECKBOX,
                      eleccion = wxEVT_CHOICE, texto = wxEVT_TEXT, tamano = wxEVT_SIZE;
    VConfiguracion* c = config;
    VFormContactos* f = form;
    // Source and event type together pick the handler, since one control may have several: grupos
    // in the panel reaches slot 4 on a selection and slot 5 on a right click. Two sources may also
    // share a slot, as usarNotificaciones and accederOutlook do with slot 3.
    const TFila tabla[] = {
        {"VAbout", about, about, cierre, 0},
        {"VAbout.ok", about, about->ok, boton, 1},

        {"VDialogOpciones", opciones, opciones, cierre, 0},
        {"VDialogOpciones.ok", opciones, opciones->ok, boton, 1},

        {"VDialogNoMol", nomol, nomol, cierre, 0},
        {"permanente", nomol, nomol->permanente, boton, 1},
        {"seisHoras", nomol, nomol->seisHoras, boton, 2},
        {"unaHora", nomol, nomol->unaHora, boton, 3},
        {"treintaMinutos", nomol, nomol->treintaMinutos, boton, 4},
        {"quinceMinutos", nomol, nomol->quinceMinutos, boton, 5},
        {"VDialogNoMol.cancelar", nomol, nomol->cancelar, boton, 6},

        {"VAuriculares", auriculares, auriculares, cierre, 0},
        {"cerrar", auriculares, auriculares->cerrar, boton, 1},
        {"noVolverAMostrar", auriculares, auriculares->noVolverAMostrar, casilla, -1},

        {"servidor", config, c->servidor, eleccion, 0},
        {"fijarPuertos", config, c->fijarPuertos, casilla, 1},
        {"puertoInicial", config, c->puertoInicial, texto, 2},
        {"usarNotificaciones", config, c->usarNotificaciones, casilla, 3},
        {"accederOutlook", config, c->accederOutlook, casilla, 3},
        {"origenNombres", config, c->origenNombres, wxEVT_RADIOBOX, 4},
        {"aceptar", config, c->aceptar, boton, 5},
        {"VConfiguracion.cancelar", config, c->cancelar, boton, 6},
        // Read by the settings object when it needs them; nothing is wired.
        {"sonidoTeclado", config, c->sonidoTeclado, casilla, -1},
        {"cancelarEco", config, c->cancelarEco, casilla, -1},
        {"reduccionRuido", config, c->reduccionRuido, casilla, -1},
        {"usarHD", config, c->usarHD, casilla, -1},
        {"borrarRegistro", config, c->borrarRegistro, casilla, -1},
        {"preferirOutlook", config, c->preferirOutlook, casilla, -1},
        {"autoOutlook", config, c->autoOutlook, casilla, -1},
        {"calidadAudio", config, c->calidadAudio, eleccion, -1},
        {"jitterBuffer", config, c->jitterBuffer, eleccion, -1},
        {"volumen", config, c->volumen, eleccion, -1},
        {"dispositivoEntrada", config, c->dispositivoEntrada, eleccion, -1},
        {"dispositivoSalida", config, c->dispositivoSalida, eleccion, -1},
        {"mascara1", config, c->mascara1, eleccion, -1},
        {"mascara2", config, c->mascara2, eleccion, -1},
        {"mascara3", config, c->mascara3, eleccion, -1},
        {"tasaRefresco", config, c->tasaRefresco, eleccion, -1},
        {"modulos", config, c->modulos, wxEVT_CHECKLISTBOX, -1},
        {"puertoFinal", config, c->puertoFinal, texto, -1},
        {"nombreUsuario1", config, c->nombreUsuario1, texto, -1},

        {"VPanelContactos", panel, panel, tamano, 0},
        {"VPanelContactos.buscador", panel, panel->buscador, texto, 1},
        {"nuevoContacto", panel, panel->nuevoContacto, boton, 2},
        {"opciones", panel, panel->opciones, boton, 3},
        {"VPanelContactos.grupos", panel, panel->grupos, wxEVT_COMBOBOX, 4},
        {"grupos derecho", panel, panel->grupos, wxEVT_RIGHT_DOWN, 5},
        {"listaContactos", panel, panel->listaContactos, wxEVT_KEY_DOWN, 6},

        {"VSelectContactos", select, select, tamano, 0},
        {"VSelectContactos.buscador", select, select->buscador, texto, 1},
        {"VSelectContactos.grupos", select, select->grupos, wxEVT_COMBOBOX, 2},
        {"VSelectContactos.ok", select, select->ok, boton, 3},
        {"VSelectContactos.cancelar", select, select->cancelar, boton, 4},

        {"VEditarGrupos.guardar", grupos, grupos->guardar, boton, 0},
        {"VEditarGrupos", grupos, grupos, tamano, -1},
        {"VEditarGrupos.grupos", grupos, grupos->grupos, wxEVT_CHECKLISTBOX, -1},

        {"VFormContactos", form, form, cierre, 0},
        {"editar", form, f->editar, boton, 1},
        {"VFormContactos.grupos", form, f->grupos, boton, 2},
        {"eliminar", form, f->eliminar, boton, 3},
        {"foto entra", form, f->foto, wxEVT_ENTER_WINDOW, 4},
        {"foto mueve", form, f->foto, wxEVT_MOTION, 5},
        {"modFoto", form, f->modFoto, boton, 6},
        {"modFoto sale", form, f->modFoto, wxEVT_LEAVE_WINDOW, 7},
        {"modFoto mueve", form, f->modFoto, wxEVT_MOTION, 8},
        {"nombre", form, f->nombre, texto, 9},
        {"apellidos", form, f->apellidos, texto, 10},
        {"mismoNombre", form, f->mismoNombre, wxEVT_HYPERLINK, 11},
        {"mismoTelefono", form, f->mismoTelefono, wxEVT_HYPERLINK, 12},
        {"mismoEmail", form, f->mismoEmail, wxEVT_HYPERLINK, 13},
        {"VFormContactos.guardar", form, f->guardar, boton, 14},
        {"VFormContactos.cancelar", form, f->cancelar, boton, 15},
        {"foto sale", form, f->foto, wxEVT_LEAVE_WINDOW, -1},
        {"modFoto entra", form, f->modFoto, wxEVT_ENTER_WINDOW, -1},
        {"organizacion", form, f->organizacion, texto, -1},
        {"provincia", form, f->provincia, eleccion, -1},
    };

    for (const TFila& fila : tabla) {
        SCOPED_TRACE(fila.nombre);
        // Rows for the same window share one record, and earlier rows or size events may have left
        // entries in it. Clearing just before sending means that what is found belongs to this
        // row.
        fila.registro->llegadas.clear();
        envia_evento(fila.fuente, fila.tipo);
        if (fila.slot < 0) {
            // Google Test evaluates the streamed text only when the check fails, and then the list
            // is not empty, so element 0 exists.
            EXPECT_TRUE(fila.registro->llegadas.empty()) << "llegó al slot " << fila.registro->llegadas[0].slot;
            continue;
        }
        // ASSERT leaves the whole test on a mismatch, because the lines below read element 0. A
        // size of 2 would mean that the event was bound twice or reached a second handler.
        ASSERT_EQ(fila.registro->llegadas.size(), 1u);
        const TLlegada& l = fila.registro->llegadas[0];
        EXPECT_EQ(l.slot, fila.slot);
        EXPECT_EQ(l.tipo, fila.tipo);
        // The event must still name the control it started from, not the window that handled it;
        // for the window's own close and size events both are the same.
        EXPECT_EQ(l.objeto, fila.fuente);
    }
}

TEST_F(ConexionesVentanas, CadaLayoutHaceSusConexiones)
{
    // The counts are taken once, while this table is initialised. They count bindings, not slots:
    // VConfiguracion uses slots 0 to 6, seven in all, but slot 3 is bound to two check boxes,
    // which gives 8.
    const struct {
        const char* nombre;
        size_t hechas;
        size_t esperadas;
    } casos[] = {
        {"VAbout", about->Conexiones(), 2},
        {"VDialogOpciones", opciones->Conexiones(), 2},
        {"VDialogNoMol", nomol->Conexiones(), 7},
        {"VAuriculares", auriculares->Conexiones(), 2},
        {"VConfiguracion", config->Conexiones(), 8},
        {"VPanelContactos", panel->Conexiones(), 7},
        {"VSelectContactos", select->Conexiones(), 5},
        {"VEditarGrupos", grupos->Conexiones(), 1},
        {"VFormContactos", form->Conexiones(), 16},
    };
    for (const auto& c : casos)
        EXPECT_EQ(c.hechas, c.esperadas) << c.nombre;
}

// Without overrides every event goes on: a control's command event reaches
// the window behind the control.
TEST(ConexionesSinOverride, ElEventoSigueHastaLaVentana)
{
    auto* form = new VFormContactos;
    int vistos = 0;
    // Both handlers hold vistos by reference, so the form has to be gone before the variable is;
    // Destroy and Pump at the end come while it still exists. Neither handler calls Skip, so an
    // event counted here goes no further.
    form->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { vistos++; });
    form->Bind(wxEVT_TEXT, [&](wxCommandEvent&) { vistos++; });
    EXPECT_TRUE(envia_evento(form->editar, wxEVT_BUTTON));
    EXPECT_TRUE(envia_evento(form->nombre, wxEVT_TEXT));
    EXPECT_EQ(vistos, 2);
    form->Destroy();
    Pump(20);
}

} // namespace
