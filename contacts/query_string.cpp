/*
 * Turns a contact record into one flat text of alternating keys and values, and back. Writing goes
 * field by field through anade, which escapes the value and ends both halves with the separator.
 * Reading goes through partirQueryString, which cuts at the separator, and queryStringToContacto,
 * which rebuilds the record from the pairs in the order they come. Values must be escaped before
 * they are joined and unescaped only after the cut.
 */
#include "contacts/query_string.h"

#include "base/log.h"

const char* const kSeparadorQuery = "%$##";

namespace {

wxString escapa(const wxString& valor)
{
    wxString r;
    r.reserve(valor.length());
    for (wxUniChar c : valor) {
        if (c == '%')
            r += "%25";
        else if (c == '$')
            r += "%24";
        else
            r += c;
    }
    return r;
}

// Undoes escapa in one pass and never looks again at what it has produced: "%2524" gives "%24",
// not "$". A "%" not followed by 25 or 24 is copied as it stands, and i + 2 < n keeps the
// look-ahead inside the text.
wxString desescapa(const wxString& valor)
{
    if (valor.find('%') == wxString::npos)
        return valor;
    wxString r;
    r.reserve(valor.length());
    const size_t n = valor.length();
    for (size_t i = 0; i < n; i++) {
        if (valor[i] == '%' && i + 2 < n && valor[i + 1] == '2' && (valor[i + 2] == '5' || valor[i + 2] == '4')) {
            r += valor[i + 2] == '5' ? '%' : '$';
            i += 2;
        } else {
            r += valor[i];
        }
    }
    return r;
}

// The separator also follows the value, since the splitter drops a last piece without one. The key
// is written unescaped, so it must not hold the separator.
void anade(wxString& q, const wxString& clave, const wxString& valor)
{
    q += clave;
    q += kSeparadorQuery;
    q += escapa(valor);
    q += kSeparadorQuery;
}

bool empieza(const wxString& s, const char* prefijo)
{
    return s.StartsWith(prefijo);
}

} // namespace

wxString escribirQueryString(const TContacto& f)
{
    if (f.nombre.empty())
        return wxString();
    wxString q;
    anade(q, "nombre", f.nombre);
    anade(q, "apellidos", f.apellidos);
    anade(q, "domicilio", f.domicilio);
    anade(q, "poblacion", f.poblacion);
    anade(q, "cp", f.cp);
    if (!f.provincia.empty())
        anade(q, "provincia", f.provincia);
    anade(q, "pais", f.pais);
    anade(q, "organizacion", f.organizacion);
    anade(q, "puesto", f.puesto);
    anade(q, "nota", f.nota);

    struct TFilas {
        const std::vector<TParTextos>& filas;
        const char* valor;
        const char* tipo;
        const char* propio;
        const char* cuantos;
        bool telefono;
    };
    for (const TFilas& k : {TFilas{f.telefonos, "telefono", "tipo_telefono", "custom_telefono", "num_telefonos", true},
                            TFilas{f.emails, "email", "tipo_email", "custom_email", "num_emails", false}}) {
        int escritas = 0;
        for (size_t i = 0; i < k.filas.size(); i++) {
            const auto& [valor, tipo] = k.filas[i];
            if (valor.empty())
                continue;
            // The number is the row's place in the form, not a count of rows written: phones ""
            // and "600" give telefono2 and num_telefonos 1.
            const wxString n = wxString::Format("%zu", i + 1);
            anade(q, k.valor + n, valor);
            // With a negative code the label itself is sent, under the custom key.
            const int codigo = dameCodigoTipo(tipo, k.telefono);
            if (codigo >= 0)
                anade(q, k.tipo + n, wxString::Format("%d", codigo));
            else
                anade(q, k.propio + n, tipo);
            escritas++;
        }
        if (escritas > 0)
            anade(q, k.cuantos, wxString::Format("%d", escritas));
    }
    for (size_t i = 0; i < f.extras.size(); i++) {
        // An extra with a name but an empty value is still sent, and no count follows the extras.
        const auto& [nombre, valor] = f.extras[i];
        if (nombre.empty())
            continue;
        const wxString n = wxString::Format("%zu", i + 1);
        anade(q, "nombre" + n, nombre);
        anade(q, "extra" + n, valor);
    }
    return q;
}

std::vector<TParTextos> partirQueryString(const wxString& query)
{
    std::vector<wxString> piezas;
    const wxString sep(kSeparadorQuery);
    size_t desde = 0;
    // Empty pieces are kept, so an empty value still fills its place and the keys after it stay
    // keys.
    for (size_t p; (p = query.find(sep, desde)) != wxString::npos; desde = p + sep.length())
        piezas.push_back(query.Mid(desde, p - desde));
    std::vector<TParTextos> pares;
    for (size_t i = 0; i + 1 < piezas.size(); i += 2)
        pares.emplace_back(piezas[i], desescapa(piezas[i + 1]));
    return pares;
}

TContacto queryStringToContacto(const wxString& query)
{
    struct TCampo {
        const char* clave;
        wxString TContacto::*campo;
    };
    static const TCampo kTextos[] = {
        {"nombre", &TContacto::nombre},       {"apellidos", &TContacto::apellidos},
        {"domicilio", &TContacto::domicilio}, {"poblacion", &TContacto::poblacion},
        {"cp", &TContacto::cp},               {"provincia", &TContacto::provincia},
        {"pais", &TContacto::pais},           {"organizacion", &TContacto::organizacion},
        {"puesto", &TContacto::puesto},       {"nota", &TContacto::nota},
    };
    TContacto c;
    wxString numero, correo, extra;
    auto etiqueta = [](const wxString& clave, const wxString& valor, bool telefono) {
        long codigo = -1;
        if (!valor.ToLong(&codigo))
            escribe_log("%s:%d codigo de tipo no valido en %s: '%s'", "TPanelContactos::queryStringToContacto",
                        __LINE__, static_cast<const char*>(clave.utf8_str()),
                        static_cast<const char*>(valor.utf8_str()));
        // A number outside 32 bits becomes -1 before the cast, which could otherwise turn it into
        // a valid code: 4294967297 would become 1.
        return dameEtiquetaTipo(codigo < INT32_MIN || codigo > INT32_MAX ? -1 : static_cast<int>(codigo), telefono);
    };
    for (const auto& [clave, valor] : partirQueryString(query)) {
        bool hecho = false;
        // Exact names go first: "nombre" is the contact's own name, but the prefix test further
        // down would take it for the name of an extra, like "nombre1".
        for (const TCampo& t : kTextos)
            if (clave == t.clave) {
                c.*t.campo = valor;
                hecho = true;
                break;
            }
        if (hecho)
            continue;
        // The number waits in numero until its type key arrives, and that key adds the row, so the
        // value must come before its type. The digits after the prefix are not read: rows are
        // added in text order. Keys that match no branch, such as num_telefonos, are passed over.
        if (empieza(clave, "telefono"))
            numero = valor;
        else if (empieza(clave, "tipo_telefono"))
            c.telefonos.emplace_back(numero, etiqueta(clave, valor, true));
        else if (empieza(clave, "custom_telefono"))
            c.telefonos.emplace_back(numero, valor);
        else if (empieza(clave, "email"))
            correo = valor;
        else if (empieza(clave, "tipo_email"))
            c.emails.emplace_back(correo, etiqueta(clave, valor, false));
        else if (empieza(clave, "custom_email"))
            c.emails.emplace_back(correo, valor);
        else if (empieza(clave, "nombre"))
            extra = valor;
        else if (empieza(clave, "extra"))
            c.extras.emplace_back(extra, valor);
    }
    return c;
}
