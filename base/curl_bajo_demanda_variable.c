// curl_easy_setopt and curl_easy_getinfo, forwarded to the library loaded at
// the first call. In C, as curl defines them: their last named parameter is
// an enumeration, which in C is compatible with the integer type it is
// promoted to, as va_start asks; in C++ it is a type of its own, and taking
// it there is undefined.
#include "base/curl_bajo_demanda.h"

#include <stdarg.h>

// The argument's type follows from the option's number, as curl reads it.
CURLcode curl_easy_setopt(CURL* h, CURLoption opcion, ...)
{
    const TCurlEasySetopt setopt = curl_cargada_setopt();
    if (!setopt)
        return CURLE_FAILED_INIT;
    va_list a;
    va_start(a, opcion);
    CURLcode r;
    if (opcion < CURLOPTTYPE_OBJECTPOINT)
        r = setopt(h, opcion, va_arg(a, long));
    else if (opcion < CURLOPTTYPE_FUNCTIONPOINT)
        r = setopt(h, opcion, va_arg(a, void*));
    else if (opcion < CURLOPTTYPE_OFF_T)
        r = setopt(h, opcion, va_arg(a, void (*)(void)));
    else if (opcion < CURLOPTTYPE_BLOB)
        r = setopt(h, opcion, va_arg(a, curl_off_t));
    else
        r = setopt(h, opcion, va_arg(a, void*));
    va_end(a);
    return r;
}

// Every piece of information is read through a pointer.
CURLcode curl_easy_getinfo(CURL* h, CURLINFO dato, ...)
{
    const TCurlEasyGetinfo getinfo = curl_cargada_getinfo();
    if (!getinfo)
        return CURLE_FAILED_INIT;
    va_list a;
    va_start(a, dato);
    const CURLcode r = getinfo(h, dato, va_arg(a, void*));
    va_end(a);
    return r;
}
