// Helpers of the registration tests: header values of a sent REGISTER, the
// server's replies built from it, and an MD5 oracle of OpenSSL's own.
#pragma once
#include "tests/sip/prueba_sip.h"
#include "tests/support/md5_prueba.h"

#include <openssl/evp.h>

#include <initializer_list>
#include <string>

// The value of the first header nombre ("Call-ID") of a message; "" when absent.
inline std::string cabecera(const std::string& m, const std::string& nombre)
{
    for (const auto& l : lineas_de(m))
        if (l.compare(0, nombre.size() + 2, nombre + ": ") == 0)
            return l.substr(nombre.size() + 2);
    return "";
}

// A parameter of the Authorization line: name="value" or name=value.
inline std::string parametro_autorizacion(const std::string& m, const std::string& nombre)
{
    const std::string a = cabecera(m, "Authorization");
    size_t p = a.find(" " + nombre + "=");
    if (p == std::string::npos)
        return "";
    p += nombre.size() + 2;
    if (a[p] == '"')
        return a.substr(p + 1, a.find('"', p + 1) - p - 1);
    return a.substr(p, a.find(',', p) - p);
}

// The server's reply to a sent request: its Via, From, To (with a tag),
// Call-ID and CSeq, the extra lines, and no body.
inline std::string respuesta_a(const std::string& peticion, const std::string& estado,
                               std::initializer_list<std::string> mas = {})
{
    std::string m = estado + "\r\n";
    for (const auto& l : lineas_de(peticion))
        if (l.rfind("Via: ", 0) == 0)
            m += l + "\r\n";
    m += "From: " + cabecera(peticion, "From") + "\r\n";
    m += "To: " + cabecera(peticion, "To") + ";tag=srv1\r\n";
    m += "Call-ID: " + cabecera(peticion, "Call-ID") + "\r\n";
    m += "CSeq: " + cabecera(peticion, "CSeq") + "\r\n";
    for (const auto& l : mas)
        m += l + "\r\n";
    return m + "Content-Length: 0\r\n\r\n";
}

inline std::string reto(const std::string& realm, const std::string& nonce)
{
    return "WWW-Authenticate: Digest realm=\"" + realm + "\", nonce=\"" + nonce + "\", qop=\"auth\", algorithm=MD5";
}

// The response a server expects for a REGISTER with qop "auth".
inline std::string digest_registro(const std::string& usuario, const std::string& password, const std::string& realm,
                                   const std::string& nonce, const std::string& nc, const std::string& cnonce,
                                   const std::string& uri)
{
    return md5_hex(md5_hex(usuario + ":" + realm + ":" + password) + ":" + nonce + ":" + nc + ":" + cnonce +
                   ":auth:" + md5_hex("REGISTER:" + uri));
}
