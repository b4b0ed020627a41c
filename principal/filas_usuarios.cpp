// The sign-in page's one or three account rows, the deletion of the contacts
// caches of the signed-in accounts, and the trimming of the per-account page
// books back to user 1's page before a sign-in.
#include "base/log.h"
#include "base/texto_wx.h"
#include "contacts/ficheros_contactos.h"
#include "principal/lineas.h"
#include "principal/principal.h"
#include "principal/recursos.h"

#include <wx/filename.h>

#include <cstdio>
#include <iterator>
#include <set>
#include <string>

namespace {

// The sign-in box's spacers, in its item order.
constexpr size_t kEspaciadores[] = {0, 3, 5, 7, 9};

void pon_espaciadores(wxSizer* sizer, const int (&alturas)[5])
{
    for (size_t i = 0; i < std::size(kEspaciadores); i++) {
        wxSizerItem* item = sizer->GetItem(kEspaciadores[i]);
        if (item && item->IsSpacer())
            item->AssignSpacer(wxSize(0, alturas[i]));
    }
}

// Leaves only the first page: page 2, then page 1, out of the book (the
// windows stay for the fetchers to add again) and out of the account set
// (the first book of a module keeps it).
void quita_paginas(wxBookCtrlBase* libro, std::set<int>* cuentas)
{
    for (size_t indice : {size_t(2), size_t(1)}) {
        if (libro->GetPageCount() <= indice)
            continue;
        wxWindow* pagina = libro->GetPage(indice);
        libro->RemovePage(indice);
        if (pagina)
            pagina->Hide();
        if (cuentas)
            cuentas->erase(static_cast<int>(indice) + 1);
    }
}

} // namespace

void TPrincipal::UsuariosDesplegados()
{
    escribe_log("\nUsuariosDesplegados");
    sizerRegistro->Show(gridUsuarios23, true);
    masUsuarios->SetLabel("Menos usuarios");
    textoUsuario1->SetLabel("Usuario 1:");
    textoUsuario2->SetLabel("Usuario 2:");
    textoUsuario3->SetLabel("Usuario 3:");
    textoPassword1->SetLabel(wxString::FromUTF8("Contraseña 1:"));
    textoPassword2->SetLabel(wxString::FromUTF8("Contraseña 2:"));
    textoPassword3->SetLabel(wxString::FromUTF8("Contraseña 3:"));
    pon_espaciadores(sizerRegistro, {0, 0, 5, 0, 0});
    sizerRegistro->Layout();
    paginaRegistro->Layout();
}

void TPrincipal::UsuariosReplegados()
{
    escribe_log("\nUsuariosReplegados");
    // The hidden rows keep their texts: the sign-in still reads them.
    sizerRegistro->Show(gridUsuarios23, false);
    masUsuarios->SetLabel(wxString::FromUTF8("Más usuarios"));
    textoUsuario1->SetLabel("Usuario:");
    textoPassword1->SetLabel(wxString::FromUTF8("Contraseña:"));
    pon_espaciadores(sizerRegistro, {20, 20, 20, 20, 20});
    sizerRegistro->Layout();
    paginaRegistro->Layout();
}

int TPrincipal::NumeroFilasUsuarios()
{
    return sizerRegistro->IsShown(gridUsuarios23) ? 3 : 1;
}

void TPrincipal::OnMasUsuariosClick(wxHyperlinkEvent&)
{
    escribe_log("\nOnMasUsuariosClick");
    if (NumeroFilasUsuarios() == 3)
        UsuariosReplegados();
    else
        UsuariosDesplegados();
}

void TPrincipal::OnBorrarCache(wxCommandEvent&)
{
    const TRespuestaMensaje r = MostrarMensaje(
        wxString::FromUTF8("Atención"),
        wxString::FromUTF8("Confirme que desea borrar la cache de contactos (que hace que la descarga de contactos "
                           "sea mucho más rápida). No realice esta operación si no está seguro (sólo re recomienda "
                           "si hay alguna corrupción en la caché)."),
        TBotonesMensaje::si_no, TRespuestaMensaje::no);
    if (r != TRespuestaMensaje::si)
        return;
    for (int n = 1; n <= NUM_USUARIOS; n++) {
        if (!usuario_voip[n][0])
            continue;
        // The very name the contacts store writes; an account name that
        // would reach outside the folder has none (logged there) and is skipped.
        const std::string ruta = rutaCacheContactos(texto_a_wx(usuario_voip[n], sizeof usuario_voip[n]));
        if (ruta.empty())
            continue;
        if (wxFileName::FileExists(wxString::FromUTF8(ruta)) && std::remove(ruta.c_str()) != 0)
            escribe_log("\nOnBorrarCache: no se pudo borrar %s", ruta.c_str());
        escribe_log("%s BORRADO!!!\n", ruta.c_str());
    }
}

void TPrincipal::QuitarPaginasHistorial()
{
    LlenarPaginasOcultas();
    quita_paginas(libroHistorial, &cuentas_historial);
    quita_paginas(libroHistorialAcc, nullptr);
}

void TPrincipal::QuitarPaginasBuzon()
{
    LlenarPaginasOcultas();
    quita_paginas(libroBuzon, &cuentas_buzon);
    quita_paginas(libroBuzonAcc, nullptr);
}

void TPrincipal::QuitarPaginasContactos()
{
    CrearContactosPendientes();
    quita_paginas(libroContactos, &cuentas_contactos);
}
