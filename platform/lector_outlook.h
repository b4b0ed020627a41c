// The external contacts reader: names callers from a second address book
// besides the account's contacts. The contacts panel of each account owns
// one; at its construction it reads every card of its back end
// (libreta_externa.h) into the process-wide map telefonos_outlook, keyed by
// the digits of each phone number. Nothing is ever written to the address
// book. Only the GUI thread touches readers and the map.
#pragma once
#include "platform/libreta_externa.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

// One phone number of a card, as copied into the map. Texts are UTF-8,
// zero-terminated, cut on a character boundary.
struct ContactoOutlook {
    char nombre[512];  // the card's full name
    unsigned char tipo; // the phone's slot, 1 to 11: an index into propiedades_outlook
    char telefono[67]; // that slot's text as the card gives it
};

// Key: the digits of the phone text (digitosTelefono). Entries under one key
// keep the order of insertion; a load adds to the map and never empties it.
extern std::multimap<std::string, ContactoOutlook> telefonos_outlook;

// The phone slots, named as the address book's properties; entry 0 is empty.
extern const char* const propiedades_outlook[kPropiedadesExternas + 1];

// The decimal digits of the text, in order, at most 511 of them.
std::string digitosTelefono(const std::string& texto);

// Shows a card (the contacts panel sets one that opens a card dialog).
using TMostrarTarjeta = std::function<void(const ContactoExterno&)>;

class LectorOutlook {
public:
    // With puede_outlook set, opens libreta and loads every card of it;
    // otherwise libreta is not touched and the reader stays off.
    LectorOutlook(bool puede_outlook, std::unique_ptr<ILibretaExterna> libreta);
    ~LectorOutlook();
    LectorOutlook(const LectorOutlook&) = delete;
    LectorOutlook& operator=(const LectorOutlook&) = delete;

    // Entries stored under a key equal to numero (used as it is: only a
    // number of digits alone can match); 0 while the reader is off.
    int ContarContactosOutlook(const std::string& numero) const;
    // The name of the k-th entry (from 0, in insertion order) under numero;
    // empty while the reader is off or when there is no such entry.
    std::string DameNombreContactoOutlook(const std::string& numero, int k) const;
    // Finds the card of the k-th entry under numero (by its slot, phone text
    // and full name) and hands it to the function set with
    // PonerMostrarTarjeta; nothing happens when the reader is off, there is
    // no such entry or card, or no function is set.
    void AbrirContactoOutlook(const std::string& numero, int k) const;
    void PonerMostrarTarjeta(TMostrarTarjeta mostrar);

    bool activo = false;       // the back end could be opened; the lookups answer only then
    bool com_iniciado = false; // this reader opened the back end and must close it

private:
    void Cargar();
    const ContactoOutlook* Entrada(const std::string& numero, int k) const;

    std::unique_ptr<ILibretaExterna> libreta;
    TMostrarTarjeta mostrar_tarjeta;
};
