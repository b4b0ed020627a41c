// The voicemail of one account from the web API ("api_buzon"): the list
// request and its reader, and the download and delete requests, which block
// their caller (a worker) until done or cancelled.
#pragma once
#include "base/cliente_http.h"
#include "layouts/listas_web.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Downloads of 150 bytes or less hold no message.
constexpr int64_t kBuzonBytesMinimos = 150;

THttpPeticion buzon_peticion_lista(const std::string& usuario, const std::string& password, int pagina, int mpp,
                                   int contador);
THttpPeticion buzon_peticion_descarga(const std::string& usuario, const std::string& password,
                                      const std::string& fichero);
THttpPeticion buzon_peticion_borrar(const std::string& usuario, const std::string& password,
                                    const std::string& fichero);
THttpPeticion buzon_peticion_borrar_varios(const std::string& usuario, const std::string& password,
                                           const std::vector<std::string>& ficheros);

struct TRespuestaBuzon {
    bool hay_error = false;
    int error = 0; // the last "error"
    std::vector<TEntradaBuzon> entradas; // in reply order
    bool hay_no_escuchados = false;
    int no_escuchados = 0;
    bool hay_total = false;
    int total = 0;
    // Whether the voicemail timer starts again.
    bool Correcta() const { return !hay_error || error == 0; }
};

// Reads a list reply of user nuser, at most maximo entries (those asked
// for); the rest are dropped. False when it is not XML.
bool buzon_lee_fichero(const std::string& ruta, int nuser, TRespuestaBuzon& r, size_t maximo = SIZE_MAX);
bool buzon_lee_memoria(const char* datos, size_t n, int nuser, TRespuestaBuzon& r, size_t maximo = SIZE_MAX);

// Pages of total messages at mpp a page (0 when there are none).
int buzon_paginas(int total, int mpp);
// The page choice offers at most this many pages.
constexpr int kBuzonPaginasMaximas = 1000;
// The total a reply of page pagina with n entries (of mpp asked) can hold:
// a page not full is the last one, and no more than kBuzonPaginasMaximas
// pages are offered.
int buzon_total_posible(int total, int pagina, int mpp, size_t n);
// The voicemail tab's title for the unheard messages of every account
// (UTF-8): "Buzón", or "Buzón (n)".
std::string buzon_titulo_pestana(int no_escuchados);

// Where a message is downloaded: "buzon_de_voz.mp3" in the private
// temporary folder, so that the desktop still knows it as an MP3 file.
std::string buzon_ruta_descarga();

struct TDescargaBuzon {
    bool ok = false;        // the file holds the message
    bool ya_estaba = false; // it was there already: nothing was asked
    std::string ruta;
    int64_t bytes = 0;
    THttpResultado http; // of the request, when one was made
};
// Brings account usuario's message fichero into buzon_ruta_descarga(),
// unless the file already holds it. One key (user, fichero) for the whole
// process names what the file holds; it is kept only for a good reply of
// more than kBuzonBytesMinimos bytes, and anything else is deleted.
// cancelado, when not null, ends the request once it is set.
TDescargaBuzon buzon_descarga(const std::string& usuario, const std::string& password, const std::string& fichero,
                              const std::atomic<bool>* cancelado = nullptr);
// Forgets what the download file holds.
void buzon_olvida_descarga();

// The delete requests; the reply is not read. Each goes through a
// "buzones" temporary file removed afterwards.
THttpResultado buzon_borra(const std::string& usuario, const std::string& password, const std::string& fichero);
THttpResultado buzon_borra_varios(const std::string& usuario, const std::string& password,
                                  const std::vector<std::string>& ficheros);
