// Naming callers: numbers are compared by their digits only, so "+34 699 88
// 77 66" and "34699887766" are the same number while "0034..." is another.
// The index itself is TDatosContactos::cache_telefonos with its lookups
// dameIdTelefono, dameFotoTelefono and dameNombreTelefono.
#pragma once
#include <wx/string.h>

#include <functional>
#include <string>

// The decimal digits 0 to 9 of the text, in order.
std::string soloDigitos(const std::string& texto);

// Who names a caller: the name, and whether the external address book's
// card of that caller (its first entry under the number) is to be opened.
struct TNombreLlamante {
    wxString nombre;
    bool abrir_tarjeta_externa = false;
};

// The caller-naming precedence over two lookups of the number: the
// account's contacts (empty function: the account has no contacts panel,
// and then nobody is asked) and the external address book (empty function:
// no external reader). With preferir_externo ("Los contactos del Outlook
// tendrán preferencia sobre los de la cuenta") the external name comes
// first, else the account's; abrir_externo (DameAbrirContactoOutlook) opens
// the card whenever the external name is the one given. Each lookup runs at
// most once and only when its answer is needed.
TNombreLlamante eligeNombreLlamante(const std::function<wxString()>& del_panel,
                                    const std::function<wxString()>& del_externo, bool preferir_externo,
                                    bool abrir_externo);
