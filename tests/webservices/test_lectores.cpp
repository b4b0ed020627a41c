// The readers of the history, voicemail, display-name and extensions replies
// on small fixture files, and the requests as the web API must receive them.
#include "tests/support/reloj_prueba.h"
#include "tests/support/servicio_prueba.h"
#include "webservices/buzon.h"
#include "webservices/estado_web.h"
#include "webservices/extensiones.h"
#include "webservices/historial.h"
#include "webservices/web_comun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Feeds literal XML or text and fixture files to the web reply readers and compares the filled
// structures with tables of expected values. Further tests build requests without sending them and
// check method, host, path, field order, encoding and time limits. The service settings, the time
// limits and the test clock are shared with the code under test, so a test that changes the first
// two puts them back. Where a result depends on the current time, a TRelojPrueba must exist before
// the call that reads it.
std::string dato(const char* nombre)
{
    return std::string(PRALIX_DATOS_WEB) + nombre;
}

// Keeps list order and any repeated key, so comparing the result with an expected vector catches a
// moved, added, dropped or doubled field.
std::vector<std::string> claves(const THttpPeticion& p)
{
    std::vector<std::string> r;
    for (const THttpCampo& c : p.campos.Lista())
        r.push_back(c.clave);
    return r;
}

// Returns the first match. The "<falta>" marker lets a failed comparison tell an absent field from
// one sent with an empty value.
std::string valor(const THttpPeticion& p, const std::string& clave)
{
    for (const THttpCampo& c : p.campos.Lista())
        if (c.clave == clave)
            return c.valor;
    return "<falta>";
}

// Gives the request tests two distinct host names, so that a request built for the main server
// cannot pass for one built for the alternative. The settings outlive a test, hence the restore in
// TearDown.
class Web : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Starts from the defaults so that only the two hosts differ from what the request
        // builders normally see.
        TServicio s = servicio_por_defecto();
        s.servidor_web = "web.prueba.example";
        s.servidor_web_alternativo = "web-alt.prueba.example";
        servicio_prueba_pon(s);
    }
    // The test framework also runs this after a failed ASSERT, so the example hosts do not leak
    // into later tests.
    void TearDown() override { servicio_prueba_pon(servicio_por_defecto()); }
};

} // namespace

TEST(LectorHistorial, ElOrdenDeLosElementosDecide)
{
    TRespuestaHistorial r;
    ASSERT_TRUE(historial_lee_fichero(dato("historial_orden.xml"), "600111111", 2, r));
    EXPECT_TRUE(r.Correcta());
    EXPECT_TRUE(r.hay_timestamp);
    // Noon UTC on 1 June 2024. The first expected call starts 5970 seconds earlier, at 10:20:30.
    EXPECT_EQ(r.timestamp, 1717243200);
    // Must stop the test on a mismatch: the loop below uses the position in r.llamadas to index
    // the four expected rows.
    ASSERT_EQ(r.llamadas.size(), 4u);

    // Rows match the calls by position, so this also checks that the reader keeps the order of the
    // reply. A duration is in seconds: 1:02:03 gives 3600 + 120 + 3 = 3723.
    const struct {
        const char* numero;
        int tipo;
        const char* quien;
        int duracion;
        int64_t inicio;
        const char* dnis;
        const char* ext;
        const char* ref;
    } esperadas[] = {
        // "00:00:00" before "llamante": missed; before "permite_identificador": no dnis.
        {"600999001", TLlamadaHistorial::kPerdida, "Perdida Antes", 0, 1717237230, "", "", "ref-1"},
        // "00:00:00" after "llamante": incoming; names appended to access and extension.
        {"600999002", TLlamadaHistorial::kEntrante, "Entrante Despues", 0, 1717239600, "911000000 (Oficina)",
         "102 (Ventas)", ""},
        // The account's own address is skipped: the called number stays; the
        // access of an outgoing call is not taken.
        {"600999003", TLlamadaHistorial::kSaliente, "Saliente", 3723, 1717319107, "", "", ""},
        // Texts too short for their fixed places give nothing.
        {"600999004", TLlamadaHistorial::kEntrante, "", 0, 0, "", "", ""},
    };
    for (size_t i = 0; i < r.llamadas.size(); i++) {
        SCOPED_TRACE(i);
        const TLlamadaHistorial& l = r.llamadas[i];
        EXPECT_STREQ(l.numero, esperadas[i].numero);
        EXPECT_EQ(l.tipo, esperadas[i].tipo);
        EXPECT_STREQ(l.quien, esperadas[i].quien);
        EXPECT_EQ(l.duracion, esperadas[i].duracion);
        EXPECT_EQ(l.inicio, esperadas[i].inicio);
        EXPECT_STREQ(l.dnis, esperadas[i].dnis);
        EXPECT_STREQ(l.ext, esperadas[i].ext);
        EXPECT_STREQ(l.ref, esperadas[i].ref);
        // The slot number comes from the third argument of the read, not from the reply, and is
        // stamped on each call.
        EXPECT_EQ(l.nuser, 2);
    }
}

TEST(LectorHistorial, CasosDeRespuesta)
{
    // legible is what the read returns, and correcta is what the reply says of itself. The last
    // error element decides: 0 then 1 is a failure, 1 then 0 a success, and a reply with no error
    // element counts as correct. A timestamp too big for 32 bits stops at 2147483647 instead of
    // wrapping.
    const struct {
        const char* nombre;
        const char* xml;
        bool legible;
        bool correcta;
        int64_t timestamp;
        size_t llamadas;
    } casos[] = {
        {"no es XML", "Servicio no disponible", false, false, 0, 0},
        {"vacio", "", false, false, 0, 0},
        {"error 1: el temporizador no vuelve", "<h><error>0</error><error>1</error></h>", true, false, 0, 0},
        {"error 1 y luego 0", "<h><error>1</error><error>0</error></h>", true, true, 0, 0},
        {"timestamp con signo de 32 bits", "<h><timestamp>-5</timestamp></h>", true, true, -5, 0},
        {"timestamp fuera de 32 bits", "<h><timestamp>99999999999</timestamp></h>", true, true, INT32_MAX, 0},
        {"sin numero ni duracion", "<h><llamada><tipo>x</tipo></llamada></h>", true, true, 0, 1},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        TRespuestaHistorial r;
        ASSERT_EQ(historial_lee_memoria(c.xml, strlen(c.xml), "600111111", 1, r), c.legible);
        // An unreadable reply has only its return value checked; nothing is asked of r afterwards.
        if (!c.legible)
            continue;
        EXPECT_EQ(r.Correcta(), c.correcta);
        EXPECT_EQ(r.timestamp, c.timestamp);
        ASSERT_EQ(r.llamadas.size(), c.llamadas);
        if (c.llamadas) {
            // The reader keeps a call that has neither number nor duration, so the count is 1.
            // Leaving it out of the list is a separate decision, made by historial_se_lista.
            EXPECT_FALSE(historial_se_lista(r.llamadas[0]));
        }
    }
}

// A reply longer than the cap keeps its last calls, in order, whatever
// batches the oldest left in; what came before them still counts.
TEST(LectorHistorial, UnaRespuestaLargaDejaSusUltimasLlamadas)
{
    // The pairs sit around the cap: more than twice it, exactly twice, equal, below, a longer run
    // with another cap, and a cap of zero, which must keep nothing. With 7 calls and a cap of 3,
    // r4, r5 and r6 remain.
    const struct {
        int llamadas;
        size_t maximo;
    } casos[] = {{7, 3}, {6, 3}, {3, 3}, {2, 3}, {13, 4}, {5, 0}};
    for (const auto& c : casos) {
        SCOPED_TRACE(std::to_string(c.llamadas) + " de " + std::to_string(c.maximo));
        // Comes once, before the calls, and makes their access number readable as dnis. With 13
        // calls and a cap of 4 it stands ahead of nine dropped calls and must still apply to the
        // last four.
        std::string xml = "<h><permite_identificador>1</permite_identificador>";
        for (int i = 0; i < c.llamadas; i++)
            xml += "<llamada><llamante>600" + std::to_string(i) + "</llamante><acceso>955000000</acceso>"
                   "<referencia>r" + std::to_string(i) + "</referencia></llamada>";
        xml += "</h>";
        TRespuestaHistorial r;
        ASSERT_TRUE(historial_lee_memoria(xml.data(), xml.size(), "600111111", 1, r, c.maximo));
        // The smaller of the two, so c.llamadas - quedan below cannot go under zero in its
        // unsigned arithmetic. For 13 and 4 it is 4, and the references run from 9 to 12.
        const size_t quedan = std::min(static_cast<size_t>(c.llamadas), c.maximo);
        ASSERT_EQ(r.llamadas.size(), quedan);
        for (size_t k = 0; k < quedan; k++) {
            EXPECT_EQ(r.llamadas[k].ref, "r" + std::to_string(c.llamadas - quedan + k));
            EXPECT_STREQ(r.llamadas[k].dnis, "955000000");
        }
    }
}

TEST(LectorHistorial, FechaYHoraLeidasSoloSiCaben)
{
    // Start and duration are judged apart: a bad date or hour leaves inicio at 0 while a good
    // duration still gives 60 + 5 = 65. Out-of-range parts are refused, not carried over, so
    // 25:00:00 does not become 01:00 of the next day.
    const struct {
        const char* fecha;
        const char* hora;
        const char* duracion;
        int64_t inicio;
        int segundos;
    } casos[] = {
        {"01/06/2024", "10:20:30", "00:01:05", 1717237230, 65},
        {"1/06/2024", "10:20:30", "0:01:05", 0, 0},    // day and duration shifted: nothing taken
        {"31/13/2024", "10:20:30", "00:01:05", 0, 65}, // no thirteenth month
        {"01/06/2024", "25:00:00", "00:01:05", 0, 65},
        {"01/06/", "10:20:30", "00:01:05", 0, 65},
        {"01/06/2024", "10:20", "00:01:0", 0, 0},
        {"", "10:20:30", "", 0, 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.fecha) + " " + c.hora + " " + c.duracion);
        const std::string xml = std::string("<h><llamada><fecha>") + c.fecha + "</fecha><hora>" + c.hora +
                                "</hora><duracion>" + c.duracion + "</duracion><llamante>1</llamante></llamada></h>";
        TRespuestaHistorial r;
        ASSERT_TRUE(historial_lee_memoria(xml.data(), xml.size(), "600111111", 1, r));
        // A call whose date, hour or duration cannot be read is still kept; only the affected
        // values are 0.
        ASSERT_EQ(r.llamadas.size(), 1u);
        EXPECT_EQ(r.llamadas[0].inicio, c.inicio);
        EXPECT_EQ(r.llamadas[0].duracion, c.segundos);
    }
}

TEST(LectorHistorial, TextosLargosCortadosEnUnCaracter)
{
    // 127 bytes of room: 63 two-byte characters and no half of the 64th.
    std::string nombre;
    // Each of these letters takes two bytes in UTF-8, so the name is 200 bytes long and a cut at
    // an odd byte would split one.
    for (int i = 0; i < 100; i++)
        nombre += "ñ";
    const std::string xml = "<h><llamada><llamante>" + std::string(40, '6') + "</llamante><nombre_llamante>" +
                            nombre + "</nombre_llamante></llamada></h>";
    TRespuestaHistorial r;
    ASSERT_TRUE(historial_lee_memoria(xml.data(), xml.size(), "600111111", 1, r));
    ASSERT_EQ(r.llamadas.size(), 1u);
    // One-byte digits can be cut anywhere, so the 40 given fill the field up to 31.
    EXPECT_EQ(std::string(r.llamadas[0].numero), std::string(31, '6'));
    // 63 letters of two bytes make 126. The 127th byte stays unused because it would hold only
    // half a letter.
    EXPECT_EQ(strlen(r.llamadas[0].quien), 126u);
}

TEST(LectorBuzon, EntradasTotalesYTextosAcotados)
{
    TRespuestaBuzon r;
    ASSERT_TRUE(buzon_lee_fichero(dato("buzon.xml"), 3, r));
    EXPECT_TRUE(r.Correcta());
    EXPECT_TRUE(r.hay_no_escuchados);
    EXPECT_EQ(r.no_escuchados, 1);
    // The total is the one the reply states, not the number of entries read: here 31 against 2.
    EXPECT_EQ(r.total, 31);
    ASSERT_EQ(r.entradas.size(), 2u);
    const TEntradaBuzon& a = r.entradas[0];
    // The reader returns the name as plain text with its markup characters intact. Whoever puts it
    // into HTML has to escape it.
    EXPECT_STREQ(a.nombre_llamante, "<a href=\"eliminar?fichero=x\">");
    EXPECT_STREQ(a.fichero, "msg&1\"2.mp3");
    EXPECT_EQ(a.bytes, 4096);
    EXPECT_FALSE(a.escuchado);
    EXPECT_EQ(a.nuser, 3);
    const TEntradaBuzon& b = r.entradas[1];
    EXPECT_STREQ(b.fecha, "fecha-demasiado");       // 15 bytes
    EXPECT_STREQ(b.duracion, "ñññññññ");            // 14 bytes: the 8th would not fit whole
    EXPECT_EQ(b.bytes, 0);
    EXPECT_TRUE(b.escuchado);

    // The element is not closed, so the text is not well-formed XML and the read reports failure.
    EXPECT_FALSE(buzon_lee_memoria("<html>", 6, 1, r));
}

TEST(LectorBuzon, PaginasYPestana)
{
    // Pages round up: 31 messages at 15 per page need 3, while 30 need exactly 2. No messages
    // gives no pages, and a page size of 0 gives 0 instead of a division by zero.
    const struct {
        int total, mpp, paginas;
    } casos[] = {{31, 15, 3}, {30, 15, 2}, {0, 15, 0}, {1, 90, 1}, {90, 90, 1}, {5, 0, 0}};
    for (const auto& c : casos)
        EXPECT_EQ(buzon_paginas(c.total, c.mpp), c.paginas) << c.total << "/" << c.mpp;
    // With nothing to count the title has no parentheses at all, not "(0)".
    EXPECT_EQ(buzon_titulo_pestana(0), "Buzón");
    EXPECT_EQ(buzon_titulo_pestana(2 + 1), "Buzón (3)");
}

TEST(LectorExtensiones, NumeroCortadoYSinNumeroFuera)
{
    // One vector serves the three reads on purpose: each must replace what the previous one left,
    // not add to it.
    std::vector<TExtensionWeb> e;
    ASSERT_TRUE(extensiones_lee_fichero(dato("extensiones.xml"), e));
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].numero, "101");
    EXPECT_EQ(e[0].etiqueta, "Recepción");
    EXPECT_EQ(e[1].numero, "1023");
    EXPECT_EQ(e[1].etiqueta, "Cinco cifras");

    // Entities are neither expanded nor fetched.
    ASSERT_TRUE(extensiones_lee_fichero(dato("entidades.xml"), e));
    // One entry, not three: the two from the earlier file are gone.
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].numero, "1");
    EXPECT_EQ(e[0].etiqueta, "");

    EXPECT_FALSE(extensiones_lee_memoria("<a>", 3, e));
    // A failed read empties the list as well, although it held an entry before the call. A caller
    // cannot count on keeping the old extensions.
    EXPECT_TRUE(e.empty());
}

TEST(LectorNombreVoip, PrimeraLineaSinBlancosDelFinal)
{
    // The limit is 511 bytes. 510 letters plus a two-byte one make 512, and cutting at 511 would
    // leave half a character, so the result stops at 510. Text with only blanks gives an empty
    // name.
    const struct {
        std::string texto, nombre;
    } casos[] = {
        {"Ana García\r\n", "Ana García"},
        {"   \t\r\n", ""},
        {"", ""},
        {"Uno\nDos\n", "Uno"},
        {std::string(600, 'x'), std::string(511, 'x')},
        {std::string(510, 'x') + "ñ", std::string(510, 'x')},
    };
    // The message shows just the first 20 bytes, which keeps the 600-byte case readable when it
    // fails.
    for (const auto& c : casos)
        EXPECT_EQ(nombre_voip_de_texto(c.texto), c.nombre) << c.texto.substr(0, 20);
    // Starts with a value to show that a failed read leaves the output as it was, unlike the
    // extensions reader, which clears its list.
    std::string nombre = "anterior";
    EXPECT_FALSE(nombre_voip_lee_fichero(dato("no_existe.txt"), nombre));
    EXPECT_EQ(nombre, "anterior");
}

TEST_F(Web, PeticionesConSusCamposEnOrden)
{
    // The clock counts in milliseconds. It has to be set before the table below, because its
    // history requests take their timestamp from it while the table is being built.
    TRelojPrueba reloj(int64_t(1717243200) * 1000);
    using V = std::vector<std::string>;
    // The checks after the loop pick rows by index (0, 2, 3, 5 and 7), so a new row belongs at the
    // end. The two history rows differ in host: a fourth argument of 7 goes to the main server and
    // 10 to the alternative. Deleting one message posts a URL-encoded form; deleting several posts
    // multipart, with n and then one numbered field per file.
    const struct {
        const char* nombre;
        THttpPeticion p;
        THttpMetodo metodo;
        const char* host;
        const char* ruta;
        V claves;
    } casos[] = {
        {"historial", historial_peticion("600111111", "a&b+c", 0, 7, 3), THttpMetodo::Get, "web.prueba.example",
         "/cgi-bin/brisanter2/api_consumos",
         V{"usuario_voip", "password_voip", "app", "tipo_salida", "timestamp", "from", "mac", "version", "contador"}},
        {"historial bd 10", historial_peticion("600111111", "x", 0, 10, 0), THttpMetodo::Get,
         "web-alt.prueba.example", "/cgi-bin/brisanter2/api_consumos",
         V{"usuario_voip", "password_voip", "app", "tipo_salida", "timestamp", "from", "mac", "version", "contador"}},
        {"buzones", buzon_peticion_lista("600111111", "x", 3, 90, 1), THttpMetodo::Get, "web.prueba.example",
         "/cgi-bin/brisanter2/api_buzon",
         V{"usuario_voip", "password_voip", "pagina", "mpp", "from", "mac", "version", "contador"}},
        {"nombre", nombre_voip_peticion("600111111", "x"), THttpMetodo::Get, "web.prueba.example",
         "/cgi-bin/brisanter2/apinombrevoip", V{"usuario_voip", "password_voip", "app", "mac", "version"}},
        {"extensiones", extensiones_peticion("600111111", "x"), THttpMetodo::Get, "web.prueba.example",
         "/cgi-bin/brisanter2/apiextensiones", V{"usuario_voip", "password_voip", "from", "mac", "version"}},
        {"descarga", buzon_peticion_descarga("600111111", "x", "a&b"), THttpMetodo::PostUrl, "web.prueba.example",
         "/cgi-bin/brisanter2/api_buzon",
         V{"usuario_voip", "password_voip", "fichero", "formato", "accion", "post", "version", "mac"}},
        {"borrar", buzon_peticion_borrar("600111111", "x", "a&b"), THttpMetodo::PostUrl, "web.prueba.example",
         "/cgi-bin/brisanter2/api_buzon", V{"usuario_voip", "password_voip", "fichero", "accion", "version", "mac"}},
        {"borrar varios", buzon_peticion_borrar_varios("600111111", "x", {"a", "b"}), THttpMetodo::PostMultipart,
         "web.prueba.example", "/cgi-bin/brisanter2/api_buzon",
         V{"usuario_voip", "password_voip", "n", "fichero0", "fichero1", "accion", "version", "mac"}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(c.p.metodo, c.metodo);
        EXPECT_EQ(c.p.host, c.host);
        EXPECT_EQ(c.p.ruta, c.ruta);
        // Compares the whole vector, so the order of the fields counts as well as their presence.
        EXPECT_EQ(claves(c.p), c.claves);
        EXPECT_EQ(valor(c.p, "version") == "<falta>" ? "2.2.0" : valor(c.p, "version"), "2.2.0");
        // Only the length of this value is fixed here, not its content.
        EXPECT_LE(valor(c.p, "mac").size(), 63u);
        EXPECT_GT(c.p.limite_conexion_s, 0);
        EXPECT_GT(c.p.limite_total_s, 0);
    }
    const THttpPeticion& h = casos[0].p;
    // A last timestamp of 0 asks for the 604800 seconds, seven days, before the current time:
    // 1717243200 - 604800 = 1716638400.
    EXPECT_EQ(valor(h, "timestamp"), std::to_string(1717243200 - 604800));
    EXPECT_EQ(valor(h, "app"), "historial");
    EXPECT_EQ(valor(h, "tipo_salida"), "xml");
    EXPECT_EQ(valor(h, "from"), "voip_pralix_desktop");
    EXPECT_EQ(valor(h, "contador"), "3");
    // Values are percent-encoded: "&" never splits a field.
    EXPECT_NE(http_url(h).find("password_voip=a%26b%2Bc&"), std::string::npos) << http_url(h);
    // The mask ends where the password does: the "&" that follows is still there, so the remaining
    // fields stay readable in the masked URL.
    EXPECT_NE(http_enmascara(http_url(h)).find("password_voip=****&"), std::string::npos);
    // A positive timestamp goes out unchanged, whatever the clock says.
    EXPECT_EQ(valor(historial_peticion("u", "p", 1717000000, 7, 0), "timestamp"), "1717000000");
    // A negative timestamp is treated like 0 and falls back to the same seven days.
    EXPECT_EQ(valor(historial_peticion("u", "p", -3, 7, 0), "timestamp"), std::to_string(1717243200 - 604800));
    EXPECT_EQ(valor(casos[2].p, "pagina"), "3");
    EXPECT_EQ(valor(casos[2].p, "mpp"), "90");
    // In this request app carries the program's identifier, while in the history request app is
    // "historial" and the identifier goes in from.
    EXPECT_EQ(valor(casos[3].p, "app"), "voip_pralix_desktop");
    EXPECT_EQ(valor(casos[5].p, "formato"), "mp3");
    EXPECT_EQ(valor(casos[5].p, "post"), "marcar");
    // The posted fields are percent-encoded too, so an "&" in a file name cannot start another
    // field.
    EXPECT_NE(casos[5].p.campos.Codifica().find("fichero=a%26b&"), std::string::npos);
    // Must equal the number of fichero0, fichero1... fields: two names were passed.
    EXPECT_EQ(valor(casos[7].p, "n"), "2");
    EXPECT_EQ(valor(casos[7].p, "accion"), "borrar_varios");
}

TEST_F(Web, LimitesDeTiempo)
{
    // The first three checks rely on the default limits, so they have to run before
    // web_pon_limites changes them.
    EXPECT_EQ(historial_peticion("u", "p", 0, 7, 0).limite_total_s, 60);
    EXPECT_EQ(buzon_peticion_descarga("u", "p", "f").limite_total_s, 30);
    EXPECT_EQ(buzon_peticion_borrar_varios("u", "p", {"f"}).limite_conexion_s, 10);
    // The arguments are the connection limit, the total for the queries and the total for mailbox
    // downloads and deletions. Three different numbers show which one each request picked up.
    web_pon_limites(2, 3, 4);
    EXPECT_EQ(extensiones_peticion("u", "p").limite_conexion_s, 2);
    EXPECT_EQ(nombre_voip_peticion("u", "p").limite_total_s, 3);
    EXPECT_EQ(buzon_peticion_borrar("u", "p", "f").limite_total_s, 4);
    // The limits are global to the program, so the values checked at the start are put back for
    // later tests.
    web_pon_limites(10, 60, 30);
}

// The recent-read rule and the reading flag, as every fetcher applies them.
TEST(LecturaReciente, Tabla)
{
    TRelojPrueba reloj(int64_t(1717243200) * 1000);
    const int64_t ahora = 1717243200;
    // The reading flag wins over the rest, even when another account is in the slot. Next comes
    // the account, compared whole, so 60011111 is not 600111111. Last comes the age: 58 seconds is
    // too recent and 59 is enough. A last read in the future gives -3600, which is below the limit
    // and also counts as recent.
    const struct {
        const char* nombre;
        const char* registrado;
        const char* usuario;
        int64_t ultima;
        bool leyendo;
        TPermisoLectura permiso;
    } casos[] = {
        {"nunca leido", "600111111", "600111111", 0, false, TPermisoLectura::Si},
        {"hace 58 s", "600111111", "600111111", ahora - 58, false, TPermisoLectura::HacePoco},
        {"hace 59 s", "600111111", "600111111", ahora - 59, false, TPermisoLectura::Si},
        {"otra cuenta en la ranura", "600222222", "600111111", ahora - 1, false, TPermisoLectura::Si},
        {"la cuenta como prefijo no es la misma", "60011111", "600111111", ahora - 1, false, TPermisoLectura::Si},
        {"reloj atrasado: diferencia negativa", "600111111", "600111111", ahora + 3600, false,
         TPermisoLectura::HacePoco},
        {"leyendo ya", "600111111", "600111111", 0, true, TPermisoLectura::YaLeyendo},
        {"leyendo y otra cuenta", "600222222", "600111111", 0, true, TPermisoLectura::YaLeyendo},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // A new object for each case, so no flag or time carries over from the previous one.
        TLecturasWeb l("historial");
        l.ultima_lectura[2] = c.ultima;
        l.leyendo[2] = c.leyendo;
        EXPECT_EQ(l.Permitida(2, c.registrado, c.usuario), c.permiso);
        // Slots 0 and 4 are refused as if a read were under way, whatever slot 2 holds, so a
        // caller with such a number starts nothing.
        EXPECT_EQ(l.Permitida(0, c.registrado, c.usuario), TPermisoLectura::YaLeyendo);
        EXPECT_EQ(l.Permitida(4, c.registrado, c.usuario), TPermisoLectura::YaLeyendo);
    }
}
