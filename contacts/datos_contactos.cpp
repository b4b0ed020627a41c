/*
 * Applies the address book functions to the state held for one account, with group 0 present from
 * construction.
 */
#include "contacts/datos_contactos.h"

#include "contacts/ficheros_contactos.h"
#include "contacts/query_string.h"

TDatosContactos::TDatosContactos()
{
    GruposActuales.emplace(0, TGrupo{0, wxString::FromUTF8(kGrupoTodos), 0, false});
}

TDatosContactos::~TDatosContactos()
{
    lote = 0;
    esperaEscrituras();
    liberarLock();
}

void TDatosContactos::ponerPrincipal(const wxString& nueva)
{
    if (nueva == cuenta)
        return;
    // What was gathered is the old account's.
    esperaEscrituras();
    liberarLock();
    // Changed last: ficheroCache builds its path from cuenta, so the steps above still run under
    // the old account.
    cuenta = nueva;
}

std::string TDatosContactos::ficheroCache() const
{
    return rutaCacheContactos(cuenta);
}

bool TDatosContactos::fusionarGruposRAM()
{
    // The leading :: reaches the free function, which the member of the same name would hide.
    return ::fusionarGruposRAM(GruposActuales, GruposCambios, cambios_con_grupos);
}

TListaGrupos TDatosContactos::rehacerListaGrupos(int32_t seleccionado)
{
    return ::rehacerListaGrupos(GruposActuales, ContactosActuales, seleccionado);
}

TContacto TDatosContactos::queryStringToContacto(const wxString& query)
{
    return ::queryStringToContacto(query);
}
