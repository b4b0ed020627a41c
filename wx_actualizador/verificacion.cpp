/*
 * Decides whether a downloaded package may be installed, given its bytes, the text of its
 * signature file, a public key in hex and the running version. verifica_paquete decodes the key,
 * parses the text into a TManifiesto, checks the Ed25519 signature over the manifest lines and
 * only then compares product, version, size and digest. The signature covers the manifest alone;
 * the package is tied to it through the signed size and SHA-256. The first check that fails
 * decides the result. The only shared state is the atomic test key, which clave_actualizacion
 * prefers to the built-in one.
 */
#include "wx_actualizador/verificacion.h"

#include "wx_actualizador/clave_actualizacion.h"

#include <atomic>

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Deleters for unique_ptr, so that firma_correcta frees its OpenSSL objects on every return path.
struct TPkeyLibera {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct TMdLibera {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

int valor_hex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Exactly n bytes from 2n hex digits.
bool de_hex(const std::string& texto, size_t n, std::vector<unsigned char>& bytes)
{
    // The exact length keeps the indexes 2 * i and 2 * i + 1 inside the text.
    if (texto.size() != 2 * n)
        return false;
    bytes.resize(n);
    for (size_t i = 0; i < n; i++) {
        int a = valor_hex(texto[2 * i]), b = valor_hex(texto[2 * i + 1]);
        if (a < 0 || b < 0)
            return false;
        // "a7" gives 10 * 16 + 7 = 167.
        bytes[i] = static_cast<unsigned char>(a * 16 + b);
    }
    return true;
}

// The limit on length keeps the later conversions from overflowing and throwing: 9 digits fit an
// unsigned long, 19 digits an unsigned long long.
bool solo_digitos(const std::string& s, size_t maximo)
{
    if (s.empty() || s.size() > maximo)
        return false;
    for (char c : s)
        if (!isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// Components of a dotted version; false unless each is 1 to 9 digits.
bool componentes(const std::string& v, std::vector<unsigned long>& r)
{
    r.clear();
    size_t i = 0;
    while (true) {
        size_t fin = v.find('.', i);
        std::string parte = v.substr(i, fin == std::string::npos ? std::string::npos : fin - i);
        // An empty part is refused too, so "", "1..2" and "1.2." are not versions.
        if (!solo_digitos(parte, 9))
            return false;
        r.push_back(std::stoul(parte));
        if (fin == std::string::npos)
            return r.size() <= 16;
        i = fin + 1;
    }
}

bool firma_correcta(const TManifiesto& m, const std::vector<unsigned char>& clave)
{
    std::vector<unsigned char> firma;
    if (!de_hex(m.firma_hex, 64, firma))
        return false;
    std::unique_ptr<EVP_PKEY, TPkeyLibera> k(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, clave.data(), clave.size()));
    std::unique_ptr<EVP_MD_CTX, TMdLibera> c(EVP_MD_CTX_new());
    // Ed25519 does its own hashing, so the digest argument must be null and the message goes
    // through in one call.
    if (!k || !c || EVP_DigestVerifyInit(c.get(), nullptr, nullptr, nullptr, k.get()) != 1)
        return false;
    // Only 1 means a valid signature; a mismatch or an error gives another value.
    return EVP_DigestVerify(c.get(), firma.data(), firma.size(),
                            reinterpret_cast<const unsigned char*>(m.firmado.data()), m.firmado.size()) == 1;
}

} // namespace

bool manifiesto_lee(const std::string& texto, TManifiesto& m)
{
    // Clears what an earlier call left; after a failure m may still be partly filled.
    m = TManifiesto();
    if (texto.size() > kFirmaMaxima)
        return false;
    // The four lines in their order, then the signature as the last line.
    static const char* const kClaves[] = {"producto", "version", "sha256", "tamano"};
    // The null entry sends the size to a local text, converted only once its digits are checked.
    std::string* const destinos[] = {&m.producto, &m.version, &m.sha256, nullptr};
    std::string tamano;
    size_t i = 0;
    for (size_t n = 0; n < 4; n++) {
        size_t fin = texto.find('\n', i);
        if (fin == std::string::npos)
            return false;
        const std::string linea = texto.substr(i, fin - i);
        const std::string prefijo = std::string(kClaves[n]) + "=";
        if (linea.compare(0, prefijo.size(), prefijo) != 0)
            return false;
        *(destinos[n] ? destinos[n] : &tamano) = linea.substr(prefijo.size());
        i = fin + 1;
    }
    // The signed bytes are kept exactly as they came, with the newline of the fourth line;
    // rebuilding them from the fields could break the signature.
    m.firmado = texto.substr(0, i);
    std::string resto = texto.substr(i);
    // One final newline is allowed; a second would make the signature 129 characters long and fail
    // below.
    if (!resto.empty() && resto.back() == '\n')
        resto.pop_back();
    if (resto.compare(0, 6, "firma=") != 0)
        return false;
    m.firma_hex = resto.substr(6);
    if (m.firma_hex.size() != 128 || m.sha256.size() != 64 || !solo_digitos(tamano, 19))
        return false;
    // Lowercase only, because the digest is later compared as text with the output of sha256_hex.
    for (char c : m.sha256)
        if (!isxdigit(static_cast<unsigned char>(c)) || isupper(static_cast<unsigned char>(c)))
            return false;
    for (char c : m.firma_hex)
        if (!isxdigit(static_cast<unsigned char>(c)))
            return false;
    for (char c : m.producto + m.version)
        if (!isprint(static_cast<unsigned char>(c)))
            return false;
    m.tamano = std::stoull(tamano);
    return true;
}

bool version_mayor(const std::string& a, const std::string& b)
{
    std::vector<unsigned long> x, y;
    if (!componentes(a, x) || !componentes(b, y))
        return false;
    // Missing components count as zero: "1.2" equals "1.2.0" and is not newer, while "1.10" beats
    // "1.9" because 10 > 9.
    const size_t n = std::max(x.size(), y.size());
    x.resize(n, 0);
    y.resize(n, 0);
    return x > y;
}

TVerificacion verifica_paquete(const std::string& paquete, const std::string& firma, const std::string& clave_hex,
                               const std::string& version_actual)
{
    std::vector<unsigned char> clave;
    if (!de_hex(clave_hex, 32, clave))
        return TVerificacion::SinClave;
    TManifiesto m;
    if (!manifiesto_lee(firma, m))
        return TVerificacion::FirmaIlegible;
    // Nothing of the manifest counts before its signature holds.
    if (!firma_correcta(m, clave))
        return TVerificacion::FirmaIncorrecta;
    if (m.producto != kProductoActualizacion)
        return TVerificacion::OtroProducto;
    // An equal or older version is refused even when correctly signed, as is one that cannot be
    // parsed.
    if (!version_mayor(m.version, version_actual))
        return TVerificacion::VersionNoNueva;
    if (m.tamano != paquete.size())
        return TVerificacion::TamanoDistinto;
    // If hashing fails, sha256_hex returns an empty text, which cannot equal the 64 digits
    // manifiesto_lee demands.
    if (sha256_hex(paquete) != m.sha256)
        return TVerificacion::ResumenDistinto;
    return TVerificacion::Aceptado;
}

const char* verificacion_texto(TVerificacion v)
{
    switch (v) {
    case TVerificacion::Aceptado:
        return "paquete verificado";
    case TVerificacion::SinClave:
        return "no hay clave de actualizacion en este programa";
    case TVerificacion::FirmaIlegible:
        return "fichero de firma ilegible";
    case TVerificacion::FirmaIncorrecta:
        return "firma incorrecta";
    case TVerificacion::OtroProducto:
        return "el paquete es de otro producto";
    case TVerificacion::VersionNoNueva:
        return "la version del paquete no es mas nueva que la nuestra";
    case TVerificacion::TamanoDistinto:
        return "el tamano no coincide con el firmado";
    case TVerificacion::ResumenDistinto:
        return "el SHA-256 no coincide con el firmado";
    }
    return "?";
}

std::string sha256_hex(const std::string& datos)
{
    unsigned char resumen[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_Digest(datos.data(), datos.size(), resumen, &n, EVP_sha256(), nullptr) != 1)
        return std::string();
    static const char kHex[] = "0123456789abcdef";
    std::string r;
    for (unsigned int i = 0; i < n; i++) {
        r += kHex[resumen[i] >> 4];
        r += kHex[resumen[i] & 15];
    }
    return r;
}

namespace {
// Holds only the pointer, so the text given must outlive its use; null brings back the built-in
// key.
std::atomic<const char*> clave_prueba{nullptr};
} // namespace

const char* clave_actualizacion()
{
    const char* prueba = clave_prueba.load();
    return prueba ? prueba : kClaveActualizacion;
}

void actualizador_pon_clave_prueba(const char* clave)
{
    clave_prueba = clave;
}
