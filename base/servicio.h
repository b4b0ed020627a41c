// The service's deployment values: every endpoint, domain, key and code the
// phone needs. Each has one default here; the optional file "servicio.conf"
// in the preferences folder overrides them ("clave = valor" lines).
#pragma once
#include <string>
#include <vector>

struct TServicio {
    std::string servidor_sip;             // SIP server host
    std::string servidor_sip_pruebas;     // test SIP server host
    // The other three entries of the settings' server list, after servidor_sip:
    // one more host name, then two addresses.
    std::vector<std::string> servidores_alternativos;
    std::vector<std::string> dominios_sip; // requests outside a dialog must name one
    std::string dominio_sip;              // host of outgoing request URIs
    std::string servidor_web;             // web-API host
    std::string servidor_web_alternativo; // web-API host for accounts with bd=10
    std::string servidor_version;         // plain-HTTP host of the version check
    std::string web_brisanter;            // the brands' web sites
    std::string web_tarvolintesk;
    std::string servidor_medios;          // media host when a call's peer address is missing
    std::string servidor_soporte;         // support log host
    int puerto_soporte = 5000;
    std::string clave_soporte;            // 24 raw bytes; empty turns the remote log off
    std::string certificado_ca;           // PEM of the service's TLS servers; empty trusts nobody
    std::string soporte_reto;             // built-in support code pair
    std::string soporte_respuesta;
    std::string codigo_acceso_soporte;    // hidden support access code; empty: no access
    std::string sufijo_brisanter;         // brand suffixes cut from user names
    std::string sufijo_tarvolintesk;
};

// The values in force: read from "servicio.conf" on the first call.
const TServicio& servicio();

// The fault lines of the "servicio.conf" that servicio() read (read now if
// it was not yet), each as it was logged.
const std::vector<std::string>& servicio_fallos();

// The most "servicio.conf" or a CA file may hold; a value (a host, a key, a
// path) may hold at most 1024 bytes.
inline constexpr size_t servicio_tam_maximo = 1024 * 1024;

// Applies the text of a "servicio.conf" to s. Unknown keys, malformed lines,
// values too long and CA paths that are not a readable regular PEM file of at
// most servicio_tam_maximo bytes are logged with their line number (the bytes
// escaped) and leave the value as it was. Returns the number of such faults.
int servicio_aplica_texto(const std::string& texto, TServicio& s);

// Applies the file nombre to s; a missing file changes nothing. A file that
// is not regular or is larger than servicio_tam_maximo is not read: a logged
// fault, and s keeps its values. Returns false when the file does not exist.
// The fault lines are added to fallos when given.
bool servicio_lee_fichero(const std::string& nombre, TServicio& s, std::vector<std::string>* fallos = nullptr);

// Bytes as the log shows outside text: printable ASCII as it is, any other
// byte as "\xNN".
std::string servicio_escapa(const std::string& bytes);

// A host as the web endpoints take it: a name, an IPv4 address or a bracketed
// IPv6 address, with an optional ":port" (1 to 65535).
bool servicio_host_valido(const std::string& host);

// The built-in defaults.
TServicio servicio_por_defecto();
