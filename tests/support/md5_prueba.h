// The MD5 of a text as lower-case hex, as the local service reports its
// files' digests and a digest response is computed.
#pragma once
#include <openssl/evp.h>

#include <string>

inline std::string md5_hex(const std::string& texto)
{
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(texto.data(), texto.size(), d, &n, EVP_md5(), nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string r;
    for (unsigned int i = 0; i < n; i++) {
        r += kHex[d[i] >> 4];
        r += kHex[d[i] & 15];
    }
    return r;
}
