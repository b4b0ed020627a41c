/*
 * Feeds SIP messages to the parser as text and checks the number it returns and the fields it
 * leaves in the shared record parseando. Parsea, from the fixture, runs one parse and returns a
 * method number (2 for INVITE, 8 for NOTIFY), 14 for a response, 0 for an unknown or very short
 * message and -1 for an unreadable one. The readers checked after it, such as fs_dame_ref_notify
 * and fs_dame_bd, give values picked out of the message just parsed, so each check must follow its
 * own parse. fs_limpia_parser is called where a case must not inherit values from the one before.
 * The URI reader is also judged by enviados, the list of messages sent, because it answers some
 * bad requests itself.
 */
#include "sip/parser_sip.h"

#include "tests/sip/prueba_sip.h"

#include <functional>
#include <map>
#include <string>
#include <utility>

namespace {

using Parser = TPruebaSip;

// A request line that parses as method 2. It is 44 characters long, and the limit tests pad it to
// reach an exact line length.
const std::string kInvite = "INVITE sips:600111111@pralix.example SIP/2.0";

// The field of the parse record named n, as text.
std::string campo(const std::string& n)
{
    // The lambdas read parseando when they are called, so campo describes the last message parsed
    // and must come after Parsea. A name missing from the map makes at() throw, so a mistyped
    // field in a table fails the test instead of being compared with an empty text.
    const std::map<std::string, std::function<std::string()>> campos = {
        {"primera_linea", [] { return std::string(parseando.primera_linea); }},
        {"callid", [] { return std::string(parseando.callid); }},
        {"cseq", [] { return std::string(parseando.cseq); }},
        {"to", [] { return std::string(parseando.to); }},
        {"subject", [] { return std::string(parseando.subject); }},
        {"allow", [] { return std::string(parseando.allow); }},
        {"allow_events", [] { return std::string(parseando.allow_events); }},
        {"p_src_ip", [] { return std::string(parseando.p_src_ip); }},
        {"www_authenticate", [] { return std::string(parseando.www_authenticate); }},
        {"n_via", [] { return std::to_string(parseando.n_via); }},
        {"via0", [] { return std::string(parseando.via[0]); }},
        {"via9", [] { return std::string(parseando.via[9]); }},
        {"n_sdp", [] { return std::to_string(parseando.n_sdp); }},
        {"sdp1", [] { return std::string(parseando.sdp[1]); }},
        {"sdp", [] {
             // Joins the first two characters of each body line, so one comparison checks both the
             // order and the presence of the lines: v=0, o=..., s=... becomes "v=o=s=".
             std::string s;
             for (int i = 0; i < parseando.n_sdp; i++)
                 s += std::string(parseando.sdp[i]).substr(0, 2);
             return s;
         }},
        {"ref", [] { return std::string(parseando.ref); }},
        {"dnis", [] { return std::string(parseando.dnis); }},
        {"ext", [] { return std::string(parseando.ext); }},
    };
    return campos.at(n)();
}

// Builds n Via lines numbered from 1. The number goes into both the address and the branch, so a
// test can tell which ones were kept and in what order. Each line brings its own CRLF and the
// blank line is left to the caller; n = 0 gives an empty text.
std::string vias(int n)
{
    std::string s;
    for (int i = 1; i <= n; i++)
        s += "Via: SIP/2.0/TCP 10.0.0." + std::to_string(i) + ":26080;branch=z9hG4bK" + std::to_string(i) + "\r\n";
    return s;
}

// One row of a parse table. resultado is what Parsea must return, and codigo is the status of a
// response, 0 otherwise. campos pairs a name known to campo with its expected text; a field that
// is not listed is not checked, so a row names just what it is about.
struct TCasoParser {
    const char* caso;
    std::string texto;
    int resultado;
    int codigo;
    std::vector<std::pair<std::string, std::string>> campos;
};

// Covers which first lines are recognised, which headers are stored and what stops the reading. An
// unknown first line gives 0 but its headers are still read, while a status outside 100 to 699
// gives -1 and leaves primera_linea empty.
TEST_F(Parser, MensajesDeLaTabla)
{
    // "Subject: " is 9 characters, so with 291 more the line is exactly 300, past the 257 that a
    // line can have and still be read.
    const std::string largo300 = "Subject: " + std::string(291, 'x');
    // Eight headers, which with the request line make nine lines, so a line added after them is
    // the tenth.
    const std::string cabeceras9 = "Call-ID: a@b\r\nCSeq: 1 INVITE\r\nFrom: <sip:1@b>\r\nTo: <sip:2@b>\r\n"
                                   "Max-Forwards: 70\r\nSupported: 100rel\r\nAllow: INVITE\r\nRequire: 100rel\r\n";
    // A line of 257 is cut to 255 and reading goes on, but one of 258 stops it. What is returned
    // then depends on how much was already read: as the second line it gives -1, while as the
    // tenth the INVITE still stands with its Call-ID, and the Subject after it is lost. A body
    // that is not SDP behaves alike: -1 after a NOTIFY with a Call-ID alone, 8 once CSeq and
    // Subject are there too. The last header counts only if the blank line follows it.
    const TCasoParser casos[] = {
        {"respuesta 180", mensaje_sip({"SIP/2.0 180 Ringing", "Call-ID: abc@h", "CSeq: 7 INVITE"}), 14, 180,
         {{"primera_linea", "SIP/2.0 180 Ringing"}, {"callid", "Call-ID: abc@h"}, {"cseq", "CSeq: 7 INVITE"}}},
        {"estado 100", mensaje_sip({"SIP/2.0 100 Trying", "Call-ID: a@h"}), 14, 100, {}},
        {"estado 699", mensaje_sip({"SIP/2.0 699 X", "Call-ID: a@h"}), 14, 699, {}},
        {"estado 099: ilegible", mensaje_sip({"SIP/2.0 099 X", "Call-ID: a@h"}), -1, 0, {{"primera_linea", ""}}},
        {"estado 700: ilegible", mensaje_sip({"SIP/2.0 700 X", "Call-ID: a@h"}), -1, 0, {{"primera_linea", ""}}},
        {"sin estado: ilegible", mensaje_sip({"SIP/2.0 X", "Call-ID: a@h"}), -1, 0, {}},
        {"INFORMATION es INFO", mensaje_sip({"INFORMATION sip:x@h SIP/2.0", "Call-ID: i@h"}), 11, 0,
         {{"primera_linea", "INFORMATION sip:x@h SIP/2.0"}}},
        {"primera linea desconocida: las cabeceras se leen", mensaje_sip({"HOLA sip:x@h SIP/2.0", "Call-ID: q@h"}), 0, 0,
         {{"primera_linea", ""}, {"callid", "Call-ID: q@h"}}},
        {"cabecera repetida: gana la ultima", mensaje_sip({kInvite, "Subject: uno", "Subject: dos"}), 2, 0,
         {{"subject", "Subject: dos"}}},
        {"nombres exactos: minusculas y forma compacta fuera",
         mensaje_sip({kInvite, "call-id: no@h", "i: tampoco@h", "Subject: si"}), 2, 0,
         {{"callid", ""}, {"subject", "Subject: si"}}},
        {"P-src-ip y WWW-Authenticate sin dos puntos",
         mensaje_sip({"SIP/2.0 401 Unauthorized", "P-src-ip= 1.2.3.4", "WWW-Authenticate: Digest realm=\"r\""}), 14, 401,
         {{"p_src_ip", "P-src-ip= 1.2.3.4"}, {"www_authenticate", "WWW-Authenticate: Digest realm=\"r\""}}},
        {"once Via: quedan diez", kInvite + "\r\n" + vias(11) + "\r\n", 2, 0,
         {{"n_via", "10"},
          {"via0", "Via: SIP/2.0/TCP 10.0.0.1:26080;branch=z9hG4bK1"},
          {"via9", "Via: SIP/2.0/TCP 10.0.0.10:26080;branch=z9hG4bK10"}}},
        {"INVITE con SDP",
         mensaje_sip({kInvite, "Content-Type: application/sdp", "Content-Length: 90"},
                     {"v=0", "o=- 1 1 IN IP4 10.0.0.1", "s=Interno", "c=IN IP4 10.0.0.1", "t=0 0",
                      "m=audio 4000 RTP/AVP 0 8", "a=sendrecv"}),
         2, 0, {{"n_sdp", "7"}, {"sdp", "v=o=s=c=t=m=a="}}},
        {"User-to-User: solo los valores, ref hasta 31",
         mensaje_sip({kInvite, "User-to-User: ref:5" + std::string(40, '1'), "User-to-User: dnis:911222333",
                      "User-to-User: ext:207"}),
         2, 0, {{"ref", "5" + std::string(30, '1')}, {"dnis", "911222333"}, {"ext", "207"}}},
        {"linea de 257 se lee cortada a 255", mensaje_sip({kInvite, "Subject: " + std::string(248, 'y')}), 2, 0,
         {{"subject", "Subject: " + std::string(246, 'y')}}},
        {"linea de 258 como segunda: -1", mensaje_sip({kInvite, "Subject: " + std::string(249, 'y')}), -1, 0, {}},
        {"linea de 300 como segunda: -1", mensaje_sip({kInvite, largo300, "Call-ID: x@h"}), -1, 0, {}},
        {"linea de 300 como decima: el metodo, lo de despues se pierde",
         kInvite + "\r\n" + cabeceras9 + largo300 + "\r\nSubject: perdida\r\n\r\n", 2, 0,
         {{"callid", "Call-ID: a@b"}, {"subject", ""}}},
        {"ultima cabecera justo antes del CRLFCRLF se lee", kInvite + "\r\nSubject: ultima\r\n\r\n", 2, 0,
         {{"subject", "Subject: ultima"}}},
        {"sin linea vacia la ultima cabecera no se lee", kInvite + "\r\nCall-ID: x@h\r\nSubject: ultima\r\n", 2, 0,
         {{"callid", "Call-ID: x@h"}, {"subject", ""}}},
        {"CR como ultimo byte", kInvite + "\r\nCall-ID: x@h\r\nSubject: s\r", 2, 0,
         {{"callid", "Call-ID: x@h"}, {"subject", ""}}},
        {"CR solo tras la primera linea", kInvite + "\r", 0, 0, {{"primera_linea", ""}}},
        {"cuerpo que no es SDP tras tres lineas: -1",
         mensaje_sip({"NOTIFY sip:x@pralix.example SIP/2.0", "Call-ID: n@h"}, {"hola"}), -1, 0, {}},
        {"cuerpo que no es SDP tras cuatro lineas: el metodo",
         mensaje_sip({"NOTIFY sip:x@pralix.example SIP/2.0", "Call-ID: n@h", "CSeq: 1 NOTIFY", "Subject: s"},
                     {"hola"}),
         8, 0, {{"subject", "Subject: s"}}},
        {"Number: tras la linea vacia termina bien",
         mensaje_sip({"NOTIFY sip:x@pralix.example SIP/2.0", "Call-ID: n@h"}, {"Number: 600"}), 8, 0,
         {{"callid", "Call-ID: n@h"}}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        EXPECT_EQ(Parsea(c.texto), c.resultado);
        // metodo is compared only for recognised messages; for 0 and -1 this table makes no claim
        // about it.
        if (c.resultado > 0) {
            EXPECT_EQ(parseando.metodo, c.resultado);
        }
        EXPECT_EQ(parseando.codigo, c.codigo);
        for (const auto& [n, v] : c.campos)
            EXPECT_EQ(campo(n), v) << n;
    }
    // Parsing alone answers nobody, not even for the rows that end in -1.
    EXPECT_TRUE(enviados.empty());
}

// Every copy of a line, a header or a value at the edges of its field: the
// line buffer, the 256-byte fields and the 32-byte reference.
TEST_F(Parser, CopiasEnSusLimites)
{
    // Pads nombre with z until the whole line, name included, is largo characters long. largo must
    // not be less than the name's length: the subtraction is unsigned and would wrap to a huge
    // size.
    const auto de = [](const std::string& nombre, size_t largo) {
        return nombre + std::string(largo - nombre.size(), 'z');
    };
    // These prefixes are 18 and 19 characters long. A dnis line of 255 therefore carries a value
    // of 236, and a line of 257 carries 238 but gives the same 236, since the line is cut before
    // the value is taken from it.
    const std::string ref = "User-to-User: ref:", dnis = "User-to-User: dnis:";
    // Rows come in pairs around a limit: the longest text that is kept whole, then one that loses
    // its tail. A 256-byte field holds 255 characters and the terminator, so a header of 256 loses
    // one z; ref holds 31, so "5" and 31 ones lose the last one. The leading 5 shows that the cut
    // is made at the end. Cutting is not an error, and each row still returns 2.
    const TCasoParser casos[] = {
        {"cabecera de 255 entera", mensaje_sip({kInvite, de("Subject: ", 255)}), 2, 0,
         {{"subject", de("Subject: ", 255)}}},
        {"cabecera de 256 cortada a 255", mensaje_sip({kInvite, de("Subject: ", 256)}), 2, 0,
         {{"subject", de("Subject: ", 255)}}},
        {"Via de 256 cortada a 255", mensaje_sip({kInvite, de("Via: ", 256)}), 2, 0,
         {{"n_via", "1"}, {"via0", de("Via: ", 255)}}},
        {"primera linea de 257 cortada a 255", mensaje_sip({de(kInvite + " ", 257), "Call-ID: p@h"}), 2, 0,
         {{"primera_linea", de(kInvite + " ", 255)}, {"callid", "Call-ID: p@h"}}},
        {"linea de cuerpo de 256 cortada a 255",
         mensaje_sip({kInvite, "Content-Type: application/sdp"}, {"v=0", de("a=", 256), "a=sendrecv"}), 2, 0,
         {{"n_sdp", "3"}, {"sdp1", de("a=", 255)}}},
        {"ref de 31 entera", mensaje_sip({kInvite, ref + "5" + std::string(30, '1')}), 2, 0,
         {{"ref", "5" + std::string(30, '1')}}},
        {"ref de 32 cortada a 31", mensaje_sip({kInvite, ref + "5" + std::string(31, '1')}), 2, 0,
         {{"ref", "5" + std::string(30, '1')}}},
        {"ref vacia", mensaje_sip({kInvite, ref, "Subject: s"}), 2, 0, {{"ref", ""}, {"subject", "Subject: s"}}},
        {"dnis tan larga como cabe en la linea", mensaje_sip({kInvite, de(dnis, 255)}), 2, 0,
         {{"dnis", std::string(255 - dnis.size(), 'z')}}},
        {"dnis de una linea de 257: lo que cabe en la linea", mensaje_sip({kInvite, de(dnis, 257)}), 2, 0,
         {{"dnis", std::string(255 - dnis.size(), 'z')}}},
        // A name only as long as the line, and a line shorter than the name.
        {"nombre justo del largo de la linea", mensaje_sip({kInvite, "To:", "Allow-Events"}), 2, 0,
         {{"to", "To:"}, {"allow_events", ""}}},
        {"Allow: no es Allow-Events:", mensaje_sip({kInvite, "Allow: INVITE", "Allow-Events: talk"}), 2, 0,
         {{"allow", "Allow: INVITE"}, {"allow_events", "Allow-Events: talk"}}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        EXPECT_EQ(Parsea(c.texto), c.resultado);
        for (const auto& [n, v] : c.campos)
            EXPECT_EQ(campo(n), v) << n;
    }
}

// A zero byte ends the text: whatever follows it is never read, whichever
// line it falls in.
TEST_F(Parser, CeroTerminaElTexto)
{
    // In the first two rows Subject comes out empty although its text is there: the zero falls
    // before the line is closed, or right after it with no blank line, and a last header without
    // the blank line is not stored. The Call-ID before it is kept and the one after the zero does
    // not replace it. In the third row the headers are complete and only the body is lost. The
    // zero is added as a one-character std::string because inside a literal it would end the text.
    const struct {
        const char* caso;
        std::string texto;
        std::string subject, callid;
    } casos[] = {
        {"cero dentro de una cabecera", kInvite + "\r\nCall-ID: a@h\r\nSubject: ab" + std::string(1, '\0') +
                                            "cd\r\nCall-ID: b@h\r\n\r\n",
         "", "Call-ID: a@h"},
        {"cero tras el fin de una cabecera", kInvite + "\r\nCall-ID: a@h\r\nSubject: ab\r\n" + std::string(1, '\0') +
                                                 "Call-ID: b@h\r\n\r\n",
         "", "Call-ID: a@h"},
        {"cero tras la linea vacia", kInvite + "\r\nSubject: ab\r\n\r\n" + std::string(1, '\0') + "v=0\r\n", "Subject: ab",
         ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        // The buffer is cleared first so that a zero also follows the copied text. The copy goes
        // by size, as a C string copy would stop at the inner zero and leave out the very bytes
        // that must go unread. Nothing checks the length here, so a row must be shorter than
        // mensaje.
        memset(mensaje, 0, sizeof mensaje);
        memcpy(mensaje, c.texto.data(), c.texto.size());
        EXPECT_EQ(fs_parsea_mensaje(), 2);
        EXPECT_EQ(campo("subject"), c.subject);
        EXPECT_EQ(campo("callid"), c.callid);
        EXPECT_EQ(parseando.n_sdp, 0);
    }
}

TEST_F(Parser, MensajeCortoDejaElRegistroLimpio)
{
    // The record has to be filled first; otherwise the empty fields checked below would prove
    // nothing.
    ASSERT_EQ(Parsea(mensaje_sip({kInvite, "Call-ID: x@h"})), 2);
    // Nine bytes, too short to be a message: the result is 0 and not -1, and the record is emptied
    // all the same.
    EXPECT_EQ(Parsea("SIP/2.0\r\n"), 0);
    EXPECT_EQ(parseando.metodo, 0);
    EXPECT_STREQ(parseando.callid, "");
    EXPECT_STREQ(parseando.primera_linea, "");
}

// Each parse starts from a record as clean as a new one, whatever the
// message before it wrote and whatever the PRACK builder rewrote after it:
// fields cut shorter by a repeated header, Vias, Contacts and SDP lines, the
// User-to-User values, and a message of more empty-and-filled rewrites than
// the parser keeps track of.
TEST_F(Parser, CadaMensajeEmpiezaConElRegistroLimpio)
{
    // Repeated headers go from long to short on purpose. "Subject: corto" is written over a
    // Subject of 200 s, and an empty ref over 5123, so bytes of the longer text can remain behind
    // the terminator, where a comparison of strings would not see them.
    const std::string rico =
        mensaje_sip({kInvite, "Call-ID: " + std::string(200, 'c') + "@h", "CSeq: 1000000 INVITE", "RSeq: 77",
                     "From: <sip:600111111@pralix.example>;tag=" + std::string(100, 'f'), "To: <sip:2@b>",
                     "Via: SIP/2.0/TCP 10.0.0.1:26080", "Via: SIP/2.0/TCP 10.0.0.2:26080",
                     "Contact: <sip:a@10.0.0.1>", "Contact: <sip:b@10.0.0.2>", "Subject: " + std::string(200, 's'),
                     "Subject: corto", "User-to-User: ref:5123", "User-to-User: ref:",
                     "User-to-User: dnis:911222333", "User-to-User: ext:207", "Event: talk", "Expires: 3600",
                     "Content-Type: application/sdp"},
                    {"v=0", "o=- 1 1 IN IP4 10.0.0.1", "c=IN IP4 10.0.0.1", "m=audio 4000 RTP/AVP 0 8", "a=sendrecv"});
    // Each turn fills ref and empties it again, 194 writes to one field that ends up empty. The
    // Subject comes after them, so a field written late in such a message has to be cleaned too.
    std::string desbordado = kInvite + "\r\n";
    for (int i = 0; i < 97; i++)
        desbordado += "User-to-User: ref:5\r\nUser-to-User: ref:\r\n";
    desbordado += "Subject: tras el desborde\r\n\r\n";
    // The text is 4052 bytes. Strictly less than the buffer, so that the terminating zero fits as
    // well; adding pairs to the loop can break this.
    ASSERT_LT(desbordado.size(), sizeof mensaje);

    // What is parsed second. The list mixes a message that fills few fields, one that fills the
    // same ones, one too short to read and one that stops at an unreadable line, since a parse
    // that ends early must start from a clean record as well.
    const struct {
        const char* caso;
        std::string texto;
    } siguientes[] = {
        {"respuesta corta", mensaje_sip({"SIP/2.0 200 OK", "Call-ID: x@h", "CSeq: 2 INVITE", "Subject: s"})},
        {"el mismo mensaje", rico},
        {"mensaje de menos de diez", "SIP/2.0\r\n"},
        {"linea ilegible", mensaje_sip({kInvite, "Subject: " + std::string(300, 'y')})},
        {"solo cuerpo", mensaje_sip({kInvite}, {"v=0"})},
    };
    // std::pair deduces const char* for both names, so the two elements have one type and can
    // share the braced list; with arrays of different lengths as their type they could not.
    for (const auto& [caso_antes, antes] : {std::pair{"mensaje rico", rico}, std::pair{"lista desbordada", desbordado}})
        for (const auto& s : siguientes) {
            SCOPED_TRACE(std::string(caso_antes) + " -> " + s.caso);
            // The reference run: from a cleared parser, the message gives the result and the
            // record that a dirty start must then reproduce. The expected result is taken from
            // here, so this test does not say which result is right, only that it does not depend
            // on what came before.
            fs_limpia_parser();
            const int esperado = Parsea(s.texto);
            // A copy and not a reference, because the next parse overwrites parseando.
            const TParseando limpio = parseando;

            ASSERT_EQ(Parsea(antes), 2);
            // A write that does not go through the parser. After the rich message it covers "CSeq:
            // 1000000 INVITE": the new text is 13 characters and its terminator lands on the blank
            // before INVITE, so that word stays behind it in the field. After the other message,
            // which has no CSeq, it fills a field that the parse had left empty.
            snprintf(parseando.cseq, sizeof parseando.cseq, "CSeq: 9 PRACK");
            EXPECT_EQ(Parsea(s.texto), esperado);
            // Compares the whole record byte by byte, so leftovers behind a terminator or in
            // unused Via and SDP entries count as differences.
            EXPECT_EQ(memcmp(&parseando, &limpio, sizeof limpio), 0);
        }
}

// One Event line of a NOTIFY and what the three readers must give for it afterwards, with "" for a
// value that is missing or was refused.
struct TCasoOrden {
    const char* caso;
    std::string event;
    int resultado;
    std::string tel, ref, user;
};

// Results 16 to 22 are orders and 8 is a plain NOTIFY, which is what a malformed or incomplete
// order falls back to.
TEST_F(Parser, OrdenesDelServidor)
{
    // The longest value taken and the first one refused: 63 and 64 for user, 31 and 32 for tel and
    // ref. Unlike the header fields, these values are refused when too long, not cut.
    const std::string u63(63, 'u'), u64(64, 'u');
    const std::string n31(31, '6'), n32(32, '6');
    // The first value, tel or ref, needs a blank behind it, while user may end the line:
    // "tel=600123123" at the end gives 8 and no number. A good tel or ref without user also gives
    // 8 but stays readable, as with "Unhold ref=5123 "; for Llamada, ext is enough to make it 16.
    // A user of 64 discards the whole line, so tel or ref reads as empty even though it was valid.
    const TCasoOrden casos[] = {
        {"Llamada con user", "Event: Llamada tel=600123123 user=600111111 x=1", 16, "600123123", "", "600111111"},
        {"Llamada con ext y sin user", "Event: Llamada tel=600123123 ext=207 ", 16, "600123123", "", ""},
        {"Llamada sin ext ni user", "Event: Llamada tel=600123123 ", 8, "600123123", "", ""},
        {"user al final de la linea", "Event: Llamada tel=600123123 user=600111111", 16, "600123123", "", "600111111"},
        {"numero sin blanco detras: no es orden", "Event: Llamada tel=600123123", 8, "", "", ""},
        {"numero de 31", "Event: Llamada tel=" + n31 + " user=a", 16, n31, "", "a"},
        {"numero de 32: no es orden", "Event: Llamada tel=" + n32 + " user=a", 8, "", "", ""},
        {"user de 63", "Event: Llamada tel=600 user=" + u63, 16, "600", "", u63},
        {"user de 64: la orden se ignora", "Event: Llamada tel=600 ext=1 user=" + u64, 8, "", "", ""},
        {"Contesta", "Event: Contesta ref=5123 user=600111111 ", 17, "", "5123", "600111111"},
        {"Corta", "Event: Corta ref=5123 user=600111111", 18, "", "5123", "600111111"},
        {"Hold", "Event: Hold ref=5123 user=600111111", 19, "", "5123", "600111111"},
        {"Unhold", "Event: Unhold ref=5123 user=600111111 ", 20, "", "5123", "600111111"},
        {"Mute", "Event: Mute ref=5123 user=600111111", 21, "", "5123", "600111111"},
        {"Unmute", "Event: Unmute ref=5123 user=600111111", 22, "", "5123", "600111111"},
        {"Unhold sin user: NOTIFY con ref", "Event: Unhold ref=5123 ", 8, "", "5123", ""},
        {"ref sin blanco detras: no es orden", "Event: Corta ref=5123", 8, "", "", ""},
        {"ref de 31", "Event: Corta ref=" + n31 + " user=a", 18, "", n31, "a"},
        {"ref de 32: no es orden", "Event: Corta ref=" + n32 + " user=a", 8, "", "", ""},
        {"ref con user de 64: se ignora", "Event: Mute ref=5123 user=" + u64, 8, "", "", ""},
        {"evento sin blanco tras el nombre", "Event: Cortado ref=5123 user=a", 8, "", "", ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        // Cleared for each row, so what the readers return can be put down to this row's line
        // alone.
        fs_limpia_parser();
        EXPECT_EQ(Parsea(mensaje_sip({"NOTIFY sips:600111111@pralix.example SIP/2.0", "Call-ID: o@h", c.event})),
                  c.resultado);
        EXPECT_EQ(fs_dame_tel_notify(), c.tel);
        EXPECT_EQ(fs_dame_ref_notify(), c.ref);
        EXPECT_EQ(fs_dame_user_notify(), c.user);
    }
}

TEST_F(Parser, OrdenSoloEnNotify)
{
    // An Event line with the form of a Corta order in an OPTIONS: the request stays 7 and no ref
    // is taken, yet the header itself is stored as usual.
    EXPECT_EQ(Parsea(mensaje_sip({"OPTIONS sips:x@pralix.example SIP/2.0", "Event: Corta ref=5123 user=a"})), 7);
    EXPECT_STREQ(fs_dame_ref_notify(), "");
    EXPECT_STREQ(parseando.event, "Event: Corta ref=5123 user=a");
}

// usuario is the row, 0 or 1, in which the values must appear. bd comes from "bd=", cuenta from
// "cd=", and cual tells which of the two marks was found, with 0 for none.
struct TCasoProveedor {
    const char* caso;
    std::vector<std::string> cabeceras;
    int usuario, bd, cuenta, cual;
};

// Values from a REGISTER response are kept per user, and the row is picked by the To header read
// so far. That makes header order matter: with Authentication-Info ahead of To the values land in
// row 0, even though To names the configured user. When both marks are present brisanter wins,
// although it comes second in the line.
TEST_F(Parser, ValoresDelProveedor)
{
    const std::string to1 = "To: <sip:" + std::string(USUARIO_1) + "@pralix.example>;tag=1";
    const TCasoProveedor casos[] = {
        {"usuario configurado", {to1, "Authentication-Info: bd=10 cd=4321 brisanter"}, 1, 10, 4321, 1},
        {"usuario sin configurar va a la fila 0",
         {"To: <sip:699999999@pralix.example>", "Authentication-Info: bd=3 cd=7 tarvolintesk"}, 0, 3, 7, 2},
        {"las dos marcas: brisanter", {to1, "Authentication-Info: bd=1 cd=2 tarvolintesk brisanter"}, 1, 1, 2, 1},
        {"sin marca", {to1, "Authentication-Info: bd=1 cd=2"}, 1, 1, 2, 0},
        {"Authentication-Info antes de To: fila 0", {"Authentication-Info: bd=5 cd=6 brisanter", to1}, 0, 5, 6, 1},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        fs_limpia_parser();
        std::string m = "SIP/2.0 200 OK\r\nCall-ID: r@h\r\nCSeq: 20001 REGISTER\r\n";
        // The headers go in exactly as the row lists them; sorting them would defeat the last
        // case.
        for (const auto& l : c.cabeceras)
            m += l + "\r\n";
        EXPECT_EQ(Parsea(m + "\r\n"), 14);
        EXPECT_EQ(fs_dame_bd(c.usuario), c.bd);
        EXPECT_EQ(fs_dame_cuenta(c.usuario), c.cuenta);
        EXPECT_EQ(fs_dame_cual(c.usuario), c.cual);
        // 1 - usuario is the other row only because the table uses just 0 and 1; a case for a
        // further row would need another check here.
        EXPECT_EQ(fs_dame_bd(1 - c.usuario), 0) << "the other row stays empty";
    }
    // A response is never answered 400 by the URI reader.
    EXPECT_TRUE(enviados.empty());
    // Row numbers below and above the valid ones must read as 0 from the three readers, not as
    // whatever lies next to the stored values.
    for (int n : {-1, 4, 1000}) {
        EXPECT_EQ(fs_dame_bd(n), 0);
        EXPECT_EQ(fs_dame_cuenta(n), 0);
        EXPECT_EQ(fs_dame_cual(n), 0);
    }
}

// tipo says which header is read: 1 To, 2 From, 3 Contact, 4 P-Preferred-Identity. esquema comes
// back as 3 for sips, 2 for sip with transport=tcp and 1 for other sip URIs, including the row
// with transport=tls. puerto is 0 when the URI gives none.
struct TCasoUri {
    const char* caso;
    int tipo;
    std::string cabecera;
    bool peticion;  // the message being processed is a request
    int resultado;
    std::string usuario, host;
    int puerto, esquema;
    std::string respuesta;  // status line sent, "" for none
};

// Checks the parts taken from a URI and, on failure, both the -1 and the answer. The same missing
// @ draws a 400 while a request is being processed and nothing for a response, since a response
// must not be answered.
TEST_F(Parser, LectorDeUri)
{
    // Both sides of each limit. A user of 22 after "<sip:" is taken and one of 23 refused; a host
    // of 63 fills a 64-byte array together with its terminator, so 64 is refused. The two failures
    // are told apart by their 400 lines.
    const std::string user22(22, '1'), user23(23, '1');
    const std::string host63(63, 'h'), host64(64, 'h');
    const TCasoUri casos[] = {
        {"<sip: con puerto y transport=tcp", 2,
         "From: \"Ana\" <sip:600123123@sip.example.com:5061;transport=tcp>;tag=abc", true, 1, "600123123",
         "sip.example.com", 5061, 2, ""},
        {"sips", 1, "To: <sips:600123123@pralix.example>;tag=x", true, 1, "600123123", "pralix.example", 0, 3, ""},
        {"sin angulo hasta el punto y coma", 1, "To: sip:600@pralix.example;tag=x", true, 1, "600", "pralix.example", 0,
         1, ""},
        {"sin angulo hasta el blanco", 3, "Contact: sip:600@10.0.0.1:5060 ;expires=3", true, 1, "600", "10.0.0.1",
         5060, 1, ""},
        {"transport en el host", 3, "Contact: <sip:600@10.0.0.1;transport=tls>", true, 1, "600", "10.0.0.1", 0, 1,
         ""},
        {"mayusculas", 1, "To: <SIPS:600@H.EXAMPLE>", true, 1, "600", "H.EXAMPLE", 0, 3, ""},
        {"P-Preferred-Identity da solo el usuario", 4, "P-Preferred-Identity: <sip:600123123@h.example>", true, 1,
         "600123123", "", 0, 1, ""},
        {"usuario de 22 con <sip: cabe", 1, "To: <sip:" + user22 + "@h>", true, 1, user22, "h", 0, 1, ""},
        {"usuario de 23 con <sip: es largo", 1, "To: <sip:" + user23 + "@h>", true, -1, "", "", 0, 0,
         "SIP/2.0 400 User to long"},
        {"host de 63 cabe", 1, "To: <sip:600@" + host63 + ">", true, 1, "600", host63, 0, 1, ""},
        {"host de 64 es largo", 1, "To: <sip:600@" + host64 + ">", true, -1, "", "", 0, 0, "SIP/2.0 400 Host to long"},
        {"sin @ en una peticion: 400", 1, "To: sip:600123123", true, -1, "", "", 0, 0, "SIP/2.0 400 Bad Request"},
        {"sin @ en una respuesta: nada", 1, "To: sip:600123123", false, -1, "", "", 0, 0, ""},
        {"sin esquema", 2, "From: <tel:600123123>", true, -1, "", "", 0, 0, "SIP/2.0 400 Bad Request"},
        {"sin > de cierre", 1, "To: <sip:600@h.example", true, -1, "", "", 0, 0, "SIP/2.0 400 Bad Request"},
        {"tipo desconocido", 7, "To: <sip:600@h>", true, -1, "", "", 0, 0, ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        // Emptied before the parse and not after it, so a message sent by either step would count
        // against the row.
        enviados.clear();
        // Sets the message being processed, which decides whether a failure is answered. Its own
        // From and To hold users 1 and 2, unlike the rows, so a reader that took the URI from the
        // record instead of from its argument would be noticed.
        Parsea(mensaje_sip({c.peticion ? kInvite : "SIP/2.0 180 Ringing", "Call-ID: u@h", "CSeq: 1 INVITE",
                            "From: <sip:1@h>;tag=a", "To: <sip:2@h>", "Via: SIP/2.0/TCP 10.0.0.1:5060;branch=z9hG4bKx"}));
        // Filled with junk so that a failure which leaves them untouched is seen: after -1 for a
        // known tipo both texts must be empty and both numbers 0. The same goes for host and
        // puerto with P-Preferred-Identity, which succeeds but gives no host.
        char usuario[64] = "basura", host[64] = "basura";
        int puerto = -5, esquema = -5;
        EXPECT_EQ(fs_parsea_uri(c.tipo, c.cabecera.c_str(), usuario, host, &puerto, &esquema), c.resultado);
        // For an unknown tipo only the -1 and the silence are required; nothing is said about the
        // output arguments.
        if (c.tipo >= 1 && c.tipo <= 4) {
            EXPECT_EQ(usuario, c.usuario);
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(puerto, c.puerto);
            EXPECT_EQ(esquema, c.esquema);
        }
        if (c.respuesta.empty()) {
            EXPECT_TRUE(enviados.empty());
        } else {
            // Exactly one answer: a second 400 for the same header would fail here. It is an
            // assertion because the next line needs a message to look at.
            ASSERT_EQ(enviados.size(), 1u);
            EXPECT_EQ(PrimeraEnviada(), c.respuesta);
        }
    }
}

// The two responses share the status 200, so only the method in CSeq can tell an answer to a PRACK
// from one to an INVITE. The second parse also shows that the reader follows the latest message
// and keeps nothing from the first.
TEST_F(Parser, DameToCodigoYPrack)
{
    Parsea(mensaje_sip({"SIP/2.0 200 OK", "To: <sip:600@h>;tag=9", "CSeq: 12 PRACK"}));
    EXPECT_STREQ(fs_dame_to(), "To: <sip:600@h>;tag=9");
    EXPECT_EQ(fs_dame_codigo(), 200);
    EXPECT_TRUE(fs_es_prack());
    Parsea(mensaje_sip({"SIP/2.0 200 OK", "CSeq: 12 INVITE"}));
    EXPECT_FALSE(fs_es_prack());
}

} // namespace
