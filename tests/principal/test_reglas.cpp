// The call rules: dialling, audio failures, call results, incoming calls,
// connection results and refused registrations.
#include "principal/reglas.h"

#include "audio/audio.h"
#include "sip/extern_cliente_sip.h"
#include "sip/transporte_tls.h"
#include "tests/support/home_temporal.h"
#include "tests/support/servicio_prueba.h"

#include <gtest/gtest.h>

namespace {

// The source literals are UTF-8. Building a wxString straight from a char pointer would go through
// the current locale and could spoil the accents.
wxString U(const char* s)
{
    return wxString::FromUTF8(s);
}

// The way back from U: comparing as UTF-8 bytes lets the expected texts stay plain literals, and a
// failure prints them readably.
std::string u8(const wxString& s)
{
    return std::string(s.utf8_str());
}

} // namespace

// The cleaner and the check are tested as a chain, since validity is judged on the cleaned number.
// "(91) 234.56.78" loses its separators and is valid as nine digits; "6001122334" has ten, so it
// becomes "006001122334" and passes as an international number.
TEST(Reglas, NumeroArregladoYValido) {
    struct {
        const char* tecleado;
        const char* arreglado;
        bool valido;
    } casos[] = {
        {"", "", false},
        {"+34 600-11-22-33", "0034600112233", true}, // leading plus as "00", separators dropped
        {"600 11 22 33", "600112233", true},         // nine digits alone
        {"(91) 234.56.78", "912345678", true},
        {"6001122334", "006001122334", true},        // ten digits get "00"
        {"0034600112233", "0034600112233", true},
        {"9+12345678", "912345678", true},           // a plus inside is dropped
        {"+", "00", false},
        {"*21#", "*21", true},                       // service code keeps its star, loses "#"
        {"**101", "**101", true},                    // both leading stars kept
        {"*1*2", "*12", true},                       // a star further on is dropped
        {"*1234567890", "*1234567890", true},        // a long service code gets no "00"
        {"a*12", "12", false},                       // a star after the start is no service code
        {"*", "*", false},
        {"#", "", false},
        {"112", "112", true},
        {"12345678", "12345678", false},             // eight digits
        {"600 11 22 3x", "60011223", false},
    };
    for (const auto& c : casos) {
        // The raw text is never given to the check here, so the valido column speaks of the
        // arreglado column beside it.
        const wxString a = ArreglarTelefono(U(c.tecleado));
        EXPECT_EQ(u8(a), c.arreglado) << c.tecleado;
        EXPECT_EQ(TelefonoValido(a), c.valido) << c.tecleado;
    }
}

// Ten digits fail on their own but pass behind a plus or "00". The cleaner adds the "00" by
// itself, which is why this case needs a test that bypasses it. A star needs at least one
// character after it.
TEST(Reglas, ValidezDeNumerosSinArreglar) {
    // What the cleaner never gives but the check still decides.
    struct {
        const char* numero;
        bool valido;
    } casos[] = {
        {"1234567890", false}, {"+1234567890", true}, {"001234567890", true},
        {"123456789", true},   {"*", false},          {"*1", true},
    };
    for (const auto& c : casos)
        EXPECT_EQ(TelefonoValido(U(c.numero)), c.valido) << c.numero;
}

// The count is kept to 1 or 2: "3" comes down to 2, "0" and "-4" go up to 1, and text without a
// leading number counts as 1. Digits that overflow an integer must end at the limit of their sign
// and not wrap round to some other value.
TEST(Reglas, CanalesDeCaptura) {
    struct {
        const char* linea;
        int canales;
    } casos[] = {
        {"1", 1}, {"2", 2}, {"3", 2}, {"0", 1}, {"-4", 1}, {"texto", 1}, {" 2 canales", 2},
        {"99999999999999999999999999", 2}, {"-99999999999999999999999999", 1},
    };
    for (const auto& c : casos)
        EXPECT_EQ(CanalesDeTexto(c.linea), c.canales) << c.linea;
}

// Here 0 is an answer of its own, meaning that there is no setting; CanalesDeTexto gives only 1 or
// 2 in its cases. The fixture supplies a temporary home, so the file written is not the user's.
TEST_F(TPruebaConHome, CanalesDelFichero) {
    const wxString carpeta = wxString::FromUTF8(home.Preferencias());
    EXPECT_EQ(LeerCanalesIn(carpeta), 0); // no file: the engine keeps its count
    home.Escribe(home.Preferencias() + kFicheroCanalesIn, "");
    EXPECT_EQ(LeerCanalesIn(carpeta), 0); // no line either
    // The first line, 3, is brought down to 2, and the 1 on the second line is ignored.
    home.Escribe(home.Preferencias() + kFicheroCanalesIn, "3\n1\n");
    EXPECT_EQ(LeerCanalesIn(carpeta), 2);
    // An empty first line is still a line, so the result is 1 as for any text without a number,
    // and not the 0 of an empty file.
    home.Escribe(home.Preferencias() + kFicheroCanalesIn, "\n2\n");
    EXPECT_EQ(LeerCanalesIn(carpeta), 1); // only the first line counts
}

// Each negative code yields a notice, with a general text for the ones not known by name, such as
// -9 and -1000.
TEST(Reglas, AvisosDeAudio) {
    struct {
        int err;
        const char* texto;
        // True when the notice is a question to be answered with yes or no instead of a plain
        // message.
        bool si_no;
    } casos[] = {
        {ERROR_AUDIO_RECURSOS, "No hay recursos disponibles para el audio", false},
        {ERROR_AUDIO_CODEC, "Codec incorrecto de audio", false},
        {ERROR_AUDIO_RED, "No se pudo abrir una conexión de red para el audio", false},
        {ERROR_AUDIO_SERVIDOR, "No se pudo unir a nuestro servidor de audio", false},
        {ERROR_AUDIO_ECO, "No se pudo iniciar el cancelador de eco", false},
        {ERROR_AUDIO_HARDWARE,
         "El hardware de sonido que está usando no es compatible con esta aplicación. ¿Desea abrir una incidencia "
         "para indicarnos qué hardware de sonido está utilizando?",
         true},
        {ERROR_AUDIO_ENTRADA, "No se pudo iniciar el dispositivo de entrada de audio (micrófono)", false},
        {ERROR_AUDIO_SALIDA, "No se pudo iniciar el dispositivo de salida de audio", false},
        {-9, "Error desconocido en el audio", false},
        {-1000, "Error desconocido en el audio", false},
    };
    for (const auto& c : casos) {
        // A fresh notice for each code, so that a flag left by the hardware row cannot pass for
        // the result of the next one.
        TAvisoAudio a;
        ASSERT_TRUE(AvisoErrorAudio(c.err, a)) << c.err;
        EXPECT_EQ(u8(a.texto), c.texto) << c.err;
        EXPECT_EQ(a.si_no, c.si_no) << c.err;
        // The question and the opening of the comments go together: only the incompatible hardware
        // asks, because only that notice has something to do on a yes.
        EXPECT_EQ(a.abre_comentarios, c.si_no) << c.err;
    }
    TAvisoAudio a;
    // Zero and positive values are not errors, so the function returns false and there is nothing
    // to show.
    EXPECT_FALSE(AvisoErrorAudio(0, a));
    EXPECT_FALSE(AvisoErrorAudio(2, a));
}

// The class decides which handling a result gets. SIP failures arrive as the negated status: -302,
// -400, -599 and -603 all count as failed, while -299 and -700 fall just outside the range and are
// unknown. The small negative codes have to be told apart one by one, since
// RES_PROGRAMA_SDP_INSERVIBLE ends the call and RES_PROGRAMA_SDP_MALO does not.
TEST(Reglas, ClaseDeCadaResultadoDeLlamada) {
    struct {
        int res;
        TClaseResultado clase;
    } casos[] = {
        {RES_PROGRAMA_VIENE_LLAMADA, TClaseResultado::entrante},
        {RES_PROGRAMA_VIENE_LLAMADA_EN_NOTIFY, TClaseResultado::orden_llamar},
        {RES_PROGRAMA_VIENE_CONTESTA_EN_NOTIFY, TClaseResultado::orden_llamada},
        {RES_PROGRAMA_VIENE_CORTA_EN_NOTIFY, TClaseResultado::orden_llamada},
        {RES_PROGRAMA_VIENE_HOLD_EN_NOTIFY, TClaseResultado::orden_llamada},
        {RES_PROGRAMA_VIENE_UNHOLD_EN_NOTIFY, TClaseResultado::orden_llamada},
        {RES_PROGRAMA_VIENE_MUTE_EN_NOTIFY, TClaseResultado::orden_llamada},
        {RES_PROGRAMA_VIENE_UNMUTE_EN_NOTIFY, TClaseResultado::orden_llamada},
        {RES_PROGRAMA_LLAMADA_CORTADA, TClaseResultado::terminada},
        {RES_PROGRAMA_LLAMADA_CORTADA_MAXTIME, TClaseResultado::terminada},
        {RES_PROGRAMA_LLAMADA_CORTADA_NO_ACK, TClaseResultado::terminada},
        {RES_PROGRAMA_LLAMADA_CORTADA_REINVITE, TClaseResultado::terminada},
        {RES_PROGRAMA_NO_CONTESTA, TClaseResultado::terminada},
        {RES_PROGRAMA_HOLD_RECHAZADO, TClaseResultado::espera_rechazada},
        {RES_PROGRAMA_UNHOLD_RECHAZADO, TClaseResultado::espera_rechazada},
        {RES_PROGRAMA_LLAMANDO, TClaseResultado::sonando},
        {RES_PROGRAMA_LLAMANDO_CON_SONIDO, TClaseResultado::sonando},
        {RES_PROGRAMA_CONTESTADO, TClaseResultado::contestada},
        {-400, TClaseResultado::fallida},
        {-486, TClaseResultado::fallida},
        {-599, TClaseResultado::fallida},
        {-603, TClaseResultado::fallida}, // the slot is closed for 6xx too
        {-302, TClaseResultado::fallida}, // ... and for a redirect
        {RES_PROGRAMA_SDP_INSERVIBLE, TClaseResultado::fallida},
        {0, TClaseResultado::desconocido},
        {RES_PROGRAMA_TRYING, TClaseResultado::desconocido},
        {32, TClaseResultado::desconocido}, // registrations come by another way
        {RES_PROGRAMA_RIO_MALO, TClaseResultado::desconocido},
        {RES_PROGRAMA_SIN_CONTESTAR, TClaseResultado::desconocido}, // the line keeps ringing
        {RES_PROGRAMA_SIN_RIO, TClaseResultado::desconocido},
        {RES_PROGRAMA_SDP_MALO, TClaseResultado::desconocido},
        {RES_PROGRAMA_LLAMANTE_MALO, TClaseResultado::desconocido},
        {-299, TClaseResultado::desconocido},
        {-700, TClaseResultado::desconocido},
    };
    // The code is streamed into the message because a failed comparison of enum classes does not
    // say which row it came from.
    for (const auto& c : casos)
        EXPECT_EQ(ClaseResultado(c.res), c.clase) << c.res;
}

TEST(Reglas, ElMenos14Y15DeLaMaquinaNoSonErroresDeConexion) {
    // The same numbers as ERROR_Z_SOCKET and ERROR_Z_DNS, on the other channel.
    static_assert(RES_PROGRAMA_SDP_MALO == ERROR_Z_SOCKET && RES_PROGRAMA_LLAMANTE_MALO == ERROR_Z_DNS);
    // All four call-side functions have to agree that these codes are not theirs: one that
    // answered would show a failed or ended call for a number that means something else here.
    for (int res : {RES_PROGRAMA_SDP_MALO, RES_PROGRAMA_LLAMANTE_MALO}) {
        EXPECT_EQ(ClaseResultado(res), TClaseResultado::desconocido) << res;
        EXPECT_EQ(EstadoLlamadaFallida(res), 0) << res;
        EXPECT_TRUE(TextoLlamadaFallida(res, "600111222").empty()) << res;
        EXPECT_EQ(LlamadaTerminada(res), nullptr) << res;
    }
    // On the transport's channel they are.
    ASSERT_NE(ErrorConexion(ERROR_Z_SOCKET), nullptr);
    EXPECT_EQ(ErrorConexion(ERROR_Z_SOCKET)->accion, TAccionSip::reintenta);
}

// Codes with a text of their own come first; the other failures fall back to the number followed
// by "no contesta", as -480, -599 and -603 do. Codes that are no failed call, such as -10 and 20,
// give an empty text.
TEST(Reglas, TextosDeLlamadaFallida) {
    struct {
        int res;
        const char* texto;
    } casos[] = {
        {-500, "Error del servidor"},
        {-488, "No aceptado aquí"},
        {RES_PROGRAMA_SDP_INSERVIBLE, "No aceptado aquí"},
        {-487, "600111222 Petición intermedia"},
        {-486, "600111222 Ocupado"},
        {-484, "Incompleto"},
        {-408, "Petición timeout"},
        {-407, "Autentificación proxy"},
        {-406, "No aceptado"},
        {-405, "600111222 no admite la llamada"},
        {-404, "No encontrado"},
        {-403, "Prohibido"},
        {-402, "Pago requerido"},
        {-401, "No autorizado"},
        {-400, "Petición errónea"},
        {-480, "600111222 no contesta"},
        {-599, "600111222 no contesta"},
        {-603, "600111222 no contesta"},
        {-10, ""},
        {20, ""},
    };
    for (const auto& c : casos)
        EXPECT_EQ(u8(TextoLlamadaFallida(c.res, "600111222")), c.texto) << c.res;
    // This internal code has no status of its own, so it is treated as a 488 and shares the text
    // of the -488 row.
    EXPECT_EQ(EstadoLlamadaFallida(RES_PROGRAMA_SDP_INSERVIBLE), 488);
    // Only a busy far end is shown busy in the call panel; one that takes no
    // calls (405) is not.
    for (int res : {-486, -404, -603, RES_PROGRAMA_SDP_INSERVIBLE})
        EXPECT_STREQ(InfoLlamadaFallida(res), "Ocupado") << res;
    EXPECT_STREQ(InfoLlamadaFallida(-405), "No admitida");
    // The line's number may come from an old 8-bit peer.
    EXPECT_EQ(u8(TextoLlamadaFallida(-486, "Jos\xe9")), "José Ocupado");
}

// Each way a call can end has a log line and a text for the user, both found through the result
// code.
TEST(Reglas, TextosDeLlamadaTerminada) {
    struct {
        int res;
        // Caller's number as the line has it; when it is empty the text uses the other number
        // passed, so the last row reads "900800700 no contesta".
        const char* ani;
        const char* log;
        const char* texto;
    } casos[] = {
        {RES_PROGRAMA_LLAMADA_CORTADA, "611222333", "\nRES_PROGRAMA_LLAMADA_CORTADA", "611222333 cuelga"},
        {RES_PROGRAMA_LLAMADA_CORTADA_MAXTIME, "611222333", "\nRES_PROGRAMA_LLAMADA_CORTADA_MAXTIME",
         "611222333 cuelga por haber alcanzado el máximo tiempo de conversación"},
        {RES_PROGRAMA_LLAMADA_CORTADA_NO_ACK, "611222333", "\nRES_PROGRAMA_LLAMADA_CORTADA_NO_ACK",
         "611222333 cuelga por no ACK"},
        {RES_PROGRAMA_LLAMADA_CORTADA_REINVITE, "611222333", "\nRES_PROGRAMA_LLAMADA_CORTADA_REINVITE",
         "611222333 cuelga: la llamada ya no existe al otro lado"},
        {RES_PROGRAMA_NO_CONTESTA, "", "\nRES_PROGRAMA_NO_CONTESTA", "900800700 no contesta"}, // no ani: the number
    };
    for (const auto& c : casos) {
        const TLlamadaTerminada* t = LlamadaTerminada(c.res);
        // The entry is dereferenced next, so a missing one must end the test rather than crash it.
        ASSERT_NE(t, nullptr) << c.res;
        EXPECT_STREQ(t->log, c.log);
        EXPECT_EQ(u8(TextoLlamadaTerminada(c.res, c.ani, "900800700")), c.texto) << c.res;
    }
    // An answered call has not ended: the lookup gives null, and the text built on it must cope
    // with that and stay empty.
    EXPECT_EQ(LlamadaTerminada(RES_PROGRAMA_CONTESTADO), nullptr);
    EXPECT_TRUE(TextoLlamadaTerminada(RES_PROGRAMA_CONTESTADO, "1", "2").empty());
}

// Orders that act on a call already present. Hold and unhold share one action, and so do mute and
// unmute, so the action alone does not tell the direction; the result code still does.
TEST(Reglas, OrdenesDelServicio) {
    struct {
        int res;
        TAccionOrden accion;
        const char* nombre;
    } casos[] = {
        {RES_PROGRAMA_VIENE_CONTESTA_EN_NOTIFY, TAccionOrden::contestar, "RES_PROGRAMA_VIENE_CONTESTA_EN_NOTIFY"},
        {RES_PROGRAMA_VIENE_CORTA_EN_NOTIFY, TAccionOrden::colgar, "RES_PROGRAMA_VIENE_CORTA_EN_NOTIFY"},
        {RES_PROGRAMA_VIENE_HOLD_EN_NOTIFY, TAccionOrden::espera, "RES_PROGRAMA_VIENE_HOLD_EN_NOTIFY"},
        {RES_PROGRAMA_VIENE_UNHOLD_EN_NOTIFY, TAccionOrden::espera, "RES_PROGRAMA_VIENE_UNHOLD_EN_NOTIFY"},
        {RES_PROGRAMA_VIENE_MUTE_EN_NOTIFY, TAccionOrden::mudo, "RES_PROGRAMA_VIENE_MUTE_EN_NOTIFY"},
        {RES_PROGRAMA_VIENE_UNMUTE_EN_NOTIFY, TAccionOrden::mudo, "RES_PROGRAMA_VIENE_UNMUTE_EN_NOTIFY"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(AccionOrden(c.res), c.accion) << c.res;
        EXPECT_STREQ(NombreOrden(c.res), c.nombre);
    }
    // The order to place a new call has a class of its own, orden_llamar, and therefore no action
    // in this table.
    EXPECT_EQ(AccionOrden(RES_PROGRAMA_VIENE_LLAMADA_EN_NOTIFY), TAccionOrden::ninguna);
    // A result that is not an order has no name, and callers must expect the null.
    EXPECT_EQ(NombreOrden(RES_PROGRAMA_LLAMADA_CORTADA), nullptr);
}

// Each of the three fields is settled separately: the slot's value if it qualifies, else the
// record's, else nothing. In these rows a reference qualifies when it starts with 5 and has at
// least five characters, a dnis with nine digits, and an extension when it is not empty. So
// "41234" gives way to "59999", while "5123" and "5" both fail and leave the reference unset.
TEST(Reglas, DatosDelServicioDeUnaLlamada) {
    struct {
        // The first three come from the slot, the last three from the call record; any of them may
        // be null, which counts as not qualifying.
        const char *ref_rio, *dnis_rio, *ext_rio, *ref_lla, *dnis_lla, *ext_lla;
        const char *ref, *dnis, *ext; // null: the line keeps its own
    } casos[] = {
        // The slot's values first.
        {"51234", "912345678", "101", "59999", "900000000", "202", "51234", "912345678", "101"},
        // The record's when the slot's do not qualify.
        {"41234", "91234567", "", "59999", "900000000", "202", "59999", "900000000", "202"},
        {"5123", "", "", "5", "12345678", "", nullptr, nullptr, nullptr},
        {"", "", "", "", "", "", nullptr, nullptr, nullptr},
        {nullptr, nullptr, nullptr, "512345", nullptr, "Recepción", "512345", nullptr, "Recepción"},
    };
    for (const auto& c : casos) {
        const TDatosServicio d = TomarDatosServicio(c.ref_rio, c.dnis_rio, c.ext_rio, c.ref_lla, c.dnis_lla, c.ext_lla);
        // Pointers to the three optionals, in the order of the expected values, let one loop check
        // them all.
        const std::optional<std::string>* campos[] = {&d.ref, &d.dnis, &d.ext};
        const char* esperados[] = {c.ref, c.dnis, c.ext};
        for (int i = 0; i < 3; i++) {
            // A null expectation requires an absent value, not an empty one: an empty string would
            // overwrite what the line already has. When a value is expected, "<nada>" stands in
            // for a missing one, so the comparison fails with a readable message.
            if (esperados[i])
                EXPECT_EQ(campos[i]->value_or("<nada>"), esperados[i]) << i << " " << c.ref_lla;
            else
                EXPECT_FALSE(campos[i]->has_value()) << i << " " << c.ref_lla;
        }
    }
}

// Builds the texts of an incoming call step by step: the number, the name, the status text made of
// both, and the notification that extends it.
TEST(Reglas, TextosDeLlamadaEntrante) {
    EXPECT_EQ(NumeroLlamante("611222333", 0), "611222333");
    // Any value other than 0 in the second argument hides the number; the case without free lines
    // further down does the same with 3.
    EXPECT_EQ(NumeroLlamante("611222333", 1), "Privado");
    // A missing number gives an empty string, where constructing one from a null pointer would be
    // undefined.
    EXPECT_EQ(NumeroLlamante(nullptr, 0), "");

    // The name from the contacts wins over the one the caller sent, which serves only when the
    // contact has none or one that does not fit.
    EXPECT_EQ(NombreLlamante(U("Ana García"), "ana"), "Ana García");
    EXPECT_EQ(NombreLlamante(wxString(), "ana"), "ana");
    // The limit lies between 127 and 128 characters. Beyond it the name is replaced whole by the
    // caller's own, never cut.
    EXPECT_EQ(NombreLlamante(wxString(127, 'x'), "ana"), std::string(127, 'x'));
    EXPECT_EQ(NombreLlamante(wxString(128, 'x'), "ana"), "ana"); // too long for the line

    const wxString estado = TextoLlamadaEntrante("611222333", "Jos\xe9");
    EXPECT_EQ(u8(estado), "Llamada entrante de 611222333 - José");

    struct {
        const char *dnis, *ext, *notificacion;
    } casos[] = {
        {"", "", "Llamada entrante de 611222333 - José"},
        {"912345678", "", "Llamada entrante de 611222333 - José - Vía: 912345678"},
        {"", "101", "Llamada entrante de 611222333 - José - Ext: 101"},
        {"912345678", "Recepción", "Llamada entrante de 611222333 - José - Vía: 912345678 - Ext: Recepción"},
    };
    // The dnis and the extension are each added only when present, so no empty label appears, and
    // the dnis goes first.
    for (const auto& c : casos)
        EXPECT_EQ(u8(NotificacionLlamadaEntrante(estado, c.dnis, c.ext)), c.notificacion) << c.dnis << c.ext;

    // Same order as the normal notification, with the reason at the end. There is no name here,
    // since the function receives only the number, its privacy mark, the dnis and the extension.
    EXPECT_EQ(u8(NotificacionSinLineas("611222333", 0, "912345678", "101")),
              "Llamada entrante de 611222333 - Vía: 912345678 - Ext: 101 - No hay suficientes líneas para "
              "establecer la nueva llamada");
    EXPECT_EQ(u8(NotificacionSinLineas("611222333", 3, "", "")),
              "Llamada entrante de Privado - No hay suficientes líneas para establecer la nueva llamada");
}

TEST(Reglas, LaMarcaDeUnLlamanteLlegaComoTextoALaNotificacion) {
    // The caller chooses its display name; the notification service may read markup.
    const wxString estado = TextoLlamadaEntrante("611222333", "<a href=\"borrar\"><b>Banco</b>");
    // The status text keeps the characters as they came; escaping belongs to the notification step
    // alone. Escaping here as well would turn "&lt;" into "&amp;lt;" and show the entity to the
    // user.
    EXPECT_EQ(u8(estado), "Llamada entrante de 611222333 - <a href=\"borrar\"><b>Banco</b>"); // status bar: plain
    // All the parts chosen from outside are escaped, the dnis and extension included: "A&B"
    // becomes "A&amp;B".
    EXPECT_EQ(u8(NotificacionLlamadaEntrante(estado, "9<1>2345678", "A&B")),
              "Llamada entrante de 611222333 - &lt;a href=&quot;borrar&quot;&gt;&lt;b&gt;Banco&lt;/b&gt; - Vía: "
              "9&lt;1&gt;2345678 - Ext: A&amp;B");
    // The number is escaped too, as it also comes from the caller.
    EXPECT_EQ(u8(NotificacionSinLineas("<i>", 0, "", "")),
              "Llamada entrante de &lt;i&gt; - No hay suficientes líneas para establecer la nueva llamada");
}

// Three outcomes are possible: try again, end the program, or enter again after a lost connection.
// Entries that retry notify the user, entries that end carry a message box instead, and the lost
// connection changes only the status text.
TEST(Reglas, ErroresDeConexion) {
    struct {
        int codigo;
        TAccionSip accion;
        // May differ from the status text: for ERROR_Z_SSL_CONNECT the notification names the SSL
        // step while the status only says that the server could not be reached.
        const char* notificacion; // "" none
        const char* estado;       // null: the program ends
        const char* log;
    } casos[] = {
        {ERROR_Z_SOCKET, TAccionSip::reintenta,
         "No se pudo abrir una conexión de red para el SIP. Revise su conexión a Internet y compruebe que su IP no "
         "haya sido bloqueada.",
         "No se pudo abrir una conexión de red para el SIP. Revise su conexión a Internet y compruebe que su IP no "
         "haya sido bloqueada.",
         "\nSocket mal. Reintentamos."},
        {ERROR_Z_DNS, TAccionSip::reintenta, "Error de DNS: No se pudo resolver la dirección del servidor de SIP",
         "Error de DNS: No se pudo resolver la dirección del servidor de SIP", "\nDNS mal. Reintentamos."},
        {ERROR_Z_CONEXION, TAccionSip::reintenta, "No se pudo conectar al servidor de SIP",
         "No se pudo conectar al servidor de SIP", "\nNo se conecta. Reintentamos."},
        {ERROR_Z_SSL_CONNECT, TAccionSip::reintenta, "Error de inicialización del SSL (connect)",
         "No se pudo conectar al servidor de SIP", "\nSSL_CONNECT mal. Reintentamos."},
        {ERROR_Z_SSL_SET_FD, TAccionSip::termina, "", nullptr, "\nSSL_SET_FD mal. Salimos."},
        {ERROR_Z_CERTIFICADO_NO_VERIFICADO, TAccionSip::termina, "", nullptr,
         "\nError en el certificado, no se pudo verificar. Salimos."},
        {ERROR_Z_SIN_CERTIFICADO, TAccionSip::termina, "", nullptr, "\nError en el certificado, no existe. Salimos."},
        {ERROR_Z_DESCONEXION, TAccionSip::reentra, "", "Se ha perdido la conexión SSL (disconnect)",
         "\nSSL_DISCONNECT mal."},
    };
    for (const auto& c : casos) {
        const TErrorConexion* e = ErrorConexion(c.codigo);
        // Guards the dereferences that follow in the loop body.
        ASSERT_NE(e, nullptr) << c.codigo;
        EXPECT_EQ(e->accion, c.accion) << c.codigo;
        EXPECT_EQ(u8(NotificacionErrorConexion(*e)), c.notificacion) << c.codigo;
        EXPECT_STREQ(e->log, c.log);
        // The rows with a null status are exactly those whose action is to end the program, so
        // whoever shows the status must look at the action first.
        if (c.estado)
            EXPECT_STREQ(e->estado, c.estado);
        else
            EXPECT_EQ(e->estado, nullptr) << c.codigo;
    }
    // The end codes' message boxes.
    EXPECT_STREQ(ErrorConexion(ERROR_Z_SSL_SET_FD)->aviso, "Error de inicialización del SSL (set fd)");
    EXPECT_STREQ(ErrorConexion(ERROR_Z_CERTIFICADO_NO_VERIFICADO)->aviso,
                 "Error de inicialización del SSL (no se pudo verificar el certificado del cliente)");
    EXPECT_STREQ(ErrorConexion(ERROR_Z_SIN_CERTIFICADO)->aviso,
                 "Error de inicialización del SSL (no se pudo encontrar el certificado del cliente)");
    // Anything outside the table gives null, including zero, positive values and other negative
    // codes, so the caller can tell that the result is no connection error.
    for (int otro : {1, 0, -1, -13, -22, -200})
        EXPECT_EQ(ErrorConexion(otro), nullptr) << otro;
}

// Picks between advice, a fixed text and the server's own words. The advice needs a 400, a user of
// nine digits starting with 6, 7 or 9, and a password of four or five digits; the same user and
// password with a 403 or 404 do not get it.
TEST(Reglas, NotificacionDeRegistroRechazado) {
    const char* const pin =
        "Error de autenticación. Por favor, recuerde que debe registrarse con su número virtual o su extensión y su "
        "contraseña VoIP, no con su usuario y PIN de la cuenta.";
    // Given for a 401, and also when the server's text mentions a wrong user or password, even if
    // the code is another, as in the -404 row.
    const char* const mal = "Usuario y/o contraseña incorrectos";
    // The last row splits its literal after the hexadecimal escape because the following "a" is a
    // hexadecimal digit too and would be read as part of it.
    struct {
        int r;
        const char *usuario, *password, *texto, *notificacion;
    } casos[] = {
        {-400, "612345678", "1234", "! REGISTER: 400 Bad", pin},
        {-400, "912345678", "12345", "! REGISTER: 400 Wrong User/Passwd", pin},
        {-400, "712345678", "0000", "", pin},
        {-400, "512345678", "1234", "! REGISTER: 400 Wrong User/Passwd", mal},   // not a mobile-like name
        {-400, "612345678", "12a4", "! REGISTER: 400 Wrong User/Passwd", mal},   // a letter in the password
        {-400, "612345678", "123", "! REGISTER: 400 Wrong User/Passwd", mal},
        {-400, "612345678", "123456", "! REGISTER: 400 Wrong User/Passwd", mal},
        {-400, "6123456789", "1234", "! REGISTER: 400 Wrong User/Passwd", mal},  // ten characters
        {-403, "612345678", "1234", "! REGISTER: 403 Forbidden", "! REGISTER: 403 Forbidden"},
        // A registrar refuses the password by challenging its digest again.
        {-401, "612345678", "clave", "! REGISTER: 401 SIP/2.0 401 Unauthorized, clave incorrecta (nuser=1)", mal},
        {-404, "612345678", "1234", "! REGISTER: 400 Wrong User/Passwd in 404", mal},
        {-500, "x", "y", "! REGISTER: 500 <Fallo> & Co", "! REGISTER: 500 &lt;Fallo&gt; &amp; Co"},
        {-480, "x", "y", "! REGISTER: 480 Contrase\xf1" "a", "! REGISTER: 480 Contraseña"},
    };
    // Where neither fixed text applies, the server's text is passed on with its markup escaped and
    // its 8-bit characters converted: "<Fallo> & Co" arrives as "&lt;Fallo&gt; &amp; Co".
    for (const auto& c : casos)
        EXPECT_EQ(u8(NotificacionRegistroRechazado(c.r, U(c.usuario), U(c.password), c.texto)), c.notificacion)
            << c.r << " " << c.usuario << " " << c.password;
}

// Replaces the two web hosts of the service data with test names, so the expected links do not
// depend on the configured ones.
class ConSitios : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Starts from the defaults and changes only the hosts, leaving the other service data as
        // the rest of the tests have it.
        TServicio s = servicio_por_defecto();
        s.web_brisanter = "telefonia.prueba.example";
        s.web_tarvolintesk = "oficina.prueba.example";
        servicio_prueba_pon(s);
    }
    // The service data is set outside the fixture and would outlast it, so the defaults are put
    // back for the tests that follow.
    void TearDown() override { servicio_prueba_pon(servicio_por_defecto()); }
};

// The argument selects the site: 1 takes the first host, and the other values tried take the
// second.
TEST_F(ConSitios, EnlacesDeAltaYOlvidoPorMarca) {
    TEnlacesCuenta b = EnlacesCuenta(1);
    EXPECT_EQ(b.alta, "https://telefonia.prueba.example/alta.php?from=app&app=voip_pralix&source=desktop");
    EXPECT_EQ(b.olvido, "https://telefonia.prueba.example/login.php?olvido=1&from=app&app=voip_pralix&source=desktop");
    // 0 and 3 behave like 2, so an unexpected value still gives working links of the second site
    // and not empty ones. Its sign-up link also carries an extra q parameter that the first site's
    // lacks.
    for (int cual : {0, 2, 3}) {
        TEnlacesCuenta t = EnlacesCuenta(cual);
        EXPECT_EQ(t.alta, "https://oficina.prueba.example/alta.php?q=1700&from=app&app=voip_pralix&source=desktop");
        EXPECT_EQ(t.olvido,
                  "https://oficina.prueba.example/login.php?olvido=1&from=app&app=voip_pralix&source=desktop");
    }
}
