// The call history of one account from the web API ("api_consumos"): the
// request and the reader of its reply.
#pragma once
#include "base/cliente_http.h"
#include "layouts/listas_web.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Seconds back asked for by an account's first history request.
constexpr int64_t kHistorialPrimeraVez = 604800;

// The history request. timestamp 0 or below asks for the last seven days
// (now - kHistorialPrimeraVez); accounts whose bd is 10 are served by the
// alternative web-API host.
THttpPeticion historial_peticion(const std::string& usuario, const std::string& password, int64_t timestamp, int bd,
                                 int contador);

struct TRespuestaHistorial {
    bool hay_error = false;
    int error = 0; // the last "error"
    bool hay_timestamp = false;
    int64_t timestamp = 0; // the next request's, from "timestamp"
    std::vector<TLlamadaHistorial> llamadas; // in reply order
    // Whether the history timer starts again: no "error", or the last one 0.
    bool Correcta() const { return !hay_error || error == 0; }
};

// Calls a worker takes from one reply: more only cost time and memory.
constexpr size_t kHistorialRespuestaMaxima = 1000;

// Reads a history reply for the account usuario (its own address is not
// taken as the other party) of user nuser, keeping its last maximo calls
// (the newest part). False when it is not XML.
bool historial_lee_fichero(const std::string& ruta, const std::string& usuario, int nuser, TRespuestaHistorial& r,
                           size_t maximo = SIZE_MAX);
bool historial_lee_memoria(const char* datos, size_t n, const std::string& usuario, int nuser,
                           TRespuestaHistorial& r, size_t maximo = SIZE_MAX);

// Whether a call enters the lists: it has a number or a duration.
bool historial_se_lista(const TLlamadaHistorial& llamada);
