// The address book of an account in memory: contact and group records, the
// collections the store keeps them in, the labels of the phone and e-mail
// type codes, and the two group operations (merge of a changes reply, the
// rows of the group filter).
//
// Every collection is an ordered map, iterated in ascending key order, and
// inserting never replaces an entry already stored under the same key: the
// first record read for a key stays (emplace/insert, never operator[]).
#pragma once
#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// (number, type), (address, type) or (name, value), in the order received.
using TParTextos = std::pair<wxString, wxString>;

struct TContacto {
    int32_t id = 0; // > 0 in every collection
    wxString nombre;
    wxString apellidos;
    wxString domicilio;
    wxString poblacion;
    wxString cp;
    wxString provincia;
    wxString pais;
    wxString organizacion;
    wxString puesto;
    wxString nota;
    wxString foto;          // the photo's digest as the service reports it
    bool eliminado = false; // the service reported it deleted
    int32_t imagen = 0;     // picture index in the panel's list; 0 none yet
    bool readonly = false;
    std::set<int32_t> grupos_id; // group 0 always, once read from XML
    std::vector<TParTextos> telefonos;
    std::vector<TParTextos> emails;
    std::vector<TParTextos> extras;
};

struct TGrupo {
    int32_t gid = 0; // 0: the built-in group of all contacts
    wxString gnombre;
    int32_t num_contactos = 0; // set by rehacerListaGrupos
    bool marcado = false;      // read from the cache file; used by the merge
};

using TMapaContactos = std::map<int32_t, TContacto>;
using TMapaGrupos = std::map<int32_t, TGrupo>;
// Number text exactly as stored or asked (UTF-8) -> contact id, or -1 for a
// number known to belong to nobody.
using TCacheTelefonos = std::map<std::string, int32_t>;

// The name of group 0.
extern const char* const kGrupoTodos; // "Todos los contactos"

// Phone type codes 0 to 20 are standard; the editor uses 21 for a label of
// the user's own. E-mail codes are 0 and 1.
constexpr int kTiposTelefono = 21;
constexpr int kTipoTelefonoPropio = 21;
constexpr int kTiposEmail = 2;

// The label of a type code: the phone column with telefono set, else the
// e-mail column (codes 2 to 20 give the phone label either way). Any other
// code gives the empty text.
wxString dameEtiquetaTipo(int codigo, bool telefono);
// The code of a standard label (accents included), or -1 for any other text.
int dameCodigoTipo(const wxString& etiqueta, bool telefono);

// Merges a changes reply's groups into the current ones: names taken from
// the reply, new groups inserted, and every current group the reply does not
// list removed (group 0 stays). A reply that carried no root "grupos_id" at
// all says nothing about groups, so con_grupos false changes nothing and
// gives false; true when the merge ran.
bool fusionarGruposRAM(TMapaGrupos& actuales, const TMapaGrupos& cambios, bool con_grupos);

// One entry of the group filter, in the order shown.
struct TEntradaGrupo {
    wxString texto; // "name (members)"
    int32_t gid = 0;
};
struct TListaGrupos {
    std::vector<TEntradaGrupo> entradas; // group 0 first, then by "name (n) gid" text
    size_t seleccion = 0;                // the entry to select
    bool ver_grupos = false;             // some group other than 0 has members
};

// Recounts the members of every group and gives the rows of the group
// filter; seleccionado is the group selected before, kept when it is still
// listed. The panel fills its filter from the result, shows it when
// ver_grupos is set, and otherwise shows all contacts.
TListaGrupos rehacerListaGrupos(TMapaGrupos& grupos, const TMapaContactos& contactos, int32_t seleccionado);
