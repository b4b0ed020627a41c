/*
 * Checks how the contact data is read from encrypted XML into maps, written back and edited inside
 * the cache file. XMLToMap fills the current maps from the cache when its first argument is true,
 * and the change maps from a named reply when it is false; fusionarGruposRAM then merges the
 * reply's groups into the current ones. MapToXML writes the current maps out again, which only the
 * holder of the lock may do. The fixture's object takes that lock first, and further objects given
 * the same number read the same cache, so they show what really reached the disk. The last test
 * covers the bounds on an oversized document.
 */
#include "contacts/xml_contactos.h"
#include "tests/contacts/contactos_prueba.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace contactos_prueba;

namespace {

// A full list as the contacts service sends it (the local service's
// Contactos.lista): status, root values, contacts with phones, e-mails, an
// extra field, a photo digest and groups, the group list and the stamps.
const char* const kLista = R"(<contactos><error>0</error><bd>12</bd><puede_cambiar>1</puede_cambiar>)"
R"(<restriccion_grupos>0</restriccion_grupos>)"
R"(<contacto><id>11</id><readonly>0</readonly><nombre>Ana</nombre><apellidos>Pérez Gómez</apellidos>)"
R"(<domicilio>Calle Mayor 1</domicilio><poblacion>Madrid</poblacion><cp>28001</cp><provincia>Madrid</provincia>)"
R"(<pais>España</pais><organizacion>Pralix</organizacion><puesto>Ventas</puesto><nota>primera
segunda</nota><telefono><numero>+34 699 88 77 66</numero><tipo>Móvil Casa</tipo></telefono>)"
R"(<telefono><numero>910000001</numero><tipo>3</tipo><custom>Despacho</custom></telefono>)"
R"(<email><email>ana@example.org</email><tipo>Trabajo</tipo></email>)"
R"(<extra><nombre>Web</nombre><valor>https://example.org/?a=1&amp;b=2</valor></extra>)"
R"(<foto><md5>0123456789abcdef0123456789abcdef</md5></foto>)"
R"(<grupos_id><grupo><gid>0</gid><gnombre>Todos los contactos</gnombre></grupo>)"
R"(<grupo><gid>20</gid><gnombre>Amigos</gnombre></grupo></grupos_id></contacto>)"
R"(<contacto><id>12</id><readonly>1</readonly><nombre>Luis</nombre><apellidos></apellidos>)"
R"(<telefono><numero>600111222</numero><tipo>Tlf. Principal</tipo></telefono>)"
R"(<grupos_id><grupo><gid>0</gid><gnombre>Todos los contactos</gnombre></grupo>)"
R"(<grupo><gid>20</gid><gnombre>Amigos</gnombre></grupo><grupo><gid>21</gid><gnombre>Trabajo</gnombre></grupo>)"
R"(</grupos_id></contacto>)"
R"(<grupos_id><grupo><gid>0</gid><gnombre>Todos los contactos</gnombre></grupo>)"
R"(<grupo><gid>20</gid><gnombre>Amigos</gnombre></grupo><grupo><gid>21</gid><gnombre>Trabajo</gnombre></grupo>)"
R"(<grupo><gid>22</gid><gnombre>Vacío</gnombre></grupo></grupos_id>)"
R"(<ult_modificado_timestamp>1700000050</ult_modificado_timestamp>)"
R"(<ult_eliminado_timestamp>1700000040</ult_eliminado_timestamp></contactos>)";

class XmlContactos : public TPruebaContactos {
protected:
    TDatosContactos d;
    std::string cache;
    void SetUp() override
    {
        TPruebaContactos::SetUp();
        // The number comes first, because the cache belongs to it: other objects in these tests
        // reach the same file just by being given 600111222. The lock taken next is held by d for
        // the whole test, which makes every later object the one that is refused.
        d.ponerPrincipal("600111222");
        d.comprobarLock();
        cache = d.ficheroCache();
    }
    // The cache from a plain document, as a full-list reply renamed into place.
    void Cache(const Bytes& doc) { EscribeCifrado(cache, doc, true); }
    // Records compared field by field.
    static void Igual(const TContacto& a, const TContacto& b)
    {
        SCOPED_TRACE(a.id);
        EXPECT_EQ(a.id, b.id);
        // The text members are walked through member pointers and compared as UTF-8, so a failure
        // prints legibly. The eliminado mark is not among the compared fields; a test that needs
        // it checks it itself.
        for (auto campo : {&TContacto::nombre, &TContacto::apellidos, &TContacto::domicilio, &TContacto::poblacion,
                           &TContacto::cp, &TContacto::provincia, &TContacto::pais, &TContacto::organizacion,
                           &TContacto::puesto, &TContacto::nota, &TContacto::foto})
            EXPECT_EQ(u8(a.*campo), u8(b.*campo));
        EXPECT_EQ(a.readonly, b.readonly);
        EXPECT_EQ(a.grupos_id, b.grupos_id);
        EXPECT_EQ(a.telefonos, b.telefonos);
        EXPECT_EQ(a.emails, b.emails);
        EXPECT_EQ(a.extras, b.extras);
    }
};

TEST_F(XmlContactos, ListaCompletaIdaYVuelta)
{
    Cache(kLista);
    // With true the cache file is what gets read, whatever the second argument says: other tests
    // pass an empty text and get the same file.
    ASSERT_TRUE(d.XMLToMap(true, "cache"));
    ASSERT_EQ(d.ContactosActuales.size(), 2u);
    const TContacto& ana = d.ContactosActuales.at(11);
    EXPECT_EQ(u8(ana.apellidos), "Pérez Gómez");
    EXPECT_EQ(u8(ana.nota), "primera\nsegunda");
    // The second phone has both a type code, 3, and a custom text; the custom text wins, so the
    // pair's label is "Despacho" and not the name of a type.
    EXPECT_EQ(ana.telefonos,
              (std::vector<TParTextos>{{"+34 699 88 77 66", W("Móvil Casa")}, {"910000001", "Despacho"}}));
    EXPECT_EQ(ana.emails, (std::vector<TParTextos>{{"ana@example.org", "Trabajo"}}));
    EXPECT_EQ(ana.extras, (std::vector<TParTextos>{{"Web", "https://example.org/?a=1&b=2"}}));
    EXPECT_EQ(u8(ana.foto), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(ana.grupos_id, (std::set<int32_t>{0, 20}));
    EXPECT_TRUE(d.ContactosActuales.at(12).readonly);
    // Group 0 and the three groups 20, 21 and 22. No contact is in 22, so it can only have come
    // from the list at the root, and a group read from there arrives marked.
    EXPECT_EQ(d.GruposActuales.size(), 4u);
    EXPECT_EQ(u8(d.GruposActuales.at(22).gnombre), "Vacío");
    EXPECT_TRUE(d.GruposActuales.at(22).marcado);
    EXPECT_EQ(u8(d.bd), "12");
    EXPECT_TRUE(d.puede_cambiar);
    EXPECT_FALSE(d.restriccion_grupos);
    EXPECT_EQ(d.ult_modificado_timestamp, 1700000050);
    EXPECT_EQ(d.ult_eliminado_timestamp, 1700000040);
    // The index is filled as the contacts are read.
    EXPECT_EQ(d.cache_telefonos, (TCacheTelefonos{{"+34 699 88 77 66", 11}, {"910000001", 11}, {"600111222", 12}}));

    // The round trip goes through the file: d writes, and a fresh object with no memory of the
    // first read must rebuild the same records, index and stamps.
    ASSERT_TRUE(d.MapToXML());
    TDatosContactos otra;
    otra.ponerPrincipal("600111222");
    ASSERT_TRUE(otra.XMLToMap(true, "cache"));
    ASSERT_EQ(otra.ContactosActuales.size(), 2u);
    for (const auto& [id, c] : d.ContactosActuales)
        Igual(otra.ContactosActuales.at(id), c);
    EXPECT_EQ(otra.GruposActuales.size(), 4u);
    EXPECT_EQ(otra.cache_telefonos, d.cache_telefonos);
    EXPECT_EQ(otra.ult_modificado_timestamp, 1700000050);
    EXPECT_EQ(u8(otra.bd), "12");
    // Every contact is written in group 0 with its name.
    const Bytes escrito = Descifra(cache);
    // Each search starts one byte past the last hit, so the loop ends when no group 0 is left. The
    // 80-byte slice keeps the pattern, anchored at its start, from running through the rest of the
    // document.
    size_t veces = 0;
    for (size_t p = 0; (p = escrito.find("<gid>0</gid>", p)) != std::string::npos; p++)
        veces += std::regex_search(escrito.substr(p, 80), std::regex("^<gid>0</gid>\\s*<gnombre>Todos los contactos<"));
    // One entry in Ana, one in Luis and one in the root list make three. The count also fails if
    // an entry is there but its name does not follow the gid.
    EXPECT_EQ(veces, 3u) << escrito;
}

TEST_F(XmlContactos, TextosLargosYEspecialesSobrevivenEscapadosUnaVez)
{
    TContacto c;
    c.id = 11;
    c.nombre = W("<Ana> & \"Luis\" 'Pe'");
    c.apellidos = "&amp; ya escapado";
    // The old 8191-byte cut fell inside the "é".
    std::string nota(8190, 'x');
    nota += "é";
    // The "é" takes two bytes, so the text stands at 8192 here and 11808 more bring it to 20000,
    // well past the point where a cut would show.
    nota += std::string(20000 - nota.size(), 'y');
    c.nota = W(nota.c_str());
    c.provincia = "A & B";
    c.foto = "<md5>";
    c.telefonos.emplace_back("+34 <1>", "Tlf. Casa");
    // The literal is in two pieces because "c" is a hex digit: written together, \x01c would be
    // one escape and not the control character followed by "control".
    std::string raro = "con\x01" "control";
    c.puesto = W(raro.c_str());
    c.grupos_id = {0};
    d.ContactosActuales.emplace(c.id, c);
    ASSERT_TRUE(d.MapToXML());
    const Bytes escrito = Descifra(cache);
    // In element text only "&", "<" and ">" are replaced; both kinds of quote are written as they
    // are.
    EXPECT_NE(escrito.find("&lt;Ana&gt; &amp; \"Luis\" 'Pe'"), std::string::npos);
    // A text that already looks escaped is still plain text, so its "&" is escaped like any other.
    // Leaving it alone would make it come back as "& ya escapado".
    EXPECT_NE(escrito.find("&amp;amp; ya escapado"), std::string::npos);
    EXPECT_EQ(escrito.find("&amp;lt;"), std::string::npos);

    TDatosContactos otra;
    otra.ponerPrincipal("600111222");
    ASSERT_TRUE(otra.XMLToMap(true, ""));
    ASSERT_EQ(otra.ContactosActuales.count(11), 1u);
    const TContacto& leido = otra.ContactosActuales.at(11);
    EXPECT_EQ(u8(leido.nota), nota);
    // XML 1.0 has no way to hold the character 0x01, so it is lost on the way. The expected record
    // is adjusted to match before the field-by-field comparison.
    EXPECT_EQ(u8(leido.puesto), "concontrol");
    c.puesto = "concontrol";
    Igual(leido, c);
    EXPECT_EQ(escaparXML("sin nada"), "sin nada");
}

TEST_F(XmlContactos, LecturaDeContactosSueltos)
{
    const std::string respuesta = carpeta + "respuesta_600111222_1_1.tmp";
    EscribeCifrado(respuesta, R"(<contactos>
      <contacto><id>13</id><nombre>Eva</nombre><domicilio>Sol 2</domicilio><eliminado>SI</eliminado></contacto>
      <contacto><id>14</id><nombre>Teo</nombre><eliminado>NO</eliminado></contacto>
      <contacto><id>15</id><nombre>Sin eliminado</nombre></contacto>
      <contacto><id>13</id><nombre>Segunda vez</nombre></contacto>
      <contacto><id>0</id><nombre>Cero</nombre></contacto>
      <contacto><id>-4</id><nombre>Negativo</nombre></contacto>
      <contacto><nombre>Sin id</nombre></contacto>
      <contacto><id>99999999999</id><nombre>Demasiado</nombre></contacto>
      <contacto><id>16</id><telefono><numero>1</numero></telefono><telefono><tipo>Casa</tipo></telefono></contacto>
      <ult_modificado_timestamp>12abc</ult_modificado_timestamp><ult_eliminado_timestamp></ult_eliminado_timestamp>
      <otro>se ignora</otro></contactos>)");
    // Set to a value other than zero so that the check for 0 below proves that the empty element
    // was read and written over it.
    d.ult_eliminado_timestamp = 5;
    ASSERT_TRUE(d.XMLToMap(false, W(respuesta.c_str())));
    EXPECT_TRUE(d.ContactosActuales.empty());
    // Kept are 13, 14, 15 and 16. Ids must be positive and fit 32 bits, so 0, -4 and 99999999999
    // are dropped along with the contact that has none, and the repeated 13 does not replace the
    // first, whose name stays "Eva".
    ASSERT_EQ(d.ContactosCambios.size(), 4u);
    EXPECT_TRUE(d.ContactosCambios.at(13).eliminado);
    EXPECT_EQ(u8(d.ContactosCambios.at(13).nombre), "Eva");
    EXPECT_FALSE(d.ContactosCambios.at(14).eliminado);
    EXPECT_TRUE(d.ContactosCambios.at(14).domicilio.empty());
    EXPECT_FALSE(d.ContactosCambios.at(15).eliminado); // nothing carries over from 13
    // A pair is made when the type is met, not the number: the phone with only a number gives
    // nothing, and the one with only a type gives an empty number. The "1" of the earlier phone
    // does not carry over into it.
    EXPECT_EQ(d.ContactosCambios.at(16).telefonos, (std::vector<TParTextos>{{"", "Casa"}}));
    for (const auto& [id, c] : d.ContactosCambios)
        EXPECT_EQ(c.grupos_id, std::set<int32_t>{0}) << id;
    // Stamps are read by their leading digits: "12abc" gives 12 and an empty element gives 0.
    EXPECT_EQ(d.ult_modificado_timestamp, 12);
    EXPECT_EQ(d.ult_eliminado_timestamp, 0);
    // The reply has no group list at its root, and this flag records that. Without it, a missing
    // list could not be told from an empty one, which would remove the groups.
    EXPECT_FALSE(d.cambios_con_grupos);
    EXPECT_EQ(d.GruposCambios.count(0), 1u);
    // Only current contacts feed the phone index; a reply's contacts stay out of it.
    EXPECT_TRUE(d.cache_telefonos.empty());

    // A file that gives no document leaves the maps empty.
    d.ContactosActuales.emplace(1, TContacto{});
    home.Escribe(cache, "no cifrado");
    // The contact put in just above must be gone afterwards: a failed read empties the current map
    // and does not leave the old records standing.
    EXPECT_FALSE(d.XMLToMap(true, ""));
    EXPECT_TRUE(d.ContactosActuales.empty());
    EXPECT_NE(Log().find("(sonActuales=0, nombreFichero=" + respuesta + ")"), std::string::npos);
}

// What a document gives, read in one pass: texts whole across CDATA,
// comments and character references, entity references left unexpanded
// (their content read nowhere), names with a declared namespace matched by
// their local part and an undeclared prefix by nothing, the last "custom"
// naming every earlier pair, the first "md5" and "gid" taken, and a
// document that breaks off giving nothing at all, however much came first.
TEST_F(XmlContactos, LecturaDeUnDocumentoDeUnaPasada)
{
    const struct {
        const char* nombre;
        const char* doc;
        bool documento;
        std::vector<int32_t> ids;
        std::function<void(const TDatosContactos&)> comprueba;
        size_t ceros = 0; // zero bytes after the document
    } casos[] = {
        {"textos partidos",
         "<contactos><bd>1<!-- x -->2</bd><contacto><id>5</id><nombre>A<![CDATA[<b>]]>&#233;<?pi x?>&amp;"
         "</nombre><nota>\n  <i>en</i> medio </nota></contacto></contactos>",
         true, {5}, [](const TDatosContactos& d) {
             // The comment splits the value into two text nodes, "1" and "2", and both belong to
             // it.
             EXPECT_EQ(u8(d.bd), "12");
             EXPECT_EQ(u8(d.ContactosActuales.at(5).nombre), "A<b>é&");
             // Blanks and line breaks are kept untrimmed, and the text of an inner element counts
             // as part of the field around it.
             EXPECT_EQ(u8(d.ContactosActuales.at(5).nota), "\n  en medio ");
         }},
        {"entidades sin expandir",
         "<!DOCTYPE contactos [<!ENTITY t \"texto\"><!ENTITY c \"<contacto><id>9</id></contacto>\">]>"
         "<contactos><contacto><id>5</id><nombre>a&t;b</nombre></contacto>&c;<bd>&t;</bd></contactos>",
         true, {5}, [](const TDatosContactos& d) {
             // The declared entity adds nothing between "a" and "b", and the contact 9 held in the
             // other entity never appears among the ids.
             EXPECT_EQ(u8(d.ContactosActuales.at(5).nombre), "ab");
             EXPECT_EQ(u8(d.bd), "");
         }},
        {"espacios de nombres",
         "<r xmlns:p=\"urn:x\"><p:contacto><p:id>4</p:id></p:contacto><q:contacto><id>6</id></q:contacto>"
         "<contacto xmlns=\"urn:y\"><id>7</id></contacto></r>",
         true, {4, 7}, {}},
        {"tipos, custom, fotos y grupos",
         "<contactos><contacto><id>8</id><telefono><numero>1</numero><tipo>a</tipo><numero>2</numero><tipo>b</tipo>"
         "<custom>c1</custom><tipo>c</tipo></telefono><email><email>e@x</email><tipo>t</tipo><custom>u</custom>"
         "<custom>v</custom></email><foto><md5>m1</md5><md5>m2</md5></foto><grupos_id><grupo><gid>3</gid>"
         "<gid>4</gid></grupo></grupos_id></contacto><grupos_id><grupo><gnombre>antes</gnombre><gid>5</gid>"
         "<gnombre>cinco</gnombre></grupo></grupos_id></contactos>",
         true, {8}, [](const TDatosContactos& d) {
             const TContacto& c = d.ContactosActuales.at(8);
             // Each type closes a pair with the last number seen: (1,a), then (2,b). The custom
             // text renames both to "c1". The type after it makes a new pair, (2,c), with the
             // number 2 still standing and no custom text left to rename it.
             EXPECT_EQ(c.telefonos, (std::vector<TParTextos>{{"1", "c1"}, {"2", "c1"}, {"2", "c"}}));
             EXPECT_EQ(c.emails, (std::vector<TParTextos>{{"e@x", "v"}}));
             EXPECT_EQ(u8(c.foto), "m1");
             EXPECT_EQ(c.grupos_id, (std::set<int32_t>{0, 3}));
             // The index has one entry for each number, so the three pairs above give two.
             EXPECT_EQ(d.cache_telefonos, (TCacheTelefonos{{"1", 8}, {"2", 8}}));
             // Only a name that follows the gid counts, so "antes" is passed over and "cinco" is
             // taken.
             EXPECT_EQ(u8(d.GruposActuales.at(5).gnombre), "cinco");
         }},
        {"cortado", "<contactos><bd>7</bd><contacto><id>5</id><telefono><numero>1</numero><tipo>a</tipo></telefono>"
                    "</contacto><contacto><id>6</id>",
         false, {}, [](const TDatosContactos& d) {
             // The value 7 was complete before the document broke off, yet the old one stays: root
             // values, index and groups are taken over only when the whole document has been read.
             // The single group is the 0 that is present in each case.
             EXPECT_EQ(u8(d.bd), "viejo");
             EXPECT_TRUE(d.cache_telefonos.empty());
             EXPECT_EQ(d.GruposActuales.size(), 1u);
         }},
        {"entidad sin declarar", "<contactos><contacto><id>5</id><nombre>&x;</nombre></contacto></contactos>", false,
         {}, {}},
        {"relleno de ceros", "<contactos><contacto><id>5</id></contacto></contactos>", true, {5}, {}, 3},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        TDatosContactos d;
        d.bd = "viejo";
        // The zeros are added to a counted string here, since a C string in the table would end at
        // the first of them.
        const std::string doc = std::string(c.doc) + std::string(c.ceros, '\0');
        // This entry point takes the plain document itself, so the cases need neither a file nor
        // encryption.
        EXPECT_EQ(d.XMLToMapBytes(true, doc), c.documento);
        std::vector<int32_t> ids;
        for (const auto& [id, contacto] : d.ContactosActuales)
            ids.push_back(id);
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(d.GruposActuales.count(0), 1u);
        if (c.comprueba)
            c.comprueba(d);
    }
}

TEST_F(XmlContactos, GruposDeUnaRespuestaDeCambios)
{
    Cache(kLista);
    const std::string respuesta = carpeta + "respuesta_600111222_1_1.tmp";
    const struct {
        const char* nombre;
        const char* grupos; // the reply's root groups
        std::set<int32_t> quedan;
    } casos[] = {
        {"falta uno", "<grupos_id><grupo><gid>20</gid><gnombre>Amigos</gnombre></grupo>"
                      "<grupo><gid>21</gid><gnombre>Oficina</gnombre></grupo>"
                      "<grupo><gid>30</gid><gnombre>Nuevo</gnombre></grupo></grupos_id>",
         {0, 20, 21, 30}},
        {"sin grupos_id", "", {0, 20, 21, 22}},
        {"grupos_id vacio", "<grupos_id/>", {0}},
        {"grupo sin gnombre o con el gnombre antes del gid",
         "<grupos_id><grupo><gid>20</gid></grupo><grupo><gnombre>x</gnombre><gid>21</gid></grupo>"
         "<grupo><gid>22</gid><gnombre>Vacío</gnombre></grupo></grupos_id>",
         {0, 22}},
    };
    // Every case starts from the groups 0, 20, 21 and 22 of the cache. In the first, the reply
    // lacks 22, which goes, renames 21 and adds 30. In the last, 20 has no name and the name of 21
    // comes too early, so neither counts as sent and only 22 is left beside 0.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Groups of the previous case, such as 30, must not be taken for groups of the cache.
        d.GruposActuales.clear();
        d.GruposCambios.clear();
        ASSERT_TRUE(d.XMLToMap(true, ""));
        EscribeCifrado(respuesta, std::string("<contactos>") + c.grupos + "</contactos>", true);
        ASSERT_TRUE(d.XMLToMap(false, W(respuesta.c_str())));
        // The result says whether the reply had a group list, not whether it had groups in it: an
        // empty list still merges and removes everything but group 0, while a missing list changes
        // nothing.
        EXPECT_EQ(d.fusionarGruposRAM(), *c.grupos != '\0');
        std::set<int32_t> quedan;
        for (const auto& [gid, g] : d.GruposActuales)
            quedan.insert(gid);
        EXPECT_EQ(quedan, c.quedan);
        // Without a list in the reply, 21 is still there under its old name, so the new one is
        // checked only where a list was sent.
        if (quedan.count(21) && *c.grupos) {
            EXPECT_EQ(u8(d.GruposActuales.at(21).gnombre), "Oficina");
        }
    }
}

TEST_F(XmlContactos, FiltroDeGrupos)
{
    auto contacto = [](int32_t id, std::set<int32_t> grupos) {
        TContacto c;
        c.id = id;
        c.grupos_id = grupos;
        return c;
    };
    d.ContactosActuales.emplace(1, contacto(1, {0, 11}));
    d.ContactosActuales.emplace(2, contacto(2, {0, 11, 12}));
    d.ContactosActuales.emplace(3, contacto(3, {0}));
    d.GruposActuales.emplace(11, TGrupo{11, "Amigos", 0, false});
    d.GruposActuales.emplace(12, TGrupo{12, "Mis  dos   blancos", 0, false});
    d.GruposActuales.emplace(13, TGrupo{13, "Bandas", 0, false});

    // The entry for everybody comes first and the groups follow by name, not by gid, which is why
    // 13 stands before 12. Runs of blanks in a name are shown as one, and the count is taken from
    // the contacts.
    TListaGrupos l = d.rehacerListaGrupos(12);
    ASSERT_EQ(l.entradas.size(), 4u);
    const std::vector<std::pair<std::string, int32_t>> esperado = {
        {"Todos los contactos (3)", 0}, {"Amigos (2)", 11}, {"Bandas (0)", 13}, {"Mis dos blancos (1)", 12}};
    for (size_t i = 0; i < esperado.size(); i++) {
        EXPECT_EQ(u8(l.entradas[i].texto), esperado[i].first);
        EXPECT_EQ(l.entradas[i].gid, esperado[i].second);
    }
    // The selection is a position in the list, not a gid: group 12 is the fourth entry, so 3.
    EXPECT_EQ(l.seleccion, 3u);
    EXPECT_TRUE(l.ver_grupos);
    // The counts are stored back into the group map too, not only put in the entry texts.
    EXPECT_EQ(d.GruposActuales.at(11).num_contactos, 2);

    // No group with members: the filter hides and shows everybody.
    d.ContactosActuales.clear();
    l = d.rehacerListaGrupos(12);
    EXPECT_FALSE(l.ver_grupos);
    EXPECT_EQ(l.seleccion, 0u);
    EXPECT_EQ(u8(l.entradas[0].texto), "Todos los contactos (0)");

    // The same code reads differently in the two sets of labels: the second argument chooses
    // between them, and 0 is "Trabajo" in one and "Tlf. Principal" in the other.
    EXPECT_EQ(u8(TDatosContactos::dameEtiquetaTipo(0, false)), "Trabajo");
    EXPECT_EQ(u8(TDatosContactos::dameEtiquetaTipo(0, true)), "Tlf. Principal");
    EXPECT_EQ(u8(TDatosContactos::dameEtiquetaTipo(5, false)), "Tlf. Asistente");
    EXPECT_EQ(u8(TDatosContactos::dameEtiquetaTipo(11, true)), "Móvil Automóvil");
    EXPECT_EQ(u8(TDatosContactos::dameEtiquetaTipo(18, true)), "Fax Automovil");
    for (int codigo : {21, -1, 22})
        EXPECT_TRUE(TDatosContactos::dameEtiquetaTipo(codigo, true).empty()) << codigo;
}

// The contacts and root groups of the cache as a short text:
// "id:gid,gid;...|gid=gnombre;...|mod,elim".
std::string Resumen(const std::string& cache)
{
    // A fresh object reads the file, so the summary shows what is on disk and not what the edited
    // object holds in memory.
    TDatosContactos d;
    d.ponerPrincipal("600111222");
    d.GruposActuales.clear();
    d.XMLToMap(true, "");
    std::string r;
    for (const auto& [id, c] : d.ContactosActuales) {
        r += std::to_string(id) + ":";
        for (int32_t g : c.grupos_id)
            r += std::to_string(g) + ",";
        if (!c.foto.empty())
            r += "foto";
        r += ";";
    }
    r += "|";
    // Group 0 is left out of this part; within each contact it is still listed. Every gid there is
    // followed by a comma, so Luis reads "12:0,20,21,;".
    for (const auto& [gid, g] : d.GruposActuales)
        if (gid)
            r += std::to_string(gid) + "=" + u8(g.gnombre) + ";";
    r += "|" + std::to_string(d.ult_modificado_timestamp) + "," + std::to_string(d.ult_eliminado_timestamp);
    (void)cache;
    return r;
}

TEST_F(XmlContactos, EdicionesEnElSitio)
{
    TContacto nuevo;
    nuevo.id = 30;
    nuevo.nombre = "Nuevo";
    nuevo.grupos_id = {0};
    const std::string base = "11:0,20,foto;12:0,20,21,;|20=Amigos;21=Trabajo;22=Vacío;|1700000050,1700000040";
    const struct {
        const char* nombre;
        std::function<bool()> edita;
        bool resultado;
        std::string despues;
    } casos[] = {
        {"insertarContactoXML", [&] { return d.insertarContactoXML(nuevo); }, true,
         "11:0,20,foto;12:0,20,21,;30:0,;|20=Amigos;21=Trabajo;22=Vacío;|1700000050,1700000040"},
        {"quitarContactoXML", [&] { return d.quitarContactoXML(12); }, true,
         "11:0,20,foto;|20=Amigos;21=Trabajo;22=Vacío;|1700000050,1700000040"},
        {"quitarContactoXML de otro", [&] { return d.quitarContactoXML(77); }, false, base},
        {"quitarFotoXML", [&] { return d.quitarFotoXML(11); }, true,
         "11:0,20,;12:0,20,21,;|20=Amigos;21=Trabajo;22=Vacío;|1700000050,1700000040"},
        {"quitarEliminadosXML", [&] {
             // Contact 12 is marked as deleted in memory and 11 is there without the mark, so only
             // 12 may leave the file.
             TContacto e;
             e.id = 12;
             e.eliminado = true;
             d.ContactosActuales.emplace(12, e);
             d.ContactosActuales.emplace(11, TContacto{});
             return d.quitarEliminadosXML();
         }, true, "11:0,20,foto;|20=Amigos;21=Trabajo;22=Vacío;|1700000050,1700000040"},
        {"quitarCambiadosXML", [&] {
             // Being among the changes is enough to be taken out of the file; the record there
             // needs no content. insertarCambiadosXML is the other half, putting the new versions
             // in.
             d.ContactosCambios.emplace(11, TContacto{});
             return d.quitarCambiadosXML();
         }, true, "12:0,20,21,;|20=Amigos;21=Trabajo;22=Vacío;|1700000050,1700000040"},
        {"insertarCambiadosXML", [&] {
             // Two changes go in, 30 and 31, but 31 is marked as deleted and must not be written.
             d.ContactosCambios.emplace(30, nuevo);
             TContacto borrado = nuevo;
             borrado.id = 31;
             borrado.eliminado = true;
             d.ContactosCambios.emplace(31, borrado);
             return d.insertarCambiadosXML();
         }, true, "11:0,20,foto;12:0,20,21,;30:0,;|20=Amigos;21=Trabajo;22=Vacío;|1700000050,1700000040"},
        {"insertarGrupoXML", [&] { return d.insertarGrupoXML(TGrupo{40, "A & B", 0, false}); }, true,
         "11:0,20,foto;12:0,20,21,;|20=Amigos;21=Trabajo;22=Vacío;40=A & B;|1700000050,1700000040"},
        // Whether the group was there is memory's; the rewrite is the writer's.
        {"quitarGrupoXML",
         [&] {
             // Only the entry in the root list goes: contact 12 still names 21 among its own
             // groups in the expected result.
             d.GruposActuales.emplace(21, TGrupo{21, "Trabajo", 0, false});
             return d.quitarGrupoXML(21);
         },
         true,
         "11:0,20,foto;12:0,20,21,;|20=Amigos;22=Vacío;|1700000050,1700000040"},
        {"quitarGrupoXML de otro", [&] { return d.quitarGrupoXML(5); }, false, base},
        {"actualizarNombreGrupoXML", [&] { return d.actualizarNombreGrupoXML(TGrupo{21, "<Oficina>", 0, false}); },
         true, "11:0,20,foto;12:0,20,21,;|20=Amigos;21=<Oficina>;22=Vacío;|1700000050,1700000040"},
        {"asignarGrupoIdXML", [&] { return d.asignarGrupoIdXML(11, 22); }, true,
         "11:0,20,22,foto;12:0,20,21,;|20=Amigos;21=Trabajo;22=Vacío;|1700000050,1700000040"},
        {"asignarGrupoIdXML a otro", [&] { return d.asignarGrupoIdXML(77, 22); }, false, base},
        {"quitarGrupoIdXML", [&] { return d.quitarGrupoIdXML(12, 20); }, true,
         "11:0,20,foto;12:0,21,;|20=Amigos;21=Trabajo;22=Vacío;|1700000050,1700000040"},
        {"quitarGrupoIdXML que no tiene", [&] { return d.quitarGrupoIdXML(11, 21); }, false, base},
        {"actualizarTimestampsXML", [&] {
             // The edit takes no arguments: the stamps are copied from memory into the file, and
             // the later 1800000000 and the smaller 7 are written alike.
             d.ult_modificado_timestamp = 1800000000;
             d.ult_eliminado_timestamp = 7;
             return d.actualizarTimestampsXML();
         }, true, "11:0,20,foto;12:0,20,21,;|20=Amigos;21=Trabajo;22=Vacío;|1800000000,7"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Each case gets the full file and nearly empty maps again, so no edit builds on the one
        // before. Memory knows only group 20; a case that needs more puts it in itself.
        Cache(kLista);
        d.ContactosActuales.clear();
        d.ContactosCambios.clear();
        d.GruposActuales = {{20, TGrupo{20, "Amigos", 0, false}}};
        // Pins the starting state, so that a case that expects base afterwards really shows that
        // nothing changed.
        ASSERT_EQ(Resumen(cache), base);
        EXPECT_EQ(c.edita(), c.resultado);
        // A rewrite can still be in the writer's hands when the edit returns; reading the file
        // earlier could show the old state.
        d.esperaEscrituras();
        EXPECT_EQ(Resumen(cache), c.despues);
    }
    // A group unknown to memory is assigned with its gid only, and said so.
    Cache(kLista);
    d.GruposActuales.clear();
    EXPECT_TRUE(d.asignarGrupoIdXML(12, 99));
    EXPECT_NE(Log().find("TPanelContactos::asignarGrupoIdXML:"), std::string::npos);
    EXPECT_NE(Log().find("El grupo con gid = 99 no se encuentra en GruposActuales"), std::string::npos);
    // This line comes from the case in the loop that took contact 12 out of group 20: the log
    // covers the whole test, not only the last call.
    EXPECT_NE(Log().find("quitarGrupoIdXML id_contacto=12 id_grupo=20"), std::string::npos);
    // The gid is followed at once by the closing tag, so no name was written, not even an empty
    // one.
    EXPECT_TRUE(std::regex_search(Descifra(cache), std::regex("<gid>99</gid>\\s*</grupo>")));

    // A cache that gives no document is left as it is.
    home.Escribe(cache, "roto");
    EXPECT_FALSE(d.insertarContactoXML(nuevo));
    EXPECT_EQ(lee_fichero(cache), "roto");
}

TEST_F(XmlContactos, SoloQuienTieneElBloqueoReescribeLaCache)
{
    Cache(kLista);
    const Bytes antes = lee_fichero(cache);
    TDatosContactos otra;
    otra.ponerPrincipal("600111222");
    otra.comprobarLock();
    // True here means that somebody else holds the lock, in this case d since SetUp; it does not
    // mean that this object got it.
    ASSERT_TRUE(otra.bloqueado);
    EXPECT_FALSE(otra.MapToXML());
    EXPECT_EQ(lee_fichero(cache), antes);
    // The edits of single elements still run.
    EXPECT_TRUE(otra.quitarContactoXML(12));
}

} // namespace

// A document longer than any address book keeps the first contacts and cuts
// every text, list of phones and group list at its bound, never inside a
// UTF-8 sequence; the log says what was left out.
TEST_F(XmlContactos, LoQueSeGuardaDeUnDocumentoTieneSuLimite)
{
    // Contact 1 carries every excess of text and lists; the contacts after it are small and only
    // serve to pass the limit on their number.
    std::string doc = "<contactos>";
    // A 20 MiB name whose cut falls inside an "ñ", a number of 2,000 digits,
    // 60 phones and 1,500 groups.
    doc += "<contacto><id>1</id><nombre>" + std::string(kTextoContactoMaximo - 1, 'a') + "ñ" +
           std::string(20 << 20, 'b') + "</nombre>";
    doc += "<telefono><numero>" + std::string(2000, '6') + "</numero><tipo>1</tipo></telefono>";
    // With the long number above, these 59 make 60 phones.
    for (int i = 0; i < 59; i++)
        doc += "<telefono><numero>6" + std::to_string(i) + "</numero><tipo>1</tipo></telefono>";
    doc += "<grupos_id>";
    for (int i = 1; i <= 1500; i++)
        doc += "<grupo><gid>" + std::to_string(i) + "</gid></grupo>";
    doc += "</grupos_id></contacto>";
    // Ids run from 2 up to the limit plus 5; with contact 1 that is five more than are kept, the
    // figure that the log must give.
    for (int i = 2; i <= static_cast<int>(kContactosMaximos) + 5; i++)
        doc += "<contacto><id>" + std::to_string(i) + "</id><nombre>c" + std::to_string(i) + "</nombre></contacto>";
    doc += "</contactos>";
    Cache(doc);
    ASSERT_TRUE(d.XMLToMap(true, "cache"));

    ASSERT_EQ(d.ContactosActuales.size(), kContactosMaximos);
    // Contacts are kept in document order, and ids were given in that order, so the last one kept
    // has the limit itself as its id.
    EXPECT_EQ(d.ContactosActuales.count(static_cast<int32_t>(kContactosMaximos)), 1u);
    EXPECT_EQ(d.ContactosActuales.count(static_cast<int32_t>(kContactosMaximos) + 1), 0u);
    const TContacto& c = d.ContactosActuales.at(1);
    // The two bytes of the "ñ" lie on either side of the bound. Keeping the first alone would
    // break the UTF-8, so the whole letter goes and the text ends one byte short.
    EXPECT_EQ(u8(c.nombre), std::string(kTextoContactoMaximo - 1, 'a'));
    ASSERT_EQ(c.telefonos.size(), kParesContactoMaximos);
    // Digits are one byte each, so this cut lands exactly on the bound.
    EXPECT_EQ(u8(c.telefonos[0].first), std::string(kTextoContactoMaximo, '6'));
    EXPECT_EQ(c.grupos_id.size(), kGruposMaximos + 1); // and group 0, which every contact is in
    const std::string log = Log();
    EXPECT_NE(log.find("el documento trae 5 contactos de mas: se guardan los primeros 10000"), std::string::npos);
    // All cuts share one total: the name and the long number are two, and the other 510 are the
    // phones and groups past their bounds.
    EXPECT_NE(log.find("512 textos, telefonos o grupos mas largos o mas de lo posible, cortados"), std::string::npos)
        << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
}
