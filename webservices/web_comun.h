// What every web-API request of the history, voicemail, display-name and
// extensions fetchers shares: the endpoint, the origin values, the time limits
// and the bounded readers of the replies' texts.
#pragma once
#include "base/cliente_http.h"

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr char kRutaApiWeb[] = "/cgi-bin/brisanter2/";
inline constexpr char kOrigenWeb[] = "voip_pralix_desktop";
inline constexpr char kVersionWeb[] = "2.2.0";
// The MAC text sent as "mac" is at most this long.
constexpr size_t kMacWebMaxima = 63;

// A request to api on the web-API host, or on the alternative host.
// bloqueante: one of the requests the user waits on (voicemail download and
// delete), which get the shorter whole-transfer limit.
THttpPeticion web_peticion(const char* api, THttpMetodo metodo, bool alternativo = false, bool bloqueante = false);
// The MAC text of the "mac" field.
std::string web_mac();

// Limits of every request made from now on: 10 s to connect, 60 s in all for
// the fetches, 30 s in all for the blocking requests. Tests shorten them.
void web_pon_limites(long conexion_s, long total_s, long bloqueante_total_s);

// Why a request failed, briefly, for the user (UTF-8).
std::string web_motivo_fallo(const THttpResultado& r);

// texto cut to at most max bytes without splitting a UTF-8 character.
std::string web_corta(const std::string& texto, size_t max);
// The leading decimal of texto (blanks, an optional sign, digits), as atoi
// reads it but saturated at the int range; 0 when there is none.
int web_entero(const std::string& texto);
// The same, saturated at the 32-bit range and widened.
int64_t web_entero32(const std::string& texto);
// The leading decimal that starts at pos; false when texto is shorter or no
// digit stands there.
bool web_decimal_en(const std::string& texto, size_t pos, int& valor);
