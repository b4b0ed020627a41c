#include "base/logins.h"

#include "base/clave_usuario.h"
#include "platform/lectura.h"
#include "base/log.h"
#include "base/restos.h"
#include "base/rutas.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

TRijndael rLoginDescifra;
TRijndael rLoginCifra;

namespace {

const char* const kFicheroLogins = "login.dat";
const char* const kFicheroClave = "login.key";

constexpr int kCuentas = 3;
constexpr size_t kClave = kClaveUsuario;
constexpr size_t kTexto = 32;  // a field's zero-filled plain buffer
constexpr size_t kCampo = 48;  // the same, enciphered with its pad
constexpr size_t kEntrada = 2 * kCampo;
// The file holds at most three entries; past this it is not ours.
constexpr size_t kLecturaMaxima = 64 * 1024;

std::string carpeta()
{
    return std::string(GetPreferencesPath().utf8_str());
}

// ---- Fields ----

// A field as Guardar writes it: 32 bytes once deciphered, a text of at most
// 31 bytes of UTF-8 and a zero after it. False for anything else (another
// key, a cut or foreign file), which is then no account.
bool descifra_campo(const uint8_t* campo, wxString& texto)
{
    uint8_t claro[kCampo] = {};
    const int n = rLoginDescifra.padDecrypt(campo, kCampo, claro);
    const size_t largo = strnlen(reinterpret_cast<char*>(claro), kTexto);
    texto.clear();
    if (n == static_cast<int>(kTexto) && largo > 0 && largo < kTexto)
        texto = wxString::FromUTF8(reinterpret_cast<const char*>(claro), largo);
    OPENSSL_cleanse(claro, sizeof claro);
    return !texto.empty();
}

bool cifra_campo(const wxScopedCharBuffer& texto, uint8_t* campo)
{
    uint8_t claro[kTexto] = {};
    memcpy(claro, texto.data(), texto.length());
    int n = rLoginCifra.padEncrypt(claro, kTexto, campo);
    OPENSSL_cleanse(claro, sizeof claro);
    return n == static_cast<int>(kCampo);
}

} // namespace

void logins_quita_restos()
{
    // The pattern of Guardar's temporaries below.
    quita_restos(carpeta(), std::string(kFicheroLogins) + ".");
}

TLogins::TLogins()
{
    uint8_t clave[kClave];
    const bool hay_clave = clave_usuario(kFicheroClave, clave);
    // Without a key both instances stay not valid: every field reads as empty
    // and nothing is written.
    rLoginDescifra.init(RIJNDAEL_CBC, RIJNDAEL_DESCIFRAR, hay_clave ? clave : nullptr, RIJNDAEL_CLAVE_16, nullptr);
    rLoginCifra.init(RIJNDAEL_CBC, RIJNDAEL_CIFRAR, hay_clave ? clave : nullptr, RIJNDAEL_CLAVE_16, nullptr);
    OPENSSL_cleanse(clave, sizeof clave);

    // Whatever a disk left in place of the file, it is no stored sign-in
    // unless at least one account comes out of it; the file itself stays
    // until the next sign-in replaces it.
    const std::string ruta = carpeta() + kFicheroLogins;
    std::string bytes, motivo;
    const TLectura r = lee_acotado(ruta, kLecturaMaxima, bytes, motivo);
    if (r == TLectura::NoExiste)
        return;
    if (r == TLectura::Mala) {
        escribe_log("[LOGIN] %s no se lee (%s): no hay cuentas guardadas", ruta.c_str(), motivo.c_str());
        return;
    }
    int entradas = 0;
    for (size_t i = 0; i < bytes.size() && entradas < kCuentas; i += kEntrada, entradas++) {
        // A cut entry reads as zeros past its end, which do not decipher.
        uint8_t entrada[kEntrada] = {};
        memcpy(entrada, bytes.data() + i, std::min(kEntrada, bytes.size() - i));
        wxString usuario, password;
        if (descifra_campo(entrada, usuario) && descifra_campo(entrada + kCampo, password)) {
            usuarios_guardados[cuantos] = usuario;
            passwords_guardados[cuantos] = password;
            cuantos++;
        }
        OPENSSL_cleanse(entrada, sizeof entrada);
    }
    OPENSSL_cleanse(bytes.data(), bytes.size());
    if (cuantos == 0) {
        escribe_log("[LOGIN] %s no tiene ninguna cuenta que se descifre (%zu bytes): no hay cuentas guardadas",
                    ruta.c_str(), bytes.size());
        return;
    }
    if (cuantos < entradas)
        escribe_log("[LOGIN] %s: %d de sus %d entradas no se descifran y no se toman", ruta.c_str(),
                    entradas - cuantos, entradas);
    cargado = true;
}

wxString TLogins::DameUsuario(int n) const
{
    return n >= 1 && n <= kCuentas ? usuarios_guardados[n - 1] : wxString();
}

wxString TLogins::DamePassword(int n) const
{
    return n >= 1 && n <= kCuentas ? passwords_guardados[n - 1] : wxString();
}

void TLogins::Guardar(const wxString usuarios[3], const wxString passwords[3])
{
    for (int i = 0; i < kCuentas; i++) {
        usuarios_guardados[i] = usuarios[i];
        passwords_guardados[i] = passwords[i];
    }

    uint8_t datos[kCuentas * kEntrada];
    size_t largo = 0;
    int entradas = 0, dadas = 0;
    for (int i = 0; i < kCuentas; i++) {
        if (usuarios[i].empty() || passwords[i].empty())
            continue;
        dadas++;
        const wxScopedCharBuffer usuario = usuarios[i].utf8_str();
        const wxScopedCharBuffer password = passwords[i].utf8_str();
        // Cutting a credential would store a wrong one.
        if (usuario.length() >= kTexto || password.length() >= kTexto) {
            escribe_log("[LOGINS] la cuenta %d no se guarda: %s ocupa mas de %zu bytes", i + 1,
                        usuario.length() >= kTexto ? "el nombre de usuario" : "la contrasena", kTexto - 1);
            continue;
        }
        if (!cifra_campo(usuario, datos + largo) || !cifra_campo(password, datos + largo + kCampo)) {
            escribe_log("[LOGINS] no se guardan las cuentas: no hay clave con que cifrarlas");
            return;
        }
        largo += kEntrada;
        entradas++;
    }

    if (entradas == 0) {
        // No account at all (every field emptied): no file, so that the next
        // start asks for one instead of signing in with empty rows. Accounts
        // that could not be stored leave the stored ones as they were.
        if (dadas > 0)
            return;
        const std::string ruta = carpeta() + kFicheroLogins;
        if (unlink(ruta.c_str()) != 0 && errno != ENOENT) {
            escribe_log("[LOGINS] no se puede borrar %s: %s", ruta.c_str(), strerror(errno));
            return;
        }
        cargado = false;
        cuantos = 0;
        return;
    }

    // Written whole beside the old file and renamed over it, so that a crash
    // or a full disk never loses the accounts already stored.
    logins_quita_restos();
    const std::string ruta = carpeta() + kFicheroLogins;
    std::string temporal = ruta + ".XXXXXX";
    int fd = mkostemp(temporal.data(), O_CLOEXEC);
    if (fd < 0) {
        escribe_log("[LOGINS] no se pueden guardar las cuentas en %s: %s", carpeta().c_str(), strerror(errno));
        return;
    }
    FILE* f = fdopen(fd, "wb");
    bool bien = f && fwrite(datos, 1, largo, f) == largo && fflush(f) == 0 && fsync(fd) == 0;
    int error = errno;
    if (f) {
        if (fclose(f) != 0 && bien) {
            bien = false;
            error = errno;
        }
    } else
        close(fd);
    if (bien && rename(temporal.c_str(), ruta.c_str()) != 0) {
        bien = false;
        error = errno;
    }
    if (!bien) {
        unlink(temporal.c_str());
        escribe_log("[LOGINS] no se pueden guardar las cuentas en %s: %s", ruta.c_str(), strerror(error));
        return;
    }
    cargado = true;
    cuantos = entradas;
}

void TLogins::Borrar()
{
    for (int i = 0; i < kCuentas; i++) {
        usuarios_guardados[i].clear();
        passwords_guardados[i].clear();
    }
    cargado = false;
    cuantos = 0;
    const std::string ruta = carpeta() + kFicheroLogins;
    // The user asked for the accounts to go: say so when they stay.
    if (unlink(ruta.c_str()) != 0 && errno != ENOENT)
        escribe_log("[LOGINS] no se puede borrar %s: %s", ruta.c_str(), strerror(errno));
    logins_quita_restos();
}
