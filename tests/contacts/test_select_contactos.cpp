// The form in which the contact picker hands a chosen number over.
#include "contacts/select_contactos.h"
#include "tests/support/servicio_prueba.h"

#include <gtest/gtest.h>

namespace {

std::string normaliza(const char* texto)
{
    return std::string(TSelectContactos::normalizarTelefono(wxString::FromUTF8(texto)).utf8_str());
}

class NormalizarTelefono : public ::testing::Test {
protected:
    void SetUp() override
    {
        TServicio s = servicio_por_defecto();
        // An empty entry names no domain: it must not make a bare "@" a suffix.
        s.dominios_sip = {"sip.pralix.example", "", "voz.example"};
        servicio_prueba_pon(s);
    }
    void TearDown() override { servicio_prueba_pon(servicio_por_defecto()); }
};

TEST_F(NormalizarTelefono, Tabla)
{
    const struct {
        const char* texto;
        const char* forma;
    } casos[] = {
        // International forms become "00" + digits.
        {"+34 699 88 77 66", "0034699887766"},
        {"34699887766", "0034699887766"},
        {"0034699887766", "0034699887766"},
        {"(+34) 699", "34699"}, // a "+" past position 0 is dropped
        {"699887766", "699887766"},
        {"699 88 77 66", "699887766"},
        {"6998877661", "006998877661"},
        // Service codes keep their leading stars only, never get "00".
        {"*21#", "*21"},
        {"**21", "**21"},
        {"*2*1#", "*21"},
        {"*21 699887766 5", "*216998877665"},
        // The extension dot at position 9 of a 9 or 8 number stays.
        {"988776655.12", "988776655.12"},
        {"888776655.1234", "888776655.1234"},
        {"688776655.12", "0068877665512"},
        {"98877665.512", "0098877665512"},
        // SIP suffixes: only the service's domains and the two VoIP forms,
        // exactly and with case; anything after a dropped "@" still counts.
        {"4321@VoIP", "4321@VoIP"},
        {"4321@Voip", "4321@Voip"},
        {"4321@voip", "4321"},
        {"4321@VOIP", "4321"},
        {"4321@sip.pralix.example", "4321@sip.pralix.example"},
        {"4321@voz.example", "4321@voz.example"},
        {"4321@SIP.pralix.example", "4321"},
        {"4321@sip.pralix.example.otro", "4321"},
        {"4321@otro.example9", "43219"},
        {"4321@", "4321"},
        {"69988776612@voz.example", "69988776612@voz.example"},
        {"123456789.@VoIP", "123456789.@VoIP"},
        // Short and empty texts.
        {"", ""},
        {"+", "00"},
        {"*", "*"},
        {".", ""},
        {"@", ""},
        {"@VoIP", "@VoIP"},
        {"9", "9"},
        {"abc", ""},
        {"123456789", "123456789"},
        {"1234567890", "001234567890"},
        {"123456789.", "123456789"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(normaliza(c.texto), c.forma) << "\"" << c.texto << "\"";
}

// Non-ASCII text is read by characters: a wide digit is no digit and a
// multi-byte character before the dot does not move it.
TEST_F(NormalizarTelefono, TextoNoAscii)
{
    EXPECT_EQ(normaliza("６９９"), "");
    EXPECT_EQ(normaliza("9887766ñ5.12"), "98877665.12");
    EXPECT_EQ(normaliza("4321@vóz.example"), "4321");
}

} // namespace
