/*
 * Runs the web fetches of each account from permission to clean-up. The calls go Permitida,
 * Prepara, Arranca, then Termina on the completion event, and Leido once the reply is used;
 * leyendo stays set from Prepara to Leido, which keeps a second fetch out. A worker overtaken by a
 * new one moves to apartados until its own event, or Espera, joins it. The slots have no lock, so
 * one thread has to make these calls.
 */
#include "webservices/estado_web.h"

#include "base/log.h"
#include "base/reloj.h"
#include "base/restos.h"
#include "base/rutas.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

void borra(const std::string& ruta)
{
    if (!ruta.empty() && unlink(ruta.c_str()) != 0 && errno != ENOENT)
        escribe_log("\n[WEB] No se pudo borrar %s: %s", ruta.c_str(), strerror(errno));
}

} // namespace

// Five kinds need only four prefixes, because acciones_buzon shares "buzones" with the list.
int web_quita_restos()
{
    // The prefixes of TEstadoWeb's kinds, and of the deletions' reply files.
    static const char* const kPrefijos[] = {"historial", "buzones", "extensiones", "nombre_voip"};
    const std::string carpeta(GetTempPath().utf8_str());
    int n = 0;
    for (const char* p : kPrefijos)
        n += quita_restos(carpeta, p);
    return n;
}

bool web_leido_hace_poco(const std::string& registrado, const std::string& usuario, int64_t ultima)
{
    // With a last read at 1000, a fetch at 1058 is refused and one at 1059 allowed. The difference
    // is signed, so a clock set back also counts as recent.
    return registrado == usuario && static_cast<int64_t>(reloj_ahora()) - ultima < kLecturaReciente;
}

TLecturasWeb::TLecturasWeb(const char* prefijo) : prefijo(prefijo) {}

TLecturasWeb::~TLecturasWeb()
{
    Espera();
}

TPermisoLectura TLecturasWeb::Permitida(int nuser, const std::string& registrado, const std::string& usuario) const
{
    // A user out of range is refused as if busy, before any array is indexed.
    if (!TEstadoWeb::UsuarioValido(nuser))
        return TPermisoLectura::YaLeyendo;
    if (leyendo[nuser])
        return TPermisoLectura::YaLeyendo;
    if (web_leido_hace_poco(registrado, usuario, ultima_lectura[nuser]))
        return TPermisoLectura::HacePoco;
    return TPermisoLectura::Si;
}

int TLecturasWeb::Prepara(int nuser)
{
    if (!TEstadoWeb::UsuarioValido(nuser))
        return -1;
    std::string ruta;
    const int fd = rutas_fichero_temporal(prefijo, ruta);
    // Clearing the flag lets a later attempt through.
    if (fd < 0) {
        escribe_log("\n[WEB] Sin fichero de respuesta para %s del usuario %d", prefijo, nuser);
        leyendo[nuser] = false;
        return -1;
    }
    // An earlier worker still running keeps its own path, so overwriting this one does not lose
    // its file.
    fichero[nuser] = ruta;
    fallo[nuser] = false;
    motivo[nuser].clear();
    lectura[nuser] = TLecturaWeb();
    leyendo[nuser] = true;
    return fd;
}

bool TLecturasWeb::Arranca(int nuser, std::unique_ptr<TTrabajadorWeb> hilo)
{
    if (!TEstadoWeb::UsuarioValido(nuser) || !hilo)
        return false;
    // Moved before the new worker takes the slot. The worker object keeps its address, which is
    // how Termina knows it again.
    if (hilos[nuser]) {
        escribe_log("\n[WEB] %s del usuario %d: la peticion anterior sigue, su respuesta no se leera", prefijo,
                    nuser);
        apartados.push_back(std::move(hilos[nuser]));
    }
    if (hilo->Run() != wxTHREAD_NO_ERROR) {
        hilo.reset(); // closes the reply file
        borra(fichero[nuser]);
        leyendo[nuser] = false;
        return false;
    }
    hilos[nuser] = std::move(hilo);
    return true;
}

// Looks among the set-aside workers first, so a late event cannot be taken for the current fetch
// of that user. leyendo is left set: the caller reads the reply and then calls Leido.
bool TLecturasWeb::Termina(int nuser, bool fallo_peticion, const void* hilo)
{
    for (auto it = apartados.begin(); it != apartados.end(); ++it) {
        if (it->get() != hilo)
            continue;
        (*it)->Wait(wxTHREAD_WAIT_BLOCK);
        // The path comes from the worker, as fichero[nuser] may already name the newer reply.
        borra((*it)->Fichero());
        apartados.erase(it);
        return false;
    }
    // A null hilo skips the identity test and takes whatever worker the slot holds.
    if (!TEstadoWeb::UsuarioValido(nuser) || (hilo && hilos[nuser].get() != hilo))
        return false;
    if (hilos[nuser]) {
        // The join comes before the worker's results are touched: until the thread ends it could
        // still be writing them.
        hilos[nuser]->Wait(wxTHREAD_WAIT_BLOCK);
        motivo[nuser] = hilos[nuser]->Motivo();
        lectura[nuser] = std::move(hilos[nuser]->Lectura());
        hilos[nuser].reset();
    }
    fallo[nuser] = fallo_peticion;
    return true;
}

// The event's text is the user number: "2" is user 2, while "0", "4" or a word is refused. It is
// checked as a long, before narrowing to int.
bool TLecturasWeb::Termina(const wxCommandEvent& evento)
{
    long n = 0;
    if (!evento.GetString().ToLong(&n) || n < 1 || n > 3)
        return false;
    return Termina(static_cast<int>(n), evento.GetExtraLong() != 0, evento.GetClientData());
}

void TLecturasWeb::Leido(int nuser)
{
    if (!TEstadoWeb::UsuarioValido(nuser))
        return;
    borra(fichero[nuser]);
    lectura[nuser] = TLecturaWeb();
    leyendo[nuser] = false;
    // Set whatever fallo says, so a failed request also holds back the next one.
    ultima_lectura[nuser] = reloj_ahora();
}

// Leaves no worker behind, so a second call, as from the destructors after Cierra, finds nothing
// to do.
void TLecturasWeb::Espera()
{
    // Replies nobody will read: their files go with them.
    for (auto& h : hilos) {
        if (h) {
            h->Wait(wxTHREAD_WAIT_BLOCK);
            borra(h->Fichero());
            h.reset();
        }
    }
    for (auto& h : apartados) {
        h->Wait(wxTHREAD_WAIT_BLOCK);
        borra(h->Fichero());
    }
    apartados.clear();
}

// Closing here sets the flag before the members go; their own destructors would otherwise wait for
// requests nobody had told to end.
TEstadoWeb::~TEstadoWeb()
{
    Cierra();
}

void TEstadoWeb::Cierra()
{
    cerrando = true;
    // With the flag already up, all requests wind down at once, though they are joined in turn.
    historial.Espera();
    buzones.Espera();
    extensiones.Espera();
    nombre_voip.Espera();
    acciones_buzon.Espera();
}

TLecturasWeb* TEstadoWeb::DeEvento(int id)
{
    switch (id) {
    case ID_HILO_BUZONES: return &buzones;
    case ID_HILO_HISTORIAL: return &historial;
    case ID_HILO_NOMBRE_VOIP: return &nombre_voip;
    case ID_HILO_EXTENSIONES: return &extensiones;
    case ID_HILO_ACCION_BUZON: return &acciones_buzon;
    default: return nullptr;
    }
}

// A last read at 0 is long past for web_leido_hace_poco, so the next fetch is allowed unless one
// is still running. timestamp_historial is kept.
void TEstadoWeb::Olvida(int nuser)
{
    if (!UsuarioValido(nuser))
        return;
    buzones.ultima_lectura[nuser] = 0;
    historial.ultima_lectura[nuser] = 0;
    extensiones.ultima_lectura[nuser] = 0;
    ultima_lectura_contactos[nuser] = 0;
    contador_historial[nuser] = 0;
    contador_buzones[nuser] = 0;
}
