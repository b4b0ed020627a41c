// The contacts files of the per-user contacts folder (GetContactosPath):
// their names, the cipher the cache file and the web service's reply files
// share, the reading of an enciphered document, and the check that throws
// away a downloaded "photo" that is really an XML answer. The lock protocol
// is TDatosContactos::comprobarLock.
//
// An enciphered file is only cipher text: AES-128-CBC from a zero vector,
// whole blocks, of the document followed by zero bytes up to a multiple of
// 16: 1 to 16 of them in the cache's framing, 0 to 15 in a reply's (a
// full-list reply becomes the cache by renaming). The key is this user's own
// "contactos.key" in the preferences folder (base/clave_usuario).
//
// Every file is written whole to a temporary file of the same folder (0600)
// and renamed over the old one: a failure leaves the old file as it was, and
// no plain copy of a document ever reaches the disk.
#pragma once
#include <libxml/tree.h>
#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern const char* const kFicheroClaveContactos; // "contactos.key"

// The largest cache or reply file read: a reply's bound, with room for the
// cache to grow past one reply by merges and edits. A larger file, or one
// that is not a regular file, is not read (logged).
constexpr size_t kFicheroContactosMaximo = 2 * (64u << 20);
// The largest photo kept or shown: the service's are a few KiB, a camera's
// a few MiB.
constexpr size_t kFotoContactoMaxima = 16u << 20;

// Full paths in the contacts folder. An account that rutas_cuenta_valida
// refuses gives the empty text, logged: no file is built for it.
std::string rutaCacheContactos(const wxString& cuenta);    // "contactos_<cuenta>.dat"
std::string rutaLockContactos(const wxString& cuenta);     // "<cuenta>.lock"
std::string rutaFotoContacto(int32_t id);                  // "foto_<id>.jpg", any account
std::string rutaRespuestaContactos(const wxString& cuenta, int aleatorio, long hilo); // "respuesta_<cuenta>_%i_%ld.tmp"

enum class TRellenoContactos {
    Cache,     // 1 to 16 zero bytes
    Respuesta, // 0 to 15: an empty body stays empty
};

// The cipher text of a document in memory. False (logged) without a key.
bool encryptFile(const std::string& claro, std::string& cifrado,
                 TRellenoContactos relleno = TRellenoContactos::Cache);
// A file's bytes deciphered, as many as the file has: whole blocks only, a
// cut tail reads as zero bytes. False (logged) when it does not open, is
// not a regular file of at most kFicheroContactosMaximo bytes, or there is
// no key.
bool decryptFile(const std::string& ruta, std::string& claro);
// Enciphers claro and stores it at ruta, replacing the old file only once
// the new one is whole on disk. False (logged) on any failure.
bool writeFileEncrypt(const std::string& ruta, const std::string& claro,
                      TRellenoContactos relleno = TRellenoContactos::Cache);
// The document of an enciphered file, or null when it is absent, under
// another key, damaged or not well-formed. The caller frees it. A tree that
// is only read (solo_lectura) is kept compact and must not be changed.
xmlDoc* leerXMLCifrado(const std::string& ruta, bool solo_lectura = false);
// The document of deciphered bytes: trailing zero bytes (either framing)
// are dropped before parsing.
xmlDoc* leerXMLDescifrado(const std::string& claro, bool solo_lectura = false);

// Removes what a write of the account's cache or lock cut short by a crash
// left behind: the temporaries "contactos_<cuenta>.dat.XXXXXX" and
// "<cuenta>.lock.XXXXXX" (regular files of this user; links and every other
// name stay). Only the lock's holder, the one instance that writes them,
// calls it. How many were removed.
int quitarRestosContactos(const wxString& cuenta);
// The same for the pictures' temporaries "foto_<id>.jpg.XXXXXX", which no
// account owns: called once at start by the running instance.
int quitarRestosFotos();
// The same for the web service's reply files "respuesta_<cuenta>_%i_%ld.tmp"
// that a killed phone never read: once at start, before any request.
int quitarRestosRespuestas();

// True, after deleting the file, when its first line begins with "<?xml".
bool borrarSiEsXML(const std::string& ruta);

// Writes bytes at ruta through a temporary file of the same folder (0600),
// fsync and rename. False (logged) on any failure; the old file stays.
bool escribirFicheroContactos(const std::string& ruta, const std::string& bytes);

// Test seam: called with the temporary file's path once it is written and
// synced, before it is renamed; returning false fails the write there.
using TPruebaEscritura = bool (*)(const std::string& temporal);
void contactos_pon_prueba_escritura(TPruebaEscritura prueba);
