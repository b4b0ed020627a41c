// The contacts store with 10,000 contacts (two phones, one e-mail, one extra
// field and two groups each) in a private HOME:
// (i) loading the cache: deciphered, parsed, read into the maps by XMLToMap
//     and indexed as it goes; goal at most 200 ms;
// (ii) MapToXML of the same set (serialised, enciphered, written, renamed);
// (iii) dameIdTelefono: a hit by digits (first ask, then from the index) and
//     a miss (a full scan of every phone, then remembered);
// (iv) the search a keystroke in the panel's search box runs: every contact
//     matched, the rows rebuilt and sorted by the panel's own code; a one-letter
//     text that matches all of them and a five-letter one that matches few;
//     and the list a listing's reply rebuilds on the window's thread (the
//     search box empty: every contact, sorted); goal at most 50 ms.
//
// (v) an edit: the handling of a contact update's reply (its status read,
//     memory changed and the cache's element replaced, with the reply's
//     time stamps): "en_el_hilo" as the window used to do it, three
//     rewrites of the cache made there; "lote", the cache's one rewrite
//     handed to the writer thread, whose time is reported apart. Goal for
//     what the window's thread pays: at most 50 ms.
// (vi) a group's deletion and a sync's merge of a changes reply (one
//     contact changed): the handling as the window makes it, the cache's whole
//     rewrite handed to the writer thread, whose time is reported apart.
//     Goal for the window's thread: at most 50 ms each.
//
// Prints the table and, for the benchmarks that ran, the goal met or
// missed; exits 0 either way.
#include "base/log.h"
#include "base/rutas.h"
#include "contacts/busqueda_contactos.h"
#include "contacts/datos_contactos.h"
#include "contacts/ficheros_contactos.h"
#include "contacts/indice_telefonos.h"
#include "contacts/query_string.h"
#include "contacts/sincronizacion_contactos.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

namespace {

constexpr int kContactos = 10000;
constexpr double kMetaCargaMs = 200;
constexpr double kMetaTeclaMs = 50;
constexpr double kMetaEdicionMs = 50;

// Negative: the benchmark did not run (filtered out), and its goal is not printed.
double carga_ms = -1;
double tecla_ms[3] = {-1, -1, -1};
double edicion_ms[2] = {-1, -1};
double escritor_ms = 0;
// Group deletion, merge: the window's thread and the writer's.
double aparte_ms[2] = {-1, -1};
double aparte_escritor_ms[2] = {0, 0};

const char* cumple(double ms, double meta)
{
    return ms <= meta ? "met" : "MISSED";
}

// A private HOME for the run, removed at the end.
class THome {
public:
    THome()
    {
        std::string plantilla = (std::filesystem::temp_directory_path() / "pralix-bench-XXXXXX").string();
        if (mkdtemp(plantilla.data()))
            home = plantilla;
        setenv("HOME", home.c_str(), 1);
        rutas_olvida();
    }
    ~THome()
    {
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }

private:
    std::string home;
};

std::string telefono(int i, int n)
{
    char t[32];
    snprintf(t, sizeof t, "+34 6%02d %03d %03d", n * 7 + i % 3, (i / 1000) % 1000, i % 1000);
    return t;
}

// The set in memory, stored as the account's cache.
void llena(TDatosContactos& d)
{
    for (int g = 1; g <= 20; g++)
        d.GruposActuales.emplace(10 + g, TGrupo{10 + g, wxString::Format("Grupo %d", g), 0, false});
    for (int i = 1; i <= kContactos; i++) {
        TContacto c;
        c.id = i;
        c.nombre = wxString::Format("Nombre%d", i);
        c.apellidos = wxString::FromUTF8("Pérez Gómez");
        c.domicilio = "Calle Mayor 1";
        c.poblacion = "Madrid";
        c.cp = "28001";
        c.provincia = "Madrid";
        c.pais = wxString::FromUTF8("España");
        c.organizacion = "Pralix";
        c.puesto = "Ventas";
        c.nota = "Cliente desde 2019";
        c.foto = "0123456789abcdef0123456789abcdef";
        c.telefonos.emplace_back(telefono(i, 0), wxString::FromUTF8("Móvil Casa"));
        c.telefonos.emplace_back(telefono(i, 1), "Tlf. Oficina");
        c.emails.emplace_back(wxString::Format("nombre%d@example.org", i), "Trabajo");
        c.extras.emplace_back("Web", wxString::Format("https://example.org/%d", i));
        c.grupos_id = {0, 11 + i % 20, 11 + (i + 7) % 20};
        d.ContactosActuales.emplace(i, c);
    }
}

// The set as an account's store on disk: its cache written, its lock taken.
void guarda_libreta(TDatosContactos& d)
{
    d.ponerPrincipal("600111222");
    d.comprobarLock();
    llena(d);
    d.MapToXML();
}

void carga(benchmark::State& estado)
{
    THome home;
    {
        TDatosContactos d;
        guarda_libreta(d);
    }
    TDatosContactos d;
    d.ponerPrincipal("600111222");
    double total = 0;
    int n = 0;
    for (auto _ : estado) {
        const auto t0 = std::chrono::steady_clock::now();
        const bool bien = d.XMLToMap(true, "");
        const auto t1 = std::chrono::steady_clock::now();
        if (!bien || d.ContactosActuales.size() != kContactos) {
            estado.SkipWithError("la cache no se carga");
            return;
        }
        const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
        estado.SetIterationTime(ms / 1000);
        total += ms;
        n++;
    }
    carga_ms = total / n;
    estado.counters["telefonos_indexados"] = static_cast<double>(d.cache_telefonos.size());
    estado.counters["bytes_cache"] = static_cast<double>(std::filesystem::file_size(d.ficheroCache()));
}

// The first steps of the load alone: deciphering, then parsing as well.
void etapas(benchmark::State& estado, bool analizar)
{
    THome home;
    TDatosContactos d;
    guarda_libreta(d);
    for (auto _ : estado) {
        if (analizar) {
            xmlDoc* doc = leerXMLCifrado(d.ficheroCache(), true);
            benchmark::DoNotOptimize(doc);
            xmlFreeDoc(doc);
        } else {
            std::string claro;
            decryptFile(d.ficheroCache(), claro);
            benchmark::DoNotOptimize(claro.data());
        }
    }
}

void escritura(benchmark::State& estado)
{
    THome home;
    TDatosContactos d;
    d.ponerPrincipal("600111222");
    d.comprobarLock();
    llena(d);
    for (auto _ : estado)
        if (!d.MapToXML()) {
            estado.SkipWithError("la cache no se escribe");
            return;
        }
}

void busqueda(benchmark::State& estado, bool acierto, bool indexado)
{
    THome home;
    TDatosContactos d;
    llena(d);
    int i = 0;
    if (indexado)
        for (int k = 1; k <= kContactos; k++)
            d.dameIdTelefono(acierto ? soloDigitos(telefono(k, 1)) : "999");
    for (auto _ : estado) {
        i = i % kContactos + 1;
        // Digits only: found by the scan, as a caller's number arrives.
        const std::string numero = acierto ? soloDigitos(telefono(i, 1)) : "999";
        if (!indexado)
            d.cache_telefonos.clear();
        benchmark::DoNotOptimize(d.dameIdTelefono(numero));
    }
}

// One keystroke: the search box holds texto, group 0 is selected. The
// rows are rebuilt and sorted by the panel's own code; its per-row picture
// step is, once every contact's picture has been looked for, one look-up by
// id (the first keystroke also looks each file up on disk once).
void tecla(benchmark::State& estado, const char* texto, int cual)
{
    THome home;
    TDatosContactos d;
    llena(d);
    std::map<int32_t, int> imagen_de;
    for (const auto& [id, c] : d.ContactosActuales)
        imagen_de.emplace(id, 0);
    std::vector<TContacto> filas;
    double total = 0;
    int n = 0;
    int halladas = 0;
    for (auto _ : estado) {
        const auto t0 = std::chrono::steady_clock::now();
        halladas = filasBusqueda(d.ContactosActuales, wxString::FromUTF8(texto), 0, false,
                                 [&](const TContacto& c) {
                                     benchmark::DoNotOptimize(imagen_de.find(c.id));
                                     return c.grupos_id.count(0) > 0;
                                 },
                                 filas);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        estado.SetIterationTime(ms / 1000);
        total += ms;
        n++;
    }
    tecla_ms[cual] = total / n;
    estado.counters["filas"] = halladas;
}

// One update of contact 42 as its reply arrives: the status document
// (with new time stamps) in a reply file, the new record in the query.
void edicion(benchmark::State& estado, bool lote)
{
    THome home;
    TDatosContactos d;
    guarda_libreta(d);
    TSincronizacionContactos sync(d);
    TResultadoContactos r;
    r.accion = CT_ACTUALIZAR;
    r.id = 42;
    r.http.estado = 200;
    r.fichero_escrito = true;
    r.fichero = std::string(GetContactosPath().utf8_str()) + "respuesta_600111222_1_1.tmp";
    TContacto c = d.ContactosActuales.at(42);
    double total = 0, escritor = 0;
    int n = 0;
    for (auto _ : estado) {
        c.nombre = wxString::Format("Editado%d", n);
        r.texto = escribirQueryString(c);
        const std::string reply = "<?xml version=\"1.0\"?><respuesta><error>0</error><id>42</id>"
                                  "<ult_modificado_timestamp>" + std::to_string(1700000000 + n) +
                                  "</ult_modificado_timestamp></respuesta>";
        writeFileEncrypt(r.fichero, reply, TRellenoContactos::Respuesta);
        bool sinc = true;
        const auto t0 = std::chrono::steady_clock::now();
        if (lote) {
            if (!sync.aplicarActualizar(r, sinc)) {
                estado.SkipWithError("la edicion no se aplica");
                return;
            }
        } else {
            sync.leerEstado(r, sinc);
            sync.modificarContactoRAM(42, r.texto);
            d.quitarContactoXML(42);
            d.insertarContactoXML(d.ContactosActuales.at(42));
        }
        const auto t1 = std::chrono::steady_clock::now();
        d.esperaEscrituras();
        const auto t2 = std::chrono::steady_clock::now();
        const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
        estado.SetIterationTime(ms / 1000);
        total += ms;
        escritor += std::chrono::duration<double, std::milli>(t2 - t1).count();
        n++;
    }
    edicion_ms[lote ? 1 : 0] = total / n;
    if (lote)
        escritor_ms = escritor / n;
    estado.counters["escritor_ms"] = escritor / n;
}

// A group's deletion (fusion false) or a changes reply's merge, each
// iteration on a cache of kContactos contacts; the window's part timed.
void aparte(benchmark::State& estado, bool fusion)
{
    THome home;
    TDatosContactos d;
    guarda_libreta(d);
    TSincronizacionContactos sync(d);
    TResultadoContactos r;
    r.accion = fusion ? CT_LISTAR_CAMBIOS : CT_ELIMINAR_GRUPO;
    r.http.estado = 200;
    r.fichero_escrito = true;
    r.fichero = std::string(GetContactosPath().utf8_str()) + "respuesta_600111222_1_1.tmp";
    double total = 0, escritor = 0;
    int n = 0;
    for (auto _ : estado) {
        const int32_t id = 900000 + n;
        std::string reply;
        if (fusion) {
            // The book is full (kContactos is what it keeps): a contact changed.
            TDatosContactos cambios;
            TContacto c = d.ContactosActuales.at(42);
            c.nombre = wxString::Format("Cambiado%d", n);
            cambios.ContactosActuales.emplace(c.id, c);
            cambios.ult_modificado_timestamp = 1700000000 + n;
            reply = cambios.documentoXML();
        } else {
            r.id = id;
            d.GruposActuales.emplace(id, TGrupo{id, wxString::Format("Grupo%d", n), 0, false});
            d.insertarGrupoXML(d.GruposActuales.at(id));
            d.esperaEscrituras();
            reply = "<?xml version=\"1.0\"?><respuesta><error>0</error></respuesta>";
        }
        writeFileEncrypt(r.fichero, reply, TRellenoContactos::Respuesta);
        bool sinc = true;
        const auto t0 = std::chrono::steady_clock::now();
        // As the panel handles a completion: in a lote.
        d.abreLote();
        bool bien = false;
        if (fusion) {
            TCambiosContactos cambios;
            bien = sync.aplicarCambios(r, sinc, cambios) && cambios.modificados.size() == 1;
        } else {
            bien = !sync.leerEstado(r, sinc).error && d.quitarGrupoXML(id);
            d.GruposActuales.erase(id);
        }
        d.cierraLote();
        const auto t1 = std::chrono::steady_clock::now();
        d.esperaEscrituras();
        const auto t2 = std::chrono::steady_clock::now();
        if (!bien) {
            estado.SkipWithError(fusion ? "la fusion no se aplica" : "el grupo no se borra");
            return;
        }
        const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
        estado.SetIterationTime(ms / 1000);
        total += ms;
        escritor += std::chrono::duration<double, std::milli>(t2 - t1).count();
        n++;
    }
    aparte_ms[fusion ? 1 : 0] = total / n;
    aparte_escritor_ms[fusion ? 1 : 0] = escritor / n;
    estado.counters["escritor_ms"] = escritor / n;
}

} // namespace

int main(int argc, char** argv)
{
    pon_nombre_base_log("");
    benchmark::RegisterBenchmark("carga_e_indice/10000", carga)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("carga_e_indice/solo_descifrar", etapas, false)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("carga_e_indice/descifrar_y_analizar", etapas, true)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("MapToXML/10000", escritura)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("dameIdTelefono/acierto_sin_indice", busqueda, true, false)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("dameIdTelefono/acierto_en_indice", busqueda, true, true)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("dameIdTelefono/fallo_sin_indice", busqueda, false, false)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("dameIdTelefono/fallo_en_indice", busqueda, false, true)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("tecla/una_letra", tecla, "n", 0)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("tecla/cinco_letras", tecla, "bre42", 1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("lista/tras_respuesta", tecla, "", 2)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("edicion/en_el_hilo", edicion, false)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("edicion/lote", edicion, true)->UseManualTime()->Unit(benchmark::kMillisecond);
    // Each iteration waits for a whole rewrite or two: a fixed count.
    benchmark::RegisterBenchmark("grupo/borrado", aparte, false)
        ->UseManualTime()
        ->Iterations(20)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("fusion/cambios", aparte, true)
        ->UseManualTime()
        ->Iterations(20)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    printf("\nGoal (a target, not a gate):\n");
    if (carga_ms >= 0)
        printf("  load and index of %d contacts: %.1f ms, goal <= %.0f ms: %s\n", kContactos, carga_ms, kMetaCargaMs,
               cumple(carga_ms, kMetaCargaMs));
    const char* const tecla_que[] = {"search keystroke, one letter", "search keystroke, five letters",
                                     "list rebuilt after a reply"};
    for (int i = 0; i < 3; i++)
        if (tecla_ms[i] >= 0)
            printf("  %s, over %d contacts, rebuild and sort included: %.1f ms, goal <= %.0f ms: %s\n", tecla_que[i],
                   kContactos, tecla_ms[i], kMetaTeclaMs, cumple(tecla_ms[i], kMetaTeclaMs));
    if (edicion_ms[1] >= 0)
        printf("  an edit in a book of %d contacts, on the window's thread: %.1f ms (the writer thread's one "
               "rewrite: %.1f ms), goal <= %.0f ms: %s\n",
               kContactos, edicion_ms[1], escritor_ms, kMetaEdicionMs, cumple(edicion_ms[1], kMetaEdicionMs));
    if (edicion_ms[0] >= 0)
        printf("  the same edit with its three rewrites on the window's thread, as before: %.1f ms\n", edicion_ms[0]);
    const char* const aparte_que[] = {"a group's deletion", "a sync's merge of one changed contact"};
    for (int i = 0; i < 2; i++)
        if (aparte_ms[i] >= 0)
            printf("  %s in a book of %d contacts, on the window's thread: %.1f ms (the writer thread's "
                   "rewrite: %.1f ms), goal <= %.0f ms: %s\n",
                   aparte_que[i], kContactos, aparte_ms[i], aparte_escritor_ms[i], kMetaEdicionMs,
                   cumple(aparte_ms[i], kMetaEdicionMs));
    benchmark::Shutdown();
    return 0;
}
