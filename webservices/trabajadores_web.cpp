/*
 * Runs one web request per joinable thread and hands the outcome to a window. Entry fixes the
 * order: Trabaja sends what Peticion built and the reply goes into fd, fd is closed, Lee parses
 * the file by its path into lectura, and the completion event leaves last. The derived workers
 * supply the request, the log line and the reader; the voicemail action also replaces Trabaja. The
 * owner's closing flag is polled during the transfer and once more before reading. The event
 * carries a pointer to the worker itself, so whoever receives it must join the thread before using
 * its results or deleting it.
 */
#include "webservices/trabajadores_web.h"

#include "base/log.h"
#include "webservices/web_comun.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>

namespace {

// Guards al_leer, which one thread may replace while several workers are copying it.
std::mutex cerrojo_al_leer;
TAlLeerWeb al_leer;

} // namespace

void web_pon_al_leer(TAlLeerWeb f)
{
    // A worker that has already copied the previous function still calls that one; the new one
    // applies to workers that reach the copy later.
    std::lock_guard<std::mutex> cierre(cerrojo_al_leer);
    al_leer = std::move(f);
}

// Only stores the parameters and logs: the thread starts when the owner calls Run. The worker owns
// fd from here on, while cancelado stays the owner's and must outlive the thread.
TTrabajadorWeb::TTrabajadorWeb(const TTextos& textos, int evento, wxEvtHandler* destino, int nuser,
                               const std::string& usuario, const std::string& password, int fd,
                               const std::string& fichero, const std::atomic<bool>* cancelado)
    : wxThread(wxTHREAD_JOINABLE), textos(textos), evento(evento), destino(destino), nuser(nuser),
      usuario(web_corta(usuario, kCuentaWebMaxima)), password(web_corta(password, kCuentaWebMaxima)), fd(fd),
      fichero(fichero), cancelado(cancelado)
{
    escribe_log("\n[%s] %s::%s()", textos.clase, textos.clase, textos.clase);
    escribe_log("\n[%s] %s", textos.clase, textos.creado);
}

TTrabajadorWeb::~TTrabajadorWeb()
{
    escribe_log("\n[%s 0x%lx] %s::~%s()", textos.clase, static_cast<unsigned long>(GetId()), textos.clase,
                textos.clase);
    // True only when Entry never closed it, for instance because the thread was never started;
    // Entry leaves -1 behind.
    if (fd >= 0)
        close(fd);
}

wxThread::ExitCode TTrabajadorWeb::Entry()
{
    const unsigned long id = static_cast<unsigned long>(GetCurrentId());
    escribe_log("\n[%s 0x%lx] %s", textos.clase, id, textos.entrada);
    LogParametros(id);
    escribe_log("\n[%s 0x%lx] vamos a hacer el curl_easy_init()...", textos.clase, id);
    escribe_log("\n[%s 0x%lx] %s%s", textos.clase, id, textos.fichero, fichero.c_str());

    // Trabaja returns true for failure, the reverse of THttpResultado::Ok.
    const bool fallo = Trabaja(id);
    close(fd);
    // The number may be given to another file as soon as it is closed, so forgetting it keeps the
    // destructor from closing somebody else's descriptor.
    fd = -1;
    // The reply is read here, however long that takes, so that the window
    // and its telephony tick never wait on it; not when closing.
    if (!fallo && !(cancelado && cancelado->load())) {
        // The function is copied under the lock and called outside it, so one that blocks, or that
        // calls web_pon_al_leer itself, does not hold up the other workers or deadlock.
        TAlLeerWeb antes;
        {
            std::lock_guard<std::mutex> cierre(cerrojo_al_leer);
            antes = al_leer;
        }
        if (antes)
            antes(evento);
        // What Lee finds does not alter fallo: a good reply that cannot be parsed still arrives as
        // a success, and the receiver learns of it from lectura.legible.
        Lee();
    }
    // The file is complete and closed, and read, before the event leaves.
    auto* e = new wxCommandEvent(wxEVT_COMMAND_ENTER, evento);
    e->SetInt(evento);
    e->SetString(wxString::Format("%i", nuser));
    e->SetExtraLong(fallo ? 1 : 0);
    // A bare pointer: the event does not own the worker and deleting the event does not free it.
    e->SetClientData(this);
    // Hands e over to the queue, so e may not be touched afterwards. destino has to exist until
    // the thread is joined.
    wxQueueEvent(destino, e);
    // Runs after the event has left, so the thread may still be alive, and using its members,
    // while the handler runs.
    escribe_log("\n[%s 0x%lx] salimos de Entry()", textos.clase, id);
    return nullptr;
}

bool TTrabajadorWeb::Trabaja(unsigned long id)
{
    THttpPeticion p = Peticion();
    // Captures the pointer rather than the flag's value, so a closing flag raised in mid-transfer
    // is seen at the next check. A null pointer means the transfer is not cancelled this way.
    p.cancelar = [c = cancelado] { return c && c->load(); };
    // The request is built from the account's password, so its URL passes through http_enmascara
    // before it is logged.
    escribe_log("\n[%s 0x%lx] Llamamos a %s", textos.clase, id, http_enmascara(http_url(p)).c_str());
    const THttpResultado r = http_pide(p, fd);
    if (textos.log_hecho)
        escribe_log("\n[%s 0x%lx] curl_easy_perform() hecho", textos.clase, id);
    if (r.Ok())
        return false;
    // Written before the event is queued; the owner's join then makes it readable from the other
    // thread.
    motivo = web_motivo_fallo(r);
    escribe_log("\n[%s 0x%lx] la peticion fallo: curl=%d estado=%ld %s", textos.clase, id,
                static_cast<int>(r.codigo), r.estado, r.error.c_str());
    return true;
}

CurlHistorialThread::CurlHistorialThread(wxEvtHandler* destino, int nuser, const std::string& usuario,
                                         const std::string& password, int64_t timestamp, int bd, int fd,
                                         const std::string& fichero, int contador,
                                         const std::atomic<bool>* cancelado)
    : TTrabajadorWeb({"CurlHistorialThread", "Hilo creado", "CurlHistorialThread::Entry()",
                      "guardaremos el historial en ", true},
                     ID_HILO_HISTORIAL, destino, nuser, usuario, password, fd, fichero, cancelado),
      timestamp(timestamp), bd(bd), contador(contador)
{
}

void CurlHistorialThread::Lee()
{
    // Keeps at most kHistorialRespuestaMaxima calls, so a huge reply cannot make the window fill
    // its lists without end.
    lectura.legible =
        historial_lee_fichero(fichero, usuario, nuser, lectura.historial, kHistorialRespuestaMaxima);
}

THttpPeticion CurlHistorialThread::Peticion() const
{
    // timestamp goes on as it was given; historial_peticion turns 0 or below into the date of
    // seven days ago.
    return historial_peticion(usuario, password, timestamp, bd, contador);
}

void CurlHistorialThread::LogParametros(unsigned long id) const
{
    escribe_log("\n[%s 0x%lx] LeerHistorial: nuser=%d, usuario=%s, contador=%d", textos.clase, id, nuser,
                usuario.c_str(), contador);
}

CurlBuzonesThread::CurlBuzonesThread(wxEvtHandler* destino, int nuser, const std::string& usuario,
                                     const std::string& password, int pagina, int mpp, int fd,
                                     const std::string& fichero, int contador, const std::atomic<bool>* cancelado)
    : TTrabajadorWeb({"CurlBuzonesThread", "Se crea el hilo", "CurlThread::Entry()", "guardamos los buzones en ",
                      false},
                     ID_HILO_BUZONES, destino, nuser, usuario, password, fd, fichero, cancelado),
      pagina(pagina), mpp(mpp), contador(contador)
{
}

void CurlBuzonesThread::Lee()
{
    TRespuestaBuzon& r = lectura.buzon;
    // The lower bound of 1 matters because of the cast: an mpp of -1 would become the largest
    // size_t and lift the limit, while here it reads one entry.
    lectura.legible = buzon_lee_fichero(fichero, nuser, r, static_cast<size_t>(std::max(1, mpp)));
    if (!r.hay_total)
        return;
    // Has to follow the reading, as the number of entries really received is one of the inputs.
    // The corrected total replaces the reply's, so the window sees only that one.
    const int total = buzon_total_posible(r.total, pagina, mpp, r.entradas.size());
    if (total != r.total)
        escribe_log("\ntotal del buzon %d, tomamos %d", r.total, total);
    r.total = total;
}

THttpPeticion CurlBuzonesThread::Peticion() const
{
    return buzon_peticion_lista(usuario, password, pagina, mpp, contador);
}

void CurlBuzonesThread::LogParametros(unsigned long id) const
{
    escribe_log("\n[%s 0x%lx] LeerBuzones: nuser=%d, usuario=%s, pagina=%d, contador=%d", textos.clase, id, nuser,
                usuario.c_str(), pagina, contador);
}

CurlNombreVoipThread::CurlNombreVoipThread(wxEvtHandler* destino, int nuser, const std::string& usuario,
                                           const std::string& password, int fd, const std::string& fichero,
                                           const std::atomic<bool>* cancelado)
    : TTrabajadorWeb({"CurlNombreVoipThread", "Hilo creado", "CurlNombreVoipThread::Entry()",
                      "guardaremos el nombre en ", true},
                     ID_HILO_NOMBRE_VOIP, destino, nuser, usuario, password, fd, fichero, cancelado)
{
}

void CurlNombreVoipThread::Lee()
{
    // An empty name with legible true is a valid answer, different from a reply that could not be
    // read.
    lectura.legible = nombre_voip_lee_fichero(fichero, lectura.nombre);
}

THttpPeticion CurlNombreVoipThread::Peticion() const
{
    return nombre_voip_peticion(usuario, password);
}

void CurlNombreVoipThread::LogParametros(unsigned long id) const
{
    escribe_log("\n[%s 0x%lx] LeerNombreVoIP: nuser=%d, usuario=%s", textos.clase, id, nuser, usuario.c_str());
}

CurlExtensionesThread::CurlExtensionesThread(wxEvtHandler* destino, int nuser, const std::string& usuario,
                                             const std::string& password, int fd, const std::string& fichero,
                                             const std::atomic<bool>* cancelado)
    : TTrabajadorWeb({"CurlExtensionesThread", "Hilo creado", "CurlExtensionesThread::Entry()",
                      "guardaremos las extensiones en ", true},
                     ID_HILO_EXTENSIONES, destino, nuser, usuario, password, fd, fichero, cancelado)
{
}

void CurlExtensionesThread::Lee()
{
    lectura.legible = extensiones_lee_fichero(fichero, lectura.extensiones);
}

THttpPeticion CurlExtensionesThread::Peticion() const
{
    return extensiones_peticion(usuario, password);
}

void CurlExtensionesThread::LogParametros(unsigned long id) const
{
    escribe_log("\n[%s 0x%lx] LeerExtensiones: nuser=%d, usuario=%s", textos.clase, id, nuser, usuario.c_str());
}

CurlAccionBuzonThread::CurlAccionBuzonThread(wxEvtHandler* destino, int nuser, const std::string& usuario,
                                             const std::string& password, TAccion accion,
                                             std::vector<std::string> ficheros, int fd, const std::string& fichero,
                                             const std::atomic<bool>* cancelado)
    : TTrabajadorWeb({"CurlAccionBuzonThread", "Hilo creado", "CurlAccionBuzonThread::Entry()",
                      "fichero de respuesta vacio en ", false},
                     ID_HILO_ACCION_BUZON, destino, nuser, usuario, password, fd, fichero, cancelado),
      accion(accion), ficheros(std::move(ficheros))
{
}

// Replaces the plain request because listening does not use the reply file. Only a deletion goes
// on to the base method, and from there to Peticion.
bool CurlAccionBuzonThread::Trabaja(unsigned long id)
{
    // Fails before any request is made, which also guarantees that ficheros[0] exists below and
    // that Peticion is not asked to delete an empty list.
    if (ficheros.empty())
        return true;
    // Downloads the first name only, whatever the list's length. The closing flag is passed along
    // because this path skips the base method that installs it in the request.
    if (accion == TAccion::escuchar)
        return !buzon_descarga(usuario, password, ficheros[0], cancelado).ok;
    return TTrabajadorWeb::Trabaja(id);
}

// The deletion's request.
THttpPeticion CurlAccionBuzonThread::Peticion() const
{
    // One name uses the single-message request; two or more use the one for several.
    return ficheros.size() == 1 ? buzon_peticion_borrar(usuario, password, ficheros[0])
                                : buzon_peticion_borrar_varios(usuario, password, ficheros);
}

void CurlAccionBuzonThread::LogParametros(unsigned long id) const
{
    escribe_log("\n[%s 0x%lx] %s: nuser=%d, usuario=%s, nficheros=%d", textos.clase, id,
                accion == TAccion::escuchar ? "EscucharBuzon" : "EliminarBuzon", nuser, usuario.c_str(),
                static_cast<int>(ficheros.size()));
}
