// The real main window: construction, pages, the line display on its
// widgets, the accessible view, the small dialogs and the end (the keys are
// in test_ventana_teclas_gui.cpp).
#include "layouts/listas_web.h"
#include "base/reloj.h"
#include "platform/sonido.h"
#include "principal/dialogos.h"
#include "principal/lineas.h"
#include "tests/principal/ventana_prueba.h"
#include "tests/principal/ventana_gui_prueba.h"
#include "tests/support/pantalla_prueba.h"
#include "tests/support/reloj_prueba.h"

#include <sys/stat.h>
#include <wx/datetime.h>
#include <wx/dcclient.h>
#include <wx/filename.h>
#include <wx/notebook.h>

#include <cstring>
#include <functional>

namespace {

// The headset advice as the user closes it: the box ticked or not.
class CierraAuriculares : public wxExpectModalBase<TAuriculares, CierraAuriculares> {
public:
    // The count and the link are written through pointers because OnInvoked is const and the test
    // reads both after the dialog has closed. enlace may be null when the test has no use for the
    // link; veces may not.
    CierraAuriculares(bool marcar, int* veces, wxString* enlace) : marcar(marcar), veces(veces), enlace(enlace) {}

protected:
    int OnInvoked(TAuriculares* dialogo) const override
    {
        ++*veces;
        if (enlace)
            *enlace = dialogo->enlaceWiki->GetURL();
        // The box is set before Cerrar(), because closing is what leaves or removes the marker
        // file, according to the box's state at that moment.
        dialogo->noVolverAMostrar->SetValue(marcar);
        dialogo->Cerrar();
        return wxID_OK;
    }

private:
    bool marcar;
    int* veces;
    wxString* enlace;
};

// A modal dialog of class D that ends at once with id.
template <class D>
class Devuelve : public wxExpectModalBase<D, Devuelve<D>> {
public:
    explicit Devuelve(int id) : id(id) {}

protected:
    // The dialog is not touched: the value returned here is what the caller's ShowModal() gets, so
    // the test decides how the dialog ended and the dialog's fields stay as the test set them.
    int OnInvoked(D*) const override { return id; }

private:
    int id;
};

// Finds the item by its visible texts, in UTF-8. wxWidgets strips mnemonic marks from both sides
// before comparing, and returns wxNOT_FOUND when there is no such menu or item.
int IdMenu(TPrincipal* p, const char* menu, const char* item)
{
    return p->GetMenuBar()->FindMenuItem(wxString::FromUTF8(menu), wxString::FromUTF8(item));
}

// Runs the menu handler synchronously, so a dialog it opens comes up inside the wxTEST_DIALOG that
// surrounds the call. No real click takes place: a check item does not toggle by itself, and the
// test must call Check() first.
void Menu(TPrincipal* p, int id)
{
    wxCommandEvent e(wxEVT_MENU, id);
    e.SetEventObject(p);
    p->ProcessWindowEvent(e);
}

// The name is appended directly, so PRALIX_ARTEFACTOS has to end in a separator. wxPATH_MKDIR_FULL
// creates missing parents and accepts a directory that is already there.
std::string Artefacto(const char* nombre)
{
    wxFileName::Mkdir(PRALIX_ARTEFACTOS, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    return std::string(PRALIX_ARTEFACTOS) + nombre;
}

// Saves a picture of the window and requires more than 8 different colours in it, so a blank or
// unpainted window fails. The ASSERTs return from this helper alone; the calling test goes on.
void Captura(wxWindow* w, const char* nombre)
{
    wxImage imagen = captura(w);
    ASSERT_TRUE(imagen.IsOk()) << nombre;
    const std::string ruta = Artefacto(nombre);
    ASSERT_TRUE(imagen.SaveFile(ruta, wxBITMAP_TYPE_PNG)) << ruta;
    EXPECT_TRUE(std::filesystem::exists(ruta));
    EXPECT_GT(colores(imagen), 8u) << nombre;
}

// Three starts over the same preferences: the first closes the advice unticked and leaves no
// marker, the second ticks it and leaves one, the third must open without the advice. The menu
// then shows it on request and unticking removes the marker.
TEST_F(Ventana, PrimerArranque)
{
    int veces = 0;
    wxString enlace;
    // The window is built inside the macro because the advice opens from the event loop, after the
    // constructor has returned; the wait runs that loop for up to 3 seconds. motor is taken before
    // the move, since the window owns the engine afterwards.
    wxTEST_DIALOG(
        {
            auto m = std::make_unique<TMotorGuion>();
            m->cual[2] = 1;
            motor = m.get();
            principal = new TPrincipal(nullptr, std::move(m));
            espera_hasta([&] { return veces > 0; }, 3000);
            Pump(100);
        },
        CierraAuriculares(false, &veces, &enlace));
    EXPECT_EQ(veces, 1) << "shown once, after start-up";
    EXPECT_TRUE(enlace.StartsWith("https://")) << enlace;
    EXPECT_TRUE(enlace.EndsWith("/wiki/index.php/Auriculares_para_VoIP")) << enlace;

    wxNotebook* nb = principal->notebookPrincipal;
    ASSERT_EQ(nb->GetPageCount(), 5u);
    const char* titulos[] = {"Teclado", "Contactos", "Historial", "Buzón", "Registro"};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(nb->GetPageText(i), wxString::FromUTF8(titulos[i])) << i;
        // Of the five pages just the last, "Registro", can be used at this point, and it is also
        // the selected one.
        EXPECT_EQ(nb->GetPage(i)->IsEnabled(), i == 4) << i;
    }
    EXPECT_EQ(nb->GetPage(0), principal->paginaTeclado);
    EXPECT_EQ(nb->GetSelection(), 4);
    for (wxWindow* w : std::initializer_list<wxWindow*>{principal->imagenLlamar, principal->imagenColgar,
                                                       principal->botonLlamar, principal->botonColgar,
                                                       principal->imagenLinea1, principal->imagenLinea2,
                                                       principal->imagenLinea3, principal->botonL1,
                                                       principal->botonL2, principal->botonL3})
        EXPECT_FALSE(w->IsEnabled()) << w->GetLabel();
    wxButton* sk[] = {principal->botonSK1, principal->botonSK2, principal->botonSK3, principal->botonSK4,
                      principal->botonSK5};
    const char* etiquetas[] = {"Buzón", "Desviar", "Espera", "Mudo", "Conferencia"};
    for (int k = 0; k < 5; k++) {
        EXPECT_EQ(sk[k]->GetLabel(), wxString::FromUTF8(etiquetas[k]));
        EXPECT_FALSE(sk[k]->IsEnabled()) << k;
    }
    EXPECT_EQ(principal->botonL1->GetLabel(), "L1:  NO");
    EXPECT_EQ(principal->barraEstado->GetStatusText(0), "Voip Pralix iniciado");
    EXPECT_EQ(principal->GetTitle(), "Voip Pralix");
    EXPECT_TRUE(principal->IsShown());
    // The accessible text carries the start-up message too, although the accessible view is off:
    // both texts are kept up to date whichever is in view.
    EXPECT_NE(principal->info_llamada_acc->GetLabelText().Find("Voip Pralix iniciado"), wxNOT_FOUND);
    EXPECT_FALSE(principal->modo_accesibilidad);
    EXPECT_FALSE(principal->sizerTelefono->IsShown(principal->sizerLlamarTexto));
    EXPECT_FALSE(std::filesystem::exists(Preferencia("info_auriculares_mostrada.dat")));
    Destruye();

    // Ticked and closed: not at the next start.
    veces = 0;
    wxTEST_DIALOG(
        {
            principal = new TPrincipal(nullptr, std::make_unique<TMotorGuion>());
            espera_hasta([&] { return veces > 0; }, 3000);
        },
        CierraAuriculares(true, &veces, nullptr));
    EXPECT_EQ(veces, 1);
    // The marker holds a single line end; a ticked box is told from an unticked one by whether the
    // file exists.
    EXPECT_EQ(lee_fichero(Preferencia("info_auriculares_mostrada.dat")), "\n");
    Destruye();
    Construye(); // no dialog may open

    // The help menu shows it even so; unticked, the marker goes.
    veces = 0;
    wxTEST_DIALOG(Menu(principal, IdMenu(principal, "A&yuda", "Información sobre auriculares")),
                  CierraAuriculares(false, &veces, nullptr));
    EXPECT_EQ(veces, 1);
    EXPECT_FALSE(std::filesystem::exists(Preferencia("info_auriculares_mostrada.dat")));
}

// The preference changes the engine's rate, 16000 with the file and 8000 without it, but not the
// tones: the call tones come from the 16 kHz files in both cases, and both sets of key tones are
// loaded.
TEST_F(Ventana, TonosDe16kHzConOSinHD)
{
    AvisoVisto();
    for (bool hd : {true, false}) {
        SCOPED_TRACE(hd);
        // Both rounds share one home directory, so the second has to remove the file that the
        // first one wrote before it builds its window.
        if (hd)
            home.Escribe(Preferencia("usar_hd.dat"), "1\n");
        else
            std::filesystem::remove(Preferencia("usar_hd.dat"));
        SIN_DIALOGOS({ principal = new TPrincipal(nullptr); });
        // The rate is asked of a newly made engine object, so it has to come from outside the
        // object and not from something the window told its own engine.
        EXPECT_EQ(TMotorReal().audio_frecuencia(), hd ? 16000 : 8000);
        TControlLlamadas& c = principal->Control();
        for (TTonoLlamada* t : {&c.sonido_180, &c.sonido_busy, &c.sonido_tono, &c.sonido_beepbeep, &c.sonido_ring}) {
            // The tone holds its sound through a base type. The cast gives null for a missing
            // sound or one of another class, and the ASSERT stops the test before it is
            // dereferenced.
            auto* sonido = dynamic_cast<TSonido*>(t->sonido);
            ASSERT_NE(sonido, nullptr);
            EXPECT_EQ(sonido->Ruta(), t->fichero_16k);
            EXPECT_NE(t->fichero_16k.find("_16k.wav"), std::string::npos) << t->fichero_16k;
            EXPECT_EQ(sonido->Hz(), 16000);
        }
        for (int i = 0; i < NUM_TECLAS; i++) {
            EXPECT_TRUE(c.sonidos_dtmf_8k[i] && c.sonidos_dtmf_8k[i]->Cargado()) << i;
            EXPECT_TRUE(c.sonidos_dtmf_16k[i] && c.sonidos_dtmf_16k[i]->Cargado()) << i;
        }
        Destruye();
    }
}

// Goes from the accessible view, taken from the preference at start, to the normal one and back.
// Pages 0, 2 and 3 are exchanged in place, so the page count, the order and the user's selected
// page must survive each change.
TEST_F(Ventana, VistaAccesible)
{
    AvisoVisto();
    home.Escribe(Preferencia("accesibilidad.dat"), "1\n");
    Construye();
    EXPECT_TRUE(principal->modo_accesibilidad);
    EXPECT_TRUE(principal->modoAccesibilidad->IsChecked());
    wxNotebook* nb = principal->notebookPrincipal;
    ASSERT_EQ(nb->GetPageCount(), 5u);
    EXPECT_EQ(nb->GetPage(0), principal->paginaTecladoAcc);
    EXPECT_EQ(nb->GetPage(2), principal->paginaHistorialAcc);
    EXPECT_EQ(nb->GetPage(3), principal->paginaBuzonAcc);
    EXPECT_EQ(nb->GetSelection(), 4);
    // The sizer holds both versions of the lines and of the call buttons, and exactly one of each
    // pair may be shown.
    EXPECT_TRUE(principal->sizerTelefono->IsShown(principal->panelLineasAcc));
    EXPECT_FALSE(principal->sizerTelefono->IsShown(principal->panelLineas));
    EXPECT_TRUE(principal->sizerTelefono->IsShown(principal->sizerLlamarTexto));
    EXPECT_FALSE(principal->sizerTelefono->IsShown(principal->sizerLlamarImagen));
    muestra(principal);
    Captura(principal, "vista_accesible.png");

    // Off with "Historial" selected, three unheard messages.
    nb->SetSelection(2);
    // The counts are per line and the page title shows their sum: 1 + 2 gives "Buzón (3)". With a
    // sum of zero the title has no brackets, as checked further down.
    principal->web.no_escuchados[1] = 1;
    principal->web.no_escuchados[3] = 2;
    // Check() changes the mark without sending an event, so the handler is called separately and
    // finds the new state on the item.
    principal->modoAccesibilidad->Check(false);
    Menu(principal, principal->modoAccesibilidad->GetId());
    EXPECT_FALSE(principal->modo_accesibilidad);
    EXPECT_EQ(nb->GetSelection(), 2);
    EXPECT_EQ(nb->GetPage(0), principal->paginaTeclado);
    EXPECT_EQ(nb->GetPage(2), principal->paginaHistorial);
    EXPECT_EQ(nb->GetPage(3), principal->paginaBuzon);
    EXPECT_EQ(nb->GetPageText(3), wxString::FromUTF8("Buzón (3)"));
    EXPECT_EQ(nb->GetPageText(2), "Historial");
    // Off is stored as the absence of the file, on as its presence.
    EXPECT_FALSE(std::filesystem::exists(Preferencia("accesibilidad.dat")));

    // On again with none unheard.
    for (int& n : principal->web.no_escuchados)
        n = 0;
    principal->modoAccesibilidad->Check(true);
    Menu(principal, principal->modoAccesibilidad->GetId());
    EXPECT_TRUE(principal->modo_accesibilidad);
    EXPECT_EQ(nb->GetSelection(), 2);
    EXPECT_EQ(nb->GetPage(2), principal->paginaHistorialAcc);
    EXPECT_EQ(nb->GetPageText(3), wxString::FromUTF8("Buzón"));
    struct stat st {};
    ASSERT_EQ(stat(Preferencia("accesibilidad.dat").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(nb->GetPageCount(), 5u);
}

// The line table as the call handling leaves it, and what the widgets show.
struct CasoPintor {
    // Also compared in the loop to choose which cases are saved as a picture.
    const char* nombre;
    // Runs on a cleared table with no active line and account 1 on all three lines, so it sets
    // just what its case needs.
    std::function<void()> prepara;
    // Does the first redraw itself, then checks the widgets; the loop's later redraws rely on that
    // one having been done.
    std::function<void(TPrincipal*)> comprueba;
};

// Each case fills the global line table, redraws once and reads the widgets. One window serves all
// the cases, so a widget left over from the previous case would show up as a failure.
TEST_F(Ventana, PintorSobreLosControles)
{
    AvisoVisto();
    Construye();
    const int64_t ahora = 1700000000;
    // The test clock takes milliseconds while the call start times are in seconds. With the clock
    // standing still the durations on screen are exact.
    TRelojPrueba reloj(ahora * 1000);
    const CasoPintor casos[] = {
        {"libres con numero",
         [] {
             for (int n = 1; n <= 3; n++)
                 lineas[n].estado = TEL_DISPONIBLE;
         },
         [](TPrincipal* p) {
             p->PonerNumero("600123456");
             p->RefrescarInterfaz();
             EXPECT_TRUE(p->imagenLlamar->IsEnabled());
             EXPECT_TRUE(p->botonLlamar->IsEnabled());
             EXPECT_FALSE(p->imagenColgar->IsEnabled());
             EXPECT_TRUE(p->botonSK5->IsEnabled());
             // No asterisk here because linea_activa is 0; the later cases show the active line's
             // button with a "*" at the end.
             EXPECT_EQ(p->botonL1->GetLabel(), "L1: 600111111");
             EXPECT_NE(p->info_llamada->ToText().Find("600123456"), wxNOT_FOUND);
             // The number belongs to the window and not to the line table, so the loop's memset
             // would not clear it for the next case. Without a number a free line cannot call.
             p->PonerNumero("");
             p->RefrescarInterfaz();
             EXPECT_FALSE(p->imagenLlamar->IsEnabled());
         }},
        {"entrante",
         [] {
             PonLinea(1, TEL_LLAMADA_ENTRANTE, "911222333", "Ana & Co");
             lineas[2].estado = lineas[3].estado = TEL_DISPONIBLE;
         },
         [](TPrincipal* p) {
             p->RefrescarInterfaz();
             // The loop left linea_activa at 0 and this case chooses no line itself, yet the
             // ringing line has to be the active one by now: the answer and hang-up buttons act on
             // it.
             EXPECT_EQ(linea_activa, 1);
             EXPECT_EQ(p->botonLlamar->GetLabel(), "Contestar");
             EXPECT_TRUE(p->imagenLlamar->IsEnabled());
             EXPECT_TRUE(p->imagenColgar->IsEnabled());
             EXPECT_EQ(p->botonSK3->GetLabel(), "Dejar sonando");
             EXPECT_EQ(p->botonSK4->GetLabel(), "Dar comunicando");
             EXPECT_FALSE(p->botonSK2->IsEnabled()) << "not an extension";
             EXPECT_EQ(p->botonL1->GetLabel(), "L1: 600111111*");
             // GetLabelText() strips mnemonic marks, so the "&" comes back only if the label was
             // set with it escaped.
             EXPECT_EQ(p->info_llamada_acc->GetLabelText(), "Llamada entrante\n911222333\nAna & Co\n");
             EXPECT_NE(p->info_llamada->ToText().Find("Ana & Co"), wxNOT_FOUND);
         }},
        {"conferencia",
         [ahora] {
             PonLinea(1, TEL_ESTABLECIDA_ENTRANTE, "911222333", "Ana", ahora - 65);
             PonLinea(2, TEL_ESTABLECIDA_SALIENTE, "600999888", "Luis", ahora - 5);
             lineas[3].estado = TEL_DISPONIBLE;
             lineas[1].mudo = 1;
             linea_activa = 1;
         },
         [](TPrincipal* p) {
             p->RefrescarInterfaz();
             EXPECT_TRUE(p->info_llamada_acc->GetLabelText().StartsWith("Conferencia 0:01:05"))
                 << p->info_llamada_acc->GetLabelText();
             EXPECT_NE(p->info_llamada_acc->GetLabelText().Find("911222333, 600999888"), wxNOT_FOUND);
             EXPECT_EQ(p->botonSK3->GetLabel(), "Espera");
             EXPECT_EQ(p->botonSK4->GetLabel(), "-Mudo");
             EXPECT_FALSE(p->imagenLlamar->IsEnabled());
             EXPECT_TRUE(p->botonColgar->IsEnabled());
         }},
        {"en espera y HD",
         [ahora] {
             // 3600 seconds must read 1:00:00, with the hour carried over. A held call still
             // counts as "Conectada"; the hold shows on the soft key.
             PonLinea(3, TEL_HOLD_SALIENTE, "600999888", "", ahora - 3600);
             lineas[3].datos.rtp.codec = CODEC_G722;
             lineas[1].estado = lineas[2].estado = TEL_DISPONIBLE;
             linea_activa = 3;
         },
         [](TPrincipal* p) {
             p->RefrescarInterfaz();
             EXPECT_TRUE(p->info_llamada_acc->GetLabelText().StartsWith("Conectada 1:00:00"));
             EXPECT_EQ(p->botonSK3->GetLabel(), "-Espera");
             EXPECT_EQ(p->botonL3->GetLabel(), "L3: 600111111*");
         }},
    };
    for (const CasoPintor& c : casos) {
        SCOPED_TRACE(c.nombre);
        for (int n = 1; n <= 3; n++)
            memset(&lineas[n], 0, sizeof lineas[n]);
        linea_activa = 0;
        // With account 1 registered and given to all three lines, its number appears on the line
        // buttons and in the window title, whatever the state of the calls.
        CopiarCampo(usuario_voip[1], "600111111");
        registrado_ok[1] = 1;
        for (int n = 1; n <= 3; n++)
            linea_a_usuario[n] = 1;
        c.prepara();
        c.comprueba(principal);
        EXPECT_EQ(principal->GetTitle(), "Voip Pralix (600111111)");
        // The same state again sets no bitmap.
        const int cambios = principal->CambiosBotonesLinea();
        principal->RefrescarInterfaz();
        principal->RefrescarInterfaz();
        EXPECT_EQ(principal->CambiosBotonesLinea(), cambios);
        if (strcmp(c.nombre, "entrante") == 0) {
            muestra(principal);
            Captura(principal, "llamada_entrante.png");
        } else if (strcmp(c.nombre, "conferencia") == 0) {
            muestra(principal);
            Captura(principal, "conferencia.png");
        }
    }
}

// A redraw sets only what changed: ticks with nothing new set no page and
// no label, and each change still shows (the duration as it counts, a soft
// key's label with the state, the photo with the conference).
TEST_F(Ventana, PintorSoloPoneLoQueCambia)
{
    AvisoVisto();
    Construye();
    const int64_t ahora = 1700000000;
    TRelojPrueba reloj(ahora * 1000);
    lineas_libres_de_la_cuenta_1();
    CopiarCampo(usuario_voip[1], "600111111");
    registrado_ok[1] = 1;
    PonLinea(1, TEL_ESTABLECIDA_SALIENTE, "911222333", "Ana", ahora - 65);
    principal->RefrescarInterfaz();
    EXPECT_TRUE(principal->info_llamada_acc->GetLabelText().StartsWith("Conectada 0:01:05"));
    // Kept to compare with the conference later, which has to show another photo.
    const wxString foto_sola = principal->FotoInfoLlamada();

    // A snapshot of the window's running counters. They include the work of construction and
    // earlier redraws, so the checks compare two snapshots and not absolute values.
    struct TCuenta {
        int paginas, etiquetas, botones;
    };
    const auto cuenta = [this] {
        return TCuenta{principal->PaginasInfoPuestas(), principal->EtiquetasSKPuestas(),
                       principal->CambiosBotonesLinea()};
    };
    // Redraws twice with nothing changed and expects all three counters to stand still. It is
    // called after each change below, to show that the painter has remembered the new state and
    // does not set it again.
    const auto sin_cambios = [&](const char* tras) {
        SCOPED_TRACE(tras);
        const TCuenta antes = cuenta();
        principal->RefrescarInterfaz();
        principal->RefrescarInterfaz();
        const TCuenta despues = cuenta();
        EXPECT_EQ(despues.paginas, antes.paginas);
        EXPECT_EQ(despues.etiquetas, antes.etiquetas);
        EXPECT_EQ(despues.botones, antes.botones);
    };
    sin_cambios("la llamada");

    // The duration counts: the state line's words change, with no new page,
    // the keys left alone.
    TCuenta antes = cuenta();
    // One second more, 65 + 1 = 66, must read 0:01:06. The page counter stays the same while the
    // page's text changes, so the time is replaced inside the existing page.
    reloj.Avanza(1000);
    principal->RefrescarInterfaz();
    EXPECT_EQ(cuenta().paginas, antes.paginas);
    EXPECT_EQ(cuenta().etiquetas, antes.etiquetas);
    EXPECT_TRUE(principal->info_llamada_acc->GetLabelText().StartsWith("Conectada 0:01:06"));
    EXPECT_NE(principal->info_llamada->ToText().Find("0:01:06"), wxNOT_FOUND);
    sin_cambios("un segundo mas");

    // On hold: the key's label follows the state.
    EXPECT_EQ(principal->botonSK3->GetLabel(), "Espera");
    antes = cuenta();
    lineas[1].estado = TEL_HOLD_SALIENTE;
    principal->RefrescarInterfaz();
    EXPECT_EQ(principal->botonSK3->GetLabel(), "-Espera");
    // Checked as more, not as exactly one, because going on hold may change the label of other
    // soft keys as well.
    EXPECT_GT(cuenta().etiquetas, antes.etiquetas);
    sin_cambios("en espera");

    // A second call makes a conference: the photo and the numbers change.
    lineas[1].estado = TEL_ESTABLECIDA_SALIENTE;
    PonLinea(2, TEL_ESTABLECIDA_ENTRANTE, "600999888", "Luis", ahora - 5);
    antes = cuenta();
    principal->RefrescarInterfaz();
    // Exactly one new page: the photo and the numbers have to arrive together in a single change.
    EXPECT_EQ(cuenta().paginas, antes.paginas + 1);
    EXPECT_NE(principal->FotoInfoLlamada(), foto_sola);
    EXPECT_NE(principal->info_llamada_acc->GetLabelText().Find("911222333, 600999888"), wxNOT_FOUND);
    sin_cambios("la conferencia");
}

// "Registro" is the page selected at start, so no page has to be chosen before the picture. The
// checks are those in Captura.
TEST_F(Ventana, PaginaDeRegistroEnPantalla)
{
    AvisoVisto();
    Construye();
    muestra(principal);
    Captura(principal, "registro.png");
}

// The soft keys' longest labels fit their keys at the window's first size,
// set alone or by the painter for a ringing call; a short one after a long
// one is back at the window's font.
TEST_F(Ventana, EtiquetasDeTeclasSuavesCabenEnSuTecla)
{
    AvisoVisto();
    Construye();
    muestra(principal);
    // Measures with the button's own font, which may be smaller than the window's after a long
    // label, and keeps 16 pixels of the key's width free for its border and margins.
    const auto cabe = [](wxButton* b) {
        const wxFont f = b->GetFont();
        int w = 0, h = 0;
        b->GetTextExtent(b->GetLabel(), &w, &h, nullptr, nullptr, &f);
        EXPECT_LE(w, b->GetSize().GetWidth() - 16) << b->GetLabel();
    };
    // The order matters: "Espera" comes last, after long labels, so the check behind the loop sees
    // whether the font has gone back to its full size.
    for (const char* etiqueta : {"Dejar sonando", "Dar comunicando", "Conferencia", "Espera"}) {
        SCOPED_TRACE(etiqueta);
        principal->PonerEtiquetaSK(4, wxString::FromUTF8(etiqueta));
        cabe(principal->botonSK4);
    }
    EXPECT_EQ(principal->botonSK4->GetFont().GetPointSize(), principal->GetFont().GetPointSize());

    lineas[1].estado = TEL_LLAMADA_ENTRANTE;
    linea_activa = 1;
    principal->RefrescarInterfaz();
    EXPECT_EQ(principal->botonSK4->GetLabel(), "Dar comunicando");
    for (wxButton* b : {principal->botonSK1, principal->botonSK2, principal->botonSK3, principal->botonSK4,
                        principal->botonSK5})
        cabe(b);
    // The ringing call is taken away again, because a line still in a call is hung up when the
    // window closes.
    lineas[1].estado = TEL_DISPONIBLE;
    linea_activa = 0;
}

// The account's name on its line: 13 characters right-aligned, a longer
// one cut to its first 12, on the line's text and its accessible button.
TEST_F(Ventana, NombreDeCuentaEnSuLinea)
{
    AvisoVisto();
    Construye();
    // The label is always 13 characters wide. "Ana" gets 10 spaces in front; 13 letters fill it
    // exactly; 14 are cut to 12 and get one space, " Catorce letr". The cut counts characters, not
    // UTF-8 bytes: "Ñandú García" is 12 characters but 15 bytes. An empty name gives 13 spaces.
    const struct {
        const char* nombre;
        const char* etiqueta;
    } casos[] = {
        {"Ana", "          Ana"},
        {"Trece letrass", "Trece letrass"},
        {"Catorce letras", " Catorce letr"},
        {"Ñandú García López", " Ñandú García"},
        {"", "             "},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        principal->PonerNombreUsuario(2, wxString::FromUTF8(c.nombre));
        EXPECT_EQ(principal->textoLinea2->GetLabel(), wxString::FromUTF8(c.etiqueta));
        EXPECT_EQ(principal->botonL2->GetLabel(), "L2: " + wxString::FromUTF8(c.etiqueta));
    }
}

// Names are shown as written: an "&" is no mnemonic on the line labels.
TEST_F(Ventana, NombreConYEnLasLineas)
{
    AvisoVisto();
    Construye();
    principal->PonerNombreUsuario(1, "Ana & Luis");
    // The padding counts the characters as shown: "Ana & Luis" has 10, so 3 spaces go in front.
    // Were the "&" doubled before padding, it would count 11 and leave 2.
    EXPECT_EQ(principal->textoLinea1->GetLabelText(), "   Ana & Luis");
    EXPECT_EQ(principal->botonL1->GetLabelText(), "L1:    Ana & Luis");
}

// Two lines are in a call and one is free. Destroying the window must cut the two, in line order,
// while the sounds they may be using still exist, and must leave the free line alone.
TEST_F(Ventana, CierreConDosLlamadasCuelgaAntesDeLiberar)
{
    AvisoVisto();
    Construye();
    PonLinea(1, TEL_ESTABLECIDA_ENTRANTE, "911222333");
    PonLinea(2, TEL_LLAMANDO, "600999888");
    lineas[3].estado = TEL_DISPONIBLE;
    // This pointer and the engine's are used by the callback, which runs during the delete, and
    // are not to be used after it: both objects go with the window.
    TControlLlamadas* control = &principal->Control();
    int con_sonidos = 0;
    auto* m = motor;
    std::vector<TMotorGuion::TCorte> cortes;
    // Called by the scripted engine at each cut. It notes whether the sounds are still there, and
    // copies the list of cuts out, since the engine's own list is gone by the time the test checks
    // it.
    m->al_cortar = [&, m] {
        if (control->sonido_ring.sonido && control->sonidos_dtmf_8k[0])
            con_sonidos++;
        cortes = m->cortes;
    };
    delete principal; // as the application deletes it after the main loop
    // Cleared so that nothing later uses or deletes the window a second time.
    principal = nullptr;
    ASSERT_EQ(cortes.size(), 2u);
    EXPECT_EQ(cortes[0].rio, 1);
    EXPECT_EQ(cortes[0].callid, "callid-1");
    EXPECT_EQ(cortes[1].rio, 2);
    EXPECT_EQ(con_sonidos, 2) << "hung up before the sounds went";
    const std::string log = Log();
    EXPECT_NE(log.find("Mandamos a cortar la linea 1 por cierre de la aplicacion"), std::string::npos);
    EXPECT_NE(log.find("Mandamos a cortar la linea 2 por cierre de la aplicacion"), std::string::npos);
    EXPECT_EQ(log.find("Mandamos a cortar la linea 3"), std::string::npos);
    // wxWidgets may delete top-level windows later, from the event loop, so the test waits until
    // none is left over for the next one.
    espera_hasta([] { return wxTopLevelWindows.IsEmpty(); }, 3000);
}

// ----------------------------------------------------------------- dialogs

TEST_F(Ventana, SelectorDeExtensiones)
{
    AvisoVisto();
    Construye();
    TDialogExtensiones* d = dialogo_extensiones[1];
    ASSERT_NE(d, nullptr);
    d->InsertarExtensiones({{"101", "Recepción"}, {"102", "Ventas"}});
    ASSERT_EQ(d->opciones->GetCount(), 2u);
    EXPECT_EQ(d->opciones->GetString(0), wxString::FromUTF8("Ext. 101 - Recepción"));

    // The text may be an entry of the list or typed by hand. "Ext. 101 - Recepción" gives 101 and
    // "205" gives 205; a text without a number gives 0 and is still accepted. An empty text gives
    // -1, and OK then leaves the dialog open.
    struct {
        const char* texto;
        int extension;
        bool cierra;
    } casos[] = {{"Ext. 101 - Recepción", 101, true}, {"205", 205, true}, {"abc", 0, true}, {"", -1, false}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        d->opciones->SetValue(wxString::FromUTF8(c.texto));
        EXPECT_EQ(d->DameExtension(), c.extension);
        d->Show();
        Click(d->ok);
        EXPECT_EQ(d->IsShown(), !c.cierra);
        d->Hide();
    }

    // Modal through the view: the close box cancels.
    int resultado = 0;
    wxTEST_DIALOG(resultado = principal->ElegirExtension(1), Devuelve<TDialogExtensiones>(wxID_CANCEL));
    EXPECT_EQ(resultado, -1);
    // The dialog stays alive between calls, so the text set here is what ElegirExtension reads
    // once the modal call answers OK: 102.
    d->opciones->SetValue("Ext. 102 - Ventas");
    wxTEST_DIALOG(resultado = principal->ElegirExtension(1), Devuelve<TDialogExtensiones>(wxID_OK));
    EXPECT_EQ(resultado, 102);
    d->Vaciar();
    EXPECT_EQ(d->opciones->GetCount(), 0u);
}

// Presses one button of a modal dialog from inside its loop.
template <class D>
class Pulsa : public wxExpectModalBase<D, Pulsa<D>> {
public:
    // Takes a function and not a button, because the dialog is known only when it opens.
    explicit Pulsa(std::function<wxButton*(D*)> boton) : boton(std::move(boton)) {}

protected:
    int OnInvoked(D* d) const override
    {
        // The expectation answers in place of the modal display, so the dialog is not on screen
        // yet. It is shown here so that IsShown() afterwards tells whether the button closed it.
        d->Show();
        Click(boton(d));
        // -2 stands for a dialog that stayed open and matches no real answer. Zero minutes counts
        // as accepted, since 0 is the permanent choice; a negative value is a cancel.
        const int r = d->IsShown() ? -2 : d->minutos >= 0 ? wxID_OK : wxID_CANCEL;
        d->Hide();
        return r;
    }

private:
    std::function<wxButton*(D*)> boton;
};

TEST_F(Ventana, NoMolestarDaSusMinutos)
{
    AvisoVisto();
    Construye();
    struct {
        // A pointer to member, so the table can name each button before any dialog exists; it is
        // applied to the dialog in the lambda below.
        wxButton* VDialogNoMol::*boton;
        int minutos;
    } casos[] = {{&VDialogNoMol::permanente, 0},      {&VDialogNoMol::seisHoras, 360},
                 {&VDialogNoMol::unaHora, 60},        {&VDialogNoMol::treintaMinutos, 30},
                 {&VDialogNoMol::quinceMinutos, 15},  {&VDialogNoMol::cancelar, -1}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.minutos);
        // A value that no button gives, so a result that was never assigned cannot pass for a
        // cancel.
        int minutos = -5;
        auto boton = c.boton;
        wxTEST_DIALOG(minutos = principal->PedirMinutosNoMolestar(),
                      Pulsa<TDialogNoMol>([boton](TDialogNoMol* d) { return d->*boton; }));
        EXPECT_EQ(minutos, c.minutos);
    }
    // The close box cancels too.
    TDialogNoMol* d = TDialogNoMol::DameInstancia(principal);
    // Stands for an earlier choice. The same instance is used again each time, so closing has to
    // overwrite the 30 with -1 or the old choice would be returned.
    d->minutos = 30;
    d->Show();
    d->Close();
    EXPECT_EQ(d->minutos, -1);
    EXPECT_EQ(TDialogNoMol::DameInstancia(principal), d) << "one instance";
}

TEST_F(Ventana, AcercaDe)
{
    AvisoVisto();
    Construye();
    // This box is read without being shown; the menu call at the end checks separately that the
    // command opens a dialog of this class.
    TAbout about(principal);
    const wxString texto = about.textoVersion->GetLabel();
    EXPECT_NE(texto.Find("2.2.0"), wxNOT_FOUND) << texto;
    EXPECT_NE(texto.Find(wxString::Format("%d", wxDateTime::Now().GetYear())), wxNOT_FOUND) << texto;
    EXPECT_TRUE(about.logo->GetBitmap().IsOk());
    EXPECT_EQ(about.logo->GetBitmap().GetWidth(), 16);
    wxTEST_DIALOG(Menu(principal, wxID_ABOUT), Devuelve<TAbout>(wxID_OK));
}

// Checks that the advice can be read in full: the text and each control lie inside the dialog's
// client area, and no line of the text is wider than the control that holds it.
TEST_F(Ventana, AvisoDeAuricularesLegible)
{
    AvisoVisto();
    Construye();
    TAuriculares* aviso = TAuriculares::DameInstancia(principal);
    ASSERT_NE(aviso, nullptr);
    EXPECT_EQ(TAuriculares::DameInstancia(principal), aviso);
    // With the main window hidden, it cannot cover the notice in the picture.
    principal->Hide();
    muestra(aviso);
    aviso->Refresh();
    aviso->Update();
    Pump(500);
    wxStaticText* texto = aviso->textoAuriculares;
    // All rectangles are compared in the dialog's client coordinates. Positions go through the
    // screen because a control may sit in a nested panel, where its own position would be relative
    // to that panel.
    const wxRect cliente(wxPoint(0, 0), aviso->GetClientSize());
    const wxRect caja(aviso->ScreenToClient(texto->GetScreenPosition()), texto->GetSize());
    EXPECT_TRUE(cliente.Contains(caja)) << caja.x << "," << caja.y << " " << caja.width << "x" << caja.height
                                        << " in " << cliente.width << "x" << cliente.height;
    // Widths depend on the font, and the DC is given the text's own before measuring.
    wxClientDC dc(texto);
    dc.SetFont(texto->GetFont());
    int lineas_texto = 0;
    // Wrapping puts line ends into the label itself, so splitting at them gives the lines as they
    // are drawn.
    for (const wxString& linea : wxSplit(texto->GetLabel(), '\n')) {
        lineas_texto++;
        EXPECT_LE(dc.GetTextExtent(linea).x, texto->GetSize().x) << linea;
    }
    EXPECT_GT(lineas_texto, 3) << "wrapped";
    for (wxWindow* w : std::initializer_list<wxWindow*>{aviso->imagenAuriculares, aviso->noVolverAMostrar,
                                                       aviso->cerrar, aviso->enlaceWiki}) {
        const wxRect r(aviso->ScreenToClient(w->GetScreenPosition()), w->GetSize());
        EXPECT_TRUE(cliente.Contains(r)) << w->GetName();
    }
    Captura(aviso, "auriculares.png");
    // Hidden and not destroyed: DameInstancia hands out this same object again.
    aviso->Hide();
}

} // namespace
