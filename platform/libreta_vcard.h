// The vCard back end: a file exported by a desktop address book (vCard 2.1,
// 3.0 or 4.0), read only.
//
// Each TEL goes to one slot of the reader's property table by its types:
//   WORK (VOICE)  1, a second one 7    HOME,FAX  9
//   HOME (VOICE)  2                    WORK,FAX 10
//   CELL          3                    FAX      11
//   X-EVOLUTION-RADIO or RADIO  4      CAR       5
//   PREF alone    6                    VOICE, no type or only others  8
// A number whose slot is taken goes to slot 8 (11 for a fax) when that is
// free, and is dropped otherwise.
#pragma once
#include "platform/libreta_externa.h"

#include <cstddef>
#include <string>
#include <string_view>

// Longest logical line kept (after unfolding); a longer one is skipped when
// it is a property the reader does not use, and ends the reading otherwise.
constexpr size_t kMaxLineaVcard = 8192;
// Longest file read; what lies beyond is not read.
constexpr size_t kMaxFicheroVcard = 32u << 20;

// Reads the cards of a vCard text one by one.
class TAnalizadorVcard {
public:
    // texto must outlive the reader.
    explicit TAnalizadorVcard(std::string_view texto);
    // The next card; false at the end of the text or at a malformed entry
    // (then malformado() is set and linea() tells where).
    bool siguiente(ContactoExterno& tarjeta);
    bool malformado() const { return error != nullptr; }
    // What was wrong, or null.
    const char* motivo() const { return error; }
    // The physical line (from 1) where the last card began, or where the
    // malformed entry lies.
    int linea() const { return linea_inicio; }

private:
    // One logical line, unfolded; false at the end of the text.
    bool lee_linea(std::string& linea, bool& larga);
    bool falla(const char* por);

    std::string_view texto;
    size_t pos = 0;
    int linea_actual = 0;  // physical lines consumed
    int linea_logica = 0;  // where the logical line read last began
    int linea_inicio = 0;
    const char* error = nullptr;
};

// The back end over the file at ruta.
std::unique_ptr<ILibretaExterna> libreta_vcard(const std::string& ruta);
