// The SIP stack's receive side on one core: the parser on the messages the
// service sends most, the dispatcher on a new call and on a hang-up, the
// framing of a TLS stream cut at random places, and the digest of a
// REGISTER. Each reports messages per second.
//
// Prints the table and the parser's goal met or missed; exits 0 either way.
#include "base/log.h"
#include "base/servicio.h"
#include "sip/digest_sip.h"
#include "sip/encuadre.h"
#include "sip/funciones_sip.h"
#include "sip/parser_sip.h"
#include "sip/procesa_sip.h"
#include "sip/rio.h"
#include "sip/transporte_tls.h"
#include "tests/support/servicio_prueba.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Builds the body first, because its size goes into the headers. Each line gets its CRLF here, so
// callers pass bare lines and leave out Content-Type and Content-Length, which are added last.
std::string une(const std::vector<std::string>& cabeceras, const std::vector<std::string>& cuerpo = {})
{
    std::string b;
    for (const auto& l : cuerpo)
        b += l + "\r\n";
    std::string m;
    for (const auto& l : cabeceras)
        m += l + "\r\n";
    if (!b.empty())
        m += "Content-Type: application/sdp\r\n";
    // The CRLFs of the body count: a body of just "v=0" gives Content-Length 5. An empty body
    // gives 0 and no Content-Type. The second CRLF is the blank line that ends the headers.
    m += "Content-Length: " + std::to_string(b.size()) + "\r\n\r\n";
    return m + b;
}

// A new call as the service sends it: two Vias, the caller's name, its
// User-to-User values and the SDP with every codec the service offers.
std::string invite(const std::string& callid)
{
    return une({"INVITE sips:600111111@127.0.0.1:40312;transport=tls SIP/2.0",
                "Via: SIP/2.0/TLS 192.0.2.20:5061;branch=z9hG4bK5e0d41a7c39f;rport",
                "Via: SIP/2.0/TLS 192.0.2.21:5061;branch=z9hG4bK77a3c1e2b08d;received=192.0.2.21",
                "Record-Route: <sips:192.0.2.20:5061;lr;transport=tls>",
                "From: \"Oficina Central\" <sips:955201347@pralix.example>;tag=8a41c2f0",
                "To: <sips:600111111@pralix.example>",
                "Call-ID: " + callid,
                "CSeq: 412 INVITE",
                "Contact: <sips:955201347@192.0.2.20:5061;transport=tls>",
                "Max-Forwards: 69",
                "Allow: INVITE, ACK, BYE, CANCEL, OPTIONS, PRACK, NOTIFY, UPDATE, REFER",
                "Supported: 100rel, timer, replaces",
                "Session-Expires: 1800;refresher=uac",
                "P-Preferred-Identity: <sips:955201347@pralix.example>",
                "P-src-ip: 192.0.2.44",
                "User-to-User: ref:5123456789",
                "User-to-User: dnis:955201347",
                "User-to-User: ext:207"},
               {"v=0", "o=- 48211 1 IN IP4 192.0.2.30", "s=Servicio", "c=IN IP4 192.0.2.30", "t=0 0",
                "m=audio 31000 RTP/AVP 8 0 18 101", "a=rtpmap:8 PCMA/8000", "a=rtpmap:0 PCMU/8000",
                "a=rtpmap:18 G729/8000", "a=fmtp:18 annexb=no", "a=rtpmap:101 telephone-event/8000",
                "a=fmtp:101 0-15", "a=ptime:30", "a=sendrecv"});
}

const std::string kCallidInvite = "5c1e7d9a0b3f4a62e1d07b94@192.0.2.20";
// Shared by kBye and the slot that procesa fills, so the hang-up matches a live call. It must stay
// defined above kBye, since these strings are built in order of definition when the program
// starts.
const std::string kCallidVivo = "3f0a6c1d2e9b4871@127.0.0.1";

const std::string kOkRegister =
    une({"SIP/2.0 200 OK", "Via: SIP/2.0/TLS 127.0.0.1:40312;branch=z9hG4bKA1B2C3D4;received=127.0.0.1",
         "From: <sips:600111111@pralix.example>;tag=K9L8M7N6", "To: <sips:600111111@pralix.example>;tag=as5f1e2d3c",
         "Call-ID: 9a8b7c6d5e4f@127.0.0.1", "CSeq: 20002 REGISTER",
         "Contact: <sips:600111111@127.0.0.1:40312;transport=tls>;expires=3600", "Expires: 3600",
         "Authentication-Info: bd=7 cd=1001 brisanter", "Server: pralix-sbc"});

const std::string k401 = une(
    {"SIP/2.0 401 Unauthorized", "Via: SIP/2.0/TLS 127.0.0.1:40312;branch=z9hG4bKE5F6G7H8;received=127.0.0.1",
     "From: <sips:600111111@pralix.example>;tag=K9L8M7N6", "To: <sips:600111111@pralix.example>;tag=as5f1e2d3c",
     "Call-ID: 9a8b7c6d5e4f@127.0.0.1", "CSeq: 20001 REGISTER",
     "WWW-Authenticate: Digest realm=\"pralix.example\", nonce=\"6a1f0c9e8d7b6a5f4e3d2c1b0a998877\", "
     "qop=\"auth\", algorithm=MD5",
     "Server: pralix-sbc"});

const std::string kNotifyOrden =
    une({"NOTIFY sips:600111111@pralix.example SIP/2.0", "Via: SIP/2.0/TLS 192.0.2.20:5061;branch=z9hG4bK0c9d8e7f6a5b",
         "From: <sips:servicio@pralix.example>;tag=f00dcafe", "To: <sips:600111111@pralix.example>",
         "Call-ID: 77e1d0c9b8a7@192.0.2.20", "CSeq: 88 NOTIFY", "Event: Llamada tel=600123123 user=600111111 ",
         "Contact: <sips:servicio@192.0.2.20:5061;transport=tls>", "Max-Forwards: 70"});

const std::string kBye =
    une({"BYE sips:600111111@127.0.0.1:40312;transport=tls SIP/2.0",
         "Via: SIP/2.0/TLS 192.0.2.20:5061;branch=z9hG4bK1a2b3c4d5e6f", "From: <sips:600111111@pralix.example>;tag=3d9e",
         "To: \"Oficina Central\" <sips:955201347@pralix.example>;tag=8a41c2f0", "Call-ID: " + kCallidVivo,
         "CSeq: 413 BYE", "Max-Forwards: 70"});

// A started stack with two users, whose answers go nowhere.
void arranca_pila()
{
    // The library may call a benchmark function several times while it looks for an iteration
    // count, and each call comes through here, so state left by an earlier run or another
    // benchmark is reset first.
    fs_reinicia_estado();
    TServicio s = servicio_por_defecto();
    s.servidor_sip = "127.0.0.1";
    servicio_prueba_pon(s);
    fs_inicializa("127.0.0.1", "aa:bb:cc:dd:ee:ff", "600111111", "clave1", "600222222", "clave2", "", "", 40000, 40009,
                  "eth", "Linux");
    zPonerSumideroEnvio([](const char*) { return 0; });
}

// Times the parser alone: the text is copied once into the global mensaje, and the loop parses
// that same buffer again and again.
void parsea(benchmark::State& estado, std::string texto, int esperado)
{
    arranca_pila();
    // fs_parsea_mensaje takes no length, so the zeros left after the text mark its end. texto must
    // be shorter than mensaje, as the memcpy does not check.
    memset(mensaje, 0, sizeof mensaje);
    memcpy(mensaje, texto.data(), texto.size());
    // Checked once before timing, so a message taken for another kind is reported as an error and
    // gives no rate.
    if (fs_parsea_mensaje() != esperado) {
        estado.SkipWithError("unexpected parse result");
        return;
    }
    for (auto _ : estado) {
        // DoNotOptimize keeps the unused result alive, and ClobberMemory makes the compiler treat
        // the parser's writes to memory as seen; without them part of the work could be dropped.
        benchmark::DoNotOptimize(fs_parsea_mensaje());
        benchmark::ClobberMemory();
    }
    // From this the library derives items_per_second, the counter TInforme reads for the goal.
    estado.SetItemsProcessed(estado.iterations());
    estado.SetBytesProcessed(estado.iterations() * static_cast<int64_t>(texto.size()));
    estado.counters["bytes"] = static_cast<double>(texto.size());
}

// Times the whole dispatch of one message. With con_rio the message must land in slot 1, prepared
// here; without it, in slot 0 of a freshly started stack.
void procesa(benchmark::State& estado, std::string texto, int esperado, bool con_rio)
{
    arranca_pila();
    if (con_rio) {
        // Slot 1 holds an answered call, as the hang-up finds it.
        memset(&rios[1], 0, sizeof rios[1]);
        rios[1].abierto = 2;
        rios[1].pos = POS_ENTRANTE_CONTESTADA;
        snprintf(rios[1].callid, sizeof rios[1].callid, "%s", kCallidVivo.c_str());
        // Ties the Call-ID to slot 1; the check below expects the dispatcher to come back with
        // that slot for kBye.
        fs_mapea_callid(rios[1].callid, 1);
    }
    // Neither case expects -1, so a dispatcher that leaves rio untouched fails the check.
    int rio = -1;
    if (fs_procesa_mensaje(&rio, texto.c_str(), static_cast<int>(texto.size())) != esperado ||
        rio != (con_rio ? 1 : 0)) {
        estado.SkipWithError("unexpected dispatch result");
        return;
    }
    for (auto _ : estado) {
        // Unlike in parsea, the text goes in with its length on every pass, so taking the message
        // in is part of the time.
        benchmark::DoNotOptimize(fs_procesa_mensaje(&rio, texto.c_str(), static_cast<int>(texto.size())));
        benchmark::ClobberMemory();
    }
    estado.SetItemsProcessed(estado.iterations());
}

// 100 messages of the four kinds back to back, cut into reads of 1 to 1,500
// bytes at places drawn once with a fixed seed.
void encuadra(benchmark::State& estado)
{
    // Taken in turn, so the 100 messages hold 20 of each. Only the INVITE has a body; the others
    // are framed with a Content-Length of 0.
    const std::string tipos[] = {invite(kCallidInvite), kOkRegister, k401, kNotifyOrden, kBye};
    std::string flujo;
    for (int k = 0; k < 100; k++)
        flujo += tipos[k % 5];
    std::mt19937 azar(20260101);
    std::uniform_int_distribution<size_t> largo(1, 1500);
    std::vector<std::pair<size_t, size_t>> lecturas;
    // largo gives at least 1, so p advances each time, and the min keeps the last read inside the
    // stream: with 700 bytes left and 1200 drawn, n is 700 and the loop ends.
    for (size_t p = 0; p < flujo.size();) {
        const size_t n = std::min(largo(azar), flujo.size() - p);
        lecturas.push_back({p, n});
        p += n;
    }
    static char buffer[TAM_MENSAJE_SIP];
    std::string espera;
    for (auto _ : estado) {
        int mensajes = 0;
        // Holds the bytes of an unfinished message between reads. Cleared so that each pass starts
        // on a message boundary.
        espera.clear();
        for (const auto& [p, n] : lecturas) {
            TEncuadre r = zEncuadrar(espera, flujo.data() + p, n, buffer, sizeof buffer);
            // One read can complete several messages, and each call hands over one at most. The
            // calls with no new bytes drain what espera already holds; without them the rest would
            // wait for the next read.
            while (r.resultado > 0) {
                mensajes++;
                r = zEncuadrar(espera, "", 0, buffer, sizeof buffer);
            }
        }
        if (mensajes != 100) {
            estado.SkipWithError("the stream did not give 100 messages");
            return;
        }
    }
    // One pass is 100 messages, so 10 passes a second are reported as 1000 items a second.
    estado.SetItemsProcessed(estado.iterations() * 100);
    estado.SetBytesProcessed(estado.iterations() * static_cast<int64_t>(flujo.size()));
    estado.counters["lecturas"] = static_cast<double>(lecturas.size());
}

// RFC 2617's own example, qop "auth".
void digest(benchmark::State& estado)
{
    // The check and the loop share this lambda, so what is timed is what was checked. The stack is
    // not started: every input is an argument.
    const auto calcula = [] {
        return fs_calcula_digest("MD5", "Mufasa", "testrealm@host.com", "Circle Of Life",
                                 "dcd98b7102dd2f0e8b11d0f600bfb0c093", "00000001", "0a4f113b", "auth", "GET",
                                 "/dir/index.html", "");
    };
    if (strcmp(calcula(), "6629fae49393a05397450978507c4ef1") != 0) {
        estado.SkipWithError("wrong digest");
        return;
    }
    for (auto _ : estado)
        benchmark::DoNotOptimize(calcula());
    estado.SetItemsProcessed(estado.iterations());
}

// Keeps the parser's INVITE rate for the goal printed at the end.
class TInforme : public benchmark::ConsoleReporter {
public:
    // Colour only on a terminal, so output sent to a file or a pipe carries no escape codes.
    TInforme() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
    double invites_por_segundo = 0;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // With repetitions, each one is stored in turn and the median, reported after them,
        // overwrites them: 510000, 480000 and 530000 leave 510000. The other aggregates, such as
        // the mean, are passed over.
        for (const auto& r : runs)
            // One run, or the median of the repetitions.
            if (r.run_name.function_name == "parsea/invite_sdp" && !r.error_occurred &&
                (r.run_type == Run::RT_Iteration || r.aggregate_name == "median")) {
                const auto it = r.counters.find("items_per_second");
                if (it != r.counters.end())
                    invites_por_segundo = it->second;
            }
        // The base class prints the table; without this call the rows would be lost.
        ConsoleReporter::ReportRuns(runs);
    }
};

void registra()
{
    // RegisterBenchmark keeps copies of its arguments, so inv may end with this function although
    // the benchmarks run later.
    const std::string inv = invite(kCallidInvite);
    // TInforme looks for this exact name: change both together, or the goal is no longer printed.
    benchmark::RegisterBenchmark("parsea/invite_sdp", parsea, inv, EVENTO_INVITE);
    benchmark::RegisterBenchmark("parsea/200_register", parsea, kOkRegister, EVENTO_RESPUESTA);
    benchmark::RegisterBenchmark("parsea/401_reto", parsea, k401, EVENTO_RESPUESTA);
    benchmark::RegisterBenchmark("parsea/notify_orden", parsea, kNotifyOrden, EVENTO_LLAMADA);
    benchmark::RegisterBenchmark("procesa/invite_rio_libre", procesa, inv, EVENTO_INVITE, false);
    benchmark::RegisterBenchmark("procesa/bye_rio_vivo", procesa, kBye, EVENTO_BYE, true);
    benchmark::RegisterBenchmark("encuadre/100_mensajes", encuadra);
    benchmark::RegisterBenchmark("digest/md5_auth", digest);
}

} // namespace

int main(int argc, char** argv)
{
    pon_nombre_base_log("");
    // Has to come before RunSpecifiedBenchmarks, which runs only what is registered by then.
    registra();
    benchmark::Initialize(&argc, argv);
    TInforme informe;
    benchmark::RunSpecifiedBenchmarks(&informe);
    // Still 0 when a filter left the INVITE benchmark out or it ended in an error; then no goal is
    // printed.
    if (informe.invites_por_segundo > 0)
        printf("\nGoal (a target, not a gate):\n  parsea/invite_sdp %.0f INVITEs/s on one core, goal >= 500000: %s\n",
               informe.invites_por_segundo, informe.invites_por_segundo >= 500000 ? "met" : "MISSED");
    benchmark::Shutdown();
    return 0;
}
