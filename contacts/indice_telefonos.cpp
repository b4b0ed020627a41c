#include "contacts/indice_telefonos.h"

#include "base/log.h"
#include "contacts/datos_contactos.h"
#include "contacts/ficheros_contactos.h"

#include <sys/stat.h>

std::string soloDigitos(const std::string& texto)
{
    std::string r;
    for (char c : texto)
        if (c >= '0' && c <= '9')
            r += c;
    return r;
}

TNombreLlamante eligeNombreLlamante(const std::function<wxString()>& del_panel,
                                    const std::function<wxString()>& del_externo, bool preferir_externo,
                                    bool abrir_externo)
{
    TNombreLlamante r;
    if (!del_panel)
        return r;
    auto externo = [&] {
        if (!del_externo)
            return false;
        r.nombre = del_externo();
        r.abrir_tarjeta_externa = !r.nombre.empty() && abrir_externo;
        return !r.nombre.empty();
    };
    if (preferir_externo && externo())
        return r;
    r.nombre = del_panel();
    if (!r.nombre.empty() || preferir_externo)
        return r;
    externo();
    return r;
}

void TDatosContactos::rehacerCacheTelefonos()
{
    escribe_log("[cache_telefonos] TPanelContactos::rehacerCacheTelefonos()\n");
    for (const auto& [id, c] : ContactosActuales)
        for (const auto& tel : c.telefonos)
            cache_telefonos.emplace(std::string(tel.first.utf8_str()), id);
}

namespace {

// Whether the digits of telefono are exactly digitos, without a copy.
bool mismos_digitos(const wxString& telefono, const std::string& digitos)
{
    size_t i = 0;
    for (wxUniChar c : telefono) {
        if (c < '0' || c > '9')
            continue;
        if (i >= digitos.size() || digitos[i] != static_cast<char>(c.GetValue()))
            return false;
        i++;
    }
    return i == digitos.size();
}

} // namespace

int32_t TDatosContactos::buscaPorDigitos(const std::string& numero) const
{
    // A number without digits (a withheld or text-only caller) is not
    // matched by digits: it would take the first contact phone without any.
    const std::string buscado = soloDigitos(numero);
    if (buscado.empty())
        return -1;
    for (const auto& [id, c] : ContactosActuales)
        for (const auto& tel : c.telefonos)
            if (mismos_digitos(tel.first, buscado))
                return id;
    return -1;
}

int32_t TDatosContactos::dameIdTelefono(const std::string& numero)
{
    if (numero.empty())
        return -1;
    auto it = cache_telefonos.find(numero);
    if (it != cache_telefonos.end())
        return it->second;
    const int32_t id = buscaPorDigitos(numero);
    cache_telefonos.emplace(numero, id);
    return id;
}

wxString TDatosContactos::dameFotoTelefono(const std::string& numero)
{
    const int32_t id = dameIdTelefono(numero);
    if (id < 1)
        return wxString();
    const std::string ruta = rutaFotoContacto(id);
    // The lists and the call panel read it by its path: only a regular file
    // within the photos' bound is named (asked without opening it).
    struct stat st;
    return stat(ruta.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                   st.st_size <= static_cast<off_t>(kFotoContactoMaxima)
               ? wxString::FromUTF8(ruta)
               : wxString();
}

wxString TDatosContactos::dameNombreTelefono(const wxString& numero)
{
    if (numero.empty())
        return wxString();
    const std::string clave(numero.utf8_str());
    auto nombre = [&](int32_t id) {
        // An index entry whose contact is gone names nobody, and adds nothing.
        auto c = ContactosActuales.find(id);
        return c == ContactosActuales.end() ? wxString() : c->second.nombre + " " + c->second.apellidos;
    };
    auto it = cache_telefonos.find(clave);
    if (it != cache_telefonos.end() && it->second >= 0)
        return nombre(it->second);
    const int32_t id = buscaPorDigitos(clave);
    if (it == cache_telefonos.end())
        cache_telefonos.emplace(clave, id);
    else if (id >= 0)
        it->second = id;
    return id >= 0 ? nombre(id) : wxString();
}
