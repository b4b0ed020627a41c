/*
 * Runs one action of the contacts web service on a thread of its own and reports the outcome as an
 * event. The constructor only stores the parameters; Entry creates a response file, has Peticion
 * build the form from them, sends it, saves the body and queues the result through Envia. The
 * meaning of primero and segundo depends on accion, and Peticion and the first switch of Entry
 * must agree on it. Each way out of Entry sends exactly one event, failures and cancels included.
 * Time limits are shared by all threads, and the cancel flag belongs to the caller.
 */
#include "contacts/servicio_web_contactos.h"

#include "base/aleatorio.h"
#include "base/log.h"
#include "base/reloj.h"
#include "base/rutas.h"
#include "base/servicio.h"
#include "contacts/ficheros_contactos.h"
#include "contacts/query_string.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

const char* const kRutaApiContactos = "/cgi-bin/brisanter2/apicontactos2";

namespace {

// Atomic because worker threads read them while contactos_pon_limites may be storing new ones.
// Peticion copies them, so a change affects only requests built later.
std::atomic<long> limite_conexion_s{10};
std::atomic<long> limite_total_s{120};

std::string u8s(const wxString& s)
{
    return std::string(s.utf8_str());
}

// The text read as a decimal integer; 0 when it does not begin with one.
long numero(const wxString& texto)
{
    const std::string s = u8s(texto);
    return std::strtol(s.c_str(), nullptr, 10);
}

// write may take only part of the bytes, so the loop goes on from where it stopped, and a call
// interrupted by a signal is repeated. True also means that fsync succeeded; an empty body writes
// nothing and depends on fsync alone.
bool escribe_todo(int fd, const std::string& bytes)
{
    size_t hecho = 0;
    while (hecho < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + hecho, bytes.size() - hecho);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        hecho += static_cast<size_t>(n);
    }
    return fsync(fd) == 0;
}

} // namespace

const char* nombreAccionContactos(int accion)
{
    switch (accion) {
    // Both listings have the same name for the service; what sets a listing of changes apart is
    // the timestamps that Peticion adds.
    case CT_LISTAR:
    case CT_LISTAR_CAMBIOS: return "listar";
    case CT_INSERTAR: return "insertar";
    case CT_ELIMINAR: return "eliminar";
    case CT_ACTUALIZAR: return "actualizar";
    case CT_BAJAR_FOTO: return "bajar_foto";
    case CT_INSERTAR_GRUPO: return "insertar_grupo";
    case CT_ELIMINAR_GRUPO: return "eliminar_grupo";
    case CT_ASIGNAR_GRUPO_ID: return "asignar_grupo_id";
    case CT_SUBIR_FOTO_ID: return "subir_foto";
    case CT_ELIMINAR_FOTO_ID: return "eliminar_foto";
    case CT_VACIAR: return "eliminar_todo";
    case CT_ACTUALIZAR_NOMBRE_GRUPO: return "actualizar_nombre_grupo";
    case CT_QUITAR_GRUPO_ID: return "quitar_grupo_id";
    default: return "";
    }
}

TEventoContactos::TEventoContactos(std::shared_ptr<TResultadoContactos> r)
    : wxCommandEvent(wxEVT_COMMAND_ENTER, kEventoContactos), resultado(std::move(r))
{
    // Tests the member, since r has been moved from. The copies let a handler read action, id and
    // text through the plain wxCommandEvent getters; a null result leaves them at their defaults.
    if (resultado) {
        SetInt(resultado->accion);
        SetExtraLong(resultado->id);
        SetString(resultado->texto);
    }
}

void contactos_pon_limites(long conexion_s, long total_s)
{
    limite_conexion_s = conexion_s;
    limite_total_s = total_s;
}

// The thread is joinable, so its owner must wait for it and delete it. destino, semaforo_fotos and
// cancelado are kept as bare pointers and must outlive the thread. mac is cut to 63 characters,
// from and version to 127.
TServicioWebContactos::TServicioWebContactos(wxEvtHandler* destino, const wxString& principal,
                                             const wxString& password, const wxString& bd, bool modo_grupos,
                                             const wxString& remitente, bool es_voip, int accion,
                                             const wxString& primero, const wxString& segundo,
                                             int64_t ult_modificado_timestamp, int64_t ult_eliminado_timestamp,
                                             wxSemaphore* semaforo_fotos, const std::string& mac,
                                             const std::string& from, const std::string& version, int contador,
                                             uint64_t generacion, const std::atomic<bool>* cancelado)
    : wxThread(wxTHREAD_JOINABLE), destino(destino), semaforo_fotos(semaforo_fotos), cancelado(cancelado),
      principal(principal), password(password), bd(bd), remitente(remitente), primero(primero), segundo(segundo),
      es_voip(es_voip), modo_grupos(modo_grupos), accion(accion), contador(contador),
      ult_modificado_timestamp(ult_modificado_timestamp), ult_eliminado_timestamp(ult_eliminado_timestamp),
      mac(mac.substr(0, 63)), from(from.substr(0, 127)), version(version.substr(0, 127)), generacion(generacion)
{
    escribe_log("%s(%d) (accion=%d, principal=%s, primero=%s, segundo=%s, mac=%s): wxThread",
                "TServicioWebContactos::TServicioWebContactos", __LINE__, accion, u8s(principal).c_str(),
                u8s(primero).c_str(), u8s(segundo).c_str(), this->mac.c_str());
}

TServicioWebContactos::~TServicioWebContactos() = default;

void TServicioWebContactos::AnadirCampo(THttpCampos& campos, const std::string& clave, const wxString& valor)
{
    campos.Anade(clave, u8s(valor));
}

void TServicioWebContactos::AnadirCampo(THttpCampos& campos, const std::string& clave, const std::string& valor)
{
    // Literals are wrapped in std::string by the callers, because a bare const char* would fit
    // both overloads equally and not compile.
    campos.Anade(clave, valor);
}

void TServicioWebContactos::AnadirFoto(THttpCampos& campos, const wxString& ruta)
{
    // The content type as the service has always received it.
    campos.AnadeFichero("fichero", u8s(ruta), "foto.jpg", "multiform/data");
    // Peticion reads this flag when it chooses the method: a request with a file must go out as
    // multipart.
    multipart = true;
}

THttpPeticion TServicioWebContactos::Peticion()
{
    THttpPeticion p;
    p.host = bd == "10" ? servicio().servidor_web_alternativo : servicio().servidor_web;
    p.ruta = kRutaApiContactos;
    p.limite_conexion_s = limite_conexion_s;
    p.limite_total_s = limite_total_s;
    THttpCampos& c = p.campos;
    // Reset before any field is added, as only AnadirFoto sets it.
    multipart = false;

    AnadirCampo(c, es_voip ? "usuario_voip" : "principal", principal);
    AnadirCampo(c, es_voip ? "password_voip" : "pass", password);
    AnadirCampo(c, "accion", std::string(DevolverNombreAccion()));
    AnadirCampo(c, "source", std::string("contactos"));
    AnadirCampo(c, "formato", std::string("escapar"));
    if (modo_grupos) {
        AnadirCampo(c, "grupos", std::string("1"));
        AnadirCampo(c, "remitente", remitente);
    }
    // In these group actions segundo is the group's id, except when a group is created: it has no
    // id yet, and segundo is its name.
    switch (accion) {
    case CT_INSERTAR_GRUPO: AnadirCampo(c, "grupo", segundo); break;
    case CT_ELIMINAR_GRUPO:
    case CT_ASIGNAR_GRUPO_ID:
    case CT_ACTUALIZAR_NOMBRE_GRUPO:
    case CT_QUITAR_GRUPO_ID: AnadirCampo(c, "gid", segundo); break;
    default: break;
    }
    // Renaming a group uses primero for the new name, and a new contact has no id to send. In the
    // other actions primero goes out as id.
    if (accion == CT_ACTUALIZAR_NOMBRE_GRUPO)
        AnadirCampo(c, "nombre_grupo", primero);
    else if (accion != CT_INSERTAR)
        AnadirCampo(c, "id", primero);
    if (accion == CT_BAJAR_FOTO) {
        AnadirCampo(c, "size", std::string("120"));
        // The cast comes before the product, so the multiplication is done in 64 bits: 1700000000
        // * 1000 would overflow 32.
        AnadirCampo(c, "t", std::to_string(static_cast<long long>(reloj_ahora()) * 1000));
    }
    // Here segundo is the path of the local picture.
    if (accion == CT_SUBIR_FOTO_ID) {
        AnadirFoto(c, segundo);
        AnadirCampo(c, "listar", std::string("1"));
    }
    // The query string is sent as separate fields with its escapes undone: a note typed as "50%"
    // travels inside segundo as "50%25" and reaches the form as "50%" again.
    if ((accion == CT_INSERTAR || accion == CT_ACTUALIZAR) && !segundo.empty()) {
        for (const TParTextos& par : partirQueryString(segundo))
            AnadirCampo(c, u8s(par.first), par.second);
    }
    // A timestamp of 0 or less is left out of the request, not sent as zero.
    if (accion == CT_LISTAR_CAMBIOS) {
        if (ult_modificado_timestamp > 0)
            AnadirCampo(c, "actualizado", std::to_string(static_cast<long long>(ult_modificado_timestamp)));
        if (ult_eliminado_timestamp > 0)
            AnadirCampo(c, "eliminados", std::to_string(static_cast<long long>(ult_eliminado_timestamp)));
    }
    if (accion == CT_LISTAR || accion == CT_LISTAR_CAMBIOS)
        AnadirCampo(c, "contador", std::to_string(contador));
    if (!mac.empty())
        AnadirCampo(c, "mac", mac);
    if (!from.empty())
        AnadirCampo(c, "from", from);
    if (!version.empty())
        AnadirCampo(c, "version", version);

    // The file test must come first, since the branches below know nothing of the attached file.
    // Reads use GET, and actions that change data use POST.
    if (multipart)
        p.metodo = THttpMetodo::PostMultipart;
    else if (accion == CT_LISTAR || accion == CT_LISTAR_CAMBIOS || accion == CT_BAJAR_FOTO)
        p.metodo = THttpMetodo::Get;
    else
        p.metodo = THttpMetodo::PostUrl;
    // The lambda captures a copy of the pointer and not this, so the request does not depend on
    // the thread object. Without a flag it never cancels.
    const std::atomic<bool>* flag = cancelado;
    p.cancelar = [flag] { return flag && flag->load(); };
    return p;
}

// Returns an open descriptor, which the caller must close, and its path in ruta; on failure -1 and
// an empty ruta. O_EXCL makes the check for an existing name and the creation one step, so two
// threads cannot get the same file. Mode 0600 keeps it to the current user.
int TServicioWebContactos::DevolverNombreFichero(std::string& ruta)
{
    const unsigned long id = static_cast<unsigned long>(GetCurrentId());
    // A name already taken (a left-over or another thread's) is never reused.
    for (int intento = 0; intento < 20; intento++) {
        ruta = rutaRespuestaContactos(principal, fs_aleatorio(10000), static_cast<long>(id));
        if (ruta.empty())
            return -1;
        const int fd = open(ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            escribe_log("%s(%d) 0x%lx respuesta = %s (final)", "TServicioWebContactos::DevolverNombreFichero",
                        __LINE__, id, ruta.c_str());
            return fd;
        }
        // Only a taken name is worth another random one; an error such as a missing directory
        // would just repeat.
        if (errno != EEXIST)
            break;
    }
    escribe_log("%s(%d) 0x%lx ERROR: no se pudo abrir fichero=%s (wb): %s", "TServicioWebContactos::Entry", __LINE__,
                id, ruta.c_str(), strerror(errno));
    ruta.clear();
    return -1;
}

// False means cancelled with no slot taken, so the caller must not post. The flag is read after
// each time-out of 100 ms, not when a slot is free at once, which is why Entry tests it again.
bool TServicioWebContactos::EsperaSemaforo()
{
    // Waits in short steps so that the owner's cancel ends the wait too.
    while (semaforo_fotos->WaitTimeout(100) == wxSEMA_TIMEOUT) {
        if (cancelado && cancelado->load())
            return false;
    }
    return true;
}

wxThread::ExitCode TServicioWebContactos::Entry()
{
    const unsigned long id = static_cast<unsigned long>(GetCurrentId());
    escribe_log("%s(%d) 0x%lx [TServicioWebContactos 0x%lx] TServicioWebContactos::Entry()",
                "TServicioWebContactos::Entry", __LINE__, id, id);
    auto r = std::make_shared<TResultadoContactos>();
    r->accion = accion;
    r->cuenta = principal;
    r->generacion = generacion;
    r->peticion = numero_peticion;
    // Filled in before anything can fail, so that a failure event also tells which contact or
    // group it concerns. In the group actions listed last the id is in segundo and the text in
    // primero, the reverse of the update case. For an insert, primero is the photo, which is only
    // passed on in the result and not sent in the request.
    switch (accion) {
    case CT_INSERTAR:
        r->texto = segundo;
        r->foto = primero;
        break;
    case CT_ELIMINAR:
    case CT_BAJAR_FOTO:
    case CT_SUBIR_FOTO_ID:
    case CT_ELIMINAR_FOTO_ID: r->id = numero(primero); break;
    case CT_ACTUALIZAR:
    case CT_ASIGNAR_GRUPO_ID:
    case CT_QUITAR_GRUPO_ID:
        r->id = numero(primero);
        r->texto = segundo;
        break;
    case CT_ELIMINAR_GRUPO:
    case CT_ACTUALIZAR_NOMBRE_GRUPO:
        r->id = numero(segundo);
        r->texto = primero;
        break;
    default: break;
    }
    // Preset to a failure, so a run that ends before http_pide, for want of a file or by a cancel,
    // cannot be taken for a success.
    r->http.codigo = CURLE_FAILED_INIT;

    if (principal.empty()) {
        // The panel refuses such an action before it starts a thread; the
        // completion still comes, as a failure, so that nothing waits for ever.
        escribe_log("%s(%d) 0x%lx principal.Length() == 0", "TServicioWebContactos::Entry", __LINE__, id);
        Envia(r);
        return reinterpret_cast<ExitCode>(-1);
    }

    std::string ruta;
    // Created before the wait for the semaphore, so a thread that cannot store its response never
    // takes a slot.
    const int fd = DevolverNombreFichero(ruta);
    r->fichero = ruta;
    if (fd < 0) {
        Envia(r);
        return nullptr;
    }

    // Only photo downloads share the semaphore; other actions start without waiting.
    const bool con_semaforo = accion == CT_BAJAR_FOTO && semaforo_fotos;
    bool esperado = true;
    if (con_semaforo) {
        escribe_log("%s:%d esperamos por el semaforo de imagenes...", "TServicioWebContactos::Entry", __LINE__);
        esperado = EsperaSemaforo();
        if (esperado)
            escribe_log("%s:%d semaforo de imagenes en verde", "TServicioWebContactos::Entry", __LINE__);
    }

    if (esperado && !(cancelado && cancelado->load())) {
        const THttpPeticion p = Peticion();
        const char* metodo = p.metodo == THttpMetodo::Get ? "GET" : "POST";
        escribe_log("%s(%d) 0x%lx %s %s%s", "TServicioWebContactos::Entry", __LINE__, id, metodo,
                    http_para_log(p).c_str(), multipart ? " (multipart/form-data)" : "");
        std::string cuerpo;
        r->http = http_pide(p, cuerpo);
        // CURLE_OK says that the transfer finished. The body is then saved without asking Ok(),
        // which only the parsing of a listing requires.
        if (r->http.codigo != CURLE_OK) {
            escribe_log("%s(%d) 0x%lx curl_easy_perform() failed: %s", "TServicioWebContactos::Entry", __LINE__, id,
                        r->http.error.c_str());
        } else if (accion == CT_BAJAR_FOTO) {
            // Photos are stored as received; the other responses are encrypted before they reach
            // the disk.
            r->fichero_escrito = escribe_todo(fd, cuerpo);
            if (!r->fichero_escrito)
                escribe_log("%s(%d) 0x%lx !fwrite", "TServicioWebContactos::Entry", __LINE__, id);
        } else {
            std::string cifrado;
            if (!encryptFile(cuerpo, cifrado, TRellenoContactos::Respuesta)) {
                escribe_log("%s(%d) 0x%lx !rcOut.blockEncrypt", "TServicioWebContactos::Entry", __LINE__, id);
            } else {
                r->fichero_escrito = escribe_todo(fd, cifrado);
                if (!r->fichero_escrito)
                    escribe_log("%s(%d) 0x%lx !fwrite", "TServicioWebContactos::Entry", __LINE__, id);
            }
            // A listing may be megabytes: read here, never on the window's thread.
            if (r->fichero_escrito && r->http.Ok() && (accion == CT_LISTAR || accion == CT_LISTAR_CAMBIOS))
                r->lectura = leeLista(cuerpo);
        }
    }
    // Reached by failed and cancelled runs too. The file then stays behind, empty, and its path
    // still goes out in fichero.
    close(fd);
    multipart = false;

    // Posted only if the wait succeeded: an extra post would add a slot and let more downloads run
    // at once than the semaphore was created for. No return may be added between the wait and this
    // point, or the slot would be lost.
    if (con_semaforo && esperado) {
        escribe_log("%s:%d POST al semaforo de imagenes", "TServicioWebContactos::Entry", __LINE__);
        semaforo_fotos->Post();
    }
    escribe_log("%s(%d) 0x%lx preparamos el evento a mandar %s", "TServicioWebContactos::Entry", __LINE__, id,
                DevolverNombreAccion());
    // Sent after the file is closed, so the receiver finds it complete. From here on the result is
    // shared with the receiver's thread and must not be changed. The exit code is 0 even when the
    // request failed; the outcome is in the result.
    Envia(r);
    escribe_log("%s(%d) 0x%lx FIN DEL HILO %s", "TServicioWebContactos::Entry", __LINE__, id, DevolverNombreAccion());
    return nullptr;
}

// Works on the plain body, not on the encrypted file. The parsed document serves only to read the
// status and may be null, which xmlFreeDoc accepts; the contacts are then read from the bytes, and
// only if documento is set. The first argument tells a full listing from a list of changes.
std::shared_ptr<TLecturaRespuesta> TServicioWebContactos::leeLista(const std::string& cuerpo) const
{
    auto l = std::make_shared<TLecturaRespuesta>();
    xmlDoc* doc = leerXMLDescifrado(cuerpo, true);
    leerEstadoDocumento(doc, *l);
    xmlFreeDoc(doc);
    if (l->documento)
        l->bien = l->contactos.XMLToMapBytes(accion == CT_LISTAR, cuerpo);
    return l;
}

void TServicioWebContactos::Envia(std::shared_ptr<TResultadoContactos> r)
{
    // wxQueueEvent may be called from any thread and takes ownership of the event, so nothing is
    // deleted here. Without a destination the result is simply dropped.
    if (destino)
        wxQueueEvent(destino, new TEventoContactos(std::move(r)));
}
