#include "sip/parser_sip.h"

#include "base/log.h"
#include "sip/funciones_sip.h"
#include "sip/respuestas_sip.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

char mensaje[TAM_MENSAJE_SIP];
TParseando parseando;

namespace {

// The status line of the message being parsed has no status 100 to 699.
bool estado_ilegible = false;

char tel_notify[32];
char ref_notify[32];
char user_notify[64];

int bd[MAX_USUARIOS + 1];
int cuenta[MAX_USUARIOS + 1];
int cual[MAX_USUARIOS + 1];

// Request names, each a prefix of its request line ("INFORMATION" is INFO).
struct TMetodo {
    const char* nombre;
    int codigo;
};
const TMetodo kMetodos[] = {
    {"REGISTER", EVENTO_REGISTER}, {"INVITE", EVENTO_INVITE},   {"BYE", EVENTO_BYE},
    {"ACK", EVENTO_ACK},           {"PRACK", EVENTO_PRACK},     {"UPDATE", EVENTO_UPDATE},
    {"OPTIONS", EVENTO_OPTIONS},   {"NOTIFY", EVENTO_NOTIFY},   {"CANCEL", EVENTO_CANCEL},
    {"MESSAGE", EVENTO_MESSAGE},   {"INFO", EVENTO_INFO},       {"SUBSCRIBE", EVENTO_SUBSCRIBE},
    {"REFER", EVENTO_REFER},       {"PUBLISH", EVENTO_PUBLISH},
};

enum class TTipoCabecera { linea, via, contact, ref, dnis, ext, event, authentication_info };

// Header names as exact, case-sensitive prefixes, tried in this order; the
// first that matches decides. "P-src-ip" and "WWW-Authenticate" go without
// their colon, as the service writes them. A line is compared only with the
// names it could start with: those of its first character (an index made at
// compile time) and no longer than the line.
struct TCabecera {
    template <size_t N>
    constexpr TCabecera(const char (&n)[N], TTipoCabecera t, char (TParseando::*c)[TAM_LINEA] = nullptr)
        : nombre(n), largo(N - 1), tipo(t), campo(c)
    {
    }
    const char* nombre;
    size_t largo;
    TTipoCabecera tipo;
    char (TParseando::*campo)[TAM_LINEA];
};
constexpr TCabecera kCabeceras[] = {
    {"Call-ID:", TTipoCabecera::linea, &TParseando::callid},
    {"Via:", TTipoCabecera::via},
    {"From:", TTipoCabecera::linea, &TParseando::from},
    {"To:", TTipoCabecera::linea, &TParseando::to},
    {"Contact:", TTipoCabecera::contact},
    {"CSeq:", TTipoCabecera::linea, &TParseando::cseq},
    {"RSeq:", TTipoCabecera::linea, &TParseando::rseq},
    {"Expires:", TTipoCabecera::linea, &TParseando::expires},
    {"User-Agent:", TTipoCabecera::linea, &TParseando::user_agent},
    {"User-to-User: ref:", TTipoCabecera::ref},
    {"User-to-User: dnis:", TTipoCabecera::dnis},
    {"User-to-User: ext:", TTipoCabecera::ext},
    {"Event:", TTipoCabecera::event, &TParseando::event},
    {"Allow:", TTipoCabecera::linea, &TParseando::allow},
    {"Allow-Events:", TTipoCabecera::linea, &TParseando::allow_events},
    {"Max-Forwards:", TTipoCabecera::linea, &TParseando::max_forwards},
    {"Warning:", TTipoCabecera::linea, &TParseando::warning},
    {"Subject:", TTipoCabecera::linea, &TParseando::subject},
    {"Supported:", TTipoCabecera::linea, &TParseando::supported},
    {"Privacy:", TTipoCabecera::linea, &TParseando::privacy},
    {"P-src-ip", TTipoCabecera::linea, &TParseando::p_src_ip},
    {"P-Preferred-Identity:", TTipoCabecera::linea, &TParseando::p_preferred_identity},
    {"Require:", TTipoCabecera::linea, &TParseando::require},
    {"WWW-Authenticate", TTipoCabecera::linea, &TParseando::www_authenticate},
    {"Content-Length:", TTipoCabecera::linea, &TParseando::content_length},
    {"Content-Type:", TTipoCabecera::linea, &TParseando::content_type},
    {"Server:", TTipoCabecera::linea, &TParseando::server},
    {"Refer-To:", TTipoCabecera::linea, &TParseando::refer_to},
    {"Authentication-Info:", TTipoCabecera::authentication_info},
};
constexpr size_t kNumCabeceras = sizeof kCabeceras / sizeof kCabeceras[0];
static_assert(kNumCabeceras <= 32, "one bit per header name");

// For each first character, the names that begin with it: bit k for entry k,
// so that the lowest bit first keeps the table's order.
struct TPorInicial {
    uint32_t nombres[256];
};
constexpr TPorInicial por_inicial()
{
    TPorInicial r{};
    for (size_t k = 0; k < kNumCabeceras; k++)
        r.nombres[static_cast<unsigned char>(kCabeceras[k].nombre[0])] |= 1u << k;
    return r;
}
constexpr TPorInicial kPorInicial = por_inicial();

// The service's orders that name a call by its reference, and their codes.
struct TOrdenRef {
    const char* evento;
    int codigo;
};
const TOrdenRef kOrdenesRef[] = {
    {"Event: Contesta ", EVENTO_CONTESTA}, {"Event: Corta ", EVENTO_CORTA},
    {"Event: Hold ", EVENTO_HOLD},         {"Event: Unhold ", EVENTO_UNHOLD},
    {"Event: Mute ", EVENTO_MUTE},         {"Event: Unmute ", EVENTO_UNMUTE},
};

bool empieza(const char* texto, const char* prefijo)
{
    return strncmp(texto, prefijo, strlen(prefijo)) == 0;
}

// Copies the n characters at texto (n known, no zero among them) into a
// field of tam bytes, cut to tam - 1, and terminates it.
void copia(char* campo, size_t tam, const char* texto, size_t n)
{
    if (n >= tam)
        n = tam - 1;
    memcpy(campo, texto, n);
    campo[n] = '\0';
}

// The record is 20 KB and a message fills a few of its fields: the next
// parse clears only the fields this one wrote. Each field holds text with no
// zero in it and nothing past its terminator, so its bytes are its length.
// A field is listed when it stops being empty; a list that fills up (a
// message of thousands of repeated empty headers) clears the whole record.
// The PRACK builder rewrites CSeq and RSeq after the parse: those two are
// always cleared whole.
constexpr size_t kMaxEscritos = 96;
char* escritos[kMaxEscritos];
size_t n_escritos = 0;
bool escritos_desbordados = false;

void copia_campo(char* campo, size_t tam, const char* texto, size_t n)
{
    const size_t antes = campo[0] ? strnlen(campo, tam) : 0;
    if (n >= tam)
        n = tam - 1;
    if (n < antes)
        memset(campo + n, 0, antes - n);
    if (antes == 0 && n > 0) {
        if (n_escritos < kMaxEscritos)
            escritos[n_escritos++] = campo;
        else
            escritos_desbordados = true;
    }
    copia(campo, tam, texto, n);
}

void limpia_registro()
{
    if (escritos_desbordados) {
        memset(&parseando, 0, sizeof parseando);
    } else {
        for (size_t i = 0; i < n_escritos; i++)
            memset(escritos[i], 0, strlen(escritos[i]));
        memset(parseando.cseq, 0, sizeof parseando.cseq);
        memset(parseando.rseq, 0, sizeof parseando.rseq);
        parseando.metodo = parseando.codigo = 0;
        parseando.n_via = parseando.n_contact = 0;
        parseando.n_sdp = 0;
    }
    n_escritos = 0;
    escritos_desbordados = false;
}

// The value of "nombre=" up to the next blank: false when the line lacks
// either. The value is not copied; fin points past it.
bool valor_hasta_blanco(const char* linea, const char* nombre, const char** valor, const char** fin)
{
    const char* p = strstr(linea, nombre);
    if (!p)
        return false;
    p += strlen(nombre);
    const char* b = strchr(p, ' ');
    if (!b)
        return false;
    *valor = p;
    *fin = b;
    return true;
}

// The "user=" value: up to a blank, else a line feed, else the end of the line.
// False when the line has none or the value does not fit user_notify.
bool lee_user(const char* linea, char* user)
{
    const char* p = strstr(linea, "user=");
    if (!p)
        return false;
    p += 5;
    size_t n = strcspn(p, " ");
    if (!p[n])
        n = strcspn(p, "\n");
    if (n >= sizeof user_notify)
        return false;
    copia(user, sizeof user_notify, p, n);
    return true;
}

// A NOTIFY's "Event:" line may carry an order of the service's server. An
// order with a parameter too long for its field is no order: the message
// stays a plain NOTIFY with the order's fields empty.
void lee_orden(const char* linea)
{
    const char* valor;
    const char* fin;
    char user[sizeof user_notify];
    if (empieza(linea, "Event: Llamada ")) {
        if (!valor_hasta_blanco(linea, "tel=", &valor, &fin))
            return;
        tel_notify[0] = user_notify[0] = '\0';
        const size_t n = static_cast<size_t>(fin - valor);
        if (n >= sizeof tel_notify)
            return;
        const bool con_user = strstr(linea, "user=") != nullptr;
        if (con_user && !lee_user(linea, user))
            return;
        copia(tel_notify, sizeof tel_notify, valor, n);
        if (strstr(linea, "ext="))
            parseando.metodo = EVENTO_LLAMADA;
        if (con_user) {
            copia(user_notify, sizeof user_notify, user, strlen(user));
            parseando.metodo = EVENTO_LLAMADA;
        }
        return;
    }
    for (const auto& o : kOrdenesRef) {
        if (!empieza(linea, o.evento))
            continue;
        if (!valor_hasta_blanco(linea, "ref=", &valor, &fin))
            return;
        ref_notify[0] = user_notify[0] = '\0';
        const size_t n = static_cast<size_t>(fin - valor);
        if (n >= sizeof ref_notify)
            return;
        const bool con_user = strstr(linea, "user=") != nullptr;
        if (con_user && !lee_user(linea, user))
            return;
        copia(ref_notify, sizeof ref_notify, valor, n);
        if (con_user) {
            copia(user_notify, sizeof user_notify, user, strlen(user));
            parseando.metodo = o.codigo;
        }
        return;
    }
}

// "Authentication-Info:" of a registration reply: the account's database,
// account number and brand, kept for the user named by the To read so far.
void lee_authentication_info(const char* linea)
{
    char usuario[64], host[64];
    int puerto, esquema;
    int n = 0;
    if (fs_parsea_uri(1, parseando.to, usuario, host, &puerto, &esquema) > 0)
        n = fs_busca_usuario(usuario);
    if (const char* p = strstr(linea, "bd="))
        bd[n] = fs_lee_numero(p + 3);
    if (const char* p = strstr(linea, "cd="))
        cuenta[n] = fs_lee_numero(p + 3);
    cual[n] = strstr(linea, "brisanter") ? 1 : strstr(linea, "tarvolintesk") ? 2 : 0;
}

void lee_primera_linea(const char* linea)
{
    if (empieza(linea, "SIP")) {
        parseando.metodo = EVENTO_RESPUESTA;
        const char* blanco = strchr(linea, ' ');
        // Only 100 to 699 is a status; a refused REGISTER is told as minus its status.
        const int codigo = blanco ? fs_lee_numero(blanco + 1) : 0;
        if (codigo < 100 || codigo > 699) {
            escribe_log("ATENCION: linea de estado ilegible: %.64s (%d)", linea, __LINE__);
            parseando.metodo = 0;
            estado_ilegible = true;
            return;
        }
        parseando.codigo = codigo;
    } else {
        for (const auto& m : kMetodos) {
            if (empieza(linea, m.nombre)) {
                parseando.metodo = m.codigo;
                break;
            }
        }
    }
    if (parseando.metodo == 0) {
        escribe_log("ATENCION no encontro METODO (%d)", __LINE__);
        return;
    }
    copia_campo(parseando.primera_linea, sizeof parseando.primera_linea, linea, strnlen(linea, TAM_LINEA));
}

// linea holds n characters (at most 255), terminated.
void lee_cabecera(const char* linea, size_t n)
{
    for (uint32_t m = kPorInicial.nombres[static_cast<unsigned char>(linea[0])]; m != 0; m &= m - 1) {
        const TCabecera& c = kCabeceras[__builtin_ctz(m)];
        if (c.largo > n || memcmp(linea, c.nombre, c.largo) != 0)
            continue;
        const char* valor = linea + c.largo;
        const size_t n_valor = n - c.largo;
        switch (c.tipo) {
        case TTipoCabecera::linea:
            copia_campo(parseando.*c.campo, TAM_LINEA, linea, n);
            break;
        case TTipoCabecera::via:
            if (parseando.n_via < MAX_VIA)
                copia_campo(parseando.via[parseando.n_via++], TAM_LINEA, linea, n);
            break;
        case TTipoCabecera::contact:
            if (parseando.n_contact < MAX_CONTACT)
                copia_campo(parseando.contact[parseando.n_contact++], TAM_LINEA, linea, n);
            break;
        case TTipoCabecera::ref:
            copia_campo(parseando.ref, sizeof parseando.ref, valor, n_valor);
            break;
        case TTipoCabecera::dnis:
            copia_campo(parseando.dnis, sizeof parseando.dnis, valor, n_valor);
            break;
        case TTipoCabecera::ext:
            copia_campo(parseando.ext, sizeof parseando.ext, valor, n_valor);
            break;
        case TTipoCabecera::event:
            copia_campo(parseando.event, sizeof parseando.event, linea, n);
            if (parseando.metodo == EVENTO_NOTIFY)
                lee_orden(linea);
            break;
        case TTipoCabecera::authentication_info:
            lee_authentication_info(linea);
            break;
        }
        break;
    }
    if (linea[0] && linea[1] == '=' && parseando.n_sdp < MAX_SDP)
        copia_campo(parseando.sdp[parseando.n_sdp++], TAM_LINEA, linea, n);
}

// The line's characters lie before the end of the text, so none is a zero:
// its length is known and the copy needs no search.
void lee_linea(const char* inicio, size_t largo, bool primera)
{
    char linea[TAM_LINEA];
    const size_t n = largo < TAM_LINEA ? largo : TAM_LINEA - 1;
    copia(linea, sizeof linea, inicio, n);
    if (primera)
        lee_primera_linea(linea);
    else
        lee_cabecera(linea, n);
}

// The URI reader's own answer to a header it cannot use. Only a request is
// answered: a 400 in reply to a response would start a quarrel with the server.
int rechaza_uri(const char* razon)
{
    if (parseando.metodo != EVENTO_RESPUESTA)
        fs_manda_respuesta(0, 400, nullptr, razon);
    return -1;
}

} // namespace

const char* fs_valor_cabecera(const char* linea, size_t salto)
{
    if (!linea || strnlen(linea, salto) < salto)
        return "";
    return linea + salto;
}

int fs_lee_numero(const char* texto)
{
    if (!texto)
        return 0;
    long v = strtol(texto, nullptr, 10);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

int fs_parsea_mensaje()
{
    limpia_registro();
    estado_ilegible = false;
    const size_t largo_texto = strnlen(mensaje, sizeof mensaje - 1);
    if (largo_texto < 10)
        return 0;

    int leidas = 0;
    size_t inicio = 0;
    // The message's first character is never a line end.
    for (size_t i = 1; i < largo_texto; i++) {
        if (mensaje[i] != '\r' && mensaje[i] != '\n')
            continue;
        const size_t fin = i;
        const size_t largo = fin - inicio;
        // The end of the text within two characters: the parse is over. A
        // body line there is still read.
        if (largo_texto - fin <= 2) {
            if (largo >= 2 && mensaje[inicio + 1] == '=')
                lee_linea(mensaje + inicio, largo, leidas == 0);
            break;
        }
        if (largo < 2 || largo > 257) {
            // Past here fin + 2 still lies inside the text.
            const char* despues = mensaje + fin + 2;
            if (empieza(despues, "v=")) {
                inicio = fin + 2;
                i = inicio - 1;
                continue;
            }
            if (empieza(despues, "Number:"))
                break;
            if (largo > 0)
                escribe_log("ERROR linea >= 256 = %ld (%d)", static_cast<long>(largo) - 2, __LINE__);
            if (leidas <= 3)
                return -1;
            break;
        }
        lee_linea(mensaje + inicio, largo, leidas == 0);
        leidas++;
        // After a carriage return the next character is taken for a line feed.
        if (mensaje[fin] == '\r')
            i++;
        inicio = i + 1;
    }
    return estado_ilegible ? -1 : parseando.metodo;
}

int fs_parsea_uri(int tipo, const char* cabecera, char* usuario, char* host, int* puerto, int* esquema)
{
    static const char* const kNombres[] = {"", "To:", "From:", "Contact:", "P-Preferred-Identity:"};
    struct TEsquema {
        const char* prefijo;
        int esquema;
        bool angulo;
    };
    static const TEsquema kEsquemas[] = {
        {"<sips:", 3, true}, {"<sip:", 1, true}, {"sips:", 3, false}, {"sip:", 1, false},
        {"<SIPS:", 3, true}, {"<SIP:", 1, true}, {"SIPS:", 3, false}, {"SIP:", 1, false},
    };
    constexpr size_t kSalida = 64;

    if (tipo < 1 || tipo > 4)
        return -1;
    int puerto_local, esquema_local;
    if (!puerto)
        puerto = &puerto_local;
    if (!esquema)
        esquema = &esquema_local;
    if (usuario)
        usuario[0] = '\0';
    if (host)
        host[0] = '\0';
    *puerto = 0;
    *esquema = 0;
    if (!cabecera)
        cabecera = "";
    const char* nombre = kNombres[tipo];

    const TEsquema* e = nullptr;
    const char* inicio = nullptr;
    for (const auto& s : kEsquemas) {
        if ((inicio = strstr(cabecera, s.prefijo))) {
            e = &s;
            break;
        }
    }
    if (!e) {
        escribe_log("No sip: en %s (%d) --> 400", nombre, __LINE__);
        return rechaza_uri(nullptr);
    }
    const char* user = inicio + strlen(e->prefijo);
    const char* arroba = strchr(user, '@');
    if (!arroba) {
        escribe_log("No incluye @ en %s (%d) --> 400", nombre, __LINE__);
        return rechaza_uri(nullptr);
    }
    if (arroba - inicio > 27) {
        escribe_log("Usuario demasiado grande en %s (%d) --> 400 User to long", nombre, __LINE__);
        return rechaza_uri("User to long");
    }
    const int largo_user = static_cast<int>(arroba - user);
    if (tipo == 4) {
        if (usuario)
            snprintf(usuario, kSalida, "%.*s", largo_user, user);
        *esquema = e->esquema;
        return 1;
    }

    const char* h = arroba + 1;
    const char* fin;
    if (e->angulo) {
        fin = strchr(h, '>');
        if (!fin) {
            escribe_log("No incluye > en %s (%d) --> 400", nombre, __LINE__);
            return rechaza_uri(nullptr);
        }
    } else {
        fin = strchr(h, ' ');
        if (!fin)
            fin = h + strlen(h);
    }
    if (fin - h > 63) {
        escribe_log("Host demasiado grande en %s (%d) --> 400 Host to long", nombre, __LINE__);
        return rechaza_uri("Host to long");
    }
    char parte[kSalida];
    snprintf(parte, sizeof parte, "%.*s", static_cast<int>(fin - h), h);
    if (char* dos_puntos = strchr(parte, ':')) {
        *puerto = fs_lee_numero(dos_puntos + 1);
        *dos_puntos = '\0';
    }
    if (char* punto_coma = strchr(parte, ';'))
        *punto_coma = '\0';
    if (char* transporte = strstr(parte, "transport"))
        *transporte = '\0';
    *esquema = e->esquema == 1 && strstr(cabecera, "transport=tcp") ? 2 : e->esquema;
    if (usuario)
        snprintf(usuario, kSalida, "%.*s", largo_user, user);
    if (host)
        snprintf(host, kSalida, "%s", parte);
    return 1;
}

int fs_busca_usuario(const char* usuario)
{
    if (!usuario || strlen(usuario) < USUARIO_MINIMO)
        return 0;
    for (int n = 1; n <= MAX_USUARIOS; n++) {
        if (strlen(usuarios[n]) >= USUARIO_MINIMO && strcmp(usuarios[n], usuario) == 0) {
            escribe_log("\nnuser = %d (%d)", n, __LINE__);
            return n;
        }
    }
    return 0;
}

const char* fs_dame_tel_notify()
{
    return tel_notify;
}

const char* fs_dame_ref_notify()
{
    return ref_notify;
}

const char* fs_dame_user_notify()
{
    return user_notify;
}

int fs_dame_bd(int n)
{
    return n >= 0 && n <= MAX_USUARIOS ? bd[n] : 0;
}

int fs_dame_cuenta(int n)
{
    return n >= 0 && n <= MAX_USUARIOS ? cuenta[n] : 0;
}

int fs_dame_cual(int n)
{
    return n >= 0 && n <= MAX_USUARIOS ? cual[n] : 0;
}

const char* fs_dame_to()
{
    return parseando.to;
}

int fs_dame_codigo()
{
    return parseando.codigo;
}

bool fs_es_prack()
{
    return strstr(parseando.cseq, "PRACK") != nullptr;
}

void fs_limpia_parser()
{
    memset(mensaje, 0, sizeof mensaje);
    memset(&parseando, 0, sizeof parseando);
    n_escritos = 0;
    escritos_desbordados = false;
    tel_notify[0] = ref_notify[0] = user_notify[0] = '\0';
    memset(bd, 0, sizeof bd);
    memset(cuenta, 0, sizeof cuenta);
    memset(cual, 0, sizeof cual);
}
