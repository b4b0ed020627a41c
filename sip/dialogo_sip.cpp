/*
 * Matches the request just parsed, held in the shared parseando, against the call slots in rios.
 * Dialogs are told apart by comparing From and To tags, and INVITE transactions by Via branch and
 * CSeq number, both read by one parameter reader. A re-INVITE has to be stored in its slot before
 * a later CANCEL can be matched to it. Required extensions are checked without any slot's state,
 * and a refusal is answered here.
 */
#include "sip/dialogo_sip.h"

#include "base/log.h"
#include "sip/parser_sip.h"
#include "sip/respuestas_sip.h"
#include "sip/rio.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

constexpr char kExtensionPropia[] = "100rel";
constexpr size_t kLargoValor = 64;

// The value of parameter nombre (";tag=", ";branch=") of a header value;
// a From or To is read after its URI's closing bracket, whose own
// parameters belong to the URI.
bool lee_parametro(const char* texto, const char* nombre, char* valor, size_t tam)
{
    // Emptied first, so that every failure leaves an empty string, which mismo_invite relies on to
    // detect a missing branch.
    valor[0] = '\0';
    if (!texto)
        return false;
    // With "<sip:a@b;tag=1>;tag=77" the search starts at the bracket and finds 77, not 1. A Via
    // has no bracket and is searched whole.
    if (const char* cierre = strrchr(texto, '>'))
        texto = cierre;
    const char* p = strcasestr(texto, nombre);
    if (!p)
        return false;
    p += strlen(nombre);
    const size_t n = strcspn(p, ";, \t\r\n");
    // The value needs room for its terminator, so a 64-byte buffer takes at most 63 characters.
    if (n == 0 || n >= tam)
        return false;
    memcpy(valor, p, n);
    valor[n] = '\0';
    return true;
}

// Equal, or one of the two unknown.
bool casa(const char* recibido, const char* propio)
{
    char a[kLargoValor], b[kLargoValor];
    if (!fs_lee_tag(recibido, a, sizeof a) || !fs_lee_tag(propio, b, sizeof b))
        return true;
    return strcmp(a, b) == 0;
}

bool es_saliente(const rio& s)
{
    return s.abierto == 1 || s.abierto == 11;
}

int numero_cseq()
{
    return fs_lee_numero(fs_valor_cabecera(parseando.cseq, 5));
}

// The branch of the request's first Via; empty when it has none.
void rama_recibida(char* rama, size_t tam)
{
    lee_parametro(parseando.n_via > 0 ? parseando.via[0] : "", ";branch=", rama, tam);
}

bool mismo_invite(const char* via, int cseq)
{
    // A slot whose stored number is 0 holds no INVITE to cancel and matches nothing.
    if (cseq <= 0 || numero_cseq() != cseq)
        return false;
    char rama[kLargoValor], suya[kLargoValor];
    rama_recibida(rama, sizeof rama);
    lee_parametro(via, ";branch=", suya, sizeof suya);
    // Without branches (RFC 2543) the CSeq number alone tells.
    return !rama[0] || !suya[0] || strcmp(rama, suya) == 0;
}

} // namespace

bool fs_lee_tag(const char* linea, char* tag, size_t tam)
{
    // The reader writes a terminator before anything else, so a buffer of no size must be turned
    // away first.
    return tam > 0 && lee_parametro(linea, ";tag=", tag, tam);
}

bool fs_es_del_dialogo(int r)
{
    if (r < 1 || r > MAX_RIOS)
        return false;
    const rio& s = rios[r];
    const bool saliente = es_saliente(s);
    // A received call's tag is made with its first tagged answer, and its
    // To holds it only from the final one.
    char solo_tag[kLargoValor + 8];
    // Puts the bare tag in the form of a header parameter, so that casa can read it like a real
    // From or To.
    snprintf(solo_tag, sizeof solo_tag, ";tag=%s", s.tag);
    const char* nuestro = saliente ? s.from : s.tag[0] ? solo_tag : s.to;
    if (!casa(parseando.to, nuestro)) {
        escribe_log("\nR:%d el To no lleva nuestro tag: %s", r, parseando.to);
        return false;
    }
    if (saliente && s.pos == POS_SALIENTE)
        return true;
    // The far end sent this request, so its tag is in the From; the slot holds that tag in To for
    // a placed call and in From for a received one.
    if (!casa(fs_valor_cabecera(parseando.from, 6), saliente ? s.to : s.from)) {
        escribe_log("\nR:%d el From no lleva el tag del otro lado: %s", r, parseando.from);
        return false;
    }
    return true;
}

bool fs_cancel_de_un_invite(int r)
{
    if (r < 1 || r > MAX_RIOS)
        return false;
    const rio& s = rios[r];
    // A placed call's first INVITE was this phone's own, so only the far end's re-INVITE can be
    // named there.
    if (!es_saliente(s) && mismo_invite(s.via[0], s.cseq_invite))
        return true;
    return mismo_invite(s.via_reinvite_recibido, s.cseq_reinvite_recibido);
}

void fs_guarda_reinvite_recibido(int r)
{
    if (r < 1 || r > MAX_RIOS)
        return;
    rio& s = rios[r];
    snprintf(s.via_reinvite_recibido, sizeof s.via_reinvite_recibido, "%s",
             parseando.n_via > 0 ? fs_valor_cabecera(parseando.via[0], 5) : "");
    s.cseq_reinvite_recibido = numero_cseq();
}

bool fs_rechaza_extensiones()
{
    char faltan[TAM_LINEA] = "";
    size_t n = 0;
    const char* p = fs_valor_cabecera(parseando.require, 8);
    while (*p) {
        p += strspn(p, " \t,");
        const size_t largo = strcspn(p, " \t,");
        if (largo == 0)
            break;
        // Comparing the length first keeps a mere prefix such as "100" from passing as 100rel.
        const bool propia = largo == strlen(kExtensionPropia) && strncasecmp(p, kExtensionPropia, largo) == 0;
        // The 3 leaves room for the ", " separator and the terminator. "100rel, timer, path"
        // leaves "timer, path" in faltan.
        if (!propia && n + largo + 3 < sizeof faltan)
            n += static_cast<size_t>(snprintf(faltan + n, sizeof faltan - n, "%s%.*s", n ? ", " : "",
                                              static_cast<int>(largo), p));
        p += largo;
    }
    if (!faltan[0])
        return false;
    char unsupported[TAM_LINEA + 16];
    snprintf(unsupported, sizeof unsupported, "Unsupported: %s", faltan);
    escribe_log("\nR:0 P:0 Require sin soporte: %s --> 420", faltan);
    fs_manda_respuesta(0, 420, nullptr, nullptr, unsupported);
    return true;
}
