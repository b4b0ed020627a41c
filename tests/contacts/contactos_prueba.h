// Shared pieces of the contacts tests: a private HOME with a known
// "contactos.key", OpenSSL's AES-128-CBC as the oracle of the file format,
// and the lines logged during a test.
#pragma once
#include "base/log.h"
#include "base/rutas.h"
#include "contacts/datos_contactos.h"
#include "contacts/ficheros_contactos.h"
#include "tests/support/home_temporal.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace contactos_prueba {

using Bytes = std::string;

inline const Bytes kClave = "0123456789abcdef";

// AES-128-CBC from a zero vector without padding: whole blocks only.
inline Bytes evp(bool cifrar, const Bytes& clave, const Bytes& datos)
{
    const unsigned char cero[16] = {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(clave.data()), cero,
                      cifrar ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    std::vector<unsigned char> out(datos.size() + 32);
    int n = 0, fin = 0;
    EVP_CipherUpdate(ctx, out.data(), &n, reinterpret_cast<const unsigned char*>(datos.data()),
                     static_cast<int>(datos.size()));
    EVP_CipherFinal_ex(ctx, out.data() + n, &fin);
    EVP_CIPHER_CTX_free(ctx);
    return Bytes(reinterpret_cast<char*>(out.data()), static_cast<size_t>(n + fin));
}

// A document padded with zero bytes to whole blocks: 1 to 16 of them, or
// 0 to 15 for a reply.
inline Bytes rellena(Bytes claro, bool respuesta = false)
{
    const size_t resto = claro.size() % 16;
    if (!(respuesta && resto == 0))
        claro.append(16 - resto, '\0');
    return claro;
}

inline unsigned modo(const std::string& ruta)
{
    struct stat st;
    EXPECT_EQ(lstat(ruta.c_str(), &st), 0) << ruta;
    return st.st_mode & 07777;
}

inline std::string u8(const wxString& s)
{
    return std::string(s.utf8_str());
}

inline wxString W(const char* s)
{
    return wxString::FromUTF8(s);
}

class TPruebaContactos : public ::testing::Test {
protected:
    THomeTemporal home;
    std::string pref, carpeta, clave;

    void SetUp() override
    {
        pref = home.Preferencias();
        carpeta = u8(GetContactosPath());
        clave = pref + "contactos.key";
        home.Escribe(clave, kClave);
        chmod(clave.c_str(), 0600);
        pon_nombre_base_log((home.Home() + "/DEBUG").c_str());
    }
    void TearDown() override
    {
        pon_nombre_base_log("");
        contactos_pon_prueba_escritura(nullptr);
    }

    // Every line logged during the test.
    std::string Log() const
    {
        return lee_logs_diarios(home.Home());
    }
    // A file enciphered as the program writes it, under kClave.
    std::string EscribeCifrado(const std::string& ruta, const Bytes& claro, bool respuesta = false) const
    {
        home.Escribe(ruta, evp(true, kClave, rellena(claro, respuesta)));
        return ruta;
    }
    // A file's content deciphered with kClave, trailing zero bytes removed.
    Bytes Descifra(const std::string& ruta) const
    {
        Bytes b = lee_fichero(ruta);
        b = evp(false, kClave, b.substr(0, b.size() / 16 * 16));
        while (!b.empty() && b.back() == '\0')
            b.pop_back();
        return b;
    }
    // Names of the contacts folder's entries, sorted.
    std::vector<std::string> Ficheros() const
    {
        std::vector<std::string> r;
        for (const auto& e : std::filesystem::directory_iterator(carpeta))
            r.push_back(e.path().filename().string());
        std::sort(r.begin(), r.end());
        return r;
    }
};

} // namespace contactos_prueba
