// The external contacts reader over its two back ends: the vCard file in the
// preferences folder of a temporary HOME, and the "none" default.
#include "platform/lector_outlook.h"
#include "platform/libreta_vcard.h"

#include "tests/support/home_temporal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Cards as desktop address books export them: 3.0 with folded lines and
// brackets, 4.0 with quoted types and a tel: URI, 2.1 with bare types,
// quoted-printable and CRLF, then a card cut off before its END.
const std::string kFixture =
    "\xEF\xBB\xBF"
    "BEGIN:VCARD\n"
    "VERSION:3.0\n"
    "FN:Ana Gar\n"
    " c\xC3\xAD"
    "a\n"
    "N:Garc\xC3\xAD"
    "a;Ana;;;\n"
    "TEL;TYPE=WORK,VOICE:(91) 200 00 00\n"
    "TEL;TYPE=WORK,VOICE:91 200 00\n"
    " 01\n"
    "TEL;TYPE=CELL:+34 600 111 222\n"
    "TEL;TYPE=WORK:1234\n"
    "EMAIL;TYPE=INTERNET:ana@example.com\n"
    "END:VCARD\n"
    "\n"
    "BEGIN:VCARD\n"
    "VERSION:4.0\n"
    "FN:Bernardo O'Brien\n"
    "TEL;TYPE=\"cell\";PREF=1:+34-600-111-222\n"
    "TEL;VALUE=uri;TYPE=\"home,voice\":tel:+34-93-555-0101\n"
    "item1.TEL;type=pref:93 555 01 02\n"
    "TEL;TYPE=HOME,FAX:93 555 01 03\n"
    "TEL;TYPE=WORK,FAX:93 555 01 04\n"
    "TEL;TYPE=FAX:93 555 01 05\n"
    "TEL;TYPE=CAR:93 555 01 06\n"
    "TEL;TYPE=X-EVOLUTION-RADIO:93 555 01 07\n"
    "TEL;TYPE=VOICE:93 555 01 08\n"
    "PHOTO;ENCODING=b;TYPE=JPEG:" +
    std::string(20000, 'A') +
    "\n"
    "END:VCARD\n"
    "BEGIN:VCARD\r\n"
    "VERSION:2.1\r\n"
    "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:P=C3=A9rez;Jos=C3=A9;;;\r\n"
    "TEL;WORK;VOICE:+34 91 300 00 00\r\n"
    "TEL;HOME;FAX:913000001\r\n"
    "TEL:123-456\r\n"
    "END:VCARD\r\n"
    "BEGIN:VCARD\n"
    "FN:Zoe Cortada\n"
    "TEL;TYPE=CELL:699 999 999\n";

std::vector<std::string> lineas_log;

void recoge_log(const char* linea) { lineas_log.push_back(linea); }

class LectorOutlookPrueba : public TPruebaConHome {
protected:
    void SetUp() override
    {
        telefonos_outlook.clear();
        lineas_log.clear();
        libreta_pon_registro(recoge_log);
        carpeta = home.Preferencias();
        fichero = home.Escribe(carpeta + "contactos_externos.vcf", kFixture);
    }
    void TearDown() override
    {
        libreta_pon_registro(nullptr);
        telefonos_outlook.clear();
    }

    std::unique_ptr<LectorOutlook> lector(bool acceder)
    {
        return std::make_unique<LectorOutlook>(acceder, libreta_externa_elige(acceder, carpeta));
    }

    std::string carpeta, fichero;
};

int tipo_primero(const std::string& clave)
{
    auto i = telefonos_outlook.find(clave);
    return i == telefonos_outlook.end() ? -1 : i->second.tipo;
}

TEST_F(LectorOutlookPrueba, TablaSobreElFichero)
{
    auto l = lector(true);
    ASSERT_TRUE(l->activo);
    EXPECT_TRUE(l->com_iniciado);
    const struct {
        const char* numero;
        int cuenta;
        const char* nombre; // of entry 0
        int tipo;           // of entry 0
    } casos[] = {
        {"912000000", 1, "Ana García", 1},   // brackets and blanks: stored by its digits
        {"+34912000000", 0, "", -1},         // asked as it is: only digits can match
        {"(91) 200 00 00", 0, "", -1},
        {"34912000000", 0, "", -1},          // another digit string
        {"912000001", 1, "Ana García", 7},   // the second WORK,VOICE, folded
        {"34600111222", 2, "Ana García", 3}, // the shared number, written two ways: first read first
        {"600111222", 0, "", -1},
        {"1234", 0, "", -1},                 // an extension: fewer than 7 characters
        {"34935550101", 1, "Bernardo O'Brien", 2}, // tel: URI, HOME,VOICE
        {"935550102", 1, "Bernardo O'Brien", 6},   // grouped, PREF alone
        {"935550103", 1, "Bernardo O'Brien", 9},
        {"935550104", 1, "Bernardo O'Brien", 10},
        {"935550105", 1, "Bernardo O'Brien", 11},
        {"935550106", 1, "Bernardo O'Brien", 5},
        {"935550107", 1, "Bernardo O'Brien", 4},
        {"935550108", 1, "Bernardo O'Brien", 8},
        {"34913000000", 1, "José Pérez", 1}, // 2.1: bare types, name from N in quoted-printable
        {"913000001", 1, "José Pérez", 9},
        {"123456", 1, "José Pérez", 8},      // seven characters, six digits: stored
        {"699999999", 0, "", -1},            // the card without END is dropped
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.numero);
        EXPECT_EQ(l->ContarContactosOutlook(c.numero), c.cuenta);
        EXPECT_EQ(l->DameNombreContactoOutlook(c.numero, 0), c.nombre);
        EXPECT_EQ(tipo_primero(c.numero), c.tipo);
        EXPECT_EQ(l->DameNombreContactoOutlook(c.numero, c.cuenta), "");
    }
    EXPECT_EQ(l->DameNombreContactoOutlook("912000000", -1), "");
    // The entries before the malformed card stay, and the log says where it lies.
    bool dicho = false;
    for (const std::string& linea : lineas_log)
        dicho |= linea.find("tarjeta sin END:VCARD en la linea 35; se quedan las 3 tarjetas") != std::string::npos;
    EXPECT_TRUE(dicho);
}

TEST_F(LectorOutlookPrueba, NumeroCompartidoEnOrdenDeLectura)
{
    home.Escribe(fichero, "BEGIN:VCARD\nFN:Primera\nTEL:600 111 222\nEND:VCARD\n"
                          "BEGIN:VCARD\nFN:Segunda\nTEL;TYPE=CELL:600111222\nEND:VCARD\n");
    auto l = lector(true);
    EXPECT_EQ(l->ContarContactosOutlook("600111222"), 2);
    EXPECT_EQ(l->DameNombreContactoOutlook("600111222", 0), "Primera");
    EXPECT_EQ(l->DameNombreContactoOutlook("600111222", 1), "Segunda");
    // A second panel's load adds its own copies; the first entries stay the same.
    auto otro = lector(true);
    EXPECT_EQ(l->ContarContactosOutlook("600111222"), 4);
    EXPECT_EQ(otro->DameNombreContactoOutlook("600111222", 0), "Primera");
}

TEST_F(LectorOutlookPrueba, AbreLaTarjetaQueCoincide)
{
    auto l = lector(true);
    std::vector<ContactoExterno> mostradas;
    // No function set yet: nothing happens.
    l->AbrirContactoOutlook("34600111222", 0);
    l->PonerMostrarTarjeta([&](const ContactoExterno& t) { mostradas.push_back(t); });
    l->AbrirContactoOutlook("34600111222", 1); // the apostrophe in the name
    l->AbrirContactoOutlook("34600111222", 0);
    l->AbrirContactoOutlook("34600111222", 2);  // no such entry
    l->AbrirContactoOutlook("+34600111222", 0); // no such key
    ASSERT_EQ(mostradas.size(), 2u);
    EXPECT_EQ(mostradas[0].nombre, "Bernardo O'Brien");
    EXPECT_EQ(mostradas[0].telefonos[3], "+34-600-111-222");
    EXPECT_EQ(mostradas[0].telefonos[2], "+34-93-555-0101");
    EXPECT_EQ(mostradas[0].telefonos[1], "");
    EXPECT_EQ(mostradas[1].nombre, "Ana García");
    EXPECT_EQ(mostradas[1].telefonos[1], "(91) 200 00 00");
    EXPECT_EQ(mostradas[1].telefonos[7], "91 200 0001");
    EXPECT_EQ(mostradas[1].telefonos[3], "+34 600 111 222");
}

// With the box clear, or no file, the reader is the "none" default, and with
// the box clear the file is not even opened.
TEST_F(LectorOutlookPrueba, SinLibretaNoHayContactos)
{
    const int aviso = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(aviso, 0);
    ASSERT_GE(inotify_add_watch(aviso, fichero.c_str(), IN_OPEN | IN_ACCESS), 0);
    auto eventos = [aviso] {
        char b[4096];
        int n = 0;
        while (read(aviso, b, sizeof b) > 0)
            n++;
        return n;
    };

    EXPECT_STREQ(libreta_externa_elige(false, carpeta)->nombre(), "ninguna");
    auto l = lector(false);
    EXPECT_FALSE(l->activo);
    EXPECT_FALSE(l->com_iniciado);
    bool llamada = false;
    l->PonerMostrarTarjeta([&](const ContactoExterno&) { llamada = true; });
    EXPECT_EQ(l->ContarContactosOutlook("912000000"), 0);
    EXPECT_EQ(l->DameNombreContactoOutlook("912000000", 0), "");
    l->AbrirContactoOutlook("912000000", 0);
    EXPECT_FALSE(llamada);
    EXPECT_TRUE(telefonos_outlook.empty());
    EXPECT_EQ(eventos(), 0);

    // The same file with the box ticked is read: the watch sees it.
    auto leido = lector(true);
    EXPECT_TRUE(leido->activo);
    EXPECT_GT(eventos(), 0);
    close(aviso);

    // The box ticked but no file, or something that is not a regular file.
    telefonos_outlook.clear();
    unlink(fichero.c_str());
    EXPECT_STREQ(libreta_externa_elige(true, carpeta)->nombre(), "ninguna");
    ASSERT_EQ(mkfifo(fichero.c_str(), 0600), 0);
    EXPECT_STREQ(libreta_externa_elige(true, carpeta)->nombre(), "ninguna");
    auto fifo = lector(true);
    EXPECT_FALSE(fifo->activo);
    // Chosen while it was a file, then replaced by a FIFO: refused without blocking.
    unlink(fichero.c_str());
    home.Escribe(fichero, "BEGIN:VCARD\nFN:X\nTEL:600111222\nEND:VCARD\n");
    auto libreta = libreta_externa_elige(true, carpeta);
    EXPECT_STREQ(libreta->nombre(), "vcard");
    unlink(fichero.c_str());
    ASSERT_EQ(mkfifo(fichero.c_str(), 0600), 0);
    LectorOutlook cambiado(true, std::move(libreta));
    EXPECT_FALSE(cambiado.activo);
    EXPECT_TRUE(telefonos_outlook.empty());

    LectorOutlook ninguna(true, libreta_ninguna());
    EXPECT_FALSE(ninguna.activo);
    EXPECT_EQ(ninguna.ContarContactosOutlook("600111222"), 0);
}

bool utf8_valido(const std::string& t) { return libreta_texto_utf8(t) == t; }

TEST_F(LectorOutlookPrueba, CortesEnUtf8)
{
    std::string e600;
    for (int i = 0; i < 300; i++)
        e600 += "\xC3\xA9";
    std::string fuera_de_bmp;
    for (int i = 0; i < 20; i++)
        fuera_de_bmp += "\xF0\x9F\x93\x9E"; // 80 bytes
    home.Escribe(fichero, "BEGIN:VCARD\nFN:" + e600 + "\nTEL:600 000 001 " + fuera_de_bmp +
                              "\nEND:VCARD\n"
                              "BEGIN:VCARD\nFN:Mu\xF1oz\nTEL:600000002\nEND:VCARD\n");
    auto l = lector(true);
    ASSERT_EQ(l->ContarContactosOutlook("600000001"), 1);
    const ContactoOutlook& e = telefonos_outlook.find("600000001")->second;
    const std::string nombre = e.nombre, telefono = e.telefono;
    EXPECT_LE(nombre.size(), 511u);
    EXPECT_EQ(nombre.size(), 510u);
    EXPECT_TRUE(utf8_valido(nombre));
    EXPECT_LE(telefono.size(), 66u);
    EXPECT_EQ(telefono, "600 000 001 " + fuera_de_bmp.substr(0, 52));
    // A name in the 8-bit code page of an old export comes out as UTF-8.
    EXPECT_EQ(l->DameNombreContactoOutlook("600000002", 0), "Mu\xC3\xB1oz");
    // And the cut card can still be shown.
    bool mostrada = false;
    l->PonerMostrarTarjeta([&](const ContactoExterno& t) { mostrada = t.nombre == nombre; });
    l->AbrirContactoOutlook("600000001", 0);
    EXPECT_TRUE(mostrada);

    const struct {
        std::string texto;
        size_t max;
        std::string esperado;
    } cortes[] = {
        {"abc", 3, "abc"},
        {"abcd", 3, "abc"},
        {"a\xC3\xA9", 2, "a"},
        {"a\xE2\x82\xAC", 3, "a"},
        {"a\xE2\x82\xAC", 4, "a\xE2\x82\xAC"},
        {"\xF0\x9F\x93\x9E", 3, ""},
    };
    for (const auto& c : cortes) {
        std::string t = c.texto;
        libreta_corta_utf8(t, c.max);
        EXPECT_EQ(t, c.esperado) << c.texto << " " << c.max;
    }
    EXPECT_EQ(digitosTelefono(std::string(600, '7')).size(), 511u);
    EXPECT_EQ(digitosTelefono("+34 (91) 200-00-00 ext."), "34912000000");
}

// Files as desktop and phone address books write them, each with the quirks
// of its program (slot parameters, groups with labels, repeated TYPE, URI
// values, quoted-printable names, folded photos).
TEST_F(LectorOutlookPrueba, ExportacionesDeProgramas)
{
    std::string foto = "PHOTO;ENCODING=b;TYPE=image/jpeg:/9j/4AAQSkZJRgABAQEASABIAAD/2wBDAAMCAgMCAgMDAwMEAwMEBQgFBQQEBQoHB\n";
    for (int i = 0; i < 200; i++)
        foto += " wYIDAoMDAsKCwsNDhIQDQ4RDgsLEBYQERMUFRUVDA8XGBYUGBIUFRT/2wBDAQMEBAUEBQkFBQkUDQsN\n";
    home.Escribe(fichero,
                 // Evolution
                 "BEGIN:VCARD\nVERSION:3.0\nFN:Luis Mart\xC3\xADn\nN:Mart\xC3\xADn;Luis;;;\n"
                 "X-EVOLUTION-FILE-AS:Mart\xC3\xADn\\, Luis\n"
                 "TEL;X-EVOLUTION-UI-SLOT=1;TYPE=WORK,VOICE:+34 91 111 22 33\n"
                 "TEL;X-EVOLUTION-UI-SLOT=2;TYPE=CELL:666 77 88 99\n"
                 "TEL;TYPE=X-EVOLUTION-RADIO;X-EVOLUTION-UI-SLOT=3:91 444 55 66\n"
                 "EMAIL;X-EVOLUTION-UI-SLOT=1;TYPE=WORK:luis@example.com\n" +
                     foto + "UID:pas-id-5F2A\nREV:2024-01-02T10:00:00Z\nEND:VCARD\n"
                 // Thunderbird
                 "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Marta Ruiz\r\nN:Ruiz;Marta;;;\r\n"
                 "TEL;TYPE=work;VALUE=TEXT:93 222 33 44\r\nTEL;TYPE=cell;VALUE=TEXT:+34 677 123 456\r\n"
                 "EMAIL;PREF=1:marta@example.com\r\nUID:7d1c\r\nEND:VCARD\r\n"
                 // Google Contacts
                 "BEGIN:VCARD\nVERSION:3.0\nFN:Pedro Sanz\nN:Sanz;Pedro;;;\nTEL;TYPE=CELL:+34 611 22 33 44\n"
                 "TEL;TYPE=HOME:912 345 678\nitem1.TEL:+34 955 000 111\nitem1.X-ABLabel:Centralita\n"
                 "CATEGORIES:myContacts\nEND:VCARD\n"
                 // macOS Contacts
                 "BEGIN:VCARD\nVERSION:3.0\nPRODID:-//Apple Inc.//macOS 13//EN\nN:L\xC3\xB3pez;Carmen;;;\n"
                 "FN:Carmen L\xC3\xB3pez\nTEL;type=CELL;type=VOICE;type=pref:+34 622 000 111\n"
                 "TEL;type=WORK;type=VOICE:91 765 43 21\nEND:VCARD\n"
                 // An Android phone
                 "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:G=C3=B3mez;Luc=C3=ADa;;;\r\n"
                 "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Luc=C3=ADa=20G=C3=B3mez\r\n"
                 "TEL;CELL;PREF:+34633444555\r\nTEL;HOME:914443322\r\n"
                 "PHOTO;ENCODING=BASE64;JPEG:/9j/4AAQSkZJRgABAQEASABIAAD\r\n  2wBDAAMCAgMCAgMDAwMEAwME\r\n\r\n"
                 "END:VCARD\r\n");
    auto l = lector(true);
    const struct {
        const char* numero;
        const char* nombre;
        int tipo;
    } casos[] = {
        {"34911112233", "Luis Martín", 1},     {"666778899", "Luis Martín", 3},
        {"914445566", "Luis Martín", 4},       {"932223344", "Marta Ruiz", 1},
        {"34677123456", "Marta Ruiz", 3},      {"34611223344", "Pedro Sanz", 3},
        {"912345678", "Pedro Sanz", 2},        {"34955000111", "Pedro Sanz", 8},
        {"34622000111", "Carmen López", 3},    {"917654321", "Carmen López", 1},
        {"34633444555", "Lucía Gómez", 3},     {"914443322", "Lucía Gómez", 2},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.numero);
        EXPECT_EQ(l->ContarContactosOutlook(c.numero), 1);
        EXPECT_EQ(l->DameNombreContactoOutlook(c.numero, 0), c.nombre);
        EXPECT_EQ(tipo_primero(c.numero), c.tipo);
    }
    EXPECT_EQ(telefonos_outlook.size(), std::size(casos));
}

// The reader alone, over texts that show one rule each.
TEST(AnalizadorVcard, EntradasMalformadasYReglas)
{
    const std::string largo(kMaxLineaVcard + 10, 'x');
    const struct {
        const char* caso;
        std::string texto;
        std::vector<std::string> nombres; // of the cards read
        const char* motivo;               // null: ends well
        int linea;                        // where it went wrong
    } casos[] = {
        {"vacio", "", {}, nullptr, 0},
        {"blancos entre tarjetas", "\n\nBEGIN:VCARD\nFN:A\nEND:VCARD\n  \n\nBEGIN:VCARD\nFN:B\nEND:VCARD", {"A", "B"},
         nullptr, 0},
        {"minusculas y grupo", "begin:vcard\nitem2.fn:a\nend:vcard\n", {"a"}, nullptr, 0},
        {"escapes", "BEGIN:VCARD\nFN:Ruiz\\, Ana\\nMaria\\\\\nEND:VCARD\n", {"Ruiz, Ana Maria\\"}, nullptr, 0},
        {"FN gana a N", "BEGIN:VCARD\nN:Apellido;Nombre\nFN:Completo\nEND:VCARD\n", {"Completo"}, nullptr, 0},
        {"N con segundo nombre", "BEGIN:VCARD\nN:Ruiz;Ana;Mar\\;ia;Dra.;\nEND:VCARD\n", {"Ana Mar;ia Ruiz"},
         nullptr, 0},
        {"quoted-printable partido",
         "BEGIN:VCARD\nFN;ENCODING=QUOTED-PRINTABLE:Jos=\n=C3=A9 Ruiz\nTEL:1\nEND:VCARD\n", {"José Ruiz"}, nullptr, 0},
        {"control a blanco", "BEGIN:VCARD\nFN:\tA\x01" "B \nEND:VCARD\n", {"A B"}, nullptr, 0},
        {"foto larga se salta", "BEGIN:VCARD\nFN:A\nPHOTO:" + largo + "\n " + largo + "\nEND:VCARD\n", {"A"},
         nullptr, 0},
        {"texto fuera", "BEGIN:VCARD\nFN:A\nEND:VCARD\nbasura\nBEGIN:VCARD\nFN:B\nEND:VCARD\n", {"A"},
         "texto fuera de una tarjeta", 4},
        {"BEGIN anidado", "BEGIN:VCARD\nFN:A\nBEGIN:VCARD\nEND:VCARD\n", {}, "BEGIN:VCARD dentro de una tarjeta", 3},
        {"linea sin dos puntos", "BEGIN:VCARD\nFN:A\nEND:VCARD\nBEGIN:VCARD\nFN B\nEND:VCARD\n", {"A"},
         "linea sin ':'", 5},
        {"FN demasiado largo", "BEGIN:VCARD\nFN:" + largo + "\nEND:VCARD\n", {}, "linea demasiado larga", 2},
        {"sin END", "BEGIN:VCARD\nFN:A\n", {}, "tarjeta sin END:VCARD", 1},
        {"END suelto", "END:VCARD\n", {}, "texto fuera de una tarjeta", 1},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        TAnalizadorVcard a(c.texto);
        std::vector<std::string> nombres;
        ContactoExterno t;
        while (a.siguiente(t))
            nombres.push_back(t.nombre);
        EXPECT_FALSE(a.siguiente(t)); // stays at its end
        EXPECT_EQ(nombres, c.nombres);
        EXPECT_EQ(a.malformado(), c.motivo != nullptr);
        if (c.motivo) {
            EXPECT_STREQ(a.motivo(), c.motivo);
            EXPECT_EQ(a.linea(), c.linea);
        }
    }
}

TEST(AnalizadorVcard, RanurasRepetidas)
{
    TAnalizadorVcard a("BEGIN:VCARD\nFN:A\n"
                       "TEL;TYPE=WORK:1000001\nTEL;TYPE=WORK:1000002\nTEL;TYPE=WORK:1000003\nTEL;TYPE=WORK:1000004\n"
                       "TEL;TYPE=HOME,FAX:2000001\nTEL;TYPE=HOME,FAX:2000002\nTEL;TYPE=HOME,FAX:2000003\n"
                       "TEL;TYPE=CELL:\nTEL;TYPE=CELL:3000001\n"
                       "END:VCARD\n");
    ContactoExterno t;
    ASSERT_TRUE(a.siguiente(t));
    const std::string esperado[] = {"", "1000001", "", "3000001", "", "", "", "1000002", "1000003", "2000001", "",
                                    "2000002"};
    for (int i = 0; i <= kPropiedadesExternas; i++)
        EXPECT_EQ(t.telefonos[i], esperado[i]) << i;
}

} // namespace
