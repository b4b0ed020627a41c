// Between the on-demand curl (curl_bajo_demanda.cpp) and its two functions
// with a variable argument, written in C (curl_bajo_demanda_variable.c).
#pragma once

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef CURLcode (*TCurlEasySetopt)(CURL*, CURLoption, ...);
typedef CURLcode (*TCurlEasyGetinfo)(CURL*, CURLINFO, ...);

// The loaded library's own, loading it at the first call; null when it
// cannot be loaded.
TCurlEasySetopt curl_cargada_setopt(void);
TCurlEasyGetinfo curl_cargada_getinfo(void);

#ifdef __cplusplus
}
#endif
