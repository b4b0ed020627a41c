/*
 * Checks the text form of a contact, a run of alternating keys and values each closed by the
 * separator %$##. escribirQueryString() writes it, queryStringToContacto() turns it back into a
 * contact and partirQueryString() splits it into pairs of key and plain value. The tests compare
 * the raw tokens first, with their escapes still in place, and then the values after reading.
 * Truncated and malformed texts are given to the readers directly.
 */
#include "contacts/query_string.h"
#include "tests/contacts/contactos_prueba.h"

#include <gtest/gtest.h>

using namespace contactos_prueba;

namespace {

// The tokens of a query string, separators dropped.
std::vector<std::string> Tokens(const wxString& q)
{
    std::vector<std::string> r;
    const std::string s = u8(q);
    size_t desde = 0;
    // The separator is four characters long, hence p + 4. Text after the last separator is not
    // returned, and the check below reports it; an empty string gives no tokens and passes.
    for (size_t p; (p = s.find("%$##", desde)) != std::string::npos; desde = p + 4)
        r.push_back(s.substr(desde, p - desde));
    EXPECT_EQ(desde, s.size()) << "ends with the separator";
    return r;
}

TEST(QueryString, SoloNombre)
{
    TContacto f;
    f.nombre = "Ana";
    // These keys are written even when empty, but provincia is missing because it is written only
    // with a value.
    EXPECT_EQ(Tokens(escribirQueryString(f)),
              (std::vector<std::string>{"nombre", "Ana", "apellidos", "", "domicilio", "", "poblacion", "", "cp", "",
                                        "pais", "", "organizacion", "", "puesto", "", "nota", ""}));
    // Without a nombre nothing is written, even if there is a surname.
    f.nombre.clear();
    f.apellidos = "Pérez";
    EXPECT_TRUE(escribirQueryString(f).empty());
}

TEST(QueryString, FilasConHuecosTiposYValoresRaros)
{
    TContacto f;
    // The value contains the separator itself, so writing it unescaped would split it in two.
    f.nombre = W("Ana %$## 50% $$");
    f.apellidos = "a=b&c=d";
    f.provincia = "Madrid";
    f.nota = "100%25 y %24";
    // The first phone has a label but no number, so it is skipped and the others keep their
    // positions as telefono2 and telefono3, while num_telefonos says 2. A known label becomes a
    // numeric type; any other goes as custom text.
    f.telefonos = {{"", "Tlf. Casa"}, {"+34 699", W("Móvil Casa")}, {"910", "Mi %$## propio"}};
    f.emails = {{"ana@example.org", "Casa"}, {"", "Trabajo"}, {"b@example.org", "Otro"}};
    f.extras = {{"", "sin nombre"}, {"Web", "https://x/?a=1&b=%20"}};
    const wxString q = escribirQueryString(f);
    const std::vector<std::string> tokens = Tokens(q);
    // In values % becomes %25 and $ becomes %24, while # stays, so %$## turns into %25%24##.
    const std::vector<std::string> esperado = {
        "nombre", "Ana %25%24## 50%25 %24%24", "apellidos", "a=b&c=d", "domicilio", "", "poblacion", "", "cp", "",
        "provincia", "Madrid", "pais", "", "organizacion", "", "puesto", "", "nota", "100%2525 y %2524",
        "telefono2", "+34 699", "tipo_telefono2", "8", "telefono3", "910", "custom_telefono3", "Mi %25%24## propio",
        "num_telefonos", "2", "email1", "ana@example.org", "tipo_email1", "1", "email3", "b@example.org",
        "custom_email3", "Otro", "num_emails", "2", "nombre2", "Web", "extra2", "https://x/?a=1&b=%2520"};
    EXPECT_EQ(tokens, esperado);
    EXPECT_EQ(u8(q).find("$$"), std::string::npos);

    // The reader gives the rows back in order, the values as typed.
    const TContacto c = queryStringToContacto(q);
    EXPECT_EQ(c.id, 0);
    EXPECT_EQ(u8(c.nombre), "Ana %$## 50% $$");
    EXPECT_EQ(u8(c.apellidos), "a=b&c=d");
    EXPECT_EQ(u8(c.provincia), "Madrid");
    EXPECT_EQ(u8(c.nota), "100%25 y %24");
    EXPECT_EQ(c.telefonos, (std::vector<TParTextos>{{"+34 699", W("Móvil Casa")}, {"910", "Mi %$## propio"}}));
    EXPECT_EQ(c.emails, (std::vector<TParTextos>{{"ana@example.org", "Casa"}, {"b@example.org", "Otro"}}));
    EXPECT_EQ(c.extras, (std::vector<TParTextos>{{"Web", "https://x/?a=1&b=%20"}}));
    EXPECT_TRUE(c.grupos_id.empty());
    EXPECT_TRUE(c.foto.empty());

    // The web service's fields carry the plain values under the keys.
    const std::vector<TParTextos> campos = partirQueryString(q);
    // Tokens come in pairs, so there are half as many fields.
    ASSERT_EQ(campos.size() * 2, esperado.size());
    EXPECT_EQ(campos[0], TParTextos("nombre", "Ana %$## 50% $$"));
    EXPECT_EQ(campos[9], TParTextos("nota", "100%25 y %24"));
    EXPECT_EQ(campos[13], TParTextos("custom_telefono3", "Mi %$## propio"));
    EXPECT_EQ(campos.back(), TParTextos("extra2", "https://x/?a=1&b=%20"));
}

TEST(QueryString, LecturaDeTextosRecortados)
{
    // A value whose closing separator is missing is dropped together with its key.
    const struct {
        const char* nombre;
        const char* query;
        std::vector<TParTextos> campos;
    } casos[] = {
        {"sin el ultimo separador", "nombre%$##Ana%$##nota%$##perdida", {{"nombre", "Ana"}}},
        {"clave sin valor", "nombre%$##Ana%$##nota%$##", {{"nombre", "Ana"}}},
        {"vacio", "", {}},
        {"un valor vacio", "cp%$##%$##", {{"cp", ""}}},
        {"porcentajes que no son de escape", "nota%$##%41%2%%$##", {{"nota", "%41%2%"}}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(partirQueryString(c.query), c.campos);
    }
    // A type code that is not a number names no label; the counters play no part.
    const TContacto c = queryStringToContacto("nombre%$##A%$##telefono1%$##1%$##tipo_telefono1%$##x%$##"
                                              "num_telefonos%$##9%$##telefono4%$##2%$##tipo_telefono4%$##0%$##"
                                              "email1%$##e%$##tipo_email1%$##0%$##");
    // Positions 1 and 4 give two consecutive rows although the counter says 9.
    EXPECT_EQ(c.telefonos, (std::vector<TParTextos>{{"1", ""}, {"2", "Tlf. Principal"}}));
    EXPECT_EQ(c.emails, (std::vector<TParTextos>{{"e", "Trabajo"}}));
}

} // namespace
