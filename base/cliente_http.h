// The one HTTP client of the web-API fetchers, the contacts service, the
// caller-ID masks, the version check and the updater. Every value sent is
// percent-encoded, peers are verified against the service's CA, and every
// request is bounded in time. The caller decides what counts as success from
// the (curl code, HTTP status) pair it gets back.
#pragma once
#include <curl/curl.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Percent-encoding of one value; unreserved characters (letters, digits,
// "-", ".", "_", "~") and ":" go out unchanged.
std::string http_escapa(const std::string& valor);

// One field of a form: a text value, or the file part of a multipart form.
struct THttpCampo {
    std::string clave;
    std::string valor;        // text value; for a file part the path of the file
    bool es_fichero = false;
    std::string nombre_fichero; // file part: file name and content type sent
    std::string tipo;
};

// Form fields in the order they were added.
class THttpCampos {
public:
    void Anade(const std::string& clave, const std::string& valor);
    // A file part (multipart forms only): its contents are read from ruta.
    void AnadeFichero(const std::string& clave, const std::string& ruta, const std::string& nombre_fichero,
                      const std::string& tipo);
    const std::vector<THttpCampo>& Lista() const { return campos; }
    bool Vacia() const { return campos.empty(); }
    bool TieneFichero() const;
    // "clave=valor&..." with every value percent-encoded.
    std::string Codifica() const;
    // The same for the log: password values are "****" and a file part reads
    // "clave=nombre[tipo]".
    std::string ParaLog() const;

private:
    std::vector<THttpCampo> campos;
};

enum class THttpMetodo {
    Get,          // fields as query string
    PostUrl,      // fields as an application/x-www-form-urlencoded body
    PostMultipart // fields as multipart/form-data parts
};

// Progress of a transfer: bytes expected (0 while unknown) and bytes so far.
using THttpProgreso = std::function<void(int64_t total, int64_t ahora)>;

struct THttpPeticion {
    bool https = true;
    std::string host; // "host" or "host:port"
    std::string ruta; // begins with "/"
    THttpMetodo metodo = THttpMetodo::Get;
    THttpCampos campos;
    std::vector<std::string> cabeceras; // extra "Name: value" lines
    // Every request is bounded: a limit of 0 or less is refused.
    long limite_conexion_s = 10;
    long limite_total_s = 60; // whole transfer; a stalled one is cut within min(this, 60 s)
    THttpProgreso progreso;   // optional
    // Optional: asked at each progress check (about once a second even while
    // nothing arrives); true ends the transfer with CURLE_ABORTED_BY_CALLBACK.
    std::function<bool()> cancelar;
};

struct THttpResultado {
    CURLcode codigo = CURLE_OK;
    long estado = 0;         // HTTP status; 0 when no reply arrived
    int64_t longitud = 0;    // body bytes written (after gzip decoding)
    long verificacion = 0;   // X509 result of the peer's chain; 0 when it verified or was not checked
    std::string error;       // curl's error text; empty on success
    bool Ok() const { return codigo == CURLE_OK && estado == 200; }
};

// The longest URL sent; a longer one is refused before anything is sent.
constexpr size_t kHttpUrlMaxima = 4095;
// Largest body, kept in memory or written to a file: a longer one ends the
// request with CURLE_WRITE_ERROR.
constexpr size_t kHttpCuerpoMaximo = 64u << 20;

// Starts the HTTP library once for the process; every request calls it too.
void http_inicia();

// The URL of a request: for GET it carries the encoded fields.
std::string http_url(const THttpPeticion& p);
// The request for the log: method, URL and fields, passwords masked.
std::string http_para_log(const THttpPeticion& p);
// An encoded URL or form body with the value of every password field
// ("password_voip", "password", "pass") replaced by "****".
std::string http_enmascara(const std::string& texto);

// Runs the request, writing the body to the open descriptor fd (at most
// kHttpCuerpoMaximo).
THttpResultado http_pide(const THttpPeticion& p, int fd);
// Runs the request, keeping the body in memory (at most kHttpCuerpoMaximo).
THttpResultado http_pide(const THttpPeticion& p, std::string& cuerpo);
