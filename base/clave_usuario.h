// This user's own 16-byte keys, one file each in the preferences folder
// ("login.key" for the account store, "contactos.key" for the contacts
// files), made from RAND_bytes on first use. A file that is not a plain
// 16-byte file of this folder (short, long, a link, a folder), read whole,
// is replaced by a new key; whatever was enciphered with the old one then
// reads as empty. A file that cannot be read just now (too many open files,
// no permission, an I/O error) is left as it is: no key this time.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kClaveUsuario = 16;

// The key of the file nombre (a bare file name) into clave. False, with the
// reason logged, when no key can be had; clave is then left as it was.
bool clave_usuario(const char* nombre, uint8_t clave[kClaveUsuario]);
