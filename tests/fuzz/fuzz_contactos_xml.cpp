// Every deciphered contacts document (cache or reply) through XMLToMap:
// whatever comes in, what is read holds only ids above 0, each contact in
// group 0, group 0 present, and the document written from it reads back
// into the same maps and writes the same bytes again.
#include "contacts/datos_contactos.h"

#include <cstdint>
#include <string>

namespace {

void exige(bool condicion)
{
    if (!condicion)
        __builtin_trap();
}

bool iguales(const TContacto& a, const TContacto& b)
{
    return a.id == b.id && a.nombre == b.nombre && a.apellidos == b.apellidos && a.domicilio == b.domicilio &&
           a.poblacion == b.poblacion && a.cp == b.cp && a.provincia == b.provincia && a.pais == b.pais &&
           a.organizacion == b.organizacion && a.puesto == b.puesto && a.nota == b.nota && a.foto == b.foto &&
           a.readonly == b.readonly && a.grupos_id == b.grupos_id && a.telefonos == b.telefonos &&
           a.emails == b.emails && a.extras == b.extras;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n)
{
    const std::string claro(reinterpret_cast<const char*>(datos), n);
    for (bool actuales : {true, false}) {
        TDatosContactos d;
        d.XMLToMapBytes(actuales, claro);
        const TMapaContactos& contactos = actuales ? d.ContactosActuales : d.ContactosCambios;
        const TMapaGrupos& grupos = actuales ? d.GruposActuales : d.GruposCambios;
        exige(grupos.count(0) == 1);
        for (const auto& [id, c] : contactos)
            exige(id > 0 && c.id == id && c.grupos_id.count(0) == 1);
        for (const auto& [numero, id] : d.cache_telefonos)
            exige(d.ContactosActuales.count(id) == 1);
        if (!actuales)
            continue;

        // Written and read again, nothing is lost or changed (the groups a
        // contact names but memory does not know lose only their name).
        const std::string escrito = d.documentoXML();
        TDatosContactos otra;
        otra.GruposActuales.clear();
        exige(otra.XMLToMapBytes(true, escrito));
        exige(otra.ContactosActuales.size() == d.ContactosActuales.size());
        for (const auto& [id, c] : d.ContactosActuales)
            exige(iguales(c, otra.ContactosActuales.at(id)));
        exige(otra.GruposActuales.size() == d.GruposActuales.size());
        exige(otra.bd == d.bd && otra.ult_modificado_timestamp == d.ult_modificado_timestamp &&
              otra.ult_eliminado_timestamp == d.ult_eliminado_timestamp);
        exige(otra.documentoXML() == escrito);
    }
    return 0;
}
