// The account store: user names and passwords of up to three VoIP accounts,
// enciphered in "login.dat" in the preferences folder, so that they sign in
// again at the next start. GUI thread only.
//
// "login.dat" holds 0 to 3 entries of 96 bytes: the user name and then the
// password, each a zero-filled 32-byte UTF-8 buffer padded-enciphered with
// AES-128-CBC (zero vector) into 48 bytes. Only complete accounts are stored,
// in account order, without gaps. The key is this user's own: 16 random bytes
// in "login.key" beside it, made on first use.
#pragma once
#include "base/rijndael.h"

#include <wx/string.h>

// Removes the enciphered copies a write of "login.dat" left behind when it
// was killed before its rename ("login.dat.XXXXXX"). Called at start-up;
// TLogins::Guardar and TLogins::Borrar do it too.
void logins_quita_restos();

// The store's cipher instances, set up again by every TLogins.
extern TRijndael rLoginDescifra;
extern TRijndael rLoginCifra;

class TLogins {
public:
    // Reads "login.dat" at once. Only entries whose two fields decipher into
    // texts are accounts, taken in file order. A missing file, one that is
    // not a regular file or is too large, and one without a single account
    // leave every text empty and Cargado false (logged, but for a missing
    // file); the file is left as it is.
    TLogins();

    bool Cargado() const { return cargado; }
    // Account n from 1 to 3; empty for any other n.
    wxString DameUsuario(int n) const;
    wxString DamePassword(int n) const;

    // Keeps the six texts and rewrites the file as a whole. An account whose
    // user name or password takes more than 31 bytes of UTF-8 is not stored.
    // A failed write keeps the old file, and Cargado and cuantos as they were.
    // No complete account deletes the file (Cargado false); complete ones
    // of which none can be stored keep it.
    void Guardar(const wxString usuarios[3], const wxString passwords[3]);
    // Empties the texts and deletes the file and any copy a killed write
    // left behind; the key stays.
    void Borrar();

private:
    wxString usuarios_guardados[3];
    wxString passwords_guardados[3];
    bool cargado = false;

public:
    // Entries read from or written to the file by this object; the main
    // window shows all three account rows when it is 2 or more.
    int cuantos = 0;
};
