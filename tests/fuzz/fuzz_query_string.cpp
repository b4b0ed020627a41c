// Every contact query string through queryStringToContacto and the web
// service's field splitter: the splitter gives whole pairs, and a record read
// with a first name, written again and read back, is the same record (rows
// the form would leave empty dropped).
#include "contacts/query_string.h"

#include <cstdint>

namespace {

void exige(bool condicion)
{
    if (!condicion)
        __builtin_trap();
}

std::vector<TParTextos> sin_vacios(const std::vector<TParTextos>& filas)
{
    std::vector<TParTextos> r;
    for (const auto& f : filas)
        if (!f.first.empty())
            r.push_back(f);
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n)
{
    const wxString query = wxString::FromUTF8(reinterpret_cast<const char*>(datos), n);
    for (const auto& [clave, valor] : partirQueryString(query))
        exige(clave.find(kSeparadorQuery) == wxString::npos);
    const TContacto c = queryStringToContacto(query);
    exige(c.id == 0 && c.grupos_id.empty() && c.foto.empty());
    if (c.nombre.empty())
        return 0;
    const wxString escrito = escribirQueryString(c);
    exige(escrito.find("$$") == wxString::npos);
    const TContacto otra = queryStringToContacto(escrito);
    exige(otra.nombre == c.nombre && otra.apellidos == c.apellidos && otra.nota == c.nota &&
          otra.provincia == c.provincia && otra.pais == c.pais);
    exige(otra.telefonos == sin_vacios(c.telefonos));
    exige(otra.emails == sin_vacios(c.emails));
    exige(otra.extras == sin_vacios(c.extras));
    return 0;
}
