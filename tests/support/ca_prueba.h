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
