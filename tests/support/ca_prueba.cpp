/*
 * Makes throwaway certificate authorities and server certificates by running the openssl command
 * and returns them as PEM text in memory. TCAPrueba's constructor signs its own root, and Emite
 * requests and signs a server certificate with it. Both work in a temporary folder that is removed
 * when they return, so the root's files are written out again for Emite. certificados_prueba keeps
 * one shared set, which escribe_ficheros_tls writes to disk.
 */
#include "tests/support/ca_prueba.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

// OpenSSL expands ${ENV::PRALIX_SAN} while it loads the file, even for a command that does not use
// [servidor], so the variable has to exist in each run.
const char kConfiguracion[] = R"([req]
distinguished_name = dn
[dn]
[ca]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[servidor]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
subjectAltName = ${ENV::PRALIX_SAN}
)";

std::string lee(const std::string& ruta)
{
    std::ifstream f(ruta, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A working folder removed with everything in it when the object ends.
class TCarpetaTrabajo {
public:
    TCarpetaTrabajo()
    {
        std::string plantilla = (std::filesystem::temp_directory_path() / "pralix-ca-XXXXXX").string();
        if (!mkdtemp(plantilla.data()))
            throw std::runtime_error("ca_prueba: mkdtemp failed");
        ruta = plantilla;
        if (!escribe_fichero_privado(En("openssl.cnf"), kConfiguracion))
            throw std::runtime_error("ca_prueba: cannot write the openssl configuration");
    }
    ~TCarpetaTrabajo()
    {
        std::error_code ec;
        std::filesystem::remove_all(ruta, ec);
    }
    TCarpetaTrabajo(const TCarpetaTrabajo&) = delete;
    TCarpetaTrabajo& operator=(const TCarpetaTrabajo&) = delete;

    std::string En(const std::string& nombre) const { return ruta + "/" + nombre; }

    // Runs openssl with these arguments (no shell); its output goes to a
    // file that the error message carries.
    void Openssl(const std::vector<std::string>& argumentos, const std::string& san = "") const
    {
        std::vector<std::string> todos = {"openssl"};
        todos.insert(todos.end(), argumentos.begin(), argumentos.end());
        std::vector<char*> argv;
        for (auto& a : todos)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const std::string salida = En("salida.txt");
        // The SAN reaches the configuration file through the environment.
        std::vector<std::string> entorno_propio = {
            "PRALIX_SAN=" + (san.empty() ? std::string("DNS:sin-uso.invalid") : san),
            "OPENSSL_CONF=" + En("openssl.cnf")};
        std::vector<char*> entorno;
        // Inherited settings of the same two names are dropped, or the child could find them
        // before ours. The lengths 11 and 13 include the equals sign, so a longer name with the
        // same start is kept.
        for (char** e = environ; *e; e++)
            if (strncmp(*e, "PRALIX_SAN=", 11) != 0 && strncmp(*e, "OPENSSL_CONF=", 13) != 0)
                entorno.push_back(*e);
        for (auto& e : entorno_propio)
            entorno.push_back(const_cast<char*>(e.c_str()));
        entorno.push_back(nullptr);
        // posix_spawn, not fork: other test threads may hold locks.
        posix_spawn_file_actions_t acciones;
        posix_spawn_file_actions_init(&acciones);
        posix_spawn_file_actions_addopen(&acciones, 1, salida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Comes after descriptor 1 is the file, so that errors land there too; in the reverse
        // order they would go to the old output.
        posix_spawn_file_actions_adddup2(&acciones, 1, 2);
        pid_t pid = -1;
        int r = posix_spawnp(&pid, "openssl", &acciones, nullptr, argv.data(), entorno.data());
        posix_spawn_file_actions_destroy(&acciones);
        if (r != 0)
            throw std::runtime_error("ca_prueba: the openssl command cannot be started");
        int estado = 0;
        while (waitpid(pid, &estado, 0) < 0 && errno == EINTR) {
        }
        // The exit status has meaning only after a normal exit, hence the order; a child ended by
        // a signal counts as a failure too.
        if (!WIFEXITED(estado) || WEXITSTATUS(estado) != 0)
            throw std::runtime_error("ca_prueba: openssl " + argumentos.front() + " failed: " + lee(salida));
    }

private:
    std::string ruta;
};

// Joins two random numbers as hexadecimal. Setting bit 28 keeps the first one non-zero and eight
// digits long; the second is not padded, so 0x2a and 0x7 give 0x1000002a7.
std::string serie_aleatoria()
{
    std::random_device r;
    std::ostringstream s;
    s << "0x" << std::hex << (r() | 0x10000000u) << r();
    return s.str();
}

const std::vector<std::string> kClaveNueva = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-noenc"};

std::vector<std::string> con(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

bool escribe_fichero_privado(const std::string& ruta, const std::string& texto)
{
    int fd = open(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The mode given to open applies just to a file it creates, and the umask can narrow it; this
    // also covers a file that was already there.
    fchmod(fd, 0600);
    size_t hecho = 0;
    while (hecho < texto.size()) {
        ssize_t w = write(fd, texto.data() + hecho, texto.size() - hecho);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        hecho += static_cast<size_t>(w);
    }
    // close comes first so that the descriptor is released even after a short write.
    return close(fd) == 0 && hecho == texto.size();
}

TCAPrueba::TCAPrueba(const std::string& nombre)
{
    TCarpetaTrabajo t;
    const std::string cnf = t.En("openssl.cnf");
    t.Openssl(con({"req", "-x509", "-config", cnf, "-extensions", "ca", "-subj", "/CN=" + nombre, "-days", "2",
                   "-set_serial", serie_aleatoria(), "-keyout", t.En("ca.key"), "-out", t.En("ca.crt")},
                  kClaveNueva));
    raiz.certificado = lee(t.En("ca.crt"));
    raiz.clave = lee(t.En("ca.key"));
}

TCertificadoPrueba TCAPrueba::Emite(const std::string& nombre, const std::string& san) const
{
    TCarpetaTrabajo t;
    const std::string cnf = t.En("openssl.cnf");
    if (!escribe_fichero_privado(t.En("ca.crt"), raiz.certificado) || !escribe_fichero_privado(t.En("ca.key"), raiz.clave))
        throw std::runtime_error("ca_prueba: cannot write the CA files");
    t.Openssl(con({"req", "-new", "-config", cnf, "-subj", "/CN=" + nombre, "-keyout", t.En("s.key"), "-out",
                   t.En("s.csr")},
                  kClaveNueva));
    // The extensions come from [servidor] here, not from the request, so the SAN is passed to this
    // run and not to the one above.
    t.Openssl({"x509", "-req", "-in", t.En("s.csr"), "-CA", t.En("ca.crt"), "-CAkey", t.En("ca.key"), "-set_serial",
               serie_aleatoria(), "-days", "2", "-extfile", cnf, "-extensions", "servidor", "-out", t.En("s.crt")},
              san);
    return {lee(t.En("s.crt")), lee(t.En("s.key"))};
}

const TCertificadosPrueba& certificados_prueba()
{
    // If openssl fails, the exception leaves the static unset and the next call starts again. A
    // full set takes eight openssl runs: one for each of the two CAs and two for each of the three
    // certificates.
    static const TCertificadosPrueba juego = [] {
        TCAPrueba ca("CA de pruebas Pralix");
        TCAPrueba ajena("CA ajena");
        const std::string san = "DNS:localhost,IP:127.0.0.1";
        return TCertificadosPrueba{ca, ca.Emite("localhost", san), ca.Emite("otro", "DNS:otro.pralix.invalid"), ajena,
                                   ajena.Emite("localhost", san)};
    }();
    return juego;
}

bool escribe_ficheros_tls(const std::string& carpeta, TFicherosTlsPrueba& f)
{
    const TCertificadosPrueba& c = certificados_prueba();
    f = {carpeta + "/servidor.pem", carpeta + "/servidor.key", carpeta + "/ca.pem"};
    // Stops at the first failed write, and files written before it stay.
    return escribe_fichero_privado(f.certificado, c.servidor.certificado) &&
           escribe_fichero_privado(f.clave, c.servidor.clave) && escribe_fichero_privado(f.ca, c.ca.Raiz().certificado);
}
