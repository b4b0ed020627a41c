// Leftovers of writers that write a temporary file and rename it: a kill
// between the two leaves the temporary behind.
#pragma once
#include <functional>
#include <string>

// Removes from carpeta every file named prefijo + six characters of the
// mkstemp alphabet (letters and digits) + sufijo that is a regular file of
// this user. Links (never followed) and anything else are left alone; each
// removal and each failure is logged. Returns how many were removed.
int quita_restos(const std::string& carpeta, const std::string& prefijo, const std::string& sufijo = "");
// The same for the files named base + "." + six such characters, for every
// base that es_base accepts (files whose names hold a number of their own).
int quita_restos_de(const std::string& carpeta, const std::function<bool(const std::string& base)>& es_base);
// The same for every file whose whole name es_resto accepts (leftovers whose
// names are not mkstemp's).
int quita_restos_si(const std::string& carpeta, const std::function<bool(const std::string& nombre)>& es_resto);
