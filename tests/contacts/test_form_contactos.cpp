// The contact editor's logic that needs no window: the view page's
// summaries as the loading order builds them, the province lookup, and the
// label-to-type table of the rows.
#include "contacts/contacto.h"
#include "contacts/form_contactos.h"

#include <gtest/gtest.h>

namespace {

wxString W(const char* s)
{
    return wxString::FromUTF8(s);
}

std::string u8(const wxString& s)
{
    return std::string(s.utf8_str());
}

// The province entries the way the edit page's choice holds them, in part.
wxArrayString provincias()
{
    wxArrayString a;
    for (const char* p : {"Seleccionar", "Álava", "Ávila", "Madrid", "La Coruña", "Fuera de España"})
        a.Add(W(p));
    return a;
}

// The location summary as the setters build it, one field after another.
std::string localizacion(const char* dir, const char* cp, const char* pob, const char* prov, const char* pais)
{
    TResumenesContacto r;
    r.direccion(W(dir));
    r.codigoPostal(W(cp), *dir != '\0');
    r.poblacion(W(pob), *cp != '\0', *dir != '\0');
    const wxArrayString entradas = provincias();
    const int i = buscarEntradaSinCaso(entradas, W(prov));
    if (i > 0)
        r.provincia(entradas[i]);
    r.pais(W(pais));
    return u8(r.localizacion);
}

TEST(ResumenesContacto, Localizacion)
{
    struct {
        const char *dir, *cp, *pob, *prov, *pais, *esperado;
    } casos[] = {
        {"C/ Mayor 1", "", "", "", "", "C/ Mayor 1"},
        {"C/ Mayor 1", "28001", "Madrid", "", "", "C/ Mayor 1\n28001, Madrid"},
        {"", "28001", "Madrid", "", "", "28001, Madrid"},
        {"C/ Mayor 1", "", "Madrid", "", "", "C/ Mayor 1\nMadrid"},
        {"", "", "Madrid", "", "", "Madrid"},
        {"C/ Mayor 1", "28001", "", "", "", "C/ Mayor 1\n28001"},
        // All five: three lines.
        {"C/ Mayor 1", "28001", "Madrid", "Madrid", "España", "C/ Mayor 1\n28001, Madrid\nMadrid, España"},
        // The province found without regard to case, accented capitals too,
        // and shown as the choice writes it.
        {"C/ Mayor 1", "", "", "MADRID", "", "C/ Mayor 1\nMadrid"},
        {"", "", "Vitoria", "ÁLAVA", "", "Vitoria\nÁlava"},
        {"", "", "", "la coruña", "", "La Coruña"},
        // A province the choice lacks is left out: the country joins the town.
        {"C/ Mayor 1", "28001", "Madrid", "Atlántida", "España", "C/ Mayor 1\n28001, Madrid, España"},
        {"C/ Mayor 1", "28001", "Madrid", "", "España", "C/ Mayor 1\n28001, Madrid, España"},
        // "Seleccionar" is no province.
        {"C/ Mayor 1", "", "", "Seleccionar", "", "C/ Mayor 1"},
        // A country alone still follows its separator.
        {"", "", "", "", "España", ", España"},
        {"", "", "", "Ávila", "España", "Ávila, España"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(localizacion(c.dir, c.cp, c.pob, c.prov, c.pais), c.esperado)
            << c.dir << "|" << c.cp << "|" << c.pob << "|" << c.prov << "|" << c.pais;
}

TEST(ResumenesContacto, Organizacion)
{
    struct {
        const char *puesto, *organizacion, *esperado;
    } casos[] = {
        {"Jefa de compras", "Acme", "Jefa de compras, Acme"},
        {"", "Acme", "Acme"},
        {"Jefa de compras", "", "Jefa de compras"},
        {"", "", ""},
    };
    for (const auto& c : casos) {
        TResumenesContacto r;
        r.puesto(W(c.puesto));
        r.organizacionDe(W(c.organizacion));
        EXPECT_EQ(u8(r.organizacion), c.esperado) << c.puesto << "|" << c.organizacion;
    }
}

TEST(ResumenesContacto, ProvinciaNoEncontrada)
{
    const wxArrayString entradas = provincias();
    EXPECT_EQ(buscarEntradaSinCaso(entradas, ""), -1);
    EXPECT_EQ(buscarEntradaSinCaso(entradas, "Madri"), -1);
    EXPECT_EQ(buscarEntradaSinCaso(entradas, "Avila"), -1); // the accent counts
    EXPECT_EQ(buscarEntradaSinCaso(entradas, W("ávila")), 2);
    EXPECT_EQ(buscarEntradaSinCaso(entradas, W("fuera de ESPAÑA")), 5);
}

// The 21 phone labels and the 2 e-mail labels, and what is not one of them.
TEST(EtiquetasFilas, TipoYPersonalizada)
{
    for (int i = 0; i < kTiposTelefono; i++) {
        const wxString e = dameEtiquetaTipo(i, true);
        EXPECT_EQ(TFormContactos::dameTipoEtiqueta(e), i) << u8(e);
        EXPECT_FALSE(TFormContactos::esEtiquetaPersonalizada(e, true)) << u8(e);
        EXPECT_TRUE(TFormContactos::esEtiquetaPersonalizada(e, false)) << u8(e);
    }
    struct {
        const char* etiqueta;
        int tipo;
        bool propia_telefono, propia_email;
    } casos[] = {
        {"Trabajo", 0, true, false},
        {"Casa", 1, true, false},
        {"Tlf. Automovil", 4, false, true},
        {"Fax Automovil", 18, false, true},
        {"Móvil Automóvil", 11, false, true},
        {"Movil Automovil", 21, true, true},
        {"Tlf. Automóvil", 21, true, true},
        {"tlf. casa", 21, true, true},
        {"Tlf. Casa ", 21, true, true},
        {"Oficina Madrid", 21, true, true},
        {"", 21, true, true},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(TFormContactos::dameTipoEtiqueta(W(c.etiqueta)), c.tipo) << c.etiqueta;
        EXPECT_EQ(TFormContactos::esEtiquetaPersonalizada(W(c.etiqueta), true), c.propia_telefono) << c.etiqueta;
        EXPECT_EQ(TFormContactos::esEtiquetaPersonalizada(W(c.etiqueta), false), c.propia_email) << c.etiqueta;
    }
}

} // namespace
