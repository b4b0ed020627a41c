// The external address book's card of an incoming caller, with the
// settings' "Acceder a los contactos del Outlook" and "Abrir automáticamente
// el contacto ..." ticked: the caller is named from the exported vCard file
// and the card opens by itself, over the main window.
#include "contacts/tarjeta_externa.h"
#include "platform/lector_outlook.h"
#include "principal/control_llamadas.h"
#include "tests/principal/ventana_prueba.h"

#include <wx/stattext.h>

#include <string>

namespace {

const char kLibreta[] = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Benito Gómez\r\nTEL;TYPE=WORK:600 333 444\r\n"
                        "TEL;TYPE=CELL:611 222 333\r\nEND:VCARD\r\n";

class ContactoExterno : public TPruebaVentanaLimpia {
protected:
    void TearDown() override
    {
        TPruebaVentanaLimpia::TearDown();
        telefonos_outlook.clear();
    }

    TTarjetaExterna* Tarjeta() const
    {
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* t = dynamic_cast<TTarjetaExterna*>(w); t && t->IsShown())
                return t;
        return nullptr;
    }
};

TEST_F(ContactoExterno, LaTarjetaDelLlamanteSeAbreSola)
{
    const struct {
        const char* caso;
        const char* automatico; // the "auto outlook" line's value
        bool tarjeta;
    } casos[] = {{"opens by itself", "1", true}, {"left to the user", "0", false}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        home.Escribe(Preferencia("contactos_externos.vcf"), kLibreta);
        home.Escribe(Preferencia("opciones.dat"),
                     std::string("acceder outlook = 1\npreferir outlook = 0\nauto outlook = ") + c.automatico + "\n");
        Construye();

        // The caller's number as the incoming call gives it: named, and its
        // card queued for once the call's handling has returned.
        EXPECT_EQ(principal->Control().BuscarNombreLlamante("600333444", 1), wxString::FromUTF8("Benito Gómez"));
        EXPECT_EQ(Tarjeta(), nullptr) << "opened inside the call's handling";
        // Whatever was queued before this has run once this runs.
        bool despues = false;
        principal->CallAfter([&] { despues = true; });
        ASSERT_TRUE(espera_hasta([&] { return despues; }, 5000));
        TTarjetaExterna* t = Tarjeta();
        ASSERT_EQ(t != nullptr, c.tarjeta);
        if (t) {
            EXPECT_EQ(t->nombre->GetLabel(), wxString::FromUTF8("Benito Gómez"));
            ASSERT_EQ(t->numeros.size(), 2u);
            EXPECT_EQ(t->numeros[0]->GetLabel(), "600 333 444");
            EXPECT_EQ(wxGetTopLevelParent(t->GetParent()), principal);
            EXPECT_TRUE(t->GetIcon().IsOk()) << "no icon in its title bar";
        }
        Destruye();
        telefonos_outlook.clear();
    }
}

} // namespace
