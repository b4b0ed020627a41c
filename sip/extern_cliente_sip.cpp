#include "sip/extern_cliente_sip.h"

#include "base/log.h"
#include "base/reloj.h"
#include "sip/parser_sip.h"
#include "sip/peticiones_sip.h"
#include "sip/procesa_sip.h"
#include "sip/registro_sip.h"
#include "sip/respuestas_sip.h"
#include "sip/rio.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr int kMaxLlamadas = 3;
constexpr int64_t kVidaMaxima = 21600;   // a call never ended is freed after this
constexpr int64_t kDescanso = 60;        // a freed slot is not reused before
constexpr int64_t kEsperaRespuesta = 5;  // a provisional answer must come within
constexpr int64_t kDuracionMaxima = 7200;
constexpr size_t kLargoCallid = 127;

// The dialling forms of the service, tried in order: numbers of minimo to
// maximo characters beginning with prefijo lose quita characters and gain
// antepone.
struct TForma {
    const char* prefijo;
    size_t minimo;
    size_t maximo;
    size_t quita;
    const char* antepone;
};
const TForma kFormas[] = {
    {"112", 3, 3, 0, ""},
    {"*", 1, 14, 0, ""},
    {"6", 9, 9, 0, ""},
    {"7", 9, 9, 0, ""},
    {"8", 9, 9, 0, ""},
    {"9", 9, 9, 0, ""},
    {"34", 11, 11, 2, ""},
    {"+34", 12, 12, 3, ""},
    {"0034", 13, 13, 4, ""},
    {"00", 10, 16, 0, ""},
    {"+", 10, 15, 1, "00"},
    {"", 12, 14, 0, "00"},
};

bool en_curso(const rio& s)
{
    return s.abierto == 1 || s.abierto == 2;
}

int llamadas_en_curso()
{
    int n = 0;
    for (int r = 1; r <= MAX_RIOS; r++)
        n += en_curso(rios[r]);
    return n;
}

void log_rio(int r, int64_t ahora)
{
    const rio& s = rios[r];
    escribe_log(" R:%d pos:%d abierto:%d user:%s ani:%s telefono:%s hace:%lld s", r, s.pos, s.abierto, s.user, s.ani,
                s.telefono, static_cast<long long>(ahora - s.t_abierto));
}

// The number goes into the request URI, From and To: only digits, "*", "#"
// and "+" may reach them.
bool caracteres_validos(const char* numero)
{
    return strspn(numero, "0123456789*#+") == strlen(numero);
}

// The service's dialling form of numero into telefono; false when no form applies.
bool forma_de_marcar(const char* numero, char* telefono, size_t tam)
{
    const size_t n = strlen(numero);
    for (const auto& f : kFormas) {
        if (n < f.minimo || n > f.maximo || strncmp(numero, f.prefijo, strlen(f.prefijo)) != 0)
            continue;
        snprintf(telefono, tam, "%s%s", f.antepone, numero + f.quita);
        return true;
    }
    return false;
}

// The checks every operation on a call the main window names shares: the
// slot's range and its Call-ID. An empty Call-ID names no call.
int comprueba(int r, const char* callid, int fuera, int no_coincide)
{
    if (r < 1 || r > MAX_RIOS) {
        escribe_log("ERROR: Rio: %d out of bounds (%d)", r, __LINE__);
        return fuera;
    }
    const size_t n = callid ? strnlen(callid, kLargoCallid) : 0;
    if (n == 0 || strncmp(rios[r].callid, callid, n) != 0) {
        escribe_log("ERROR: El Rio: %d y el callid no coinciden (%d)", r, __LINE__);
        return no_coincide;
    }
    return 0;
}

void mala_pos(int r)
{
    escribe_log("ERROR: Rio: %d mala pos: %d (%d)", r, rios[r].pos, __LINE__);
}

int cambia_hold(int r, const char* callid, int flags)
{
    if (int e = comprueba(r, callid, -42, -43))
        return e;
    const int pos = rios[r].pos;
    if (pos == POS_CERRANDO)
        return -44;
    if (pos != POS_ENTRANTE_CONTESTADA && pos != POS_SALIENTE_CONTESTADA) {
        mala_pos(r);
        return -41;
    }
    fs_manda_invite(r, rios[r].nuser, flags);
    return 1;
}

const char* nombre_fichero()
{
    const char* barra = strrchr(__FILE__, '/');
    return barra ? barra + 1 : __FILE__;
}

bool rio_o_cero(int r)
{
    return r >= 0 && r <= MAX_RIOS;
}

} // namespace

char* dame_fecha_hora()
{
    static char fecha[64];
    time_t ahora = reloj_ahora();
    struct tm t;
    localtime_r(&ahora, &t);
    snprintf(fecha, sizeof fecha, "%04d-%02d-%02d_%02d-%02d-%02d_%s", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
             t.tm_hour, t.tm_min, t.tm_sec, log_dia_semana(t.tm_wday));
    return fecha;
}

int open_rio()
{
    const int64_t ahora = reloj_ahora();
    int en_marcha = 0;
    for (int r = 1; r <= MAX_RIOS; r++) {
        if (!en_curso(rios[r]))
            continue;
        if (ahora - rios[r].t_abierto > kVidaMaxima)
            close_rio(r);
        else
            en_marcha++;
    }
    if (en_marcha >= kMaxLlamadas) {
        for (int r = 1; r <= MAX_RIOS; r++)
            if (en_curso(rios[r]))
                log_rio(r, ahora);
        escribe_log("\nERROR: Ya hay 3 llamadas simultaneas (%d)", __LINE__);
        return -2;
    }
    for (int r = 1; r <= MAX_RIOS; r++) {
        rio& s = rios[r];
        if (s.abierto != 0 || ahora - s.t_cerrado <= kDescanso)
            continue;
        memset(&s, 0, sizeof s);
        s.abierto = 1;
        s.t_abierto = ahora;
        escribe_log(" Open Rio R:%d", r);
        return r;
    }
    for (int r = 1; r <= MAX_RIOS; r++)
        log_rio(r, ahora);
    escribe_log("\nERROR: No hay rios disponibles (%d)", __LINE__);
    return -1;
}

void close_rio(int r)
{
    if (r < 1 || r > MAX_RIOS) {
        escribe_log("ERROR: river:%d fuera de rango en linea %d de %s", r, __LINE__, nombre_fichero());
        return;
    }
    escribe_log(" CERRAMOS RIO R:%d", r);
    rio& s = rios[r];
    fs_desmapea_callid(s.callid);
    s.t_aviso = 0;
    s.abierto = 0;
    s.pos = 0;
    s.t_cerrado = reloj_ahora();
}

int llama(int nuser, const char* numero, int privado, char* callid, size_t tam)
{
    if (nuser < 1 || nuser > MAX_USUARIOS || registro_hasta[nuser] < reloj_ahora()) {
        escribe_log("ERROR: !registrado() (%d)", __LINE__);
        return -12;
    }
    if (llamadas_en_curso() >= kMaxLlamadas) {
        escribe_log("ERROR: Ya hay %d llamadas simultaneas (%d)", kMaxLlamadas, __LINE__);
        return -15;
    }
    const int r = open_rio();
    if (r < 0) {
        escribe_log("ERROR: !open_rio() (%d)", __LINE__);
        return -11;
    }
    rio& s = rios[r];
    if (!numero)
        numero = "";
    if (!caracteres_validos(numero) || !forma_de_marcar(numero, s.telefono, sizeof s.telefono)) {
        escribe_log("Telefono mal: %s (%d)", numero, __LINE__);
        close_rio(r);
        return -13;
    }
    if (privado)
        s.privado = 1;
    s.nuser = nuser;
    if (fs_manda_invite(r, nuser, 0) < 0) {
        escribe_log(" ATENCION: !fs_manda_invite (%d)", __LINE__);
        close_rio(r);
        return -14;
    }
    const int64_t ahora = reloj_ahora();
    escribe_log("\nllama, tiempo_avisar time:%lld", static_cast<long long>(ahora));
    s.t_aviso = ahora + kEsperaRespuesta;
    s.pos = POS_SALIENTE;
    if (callid && tam > 0)
        snprintf(callid, tam, "%s", s.callid);
    return r;
}

int contesta(int r, const char* callid)
{
    if (int e = comprueba(r, callid, -22, -23))
        return e;
    rio& s = rios[r];
    if (s.pos == POS_CERRANDO)
        return -24;
    if (s.pos != POS_ENTRANTE) {
        mala_pos(r);
        return -21;
    }
    fs_manda_respuesta_sdp(r, 200, 0);
    s.pos = POS_ENTRANTE_CONTESTADA;
    s.t_max = s.t_aviso = reloj_ahora() + kDuracionMaxima;
    return 1;
}

int corta(int r, const char* callid)
{
    if (int e = comprueba(r, callid, -32, -33))
        return e;
    rio& s = rios[r];
    int resultado = 1;
    switch (s.pos) {
    case POS_ENTRANTE:
        fs_manda_respuesta_invite(r, 486, EVENTO_INVITE);
        s.abierto = 12;
        resultado = 0;
        break;
    case POS_ENTRANTE_CONTESTADA:
        fs_manda_bye(r);
        s.abierto = 12;
        break;
    case POS_SALIENTE:
        escribe_log("\nMandamos CANCEL por corta (%d)", __LINE__);
        fs_manda_cancel(r);
        s.abierto = 11;
        break;
    case POS_SALIENTE_CONTESTADA:
        fs_manda_bye(r);
        s.abierto = 11;
        break;
    case POS_CERRANDO:
        return 2;
    default:
        mala_pos(r);
        return -31;
    }
    s.pos = POS_CERRANDO;
    s.t_aviso = reloj_ahora() + kEsperaRespuesta;
    s.reintentos = 0;
    return resultado;
}

int pon_hold(int r, const char* callid)
{
    return cambia_hold(r, callid, INVITE_REINVITE | INVITE_HOLD);
}

int quita_hold(int r, const char* callid)
{
    return cambia_hold(r, callid, INVITE_REINVITE);
}

int dame_rio_vencido()
{
    const int64_t ahora = reloj_ahora();
    for (int r = 1; r <= MAX_RIOS; r++) {
        rio& s = rios[r];
        if (s.abierto != 0 && s.t_aviso > 0 && s.t_aviso <= ahora) {
            s.t_aviso = 0;
            return r;
        }
    }
    return 0;
}

int orden_albuzon(int n)
{
    return fs_manda_orden(n, "albuzon");
}

int orden_nocontestar(int n)
{
    return fs_manda_orden(n, "nocontestar");
}

int orden_comunicar(int n)
{
    return fs_manda_orden(n, "comunicar");
}

int orden_desviar(int n, int extension)
{
    char orden[48];
    snprintf(orden, sizeof orden, "desviar extension=%d", extension);
    return fs_manda_orden(n, orden);
}

const char* dame_ref_rio(int r)
{
    return rio_o_cero(r) ? rios[r].ref : "";
}

const char* dame_dnis_rio(int r)
{
    return rio_o_cero(r) ? rios[r].dnis : "";
}

const char* dame_ext_rio(int r)
{
    return rio_o_cero(r) ? rios[r].ext : "";
}
