/*
 * Loads the phone numbers of an external address book into one process-wide map and answers caller
 * lookups from it. Construction opens the back end and stores each long enough phone text under
 * its digits, so one card can yield several entries. Lookups pick an entry of one key by position;
 * opening a card goes back to the back end with the slot, phone text and name kept in the entry.
 * The back end therefore stays open until the reader is destroyed.
 */
#include "platform/lector_outlook.h"

#include <cstring>

std::multimap<std::string, ContactoOutlook> telefonos_outlook;

const char* const propiedades_outlook[kPropiedadesExternas + 1] = {
    "",
    "BusinessTelephoneNumber",
    "HomeTelephoneNumber",
    "MobileTelephoneNumber",
    "RadioTelephoneNumber",
    "CarTelephoneNumber",
    "PrimaryTelephoneNumber",
    "Business2TelephoneNumber",
    "OtherTelephoneNumber",
    "HomeFaxNumber",
    "BusinessFaxNumber",
    "OtherFaxNumber",
};

namespace {

constexpr size_t kMaxClave = 511;
// Shorter phone texts (extensions, empty slots) are not stored.
constexpr size_t kMinCaracteresTelefono = 7;

// Cuts to N - 1 bytes so that the terminator fits. The back end's limits of 511 and 66 bytes match
// the fields, so a card within them is copied whole and busca can later match its texts exactly.
template <size_t N> void copia(char (&destino)[N], const std::string& texto)
{
    std::string t = texto;
    libreta_corta_utf8(t, N - 1);
    memcpy(destino, t.data(), t.size());
    destino[t.size()] = '\0';
}

size_t caracteres_utf8(const char* t)
{
    // Continuation bytes (10xxxxxx) are not counted, so the minimum length is in characters,
    // separators included: "600 123" counts 7 and is kept.
    size_t n = 0;
    for (; *t; t++)
        if ((static_cast<unsigned char>(*t) & 0xC0) != 0x80)
            n++;
    return n;
}

} // namespace

std::string digitosTelefono(const std::string& texto)
{
    std::string r;
    for (char c : texto)
        if (c >= '0' && c <= '9' && r.size() < kMaxClave)
            r += c;
    return r;
}

LectorOutlook::LectorOutlook(bool puede_outlook, std::unique_ptr<ILibretaExterna> l) : libreta(std::move(l))
{
    if (puede_outlook && libreta)
        Cargar();
}

LectorOutlook::~LectorOutlook()
{
    // com_iniciado implies that libreta is not null, since Cargar runs only with one.
    if (com_iniciado)
        libreta->cerrar();
}

void LectorOutlook::Cargar()
{
    if (!libreta->abrir())
        return; // no address book: every lookup answers that there is no contact
    com_iniciado = true;
    activo = true;
    ContactoExterno tarjeta;
    size_t numeros = 0;
    while (libreta->siguiente(tarjeta)) {
        ContactoOutlook e{};
        copia(e.nombre, tarjeta.nombre);
        for (int i = 1; i <= kPropiedadesExternas; i++) {
            copia(e.telefono, tarjeta.telefonos[i]);
            if (caracteres_utf8(e.telefono) < kMinCaracteresTelefono)
                continue;
            e.tipo = static_cast<unsigned char>(i);
            telefonos_outlook.emplace(digitosTelefono(e.telefono), e);
            numeros++;
        }
    }
    libreta_registra("\n[LIBRETA] %s: %zu numeros cargados", libreta->nombre(), numeros);
}

const ContactoOutlook* LectorOutlook::Entrada(const std::string& numero, int k) const
{
    if (!activo || k < 0)
        return nullptr;
    // Equal keys keep their insertion order, and k counts down to the wanted entry: k = 1 passes
    // one and returns the second.
    auto [i, fin] = telefonos_outlook.equal_range(numero);
    for (; i != fin; ++i, --k)
        if (k == 0)
            return &i->second;
    return nullptr;
}

int LectorOutlook::ContarContactosOutlook(const std::string& numero) const
{
    return activo ? static_cast<int>(telefonos_outlook.count(numero)) : 0;
}

std::string LectorOutlook::DameNombreContactoOutlook(const std::string& numero, int k) const
{
    const ContactoOutlook* e = Entrada(numero, k);
    return e ? std::string(e->nombre) : std::string();
}

void LectorOutlook::AbrirContactoOutlook(const std::string& numero, int k) const
{
    const ContactoOutlook* e = Entrada(numero, k);
    if (!e || !mostrar_tarjeta)
        return;
    // The texts are compared as they are: an apostrophe or any other sign in
    // a name cannot change what is looked for.
    if (std::optional<ContactoExterno> tarjeta = libreta->busca(e->tipo, e->telefono, e->nombre))
        mostrar_tarjeta(*tarjeta);
}

void LectorOutlook::PonerMostrarTarjeta(TMostrarTarjeta mostrar) { mostrar_tarjeta = std::move(mostrar); }
