/*
 * Translates type codes to labels and back, merges received groups into the current ones and
 * builds the rows of the group filter. Label to code works by trying each code's label, so both
 * directions rest on the same tables. The merge marks the current groups, clears the mark on those
 * received and removes the rest. Building the filter recounts members from the contacts, so counts
 * brought by a merge last only until then.
 */
#include "contacts/contacto.h"

#include <algorithm>

const char* const kGrupoTodos = "Todos los contactos";

namespace {

// UTF-8, written exactly so: "Automovil" twice without its accent.
const char* const kEtiquetasTelefono[kTiposTelefono] = {
    "Tlf. Principal",   "Tlf. Casa",        "Tlf. Oficina",      "Tlf. Trabajo",       "Tlf. Automovil",
    "Tlf. Asistente",   "Tlf. Particular",  "Móvil Principal",   "Móvil Casa",         "Móvil Oficina",
    "Móvil Trabajo",    "Móvil Automóvil",  "Móvil Asistente",   "Móvil Particular",   "Fax Principal",
    "Fax Casa",         "Fax Oficina",      "Fax Trabajo",       "Fax Automovil",      "Fax Asistente",
    "Fax Particular",
};
const char* const kEtiquetasEmail[kTiposEmail] = {"Trabajo", "Casa"};

} // namespace

wxString dameEtiquetaTipo(int codigo, bool telefono)
{
    // The e-mail test comes first because codes 0 and 1 exist in both tables: 1 is "Casa" here and
    // "Tlf. Casa" for a phone.
    if (!telefono && codigo >= 0 && codigo < kTiposEmail)
        return wxString::FromUTF8(kEtiquetasEmail[codigo]);
    if (codigo >= 0 && codigo < kTiposTelefono)
        return wxString::FromUTF8(kEtiquetasTelefono[codigo]);
    return wxString();
}

int dameCodigoTipo(const wxString& etiqueta, bool telefono)
{
    // The bound stops e-mail look-ups before the codes that fall through to phone labels, so "Fax
    // Casa" with telefono false gives -1.
    const int n = telefono ? kTiposTelefono : kTiposEmail;
    for (int i = 0; i < n; i++)
        if (etiqueta == dameEtiquetaTipo(i, telefono))
            return i;
    return -1;
}

bool fusionarGruposRAM(TMapaGrupos& actuales, const TMapaGrupos& cambios, bool con_grupos)
{
    if (!con_grupos)
        return false;
    for (auto& [gid, g] : actuales)
        g.marcado = true;
    for (const auto& [gid, recibido] : cambios) {
        auto it = actuales.find(gid);
        if (it != actuales.end()) {
            it->second.gnombre = recibido.gnombre;
            it->second.num_contactos = recibido.num_contactos;
            it->second.marcado = false;
        } else {
            // Copied with the mark it came with, which has to be false for the group to outlive
            // the removal below.
            actuales.emplace(gid, recibido);
        }
    }
    for (auto it = actuales.begin(); it != actuales.end();) {
        // Current groups 0, 1, 2 and received 2, 3 leave 0, 2, 3.
        if (it->second.marcado && it->first != 0)
            it = actuales.erase(it);
        else
            ++it;
    }
    return true;
}

TListaGrupos rehacerListaGrupos(TMapaGrupos& grupos, const TMapaContactos& contactos, int32_t seleccionado)
{
    TListaGrupos lista;
    std::vector<wxString> textos;
    int con_miembros = 0;
    for (auto& [gid, g] : grupos) {
        g.num_contactos = 0;
        for (const auto& [id, c] : contactos)
            if (c.grupos_id.count(gid))
                g.num_contactos++;
        if (gid == 0)
            continue;
        // The id closes the text so it can be recovered after sorting: "Amigos (3) 7" becomes the
        // entry "Amigos (3)" with gid 7. Counts compare as text, so "(10)" precedes "(2)".
        textos.push_back(g.gnombre + wxString::Format(" (%d) %d", static_cast<int>(g.num_contactos),
                                                      static_cast<int>(gid)));
        if (g.num_contactos > 0)
            con_miembros++;
    }
    lista.ver_grupos = con_miembros > 0;
    std::sort(textos.begin(), textos.end());

    auto todos = grupos.find(0);
    const int en_todos = todos != grupos.end() ? todos->second.num_contactos : 0;
    const wxString nombre_todos = todos != grupos.end() ? todos->second.gnombre : wxString::FromUTF8(kGrupoTodos);
    lista.entradas.push_back({nombre_todos + wxString::Format(" (%d)", en_todos), 0});

    for (const wxString& t : textos) {
        // Runs of blanks count as one; the last piece is the id.
        std::vector<wxString> piezas;
        wxString pieza;
        for (wxUniChar ch : t) {
            if (ch == ' ') {
                if (!pieza.empty())
                    piezas.push_back(pieza);
                pieza.clear();
            } else {
                pieza += ch;
            }
        }
        if (!pieza.empty())
            piezas.push_back(pieza);
        if (piezas.empty())
            continue;
        long gid = 0;
        piezas.back().ToLong(&gid);
        wxString texto;
        // Rejoined with single blanks, so a run of them within a name shrinks to one.
        for (size_t i = 0; i + 1 < piezas.size(); i++)
            texto += (i ? " " : "") + piezas[i];
        lista.entradas.push_back({texto, static_cast<int32_t>(gid)});
        // Otherwise seleccion keeps 0, the entry of all contacts.
        if (gid == seleccionado && lista.ver_grupos)
            lista.seleccion = lista.entradas.size() - 1;
    }
    return lista;
}
