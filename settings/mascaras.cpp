/*
 * Fetches the caller-ID masks of each account in the background and sets the chosen one on
 * request. LeerMascaras starts a worker thread per configured account; the worker downloads the
 * reply into a temporary file, closes it and queues an event, and OnThreadCompletion joins the
 * worker before LeerMascarasPostCurl parses the file and fills the choice control.
 * EstablecerMascara goes the other way: it turns the selected text back into a number and sends it
 * in a blocking request. The per-account arrays are used from index 1 to 3, and leyendo_mascaras
 * marks an account whose fetch has not been dealt with yet.
 */
#include "settings/mascaras.h"

#include "base/log.h"
#include "base/rutas.h"
#include "base/servicio.h"
#include "settings/configuracion.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

const char* const kRutaMascaras = "/cgi-bin/brisanter2/apimascaras";
// The password never reaches the log.
const char* const kPasswordLog = "xxxxxxxxx";
// A masking number is held in at most this many characters.
constexpr size_t kMascaraMaxima = 127;

// Atomic because worker threads read the limits while they build their requests, when another
// thread may be changing them.
std::atomic<long> limite_conexion_s{10};
std::atomic<long> limite_total_s{20};

// Copies the host and both limits at the moment of the call, so a later change reaches only the
// requests built after it.
THttpPeticion peticion(THttpMetodo metodo)
{
    THttpPeticion p;
    p.host = servicio().servidor_web;
    p.ruta = kRutaMascaras;
    p.metodo = metodo;
    p.limite_conexion_s = limite_conexion_s;
    p.limite_total_s = limite_total_s;
    return p;
}

std::string u8s(const wxString& s)
{
    return std::string(s.utf8_str());
}

// An empty path and a file that is already gone both count as done; any other failure is logged
// and the caller carries on.
void borra(const std::string& ruta)
{
    if (!ruta.empty() && unlink(ruta.c_str()) != 0 && errno != ENOENT)
        escribe_log("\n[MASCARAS] No se pudo borrar %s: %s (%d)", ruta.c_str(), strerror(errno), __LINE__);
}

} // namespace

THttpPeticion mascaras_peticion_lista(const std::string& usuario, const std::string& password)
{
    THttpPeticion p = peticion(THttpMetodo::Get);
    p.campos.Anade("usuario_voip", usuario);
    p.campos.Anade("password_voip", password);
    p.campos.Anade("from", "voip_pralix_desktop");
    return p;
}

THttpPeticion mascaras_peticion_poner(const std::string& usuario, const std::string& password,
                                      const std::string& mascara)
{
    THttpPeticion p = peticion(THttpMetodo::PostUrl);
    p.campos.Anade("usuario_voip", usuario);
    p.campos.Anade("password_voip", password);
    p.campos.Anade("accion", "poner");
    p.campos.Anade("mascara", mascara);
    return p;
}

void mascaras_pon_limites(long conexion_s, long total_s)
{
    limite_conexion_s = conexion_s;
    limite_total_s = total_s;
}

CurlMascarasThread::CurlMascarasThread(wxEvtHandler* destino, int nuser, const std::string& usuario,
                                       const std::string& password, int fd, const std::string& fichero,
                                       const std::atomic<bool>* cancelado)
    : wxThread(wxTHREAD_JOINABLE), nuser(nuser), fd(fd), destino(destino), cancelado(cancelado)
{
    escribe_log("\n[CurlMascarasThread] CurlMascarasThread::CurlMascarasThread()");
    this->usuario = usuario;
    this->password = password;
    this->fichero = fichero;
    escribe_log("\n[CurlMascarasThread] Hilo creado");
}

CurlMascarasThread::~CurlMascarasThread()
{
    escribe_log("\n[CurlMascarasThread 0x%lx] CurlMascarasThread::~CurlMascarasThread()",
                static_cast<unsigned long>(GetId()));
    // Entry leaves fd at -1 once it has closed it, so this close serves a thread object that never
    // ran, such as one whose Run failed.
    if (fd >= 0)
        close(fd);
}

wxThread::ExitCode CurlMascarasThread::Entry()
{
    const unsigned long id = static_cast<unsigned long>(GetCurrentId());
    escribe_log("\n[CurlMascarasThread 0x%lx] CurlMascarasThread::Entry()", id);
    escribe_log("\n[CurlMascarasThread 0x%lx] LeerMascaras: usuario=%s, nuser=%d", id, usuario.c_str(), nuser);
    escribe_log("\n[CurlMascarasThread 0x%lx] vamos a hacer el curl_easy_init()...", id);
    escribe_log("\n[CurlMascarasThread 0x%lx] guardaremos el historial en %s", id, fichero.c_str());

    THttpPeticion p = mascaras_peticion_lista(usuario, password);
    // The lambda copies the pointer, not the flag, so the flag must outlive the request. A null
    // pointer means that the fetch cannot be cancelled.
    p.cancelar = [c = cancelado] { return c && c->load(); };
    // A second request, carrying kPasswordLog, is built just for the log, so the logged address
    // keeps the form of the real one.
    escribe_log("\n[CurlMascarasThread 0x%lx] POST %s", id,
                http_url(mascaras_peticion_lista(usuario, kPasswordLog)).c_str());
    const THttpResultado r = http_pide(p, fd);
    escribe_log("\n[CurlMascarasThread 0x%lx] curl_easy_perform() hecho", id);
    const bool fallo = !r.Ok();
    if (fallo)
        escribe_log("\n[CurlMascarasThread 0x%lx] no hay mascaras: curl=%d estado=%ld %s (%d)", id,
                    static_cast<int>(r.codigo), r.estado, r.error.c_str(), __LINE__);
    close(fd);
    // Keeps the destructor from closing the same number again, which by then could belong to
    // another open file.
    fd = -1;
    // The file is complete and closed before the event leaves.
    Termina(fallo);
    escribe_log("\n[CurlMascarasThread 0x%lx] salimos de Entry()", id);
    return nullptr;
}

// Runs on the worker thread, so it touches no control and passes the outcome through the event
// queue. wxQueueEvent takes ownership of the event, which must not be used or deleted afterwards.
void CurlMascarasThread::Termina(bool fallo)
{
    auto* e = new wxCommandEvent(wxEVT_COMMAND_ENTER, kEventoMascaras);
    e->SetInt(kEventoMascaras);
    e->SetString(wxString::Format("%i", nuser));
    e->SetExtraLong(fallo ? 1 : 0);
    wxQueueEvent(destino, e);
}

void TConfiguracion::LeerMascaras()
{
    for (int n = 1; n <= 3; n++) {
        if (usuarios_voip[n].empty())
            continue;
        escribe_log("\nLeerMascaras: usuario=%s", usuarios_voip[n].c_str());
        if (leyendo_mascaras[n]) {
            escribe_log("\nLeerMascaras: ya estamos leyendo, asi que salimos");
            return;
        }
        // The old entries and both maps go before the fetch starts, so that nothing of the
        // previous list can be matched against the new one.
        choices_mascaras[n]->Clear();
        choices_mascaras[n]->Disable();
        mascaras_por_texto[n].clear();
        mascaras_por_telefono[n].clear();
        leyendo_mascaras[n] = true;

        std::string ruta;
        const int fd = rutas_fichero_temporal("mascaras", ruta);
        if (fd < 0) {
            leyendo_mascaras[n] = false;
            continue;
        }
        ficheros_mascaras[n] = ruta;
        auto hilo = std::make_unique<CurlMascarasThread>(this, n, usuarios_voip[n], passwords_voip[n], fd, ruta,
                                                         &cerrando);
        if (hilo->Run() != wxTHREAD_NO_ERROR) {
            escribe_log("\nNo se pudo crear el hilo para leer las mascaras");
            // Destroying the thread object closes fd, which it has owned since its construction;
            // the temporary file is then removed by its path.
            hilo.reset();
            borra(ruta);
            leyendo_mascaras[n] = false;
            continue;
        }
        hilos[n] = std::move(hilo);
    }
}

void TConfiguracion::TerminaHilo(int nuser)
{
    if (hilos[nuser]) {
        // A joinable thread must be waited for before its object is deleted. After the completion
        // event the wait is short, as Entry has little left to do.
        hilos[nuser]->Wait(wxTHREAD_WAIT_BLOCK);
        hilos[nuser].reset();
    }
}

void TConfiguracion::OnThreadCompletion(wxCommandEvent& event)
{
    long n = 0;
    // Text that is not a number becomes 0, which the range check below turns away.
    if (!event.GetString().ToLong(&n))
        n = 0;
    escribe_log("\nTConfiguracion::OnThreadCompletion tipo=%d, nuser=%ld", event.GetInt(), n);
    if (event.GetInt() != kEventoMascaras)
        return;
    if (n < 1 || n > 3) {
        escribe_log("\nTConfiguracion::OnThreadCompletion: nuser=%ld out of bounds (%d)", n, __LINE__);
        return;
    }
    const int nuser = static_cast<int>(n);
    TerminaHilo(nuser);
    if (event.GetExtraLong() != 0) {
        // No masks: nothing is listed, and the next showing fetches again.
        borra(ficheros_mascaras[nuser]);
        choices_mascaras[nuser]->Clear();
        choices_mascaras[nuser]->Disable();
        mascara_actual[nuser].clear();
        leyendo_mascaras[nuser] = false;
        return;
    }
    LeerMascarasPostCurl(nuser);
}

void TConfiguracion::LeerMascarasPostCurl(int nuser)
{
    if (nuser < 1 || nuser > 3)
        return;
    escribe_log("\nLeerMascarasPostCurl(nuser=%d)", nuser);
    escribe_log("\nfichero xml = %s", ficheros_mascaras[nuser].c_str());
    wxChoice* choice = choices_mascaras[nuser];
    std::vector<TElementoMascaras> elementos;
    const bool bien = mascaras_lee_fichero(ficheros_mascaras[nuser], elementos);
    mascara_actual[nuser].clear();
    if (bien) {
        for (const TElementoMascaras& e : elementos) {
            // The current mask is only remembered here, since its own entry may come later in the
            // reply; the selection is made after the loop.
            if (e.actual) {
                escribe_log("\nmascara actual = %s", e.telefono.c_str());
                mascara_actual[nuser] = e.telefono;
                continue;
            }
            escribe_log("\nmascara = %s", e.telefono.c_str());
            escribe_log("\netiqueta = %s", e.etiqueta.c_str());
            if (e.telefono.empty())
                continue;
            // Number 600 with label Casa gives "600 - Casa". One map leads from that text back to
            // 600 when the mask is set, the other from 600 to the text when the current mask is
            // selected.
            const wxString entrada = wxString::FromUTF8(mascaras_entrada(e.telefono, e.etiqueta));
            // Enabled only once there is a usable mask, so an empty or unreadable list leaves the
            // control disabled and EstablecerMascara with nothing to send.
            choice->Enable();
            choice->Append(entrada);
            mascaras_por_texto[nuser][entrada] = e.telefono;
            mascaras_por_telefono[nuser][e.telefono] = entrada;
        }
    } else {
        escribe_log("\nError: No se pudo leer el XML (%d)", 1084);
    }
    if (!mascara_actual[nuser].empty()) {
        // A current mask without an entry in the list leaves the control with no selection.
        const auto it = mascaras_por_telefono[nuser].find(mascara_actual[nuser]);
        if (it != mascaras_por_telefono[nuser].end()) {
            const int i = choice->FindString(it->second, true);
            if (i != wxNOT_FOUND)
                choice->SetSelection(i);
        }
    }
    // The list that has just arrived is no change of the user's.
    config_inicial = LeerConfig();
    borra(ficheros_mascaras[nuser]);
    // Cleared last, once the file is gone, because from here on LeerMascaras may start a new fetch
    // for this account.
    leyendo_mascaras[nuser] = false;
}

// Blocks the calling thread until the reply arrives or a time limit runs out. Returns true as well
// when there is nothing to set: a number outside 1 to 3, an account without a user, or a disabled
// control.
bool TConfiguracion::EstablecerMascara(int nuser)
{
    if (nuser < 1 || nuser > 3 || usuarios_voip[nuser].empty() || !choices_mascaras[nuser]->IsEnabled())
        return true;
    const wxString etiqueta = choices_mascaras[nuser]->GetStringSelection();
    const auto it = mascaras_por_texto[nuser].find(etiqueta);
    // A selection that the map does not know, or no selection at all, gives an empty number, and
    // the request is sent with it.
    std::string mascara = it != mascaras_por_texto[nuser].end() ? it->second : std::string();
    if (mascara.size() > kMascaraMaxima)
        mascara.resize(kMascaraMaxima);
    escribe_log("\netiq=%s masc=%s", u8s(etiqueta).c_str(), mascara.c_str());
    escribe_log("\nEstablecerMascara: usuario=%s nueva_mascara=%s", usuarios_voip[nuser].c_str(), mascara.c_str());

    const THttpPeticion p = mascaras_peticion_poner(usuarios_voip[nuser], passwords_voip[nuser], mascara);
    std::string ruta;
    const int fd = rutas_fichero_temporal("mascaras", ruta);
    if (fd < 0)
        return false;
    escribe_log("\nPOST https://%s%s?usuario_voip=%s&password_voip=%s&accion=poner&mascara=%s", p.host.c_str(),
                p.ruta.c_str(), usuarios_voip[nuser].c_str(), kPasswordLog, mascara.c_str());
    const THttpResultado r = http_pide(p, fd);
    close(fd);
    const bool bien = r.Ok();
    if (!bien)
        escribe_log("\nEstablecerMascara: no se pudo poner la mascara: curl=%d estado=%ld %s (%d)",
                    static_cast<int>(r.codigo), r.estado, r.error.c_str(), __LINE__);
    else if (!mascaras_xml_correcto(ruta))
        escribe_log("\nError: No se pudo leer el XML (%d)", 1028);
    borra(ruta);
    return bien;
}
