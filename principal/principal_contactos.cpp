// The contacts module on: one contacts panel per account, built without an
// account and given it once the account has signed in; the caller naming
// and pictures of the call handling come from it and from the external
// address book its reader loaded.
#include "base/log.h"
#include "contacts/panel_contactos.h"
#include "contacts/select_contactos.h"
#include "layouts/listas_web.h"
#include "platform/lector_outlook.h"
#include "principal/lineas.h"
#include "principal/principal.h"
#include "principal/recursos.h"
#include "settings/configuracion.h"
#include "sip/funciones_sip.h"
#include "webservices/web_comun.h"

#include <wx/choicebk.h>
#include <wx/notebook.h>

#include <string>

namespace {

// The database number a panel has until its account brings its own.
constexpr int kBdSinCuenta = 12;

bool cuenta_valida(int n)
{
    return n >= 1 && n <= NUM_USUARIOS;
}

// The k-th entry the external address book holds under numero (the key as
// given: only a number of digits alone matches), or null.
const ContactoOutlook* entrada_externa(const char* numero, int k)
{
    if (!numero || k < 0)
        return nullptr;
    auto [i, fin] = telefonos_outlook.equal_range(numero);
    for (; i != fin; ++i, --k)
        if (k == 0)
            return &i->second;
    return nullptr;
}

} // namespace

void TPrincipal::CrearContactos()
{
    contactos_pendientes = false;
    // Their book is one of the hidden pages.
    LlenarPaginasOcultas();
    if (!configuracion || !configuracion->modulo_contactos)
        return;
    puede_outlook = configuracion->DameAccederOutlook();
    THtmlHistorial* historiales[NUM_USUARIOS + 1] = {nullptr, historial1, historial2, historial3};
    for (int n = 1; n <= NUM_USUARIOS; n++) {
        if (paneles_contactos[n])
            continue;
        auto* panel = new TPanelContactos(this, libroContactos, static_cast<int>(libroContactos->GetPageCount()), "",
                                          "", true, kBdSinCuenta, this, puede_outlook);
        paneles_contactos[n] = panel;
        libroContactos->AddPage(panel, "Contactos", false);
        panel->ponerNavegador(navegador.get());
        cuentas_contactos.insert(n);
        // The history list asks at each row; a panel gone answers nothing.
        // A list not yet built gets its lookup as it is filled.
        if (historiales[n]) {
            historiales[n]->PonBuscaFoto([this, n](const std::string& numero) {
                return paneles_contactos[n] ? paneles_contactos[n]->datos.dameFotoTelefono(numero) : wxString();
            });
        }
        // Built again by the settings while signed in: the account at once.
        if (usuario_voip[n][0])
            DarCuentaContactos(n, usuario_voip[n], password_voip[n]);
    }
    // A panel's controls wait until its page is seen.
    if (!paginas_contactos_atadas) {
        notebookPrincipal->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, &TPrincipal::OnPaginaContactos, this);
        libroContactos->Bind(wxEVT_CHOICEBOOK_PAGE_CHANGED, &TPrincipal::OnPaginaContactos, this);
        paginas_contactos_atadas = true;
    }
    VerPanelContactos();
}

void TPrincipal::CrearContactosPendientes()
{
    if (!contactos_pendientes)
        return;
    CrearContactos();
    QuitarPaginasContactos();
}

void TPrincipal::OnPaginaContactos(wxBookCtrlEvent& event)
{
    event.Skip();
    VerPanelContactos();
}

void TPrincipal::VerPanelContactos()
{
    if (notebookPrincipal->GetCurrentPage() != paginaContactos)
        return;
    wxWindow* vista = libroContactos->GetCurrentPage();
    for (int n = 1; n <= NUM_USUARIOS; n++)
        if (paneles_contactos[n] && paneles_contactos[n] == vista)
            paneles_contactos[n]->crearVista();
}

TSelectContactos* TPrincipal::SelectorContactos(int n)
{
    if (!TienePanelContactos(n))
        return nullptr;
    // Single choice, a line feed between numbers.
    if (!selectores_contactos[n])
        selectores_contactos[n] = new TSelectContactos(this, paneles_contactos[n], false, '\n');
    return selectores_contactos[n];
}

void TPrincipal::BorrarContactos()
{
    contactos_pendientes = false;
    THtmlHistorial* historiales[NUM_USUARIOS + 1] = {nullptr, historial1, historial2, historial3};
    for (int n = NUM_USUARIOS; n >= 1; n--) {
        TPanelContactos* panel = paneles_contactos[n];
        if (!panel)
            continue;
        if (historiales[n])
            historiales[n]->PonBuscaFoto(nullptr);
        // The picker goes before its panel, which it reads.
        delete selectores_contactos[n];
        selectores_contactos[n] = nullptr;
        // Out of the book first: the book keeps a pointer to each page. The
        // panel's destructor joins its running requests.
        const int pagina = libroContactos->FindPage(panel);
        if (pagina != wxNOT_FOUND)
            libroContactos->RemovePage(static_cast<size_t>(pagina));
        paneles_contactos[n] = nullptr;
        delete panel;
        cuentas_contactos.erase(n);
    }
}

void TPrincipal::DarCuentaContactos(int n, const std::string& usuario, const std::string& password)
{
    if (!TienePanelContactos(n))
        return;
    TPanelContactos* panel = paneles_contactos[n];
    // The same origin as every other request of the account's web data.
    panel->ponerOrigen(web_mac(), kOrigenWeb, kVersionWeb);
    panel->ponerPrincipalPin(wxString::FromUTF8(usuario), wxString::FromUTF8(password), motor->fs_dame_bd(n), "",
                             false);
    // The sign-in may have put this page in front.
    VerPanelContactos();
}

bool TPrincipal::FotoContacto(int nuser, const char* numero, wxString& ruta)
{
    ruta.clear();
    if (!TienePanelContactos(nuser))
        return false;
    if (numero && numero[0])
        ruta = paneles_contactos[nuser]->datos.dameFotoTelefono(numero);
    return true;
}

bool TPrincipal::TienePanelContactos(int nuser)
{
    CrearContactosPendientes();
    return cuenta_valida(nuser) && paneles_contactos[nuser];
}

wxString TPrincipal::DameNombreTelefono(int nuser, const char* numero)
{
    if (!TienePanelContactos(nuser) || !numero)
        return wxString();
    return paneles_contactos[nuser]->datos.dameNombreTelefono(wxString::FromUTF8(numero));
}

// The external address book: loaded by the panels' readers into the
// process-wide map when the settings allow it, read here without a panel's
// reader in between.
int TPrincipal::ContarContactosOutlook(int nuser, const char* numero)
{
    if (!TienePanelContactos(nuser) || !puede_outlook || !numero)
        return 0;
    return static_cast<int>(telefonos_outlook.count(numero));
}

wxString TPrincipal::DameNombreContactoOutlook(int nuser, const char* numero, int indice)
{
    if (!TienePanelContactos(nuser) || !puede_outlook)
        return wxString();
    const ContactoOutlook* e = entrada_externa(numero, indice);
    return e ? wxString::FromUTF8(e->nombre) : wxString();
}

void TPrincipal::AbrirContactoOutlook(int nuser, const char* numero, int indice)
{
    if (!TienePanelContactos(nuser) || !puede_outlook || !numero)
        return;
    // The account's reader holds the cards it loaded the numbers from.
    paneles_contactos[nuser]->abrirContactoExterno(numero, indice);
}
