// The check of an update package against its signature file, with no file,
// window or network: the maker signs a short manifest offline with Ed25519,
// and the phone accepts the package only when the signature holds under the
// public key built into it and the manifest names this product, a version
// above the running one, and the package's exact size and SHA-256.
//
// Signature file ("voip_pralix.zip.sig"), one "clave=valor" per line, "\n" ends:
//   producto=voip_pralix
//   version=2.3.0
//   sha256=<64 lowercase hex digits of the zip>
//   tamano=<bytes of the zip>
//   firma=<128 hex digits: Ed25519 over every byte before this line>
#pragma once
#include <cstdint>
#include <string>

constexpr char kProductoActualizacion[] = "voip_pralix";
// Longest signature file read; a real one is about 250 bytes.
constexpr size_t kFirmaMaxima = 4096;

struct TManifiesto {
    std::string producto;
    std::string version;
    std::string sha256; // lowercase hex
    uint64_t tamano = 0;
    std::string firmado;   // the bytes the signature covers
    std::string firma_hex; // 128 hex digits
};

enum class TVerificacion {
    Aceptado,
    SinClave,        // no key built in, or not 32 bytes of hex: every package fails
    FirmaIlegible,   // the signature file is not the form above
    FirmaIncorrecta, // the signature does not hold under the key
    OtroProducto,
    VersionNoNueva,  // not above the running version: an old package replayed
    TamanoDistinto,
    ResumenDistinto,
};

// Reads the form of a signature file, checking nothing of its signature.
bool manifiesto_lee(const std::string& texto, TManifiesto& m);

// Compares dotted versions component by component as numbers ("2.10" >
// "2.9"; a missing component is 0). False when either is not digits and dots.
bool version_mayor(const std::string& a, const std::string& b);

// The whole check. clave_hex: the public key, 64 hex digits.
TVerificacion verifica_paquete(const std::string& paquete, const std::string& firma, const std::string& clave_hex,
                               const std::string& version_actual);

const char* verificacion_texto(TVerificacion v);

// SHA-256 of the bytes as lowercase hex; empty when the digest fails.
std::string sha256_hex(const std::string& datos);

// The key this build trusts (the CMake value PRALIX_CLAVE_ACTUALIZACION);
// empty when it trusts none and so installs no update.
const char* clave_actualizacion();
// Test seam: the key trusted in place of the build's; nullptr gives it back.
void actualizador_pon_clave_prueba(const char* clave);
