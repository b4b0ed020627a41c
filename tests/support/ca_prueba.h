// Certificates made when the tests run, with the openssl command: no key or
// certificate lies in the repository. Needs nothing of the test framework,
// so that the local tools can make theirs the same way.
#pragma once
#include <string>

// A certificate and its key, both as PEM text (the key unencrypted).
struct TCertificadoPrueba {
    std::string certificado;
    std::string clave;
};

class TCAPrueba {
public:
    // A new CA with common name nombre. Throws std::runtime_error when openssl fails.
    explicit TCAPrueba(const std::string& nombre);

    // The CA's own certificate and key.
    const TCertificadoPrueba& Raiz() const { return raiz; }

    // A server certificate of this CA, valid for two days; san in openssl's
    // form, e.g. "DNS:localhost,IP:127.0.0.1".
    TCertificadoPrueba Emite(const std::string& nombre, const std::string& san) const;

private:
    TCertificadoPrueba raiz;
};

// The set the tests share, made once per process.
struct TCertificadosPrueba {
    TCAPrueba ca;                   // the CA the phone is given
    TCertificadoPrueba servidor;    // of ca: SAN DNS:localhost, IP:127.0.0.1
    TCertificadoPrueba san_erroneo; // of ca: SAN naming another host only
    TCAPrueba ca_ajena;             // a CA the phone does not know
    TCertificadoPrueba ajeno;       // of ca_ajena: the same SAN as servidor
};
const TCertificadosPrueba& certificados_prueba();

// Writes texto to ruta with mode 0600 (replacing it). False on failure.
bool escribe_fichero_privado(const std::string& ruta, const std::string& texto);

// The shared server's certificate and key and the CA that issued it, as
// written by escribe_ficheros_tls for a server started by command line and
// the phone that trusts it.
struct TFicherosTlsPrueba {
    std::string certificado; // carpeta/servidor.pem
    std::string clave;       // carpeta/servidor.key
    std::string ca;          // carpeta/ca.pem
};
// Writes the three files of certificados_prueba() into carpeta, 0600. False on failure.
bool escribe_ficheros_tls(const std::string& carpeta, TFicherosTlsPrueba& ficheros);
