// The panel's search and order without windows: accent folding, the fields
// a contact is searched in, the group rule with its count-only and
// ignore-group modes, and the order of the rows.
#include "contacts/busqueda_contactos.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

wxString W(const char* s)
{
    return wxString::FromUTF8(s);
}

TContacto contacto(int32_t id, const char* nombre, const char* apellidos = "", std::set<int32_t> grupos = {0})
{
    TContacto c;
    c.id = id;
    c.nombre = W(nombre);
    c.apellidos = W(apellidos);
    c.grupos_id = std::move(grupos);
    return c;
}

TEST(BusquedaContactos, LaTablaPliegaSoloSusVeintiochoLetras)
{
    EXPECT_EQ(kParesAcentos, 28u);
    EXPECT_EQ(plegarAcentos(W("áéíóúñÁÉÍÓÚÑàèìòùÀÈÌÒÙãõÃÕçÇ")), "aeiounAEIOUNaeiouAEIOUaoAOcC");
    // Letters outside the table, and case, stay as they are.
    EXPECT_EQ(plegarAcentos(W("Günter âê Ōmega")), W("Günter âê Ōmega"));
}

TEST(BusquedaContactos, QueEncuentraCadaTexto)
{
    TContacto jose = contacto(1, "José", "García");
    TContacto mayus = contacto(2, "JOSÉ", "Pérez");
    TContacto minus = contacto(3, "josé", "López");
    TContacto maria = contacto(4, "María", "López");
    maria.poblacion = "Sevilla";
    TContacto gunter = contacto(5, "Günter", "Schmidt");
    TContacto luis = contacto(6, "José  Luis", "Ruiz");
    TContacto datos = contacto(7, "Ana", "Mora");
    datos.telefonos = {{"+34 600 111 222", W("Móvil Principal")}, {"955 44 33 22", "Tlf. Casa"}};
    datos.emails = {{"ana.mora@example.org", "Trabajo"}};
    datos.extras = {{"Web", "https://ana.example"}};
    const std::vector<TContacto> todos = {jose, mayus, minus, maria, gunter, luis, datos};

    struct Caso {
        const char* texto;
        std::vector<int32_t> ids;
    } casos[] = {
        {"jose", {1, 2, 3, 6}},
        {"JOSE", {1, 2, 3, 6}},
        {"  josé  ", {1, 2, 3, 6}},
        {"MaríaLópez", {4}},         // fields joined, blanks removed on both sides
        {"maria lopez", {4}},
        {"jose luis", {6}},          // "José  Luis" with two blanks
        {"garcíajos", {}},           // apellidos never come before nombre
        {"sevilla", {4}},
        {"gunter", {}},              // ü is not folded
        {"günter", {5}},
        {"111 222", {7}},            // a run of a phone's digits
        {"222955", {7}},             // one number running into the next
        {"ana.mora@example", {7}},
        {"web", {7}},                // an extra field's name
        {"ana.example", {7}},
        {"móvil", {}},               // type labels are not searched
        {"casa", {}},
        {"trabajo", {}},
        {"", {1, 2, 3, 4, 5, 6, 7}}, // empty: everything
        {"   ", {1, 2, 3, 4, 5, 6, 7}},
    };
    for (const Caso& caso : casos) {
        const std::wstring p = prepararBusqueda(W(caso.texto));
        std::vector<int32_t> hallados;
        for (const TContacto& c : todos)
            if (contactoCoincide(c, p))
                hallados.push_back(c.id);
        EXPECT_EQ(hallados, caso.ids) << caso.texto;
    }
}

TEST(BusquedaContactos, ElGrupoYSusDosModos)
{
    TMapaContactos m;
    m.emplace(1, contacto(1, "Ana", "", {0, 11}));
    m.emplace(2, contacto(2, "Anabel", "", {0, 12}));
    m.emplace(3, contacto(3, "Bea", "", {0, 11}));
    m.emplace(4, contacto(4, "Mariana", "", {0}));
    struct Caso {
        int32_t grupo;
        bool soloContar, ignorarGrupo;
        int cuenta;
        std::vector<int32_t> entregados;
    } casos[] = {
        {-1, false, false, 3, {1, 2, 4}}, // nothing selected: all
        {0, false, false, 3, {1, 2, 4}},  // group 0: all
        {11, false, false, 1, {1}},
        {11, true, false, 3, {}},         // count only: every group, nothing handed over
        {11, false, true, 3, {1, 2, 4}},  // the panel's own group check keeps group 11 rows
        {12, false, false, 1, {2}},
        {99, false, false, 0, {}},
    };
    for (const Caso& caso : casos) {
        std::vector<int32_t> entregados;
        const int n = buscarEnContactos(m, "ana", caso.grupo, caso.soloContar, caso.ignorarGrupo,
                                        [&](const TContacto& c) { entregados.push_back(c.id); });
        EXPECT_EQ(n, caso.cuenta) << caso.grupo << caso.soloContar << caso.ignorarGrupo;
        EXPECT_EQ(entregados, caso.entregados) << caso.grupo << caso.soloContar << caso.ignorarGrupo;
    }
}

// The rows of one search written over those of the one before: each row
// is whole, sorted, and only admitted contacts are rows.
TEST(BusquedaContactos, LasFilasDeUnaBusquedaSobreLasDeOtra)
{
    TMapaContactos m;
    m.emplace(1, contacto(1, "Zacarías", "Ana"));
    m.emplace(2, contacto(2, "Ana", "Bell", {0, 11}));
    m.emplace(3, contacto(3, "Beatriz"));
    m.emplace(4, contacto(4, "anabel"));
    m.at(1).telefonos = {{"600", "Tlf. Casa"}};
    m.at(1).extras = {{"Web", "z.example"}};
    std::vector<TContacto> filas;
    auto ids = [&] {
        std::vector<int32_t> r;
        for (const TContacto& c : filas)
            r.push_back(c.id);
        return r;
    };
    EXPECT_EQ(filasBusqueda(m, "", -1, false, nullptr, filas), 4);
    EXPECT_EQ(ids(), (std::vector<int32_t>{2, 4, 3, 1}));
    EXPECT_EQ(filas[3].extras.size(), 1u);
    // Fewer rows, written over longer ones: nothing of the old rows stays.
    EXPECT_EQ(filasBusqueda(m, "ana", -1, false, [](const TContacto& c) { return c.id != 4; }, filas), 3);
    EXPECT_EQ(ids(), (std::vector<int32_t>{2, 1}));
    EXPECT_TRUE(filas[0].extras.empty());
    EXPECT_TRUE(filas[0].telefonos.empty());
    EXPECT_EQ(filas[1].telefonos.size(), 1u);
    EXPECT_EQ(filas[0].grupos_id, (std::set<int32_t>{0, 11}));
    EXPECT_EQ(filasBusqueda(m, "ana", 11, false, nullptr, filas), 1);
    EXPECT_EQ(ids(), (std::vector<int32_t>{2}));
    EXPECT_EQ(filasBusqueda(m, "", -1, false, nullptr, filas), 4);
    EXPECT_EQ(filas[3].nombre, W("Zacarías"));
    EXPECT_EQ(filas[0].apellidos, "Bell");
}

TEST(BusquedaContactos, ElOrdenPliegaIgnoraMayusculasYBlancosDelante)
{
    std::vector<TContacto> filas = {
        contacto(1, "Zoe"), contacto(2, "ALVARO", "Ruiz"), contacto(3, " beatriz"), contacto(4, "Álvaro", "Gil"),
        contacto(5, "alvaro", "Pardo"), contacto(6, "Carmen"), contacto(7, "Ángel"),
    };
    ordenarContactos(filas);
    std::vector<int32_t> orden;
    for (const TContacto& c : filas)
        orden.push_back(c.id);
    // Álvaro Gil < alvaro Pardo < ALVARO Ruiz (by the surname once the
    // names fold alike), then Ángel, beatriz (its leading blank ignored).
    EXPECT_EQ(orden, (std::vector<int32_t>{4, 5, 2, 7, 3, 6, 1}));
    // Each row keeps its own record.
    EXPECT_EQ(filas[0].apellidos, "Gil");
    EXPECT_EQ(filas[4].nombre, " beatriz");
    // Sorting what is sorted changes nothing.
    ordenarContactos(filas);
    EXPECT_EQ(filas[2].id, 2);
}

} // namespace
