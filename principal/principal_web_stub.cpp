// The account data the service keeps (call history, voicemail, display
// names, extensions) is not fetched yet: each entry point logs and returns.
// Only the line labels are real, as the sign-in shows the accounts on them.
#include "base/log.h"
#include "principal/principal.h"

// The trace carries both arguments, with the flag written as 1 or 0. Nothing is stored, whatever
// guarda says.
void TPrincipal::RegistrarLlamadaHistorial(int n, bool guarda)
{
    escribe_log("\nRegistrarLlamadaHistorial(linea=%d, guarda=%d)", n, guarda ? 1 : 0);
}

void TPrincipal::LeerNombreVoip(int nuser)
{
    escribe_log("\nLeerNombreVoip(nuser=%d)", nuser);
}

// The third argument has no name here and stays out of the log line. LeerBuzones, LeerHistorial
// and LeerExtensiones have the same shape and leave it out too.
void TPrincipal::LeerContactos(int nuser, const std::string& usuario, const std::string&)
{
    escribe_log("\nLeerContactos(nuser=%d, usuario=%s)", nuser, usuario.c_str());
}

void TPrincipal::LeerBuzones(int nuser, const std::string& usuario, const std::string&)
{
    escribe_log("\nLeerBuzones(nuser=%d, usuario=%s)", nuser, usuario.c_str());
}

void TPrincipal::LeerHistorial(int nuser, const std::string& usuario, const std::string&)
{
    escribe_log("\nLeerHistorial(nuser=%d, usuario=%s)", nuser, usuario.c_str());
}

void TPrincipal::LeerExtensiones(int nuser, const std::string& usuario, const std::string&)
{
    escribe_log("\nLeerExtensiones(nuser=%d, usuario=%s)", nuser, usuario.c_str());
}

// Puts one account's reading state back to its start: the last history reading goes to 0 and the
// five flags for readings in progress are dropped. The arrays are indexed by account number from
// 1, so 0 and anything above NUM_USUARIOS return before the indexing.
void TPrincipal::ReiniciarLecturas(int nuser)
{
    if (nuser < 1 || nuser > NUM_USUARIOS)
        return;
    ultima_lectura_historial[nuser] = 0;
    leyendo_historial[nuser] = leyendo_buzon[nuser] = leyendo_nombre_voip[nuser] = false;
    leyendo_extensiones[nuser] = leyendo_contactos[nuser] = false;
}

// Shows one name in two places, the line's text and its button, built from the same padded text. A
// line outside 1 to NUM_LINEAS is ignored.
void TPrincipal::PonerNombreUsuario(int n, const wxString& nombre)
{
    if (n < 1 || n > NUM_LINEAS)
        return;
    // 13 characters, right-aligned; a longer name keeps its first 12.
    wxString texto = nombre.length() < 14 ? nombre : nombre.Left(12);
    // Blanks go in front up to 13 characters: "Ana" gets ten, and a 14-character name, cut to 12,
    // gets one. A name of exactly 13 goes in whole.
    if (texto.length() < 13)
        texto = wxString(' ', 13 - texto.length()) + texto;
    TextoLinea(n)->SetLabel(texto);
    BotonTextoLinea(n)->SetLabel(wxString::Format("L%d: ", n) + texto);
    // A new label can need another width, so both panels place their children again.
    panelLineas->Layout();
    panelLineasAcc->Layout();
}

void TPrincipal::OnThreadCompletion(wxCommandEvent& event)
{
    escribe_log("\nOnThreadCompletion(id=%d)", event.GetId());
}

void TPrincipal::OnBuzonTimer(wxTimerEvent& event)
{
    escribe_log("\nOnBuzonTimer(id=%d)", event.GetId());
}

void TPrincipal::OnHistorialTimer(wxTimerEvent& event)
{
    escribe_log("\nOnHistorialTimer(id=%d)", event.GetId());
}

void TPrincipal::OnHistorialSelect(wxCommandEvent&)
{
    escribe_log("\nOnHistorialSelect");
}

void TPrincipal::OnHistorialDblClick(wxCommandEvent&)
{
    escribe_log("\nOnHistorialDblClick");
}

void TPrincipal::OnBuzonSelect(wxCommandEvent&)
{
    escribe_log("\nOnBuzonSelect");
}

void TPrincipal::OnBuzonDblClick(wxCommandEvent&)
{
    escribe_log("\nOnBuzonDblClick");
}

void TPrincipal::OnBuzonLinkClick(wxHtmlLinkEvent&)
{
    // Not skipped: the list must not follow the link by itself.
    escribe_log("\nOnBuzonLinkClick");
}

void TPrincipal::OnBuzonCambiaCuenta(wxBookCtrlEvent& event)
{
    escribe_log("\nOnBuzonCambiaCuenta");
    // Skip() lets the event go on to further handlers, so the book's own handling of the page
    // change is not cut off here.
    event.Skip();
}

void TPrincipal::OnBorrarBuzonDblClick(wxCommandEvent&)
{
    escribe_log("\nOnBorrarBuzonDblClick");
}

void TPrincipal::OnCambiarPagina(wxCommandEvent&)
{
    escribe_log("\nOnCambiarPagina");
}

void TPrincipal::OnPrimera(wxHyperlinkEvent&)
{
    escribe_log("\nOnPrimera");
}

void TPrincipal::OnAnterior(wxHyperlinkEvent&)
{
    escribe_log("\nOnAnterior");
}

void TPrincipal::OnSiguiente(wxHyperlinkEvent&)
{
    escribe_log("\nOnSiguiente");
}

void TPrincipal::OnUltima(wxHyperlinkEvent&)
{
    escribe_log("\nOnUltima");
}

void TPrincipal::OnCambiarMPP(wxCommandEvent&)
{
    escribe_log("\nOnCambiarMPP");
}

void TPrincipal::OnActualizarApis(wxCommandEvent&)
{
    escribe_log("\nOnActualizarApis");
}
