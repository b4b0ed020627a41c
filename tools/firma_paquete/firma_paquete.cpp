// Signs update packages offline with Ed25519.
//
//   firma_paquete genera <clave-privada> <clave-publica>
//       makes a key pair: the private key as PEM (0600, never overwritten),
//       the public key as the 64 hex digits that PRALIX_CLAVE_ACTUALIZACION
//       takes.
//   firma_paquete firma <clave-privada> <zip> <producto> <version>
//       writes <zip>.sig: the manifest (producto, version, sha256, tamano)
//       and the line "firma=" with the signature over the manifest's bytes.
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// These deleters let unique_ptr release the OpenSSL objects on each early return, and there are
// many, since every failed step returns at once.
struct TPkeyLibera {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct TCtxLibera {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct TMdLibera {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using TClave = std::unique_ptr<EVP_PKEY, TPkeyLibera>;

// Returns 2 for wrong usage, apart from the 1 that fallo gives when an operation fails.
int uso()
{
    fprintf(stderr, "uso: firma_paquete genera <clave-privada> <clave-publica>\n"
                    "     firma_paquete firma <clave-privada> <zip> <producto> <version>\n");
    return 2;
}

int fallo(const char* que, const std::string& donde)
{
    fprintf(stderr, "firma_paquete: %s: %s\n", que, donde.c_str());
    return 1;
}

// Two lower-case digits per byte, high half first: 0x2f gives "2f", so n bytes make 2n characters.
std::string hex(const unsigned char* p, size_t n)
{
    static const char kHex[] = "0123456789abcdef";
    std::string r;
    for (size_t i = 0; i < n; i++) {
        r += kHex[p[i] >> 4];
        r += kHex[p[i] & 15];
    }
    return r;
}

// Writes a new file of the given mode; an existing one is never replaced.
bool escribe_nuevo(const std::string& ruta, const std::string& datos, mode_t modo)
{
    // O_EXCL makes the existence check and the creation one step, and it also refuses a symbolic
    // link at that path. The mode is given here and not only afterwards, so a private key is never
    // readable by others, even for a moment.
    const int fd = open(ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, modo);
    if (fd < 0)
        return false;
    size_t hecho = 0;
    while (hecho < datos.size()) {
        // write may take only part of the data, so the loop goes on from what is done; an
        // interrupted call is simply repeated.
        ssize_t w = write(fd, datos.data() + hecho, datos.size() - hecho);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            close(fd);
            return false;
        }
        hecho += static_cast<size_t>(w);
    }
    // The umask may have removed bits at creation: 0644 under a umask of 077 gives 0600, and
    // fchmod restores it. The result of close counts because some write errors only appear there.
    return fchmod(fd, modo) == 0 && close(fd) == 0;
}

// The private key is written first, so when its file already exists the command stops before
// touching the public one.
int genera(const std::string& privada, const std::string& publica)
{
    std::unique_ptr<EVP_PKEY_CTX, TCtxLibera> c(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    EVP_PKEY* k = nullptr;
    if (!c || EVP_PKEY_keygen_init(c.get()) != 1 || EVP_PKEY_keygen(c.get(), &k) != 1)
        return fallo("no se pudo generar la clave", "Ed25519");
    // From here the pointer owns the key that keygen allocated.
    TClave clave(k);
    unsigned char crudo[32];
    size_t n = sizeof crudo;
    if (EVP_PKEY_get_raw_public_key(clave.get(), crudo, &n) != 1 || n != 32)
        return fallo("no se pudo leer la clave publica", "Ed25519");

    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    // No cipher is given, so the PEM is not encrypted and the 0600 mode is what protects it.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), clave.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return fallo("no se pudo escribir la clave privada", privada);
    char* datos = nullptr;
    // datos points into the buffer of the BIO, so it is copied into pem while bio is alive.
    const long largo = BIO_get_mem_data(bio.get(), &datos);
    const std::string pem(datos, static_cast<size_t>(largo));
    if (!escribe_nuevo(privada, pem, 0600))
        return fallo(strerror(errno), privada);
    const std::string texto = hex(crudo, n);
    if (!escribe_nuevo(publica, texto + "\n", 0644))
        return fallo(strerror(errno), publica);
    printf("PRALIX_CLAVE_ACTUALIZACION=%s\n", texto.c_str());
    return 0;
}

bool lee_todo(const std::string& ruta, std::string& datos)
{
    std::ifstream f(ruta, std::ios::binary);
    if (!f)
        return false;
    // Reaching the end of the file is normal here; only bad(), a real read error, counts as
    // failure. An empty file gives an empty string and true.
    datos.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return !f.bad();
}

// Accepts "3" or "2.10.0" and refuses "", ".2", "2." and "2..3". It also keeps line breaks and "="
// out of the manifest.
bool version_valida(const std::string& v)
{
    if (v.empty() || v.front() == '.' || v.back() == '.' || v.find("..") != std::string::npos)
        return false;
    for (char c : v)
        if (!isdigit(static_cast<unsigned char>(c)) && c != '.')
            return false;
    return true;
}

bool producto_valido(const std::string& p)
{
    if (p.empty())
        return false;
    // The cast matters: isalnum is undefined for the negative values that a plain char can hold.
    for (char c : p)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-')
            return false;
    return true;
}

int firma(const std::string& privada, const std::string& zip, const std::string& producto,
          const std::string& version)
{
    if (!producto_valido(producto))
        return fallo("producto no valido (letras, digitos, \"_\" y \"-\")", producto);
    if (!version_valida(version))
        return fallo("version no valida (digitos separados por puntos)", version);
    FILE* f = fopen(privada.c_str(), "r");
    if (!f)
        return fallo(strerror(errno), privada);
    TClave clave(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
    fclose(f);
    // A PEM file may hold another kind of key, such as RSA, and would load without error; the
    // signature format needs Ed25519.
    if (!clave || EVP_PKEY_get_id(clave.get()) != EVP_PKEY_ED25519)
        return fallo("no es una clave privada Ed25519", privada);

    std::string paquete;
    if (!lee_todo(zip, paquete))
        return fallo("no se puede leer", zip);
    unsigned char resumen[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_Digest(paquete.data(), paquete.size(), resumen, &n, EVP_sha256(), nullptr) != 1)
        return fallo("SHA-256", zip);
    // These exact bytes are signed, including the order of the lines and the last line end. Any
    // change to the layout must also be made where the manifest is read.
    std::ostringstream m;
    m << "producto=" << producto << "\nversion=" << version << "\nsha256=" << hex(resumen, n)
      << "\ntamano=" << paquete.size() << "\n";
    const std::string manifiesto = m.str();

    std::unique_ptr<EVP_MD_CTX, TMdLibera> c(EVP_MD_CTX_new());
    unsigned char sello[64];
    size_t largo = sizeof sello;
    // Ed25519 signs the whole message in one call and takes no separate digest, hence the null
    // digest and the absence of update calls. largo goes in as the room available and comes back
    // as the length used.
    if (!c || EVP_DigestSignInit(c.get(), nullptr, nullptr, nullptr, clave.get()) != 1 ||
        EVP_DigestSign(c.get(), sello, &largo, reinterpret_cast<const unsigned char*>(manifiesto.data()),
                       manifiesto.size()) != 1 ||
        largo != 64)
        return fallo("no se pudo firmar", zip);

    const std::string salida = zip + ".sig";
    // A signature can be made again, unlike a key, but escribe_nuevo refuses existing files, so
    // the old one goes first. The result is not checked: a missing file is normal, and one that
    // can't be removed makes the next step fail.
    unlink(salida.c_str());
    // The "firma=" line is added after signing and is not covered by the signature; its 64 bytes
    // become 128 digits.
    if (!escribe_nuevo(salida, manifiesto + "firma=" + hex(sello, largo) + "\n", 0644))
        return fallo(strerror(errno), salida);
    printf("%s\n", salida.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> a(argv + 1, argv + argc);
    // The count must match exactly, so a missing or extra argument shows the usage and no file is
    // touched.
    if (a.size() == 3 && a[0] == "genera")
        return genera(a[1], a[2]);
    if (a.size() == 5 && a[0] == "firma")
        return firma(a[1], a[2], a[3], a[4]);
    return uso();
}
