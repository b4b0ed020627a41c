/*
 * Converts addresses through inet_ntop and inet_pton, refusing null pointers and other families
 * before either is called.
 */
#include "base/direcciones.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace {
constexpr size_t kMaxTexto = 65;
}

const char* ip_a_texto(uint32_t ip)
{
    thread_local char texto[INET_ADDRSTRLEN];
    in_addr a;
    a.s_addr = ip;
    if (!inet_ntop(AF_INET, &a, texto, sizeof texto))
        texto[0] = '\0';
    return texto;
}

char* direccion_a_texto(int familia, const void* direccion, char* buffer, size_t tam)
{
    if ((familia != AF_INET && familia != AF_INET6) || !direccion || !buffer || tam == 0)
        return nullptr;
    if (!inet_ntop(familia, direccion, buffer, static_cast<socklen_t>(tam)))
        return nullptr;
    return buffer;
}

int texto_a_direccion(int familia, const char* texto, void* salida)
{
    if ((familia != AF_INET && familia != AF_INET6) || !texto || !salida)
        return 0;
    char copia[kMaxTexto + 1];
    // texto needs no terminator within its first 65 characters; a longer one is cut there and
    // still fails, since the longest IPv6 text has 45.
    size_t n = strnlen(texto, kMaxTexto);
    memcpy(copia, texto, n);
    copia[n] = '\0';
    return inet_pton(familia, copia, salida) == 1 ? 1 : 0;
}
