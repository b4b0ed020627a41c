// Measures of a recorded signal for the tests that listen to what played.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

inline double rms(const std::vector<int16_t>& v, size_t desde, size_t n)
{
    double e = 0;
    for (size_t k = desde; k < desde + n && k < v.size(); k++)
        e += double(v[k]) * v[k];
    return std::sqrt(e / double(n));
}

// The strongest frequency of a window, by a Goertzel scan in 5 Hz steps.
inline double frecuencia(const std::vector<int16_t>& v, size_t desde, size_t n, int hz)
{
    double mejor = 0, f_mejor = 0;
    for (double f = 100; f < 2000; f += 5) {
        const double w = 2 * M_PI * f / hz, c = 2 * std::cos(w);
        double s1 = 0, s2 = 0;
        for (size_t k = desde; k < desde + n && k < v.size(); k++) {
            const double s = v[k] + c * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        const double p = s1 * s1 + s2 * s2 - c * s1 * s2;
        if (p > mejor) {
            mejor = p;
            f_mejor = f;
        }
    }
    return f_mejor;
}
