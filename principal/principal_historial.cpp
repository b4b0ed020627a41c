// The call history of each account: the local call added at hang-up, the
// reader of the service's history, and selecting or dialling an entry.
#include "base/log.h"
#include "base/reloj.h"
#include "principal/lineas.h"
#include "principal/principal.h"
#include "settings/configuracion.h"
#include "webservices/historial.h"
#include "webservices/web_comun.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace {

// The user a history list belongs to: the list that sent the event, else 0.
template <class TLista>
int usuario_de_lista(TLista* const (&listas)[4], const wxObject* objeto)
{
    // Slot 0 is skipped: accounts count from 1, which leaves 0 free to mean that no list matched.
    // Null lists are passed over first, so an event without a source object matches nothing.
    for (int n = 1; n <= NUM_USUARIOS; n++)
        if (listas[n] && listas[n] == objeto)
            return n;
    return 0;
}

} // namespace

// Everything but the account is read from lineas[linea] as it stands at the moment of the call, so
// this has to run before the line's record is reset for another call.
void TPrincipal::RegistrarLlamadaHistorial(int linea, bool guarda)
{
    escribe_log("\nRegistrarLlamadaHistorial(linea = %d, guarda = %d) (%d)", linea, guarda ? 1 : 0, __LINE__);
    if (linea < 1 || linea > NUM_LINEAS)
        return;
    const TLinea& l = lineas[linea];
    const int64_t ahora = reloj_ahora();
    TLlamadaHistorial h;
    // A line that never got a start time is entered as a call of this moment with duration 0.
    h.inicio = l.inicio > 0 ? l.inicio : ahora;
    const int64_t dura = l.inicio > 0 ? ahora - l.inicio : 0;
    // A clock set back during the call would give a negative difference, which becomes 0; a huge
    // one is capped before it is narrowed to int. Start 1000 and now 1075 give 75.
    h.duracion = dura > 0 ? static_cast<int>(std::min<int64_t>(dura, INT32_MAX)) : 0;
    lay_copia_texto(h.numero, sizeof h.numero, l.numero);
    lay_copia_texto(h.quien, sizeof h.quien, l.quien);
    lay_copia_texto(h.dnis, sizeof h.dnis, l.dnis);
    lay_copia_texto(h.ext, sizeof h.ext, l.ext);
    lay_copia_texto(h.ref, sizeof h.ref, l.ref);
    // The state at hang-up decides the kind. An incoming call that lasted under a second counts as
    // missed even from an established state, while an outgoing one stays outgoing whatever its
    // duration.
    switch (l.estado) {
    case TEL_LLAMADA_ENTRANTE:
    case TEL_ESTABLECIDA_ENTRANTE:
    case TEL_HOLD_ENTRANTE: h.tipo = h.duracion < 1 ? TLlamadaHistorial::kPerdida : TLlamadaHistorial::kEntrante; break;
    case TEL_LLAMANDO:
    case TEL_ESTABLECIDA_SALIENTE:
    case TEL_HOLD_SALIENTE: h.tipo = TLlamadaHistorial::kSaliente; break;
    default: h.tipo = TLlamadaHistorial::kPerdida; break;
    }
    h.nuser = linea_a_usuario[linea];
    AgregarLlamadaHistorial(h);
}

// For a single new call: the list is refreshed at once, where RegistrarEntradaHistorial leaves
// that to its caller.
void TPrincipal::AgregarLlamadaHistorial(const TLlamadaHistorial& h)
{
    if (!historial_se_lista(h) || !TEstadoWeb::UsuarioValido(h.nuser))
        return;
    // Without a settings object nothing is listed, unlike in LeerHistorial, which then takes the
    // module as on.
    if (!HayConfiguracion() || !configuracion->modulo_historial)
        return;
    LlenarPaginasOcultas();
    lista_historial[h.nuser]->RegistrarLlamada(h);
    lista_historial[h.nuser]->Refresca();
    lista_historial_acc[h.nuser]->RegistrarLlamada(h);
}

// Applies the same tests as AgregarLlamadaHistorial but does not refresh, so that
// LeerHistorialPostCurl can add a whole reply and refresh once at the end.
void TPrincipal::RegistrarEntradaHistorial(const TLlamadaHistorial& h)
{
    if (!historial_se_lista(h) || !TEstadoWeb::UsuarioValido(h.nuser))
        return;
    if (!HayConfiguracion() || !configuracion->modulo_historial)
        return;
    LlenarPaginasOcultas();
    lista_historial[h.nuser]->RegistrarLlamada(h);
    lista_historial_acc[h.nuser]->RegistrarLlamada(h);
}

void TPrincipal::LeerHistorialPostCurl(int nuser)
{
    escribe_log("\nLeerHistorialPostCurl(nuser=%d)", nuser);
    if (!TEstadoWeb::UsuarioValido(nuser))
        return;
    const int64_t inicio = reloj_ahora();
    // A reply may come before the pages were filled.
    LlenarPaginasOcultas();
    // LeerHistorial disabled both lists when it sent the request. They come back before the
    // outcome is looked at, so a failed read cannot leave them disabled.
    lista_historial[nuser]->Enable(true);
    lista_historial_acc[nuser]->Enable(true);
    PaginaCuenta(nuser, "historial", {libroHistorial, libroHistorialAcc},
                 {paginas_historial[nuser], paginas_historial_acc[nuser]});
    escribe_log("\npaginas historial = %ld", static_cast<long>(libroHistorial->GetPageCount()));

    const std::string& fichero = web.historial.fichero[nuser];
    escribe_log("\nfichero xml = %s", fichero.c_str());
    // The worker has read the reply: here the lists are only filled.
    TLecturaWeb& leido = web.historial.lectura[nuser];
    // The entries are moved out, so leido.historial must not be read after this line; legible is a
    // separate field and still holds.
    TRespuestaHistorial r = std::move(leido.historial);
    bool legible = false;
    std::string motivo;
    // A failed request never reaches the second test, so legible stays false for both kinds of
    // failure and only motivo tells them apart.
    if (web.historial.fallo[nuser]) {
        escribe_log("\nLeerHistorialPostCurl: la peticion fallo, el historial sigue como estaba (%d)", __LINE__);
        motivo = web.historial.motivo[nuser];
    } else if (!(legible = leido.legible)) {
        escribe_log("\nError: No se pudo leer el XML (%d)", __LINE__);
        motivo = "respuesta ilegible";
    }
    // A first read that fails leaves no loading row behind: the list says why.
    if (!legible && web.timestamp_historial[nuser] == 0) {
        // With "respuesta ilegible" the row reads "No se pudo leer el historial (respuesta
        // ilegible)"; an empty reason leaves the brackets out.
        const std::string texto = "No se pudo leer el historial" + (motivo.empty() ? "" : " (" + motivo + ")");
        lista_historial[nuser]->Vaciar();
        lista_historial[nuser]->PonerError(texto);
        lista_historial[nuser]->Refresca();
        lista_historial_acc[nuser]->Vaciar();
        lista_historial_acc[nuser]->PonerError(texto);
    }

    if (legible) {
        // Zero means that no timestamp has been kept since the sign-in. The test must come before
        // the new one is stored, or the loading row would stay among the calls.
        if (web.timestamp_historial[nuser] == 0) {
            // The first read after a sign-in: the loading row goes too.
            lista_historial[nuser]->Vaciar();
            lista_historial_acc[nuser]->Vaciar();
        }
        // A reply without a timestamp keeps the old mark, and the next LeerHistorial hands that
        // same value to its worker.
        if (r.hay_timestamp)
            web.timestamp_historial[nuser] = r.timestamp;
    }
    escribe_log("\nllamadas_para_historial.size() = %ld", static_cast<long>(r.llamadas.size()));
    for (const TLlamadaHistorial& h : r.llamadas)
        RegistrarEntradaHistorial(h);
    if (!r.llamadas.empty())
        lista_historial[nuser]->Refresca();

    web.historial.Leido(nuser);
    // A reply that reports an error is not re-read until something asks.
    const int periodo = PeriodoRefresco();
    // A failed or unreadable reply is tried again after the normal period. A period of 0 leaves
    // the timer stopped, as LeerHistorial left it.
    if ((!legible || r.Correcta()) && periodo > 0)
        temporizador_historial[nuser]->Start(periodo);
    escribe_log("\nsalimos de LeerHistorialPostCurl(nuser=%d)", nuser);
    escribe_log("\ntiempo = %lld segundos (%d)", static_cast<long long>(reloj_ahora() - inicio), __LINE__);
}

void TPrincipal::OnHistorialSelect(wxCommandEvent& event)
{
    escribe_log("\nOnHistorialSelect");
    const int fila = event.GetSelection();
    int nuser = modo_accesibilidad ? usuario_de_lista(lista_historial_acc, event.GetEventObject())
                                   : usuario_de_lista(lista_historial, event.GetEventObject());
    // The sender was not one of the lists, so the page in view names the account. Pages are
    // compared by pointer because position is not account number: if only account 2 has a page, it
    // sits at index 0.
    if (nuser == 0) {
        wxChoicebook* libro = modo_accesibilidad ? libroHistorialAcc : libroHistorial;
        const int sel = libro->GetSelection();
        for (int n = 1; n <= NUM_USUARIOS && sel != wxNOT_FOUND; n++)
            if (libro->GetPage(sel) == (modo_accesibilidad ? paginas_historial_acc[n] : paginas_historial[n]))
                nuser = n;
    }
    TLlamadaHistorial h;
    // The order of the tests matters: account and row are checked before the list is indexed, and
    // DameLlamada fills h before its kind is read. Loading and error rows are not calls.
    const bool hay = nuser > 0 && fila >= 0 &&
                     (modo_accesibilidad ? lista_historial_acc[nuser]->DameLlamada(fila, h)
                                         : lista_historial[nuser]->DameLlamada(fila, h)) &&
                     h.tipo != TLlamadaHistorial::kCargando && h.tipo != TLlamadaHistorial::kError;
    if (hay) {
        std::string numero = h.numero;
        // "account.ext" of a PBX: dialled as "*ext" from the same account.
        if (numero.size() > 10 && numero[9] == '.') {
            const int ext = web_entero(numero.substr(10));
            // Only the first nine characters are compared, so a user name with something after
            // them still counts as the same account.
            const bool propia = TEstadoWeb::UsuarioValido(h.nuser) &&
                                strncmp(numero.c_str(), usuario_voip[h.nuser], 9) == 0 &&
                                strlen(usuario_voip[h.nuser]) >= 9;
            // From account 123456789, "123456789.204" becomes "*204"; from another account it
            // becomes "*123456789204".
            numero = propia ? "*" + std::to_string(ext) : "*" + numero.substr(0, 9) + std::to_string(ext);
        }
        PonerNumero(wxString::FromUTF8(numero));
        PonerInfoLlamada("Disponible", wxString::FromUTF8(h.quien));
        PonerInfoAdicionalLlamada(wxString::FromUTF8(h.dnis), wxString::FromUTF8(h.ext));
        if (!numero.empty() && h.nuser > 0)
            PonerFotoContacto(h.nuser, numero.c_str());
    }
    RefrescarInterfaz();
}

// The selection has to run first, since it puts the entry's number in place; OnLlamarClick is then
// called directly, not queued, with a button event made up for it.
void TPrincipal::OnHistorialDblClick(wxCommandEvent& event)
{
    escribe_log("\nOnHistorialDblClick");
    OnHistorialSelect(event);
    wxCommandEvent llamar(wxEVT_BUTTON);
    OnLlamarClick(llamar);
    RefrescarInterfaz();
}
