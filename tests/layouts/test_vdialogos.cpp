// The four small dialogs as built: titles, sizes, default buttons, texts and
// states.
#include "tests/layouts/ventanas_prueba.h"
#include "tests/support/servicio_prueba.h"

#include <wx/regex.h>

namespace {

// Opens the four small dialogs and compares their titles, sizes, default buttons, texts and
// starting states with fixed values. Each dialog is held in a TVentana, and the tests never
// destroy one by hand. Most checks read the widgets directly, but the change history in the about
// box is parsed line by line to prove its order. The headset notice needs a service installed
// before it is built, because its wiki link contains the service's host.
TEST(Dialogos, TituloTamanoEstiloYBotonPorDefecto)
{
    TVentana<VAbout> about(new VAbout);
    TVentana<VDialogOpciones> opciones(new VDialogOpciones);
    TVentana<VDialogNoMol> nomol(new VDialogNoMol);
    TVentana<VAuriculares> auriculares(new VAuriculares);
    // One row for each dialog, with its expected title, size, styles and default button. The
    // button is stored as wxWindow because that is the type GetDefaultItem returns.
    const struct {
        wxDialog* dialogo;
        const char* titulo;
        wxSize tamano;
        long estilo;
        wxWindow* defecto;
        const char* texto_defecto;
    } casos[] = {
        {about.get(), "Acerca de...", {384, 219}, wxDEFAULT_DIALOG_STYLE, about->ok, "OK"},
        {opciones.get(), "Seleccione una opción", {251, 98}, wxDEFAULT_DIALOG_STYLE, opciones->ok, "OK"},
        {nomol.get(), "No Molestar", {251, 235}, wxDEFAULT_DIALOG_STYLE, nomol->permanente, "Permanente"},
        {auriculares.get(), "Información importante", {500, 513}, wxDEFAULT_DIALOG_STYLE | wxSTAY_ON_TOP,
         auriculares->cerrar, "Cerrar"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.titulo);
        EXPECT_EQ(c.dialogo->GetTitle().utf8_string(), c.titulo);
        // The given size, or larger where GTK's controls need more room.
        EXPECT_GE(c.dialogo->GetSize().x, c.tamano.x);
        EXPECT_GE(c.dialogo->GetSize().y, c.tamano.y);
        // Only the do-not-disturb dialog may grow beyond its given 251 x 235; the other three must
        // match their size exactly, for example 384 x 219 for the about box.
        if (c.dialogo != nomol.get()) {
            EXPECT_EQ(c.dialogo->GetSize(), c.tamano);
        }
        // Keeps just the expected style bits before comparing, so extra bits on the window do not
        // matter.
        EXPECT_EQ(c.dialogo->GetWindowStyleFlag() & c.estilo, c.estilo);
        EXPECT_EQ(c.dialogo->GetDefaultItem(), c.defecto);
        EXPECT_EQ(c.defecto->GetLabel().utf8_string(), c.texto_defecto);
        EXPECT_EQ(c.dialogo->GetName(), "dialog");
    }
}

TEST(Dialogos, NoMolestarMuestraTodosSusBotones)
{
    TVentana<VDialogNoMol> nomol(new VDialogNoMol);
    // The buttons' rectangles are relative to the dialog's client area, so that area is taken from
    // the origin.
    const wxRect cliente(wxPoint(0, 0), nomol->GetClientSize());
    // Checks the first button and the last two of the column, where a dialog that is too short
    // would cut. The casts give the list a single element type.
    for (wxWindow* b : {static_cast<wxWindow*>(nomol->permanente), static_cast<wxWindow*>(nomol->quinceMinutos),
                        static_cast<wxWindow*>(nomol->cancelar)}) {
        SCOPED_TRACE(b->GetLabel().utf8_string());
        EXPECT_TRUE(cliente.Contains(b->GetRect())) << "cut off";
    }
}

TEST(Dialogos, ElHistorialVaDeLaVersionMasNuevaALaMasVieja)
{
    TVentana<VAbout> about(new VAbout);
    EXPECT_FALSE(about->cambios->IsEditable());
    EXPECT_TRUE(about->cambios->IsMultiLine());
    EXPECT_TRUE(about->textoVersion->GetLabel().StartsWith("Voip Pralix 2.2.0"));

    // Matches a whole heading such as [01/02/2020] 2.2.0 and captures the three parts of the
    // version.
    wxRegEx version("^\\[[0-9]{2}/[0-9]{2}/[0-9]{4}\\] ([0-9]+)\\.([0-9]+)\\.([0-9]+)$");
    ASSERT_TRUE(version.IsValid());
    long anterior = -1;
    int versiones = 0;
    // Tells whether the latest heading has had a change line. It starts as true because the first
    // heading has none before it.
    bool con_cambio = true;
    for (int i = 0; i < about->cambios->GetNumberOfLines(); i++) {
        wxString l = about->cambios->GetLineText(i);
        SCOPED_TRACE(l.utf8_string());
        if (l.StartsWith("- ")) {
            con_cambio = true;
            continue;
        }
        // Any line that does not start with a dash and a space must be a heading, so a blank line
        // or stray text stops the test.
        ASSERT_TRUE(version.Matches(l));
        EXPECT_TRUE(con_cambio) << "una versión sin cambios";
        long a, b, c;
        version.GetMatch(l, 1).ToLong(&a);
        version.GetMatch(l, 2).ToLong(&b);
        version.GetMatch(l, 3).ToLong(&c);
        // Packs the version into one number that sorts like the version as long as the last two
        // parts stay below 100: 2.2.0 gives (2 * 100 + 2) * 100 + 0 = 20200.
        long numero = (a * 100 + b) * 100 + c;
        if (versiones == 0)
            EXPECT_EQ(numero, 20200) << "la primera es la 2.2.0";
        else
            EXPECT_LT(numero, anterior);
        anterior = numero;
        versiones++;
        // From here on a change line is required before the next heading.
        con_cambio = false;
    }
    // No heading follows the last version, so its change lines are checked after the loop.
    EXPECT_TRUE(con_cambio);
    EXPECT_GE(versiones, 2);
}

TEST(Dialogos, AvisoDeAuriculares)
{
    TServicio s = servicio_por_defecto();
    s.web_tarvolintesk = "oficina.prueba.example";
    // Installed before the dialog is built, so that the link's address is made from this host.
    servicio_prueba_pon(s);
    TVentana<VAuriculares> a(new VAuriculares);

    EXPECT_TRUE(a->noVolverAMostrar->GetValue());
    EXPECT_EQ(a->GetBackgroundColour(), wxColour(255, 255, 255));
    EXPECT_EQ(a->textoAuriculares->GetBackgroundColour(), wxColour(255, 255, 255));
    EXPECT_EQ(a->imagenAuriculares->GetBackgroundColour(), wxColour(255, 255, 255));
    EXPECT_EQ(a->textoAuriculares->GetMinSize(), wxSize(500, 70));
    const wxString texto = a->textoAuriculares->GetLabel();
    // Two line breaks, so the notice has three lines.
    EXPECT_EQ(texto.Freq('\n'), 2);
    EXPECT_TRUE(texto.StartsWith(U8("Esta aplicación está pensada")));
    EXPECT_TRUE(texto.EndsWith("Recomendamos los Plantronics Audio 622 USB."));

    EXPECT_EQ(a->enlaceWiki->GetLabel().utf8_string(), "Más información en el wiki");
    // The host set above appears between the scheme and the fixed wiki path.
    EXPECT_EQ(a->enlaceWiki->GetURL(), "https://oficina.prueba.example/wiki/index.php/Auriculares_para_VoIP");
    EXPECT_TRUE(a->enlaceWiki->HasFlag(wxHL_CONTEXTMENU));
    EXPECT_TRUE(a->enlaceWiki->HasFlag(wxHL_ALIGN_CENTRE));
}

TEST(Dialogos, SelectorDeExtensionesYNoMolestar)
{
    TVentana<VDialogOpciones> o(new VDialogOpciones);
    EXPECT_TRUE(o->opciones->IsEditable());
    // Without the read-only style the user can type a value even though the list is empty.
    EXPECT_FALSE(o->opciones->HasFlag(wxCB_READONLY));
    EXPECT_EQ(o->opciones->GetCount(), 0u);
    EXPECT_EQ(o->opciones->GetValue(), "");

    TVentana<VDialogNoMol> n(new VDialogNoMol);
    // Listed in the same order as textos and as the sizer's items, so one index serves all three
    // in the loop.
    const wxButton* botones[] = {n->permanente, n->seisHoras, n->unaHora, n->treintaMinutos, n->quinceMinutos,
                                 n->cancelar};
    const char* textos[] = {"Permanente", "6 horas", "1 hora", "30 minutos", "15 minutos", "Cancelar"};
    wxSizer* sizer = n->GetSizer();
    // Stops here on another count, because the loop below uses every item it fetches.
    ASSERT_EQ(sizer->GetItemCount(), 6u);
    for (size_t i = 0; i < 6; i++) {
        EXPECT_EQ(botones[i]->GetLabel(), textos[i]);
        EXPECT_EQ(sizer->GetItem(i)->GetWindow(), botones[i]);
        // One above the other, all as wide as the dialog allows.
        EXPECT_TRUE(sizer->GetItem(i)->GetFlag() & wxEXPAND);
    }
}

} // namespace
