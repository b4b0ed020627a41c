// The settings dialog as built, before the settings object fills it: pages,
// entries, selections, states and limits.
#include "tests/support/pantalla_prueba.h"
#include "tests/layouts/ventanas_prueba.h"
#include "tests/support/home_temporal.h"
#include "tests/support/servicio_prueba.h"

#include <wx/statbox.h>

namespace {

// Builds the settings dialog from a service configuration and checks what its widgets hold before
// anything else fills them. SetUp writes the configuration to the temporary home, reads it into a
// TServicio, installs that and only then constructs the dialog, because the server entries are
// compared with that configuration. Each test gets a fresh dialog. Most checks read labels,
// entries and states through tables of expected values, while those about layout or visibility
// first show the dialog and run the event loop.
class Configuracion : public TPruebaConHome {
protected:
    void SetUp() override
    {
        // The servers come from the service configuration.
        home.Escribe(home.Preferencias() + "servicio.conf",
                     "servidor_sip = sip.prueba.example\n"
                     "servidores_alternativos = sip3.prueba.example, 127.0.0.2, 127.0.0.3\n");
        // Starts from the default service, so the file has to supply only the servers.
        TServicio s = servicio_por_defecto();
        ASSERT_TRUE(servicio_lee_fichero(home.Preferencias() + "servicio.conf", s));
        servicio_prueba_pon(s);
        // Must come after the service is installed, since the server list is expected to hold its
        // names.
        v = new TConfiguracionPrueba;
    }
    void TearDown() override
    {
        v->Destroy();
        // Lets the event loop carry out the deletion that Destroy has only queued.
        Pump(20);
    }
    TConfiguracionPrueba* v = nullptr;
};

// Takes the base class that wxChoice and wxCheckListBox share, so one helper reads the entries of
// both.
wxArrayString entradas_de(const wxItemContainerImmutable* c)
{
    return c->GetStrings();
}

// Builds the expected entries through U8, so accented texts compare equal to the labels. The
// comparison of two arrays covers their order as well as their content.
wxArrayString lista(std::initializer_list<const char*> textos)
{
    wxArrayString r;
    for (const char* t : textos)
        r.Add(U8(t));
    return r;
}

TEST_F(Configuracion, DialogoYPaginas)
{
    EXPECT_EQ(v->GetTitle(), U8("Configuración avanzada"));
    // The given size, or larger where GTK's controls need more room.
    EXPECT_GE(v->GetSize().x, 611);
    EXPECT_GE(v->GetSize().y, 422);
    // The default button is the one that Enter presses, so here Enter cancels.
    EXPECT_EQ(v->GetDefaultItem(), v->cancelar);
    EXPECT_EQ(v->cancelar->GetLabel(), "Cancelar");
    EXPECT_EQ(v->aceptar->GetLabel(), "Aceptar");
    // The settings object chooses the escape and affirmative ids itself.
    EXPECT_EQ(v->GetEscapeId(), wxID_ANY);
    // wxDialog itself starts with these two values, so the check shows that the layout leaves them
    // alone.
    EXPECT_EQ(v->GetAffirmativeId(), wxID_OK);

    const char* titulos[] = {"Audio", "Disp. de sonido", "Conexión", "Visualización", "Oficina Virtual",
                             "Contactos", "Etiquetas"};
    // Runs parallel to titulos: entry i of both arrays describes the same page, and its position
    // is the page index.
    wxPanel* paginas[] = {v->panelAudio,          v->panelDispositivos, v->panelConexion, v->panelVisualizacion,
                          v->panelOficinaVirtual, v->panelContactos,    v->panelEtiquetas};
    // Stops the test on another count, because the loop below asks for pages 0 to 6.
    ASSERT_EQ(v->notebook->GetPageCount(), 7u);
    for (size_t i = 0; i < 7; i++) {
        EXPECT_EQ(v->notebook->GetPageText(i), U8(titulos[i]));
        EXPECT_EQ(v->notebook->GetPage(i), paginas[i]);
        // Lets the Tab key move between the controls of the page.
        EXPECT_TRUE(paginas[i]->HasFlag(wxTAB_TRAVERSAL));
    }
    EXPECT_EQ(v->notebook->GetSelection(), 0);
}

// Shown on the 1280 x 1024 screen, every page shows all of its rows whole
// (GTK's controls are taller than those the given size was chosen for).
TEST_F(Configuracion, CadaPaginaSeVeEntera)
{
    // Sizes and positions are settled only once the dialog is shown, so this comes before every
    // measurement.
    muestra(v);
    EXPECT_GE(v->GetSize().x, 611);
    EXPECT_GE(v->GetSize().y, 422);
    EXPECT_LE(v->GetSize().x, 1280);
    EXPECT_LE(v->GetSize().y, 1024);
    for (size_t i = 0; i < v->notebook->GetPageCount(); i++) {
        SCOPED_TRACE(v->notebook->GetPageText(i).utf8_string());
        v->notebook->SetSelection(i);
        // Gives the newly selected page time to be laid out before it is measured.
        Pump(50);
        // The result is compared as text, so a failure prints what the helper found along with the
        // page title from the trace.
        EXPECT_EQ(fuera_del_cliente(v), "");
    }
    // The last row of the first page, the one a short dialog loses.
    v->notebook->SetSelection(0);
    Pump(50);
    // A control's rectangle is relative to its parent, so the page's client area is taken from the
    // origin to be comparable with it.
    const wxRect pagina(wxPoint(0, 0), v->panelAudio->GetClientSize());
    // Contains needs the whole rectangle inside, so a row that is cut in half fails too.
    EXPECT_TRUE(pagina.Contains(v->volumen->GetRect()));
}

TEST_F(Configuracion, EntradasYSelecciones)
{
    // Each row holds a choice, its entries in order and the one selected at the start. For
    // servidor the expected list is the servidor_sip value followed by the three
    // servidores_alternativos in file order, which makes four entries with the first selected.
    const struct {
        const char* nombre;
        wxChoice* eleccion;
        wxArrayString entradas;
        const char* elegida;
    } casos[] = {
        {"calidadAudio", v->calidadAudio, lista({"Reducida (poco ancho de banda)", "Normal (recomendada)"}),
         "Normal (recomendada)"},
        {"jitterBuffer", v->jitterBuffer, lista({"Usar buffer máximo", "Usar buffer medio (recomendado)", "No usar"}),
         "Usar buffer medio (recomendado)"},
        {"volumen", v->volumen, lista({"Máximo", "Alto", "Normal", "Bajo", "Mínimo"}), "Normal"},
        {"dispositivoEntrada", v->dispositivoEntrada, lista({"Dispositivo de entrada por defecto"}),
         "Dispositivo de entrada por defecto"},
        {"dispositivoSalida", v->dispositivoSalida, lista({"Dispositivo de salida por defecto"}),
         "Dispositivo de salida por defecto"},
        {"servidor", v->servidor, lista({"sip.prueba.example", "sip3.prueba.example", "127.0.0.2", "127.0.0.3"}),
         "sip.prueba.example"},
        {"tasaRefresco", v->tasaRefresco,
         lista({"No refrescar", "5 minutos", "10 minutos", "15 minutos", "20 minutos", "25 minutos", "30 minutos"}),
         "10 minutos"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(entradas_de(c.eleccion), c.entradas);
        // Compares the selected text and not its index, so a failure shows the wrong entry by
        // name.
        EXPECT_EQ(c.eleccion->GetStringSelection(), U8(c.elegida));
    }
    // Filled by the settings object from the account's masks.
    for (wxChoice* m : {v->mascara1, v->mascara2, v->mascara3}) {
        EXPECT_EQ(m->GetCount(), 0u);
        // An empty choice has no selection, which wx reports as wxNOT_FOUND.
        EXPECT_EQ(m->GetSelection(), wxNOT_FOUND);
    }
    EXPECT_EQ(entradas_de(v->modulos), lista({"Contactos", "Historial", "Buzón", "Extensiones"}));
    EXPECT_EQ(v->origenNombres->GetCount(), 2u);
    EXPECT_EQ(v->origenNombres->GetSelection(), 0);
    EXPECT_EQ(v->origenNombres->GetStringSelection(), "Usar las etiquetas definidas en la web");
    // A single column puts the two options one above the other.
    EXPECT_EQ(v->origenNombres->GetColumnCount(), 1u);
    // The two device icons start without a picture; an invalid bitmap is the expected state here.
    EXPECT_FALSE(v->iconoEntrada->GetBitmap().IsOk());
    EXPECT_FALSE(v->iconoSalida->GetBitmap().IsOk());
}

TEST_F(Configuracion, CasillasActivadasYOcultas)
{
    // Gives the label and the starting tick of ten boxes: the first three are ticked and the other
    // seven are not.
    const struct {
        const char* nombre;
        wxCheckBox* casilla;
        const char* texto;
        bool marcada;
    } casos[] = {
        {"sonidoTeclado", v->sonidoTeclado, "Sonidos del teclado numérico", true},
        {"cancelarEco", v->cancelarEco, "Cancelar eco (recomendado)", true},
        {"reduccionRuido", v->reduccionRuido, "Reducción de ruido (recomendado)", true},
        {"usarHD", v->usarHD, "Usar calidad HD en llamadas internas (beta)", false},
        {"fijarPuertos", v->fijarPuertos, "Fijar puertos: ", false},
        {"borrarRegistro", v->borrarRegistro, "Borrar el registro al cerrar la aplicación", false},
        {"usarNotificaciones", v->usarNotificaciones,
         "Usar notificaciones para mostrar nuevas llamadas (menos invasivo)", false},
        {"accederOutlook", v->accederOutlook, "Acceder a los contactos del Outlook", false},
        {"preferirOutlook", v->preferirOutlook,
         "Los contactos del Outlook tendrán preferencia sobre los de la cuenta", false},
        {"autoOutlook", v->autoOutlook,
         "Abrir automáticamente el contacto en el Outlook cuando llegue una llamada", false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(c.casilla->GetLabel(), U8(c.texto));
        EXPECT_EQ(c.casilla->GetValue(), c.marcada);
    }
    // Ticks are separate from the selection in a check list, so each entry is asked by index.
    for (unsigned i = 0; i < v->modulos->GetCount(); i++)
        EXPECT_FALSE(v->modulos->IsChecked(i)) << i;

    // Disabled until "Fijar puertos" and "Usar los nombres definidos aquí".
    wxWindow* apagados[] = {v->puertoInicial, v->puertoFinal,  v->textoNombre1,   v->nombreUsuario1,
                            v->textoNombre2,  v->nombreUsuario2, v->textoNombre3, v->nombreUsuario3};
    for (wxWindow* w : apagados)
        EXPECT_FALSE(w->IsEnabled()) << w->GetLabel();
    // Being editable is separate from being enabled: enabling puertoFinal would still not let the
    // user type in it, while puertoInicial would accept text.
    EXPECT_FALSE(v->puertoFinal->IsEditable());
    EXPECT_TRUE(v->puertoInicial->IsEditable());
    // Only the width is compared; the height is left to the control.
    EXPECT_EQ(v->puertoInicial->GetMinSize().x, 50);
    EXPECT_EQ(v->puertoFinal->GetMinSize().x, 50);

    // The label belongs to the static box inside the sizer, since a sizer is not a window and has
    // no label.
    EXPECT_EQ(v->cajaLlamada->GetStaticBox()->GetLabel(), "Cuando llega una llamada");
    EXPECT_EQ(v->cajaOutlook->GetStaticBox()->GetLabel(), U8("Integración con Microsoft Outlook"));

    // autoOutlook keeps its value but is never shown, on its page or elsewhere.
    muestra(v);
    // Pages count from 0, so 5 is panelContactos, the sixth title in the list of DialogoYPaginas.
    // Its controls can be on screen only while this page is selected.
    v->notebook->SetSelection(5);
    // Laid out again before the checks, so that they also cover a layout pass bringing the hidden
    // box back.
    v->Layout();
    Pump(100);
    // A visible neighbour proves that the page is on screen, so the two negative checks below
    // speak of autoOutlook alone.
    EXPECT_TRUE(v->accederOutlook->IsShownOnScreen());
    EXPECT_FALSE(v->autoOutlook->IsShown());
    // IsShown reads the box's own state, while IsShownOnScreen also needs every parent to be
    // shown.
    EXPECT_FALSE(v->autoOutlook->IsShownOnScreen());
}

} // namespace
