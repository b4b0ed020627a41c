/*
 * Searches an address book and sorts the matches. Search text and contact text go through the same
 * folding, blank removal and lower-casing, so a match is a plain substring test. filasBusqueda
 * collects pointers through buscarEnContactos, sorts them with compararContactos and copies the
 * rows; ordenarContactos sorts rows that already exist. Both sorts share claves_orden, a cache of
 * sort keys by contact id, and must empty it before starting, since a cached key does not follow a
 * changed name.
 */
#include "contacts/busqueda_contactos.h"

#include <algorithm>
#include <cwctype>
#include <numeric>
#include <unordered_map>

const TParAcento tablaAcentos[kParesAcentos] = {
    {L'á', L'a'}, {L'é', L'e'}, {L'í', L'i'}, {L'ó', L'o'}, {L'ú', L'u'}, {L'ñ', L'n'}, {L'Á', L'A'},
    {L'É', L'E'}, {L'Í', L'I'}, {L'Ó', L'O'}, {L'Ú', L'U'}, {L'Ñ', L'N'}, {L'à', L'a'}, {L'è', L'e'},
    {L'ì', L'i'}, {L'ò', L'o'}, {L'ù', L'u'}, {L'À', L'A'}, {L'È', L'E'}, {L'Ì', L'I'}, {L'Ò', L'O'},
    {L'Ù', L'U'}, {L'ã', L'a'}, {L'õ', L'o'}, {L'Ã', L'A'}, {L'Õ', L'O'}, {L'ç', L'c'}, {L'Ç', L'C'},
};

namespace {

// Every accented letter of the table lies in Latin-1: one look-up per
// character instead of 28 passes.
struct TPlegado {
    wchar_t a[256];
    TPlegado()
    {
        // Identity first, then the pairs overwrite their own slots, so an unlisted letter gives
        // itself.
        for (int i = 0; i < 256; i++)
            a[i] = static_cast<wchar_t>(i);
        for (const TParAcento& p : tablaAcentos)
            a[p.acentuada] = p.plana;
    }
    // wchar_t is signed on some platforms, so the lower bound keeps a negative value from indexing
    // before the array.
    wchar_t operator()(wchar_t c) const { return c >= 0 && c < 256 ? a[c] : c; }
};
const TPlegado plegado;

wchar_t minuscula(wchar_t c)
{
    // ASCII is settled without the library call; the rest depends on the C locale in force.
    if (c < 128)
        return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
    return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
}

// Appends texto folded, without blanks and lower-cased.
void anadePreparado(std::wstring& destino, const wxString& texto)
{
    const wchar_t* p = texto.wc_str();
    for (size_t i = 0, n = texto.length(); i < n; i++) {
        const wchar_t c = p[i];
        // Drops only the ordinary space; a tab stays in the text. "José Luis" becomes "joseluis".
        if (c != L' ')
            destino.push_back(minuscula(plegado(c)));
    }
}

bool esBlanco(wchar_t c)
{
    return std::iswspace(static_cast<wint_t>(c)) != 0;
}

void recorta(std::wstring& s)
{
    size_t fin = s.size();
    // Text of whitespace alone brings fin to 0, so the second loop does not run and the result is
    // empty.
    while (fin > 0 && esBlanco(s[fin - 1]))
        fin--;
    size_t inicio = 0;
    while (inicio < fin && esBlanco(s[inicio]))
        inicio++;
    s = s.substr(inicio, fin - inicio);
}

std::unordered_map<int32_t, std::wstring> claves_orden;

// Gives the cached key or builds it on first use. The reference stays valid while further keys go
// in, because unordered_map does not move its elements on a rehash; emptying the map ends it.
const std::wstring& claveOrden(const TContacto& c)
{
    auto f = claves_orden.find(c.id);
    if (f != claves_orden.end())
        return f->second;
    std::wstring clave;
    const wxString junto = c.nombre + " " + c.apellidos;
    const wchar_t* p = junto.wc_str();
    size_t i = 0;
    const size_t n = junto.length();
    // With an empty nombre the joined text starts with the added blank; skipping it lets " Ávila"
    // sort as "avila". Inner blanks stay, unlike in the search text.
    while (i < n && esBlanco(p[i]))
        i++;
    clave.reserve(n - i);
    for (; i < n; i++)
        clave.push_back(minuscula(plegado(p[i])));
    return claves_orden.emplace(c.id, std::move(clave)).first->second;
}

} // namespace

wxString plegarAcentos(const wxString& texto)
{
    wxString r;
    r.reserve(texto.length());
    const wchar_t* p = texto.wc_str();
    for (size_t i = 0, n = texto.length(); i < n; i++)
        r += plegado(p[i]);
    return r;
}

std::wstring prepararBusqueda(const wxString& texto)
{
    std::wstring r;
    r.reserve(texto.length());
    anadePreparado(r, texto);
    recorta(r);
    return r;
}

namespace {

void llenaTexto(std::wstring& r, const TContacto& c)
{
    r.clear();
    // A match may run across fields: "Ana" and "Gil" give "anagil", which typing "ana gil" finds.
    for (const wxString* campo : {&c.nombre, &c.apellidos, &c.domicilio, &c.poblacion, &c.cp, &c.provincia, &c.pais,
                                  &c.organizacion, &c.puesto, &c.nota})
        anadePreparado(r, *campo);
    for (const TParTextos& t : c.telefonos)
        anadePreparado(r, t.first);
    for (const TParTextos& e : c.extras) {
        anadePreparado(r, e.first);
        anadePreparado(r, e.second);
    }
    for (const TParTextos& e : c.emails)
        anadePreparado(r, e.first);
    // Trimming the contact's side changes nothing: a prepared search text
    // begins and ends with something other than whitespace.
}

} // namespace

bool contactoCoincide(const TContacto& c, const std::wstring& preparado)
{
    if (preparado.empty())
        return true;
    // One buffer for every contact of a search.
    thread_local std::wstring texto;
    llenaTexto(texto, c);
    return texto.find(preparado) != std::wstring::npos;
}

int filasBusqueda(const TMapaContactos& contactos, const wxString& texto, int32_t grupo, bool ignorarGrupo,
                  const std::function<bool(const TContacto&)>& admite, std::vector<TContacto>& filas)
{
    // The order is found on the records where they are; each row is then
    // copied once, in its place.
    std::vector<const TContacto*> elegidos;
    // The pointers lead into contactos, which must stay unchanged until the rows are copied. n
    // counts matches before admite is asked, so it can exceed the number of rows.
    const int n = buscarEnContactos(contactos, texto, grupo, false, ignorarGrupo, [&](const TContacto& c) {
        if (!admite || admite(c))
            elegidos.push_back(&c);
    });
    claves_orden.clear();
    claves_orden.reserve(elegidos.size());
    std::sort(elegidos.begin(), elegidos.end(),
              [](const TContacto* a, const TContacto* b) { return compararContactos(*a, *b); });
    claves_orden.clear();
    // Assigned over the rows there were: their texts keep their storage, so
    // a keystroke after another allocates little.
    if (filas.capacity() < elegidos.size()) {
        // Emptied first so that reserve has no old rows to carry into the new storage.
        filas.clear();
        filas.reserve(elegidos.size());
    }
    filas.resize(elegidos.size());
    for (size_t i = 0; i < elegidos.size(); i++)
        filas[i] = *elegidos[i];
    return n;
}

int buscarEnContactos(const TMapaContactos& contactos, const wxString& texto, int32_t grupo, bool soloContar,
                      bool ignorarGrupo, const std::function<void(const TContacto&)>& anadir)
{
    const std::wstring preparado = prepararBusqueda(texto);
    int n = 0;
    for (const auto& [id, c] : contactos) {
        // soloContar lifts the group rule too: with grupo 5 and soloContar set, matches outside
        // group 5 are counted.
        if (grupo != -1 && !soloContar && !ignorarGrupo && !c.grupos_id.count(grupo))
            continue;
        if (!contactoCoincide(c, preparado))
            continue;
        n++;
        if (!soloContar && anadir)
            anadir(c);
    }
    return n;
}

bool compararContactos(const TContacto& a, const TContacto& b)
{
    // Equal keys give false both ways, as std::sort requires of its comparison.
    return claveOrden(a).compare(claveOrden(b)) < 0;
}

void ordenarContactos(std::vector<TContacto>& filas)
{
    claves_orden.clear();
    claves_orden.reserve(filas.size());
    // The records are costly to move (their texts copy), so the order is
    // found on indices and the rows are placed once.
    std::vector<size_t> orden(filas.size());
    std::iota(orden.begin(), orden.end(), size_t(0));
    // orden[k] ends as the present index of the row due at place k: keys "eva", "ana", "luis" give
    // 1, 0, 2.
    std::sort(orden.begin(), orden.end(), [&](size_t a, size_t b) { return compararContactos(filas[a], filas[b]); });
    bool igual = true;
    for (size_t i = 0; i < orden.size() && igual; i++)
        igual = orden[i] == i;
    if (!igual) {
        std::vector<TContacto> ordenadas;
        ordenadas.reserve(filas.size());
        for (size_t i : orden)
            ordenadas.push_back(std::move(filas[i]));
        filas.swap(ordenadas);
    }
    claves_orden.clear();
}
