// A second address book besides the account's contacts, read only: the back
// end under the external contacts reader (lector_outlook.h). By default there
// is none; a vCard file exported by any desktop address book is the other.
#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

// Phone slots of a card, indexed as the reader's property table (1 to 11).
constexpr int kPropiedadesExternas = 11;
// Longest texts a card carries, in bytes of UTF-8 (the reader's fields less
// their terminator).
constexpr size_t kMaxNombreExterno = 511;
constexpr size_t kMaxTelefonoExterno = 66;

// One card: its full name and its phone texts, each valid UTF-8 with no
// control character, cut to the limits above. Index 0 of telefonos is unused;
// an empty text is an empty slot.
struct ContactoExterno {
    std::string nombre;
    std::string telefonos[kPropiedadesExternas + 1];
};

class ILibretaExterna {
public:
    virtual ~ILibretaExterna() = default;
    // The back end's name for log lines ("ninguna", "vcard").
    virtual const char* nombre() const = 0;
    // Opens the address book for reading; false when there is none to read.
    virtual bool abrir() = 0;
    // The next card; false at the end or on a malformed entry, the cards
    // given so far staying valid.
    virtual bool siguiente(ContactoExterno& tarjeta) = 0;
    // The first card read whose slot indice_propiedad holds exactly telefono
    // and whose name is exactly nombre (the texts as siguiente gave them).
    virtual std::optional<ContactoExterno> busca(int indice_propiedad, const std::string& telefono,
                                                 const std::string& nombre) = 0;
    // Undoes abrir; called only after an abrir that succeeded.
    virtual void cerrar() {}
};

// Name of the exported address book in the preferences folder.
extern const char* const kFicheroContactosExternos; // "contactos_externos.vcf"

// The back end with nothing behind it: abrir fails.
std::unique_ptr<ILibretaExterna> libreta_ninguna();

// The back end a contacts panel's reader uses: the vCard file
// "contactos_externos.vcf" of carpeta_preferencias when acceder (the settings'
// "Acceder a los contactos del Outlook") is set and that file exists as a
// regular file; otherwise none. With acceder clear nothing on disk is looked at.
std::unique_ptr<ILibretaExterna> libreta_externa_elige(bool acceder, const std::string& carpeta_preferencias);

// Cuts a UTF-8 text to at most max bytes without splitting a sequence.
void libreta_corta_utf8(std::string& texto, size_t max);
// Valid UTF-8 as it stands; otherwise each byte is taken as Latin-1 (old
// exports carry the system's 8-bit code page).
std::string libreta_texto_utf8(const std::string& bytes);

// Where the back ends' log lines go (each begins with "\n"); null: standard error.
using TRegistroLibreta = void (*)(const char* linea);
void libreta_pon_registro(TRegistroLibreta registro);
// Writes one line through the function above; for the back ends.
void libreta_registra(const char* formato, ...) __attribute__((format(printf, 1, 2)));
