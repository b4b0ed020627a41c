/*
 * Checks how a phone number is turned into a contact's id, name and photo path, and how a caller's
 * name is chosen between the contacts panel and an external reader. The lookup tests fill the
 * contact store directly and then query it, so the number index holds only what a rebuild or an
 * earlier lookup put there. Since lookups write to that index, the order of calls within a test
 * matters. The caller name tests need no store: they pass lambdas as the two sources.
 */
#include "contacts/indice_telefonos.h"
#include "tests/contacts/contactos_prueba.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace contactos_prueba;

namespace {

class IndiceTelefonos : public TPruebaContactos {
protected:
    TDatosContactos d;
    // Writes straight to the store and leaves the index alone, so a contact added after a lookup
    // does not disturb what the index already remembers.
    void Contacto(int32_t id, const char* nombre, const char* apellidos, std::vector<const char*> telefonos)
    {
        TContacto c;
        c.id = id;
        c.nombre = W(nombre);
        c.apellidos = W(apellidos);
        for (const char* t : telefonos)
            c.telefonos.emplace_back(W(t), "Tlf. Casa");
        d.ContactosActuales.emplace(id, c);
    }
    void SetUp() override
    {
        TPruebaContactos::SetUp();
        // Id 20 goes in before id 11 and both share the digits 600111222, so an answer of 11
        // cannot come from insertion order.
        Contacto(20, "Luis", "Gil", {"600 111 222", "anonymous"});
        Contacto(11, "Ana", "", {"+34 699 88 77 66", "600-111-222"});
        Contacto(30, "Sin", "Digitos", {"desconocido"});
    }
};

TEST_F(IndiceTelefonos, BusquedaPorDigitos)
{
    // Expected names are first name, space, surname; the space stays when the surname is empty,
    // hence "Ana ".
    const struct {
        const char* numero;
        int32_t id;
        const char* nombre;
    } casos[] = {
        {"34699887766", 11, "Ana "},       // digits of "+34 699 88 77 66"
        {"0034699887766", -1, ""},         // 00 in place of +: other digits
        {"600111222", 11, "Ana "},         // two contacts: the smaller id
        {"anonymous", 20, "Luis Gil"},     // a stored text matches exactly
        {"privado", -1, ""},               // no digit: no digit scan
        {"desconocido", 30, "Sin Digitos"},
        {"", -1, ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.numero);
        d.cache_telefonos.clear();
        d.rehacerCacheTelefonos();
        EXPECT_EQ(d.dameIdTelefono(c.numero), c.id);
        // The id lookup above may have stored its answer; starting again from a rebuilt index
        // makes the name lookup find the contact by itself.
        d.cache_telefonos.clear();
        d.rehacerCacheTelefonos();
        EXPECT_EQ(u8(d.dameNombreTelefono(W(c.numero))), c.nombre);
    }
    EXPECT_EQ(d.cache_telefonos.at("+34 699 88 77 66"), 11);
    // The exact text belongs to Luis (20), although the bare digits 600111222 resolve to Ana (11).
    EXPECT_EQ(d.cache_telefonos.at("600 111 222"), 20); // stored by its own contact
    EXPECT_NE(Log().find("[cache_telefonos] TPanelContactos::rehacerCacheTelefonos()"), std::string::npos);
}

TEST_F(IndiceTelefonos, LoBuscadoQuedaEnElIndice)
{
    EXPECT_EQ(d.dameIdTelefono("34699887766"), 11);
    EXPECT_EQ(d.cache_telefonos.at("34699887766"), 11);
    // A miss is remembered: the contacts are not scanned again for it.
    EXPECT_EQ(d.dameIdTelefono("999"), -1);
    EXPECT_EQ(d.cache_telefonos.at("999"), -1);
    Contacto(5, "Tarde", "", {"999"});
    EXPECT_EQ(d.dameIdTelefono("999"), -1);
    // The name looks again, and the index learns the owner.
    EXPECT_EQ(u8(d.dameNombreTelefono("999")), "Tarde ");
    EXPECT_EQ(d.dameIdTelefono("999"), 5);

    // An entry whose contact has gone names nobody and adds no record.
    d.ContactosActuales.erase(11);
    // The index still maps this number to 11, so the lookup must cope with an id that is no longer
    // in the store.
    EXPECT_EQ(u8(d.dameNombreTelefono("34699887766")), "");
    EXPECT_EQ(d.ContactosActuales.count(11), 0u);
}

TEST_F(IndiceTelefonos, FotoSoloConFichero)
{
    EXPECT_TRUE(d.dameFotoTelefono("34699887766").empty());
    EXPECT_TRUE(d.dameFotoTelefono("999").empty());
    // The photo is found by the contact id in its file name; only the path is compared, so two
    // bytes are enough.
    const std::string foto = home.Escribe(carpeta + "foto_11.jpg", "\xff\xd8");
    EXPECT_EQ(u8(d.dameFotoTelefono("34699887766")), foto);
    EXPECT_TRUE(d.dameFotoTelefono("").empty());
}

TEST(NombreLlamante, Precedencia)
{
    // A preferred external name wins unless it is empty; otherwise the panel's name is used, then
    // the external one. The card opens only if the external name was chosen and opening was
    // requested: Ext/Panel with only abrir set gives Panel and no card.
    const struct {
        const char* externo;
        const char* panel;
        bool preferir, abrir;
        const char* nombre;
        bool abre;
    } casos[] = {
        {"Ext", "Panel", false, false, "Panel", false}, {"Ext", "Panel", false, true, "Panel", false},
        {"Ext", "Panel", true, false, "Ext", false},    {"Ext", "Panel", true, true, "Ext", true},
        {"", "Panel", true, true, "Panel", false},      {"Ext", "", false, true, "Ext", true},
        {"Ext", "", false, false, "Ext", false},        {"", "", false, true, "", false},
        {"", "", true, true, "", false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.externo) + "/" + c.panel + (c.preferir ? " prefiere" : "") +
                     (c.abrir ? " abre" : ""));
        // Counts calls to the external reader, which must not be asked twice even when its first
        // answer is empty and the choice falls through to the panel.
        int preguntas_externo = 0;
        const TNombreLlamante r = eligeNombreLlamante(
            [&] { return W(c.panel); },
            [&] {
                preguntas_externo++;
                return W(c.externo);
            },
            c.preferir, c.abrir);
        EXPECT_EQ(u8(r.nombre), c.nombre);
        EXPECT_EQ(r.abrir_tarjeta_externa, c.abre);
        EXPECT_LE(preguntas_externo, 1);
    }
    // Without a contacts panel nobody is asked, the external reader neither.
    bool preguntado = false;
    const TNombreLlamante r = eligeNombreLlamante({}, [&] {
        preguntado = true;
        return W("Ext");
    }, true, true);
    EXPECT_TRUE(r.nombre.empty());
    EXPECT_FALSE(preguntado);
    // Without an external reader only the panel names.
    EXPECT_EQ(u8(eligeNombreLlamante([] { return W("Panel"); }, {}, true, true).nombre), "Panel");
}

} // namespace
