// Update packages made at test time: zips written by Python's zipfile from a
// list of entries, Ed25519 keys and signature files made with OpenSSL EVP,
// and the signing tool itself.
#pragma once
#include "tests/support/home_temporal.h"
#include "tests/support/proceso.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>

// One entry: "nombre", and optionally "tipo" (fichero, carpeta, enlace,
// dispositivo), "modo" (permission bits), "datos" (text) or "azar" (that
// many random bytes), "guardado" (stored, not deflated).
inline bool crea_zip(const std::string& salida, const nlohmann::json& entradas)
{
    static const char* const kGuion = R"(
import json, os, stat, sys, zipfile
tipos = {"fichero": stat.S_IFREG, "carpeta": stat.S_IFDIR, "enlace": stat.S_IFLNK, "dispositivo": stat.S_IFCHR}
with zipfile.ZipFile(sys.argv[2], "w") as z:
    for e in json.loads(sys.argv[1]):
        i = zipfile.ZipInfo(e["nombre"], (2024, 1, 1, 0, 0, 0))
        i.create_system = 3
        tipo = tipos[e.get("tipo", "fichero")]
        i.external_attr = ((tipo | e.get("modo", 0o644)) << 16) | (0x10 if tipo == stat.S_IFDIR else 0)
        i.compress_type = zipfile.ZIP_STORED if e.get("guardado") else zipfile.ZIP_DEFLATED
        z.writestr(i, os.urandom(e["azar"]) if "azar" in e else e.get("datos", "").encode())
)";
    TProceso p({PRALIX_PYTHON3, "-c", kGuion, entradas.dump(), salida});
    const int estado = p.Espera(30000);
    return estado != -1 && WIFEXITED(estado) && WEXITSTATUS(estado) == 0;
}

struct TPkeyLiberaPrueba {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using TClavePrueba = std::unique_ptr<EVP_PKEY, TPkeyLiberaPrueba>;

inline std::string hex_prueba(const unsigned char* p, size_t n)
{
    static const char kHex[] = "0123456789abcdef";
    std::string r;
    for (size_t i = 0; i < n; i++) {
        r += kHex[p[i] >> 4];
        r += kHex[p[i] & 15];
    }
    return r;
}

inline TClavePrueba clave_nueva()
{
    EVP_PKEY* k = nullptr;
    EVP_PKEY_CTX* c = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    if (c && EVP_PKEY_keygen_init(c) == 1)
        EVP_PKEY_keygen(c, &k);
    EVP_PKEY_CTX_free(c);
    return TClavePrueba(k);
}

inline std::string publica_hex(EVP_PKEY* k)
{
    unsigned char crudo[32];
    size_t n = sizeof crudo;
    if (EVP_PKEY_get_raw_public_key(k, crudo, &n) != 1)
        return std::string();
    return hex_prueba(crudo, n);
}

// The manifest's text for a package, every value given.
inline std::string manifiesto(const std::string& producto, const std::string& version, const std::string& sha256,
                              unsigned long long tamano)
{
    std::ostringstream m;
    m << "producto=" << producto << "\nversion=" << version << "\nsha256=" << sha256 << "\ntamano=" << tamano
      << "\n";
    return m.str();
}

// The signature line over texto.
inline std::string linea_firma(EVP_PKEY* k, const std::string& texto)
{
    unsigned char sello[64];
    size_t n = sizeof sello;
    EVP_MD_CTX* c = EVP_MD_CTX_new();
    const bool bien = c && EVP_DigestSignInit(c, nullptr, nullptr, nullptr, k) == 1 &&
                      EVP_DigestSign(c, sello, &n, reinterpret_cast<const unsigned char*>(texto.data()),
                                     texto.size()) == 1;
    EVP_MD_CTX_free(c);
    return bien ? "firma=" + hex_prueba(sello, n) + "\n" : std::string();
}

// Runs the signing tool; its exit code, or -1.
inline int firma_paquete(const std::vector<std::string>& argumentos)
{
    std::vector<std::string> argv = {PRALIX_FIRMA_PAQUETE};
    argv.insert(argv.end(), argumentos.begin(), argumentos.end());
    TProceso p(argv);
    const int estado = p.Espera(30000);
    return estado != -1 && WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
}

// The private half of the key this build trusts, when the build made one.
inline std::string clave_privada_de_prueba()
{
    return PRALIX_CLAVE_PRUEBA_PRIVADA;
}
