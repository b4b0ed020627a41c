// The card dialog as a contacts panel wires it: a reader over the exported
// vCard file of a temporary HOME, whose cards open the dialog on screen.
#include "contacts/tarjeta_externa.h"

#include "tests/support/pantalla_prueba.h"

#include <gtest/gtest.h>

#include <wx/stattext.h>

namespace {

// Three cards for the whole suite. The first two carry the same work number in different
// spellings, "(91) 200 00 00" and "91 200 00 00", so both are found under 912000000. The name's
// literal is split after \xC3\xAD because the following "a" would otherwise be read as one more
// hex digit of the escape.
const char* const kLibreta = "BEGIN:VCARD\r\n"
                             "VERSION:3.0\r\n"
                             "FN:Ana Garc\xC3\xAD"
                             "a O'Neill\r\n"
                             "TEL;TYPE=WORK,VOICE:(91) 200 00 00\r\n"
                             "TEL;TYPE=CELL:+34 600 111 222\r\n"
                             "TEL;TYPE=HOME,FAX:91 200 00 09\r\n"
                             "END:VCARD\r\n"
                             "BEGIN:VCARD\r\n"
                             "VERSION:3.0\r\n"
                             "FN:Otra\r\n"
                             "TEL;TYPE=WORK:91 200 00 00\r\n"
                             "END:VCARD\r\n"
                             "BEGIN:VCARD\r\n"
                             "VERSION:3.0\r\n"
                             "FN:Ana & Luis\r\n"
                             "TEL;TYPE=CELL:600 999 888\r\n"
                             "END:VCARD\r\n";

// Walks wx's own list of top-level windows. Destroying one is deferred, so a closed dialog can
// stay listed for a while; IsBeingDeleted leaves it out.
std::vector<TTarjetaExterna*> tarjetas_abiertas()
{
    std::vector<TTarjetaExterna*> r;
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* t = dynamic_cast<TTarjetaExterna*>(w); t && !t->IsBeingDeleted())
            r.push_back(t);
    return r;
}

class TarjetaExterna : public TPruebaConHome {
protected:
    void SetUp() override
    {
        // This global outlives a single test; it is emptied before and after each one so that
        // numbers read by one reader are not found by the next.
        telefonos_outlook.clear();
        home.Escribe(home.Preferencias() + "contactos_externos.vcf", kLibreta);
        wxFileName::Mkdir(PRALIX_ARTEFACTOS, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    }
    void TearDown() override
    {
        // The loop runs over a returned copy, so destroying windows cannot disturb it. The
        // deletion itself happens later in the event loop, hence the pump.
        for (TTarjetaExterna* t : tarjetas_abiertas())
            t->Destroy();
        Pump(50);
        telefonos_outlook.clear();
    }
};

TEST_F(TarjetaExterna, MuestraLaTarjetaDelNumero)
{
    auto lector = crea_lector_outlook(true, nullptr);
    ASSERT_TRUE(lector->activo);
    // Lookup ignores blanks and brackets, so cards one and two both count. The index given to
    // AbrirContactoOutlook below follows the file's order: 0 is Ana, 1 is Otra.
    ASSERT_EQ(lector->ContarContactosOutlook("912000000"), 2);
    lector->AbrirContactoOutlook("912000000", 0);
    std::vector<TTarjetaExterna*> abiertas = tarjetas_abiertas();
    ASSERT_EQ(abiertas.size(), 1u);
    TTarjetaExterna* t = abiertas[0];
    EXPECT_EQ(t->GetTitle().utf8_string(), "Contacto");
    EXPECT_EQ(t->nombre->GetLabel().utf8_string(), "Ana García O'Neill");
    // Rows keep the card's order and the number as written; only the label is derived, for example
    // TYPE=HOME,FAX gives "Fax particular".
    const std::vector<std::pair<std::string, std::string>> filas = {
        {"Trabajo", "(91) 200 00 00"}, {"Móvil", "+34 600 111 222"}, {"Fax particular", "91 200 00 09"}};
    ASSERT_EQ(t->numeros.size(), filas.size());
    for (size_t i = 0; i < filas.size(); i++) {
        EXPECT_EQ(t->etiquetas[i]->GetLabel().utf8_string(), filas[i].first);
        EXPECT_EQ(t->numeros[i]->GetLabel().utf8_string(), filas[i].second);
    }

    muestra(t);
    EXPECT_TRUE(t->IsShown());
    EXPECT_FALSE(t->IsModal());
    const wxImage imagen = captura(t);
    ASSERT_TRUE(imagen.IsOk());
    EXPECT_GT(colores(imagen), 1u);
    EXPECT_TRUE(imagen.SaveFile(wxString(PRALIX_ARTEFACTOS) + "tarjeta_externa.png", wxBITMAP_TYPE_PNG));

    // The second card under the same number is its own; "Cerrar" ends each.
    lector->AbrirContactoOutlook("912000000", 1);
    abiertas = tarjetas_abiertas();
    ASSERT_EQ(abiertas.size(), 2u);
    // The order of wx's window list is not relied on: the new card is whichever one is not t.
    TTarjetaExterna* otra = abiertas[0] == t ? abiertas[1] : abiertas[0];
    EXPECT_EQ(otra->nombre->GetLabel().utf8_string(), "Otra");
    ASSERT_EQ(otra->numeros.size(), 1u);
    EXPECT_EQ(otra->etiquetas[0]->GetLabel().utf8_string(), "Trabajo");
    for (TTarjetaExterna* d : abiertas)
        Click(d->FindWindow(wxID_CLOSE));
    ASSERT_TRUE(espera_hasta([] { return tarjetas_abiertas().empty(); }, 3000));
}

// A name is shown as written: its "&" is no mnemonic.
TEST_F(TarjetaExterna, NombreConYTalCual)
{
    auto lector = crea_lector_outlook(true, nullptr);
    ASSERT_EQ(lector->ContarContactosOutlook("600999888"), 1);
    lector->AbrirContactoOutlook("600999888", 0);
    const std::vector<TTarjetaExterna*> abiertas = tarjetas_abiertas();
    ASSERT_EQ(abiertas.size(), 1u);
    // GetLabelText strips mnemonic marks, so an "&&" in the label reads back as a single "&".
    EXPECT_EQ(abiertas[0]->nombre->GetLabelText().utf8_string(), "Ana & Luis");
}

TEST_F(TarjetaExterna, SinPermisoNoSeMuestraNada)
{
    auto lector = crea_lector_outlook(false, nullptr);
    EXPECT_FALSE(lector->activo);
    lector->AbrirContactoOutlook("912000000", 0);
    // With the box ticked, a number of nobody shows nothing either.
    auto otro = crea_lector_outlook(true, nullptr);
    // The leading 34 is not taken off in the lookup: 912000000 has two cards, 34912000000 none.
    otro->AbrirContactoOutlook("34912000000", 0);
    Pump(50);
    EXPECT_TRUE(tarjetas_abiertas().empty());
}

} // namespace
