// Counting in the texts the tests read back: logs, pages, messages.
#pragma once
#include <cstddef>
#include <string>

// How many times trozo occurs in texto, overlapping occurrences included.
inline size_t cuenta_apariciones(const std::string& texto, const std::string& trozo)
{
    size_t n = 0;
    for (size_t p = texto.find(trozo); p != std::string::npos; p = texto.find(trozo, p + 1))
        n++;
    return n;
}
