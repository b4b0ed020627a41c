// The contacts panel's search and order, without windows: the accent
// folding, the text a contact is searched in, the search over an address
// book with the group rule, and the order of the rows.
#pragma once
#include "contacts/contacto.h"

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The accented letters folded to plain ones; no other letter is folded
// (ü, â and the like stay), and case is kept.
struct TParAcento {
    wchar_t acentuada;
    wchar_t plana;
};
constexpr size_t kParesAcentos = 28;
extern const TParAcento tablaAcentos[kParesAcentos];

wxString plegarAcentos(const wxString& texto);

// A text as the search compares it: folded, without blanks, trimmed at both
// ends and lower-cased.
std::wstring prepararBusqueda(const wxString& texto);

// Whether the contact's text holds the prepared search text (an empty one
// matches every contact). The contact's text is prepared the same way: its
// fields joined without separators, then each phone's number, each extra
// field's name and value, each e-mail's address (type labels left out).
bool contactoCoincide(const TContacto& c, const std::wstring& preparado);

// The search of the panel. texto is trimmed and its blanks removed first;
// grupo is the group filter's group, -1 when nothing is selected. The
// contacts are visited in ascending id; unless soloContar or ignorarGrupo,
// one outside the group is skipped. Each match is counted and, unless
// soloContar, handed to anadir. Returns the count.
int buscarEnContactos(const TMapaContactos& contactos, const wxString& texto, int32_t grupo, bool soloContar,
                      bool ignorarGrupo, const std::function<void(const TContacto&)>& anadir);

// The rows of a search in their order: the contacts buscarEnContactos hands
// over that admite accepts, each copied once, sorted as ordenarContactos
// sorts. Returns the count of buscarEnContactos.
int filasBusqueda(const TMapaContactos& contactos, const wxString& texto, int32_t grupo, bool ignorarGrupo,
                  const std::function<bool(const TContacto&)>& admite, std::vector<TContacto>& filas);

// The order of the rows: by nombre + " " + apellidos, folded, leading
// whitespace removed, without regard to case. Each contact's key is computed
// once per sort and kept by id in a cache shared by every panel, empty
// outside ordenarContactos. Rows of equal keys end in no defined order.
bool compararContactos(const TContacto& a, const TContacto& b);
void ordenarContactos(std::vector<TContacto>& filas);
