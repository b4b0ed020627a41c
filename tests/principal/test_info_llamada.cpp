/*
 * Checks the call panel's content as strings, with no window: a test fills the fields, passes them
 * with the active line's state and the image paths to the builder, and compares the HTML and the
 * plain text that come back. The first two tests compare the HTML whole, and the later ones search
 * it for the piece a case is about. Two more subjects close the set: the conversion of file paths
 * to URLs, and the counters that let one call in fifty through to the log, read back from a log
 * written in a temporary home.
 */
#include "principal/info_llamada.h"

#include "base/log.h"
#include "principal/lineas.h"
#include "tests/support/home_temporal.h"
#include "tests/support/texto_prueba.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// In this order: the ringing strip, the incoming strip, the outgoing strip and the picture of the
// delete link. The expected HTML below repeats these paths, so they change together.
const TRutasInfoLlamada kRutas{"/r/imagenes/l_ringing.png", "/r/imagenes/l_entrante.png",
                               "/r/imagenes/l_saliente.png", "/r/imagenes/borrar.png"};

// The fixed start runs up to the open first cell, so the photo must follow it at once; the end
// closes the second cell, the one with the texts.
const std::string kCabeza = "<html style=\"margin:0\"><body bgcolor=\"white\"><table border=\"0\">"
                            "<tr valign=\"middle\"><td width=\"80\" valign=\"middle\" align=\"center\">";
const std::string kPie = "</td></tr></table></body></html>";

// An empty name still leaves its bold pair in the HTML, but adds no line to the plain text, which
// ends after the number.
TEST(InfoLlamada, LineaLibreConNumeroTecleado)
{
    TCamposInfoLlamada c;
    c.numero = "600111222";
    c.foto = "/r/imagenes/nofoto.png";
    c.estado = "Disponible";
    const TInfoLlamada i = ConstruirInfoLlamada(c, SIN_LINEA_ACTIVA, kRutas);
    EXPECT_EQ(i.html, kCabeza +
                          "<img src=\"file:///r/imagenes/nofoto.png\" width=\"56\" height=\"47\" border=\"0\">"
                          "</td><td><estado>Disponible<br><font size=\"3\"><b>600111222</b></font>&nbsp;"
                          "<a href=\"borrar\"><img src=\"file:///r/imagenes/borrar.png\" width=\"20\" height=\"10\" "
                          "border=\"0\"></a><br><font size=\"4\"><b></b></font>" +
                          kPie);
    EXPECT_EQ(i.texto, "Disponible\n600111222\n");
}

// While the line rings the strip goes under the photo in the first cell, and the number keeps its
// trailing space but loses the delete link. With both extras present, a single break separates
// them inside one small font.
TEST(InfoLlamada, LlamadaEntranteConDnisYExtension)
{
    TCamposInfoLlamada c;
    c.numero = "911222333";
    c.foto = "/r/fotos/ana.jpg";
    c.estado = "Llamada entrante";
    c.quien = "Ana";
    c.dnis = "910000001";
    c.ext = "101";
    const TInfoLlamada i = ConstruirInfoLlamada(c, TEL_LLAMADA_ENTRANTE, kRutas);
    EXPECT_EQ(i.html, kCabeza +
                          "<img src=\"file:///r/fotos/ana.jpg\" width=\"56\" height=\"47\" border=\"0\">"
                          "<br><img src=\"file:///r/imagenes/l_ringing.png\" width=\"56\" height=\"9\" border=\"0\">"
                          "</td><td><estado>Llamada entrante<br><font size=\"3\"><b>911222333</b></font>&nbsp;"
                          "<br><font size=\"4\"><b>Ana</b></font>"
                          "<br><font size=\"2\">Vía: 910000001<br>Ext: 101</font>" +
                          kPie);
    EXPECT_EQ(i.texto, "Llamada entrante\n911222333\nAna\nVía: 910000001\nExt: 101\n");
}

// The name's size depends on its characters, not its bytes: 28 still get size 4 and 29 drop to 3.
// The accented name has 11 characters before its 17 x's, so 28 in all, though each accented letter
// takes two bytes. Its literal is split after \xAD because the "a" that follows would be read as
// one more hex digit.
TEST(InfoLlamada, TamanoDelNombrePorCaracteres)
{
    TCamposInfoLlamada c;
    c.estado = "Conectada 0:00:01";
    const struct {
        std::string quien;
        const char* fuente;
    } casos[] = {
        {std::string(28, 'a'), "<br><font size=\"4\"><b>"},
        {std::string(29, 'a'), "<br><font size=\"3\"><b>"},
        // 28 letters, 30 bytes: still the larger type.
        {"Mar\xC3\xAD" "a Jos\xC3\xA9 " + std::string(17, 'x'), "<br><font size=\"4\"><b>"},
    };
    for (const auto& k : casos) {
        c.quien = k.quien;
        const std::string h = ConstruirInfoLlamada(c, TEL_ESTABLECIDA_SALIENTE, kRutas).html;
        // The font tag is searched together with the name and its closing tags, since the number
        // is also written in size 3 and a bare tag could match there.
        EXPECT_NE(h.find(k.fuente + k.quien + "</b></font>"), std::string::npos) << k.quien;
    }
}

// The strip follows the direction of the call, whether it is established or on hold, and the
// delete link appears just in the states that have no strip.
TEST(InfoLlamada, TiraYEnlaceSegunLaLineaActiva)
{
    TCamposInfoLlamada c;
    c.numero = "600111222";
    c.foto = "/r/f.png";
    const struct {
        int estado;
        const char* tira; // "" for none
        bool borrar;
    } casos[] = {
        {SIN_LINEA_ACTIVA, "", true},
        {TEL_NO_REGISTRADO, "", true},
        {TEL_DISPONIBLE, "", true},
        {TEL_SELECCIONADA, "", true},
        {TEL_LLAMADA_ENTRANTE, "l_ringing", false},
        {TEL_ESTABLECIDA_ENTRANTE, "l_entrante", false},
        {TEL_HOLD_ENTRANTE, "l_entrante", false},
        {TEL_LLAMANDO, "l_saliente", false},
        {TEL_ESTABLECIDA_SALIENTE, "l_saliente", false},
        {TEL_HOLD_SALIENTE, "l_saliente", false},
    };
    for (const auto& k : casos) {
        const std::string h = ConstruirInfoLlamada(c, k.estado, kRutas).html;
        const std::string tira = std::string(k.tira);
        // Height 9 belongs to the strip alone: the photo is 47 high and the delete picture 10.
        EXPECT_EQ(h.find("height=\"9\"") != std::string::npos, !tira.empty()) << k.estado;
        if (!tira.empty()) {
            EXPECT_NE(h.find("<br><img src=\"file:///r/imagenes/" + tira + ".png\" width=\"56\" height=\"9\""),
                      std::string::npos)
                << k.estado;
        }
        EXPECT_EQ(h.find("<a href=\"borrar\">") != std::string::npos, k.borrar) << k.estado;
    }
    // No number, no link.
    c.numero.clear();
    // The bare word covers both the link and its picture, so neither may remain.
    EXPECT_EQ(ConstruirInfoLlamada(c, TEL_DISPONIBLE, kRutas).html.find("borrar"), std::string::npos);
}

// The closing cell tag in each expected piece proves that nothing follows it, such as a stray
// break when one of the two extras is missing.
TEST(InfoLlamada, DnisExtensionYAviso)
{
    TCamposInfoLlamada c;
    c.estado = "Llamando";
    const struct {
        const char *dnis, *ext, *html, *texto;
    } casos[] = {
        {"910000001", "", "<br><font size=\"2\">Vía: 910000001</font></td>", "Llamando\nVía: 910000001\n"},
        {"", "Recepción", "<br><font size=\"2\">Ext: Recepción</font></td>", "Llamando\nExt: Recepción\n"},
        {"", "", "</b></font></td>", "Llamando\n"},
    };
    for (const auto& k : casos) {
        c.dnis = k.dnis;
        c.ext = k.ext;
        const TInfoLlamada i = ConstruirInfoLlamada(c, TEL_LLAMANDO, kRutas);
        EXPECT_NE(i.html.find(k.html), std::string::npos) << i.html;
        EXPECT_EQ(i.texto, k.texto);
        if (!*k.dnis && !*k.ext) {
            EXPECT_EQ(i.html.find("size=\"2\""), std::string::npos);
        }
    }
    c.dnis = c.ext = "";
    c.info = "No molestar 0:14:59";
    // The state text comes from the field, not from the line state passed in: "Llamando" stays
    // although no line is active now.
    const TInfoLlamada i = ConstruirInfoLlamada(c, SIN_LINEA_ACTIVA, kRutas);
    EXPECT_NE(i.html.find("<td><font color=\"red\">No molestar 0:14:59</font><br><estado>Llamando<br>"),
              std::string::npos);
    EXPECT_EQ(i.texto, "Llamando\n"); // the notice has no plain form
}

// A caller chooses his display name: it must show as text, and must not add
// a delete link or make the panel load a file.
TEST(InfoLlamada, LosCamposNoSonMarcado)
{
    const std::string malo = "<a href=\"borrar\"><img src=\"file:///etc/passwd\">";
    TCamposInfoLlamada c;
    // A raw # would start a URL fragment and a raw quote would end the src attribute, so both must
    // leave as percent codes.
    c.foto = "/home/ana/mis fotos/#1 \"ñ\".jpg";
    c.estado = "Conectada 0:00:05 " + malo;
    c.quien = malo;
    c.numero = "600&111<b>";
    c.dnis = "9<script>";
    c.ext = "1\"01";
    c.info = "<i>x</i>";
    const TInfoLlamada i = ConstruirInfoLlamada(c, TEL_ESTABLECIDA_ENTRANTE, kRutas);
    const std::string texto_malo = "&lt;a href=&quot;borrar&quot;&gt;&lt;img src=&quot;file:///etc/passwd&quot;&gt;";
    // Once from the state and once from the name, the two fields that carry it.
    EXPECT_EQ(cuenta_apariciones(i.html, texto_malo), 2u);
    // An established call has no delete link of its own, so a link found here could only come from
    // a field.
    EXPECT_EQ(i.html.find("<a "), std::string::npos);
    // With its quote escaped, the path is followed by &quot;, so a raw quote after it would mean a
    // live attribute.
    EXPECT_EQ(i.html.find("/etc/passwd\""), std::string::npos);
    EXPECT_EQ(cuenta_apariciones(i.html, "<img "), 2u); // the photo and the strip
    EXPECT_NE(i.html.find("<b>600&amp;111&lt;b&gt;</b>"), std::string::npos);
    EXPECT_NE(i.html.find("Vía: 9&lt;script&gt;<br>Ext: 1&quot;01</font>"), std::string::npos);
    EXPECT_NE(i.html.find("<font color=\"red\">&lt;i&gt;x&lt;/i&gt;</font>"), std::string::npos);
    EXPECT_NE(i.html.find("<img src=\"file:///home/ana/mis%20fotos/%231%20%22%c3%b1%22.jpg\" width=\"56\""),
              std::string::npos)
        << i.html;
    // The plain twin is a label, not markup: the text as it is.
    EXPECT_EQ(i.texto, c.estado + "\n600&111<b>\n" + malo + "\nVía: 9<script>\nExt: 1\"01\n");
}

// Slashes stay as they are, while ?, % and & become lower-case percent codes.
TEST(InfoLlamada, UrlsDeFicheros)
{
    EXPECT_EQ(UrlFichero(""), "");
    EXPECT_EQ(UrlFichero("/r/imagenes/nofoto.png"), "file:///r/imagenes/nofoto.png");
    EXPECT_EQ(UrlFichero("/a/b?c%d&e.png"), "file:///a/b%3fc%25d%26e.png");
    TCamposInfoLlamada c; // no picture at all: an empty source, not "file:"
    EXPECT_NE(ConstruirInfoLlamada(c, SIN_LINEA_ACTIVA, kRutas).html.find("<img src=\"\" width=\"56\""),
              std::string::npos);
}

// Sends the log to files in the temporary home, where Log() reads them back, and changes the name
// again after each test.
class ContadoresInfo : public TPruebaConHome {
protected:
    void SetUp() override { pon_nombre_base_log((home.Home() + "/DEBUG").c_str()); }
    void TearDown() override { pon_nombre_base_log(""); }
    std::string Log() const
    {
        return lee_logs_diarios(home.Home());
    }
};

TEST_F(ContadoresInfo, UnaDeCadaCincuenta)
{
    TContadoresInfoLlamada c;
    std::vector<int> info, adicional;
    for (int k = 1; k <= 101; k++) {
        if (c.InfoLlamada("Conectada " + std::to_string(k), "Ana"))
            info.push_back(k);
        // The && skips the call on even k, so the second counter sees 51 calls: its 1st at k = 1
        // and its 51st at k = 101.
        if (k % 2 && c.InfoAdicional("910000001", std::to_string(k)))
            adicional.push_back(k);
    }
    EXPECT_EQ(info, (std::vector<int>{1, 51, 101}));
    // The second counter steps only with its own calls (every odd k).
    EXPECT_EQ(adicional, (std::vector<int>{1, 101}));
    const std::string log = Log();
    EXPECT_NE(log.find("-- TPrincipal::PonerInfoLlamada(estado=Conectada 51, quien=Ana) se ve 1/50\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("-- TPrincipal::PonerInfoAdicionalLlamada(dnis=910000001, ext=101) se ve 1/50\n"),
              std::string::npos);
    // Calls that return false write nothing, so the log holds as many lines as the vectors hold
    // entries. Neither searched name contains the other, so the counts do not mix.
    EXPECT_EQ(cuenta_apariciones(log, "PonerInfoLlamada("), 3u);
    EXPECT_EQ(cuenta_apariciones(log, "PonerInfoAdicionalLlamada("), 2u);
}

} // namespace
