// The rules of sign-in, line owners, the version check, the help pages, the
// extension chooser and the keyboard.
#include "principal/reglas.h"

#include "layouts/vprincipal.h"
#include "sip/funciones_sip.h"
#include "tests/support/servicio_prueba.h"

#include <gtest/gtest.h>
#include <wx/defs.h>

#include <climits>

namespace {

// Expected texts here are UTF-8 literals, so a wxString is turned into UTF-8 bytes before
// comparing; comparing it directly with a narrow literal would go through the current locale and
// could spoil accented letters.
std::string u8(const wxString& s)
{
    // The result of utf8_str() may be a temporary buffer, so its bytes are copied into the
    // returned string within the same expression.
    return std::string(s.utf8_str());
}

// Fixture for rules that read the shared service data. It installs known hosts and suffixes before
// each test and puts the defaults back afterwards, so tests written with plain TEST don't inherit
// these values.
class ConServicio : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Starting from the defaults keeps every field not set below at its usual value.
        TServicio s = servicio_por_defecto();
        // The three hosts differ from one another, so an address built from the wrong field fails
        // the comparison.
        s.web_brisanter = "telefonia.prueba.example";
        s.web_tarvolintesk = "oficina.prueba.example";
        s.servidor_web = "api.prueba.example";
        s.sufijo_brisanter = "@brisanter";
        s.sufijo_tarvolintesk = "@tarvolintesk";
        servicio_prueba_pon(s);
    }
    // GoogleTest runs this even after a failed assertion, so the altered data doesn't leak into
    // the next test.
    void TearDown() override { servicio_prueba_pon(servicio_por_defecto()); }
};

} // namespace

// The name is cut in place from the suffix to the end, which is why "@tarvolintesk.es" goes whole.
// One call makes one cut, trying the Brisanter suffix first: "600111222@tarvolintesk@brisanter"
// therefore keeps its "@tarvolintesk", while the reverse order loses both in a single cut.
TEST_F(ConServicio, SufijoDeMarca) {
    struct {
        const char* tecleado;
        const char* queda;
    } casos[] = {
        {"600111222@brisanter", "600111222"},
        {"600111222@tarvolintesk.es", "600111222"},
        {"600111222@tarvolintesk@brisanter", "600111222@tarvolintesk"}, // the telephony brand's first
        {"600111222@brisanter@tarvolintesk", "600111222"},
        {"600111222@otra", "600111222@otra"},
        {"600111222", "600111222"},
        {"", ""},
    };
    for (const auto& c : casos) {
        wxString u = wxString::FromUTF8(c.tecleado);
        // The return value must say whether anything was cut, so it is expected true exactly when
        // the two columns differ. Wrapping one side in std::string makes this compare contents and
        // not pointers.
        EXPECT_EQ(QuitarSufijoMarca(2, u), std::string(c.tecleado) != c.queda) << c.tecleado;
        EXPECT_EQ(u8(u), c.queda) << c.tecleado;
    }
}

// An empty suffix must count as absent. A plain search finds an empty string at position 0, so
// without that rule the whole user name would be cut away.
TEST_F(ConServicio, SinSufijosConfiguradosNoSeCortaNada) {
    // Works on a copy of what SetUp installed and puts it back with both suffixes cleared;
    // TearDown undoes the change.
    TServicio s = servicio();
    s.sufijo_brisanter.clear();
    s.sufijo_tarvolintesk.clear();
    servicio_prueba_pon(s);
    wxString u = "600111222@brisanter";
    EXPECT_FALSE(QuitarSufijoMarca(1, u));
    EXPECT_EQ(u, "600111222@brisanter");
}

// An empty result means accepted. The lower limit, nine characters, needs to be met by one row:
// "600111222" passes beside a "12" in row 3. The upper limit, 14, binds each row, even one beyond
// the visible count or without a password. It is measured in UTF-8 bytes, so "6001112.ñññññ" fails
// with 8 + 10 = 18 bytes despite its 13 characters.
TEST(ReglasEntrada, ValidacionDeLasFilas) {
    const std::string usuario_mal = "Longitud de usuario incorrecta";
    const std::string password_mal = "Longitud de contraseña incorrecta";
    struct {
        int filas;
        // User and password of rows 1 to 3. A password in any row satisfies the password check,
        // not necessarily one beside the valid user.
        const char *u1, *p1, *u2, *p2, *u3, *p3;
        std::string rechazo; // "" accepted
    } casos[] = {
        {1, "60011122", "x", "", "", "", "", usuario_mal},           // eight characters
        {1, "600111222", "x", "", "", "", "", ""},
        {1, "600111222", "", "", "", "", "", password_mal},
        {1, "600111222", "x", "6001112223334445", "y", "", "", usuario_mal}, // a hidden row still reaches the stack
        {3, "", "", "600111222", "x", "", "", ""},                   // row 1 empty, row 2 valid
        {3, "", "", "", "", "", "", usuario_mal},
        {3, "6001", "x", "6002", "y", "", "", usuario_mal},
        {3, "600111222", "", "", "", "", "", password_mal},
        {3, "600111222", "", "", "", "12", "p", ""},                 // some password: left to the stack
        {1, "60011122233344", "x", "", "", "", "", ""},              // 14 characters
        {1, "600111222333444", "x", "", "", "", "", usuario_mal},    // 15: the stack would refuse the start
        {3, "600111222", "x", "600111222333444", "y", "", "", usuario_mal},
        {3, "600111222", "x", "", "", "600111222333444", "", usuario_mal},
        {3, "600111222", "x", "60011122233344", "y", "60011122233344", "z", ""},
        {1, "6001112.ñññññ", "x", "", "", "", "", usuario_mal},      // 13 characters, 18 bytes
    };
    for (const auto& c : casos) {
        // Rows are numbered from 1, so element 0 is an unused filler in both arrays.
        const wxString u[4] = {"", wxString::FromUTF8(c.u1), wxString::FromUTF8(c.u2), wxString::FromUTF8(c.u3)};
        const wxString p[4] = {"", wxString::FromUTF8(c.p1), wxString::FromUTF8(c.p2), wxString::FromUTF8(c.p3)};
        EXPECT_EQ(u8(ValidarEntrada(c.filas, u, p)), c.rechazo) << c.filas << " " << c.u1 << "/" << c.u2 << "/" << c.u3;
    }
}

// A filled slot owns its line unless an earlier slot has the same name; then the earlier one owns
// it and the repeat is cleared. An empty slot's line goes to the first filled slot, or to 1 if
// none is filled. So A|B|B gives owners 1, 2, 2 and clears slot 3, while an empty slot is never
// marked for clearing.
TEST(ReglasEntrada, RepartoDeLineas) {
    // Every row of the owners table: slots, owners of lines 1 to 3, slots cleared.
    struct {
        const char *s1, *s2, *s3;
        int l1, l2, l3;
        bool c1, c2, c3;
    } casos[] = {
        {"", "", "", 1, 1, 1, false, false, false},
        {"A", "", "", 1, 1, 1, false, false, false},
        {"", "B", "", 2, 2, 2, false, false, false},
        {"", "", "C", 3, 3, 3, false, false, false},
        {"A", "A", "", 1, 1, 1, false, true, false},
        {"A", "B", "", 1, 2, 1, false, false, false},
        {"A", "", "A", 1, 1, 1, false, false, true},
        {"A", "", "C", 1, 1, 3, false, false, false},
        {"", "B", "B", 2, 2, 2, false, false, true},
        {"", "B", "C", 2, 2, 3, false, false, false},
        {"A", "A", "A", 1, 1, 1, false, true, true},
        {"A", "B", "A", 1, 2, 1, false, false, true},  // 1 = 3, 2 other
        {"A", "B", "B", 1, 2, 2, false, false, true},  // 2 = 3, 1 other
        {"A", "A", "C", 1, 1, 3, false, true, false},  // 1 = 2, 3 other
        {"A", "B", "C", 1, 2, 3, false, false, false},
    };
    for (const auto& c : casos) {
        // Slots count from 1 like the lines; element 0 is null and must not influence the result.
        const char* const slots[4] = {nullptr, c.s1, c.s2, c.s3};
        const TReparto r = RepartirLineas(slots);
        const std::string caso = std::string(c.s1) + "|" + c.s2 + "|" + c.s3;
        EXPECT_EQ(r.dueno[1], c.l1) << caso;
        EXPECT_EQ(r.dueno[2], c.l2) << caso;
        EXPECT_EQ(r.dueno[3], c.l3) << caso;
        EXPECT_EQ(r.limpiar[1], c.c1) << caso;
        EXPECT_EQ(r.limpiar[2], c.c2) << caso;
        EXPECT_EQ(r.limpiar[3], c.c3) << caso;
    }
    // Equality is byte for byte, and null counts as empty.
    const char* const casi[4] = {nullptr, "600111222", "600111222 ", nullptr};
    // The trailing space makes slot 2 a different name, so it isn't taken for a repeat of slot 1.
    EXPECT_FALSE(RepartirLineas(casi).limpiar[2]);
    EXPECT_EQ(RepartirLineas(casi).dueno[3], 1);
}

// A dot anywhere is what marks an extension, even alone; null must be accepted as input and gives
// false.
TEST(ReglasEntrada, Extensiones) {
    EXPECT_TRUE(UsuarioEsExtension("centralita.101"));
    EXPECT_TRUE(UsuarioEsExtension("."));
    EXPECT_FALSE(UsuarioEsExtension("600111222"));
    EXPECT_FALSE(UsuarioEsExtension(""));
    EXPECT_FALSE(UsuarioEsExtension(nullptr));
}

// The body splits at its first white space into latest and minimum version. Each field's leading
// digits are joined with dots, stopping at the first non-digit, so "22a" becomes "2.2" and "x"
// becomes empty. A minimum above the running version makes the update obligatory; otherwise a
// higher latest one is merely offered. The HTML page is refused although it contains blanks,
// whereas "abc def" is read as two empty versions.
TEST_F(ConServicio, RespuestaDeVersion) {
    struct {
        // Held as std::string so that the row with an embedded NUL keeps the blank behind it; the
        // reader must stop at the NUL and not find that blank.
        std::string cuerpo;
        bool leida;
        const char *ultima, *minima;
        TActualizacion actualizacion;
    } casos[] = {
        {"220 220", true, "2.2.0", "2.2.0", TActualizacion::ninguna},
        {"221 200", true, "2.2.1", "2.0.0", TActualizacion::ofrecida},
        {"230 221", true, "2.3.0", "2.2.1", TActualizacion::obligatoria},
        {"2201 2201", true, "2.2.0.1", "2.2.0.1", TActualizacion::obligatoria}, // longer with the same start is higher
        {"2201 x", true, "2.2.0.1", "", TActualizacion::ofrecida},
        {" 221", true, "", "2.2.1", TActualizacion::obligatoria},               // latest empty
        {"221\n210\n", true, "2.2.1", "2.1.0", TActualizacion::ofrecida},
        {"221\t\t210", true, "2.2.1", "", TActualizacion::ofrecida},            // one white-space character only
        {"abc def", true, "", "", TActualizacion::ninguna},
        {"22a 21b", true, "2.2", "2.1", TActualizacion::ninguna},
        {"220", false, "", "", TActualizacion::ninguna},                       // no white space: skipped
        {"", false, "", "", TActualizacion::ninguna},
        {"<html><title>301 Moved Permanently</title></html>", false, "", "", TActualizacion::ninguna},
        {std::string(4095, '2') + " 9", false, "", "", TActualizacion::ninguna}, // the blank lies past 4095 bytes
        {std::string("221") + '\0' + " 9", false, "", "", TActualizacion::ninguna},
    };
    for (const auto& c : casos) {
        TRespuestaVersion v;
        EXPECT_EQ(LeerRespuestaVersion(c.cuerpo, v), c.leida) << c.cuerpo.substr(0, 40);
        // After a refusal the output fields are not part of what is checked.
        if (!c.leida)
            continue;
        EXPECT_EQ(v.ultima, c.ultima) << c.cuerpo;
        EXPECT_EQ(v.minima, c.minima) << c.cuerpo;
        EXPECT_EQ(CompararVersion(v, VERSION_PRALIX), c.actualizacion) << c.cuerpo;
    }
}

TEST(ReglasEntrada, UnCampoDeVersionLargoSeCortaA15Digitos) {
    TRespuestaVersion v;
    ASSERT_TRUE(LeerRespuestaVersion(std::string(40, '1') + " " + std::string(40, '9'), v));
    EXPECT_EQ(v.ultima, "1.1.1.1.1.1.1.1.1.1.1.1.1.1.1");
    EXPECT_EQ(v.minima, "9.9.9.9.9.9.9.9.9.9.9.9.9.9.9");
    // 15 digits and 14 dots make 29 characters, within the limit of 31.
    EXPECT_LE(v.ultima.size(), 31u);
    // The latest version starts with 1 and is lower than the running one, yet the minimum alone is
    // enough to force the update.
    EXPECT_EQ(CompararVersion(v, VERSION_PRALIX), TActualizacion::obligatoria);
}

TEST_F(ConServicio, DireccionesWeb) {
    // The number is too large for 32 bits, so a narrowing on the way to the address would show
    // here.
    EXPECT_EQ(DireccionPaquete(1700000000123LL),
              "https://api.prueba.example/brisanter2/private/voip_pralix/voip_pralix.zip?t=1700000000123");

    // One account with value 1 in any position selects the telephony host; every other combination
    // here, including all zeros, gives the office host.
    struct {
        int cual1, cual2, cual3;
        const char* sitio;
    } marcas[] = {
        {0, 1, 0, "telefonia.prueba.example"},
        {1, 2, 2, "telefonia.prueba.example"},
        {2, 2, 2, "oficina.prueba.example"},
        {0, 0, 0, "oficina.prueba.example"},
        {2, 0, 3, "oficina.prueba.example"},
    };
    for (const auto& m : marcas) {
        // Element 0 is deliberately 1: if the rule looked at it, the last three rows would wrongly
        // get the telephony host.
        const int cual[4] = {1, m.cual1, m.cual2, m.cual3}; // element 0 is not an account
        const std::string sitio = m.sitio;
        EXPECT_EQ(SitioMarca(cual), sitio);
        EXPECT_EQ(DireccionWiki(cual), "https://" + sitio + "/wiki/index.php/Softphone_Voip_para_PC");
        EXPECT_EQ(DireccionWikiApi(cual), "https://" + sitio + "/wiki/index.php/API_de_Voip_Pralix");
        EXPECT_EQ(DireccionAuriculares(cual), "https://" + sitio + "/wiki/index.php/Auriculares_para_VoIP");
    }
}

// With nothing registered the user becomes "unregistered"; with any count above zero account 1's
// name is sent, even if empty. Each space in the system text becomes its own "+", and parentheses
// stay as they are. The MAC is first cut to 31 characters and then loses at most one trailing
// white space, so two final blanks leave one.
TEST_F(ConServicio, DireccionDeComentarios) {
    const std::string base = "https://telefonia.prueba.example/mobile/comentarios/?idioma=es&app=Voip+Pralix&mac=";
    struct {
        int registrados;
        const char *usuario1, *mac, *so, *esperada;
    } casos[] = {
        // Only account 2 registered: account 1's name still.
        {1, "600111222", "00:11:22:33:44:55", "Linux 6.1 (Debian 12)",
         "00:11:22:33:44:55&usuario=600111222&software=Linux+6.1+(Debian+12)&cual=1"},
        {0, "600111222", "00:11:22:33:44:55", "Linux", "00:11:22:33:44:55&usuario=unregistered&software=Linux&cual=1"},
        {2, "600111222", "00:11:22:33:44:55\n", "Windows 10 (build 19045)",
         "00:11:22:33:44:55&usuario=600111222&software=Windows+10+(build+19045)&cual=1"},
        {1, "", "", "", "&usuario=&software=&cual=1"},
        // The MAC as the 32-byte copy holds it, then one white space dropped.
        {1, "u", "0123456789012345678901234567890123", "a  b", "0123456789012345678901234567890&usuario=u&software=a++b&cual=1"},
        {1, "u", "00:11  ", "x", "00:11 &usuario=u&software=x&cual=1"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(DireccionComentarios(c.registrados, c.usuario1, c.mac, c.so), base + c.esperada) << c.esperada;
}

// The user-defined name wins, then the voip name, and the bare user is the last resort. With
// neither name the title drops the " - " separator too.
TEST(ReglasEntrada, TituloYNombreDeCuenta) {
    struct {
        const char* usuario;
        const char* definido;
        // Passed as raw bytes, not as a wxString: the Latin-1 byte E9 must come out as "é" in both
        // results.
        const char* voip;
        const char* titulo;
        const char* nombre;
    } casos[] = {
        {"600111222", "Oficina", "Pralix SL", "600111222 - Oficina", "Oficina"},
        {"600111222", "", "Pralix SL", "600111222 - Pralix SL", "Pralix SL"},
        {"600111222", "", "", "600111222", "600111222"},
        {"600111222", "", "Jos\xe9", "600111222 - José", "José"},
        {"", "", "", "", ""},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(u8(TituloCuenta(c.usuario, wxString::FromUTF8(c.definido), c.voip)), c.titulo);
        EXPECT_EQ(u8(NombreLinea(c.usuario, wxString::FromUTF8(c.definido), c.voip)), c.nombre);
    }
}

// An exact, case-sensitive "Ext. " is skipped, then a signed number is read up to the first
// non-digit. Empty text gives -1, but text without a number gives 0, and so does a bare "Ext. ".
// Values out of range are clamped to the int limits, even those too long for 64 bits.
TEST(ReglasEntrada, ExtensionElegida) {
    struct {
        const char* texto;
        int extension;
    } casos[] = {
        {"Ext. 101 - Recepción", 101},
        {"205", 205},
        {"abc", 0},
        {"", -1},
        {" -3", -3},
        {"Ext. ", 0},
        {"Ext. -7 - x", -7},
        {"ext. 101", 0},
        {"+42", 42},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
        {"Ext. 99999999999999999999999999", INT_MAX},
    };
    for (const auto& c : casos)
        EXPECT_EQ(DameExtension(wxString::FromUTF8(c.texto)), c.extension) << c.texto;
}

// The typed character takes precedence over the key code: code '3' with character '#' is the hash
// key. When there is no character (WXK_NONE), the keypad codes decide.
TEST(ReglasEntrada, Teclas) {
    struct {
        int codigo, unicode;
        TAccionTecla accion;
        // Zero when the action has no button. Digits 1 to 9 are computed as an offset from
        // ID_TECLA1, so '9' is ID_TECLA1 + 8 and those identifiers must stay consecutive; 0 has
        // its own.
        int boton;
        bool sigue;
    } casos[] = {
        {WXK_RETURN, WXK_RETURN, TAccionTecla::llamar, 0, false},
        {WXK_NUMPAD_ENTER, WXK_NONE, TAccionTecla::llamar, 0, false},
        {WXK_ESCAPE, WXK_ESCAPE, TAccionTecla::colgar_y_borrar, 0, true},
        {WXK_BACK, WXK_BACK, TAccionTecla::borrar, 0, true},
        {WXK_DELETE, WXK_DELETE, TAccionTecla::borrar, 0, true},
        {'#', '#', TAccionTecla::tecla, ID_TECLA_ALMOHADILLA, false},
        {'3', '#', TAccionTecla::tecla, ID_TECLA_ALMOHADILLA, false},  // GTK: the base key's code, the typed character
        {'*', '*', TAccionTecla::tecla, ID_TECLA_ASTERISCO, false},
        {'8', '*', TAccionTecla::tecla, ID_TECLA_ASTERISCO, false},
        {WXK_NUMPAD_MULTIPLY, '*', TAccionTecla::tecla, ID_TECLA_ASTERISCO, false},
        {WXK_NUMPAD_MULTIPLY, WXK_NONE, TAccionTecla::tecla, ID_TECLA_ASTERISCO, false},
        {'0', '0', TAccionTecla::tecla, ID_TECLA0, false},
        {WXK_NUMPAD0, WXK_NONE, TAccionTecla::tecla, ID_TECLA0, false},
        {'1', '1', TAccionTecla::tecla, ID_TECLA1, false},
        {'9', '9', TAccionTecla::tecla, ID_TECLA1 + 8, false},
        {WXK_NUMPAD1, '1', TAccionTecla::tecla, ID_TECLA1, false},
        {WXK_NUMPAD9, '9', TAccionTecla::tecla, ID_TECLA1 + 8, false},
        {'A', 'a', TAccionTecla::pasa, 0, true},
        {WXK_F5, WXK_NONE, TAccionTecla::pasa, 0, true},
        {WXK_TAB, WXK_TAB, TAccionTecla::pasa, 0, true},
    };
    for (const auto& c : casos) {
        const TTeclaPrincipal t = AccionTecla(c.codigo, c.unicode);
        EXPECT_EQ(t.accion, c.accion) << c.codigo << "/" << c.unicode;
        EXPECT_EQ(t.boton, c.boton) << c.codigo << "/" << c.unicode;
        EXPECT_EQ(t.sigue, c.sigue) << c.codigo << "/" << c.unicode;
    }
}

// Digits are kept, and an asterisk only as the first character kept: "**1" gives "*1" but "1*2*"
// gives "12". Everything else is dropped byte by byte, including both bytes of "é". Reading ends
// at a NUL or after 4095 bytes.
TEST(ReglasEntrada, TextoPegado) {
    struct {
        // std::string lets the NUL row carry its "34" into the call, proving that the filter
        // itself stops there.
        std::string pegado, queda;
    } casos[] = {
        {"600 11 22 33", "600112233"},
        {"+34 600-11-22-33", "34600112233"}, // no "00": the dial-time cleaner sees a plain number
        {"*21#", "*21"},
        {"  *21", "*21"},                    // first kept character
        {"1*2*", "12"},
        {"**1", "*1"},
        {"abc", ""},
        {"Jos\xc3\xa9 611", "611"},
        {std::string(4095, '1') + "2", std::string(4095, '1')},
        {std::string("12") + '\0' + "34", "12"},
    };
    // The label is shortened so that a failure in the 4096-byte row stays readable.
    for (const auto& c : casos)
        EXPECT_EQ(FiltrarPegado(c.pegado), c.queda) << c.pegado.substr(0, 20);
}
